// Font objects: what a page's font dictionary says about its character codes (kind, encoding,
// glyph names, widths, the ToUnicode and encoding CMaps, CID widths) and the loaded program
// once needed. A font object is made on the first request for its dictionary and lives in the
// document's font list until the document is freed. Functions accept a null font and then
// answer 0 or null.
#pragma once
#include <cstdint>
#include <string>

#include "global/kvoBuffer.h"
#include "global/kvoGeom.h"
#include "ipd/ipfobject.h"
#include "ipd/ipmatrix.h"

struct CMap;
struct IPDict;
struct IPDoc;
struct IPArray;
struct RawFontStruct;
struct IPStdFontMetrics;

// Kinds (low bits) and flag bits.
constexpr uint8_t IP_FONT_TRUETYPE = 0;
constexpr uint8_t IP_FONT_TYPE1 = 2;
constexpr uint8_t IP_FONT_TYPE3 = 4;
constexpr uint8_t IP_FONT_CIDTYPE0 = 8;
constexpr uint8_t IP_FONT_CIDTYPE2 = 16;
constexpr uint8_t IP_FONT_BUILTIN_METRICS = 0x01;
constexpr uint8_t IP_FONT_UNICODE = 0x80;
constexpr uint8_t IP_FONT_CID_MASK = 0x18;
// Encodings.
constexpr uint8_t IP_ENC_STANDARD = 0;
constexpr uint8_t IP_ENC_MACROMAN = 1;
constexpr uint8_t IP_ENC_WINANSI = 2;
constexpr uint8_t IP_ENC_PDFDOC = 3;
constexpr uint8_t IP_ENC_SYMBOL = 4;
constexpr uint8_t IP_ENC_DINGBATS = 5;
constexpr uint8_t IP_ENC_SPECIFIC = 6;

// One width of a simple font: the code and its width in glyph units; entries of the built-in
// standard-font metrics also name their glyph (null in tables read from /Widths).
struct IPFontWidth {
  int32_t code;
  float width;
  const char* glyph;
};

// One /W entry of a CID font: CIDs first..last have the width.
struct IPCIDWidth {
  uint32_t first;
  uint32_t last;
  float width;
};

// The font-descriptor values of a font: /Flags, /ItalicAngle (truncated) and /MissingWidth.
struct IPFontDescriptorValues {
  int32_t flags;
  int16_t italicAngle;
  int16_t missingWidth;
};

