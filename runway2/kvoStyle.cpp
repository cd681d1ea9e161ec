// Output styles: markup tables, font bands and link records owned by the style; the output map
// is borrowed and never freed here; the picture style is freed only when the style owns it.
#include "runway2/kvoStyle.h"
#include "runway2/styleMacros.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/prefs.h"
#include "global/prefsRead.h"
#include "runway2/entity.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/markup.h"

namespace {

// Builds, fills and frees a KVOStyle, the set of texts written around sections, characters, font
// bands and links in the output. kvoStyleCreate supplies the defaults, kvoStyleRead lays a
// settings file over them, and the setters change single entries. Reading sections and bands goes
// through the same setters as outside callers, so both meet the same range checks. Most calls that
// can fail return 0 or an error code. The markup of four section kinds is also passed to the
// runway's entities.
const char* const kSectionNames[KVO_SECTION_COUNT] = {
    "DOCUMENT",       "PAGE",          "STORY",           "HEADLINE",        "CAPTION",      "GALLEY",
    "PARA",           "TABLE",         "ROW",             "CELL",            "PIC",          "STORYTEXT",
    "BYLINE",         "WIDGET",        "WIDGET:TEXT",     "WIDGET:BUTTON",   "WIDGET:CHECKBOX",
    "WIDGET:RADIO",   "WIDGET:COMBO",  "WIDGET:LIST",     "THREAD",          "WORD",         "FOOTNOTE-DEF"};

// The position of a name is its bit in resetOn and the name is the key under "RESET ON":
// "Paragraph" is bit 0, "Page" bit 2. Reordering the list would change the meaning of stored
// masks. The section names above are likewise indexed by their section kind.
const char* const kResetNames[KVO_RESET_COUNT] = {"Paragraph", "Story", "Page", "Headline", "Caption", "Galley",
                                                   "Table",     "Row",   "Cell", "Pic",      "StoryText", "Byline"};

// Guards each use of a caller's kind as an index into the name table, the sections or the middle
// texts.
bool validKind(int32_t kind) { return kind >= 0 && kind < KVO_SECTION_COUNT; }

// Records the error and hands back its code, so that a caller can refuse a kind in one return
// statement.
int badSection(int32_t kind) {
  KVO_SET_ERROR(KVO_ERR_RANGE, "Illegal section - %d", kind);
  return KVO_ERR_RANGE;
}

// Link record of a link kind; -1 for an unknown kind.
int32_t linkRecord(int32_t kind) {
  // KVO_LINKREC_BOOKMARK and KVO_LINKREC_BOOKMARK_SOURCE have no kind of their own. The first is
  // filled from the settings; the second from the settings or along with KVO_LINK_SOURCE.
  switch (kind) {
    case KVO_LINK_BOOKMARK_TREE: return KVO_LINKREC_TREE;
    case KVO_LINK_BOOKMARK_ENTRY: return KVO_LINKREC_ENTRY;
    case KVO_LINK_SOURCE: return KVO_LINKREC_SOURCE;
    case KVO_LINK_DEST: return KVO_LINKREC_DEST;
    case KVO_LINK_WEB: return KVO_LINKREC_WEB;
    case KVO_LINK_FILE: return KVO_LINKREC_FILE;
    default: return -1;
  }
}

int unknownLink() {
  KVO_SET_ERROR(KVO_ERR_RANGE, "Unknown HyperLink parameter");
  return KVO_ERR_RANGE;
}

int setRecord(Markup* record, const ichar* start, const ichar* end, int32_t nesting) {
  // The prefix and suffix are passed back in so that they survive the change. markupSet therefore
  // has to cope with being given the record's own texts.
  return markupSet(record, start, record->prefix, record->suffix, end, nesting);
}

void freeBands(KVOFontBands* bands) {
  if (!bands) return;
  // The count lives in the block freed next, so the records go first.
  markupFree(bands->bands, bands->count);
  free(bands);
}

// "Force Output": its number when it begins with a digit, else 1 when it contains "true" in
// any case, else 0.
int32_t forceValue(const char* text) {
  // "2" gives 2, "12abc" gives 12, "TRUE" gives 1 and "-1" gives 0, since a minus sign is not a
  // digit. The cast is needed because isdigit is undefined for negative char values.
  if (isdigit(static_cast<unsigned char>(text[0]))) return atoi(text);
  for (const char* p = text; *p; p++) {
    if (strncasecmp(p, "true", 4) == 0) return 1;
  }
  return 0;
}

// Frees the texts read for one pair of keys.
struct TextPair {
  istr start = nullptr;
  istr end = nullptr;
  // Covers the early error returns of the readers below. A missing key leaves a null, which free
  // ignores. A pair must not be copied, as both copies would free the same texts.
  ~TextPair() {
    free(start);
    free(end);
  }
};

int readSections(KVOStyle* style, Runway* runway, const prefs* settings) {
  for (int32_t kind = 0; kind < KVO_SECTION_COUNT; kind++) {
    const char* section = kSectionNames[kind];
    TextPair texts;
    texts.start = prefsGetIstr(settings, section, "Start");
    // "Start" decides whether the section is read at all: without it, "End", "Middle" and "Force
    // Output" are ignored and the style keeps what it had. An empty markup thus needs an explicit
    // "Start" entry.
    if (!texts.start) continue;
    texts.end = prefsGetIstr(settings, section, "End");
    istr middle = prefsGetIstr(settings, section, "Middle");
    int rc = kvoStyleSetSectionMarkup(runway, style, kind, texts.start, texts.end);
    // A missing "Middle" arrives as null and is stored as an empty text, so it replaces an earlier
    // middle.
    if (!rc) rc = kvoStyleSetSectionMiddle(style, kind, middle);
    // This text is outside the TextPair and is freed by hand, ahead of the error return.
    free(middle);
    if (rc) return rc;
    // Unlike "Middle", a missing "Force Output" leaves the stored value alone.
    if (char* force = prefsGetStr(settings, section, "Force Output")) {
      style->sections[kind].forceOutput = forceValue(force);
      free(force);
    }
  }
  return 0;
}

int readBands(KVOStyle* style, const prefs* settings) {
  const char* section = "FONT BANDS";
  if (!prefsFindSection(settings, section)) return 0;
  int32_t count = prefsGetInt(settings, section, "Number of Bands");
  int32_t normal = prefsGetInt(settings, section, "Normal Band");
  // A count of 0 keeps the bands the style already has and goes on to the word-size flag. Any
  // other count replaces the whole table, and kvoStyleSetBands refuses one that is negative or too
  // large.
  if (count != 0) {
    int rc = kvoStyleSetBands(style, count, normal);
    if (rc) return rc;
    // Bands are numbered from 1 in the keys and in kvoStyleSetBand alike, so n is used unchanged
    // for both.
    for (int32_t n = 1; n <= count; n++) {
      char key[40];
      TextPair texts;
      snprintf(key, sizeof key, "Font Band%d Start", n);
      texts.start = prefsGetIstr(settings, section, key);
      snprintf(key, sizeof key, "Font Band%d End", n);
      texts.end = prefsGetIstr(settings, section, key);
      snprintf(key, sizeof key, "Font Band%d Nesting", n);
      char* nesting = prefsGetStr(settings, section, key);
      // A band without a nesting key gets level 0.
      int32_t level = nesting ? atoi(nesting) : 0;
      free(nesting);
      rc = kvoStyleSetBand(style, n, texts.start, texts.end, level);
      if (rc) return rc;
    }
  }
  // The present value serves as the default, so a missing key changes nothing.
  style->oneSizePerWord =
      static_cast<uint8_t>(prefsGetBoolDefault(settings, section, "One Size Per Word", style->oneSizePerWord) != 0);
  return 0;
}

// One link record from a pair of keys; a missing key leaves its text unchanged.
int readLinkPair(Markup* record, const prefs* settings, const char* section, const char* startKey,
                 const char* endKey) {
  TextPair texts;
  texts.start = prefsGetIstr(settings, section, startKey);
  texts.end = prefsGetIstr(settings, section, endKey);
  // With neither key present the record is not touched at all.
  if (!texts.start && !texts.end) return 0;
  // For a missing key the record's own text is handed back, so a file with just "Web Start"
  // changes the start and keeps the end.
  return setRecord(record, texts.start ? texts.start : record->start, texts.end ? texts.end : record->end,
                   record->nesting);
}

int readLinks(KVOStyle* style, const prefs* settings) {
  static const struct {
    int32_t record;
    const char* start;
    const char* end;
  } kPairs[] = {{KVO_LINKREC_TREE, "Tree Start", "Tree End"},
                {KVO_LINKREC_ENTRY, "Entry Start", "Entry End"},
                {KVO_LINKREC_SOURCE, "Src Start", "Src End"},
                {KVO_LINKREC_BOOKMARK_SOURCE, "Bookmark Src Start", "Bookmark Src End"},
                {KVO_LINKREC_DEST, "Dest Start", "Dest End"},
                {KVO_LINKREC_WEB, "Web Start", "Web End"},
                {KVO_LINKREC_FILE, "File Start", "File End"}};
  // The records that "Nesting Level" applies to. The two bookmark records left out keep their own
  // nesting.
  static const int32_t kNested[] = {KVO_LINKREC_TREE, KVO_LINKREC_ENTRY, KVO_LINKREC_SOURCE,
                                    KVO_LINKREC_DEST, KVO_LINKREC_WEB,   KVO_LINKREC_FILE};
  bool bookmarkSourceGiven = false;
  // HYPERLINKS is read second and uses the same keys, so where both sections give a text or a
  // nesting level, its value is the one that stays: levels 2 and then 5 end as 5.
  for (const char* section : {"BOOKMARKS", "HYPERLINKS"}) {
    if (!prefsFindSection(settings, section)) continue;
    for (const auto& pair : kPairs) {
      int rc = readLinkPair(&style->links[pair.record], settings, section, pair.start, pair.end);
      if (rc) return rc;
    }
    PrefsSection* s = prefsFindSection(settings, section);
    // Either key in either section is enough to stop the copy made after the loop.
    if (prefsFindEntry(s, "Bookmark Src Start") || prefsFindEntry(s, "Bookmark Src End")) bookmarkSourceGiven = true;
    if (strcmp(section, "BOOKMARKS") == 0) {
      // The plain "Start" and "End" keys mean the bookmark record, and count just inside
      // BOOKMARKS.
      int rc = readLinkPair(&style->links[KVO_LINKREC_BOOKMARK], settings, section, "Start", "End");
      if (rc) return rc;
      style->bookmarkEntriesNest = static_cast<uint8_t>(
          prefsGetBoolDefault(settings, section, "Bookmark Entries Nest", style->bookmarkEntriesNest) != 0);
    }
    // The level is written directly after the texts, because readLinkPair passes on whatever
    // nesting the record holds.
    if (prefsFindEntry(s, "Nesting Level")) {
      int32_t level = prefsGetInt(settings, section, "Nesting Level");
      for (int32_t r : kNested) style->links[r].nesting = level;
    }
  }
  // Without texts of their own, bookmark sources take those of ordinary link sources. This waits
  // until both sections are read, so that a "Src Start" in HYPERLINKS is included. It also runs
  // when neither section exists, and it keeps the record's own nesting.
  if (!bookmarkSourceGiven) {
    const Markup& source = style->links[KVO_LINKREC_SOURCE];
    Markup* copy = &style->links[KVO_LINKREC_BOOKMARK_SOURCE];
    int rc = setRecord(copy, source.start, source.end, copy->nesting);
    if (rc) return rc;
  }
  return 0;
}

}  // namespace

