// Display items: the pieces page analysis cuts a page into (galleys of text, tables, pictures
// and text blocks of paragraph information) and that the export writes through the current
// output style. Every kind starts with the common DItem header so that a DItem pointer can be
// handed around and its kind read; the kind records add their own fields after it. Items are
// made cleared with kind, page and entity set, owned by their page (galleys through the page's
// GalleyInfo, text blocks through its block list, pictures and tables through their lists) and
// freed with the page's analysis. Failures are recorded for the calling thread: 4 with the
// kind's allocation tag, 14 "Unknown display item".
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "ipd/ipmatrix.h"

struct IPImage;
struct AnnotItem;
struct KVOPage;
struct KVOStyle;
struct PageLine;
struct TableCell;

// Kinds of display items.
enum DItemKind : int32_t {
  DITEM_GALLEY = 1,
  DITEM_TABLE = 2,
  DITEM_PICTURE = 3,
  DITEM_PARAINFO = 4,  // a text block (paragraph information)
  DITEM_NONE = 6,      // written as nothing
};

// Entity of items that belong to no entity (paragraph information).
constexpr int32_t ENTITY_NONE = 255;
// Flags word: the item belongs to an article thread.
constexpr uint32_t DITEM_FLAG_THREAD = 1u << 23;
// Item flags of galleys and tables.
constexpr uint32_t DITEM_IN_TABLE_CELL = 0x100000;
constexpr uint32_t DITEM_THREAD_CHAINED = 0x800000;
// Paragraphs of one galley, headline candidates of one galley.
constexpr int32_t GALLEY_MAX_PARAS = 149;
constexpr int32_t GALLEY_MAX_HEADLINES = 10;

// The header common to every kind.
struct DItem {
  uint32_t flags;        // bit 23: article thread
  int32_t kind;          // DItemKind
  int32_t entity;        // entity id; ENTITY_NONE for paragraph information
  uint8_t classified;    // galleys: the entity came from the galley's font
  KVORect rect;          // bounding box in page space
  int32_t output;        // written in the current output
  KVOPage* page;
  DItem* next;           // the Runway's display-item list
  uint32_t itemFlags;
  int32_t zoneId;
  DItem* nextInCell;     // next item of the containing table cell's content
  AnnotItem* annot;      // optional link annotation of the item (LABEL)
};

// Kind 1: a galley of text (allocation tag "Galley").
struct DItemGalley {
  DItem head;
  int32_t visited;            // work mark while chains are walked
  TableCell* cell;            // containing table cell, or null
  int32_t orderIndex;         // index in the page's GalleyInfo at creation
  int32_t structId;           // marked-content id of its first text (tagged documents), else 0
  int32_t columnNumber;       // 1-based column group or order-box number; 0 when not set
  int32_t paraCount;          // at most GALLEY_MAX_PARAS
  PageLine** paras;           // first line of each paragraph's chain (paraCapacity slots)
  int32_t paraCapacity;       // grown on demand (galleyReserveParas) up to GALLEY_MAX_PARAS
  DItemGalley* headlines[GALLEY_MAX_HEADLINES];
  int32_t headlineCount;
  int32_t headlineLast;
  DItemGalley* nextInChain;   // linked text boxes
  DItemGalley* prevInChain;
  void* picture;              // picture the galley is a caption of, or null
  uint8_t excluded;           // analysis ruled it out as body or headline text
  int32_t textGalleyId;       // the text galley an edit session made of it, 0 for none
};

// Kind 4: a text block (allocation tag "ParaInfo DItem").
struct DItemBlock {
  DItem head;
  PageLine* firstLine;
  DItemBlock* nextBlock;      // the page's block list
};

// A link from a picture to a galley that may be its caption (allocation tag "Caption"): kind
// bits 0x1 left, 0x2 right, 0x4 top edge, 0x8 below, 0x10 inside, 0x20 taken over from an
// overlapping picture.
struct CaptionLink {
  DItemGalley* galley;
  float score;
  uint8_t kind;
  CaptionLink* next;
};

