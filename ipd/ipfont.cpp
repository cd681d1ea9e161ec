// Font objects: made once per font dictionary and kept in the document's font list; the kind,
// widths, descriptor values, bounding box and matrix of simple fonts, and of Type 0 fonts
// through their descendant (CID widths, default width, encoding and Unicode maps).
#include "ipd/ipfont.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iconv.h>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/gstr.h"
#include "ipd/ipcidfont.h"
#include "ipd/ipcmap.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfstream.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfreetype.h"
#include "ipd/ipglyph.h"
#include "ipd/ipstoredfont.h"
#include "ipd/iprawfont.h"
#include "ipd/ipstdfont.h"
#include "ipd/ipstring.h"
#include "ipd/iptext.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"

using ipdm::probe;
using ipdm::probeArray;
using ipdm::probeDict;
using ipdm::probeName;

namespace {

// Caps the /W entries kept for one font; a larger array is cut there.

bool intOf(const IPObj* v, int32_t* out) {
  // Anything but an integer object leaves *out as it was, so callers load a default first:
  // readGeometry keeps its -216 when /Descent is missing or is a real number.
  if (!v || v->type != IP_INT) return false;
  *out = v->u.i;
  return true;
}

// Holds a code inside the one-byte range: -5 becomes 0 and 300 becomes 255.
int clampCode(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// A standard font whose /Widths for codes 0-255 give one width to every code its Differences do
// not name (a producer's placeholder) takes the built-in widths of those codes instead.
void patchBogusWidths(IPFont* font, const IPDict* dict, IPFontWidth* table, int32_t count) {
  // The loops below index table[0] to table[255], so the patch needs a full table that starts at
  // code 0. A /Widths array shorter than 256 entries is left alone even when its range claims
  // 0-255.
  if (font->firstChar != 0 || font->lastChar < 255 || count < 256) return;
  const char* name = probeName(dict, "BaseFont");
  if (!name) name = probeName(dict, "Name");
  const IPStdFontMetrics* m = ipStdFontFindMetrics(name);
  if (!m) {
    // A font that is not a standard one simply keeps its own widths, so an error left by the
    // lookup must not reach the caller.
    kvoClearError();
    return;
  }
  bool named[256] = {false};
  IPObj* enc = probe(dict, "Encoding");
  IPArray* diffs = enc && enc->type == IP_DICT ? probeArray(enc->u.dict, "Differences") : nullptr;
  // An integer sets the current code and each name after it takes the next one: [65 /A /B 200 /C]
  // marks 65, 66 and 200. Starting at -1 makes names that come before the first integer count for
  // nothing.
  int32_t code = -1;
  for (int32_t i = 0; i < ipArrayGetCount(diffs); i++) {
    IPObj* v = ipArrayGet(diffs, i);
    if (v && v->type == IP_INT) code = v->u.i;
    else if (v && v->type == IP_NAME && code >= 0) {
      // Codes from 256 up still advance the count but are not marked, which keeps the write inside
      // the array.
      if (code < 256) named[code] = true;
      code++;
    }
  }
  int32_t common = 0;
  bool first = true;
  for (int c = 0; c < 256; c++) {
    if (named[c]) continue;
    const int32_t w = static_cast<int32_t>(table[c].width);
    // The first unnamed code sets the width to compare with. A second, different width shows that
    // the array holds real values, and the function leaves before it has changed anything: 500
    // throughout is replaced, 500 mixed with 278 is kept.
    if (first) common = w, first = false;
    else if (w != common) return;
  }
  for (int c = 0; c < 256; c++) {
    if (named[c]) continue;
    const float w = ipStdFontWidthOfName(m, ipStdFontGlyphOfCode(m, c));
    // The built-in width is cut to a whole number. A code for which the metrics give no positive
    // width keeps the placeholder.
    if (w > 0) table[c].width = static_cast<float>(static_cast<int32_t>(w));
  }
}

// Widths of a simple font from /Widths, /FirstChar and /LastChar. The range is read as codes
// 0-255 whatever the numbers say, and codes the array does not reach stay missing.
int readSimpleWidths(IPDoc* doc, IPFont* font, const IPDict* dict) {
  IPArray* w = probeArray(dict, "Widths");
  if (!w) {
    const char* name = probeName(dict, "BaseFont");
    if (!name) name = probeName(dict, "Name");
    return ipFontUseStandardMetrics(font, name);
  }
  int32_t first = 0, last = 0;
  // Without both integers the array cannot be tied to codes. The answer is 0, not an error, so the
  // font is still made, with hasWidths left at 0.
  if (!intOf(probe(dict, "FirstChar"), &first) || !intOf(probe(dict, "LastChar"), &last)) return 0;
  const int lo = clampCode(first), hi = clampCode(last);
  if (hi < lo) return 0;
  int32_t count = hi - lo + 1;
  // The shorter of range and array decides the table size. With /FirstChar 32, /LastChar 255 and
  // 100 entries, codes 32 to 131 get a width, while lastChar stays 255; readers of the table must
  // therefore check widthsCount as well as the range.
  if (ipArrayGetCount(w) < count) count = ipArrayGetCount(w);
  font->firstChar = static_cast<uint16_t>(lo);
  font->lastChar = static_cast<uint16_t>(hi);
  // Set before the empty check, so a font with an empty /Widths still counts as having widths, and
  // ipFontFromDict does not tell ipFontReadEncoding otherwise.
  font->hasWidths = 1;
  if (count <= 0) return 0;
  // The table lives in the document's arena and dies with it, which is why ipDocReclaimFonts does
  // not free it.
  auto* table = static_cast<IPFontWidth*>(kvoChainCalloc(doc->arena, sizeof(IPFontWidth) * count));
  if (!table) return KVO_ERR_MEMORY;
  for (int32_t i = 0; i < count; i++) {
    float v = 0;
    ipdm::number(ipArrayGet(w, i), &v);
    table[i] = IPFontWidth{lo + i, v, nullptr};
  }
  font->widths = table;
  font->widthsCount = static_cast<uint16_t>(count);
  // Runs last because it reads firstChar and lastChar from the font and rewrites the finished
  // table in place.
  patchBogusWidths(font, dict, table, count);
  return 0;
}

struct StdDescriptor {
  const char* name;
  int32_t flags;
  int16_t angle;
};
const StdDescriptor kStdDescriptors[] = {
    {"Courier", 0x23, 0},           {"Helvetica", 0x20, 0},          {"Times-Roman", 0x22, 0},
    {"Symbol", 0x4, 0},             {"Times-Bold", 0x40022, 0},      {"Helvetica-Bold", 0x40020, 0},
    {"Times-Italic", 0x62, -12},    {"Courier-Bold", 0x40023, 0},    {"Courier-BoldOblique", 0x40063, -12},
    {"Courier-Oblique", 0x63, -12}, {"Helvetica-BoldOblique", 0x40060, -12}, {"Helvetica-Oblique", 0x60, -12},
    {"Times-BoldItalic", 0x40062, 0}, {"ZapfDingbats", 0x4, 0},
};

void readDescriptor(IPFont* font, const IPDict* dict) {
  // A font with this bit takes nothing from its /FontDescriptor. Flags and angle come from the
  // table when /BaseFont matches an entry exactly, and the missing width becomes 250 for any
  // /BaseFont, listed or not.
  if (font->kind & IP_FONT_BUILTIN_METRICS) {
    const char* base = probeName(dict, "BaseFont");
    if (base) {
      for (const auto& d : kStdDescriptors) {
        if (strcmp(d.name, base) == 0) {
          font->flags = d.flags;
          font->italicAngle = d.angle;
        }
      }
      font->missingWidth = 250;
    }
    return;
  }
  IPDict* fd = probeDict(dict, "FontDescriptor");
  int32_t flags = 0;
  // An integer /Flags is the condition for reading the rest: without it the angle and the missing
  // width of the descriptor are ignored too.
  if (!fd || !intOf(probe(fd, "Flags"), &flags)) return;
  font->flags = flags;
  float angle = 0;
  IPObj* a = probe(fd, "ItalicAngle");
  // An angle that is present but not a number ends the reading here, with the flags already stored
  // and /MissingWidth not looked at. An absent angle counts as 0 and reading goes on.
  if (a && !ipdm::number(a, &angle)) return;
  // The limits come before the cast because converting a float outside the int16_t range is
  // undefined in C++. The cast drops the fraction, so -12.7 is stored as -12.
  font->italicAngle = static_cast<int16_t>(std::fmax(-32768.0f, std::fmin(32767.0f, angle)));
  int32_t mw = 0;
  if (intOf(probe(fd, "MissingWidth"), &mw)) font->missingWidth = static_cast<int16_t>(mw);
}

void readGeometry(IPFont* font, const IPDict* dict) {
  int32_t descent = -216;
  intOf(probe(dict, "Descent"), &descent);
  font->descent = descent;
  KVORect box{};
  IPArray* bb = probeArray(dict, "FontBBox");
  IPDict* fd = probeDict(dict, "FontDescriptor");
  if (!bb && fd) bb = probeArray(fd, "FontBBox");
  // The font's own /FontBBox goes before the descriptor's. A box of four zeros counts as no box
  // and leads to the substitute below.
  if (bb && ipdm::rectFromArray(bb, &box) && (box.left || box.bottom || box.right || box.top)) {
    if (box.bottom > 50) box.bottom = -250;
    font->fontBBox = box;
  } else {
    // The substitute box is 1000 units tall and stands on the descent: with the default of -216 it
    // reaches from -216 up to 784.
    font->fontBBox = KVORect{static_cast<float>(descent + 1000), 0, static_cast<float>(descent), 1000};
  }
  ipMatrixSetIdentity(&font->fontMatrix);
  IPArray* m = probeArray(dict, "FontMatrix");
  float v[6];
  // The matrix is taken only when it has exactly six entries and each is a number; one bad entry
  // rejects it as a whole, so no half-read matrix is stored.
  bool ok = ipArrayGetCount(m) == 6;
  for (int i = 0; ok && i < 6; i++) ok = ipdm::number(ipArrayGet(m, i), &v[i]);
  if (ok) {
    font->fontMatrix = IPMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  } else if ((font->kind & 0x7E) != IP_FONT_TYPE3) {
    // Glyph units are thousandths of an em here, so a width of 500 becomes 0.5. A Type 3 font
    // without a usable matrix keeps the identity instead. The mask 0x7E in the test drops the flag
    // bits 0x01 and 0x80, so that only the kind itself is compared.
    font->fontMatrix.a = font->fontMatrix.d = 0.001f;
  }
}

// Any subtype not listed, TrueType among them, gives IP_FONT_TRUETYPE. Type0 does not get this
// far, since ipFontFromDict hands it to ipType0FontFromDict first.
uint8_t kindOfSubtype(const char* subtype) {
  if (strcmp(subtype, "Type1") == 0) return IP_FONT_TYPE1;
  if (strcmp(subtype, "Type3") == 0) return IP_FONT_TYPE3;
  if (strcmp(subtype, "CIDFontType2") == 0) return IP_FONT_CIDTYPE2;
  if (strcmp(subtype, "CIDFontType0") == 0) return IP_FONT_CIDTYPE0;
  return IP_FONT_TRUETYPE;
}

// Fonts are matched by the address of their dictionary, not by its content, so two equal
// dictionaries give two font objects.
IPFont* findFont(IPDoc* doc, const IPDict* dict) {
  for (IPFont* f = static_cast<IPFont*>(doc->fontChain); f; f = f->next)
    if (f->fontDict == dict) return f;
  return nullptr;
}


}  // namespace

IPFont* ipFontFromDict(IPDoc* doc, IPDict* fontDict, IPFont* parentFont) {
  (void)parentFont;
  if (!doc || !fontDict) return nullptr;
  if (IPFont* f = findFont(doc, fontDict)) return f;
  const char* subtype = probeName(fontDict, "Subtype");
  if (!subtype) {
    IP_ERR(KVO_ERR_MISSING_KEY, "/Subtype missing from font dict");
    return nullptr;
  }
  CMap* toUnicode = nullptr;
  IPObj* tu = probe(fontDict, "ToUnicode");
  if (tu && tu->type == IP_STREAM) {
    toUnicode = ipCMapFromStream(doc, tu->u.stream);
    // A broken /ToUnicode does not stop the font from being made; it goes on without the map. From
    // here until the map is stored in the font, the exits of this function that make or drop a
    // simple font have to free it.
    if (!toUnicode) kvoClearError();
  }
  if (strcmp(subtype, "Type0") == 0) return ipType0FontFromDict(doc, fontDict, toUnicode, nullptr);
  const char* base = probeName(fontDict, "BaseFont");
  const char* fontName = probeName(fontDict, "FontName");
  if (strcmp(subtype, "Type1") == 0 && base && strcmp(base, "EditControl") == 0 && fontName &&
      strcmp(fontName, "Kestu-Unifont") == 0) {
    // The text layout's own marker font written by an earlier save (ipFontCreateUnicodeFont):
    // its two-byte codes are Unicode again, so marker spaces read back as word gaps.
    ipCMapFree(toUnicode);
    IPFont* font = ipFontCreateUnicodeFont(doc);
    if (!font) return nullptr;
    // The file's dictionary replaces the one the new font was created with; otherwise findFont
    // would not recognise it at the next request and a second font would be made.
    font->fontDict = fontDict;
    font->next = static_cast<IPFont*>(doc->fontChain);
    doc->fontChain = font;
    return font;
  }
  auto* font = static_cast<IPFont*>(kvoChainCalloc(doc->arena, sizeof(IPFont)));
  if (!font) {
    ipCMapFree(toUnicode);
    return nullptr;
  }
  font->fontDict = fontDict;
  // The cleared record holds 0, but this cache starts at 199, the same value
  // ipFontForgetGlyphAnswers puts back. The fills here, there and in ipFontCreateUnicodeFont must
  // stay equal.
  memset(font->blankCache, 199, sizeof(font->blankCache));
  const IPDict* metrics = fontDict;
  font->kind = kindOfSubtype(subtype);
  if ((font->kind & IP_FONT_CID_MASK) != 0) {
    ipCIDFontReadWidths(doc, font);
  } else if (readSimpleWidths(doc, font, fontDict)) {
    ipCMapFree(toUnicode);
    return nullptr;
  }
  IPObj* enc = probe(fontDict, "Encoding");
  font->noEncoding = enc == nullptr;
  if (enc && enc->type == IP_DICT) {
    font->hasDifferences = probeArray(enc->u.dict, "Differences") != nullptr;
    font->differencesOnly = font->hasDifferences && !probe(enc->u.dict, "BaseEncoding");
  }
  readDescriptor(font, metrics == fontDict ? fontDict : metrics);
  // Has to follow readDescriptor. A value of 0, whether absent or written in the file, stays 0 for
  // Type 1 fonts and becomes 250 for the other kinds.
  if (font->missingWidth == 0) font->missingWidth = (font->kind & IP_FONT_TYPE1) ? 0 : 250;
  font->toUnicode = toUnicode;
  ipFontNoteCharMapEdit();
  // The encoding comes before the standard widths, because a font without /Widths gets its widths
  // through the glyph names of its codes.
  ipFontReadEncoding(doc, font, !font->hasWidths);
  ipFontFillStandardWidths(font);
  readGeometry(font, metrics);
  // The font joins the list only when it is complete, so findFont cannot hand out one whose making
  // failed halfway.
  font->next = static_cast<IPFont*>(doc->fontChain);
  doc->fontChain = font;
  // Optional entries that were absent or unusable may have left an error behind; the font was
  // made, so none is reported.
  kvoClearError();
  return font;
}

IPFont* ipDocGetFallbackFont(IPDoc* doc) {
  if (!doc) return nullptr;
  if (!doc->fallbackFont) {
    IPDict* d = ipDictCreate(doc);
    if (!d || ipdm::putName(d, "Type", "Font") || ipdm::putName(d, "Subtype", "Type1") ||
        ipdm::putName(d, "BaseFont", "Helvetica"))
      return nullptr;
    // Stored only once all three entries are in, so a failed attempt is repeated at the next call.
    // Keeping the same dictionary object is what makes ipFontFromDict return the same font each
    // time.
    doc->fallbackFont = d;
  }
  IPFont* font = ipFontFromDict(doc, doc->fallbackFont, nullptr);
  if (font) font->fallback = 1;
  return font;
}

void ipDocReclaimFonts(IPDoc* doc) {
  if (!doc) return;
  ipDocFreeFontLookup(doc);
  ipDocFreeFontList(doc);
  ipDocFreeRawFonts(doc);
  for (IPFont* f = static_cast<IPFont*>(doc->fontChain); f; f = f->next) {
    ipCMapFree(f->toUnicode);
    ipCMapFree(f->encodingCMap);
    ipCMapFree(f->ucsCMap);
    // The records stay in the arena after this loop, so their pointers are cleared to keep freed
    // memory from being reached or freed again through them.
    f->toUnicode = f->encodingCMap = f->ucsCMap = nullptr;
    f->ucsCMapLookedUp = nullptr;
    free(f->cidWidths);
    f->cidWidths = nullptr;
    free(f->cidToGid);
    f->cidToGid = nullptr;
    ipCIDFontFreeEdits(f);
    free(f->mappedUnicode);
    f->mappedUnicode = nullptr;
    free(f->uniGidBuffer.data);
    f->uniGidBuffer.data = nullptr;
    free(f->fontFilePath);
    f->fontFilePath = nullptr;
    free(f->trueTypeDifferences);
    f->trueTypeDifferences = nullptr;
  }
  doc->fontChain = nullptr;
}

uint8_t ipFontGetKind(const IPFont* font) { return font ? font->kind : 0; }

uint8_t ipFontGetEncoding(const IPFont* font) { return font ? font->encoding : 0; }

int ipFontIsUnicodeFont(const IPFont* font) { return font && (font->kind & IP_FONT_UNICODE) != 0; }

void ipFontGetCharRange(const IPFont* font, int* first, int* last) {
  if (first) *first = font ? font->firstChar : 0;
  if (last) *last = font ? font->lastChar : 0;
}

float ipFontGetWidth(const IPFont* font, uint32_t code) {
  if (!font) return 0;
  if (font->kind & IP_FONT_CID_MASK) return ipCIDFontCharWidth(const_cast<IPFont*>(font), code, nullptr, nullptr);
  // The blank glyph that stands for a space a one-byte font has no glyph for is a word gap: it
  // advances by the font's missing width, else by a quarter em.
  if (code == IP_CODE_BLANK_GLYPH && !(font->kind & IP_FONT_UNICODE)) {
    if (font->missingWidth > 0) return font->missingWidth;
    // The matrix turns a quarter em into the font's own units: 0.25 / 0.001 gives 250, and a scale
    // of 0.01 gives 25. The absolute value keeps the advance positive for a mirrored matrix, and a
    // zero scale counts as 0.001.
    return 0.25f / (font->fontMatrix.a != 0 ? std::fabs(font->fontMatrix.a) : 0.001f);
  }
  if (font->stdMetrics) {
    const float w = ipFontStandardWidth(font, static_cast<int32_t>(code));
    return w > 0 ? w : font->missingWidth;
  }
  if (font->widths && code >= font->firstChar && code <= font->lastChar) {
    const uint32_t at = code - font->firstChar;
    // lastChar can lie beyond the end of the table, so the index is checked again: with 100
    // entries from code 32, code 140 gives index 108 and falls through to the missing width. A
    // stored width of 0 falls through as well.
    if (at < font->widthsCount && font->widths[at].width != 0) return font->widths[at].width;
  }
  return font->missingWidth;
}

IPDict* ipFontGetDict(const IPFont* font) { return font ? font->fontDict : nullptr; }

int ipFontIsCID(const IPFont* font) { return font && (font->kind & IP_FONT_CID_MASK) != 0; }

CMap* ipFontGetToUnicode(const IPFont* font) { return font ? font->toUnicode : nullptr; }

CMap* ipFontGetEncodingCMap(const IPFont* font) { return font ? font->encodingCMap : nullptr; }

RawFontStruct* ipFontGetRawFont(IPFont* font, const char* resourceFolder) {
  if (!font) return nullptr;
  RawFontStruct* raw = font->rawFont;
  if (!raw) {
    // Both refusals concern loading only; a program that is already attached to the font is
    // returned even while the thread's setting is on.
    if (ipGetNoFontPrograms() || (font->kind & IP_FONT_UNICODE)) return nullptr;
    raw = ipFontLoadRawFont(font, resourceFolder);
  }
  // Glyph names follow the program's encoding before anything looks glyphs up by name.
  if (raw && font->programEncoding == 1) ipFontTakeProgramEncoding(font);
  return raw;
}

void ipFontSetRawFont(IPFont* font, RawFontStruct* raw) {
  if (font) font->rawFont = raw;
}


IPFont* ipPageGetDamagedFont(IPPage* page) {
  if (!page) return nullptr;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_TEXT && v->u.text.font && v->u.text.font->damagedProgram) return v->u.text.font;
  return nullptr;
}