// The name is a constant of this module and must not be freed; null means the kind is out of
// range.
const char* kvoStyleSectionName(int32_t kind) { return validKind(kind) ? kSectionNames[kind] : nullptr; }

const char* kvoStyleResetName(int32_t bit) { return bit >= 0 && bit < KVO_RESET_COUNT ? kResetNames[bit] : nullptr; }

KVOStyle* kvoStyleCreate(Runway* runway) {
  auto* style = static_cast<KVOStyle*>(kvoCalloc(sizeof(KVOStyle), "Style Object"));
  if (!style) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Style Object");
    return nullptr;
  }
  // Every reset is on at the start, so a settings file has to name the ones it wants off.
  style->resetOn = 0xFFFFFFFFu;
  style->markupSwitch = 1;
  style->sectionSwitch = 1;
  style->outputIndex[0] = style->outputIndex[1] = -1;
  style->outputLevel = 255;
  style->highlightSwitch = 1;
  style->currentFont = -1;
  style->genSetIndex = -1;
  styleRunsClear(&style->runs);
  style->sections = markupCreate(KVO_SECTION_COUNT);
  style->charMarkup = markupCreate(KVO_CHAR_MARKUP_COUNT);
  style->links = markupCreate(KVO_LINKREC_COUNT);
  style->forcedBreak = istrdupTag(u"\n", "Style Object");
  // The checks run in order, so the band table is made once the other allocations have succeeded.
  // One band, itself the normal one, is the smallest table kvoStyleSetBands accepts.
  if (!style->sections || !style->charMarkup || !style->links || !style->forcedBreak ||
      kvoStyleSetBands(style, 1, 1) != 0) {
    // The half-built style goes through the ordinary free, which must therefore accept members
    // that were not created. The error is recorded afterwards, so it is the last one standing.
    kvoStyleFree(style);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Style Object");
    return nullptr;
  }
  for (int32_t kind = 0; kind < KVO_SECTION_COUNT; kind++) style->sections[kind].name = kSectionNames[kind];
  for (int32_t r = 0; r < KVO_LINKREC_COUNT; r++) style->links[r].name = nullptr;
  // By default a paragraph has nothing before it and a newline after it. PARA has no entity, so
  // this call leaves the runway unchanged.
  if (kvoStyleSetSectionMarkup(runway, style, KVO_SECTION_PARA, u"", u"\n") != 0) {
    kvoStyleFree(style);
    return nullptr;
  }
  return style;
}

