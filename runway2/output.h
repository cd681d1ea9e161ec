// Runway text output: writes the analysed content of a page (its zones, and the galleys,
// tables and pictures in them, and inside each galley its paragraphs, lines and words) through
// an output style into the Runway's nozzle stack. Section markup is written around pages,
// galleys and paragraphs, character markup around runs of styled characters, macros in all
// markup are expanded by the Runway's macro engine, and every character passes through the
// style's output map. Only the top nozzle of the stack receives text; an empty stack is an
// error (21 "Nozzle stack"), never a file of its own. The word reader and the open character
// runs live in the style (KVOStyle::reader, KVOStyle::runs). Every function returns 0 or the
// calling thread's error code: 1 (buffer bound), 4, 12 "No output map set in style", 14
// "Unknown display item", 19 "Entity id out of range", 20, 21, or a macro's own code.
#pragma once
struct Runway;
#include <cstdint>

#include "global/ichar.h"
#include "global/kvoGeom.h"

struct DItem;
struct DItemGalley;
struct KVODoc;
struct KVOPage;
struct KVOStyle;
struct OutputMap;
struct PageLine;
struct PageWord;

// Largest expansion buffer tried, in units.
constexpr int32_t OUTPUT_EXPAND_BOUND = 0x800000;
// Units of the expansion buffer a text written through the style keeps on the stack: the
// default first size (MinBuffSize), so the usual first try takes no heap.
constexpr int32_t OUTPUT_STACK_UNITS = 4096;
// Units of the reader's word text.
constexpr int32_t OUTPUT_WORD_UNITS = 700;
// Runs of one word whose markup changes are prepared.
constexpr int32_t OUTPUT_MAX_RUNS = 300;

// Reader bits (ORed with the current line's flags in OutputReader::flags).
constexpr uint32_t READER_NEW_LINE = 0x2000;
constexpr uint32_t READER_NEXT_GALLEY = 0x8000;
constexpr uint32_t READER_OTHER_PAGE = 0x400000;
constexpr uint32_t READER_JOINS_NEXT = 0x8000000;   // the word continues on the next line
constexpr uint32_t READER_CONTINUES = 0x10000000;   // the word continues the previous line's
// Line flags read by the output besides those of kvoPage.h.
constexpr uint32_t LINE_ENDS_HYPHEN = 0x10;
constexpr uint32_t LINE_NO_BREAK_BEFORE = 0x2000000;  // first line of a table cell

// Section kinds' reset bits (index: section kind; 0 none).
extern const uint32_t OUTPUT_RESET_BITS[23];

// The word reader of a galley chain (cleared before each galley).
struct OutputReader {
  uint32_t flags;
  uint8_t mark;               // script mark of the current word
  uint8_t ended;
  DItemGalley* galley;
  DItemGalley* previousGalley;  // the galley the chain left at the last change
  int32_t paraIndex;          // next paragraph of the galley
  PageLine* line;
  PageWord* word;
  ichar text[OUTPUT_WORD_UNITS];
  int32_t wordIndex;          // next word of the line
  int32_t cursor;             // position in the line's text
  DItemGalley* lastGalley;    // galley whose paragraph was open last
  PageLine* paraLine;         // first line of the paragraph being written
  uint8_t paraOpen;
};

// The character markup open on a style.
struct StyleRuns {
  uint32_t bits;        // style bits (bold 0x1 ... highlight 0x80)
  int32_t band;         // font band, 0 none
  int32_t font;         // document font index, -1 none
  uint32_t colour;      // 0xRRGGBB, 0 none
  int32_t footnote;     // open footnote id, 0 none
  int32_t footnoteDef;  // footnote definition being written, 0 none
  int32_t entity;       // 255 none
  int32_t classIndex;   // -1 none
  void* link;           // open hyperlink, null none
  uint8_t wordOpen;     // the last word written ended without a space: the next one on the
                        // line continues it
  uint8_t keepBand;     // set while a word that continues the last one is written: its font
                        // changes keep the open band (no heading block inside a word)
};

// Clears the open runs (nothing open).
void styleRunsClear(StyleRuns* runs);

// ---- writing
// Writes text into the top nozzle: through map when mapped is set, raw otherwise.
int outputWrite(KVODoc* doc, OutputMap* map, const ichar* text, int mapped);
// Writes text through the output map, without macro expansion.
int outputRaw(KVODoc* doc, OutputMap* map, const ichar* text);
// Expands the macros of text through the style's output map and writes the result.
int outputText(KVODoc* doc, KVOStyle* style, const ichar* text);
// The same for a byte text (Latin-1).
int outputTextC(KVODoc* doc, KVOStyle* style, const char* text);
// New istr with the macros of text expanded (its length in *units), with doc as the Runway's
// current document and map as doc's current output map. Null for a null text (error
// cleared); otherwise null with the engine's code (message "Macro %s in %s"), or 1 "%d bytes
// required" when even the largest buffer is too small.
istr outputExpandText(KVODoc* doc, OutputMap* map, const ichar* text, int32_t* units);
// Start (start = 1) or End text of a section kind; closing resets the character runs when the
// kind's reset bit is set on the style.
int outputSectionMarkup(KVODoc* doc, KVOStyle* style, int32_t kind, int start);
// True when the entity writes no markup of its own (none, unknown, or not wrapping).
bool outputEntityIsPlain(const Runway* runway, int32_t entity);
// Start or end text of an entity; 255 writes nothing.
int outputEntityMarkup(KVODoc* doc, KVOStyle* style, int32_t entity, int start);

