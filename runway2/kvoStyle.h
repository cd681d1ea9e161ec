// Output styles: how analysed content is written as text. A style holds the markup written
// around each kind of section (document, page, story, headline, paragraph, table cell, picture,
// form widget ...), the character markup, the font-size bands, the bookmark and hyperlink
// markup, the forced line break, which section ends reset the running output state, the output
// map (not owned), the picture style, and the switches the macro modules read and set while a
// template is expanded (MARKUP, SECTION, the highlight switch, the cursor of the current font,
// colour and generic set). Styles are built by the export from its settings templates
// (kvoStyleRead). Failures are recorded for the calling thread.
#pragma once
#include <cstdint>

#include "global/ichar.h"
#include "runway2/output.h"

struct CssStyle;
struct KVOPicStyle;
struct Markup;
struct OutputMap;
struct Runway;
struct prefs;

// Section kinds: indices of the section markup table, also the bits of the reset-on set.
enum KVOSectionKind : int32_t {
  KVO_SECTION_DOCUMENT = 0,
  KVO_SECTION_PAGE,
  KVO_SECTION_STORY,
  KVO_SECTION_HEADLINE,
  KVO_SECTION_CAPTION,
  KVO_SECTION_GALLEY,
  KVO_SECTION_PARA,
  KVO_SECTION_TABLE,
  KVO_SECTION_ROW,
  KVO_SECTION_CELL,
  KVO_SECTION_PIC,
  KVO_SECTION_STORYTEXT,
  KVO_SECTION_BYLINE,
  KVO_SECTION_WIDGET,
  KVO_SECTION_WIDGET_TEXT,
  KVO_SECTION_WIDGET_BUTTON,
  KVO_SECTION_WIDGET_CHECKBOX,
  KVO_SECTION_WIDGET_RADIO,
  KVO_SECTION_WIDGET_COMBO,
  KVO_SECTION_WIDGET_LIST,
  KVO_SECTION_THREAD,
  KVO_SECTION_WORD,
  KVO_SECTION_FOOTNOTE_DEF,
  KVO_SECTION_COUNT
};

// Settings section name of a section kind ("DOCUMENT" .. "FOOTNOTE-DEF"); null outside.
const char* kvoStyleSectionName(int32_t kind);

// Names of the reset-on bits, bit 0 first ("Paragraph", "Story", ... "Byline").
constexpr int32_t KVO_RESET_COUNT = 12;
const char* kvoStyleResetName(int32_t bit);

// Link markup kinds of kvoStyleSetLinkMarkup / kvoStyleGetLinkMarkup.
enum KVOLinkKind : int32_t {
  KVO_LINK_BOOKMARK_TREE = 0,
  KVO_LINK_BOOKMARK_ENTRY = 1,
  KVO_LINK_SOURCE = 2,  // also sets the bookmark link source
  KVO_LINK_DEST = 3,
  KVO_LINK_WEB = 4,
  KVO_LINK_FILE = 5,
};

// Records of the link table, in order.
enum KVOLinkRecord : int32_t {
  KVO_LINKREC_TREE = 0,
  KVO_LINKREC_ENTRY,
  KVO_LINKREC_SOURCE,
  KVO_LINKREC_BOOKMARK_SOURCE,
  KVO_LINKREC_DEST,
  KVO_LINKREC_WEB,
  KVO_LINKREC_FILE,
  KVO_LINKREC_BOOKMARK,
  KVO_LINKREC_COUNT
};

constexpr int32_t KVO_CHAR_MARKUP_COUNT = 32;
constexpr int32_t KVO_MAX_BANDS = 19;

// Font-size bands (tag "FontSizes"): band n (1 .. count) is bands[n - 1].
struct KVOFontBands {
  int32_t count;   // 1 to 19
  int32_t normal;  // 1 to count
  Markup* bands;   // owned: start, end and nesting level per band
};

struct KVOStyle {
  uint32_t resetOn;         // bit n: the end of reset-list element n resets the output state
  int32_t markupSwitch;     // current markup index: character markup on (1 at creation; MARKUP)
  int32_t sectionSwitch;    // second output switch: section output on (1 at creation; SECTION)
  uint8_t oneSizePerWord;
  uint8_t markupFlag;       // the style writes font tags
  uint8_t fontTagMark;      // its font tags are marked (kvoStyleMarkFontTags)
  int32_t outputIndex[2];   // used by the output; -1 at creation
  uint8_t outputLevel;      // used by the output; 255 at creation
  Markup* sections;         // owned, KVO_SECTION_COUNT records (start, end, force output)
  istr sectionMiddle[KVO_SECTION_COUNT];  // owned Middle texts (null: empty)
  Markup* charMarkup;       // owned, KVO_CHAR_MARKUP_COUNT records
  istr forcedBreak;         // owned, "\n" at creation
  int32_t outputFlag;       // first further output flag (kvoStyleSetOutputFlag)
  int32_t outputValue;      // second further output flag (kvoStyleSetOutputValue)
  KVOFontBands* bands;      // owned
  OutputMap* outputMap;     // not owned
  uint8_t ownsPicStyle;
  KVOPicStyle* picStyle;    // picture style of rendered zones and pictures; may be null
  Markup* links;            // owned, KVO_LINKREC_COUNT records
  istr infoTemplates[6];    // owned info-table templates, by InfoTableKind (null: empty)
  CssStyle* css;            // owned style-sheet file name and format (styleMacros.h); may be null
  uint8_t bookmarkEntriesNest;
  uint8_t columnSpan;
  uint8_t rowSpan;
  // Cursor of the macro modules.
  uint8_t highlightSwitch;  // 1: HIGHLIGHT may set the paragraph-intro highlight
  int32_t currentFont;      // index into the document's font statistics; -1 none
  uint32_t currentColour;   // 0xRRGGBB of the text being written
  int32_t genSetIndex;      // -1 none
  int32_t footnoteIds[2];
  // Text output state (runway2/output.h).
  int32_t paraSpacing;      // paragraph-spacing mode: below 2 or from 2 up
  StyleRuns runs;           // open character runs
  OutputReader reader;      // word reader of the galley being written
};

