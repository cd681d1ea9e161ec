// Function objects: loading into the document's arena with a cache entry in the function's
// dictionary, and evaluation of sampled (multilinear between the two corners of the sample
// cell), exponential, stitching and calculator functions. Calculator programs are parsed once
// into a procedure in the document's arena and run on the caller's parse context between a
// mark and cleartomark.
#include "ipd/ipfunction.h"

#include <cmath>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipopsupport.h"
#include "ipd/ipparsecontext.h"

namespace {

// Largest sample table a sampled function may declare.
constexpr int64_t kMaxSampleBytes = 64 * 1024 * 1024;
// Stitching functions nest at most this deep (a function that lists itself stops here).
constexpr int kMaxNesting = 16;

// A missing element is an ordinary case here, so the pending error is cleared and the fallback
// returned. An element that is present but not a number also gives the fallback.
float numberAt(const IPArray* array, int32_t index, float fallback) {
  IPObj* v = array ? ipArrayGet(array, index) : nullptr;
  if (!v) {
    kvoClearError();
    return fallback;
  }
  if (v->type == IP_INT) return static_cast<float>(v->u.i);
  if (v->type == IP_REAL) return v->u.r;
  return fallback;
}

// Copies 2 * pairs numbers of the array (missing ones from the fallback array, then 0) into
// a new float array of the arena.
float* floatPairs(KVOChain* arena, const IPArray* array, const IPArray* fallback, int32_t pairs) {
  // At least one pair is allocated even for zero pairs, so the request is never for zero bytes and
  // a null result can be read as exhausted memory.
  float* out = static_cast<float*>(kvoChainCalloc(arena, sizeof(float) * 2 * (pairs > 0 ? pairs : 1)));
  if (!out) return nullptr;
  int32_t have = array ? ipArrayGetCount(array) : 0;
  int32_t haveFallback = fallback ? ipArrayGetCount(fallback) : 0;
  for (int32_t i = 0; i < 2 * pairs; i++) {
    // The fallback is chosen by position, not for the array as a whole: with three pairs, an array
    // of two numbers fills out[0] and out[1], and the fallback array supplies out[2] to out[5]. An
    // element that exists but is not a number becomes 0.
    if (i < have) out[i] = numberAt(array, i, 0);
    else if (i < haveFallback) out[i] = numberAt(fallback, i, 0);
  }
  return out;
}

// Leaves the error of the failed lookup in place, because callers that require the entry return
// kvoErrorCode() after a null. Use optionalArray for entries that may be absent.
IPArray* arrayEntry(IPDict* dict, const char* key) {
  IPObj* v = ipDictGet(dict, key, IP_ARRAY);
  return v ? v->u.array : nullptr;
}

// Clears the lookup error so that an absent optional entry is not later mistaken for the reason of
// another failure.
IPArray* optionalArray(IPDict* dict, const char* key) {
  IPArray* a = arrayEntry(dict, key);
  if (!a) kvoClearError();
  return a;
}

// Stands in for a missing C0 (0) or C1 (1) of an exponential function. It lives in the document's
// arena, like the function record that points to it.
IPArray* constantArray(IPDoc* doc, float value) {
  IPArray* a = ipArrayCreateInPool(doc, 1, ipDocGetArena(doc));
  if (!a) return nullptr;
  IPObj v;
  ipArrayPut(a, 0, ipObjSetReal(value, &v));
  return a;
}

// The decoded data of the stream, exactly `need` bytes into the arena; 19 when it holds
// fewer.
uint8_t* readSamples(KVOChain* arena, IPStream* stream, int64_t need) {
  uint8_t* out = static_cast<uint8_t*>(kvoChainAlloc(arena, need > 0 ? static_cast<size_t>(need) : 1));
  if (!out) return nullptr;
  // The stream may have been read before, so the chain is rewound first. The feeds are closed
  // again on each way out from here on, which releases their files and buffers but keeps the
  // chain.
  if (ipStreamReset(stream)) {
    ipStreamCloseFeeds(stream);
    return nullptr;
  }
  int64_t got = 0;
  while (got < need) {
    int64_t chunk = need - got;
    // ipStreamRead takes an int count, so a large table is fetched in pieces of at most 1 MiB. A
    // short read is normal and the loop continues from where it ended; zero or a negative result
    // ends it.
    if (chunk > (1 << 20)) chunk = 1 << 20;
    int n = ipStreamRead(stream, out + got, static_cast<int>(chunk));
    if (n <= 0) break;
    got += n;
  }
  ipStreamCloseFeeds(stream);
  if (got < need) {
    IP_ERRF(KVO_ERR_RANGE, "type0 function: %lld sample bytes of %lld", static_cast<long long>(got),
            static_cast<long long>(need));
    return nullptr;
  }
  return out;
}

// Checks everything that evalSampled later relies on without checking again: the input and output
// counts, the size of each dimension, the Encode and Decode pairs and the length of the table.
// Returns 0 or an error code.
int loadSampled(IPFunction* fn, IPStream* stream, KVOChain* arena) {
  IPDict* dict = fn->dictionary;
  if (!fn->range) {
    IP_ERR(KVO_ERR_MISSING_KEY, "type0 function requires Range");
    return KVO_ERR_MISSING_KEY;
  }
  IPObj* bps = ipDictGet(dict, "BitsPerSample", IP_INT);
  if (!bps) return kvoErrorCode();
  int32_t bits = bps->u.i;
  // sampleAt reads either one nibble or whole bytes, so other widths are refused here.
  if (bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    IP_ERR(KVO_ERR_FORMAT, "type0 function bits per sample");
    return KVO_ERR_FORMAT;
  }
  fn->bitsPerSample = bits;
  fn->size = arrayEntry(dict, "Size");
  if (!fn->size) return kvoErrorCode();
  int32_t inputs = fn->inputCount;
  // The stream is tested here as well because a function given as a plain dictionary arrives with
  // a null stream, and a sampled function has nowhere else to take its table from.
  if (inputs < 1 || inputs > IP_FUNCTION_MAX_INPUTS || ipArrayGetCount(fn->size) < inputs ||
      fn->outputCount < 1 || fn->outputCount > IP_FUNCTION_MAX_OUTPUTS || !stream) {
    IP_ERR(KVO_ERR_RANGE, "type0 function: bad Size, Domain or Range");
    return KVO_ERR_RANGE;
  }
  fn->strides = static_cast<int32_t*>(kvoChainCalloc(arena, sizeof(int32_t) * inputs));
  fn->sizes = static_cast<int32_t*>(kvoChainCalloc(arena, sizeof(int32_t) * inputs));
  if (!fn->strides || !fn->sizes) return KVO_ERR_MEMORY;
  int64_t cells = 1;
  for (int32_t i = 0; i < inputs; i++) {
    float s = numberAt(fn->size, i, 0);
    // Written as a negation so that NaN fails too. The upper bound keeps the conversion to int32_t
    // below in range.
    if (!(s >= 1) || s > kMaxSampleBytes) {
      IP_ERR(KVO_ERR_RANGE, "type0 function: bad Size");
      return KVO_ERR_RANGE;
    }
    fn->sizes[i] = static_cast<int32_t>(s);
    // Strides count cells, and the first input varies fastest: sizes 4 and 3 give strides 1 and 4
    // and 12 cells. Each cell holds outputCount consecutive samples.
    fn->strides[i] = static_cast<int32_t>(cells);
    cells *= fn->sizes[i];
    // Tested after each dimension rather than once at the end. What passed the previous test is
    // about 2^29 bits at most, so one more size of up to 2^26 still fits in 64 bits, and the next
    // stride fits in 32.
    if (cells * fn->outputCount * bits / 8 > kMaxSampleBytes) {
      IP_ERR(KVO_ERR_LIMIT, "type0 function: sample table too large");
      return KVO_ERR_LIMIT;
    }
  }
  IPArray* encode = optionalArray(dict, "Encode");
  fn->encode = static_cast<float*>(kvoChainCalloc(arena, sizeof(float) * 2 * inputs));
  if (!fn->encode) return KVO_ERR_MEMORY;
  for (int32_t i = 0; i < inputs; i++) {
    // Without Encode an input spans its whole dimension, from sample 0 to size - 1. The default
    // applies to each number separately, so a short array is completed.
    fn->encode[2 * i] = numberAt(encode, 2 * i, 0);
    fn->encode[2 * i + 1] = numberAt(encode, 2 * i + 1, static_cast<float>(fn->sizes[i] - 1));
  }
  // Decode defaults to Range, so without it the samples are spread over the declared output
  // interval.
  fn->decode = floatPairs(arena, optionalArray(dict, "Decode"), fn->range, fn->outputCount);
  if (!fn->decode) return KVO_ERR_MEMORY;
  // Rounds up to whole bytes: 3 cells of one 4-bit output are 12 bits and need 2 bytes.
  fn->sampleBytes = (cells * fn->outputCount * bits + 7) / 8;
  fn->samples = readSamples(arena, stream, fn->sampleBytes);
  // readSamples can fail without an error being recorded; the read error then makes sure that the
  // caller does not take the failure for 0.
  return fn->samples ? 0 : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_READ);
}

