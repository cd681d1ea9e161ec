// FreeType library per engine thread, started on the thread's first use. The handle lives in
// the thread's IPGlobal and documents keep the handle of the thread that first used it for them.
#include "ipd/ipfreetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"

#include "ipd/ipcidfont.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfreetyperender.h"
#include "ipd/ipglyph.h"
#include "ipd/iprawfont.h"
#include "ipd/iptype1.h"
#include "ipd/iptype1cparse.h"
#include "ipd/ipvisual.h"

// The major number decides first: 2.8 and 3.0 pass, 2.7 does not.
bool ipFTVersionAccepted(int major, int minor) { return major > 2 || (major == 2 && minor >= 8); }

// Both failures give null with the same error. A library that is too old is closed again first, so
// the caller has nothing to release; otherwise the caller owns the handle and ends it with
// ipFTDone.
void* ipFTInit(void) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0 || !lib) {
    IP_ERR(KVO_ERR_CREATE, "Freetype library not 2.8 or greater");
    return nullptr;
  }
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(lib, &major, &minor, &patch);
  if (!ipFTVersionAccepted(major, minor)) {
    FT_Done_FreeType(lib);
    IP_ERR(KVO_ERR_CREATE, "Freetype library not 2.8 or greater");
    return nullptr;
  }
  return lib;
}

// FreeType destroys the faces still open in a library together with it, so faces must be released
// before this call and not after it.
void ipFTDone(void* library) {
  if (library) FT_Done_FreeType(static_cast<FT_Library>(library));
}

// A failed start leaves the field null, so the next call tries again.
void* ipGetFreeTypeLibrary(void) {
  IPGlobal* g = ipGetGlobal();
  if (!g) return nullptr;
  if (!g->freeType) g->freeType = ipFTInit();
  return g->freeType;
}

// ---- faces of fonts ----

namespace {

FT_Face faceOf(void* f) { return static_cast<FT_Face>(f); }

const char* baseName(const IPFont* font) {
  return font && font->fontDict ? ipdm::probeName(font->fontDict, "BaseFont") : nullptr;
}

bool symbolName(const char* name) { return ipFontIsSymbolName(name); }

// FreeType gives this tag to maps of several platforms, among them (3, 1) and platform 0, so
// callers that care which one it is test the ids as well.
bool isUnicodeMap(const FT_CharMap cm) { return cm && cm->encoding == FT_ENCODING_UNICODE; }

// The pairs asked for in this code are the ids of the font's cmap table: (3, 1) is Windows
// Unicode, (3, 0) Windows symbol, (1, 0) Mac Roman, and platform 0 Unicode.
bool hasCharmap(FT_Face face, int platform, int encoding) {
  for (int i = 0; i < face->num_charmaps; i++)
    if (face->charmaps[i]->platform_id == platform && face->charmaps[i]->encoding_id == encoding) return true;
  return false;
}

// Encoding may be a plain name or a dictionary with a BaseEncoding. Null means that neither names
// an encoding, so callers must test before comparing.
const char* baseEncodingName(const IPFont* font) {
  if (!font || !font->fontDict) return nullptr;
  IPObj* enc = ipdm::probeQuiet(font->fontDict, "Encoding");
  if (enc && enc->type == IP_NAME) return ipNameGetStr(enc->u.name);
  if (enc && enc->type == IP_DICT) return ipdm::probeName(enc->u.dict, "BaseEncoding");
  return nullptr;
}

uint32_t tagOf(FT_CharMap cm) { return cm ? static_cast<uint32_t>(cm->encoding) : 0; }

// Code conversion for an Apple Roman or Unicode character map of a simple TrueType font.
int32_t convertCode(IPFont* font, FT_Face face, const RawFontStruct* raw, uint32_t code) {
  // The result is the code to look up in the current map, or -1 when there is none, in which case
  // ipFTGlyphIndex goes by glyph name or uses the code itself. Codes above 256 pass unchanged.
  if (code > 256) return static_cast<int32_t>(code);
  if (font->encoding != IP_ENC_MACROMAN && font->encoding != IP_ENC_WINANSI)
    return raw->tt.glyphNames && font->encoding < 5 ? -1 : static_cast<int32_t>(code);
  FT_CharMap cm = face->charmap;
  const char* name = ipFontGetGlyphName(font, static_cast<int>(code));
  // The way from code to character leads through the glyph name, since the same code means
  // different characters in the Mac and Windows encodings.
  const uint32_t u = name ? ipGlyphNameToUnicode(name) : 0;
  if (cm && (cm->platform_id == 0 || (cm->platform_id == 3 && cm->encoding_id == 1))) return u ? static_cast<int32_t>(u) : -1;
  if (cm && cm->platform_id == 1 && cm->encoding_id == 0) {
    // WinAnsi code 0xE9 is eacute, U+00E9, which Mac Roman holds at 0x8E, so 0x8E is returned.
    const int mac = ipMacRomanCodeOfUnicode(u);
    return mac ? mac : -1;
  }
  return static_cast<int32_t>(code);
}

// FreeType answers 0, the number of the missing glyph, when the map lacks the code.
int32_t charIndex(FT_Face face, uint32_t code) { return static_cast<int32_t>(FT_Get_Char_Index(face, code)); }

}  // namespace

