// Markup records and their settings sections. Records keep their own copies of every text so a
// table can outlive the settings it was read from.
#include "runway2/markup.h"

#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/prefs.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"

const char* const MARKUP_SECTION_NAMES[MARKUP_TABLE_SIZE] = {
    "BOLD MARKUP",      "ITALIC MARKUP",       "MONO SPACED MARKUP",    "SERIF MARKUP",
    "SANS SERIF MARKUP", "SUPER SCRIPT MARKUP", "SUB SCRIPT MARKUP",     "HIGHLIGHT",
    "COLOUR",           "COLOUR_ID",           "IS_RAW_CHAR",           "CLASS SPAN",
    "FOOTNOTE REFERENCE", "PARA MARKUP",       "TABLE MARKUP",          "ROW MARKUP",
    "CELL MARKUP",      "STORY MARKUP",        "UNDERLINE MARKUP",      "FONT MARKUP",
    "FONT SIZE MARKUP", "DOC MARKUP",          "TEXT RISE MARKUP",      "TEXT SCALE MARKUP",
    "BULLET LIST",      "LIST ITEM",           "CHARSTYLE_DEFS MARKUP", "CHARSTYLE_USE MARKUP",
    "SEGMENTS MARKUP",  "GALLEY_DEFS MARKUP",  "IS RAW CHAR MARKUP",    "HREF MARKUP",
};

namespace {

istr emptyText() { return static_cast<istr>(kvoCalloc(sizeof(ichar), "Markup")); }

// A copy of text, or an empty text for null; null when memory runs out.
istr copyText(const ichar* text) {
  if (!text) return emptyText();
  size_t n = istrlen(text);
  istr out = static_cast<istr>(kvoMalloc((n + 1) * sizeof(ichar), "Markup"));
  if (out) memcpy(out, text, (n + 1) * sizeof(ichar));
  return out;
}

void replace(istr* slot, istr text) {
  free(*slot);
  *slot = text;
}

}  // namespace

Markup* markupCreate(int32_t count) {
  if (count < 0) count = 0;
  Markup* records = static_cast<Markup*>(kvoCalloc(static_cast<size_t>(count ? count : 1) * sizeof(Markup), "Markup"));
  if (!records) return nullptr;
  for (int32_t i = 0; i < count; ++i) {
    records[i].name = i < MARKUP_TABLE_SIZE ? MARKUP_SECTION_NAMES[i] : nullptr;
    records[i].start = emptyText();
    records[i].end = emptyText();
    if (!records[i].start || !records[i].end) {
      markupFree(records, i + 1);
      return nullptr;
    }
  }
  return records;
}

void markupClear(Markup* record) {
  if (!record) return;
  replace(&record->prefix, nullptr);
  replace(&record->start, nullptr);
  replace(&record->end, nullptr);
  replace(&record->suffix, nullptr);
}

void markupFree(Markup* records, int32_t count) {
  if (!records) return;
  for (int32_t i = 0; i < count; ++i) markupClear(&records[i]);
  free(records);
}

int markupSetC(Markup* record, const char* start, const char* end, int32_t level) {
  if (!record) return 0;
  istr s = start ? istrdupc(start) : emptyText();
  istr e = end ? istrdupc(end) : emptyText();
  if (!s || !e) {
    free(s);
    free(e);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Markup");
    return KVO_ERR_MEMORY;
  }
  replace(&record->start, s);
  replace(&record->end, e);
  record->nestingLevel = level;
  return 0;
}

int markupSet(Markup* record, const ichar* start, const ichar* prefix, const ichar* suffix, const ichar* end,
              int32_t level) {
  if (!record) return 0;
  istr s = copyText(start), p = copyText(prefix), x = copyText(suffix), e = copyText(end);
  if (!s || !p || !x || !e) {
    free(s);
    free(p);
    free(x);
    free(e);
    return KVO_ERR_MEMORY;
  }
  replace(&record->start, s);
  replace(&record->prefix, p);
  replace(&record->suffix, x);
  replace(&record->end, e);
  record->nestingLevel = level;
  return 0;
}

int markupLoad(Markup* records, const prefs* settings) {
  if (!records || !settings) return 0;
  for (int32_t i = 0; i < MARKUP_TABLE_SIZE; ++i) {
    const PrefsSection* section = prefsFindSection(settings, MARKUP_SECTION_NAMES[i]);
    if (!section) continue;
    const PrefsEntry* start = prefsFindEntry(section, "Start");
    if (!start) continue;
    const PrefsEntry* prefix = prefsFindEntry(section, "Prefix");
    const PrefsEntry* suffix = prefsFindEntry(section, "Suffix");
    const PrefsEntry* end = prefsFindEntry(section, "End");
    int level = prefsGetInt(settings, MARKUP_SECTION_NAMES[i], "Nesting Level");
    int rc = markupSet(&records[i], start->value, prefix ? prefix->value : nullptr, suffix ? suffix->value : nullptr,
                       end ? end->value : nullptr, level);
    if (rc) return rc;
  }
  return 0;
}

int markupSave(const Markup* records, prefs* settings) {
  if (!records || !settings) return 0;
  static const ichar kEmpty[1] = {0};
  for (int32_t i = 0; i < MARKUP_TABLE_SIZE; ++i) {
    const char* name = MARKUP_SECTION_NAMES[i];
    if (int rc = prefsSetIstr(settings, name, "Start", records[i].start ? records[i].start : kEmpty)) return rc;
    if (int rc = prefsSetIstr(settings, name, "End", records[i].end ? records[i].end : kEmpty)) return rc;
    if (int rc = prefsSetInt(settings, name, "Nesting Level", records[i].nestingLevel)) return rc;
  }
  return 0;
}
