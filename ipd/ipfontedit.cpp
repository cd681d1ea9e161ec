// Font lists. Entries are cleared when made; everything an entry points at except its font and
// program stream is its own and goes with ipFontListFree.
#include "ipd/ipfontedit.h"

#include <iconv.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include <algorithm>
#include <cctype>
#include <string>

#include "global/appshell.h"
#include "global/file.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/icharconv.h"
#include "ipd/ipd.h"
#include "ipd/ipdiscfont.h"
#include "ipd/ipfontfix.h"
#include "ipd/ipfreetype.h"
#include "ipd/iptype1ccid.h"
#include "ipd/ipvisual.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include "ipd/ipcidfont.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipcmap.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipobjarray.h"
#include "ipd/ippage.h"
#include "ipd/iptype1.h"
#include "ipd/iptype3.h"
#include "ipd/ipfontembed.h"
#include "ipd/ipglyph.h"
#include "ipd/iprawfont.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstring.h"
#include "ipd/ipttoutline.h"
#include "ipd/iptype1cparse.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"

// The result is a string constant and never null: a value outside the four styles gives "Unknown".
const char* ipFontStyleName(int style) {
  switch (style) {
    case IP_STYLE_REGULAR: return "Normal";
    case IP_STYLE_BOLD: return "Bold";
    case IP_STYLE_ITALIC: return "Italic";
    case IP_STYLE_BOLD_ITALIC: return "Bold Italic";
    default: return "Unknown";
  }
}

// Null when no hook is set. The users of this pointer load it once into a local and test and call
// that copy, so a hook cleared from another thread in between cannot turn into a call through
// null.
std::atomic<IPFontNameHook> ipFontNameHook{nullptr};

// Runs the hook over the name array of each entry, which it may rewrite in place, and adds up what
// it returns. A sum of 0 is taken as "nothing renamed" and leaves the order alone.
int ipFontListApplyNameHook(FontListEntry* list, int32_t count) {
  IPFontNameHook rename = ipFontNameHook.load();
  if (!rename || !list) return 0;
  int replaced = 0;
  for (int32_t i = 0; i < count; i++) {
    replaced += rename(list[i].name);
    // The hook writes into a fixed array, so the last byte is forced to zero before anything else
    // reads the name as a string.
    list[i].name[sizeof list[i].name - 1] = 0;
  }
  // The order depends on the names, so renamed entries must be sorted again. Entries move when
  // that happens: an index or entry pointer taken before this call may then stand for another
  // font.
  if (replaced && count > 1) ipFontListSort(list, count);
  return replaced;
}

// Cleared memory matters here: null pointers and an empty tempFile let ipFontListFree work on a
// list that was only partly filled. A count of zero or less gives null, as does failed memory.
FontListEntry* ipFontListCreate(int32_t count) {
  if (count <= 0) return nullptr;
  return static_cast<FontListEntry*>(kvoCalloc(sizeof(FontListEntry) * static_cast<size_t>(count), "ipFontListCreate"));
}

// The count must be the one the list was made with. The list does not store its length, so with a
// smaller count the strings and buffers of the remaining entries are lost.
void ipFontListFree(FontListEntry* list, int32_t count) {
  if (!list) return;
  for (int32_t i = 0; i < count; i++) {
    FontListEntry* e = &list[i];
    kvoBufferFree(e->usedChars);
    free(e->filePath), free(e->family), free(e->subFamily), free(e->displayFamily);
    // tempFile is an array inside the entry, so an empty string, not null, means there is no file.
    // The access test passes over a file that has already gone.
    if (e->tempFile[0] && access(e->tempFile, F_OK) == 0) unlink(e->tempFile);
  }
  free(list);
}