bool ipFontIsSymbolicProgram(const IPFont* font, int rawKind) {
  (void)rawKind;
  if (!font) return false;
  // In a PDF font descriptor flag 4 means symbolic and 32 nonsymbolic. With both set, or neither,
  // the font's own mark and its name decide.
  if ((font->flags & 4) && !(font->flags & 32)) return true;
  return font->symbolic || symbolName(baseName(font));
}

void* ipFTFaceOf(const IPFont* font) { return font ? font->ftFace : nullptr; }

void ipFTDoneFace(void* face) {
  if (!face) return;
  // A glyph still pending on this face is finished first, because it depends on the face. The
  // font's ftFace field is not cleared here.
  if (ipFTGlyphPendingOn(face)) ipFTDoneGlyph(face);
  FT_Done_Face(faceOf(face));
}

// Looks just at a face that is already open and answers false otherwise, while symbolProgramOfKind
// below opens one.
bool ipFTHasSymbolCharmap(IPFont* font) {
  FT_Face face = faceOf(font ? font->ftFace : nullptr);
  return face && hasCharmap(face, 3, 0);
}

namespace {

// A font whose program or face cannot be had is simply not a symbol font, so errors are dropped.
// This clears an error that was pending before the call too.
bool symbolProgramOfKind(IPFont* font, int32_t rawKind) {
  RawFontStruct* raw = font ? ipFontGetRawFont(font) : nullptr;
  kvoClearError();
  if (!raw || raw->kind != rawKind) return false;
  FT_Face face = faceOf(ipFTGetFontFace(font->fontDict ? font->fontDict->doc : nullptr, font));
  kvoClearError();
  return face && hasCharmap(face, 3, 0);
}

}  // namespace

// The dictionary's kind is tested first, so fonts of other kinds do not have their program
// fetched.
bool ipFTIsSymbolTrueType(IPFont* font) {
  return font && (font->kind & 0x1E) == IP_FONT_TRUETYPE && symbolProgramOfKind(font, IP_RAW_TRUETYPE);
}

bool ipFTIsSymbolCIDTrueType(IPFont* font) {
  return font && (font->kind & IP_FONT_CIDTYPE2) && symbolProgramOfKind(font, IP_RAW_CIDTRUETYPE);
}

namespace {

const char* fontNameOf(const IPFont* font) {
  if (!font || !font->fontDict) return nullptr;
  const char* name = ipdm::probeName(font->fontDict, "BaseFont");
  return name ? name : ipdm::probeName(font->fontDict, "Name");
}

}  // namespace

// Goes from cheap to costly: the font's own mark, then the name, and for a CID TrueType font the
// program itself. A name passed in is judged each time, and just the answer for the font's own
// name is kept.
bool ipFontIsSymbolFont(IPFont* font, const char* name) {
  if (!font) return false;
  if (font->symbolic == 1) return true;
  // symbolNameState: 0 not yet known, 1 a symbol name, 2 not (kept for the font's own name).
  bool named;
  if (name) {
    named = ipFontIsSymbolName(name);
  } else {
    if (font->symbolNameState == 0) font->symbolNameState = ipFontIsSymbolName(fontNameOf(font)) ? 1 : 2;
    named = font->symbolNameState == 1;
  }
  if (!named) return false;
  // For other kinds of font the name is enough.
  if (!(font->kind & IP_FONT_CIDTYPE2)) return true;
  RawFontStruct* raw = ipFontGetRawFont(font);
  kvoClearError();
  if (!raw || raw->kind != IP_RAW_CIDTRUETYPE) return false;
  FT_Face face = faceOf(ipFTGetFontFace(font->fontDict ? font->fontDict->doc : nullptr, font));
  kvoClearError();
  // A symbol name on a CID font counts just when the program agrees, by its family name or by a
  // Windows symbol map.
  return face && ((face->family_name && strstr(face->family_name, "Wingdings")) || hasCharmap(face, 3, 0));
}

bool ipFontFamilyIsSymbol(IPFont* font) {
  const char* name = fontNameOf(font);
  if (!name) return false;
  char display[256], family[256] = "";
  ipFontMakeDisplayName(font, display, sizeof display, name, family, sizeof family, 1, nullptr);
  // The family name is preferred; the display name serves when no family was filled in.
  return ipFontIsSymbolName(family[0] ? family : display);
}

bool ipFontBaseIsWinAnsi(const IPFont* font) { return font && font->encoding == IP_ENC_WINANSI; }

bool ipFontCoversLatin(const IPFont* font) { return font && font->firstChar <= 32 && font->lastChar == 255; }