// Declared ahead because loading is recursive: load calls loadStitching, which comes back through
// loadFromObj for each sub-function.
IPFunction* load(IPParseContext* ctx, IPStream* stream, IPDict* dict, int depth);

// Returns null for a value that is neither a stream nor a dictionary without recording an error;
// loadStitching supplies its own code in that case.
IPFunction* loadFromObj(IPParseContext* ctx, const IPObj* value, int depth) {
  if (!value) return nullptr;
  if (value->type == IP_STREAM && value->u.stream) return load(ctx, value->u.stream, value->u.stream->dict, depth);
  if (value->type == IP_DICT && value->u.dict) return load(ctx, nullptr, value->u.dict, depth);
  return nullptr;
}

// Loads the sub-functions one level deeper, then the Bounds and Encode arrays, both of which are
// required. Any failure makes the whole stitching function fail, but sub-functions already loaded
// stay cached in their own dictionaries.
int loadStitching(IPParseContext* ctx, IPFunction* fn, int depth) {
  IPArray* subs = arrayEntry(fn->dictionary, "Functions");
  if (!subs) return kvoErrorCode();
  int32_t n = ipArrayGetCount(subs);
  // A count equal to the maximum is refused as well, so the largest accepted array has
  // IP_FUNCTION_MAX_SUBS - 1 entries.
  if (n >= IP_FUNCTION_MAX_SUBS) {
    IP_ERRF(KVO_ERR_LIMIT, "Too many subfuncs - max %d", IP_FUNCTION_MAX_SUBS);
    return KVO_ERR_LIMIT;
  }
  for (int32_t i = 0; i < n; i++) {
    IPObj* v = ipArrayGet(subs, i);
    if (!v || (v->type != IP_STREAM && v->type != IP_DICT)) {
      IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "type3 fn error: unable to get sub fn array value");
      return KVO_ERR_NO_SUCH_OBJECT;
    }
    IPFunction* sub = loadFromObj(ctx, v, depth + 1);
    if (!sub) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
    fn->subFunctions[i] = sub;
  }
  fn->subCount = n;
  fn->bounds = arrayEntry(fn->dictionary, "Bounds");
  if (!fn->bounds) return kvoErrorCode();
  fn->stitchEncode = arrayEntry(fn->dictionary, "Encode");
  if (!fn->stitchEncode) return kvoErrorCode();
  // evalStitching uses at least subFunctions[0], so an empty list must not load.
  if (n < 1) {
    IP_ERR(KVO_ERR_RANGE, "type3 function without sub-functions");
    return KVO_ERR_RANGE;
  }
  return 0;
}