const char* ipFontGetGlyphName(const IPFont* font, int code) {
  return font && code >= 0 && code < 256 ? font->glyphNames[code] : nullptr;
}

// A name that is not plain ASCII and that, read as GB2312 or else as Shift-JIS with its spaces
// removed, is a local name of the ECNames table: its UTF-8 form.
bool ipFontDecodeLegacyName(const char* name, std::string* out) {
  if (!name || !out) return false;
  bool ascii = true;
  for (const char* p = name; *p; p++) ascii = ascii && static_cast<unsigned char>(*p) < 0x80;
  if (ascii) return false;
  for (const char* from : {"GB2312", "SHIFT_JIS"}) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) continue;
    std::string in(name);
    char buf[512];
    char* src = in.data();
    size_t srcLeft = in.size();
    char* dst = buf;
    size_t dstLeft = sizeof buf - 1;
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // Bytes that are invalid in this encoding, or a UTF-8 form longer than 511 bytes, make iconv
    // fail, and the next encoding gets its turn.
    if (rc == static_cast<size_t>(-1) || srcLeft) continue;
    *dst = 0;
    std::string decoded;
    for (const char* p = buf; *p; p++)
      if (*p != ' ') decoded.push_back(*p);
    // A successful conversion proves little, since the same bytes can be valid in both encodings.
    // Only a name found in the table is accepted, and *out is untouched otherwise.
    if (ipECNamesGetEnglish(decoded.c_str())) {
      *out = decoded;
      return true;
    }
  }
  return false;
}


