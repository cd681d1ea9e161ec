// Raw fonts made from font file bytes: the format is sniffed from the first bytes, a
// collection's face is found through its checked directory, and the program is read by the
// TrueType, CFF or Type 1 reader. The raw font keeps its own copy of the bytes.
#include "ipd/iprawfont.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoMalloc.h"
#include "ipd/iperror.h"
#include "ipd/ipfontbytes.h"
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
  IPFontFileFormat format = ipFontFileFormat(data, length);
  if (format == IP_FONTFILE_UNKNOWN) {
    IP_ERR(KVO_ERR_PARSE, "Cannot parse font file");
    return nullptr;
  }
  RawFontStruct* raw = static_cast<RawFontStruct*>(kvoCalloc(sizeof(RawFontStruct), "truetype rawFont"));
  if (!raw) return nullptr;
  raw->data = static_cast<uint8_t*>(kvoMalloc(length, "loadFontToBuffer"));
  if (!raw->data) {
    free(raw);
    return nullptr;
  }
  memcpy(raw->data, data, length);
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
