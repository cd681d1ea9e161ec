// The Runway engine instance: the analysis limits (settings section "LIMITS"), the macro
// engine with every macro module registered in a fixed order, the word-list file, the entity
// and pro-forma tables, the WordMap lookup tables, a stack of output nozzles, the display
// items of the current output, the image names written so far, the progress record, the base
// folder for data files, and the current document, style and pro forma that macros read while
// text is expanded. An instance is used by one thread at a time; its current-document,
// current-style and nozzle fields make concurrent output on one instance impossible.
// Failures are recorded for the calling thread with the codes named at each function.
#pragma once
#include <cstddef>
#include <cstdint>

#include "global/ichar.h"

struct Entity;
struct KVOAnnotItem;
struct KVORect;
struct KVOBuffer;
struct KVODoc;
struct KVOStyle;
struct LookupList;
struct ProForma;
struct ProgBar;
struct Srep;
struct ValueTable;
struct nozzle;
struct prefs;

// Indices of the LIMITS values.
enum RunwayLimit : int32_t {
  RUNWAY_LIMIT_MAX_WORDS_IN_HEADING = 0,
  RUNWAY_LIMIT_MIN_BUFF_SIZE = 1,  // first size, in units, of every macro-expansion buffer
  RUNWAY_LIMIT_BIG_GAP_RATIO = 2,
  RUNWAY_LIMIT_BREAK_OUT_LINES = 3,
  RUNWAY_LIMIT_BREAK_OUT_LEN = 4,
  RUNWAY_LIMIT_FONT_SIZE_DIFF = 5,
  RUNWAY_LIMIT_ANGLE_DIFF = 6,
  RUNWAY_LIMIT_SUPERSCRIPT_RATIO = 7,
  RUNWAY_LIMIT_PARA_FONT_DIFF = 8,
  RUNWAY_LIMIT_TABLE_SPACING = 9,
  RUNWAY_LIMIT_MIN_FONT_SIZE = 10,
  RUNWAY_LIMIT_MIN_ANAL_ACCURACY = 11,
  RUNWAY_LIMIT_FONT_SIZE_GAP_RATIO = 12,
  RUNWAY_LIMIT_PAGE_COMPLEXITY = 13,  // handed to the PDF engine when a document is made
  RUNWAY_LIMIT_GALLEY_TOLERANCE = 14,
};
constexpr int32_t RUNWAY_LIMIT_COUNT = 15;
constexpr const char RUNWAY_LIMITS_SECTION[] = "LIMITS";

constexpr size_t RUNWAY_PATH_MAX = 512;         // folder and file fields, with the terminator
constexpr int32_t RUNWAY_MAX_ENTITIES = 1000;   // slots; one fewer is used
constexpr int32_t RUNWAY_MAX_PROFORMAS = 50;    // slots; one fewer is used
constexpr int32_t RUNWAY_MAX_WORDMAPS = 50;
constexpr int32_t RUNWAY_MAX_NOZZLES = 40;
constexpr size_t RUNWAY_TEXT_UNITS = 512;       // the instance's 16-bit text area
// Macro-expansion buffers double from the MinBuffSize limit while below this many units.
constexpr int32_t RUNWAY_EXPAND_BOUND = 2072576;
// Name under which runwayLoadWordMap registers its table.
constexpr const char RUNWAY_WORDMAP_NAME[] = "WordMap";

// A word check for the dehyphenation test: nonzero when the word is known.
typedef uint8_t (*RunwayWordCheck)(const ichar* word, void* context);