IPFont* ipFontCreateUnicodeFont(IPDoc* doc) {
  if (!doc) return nullptr;
  auto* font = static_cast<IPFont*>(kvoChainCalloc(doc->arena, sizeof(IPFont)));
  if (!font) return nullptr;
  IPDict* d = ipDictCreate(doc);
  // The last two values are the pair ipFontFromDict compares to recognise this font in a saved
  // file. Changing one here without the other place would make it read back as an ordinary Type 1
  // font.
  if (!d || ipdm::putName(d, "Subtype", "Type1") || ipdm::putName(d, "BaseFont", "EditControl") ||
      ipdm::putName(d, "FontName", "Kestu-Unifont"))
    return nullptr;
  font->fontDict = d;
  font->kind = IP_FONT_TYPE1 | IP_FONT_UNICODE;
  font->encoding = IP_ENC_SPECIFIC;
  font->namesOutsideList = 1;
  font->missingWidth = 250;
  font->defaultWidth = 500;
  ipMatrixSetIdentity(&font->fontMatrix);
  font->fontMatrix.a = font->fontMatrix.d = 0.001f;
  font->fontBBox = KVORect{850, -150, -250, 1000};
  font->descent = -250;
  memset(font->blankCache, 199, sizeof font->blankCache);
  return font;
}