// Returns the function record of a dictionary, building it on first use. The record belongs to the
// document's arena and is not freed singly; after a failure it is simply left there, uncached, and
// the next call tries again.
IPFunction* load(IPParseContext* ctx, IPStream* stream, IPDict* dict, int depth) {
  if (!dict && stream) dict = stream->dict;
  if (!dict || !dict->doc) {
    IP_ERR(KVO_ERR_SYNTAX, "Badly formed dictionary");
    return nullptr;
  }
  // The cache entry is written only after a function has loaded completely, so it cannot stop a
  // function that contains itself. The depth limit ends that recursion.
  if (depth > kMaxNesting) {
    IP_ERR(KVO_ERR_STACK_OVERFLOW, "Function nesting");
    return nullptr;
  }
  IPDoc* doc = dict->doc;
  KVOChain* arena = ipDocGetArena(doc);
  IPDictEntry* cached = nullptr;
  if (IPName* key = ipNameFromStr("FunkyCache")) cached = ipDictFindEntry(dict, key);
  // The entry is accepted only if it has the type that load stores and its pointer lies in this
  // document's arena. Otherwise the function is loaded anew and the entry replaced.
  if (cached && cached->value.type == IP_OPERATOR && cached->value.u.ptr &&
      kvoChainContains(arena, cached->value.u.ptr))
    return static_cast<IPFunction*>(cached->value.u.ptr);

  IPObj* type = ipDictGet(dict, "FunctionType", IP_INT);
  if (!type) return nullptr;
  IPObj* domain = ipDictGet(dict, "Domain", IP_ARRAY);
  if (!domain) return nullptr;
  // The zeroed record matters later: a null procedure array tells evalCalculator that the program
  // has not been read yet.
  IPFunction* fn = static_cast<IPFunction*>(kvoChainCalloc(arena, sizeof(IPFunction)));
  if (!fn) return nullptr;
  fn->type = type->u.i;
  fn->dictionary = dict;
  fn->domain = domain->u.array;
  // Domain and Range hold a lower and an upper number for each value, so [0 1 0 1] means two
  // inputs. Integer division ignores an odd number at the end.
  fn->inputCount = ipArrayGetCount(fn->domain) / 2;
  fn->range = optionalArray(dict, "Range");
  fn->outputCount = fn->range ? ipArrayGetCount(fn->range) / 2 : 0;
  // Applies to every function type. evalStitching relies on the output limit when it evaluates a
  // sampled sub-function into a fixed scratch array.
  if (fn->outputCount > IP_FUNCTION_MAX_OUTPUTS || fn->inputCount > IP_FUNCTION_MAX_INPUTS) {
    IP_ERR(KVO_ERR_LIMIT, "Function has too many inputs or outputs");
    return nullptr;
  }
  int rc = 0;
  switch (fn->type) {
    case 0:
      rc = loadSampled(fn, stream, arena);
      break;
    case 2: {
      fn->c0 = optionalArray(dict, "C0");
      fn->c1 = optionalArray(dict, "C1");
      if (!fn->c0) fn->c0 = constantArray(doc, 0);
      if (!fn->c1) fn->c1 = constantArray(doc, 1);
      IPObj* n = ipDictGetNumber(dict, "N");
      if (!n || !fn->c0 || !fn->c1) return nullptr;
      fn->exponent = n->type == IP_INT ? static_cast<float>(n->u.i) : n->u.r;
      break;
    }
    case 3:
      rc = loadStitching(ctx, fn, depth);
      break;
    case 4:
      if (!stream || !fn->range) {
        IP_ERR(KVO_ERR_MISSING_KEY, "type4 function requires a stream and Range");
        return nullptr;
      }
      // Only the stream is remembered; the program is read at the first evaluation that is not
      // answered from the cache.
      fn->program = stream;
      // -1 in the first column marks a row that holds no result yet.
      for (auto& row : fn->cache)
        for (float& f : row) f = -1.0f;
      break;
    // Other types still load and are cached. ipFunctionEval copies the inputs through for type 16
    // and leaves the outputs untouched for the rest.
    default:
      IP_TRACE("*** Unknown function type encountered - %d\n", fn->type);
      break;
  }
  if (rc) return nullptr;
  IPName* key = ipNameFromStr("FunkyCache");
  if (key) {
    IPObj v;
    v.type = IP_OPERATOR;
    v.u.pos = 0;
    v.u.ptr = fn;
    ipDictPut(dict, key, &v);
  }
  return fn;
}

