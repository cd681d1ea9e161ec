// Font lists. Entries are cleared when made; everything an entry points at except its font and
// program stream is its own and goes with ipFontListFree.
#include "ipd/ipfontedit.h"

#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"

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

namespace {

// Fonts recorded before the recording stops at the end of a page.
constexpr int32_t kMaxRecordedFonts = 250;
// Form XObjects nested inside each other, at most.
constexpr int kMaxFormDepth = 32;

IPObj* lookup(IPDict* dict, const char* key, int type) {
  if (!dict) return nullptr;
  int before = kvoErrorCode();
  IPObj* v = ipDictGet(dict, key, type);
  if (!before) kvoClearError();
  return v && v->type == type ? v : nullptr;
}

const char* nameOf(IPDict* dict, const char* key) {
  IPObj* v = lookup(dict, key, IP_NAME);
  return v ? ipNameGetStr(v->u.name) : nullptr;
}

IPStream* descriptorProgram(IPDict* font, bool* hasFontFile2 = nullptr) {
  IPObj* fd = lookup(font, "FontDescriptor", IP_DICT);
  if (!fd) return nullptr;
  for (const char* key : {"FontFile2", "FontFile3", "FontFile"}) {
    IPObj* v = lookup(fd->u.dict, key, IP_STREAM);
    if (v) {
      if (hasFontFile2) *hasFontFile2 = !strcmp(key, "FontFile2");
      return v->u.stream;
    }
  }
  return nullptr;
}

struct Recorder {
  IPDoc* doc;
  std::vector<FontListEntry> entries;
  std::set<const void*> visited;
  int32_t type3Count = 0;
};

void record(Recorder* r, IPDict* font) {
  if (!font || !r->visited.insert(font).second) return;
  FontListEntry e{};
  const char* name = nameOf(font, "BaseFont");
  if (!name) {
    // A string BaseFont is taken as the name.
    IPObj* s = lookup(font, "BaseFont", IP_STRING);
    uint32_t len = 0;
    const uint8_t* bytes = s ? ipObjGetString(s, &len) : nullptr;
    if (bytes) snprintf(e.name, sizeof e.name, "%.*s", static_cast<int>(len), reinterpret_cast<const char*>(bytes));
    else if ((name = nameOf(font, "Name"))) snprintf(e.name, sizeof e.name, "%s", name);
    else snprintf(e.name, sizeof e.name, "type3Font%d", r->type3Count++);
  } else {
    snprintf(e.name, sizeof e.name, "%s", name);
  }
  e.fontDict = font;
  e.fontProgram = ipFontDictGetProgram(r->doc, font);
  for (const FontListEntry& old : r->entries)
    if (!strcmp(old.name, e.name) && old.fontDict == font && old.fontProgram == e.fontProgram) return;
  r->entries.push_back(e);
}

void walkResources(Recorder* r, IPDict* resources, IPDict* pageDict, int depth);

void walkForms(Recorder* r, IPDict* resources, int depth) {
  IPObj* xobjects = lookup(resources, "XObject", IP_DICT);
  if (!xobjects || depth >= kMaxFormDepth || !r->visited.insert(xobjects->u.dict).second) return;
  for (IPDictEntry* x = ipDictFirstEntry(xobjects->u.dict); x; x = ipDictNextEntry(x)) {
    IPObj* v = &x->value;
    IPObj* resolved = v->type == IP_REF ? ipDictGet(xobjects->u.dict, x->key, IP_STREAM) : v;
    kvoClearError();
    if (!resolved || resolved->type != IP_STREAM) continue;
    IPDict* sd = ipStreamGetDict(resolved->u.stream);
    if (!sd || !r->visited.insert(sd).second) continue;
    const char* subtype = nameOf(sd, "Subtype");
    if (!subtype || strcmp(subtype, "Form")) continue;
    IPObj* res = lookup(sd, "Resources", IP_DICT);
    if (res) walkResources(r, res->u.dict, nullptr, depth + 1);
  }
}

void walkResources(Recorder* r, IPDict* resources, IPDict* pageDict, int depth) {
  IPObj* fonts = lookup(resources, "Font", IP_DICT);
  if (fonts) {
    if (r->visited.insert(fonts->u.dict).second) {
      for (IPDictEntry* f = ipDictFirstEntry(fonts->u.dict); f; f = ipDictNextEntry(f)) {
        IPDict* font = ipObjGetDictResolved(r->doc, &f->value);
        kvoClearError();
        record(r, font);
      }
    }
  } else if (pageDict) {
    // Without a Font dictionary the page's ancestors' resources are walked.
    IPObj* parent = lookup(pageDict, "Parent", IP_DICT);
    for (int up = 0; parent && up < kMaxFormDepth; up++) {
      IPObj* res = lookup(parent->u.dict, "Resources", IP_DICT);
      if (res) walkResources(r, res->u.dict, nullptr, depth + 1);
      parent = lookup(parent->u.dict, "Parent", IP_DICT);
    }
  }
  walkForms(r, resources, depth);
}

}  // namespace