void kvoStyleFree(KVOStyle* style) {
  if (!style) return;
  // The counts must be the ones kvoStyleCreate gave to markupCreate, because the arrays do not
  // carry their own length.
  markupFree(style->sections, KVO_SECTION_COUNT);
  for (istr& middle : style->sectionMiddle) free(middle);
  markupFree(style->charMarkup, KVO_CHAR_MARKUP_COUNT);
  free(style->forcedBreak);
  freeBands(style->bands);
  if (style->ownsPicStyle) kvoPicStyleFree(style->picStyle);
  markupFree(style->links, KVO_LINKREC_COUNT);
  for (istr& t : style->infoTemplates) free(t);
  cssStyleFree(style->css);
  free(style);
}

int kvoStyleRead(KVOStyle* style, Runway* runway, const prefs* settings) {
  if (!style || !settings) return KVO_ERR_INVALID_ARG;
  // The steps stop at the first error and nothing is rolled back: what was read before it stays in
  // the style.
  int rc = markupLoad(style->charMarkup, settings);
  if (!rc) rc = readSections(style, runway, settings);
  if (!rc) rc = readBands(style, settings);
  if (rc) return rc;
  // The text read is handed over to the style, which frees it later, so it is not freed here.
  if (istr brk = prefsGetIstr(settings, "PARA", "Forced Break")) {
    free(style->forcedBreak);
    style->forcedBreak = brk;
  }
  if (prefsFindSection(settings, "RESET ON")) {
    for (int32_t bit = 0; bit < KVO_RESET_COUNT; bit++) {
      // A name that is absent keeps its bit; one that is present sets or clears it. "Page" given
      // as false clears bit 2, turning 0xFFFFFFFF into 0xFFFFFFFB.
      if (!prefsFindEntry(prefsFindSection(settings, "RESET ON"), kResetNames[bit])) continue;
      if (prefsGetBool(settings, "RESET ON", kResetNames[bit]))
        style->resetOn |= 1u << bit;
      else
        style->resetOn &= ~(1u << bit);
    }
  }
  rc = readLinks(style, settings);
  if (rc) return rc;
  style->columnSpan =
      static_cast<uint8_t>(prefsGetBoolDefault(settings, "TABLE", "Column Span", style->columnSpan) != 0);
  style->rowSpan = static_cast<uint8_t>(prefsGetBoolDefault(settings, "TABLE", "Row Span", style->rowSpan) != 0);
  return 0;
}

