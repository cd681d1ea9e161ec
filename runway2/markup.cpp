// Markup records: tables of owned texts, set from byte texts or istrs, read from and written to
// settings by the character section names.
#include "runway2/markup.h"

#include <cstdlib>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/prefs.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"

namespace {

// Position is the record index, and create, load and save all rely on it, so reordering entries
// would attach settings sections to other records. For example, index 7 is "HIGHLIGHT".
// "IS_RAW_CHAR" (10) and "IS RAW CHAR MARKUP" (30) are separate records.
const char* const kCharNames[MARKUP_CHAR_COUNT] = {
    "BOLD MARKUP",       "ITALIC MARKUP",         "MONO SPACED MARKUP", "SERIF MARKUP",
    "SANS SERIF MARKUP", "SUPER SCRIPT MARKUP",   "SUB SCRIPT MARKUP",  "HIGHLIGHT",
    "COLOUR",            "COLOUR_ID",             "IS_RAW_CHAR",        "CLASS SPAN",
    "FOOTNOTE REFERENCE", "PARA MARKUP",          "TABLE MARKUP",       "ROW MARKUP",
    "CELL MARKUP",       "STORY MARKUP",          "UNDERLINE MARKUP",   "FONT MARKUP",
    "FONT SIZE MARKUP",  "DOC MARKUP",            "TEXT RISE MARKUP",   "TEXT SCALE MARKUP",
    "BULLET LIST",       "LIST ITEM",             "CHARSTYLE_DEFS MARKUP", "CHARSTYLE_USE MARKUP",
    "SEGMENTS MARKUP",   "GALLEY_DEFS MARKUP",    "IS RAW CHAR MARKUP", "HREF MARKUP"};

istr copyOrEmpty(const ichar* text) {
  // A null text becomes an owned empty string, so a null result means only that the copy failed.
  istr out = istrdupTag(text ? text : u"", "Markup");
  if (!out) KVO_SET_ERROR(KVO_ERR_MEMORY, "Markup");
  return out;
}

istr fromBytes(const char* text) {
  istr out = istrdupc(text ? text : "");
  if (!out) KVO_SET_ERROR(KVO_ERR_MEMORY, "Markup");
  return out;
}

// Takes ownership of value and frees the old text, which may be null. value must not be the text
// already in the field, or the field would be left pointing at freed memory.
void replace(istr* field, istr value) {
  free(*field);
  *field = value;
}

}  // namespace

const char* markupCharName(int32_t index) {
  return index >= 0 && index < MARKUP_CHAR_COUNT ? kCharNames[index] : nullptr;
}

Markup* markupCreate(int32_t count) {
  if (count <= 0) return nullptr;
  auto* array = static_cast<Markup*>(kvoCalloc(sizeof(Markup) * static_cast<size_t>(count), "Markup"));
  if (!array) return nullptr;
  for (int32_t i = 0; i < count; i++) {
    array[i].name = markupCharName(i);
    // Only start and end get empty strings; prefix and suffix stay null until markupSet fills
    // them, so readers must accept null there.
    array[i].start = copyOrEmpty(nullptr);
    array[i].end = copyOrEmpty(nullptr);
    if (!array[i].start || !array[i].end) {
      // Records after i are still zeroed, so freeing the whole array is harmless when creation
      // stops halfway.
      markupFree(array, count);
      return nullptr;
    }
  }
  return array;
}

// Only the texts go; name, nesting and the other numbers keep their values.
void markupClear(Markup* record) {
  if (!record) return;
  replace(&record->prefix, nullptr);
  replace(&record->start, nullptr);
  replace(&record->end, nullptr);
  replace(&record->suffix, nullptr);
}

void markupFree(Markup* array, int32_t count) {
  if (!array) return;
  for (int32_t i = 0; i < count; i++) markupClear(&array[i]);
  free(array);
}

// Prefix and suffix are left as they were, unlike in markupSet.
int markupSetC(Markup* record, const char* start, const char* end, int32_t nesting) {
  if (!record) return KVO_ERR_INVALID_ARG;
  istr s = fromBytes(start);
  istr e = fromBytes(end);
  // Both copies exist before the record is touched, so when one fails the other is freed and the
  // old texts stay.
  if (!s || !e) {
    free(s);
    free(e);
    return KVO_ERR_MEMORY;
  }
  replace(&record->start, s);
  replace(&record->end, e);
  record->nesting = nesting;
  return 0;
}

int markupSet(Markup* record, const ichar* start, const ichar* prefix, const ichar* suffix, const ichar* end,
              int32_t nesting) {
  if (!record) return KVO_ERR_INVALID_ARG;
  // Copying everything before the first replace also lets a caller pass the record's own texts as
  // arguments.
  istr s = copyOrEmpty(start);
  istr p = copyOrEmpty(prefix);
  istr x = copyOrEmpty(suffix);
  istr e = copyOrEmpty(end);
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
  record->nesting = nesting;
  return 0;
}

// The array must hold at least MARKUP_CHAR_COUNT records, as no count is passed. Null arguments
// count as nothing to load and give 0, whereas markupSave returns an error for them.
int markupLoad(Markup* array, const prefs* settings) {
  if (!array || !settings) return 0;
  for (int32_t i = 0; i < MARKUP_CHAR_COUNT; i++) {
    const char* section = kCharNames[i];
    istr start = prefsGetIstr(settings, section, "Start");
    // "Start" decides for the whole section: without it, an "End" or "Nesting Level" there is
    // ignored.
    if (!start) continue;
    istr prefix = prefsGetIstr(settings, section, "Prefix");
    istr suffix = prefsGetIstr(settings, section, "Suffix");
    istr end = prefsGetIstr(settings, section, "End");
    int rc = markupSet(&array[i], start, prefix, suffix, end, prefsGetInt(settings, section, "Nesting Level"));
    // markupSet made its own copies, so the loaded texts are released before rc is tested, on
    // success and failure alike.
    free(start);
    free(prefix);
    free(suffix);
    free(end);
    if (rc) return rc;
  }
  return 0;
}

int markupSave(const Markup* array, prefs* settings) {
  if (!array || !settings) return KVO_ERR_INVALID_ARG;
  for (int32_t i = 0; i < MARKUP_CHAR_COUNT; i++) {
    const char* section = kCharNames[i];
    const Markup& m = array[i];
    int rc = prefsSetIstr(settings, section, "Start", m.start ? m.start : u"");
    // Each write runs only if the one before returned 0, so rc keeps the first failure and later
    // sections are not attempted.
    if (!rc) rc = prefsSetIstr(settings, section, "End", m.end ? m.end : u"");
    if (!rc) rc = prefsSetInt(settings, section, "Nesting Level", m.nesting);
    if (rc) return rc;
  }
  return 0;
}