// Tells whether Unicode values can be used as keys into the face's current map. ipFTGlyphKeys
// chooses between Unicode and the original codes by this answer.
bool ipFTUnicodeCharmapMatches(void* f, IPFont* font, int rawKind) {
  FT_Face face = faceOf(f);
  if (!face || !font || !isUnicodeMap(face->charmap)) return false;
  // For a font flagged symbolic that has a family name the answer is final here, and the tests
  // below are not reached.
  if ((font->flags & 4) && face->family_name)
    return !(symbolName(face->family_name) || (rawKind == IP_RAW_TYPE1 && font->hasDifferences == 1));
  // A MacRoman font with a ToUnicode map, read through (3, 1), passes just when the face has a (1,
  // 0) map and no (0, 3) map.
  if (rawKind == IP_RAW_TRUETYPE && face->charmap->platform_id == 3 && face->charmap->encoding_id == 1) {
    const char* enc = baseEncodingName(font);
    if (enc && strcmp(enc, "MacRomanEncoding") == 0 && font->toUnicode &&
        !(hasCharmap(face, 1, 0) && !hasCharmap(face, 0, 3)))
      return false;
  }
  // Differences rename codes, and without a ToUnicode map nothing ties the new names of a CFF font
  // to Unicode values.
  if (rawKind == IP_RAW_TYPE1C && font->hasDifferences == 1 && !font->toUnicode) return false;
  return true;
}

// Chooses the map that later lookups in this face go through. The returned code is the engine's
// pending error, which can be older than this call; ipFTGetFontFace allows for that.
int ipFTSetCharmap(void* f, int rawKind, IPFont* font) {
  FT_Face face = faceOf(f);
  if (!face) return 0;
  if (rawKind == IP_RAW_CIDTRUETYPE) {
    // A CID TrueType font is read by glyph number, so it has no current map. ipFTGlyphIndex sees
    // the null and takes the way through the CID.
    face->charmap = nullptr;
    return 0;
  }
  // With a single map that FreeType has already made current there is nothing to choose.
  if (face->charmap && face->num_charmaps == 1) return 0;
  if (rawKind == IP_RAW_TRUETYPE) {
    // The scan keeps the best map so far: (3, 1) wins at once, platform 0 replaces what is held,
    // (3, 0) replaces all but platform 0, and (1, 0) is taken just when nothing is held. Maps in
    // the order (1, 0), (0, 3), (3, 1) thus end with (3, 1), unless the scan stops at the first.
    FT_CharMap cand = nullptr;
    for (int i = 0; i < face->num_charmaps; i++) {
      FT_CharMap cm = face->charmaps[i];
      if (isUnicodeMap(cm) && cm->platform_id == 3 && cm->encoding_id == 1) {
        cand = cm;
        break;
      }
      if (isUnicodeMap(cm) && cm->platform_id == 0) {
        cand = cm;
      } else if (cm->platform_id == 3 && cm->encoding_id == 0) {
        if (!cand || cand->platform_id != 0) cand = cm;
      } else if (cm->platform_id == 1 && cm->encoding_id == 0 && !cand) {
        cand = cm;
        // These two cases stop at the Mac map although a later one would rank higher: certain Mac
        // or Windows encoded fonts with a ToUnicode map, and symbolic programs that also have a
        // (3, 0) map.
        const bool a = !font->differencesOnly && (font->encoding == IP_ENC_MACROMAN || font->encoding == IP_ENC_WINANSI) &&
                       font->toUnicode &&
                       ((font->manyToOne == 1 && font->manyToOneDetail == 0) ||
                        (font->manyToOne == 0 && font->manyToOneDetail == 1 &&
                         (!(font->firstChar == 0 && font->lastChar == 255) || font->noEncoding)));
        const bool b = ipFontIsSymbolicProgram(font, rawKind) && font->rawFont && hasCharmap(face, 3, 0);
        if (a || b) break;
      }
    }
    if (cand) FT_Set_Charmap(face, cand);
    return kvoErrorCode();
  }
  // Reached with one map just when FreeType left none current, so it is selected here by its tag.
  if (face->num_charmaps == 1) {
    if (face->charmaps[0]->encoding != FT_ENCODING_NONE) FT_Select_Charmap(face, face->charmaps[0]->encoding);
    return kvoErrorCode();
  }
  if (rawKind == IP_RAW_TYPE1 || rawKind == IP_RAW_TYPE1C) {
    // Type 1 and CFF faces: a later map may replace an earlier choice until one of the breaks ends
    // the scan, so the order of the maps in the face matters.
    bool selected = false;
    for (int i = 0; i < face->num_charmaps; i++) {
      FT_CharMap cm = face->charmaps[i];
      const uint32_t e = tagOf(cm);
      if (e == FT_ENCODING_UNICODE) {
        if (!font->rawFont) continue;
        if (FT_Set_Charmap(face, cm)) return kvoErrorCode();
        selected = true;
        // A substitute program stays with its Unicode map when the font has no Differences, or has
        // them without a ToUnicode map and starts above code 31.
        if (font->rawFont->substitute && (font->hasDifferences != 1 || (!font->toUnicode && font->firstChar > 31))) break;
      } else if (e == FT_ENCODING_ADOBE_STANDARD || e == FT_ENCODING_ADOBE_EXPERT || e == FT_ENCODING_ADOBE_LATIN_1) {
        // For a font with Differences the standard map is passed over when the base encoding is
        // not WinAnsi and the face has a (3, 1) map, unless the map is Adobe's own (7, 0).
        if (e == FT_ENCODING_ADOBE_STANDARD && font->hasDifferences) {
          const char* base = baseEncodingName(font);
          if (!(base && strcmp(base, "WinAnsiEncoding") == 0) && hasCharmap(face, 3, 1) &&
              !(cm->platform_id == 7 && cm->encoding_id == 0))
            continue;
        }
        if (FT_Set_Charmap(face, cm)) return kvoErrorCode();
        selected = true;
        if (font->hasDifferences) break;
      } else if (e == FT_ENCODING_ADOBE_CUSTOM) {
        const bool symbolic = ipFontIsSymbolicProgram(font, rawKind);
        // The program's own map is the last resort when nothing was selected. The other conditions
        // let it replace an earlier choice for certain fonts with Differences and for symbolic
        // programs. Taking it ends the scan.
        if (!selected || (font->hasDifferences && !font->differencesOnly) || (rawKind == 2 && font->firstChar < 34) ||
            (rawKind == 3 && font->hasDifferences == 1 && font->differencesOnly == 1) ||
            (rawKind == 2 && font->hasDifferences == 1 && font->differencesOnly == 1 && font->toUnicode) ||
            (symbolic && (font->differencesOnly == 1 ||
                          (font->encoding != IP_ENC_WINANSI && font->encoding != IP_ENC_MACROMAN)))) {
          if (FT_Set_Charmap(face, cm)) return kvoErrorCode();
          break;
        }
      }
    }
  }
  return kvoErrorCode();
}

