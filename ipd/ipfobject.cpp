// Object values: setters that clear the whole payload before writing their member (so that
// comparisons of like kinds read defined bytes), typed getters that record error 35 with
// fixed translated texts, value comparison, and the two renderings. The shared null and
// stream values live in the calling thread's engine context (a thread-local fallback serves
// threads without one). Renderings are bounded: ipObjToString never exceeds 255 characters
// and stops descending into arrays once its budget is spent, so cyclic or deep arrays cost
// time proportional to the output.
#include "ipd/ipfobject.h"

#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/kvoChainBuff.h"
#include "global/kvoMalloc.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipstring.h"
#include "global/ichar.h"
#include "global/utils.h"

namespace {

thread_local IPObj tFallbackNull;
thread_local IPObj tFallbackStream;

// The 64-bit pos member covers the whole union, so clearing it leaves no old bytes beside a
// narrower member such as i or r. The target is returned so that a setter can write its member in
// the same statement; it must not be null.
inline IPObj* setKind(IPObj* target, uint8_t type) {
  target->type = type;
  target->u.pos = 0;
  return target;
}

// Appends text to out (holding cap bytes, len used) if it fits whole; false otherwise.
bool appendFits(char* out, size_t cap, size_t* len, const char* text) {
  size_t n = strlen(text);
  // The extra 1 is the terminator. With cap 5 and len 2, "ab" fits exactly and "abc" is refused,
  // leaving the text as it was.
  if (*len + n + 1 > cap) return false;
  memcpy(out + *len, text, n + 1);
  *len += n;
  return true;
}

// Renders value into out (cap bytes, at most 255 characters). Returns the length, and sets
// *cut when the natural rendering did not fit in cap.
size_t render(const IPObj* v, char* out, size_t cap, int depth, bool* cut) {
  // Pieces go through put, which adds a piece whole or sets *cut. A nested call gets a smaller
  // cap, and its caller throws the text away when *cut is set, so a half-written item does not
  // appear inside an array.
  char tmp[64];
  out[0] = 0;
  *cut = false;
  size_t len = 0;
  auto put = [&](const char* text) {
    if (!appendFits(out, cap, &len, text)) *cut = true;
  };
  if (!v) {
    put("<null>");
    return len;
  }
  switch (v->type) {
    case IP_NULL:
      put("<null>");
      break;
    case IP_DICT:
      put("<<dict>>");
      break;
    case IP_NAME: {
      char name[IP_NAME_MAX + 2];
      snprintf(name, sizeof(name), "/%s", ipNameGetStr(v->u.name));
      name[IP_OBJ_STRING_SIZE - 1] = 0;  // "/" and 255 characters would be 256: keep 255
      put(name);
      break;
    }
    case IP_STRING: {
      const IPSTRING* s = v->u.string;
      for (uint32_t i = 0; s && i < s->length; i++) {
        // A byte can take four characters, so the loop stops near the end and the length test
        // below keeps the total at 255. Ending here does not set *cut. That matters at the
        // outermost level alone: an array item gets at most 249 bytes, so put reports the overflow
        // first.
        if (len >= 253) break;
        uint8_t b = s->bytes[i];
        if (b >= 32 && b <= 126) {
          tmp[0] = static_cast<char>(b);
          tmp[1] = 0;
        } else {
          // Bytes outside printable ASCII become a slash and three octal digits: byte 10 gives
          // "/012".
          snprintf(tmp, sizeof(tmp), "/%03o", b);
        }
        if (len + strlen(tmp) > 255) break;
        put(tmp);
        if (*cut) break;
      }
      break;
    }
    case IP_BOOL:
      put(v->u.i ? "true" : "false");
      break;
    case IP_INT:
      snprintf(tmp, sizeof(tmp), "%d", v->u.i);
      put(tmp);
      break;
    case IP_REAL:
      snprintf(tmp, sizeof(tmp), "%2f", static_cast<double>(v->u.r));
      put(tmp);
      break;
    case IP_ARRAY:
    case IP_PROC: {
      put("[");
      const IPArray* a = v->u.array;
      // Room for an item: what is left after the text, its separating space and " ...]", in
      // this rendering's own budget, so that nested arrays get ever smaller budgets and a
      // cyclic array stops as soon as its budget is spent.
      size_t budget = cap < IP_OBJ_STRING_SIZE ? cap : IP_OBJ_STRING_SIZE;
      for (int32_t i = 0; a && !*cut && i < a->count; i++) {
        char item[IP_OBJ_STRING_SIZE];
        bool itemCut = false;
        // The 7 is one separating space, the five characters of " ...]" and the terminator. At the
        // outermost level with just "[" written, 256 - 1 - 7 leaves 248. The item is rendered with
        // room + 1 = 249 bytes, so each level down loses at least 7 and an array that contains
        // itself runs out of room after a few dozen levels.
        size_t room = len + 7 < budget ? budget - len - 7 : 0;
        size_t n = 0;
        if (room > 0 && depth < IP_MAX_NESTING) n = render(&a->items[i], item, room + 1, depth + 1, &itemCut);
        // An item that does not fit whole is replaced by " ..." and ends the array. The space kept
        // back above is what lets this mark and the closing bracket still fit.
        if (room == 0 || depth >= IP_MAX_NESTING || itemCut || n > room) {
          put(" ...");
          break;
        }
        // Each item brings its own leading space, so an array of 1 and true reads "[ 1 true]" and
        // an empty one "[]".
        put(" ");
        put(item);
      }
      put("]");
      break;
    }
    case IP_REF:
      snprintf(tmp, sizeof(tmp), "%u %u R", ipRefObjNum(v->u.ref), ipRefGen(v->u.ref));
      put(tmp);
      break;
    case IP_ARRAY_MARK:
      put("<array mark>");
      break;
    case IP_DICT_MARK:
      put("<dict mark>");
      break;
    case IP_MARK:
      put("<mark>");
      break;
    case IP_SIGPOS:
      put("Digital signature insertion position");
      break;
    case IP_STREAM:
      put("<stream>");
      break;
    case IP_OPERATOR: {
      const char* k = ipKeywordForHandler(v->u.op);
      if (k) {
        put("<");
        put(k);
        put(">");
      } else {
        put("<UNKNOWN FUNCTION>");
      }
      break;
    }
    case IP_STOP:
      put("<stop>");
      break;
    case IP_LOOP_MARK:
      put("<loop mark>");
      break;
    default:
      put("** Unknown **");
      break;
  }
  return len;
}

// Appends formatted text to a bounded buffer; never writes past cap.
void addf(char* out, size_t cap, size_t* len, const char* format, ...) __attribute__((format(printf, 4, 5)));
void addf(char* out, size_t cap, size_t* len, const char* format, ...) {
  // Once the buffer is full, further calls do nothing, so callers can chain pieces without
  // checking the length in between.
  if (*len + 1 >= cap) return;
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(out + *len, cap - *len, format, ap);
  va_end(ap);
  if (n < 0) return;
  *len += static_cast<size_t>(n);
  // vsnprintf returns the length the full text would have had, so len must be pulled back. With
  // cap 10 and len 7, a six-character text stores two characters; len becomes 13 and is set to 9,
  // the place of the terminator. Unlike appendFits, this keeps the part that fits.
  if (*len >= cap) *len = cap - 1;
}

}  // namespace

