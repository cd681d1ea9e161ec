// Free-form triangle meshes (see ipgouraud.h).
#include "ipd/ipgouraud.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdmutil.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipfunction.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/iputils.h"

using ipdm::probe;
using ipdm::probeRaw;

namespace {

// The bit sizes accepted for coordinates, components and flags alike. The largest, 32, is also the
// most that Bits::read can return in its 32-bit result.
bool sizeOk(int32_t bits) {
  switch (bits) {
    case 1: case 2: case 4: case 8: case 12: case 16: case 24: case 32: return true;
    default: return false;
  }
}

// Writes *out only for an accepted size. A failed lookup returns the error it recorded, or
// KVO_ERR_MISSING_KEY when it recorded none, so the caller never takes an absent key for success.
int requiredInt(IPDict* dict, const char* key, int32_t* out) {
  IPObj* v = ipDictGet(dict, key, IP_INT);
  if (!v) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MISSING_KEY;
  if (!sizeOk(v->u.i)) {
    IP_ERRF(KVO_ERR_RANGE, "/%s %d is not a value size of a mesh", key, v->u.i);
    return KVO_ERR_RANGE;
  }
  *out = v->u.i;
  return 0;
}

// Big-endian bit reader over the decoded data.
struct Bits {
  const uint8_t* data;
  uint64_t size;  // bytes
  uint64_t at = 0;  // bit position
  // Takes n bits, highest first, across byte borders: from the bytes A5 3C, reads of 4 and 12 bits
  // give A and 53C. When fewer than n bits remain it returns false and leaves both the position
  // and *out as they were.
  bool read(int32_t n, uint32_t* out) {
    if (at + static_cast<uint64_t>(n) > size * 8) return false;
    uint32_t v = 0;
    for (int32_t i = 0; i < n; i++, at++) v = (v << 1) | ((data[at >> 3] >> (7 - (at & 7))) & 1u);
    *out = v;
    return true;
  }
  // Rounds the position up to a whole byte: 13 becomes 16, while 16 stays.
  void align() { at = (at + 7) & ~static_cast<uint64_t>(7); }
};

// Component i of a vertex's colour (the first four in the record, the rest beside it).
float vertexValue(const GouraudVertex& v, int32_t i) {
  return i < IP_COLOUR_INLINE ? v.colour.c.v[i] : v.rest[i - IP_COLOUR_INLINE];
}

void setVertexValue(GouraudVertex* v, int32_t i, float value) {
  if (i < IP_COLOUR_INLINE)
    v->colour.c.v[i] = value;
  else
    v->rest[i - IP_COLOUR_INLINE] = value;
}

// Maps 0 to lo and the largest value of that bit width to hi, linearly: 51 in 8 bits with the
// range 0 to 100 gives 100 * 51 / 255 = 20. The arithmetic is in double because a float cannot
// hold every 32-bit value exactly.
float decoded(uint32_t v, int32_t bits, float lo, float hi) {
  double max = bits >= 32 ? 4294967295.0 : static_cast<double>((1ull << bits) - 1);
  return static_cast<float>(lo + (static_cast<double>(hi) - lo) * static_cast<double>(v) / max);
}

}  // namespace

// The record starts zeroed, so before setup decode is null and the vertex count 0; ipGouraudLoad
// and ipGouraudFree rely on that.
GouraudShade* gouraudShadeCreate(void) {
  GouraudShade* s = static_cast<GouraudShade*>(kvoCalloc(sizeof(GouraudShade), "gouraudShadeCreate"));
  if (!s) return nullptr;
  s->vertexBuffer = kvoBufferCreateX();
  if (!s->vertexBuffer) {
    free(s);
    return nullptr;
  }
  return s;
}

// The vertices pointer is not freed on its own, since it points into vertexBuffer.
void ipGouraudFree(GouraudShade* shade) {
  if (!shade) return;
  kvoBufferFree(shade->vertexBuffer);
  free(shade->decode);
  free(shade);
}