struct IPFont {
  uint8_t kind;
  uint8_t encoding;
  uint8_t substituted;
  uint8_t namesOutsideList;
  uint8_t differencesOnly;
  uint8_t noEncoding;
  uint8_t hasDifferences;
  uint8_t symbolNameState;
  uint8_t symbolic;
  IPDict* fontDict;
  RawFontStruct* rawFont;
  const char* glyphNames[256];
  uint8_t nameStyle;
  const IPFontWidth* widths;
  uint16_t widthsCount;
  uint16_t firstChar;
  uint16_t lastChar;
  union {
    IPFontDescriptorValues descriptorValues;
    struct {
      int32_t flags;
      int16_t italicAngle;
      int16_t missingWidth;
    };
  };
  uint16_t unicodeCache[256];
  float widthCache[256];
  int32_t* mappedUnicode;
  uint32_t mappedUnicodeSize;
  CMap* encodingCMap;
  CMap* toUnicode;
  int32_t manyToOne;
  int32_t manyToOneDetail;
  CMap* ucsCMap;
  const IPDict* ucsCMapLookedUp;  // the descendant its collection's map was looked for (none found: stays null)
  IPCIDWidth* cidWidths;
  int32_t cidWidthCount;
  int32_t cidWidthCapacity;
  float defaultWidth;
  uint8_t cidWidthsBorrowed;
  int32_t verticalDefaults[2];
  int32_t exportMark;
  uint8_t exportFlag;
  void* textOperatorState;
  uint16_t sampleCodes[10];
  IPMatrix fontMatrix;
  KVORect fontBBox;
  int32_t descent;
  int32_t replacementActive;
  IPObj savedProgram;
  IPObj savedSubtype;
  IPArray* savedWidthsArray;
  const char* savedGlyphNames[256];
  const IPFontWidth* savedWidths;
  CMap* savedToUnicode;
  uint8_t savedKind;
  uint8_t savedEncoding;
  uint16_t savedFirstChar;
  uint16_t savedLastChar;
  int32_t boldState;
  int32_t italicState;
  char familyName[512];
  int32_t blankCount;
  uint8_t blankCache[256];
  uint16_t blankCodes[256];
  // Answers of ipFontGlyphHasOutline for codes below 256 (the status + 1; 0: not asked yet),
  // and the one-unit Unicode value of each code below 256 (0: none; filled on first use).
  uint8_t outlineAnswers[256];
  // The same answers for two-byte codes (256 and up), in a table indexed by a code's low byte:
  // the code asked and its status + 1 (0: empty); a later code of the same slot replaces it.
  uint16_t wideAnswerCodes[256];
  uint8_t wideAnswers[256];
  uint8_t unicodeOfCodesKnown;
  uint16_t unicodeOfCodes[256];
  // ipCIDFontIsIdentity's answer for fontDict and encodingCMap (0 not asked, 1 identity,
  // 2 not): asked for every character width
  mutable uint8_t identityAnswer;
  // ipFontGetDisplayName's answer, made from displayFrom (the name) and displayFamilyFrom (the
  // family name then stored): asked for every character of a text being set.
  mutable uint8_t displayKnown;
  mutable char displayName[101];
  mutable char displayFrom[256];
  mutable char displayFamilyFrom[512];
  mutable const IPDict* identityDict;
  mutable const CMap* identityCMap;
  uint8_t spaceBlank;
  void* trueTypeDifferences;
  int32_t trueTypeDifferenceCount;
  char* fontFilePath;
  void* ftFace;
  int32_t keepFontFile;
  uint16_t* cidToGid;
  int32_t cidToGidCount;
  void* type0Aux;
  uint8_t pendingUniGid;
  uint8_t cidToGidRebuilt;
  void* cidAux;
  KVOBuffer uniGidBuffer;
  uint8_t subsetDone;
  IPFont* next;
  // Type 0 fonts: the descendant CIDFont dictionary and the writing mode (1 vertical).
  IPDict* descendant;
  uint8_t vertical;
  uint8_t hasWidths;     // the widths came from /Widths
  // Fonts without /Widths: the built-in standard-font metrics in use (ipd/ipstdfont.h).
  const IPStdFontMetrics* stdMetrics;
  // Simple Type 1 fonts whose embedded program names the codes (no /Encoding, or Differences
  // without /BaseEncoding): 1 while the program's own encoding is still to be taken (on the
  // first code that needs a name, or when the program is loaded), 3 once taken, 2 when the
  // program gave none, 0 otherwise.
  uint8_t programEncoding;
  // The codes /Differences names (bit per code), which the program's encoding leaves alone.
  uint32_t differenceCodes[8];
  // 1 for the document's fallback font (ipDocGetFallbackFont).
  uint8_t fallback;
  // 1 when the embedded program is damaged (it cannot be opened) and a substitute, chosen as
  // for a font without a program, draws the font.
  uint8_t damagedProgram;
  // ipTextGetFirstChar's answers, by the code's low byte: the code asked (a slot's code whose
  // low byte is not the slot's holds none) and its first Unicode value. Valid while
  // firstCharEdits equals ipFontCharMapEdits(); any other value forgets them all.
  uint32_t firstCharCodes[256];
  uint32_t firstCharValues[256];
  uint32_t firstCharEdits;
  // ipTextGetUnicode's answers by the code's low byte, kept as firstCharCodes are (valid while
  // textUnicodeEdits equals ipFontCharMapEdits() and the document asked is textUnicodeDoc): the
  // code asked, the units it stands for (codes of more than two units are not kept) and their
  // count, 0 for none, IP_FONT_MAPS_TO_NOTHING for a code the ToUnicode map maps to nothing.
  uint32_t textUnicodeCodes[256];
  char16_t textUnicodeUnits[256][2];
  uint8_t textUnicodeCount[256];
  uint32_t textUnicodeEdits;
  const void* textUnicodeDoc;
};

constexpr uint8_t IP_FONT_MAPS_TO_NOTHING = 0xFF;

uint8_t ipFontGetKind(const IPFont* font);
IPDict* ipFontGetDict(const IPFont* font);
// Whether the font is CID-keyed (a Type 0 font with a CIDFontType0 or 2 descendant).
int ipFontIsCID(const IPFont* font);
CMap* ipFontGetToUnicode(const IPFont* font);
CMap* ipFontGetEncodingCMap(const IPFont* font);
// The font's program, loaded on first use (ipFontLoadRawFont, ipd/iprawfont.h); the folder of
// the built-in fonts defaults to the Unicode-font folder setting. Null for no program.
RawFontStruct* ipFontGetRawFont(IPFont* font, const char* resourceFolder = nullptr);
// The calling thread's setting that keeps font programs from being loaded.
void ipSetNoFontPrograms(int on);
int ipGetNoFontPrograms(void);
void ipFontSetRawFont(IPFont* font, RawFontStruct* raw);
// The glyph name of a code 0-255, or null.
const char* ipFontGetGlyphName(const IPFont* font, int code);
// The first font of the page's text (its display list as drawn or read) whose embedded program
// is damaged and drawn with a substitute (damagedProgram), null when there is none.
IPFont* ipPageGetDamagedFont(struct IPPage* page);