// ---- construction and setters ----

IPObj* ipObjCreate(void) { return static_cast<IPObj*>(kvoMalloc(sizeof(IPObj), "ipObjCreate")); }

IPObj* ipObjNull(void) {
  IPGlobal* g = ipGetGlobal();
  IPObj* v = g ? &g->nullObj : &tFallbackNull;
  // The reset on each call undoes anything an earlier caller wrote into the shared value. It also
  // reaches through pointers returned before, since they all lead to the same value on a thread.
  return setKind(v, IP_NULL);
}

IPObj* ipObjStreamStatic(IPStream* stream) {
  IPGlobal* g = ipGetGlobal();
  IPObj* v = g ? &g->streamObj : &tFallbackStream;
  // A second call on the same thread replaces the stream seen through the first pointer. To hold
  // two such values at once, copy the first by assignment.
  setKind(v, IP_STREAM)->u.stream = stream;
  return v;
}

IPObj* ipObjSetArray(IPArray* array, IPObj* target) {
  if (!target) return nullptr;
  // As in the other pointer setters, just the pointer is stored. The record is neither copied nor
  // owned, so its arena must outlive the value and its copies.
  setKind(target, IP_ARRAY)->u.array = array;
  return target;
}

IPObj* ipObjSetRef(uint32_t ref, IPObj* target) {
  if (!target) return nullptr;
  setKind(target, IP_REF)->u.ref = ref;
  return target;
}