// Sample number `index` of the table, scaled by 1/256 per byte (1/16 for 4-bit samples).
float sampleAt(const IPFunction* fn, int64_t index) {
  int bits = fn->bitsPerSample;
  int64_t bit = index * bits;
  // Refuses a sample that would reach past the table and gives 0 instead. The second term is the
  // number of bytes the sample occupies, 1 for a nibble.
  if (bit / 8 + (bits + 7) / 8 > fn->sampleBytes) return 0;
  const uint8_t* p = fn->samples + bit / 8;
  // The high nibble comes first: sample 3 starts at bit 12, which is the low nibble of byte 1.
  if (bits == 4) return static_cast<float>((bit % 8) ? (p[0] & 0x0F) : (p[0] >> 4)) / 16.0f;
  uint64_t raw = 0;
  // Bytes are most significant first, so 0x12 0x34 is 0x1234. The division is done in double,
  // which holds 32 bits exactly, and is rounded to float only once.
  for (int i = 0; i < bits / 8; i++) raw = (raw << 8) | p[i];
  return static_cast<float>(static_cast<double>(raw) / std::ldexp(1.0, bits));
}

// Maps each input to a position along its dimension, sums up the indices of the lower and upper
// corner cells, and blends the two corners for each output. The caller has checked that in and out
// are long enough.
int evalSampled(const IPFunction* fn, const float* in, float* out) {
  int64_t low = 0, high = 0;
  float w = 0;
  for (int32_t i = 0; i < fn->inputCount; i++) {
    float d0 = numberAt(fn->domain, 2 * i, 0), d1 = numberAt(fn->domain, 2 * i + 1, 1);
    float e0 = fn->encode[2 * i], e1 = fn->encode[2 * i + 1];
    // With Domain [0 1] and Encode [0 3], input 0.5 gives e = 1.5. A domain narrower than 0.0005
    // maps to 0, which avoids dividing by almost nothing.
    float e = std::fabs(d1 - d0) < 0.0005f ? 0 : e0 + (in[i] - d0) * (e1 - e0) / (d1 - d0);
    float top = static_cast<float>(fn->sizes[i] - 1);
    // The negated test also turns NaN into 0, so the conversions to integer below are defined and
    // both corners stay inside the table.
    if (!(e >= 0)) e = 0;
    if (e > top) e = top;
    int32_t lo = static_cast<int32_t>(e);
    // Rounds up, except just above a sample: 1.5 gives 2, but 2.005 gives 2.995 and stays at 2, so
    // the upper corner equals the lower one.
    int32_t hi = static_cast<int32_t>(e + 0.99f);
    if (hi > fn->sizes[i] - 1) hi = fn->sizes[i] - 1;
    low += static_cast<int64_t>(lo) * fn->strides[i];
    high += static_cast<int64_t>(hi) * fn->strides[i];
    float frac = e - static_cast<float>(lo);
    // One weight serves all inputs, the largest fraction found, so the blend runs along the line
    // between the two corners.
    if (frac > w) w = frac;
  }
  for (int32_t k = 0; k < fn->outputCount; k++) {
    float s0 = sampleAt(fn, low * fn->outputCount + k);
    float s1 = sampleAt(fn, high * fn->outputCount + k);
    float d0 = fn->decode[2 * k], d1 = fn->decode[2 * k + 1];
    // With samples 0.25 and 0.5 and weight 0.5 the blend is 0.375; Decode [-1 1] turns that into
    // -0.25.
    out[k] = d0 + (d1 - d0) * (s0 + (s1 - s0) * w);
  }
  return 0;
}

