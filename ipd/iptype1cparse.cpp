// CFF reader. The program bytes belong to the raw font and stay put while the record lives, so
// charstrings and subroutines are pointers into them; the Private DICTs of a CID-keyed font's
// font DICTs are decoded on first use. Every INDEX is validated as a whole (offSize, count,
// offsets ascending inside the data) before any entry is used.
#include "ipd/iptype1cparse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/iperror.h"
#include "ipd/ipfontbytes.h"
#include "ipd/iprawfont.h"
#include "ipd/iptruetype.h"

namespace {

#include "ipd/iptype1cdata.inc"

// Operands a DICT may gather before its operator.
constexpr int kDictOperands = 201;
// Characters of a real number in a DICT.
constexpr int kRealChars = 29;
// Longest glyph name taken from the String INDEX.
constexpr int kMaxGlyphName = 299;

// Positions of one INDEX, filled by readIndex and read by indexEntry. Worked case: an INDEX at 100
// with count 2 and offSize 1 has its offsets at 103 to 105, so dataAt is 105. Offsets 1, 4, 6 then
// put entry 0 at 106 with length 3, entry 1 at 109 with length 2, and end at 111.
struct Index {
  uint32_t count = 0;
  int offSize = 0;
  size_t offsetsAt = 0;  // position of the offset array
  size_t dataAt = 0;     // position before the first data byte (offsets count from 1)
  size_t end = 0;        // position after the INDEX
};

// Reads the INDEX head at `at`; 0, 11 (offSize) or 36 (outside the bytes or offsets backwards).
int readIndex(IPByteView& v, size_t at, Index* ix, const char* offSizeMessage) {
  *ix = Index();
  ix->count = v.u16(at);
  if (v.bad) return IP_ERR(KVO_ERR_PARSE, "Cannot parse font file"), KVO_ERR_PARSE;
  // An empty INDEX is the two count bytes alone, with no offSize or offsets, so the next structure
  // starts right after them.
  if (ix->count == 0) {
    ix->end = at + 2;
    return 0;
  }
  // offSize is checked before it is used as a width for uN and for sizing the offset array.
  ix->offSize = v.u8(at + 2);
  if (v.bad || ix->offSize < 1 || ix->offSize > 4) {
    IP_ERR(KVO_ERR_READ, offSizeMessage);
    return KVO_ERR_READ;
  }
  ix->offsetsAt = at + 3;
  // There is one more offset than entries, since the last one marks the end of the data. The count
  // has 16 bits, so this is at most 65536 * 4 bytes.
  size_t offBytes = (static_cast<size_t>(ix->count) + 1) * static_cast<size_t>(ix->offSize);
  if (!v.has(ix->offsetsAt, offBytes)) return IP_ERR(KVO_ERR_PARSE, "Cannot parse font file"), KVO_ERR_PARSE;
  // Stored offsets count from 1, so the base is one byte before the data and an offset can be
  // added to it unchanged.
  ix->dataAt = ix->offsetsAt + offBytes - 1;
  uint32_t last = v.uN(ix->offsetsAt + offBytes - static_cast<size_t>(ix->offSize), ix->offSize);
  // Testing last < 1 first keeps last - 1 from wrapping. Only the final offset is checked here;
  // the ones between are checked entry by entry in indexEntry.
  if (last < 1 || !v.has(ix->dataAt + 1, last - 1)) return IP_ERR(KVO_ERR_PARSE, "Cannot parse font file"), KVO_ERR_PARSE;
  ix->end = ix->dataAt + last;
  return 0;
}

// Entry i's bytes (start position and length); false when its offsets run backwards or outside.
bool indexEntry(IPByteView& v, const Index& ix, uint32_t i, size_t* start, uint32_t* length) {
  // The caller must keep i below the count: offset i + 1 is read as the end of the entry, and it
  // exists only up to the last entry.
  uint32_t a = v.uN(ix.offsetsAt + static_cast<size_t>(i) * static_cast<size_t>(ix.offSize), ix.offSize);
  uint32_t b = v.uN(ix.offsetsAt + (static_cast<size_t>(i) + 1) * static_cast<size_t>(ix.offSize), ix.offSize);
  // Equal offsets pass and give an entry of length 0, so callers that need data must test the
  // length themselves.
  if (v.bad || a < 1 || b < a || ix.dataAt + b > ix.end) return false;
  *start = ix.dataAt + a;
  *length = b - a;
  return true;
}

// One DICT number as it was stored. Only the member chosen by real holds the value; opF and opI
// convert to the type an operator needs.
struct Operand {
  bool real;
  int32_t i;
  float f;
};


// Reads a packed real, two digits or signs per byte, high nibble first, and leaves pos after the
// byte that holds the end nibble F. The bytes 1A 5C 3F become the text "1.5E-3", then mantissa 15
// over scale 10, divided by ten three times: 0.0015.
float realFromNibbles(IPByteView& v, size_t* pos, size_t end) {
  char text[kRealChars + 1];
  int n = 0;
  bool done = false;
  while (!done && *pos < end) {
    uint8_t b = v.u8((*pos)++);
    for (int half = 0; half < 2 && !done; half++) {
      int nib = half ? (b & 0xF) : (b >> 4);
      const char* add = "";
      char digit[2] = {0, 0};
      if (nib <= 9) digit[0] = static_cast<char>('0' + nib), add = digit;
      else if (nib == 0xA) add = ".";
      else if (nib == 0xB) add = "E";
      else if (nib == 0xC) add = "E-";
      else if (nib == 0xE) add = "-";
      else if (nib == 0xF) done = true;
      // Characters past the limit are dropped, but the nibbles are still consumed up to the end
      // mark, so the DICT reader stays in step with the bytes that follow.
      for (const char* a = add; *a && n < kRealChars; a++) text[n++] = *a;
    }
  }
  text[n] = 0;
  // Locale-free conversion: sign, digits with one point, exponent.
  const char* s = text;
  double sign = 1, mant = 0, scale = 1;
  if (*s == '-') sign = -1, s++;
  bool point = false;
  for (; *s && *s != 'E'; s++) {
    if (*s == '.') point = true;
    else if (*s >= '0' && *s <= '9') {
      mant = mant * 10 + (*s - '0');
      // scale grows by ten for each digit after the point, so the digits gather as a whole number
      // and are divided once at the end.
      if (point) scale *= 10;
    }
  }
  int exp = 0, esign = 1;
  if (*s == 'E') {
    s++;
    if (*s == '-') esign = -1, s++;
    // The exponent stops growing once it reaches 400, which keeps the integer from overflowing on
    // a long run of digits; the remaining digits are still skipped.
    for (; *s >= '0' && *s <= '9'; s++)
      if (exp < 400) exp = exp * 10 + (*s - '0');
  }
  double value = sign * mant / scale;
  // The exponent is applied one power of ten at a time and stops at zero or when the value leaves
  // the range of about 1e38, so a huge exponent costs few steps.
  for (int i = 0; i < exp && value != 0 && value < 1e38 && value > -1e38; i++) value = esign > 0 ? value * 10 : value / 10;
  // The clamp keeps the double inside what a float can hold before the conversion below.
  if (value > 3e38) value = 3e38;
  if (value < -3e38) value = -3e38;
  return static_cast<float>(value);
}

float opF(const Operand& o) { return o.real ? o.f : static_cast<float>(o.i); }
// A real operand as an integer, saturated to the 32-bit range (a DICT may hold any real).
int32_t opI(const Operand& o) {
  if (!o.real) return o.i;
  // The comparison is written negated so that NaN also lands here and becomes 0. 2147483520 is the
  // largest float below 2^31; values at or beyond it saturate because converting an out-of-range
  // float to an integer is undefined.
  if (!(o.f > -2147483520.0f)) return o.f != o.f ? 0 : INT32_MIN;
  if (o.f >= 2147483520.0f) return INT32_MAX;
  return static_cast<int32_t>(o.f);
}


struct Strings {
  Index ix;
};

// The text of a SID: a standard string, or a copy of a String INDEX entry; null when neither.
char* sidText(IPByteView& v, const Index& strings, KVOChain* chain, int32_t sid) {
  // A negative SID yields null, so the matching text field of the program is simply left null.
  if (sid < 0) return nullptr;
  if (sid < 391) return kvoChainStrdup(chain, kStdStrings[sid]);
  uint32_t i = static_cast<uint32_t>(sid - 391);
  size_t start;
  uint32_t len;
  if (i >= strings.count || !indexEntry(v, strings, i, &start, &len)) return nullptr;
  // INDEX entries carry no terminator, so the text is copied with one added. The copy belongs to
  // the chain and goes away with the font program.
  char* s = static_cast<char*>(kvoChainAlloc(chain, len + 1u));
  if (!s) return nullptr;
  memcpy(s, v.p + start, len);
  s[len] = 0;
  return s;
}

// Glyph name of a SID: standard string, or the leading run of name characters of the String
// INDEX entry (null for entries of 300 bytes or more).
const char* glyphName(IPByteView& v, const Index& strings, KVOChain* chain, int32_t sid) {
  // Standard names are returned straight from the static table without a copy; names from the
  // String INDEX below are allocated from the chain. Callers must not free either kind.
  if (sid < 391) return sid >= 0 ? kStdStrings[sid] : nullptr;
  uint32_t i = static_cast<uint32_t>(sid - 391);
  size_t start;
  uint32_t len;
  if (i >= strings.count || !indexEntry(v, strings, i, &start, &len) || len > kMaxGlyphName) return nullptr;
  uint32_t k = 0;
  // The name is cut at the first character outside the accepted set, so an entry "g12-x" gives
  // "g12".
  while (k < len) {
    uint8_t c = v.p[start + k];
    bool nameChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '#' || c == ';';
    if (!nameChar) break;
    k++;
  }
  char* s = static_cast<char*>(kvoChainAlloc(chain, k + 1u));
  if (!s) return nullptr;
  memcpy(s, v.p + start, k);
  s[k] = 0;
  return s;
}

// Builds the location array for global or local subroutines. The array comes from the chain, while
// its entries point into the program bytes. An empty INDEX succeeds with a null array and count 0;
// if the INDEX head is unreadable, out and count are left untouched.
int readSubrs(IPByteView& v, size_t at, KVOChain* chain, FontSubr** out, int32_t* count, const char* message) {
  Index ix;
  if (int rc = readIndex(v, at, &ix, message)) return rc;
  *count = 0;
  *out = nullptr;
  if (ix.count == 0) return 0;
  FontSubr* subrs = static_cast<FontSubr*>(kvoChainCalloc(chain, sizeof(FontSubr) * ix.count));
  if (!subrs) return KVO_SET_ERROR(KVO_ERR_MEMORY, "subroutine location array"), KVO_ERR_MEMORY;
  for (uint32_t i = 0; i < ix.count; i++) {
    size_t start;
    uint32_t len;
    // An entry with bad offsets keeps its zeroed slot, so the numbering of the others is unchanged
    // and ipType1cLoadSubr returns null for that one.
    if (indexEntry(v, ix, i, &start, &len)) subrs[i] = {v.p + start, len};
  }
  *out = subrs;
  *count = static_cast<int32_t>(ix.count);
  return 0;
}


// Name INDEX choice: exact name, then a name (subset prefix dropped) inside the wanted name, else 0.
int32_t chooseFont(IPByteView& v, const Index& names, const char* wanted) {
  // With no wanted name the first font is taken.
  if (!wanted || !*wanted) return 0;
  for (uint32_t i = 0; i < names.count; i++) {
    size_t start;
    uint32_t len;
    // The first pass only stops at an unreadable or overlong entry. The second pass then decides:
    // it may still match an earlier entry, and otherwise returns -1 at this same one.
    if (!indexEntry(v, names, i, &start, &len) || len > 127) break;
    if (strlen(wanted) == len && memcmp(v.p + start, wanted, len) == 0) return static_cast<int32_t>(i);
  }
  for (uint32_t i = 0; i < names.count; i++) {
    size_t start;
    uint32_t len;
    // -1 makes ipType1cParseFont fail. The limit of 127 keeps the name and its terminator inside
    // the 128-byte buffer.
    if (!indexEntry(v, names, i, &start, &len) || len > 127) return -1;
    char name[128];
    memcpy(name, v.p + start, len);
    name[len] = 0;
    const char* rest = strchr(name, '+');
    rest = rest ? rest + 1 : name;
    // With the prefix dropped, a stored "ABCDEF+Foo" becomes "Foo" and matches a wanted
    // "Foo-Bold". The test for an empty rest matters because strstr finds an empty string in every
    // text.
    if (*rest && strstr(wanted, rest)) return static_cast<int32_t>(i);
  }
  return 0;
}

}  // namespace