// Opens the font's face on first use and keeps it in the font. FreeType reads the program from
// raw->data without copying it, so that memory must stay in place as long as the face lives.
void* ipFTGetFontFace(IPDoc* doc, IPFont* font) {
  if (!font) return nullptr;
  if (font->ftFace) return font->ftFace;
  RawFontStruct* raw = font->rawFont;
  // Type 3 glyphs are drawn by content streams, so there is no program to open. Null without an
  // error is the normal answer here.
  if (!raw || !raw->data || raw->kind == IP_RAW_TYPE3 || raw->kind == IP_RAW_UNIFONT) return nullptr;
  // A document opened before its thread's first face takes the library now and keeps it.
  if (doc && !doc->freeType) doc->freeType = ipGetFreeTypeLibrary();
  FT_Library lib = static_cast<FT_Library>(doc ? doc->freeType : ipGetFreeTypeLibrary());
  if (!lib) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(lib, raw->data, static_cast<FT_Long>(raw->length), raw->face, &face) != 0 || !face) return nullptr;
  // The error state is noted first, so that just an error raised while choosing the map costs the
  // face, and not one that was already pending.
  const int before = kvoErrorCode();
  ipFTSetCharmap(face, raw->kind, font);
  if (!before && kvoErrorCode()) {
    FT_Done_Face(face);
    return nullptr;
  }
  font->ftFace = face;
  return face;
}

// Symbol fonts often keep their glyphs in the private range from 0xF000: code 0x41 that is not
// found is tried again as 0xF041. The result is 0, not -1, when both fail.
int32_t ipFTGlyphIndexPlain(IPFont* font, uint32_t code) {
  FT_Face face = faceOf(ipFTGetFontFace(font && font->fontDict ? font->fontDict->doc : nullptr, font));
  if (!face) return 0;
  int32_t g = charIndex(face, code);
  return g ? g : charIndex(face, code | 0xF000);
}