// The shorter of the two arrays decides, so each component has both end values. Needs c0 and c1
// set, which load guarantees for type 2.
int32_t exponentialCount(const IPFunction* fn) {
  int32_t a = ipArrayGetCount(fn->c0), b = ipArrayGetCount(fn->c1);
  return a < b ? a : b;
}

void evalExponential(const IPFunction* fn, float x, float* out) {
  int32_t n = exponentialCount(fn);
  for (int32_t i = 0; i < n; i++) {
    float c0 = numberAt(fn->c0, i, 0), c1 = numberAt(fn->c1, i, 1);
    float d = c1 - c0;
    // Where both ends are practically equal the result does not depend on x, so the power is not
    // computed.
    if (std::fabs(d) < 0.0005f) {
      out[i] = c0;
      continue;
    }
    float p = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(fn->exponent)));
    // Zero raised to a negative exponent, or a negative x with a fractional one, gives no finite
    // power; the component then falls back to its C0 value. Normal case: x = 0.5, N = 2, C0 = 1,
    // C1 = 0 gives 1 + 0.25 * -1 = 0.75.
    if (!std::isfinite(p) || std::fabs(p) < 0.0005f) out[i] = c0;
    else out[i] = c0 + p * d;
  }
}

int evalStitching(const IPFunction* fn, float x, float* out, int32_t capacity) {
  float d0 = numberAt(fn->domain, 0, 0), d1 = numberAt(fn->domain, 1, 1);
  // The input is clamped to the domain first, so it lies within the outer limits of the first and
  // last interval.
  if (x < d0) x = d0;
  if (x > d1) x = d1;
  int32_t i = 0;
  while (i < fn->subCount - 1 && !(numberAt(fn->bounds, i, d1) > x)) i++;
  // An input equal to a bound belongs to the interval above it. With Domain [0 1], Bounds [0.5]
  // and x = 0.75, i is 1, the interval is 0.5 to 1 and t is 0.5; an Encode pair of 1 0 for it then
  // gives xs = 0.5.
  float lower = i == 0 ? d0 : numberAt(fn->bounds, i - 1, d0);
  float upper = i == fn->subCount - 1 ? d1 : numberAt(fn->bounds, i, d1);
  float t = x - lower;
  // Two equal bounds make an empty interval; the test avoids the division by zero.
  if (upper - lower != 0) t /= upper - lower;
  float e0 = numberAt(fn->stitchEncode, 2 * i, 0), e1 = numberAt(fn->stitchEncode, 2 * i + 1, 1);
  float xs = e0 + t * (e1 - e0);
  const IPFunction* sub = fn->subFunctions[i];
  if (!sub) return 0;
  if (sub->type == 0) {
    // The scratch holds every output of the sub-function; the caller gets what fits.
    float scratch[IP_FUNCTION_MAX_OUTPUTS];
    evalSampled(sub, &xs, scratch);
    int32_t n = sub->outputCount < capacity ? sub->outputCount : capacity;
    memcpy(out, scratch, sizeof(float) * static_cast<size_t>(n));
  } else if (sub->type == 2) {
    // A sub-function with more components than the caller has room for is evaluated into scratch,
    // and only the first `capacity` values are copied.
    if (exponentialCount(sub) > capacity) {
      float scratch[IP_FUNCTION_MAX_OUTPUTS];
      if (exponentialCount(sub) > IP_FUNCTION_MAX_OUTPUTS) return 0;
      evalExponential(sub, xs, scratch);
      memcpy(out, scratch, sizeof(float) * static_cast<size_t>(capacity));
    } else {
      evalExponential(sub, xs, out);
    }
  }
  return 0;
}