// Decodes a DICT in Top mode (top != null) or Private mode (priv != null). False when 201
// operands came without an operator.
bool ipType1cParseDict(IPByteView& v, size_t at, size_t length, FontProgram* prog, CFFTopDict* top, FontPrivate* priv,
               int32_t* subrsOffset) {
  // Operands pile up here until an operator arrives, which takes them from the front and empties
  // the pile.
  Operand ops[kDictOperands];
  int n = 0;
  size_t pos = at, end = at + length;
  if (!v.has(at, length)) return false;
  while (pos < end) {
    uint8_t b = v.u8(pos++);
    // Bytes 0 to 21 are operators and follow their operands. Byte 12 is an escape: the next byte
    // is added to 1200, so the pair 12 30 is handled as case 1230.
    if (b <= 21) {
      int op = b;
      if (b == 12) {
        if (pos >= end) break;
        op = 1200 + v.u8(pos++);
      }
      // Top mode writes offsets and SIDs to top and the plain font values to prog, so prog must
      // not be null in that mode. Private mode writes to priv only. An operator without enough
      // operands leaves the earlier value or default in place.
      if (top) {
        switch (op) {
          case 0: if (n) top->sidVersion = opI(ops[0]); break;
          case 1: if (n) top->sidNotice = opI(ops[0]); break;
          case 2: if (n) top->sidFullName = opI(ops[0]); break;
          case 3: if (n) top->sidFamilyName = opI(ops[0]); break;
          case 4: if (n) top->sidWeight = opI(ops[0]); break;
          case 5:
            for (int k = 0; k < 4 && k < n; k++) prog->fontBBox[k] = opF(ops[k]);
            break;
          case 15: if (n) top->charset = opI(ops[0]); break;
          case 16: if (n) top->encoding = opI(ops[0]); break;
          case 17: if (n) top->charStrings = opI(ops[0]); break;
          case 18:
            // Private is stored as size first, then offset.
            if (n >= 2) top->privSize = opI(ops[0]), top->privOffset = opI(ops[1]);
            break;
          case 1200: if (n) top->sidCopyright = opI(ops[0]); break;
          case 1201: if (n) prog->isFixedPitch = opI(ops[0]) != 0; break;
          case 1202: if (n) prog->italicAngle = opF(ops[0]); break;
          case 1203: if (n) prog->underlinePosition = opF(ops[0]); break;
          case 1204: if (n) prog->underlineThickness = opF(ops[0]); break;
          case 1205: if (n) prog->paintType = opI(ops[0]); break;
          case 1206: if (n) prog->charStringType = opI(ops[0]); break;
          case 1207:
            // The matrix is taken only when all six values are there; a shorter list keeps the
            // default rather than mixing the two.
            if (n >= 6)
              for (int k = 0; k < 6; k++) prog->fontMatrix[k] = opF(ops[k]);
            break;
          case 1208: if (n) prog->strokeWidth = opF(ops[0]); break;
          case 1221: if (n) top->sidPostScript = opI(ops[0]); break;
          case 1222: if (n) top->sidBaseFontName = opI(ops[0]); break;
          case 1230:
            // This operator is what marks a font as CID-keyed; ipType1cParseFont copies the flag
            // to cidKeyed and branches on it.
            if (n >= 3) {
              top->ros = true;
              top->sidRegistry = opI(ops[0]);
              top->sidOrdering = opI(ops[1]);
              prog->supplement = opI(ops[2]);
            }
            break;
          case 1236: if (n) top->fdArray = opI(ops[0]); break;
          case 1237: if (n) top->fdSelect = opI(ops[0]); break;
          case 1238: if (n) top->sidFontName = opI(ops[0]); break;
          default: break;
        }
      } else if (priv) {
        switch (op) {
          case 6: {
            float last = 0;
            priv->blueCount = 0;
            // Blue values are stored as differences and summed here, so operands -15 15 450 give
            // -15, 0, 450. The cap keeps writes inside the fixed array and drops the surplus.
            for (int k = 0; k < n && k < IP_FONT_MAX_BLUES; k++) {
              last = static_cast<float>(static_cast<int32_t>(last) + opI(ops[k]));
              priv->blueValues[priv->blueCount++] = last;
            }
            break;
          }
          case 10: if (n) priv->stdHW = opF(ops[0]), priv->hasStdHW = 1; break;
          case 11: if (n) priv->stdVW = opF(ops[0]), priv->hasStdVW = 1; break;
          // The offset is only handed back; ipType1cParsePrivate loads the subroutines, because it
          // knows where this DICT starts.
          case 19: if (n && subrsOffset) *subrsOffset = opI(ops[0]); break;
          case 20: if (n) priv->defaultWidthX = opF(ops[0]); break;
          case 21: if (n) priv->nominalWidthX = opF(ops[0]); break;
          case 1209: if (n) priv->blueScale = opF(ops[0]); break;
          case 1210: if (n) priv->blueShift = opF(ops[0]); break;
          case 1211: if (n) priv->blueFuzz = opF(ops[0]); break;
          case 1212:
          case 1213: {
            float* arr = op == 1212 ? priv->stemSnapH : priv->stemSnapV;
            int32_t* cnt = op == 1212 ? &priv->stemSnapHCount : &priv->stemSnapVCount;
            float last = 0;
            *cnt = 0;
            // Stem widths are differences too: operands 80 10 5 are stored as 80, 90, 95.
            for (int k = 0; k < n && k < IP_FONT_MAX_SNAPS; k++) arr[(*cnt)++] = last += opF(ops[k]);
            break;
          }
          case 1214: if (n) priv->forceBold = opI(ops[0]) != 0; break;
          case 1216: if (n) priv->lenIV = opI(ops[0]); break;
          case 1217: if (n) priv->languageGroup = opI(ops[0]); break;
          case 1218: if (n) priv->expansionFactor = opF(ops[0]); break;
          default: break;
        }
      }
      // Unknown operators also clear the pile, so their operands cannot leak into the next
      // operator.
      n = 0;
      continue;
    }
    Operand o{false, 0, 0};
    if (b == 28) {
      o.i = v.s16(pos);
      pos += 2;
    } else if (b == 29) {
      o.i = static_cast<int32_t>(v.u32(pos));
      pos += 4;
    } else if (b == 30) {
      o.real = true;
      o.f = realFromNibbles(v, &pos, end);
    } else if (b >= 32 && b <= 246) {
      // A single byte covers -107 to 107, with 139 standing for 0.
      o.i = b - 139;
    } else if (b >= 247 && b <= 250) {
      // Two bytes extend the range upwards: 247 0 is 108 and 250 255 is 3 * 256 + 255 + 108 =
      // 1131. The next branch mirrors this for -108 to -1131.
      o.i = (b - 247) * 256 + v.u8(pos++) + 108;
    } else if (b >= 251 && b <= 254) {
      o.i = -(b - 251) * 256 - v.u8(pos++) - 108;
    } else {
      continue;  // 22-27, 31 and 255: reserved
    }
    // An operand cut off by the end of the bytes ends the DICT without failing it; what was
    // decoded so far is kept.
    if (v.bad) break;
    // The array is full at this point, so storing another operand would write past it.
    if (n == kDictOperands) return false;
    ops[n++] = o;
  }
  return true;
}