IPStream* ipFontDictGetProgram(IPDoc* doc, IPDict* font) {
  if (IPStream* s = descriptorProgram(font)) return s;
  IPObj* kids = lookup(font, "DescendantFonts", IP_ARRAY);
  if (!kids || ipArrayGetCount(kids->u.array) != 1) return nullptr;
  IPDict* cid = ipObjGetDictResolved(doc, ipArrayGet(kids->u.array, 0));
  kvoClearError();
  return cid ? descriptorProgram(cid) : nullptr;
}

FontListEntry* ipDocCollectFonts(IPDoc* doc, int32_t* count) {
  *count = 0;
  if (!doc) return nullptr;
  Recorder r;
  r.doc = doc;
  int32_t pages = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < pages && static_cast<int32_t>(r.entries.size()) <= kMaxRecordedFonts; i++) {
    IPDict* page = ipDocGetPageDict(doc, i);
    if (!page) {
      kvoClearError();
      continue;
    }
    IPObj* res = lookup(page, "Resources", IP_DICT);
    if (res) walkResources(&r, res->u.dict, page, 0);
    else {
      IPObj* parent = lookup(page, "Parent", IP_DICT);
      for (int up = 0; parent && up < kMaxFormDepth; up++) {
        IPObj* pres = lookup(parent->u.dict, "Resources", IP_DICT);
        if (pres) {
          walkResources(&r, pres->u.dict, nullptr, 0);
          break;
        }
        parent = lookup(parent->u.dict, "Parent", IP_DICT);
      }
    }
  }
  if (r.entries.empty()) return nullptr;
  FontListEntry* list = ipFontListCreate(static_cast<int32_t>(r.entries.size()));
  if (!list) return nullptr;
  memcpy(list, r.entries.data(), sizeof(FontListEntry) * r.entries.size());
  *count = static_cast<int32_t>(r.entries.size());
  ipFontListSort(list, *count);
  return list;
}

const char* ipFontListGetTypeName(FontListEntry* list, int32_t n) {
  FontListEntry* e = ipFontListGetEntry(list, n);
  if (!e || !e->fontDict) return "Error occured";
  IPDict* d = e->fontDict;
  const char* subtype = nameOf(d, "Subtype");
  IPObj* fd = lookup(d, "FontDescriptor", IP_DICT);
  IPObj* ff3 = fd ? lookup(fd->u.dict, "FontFile3", IP_STREAM) : nullptr;
  bool fontFile2 = false;
  const char* s = subtype;
  if (ff3) {
    IPDict* sd = ipStreamGetDict(ff3->u.stream);
    const char* sub3 = sd ? nameOf(sd, "Subtype") : nullptr;
    if (sub3 && !(subtype && !strcmp(subtype, "TrueType"))) s = sub3;
  } else {
    if (!ipDictFindEntry(d, ipNameFromStr("Subtype"))) return "Error occured";
    fontFile2 = fd && lookup(fd->u.dict, "FontFile2", IP_STREAM);
  }
  if (!lookup(d, "BaseFont", IP_NAME) && lookup(d, "CharProcs", IP_DICT)) return "Type 3";
  if (!s) return "Unknown font type";
  if (strcmp(s, "Type0")) {
    if (!strcmp(s, "CIDFontType2")) return "Truetype (CID)";
    if (!strcmp(s, "Type1") || !strcmp(s, "MMType1")) return "Type 1";
    if (!strcmp(s, "TrueType") || fontFile2) return "Truetype";
    if (!strcmp(s, "Type1C")) return "Type 1 compact";
    if (!strcmp(s, "Type3")) return "Type 3";
    return "Unknown font type";
  }
  IPObj* kids = lookup(d, "DescendantFonts", IP_ARRAY);
  if (!kids || ipArrayGetCount(kids->u.array) < 1) return "Error occured";
  IPDict* cid = ipObjGetDictResolved(ipDictGetDoc(d), ipArrayGet(kids->u.array, 0));
  kvoClearError();
  const char* cs = cid ? nameOf(cid, "Subtype") : nullptr;
  if (!cs) return "Error occured";
  if (!strcmp(cs, "CIDFontType0")) return "Type 1 (CID)";
  if (!strcmp(cs, "CIDFontType2")) return "Truetype (CID)";
  return "Unknown font type";
}