IPObj* ipObjSetString(IPSTRING* string, IPObj* target) {
  setKind(target, IP_STRING)->u.string = string;
  return target;
}

IPObj* ipObjSetReal(float value, IPObj* target) {
  if (!target) return nullptr;
  setKind(target, IP_REAL)->u.r = value;
  return target;
}

IPObj* ipObjSetBool(int flag, IPObj* target) {
  if (!target) return nullptr;
  // Any flag other than 0 is stored as 1. ipObjEqual compares the stored integers, so true kept as
  // 2 would differ from true kept as 1.
  setKind(target, IP_BOOL)->u.i = flag ? 1 : 0;
  return target;
}

IPObj* ipObjSetInt(int32_t value, IPObj* target) {
  if (!target) return nullptr;
  setKind(target, IP_INT)->u.i = value;
  return target;
}

IPObj* ipObjSetDict(IPDict* dict, IPObj* target) {
  if (!target) return nullptr;
  setKind(target, IP_DICT)->u.dict = dict;
  return target;
}

IPObj* ipObjSetStream(IPStream* stream, IPObj* target) {
  if (!target) return nullptr;
  setKind(target, IP_STREAM)->u.stream = stream;
  return target;
}

IPObj* ipObjSetName(const char* text, IPObj* target) {
  if (!target) return nullptr;
  // Names are interned, so equal texts share one record. This is what lets ipObjEqual compare
  // names by pointer.
  IPName* name = ipNameFromStr(text);
  if (!name) return setKind(target, IP_NULL);
  setKind(target, IP_NAME)->u.name = name;
  return target;
}

IPObj* ipObjMakeFileID(KVOChain* arena, IPObj* target) {
  if (!target) return nullptr;
  // Set to null first, so that the early returns below leave a defined value instead of the
  // target's old content.
  setKind(target, IP_NULL);
  char date[64];
  // The copy holds at most 63 characters, so n stays within the 64 noise bytes.
  snprintf(date, sizeof(date), "%s", kvoPDFDateNow());
  size_t n = strlen(date);
  uint8_t noise[64];
  if (kvoRandomBytes(noise, n) != 0) return target;
  IPSTRING* s = ipStringCreateEmpty(arena, static_cast<uint32_t>(n));
  if (!s) return target;
  // For example, the letter D (0x44) mixed with a random 0x1f is stored as 0x5b. The results can
  // be any byte, not just printable ones, which is why the string is marked as hexadecimal.
  for (size_t i = 0; i < n; i++) s->bytes[i] = static_cast<uint8_t>(date[i] ^ noise[i]);
  s->hex = 1;
  return ipObjSetString(s, target);
}

// ---- typed getters ----

int ipObjGetType(const IPObj* value) { return value ? value->type : 0; }

IPDict* ipObjGetDict(const IPObj* value) {
  if (!value || value->type != IP_DICT) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Not a dict object");
    return nullptr;
  }
  return value->u.dict;
}

IPDict* ipObjGetDictResolved(IPDoc* doc, const IPObj* value) {
  if (!value) return nullptr;
  // One reference is followed. If the lookup gives null or something other than a dictionary,
  // another reference included, ipObjGetDict records the type error.
  if (value->type == IP_REF) return ipObjGetDict(ipDocGetObj(doc, value->u.ref));
  return ipObjGetDict(value);
}

IPArray* ipObjGetArray(const IPObj* value) {
  // A procedure has the same payload as an array. The silent null lets callers use this as a test
  // for an array.
  if (!value || (value->type != IP_ARRAY && value->type != IP_PROC)) return nullptr;
  return value->u.array;
}