// Tries the cache first, then pushes a mark and the inputs, runs the procedure and pops the
// results. The context's operand stack is shared with whatever the caller is interpreting, so its
// contents below the mark have to survive.
int evalCalculator(IPParseContext* ctx, IPFunction* fn, const float* in, float* out, int32_t inputs,
                   int32_t capacity) {
  IPDict* dict = ipStreamGetDict(fn->program);
  if (!dict || !dict->doc || !ctx) {
    IP_ERR(KVO_ERR_SYNTAX, "Badly formed dictionary");
    return KVO_ERR_SYNTAX;
  }
  IPArray* range = arrayEntry(dict, "Range");
  if (!range) return kvoErrorCode();
  int32_t n = ipArrayGetCount(range) / 2;
  // Must come before the cache lookups, which write n values to out.
  if (n > capacity) {
    IP_ERR(KVO_ERR_RANGE, "Function outputs do not fit");
    return KVO_ERR_RANGE;
  }
  // Single-input functions are cached per 1/256 of an input in [0, 1]; other inputs and
  // other functions keep their last evaluation, reused only for the very same inputs (a
  // tolerance would hand neighbouring samples of a fine grid a stale result).
  bool rowCache = inputs == 1 && n < 6 && in[0] >= 0 && in[0] <= 1;
  // Rounds to the nearest of 257 rows: 0 is row 0, 0.5 is row 128 and 1 is row 256. Inputs that
  // round to the same row, such as 0.5 and 0.501, share the result of whichever was evaluated
  // first.
  int row = rowCache ? static_cast<int>(in[0] * 256 + 0.5f) : 0;
  if (rowCache && fn->cache[row][0] != -1.0f) {
    memcpy(out, fn->cache[row], sizeof(float) * static_cast<size_t>(n));
    return 0;
  }
  bool lastFits = inputs + n <= IP_FUNCTION_CACHE_ROWS;
  // The last evaluation uses only the first column, inputs first and outputs after them: 2 inputs
  // and 3 outputs take rows 0 to 4. Both counts must match, since they decide where the outputs
  // begin.
  if (!rowCache && lastFits && fn->lastInputs == inputs && fn->lastOutputs == n) {
    bool same = true;
    for (int32_t i = 0; i < inputs && same; i++) same = fn->cache[i][0] == in[i];
    if (same) {
      for (int32_t k = 0; k < n; k++) out[k] = fn->cache[inputs + k][0];
      return 0;
    }
  }

  IPObj mark;
  mark.type = IP_MARK;
  mark.u.pos = 0;
  // The stack height before the mark. It serves to count the results and to restore the stack
  // afterwards.
  int32_t base = ctx->opsTop;
  if (int rc = ipParseContextPush(ctx, &mark)) return rc;
  for (int32_t i = 0; i < inputs; i++)
    if (int rc = ipPushReal(ctx, in[i])) return rc;
  if (!fn->procedure.u.array) {
    // First use: the program is read into a procedure held in the document's arena, which
    // lives as long as the record.
    if (int rc = ipStreamReset(fn->program)) return rc;
    // Without this switch the procedure would be built in the pool the context happens to use,
    // while fn keeps pointing to it for later calls. The previous pool is put back before the
    // result is examined.
    KVOChain* saved = ipParseContextSetPool(ctx, ipDocGetArena(dict->doc));
    int rc = ipInterpretFeed(ctx, fn->program, 1);
    ipParseContextSetPool(ctx, saved);
    ipStreamCloseFeeds(fn->program);
    if (rc) {
      ctx->opsTop = base;
      return rc;
    }
    IPObj* top = ipParseContextPeek(ctx, 0);
    // The mark and the inputs take inputs + 1 places above base, so a procedure counts only if the
    // program pushed something beyond them. It is popped so that the inputs are on top again when
    // it runs.
    if (top && top->type == IP_PROC && top->u.array && ctx->opsTop > base + inputs + 1) {
      fn->procedure = *top;
      ipParseContextPop(ctx);
    }
  }
  int rc = 0;
  if (fn->procedure.type == IP_PROC && fn->procedure.u.array) {
    int32_t depth = ctx->execTop;
    IPObj proc = fn->procedure;
    // The object is a copy but its array is shared with the record, so the cursor left by the
    // previous run must go back to the first element.
    proc.u.array->cursor = 0;
    rc = ipParseContextExecPush(ctx, &proc);
    if (!rc) rc = ipInterpretToDepth(ctx, depth, 0);
    // A program that stops with an error can leave entries on the execution stack; dropping them
    // keeps the caller's interpretation from resuming inside the function.
    if (ctx->execTop > depth) ctx->execTop = depth;
  }
  if (!rc) {
    // The 1 stands for the mark, which is not a result.
    if (ctx->opsTop - base - 1 < n) {
      IP_ERR(KVO_ERR_STACK_UNDERFLOW, "Calculator function left too few results");
      rc = KVO_ERR_STACK_UNDERFLOW;
    }
    // The last output is on top of the stack, so the values are popped from the last to the first.
    // Integers are accepted and converted.
    for (int32_t k = n - 1; k >= 0 && !rc; k--) {
      IPObj v;
      if ((rc = ipPopInto(ctx, &v))) break;
      if (v.type == IP_INT) out[k] = static_cast<float>(v.u.i);
      else if (v.type == IP_REAL) out[k] = v.u.r;
      else {
        IP_ERR(KVO_ERR_TYPE_CHECK, "Not a real");
        rc = KVO_ERR_TYPE_CHECK;
      }
    }
  }
  // Everything down to and including the mark goes, whatever the program left.
  if (ctx->opsTop > base) ctx->opsTop = base;
  if (rc) return rc;
  // Reached only after success, so a failed run never leaves a result in the cache.
  if (rowCache) {
    memcpy(fn->cache[row], out, sizeof(float) * static_cast<size_t>(n));
  } else if (lastFits) {
    for (int32_t i = 0; i < inputs; i++) fn->cache[i][0] = in[i];
    for (int32_t k = 0; k < n; k++) fn->cache[inputs + k][0] = out[k];
    fn->lastInputs = inputs;
    fn->lastOutputs = n;
  }
  return 0;
}

}  // namespace

