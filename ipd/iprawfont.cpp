// Raw fonts made from font file bytes: the format is sniffed from the first bytes, a
// collection's face is found through its checked directory, and the program is read by the
// TrueType, CFF or Type 1 reader. The raw font keeps its own copy of the bytes.
#include "ipd/iprawfont.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoMalloc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfontbytes.h"
#include "ipd/ipfstream.h"
#include "ipd/iptype1.h"
#include "ipd/iptype1cparse.h"

IPFontFileFormat ipFontFileFormat(const uint8_t* data, size_t length) {
  if (!data || length < 4) return IP_FONTFILE_UNKNOWN;
  if (!memcmp(data, "ttcf", 4)) return IP_FONTFILE_COLLECTION;
  if (!memcmp(data, "OTTO", 4)) return IP_FONTFILE_OPENTYPE;
  if (!memcmp(data, "\0\1\0\0", 4) || !memcmp(data, "true", 4)) return IP_FONTFILE_TRUETYPE;
  if (data[0] == 0x80 && data[1] == 0x01) return IP_FONTFILE_TYPE1;
  if (data[0] == '%' && data[1] == '!') return IP_FONTFILE_TYPE1;
  // CFF header: major version 1, header size at least 4, offset size 1 to 4.
  if (data[0] == 1 && data[2] >= 4 && data[3] >= 1 && data[3] <= 4) return IP_FONTFILE_CFF;
  return IP_FONTFILE_UNKNOWN;
}

int32_t ipFontCollectionFaceCount(const uint8_t* data, size_t length) {
  if (ipFontFileFormat(data, length) != IP_FONTFILE_COLLECTION) return 1;
  IPByteView v{data, length};
  uint32_t n = v.u32(8);
  if (v.bad) return 0;
  return static_cast<int32_t>(n > (length - 12) / 4 ? (length - 12) / 4 : n);
}

int64_t ipFontCollectionFaceOffset(const uint8_t* data, size_t length, int32_t face) {
  if (ipFontFileFormat(data, length) != IP_FONTFILE_COLLECTION) {
    if (face == 0) return 0;
    IP_ERRF(KVO_ERR_RANGE, "Array index '%d'", face);
    return -1;
  }
  IPByteView v{data, length};
  if (face < 0 || face >= ipFontCollectionFaceCount(data, length)) {
    IP_ERRF(KVO_ERR_RANGE, "Array index '%d'", face);
    return -1;
  }
  uint32_t off = v.u32(12 + 4 * static_cast<size_t>(face));
  if (v.bad || !v.has(off, 12)) {
    IP_ERRF(KVO_ERR_RANGE, "Array index '%d'", face);
    return -1;
  }
  return off;
}

void ipRawFontFree(RawFontStruct* raw) {
  if (!raw) return;
  ipTTFree(&raw->tt);
  ipFontProgramFree(raw->program);
  free(raw->data);
  free(raw);
}

RawFontStruct* ipRawFontLoadBytes(const uint8_t* data, size_t length, int32_t face, const char* wantedName) {
  if (ipFontFileFormat(data, length) == IP_FONTFILE_UNKNOWN) {
    IP_ERR(KVO_ERR_PARSE, "Cannot parse font file");
    return nullptr;
  }
  uint8_t* copy = static_cast<uint8_t*>(kvoMalloc(length, "loadFontToBuffer"));
  if (!copy) return nullptr;
  memcpy(copy, data, length);
  return ipRawFontTakeBytes(copy, length, face, wantedName);
}

RawFontStruct* ipRawFontTakeBytes(uint8_t* data, size_t length, int32_t face, const char* wantedName) {
  IPFontFileFormat format = ipFontFileFormat(data, length);
  if (format == IP_FONTFILE_UNKNOWN) {
    free(data);
    IP_ERR(KVO_ERR_PARSE, "Cannot parse font file");
    return nullptr;
  }
  RawFontStruct* raw = static_cast<RawFontStruct*>(kvoCalloc(sizeof(RawFontStruct), "truetype rawFont"));
  if (!raw) {
    free(data);
    return nullptr;
  }
  raw->data = data;
  raw->length = length;
  raw->filled = 1;
  int rc = 0;
  if (format == IP_FONTFILE_TYPE1) {
    rc = ipType1LoadProgram(raw);
  } else if (format == IP_FONTFILE_CFF) {
    rc = ipType1cParseFont(raw, 0, length, wantedName);
  } else {
    int64_t off = ipFontCollectionFaceOffset(data, length, face);
    if (off < 0) rc = KVO_ERR_RANGE;
    else if ((rc = ipTTLoadFace(raw, static_cast<uint32_t>(off))) == 0) {
      raw->kind = IP_RAW_TRUETYPE;
      IPByteView v{data, length};
      if (v.u32(static_cast<size_t>(off)) == 0x4F54544F) {
        // CFF outlines: the program is the "CFF " table.
        const TTTableEntry* cff = ipTTFindTable(&raw->tt, "CFF ");
        if (!cff) {
          IP_ERR(KVO_ERR_PARSE, "Cannot parse font file");
          rc = KVO_ERR_PARSE;
        } else {
          rc = ipType1cParseFont(raw, cff->offset, cff->length, wantedName);
        }
      }
    }
  }
  if (rc) {
    ipRawFontFree(raw);
    return nullptr;
  }
  return raw;
}

uint8_t* loadFontToBuffer(IPStream* stream, size_t* length) {
  *length = 0;
  if (!stream) return nullptr;
  if (ipStreamReset(stream) != 0) {
    IP_ERR(KVO_ERR_READ, "loadFontToBuffer");
    return nullptr;
  }
  size_t cap = 65536, n = 0;
  uint8_t* buf = static_cast<uint8_t*>(kvoMalloc(cap, "loadFontToBuffer"));
  while (buf) {
    if (cap - n < 65536) {
      size_t grown;
      if (!kvoSizeMul(cap, 2, &grown)) break;
      uint8_t* more = static_cast<uint8_t*>(kvoRealloc(buf, grown, "loadFontToBuffer"));
      if (!more) break;
      buf = more, cap = grown;
    }
    int got = ipStreamRead(stream, buf + n, 65536);
    if (got <= 0) {
      ipStreamCloseFeeds(stream);
      if (n == 0) break;
      *length = n;
      return buf;
    }
    // Decode feeds may hand out short pieces before their end: read until nothing comes.
    n += static_cast<size_t>(got);
  }
  ipStreamCloseFeeds(stream);
  free(buf);
  return nullptr;
}

RawFontStruct* ipRawFontLoadDescriptor(IPDict* descriptor, const char* wantedName) {
  if (!descriptor) return nullptr;
  static const char* const kKeys[3] = {"FontFile2", "FontFile3", "FontFile"};
  for (const char* key : kKeys) {
    IPObj* v = ipDictGet(descriptor, key, IP_STREAM);
    if (!v || v->type != IP_STREAM) continue;
    kvoClearError();
    size_t n;
    uint8_t* bytes = loadFontToBuffer(v->u.stream, &n);
    if (!bytes) return nullptr;
    return ipRawFontTakeBytes(bytes, n, 0, wantedName);
  }
  kvoClearError();
  return nullptr;
}