// Turns a character code into a glyph number of the face. -1 means no glyph, and 0 is returned
// just where glyph 0 is really meant. The shortcuts for substitutes come first; then each kind of
// program has its own branch, and the last test separates a meant 0 from a failed lookup.
int32_t ipFTGlyphIndex(IPFont* font, void* f, uint32_t code, int keepZero) {
  FT_Face face = faceOf(f);
  if (!font || code == 0xE001) return -1;
  RawFontStruct* raw = font->rawFont;
  if (!raw || !face) return -1;
  const int kind = raw->kind;
  const int dictKind = ipFontDictGetRawType(font->fontDict);
  // In a TrueType face with a symbol map code 0 may be a real character, so it goes on to the
  // lookup.
  if (code == 0 && dictKind != IP_RAW_CIDTRUETYPE &&
      ((kind == IP_RAW_TRUETYPE && !hasCharmap(face, 3, 0)) || kind == IP_RAW_CIDTRUETYPE))
    return 0;
  // With an identity encoding and neither a Unicode map nor a CID to glyph table, the code already
  // is the glyph number.
  if (kind == IP_RAW_CIDTRUETYPE && raw->substitute && !raw->builtIn && ipCIDFontIsIdentity(font) && !font->ucsCMap &&
      !font->cidToGid)
    return static_cast<int32_t>(code);
  // Holds the value that was really looked up; the last test compares it with a result of 0.
  uint32_t looked = code;
  int32_t g = -1;
  // A substitute for a simple font with a ToUnicode map (a damaged or missing subset whose
  // codes are its own): the code's character through the substitute's Unicode map.
  if (raw->substitute && font->toUnicode && (font->kind & IP_FONT_CID_MASK) == 0 && face->charmap &&
      face->charmap->encoding == FT_ENCODING_UNICODE) {
    // Two units leave room to notice a code that stands for more than one; such a code, a space or
    // a control character goes on to the normal lookup.
    char16_t units[2];
    IPDoc* doc = font->fontDict ? font->fontDict->doc : nullptr;
    if (ipFontGetUnicode(doc, font, code, units, 2) == 1 && units[0] > 32)
      if (int32_t byChar = charIndex(face, units[0]); byChar > 0) return byChar;
  }
  if (kind == IP_RAW_TYPE1 || kind == IP_RAW_TYPE1C) {
    const uint32_t cur = tagOf(face->charmap);
    // A substitute program read through its Unicode map: the glyph of the code's name (the
    // standard and Mac encodings put their accented letters at other codes than Unicode's:
    // code 0xE1 is AE in the standard encoding, not aacute).
    if (raw->substitute && cur == FT_ENCODING_UNICODE && code < 256 && !ipFontIsSymbolic(font)) {
      const char* name = ipFontGetGlyphName(font, static_cast<int>(code));
      const uint32_t u = name ? ipGlyphNameToUnicode(name) : 0;
      // When the character equals the code, the lookup further down asks the same question, so
      // nothing is done here.
      if (u > 32 && u != code)
        if (int32_t byName = charIndex(face, u); byName > 0) return byName;
    }
    // Several maps with the program's own one current: the code is refused, which lets ipFTAdvance
    // go by glyph name. Symbolic programs without Differences and fonts whose Encoding is the name
    // NULL are read on.
    if (face->num_charmaps > 1 && cur == FT_ENCODING_ADOBE_CUSTOM &&
        !(ipFontIsSymbolicProgram(font, kind) && font->hasDifferences != 1)) {
      IPObj* enc = ipdm::probeQuiet(font->fontDict, "Encoding");
      if (!(enc && enc->type == IP_NAME && strcmp(ipNameGetStr(enc->u.name), "NULL") == 0)) return -1;
    }
    if (cur == FT_ENCODING_ADOBE_CUSTOM || cur == FT_ENCODING_ADOBE_EXPERT || cur == FT_ENCODING_ADOBE_STANDARD ||
        cur == FT_ENCODING_ADOBE_LATIN_1) {
      // A positive answer replaces the code, 0 leaves it, and a negative one leads to a look at
      // the program's own encoding.
      const int c = ipFontCodeOfGlyph(font, raw ? raw->program : nullptr, code);
      if (c > 0) looked = static_cast<uint32_t>(c);
      else if (c < 0) {
        bool empty = !raw->program;
        if (raw->program) {
          // The encoding counts as empty when its 256 entries are all null or .notdef. Code 0 is
          // then looked up, so glyph 0 comes back as a valid result. Otherwise 0xFFFF makes the
          // lookup fail, which ends in -1.
          empty = true;
          for (int i = 0; i < 256 && empty; i++)
            if (raw->program->encoding[i] && strcmp(raw->program->encoding[i], ".notdef") != 0) empty = false;
        }
        if (empty) looked = 0;
        else if (cur != FT_ENCODING_ADOBE_CUSTOM) looked = 0xFFFF;
      }
    }
    if (kind == IP_RAW_TYPE1C && !face->charmap) return -1;
    // A Type 1 face without a map takes the code as glyph number; a CFF one has already returned.
    g = face->charmap ? charIndex(face, looked) : static_cast<int32_t>(looked);
  } else if (kind == IP_RAW_TRUETYPE) {
    if (raw->substitute && dictKind == IP_RAW_CIDTRUETYPE) return static_cast<int32_t>(code);
    // A TrueType program standing in for a Type 1 font (a standard font not embedded): its
    // Unicode map is read with the character the code's glyph name stands for, since the
    // standard and Mac encodings put their accented letters at other codes than Unicode's
    // (code 0xE1 is AE in the standard encoding, not aacute).
    if (raw->substitute && (dictKind == IP_RAW_TYPE1 || dictKind == IP_RAW_TYPE1C) && code < 256 &&
        face->charmap && face->charmap->encoding == FT_ENCODING_UNICODE && !ipFontIsSymbolic(font)) {
      const char* name = ipFontGetGlyphName(font, static_cast<int>(code));
      const uint32_t u = name ? ipGlyphNameToUnicode(name) : 0;
      if (u > 32 && u != code)
        if (int32_t byName = charIndex(face, u); byName > 0) return byName;
    }
    int32_t c = static_cast<int32_t>(code);
    const char* base = baseEncodingName(font);
    // Just a face whose single map is Mac Roman needs converting for a WinAnsi font: 0xE9 is
    // looked up as 0x8E.
    if (!ipFTUnicodeCharmapMatches(face, font, kind) && face->num_charmaps == 1 && face->charmap &&
        face->charmap->encoding == FT_ENCODING_APPLE_ROMAN && base && strcmp(base, "WinAnsiEncoding") == 0)
      c = convertCode(font, face, raw, code);
    if (!face->charmap) {
      g = static_cast<int32_t>(code);
    } else if (c != -1) {
      looked = static_cast<uint32_t>(c);
      g = charIndex(face, looked);
      // The second try uses the original code, not the converted one, because the private range is
      // laid out by the font's own codes.
      if (g == 0) g = charIndex(face, code | 0xF000);
    } else if (raw->tt.glyphNames && font->encoding < 5) {
      // No code could be found for the map, so the glyph is sought by name in the program's name
      // table.
      const char* name = ipFontGetGlyphName(font, static_cast<int>(code));
      g = name ? ipTTGlyphByName(&raw->tt, name) : -1;
    } else {
      g = static_cast<int32_t>(code);
    }
  } else if (kind == IP_RAW_CIDCFF || kind == IP_RAW_CIDTRUETYPE) {
    // Applies to CFF programs with a map; a CID TrueType face had its map removed in
    // ipFTSetCharmap.
    if (face->charmap) {
      g = charIndex(face, code);
      if (g == 0) g = charIndex(face, code | 0xF000);
    }
    if (g <= 0) {
      uint32_t cid = ipCIDFontCIDOfCode(font, code);
      if (font->cidToGid && cid < static_cast<uint32_t>(font->cidToGidCount)) {
        const uint16_t e = font->cidToGid[cid];
        // An entry of 0 normally does not count and the CID itself stays as glyph number: CID 40
        // with entry 7 gives 7, with entry 0 it gives 40. For an identity font with code 32 or
        // keepZero the 0 is taken.
        if (e != 0 || (ipCIDFontIsIdentity(font) && (code == 32 || keepZero))) cid = e;
      }
      g = static_cast<int32_t>(cid);
      // With CID 0 the code is remembered instead, so a non-zero code that ends at glyph 0 is
      // reported as missing.
      looked = cid ? cid : code;
    }
  } else {
    g = static_cast<int32_t>(code);
  }
  // Glyph 0 for a non-zero value is FreeType's answer for not found. Looking up 0 itself may give
  // 0.
  if (g == 0 && looked != 0) return -1;
  return g;
}