namespace {
// Folds ASCII letters and nothing else, so the order does not depend on the locale: 'A' (65)
// becomes 97, while a byte above 127 stays as it is.
int lowerByte(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
}  // namespace

// Sorts in three groups: ordinary names first, then names that begin with a dot, then empty names.
// Within the first group the display name counts, or the plain name when no display name is set,
// without regard to ASCII case.
int ipFontListCompare(const FontListEntry* a, const FontListEntry* b) {
  bool ea = !a->name[0], eb = !b->name[0];
  if (ea || eb) return ea == eb ? 0 : ea ? 1 : -1;
  bool da = a->name[0] == '.', db = b->name[0] == '.';
  // Two dotted names compare as equal whatever follows the dot, so their order among themselves is
  // not fixed.
  if (da || db) return da == db ? 0 : da ? 1 : -1;
  const char* x = a->displayName[0] ? a->displayName : a->name;
  const char* y = b->displayName[0] ? b->displayName : b->name;
  // Stops at the first difference or at the common end. The closing zero is smaller than any other
  // byte, so "Arial" comes before "Arial Bold". The bytes are read as unsigned to keep those above
  // 127 after the ASCII ones.
  for (;; x++, y++) {
    int cx = lowerByte(static_cast<unsigned char>(*x)), cy = lowerByte(static_cast<unsigned char>(*y));
    if (cx != cy || !cx) return cx - cy;
  }
}

// qsort moves whole entries, so pointers into the list, including names returned by the accessors,
// refer to other fonts afterwards. It is also not stable: entries that compare as equal may end in
// any order.
void ipFontListSort(FontListEntry* list, int32_t count) {
  if (!list || count < 2) return;
  qsort(list, static_cast<size_t>(count), sizeof(FontListEntry), [](const void* a, const void* b) {
    return ipFontListCompare(static_cast<const FontListEntry*>(a), static_cast<const FontListEntry*>(b));
  });
}

// There is no upper bound test, because the list does not know its length. The caller must keep n
// below the count; the accessors built on this function inherit that duty.
FontListEntry* ipFontListGetEntry(FontListEntry* list, int32_t n) { return list && n >= 0 ? &list[n] : nullptr; }

const char* ipFontListEntryGetPath(const FontListEntry* entry) { return entry ? entry->filePath : nullptr; }

namespace {

// Fonts recorded before the recording stops at the end of a page.
constexpr int32_t kMaxRecordedFonts = 250;
// Form XObjects nested inside each other, at most.
constexpr int kMaxFormDepth = 32;



// Declared ahead because walkForms and walkResources call each other: resources hold forms, and a
// form brings resources of its own.
void walkResources(IPFontRecorder* r, IPDict* resources, IPDict* pageDict, int depth);

// Walks the forms named in a resource dictionary and passes the resources of each to walkResources
// one level deeper. The visited set of the recorder holds XObject, stream, Font and font
// dictionaries alike, which ends cycles and keeps shared dictionaries from being walked again.
void walkForms(IPFontRecorder* r, IPDict* resources, int depth) {
  IPObj* xobjects = ipdm::typed(resources, "XObject", IP_DICT);
  // The depth is tested before the insert, so a dictionary met too deep is not marked as visited
  // and can still be walked when a shallower path leads to it.
  if (!xobjects || depth >= kMaxFormDepth || !r->visited.insert(xobjects->u.dict).second) return;
  for (IPDictEntry* x = ipDictFirstEntry(xobjects->u.dict); x; x = ipDictNextEntry(x)) {
    IPObj* v = &x->value;
    // A reference is looked up through its dictionary and a direct value is used as it stands. A
    // reference that cannot be read is skipped, and its error is cleared so that one broken object
    // does not end the walk.
    IPObj* resolved = v->type == IP_REF ? ipDictGet(xobjects->u.dict, x->key, IP_STREAM) : v;
    kvoClearError();
    if (!resolved || resolved->type != IP_STREAM) continue;
    IPDict* sd = ipStreamGetDict(resolved->u.stream);
    if (!sd || !r->visited.insert(sd).second) continue;
    const char* subtype = ipdm::nameOf(sd, "Subtype");
    if (!subtype || strcmp(subtype, "Form")) continue;
    // A form without resources of its own adds nothing here. The null page dictionary passed down
    // keeps a form from climbing to the ancestors of a page.
    IPObj* res = ipdm::typed(sd, "Resources", IP_DICT);
    if (res) walkResources(r, res->u.dict, nullptr, depth + 1);
  }
}

void walkResources(IPFontRecorder* r, IPDict* resources, IPDict* pageDict, int depth) {
  IPObj* fonts = ipdm::typed(resources, "Font", IP_DICT);
  if (fonts) {
    // A Font dictionary that was seen before is not read again, but the forms of this resource
    // dictionary are still walked below.
    if (r->visited.insert(fonts->u.dict).second) {
      for (IPDictEntry* f = ipDictFirstEntry(fonts->u.dict); f; f = ipDictNextEntry(f)) {
        IPDict* font = ipObjGetDictResolved(r->doc, &f->value);
        kvoClearError();
        // No given name and no text are passed, so the entry starts without used characters. The
        // insert keeps a font that several Font dictionaries share from being recorded again on
        // this path.
        if (font && r->visited.insert(font).second) ipFontListRecordFont(r, nullptr, font, nullptr);
        kvoClearError();
      }
    }
  } else if (pageDict) {
    // Without a Font dictionary the page's ancestors' resources are walked.
    IPObj* parent = ipdm::typed(pageDict, "Parent", IP_DICT);
    // The bound also ends the climb when the Parent links form a loop. Unlike walkPage, this climb
    // does not stop at the first ancestor with resources but walks those of each one it passes.
    for (int up = 0; parent && up < kMaxFormDepth; up++) {
      IPObj* res = ipdm::typed(parent->u.dict, "Resources", IP_DICT);
      if (res) walkResources(r, res->u.dict, nullptr, depth + 1);
      parent = ipdm::typed(parent->u.dict, "Parent", IP_DICT);
    }
  }
  walkForms(r, resources, depth);
}

}  // namespace

IPStream* ipFontDictGetProgram(IPDoc* doc, IPDict* font) { return ipFontProgramStream(doc, font); }

namespace {

// Resources are inherited in the page tree: the page's own dictionary is used, or else that of the
// nearest ancestor that has one, and the climb ends there. As in walkResources, the step limit
// guards against looping Parent links.
void walkPage(IPFontRecorder* r, IPDict* page) {
  IPObj* res = ipdm::typed(page, "Resources", IP_DICT);
  if (res) {
    walkResources(r, res->u.dict, page, 0);
    return;
  }
  IPObj* parent = ipdm::typed(page, "Parent", IP_DICT);
  for (int up = 0; parent && up < kMaxFormDepth; up++) {
    IPObj* pres = ipdm::typed(parent->u.dict, "Resources", IP_DICT);
    if (pres) {
      walkResources(r, pres->u.dict, nullptr, 0);
      return;
    }
    parent = ipdm::typed(parent->u.dict, "Parent", IP_DICT);
  }
}

// Scans the buffer as a packed array of usedCharCount records. Only the code is compared, not the
// font stored beside it.
bool hasUsedChar(const FontListEntry* e, uint32_t code) {
  const auto* chars = e->usedChars ? reinterpret_cast<const IPUsedChar*>(kvoBufferGetData(e->usedChars)) : nullptr;
  for (int32_t i = 0; chars && i < e->usedCharCount; i++)
    if (chars[i].code == code) return true;
  return false;
}

}  // namespace

// Adds the codes of a text object that the entry does not hold yet, each with the font of the text
// that first showed it. Anything but a text object with codes is accepted and does nothing. On an
// error the codes added so far stay in the entry.
int ipFontListRecordUsedChars(FontListEntry* e, IPVis* text) {
  if (!e || !text || text->type != IP_VIS_TEXT || !text->u.text.codes) return 0;
  const CodeString* codes = text->u.text.codes;
  for (int32_t i = 0; i < codes->count; i++) {
    const uint32_t code = codes->chars[i].code;
    if (hasUsedChar(e, code)) continue;
    // The buffer is made with the first new code, so an entry that never met text keeps a null
    // pointer, which ipFontListLoadICharArray takes as "no characters".
    if (!e->usedChars && !(e->usedChars = kvoBufferCreateX())) return KVO_ERR_MEMORY;
    const IPUsedChar rec{code, text->u.text.font};
    if (int rc = kvoBufferAppend(e->usedChars, &rec, sizeof rec)) return rc;
    // Counted only after the append has succeeded, so the count never promises a record that is
    // not in the buffer.
    e->usedCharCount++;
  }
  return 0;
}

// Finds a name for the font, looks for an entry that already stands for it, and otherwise adds
// one. The name comes from BaseFont, then Name, then the given name, and last from a running
// number. It can change the document, because names may be written back into the font dictionary.
int ipFontListRecordFont(IPFontRecorder* r, const char* givenName, IPDict* font, IPVis* text) {
  if (!r || !font) return 0;
  FontListEntry e{};
  // A string BaseFont becomes a name.
  if (IPObj* s = ipdm::typed(font, "BaseFont", IP_STRING)) {
    uint32_t len = 0;
    const uint8_t* bytes = ipObjGetString(s, &len);
    // A string object carries its own length, so the bytes are copied by length. The conversion
    // through c_str then ends the name at the first zero byte.
    const std::string text(bytes ? reinterpret_cast<const char*>(bytes) : "", bytes ? len : 0);
    if (int rc = ipdm::putName(font, "BaseFont", text.c_str())) return rc;
  }
  const char* name = ipdm::nameOf(font, "BaseFont");
  if (!name) name = ipdm::nameOf(font, "Name");
  if (name) {
    snprintf(e.name, sizeof e.name, "%s", name);
  } else if (givenName && *givenName) {
    snprintf(e.name, sizeof e.name, "%s", givenName);
  } else {
    // The made-up name is written into the dictionary as Name, so a later look at the same font
    // reads it back instead of drawing a new number.
    snprintf(e.name, sizeof e.name, "type3Font%d", r->type3Count++);
    if (int rc = ipdm::putName(font, "Name", e.name)) return rc;
  }
  // Name, dictionary and program together identify an entry. When all three agree, only the codes
  // of the text are added to the old entry.
  e.fontDict = font;
  e.fontProgram = ipFontDictGetProgram(r->doc, font);
  for (FontListEntry& old : r->entries)
    if (!strcmp(old.name, e.name) && old.fontDict == font && old.fontProgram == e.fontProgram)
      return ipFontListRecordUsedChars(&old, text);
  // The font of the text is taken when it was made from this very dictionary. Otherwise a font is
  // loaded only if the recorder asks for it; without that the entry keeps the null set by its
  // initialiser.
  if (text && text->type == IP_VIS_TEXT && text->u.text.font && text->u.text.font->fontDict == font)
    e.font = text->u.text.font;
  else if (r->loadFonts)
    e.font = ipFontFromDict(r->doc, font, nullptr);
  // A font whose dictionary cannot be read stays in the list (without a font object) so that
  // the list shows every font the pages name.
  kvoClearError();
  // The name passes through three steps, each working on the result of the one before: decoding of
  // a legacy name, the substitution hook, then the rename hook. snprintf cuts a result that is too
  // long for the array.
  std::string local;
  if (ipFontDecodeLegacyName(e.name, &local)) snprintf(e.name, sizeof e.name, "%s", local.c_str());
  if (IPFontNameSubstHook hook = ipFontGetNameSubstHook()) {
    char renamed[128];
    if (hook(e.name, renamed, sizeof renamed)) snprintf(e.name, sizeof e.name, "%s", renamed);
  }
  if (IPFontNameHook rename = ipFontNameHook.load()) {
    rename(e.name);
    e.name[sizeof e.name - 1] = 0;
  }
  // The entry is copied into the list, which may have to move its storage, so pointers to entries
  // taken before this line are stale. The codes are then recorded in the stored copy.
  r->entries.push_back(e);
  return ipFontListRecordUsedChars(&r->entries.back(), text);
}

// Walks the resource pages first and the pages of the document after them, into one recorder.
// Since the visited set is kept throughout, a font dictionary found on a resource page is not
// recorded a second time when a page names it too.
int ipDocRecordFonts(IPDoc* doc, IPFontRecorder* r) {
  if (!doc || !r) return 0;
  r->doc = doc;
  kvoProgressMessage(ipGetProgress(), 0, "");
  kvoClearError();
  for (int32_t k = 0; k < doc->resourcePageCount; k++) {
    IPPage* rp = doc->resourcePages ? doc->resourcePages[k] : nullptr;
    if (rp && rp->dict) walkPage(r, rp->dict);
    // This works because the document's pages have not been walked yet: what the recorder holds
    // now came from the resource pages, or was there before the call.
    for (FontListEntry& e : r->entries) e.fromResourcePage = 1;
  }
  const int32_t pages = ipDocGetPageCount(doc);
  // The limit is tested between pages, so the page that passes it is still finished. With 240
  // entries and a page that adds 30, the loop ends at 270; exactly 250 entries still let the next
  // page in.
  for (int32_t i = 0; i < pages && static_cast<int32_t>(r->entries.size()) <= kMaxRecordedFonts; i++) {
    kvoProgressMessage(ipGetProgress(), 0, ipGStrTranslate("Recording fonts from page %d / %d"), i + 1, pages);
    kvoProgressSetPercent(ipGetProgress(), static_cast<float>(i), static_cast<float>(pages));
    kvoClearError();
    IPDict* page = ipDocGetPageDict(doc, i);
    // A page that cannot be read is left out and its error dropped, so the fonts of the remaining
    // pages are still found.
    if (!page) {
      kvoClearError();
      continue;
    }
    walkPage(r, page);
  }
  return 0;
}

// The recorder grows a vector, and this function turns it into a sorted plain array for the
// caller, who releases it with ipFontListFree and the same count. Null with a count of 0 means no
// document, no fonts or no memory.
FontListEntry* ipDocCollectFonts(IPDoc* doc, int32_t* count) {
  *count = 0;
  if (!doc) return nullptr;
  IPFontRecorder r;
  ipDocRecordFonts(doc, &r);
  if (r.entries.empty()) return nullptr;
  FontListEntry* list = ipFontListCreate(static_cast<int32_t>(r.entries.size()));
  if (!list) {
    // The vector frees the entries but not the buffers they point at, so these are released by
    // hand when no list can take them over.
    for (FontListEntry& e : r.entries) kvoBufferFree(e.usedChars);
    return nullptr;
  }
  // The bytes of the entries are copied, and with them the ownership of the used-character
  // buffers. An entry must therefore stay a plain structure: a destructor that freed its members
  // would leave the new list with dead pointers once the recorder goes.
  memcpy(list, r.entries.data(), sizeof(FontListEntry) * r.entries.size());
  *count = static_cast<int32_t>(r.entries.size());
  ipFontListSort(list, *count);
  return list;
}

// Gives the caller a copy to free, so it outlives the list and later recording. Null with a count
// of 0 stands for no entry, no recorded characters or no memory.
IPUsedChar* ipFontListLoadICharArray(FontListEntry* list, int32_t n, int32_t* count) {
  if (count) *count = 0;
  FontListEntry* e = ipFontListGetEntry(list, n);
  if (!e || !e->usedChars || e->usedCharCount <= 0) return nullptr;
  const size_t bytes = sizeof(IPUsedChar) * static_cast<size_t>(e->usedCharCount);
  auto* copy = static_cast<IPUsedChar*>(kvoMalloc(bytes, "ipFontListLoadICharArray"));
  if (!copy) return nullptr;
  memcpy(copy, kvoBufferGetData(e->usedChars), bytes);
  if (count) *count = e->usedCharCount;
  return copy;
}

// ---- accessors ----

const char* ipDocFontListGetName(FontListEntry* list, int32_t n) {
  // The name lies inside the entry itself: after a sort the pointer shows the name of whatever
  // entry moved there, and it ends with the list. A missing list or a negative index gives an
  // empty string, not null.
  FontListEntry* e = ipFontListGetEntry(list, n);
  return e ? e->name : "";
}

IPFont* ipFontListGetFont(FontListEntry* list, int32_t n) {
  FontListEntry* e = ipFontListGetEntry(list, n);
  return e ? e->font : nullptr;
}

// The list is only tested for null; nothing is read from it, and the result depends on the name
// alone.
char* ipFontListNameToUTF8(FontListEntry* list, int32_t /*count*/, const char16_t* name) {
  if (!list || !name) return nullptr;
  return istrtoUTF8Alloc(name);
}

// Works out the family name on the first call, keeps it in the entry and hands out a fresh copy,
// which the caller must free.
char* ipFontListGetFamilyName(FontListEntry* list, int32_t n) {
  FontListEntry* e = ipFontListGetEntry(list, n);
  if (!e) return nullptr;
  if (!e->family) {
    char display[256], family[256];
    ipFontMakeDisplayName(e->font, display, sizeof display, e->name, family, sizeof family, 1, e->displayFamily);
    e->family = static_cast<char*>(kvoCalloc(128, "ipFontListGetFamilyName"));
    if (!e->family) return nullptr;
    // The working buffer holds 256 bytes and the stored name 128, so a longer family name is cut
    // to 127 bytes. The copy below has the same size and loses nothing more.
    snprintf(e->family, 128, "%.127s", family);
  }
  char* copy = static_cast<char*>(kvoCalloc(128, "ipFontListGetFamilyName2"));
  if (copy) snprintf(copy, 128, "%s", e->family);
  return copy;
}

// The result belongs to the entry and must not be freed, unlike that of ipFontListGetFamilyName.
// It is worked out once: after the first success the family argument of later calls has no effect.
const char* ipFontListGetSubFamilyName(FontListEntry* list, int32_t n, const char* family) {
  FontListEntry* e = ipFontListGetEntry(list, n);
  if (!e) return nullptr;
  if (!e->subFamily) {
    char* own = nullptr;
    // The family is the caller's, else the one kept in the entry, else a copy made here. Only that
    // copy is held in own, so the free below does not touch a string that belongs to someone else.
    if (!family) family = e->family ? e->family : (own = ipFontListGetFamilyName(list, n));
    e->subFamily = ipFontComputeFamilyName(e->name, family);
    free(own);
  }
  return e->subFamily;
}

// The name of the font program, or a fixed message when there is none to ask. The result is never
// null and must not be freed. Type 1 and CFF programs are asked first, while the other kinds go by
// FontName in the font descriptor.
const char* ipFontListGetProgramName(FontListEntry* list, int32_t n) {
  FontListEntry* e = ipFontListGetEntry(list, n);
  RawFontStruct* raw = e && e->font ? ipFontGetRawFont(e->font) : nullptr;
  kvoClearError();
  if (!raw) return "Error occured";
  switch (raw->kind) {
    case IP_RAW_TYPE1:
    case IP_RAW_TYPE1C:
    case IP_RAW_CIDCFF:
      // A program without a name of its own falls through to the descriptor.
      if (raw->program && raw->program->fontName) return raw->program->fontName;
      [[fallthrough]];
    case 1:
    case IP_RAW_TYPE3:
    case IP_RAW_TRUETYPE:
    case IP_RAW_CIDTRUETYPE: {
      // The program's dictionary is the font descriptor (of the descendant for Type 0 fonts).
      IPDict* fd = ipdm::probeDict(e->fontDict, "FontDescriptor");
      // e->font can be used without a test, because raw is null when the entry has no font. A Type
      // 0 font keeps its descriptor in the descendant, which is why that is tried second.
      if (!fd && e->font->descendant) fd = ipdm::probeDict(e->font->descendant, "FontDescriptor");
      if (raw->kind == IP_RAW_TYPE3 && raw->programDict) fd = raw->programDict;
      const char* name = fd ? ipdm::probeName(fd, "FontName") : nullptr;
      return name ? name : "";
    }
    case IP_RAW_UNIFONT: return "Kestu unicode font";
    default: return "Unknown font type";
  }
}

// A font that was replaced by a substitute counts as not embedded, whatever its dictionary says.
bool ipFontListIsEmbedded(FontListEntry* list, int32_t n) {
  FontListEntry* e = ipFontListGetEntry(list, n);
  if (!e || !e->fontDict || (e->font && e->font->substituted)) return false;
  return ipFontIsEmbeddedDict(ipDictGetDoc(e->fontDict), e->fontDict);
}

bool ipFontListHasCMap(FontListEntry* list, int32_t n) {
  FontListEntry* e = ipFontListGetEntry(list, n);
  return e && e->font && e->font->toUnicode;
}

// Builds the whole array of mappable characters to learn its length and frees it again, so this is
// costly; ipFontListGetCharCount keeps the result.
int32_t ipFontGetMappableCount(IPFont* font) {
  if (!font || !ipFontGetRawFont(font)) {
    kvoClearError();
    return 0;
  }
  int32_t count = 0;
  free(ipFontGetMappableChars(font, &count));
  return count;
}

// Uses the slot count of a TrueType program when it has one, else the number of mappable
// characters, else the glyph count of the FreeType face. The last two are kept in the entry. Since
// 0 stands for "not known yet", a font that comes out as 0 is worked out again on each call.
int32_t ipFontListGetCharCount(FontListEntry* list, int32_t n) {
  FontListEntry* e = ipFontListGetEntry(list, n);
  if (!e) return 0;
  if (e->mappableCount) return e->mappableCount;
  RawFontStruct* raw = e->font ? ipFontGetRawFont(e->font) : nullptr;
  kvoClearError();
  if (raw && (raw->kind == IP_RAW_TRUETYPE || raw->kind == IP_RAW_CIDTRUETYPE) && raw->tt.slotCount)
    return raw->tt.slotCount;
  e->mappableCount = ipFontGetMappableCount(e->font);
  if (!e->mappableCount && e->font) {
    auto* face = static_cast<FT_Face>(ipFTGetFontFace(ipDictGetDoc(e->fontDict), e->font));
    kvoClearError();
    if (face) e->mappableCount = static_cast<int32_t>(face->num_glyphs);
  }
  return e->mappableCount;
}

// Finds the n-th distinct name by counting runs of equal neighbours, so equal names must stand
// next to each other. With the names A, A, B the run number goes 0, 0, 1, and n = 1 gives the
// third entry. Null when there are fewer names.
FontListEntry* ipFontListGetNthName(FontListEntry* list, int32_t count, int32_t n) {
  if (!list || n < 0) return nullptr;
  int32_t run = -1;
  for (int32_t i = 0; i < count; i++) {
    if (i == 0 || strcmp(list[i].name, list[i - 1].name) != 0) run++;
    if (run == n) return &list[i];
  }
  return nullptr;
}

// Derives the type from the dictionaries alone, so no font needs to be loaded. The results are
// fixed strings, and the error and unknown cases have texts of their own.
const char* ipFontListGetTypeName(FontListEntry* list, int32_t n) {
  FontListEntry* e = ipFontListGetEntry(list, n);
  if (!e || !e->fontDict) return "Error occured";
  IPDict* d = e->fontDict;
  const char* subtype = ipdm::nameOf(d, "Subtype");
  IPObj* fd = ipdm::typed(d, "FontDescriptor", IP_DICT);
  IPObj* ff3 = fd ? ipdm::typed(fd->u.dict, "FontFile3", IP_STREAM) : nullptr;
  bool fontFile2 = false;
  const char* s = subtype;
  if (ff3) {
    IPDict* sd = ipStreamGetDict(ff3->u.stream);
    const char* sub3 = sd ? ipdm::nameOf(sd, "Subtype") : nullptr;
    // The subtype of a FontFile3 program is more exact than that of the font: Type1 with a Type1C
    // program is shown as "Type 1 compact". A font that calls itself TrueType keeps that.
    if (sub3 && !(subtype && !strcmp(subtype, "TrueType"))) s = sub3;
  } else {
    if (!ipDictFindEntry(d, ipNameFromStr("Subtype"))) return "Error occured";
    fontFile2 = fd && ipdm::typed(fd->u.dict, "FontFile2", IP_STREAM);
  }
  // Glyph procedures without a BaseFont name mark a Type 3 font, whatever its Subtype says, so
  // this comes before the subtype is looked at.
  if (!ipdm::typed(d, "BaseFont", IP_NAME) && ipdm::typed(d, "CharProcs", IP_DICT)) return "Type 3";
  if (!s) return "Unknown font type";
  if (strcmp(s, "Type0")) {
    if (!strcmp(s, "CIDFontType2")) return "Truetype (CID)";
    if (!strcmp(s, "Type1") || !strcmp(s, "MMType1")) return "Type 1";
    // A FontFile2 program decides only for subtypes not matched above: a font marked Type1 is
    // still reported as "Type 1" even with such a program.
    if (!strcmp(s, "TrueType") || fontFile2) return "Truetype";
    if (!strcmp(s, "Type1C")) return "Type 1 compact";
    if (!strcmp(s, "Type3")) return "Type 3";
    return "Unknown font type";
  }
  // A Type 0 font is only a wrapper. Its first descendant tells whether the glyphs are Type 1 or
  // TrueType outlines.
  IPObj* kids = ipdm::typed(d, "DescendantFonts", IP_ARRAY);
  if (!kids || ipArrayGetCount(kids->u.array) < 1) return "Error occured";
  IPDict* cid = ipObjGetDictResolved(ipDictGetDoc(d), ipArrayGet(kids->u.array, 0));
  kvoClearError();
  const char* cs = cid ? ipdm::nameOf(cid, "Subtype") : nullptr;
  if (!cs) return "Error occured";
  if (!strcmp(cs, "CIDFontType0")) return "Type 1 (CID)";
  if (!strcmp(cs, "CIDFontType2")) return "Truetype (CID)";
  return "Unknown font type";
}

// ---- loading font files into a document ----

namespace {

// Font files are big-endian. The casts come before the shifts because a plain byte is promoted to
// int, where a first byte of 0x80 or more would not fit after a shift by 24.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Appends the highest byte first, the counterpart of be32: 0x00010203 goes out as 00 01 02 03.
void put32(std::string* s, uint32_t v) {
  for (int k = 3; k >= 0; k--) s->push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// Appends to out, so the caller must pass an empty string. An empty file is reported just like one
// that cannot be opened, which spares the callers a test for length 0.
bool readWhole(const char* path, std::string* out) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    IP_ERRF(5, "'%s'", path);
    return false;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  fclose(f);
  if (out->empty()) {
    IP_ERRF(5, "'%s'", path);
    return false;
  }
  return true;
}

IPObj* ref(IPObj* v, IPDict* d) { return ipObjSetRef(ipDictGetRef(d), v); }

// Looks in the CMap folder first, and takes it only if the file can be read there. The install
// folder's path is returned without such a test, so a missing file shows up when it is opened.
// Without an install folder the bare name is left, relative to the current directory.
std::string kestuFolderFile(const char* name) {
  const char* cmaps = ipGetCMapFolder();
  if (cmaps && *cmaps) {
    std::string p = std::string(cmaps) + "/" + name;
    if (access(p.c_str(), R_OK) == 0) return p;
  }
  char install[1024];
  if (getInstallFolder(install, sizeof install) == 0) return std::string(install) + "/fonts/" + name;
  kvoClearError();
  return name;
}

}  // namespace

// The flag wins over the name, even over a null name. Otherwise the name is searched in lower case
// for parts of known symbol font names: "ZapfDingbats" contains "dingbats" and gives true. tolower
// needs the unsigned cast, since a negative char is outside its range.
bool ipFontIsSymbolName(const char* name, bool symbolic) {
  if (symbolic) return true;
  if (!name) return false;
  std::string l(name);
  for (char& c : l) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return l.find("wingdings") != std::string::npos || l.find("webdings") != std::string::npos ||
         l.find("symbol") != std::string::npos || l.find("dingbats") != std::string::npos;
}

// Cuts one face out of a collection as a font file that stands alone: the 12-byte header and the
// 16-byte table records are copied, then the tables are packed behind them with new offsets. On an
// error out may hold part of the result and must not be used.
int ipExtractCollectionFace(const uint8_t* data, size_t length, int32_t face, std::string* out) {
  const int64_t dir = ipTTCSeekFace(data, length, face);
  if (dir < 0) return KVO_ERR_RANGE;
  const size_t d = static_cast<size_t>(dir);
  if (d + 12 > length) {
    IP_ERRF(KVO_ERR_RANGE, "Array index '%d'", face);
    return KVO_ERR_RANGE;
  }
  const uint16_t count = be16(data + d + 4);
  // The table count comes from the file, so the whole directory is checked to lie inside the data
  // before any record is read.
  if (d + 12 + 16 * static_cast<size_t>(count) > length) {
    IP_ERRF(KVO_ERR_RANGE, "Array index '%d'", face);
    return KVO_ERR_RANGE;
  }
  out->clear();
  out->append(reinterpret_cast<const char*>(data + d), 12);
  // The first table starts right after the directory. With two tables that is 12 + 32 = 44; if the
  // first is 10 bytes long it is padded to 12 and the second starts at 56.
  size_t at = 12 + 16 * static_cast<size_t>(count);
  std::string body;
  for (uint16_t i = 0; i < count; i++) {
    const uint8_t* r = data + d + 12 + 16 * i;
    const uint32_t off = be32(r + 8), len = be32(r + 12);
    // The offset is tested first, so length - off cannot wrap. Adding off and len as 32-bit
    // numbers instead could overflow and let a bad record pass.
    if (off > length || len > length - off) {
      IP_ERRF(KVO_ERR_RANGE, "Array index '%d'", face);
      return KVO_ERR_RANGE;
    }
    // Tag and checksum are kept as they are, and the next four bytes, the old offset, are
    // replaced. The new offset has to be written before the table joins body, as body's size is
    // then still the table's start.
    out->append(reinterpret_cast<const char*>(r), 8);
    put32(out, static_cast<uint32_t>(at + body.size()));
    put32(out, len);
    body.append(reinterpret_cast<const char*>(data + off), len);
    while (body.size() % 4) body.push_back('\0');
  }
  out->append(body);
  return 0;
}

// Writes a ToUnicode CMap that maps each two-byte code to the Unicode value of the same number. A
// null font name is taken as empty.
std::string ipIdentityToUnicodeCMap(const char* fontName) {
  std::string name = fontName ? fontName : "";
  // The name is written after a slash as a PostScript name, which a blank would end.
  for (char& c : name)
    if (c == ' ') c = '-';
  std::string s = ipGStrTranslate(
      "/CIDInit /ProcSet findresource begin\n\n12 dict begin\n\nbegincmap\n\n/CIDSystemInfo 3 dict dup begin\n"
      "  /Registry (Adobe) def\n  /Ordering (Identity) def\n  /Supplement 0 def\nend def\n\n/CMapName /");
  s += name + "-UCS";
  s += " def\n/CMapVersion 10.001 def\n/CMapType 2 def\n/WMode 0 def\n\n1 begincodespacerange\n  <0000> <FFFF>\n"
       "endcodespacerange\n\n";
  // One range per high byte: a range may not cross its last byte; at most 100 a section.
  char line[64];
  // The 256 high bytes go out in sections of 100, 100 and 56, each with its own count. For the
  // high byte 0x41 the line reads <4100> <41FF> <4100>.
  for (int start = 0; start < 256; start += 100) {
    const int n = start + 100 <= 256 ? 100 : 256 - start;
    snprintf(line, sizeof line, "%d beginbfrange\n", n);
    s += line;
    for (int hi = start; hi < start + n; hi++) {
      snprintf(line, sizeof line, "<%02X00> <%02XFF> <%02X00>\n", hi, hi, hi);
      s += line;
    }
    s += "endbfrange\n\n";
  }
  s += ipGStrTranslate("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n\n%%EndResource\n%%EOF\n");
  return s;
}

// A nonzero isPath takes name as a path as it stands; otherwise it is a file looked up by
// kestuFolderFile. name must not be null, as it goes straight into a std::string. Null is returned
// when the file is missing or empty.
IPStream* ipDocEmbedFileStream(IPDoc* doc, const char* name, int isPath) {
  const std::string path = isPath ? std::string(name) : kestuFolderFile(name);
  std::string data;
  if (!readWhole(path.c_str(), &data)) return nullptr;
  return ipDocStreamFromBytes(doc, data.data(), data.size(), "ipDocEmbedFileStream");
}

// Loads the font of an entry when it is first needed and returns its dictionary. The loader reads
// path, name and face from the entry through list and index, so the cleared request needs nothing
// more than the document and the subset setting.
IPDict* ipFontListLoadEntry(FontListEntry* list, int32_t n, IPDoc* doc) {
  if (!list || n < 0 || !doc) return nullptr;
  if (!list[n].font) {
    IPFontLoadRequest req{};
    req.doc = doc;
    req.list = list;
    req.index = n;
    req.subset = ipGetSubsetFonts();
    IPFont* f = ipLoadFontFileFont(&req);
    if (!f) return nullptr;
    list[n].font = f;
  }
  return ipFontGetDict(list[n].font);
}

// A face other than 0 makes sense only in a collection; for face 0 the path has to tell. The match
// may lie anywhere in the path, and ipLoadFontFileFont allows for a false one by going on with the
// whole file.
bool ipFontIsCollection(const char* path, int32_t face) {
  return face != 0 || (path && (strstr(path, ".ttc") || strstr(path, ".TTC")));
}

// Writes one face of a collection to a new temporary file. outPath must have room for 512 bytes,
// the size given to kvoTmpName. The file then belongs to the caller, who has to see to its
// removal, as ipLoadFontFileFont does with ipDocAddTempFile.
int extractTruetypeCollectionFont(char* outPath, const char* collectionPath, int32_t face) {
  if (!outPath || !collectionPath) {
    IP_ERR(KVO_ERR_INVALID_ARG, "extractTruetypeCollectionFont");
    return KVO_ERR_INVALID_ARG;
  }
  outPath[0] = 0;
  std::string file, cut;
  if (!readWhole(collectionPath, &file)) return kvoErrorCode() ? kvoErrorCode() : 5;
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  if (ipFontFileFormat(bytes, file.size()) != IP_FONTFILE_COLLECTION) {
    IP_ERRF(KVO_ERR_RANGE, "Array index '%d'", face);
    return KVO_ERR_RANGE;
  }
  if (int rc = ipExtractCollectionFace(bytes, file.size(), face, &cut)) return rc;
  if (int rc = kvoTmpName(outPath, 512)) return rc;
  FILE* f = fopen(outPath, "wb");
  const bool ok = f && fwrite(cut.data(), 1, cut.size(), f) == cut.size();
  // Buffered bytes may reach the disk only at fclose, so a failed close counts as a failed write.
  // The partial file is then removed and the path emptied.
  if (f && fclose(f) != 0) f = nullptr;
  if (!ok || !f) {
    IP_ERRF(22, "Write failed on '%s'", outPath);
    remove(outPath);
    outPath[0] = 0;
    return 22;
  }
  return 0;
}

// Puts the identity CMap into a temporary file and returns its path. The caller frees the string,
// not the file, which has been handed to the document.
char* ipType0FontCreateToUnicodeFile(IPDoc* doc, const char* fontName) {
  auto* path = static_cast<char*>(kvoCalloc(512, "ipType0FontCreateToUnicodeFile"));
  if (!path) return nullptr;
  if (kvoTmpName(path, 512) != 0) {
    free(path);
    return nullptr;
  }
  // Registered before the file is written, so the document knows of it even when the write fails
  // halfway.
  ipDocAddTempFile(doc, path);
  const std::string text = ipIdentityToUnicodeCMap(fontName);
  FILE* f = fopen(path, "wb");
  const bool ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
  if ((f && fclose(f) != 0) || !ok) {
    IP_ERRF(22, "Write failed on '%s'", path);
    free(path);
    return nullptr;
  }
  return path;
}

int ipFontDescriptorSetDefaults(IPDoc* doc, IPFont* font, IPDict* descriptor, const char* name, const KVORect* box) {
  if (!doc || !descriptor || !name) {
    IP_ERR(KVO_ERR_INVALID_ARG, "ipFontDescriptorSetDefaults");
    return KVO_ERR_INVALID_ARG;
  }
  IPObj v;
  const bool symbolic = ipFontIsSymbolName(name, font && font->symbolic);
  int rc = ipdm::put(descriptor, "Type", ipObjSetName("FontDescriptor", &v));
  if (!rc) rc = ipdm::put(descriptor, "FontName", ipObjSetName(name, &v));
  // In PDF the flag value 4 means symbolic and 32 nonsymbolic; exactly one of the two is to be
  // set.
  if (!rc) rc = ipdm::putInt(descriptor, "Flags", symbolic ? 4 : 32);
  if (!rc) rc = ipdm::putReal(descriptor, "ItalicAngle", ipFontIsItalic(nullptr, nullptr, name) ? 1.0f : 0.0f);
  if (!rc) rc = ipdm::putInt(descriptor, "Ascent", 845);
  if (!rc) rc = ipdm::putInt(descriptor, "Descent", -250);
  if (!rc) rc = ipdm::putInt(descriptor, "CapHeight", 623);
  if (!rc) rc = ipdm::putInt(descriptor, "StemV", 156);
  if (rc) return rc;
  IPArray* bbox = ipArrayCreate(doc, 0);
  if (!bbox) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  // The box counts only if it has a positive width and height, with y growing upwards. A null or
  // empty box gives the fixed values. The array is in the PDF order left, bottom, right, top, and
  // fractions are cut off.
  const bool given = box && box->right > box->left && box->top > box->bottom;
  const int32_t values[4] = {given ? static_cast<int32_t>(box->left) : -124, given ? static_cast<int32_t>(box->bottom) : -250,
                             given ? static_cast<int32_t>(box->right) : 1247, given ? static_cast<int32_t>(box->top) : 845};
  for (int32_t value : values)
    if (int err = ipArrayAppend(bbox, ipObjSetInt(value, &v))) return err;
  return ipdm::put(descriptor, "FontBBox", ipObjSetArray(bbox, &v));
}

// Takes the metrics of the font being replaced over the defaults, so it has to run after
// ipFontDescriptorSetDefaults. A key that is missing or has the wrong type leaves the default
// standing. No old font or no old descriptor is not an error.
int ipFontDescriptorCopyMetrics(IPDict* descriptor, const IPFont* oldFont) {
  IPDict* old = oldFont && oldFont->fontDict ? ipdm::probeDict(oldFont->fontDict, "FontDescriptor") : nullptr;
  if (!descriptor || !old) return 0;
  IPObj* flags = ipdm::probe(old, "Flags");
  if (flags && flags->type == IP_INT)
    if (int rc = ipdm::put(descriptor, "Flags", flags)) return rc;
  for (const char* key : {"ItalicAngle", "Ascent", "Descent", "CapHeight", "StemV"}) {
    IPObj* n = ipdm::probe(old, key);
    if (n && (n->type == IP_INT || n->type == IP_REAL))
      if (int rc = ipdm::put(descriptor, key, n)) return rc;
  }
  IPObj* box = ipdm::probe(old, "FontBBox");
  if (box && box->type == IP_ARRAY) return ipdm::put(descriptor, "FontBBox", box);
  return 0;
}

// First code for a simple font's Widths: the old font's when its range is to be kept, else the
// lowest code with a glyph. Glyph 0 is the missing-glyph shape and does not count. With no raw
// font or no glyph the answer is 32.
int32_t ipFontFirstGlyphCode(IPFont* font, const IPFont* oldFont, int useOldRange) {
  if (useOldRange && oldFont) return oldFont->firstChar;
  RawFontStruct* raw = font ? font->rawFont : nullptr;
  const char* name = font && font->fontDict ? ipdm::probeName(font->fontDict, "BaseFont") : nullptr;
  for (int c = 0; raw && c < 256; c++)
    if (ipTTGlyphForCode(font, raw, static_cast<uint32_t>(c), name) > 0) return c;
  return 32;
}

// The mirror of ipFontFirstGlyphCode, searching down from 255. If neither finds a glyph the range
// is 32 to 255, so last is still not below first.
int32_t ipFontLastGlyphCode(IPFont* font, const IPFont* oldFont, int useOldRange) {
  if (useOldRange && oldFont) return oldFont->lastChar;
  RawFontStruct* raw = font ? font->rawFont : nullptr;
  const char* name = font && font->fontDict ? ipdm::probeName(font->fontDict, "BaseFont") : nullptr;
  for (int c = 255; raw && c >= 0; c--)
    if (ipTTGlyphForCode(font, raw, static_cast<uint32_t>(c), name) > 0) return c;
  return 255;
}

// The lowest code with a real glyph name, for fonts whose own program names the codes. With no
// names at all both this and ipFontLastNamedCode give 0, a range of one code.
int32_t ipFontFirstNamedCode(const IPFont* font) {
  for (int c = 0; font && c < 256; c++)
    if (font->glyphNames[c] && strcmp(font->glyphNames[c], ".notdef") != 0) return c;
  return 0;
}

// Tests for null alone, not for ".notdef"; the loader has already turned such names into null when
// it calls this.
int32_t ipFontLastNamedCode(const IPFont* font) {
  for (int c = 255; font && c >= 0; c--)
    if (font->glyphNames[c]) return c;
  return 0;
}

// Returns one record per code from first to last, for the caller to free. The widths come from the
// old font's Widths array when there is one and the encoding is not kept, else from the advances
// of the new program. An empty range gives null.
IPFontWidth* ipFontBuildWidths(IPDoc* doc, IPFont* font, const IPFont* oldFont, int32_t first, int32_t last,
                               int32_t glyphLimit, int keepEncoding) {
  (void)doc;
  if (!font || last < first) return nullptr;
  const int32_t count = last - first + 1;
  auto* out = static_cast<IPFontWidth*>(kvoCalloc(sizeof(IPFontWidth) * static_cast<size_t>(count), "ipFontBuildWidths"));
  if (!out) return nullptr;
  IPArray* oldWidths = oldFont && oldFont->fontDict ? ipdm::probeArray(oldFont->fontDict, "Widths") : nullptr;
  if (oldFont && !keepEncoding && oldWidths) {
    // The old font's widths, in order, over the codes both ranges share.
    int32_t oldFirst = 0, oldLast = 0;
    IPObj* fc = ipdm::probe(oldFont->fontDict, "FirstChar");
    IPObj* lc = ipdm::probe(oldFont->fontDict, "LastChar");
    if (fc && fc->type == IP_INT) oldFirst = fc->u.i;
    if (lc && lc->type == IP_INT) oldLast = lc->u.i;
    int32_t i = 0;
    // Widths is indexed from the old FirstChar: with an old FirstChar of 32, code 40 is at index
    // 8. Records not filled here stay zero from the cleared allocation.
    for (int32_t c = std::max(first, oldFirst); c <= std::min(last, oldLast); c++, i++) {
      float w = 0;
      ipdm::number(ipArrayGet(oldWidths, c - oldFirst), &w);
      out[i] = IPFontWidth{c, w, nullptr};
    }
    return out;
  }
  const char* name = font->fontDict ? ipdm::probeName(font->fontDict, "BaseFont") : nullptr;
  RawFontStruct* raw = font->rawFont;
  for (int32_t i = 0; i < count; i++) {
    const int32_t c = first + i;
    const int32_t g = raw ? ipTTGlyphForCode(font, raw, static_cast<uint32_t>(c), name) : -1;
    // A code without a usable glyph gets 500, half the 1000-unit em of PDF widths. Glyph 0 is
    // accepted here, so an unmapped code may get the width of the missing-glyph shape.
    const float w = raw && g >= 0 && g < glyphLimit ? ipTTAdvance(&raw->tt, g) : 500.0f;
    out[i] = IPFontWidth{c, w, nullptr};
  }
  return out;
}

// Wraps a font in a Type 0 font with Identity-H encoding and one CID font below it. The CFF and
// TrueType paths share the dictionaries but differ in the ToUnicode map, the program and the
// widths. The font needs a dictionary with BaseFont, and TrueType also a raw font. Null means
// failure.
IPDict* ipFontConvertToCIDFont(IPDoc* doc, IPFont* font, const char* fileName, int cff, KVORect* fontBox, int noCache,
                               int cidArg, const uint16_t* codes, int32_t codeCount, float* scale) {
  (void)cidArg;
  if (!doc || !font || !font->fontDict) {
    IP_ERR(KVO_ERR_INVALID_ARG, "ipFontConvertToCIDFont");
    return nullptr;
  }
  const char* base = ipdm::probeName(font->fontDict, "BaseFont");
  if (!base) {
    IP_ERR(KVO_ERR_MISSING_KEY, "/BaseFont missing from font dict");
    return nullptr;
  }
  RawFontStruct* raw = font->rawFont;
  if (!raw && !cff) {
    IP_ERR(26, "Font has no raw Font");
    return nullptr;
  }
  IPObj v;
  IPDict* type0 = ipDocNewDictObj(doc);
  IPDict* cid = ipDictCreate(doc);
  if (!type0 || !cid) return nullptr;
  ipdm::put(type0, "Type", ipObjSetName("Font", &v));
  ipdm::put(type0, "Subtype", ipObjSetName("Type0", &v));
  ipdm::put(type0, "BaseFont", ipObjSetName(base, &v));
  ipdm::put(type0, "Encoding", ipObjSetName("Identity-H", &v));
  IPStream* tu = nullptr;
  // The CFF path writes an identity map for this font, and the TrueType path embeds a ready-made
  // map file. The path string is freed here, while the temporary file stays with the document.
  if (cff) {
    char* tuPath = ipType0FontCreateToUnicodeFile(doc, base);
    tu = tuPath ? ipDocEmbedFileStream(doc, tuPath, 1) : nullptr;
    free(tuPath);
  } else {
    tu = ipDocEmbedFileStream(doc, "kestu-winansii", 0);
  }
  if (!tu) return nullptr;
  ipdm::put(type0, "ToUnicode", ipObjSetRef(ipDictGetRef(tu->dict), &v));
  IPObj* descriptor = ipdm::probeQuiet(font->fontDict, "FontDescriptor");
  IPDict* fd = descriptor && descriptor->type == IP_DICT ? descriptor->u.dict : nullptr;
  // A font that is already of Type 0 has no descriptor of its own, so the one of its first
  // descendant is used.
  if (!fd) {
    IPArray* kids = ipdm::probeQuietArray(font->fontDict, "DescendantFonts");
    IPObj* kid = kids && ipArrayGetCount(kids) > 0 ? ipArrayGet(kids, 0) : nullptr;
    if (kid && kid->type == IP_REF) kid = ipDocGetObj(doc, kid->u.ref);
    if (kid && kid->type == IP_DICT) fd = ipdm::probeQuietDict(kid->u.dict, "FontDescriptor");
  }
  // The CFF path changes the descriptor below. With noCache a copy is changed, and the dictionary
  // of the given font stays as it was.
  if (fd && noCache) {
    IPDict* copy = ipDictDup(fd);
    fd = copy ? ipDocAddDictObj(doc, copy) : nullptr;
  }
  if (!fd) return nullptr;
  ipdm::put(cid, "Type", ipObjSetName("Font", &v));
  ipdm::put(cid, "Subtype", ipObjSetName(cff ? "CIDFontType0" : "CIDFontType2", &v));
  ipdm::put(cid, "BaseFont", ipObjSetName(base, &v));
  ipdm::put(cid, "FontDescriptor", ref(&v, fd));
  if (cff) {
    // The descriptor's CFF program becomes a CID-keyed one whose CIDs are the codes.
    IPObj* program = ipdm::probeQuiet(fd, "FontFile3");
    if (!program || program->type != IP_STREAM) {
      IP_ERR(KVO_ERR_MISSING_KEY, "/FontFile3 missing from font descriptor");
      return nullptr;
    }
    IPStream* made = ipFontConvertToType1CID(doc, font, program->u.stream, fileName, cid, fontBox, scale, codes,
                                             codeCount, -1);
    if (!made) return nullptr;
    ipdm::put(fd, "FontFile3", ipObjSetRef(ipDictGetRef(made->dict), &v));
    // FontFile3 now holds the converted program, so an older FontFile entry is dropped; a
    // descriptor is to name one program.
    ipdm::remove(fd, "FontFile");
  }
  IPDict* info = ipDictCreate(doc);
  // Registry and Ordering must agree with Identity-H above: Adobe-Identity says that the CIDs
  // follow no character collection.
  IPSTRING* adobe = ipStringCreate(doc->arena, "Adobe", 5);
  IPSTRING* identity = ipStringCreate(doc->arena, "Identity", 8);
  if (!info || !adobe || !identity) return nullptr;
  ipdm::put(info, "Registry", ipObjSetString(adobe, &v));
  ipdm::put(info, "Ordering", ipObjSetString(identity, &v));
  ipdm::putInt(info, "Supplement", 0);
  ipDictPutDict(cid, "CIDSystemInfo", info);
  // The CFF font is complete here. What follows builds a glyph map and widths that apply to
  // TrueType outlines.
  if (cff) {
    IPArray* kids = ipArrayCreate(doc, 0);
    if (!kids || ipArrayAppend(kids, ipObjSetDict(cid, &v))) return nullptr;
    ipdm::put(type0, "DescendantFonts", ipObjSetArray(kids, &v));
    return type0;
  }
  // This changes the raw font that was passed in, not a copy, so the caller finds it as a CID
  // TrueType font afterwards.
  raw->kind = IP_RAW_CIDTRUETYPE;
  if (int rc = ipFontAddCidToGIDMap(doc, cid, raw)) return (void)rc, nullptr;
  // Widths by CID from the map just written.
  std::vector<int32_t> widths;
  IPObj* map = ipdm::probeQuiet(cid, "CIDToGIDMap");
  size_t n = 0;
  uint8_t* m = map && map->type == IP_STREAM ? loadFontToBuffer(map->u.stream, &n) : nullptr;
  // The map holds two bytes per CID, high byte first, so the CID is i / 2: the bytes 00 00 00 24
  // give CID 0 no glyph and CID 1 glyph 36. An odd last byte is ignored.
  for (size_t i = 0; m && i + 1 < n; i += 2) {
    const int32_t g = be16(m + i);
    const int32_t advance = g > 0 && g < raw->tt.numGlyphs ? static_cast<int32_t>(ipTTAdvance(&raw->tt, g)) : 0;
    // A real glyph with no advance gets a special mark, because a plain 0 already stands for a CID
    // without a glyph.
    widths.push_back(g > 0 && g < raw->tt.numGlyphs && advance == 0 ? IP_CID_ZERO_WIDTH : advance);
  }
  free(m);
  // One more entry closes the list, so there is a width to pass on even when no map could be read.
  widths.push_back(0);
  if (ipCIDFontWriteWidths(doc, cid, widths.data(), static_cast<int32_t>(widths.size()), 1000) != 0) return nullptr;
  IPArray* kids = ipArrayCreate(doc, 0);
  if (!kids || ipArrayAppend(kids, ipObjSetDict(cid, &v))) return nullptr;
  ipdm::put(type0, "DescendantFonts", ipObjSetArray(kids, &v));
  return type0;
}

namespace {

// The PostScript name (name table record 6) of a TrueType or OpenType program, or empty when it
// has none that PDF can use as a name.
std::string postScriptName(const std::string& program, RawFontStruct* raw) {
  const TTTableEntry* t = raw ? ipTTFindTable(&raw->tt, "name") : nullptr;
  // The table header takes 6 bytes, and the whole table must lie inside the file before a byte of
  // it is read.
  if (!t || t->length < 6 || static_cast<size_t>(t->offset) + t->length > program.size()) return "";
  const size_t base = t->offset, end = base + t->length;
  // Reads past the table give 0xFFFFFFFF, a value no 16-bit field can have, so a cut-off table is
  // told from real data.
  auto u16 = [&](size_t at) -> uint32_t {
    return at + 2 <= end ? static_cast<uint32_t>(static_cast<uint8_t>(program[at]) << 8 | static_cast<uint8_t>(program[at + 1]))
                         : 0xFFFFFFFFu;
  };
  const uint32_t count = u16(base + 2), storage = u16(base + 4);
  if (count == 0xFFFFFFFFu || storage == 0xFFFFFFFFu) return "";
  for (uint32_t r = 0; r < count; r++) {
    // Records of 12 bytes follow the 6-byte header, so record 2 starts at base + 30. The offset is
    // the last field of a record: if it can be read, the fields before it could be read too.
    const size_t at = base + 6 + 12 * static_cast<size_t>(r);
    const uint32_t platform = u16(at), id = u16(at + 6), length = u16(at + 8), offset = u16(at + 10);
    if (offset == 0xFFFFFFFFu || id != 6 || length == 0) continue;
    const size_t from = base + storage + offset;
    if (from + length > end) continue;
    // Platforms 0 and 3 store the name in two-byte units and the others in single bytes.
    const bool wide = platform == 0 || platform == 3;
    std::string out;
    for (size_t k = 0; k < length; k += wide ? 2 : 1) {
      if (wide && k + 1 >= length) break;
      unsigned c = wide ? u16(from + k) : static_cast<uint8_t>(program[from + k]);
      // One blank, control, non-ASCII or PDF delimiter character rejects the whole record, and the
      // next one is tried. The range test must come first: strchr would also find a zero, at the
      // end of its string.
      if (c < 33 || c > 126 || strchr("[](){}<>/%", static_cast<int>(c))) {
        out.clear();
        break;
      }
      out += static_cast<char>(c);
    }
    if (!out.empty() && out.size() <= 127) return out;
  }
  return "";
}

}  // namespace

// Makes a document font from a font file, named by a list entry or by a path. It settles name and
// face, reads the program, embeds it with a descriptor, and builds either a Type 0 font or a
// simple font with Widths. The result is read back through ipFontFromDict. Null means failure.
IPFont* ipLoadFontFileFont(IPFontLoadRequest* req) {
  if (!req || !req->doc) return nullptr;
  IPDoc* doc = req->doc;
  FontListEntry* entry = req->list ? &req->list[req->index] : nullptr;
  std::string path, name;
  int32_t face = req->face;
  bool symbolic = false;
  if (entry) {
    // An entry that has its font gives it back at once. With noCache a new font is made each time,
    // and the entry is left unchanged at the end.
    if (entry->font && !req->noCache) return entry->font;
    if (!entry->filePath) return nullptr;
    path = entry->filePath;
    name = entry->name;
    // The entry's own face replaces the one in the request.
    face = entry->faceIndex;
    symbolic = entry->symbolic != 0;
  } else if (req->path) {
    path = req->path;
    // A replacement takes its name and its symbol flag from the old font; without an old font the
    // file itself is asked for its full name.
    if (req->oldFont) {
      const char* base = ipdm::probeName(req->oldFont->fontDict, "BaseFont");
      if (base) name = base;
      symbolic = req->oldFont->symbolic != 0;
    } else {
      char *full = nullptr, *family = nullptr, *style = nullptr;
      int sym = 0;
      if (ipReadFontFileNames(path.c_str(), face, &full, &family, &style, &sym) != 0 || !full) {
        free(full), free(family), free(style);
        return nullptr;
      }
      name = full;
      free(full), free(family), free(style);
    }
  } else {
    return nullptr;
  }
  // PostScript-style name: no blanks.
  std::string baseName;
  for (char c : name)
    if (c != ' ') baseName += c;
  if (baseName.empty()) baseName = "Font";
  // The program file: a collection's face is cut out into a font file of its own.
  std::string program;
  std::string programPath = path;
  if (ipFontIsCollection(path.c_str(), face)) {
    char cut[512];
    if (extractTruetypeCollectionFont(cut, path.c_str(), face) == 0) {
      ipDocAddTempFile(doc, cut);
      programPath = cut;
    } else if (face != 0) {
      // Another face must not be replaced by the first one, so this fails. For face 0 the uncut
      // file is as good.
      return nullptr;
    } else {
      kvoClearError();  // a ".ttc" name on a single font
    }
  }
  if (!readWhole(programPath.c_str(), &program)) return nullptr;
  RawFontStruct* raw = ipRawFontLoadBytes(reinterpret_cast<const uint8_t*>(program.data()), program.size(), 0, nullptr);
  if (!raw) return nullptr;
  // Handed to the document at once, so the early returns below need not release it.
  ipDocAdoptRawFont(doc, raw);
  const bool cff = raw->program != nullptr;
  // A font of the machine is named in the document by its program's PostScript name, as PDF
  // wants of TrueType and OpenType fonts.
  if (entry || !req->oldFont) {
    // A replacement for an old font keeps the old name, which is why the program's own name is not
    // asked for there.
    std::string ps = postScriptName(program, raw);
    if (!ps.empty()) baseName = ps;
  }
  symbolic = symbolic || ipFontIsSymbolName(baseName.c_str());
  std::string data = program;
  // A FontFile3 stream of subtype Type1C holds the bare CFF data, so that table alone is embedded,
  // without the OpenType wrapper around it.
  if (cff) {
    const TTTableEntry* t = ipTTFindTable(&raw->tt, "CFF ");
    if (!t) return nullptr;
    data = program.substr(t->offset, t->length);
  }
  // The program stream.
  IPStream* stream = ipDocStreamFromBytes(doc, data.data(), data.size(), "ipLoadFontFileFont");
  if (!stream) return nullptr;
  IPObj v;
  if (cff) ipdm::put(stream->dict, "Subtype", ipObjSetName("Type1C", &v));
  else ipdm::putInt(stream->dict, "Length1", static_cast<int32_t>(data.size()));
  // The working font: its dictionary becomes an object of the file only when it is the result.
  IPFont work{};
  work.symbolic = symbolic ? 1 : 0;
  work.rawFont = raw;
  IPDict* fd = ipDocNewDictObj(doc);
  IPDict* font = ipDictCreate(doc);
  if (!fd || !font) return nullptr;
  work.fontDict = font;
  const KVORect programBox{raw->tt.yMax, raw->tt.xMin, raw->tt.yMin, raw->tt.xMax};
  // The order counts: first the defaults, then the old font's metrics over them.
  if (ipFontDescriptorSetDefaults(doc, &work, fd, baseName.c_str(), &programBox) ||
      ipFontDescriptorCopyMetrics(fd, req->oldFont))
    return nullptr;
  ipdm::put(fd, cff ? "FontFile3" : "FontFile2", ipObjSetRef(ipDictGetRef(stream->dict), &v));
  ipdm::put(font, "Type", ipObjSetName("Font", &v));
  ipdm::put(font, "BaseFont", ipObjSetName(baseName.c_str(), &v));
  ipdm::put(font, "FontDescriptor", ref(&v, fd));
  ipdm::put(font, "Subtype", ipObjSetName(cff ? "Type1" : "TrueType", &v));
  // Type 0 suits an ordinary font that is new to the document, as it reaches beyond 256 codes.
  // Symbol fonts and requests with keepSimple stay simple, as does a replacement unless
  // convertAnyway is set.
  const bool convert = !symbolic && !req->keepSimple && (!req->oldFont || req->convertAnyway);
  IPDict* result = nullptr;
  if (convert) {
    result = ipFontConvertToCIDFont(doc, &work, programPath.c_str(), cff ? 1 : 0, nullptr, req->noCache, req->cidArg);
    if (!result) return nullptr;
  } else {
    // Symbol fonts and CFF programs are left to the encoding inside the program. This has to come
    // before noEncoding is set, which looks for the entry.
    if (!symbolic && !cff && !req->keepEncoding) ipdm::put(font, "Encoding", ipObjSetName("WinAnsiEncoding", &v));
    // Widths of the codes the font shows, through the working font.
    work.kind = cff ? IP_FONT_TYPE1 : IP_FONT_TRUETYPE;
    work.flags = symbolic ? 4 : 32;
    work.noEncoding = ipdm::probeQuiet(font, "Encoding") == nullptr;
    ipFontReadEncoding(doc, &work, 1);
    int32_t first = 0, last = 0;
    IPArray* w = ipArrayCreate(doc, 0);
    if (!w) return nullptr;
    if (cff) {
      // The program's own encoding names the codes (".notdef" names nothing).
      for (int c = 0; c < 256; c++) {
        const char* n = raw->program->encoding[c];
        // ".notdef" becomes null, so the searches for the first and last named code pass over it.
        work.glyphNames[c] = n && strcmp(n, ".notdef") != 0 ? n : nullptr;
      }
      work.encoding = IP_ENC_SPECIFIC;
      first = ipFontFirstNamedCode(&work);
      last = ipFontLastNamedCode(&work);
      for (int c = first; c <= last; c++) {
        // Codes without a name inside the range still need a width, since Widths must have no
        // gaps; they take that of ".notdef".
        const int32_t g = ipFontProgramGlyphByName(raw->program, work.glyphNames[c] ? work.glyphNames[c] : ".notdef");
        // Three outcomes: a known glyph gives its advance, an index at or beyond numGlyphs gives
        // 500, and a name the program lacks gives 0. A zero width is then written as 250.
        int32_t width = g >= 0 && g < raw->tt.numGlyphs ? static_cast<int32_t>(ipTTAdvance(&raw->tt, g)) : 500;
        if (g < 0) width = 0;
        ipArrayAppend(w, ipObjSetInt(width == 0 ? 250 : width, &v));
      }
    } else {
      // firstCodeZero goes before the old font's range, so Widths can start at 0 even for a
      // replacement.
      first = req->firstCodeZero ? 0 : ipFontFirstGlyphCode(&work, req->oldFont, req->oldFontRange);
      last = ipFontLastGlyphCode(&work, req->oldFont, req->oldFontRange);
      IPFontWidth* records = ipFontBuildWidths(doc, &work, req->oldFont, first, last, raw->tt.numGlyphs, req->keepEncoding);
      if (!records) return nullptr;
      // Widths gets last - first + 1 numbers, as FirstChar and LastChar promise: 224 of them for
      // 32 to 255.
      for (int32_t i = 0; i <= last - first; i++) {
        const int32_t width = static_cast<int32_t>(records[i].width);
        ipArrayAppend(w, ipObjSetInt(width == 0 ? 250 : width, &v));
      }
      free(records);
    }
    ipdm::putInt(font, "FirstChar", first);
    ipdm::putInt(font, "LastChar", last);
    ipdm::put(font, "Widths", ipObjSetArray(w, &v));
    result = ipDocAddDictObj(doc, font);
    if (!result) return nullptr;
  }
  // The mark that offDisc looks for: it lets a font that did not come from a resource page pass
  // the tests there.
  if (entry || req->markOffDisc) ipdm::putInt(result, "OffDisc", 1);
  IPFont* made = ipFontFromDict(doc, result, nullptr);
  // Both fields change together, so the entry's dictionary is the one its font was made from.
  if (made && entry && !req->noCache) {
    entry->font = made;
    entry->fontDict = result;
  }
  return made;
}

// ---- mappable characters ----

namespace {

// Copies the codes into an array the caller frees. It has ten elements more than needed; they are
// neither set nor counted. No codes and no memory both give null with a count of 0.
uint16_t* codeArray(const std::vector<uint16_t>& codes, int32_t* count, const char* tag) {
  *count = 0;
  if (codes.empty()) return nullptr;
  auto* out = static_cast<uint16_t*>(kvoMalloc(sizeof(uint16_t) * (codes.size() + 10), tag));
  if (!out) return nullptr;
  memcpy(out, codes.data(), sizeof(uint16_t) * codes.size());
  *count = static_cast<int32_t>(codes.size());
  return out;
}

void trueTypeCodes(IPFont* font, RawFontStruct* raw, std::vector<uint16_t>* out) {
  int32_t n = 0;
  uint16_t* codes = ipFontEditGetTrueTypeMappableChars(font, raw, &n);
  if (codes) out->assign(codes, codes + n);
  free(codes);
}

// A symbol font's map in the private area from 0xF000, with fewer than 256 codes, gives the
// codes' low bytes.
bool privateAreaSymbol(const std::vector<uint16_t>& codes) {
  if (codes.empty() || codes.size() >= 256) return false;
  for (uint16_t c : codes)
    if (c <= 0xEFFF) return false;
  return true;
}

}  // namespace

// Lists the codes the program has a glyph for, in the order of its character map. Segments are
// tried first, then the flat code table. The array is the caller's to free, and count may be null.
uint16_t* ipFontEditGetTrueTypeMappableChars(IPFont* font, RawFontStruct* raw, int32_t* count) {
  int32_t dummy;
  if (!count) count = &dummy;
  *count = 0;
  if (!font || !raw) return nullptr;
  std::vector<uint16_t> out;
  const TrueTypeTables* tt = &raw->tt;
  const char* base = ipdm::probeName(font->fontDict, "BaseFont");
  if (tt->segCount > 0) {
    for (int32_t s = 0; s < tt->segCount; s++) {
      if (tt->endCount[s] < tt->startCount[s]) continue;
      // c is wider than 16 bits so that a segment ending at 0xFFFF cannot wrap round and loop for
      // ever. 0xFFFF itself is left out: it closes the segment list and is no character.
      for (uint32_t c = tt->startCount[s]; c <= tt->endCount[s] && c < 0xFFFF; c++) {
        const int32_t g = ipTTGlyphForCode(font, raw, c, base);
        if (g > 0 && g < tt->numGlyphs) out.push_back(static_cast<uint16_t>(c));
      }
    }
  } else if (tt->codeTable) {
    for (int32_t c = 0; c < tt->codeCount && c < 0x10000; c++)
      if (tt->codeTable[c] != 0 && tt->codeTable[c] != 0xFFFF) out.push_back(static_cast<uint16_t>(c));
  } else {
    IP_TRACE("Got a font with %d glyphs and NULL char codes!!\n", tt->numGlyphs);
    return nullptr;
  }
  // Code 0xF041 becomes 0x41, the one-byte code a simple font uses in its text.
  if (privateAreaSymbol(out))
    for (uint16_t& c : out) c = static_cast<uint16_t>(c & 0xFF);
  return codeArray(out, count, "ipFontEditGetTrueTypeMappableChars");
}

// Like ipFontEditGetTrueTypeMappableChars, but it reads the glyphs straight from the segment
// tables, needs no font object, and returns code and glyph pairs sorted by glyph. The caller frees
// the array.
IPCodeGlyph* ipFontGetTrueTypeCodeGlyphs(const RawFontStruct* raw, int32_t* count) {
  int32_t dummy;
  if (!count) count = &dummy;
  *count = 0;
  if (!raw) return nullptr;
  const TrueTypeTables* tt = &raw->tt;
  std::vector<IPCodeGlyph> out;
  if (tt->segCount > 0) {
    for (int32_t i = 0; i < tt->segCount; i++) {
      if (tt->endCount[i] < tt->startCount[i]) continue;
      for (uint32_t j = tt->startCount[i]; j <= tt->endCount[i] && j < 0xFFFF; j++) {
        uint16_t g = 0;
        if (tt->rangeAndGlyphs[i] == 0) {
          // Without a range offset the glyph is the code plus the delta, modulo 65536: code 65
          // with a delta of -29 gives glyph 36. The 16-bit casts do the wrapping.
          g = static_cast<uint16_t>(j + static_cast<uint16_t>(tt->idDelta[i]));
        } else {
          // The range offset counts bytes from its own slot, and the glyph numbers follow the
          // offsets in the same array. For segment 2 with offset 8 and the fourth code of the
          // segment, pos is 2 + 4 + 3 = 9. The result is checked against the array, as the offset
          // comes from the file.
          const int64_t pos = i + tt->rangeAndGlyphs[i] / 2 + static_cast<int64_t>(j - tt->startCount[i]);
          if (pos < 0 || pos >= tt->rangeCount) continue;
          g = static_cast<uint16_t>(tt->rangeAndGlyphs[pos] + static_cast<uint16_t>(tt->idDelta[i]));
        }
        out.push_back(IPCodeGlyph{g, static_cast<uint16_t>(j)});
      }
    }
  } else if (tt->codeTable) {
    // The flat table gives no glyph number here: each record carries glyph 0, so the stable sort
    // leaves them in the order of the table.
    for (int32_t c = 0; c < tt->codeCount && c < 0x10000; c++)
      if (tt->codeTable[c] != 0 && tt->codeTable[c] != 0xFFFF) out.push_back(IPCodeGlyph{0, static_cast<uint16_t>(c)});
  } else {
    return nullptr;
  }
  if (out.empty()) return nullptr;
  if (out.size() < 256) {
    bool privateArea = true;
    for (const IPCodeGlyph& r : out) privateArea = privateArea && r.code > 0xEFFF;
    if (privateArea)
      for (IPCodeGlyph& r : out) r.code = static_cast<uint16_t>(r.code & 0xFF);
  }
  // Stable, so several codes of one glyph stay in the order of the character map.
  std::stable_sort(out.begin(), out.end(), [](const IPCodeGlyph& a, const IPCodeGlyph& b) { return a.glyph < b.glyph; });
  auto* array = static_cast<IPCodeGlyph*>(kvoMalloc(sizeof(IPCodeGlyph) * out.size(), "ipFontGetTrueTypeCodeGlyphs"));
  if (!array) return nullptr;
  memcpy(array, out.data(), sizeof(IPCodeGlyph) * out.size());
  *count = static_cast<int32_t>(out.size());
  return array;
}

// Collects the codes that draw something, by a way that fits each kind of program: names for Type
// 1 and Type 3, CIDs for composite fonts, the character map for TrueType. The caller frees the
// array; null with a count of 0 means none.
uint16_t* ipFontGetMappableChars(IPFont* font, int32_t* count) {
  int32_t dummy;
  if (!count) count = &dummy;
  *count = 0;
  RawFontStruct* raw = ipFontGetRawFont(font);
  if (!raw) return nullptr;
  std::vector<uint16_t> codes;
  switch (raw->kind) {
    case IP_RAW_TYPE1:
    case IP_RAW_TYPE1C:
      for (int c = 0; c < 256; c++) {
        const char* n = ipFontGetGlyphName(font, c);
        const bool named = n && strcmp(n, ".notdef") != 0;
        // A code without a name is still tried when the glyph names are numbered or the font has
        // names outside the list, as a missing name proves nothing there.
        if (!named && !ipFontNumberedNames(raw) && !font->namesOutsideList) continue;
        const int32_t g = ipFontGlyphIndexForCode(font, raw, static_cast<uint32_t>(c));
        const char* gn = g >= 0 ? ipFontGlyphName(raw, g) : nullptr;
        if (g > 0 && !(gn && strcmp(gn, ".notdef") == 0)) codes.push_back(static_cast<uint16_t>(c));
      }
      kvoClearError();
      return codeArray(codes, count, "mappable chars array");
    case IP_RAW_TYPE3:
      for (int c = 0; c < 256; c++) {
        const char* n = ipFontGetGlyphName(font, c);
        // A return of 0 from ipType3HasCharProc is what counts as having a procedure.
        if (n && strcmp(n, ".notdef") != 0 && ipType3HasCharProc(font, static_cast<uint32_t>(c), raw) == 0)
          codes.push_back(static_cast<uint16_t>(c));
      }
      return codeArray(codes, count, "mappable chars array");
    case IP_RAW_CIDCFF:
    case IP_RAW_CIDTRUETYPE: {
      const char* enc = ipdm::probeName(font->fontDict, "Encoding");
      // With a real CMap only the codes in its ranges are tried. For an Identity encoding, or when
      // no CMap was loaded, the whole two-byte range is.
      const bool cmapRanges = enc && !strstr(enc, "Identity") && font->encodingCMap;
      std::vector<std::pair<uint32_t, uint32_t>> ranges;
      if (cmapRanges) {
        for (int32_t i = 0; i < font->encodingCMap->rangeCount; i++)
          ranges.push_back({font->encodingCMap->ranges[i].low, font->encodingCMap->ranges[i].high});
      } else {
        ranges.push_back({0, 0xFFFF});
      }
      // The CIDs the compact program draws, looked up once: asking the program for each of
      // the 65,535 codes walked its glyphs every time.
      std::vector<bool> drawn;
      if (raw->kind == IP_RAW_CIDCFF && raw->program) {
        drawn.assign(0x10000, false);
        const FontProgram* prog = raw->program;
        for (int32_t g = 0; g < prog->glyphCount; g++) {
          // In a CID-keyed program each glyph states its CID; in a plain one the glyph index
          // serves as the CID.
          int32_t cid = prog->cidKeyed ? prog->charStrings[g].cid : g;
          if (cid >= 0 && cid <= 0xFFFF) drawn[static_cast<size_t>(cid)] = true;
        }
      }
      for (auto& r : ranges) {
        if (r.first > 0xFFFF) continue;
        for (uint32_t c = r.first; c < r.second && c <= 0xFFFF; c++) {
          if (raw->kind == IP_RAW_CIDCFF) {
            if (c == 0) continue;
            char16_t cid = static_cast<char16_t>(c);
            // cid starts as the code itself, which is right for Identity encodings; with a CMap
            // the lookup replaces it. A code the CMap does not map is skipped.
            if (cmapRanges && !ipCMapLookupChain(font->encodingCMap, nullptr, &cid, 1, c)) continue;
            if (!drawn.empty() && drawn[cid]) codes.push_back(static_cast<uint16_t>(c));
          } else {
            const int32_t g = ipFontGlyphIndexForCode(font, raw, c);
            if (g > 0 && g < raw->tt.numGlyphs) codes.push_back(static_cast<uint16_t>(c));
          }
        }
      }
      // When no code leads to a glyph through the font's encoding, the program's own character map
      // is used instead.
      if (codes.empty() && raw->kind == IP_RAW_CIDTRUETYPE) trueTypeCodes(font, raw, &codes);
      return codeArray(codes, count, "cid mappable chars array");
    }
    case IP_RAW_TRUETYPE:
      trueTypeCodes(font, raw, &codes);
      return codeArray(codes, count, "ipFontEditGetTrueTypeMappableChars");
    default:
      return nullptr;
  }
}

// Merges the characters of several fonts into one array sorted by code, with one font for each
// code. The sort is stable, so the font that comes first in fonts wins: if the first two both have
// code 65, the record names the first. The caller frees the array but not the fonts.
IPMappedChar* ipFontArrayGetMappedCharArray(IPFont* const* fonts, int32_t n, int32_t* count) {
  int32_t dummy;
  if (!count) count = &dummy;
  *count = 0;
  std::vector<IPMappedChar> all;
  for (int32_t i = 0; i < n; i++) {
    int32_t k = 0;
    uint16_t* codes = ipFontGetMappableChars(fonts[i], &k);
    for (int32_t j = 0; j < k; j++) all.push_back({codes[j], fonts[i]});
    free(codes);
  }
  std::stable_sort(all.begin(), all.end(), [](const IPMappedChar& a, const IPMappedChar& b) { return a.code < b.code; });
  std::vector<IPMappedChar> kept;
  for (const IPMappedChar& m : all)
    if (kept.empty() || kept.back().code != m.code) kept.push_back(m);
  if (kept.empty()) return nullptr;
  auto* out = static_cast<IPMappedChar*>(kvoMalloc(sizeof(IPMappedChar) * kept.size(), "ipFontArrayGetMappedCharArray buff2"));
  if (!out) return nullptr;
  memcpy(out, kept.data(), sizeof(IPMappedChar) * kept.size());
  *count = static_cast<int32_t>(kept.size());
  return out;
}

// ---- resource-page fonts ----

namespace {

// Any integer under OffDisc counts, even 0; the value is not looked at.
bool offDisc(const IPFont* font) {
  IPObj* v = font && font->fontDict ? ipdm::probeQuiet(font->fontDict, "OffDisc") : nullptr;
  return v && v->type == IP_INT;
}

// Calls fn with each font of the resource pages until it returns true.
template <typename Fn>
IPFont* eachResourcePageFont(IPDoc* doc, Fn fn) {
  for (int32_t i = 0; doc->resourcePages && i < doc->resourcePageCount; i++) {
    IPPage* page = doc->resourcePages[i];
    // Pages without resources are passed over, and so are entries below that do not lead to a
    // dictionary. Errors met on the way are cleared when the search ends without a match.
    IPDict* res = page && page->dict ? ipdm::probeQuietDict(page->dict, "Resources") : nullptr;
    IPDict* fonts = res ? ipdm::probeQuietDict(res, "Font") : nullptr;
    for (IPDictEntry* e = ipDictFirstEntry(fonts); e; e = ipDictNextEntry(e)) {
      IPObj* v = &e->value;
      if (v->type == IP_REF) v = ipDocGetObj(doc, v->u.ref);
      if (!v || v->type != IP_DICT) continue;
      IPFont* f = ipFontFromDict(doc, v->u.dict, nullptr);
      if (f && fn(f)) return f;
    }
  }
  kvoClearError();
  return nullptr;
}

std::string displayName(const IPFont* font) {
  char out[128];
  ipFontGetDisplayName(font, out, sizeof out);
  return out;
}

}  // namespace

// Resource pages, when a document has them, limit the fonts that may be used to the ones they
// name. Fonts loaded from the machine are let through, and without resource pages there is no
// limit.
int ipDocFontIsUsable(IPDoc* doc, IPFont* font) {
  if (!doc || !font) return 0;
  if (!doc->resourcePages || doc->resourcePageCount == 0 || offDisc(font)) return 1;
  // Compares objects, not names, so it relies on ipFontFromDict giving the same IPFont again for a
  // dictionary it has already read.
  return eachResourcePageFont(doc, [&](IPFont* f) { return f == font; }) != nullptr;
}

// Swaps a font for the resource-page font with the same display name. Without a match, or when
// there is no restriction, the given font comes back and found stays 0. A null found returns the
// font without any search.
IPFont* ipDocResourcePageFont(IPFont* font, IPDoc* doc, int* found) {
  if (!font || !doc || !found) return font;
  *found = 0;
  if (!doc->resourcePages || doc->resourcePageCount == 0 || offDisc(font)) return font;
  const std::string want = displayName(font);
  // An empty name would match the first resource font that has no display name either, so it ends
  // the search here.
  if (want.empty()) return font;
  IPFont* f = eachResourcePageFont(doc, [&](IPFont* g) { return displayName(g) == want; });
  if (!f) return font;
  *found = 1;
  return f;
}