IPName* ipObjGetName(const IPObj* value) {
  if (!value) return nullptr;
  if (value->type != IP_NAME) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Not a name object");
    return nullptr;
  }
  return value->u.name;
}

int32_t ipObjGetInt(const IPObj* value) {
  if (!value) return 0;
  switch (value->type) {
    case IP_INT:
      return value->u.i;
    case IP_OPERATOR:
      // An operator's payload is its handler; the integer view is its low 32 bits.
      return static_cast<int32_t>(reinterpret_cast<intptr_t>(value->u.ptr));
    case IP_REAL: {
      float r = value->u.r;
      // NaN is the one value that differs from itself. It must be caught here, because converting
      // it to an integer is undefined.
      if (!(r == r)) return 0;
      // The constant rounds to 2147483648 as a float, so this catches every real above the integer
      // range, where a cast would be undefined. Smaller values lose their fraction: -3.7 gives -3.
      if (r >= 2147483647.0f) return INT32_MAX;
      if (r <= -2147483648.0f) return INT32_MIN;
      return static_cast<int32_t>(r);
    }
    default:
      IP_ERR(KVO_ERR_TYPE_CHECK, "Not an integer");
      return 0;
  }
}

float ipObjGetReal(const IPObj* value) {
  if (!value) return 0.0f;
  if (value->type == IP_REAL) return value->u.r;
  // A float holds whole numbers exactly up to 16777216; beyond that the result may be rounded, so
  // 16777217 comes back as 16777216.
  if (value->type == IP_INT) return static_cast<float>(value->u.i);
  IP_ERR(KVO_ERR_TYPE_CHECK, "Not a real");
  return 0.0f;
}

const uint8_t* ipObjGetString(const IPObj* value, uint32_t* length) {
  // Zeroed before any test, so a caller that looks at the length alone sees 0 whenever no bytes
  // are returned.
  if (length) *length = 0;
  if (!value || value->type == IP_NULL) return nullptr;
  if (value->type != IP_STRING) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Not a string");
    return nullptr;
  }
  if (!value->u.string) return nullptr;
  if (length) *length = value->u.string->length;
  return value->u.string->bytes;
}

char16_t* ipObjGetIString(const IPObj* value, int32_t* byteLength) {
  if (byteLength) *byteLength = 0;
  if (!value) return nullptr;
  if (value->type != IP_STRING) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Not a string");
    return nullptr;
  }
  char16_t* text = ipString2ichar(value->u.string);
  // The count leaves out the terminator: five units give 10 bytes. A copy made from it needs two
  // more bytes to stay terminated.
  if (text && byteLength) *byteLength = static_cast<int32_t>(2 * istrlen(text));
  return text;
}

int ipObjGetBool(const IPObj* value) {
  if (!value) return 0;
  if (value->type != IP_BOOL) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Not a boolean");
    return 0;
  }
  return value->u.i;
}

IPStream* ipObjGetStream(const IPObj* value) {
  if (!value) return nullptr;
  if (value->type != IP_STREAM) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Not a stream");
    return nullptr;
  }
  // The read position belongs to the stream, not to the value. Fetching it again while another
  // reader is halfway through sends that reader back to the start.
  if (ipStreamReset(value->u.stream) != 0) return nullptr;
  return value->u.stream;
}

uint32_t ipObjGetRef(const IPObj* value) {
  if (!value) return 0;
  switch (value->type) {
    case IP_DICT:
      return ipDictGetRef(value->u.dict);
    case IP_ARRAY:
      // The result is packed: object 12 with generation 3 is 12 * 1024 + 3 = 12291. A direct
      // object gives 0, so 0 cannot be used to look anything up.
      return value->u.array ? value->u.array->ref : 0;
    case IP_REF:
      return value->u.ref;
    case IP_STREAM:
      return ipStreamGetRef(value->u.stream);
    default:
      return 0;
  }
}

// ---- comparison ----