int kvoStyleSetMarkup(KVOStyle* style, int32_t index, const ichar* start, const ichar* end, int32_t nesting) {
  if (!style) return KVO_ERR_INVALID_ARG;
  if (index < 0 || index >= KVO_CHAR_MARKUP_COUNT) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Illegal markup index - %d", index);
    return KVO_ERR_RANGE;
  }
  return setRecord(&style->charMarkup[index], start, end, nesting);
}

int kvoStyleSetSectionMiddle(KVOStyle* style, int32_t kind, const ichar* text) {
  if (!style) return KVO_ERR_INVALID_ARG;
  if (!validKind(kind)) return badSection(kind);
  // The copy is made before the old text is freed, so a failed allocation keeps the old middle,
  // and passing in the current middle also works.
  istr copy = istrdupTag(text ? text : u"", "Markup");
  if (!copy) return KVO_ERR_MEMORY;
  free(style->sectionMiddle[kind]);
  style->sectionMiddle[kind] = copy;
  return 0;
}

int kvoStyleSetSectionForce(KVOStyle* style, int32_t kind, int32_t value) {
  if (!style) return KVO_ERR_INVALID_ARG;
  if (!validKind(kind)) return badSection(kind);
  style->sections[kind].forceOutput = value;
  return 0;
}