// The document's font object for the font dictionary, made on first request and kept in the
// document's font list (the same dictionary object gives the same font). Null with 34
// "/Subtype missing from font dict" for a dictionary without Subtype, or on failure. A Type 0
// font takes its kind, widths and CID widths from its first descendant; parentFont is not
// otherwise used.
IPFont* ipFontFromDict(IPDoc* doc, IPDict* fontDict, IPFont* parentFont);
// The font that shows text whose font resource is missing or unusable (a reference to no
// object, not a dictionary, a dictionary no font can be made of): Helvetica with its standard
// encoding and metrics, as readers do. Its dictionary is made once per document and is not an
// object of the file; the font's `fallback` is 1. Null on failure.
IPFont* ipDocGetFallbackFont(IPDoc* doc);
// Frees what the document's fonts own (CMaps and tables on the heap); the records themselves
// die with the document's arena.
void ipDocReclaimFonts(IPDoc* doc);
// Kind byte, encoding byte, Unicode-font test and code range of widths.
uint8_t ipFontGetEncoding(const IPFont* font);
int ipFontIsUnicodeFont(const IPFont* font);
void ipFontGetCharRange(const IPFont* font, int* first, int* last);
// The width of a code in glyph units: the CID font's /W and /DW; the simple font's non-zero
// /Widths entry, or for a font without /Widths the built-in width of the code's glyph name;
// else the missing width.
float ipFontGetWidth(const IPFont* font, uint32_t code);

// ---- names, metrics and lifetime ----
// The document's Unicode font: Type 1 with the Unicode flag, character codes are Unicode values,
// a dictionary of its own (/BaseFont /EditControl, /FontName /Kestu-Unifont). It is not put in
// the font list. Null on failure.
IPFont* ipFontCreateUnicodeFont(IPDoc* doc);
// BaseFont, else Name, into buffer (at most size - 1 bytes, terminated); a name in a Chinese or
// Japanese legacy encoding that the ECNames table knows is given as UTF-8. The length; 0 and an
// empty buffer when the font has neither.
int ipFontGetName(const IPFont* font, char* buffer, int size);
// The stored family name or null; storing keeps at most 511 bytes.
const char* ipFontGetFamilyName(const IPFont* font);
void ipFontSetFamilyName(IPFont* font, const char* text);
// Address of the font's (flags, italicAngle, missingWidth); null for a null font.
const IPFontDescriptorValues* ipFontGetDescriptorValues(const IPFont* font);
// The FontMatrix (a shared all-zero matrix for a null font).
const IPMatrix* ipFontGetFontMatrix(const IPFont* font);
// The font's matrix with its translation cleared, or the dictionary's /FontMatrix when it has
// one, into out. Returns out.
IPMatrix* ipFontGetFontMatrixFor(const IPFont* font, IPDict* dict, IPMatrix* out);
// The raw kind of the loaded program, else the kind the dictionary announces.
int ipFontGetRawType(const IPFont* font);
// New texts (free()): the program type by raw kind ("Type1", "Type1 (Compact)", "Type3",
// "Truetype", "Type1\t(CID)", "Truetype (CID)", else " "), null when the program is not loaded;
// "System Font" for a font with an integer /OffDisc, else "Embedded Font".
char* ipFontGetTypeStr(const IPFont* font);
char* ipFontGetSourceStr(const IPFont* font);
// 0 when the two base names are equal after dropping subset prefixes, else 1 (also for a
// missing font or name).
int ipFontSameBaseFont(const IPFont* a, const IPFont* b);
// 1 when the two fonts' display names are equal ignoring case.
int ipFontSameDisplayName(const IPFont* a, const IPFont* b);
// Releases the font's program: only this font's link when another font of the document uses
// it; otherwise the program is freed, its stream's cache entries removed and its dictionary's
// /RawFontStruct cleared. fontList is the document's font chain (null: the document's).
void ipFontRelease(IPDoc* doc, IPFont* fontList, IPFont* font);
// Clears every font's export mark.
void ipDocResetFontMarks(IPDoc* doc);
// Forgets what the font remembers about its glyphs and codes (the Unicode values, blank and
// outline answers): called when its character map, encoding or program changes.
void ipFontForgetGlyphAnswers(IPFont* font);
// A count of the changes that can alter the Unicode value of a code of any font: a CMap's
// entries, codespace or parent, a font's encoding, glyph names or character maps, and
// ipFontForgetGlyphAnswers. Answers a font keeps for its codes hold while the count is the one
// they were made at (CMaps are shared between fonts and edited in place). Never 0.
uint32_t ipFontCharMapEdits();
void ipFontNoteCharMapEdit();
// The descriptor's /FontName: a name's text, else a string's text copied into the document's
// arena; null otherwise.
const char* ipFontDescriptorName(IPDoc* doc, IPDict* descriptor);
// The symbolic byte.
int ipFontIsSymbolic(const IPFont* font);
// A font name that is not plain ASCII and that, read as GB2312 or else as Shift-JIS with its
// blanks removed, is a local name of the ECNames table: its UTF-8 form into out (true).
bool ipFontDecodeLegacyName(const char* name, std::string* out);
