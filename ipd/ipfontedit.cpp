// Font lists. Entries are cleared when made; everything an entry points at except its font and
// program stream is its own and goes with ipFontListFree.
#include "ipd/ipfontedit.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoMalloc.h"

const char* ipFontStyleName(int style) {
  switch (style) {
    case IP_STYLE_REGULAR: return "Normal";
    case IP_STYLE_BOLD: return "Bold";
    case IP_STYLE_ITALIC: return "Italic";
    case IP_STYLE_BOLD_ITALIC: return "Bold Italic";
    default: return "Unknown";
  }
}

FontListEntry* ipFontListCreate(int32_t count) {
  if (count <= 0) return nullptr;
  return static_cast<FontListEntry*>(kvoCalloc(sizeof(FontListEntry) * static_cast<size_t>(count), "ipFontListCreate"));
}

void ipFontListFree(FontListEntry* list, int32_t count) {
  if (!list) return;
  for (int32_t i = 0; i < count; i++) {
    FontListEntry* e = &list[i];
    kvoBufferFree(e->usedChars);
    free(e->filePath), free(e->family), free(e->subFamily), free(e->displayFamily);
    if (e->tempFile[0] && access(e->tempFile, F_OK) == 0) unlink(e->tempFile);
  }
  free(list);
}

namespace {
int lowerByte(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
}  // namespace

int ipFontListCompare(const FontListEntry* a, const FontListEntry* b) {
  bool ea = !a->name[0], eb = !b->name[0];
  if (ea || eb) return ea == eb ? 0 : ea ? 1 : -1;
  bool da = a->name[0] == '.', db = b->name[0] == '.';
  if (da || db) return da == db ? 0 : da ? 1 : -1;
  const char* x = a->displayName[0] ? a->displayName : a->name;
  const char* y = b->displayName[0] ? b->displayName : b->name;
  for (;; x++, y++) {
    int cx = lowerByte(static_cast<unsigned char>(*x)), cy = lowerByte(static_cast<unsigned char>(*y));
    if (cx != cy || !cx) return cx - cy;
  }
}

void ipFontListSort(FontListEntry* list, int32_t count) {
  if (!list || count < 2) return;
  qsort(list, static_cast<size_t>(count), sizeof(FontListEntry), [](const void* a, const void* b) {
    return ipFontListCompare(static_cast<const FontListEntry*>(a), static_cast<const FontListEntry*>(b));
  });
}

FontListEntry* ipFontListGetEntry(FontListEntry* list, int32_t n) { return list && n >= 0 ? &list[n] : nullptr; }

const char* ipFontListEntryGetPath(const FontListEntry* entry) { return entry ? entry->filePath : nullptr; }