int ipObjEqual(const IPObj* a, const IPObj* b) {
  bool aNull = !a || a->type == IP_NULL;
  bool bNull = !b || b->type == IP_NULL;
  if (aNull && bNull) return 1;
  // Two nulls have already been settled, so a missing pointer here faces a real value. A value of
  // type IP_NULL against another type is settled by the type test below.
  if (!a || !b) return 0;
  if (a->type != b->type) {
    if ((a->type == IP_INT && b->type == IP_REAL) || (a->type == IP_REAL && b->type == IP_INT)) {
      float i = static_cast<float>(a->type == IP_INT ? a->u.i : b->u.i);
      float r = a->type == IP_REAL ? a->u.r : b->u.r;
      float d = i - r;
      // Integer 5 equals real 5.0004 but not 5.001. Two reals are compared exactly further down,
      // so 5.0001 and 5.0002 both equal integer 5 and still differ from each other. Equality is
      // therefore not transitive, and grouping or hashing must not rely on it.
      return std::fabs(static_cast<double>(d)) < 0.0005 ? 1 : 0;
    }
    return 0;
  }
  switch (a->type) {
    case IP_NULL:
      return 1;
    case IP_STRING: {
      const IPSTRING* s = a->u.string;
      const IPSTRING* t = b->u.string;
      if (s == t) return 1;
      // A missing string record differs from a present but empty one; two missing ones were
      // accepted above as the same pointer.
      if (!s || !t || s->length != t->length) return 0;
      return s->length == 0 || memcmp(s->bytes, t->bytes, s->length) == 0 ? 1 : 0;
    }
    case IP_DICT:
    case IP_NAME:
    case IP_ARRAY:
    case IP_STREAM:
      // Two dictionaries or arrays with the same contents in separate records are unequal, since
      // nothing is compared below the pointer.
      return a->u.ptr == b->u.ptr ? 1 : 0;
    case IP_OPERATOR:
      return a->u.op == b->u.op ? 1 : 0;
    case IP_BOOL:
    case IP_INT:
      return a->u.i == b->u.i ? 1 : 0;
    case IP_REF:
      return a->u.ref == b->u.ref ? 1 : 0;
    case IP_REAL:
      return a->u.r == b->u.r ? 1 : 0;
    default:
      IP_TRACE("Comparison on strange types");
      return 0;
  }
}

int ipObjEqualFormatted(const IPObj* a, const IPObj* b, const char* numberFormat) {
  bool aNull = !a || a->type == IP_NULL;
  bool bNull = !b || b->type == IP_NULL;
  if (aNull && bNull) return 1;
  if (aNull || bNull) return 0;
  // Integers skip the formatting, so two different ones cannot become equal through the rounding
  // of a format.
  if (a->type == IP_INT && b->type == IP_INT) return a->u.i == b->u.i ? 1 : 0;
  bool aNum = a->type == IP_INT || a->type == IP_REAL;
  bool bNum = b->type == IP_INT || b->type == IP_REAL;
  // Apart from the pair of nulls handled above, only numbers can be equal here; two identical
  // strings or names give 0.
  if (!aNum || !bNum) return 0;
  char x[64], y[64];
  double av = a->type == IP_INT ? a->u.i : a->u.r;
  double bv = b->type == IP_INT ? b->u.i : b->u.r;
  // The formatted texts live in a shared ring: copy each at once.
  snprintf(x, sizeof(x), "%s", kvoFormatFloat(numberFormat, av));
  snprintf(y, sizeof(y), "%s", kvoFormatFloat(numberFormat, bv));
  // With a format that yields two decimals, 1.001 and 1.002 both become 1.00 and count as equal,
  // although ipObjEqual tells them apart.
  return strcmp(x, y) == 0 ? 1 : 0;
}

// ---- renderings ----

char* ipObjToString(const IPObj* value) {
  char* out = static_cast<char*>(kvoMalloc(IP_OBJ_STRING_SIZE, "ipObjToString"));
  if (!out) return nullptr;
  bool cut = false;
  // The cut flag is not passed on, so the caller cannot tell a shortened string from a complete
  // one; shortened arrays show " ..." in their text.
  render(value, out, IP_OBJ_STRING_SIZE, 0, &cut);
  return out;
}