IPFunction* ipFunctionGet(IPParseContext* ctx, IPStream* stream, IPDict* dict) { return load(ctx, stream, dict, 0); }

IPFunction* ipFunctionFromObj(IPParseContext* ctx, const IPObj* value) { return loadFromObj(ctx, value, 0); }

// The number of values an evaluation can produce, for sizing the output. Range is optional for
// stitching functions; without it the first sub-function decides, recursively.
int32_t ipFunctionOutputCount(const IPFunction* fn) {
  if (!fn) return 0;
  switch (fn->type) {
    case 2:
      return exponentialCount(fn);
    case 3:
      if (fn->outputCount) return fn->outputCount;
      return fn->subCount > 0 ? ipFunctionOutputCount(fn->subFunctions[0]) : 0;
    default:
      return fn->outputCount;
  }
}

// Returns 0 or an error code. Null arguments and unknown types count as success and leave the
// outputs untouched, so a caller should initialise them. The cases that break out of the switch
// share the range error at the end.
int ipFunctionEval(IPParseContext* ctx, IPFunction* fn, const float* inputs, float* outputs, int32_t inputCount,
                   int32_t outputCapacity) {
  if (!fn || !inputs || !outputs) return 0;
  switch (fn->type) {
    case 0:
      if (inputCount < fn->inputCount || fn->outputCount > outputCapacity) break;
      return evalSampled(fn, inputs, outputs);
    case 2:
      if (inputCount < 1 || exponentialCount(fn) > outputCapacity) break;
      evalExponential(fn, inputs[0], outputs);
      return 0;
    case 3:
      if (inputCount < 1) break;
      return evalStitching(fn, inputs[0], outputs, outputCapacity);
    case 4:
      return evalCalculator(ctx, fn, inputs, outputs, inputCount, outputCapacity);
    case 16: {
      // Type 16 passes its inputs through, as many as fit; a negative count copies nothing.
      int32_t n = inputCount < outputCapacity ? inputCount : outputCapacity;
      memcpy(outputs, inputs, sizeof(float) * static_cast<size_t>(n > 0 ? n : 0));
      return 0;
    }
    default:
      return 0;
  }
  IP_ERR(KVO_ERR_RANGE, "Function inputs or outputs do not fit");
  return KVO_ERR_RANGE;
}