// New style (tag "Style Object"): 23 section and 32 character records, one empty font band
// (normal band 1), empty link records, forced break "\n", PARA markup "" / "\n", all reset-on
// bits set, markup and section output on. Null with error 4 ("Style Object" or the table's tag)
// when memory runs out. runway may be null (no entity markup is set then).
KVOStyle* kvoStyleCreate(Runway* runway);
// Frees the tables, texts, bands, link records, the picture style when owned, and the style
// (never its output map). Null is ignored.
void kvoStyleFree(KVOStyle* style);
// Reads the character markup, section markup, FONT BANDS, the forced break, RESET ON,
// BOOKMARKS/HYPERLINKS and TABLE spans from settings. 0 or the first failure's code.
int kvoStyleRead(KVOStyle* style, Runway* runway, const prefs* settings);

// Character markup record index (0 .. 31): start, end (empty for null) and nesting level.
// 0, 19 "Illegal markup index - %d" or 4.
int kvoStyleSetMarkup(KVOStyle* style, int32_t index, const ichar* start, const ichar* end, int32_t nesting);
// Section Middle text (empty for null). 0, 19 "Illegal section - %d" or 4.
int kvoStyleSetSectionMiddle(KVOStyle* style, int32_t kind, const ichar* text);
// Section Force Output value. 0 or 19.
int kvoStyleSetSectionForce(KVOStyle* style, int32_t kind, int32_t value);
// Section start and end (empty for null) on the style (may be null); for HEADLINE, CAPTION,
// STORYTEXT and BYLINE the Runway's entity "Headline", "Caption", "Text" or "Byline" gets the
// same markup and its wrap flag. 0, 19 or 4.
int kvoStyleSetSectionMarkup(Runway* runway, KVOStyle* style, int32_t kind, const ichar* start, const ichar* end);
// Start text (which non-zero) or end text of a section (borrowed); null for a bad kind.
const ichar* kvoStyleGetSectionText(const KVOStyle* style, int32_t kind, int which);
// The forced-break text from a byte text (Latin-1; null gives empty). 0 or 4.
int kvoStyleSetForcedBreak(KVOStyle* style, const char* text);

// Replaces the bands with count empty ones: 0, 19 "Too many font bands - max %d\n" (count 20 or
// more; also for counts below 1), 19 "Invalid normal band - %d" (normal outside 1 .. count), 4.
// The previous bands are freed first.
int kvoStyleSetBands(KVOStyle* style, int32_t count, int32_t normal);
int32_t kvoStyleGetBandCount(const KVOStyle* style);
// Band 1 .. count: 0, 19 "Illegal band - max %d\n" or 4.
int kvoStyleSetBand(KVOStyle* style, int32_t band, const ichar* start, const ichar* end, int32_t nesting);

void kvoStyleSetOneSizePerWord(KVOStyle* style, uint8_t flag);
void kvoStyleSetMarkupFlag(KVOStyle* style, uint8_t flag);
uint8_t kvoStyleGetMarkupFlag(const KVOStyle* style);
// Sets the font-tag mark of a style that writes font tags.
void kvoStyleMarkFontTags(KVOStyle* style);
void kvoStyleSetOutputMap(KVOStyle* style, OutputMap* map);
OutputMap* kvoStyleGetOutputMap(const KVOStyle* style);
// The character-markup switch (MARKUP). The caller closes the open character runs first when
// it switches markup off (styleCloseRuns).
void kvoStyleSetCurrentMarkup(KVOStyle* style, int32_t on);
// The section-output switch (SECTION).
void kvoStyleSetOutputSwitch(KVOStyle* style, int32_t on);
void kvoStyleSetOutputFlag(KVOStyle* style);
void kvoStyleSetOutputValue(KVOStyle* style, int32_t value);
void kvoStyleSetResetAll(KVOStyle* style);
void kvoStyleSetSpans(KVOStyle* style, uint8_t columnSpan, uint8_t rowSpan);
void kvoStyleSetHighlightSwitch(KVOStyle* style, uint8_t on);

// Attaches a picture style without taking ownership; a previously owned one is freed.
void kvoStyleSetPicStyle(KVOStyle* style, KVOPicStyle* picStyle);
KVOPicStyle* kvoStyleGetPicStyle(const KVOStyle* style);

// Link markup of a kind (KVOLinkKind): 0, 19 "Unknown HyperLink parameter", or 4.
int kvoStyleSetLinkMarkup(KVOStyle* style, int32_t kind, const ichar* start, const ichar* end, int32_t nesting);
// New copies of a kind's start and end texts (either out may be null; free with free()).
// 0, 19 "Unknown HyperLink parameter" or 4 (outs null).
int kvoStyleGetLinkMarkup(const KVOStyle* style, int32_t kind, istr* start, istr* end);

// Frees a block of the engine's allocator when the pointer is set.
void kvoSafeFree(void* block);
// The paragraph-spacing mode of the text output (blank lines between paragraphs and galleys).
void kvoStyleSetParaSpacing(KVOStyle* style, int32_t mode);