int kvoStyleSetSectionMarkup(Runway* runway, KVOStyle* style, int32_t kind, const ichar* start, const ichar* end) {
  if (!validKind(kind)) return badSection(kind);
  // The style may be null, in which case just the runway's entity is updated.
  if (style) {
    Markup* record = &style->sections[kind];
    int rc = setRecord(record, start, end, record->nesting);
    if (rc) return rc;
  }
  // These four kinds have an entity in the runway; note that STORYTEXT is called "Text" there. The
  // other kinds end at the next test with the style alone changed.
  const char* entity = kind == KVO_SECTION_HEADLINE    ? "Headline"
                       : kind == KVO_SECTION_CAPTION   ? "Caption"
                       : kind == KVO_SECTION_STORYTEXT ? "Text"
                       : kind == KVO_SECTION_BYLINE    ? "Byline"
                                                       : nullptr;
  if (!runway || !entity) return 0;
  char* s = istrtoUTF8Alloc(start ? start : u"");
  char* e = istrtoUTF8Alloc(end ? end : u"");
  // Either conversion may fail on its own; the entity calls are then skipped, and both texts are
  // still freed below.
  int rc = s && e ? 0 : KVO_ERR_MEMORY;
  int32_t id = entityFindId(runway, entity);
  if (!rc) rc = entitySetMarkup(runway, id, s, e);
  if (!rc) rc = entitySetWrap(runway, id);
  free(s);
  free(e);
  return rc;
}

const ichar* kvoStyleGetSectionText(const KVOStyle* style, int32_t kind, int which) {
  if (!style || !validKind(kind)) return nullptr;
  // A nonzero which asks for the start, 0 for the end. The text belongs to the style, so callers
  // must not free it or keep it across a change to that section.
  return which ? style->sections[kind].start : style->sections[kind].end;
}

int kvoStyleSetForcedBreak(KVOStyle* style, const char* text) {
  if (!style) return KVO_ERR_INVALID_ARG;
  // Copied before the old break is released, so running out of memory leaves the style as it was.
  // Null becomes an empty break.
  istr copy = istrdupc(text ? text : "");
  if (!copy) return KVO_ERR_MEMORY;
  free(style->forcedBreak);
  style->forcedBreak = copy;
  return 0;
}

int kvoStyleSetBands(KVOStyle* style, int32_t count, int32_t normal) {
  if (!style) return KVO_ERR_INVALID_ARG;
  if (count > KVO_MAX_BANDS || count < 1) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Too many font bands - max %d\n", KVO_MAX_BANDS);
    return KVO_ERR_RANGE;
  }
  // The normal band is a 1-based number within the table: with 3 bands, 1 to 3 are accepted and 0
  // or 4 refused. Both checks come before anything is freed, so bad arguments keep the old bands.
  if (normal < 1 || normal > count) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Invalid normal band - %d", normal);
    return KVO_ERR_RANGE;
  }
  freeBands(style->bands);
  // Cleared at once because the allocations below can fail. The style then has no bands, and
  // kvoStyleGetBandCount answers 0 instead of following a freed pointer.
  style->bands = nullptr;
  auto* bands = static_cast<KVOFontBands*>(kvoCalloc(sizeof(KVOFontBands), "FontSizes"));
  if (!bands) return KVO_ERR_MEMORY;
  bands->bands = markupCreate(count);
  if (!bands->bands) {
    free(bands);
    return KVO_ERR_MEMORY;
  }
  for (int32_t i = 0; i < count; i++) bands->bands[i].name = nullptr;
  bands->count = count;
  bands->normal = normal;
  // Attached last, so the style does not hold a table that is only partly set up.
  style->bands = bands;
  return 0;
}

int32_t kvoStyleGetBandCount(const KVOStyle* style) { return style && style->bands ? style->bands->count : 0; }

int kvoStyleSetBand(KVOStyle* style, int32_t band, const ichar* start, const ichar* end, int32_t nesting) {
  if (!style) return KVO_ERR_INVALID_ARG;
  int32_t count = kvoStyleGetBandCount(style);
  // A style without a table has a count of 0, so every band is refused here and the null table is
  // not reached.
  if (band < 1 || band > count) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Illegal band - max %d\n", count);
    return KVO_ERR_RANGE;
  }
  // Band 1 is stored at index 0.
  return setRecord(&style->bands->bands[band - 1], start, end, nesting);
}