// The Private DICT at (offset, size) and its local subroutines.
int ipType1cParsePrivate(IPByteView& v, FontProgram* prog, int32_t offset, int32_t size, FontPrivate* priv) {
  // Defaults go in first, so a font without a Private DICT still ends up with usable values and
  // the call succeeds.
  ipFontPrivateDefaults(priv);
  if (size <= 0 || offset <= 0) return 0;
  int32_t subrsOffset = 0;
  if (!v.has(static_cast<size_t>(offset), static_cast<size_t>(size)) ||
      !ipType1cParseDict(v, static_cast<size_t>(offset), static_cast<size_t>(size), prog, nullptr, priv, &subrsOffset)) {
    IP_ERR(KVO_ERR_PARSE, "Cannot parse font file");
    return KVO_ERR_PARSE;
  }
  if (subrsOffset <= 0) return 0;
  // The Subrs offset counts from the start of the Private DICT, not of the program: a DICT at 2000
  // with Subrs 60 has its INDEX at 2060.
  size_t at = static_cast<size_t>(offset) + static_cast<size_t>(subrsOffset);
  if (int rc = readSubrs(v, at, prog->chain, &priv->subrs, &priv->subrCount, "Offsize invalid for subrs index")) {
    // Unreadable local subroutines leave the glyphs that call them without those parts.
    if (rc == KVO_ERR_MEMORY) return rc;
    // The failure is treated as recovered, so the error must not stay set for the caller to find.
    kvoClearError();
    priv->subrs = nullptr;
    priv->subrCount = 0;
  }
  // The bias depends on the final count, so it is set after the subroutines are loaded or dropped.
  priv->bias = ipType1cBias(priv->subrCount);
  return 0;
}