struct Runway {
  char rootDir[RUNWAY_PATH_MAX];
  char wordListFile[RUNWAY_PATH_MAX];  // resolved word-list path; empty when none
  char** wordList;                     // words in byte order (runway2/hyphen.h); null when none
  int32_t wordCount;
  RunwayWordCheck wordCheck;           // null until runwaySetHyphenHook
  void* wordCheckContext;
  Entity* entities[RUNWAY_MAX_ENTITIES];
  int32_t entityCount;
  ProForma* proFormas[RUNWAY_MAX_PROFORMAS];
  int32_t proFormaCount;
  LookupList* wordMaps[RUNWAY_MAX_WORDMAPS];
  char* wordMapNames[RUNWAY_MAX_WORDMAPS];  // owned C strings
  int32_t wordMapCount;
  KVOAnnotItem* annotItems;  // given to every document made on this instance
  int32_t limits[RUNWAY_LIMIT_COUNT];
  uint8_t limitSet[RUNWAY_LIMIT_COUNT];  // 1 when the value came from settings
  void** displayItems;                   // the item array inside displayItemBuffer
  int32_t displayItemCount;
  KVOBuffer* displayItemBuffer;
  int32_t currentProForma;  // -1 when none
  KVODoc* currentDoc;
  KVOStyle* currentStyle;
  Srep* srep;
  nozzle* nozzles[RUNWAY_MAX_NOZZLES];
  int32_t nozzleTop;  // -1 when empty
  nozzle* runNozzle;  // memory nozzle the word runs' style changes are written into, kept for reuse
  int32_t runNozzleBusy;  // 1 while it is on the stack
  ProgBar* progress;
  KVOBuffer* imageNames;  // zero-terminated C strings one after another
  int32_t imageNameCount;
  char baseDir[RUNWAY_PATH_MAX];
  ichar text[RUNWAY_TEXT_UNITS];
  int32_t croppedText;       // analysis takes text outside the crop box
  int32_t linkTargetCounter; // -1 at creation
  // ---- working fields of the macro modules
  ValueTable* valueTable;    // VALUE's table (owned by its target)
  int32_t highlightCount;    // paragraph-intro highlight, read by the text output
  int32_t infoTableRow;
  uint8_t insideInfoTable;
  uint8_t rowCounterValid;   // 1 at creation
  uint8_t editFlag;
  uint8_t threadMode;        // an article thread is being gathered or written
  istr includeLine;          // line of a line-mode INCLUDE while its template expands (not owned)
};

// New instance with every macro module registered. A non-empty word-list path is expanded
// for macros and resolved through the settings include rules; a path that resolves to no file
// gives error 5 "Wordlist '%s'". Null on failure (4 "Cannot create Runway", "Display list
// buffer", "Image names buffer", or the macro engine's code).
Runway* runwayCreate(const char* wordListPath);
// Frees everything the instance owns: nozzles (popped and destroyed), tables, buffers, the
// macro engine and the record. Null is ignored.
void runwayFree(Runway* runway);

// ---- limits
int32_t runwayGetLimit(const Runway* runway, int32_t index);  // 0 for null or a bad index
void runwaySetLimit(Runway* runway, int32_t index, int32_t value);
void runwayMarkLimitSet(Runway* runway, int32_t index);
int32_t runwayBigGapRatioSet(const Runway* runway);
int32_t runwayLimitIsSet(const Runway* runway, int32_t index);
// Reads every LIMITS key present in the settings into its slot (decimal) and marks it set.
void runwayReadLimits(Runway* runway, const prefs* settings);

// ---- WordMap tables
// Loads a lookup list from the file and registers it as "WordMap", replacing an earlier
// one. An empty path or null instance gives 0; a list that cannot be loaded gives the current
// code; a 51st table gives 28 "Too many luts loaded".
int runwayLoadWordMap(Runway* runway, const char* path);
// The table registered under the exact name, or null (borrowed).
LookupList* runwayFindWordMap(const Runway* runway, const char* name);
int32_t runwayGetTableCount(const Runway* runway);
void runwayFreeWordMaps(Runway* runway);

// ---- entities and pro formas (filled by the entity and pro-forma modules)
int32_t runwayGetEntityCount(const Runway* runway);
// Index of the entity of exactly that name, or -1.
int32_t runwayFindEntity(const Runway* runway, const char* name);
// For each entity in order: empty markup texts and no font patterns. The first failure records
// its code with "Error in clearing entities" and ends the loop.
int runwayClearEntities(Runway* runway);
int32_t runwayGetProFormaCount(const Runway* runway);
int32_t runwayGetCurrentProForma(const Runway* runway);
// Index of the pro forma named "Story", or -1.
int32_t runwayFindStoryProForma(const Runway* runway);