// The advance is in the font's own units, because the glyph is loaded unscaled: with 2048 units to
// the em, 1024 is half an em. -1 stands for no face, no glyph or a failed load. Loading replaces
// the glyph held in the face's slot.
float ipFTAdvance(IPFont* font, uint32_t code) {
  FT_Face face = faceOf(ipFTGetFontFace(font && font->fontDict ? font->fontDict->doc : nullptr, font));
  if (!face) return -1;
  int32_t g = ipFTGlyphIndex(font, face, code, 0);
  if (g < 0 && font->rawFont && (font->rawFont->kind == IP_RAW_TYPE1 || font->rawFont->kind == IP_RAW_TYPE1C) &&
      code < 256) {
    const char* name = ipFontGetGlyphName(font, static_cast<int>(code));
    // FreeType returns 0 for an unknown name, which is turned into -1 below.
    if (name) g = static_cast<int32_t>(FT_Get_Name_Index(face, const_cast<char*>(name)));
    if (g <= 0) g = -1;
  }
  if (g < 0) return -1;
  if (FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return -1;
  return static_cast<float>(face->glyph->advance.x);
}

namespace {

const IPFTDifference* differences(const IPFont* font, int32_t* count) {
  *count = font->trueTypeDifferenceCount;
  return static_cast<const IPFTDifference*>(font->trueTypeDifferences);
}

// A binary search, which needs the table sorted by code with each code once, as
// ipTrueTypeApplyDifferencesArray leaves it. The range from lo to hi excludes hi. Null means that
// the code has no new name.
const char* differenceName(const IPFont* font, uint32_t code) {
  int32_t n = 0;
  const IPFTDifference* d = differences(font, &n);
  int32_t lo = 0, hi = n;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (static_cast<uint32_t>(d[mid].code) == code) return d[mid].name;
    if (static_cast<uint32_t>(d[mid].code) < code) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

// Builds the table on first use. False means that there is no Differences array or no memory;
// callers clear the error and go on with the plain codes.
bool ensureDifferences(IPFont* font) {
  if (font->trueTypeDifferences) return true;
  IPObj* enc = ipdm::probeQuiet(font->fontDict, "Encoding");
  IPArray* diffs = enc && enc->type == IP_DICT ? ipdm::probeArray(enc->u.dict, "Differences") : nullptr;
  return diffs && ipTrueTypeApplyDifferencesArray(font, diffs) == 0 && font->trueTypeDifferences;
}

// The copy is released with free. A null input gives an empty string, and extra reserves room
// without counting it.
CodeString* copyCodes(const CodeString* in, int32_t extra) {
  const int32_t n = in ? in->count : 0;
  CodeString* out = codeStringCreate(n + extra, nullptr);
  if (!out) return nullptr;
  for (int32_t i = 0; i < n; i++) out->chars[i] = in->chars[i];
  out->count = n;
  return out;
}

// The Unicode value of each record's code (the code itself when it maps to nothing).
CodeString* unicodeKeys(IPFont* font, const CodeString* codes) {
  CodeString* out = copyCodes(codes, 0);
  if (!out) return nullptr;
  IPDoc* doc = font->fontDict ? font->fontDict->doc : nullptr;
  for (int32_t i = 0; i < out->count; i++) {
    char16_t u[2];
    // Just the first unit is kept: a ligature code that maps to "fi" gets the key of "f".
    if (ipFontGetUnicode(doc, font, out->chars[i].code, u, 2) >= 1) out->chars[i].code = u[0];
  }
  return out;
}

// Compares the codes alone. A missing string equals nothing, not even another missing one.
bool sameKeys(const CodeString* a, const CodeString* b) {
  if (!a || !b || a->count != b->count) return false;
  for (int32_t i = 0; i < a->count; i++)
    if (a->chars[i].code != b->chars[i].code) return false;
  return true;
}

bool currentCharmapIs(FT_Face face, int platform, int encoding) {
  return face && face->charmap && face->charmap->platform_id == platform && face->charmap->encoding_id == encoding;
}

}  // namespace

int ipTrueTypeApplyDifferencesArray(IPFont* font, IPArray* diffs) {
  if (!font) return 0;
  if (font->trueTypeDifferences) return 0;
  const int32_t n = ipArrayGetCount(diffs);
  // Each array item adds at most one pair, so n entries are enough. One is allocated even for an
  // empty array: a pointer that is not null marks the table as built.
  auto* table = static_cast<IPFTDifference*>(malloc(sizeof(IPFTDifference) * static_cast<size_t>(n > 0 ? n : 1)));
  if (!table) {
    IP_ERR(KVO_ERR_MEMORY, "ipTrueTypeApplyDifferencesArray");
    return KVO_ERR_MEMORY;
  }
  // Names before the first number have no code and are skipped.
  int32_t count = 0, code = -1;
  for (int32_t i = 0; i < n; i++) {
    IPObj* v = ipArrayGet(diffs, i);
    if (!v) continue;
    // A number sets the code and each name takes the next one: [65 /A /B 200 /eacute] gives 65 A,
    // 66 B and 200 eacute.
    if (v->type == IP_INT) code = v->u.i;
    else if (v->type == IP_NAME && code >= 0) table[count++] = IPFTDifference{code++, ipNameGetStr(v->u.name)};
  }
  // Sorted by code, the later pair of a repeated code winning.
  std::stable_sort(table, table + count, [](const IPFTDifference& a, const IPFTDifference& b) { return a.code < b.code; });
  // The stable sort keeps pairs of the same code in array order, so overwriting leaves the last:
  // [65 /A 65 /B] keeps B.
  int32_t kept = 0;
  for (int32_t i = 0; i < count; i++) {
    if (kept && table[kept - 1].code == table[i].code) table[kept - 1] = table[i];
    else table[kept++] = table[i];
  }
  // The table stores the name pointers it was given, so those strings must live as long as the
  // font uses it.
  font->trueTypeDifferences = table;
  font->trueTypeDifferenceCount = kept;
  return 0;
}

// Replaces each code that has a new name with the Unicode value of that name; other codes stay. It
// is all or nothing: one name without a usable value gives back a plain copy. The caller frees the
// result.
CodeString* ipFTExpandDifferences(IPFont* font, const CodeString* codes) {
  if (!font || !codes) return copyCodes(codes, 0);
  if (!ensureDifferences(font)) {
    kvoClearError();
    return copyCodes(codes, 0);
  }
  CodeString* out = copyCodes(codes, 0);
  if (!out) return nullptr;
  out->count = 0;
  for (int32_t i = 0; i < codes->count; i++) {
    const CodeChar& c = codes->chars[i];
    const char* name = differenceName(font, c.code);
    uint32_t u = name ? ipGlyphNameToUnicode(name) : 0;
    // Names such as uni0041 carry their value in hexadecimal, here 0x41. They are read just for
    // fonts with this name style.
    if (name && !u && font->nameStyle == 16 && strncmp(name, "uni", 3) == 0) u = static_cast<uint32_t>(strtoul(name + 3, nullptr, 16));
    // Values above 0xFFFF are refused because the key is stored in 16 bits.
    if (name && (!u || u > 0xFFFF)) {
      // A name without a known Unicode value: the records stay as they were.
      free(out);
      return copyCodes(codes, 0);
    }
    out->chars[out->count] = c;
    if (name) out->chars[out->count].code = static_cast<uint16_t>(u);
    out->count++;
  }
  return out;
}

// The way back from a character to a code. A character that no new name stands for is returned
// unchanged, so the caller cannot tell the two cases apart.
uint32_t ipFTCodeFromUnicode(IPFont* font, uint32_t unicode) {
  if (!font || !ensureDifferences(font)) {
    kvoClearError();
    return unicode;
  }
  int32_t n = 0;
  const IPFTDifference* d = differences(font, &n);
  // The table is sorted by code, so the lowest one wins: with both 32 and 160 named space, U+0020
  // gives 32.
  for (int32_t i = 0; i < n; i++)
    if (ipGlyphNameToUnicode(d[i].name) == unicode) return static_cast<uint32_t>(d[i].code);
  return unicode;
}

// Makes the keys by which a text's glyphs are looked up: a new string with one record per
// character, holding either the original codes or Unicode values, depending on the program, the
// dictionary's kind and the current map. The caller frees it. *sameAsUnicode tells whether the
// keys equal the text's Unicode values.
CodeString* ipFTGlyphKeys(RawFontStruct* raw, IPFont* font, const IPVis* text, void* f, int* sameAsUnicode) {
  FT_Face face = faceOf(f);
  if (sameAsUnicode) *sameAsUnicode = 0;
  if (!raw || !font || !text || text->type != IP_VIS_TEXT) return nullptr;
  const CodeString* codes = text->u.text.codes;
  CodeString* uni = unicodeKeys(font, codes);
  if (!uni) return nullptr;
  const int kind = raw->kind;
  const int dictKind = ipFontDictGetRawType(font->fontDict);
  const bool matches = ipFTUnicodeCharmapMatches(face, font, kind);
  CodeString* keys = nullptr;
  auto takeCodes = [&]() { return copyCodes(codes, 0); };
  // Hands the Unicode string over and clears uni, so that the free at the end does not release
  // what the caller receives.
  auto takeUnicode = [&]() {
    CodeString* k = uni;
    uni = nullptr;
    return k;
  };
  if (kind == IP_RAW_TYPE1 || kind == IP_RAW_TYPE1C) {
    if (!matches || (dictKind == IP_RAW_TRUETYPE && raw->substitute && font->toUnicode && !font->hasDifferences))
      keys = takeCodes();
    else
      keys = takeUnicode();
  } else if (kind == IP_RAW_TRUETYPE) {
    const char* enc = baseEncodingName(font);
    if (dictKind == IP_RAW_TYPE1 && font->encoding == IP_ENC_SYMBOL) {
      keys = takeCodes();
      // A Type 1 font with Symbol encoding shown with a TrueType program: the program does not
      // know the Symbol codes, so each is replaced by the Unicode value of its glyph name, where
      // it has one.
      for (int32_t i = 0; keys && i < keys->count; i++) {
        const char* n = keys->chars[i].code < 256 ? font->glyphNames[keys->chars[i].code] : nullptr;
        if (const uint32_t u = n ? ipGlyphNameToUnicode(n) : 0) keys->chars[i].code = static_cast<uint16_t>(u);
      }
    } else if (ipFontIsSymbolicProgram(font, kind)) {
      // A symbolic program keeps its own codes when it is embedded or has a ToUnicode map, unless
      // the name style is 16; with a (3, 0) map current it keeps them in any case.
      const bool keep = ((!raw->substitute || font->toUnicode) && font->nameStyle != 16) || currentCharmapIs(face, 3, 0);
      keys = keep ? takeCodes() : ipFTExpandDifferences(font, codes);
    } else if (!matches || (raw->substitute && ipCIDFontIsIdentity(font))) {
      keys = raw->substitute && (dictKind == IP_RAW_CIDTRUETYPE || dictKind == IP_RAW_TRUETYPE) && font->cidToGid
                 ? takeUnicode()
                 : takeCodes();
    } else {
      bool useCodes = font->nameStyle == 16;
      if (dictKind == IP_RAW_TRUETYPE) {
        bool coversAll = false;
        if (raw->substitute && !font->toUnicode && font->hasDifferences && ensureDifferences(font)) {
          int32_t n = 0;
          const IPFTDifference* d = differences(font, &n);
          // Just the two ends of the sorted table are looked at: the first code at most 32 and the
          // last at least 255. Codes missing in between are not noticed.
          coversAll = n > 0 && d[0].code <= 32 && d[n - 1].code >= 255;
        }
        if ((enc && strstr(enc, "Identity")) || (raw->substitute && font->toUnicode && !font->hasDifferences) ||
            (raw->substitute && !font->toUnicode && font->hasDifferences && !coversAll))
          useCodes = true;
      }
      // A first character that maps to a space although its code lies above 32 shows that the
      // Unicode values do not tell the glyphs apart, so an embedded program is read by its codes.
      if (!useCodes && !raw->substitute && uni->count > 0 && uni->chars[0].code == 32 && codes->chars[0].code > 32)
        useCodes = true;
      keys = useCodes ? takeCodes() : takeUnicode();
    }
    if (keys && ((raw->substitute && !font->toUnicode && dictKind != IP_RAW_TYPE1 && dictKind != IP_RAW_TYPE1C) ||
                 font->nameStyle == 16)) {
      // Expanding makes a new string, so the old one is freed. After a failed allocation the keys
      // are null, and so is the result.
      CodeString* expanded = ipFTExpandDifferences(font, keys);
      free(keys);
      keys = expanded;
    }
  } else if (kind == IP_RAW_CIDTRUETYPE) {
    keys = ipFTExpandDifferences(font, codes);
  } else if (kind == IP_RAW_UNIFONT) {
    keys = takeUnicode();
  } else {
    keys = takeCodes();
  }
  if (sameAsUnicode && keys) {
    // If the Unicode string was handed over, keys may be that same string or have been replaced
    // since, so a new one is made for the comparison and freed after it.
    CodeString* u = uni ? uni : unicodeKeys(font, codes);
    *sameAsUnicode = sameKeys(keys, u) ? 1 : 0;
    if (u != uni) free(u);
  }
  free(uni);
  return keys;
}