// Returns the font DICT index per glyph, or null for an unknown format, no glyphs or no memory.
// Only the last sets an error here, and that is how ipType1cParseFont tells it from the cases
// where it falls back to font DICT 0.
uint8_t* ipType1cReadFDSelect(IPByteView& v, size_t at, int32_t glyphs, KVOChain* chain) {
  if (glyphs <= 0) return nullptr;
  const uint8_t format = v.u8(at++);
  if (v.bad || (format != 0 && format != 3)) return nullptr;
  auto* fdSelect = static_cast<uint8_t*>(kvoChainCalloc(chain, static_cast<size_t>(glyphs)));
  if (!fdSelect) return KVO_SET_ERROR(KVO_ERR_MEMORY, "fdselect array"), nullptr;
  if (format == 0) {
    // If the bytes run out early, the remaining glyphs keep the zero from the cleared array.
    for (int32_t g = 0; g < glyphs && v.has(at, 1); g++) fdSelect[g] = v.u8(at++);
  } else {
    // Ranges fill glyphs up to the next range's first; the sentinel only ends the last range,
    // and nothing past the glyph count is written.
    const int32_t ranges = v.u16(at);
    at += 2;
    // Each record is 3 bytes, but 5 are read because the next record's first glyph ends this
    // range. With firsts 0 and 10, DICTs 0 and 1, sentinel 25 and 20 glyphs, glyphs 0 to 9 get 0
    // and 10 to 19 get 1.
    for (int32_t r = 0; r < ranges && v.has(at, 5); r++, at += 3) {
      const int32_t first = v.u16(at), fd = v.u8(at + 2), next = v.u16(at + 3);
      for (int32_t g = first; g < next && g < glyphs; g++) fdSelect[g] = static_cast<uint8_t>(fd);
    }
  }
  return fdSelect;
}

const char* ipType1cStdString(int32_t sid) { return sid >= 0 && sid < 391 ? kStdStrings[sid] : nullptr; }