// Reads the parameters that ipGouraudLoad needs, so it must succeed first. The order matters
// inside too: the colour space and functions come before the check of the Decode length, which
// depends on both.
int ipGouraudSetup(IPPage* page, GouraudShade* shade, const IPColour* shading) {
  if (!shade) return 0;
  IPDict* dict = shading ? shading->patternDict : nullptr;
  // A shading held as a stream keeps its keys in the stream's dictionary.
  if (!dict && shading && shading->patternStream) dict = ipStreamGetDict(shading->patternStream);
  if (!dict) {
    IP_ERR(KVO_ERR_NOT_EXIST, "shade dict missing for gouraud shade");
    return KVO_ERR_NOT_EXIST;
  }
  // Kept as a plain pointer and used again when the load evaluates functions, so the page must
  // still exist then.
  shade->page = page;
  if (int rc = requiredInt(dict, "BitsPerCoordinate", &shade->bitsPerCoordinate)) return rc;
  if (int rc = requiredInt(dict, "BitsPerComponent", &shade->bitsPerComponent)) return rc;
  if (int rc = requiredInt(dict, "BitsPerFlag", &shade->bitsPerFlag)) return rc;
  IPObj* cs = probeRaw(dict, "ColorSpace");
  if (!cs) {
    IP_ERR(KVO_ERR_MISSING_KEY, "/ColorSpace Missing from dictionary");
    return KVO_ERR_MISSING_KEY;
  }
  if (int rc = ipShadingReadSpace(page, cs, &shade->colour)) return rc;
  IPObj* decode = ipDictGet(dict, "Decode", IP_ARRAY);
  if (!decode) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MISSING_KEY;
  int32_t n = ipArrayGetCount(decode->u.array);
  // Drops the array of an earlier setup, so the same shade can be set up again.
  free(shade->decode);
  // An empty array still gets one element, so a null result can only mean that memory ran out.
  shade->decode = static_cast<float*>(kvoCalloc(sizeof(float) * static_cast<size_t>(n > 0 ? n : 1), "loadDecodeArray"));
  if (!shade->decode) return KVO_ERR_MEMORY;
  for (int32_t i = 0; i < n; i++) {
    IPObj* e = ipArrayGet(decode->u.array, i);
    // Elements may be indirect references, which are resolved before the conversion to a number.
    if (e && e->type == IP_REF) e = ipDocGetObj(dict->doc, e->u.ref);
    if (!e || ipObjToReal(&shade->decode[i], e)) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_TYPE_CHECK;
  }
  shade->decodeCount = n;
  shade->functionCount = 0;
  if (probeRaw(dict, "Function")) {
    // With functions each vertex carries one parameter value, mapped through them.
    if (int rc = ipT2PLoadFunctions(page, dict, shade->functions, &shade->functionCount)) return rc;
  }
  int32_t values = shade->functionCount > 0 ? 1 : shade->colour.count;
  // Decode holds a low and high pair for x, for y and for each value of a vertex: three colour
  // components need 4 + 6 = 10 numbers, a function parameter 4 + 2 = 6. The load indexes the array
  // without further checks.
  if (n < 4 + 2 * values) {
    IP_ERR(KVO_ERR_RANGE, "Decode array too short for gouraud shade");
    return KVO_ERR_RANGE;
  }
  // Success leaves no error pending, whatever the lookups above recorded.
  kvoClearError();
  return 0;
}

