// Info tables, index macros and paragraph statistics. INFOTABLE writes one definition per row
// of a kind (fonts, colours, galleys, pictures, paragraph classes, GenSet entries) from the
// style's template of that kind, pointing the macro cursor at each row in turn; the index
// macros let the text output refer to a row. Paragraph rows come from the page's paragraph
// statistics (ParaStat), which merge paragraphs whose definitions are written identically.
#pragma once
#include <cstdint>

struct KVOPage;
struct PageLine;
struct Runway;

// Kinds of info-table rows, also the index of the style's template (KVOStyle::infoTemplates).
enum InfoTableKind : int32_t {
  INFO_FONT = 0,     // "FontDef": the document's font statistics
  INFO_COLOUR,       // "ColorDef": the document's colour table
  INFO_GALLEY,       // "GalleyDef": the galleys of the current page
  INFO_PICTURE,      // "PictureDef": the pictures of the current page
  INFO_PARA,         // "ParaDef": the paragraph classes of the current page
  INFO_GENSET,       // "GenSetDef": the document's GenSet table
  INFO_KINDS
};

// Paragraph statistics of one paragraph (tag "ParaStat"), in a list owned by the page.
struct ParaStat {
  int32_t index;          // position among the page's paragraphs, from 0
  int32_t classIndex;     // index of the stat whose definition this one shares
  float leftMargin;
  float rightMargin;
  float firstIndent;
  float lineSpacing;      // points
  float spacingPercent;   // line spacing as a percentage of the paragraph's font size
  int32_t pageIndex;
  PageLine* para;         // first line of the paragraph
  ParaStat* next;
};

// Registers INFOTABLE, GALLEYINDEX, IMAGEINDEX, PARAINDEX, the IGIS macros, GENSETINDEX,
// FONTINDEX, FONTBASEINDEX and IINDEX, in this order.
void infoTableMacrosRegister(Runway* runway);
// Builds the page's paragraph statistics once (*count: their number; -1 after a failure).
// 0, or 4 "createParaStatList: page %d." / "createParaStatList: stat %d, page %d.", 3
// "doubleCheckDuplicates", or an expansion's code.
int createParaStatList(KVOPage* page, int32_t* count);
void paraStatListFree(ParaStat* first);