void kvoStyleSetOneSizePerWord(KVOStyle* style, uint8_t flag) {
  if (style) style->oneSizePerWord = flag;
}

void kvoStyleSetMarkupFlag(KVOStyle* style, uint8_t flag) {
  if (style) style->markupFlag = flag;
}

uint8_t kvoStyleGetMarkupFlag(const KVOStyle* style) { return style ? style->markupFlag : 0; }

void kvoStyleMarkFontTags(KVOStyle* style) {
  if (style) style->fontTagMark = 1;
}

void kvoStyleSetOutputMap(KVOStyle* style, OutputMap* map) {
  if (style) style->outputMap = map;
}

OutputMap* kvoStyleGetOutputMap(const KVOStyle* style) { return style ? style->outputMap : nullptr; }

void kvoStyleSetCurrentMarkup(KVOStyle* style, int32_t on) {
  if (style) style->markupSwitch = on;
}

void kvoStyleSetOutputSwitch(KVOStyle* style, int32_t on) {
  if (style) style->sectionSwitch = on;
}

void kvoStyleSetOutputFlag(KVOStyle* style) {
  if (style) style->outputFlag = 1;
}

void kvoStyleSetOutputValue(KVOStyle* style, int32_t value) {
  if (style) style->outputValue = value;
}

void kvoStyleSetResetAll(KVOStyle* style) {
  // Sets all 32 bits, as at creation, which undoes whatever "RESET ON" switched off.
  if (style) style->resetOn = 0xFFFFFFFFu;
}

void kvoStyleSetSpans(KVOStyle* style, uint8_t columnSpan, uint8_t rowSpan) {
  if (!style) return;
  style->columnSpan = columnSpan;
  style->rowSpan = rowSpan;
}

void kvoStyleSetHighlightSwitch(KVOStyle* style, uint8_t on) {
  if (style) style->highlightSwitch = on;
}

void kvoStyleSetPicStyle(KVOStyle* style, KVOPicStyle* picStyle) {
  if (!style) return;
  // The old picture style is freed when the style owns it, except when the same pointer is set
  // again, since it stays in use.
  if (style->ownsPicStyle && style->picStyle != picStyle) kvoPicStyleFree(style->picStyle);
  // Ownership ends here even for the same pointer: from now on the caller has to free the picture
  // style, and must keep it alive while this style refers to it.
  style->ownsPicStyle = 0;
  style->picStyle = picStyle;
}

KVOPicStyle* kvoStyleGetPicStyle(const KVOStyle* style) { return style ? style->picStyle : nullptr; }

int kvoStyleSetLinkMarkup(KVOStyle* style, int32_t kind, const ichar* start, const ichar* end, int32_t nesting) {
  if (!style) return KVO_ERR_INVALID_ARG;
  int32_t record = linkRecord(kind);
  if (record < 0) return unknownLink();
  int rc = setRecord(&style->links[record], start, end, nesting);
  // Bookmark sources follow ordinary sources, as they do by default in readLinks, but here the
  // nesting is copied too. Setting the source therefore overwrites bookmark source texts that came
  // from the settings.
  if (!rc && kind == KVO_LINK_SOURCE) rc = setRecord(&style->links[KVO_LINKREC_BOOKMARK_SOURCE], start, end, nesting);
  return rc;
}

int kvoStyleGetLinkMarkup(const KVOStyle* style, int32_t kind, istr* start, istr* end) {
  // Cleared first, so after any failure the caller finds nulls and has nothing to free.
  if (start) *start = nullptr;
  if (end) *end = nullptr;
  if (!style) return KVO_ERR_INVALID_ARG;
  int32_t record = linkRecord(kind);
  if (record < 0) return unknownLink();
  const Markup& m = style->links[record];
  // The caller receives copies and frees them. A side whose pointer is null is not wanted and is
  // not copied; a record without a text yields an empty string.
  istr s = start ? istrdupTag(m.start ? m.start : u"", "Markup") : nullptr;
  istr e = end ? istrdupTag(m.end ? m.end : u"", "Markup") : nullptr;
  // Both copies or neither: if one fails the other is freed, and the outputs stay null.
  if ((start && !s) || (end && !e)) {
    free(s);
    free(e);
    return KVO_ERR_MEMORY;
  }
  if (start) *start = s;
  if (end) *end = e;
  return 0;
}

void kvoSafeFree(void* block) {
  if (block) free(block);
}

void kvoStyleSetParaSpacing(KVOStyle* style, int32_t mode) {
  if (style) style->paraSpacing = mode;
}