// ---- display items and image names
void runwayResetDisplayItems(Runway* runway);
// Appends n item pointers. 0 or the buffer's code.
int runwayAddDisplayItems(Runway* runway, void* const* items, int32_t n);
void** runwayGetDisplayItems(const Runway* runway, int32_t* count);
// Clears the output flag of every display item, and of the galleys along a galley item's
// chain.
void runwayResetDisplayItemMarks(Runway* runway);
// Writes every display item not yet output, and each galley along a galley item's chain, with
// its page as its document's current page (marks reset first). 0 without items, or the first
// failure's code.
int runwayOutputDisplayItems(Runway* runway, KVOStyle* style);
void runwayClearImageNames(Runway* runway);
// Appends a copy of the name; counted when the append succeeded. 0 or the buffer's code.
int runwayAddImageName(Runway* runway, const char* name);
// The names one after another, each zero-terminated (borrowed); *count gets their number.
const char* runwayGetImageNames(const Runway* runway, int32_t* count);

// ---- the macro cursor
void runwaySetCurrentDoc(Runway* runway, KVODoc* doc);
KVODoc* runwayGetCurrentDoc(const Runway* runway);
void runwaySetCurrentStyle(Runway* runway, KVOStyle* style);
KVOStyle* runwayGetCurrentStyle(const Runway* runway);
// Check-only mode of the macro engine: macros are parsed and looked up, nothing written.
void runwaySetCheckOnly(Runway* runway, int32_t on);
int32_t runwayGetCheckOnly(const Runway* runway);
Srep* runwayGetSrep(const Runway* runway);

// ---- nozzle stack
// Pushes (the stack takes the nozzle); 20 "Too many nozzles" when 40 are held already.
int runwayPushNozzle(Runway* runway, nozzle* n);
// Destroys the top nozzle; 21 "Nozzle stack" when the stack is empty.
int runwayPopNozzle(Runway* runway);
// Takes the top nozzle off the stack without closing it; null on an empty stack (error).
nozzle* runwayTakeNozzle(Runway* runway);
void runwayPopAllNozzles(Runway* runway);
nozzle* runwayGetNozzle(const Runway* runway);  // the top, or null

// ---- other fields
ProgBar* runwayGetProgress(const Runway* runway);
// Stores the record and makes it the calling thread's progress record (also for null).
void runwaySetProgress(Runway* runway, ProgBar* progress);
// Copies the folder; one of 512 characters or more gives 24 "Base folder too long" and
// leaves the old one.
int runwaySetBaseDir(Runway* runway, const char* folder);
const char* runwayGetBaseDir(const Runway* runway);
ichar* runwayGetText(Runway* runway);
void runwaySetEditFlag(Runway* runway, uint8_t flag);
// Installs the application's word check (the spelling checker, hyphenSpellCheck) as the
// dehyphenation test's word source, with a null context.
void runwaySetHyphenHook(Runway* runway);
int32_t runwayNextTargetId(Runway* runway);
// The instance's annotation items (given to every document it makes): set (taking the list) or
// free.
void runwaySetAnnotItems(Runway* runway, KVOAnnotItem* list);
void runwayFreeAnnotItems(Runway* runway);
// Appends a crop box for the page (0-based) and rectangle (PDF space). 0 or the error code.
int runwayAddCropBox(Runway* runway, int32_t page, const KVORect* rect);
// Frees the instance's crop boxes; its other items stay.
void runwayFreeCropBoxes(Runway* runway);

// ---- expansion
// Expands the macros of a UTF-8 C string into a new UTF-8 C string (caller frees), starting
// with a MinBuffSize buffer and doubling it while the engine reports that it is too small.
// *length gets the expanded length. Null on failure: the engine's code, or 1 "Macro
// expansion result too large" when the buffer would reach 2,072,576 units.
char* runwayExpandMacros(Runway* runway, const char* text, int32_t* length);
// The same for an istr: a new istr (caller frees).
istr runwayExpandIstr(Runway* runway, const ichar* text, int32_t* length);