// ---- links and pictures
struct DItemPicture;
struct HyperSrc;
// The link source of the page whose area covers the rectangle (both normalised), or null.
HyperSrc* outputFindLink(KVOPage* page, KVOStyle* style, const KVORect* rect);
// For a link destination anchored in the rectangle (its point, or its rectangle's top left):
// the style's destination markup (start and end) expanded into a new text the caller writes
// and frees; null when none is anchored there, the style has no such markup or on failure.
istr outputFindTarget(KVOPage* page, KVOStyle* style, const KVORect* rect);
// The name of the picture image's colour space (a name, or an array's first name); null when
// the image has none.
const char* outputPictureColourSpace(const DItemPicture* picture);

// ---- page and items
// Writes a zone (0 the page zone) and the items in it; share is the progress for the call.
int outputZone(KVOPage* page, KVOStyle* style, float share, int32_t zoneId);
int outputItem(DItem* item, KVOStyle* style);
// Writes a galley and the rest of its chain once.
int outputGalley(KVOStyle* style, DItemGalley* galley);
// Writes a story of the page through the "Story" pro forma.
int outputStory(void* story, KVOPage* page, KVOStyle* style);
// New istr of the paragraph that starts with line, written through the style (null on error).
istr outputParagraphText(PageLine* line, KVOStyle* style, int32_t* units);
// Writes the words of one line, each through its runs.
int outputLineText(KVOPage* page, KVOStyle* style, PageLine* line);
int outputParaStart(KVOPage* page, KVOStyle* style, int32_t entity, uint8_t* open, PageLine* line);
int outputParaEnd(KVOPage* page, KVOStyle* style, int32_t entity, uint8_t* open);
// Spreads the items of the list between the galleys of each chain of the zone (see the
// implementation); *list is replaced by a new array. 0 or 4 "sortBetweenGalleys".
int sortBetweenGalleys(DItem*** list, int32_t* count, int32_t zoneId);

// ---- character markup and word conversion
// Writes one word (text as the line holds it, at most 700 units) with its character markup.
int outputWordRuns(KVOPage* page, KVOStyle* style, PageWord* word, const ichar* text, uint8_t mark);
// Markup texts to write before each run of the word (owned by the caller, null entries for
// none), *count runs; null on failure.
istr* styleRunChanges(KVODoc* doc, KVOStyle* style, PageWord* word, uint8_t mark, int32_t* count);
// Closing and opening markup for a change to the given run description.
// styleCloseRuns(doc, style, 0, -1, 0, 0, null, 255, 0) closes everything.
int styleCloseRuns(KVODoc* doc, KVOStyle* style, uint32_t bits, int32_t font, uint32_t colour, float size,
                   void* link, int32_t entity, int32_t footnote);
int styleOpenRuns(KVODoc* doc, KVOStyle* style, uint32_t bits, int32_t font, uint32_t colour, float size,
                  void* link, int32_t entity, int32_t footnote);
// Lowest nesting level among the open markup elements that change (100 when none).
int32_t styleBreakLevel(const KVOStyle* style, uint32_t bits, int32_t font, uint32_t colour, void* link,
                        int32_t classIndex, int classMode);
// Font band (1 .. the style's count) of a size among the document's sizes.
int32_t fontBandForSize(const KVODoc* doc, const KVOStyle* style, float size);
struct IPFont;
struct Runway;
struct InputMap;
struct IPVis;
// Style bits of a font: bold 1, italic 2, then fixed pitch 16, serif 4 or sans serif 8, and
// 128 while the Runway highlights.
uint32_t fontStyleBits(const IPFont* font, const char* name, const Runway* runway);
// 1/0 from the font's input-map entry when it states it, else from the descriptor and name.
int fontIsSerif(const InputMap* map, const char* name);
int fontIsMono(const InputMap* map, const char* name);
int fontIsSymbol(const InputMap* map, const char* name);
// 0xRRGGBB of a text object's shown colour; clamp lightens nothing darker than 0.75 grey.
uint32_t textRunColour(KVOPage* page, const IPVis* run, int clamp);
// The run's text through the font's input-map entry: a new istr, text itself when nothing
// applies, null when the font's text is dropped.
istr inputMapConvert(KVOPage* page, PageWord* word, int32_t run, ichar* text);
// Writes text with the Runway's WordMap replacements (expanded as macros when expand is set).
int outputViaWordMap(KVODoc* doc, KVOStyle* style, const ichar* text, int expand);