// In Type 2 charstrings the bias is added to the number in a call to get the subroutine index.
// With fewer than 1240 subroutines it is 107, so a call with -107 reaches subroutine 0.
int32_t ipType1cBias(int32_t count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// These values hold when the DICT does not name the operator. Everything else starts at zero,
// including the subroutine pointer and count.
void ipFontPrivateDefaults(FontPrivate* priv) {
  memset(priv, 0, sizeof *priv);
  priv->blueScale = 0.039625f;
  priv->blueShift = 7;
  priv->blueFuzz = 1;
  priv->expansionFactor = 0.06f;
  priv->lenIV = 4;
}

// byName is allocated apart from the chain and needs its own free. The chain holds the names,
// arrays and subroutine tables and must go before prog, which holds the pointer to it. The program
// bytes belong to the raw font and are not freed here.
void ipFontProgramFree(FontProgram* prog) {
  if (!prog) return;
  free(prog->byName);
  kvoChainFree(prog->chain);
  free(prog);
}

// Reads the header INDEXes in file order, then follows the Top DICT's offsets to the charstrings,
// charset, encoding, font DICTs and Private DICT. On success raw owns the new program and its kind
// is set. After a later failure the partly filled program stays attached to raw, which still owns
// it.
int ipType1cParseFont(RawFontStruct* raw, size_t offset, size_t length, const char* wantedName) {
  IPByteView all{raw->data, raw->length};
  IPByteView v = all.sub(offset, length);
  if (v.bad || v.n < 4) return IP_ERR(KVO_ERR_PARSE, "Cannot parse font file"), KVO_ERR_PARSE;
  // An OpenType program is read through its "CFF " table.
  if (memcmp(v.p, "OTTO", 4) == 0) return ipType1cParseOpenType(raw, offset, wantedName);
  FontProgram* prog = static_cast<FontProgram*>(kvoCalloc(sizeof(FontProgram), "type1c rawfont"));
  if (!prog) return KVO_ERR_MEMORY;
  prog->chain = kvoChainCreate(16384);
  if (!prog->chain) {
    free(prog);
    return KVO_ERR_MEMORY;
  }
  // The old program is released only once the new one has its memory, so running out of memory
  // before this point leaves raw as it was.
  ipFontProgramFree(raw->program);
  raw->program = prog;
  // Offsets in the CFF data count from the start of this view, which matters when it sits inside
  // an OpenType file. The charstring and subroutine pointers lead into the same bytes.
  prog->data = v.p;
  prog->length = v.n;
  // The defaults are set before the Top DICT is decoded, since the DICT only overwrites what it
  // names.
  prog->charStringType = 2;
  float defMatrix[6] = {0.001f, 0, 0, 0.001f, 0, 0};
  memcpy(prog->fontMatrix, defMatrix, sizeof defMatrix);
  prog->underlinePosition = -100;
  prog->underlineThickness = 50;
  KVOChain* chain = prog->chain;

  uint8_t hdrSize = v.u8(2);
  Index names, tops, strings, gsubrs;
  CFFTopDict top;
  int rc;
  // The Name INDEX starts after the header, whose own size byte allows a longer one; a size below
  // the four fixed bytes is raised to 4.
  if (hdrSize < 4) hdrSize = 4;
  if ((rc = readIndex(v, hdrSize, &names, "Offsize invalid for name index"))) return rc;
  int32_t which = chooseFont(v, names, wantedName);
  // chooseFont also returns 0 for an empty Name INDEX, so the count is tested separately.
  if (which < 0 || names.count == 0) return IP_ERR(KVO_ERR_PARSE, "Cannot parse font file"), KVO_ERR_PARSE;
  if ((rc = readIndex(v, names.end, &tops, "Offsize invalid for top dict"))) return rc;
  size_t topAt;
  uint32_t topLen;
  // Name and Top DICT INDEX run in parallel: entry i of one belongs to entry i of the other.
  if (static_cast<uint32_t>(which) >= tops.count || !indexEntry(v, tops, static_cast<uint32_t>(which), &topAt, &topLen))
    return IP_ERR(KVO_ERR_PARSE, "Cannot parse font file"), KVO_ERR_PARSE;
  if (!ipType1cParseDict(v, topAt, topLen, prog, &top, nullptr, nullptr))
    return IP_ERR(KVO_ERR_PARSE, "Cannot parse font file"), KVO_ERR_PARSE;
  // These INDEXes have no offsets of their own in the DICT; each starts where the one before it
  // ends, so they must be read in this order.
  if ((rc = readIndex(v, tops.end, &strings, "Offsize invalid for string index"))) return rc;
  prog->version = sidText(v, strings, chain, top.sidVersion);
  prog->notice = sidText(v, strings, chain, top.sidNotice);
  prog->fullName = sidText(v, strings, chain, top.sidFullName);
  prog->familyName = sidText(v, strings, chain, top.sidFamilyName);
  prog->weight = sidText(v, strings, chain, top.sidWeight);
  prog->registry = sidText(v, strings, chain, top.sidRegistry);
  prog->ordering = sidText(v, strings, chain, top.sidOrdering);
  {
    size_t start;
    uint32_t len;
    if (indexEntry(v, names, static_cast<uint32_t>(which), &start, &len)) {
      prog->fontName = static_cast<char*>(kvoChainAlloc(chain, len + 1u));
      if (prog->fontName) memcpy(prog->fontName, v.p + start, len), prog->fontName[len] = 0;
    }
  }
  // From here on this flag decides whether glyphs get CIDs and font DICTs, or names, an encoding
  // and a name index.
  prog->cidKeyed = top.ros;

  if ((rc = readIndex(v, strings.end, &gsubrs, "Offsize invalid for global subrs"))) return rc;
  if ((rc = readSubrs(v, strings.end, chain, &prog->gsubrs, &prog->gsubrCount, "Offsize invalid for global subrs")))
    return rc;
  prog->gbias = ipType1cBias(prog->gsubrCount);

  // CharStrings.
  if (top.charStrings <= 0) return IP_ERR(KVO_ERR_PARSE, "Cannot parse font file"), KVO_ERR_PARSE;
  Index cs;
  if ((rc = readIndex(v, static_cast<size_t>(top.charStrings), &cs, "Offsize invalid for charstrings index"))) return rc;
  if (cs.count == 0) return IP_ERR(KVO_ERR_PARSE, "corrupt type1 font"), KVO_ERR_PARSE;
  int32_t glyphs = static_cast<int32_t>(cs.count);
  prog->charStrings = static_cast<FontCharString*>(kvoChainCalloc(chain, sizeof(FontCharString) * cs.count));
  if (!prog->charStrings) return KVO_SET_ERROR(KVO_ERR_MEMORY, "charstrings array"), KVO_ERR_MEMORY;
  for (uint32_t i = 0; i < cs.count; i++) {
    size_t start;
    uint32_t len;
    // One unreadable or empty charstring rejects the whole font, so every glyph below glyphCount
    // has at least one byte of data.
    if (!indexEntry(v, cs, i, &start, &len) || len == 0) return IP_ERR(KVO_ERR_PARSE, "corrupt type1 font"), KVO_ERR_PARSE;
    // The name and CID are placeholders until the charset has been read.
    prog->charStrings[i] = {nullptr, -1, v.p + start, len};
  }
  prog->glyphCount = glyphs;

  // charset: SID (or CID) per glyph; glyph 0 is .notdef / CID 0.
  int32_t* charset = static_cast<int32_t*>(kvoChainCalloc(chain, sizeof(int32_t) * static_cast<size_t>(glyphs)));
  if (!charset) return KVO_SET_ERROR(KVO_ERR_MEMORY, "charsets array"), KVO_ERR_MEMORY;
  // -1 marks glyphs the charset does not reach; in a name-keyed font glyphName turns it into a
  // null name.
  for (int32_t g = 1; g < glyphs; g++) charset[g] = -1;
  if (top.charset == 0 || top.charset == 1 || top.charset == 2) {
    // Predefined charsets name only as many glyphs as they list.
    const uint16_t* table = nullptr;
    int32_t count = 0;
    if (top.charset == 1) table = kExpertCharset, count = 166;
    else if (top.charset == 2) table = kExpertSubsetCharset, count = 87;
    else count = 229;
    // The standard charset needs no table because there the SID equals the glyph index, up to 228.
    for (int32_t g = 1; g < glyphs && g < count; g++) charset[g] = table ? table[g] : g;
  } else {
    size_t at = static_cast<size_t>(top.charset);
    uint8_t format = v.u8(at++);
    int32_t g = 1;
    if (format == 0) {
      for (; g < glyphs && v.has(at, 2); g++, at += 2) charset[g] = v.u16(at);
    } else if (format == 1 || format == 2) {
      // A range gives its first SID and how many follow it: first 34 with 2 left names three
      // glyphs, 34, 35 and 36. Format 1 keeps the number left in one byte, format 2 in two.
      while (g < glyphs && v.has(at, format == 1 ? 3 : 4)) {
        int32_t first = v.u16(at);
        int32_t left = format == 1 ? v.u8(at + 2) : v.u16(at + 2);
        at += format == 1 ? 3 : 4;
        for (int32_t k = 0; k <= left && g < glyphs; k++) charset[g++] = first + k;
      }
    }
  }
  for (int32_t g = 0; g < glyphs; g++) {
    if (prog->cidKeyed) prog->charStrings[g].cid = g == 0 ? 0 : charset[g];
    else prog->charStrings[g].name = g == 0 ? kStdStrings[0] : glyphName(v, strings, chain, charset[g]);
  }

  if (!prog->cidKeyed) {
    // Codes that nothing below assigns keep the name of SID 0, so no entry of the encoding is
    // null.
    for (int c = 0; c < 256; c++) prog->encoding[c] = kStdStrings[0];
    if (top.encoding == 0) {
      // The names are set whether or not the font has such a glyph; a lookup by name tells.
      for (int c = 0; c < 256; c++) prog->encoding[c] = kStdStrings[kStdEncoding[c]];
    } else if (top.encoding > 1) {
      size_t at = static_cast<size_t>(top.encoding);
      uint8_t format = v.u8(at++);
      if ((format & 0x7F) == 1) {
        int32_t ranges = v.u8(at++), g = 1;
        // Ranges assign consecutive glyphs from 1 on: first 65 with 2 left gives codes 65, 66 and
        // 67 to the next three glyphs. Glyphs without a name use up their code but leave its entry
        // alone.
        for (int32_t r = 0; r < ranges && v.has(at, 2); r++, at += 2) {
          int32_t first = v.u8(at), left = v.u8(at + 1);
          // A range reaching past code 255 stops there.
          for (int32_t k = 0; k <= left && g < glyphs && first + k < 256; k++, g++)
            if (prog->charStrings[g].name) prog->encoding[first + k] = prog->charStrings[g].name;
        }
      } else if ((format & 0x7F) == 0) {
        int32_t codes = v.u8(at++);
        for (int32_t g = 1; g <= codes && g < glyphs && v.has(at, 1); g++, at++)
          if (prog->charStrings[g].name) prog->encoding[v.u8(at)] = prog->charStrings[g].name;
        // The loop above may stop early when the font has fewer glyphs than codes, so the position
        // after the list is computed from the stored count.
        at = static_cast<size_t>(top.encoding) + 2 + static_cast<size_t>(codes);
      }
      // Supplements: further codes of glyphs named by string id (a glyph with two codes).
      if ((format & 0x80) && ((format & 0x7F) == 0 || (format & 0x7F) == 1) && v.has(at, 1)) {
        const int32_t sups = v.u8(at++);
        for (int32_t s = 0; s < sups && v.has(at, 3); s++, at += 3) {
          // A supplement is three bytes: the code, then the SID with its high byte first.
          const int32_t sid = (v.u8(at + 1) << 8) | v.u8(at + 2);
          if (const char* name = glyphName(v, strings, chain, sid)) prog->encoding[v.u8(at)] = name;
        }
      }
    }
    // This needs the glyph names set above. CID-keyed fonts skip it, so their byName stays null
    // and name lookups return -1.
    if ((rc = ipFontProgramIndexNames(prog))) return rc;
  } else if (top.fdArray > 0) {
    Index fda;
    if ((rc = readIndex(v, static_cast<size_t>(top.fdArray), &fda, "Offsize invalid for font dict index"))) return rc;
    // At least one entry is allocated so that an empty array still gives a non-null pointer, which
    // ipType1cGlyphPrivate relies on.
    prog->fds = static_cast<FontDictEntry*>(kvoChainCalloc(chain, sizeof(FontDictEntry) * (fda.count ? fda.count : 1)));
    if (!prog->fds) return KVO_SET_ERROR(KVO_ERR_MEMORY, "CID font dict array"), KVO_ERR_MEMORY;
    for (uint32_t i = 0; i < fda.count; i++) {
      size_t start;
      uint32_t len;
      // Only the place of each font DICT is noted here. 2 marks an entry that cannot be read, so
      // ipType1cLoadFontDictPrivate does not try.
      if (indexEntry(v, fda, i, &start, &len)) prog->fds[i].offset = static_cast<uint32_t>(start), prog->fds[i].length = len;
      else prog->fds[i].parsed = 2;
    }
    prog->fdCount = static_cast<int32_t>(fda.count);
    uint8_t* fdSelect = top.fdSelect > 0 ? ipType1cReadFDSelect(v, static_cast<size_t>(top.fdSelect), glyphs, chain) : nullptr;
    if (!fdSelect && kvoErrorCode() == KVO_ERR_MEMORY) return KVO_ERR_MEMORY;
    if (!fdSelect) {
      // No FDSelect (or one of another format): every glyph takes font DICT 0.
      fdSelect = static_cast<uint8_t*>(kvoChainCalloc(chain, static_cast<size_t>(glyphs)));
      if (!fdSelect) return KVO_SET_ERROR(KVO_ERR_MEMORY, "fdselect array"), KVO_ERR_MEMORY;
    }
    prog->fdSelect = fdSelect;
    prog->fdSelectCount = glyphs;
  }

  prog->hasTopPrivate = top.privSize > 0;
  if ((rc = ipType1cParsePrivate(v, prog, top.privOffset, top.privSize, &prog->priv))) return rc;
  prog->paintType = prog->paintType;
  // Paint type 2 means outlined glyphs; every other value is drawn filled.
  raw->filled = prog->paintType != 2;
  raw->kind = IP_RAW_TYPE1C;
  kvoClearError();
  return 0;
}

// Picks the Private DICT whose widths and local subroutines apply to a glyph. Name-keyed fonts,
// and CID-keyed ones without an FDArray, share the top-level one. A glyph or font DICT index out
// of range gives null.
const FontPrivate* ipType1cGlyphPrivate(FontProgram* prog, int32_t gid) {
  if (!prog) return nullptr;
  if (!prog->cidKeyed || !prog->fds) return &prog->priv;
  if (gid < 0 || gid >= prog->fdSelectCount) return nullptr;
  int32_t fd = prog->fdSelect[gid];
  if (fd >= prog->fdCount) return nullptr;
  return ipType1cLoadFontDictPrivate(prog, &prog->fds[fd]);
}

// Decodes a font DICT once and keeps the outcome in parsed: 0 not tried, 1 usable, 2 failed. The
// result lives in the entry itself, so it is valid as long as the program. A font DICT without a
// Private DICT counts as failed and gives null.
const FontPrivate* ipType1cLoadFontDictPrivate(FontProgram* prog, FontDictEntry* e) {
  if (!prog || !e) return nullptr;
  if (e->parsed == 0) {
    IPByteView v{prog->data, prog->length};
    CFFTopDict top;
    // A font DICT decodes like a Top DICT; its values other than Private are not kept.
    FontProgram scratch = *prog;
    // Failure is recorded first and replaced only on full success, so a bad DICT is not decoded
    // again for every glyph that uses it.
    e->parsed = 2;
    if (ipType1cParseDict(v, e->offset, e->length, &scratch, &top, nullptr, nullptr) &&
        ipType1cParsePrivate(v, prog, top.privOffset, top.privSize, &e->priv) == 0 && top.privSize > 0)
      e->parsed = 1;
  }
  return e->parsed == 1 ? &e->priv : nullptr;
}

// index is the final position, with the bias already added. A null result covers a missing array,
// an index out of range and an entry that readSubrs could not place; length is 0 in those cases.
const uint8_t* ipType1cLoadSubr(const FontSubr* subrs, int32_t count, int32_t index, uint32_t* length) {
  if (length) *length = 0;
  if (!subrs || index < 0 || index >= count || !subrs[index].data) return nullptr;
  if (length) *length = subrs[index].length;
  return subrs[index].data;
}

// The first table tagged "CFF " decides: if it is empty or reaches past the data the answer is
// null, and later entries are not tried. The result points into the caller's table array.
const TTTableEntry* ipOpenTypeGetCFFTable(const uint8_t* data, size_t length, const TTTableEntry* tables,
                                          uint32_t count) {
  if (!data || !tables) return nullptr;
  for (uint32_t i = 0; i < count; i++) {
    if (memcmp(tables[i].tag, "CFF ", 4) != 0) continue;
    // The sum is taken in 64 bits because two 32-bit values could wrap and pass the test.
    const uint64_t end = static_cast<uint64_t>(tables[i].offset) + tables[i].length;
    return tables[i].length > 0 && end <= length ? &tables[i] : nullptr;
  }
  return nullptr;
}

// Copies the CFF table of an OpenType file into a new temporary file and returns 0 with its path
// in outPath; the file is then the caller's to delete. If writing fails, the file is removed and
// outPath emptied.
int ipOpenTypeExtractCFF(const char* path, char* outPath, size_t outSize) {
  if (!path || !outPath || outSize == 0) return KVO_ERR_INVALID_ARG;
  outPath[0] = 0;
  size_t length = 0;
  uint8_t* data = ipTTLoadFileToMemory(path, nullptr, &length);
  if (!data) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_READ;
  IPByteView v{data, length};
  const uint16_t count = v.u16(4);
  TTTableEntry* tables = static_cast<TTTableEntry*>(kvoCalloc(sizeof(TTTableEntry) * (count ? count : 1), "offset table"));
  int rc = tables ? 0 : KVO_ERR_MEMORY;
  for (uint32_t i = 0; rc == 0 && i < count; i++) {
    // The table records follow a 12-byte header and take 16 bytes each: tag, checksum, offset,
    // length. The checksum at at + 4 is skipped.
    const size_t at = 12 + 16 * static_cast<size_t>(i);
    if (!v.has(at, 16)) {
      IP_ERR(KVO_ERR_PARSE, "Cannot parse font file");
      rc = KVO_ERR_PARSE;
      break;
    }
    memcpy(tables[i].tag, v.p + at, 4);
    tables[i].offset = v.u32(at + 8);
    tables[i].length = v.u32(at + 12);
  }
  const TTTableEntry* cff = rc == 0 ? ipOpenTypeGetCFFTable(data, length, tables, count) : nullptr;
  if (rc == 0 && (v.bad || !cff)) {
    IP_ERR(KVO_ERR_PARSE, "Cannot parse font file");
    rc = KVO_ERR_PARSE;
  }
  if (rc == 0) rc = kvoTmpName(outPath, outSize);
  if (rc == 0) {
    FILE* f = fopen(outPath, "wb");
    const bool ok = f && fwrite(data + cff->offset, 1, cff->length, f) == cff->length;
    // fclose is checked as well, since buffered data may only be written then and a full disk can
    // show up this late.
    if (f && fclose(f) != 0) rc = KVO_ERR_WRITE;
    if (!ok || rc) {
      IP_ERRF(KVO_ERR_WRITE, "'%s'", outPath);
      rc = KVO_ERR_WRITE;
      kvoUnlink(outPath);
      outPath[0] = 0;
    }
  }
  free(tables);
  free(data);
  return rc;
}

// Entry point for a raw font already in memory: parses from offset to the end of the data. The
// check also keeps the length subtraction from wrapping.
int ipType1cLoadRawFont(RawFontStruct* raw, size_t offset, const char* wantedName) {
  if (!raw || !raw->data || offset >= raw->length) return KVO_ERR_INVALID_ARG;
  return ipType1cParseFont(raw, offset, raw->length - offset, wantedName);
}

int ipType1cParseOpenType(RawFontStruct* raw, size_t offset, const char* wantedName) {
  if (!raw) return KVO_ERR_INVALID_ARG;
  // Tables that were read earlier are reused; the offset is only needed when they are not there
  // yet.
  if (!raw->tt.tables)
    if (int rc = ipTTReadOffsetTable(raw, static_cast<uint32_t>(offset))) return rc;
  const TTTableEntry* cff = ipOpenTypeGetCFFTable(raw->data, raw->length, raw->tt.tables, raw->tt.tableCount);
  if (!cff) {
    IP_ERR(KVO_ERR_PARSE, "Cannot parse font file");
    return KVO_ERR_PARSE;
  }
  // The table offset is applied to the start of the raw data, and the program is then read as bare
  // CFF.
  return ipType1cParseFont(raw, cff->offset, cff->length, wantedName);
}

// Builds the sorted index that ipFontProgramGlyphByName searches. It must run again whenever glyph
// names change, as the order rests on them; the old index is freed first.
int ipFontProgramIndexNames(FontProgram* prog) {
  free(prog->byName);
  prog->byName = static_cast<int32_t*>(kvoMalloc(sizeof(int32_t) * static_cast<size_t>(prog->glyphCount ? prog->glyphCount : 1), "chrStrings"));
  if (!prog->byName) return KVO_ERR_MEMORY;
  int32_t n = 0;
  for (int32_t g = 0; g < prog->glyphCount; g++)
    if (prog->charStrings[g].name) prog->byName[n++] = g;
  const FontCharString* cs = prog->charStrings;
  // Stable order: by name, then by glyph index, so the first glyph of a name wins.
  auto cmp = [](const void* a, const void* b, void* ctx) -> int {
    const FontCharString* c = static_cast<const FontCharString*>(ctx);
    int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
    int r = strcmp(c[x].name, c[y].name);
    return r ? r : (x < y ? -1 : x > y);
  };
  qsort_r(prog->byName, static_cast<size_t>(n), sizeof(int32_t), cmp, const_cast<FontCharString*>(cs));
  // Glyphs without a name are left out of the sort, and their unused slots at the end are marked
  // -1.
  for (int32_t g = n; g < prog->glyphCount; g++) prog->byName[g] = -1;
  return 0;
}

// Binary search over byName. A match does not end it: the search goes on to the left, so with
// duplicate names the leftmost entry is returned, which is the lowest glyph index. Null arguments,
// a missing index and an unknown name give -1.
int32_t ipFontProgramGlyphByName(const FontProgram* prog, const char* name) {
  if (!prog || !prog->byName || !name) return -1;
  int32_t lo = 0, hi = prog->glyphCount - 1;
  while (hi >= 0 && prog->byName[hi] < 0) hi--;
  int32_t found = -1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int r = strcmp(prog->charStrings[prog->byName[mid]].name, name);
    if (r < 0) lo = mid + 1;
    else {
      if (r == 0) found = prog->byName[mid];
      hi = mid - 1;
    }
  }
  return found;
}

// The charset may list CIDs in any order, so this is a linear scan that returns the first match; a
// caller mapping many CIDs pays for it each time.
int32_t ipFontProgramGlyphByCID(const FontProgram* prog, int32_t cid) {
  if (!prog || !prog->cidKeyed) return -1;
  for (int32_t g = 0; g < prog->glyphCount; g++)
    if (prog->charStrings[g].cid == cid) return g;
  return -1;
}

const char* ipType1cStdEncodingName(int32_t code) {
  return code >= 0 && code < 256 ? kStdStrings[kStdEncoding[code]] : nullptr;
}