// Kind 3: a picture (allocation tag "Picture Info").
struct DItemPicture {
  DItem head;
  uint32_t picFlags;          // bit 2: written only with "Illustrations" or bit 4
  int32_t picCount;           // pictures of the page
  int32_t picNumber;
  int32_t displayNumber;
  uint32_t pixelWidth;
  uint32_t pixelHeight;
  IPMatrix matrix;            // placement, points
  int32_t components;         // colour components
  int32_t bitsPerComponent;
  int32_t imageKind;          // kind of image record (0 any)
  IPImage* image;             // the image object (not owned)
  KVORect clip;               // clipping rectangle of the placement
  CaptionLink* captions;
  int32_t captionCount;       // assigned captions
  DItemPicture* nextPicture;  // the page's picture list
  TableCell* cell;            // containing table cell (tagged tables), or null
  void* streamObject;         // IPObj of the image's samples (XObject stream), or null
  void* vis;                  // the display-list image object (IPVis), or null
  KVORect placement;          // unit square through the matrix and page rotation
  KVORect visible;            // placement within the page area and the clip
  int32_t displayWidth;       // points on the page, rounded, at least 1
  int32_t displayHeight;
  uint8_t flipVertical;
  uint8_t flipHorizontal;
};

// A cell of a table row (allocation tag "Table cell").
struct TableRow;
struct TableCell {
  void* structElement;
  int32_t rowSpan;
  int32_t colSpan;
  uint8_t spanned;            // stands for a further column of a spanning cell
  uint8_t filler;             // fills a short row or stands under a row span
  KVORect rect;               // a single point when not given
  DItem* content;             // first item; chained through nextInCell
  TableRow* row;
  TableCell* next;
};

// A table row (allocation tag "Table row").
struct DItemTable;
struct TableRow {
  void* structElement;
  KVORect rect;
  TableCell* firstCell;
  int32_t cellCount;
  TableCell* currentCell;     // during output
  int32_t currentCellNumber;  // 1-based, during output
  DItemTable* table;
  TableRow* next;
};

// Kind 2: a table (allocation tag "Table").
struct DItemTable {
  DItem head;
  void* structElement;
  void* origin;               // the table-box annotation it came from, or null
  int32_t rowCount;
  TableRow* firstRow;
  TableRow* currentRow;       // during output
  int32_t currentRowNumber;   // 1-based
  uint8_t ruled;              // cells from ruling lines rather than text gaps
  DItemTable* nextTable;      // the page's table list
};

struct KVOBuffer;

// A cleared item of the kind's size with kind, page and entity set ("Photo" for pictures,
// "Text" for galleys and tables, ENTITY_NONE for paragraph information). Null with 4 and the
// kind's tag, or 14 "Unknown display item" for another kind.
DItem* ditemCreate(int32_t kind, KVOPage* page);
// Room for n paragraphs in the galley (most hold one or two: a page of thousands of galleys
// stays small). False for n above GALLEY_MAX_PARAS or without memory (error 4).
bool galleyReserveParas(DItemGalley* galley, int32_t n);
// Frees a galley made by ditemCreate with its paragraph slots (null: nothing).
void galleyFree(DItemGalley* galley);
// Writes the item through the style (galleys through the text output, tables through the
// table output, pictures through the picture output; kind 6 as nothing) with its page as the
// document's current page and the style as the Runway's current style, both restored after;
// the item is marked output (a picture by the picture output, which leaves a skipped one
// unmarked). 0, the writer's code or 14 "Unknown display item".
int ditemOutput(DItem* item, KVOStyle* style, int insideEntity);
// Clears the output flag of each item and of the galleys along galley items' chains.
void ditemResetOutput(DItem** items, int32_t count);
// Links the items of an article thread into one list in order (consecutive galleys into one
// chain continuing from last), marks each as output and as belonging to a thread; the last
// galley of the chain.
DItemGalley* ditemLinkThread(DItem** items, int32_t count, DItemGalley* last);
// Appends to the buffer (pointers) the page's items not yet output that lie more than 98 %
// inside the rectangle: galleys (caption and excluded galleys left out; when none lies inside,
// the galley with the largest share), then pictures (tested with their clipping rectangle).
// The number appended.
int32_t ditemCollectInRect(KVOBuffer* items, KVOPage* page, const KVORect* rect);