char* ipObjToDebugStr(const IPObj* value, char* buffer) {
  if (!buffer) return nullptr;
  const size_t cap = IP_DEBUG_STR_SIZE;
  size_t len = 0;
  buffer[0] = 0;
  if (!value) {
    addf(buffer, cap, &len, "[NULL]");
    return buffer;
  }
  switch (value->type) {
    case IP_NULL:
      addf(buffer, cap, &len, "null");
      break;
    case IP_DICT: {
      const IPDict* d = value->u.dict;
      if (!d)
        addf(buffer, cap, &len, "<<null dict!>>");
      else if (d->ref)
        addf(buffer, cap, &len, "<<dict>> %u %u R", ipRefObjNum(d->ref), ipRefGen(d->ref));
      else
        addf(buffer, cap, &len, "<<dict>> 0x%p", static_cast<const void*>(d));
      break;
    }
    case IP_NAME:
      addf(buffer, cap, &len, "/%s", ipNameGetStr(value->u.name));
      break;
    case IP_STRING: {
      const IPSTRING* s = value->u.string;
      uint32_t n = s ? s->length : 0;
      if (s && s->hex) {
        addf(buffer, cap, &len, "HexEnc %zu (", static_cast<size_t>(n));
        // At most 16 bytes are shown: a string of 20 gives "HexEnc 20 (", 32 digits and "...)", so
        // the stated length still tells the true size.
        for (uint32_t i = 0; i < n && i < 16; i++) addf(buffer, cap, &len, "%02x", s->bytes[i]);
        if (n > 16) addf(buffer, cap, &len, "...");
        addf(buffer, cap, &len, ")");
      } else {
        addf(buffer, cap, &len, "(");
        // The opening bracket counts towards the 94. The test comes before each byte, so an escape
        // started at 93 brings the text to 97 characters. No mark shows that the string was
        // longer.
        for (uint32_t i = 0; i < n && len < 94; i++) {
          uint8_t b = s->bytes[i];
          if (b >= 32 && b <= 126)
            addf(buffer, cap, &len, "%c", b);
          else
            addf(buffer, cap, &len, "/%03o", b);
        }
        addf(buffer, cap, &len, ")");
      }
      addf(buffer, cap, &len, " 0x%p", static_cast<const void*>(s));
      break;
    }
    case IP_BOOL:
      addf(buffer, cap, &len, "%s", value->u.i ? "true" : "false");
      break;
    case IP_INT:
      addf(buffer, cap, &len, "%d", value->u.i);
      break;
    case IP_REAL:
      addf(buffer, cap, &len, "%.2f", static_cast<double>(value->u.r));
      break;
    case IP_ARRAY:
    case IP_PROC:
      addf(buffer, cap, &len, "array %s [%d]", value->type == IP_PROC ? "exec" : "",
           value->u.array ? value->u.array->count : 0);
      break;
    case IP_REF:
      addf(buffer, cap, &len, "%u %u R", ipRefObjNum(value->u.ref), ipRefGen(value->u.ref));
      break;
    case IP_ARRAY_MARK:
      addf(buffer, cap, &len, "array mark");
      break;
    case IP_DICT_MARK:
      addf(buffer, cap, &len, "dict mark");
      break;
    case IP_MARK:
      addf(buffer, cap, &len, "mark");
      break;
    case IP_SIGPOS:
      addf(buffer, cap, &len, "digsigpos");
      break;
    case IP_STREAM: {
      uint32_t r = ipStreamGetRef(value->u.stream);
      // A stream without a reference shows as "stream 0 0 R".
      addf(buffer, cap, &len, "stream %u %u R", ipRefObjNum(r), ipRefGen(r));
      break;
    }
    case IP_OPERATOR: {
      const char* k = ipKeywordForHandler(value->u.op);
      if (k)
        addf(buffer, cap, &len, "< %s >", k);
      else
        addf(buffer, cap, &len, "<UNKNOWN FUNCTION 0x%p>", value->u.ptr);
      break;
    }
    case IP_STOP:
      addf(buffer, cap, &len, "stop");
      break;
    case IP_LOOP_MARK:
      addf(buffer, cap, &len, "loop mark");
      break;
    default:
      addf(buffer, cap, &len, "** Unknown object type %d **", value->type);
      break;
  }
  return buffer;
}
