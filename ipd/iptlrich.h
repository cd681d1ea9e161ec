// Rich text replacement: a small XML fragment (text with strong, em, u and span markup inside
// p, ul and li elements under a root "Text") flattened into plain UTF-8 text and one span
// record per text piece; after ipTLReplace has put the plain text in place of the selection,
// each span's formatting (family through the font replacement table, bold and italic, colour,
// rise, scale, underline, size, link, alignment, paragraphs and list levels) is applied to its
// range of the new text. Characters left with raw codes are carried over into a font that
// shows them. Editing thread only.
#pragma once
#include <cstdint>

struct CodeString;
struct IPDoc;
struct IPFont;
struct IPFontAudit;
struct IPTLClip;
struct IPTLSelection;
struct KVOBuffer;
struct ezxml;

// Pending bits of a span: cleared once the attribute is taken (the innermost element wins).
constexpr uint32_t IP_RICH_BOLD = 0x1, IP_RICH_UNDERLINE = 0x2, IP_RICH_SIZE = 0x4, IP_RICH_RISE = 0x8,
                   IP_RICH_COLOUR = 0x10, IP_RICH_FAMILY = 0x20, IP_RICH_SCALE = 0x40, IP_RICH_ALIGN = 0x80,
                   IP_RICH_ITALIC = 0x100, IP_RICH_LINK = 0x200;

struct IPRichSpan {
  uint32_t pending;
  int32_t start, end;     // first and last 16-bit unit of the piece in the plain text
  float size;             // points; 0 unset
  float relSize;          // -1 unset
  uint8_t bold, italic, underline;
  int32_t align;          // letter; 0 unset
  int32_t listLevel;
  int32_t paraId;
  int32_t colourGiven;
  uint32_t colour;        // 0xRRGGBB
  int32_t swatch;         // -1 unset
  int32_t rawChars;
  char family[512];
  char link[201];
  float rise;
  float scale;            // percent; -1 unset
  char tag[30];
  ezxml* element;         // the piece's innermost element (identifies its paragraph)
};

// The plain text of the element as a new UTF-8 string (always allocated, free()), appending one
// span per non-empty piece to spans (may be null). Empty for a null node or a nameless element.
// With keep, only the spans it answers true for are appended (the text stays whole).
char* ipTLRichTextFromXml(ezxml* node, KVOBuffer* spans, bool (*keep)(const IPRichSpan* span, void* data) = nullptr,
                          void* keepData = nullptr);
// The reader and applier under the names the translation import uses: the element's plain
// UTF-8 text with one run per piece; the runs applied with the import's option, the font used
// for characters no font of the run shows and whether missing fonts are replaced (the font
// problems are those the import's flight check found). 0 or the current error code.
char* ipTLReadRichText(ezxml* node, KVOBuffer* runs);
int ipTLApplyRichText(IPDoc* doc, KVOBuffer* runs, IPTLSelection* sel, IPFontAudit* problems, int32_t problemCount,
                      const IPTLClip* clip, int32_t option, const char* defaultFont, int32_t replaceMissing);
// Applies the spans to the new text the selection covers; clip (may be null) is the text that
// was replaced. 0 or the current error code.
int ipTLRichApply(IPDoc* doc, KVOBuffer* spans, IPTLSelection* sel, int32_t transferMode, int32_t unused,
                  const IPTLClip* clip, int32_t missingFontMode, const char* missingFontName, int32_t keepFont);
// The selection of a span's range, stepping caret positions from the selection's start. 0 or
// 32 "Applying format to tokenised replace failed".
int ipTLRichSelectSpan(IPTLSelection* sel, const IPRichSpan* span, IPTLSelection* out);
// Stores a font identifier: error 65 for a null uid; a non-empty one replaces the font's
// "KSUID"; an empty one writes the font's own identifier into the replacement entry.
int ipTLRichUpdateFontUid(IPDoc* doc, IPFont* font, const char* displayName, int32_t unused, const char* uid);
// Every entry's Unicode value mapped to the font's code (0, 0xE001 and values without a code
// kept; control values below 32 other than tab and CR without a code dropped).
void ipCodeStringRemap(CodeString* codes, IPFont* font);