// Reads the whole stream into memory, then unpacks it vertex by vertex into vertexBuffer. Flags
// are stored as read; nothing here joins the vertices into triangles. Without a Decode array from
// the setup it returns 0 and loads nothing.
int ipGouraudLoad(GouraudShade* shade, const IPColour* shading) {
  if (!shade) return 0;
  IPStream* stream = shading ? shading->patternStream : nullptr;
  if (!stream) {
    IP_ERR(KVO_ERR_NOT_EXIST, "stream missing for gouraud shade");
    return KVO_ERR_NOT_EXIST;
  }
  if (!shade->decode) return 0;
  // The decoded data, whole (bounded).
  KVOBuffer* data = kvoBufferCreateX();
  if (!data) return KVO_ERR_MEMORY;
  int rc = ipStreamReset(stream);
  uint8_t chunk[8192];
  while (!rc) {
    int got = ipStreamRead(stream, chunk, sizeof chunk);
    if (got <= 0) break;
    // Tested before the append, so the buffer never grows past the limit.
    if (kvoBufferGetLength(data) + static_cast<uint32_t>(got) > IP_GOURAUD_MAX_DATA) {
      IP_ERR(KVO_ERR_LIMIT, "gouraud shade data too large");
      rc = KVO_ERR_LIMIT;
      break;
    }
    rc = kvoBufferAppend(data, chunk, static_cast<size_t>(got));
  }
  // Reached on success and failure alike, so the stream's feeds are closed either way.
  ipStreamCloseFeeds(stream);
  if (rc) {
    kvoBufferFree(data);
    return rc;
  }
  Bits bits{kvoBufferGetData(data), kvoBufferGetLength(data)};
  const float* d = shade->decode;
  int32_t values = shade->functionCount > 0 ? 1 : shade->colour.count;
  // A repeated load replaces the earlier vertices instead of adding to them.
  kvoBufferClear(shade->vertexBuffer);
  for (;;) {
    GouraudVertex v;
    memset(&v, 0, sizeof v);
    v.colour = shade->colour;
    // The colour space and component count come from the shade, but the values start afresh, so no
    // vertex inherits the shade's own.
    v.colour.c = IPColourValues{};
    uint32_t raw;
    if (!bits.read(shade->bitsPerFlag, &raw)) break;  // the data ends between vertices
    v.flag = static_cast<int32_t>(raw);
    uint32_t x, y;
    // After the first short read, ok stays false and the remaining reads are skipped.
    bool ok = bits.read(shade->bitsPerCoordinate, &x) && bits.read(shade->bitsPerCoordinate, &y);
    float comps[IP_COLOUR_MAX_COMPONENTS] = {0};
    for (int32_t i = 0; ok && i < values; i++) {
      ok = bits.read(shade->bitsPerComponent, &raw);
      if (ok) comps[i] = decoded(raw, shade->bitsPerComponent, d[4 + 2 * i], d[5 + 2 * i]);
    }
    if (!ok) {
      // A vertex cut short by the end of the data.
      kvoBufferFree(data);
      IP_ERR(KVO_ERR_READ, "unexpected end of stream for gouraud shade");
      return KVO_ERR_READ;
    }
    // Each vertex starts on a byte border: a 2-bit flag, two 16-bit coordinates and three 8-bit
    // components make 58 bits, padded to 64.
    bits.align();
    v.x = decoded(x, shade->bitsPerCoordinate, d[0], d[1]);
    v.y = decoded(y, shade->bitsPerCoordinate, d[2], d[3]);
    if (shade->functionCount > 0) {
      for (int32_t i = 0; i < shade->functionCount && i < IP_COLOUR_MAX_COMPONENTS; i++) {
        // Outputs land from component i on; those the function does not write keep their values.
        float out[IP_COLOUR_MAX_COMPONENTS] = {};
        // The output starts with the vertex's present values, so copying it back whole changes
        // only what the function wrote.
        for (int32_t k = 0; i + k < IP_COLOUR_MAX_COMPONENTS; k++) out[k] = vertexValue(v, i + k);
        // Every function gets the same single parameter, comps[0]. One function with three outputs
        // fills components 0 to 2; three functions with one output each fill one component apiece.
        int e = ipFunctionEval(shade->page ? shade->page->parser : nullptr, shade->functions[i], &comps[0], out, 1,
                               IP_COLOUR_MAX_COMPONENTS - i);
        if (e) {
          kvoBufferFree(data);
          return e;
        }
        for (int32_t k = 0; i + k < IP_COLOUR_MAX_COMPONENTS; k++) setVertexValue(&v, i + k, out[k]);
      }
    } else {
      for (int32_t i = 0; i < values && i < IP_COLOUR_MAX_COMPONENTS; i++) setVertexValue(&v, i, comps[i]);
    }
    if (kvoBufferAppend(shade->vertexBuffer, &v, sizeof v)) {
      kvoBufferFree(data);
      return KVO_ERR_MEMORY;
    }
  }
  kvoBufferFree(data);
  // Taken only after the last append, because a growing buffer may move its data.
  shade->vertices = reinterpret_cast<GouraudVertex*>(kvoBufferGetData(shade->vertexBuffer));
  shade->vertexCount = static_cast<int32_t>(kvoBufferGetLength(shade->vertexBuffer) / sizeof(GouraudVertex));
  return 0;
}

int32_t ipGouraudGetVertexCount(const GouraudShade* shade) { return shade ? shade->vertexCount : 0; }

// Each output pointer may be null to skip that part.
int ipGouraudGetVertex(const GouraudShade* shade, int32_t index, int32_t* flag, KVOPoint* point, IPColour* colour) {
  if (!shade || index < 0 || index >= shade->vertexCount) {
    IP_ERR(KVO_ERR_RANGE, "ipGouraudGetVertex index greater than count");
    return KVO_ERR_RANGE;
  }
  const GouraudVertex& v = shade->vertices[index];
  if (flag) *flag = v.flag;
  if (point) *point = {v.x, v.y};
  if (colour) {
    *colour = v.colour;
    // The pointer is set in the caller's copy, not in the stored record, whose address changes
    // when it is appended to the buffer. It refers to memory of the shade, so the colour is usable
    // only until the shade is loaded again or freed.
    if (v.colour.count > IP_COLOUR_INLINE) colour->c.more = const_cast<float*>(v.rest);
  }
  return 0;
}