int ipFontGetName(const IPFont* font, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  if (!font || !font->fontDict) return 0;
  const char* name = probeName(font->fontDict, "BaseFont");
  if (!name) name = probeName(font->fontDict, "Name");
  if (!name) return 0;
  // Declared outside the test below because name may point into it until the copy is done.
  std::string decoded;
  if (ipFontDecodeLegacyName(name, &decoded)) name = decoded.c_str();
  // cut to the buffer as "%s" cuts it: asked for every run of words the analysis reads
  size_t n = strnlen(name, static_cast<size_t>(size) - 1);
  memcpy(buffer, name, n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

const char* ipFontGetFamilyName(const IPFont* font) { return font && font->familyName[0] ? font->familyName : nullptr; }

void ipFontSetFamilyName(IPFont* font, const char* text) {
  if (font) snprintf(font->familyName, sizeof font->familyName, "%s", text ? text : "");
}

const IPFontDescriptorValues* ipFontGetDescriptorValues(const IPFont* font) {
  return font ? &font->descriptorValues : nullptr;
}

const IPMatrix* ipFontGetFontMatrix(const IPFont* font) {
  static const IPMatrix kZero{0, 0, 0, 0, 0, 0};
  return font ? &font->fontMatrix : &kZero;
}

IPMatrix* ipFontGetFontMatrixFor(const IPFont* font, IPDict* dict, IPMatrix* out) {
  if (!out) return nullptr;
  *out = *ipFontGetFontMatrix(font);
  out->e = out->f = 0;
  IPArray* m = dict ? probeArray(dict, "FontMatrix") : nullptr;
  float v[6];
  bool ok = ipArrayGetCount(m) == 6;
  for (int i = 0; ok && i < 6; i++) ok = ipdm::number(ipArrayGet(m, i), &v[i]);
  // A matrix from the dictionary is taken whole, its translation included; only the font's own
  // matrix has e and f cleared.
  if (ok) *out = IPMatrix{v[0], v[1], v[2], v[3], v[4], v[5]};
  return out;
}

int ipFontGetRawType(const IPFont* font) {
  if (!font) return 0;
  if (font->rawFont) return font->rawFont->kind;
  return ipFontDictGetRawType(font->fontDict);
}

namespace {

// The text is cut to 29 bytes and a terminator, which matters for translated texts of unknown
// length. The caller owns the result, which is null when memory runs out.
char* newTypeText(const char* text) {
  auto* out = static_cast<char*>(kvoCalloc(30, "ipFontGetTypeStr"));
  if (out) snprintf(out, 30, "%s", text);
  return out;
}

}  // namespace

char* ipFontGetTypeStr(const IPFont* font) {
  if (!font || !font->rawFont) return nullptr;
  switch (font->rawFont->kind) {
    case IP_RAW_TYPE1: return newTypeText("Type1");
    case IP_RAW_TYPE1C: return newTypeText(ipGStrTranslate("Type1 (Compact)"));
    case IP_RAW_TYPE3: return newTypeText("Type3");
    case IP_RAW_TRUETYPE: return newTypeText("Truetype");
    case IP_RAW_CIDCFF: return newTypeText("Type1\t(CID)");
    case IP_RAW_CIDTRUETYPE: return newTypeText(ipGStrTranslate("Truetype (CID)"));
    default: return newTypeText(" ");
  }
}

char* ipFontGetSourceStr(const IPFont* font) {
  IPObj* off = font && font->fontDict ? probe(font->fontDict, "OffDisc") : nullptr;
  return newTypeText(ipGStrTranslate(off && off->type == IP_INT ? "System Font" : "Embedded Font"));
}

namespace {

const char* baseName(const IPFont* font) {
  if (!font || !font->fontDict) return nullptr;
  const char* n = probeName(font->fontDict, "BaseFont");
  return n ? n : probeName(font->fontDict, "Name");
}

// Only the plus sign in seventh place is checked, not the six characters before it: "ABCDEF+Arial"
// gives "Arial". The length test comes first so that n[6] lies inside the string.
const char* withoutPrefix(const char* n) { return strlen(n) > 6 && n[6] == '+' ? n + 7 : n; }

}  // namespace

// The result has the sense of strcmp, 0 for equal, while ipFontSameDisplayName answers 1 for
// equal. This comparison also minds case.
int ipFontSameBaseFont(const IPFont* a, const IPFont* b) {
  const char* na = baseName(a);
  const char* nb = baseName(b);
  if (!na || !nb) return 1;
  return strcmp(withoutPrefix(na), withoutPrefix(nb)) == 0 ? 0 : 1;
}

int ipFontSameDisplayName(const IPFont* a, const IPFont* b) {
  if (!a || !b) return 0;
  char da[128], db[128];
  ipFontGetDisplayName(a, da, sizeof da);
  ipFontGetDisplayName(b, db, sizeof db);
  return strcasecmp(da, db) == 0 ? 1 : 0;
}

void ipFontRelease(IPDoc* doc, IPFont* fontList, IPFont* font) {
  if (!font || !font->rawFont) return;
  if (!doc && font->fontDict) doc = font->fontDict->doc;
  RawFontStruct* raw = font->rawFont;
  IPFont* first = fontList ? fontList : (doc ? static_cast<IPFont*>(doc->fontChain) : nullptr);
  bool shared = false;
  // Looks for another font in the chain with the same program; one is enough to keep the program
  // alive.
  for (IPFont* f = first; f && !shared; f = f->next) shared = f != font && f->rawFont == raw;
  // The face belongs to this font alone, so it is closed even when the program itself is shared
  // and stays.
  if (font->ftFace) ipFTDoneFace(font->ftFace);
  font->ftFace = nullptr;
  font->rawFont = nullptr;
  if (shared) return;
  if (raw->programDict) {
    IPObj v{};
    // The dictionary's entry is overwritten with the null object before the program is dropped, so
    // that nobody finds a freed record through it.
    if (probe(raw->programDict, "RawFontStruct")) ipDictPut(raw->programDict, ipObjGetName(ipObjSetName("RawFontStruct", &v)), ipObjNull());
  }
  // Must come before ipDocDropRawFont, since raw->source cannot be read once the record is gone.
  if (raw->source) ipRawFontCacheClear(raw->source);
  ipDocDropRawFont(doc, raw);
}

namespace {
// Starts above 0, which a font made cleared holds: its answers are unknown.
std::atomic<uint32_t> gCharMapEdits{1};
}  // namespace

uint32_t ipFontCharMapEdits() { return gCharMapEdits.load(std::memory_order_relaxed); }

void ipFontNoteCharMapEdit() {
  // A count that wraps to 0 skips it.
  if (gCharMapEdits.fetch_add(1, std::memory_order_relaxed) + 1 == 0) gCharMapEdits.fetch_add(1, std::memory_order_relaxed);
}

void ipFontForgetGlyphAnswers(IPFont* font) {
  // Counted before the null check, so even a null font makes the answers stamped with the old
  // count stale, in all fonts. That is how the first-character and text-Unicode tables expire,
  // which are not cleared below.
  ipFontNoteCharMapEdit();
  if (!font) return;
  memset(font->unicodeCache, 0, sizeof font->unicodeCache);
  memset(font->blankCache, 199, sizeof font->blankCache);
  font->blankCount = 0;
  memset(font->outlineAnswers, 0, sizeof font->outlineAnswers);
  memset(font->wideAnswers, 0, sizeof font->wideAnswers);
  font->unicodeOfCodesKnown = 0;
  font->identityAnswer = 0;
}

void ipDocResetFontMarks(IPDoc* doc) {
  if (!doc) return;
  for (IPFont* f = static_cast<IPFont*>(doc->fontChain); f; f = f->next) {
    f->exportMark = 0;
    f->exportFlag = 0;
  }
}

const char* ipFontDescriptorName(IPDoc* doc, IPDict* descriptor) {
  IPObj* v = descriptor ? probe(descriptor, "FontName") : nullptr;
  if (!v) return nullptr;
  if (v->type == IP_NAME) return ipNameGetStr(v->u.name);
  if (v->type != IP_STRING || !doc) return nullptr;
  // The memory comes zeroed and at most 255 of its 256 bytes are filled, so the copy is
  // terminated; a string of 300 bytes is cut to 255. Each call for a string takes new arena
  // memory, whereas a name's text is returned without this copy.
  auto* out = static_cast<char*>(kvoChainCalloc(doc->arena, 256));
  if (!out) return nullptr;
  const uint32_t n = v->u.string->length < 255 ? v->u.string->length : 255;
  memcpy(out, v->u.string->bytes, n);
  return out;
}

int ipFontIsSymbolic(const IPFont* font) { return font ? font->symbolic : 0; }
