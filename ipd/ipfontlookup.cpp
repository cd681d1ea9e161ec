// Font lookups by name, family, style and missing character over the document font list and
// the installed-font list.
#include "ipd/ipfontlookup.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipcmap.h"
#include "ipd/ipdiscfont.h"
#include "ipd/ipfstream.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontembed.h"
#include "ipd/ipfreetype.h"
#include "ipd/ipglyph.h"
#include "ipd/iprawfont.h"
#include "ipd/ipsettings.h"
#include "ipd/iptruetype.h"
#include "ipd/ipttoutline.h"
#include "ipd/ipunifont.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// Finds fonts by name, family, style or the characters they can show, over two lists: the fonts of
// the document and those installed on the machine. The document list is built on first request,
// sorted, compacted and kept in this record behind doc->fontNames until ipDocFreeFontList. Fonts
// of display objects can be merged in later, which replaces the array, so entry pointers must not
// be held across a merge. Installed entries are loaded when a search picks them, and the loaded
// font stays in its entry. Names are compared either as recorded or as display names, which are
// cached in the entries.
struct DocFontList {
  FontListEntry* list;
  int32_t count;
  int32_t type3Count;  // unnamed Type 3 fonts named so far
  std::vector<IPFontNameChange> changes;  // fonts given a unique name, with their old names
};

// The document's record, made on first use (also before the list is built).
DocFontList* docRecord(IPDoc* doc) {
  // The nothrow form gives null instead of an exception, and callers turn that into
  // KVO_ERR_MEMORY. The braces zero the fields; a null list is what tells ipDocGetFontList that
  // nothing has been built yet.
  if (!doc->fontNames) doc->fontNames = new (std::nothrow) DocFontList{};
  return static_cast<DocFontList*>(doc->fontNames);
}

// Wraps ipFontMakeDisplayName for callers that want a string: a null name counts as empty, strip
// asks for the PS/MT removal, and the result has to fit a buffer of 256 bytes with its terminator.
std::string displayName(const IPFont* font, const char* name, bool strip, const char* family = nullptr) {
  char out[256];
  ipFontMakeDisplayName(font, out, sizeof out, name ? name : "", nullptr, 0, strip ? 1 : 0, family);
  return out;
}

// The detour through unsigned char matters for names with bytes above 127: tolower is undefined
// for negative values other than EOF, and plain char may be signed.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Falls back to /Name when the dictionary has no /BaseFont. The result is null for a font without
// a dictionary or without either key, so callers have to test it.
const char* baseNameOf(const IPFont* font) {
  if (!font || !font->fontDict) return nullptr;
  const char* n = ipdm::probeName(font->fontDict, "BaseFont");
  return n ? n : ipdm::probeName(font->fontDict, "Name");
}

// The entry's display name (PS/MT removed), computed once and kept.
const char* entryDisplayName(FontListEntry* e) {
  // An empty text marks a name not computed yet. Whoever changes an entry's name must empty
  // displayName again, as compactEntries does after a rename, or lookups go on comparing the old
  // name.
  if (!e->displayName[0]) {
    const std::string d = displayName(e->font, e->name, true, e->displayFamily);
    snprintf(e->displayName, sizeof e->displayName, "%s", d.c_str());
  }
  return e->displayName;
}

// Prefers the family recorded in the entry. Otherwise the whole display name is worked out just
// for its family part, and the text in out is thrown away.
std::string entryFamily(FontListEntry* e) {
  if (e->displayFamily && *e->displayFamily) return e->displayFamily;
  char out[256], family[256];
  ipFontMakeDisplayName(e->font, out, sizeof out, e->name, family, sizeof family, 1, nullptr);
  return family;
}

// Drops a subset prefix by position alone: "ABCDEF+Arial" has its plus at index 6, so the result
// points at "Arial", seven characters in. The six characters before the plus are not examined.
// Null comes back as null, and the result shares the memory of the argument.
const char* withoutPrefix(const char* name) { return name && strlen(name) > 6 && name[6] == '+' ? name + 7 : name; }

// Loads the font of entry n once and keeps it in the entry. A font already there is returned
// whatever keepSimple says, so that flag only matters for the first load. The simple path calls
// the file loader itself and therefore has to store the result itself.
IPFont* loadEntry(IPDoc* doc, FontListEntry* list, int32_t n, int keepSimple) {
  if (list[n].font) return list[n].font;
  if (!keepSimple) return ipFontListLoadEntry(list, n, doc) ? list[n].font : nullptr;
  IPFontLoadRequest req{};
  req.doc = doc;
  req.list = list;
  req.index = n;
  req.keepSimple = keepSimple;
  req.subset = ipGetSubsetFonts();
  IPFont* f = ipLoadFontFileFont(&req);
  if (f) list[n].font = f;
  return f;
}

// Picks the list to search: the caller's when given, else the machine's. An error from fetching
// the machine's list is cleared, because the searches treat a missing list as "no match"; callers
// must still expect null.
FontListEntry* installed(IPDoc* doc, FontListEntry* given, int32_t givenCount, int32_t* count) {
  if (given) {
    *count = givenCount;
    return given;
  }
  FontListEntry* list = ipGetInstalledFontList(doc, count);
  kvoClearError();
  return list;
}

// Exact (display names, no PS/MT removal) or loose (both removed) pass over a list.
IPFont* displayPass(IPDoc* doc, FontListEntry* list, int32_t count, const char* name, bool loose) {
  // Both sides go through the same removal and lower-casing, so the comparison ignores case. The
  // names are computed afresh here because the cached entry name always has PS/MT removed and
  // would not serve the exact pass.
  const std::string want = lower(displayName(nullptr, name, loose));
  // Without this test an empty name would match the first entry whose own display name is empty.
  if (want.empty()) return nullptr;
  for (int32_t i = 0; i < count; i++) {
    FontListEntry* e = &list[i];
    const std::string have = lower(displayName(e->font, e->name, loose, e->displayFamily));
    // The first entry of the name decides: when it fails to load, the pass returns null and does
    // not try later entries.
    if (have == want) return loadEntry(doc, list, i, 0);
  }
  return nullptr;
}

// Each thread has its own setting, starting at 0, so a thread that wants classified replacements
// must switch them on itself.
thread_local int tFontClassification = 0;

// Family replacements of the missing-character and string searches.
std::string familyReplacement(const std::string& name) {
  // The order of the tests below matters, since longer beginnings must come before shorter ones:
  // "TimesNewRoman" would otherwise pass the "Times" test and become "TimesNewRomanNewRoman".
  // Style endings survive, so "HelveticaNeueBold" gives "ArialBold". An empty result means that
  // there is no replacement, also for names already in a target family.
  auto startsWith = [&](const char* p) { return name.compare(0, strlen(p), p) == 0; };
  if (startsWith("TimesRoman")) return "TimesNewRoman" + name.substr(10);
  if (startsWith("TimesNewRoman")) return "";
  if (startsWith("Times")) return "TimesNewRoman" + name.substr(5);
  if (startsWith("CourierNew")) return "";
  if (startsWith("Courier")) return "CourierNew" + name.substr(7);
  if (startsWith("HelveticaNeue")) return "Arial" + name.substr(13);
  if (startsWith("Helvetica")) return "Arial" + name.substr(9);
  return "";
}

// A font of the list under the display name that shows the character exactly (returned), or
// one that shows it at all (remembered in *found).
IPFont* canShow(IPDoc* doc, FontListEntry* list, int32_t count, const std::string& name, uint32_t ch) {
  // Here the comparison respects case, unlike displayPass. Several faces can share a display name,
  // so a face lacking the character does not end the search, while one that cannot be loaded does.
  const std::string want = displayName(nullptr, name.c_str(), true);
  for (int32_t i = 0; i < count; i++) {
    if (want != entryDisplayName(&list[i])) continue;
    IPFont* f = loadEntry(doc, list, i, 0);
    if (!f) return nullptr;
    if (ipFontMapsUnicode(f, ch)) return f;
  }
  return nullptr;
}

// Returns the first font of the name that maps each code of the zero-terminated string. When none
// does, the result is null, *last holds the last matching font that loaded, and *allMapped is 0,
// so the caller can settle for partial cover. Without codes the first font that loads is enough.
IPFont* canShowString(IPDoc* doc, FontListEntry* list, int32_t count, const std::string& name, const uint16_t* codes,
                      int* allMapped, IPFont** last) {
  const std::string want = displayName(nullptr, name.c_str(), true);
  for (int32_t i = 0; i < count; i++) {
    if (want != entryDisplayName(&list[i])) continue;
    IPFont* f = loadEntry(doc, list, i, 0);
    if (!f) return nullptr;
    *last = f;
    *allMapped = 1;
    if (!codes) return f;
    bool all = true;
    // The loop stops at the first unmapped code. An empty string leaves all true, so such a search
    // accepts the first font that loads.
    for (const uint16_t* c = codes; *c && all; c++) all = ipFontMapsUnicode(f, *c);
    if (all) return f;
    *allMapped = 0;
  }
  return nullptr;
}

}  // namespace

void ipSetFontClassification(int on) { tFontClassification = on ? 1 : 0; }
int ipGetFontClassification(void) { return tFontClassification; }

// ---- styles ----

int ipFontNameGetStyle(const char* name, const IPFont* font) {
  // The style is a pair of bits, 1 for bold and 2 for italic, so a bold italic font gives 1 | 2 =
  // 3 and a regular one 0. The font may be null; the name is then all there is to judge by.
  const int bold = ipFontIsBold(font, nullptr, name) ? 1 : 0;
  const int italic = ipFontIsItalic(font, font ? &font->italicAngle : nullptr, name) ? 2 : 0;
  return bold | italic;
}

// Without a name the style is judged from the display name of the font's own base name, so the
// answer depends on the dictionary as well as on the font's fields.
int ipFontGetStyle(const char* name, const IPFont* font) {
  if (name) return ipFontNameGetStyle(name, font);
  return ipFontNameGetStyle(displayName(font, baseNameOf(font), true).c_str(), font);
}

// A style outside 1 to 3 asks for a regular font: 0 and 7 both match just the fonts whose style is
// 0.
bool ipFontStyleMatches(const char* name, const IPFont* font, int style) {
  const int have = ipFontNameGetStyle(name, font);
  return (style >= 1 && style <= 3) ? have == style : have == 0;
}

bool ipFontStyleIsBold(int style) { return style == 1 || style == 3; }
bool ipFontStyleIsItalic(int style) { return style == 2 || style == 3; }
bool ipFontNameIsBoldOnly(const char* name, const IPFont* font) { return ipFontNameGetStyle(name, font) == 1; }
bool ipFontNameIsItalicOnly(const char* name, const IPFont* font) { return ipFontNameGetStyle(name, font) == 2; }
bool ipFontNameIsBoldItalic(const char* name, const IPFont* font) { return ipFontNameGetStyle(name, font) == 3; }

// sampleCodes is a zero-terminated set of at most nine distinct codes, in order of arrival. Code 0
// is refused because it is the terminator, and further codes are ignored once nine are held.
void ipFontNoteSampleCode(IPFont* font, uint16_t code) {
  if (!font || code == 0) return;
  int i = 0;
  for (; i < 9 && font->sampleCodes[i]; i++)
    if (font->sampleCodes[i] == code) return;
  // With i at most 8 the terminator lands at index 9 at the latest, so the array needs ten places.
  if (i < 9) {
    font->sampleCodes[i] = code;
    font->sampleCodes[i + 1] = 0;
  }
}

// ---- the document font list ----

namespace {

// The sorted, compacted list of the recorded entries: an entry of the same name and dictionary
// as the one kept before it is dropped (its characters go to the kept one); one of the same
// name with another dictionary and another program is renamed (with renameClashes), the change
// recorded in the document. A new list, or null (count 0) when nothing was recorded.
FontListEntry* compactEntries(IPDoc* doc, std::vector<FontListEntry>& entries, int32_t* count, bool renameClashes) {
  *count = 0;
  if (entries.empty()) return nullptr;
  FontListEntry* sorted = ipFontListCreate(static_cast<int32_t>(entries.size()));
  FontListEntry* list = sorted ? static_cast<FontListEntry*>(kvoCalloc(sizeof(FontListEntry) * entries.size(),
                                                                      "Font List Struct2"))
                               : nullptr;
  if (!list) {
    for (FontListEntry& e : entries) kvoBufferFree(e.usedChars);
    free(sorted);
    return nullptr;
  }
  // The entries are copied byte by byte, so their strings and character sets change hands without
  // being duplicated. That is why sorted is later released with a plain free, while its contents
  // live on in list.
  memcpy(sorted, entries.data(), sizeof(FontListEntry) * entries.size());
  const auto n = static_cast<int32_t>(entries.size());
  // Sorting brings equal names next to each other, which the comparison with the last kept entry
  // below relies on.
  ipFontListSort(sorted, n);
  int32_t kept = 0;
  for (int32_t i = 0; i < n; i++) {
    FontListEntry& e = sorted[i];
    FontListEntry* last = kept ? &list[kept - 1] : nullptr;
    if (last && strcmp(last->name, e.name) == 0) {
      if (last->fontDict == e.fontDict) {
        kvoBufferFree(e.usedChars);
        free(e.filePath), free(e.family), free(e.subFamily), free(e.displayFamily);
        continue;
      }
      // Two dictionaries that share one font program may keep the same name; only differing
      // programs need telling apart. The entry must have its font loaded, because the new name is
      // written through that font's dictionary.
      if (renameClashes && last->fontProgram != e.fontProgram && e.font) {
        IPDict* fd = ipdm::probeDict(e.fontDict, "FontDescriptor");
        if (ipFontMakeUniqueName(doc, e.font, fd, e.name, 1) == 0) {
          const char* renamed = ipdm::probeName(e.fontDict, "BaseFont");
          // ipFontMakeUniqueName changes the dictionary and not the entry, so the new name is read
          // back from there. The cached display name came from the old name and is emptied to be
          // computed again.
          if (renamed) snprintf(e.name, sizeof e.name, "%s", renamed);
          e.displayName[0] = 0;
        }
        // A rename that fails does not stop the build: the entry keeps its old name and the error
        // is dropped.
        kvoClearError();
      }
    }
    list[kept++] = e;
  }
  free(sorted);
  *count = kept;
  return list;
}

}  // namespace

FontListEntry* ipDocGetFontList(IPDoc* doc, int32_t* count) {
  // Zeroing the count first lets callers loop over it without testing the list: each null return
  // below leaves 0 in it.
  if (count) *count = 0;
  if (!doc) return nullptr;
  DocFontList* kept = docRecord(doc);
  if (!kept) {
    IP_ERR(KVO_ERR_MEMORY, "ipDocGetFontList");
    return nullptr;
  }
  // A null list counts as "not built", so a document in which no fonts were recorded is scanned
  // again on each call.
  if (!kept->list) {
    IPFontRecorder r;
    r.loadFonts = true;
    // The counter goes into the recorder and comes back afterwards, so that unnamed Type 3 fonts
    // found in a later merge continue the numbering instead of repeating it.
    r.type3Count = kept->type3Count;
    ipDocRecordFonts(doc, &r);
    kept->type3Count = r.type3Count;
    int32_t n = 0;
    FontListEntry* list = compactEntries(doc, r.entries, &n, true);
    // An empty document and a lack of memory both end here with null. The record is left unchanged
    // apart from its counters and name changes.
    if (!list) return nullptr;
    kept->list = list;
    kept->count = n;
  }
  if (count) *count = kept->count;
  return kept->list;
}

namespace {

// Whether v is the object or lies inside it.
bool within(const IPVis* v, const IPVis* object) {
  // The walk goes from the object itself up through its parents, so an object counts as lying
  // within itself.
  for (; v; v = v->parent)
    if (v == object) return true;
  return false;
}

// The fonts of the text objects from first on in drawing order (only those inside `only`
// when given) join the document font list.
int mergeFonts(IPDoc* doc, IPVis* first, const IPVis* only) {
  if (!doc || !first) return 0;
  DocFontList* kept = docRecord(doc);
  if (!kept) return IP_ERR(KVO_ERR_MEMORY, "ipDocAddDisplayListFonts"), KVO_ERR_MEMORY;
  IPFontRecorder r;
  r.doc = doc;
  r.loadFonts = true;
  r.type3Count = kept->type3Count;
  IPFont* previous = nullptr;
  // With `only` set, the walk ends at the first object outside it. This counts on drawing order
  // placing the contents of an object directly after it, without strangers in between.
  for (IPVis* v = first; v && (!only || within(v, only)); v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_TEXT) continue;
    IPFont* f = v->u.text.font;
    // A run of text objects in one font is recorded once, thanks to previous. A font that comes
    // back after another one is recorded again, and compactEntries sorts that out. Objects marked
    // ownFont, Unicode fonts and fonts without a dictionary never enter the list.
    if (!f || f == previous || v->ownFont || (f->kind & IP_FONT_UNICODE) || !f->fontDict) continue;
    previous = f;
    if (int rc = ipFontListRecordFont(&r, nullptr, f->fontDict, v)) {
      for (FontListEntry& e : r.entries) kvoBufferFree(e.usedChars);
      return rc;
    }
  }
  kept->type3Count = r.type3Count;
  // Nothing new was found, so the existing array stays in place and pointers to its entries remain
  // good.
  if (r.entries.empty()) return 0;
  // The entries of the list so far join the new ones (the list's own records move over).
  std::vector<FontListEntry> all(kept->list, kept->list + kept->count);
  all.insert(all.end(), r.entries.begin(), r.entries.end());
  int32_t n = 0;
  // Clashing names are kept here, because renaming would alter the dictionaries of fonts that are
  // already in use by the display objects.
  FontListEntry* list = compactEntries(doc, all, &n, false);
  if (!list) return KVO_ERR_MEMORY;
  // Just the old array is freed, not what its entries own: their strings and fonts now belong to
  // the new list. ipFontListFree would release them under it.
  free(kept->list);
  kept->list = list;
  kept->count = n;
  return 0;
}

}  // namespace

int ipDocAddDisplayListFonts(IPDoc* doc, IPVis* first) { return mergeFonts(doc, first, nullptr); }

// The object serves both as starting point and as limit, so the walk covers it and its contents
// and then stops. A null page or object counts as success with nothing to do.
int ipPageAddObjectFonts(IPPage* page, IPVis* object) {
  return page && object ? mergeFonts(ipPageGetDoc(page), object, object) : 0;
}

// Points text objects at the fonts of the document list with the same base name, case respected
// and subset prefixes ignored: text in "ABCDEF+Arial" can end up with the entry "GHIJKL+Arial".
// The first loaded entry of the name wins, and text without a match keeps its font.
int ipDocRebindTextFonts(IPDoc* doc, IPVis* first) {
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(doc, &n);
  if (!list) {
    IP_ERR(15, "No fonts in the document");
    return 15;
  }
  for (IPVis* v = first; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_TEXT || !v->u.text.font) continue;
    const char* name = withoutPrefix(baseNameOf(v->u.text.font));
    if (!name) continue;
    for (int32_t i = 0; i < n; i++)
      if (list[i].font && strcmp(withoutPrefix(list[i].name), name) == 0) {
        v->u.text.font = list[i].font;
        break;
      }
  }
  return 0;
}

// Gives a program to fonts that have none, so that their text can be drawn. The CJK fallback is
// tried first and the Unicode font second. Errors are cleared after each attempt, since a failed
// attempt only leads on to the next one or leaves the font as it was.
FontListEntry* ipDocLoadSubstitutePrograms(IPDoc* doc, int32_t* count) {
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(doc, &n);
  if (count) *count = n;
  for (int32_t i = 0; list && i < n; i++) {
    IPFont* f = list[i].font;
    if (!f) continue;
    const bool own = (f->kind & IP_FONT_UNICODE) != 0;
    if (!own && ipFontGetRawFont(f)) continue;
    kvoClearError();
    // Without a ToUnicode or UCS map there is nothing to tell which characters the codes stand
    // for, so no substitute is sought.
    if (!own && !f->toUnicode && !f->ucsCMap) continue;
    RawFontStruct* raw = own ? nullptr : ipFontLoadCJKFallback(doc, f, UINT64_MAX);
    kvoClearError();
    if (!raw) raw = ipFontGetUniFont(doc, f);
    kvoClearError();
    if (raw) ipFontSetRawFont(f, raw);
  }
  return list;
}

// Turns an existing object into black text at one size. All four size fields have to agree, and
// horizontal scaling is a percentage, so 100 leaves the width unchanged.
void ipMakeFontTextObject(IPPage* page, IPVis* text, float size, IPFont* font) {
  if (!text) return;
  text->type = IP_VIS_TEXT;
  text->u.text.font = font;
  text->u.text.fontSize = text->u.text.setSize = text->u.text.nominalSize = size;
  text->fontSize = size;
  text->u.text.horizScaling = 100;
  ipColourSetRGB(&text->fill, 0, 0, 0);
  // The record's paint state is the one the page gives new objects (ipVisCreate).
  (void)page;
}

// Steps through the fonts that share a display name: first the rest of the document list after the
// given font, then the installed list. Passing each result back in yields the next one, until
// null.
IPFont* ipDocFindNextFontOfName(IPDoc* doc, IPFont* font) {
  const char* base = baseNameOf(font);
  if (!doc || !base) return nullptr;
  const std::string want = lower(displayName(nullptr, base, true));
  int32_t nd = 0, ni = 0;
  FontListEntry* docList = ipDocGetFontList(doc, &nd);
  const int32_t own = ipFontListFindFont(docList, nd, font);
  // A font that is not in the document list has own == -1, which skips this loop and goes straight
  // to the installed fonts.
  for (int32_t i = own + 1; own >= 0 && i < nd; i++)
    if (docList[i].font && lower(entryDisplayName(&docList[i])) == want) return docList[i].font;
  FontListEntry* inst = installed(doc, nullptr, 0, &ni);
  // A font not found in the installed list gives -1, so the search starts at 0; one that is found
  // continues behind its own place.
  const int32_t from = ipFontListFindFont(inst, ni, font) + 1;
  for (int32_t i = from; inst && i < ni; i++)
    if (lower(entryDisplayName(&inst[i])) == want) {
      IPFont* f = loadEntry(doc, inst, i, 0);
      if (f && f != font) return f;
    }
  return nullptr;
}

// Makes the text of one font stand out within an area: matching text turns solid black, other text
// there fades to 20 percent, and the remaining objects are hidden. The changes are made on the
// objects themselves, and nothing here keeps the old values.
void ipDocShowTextOfFont(IPPage* page, const char* name, IPVis* first, const KVORect* area) {
  if (!name || !area) return;
  const KVORect box = ipRectNormalised(*area);
  for (IPVis* v = first; v; v = ipVisNextInOrder(v)) {
    // Groups are left alone, since their contents come up in this walk one by one. Clipping paths
    // on the next line also stay as they are.
    if (v->type == IP_VIS_GROUP) continue;
    if (v->type == IP_VIS_PATH && v->clip) continue;
    KVORect b = ipRectNormalised(v->bbox);
    // Both boxes are normalised, so left <= right and bottom <= top hold. Boxes that merely touch
    // count as overlapping.
    const bool overlaps = b.left <= box.right && b.right >= box.left && b.bottom <= box.top && b.top >= box.bottom;
    if (v->type != IP_VIS_TEXT || !overlaps) {
      v->hidden = 1;
      continue;
    }
    IPFont* f = v->u.text.font;
    const char* base = baseNameOf(f);
    if (base && displayName(f, base, true) == name) {
      // Mode 0 is plain filling in PDF, so text that was invisible or only outlined shows up as
      // well.
      ipTextSetRenderMode(v, 0);
      IPColour black{};
      ipColourSetGray(&black, 0);
      ipTextSetColours(v, &black, nullptr);
    } else {
      v->opacity = 0.2f;
      v->opacityFixed = 1;
    }
  }
  (void)page;
}

// Also discards the recorded name changes, so pointers from ipDocGetFontNameChanges end here too.
// Resetting fontNames lets the next lookup build a new record.
void ipDocFreeFontList(IPDoc* doc) {
  if (!doc || !doc->fontNames) return;
  auto* kept = static_cast<DocFontList*>(doc->fontNames);
  ipFontListFree(kept->list, kept->count);
  delete kept;
  doc->fontNames = nullptr;
}

int32_t ipDocGetFontCount(IPDoc* doc) {
  int32_t n = 0;
  ipDocGetFontList(doc, &n);
  return n;
}

// Compares font pointers, not names. The test for a null font matters because entries not loaded
// yet hold null and would otherwise match it.
int32_t ipFontListFindFont(FontListEntry* list, int32_t count, const IPFont* font) {
  for (int32_t i = 0; list && font && i < count; i++)
    if (list[i].font == font) return i;
  return -1;
}

const char* ipFontListGetNameOfFont(FontListEntry* list, int32_t count, const IPFont* font) {
  const int32_t i = ipFontListFindFont(list, count, font);
  return i >= 0 ? list[i].name : nullptr;
}

// The name must agree in case and subset prefix. The first entry of that name settles the result,
// even when its font is null.
IPFont* ipDocFontListFindExact(IPDoc* doc, const char* name) {
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(doc, &n);
  for (int32_t i = 0; name && i < n; i++)
    if (strcmp(list[i].name, name) == 0) return list[i].font;
  return nullptr;
}

// Prefixes are dropped on both sides, so "ABCDEF+Arial" finds an entry "Arial" and the other way
// round; case still counts.
IPFont* ipDocFontListFindUnprefixed(IPDoc* doc, const char* name) {
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(doc, &n);
  const char* want = withoutPrefix(name);
  for (int32_t i = 0; want && i < n; i++)
    if (strcmp(withoutPrefix(list[i].name), want) == 0) return list[i].font;
  return nullptr;
}

// The family is compared ignoring case, and the style comes from the font's own base name, not
// from the entry's name. Faces of the right family but another style are passed over.
IPFont* ipDocFontListFindStyled(IPDoc* doc, const char* family, int style) {
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(doc, &n);
  for (int32_t i = 0; family && i < n; i++) {
    if (strcasecmp(entryFamily(&list[i]).c_str(), family) != 0) continue;
    if (ipFontGetStyle(nullptr, list[i].font) == style) return list[i].font;
  }
  return nullptr;
}

namespace {

// A font name without its separators (spaces, "-", ","), as display names are written.
std::string squashed(const char* name) {
  std::string out;
  for (const char* p = name; *p; p++)
    if (*p != ' ' && *p != '-' && *p != ',') out += *p;
  return out;
}

// Fonts of other systems that documents and settings name, and the installed families drawn to
// the same metrics that stand in for them: a name beginning with one of them (separators
// ignored; then ending, or going on with a separator or a capital such as "Bold") gets the
// twin's family in place of that beginning, separators removed ("Arial-BoldMT" display name
// "ArialBold" gives "LiberationSansBold"). Empty for any other name.
std::string metricTwin(const std::string& name) {
  static const struct {
    const char* family;
    const char* twin;
  } kTwins[] = {{"ArialNarrow", "LiberationSansNarrow"},
                {"Arial", "LiberationSans"},
                {"TimesNewRoman", "LiberationSerif"},
                {"CourierNew", "LiberationMono"}};
  for (const auto& t : kTwins) {
    size_t at = 0;
    const char* f = t.family;
    // Walks both names together, skipping separators in name only. For "Times New Roman Bold" the
    // family is used up at index 15, and the rest " Bold" is squashed and appended to give
    // "LiberationSerifBold".
    for (; *f && at < name.size(); at++) {
      char c = name[at];
      if (c == ' ' || c == '-' || c == ',') continue;
      if (tolower(static_cast<unsigned char>(c)) != tolower(static_cast<unsigned char>(*f))) break;
      f++;
    }
    // Characters of the family are left over, so the name ended too early or differs.
    if (*f) continue;
    // A small letter straight after the family means that the name is a longer word which merely
    // starts the same way.
    if (at < name.size() && islower(static_cast<unsigned char>(name[at]))) continue;
    return t.twin + squashed(name.c_str() + at);
  }
  return std::string();
}

}  // namespace

// Searches the installed fonts, or the given list, ignoring case. The name and its English
// equivalent, when one is known, are tried together on each entry, so list order decides between
// them.
IPFont* ipSystemFontLoadByName(FontListEntry* given, int32_t givenCount, IPDoc* doc, const char* name,
                               int useDisplayNames, int keepSimple) {
  if (!doc || !name || !*name) return nullptr;
  const char* english = ipECNamesGetEnglish(name);
  int32_t n = 0;
  FontListEntry* list = installed(doc, given, givenCount, &n);
  if (!list) return nullptr;
  const std::string key = useDisplayNames ? displayName(nullptr, name, true) : name;
  for (int32_t i = 0; i < n; i++) {
    const char* have = useDisplayNames ? entryDisplayName(&list[i]) : list[i].name;
    if (strcasecmp(have, key.c_str()) == 0 || (english && strcasecmp(have, english) == 0))
      return loadEntry(doc, list, i, keepSimple);
  }
  // The platform's metric-compatible twin of a common font the machine lacks.
  const std::string twin = metricTwin(key);
  for (int32_t i = 0; !twin.empty() && i < n; i++) {
    const char* have = useDisplayNames ? entryDisplayName(&list[i]) : list[i].name;
    // The twin is written without separators, so the entry's name must lose its own:
    // "LiberationSans-Bold" then equals "LiberationSansBold".
    if (strcasecmp(squashed(have).c_str(), twin.c_str()) == 0) return loadEntry(doc, list, i, keepSimple);
  }
  return nullptr;
}

IPFont* ipSystemFontLoadByPath(IPDoc* doc, const char* path) {
  int32_t n = 0;
  FontListEntry* list = installed(doc, nullptr, 0, &n);
  for (int32_t i = 0; list && path && i < n; i++)
    if (list[i].filePath && strcasecmp(list[i].filePath, path) == 0) return loadEntry(doc, list, i, 0);
  return nullptr;
}

// Loads each face of the family until one has the wanted style, because the style is judged on the
// loaded font. Faces rejected on the way stay loaded in their entries. A known English family name
// takes the place of the given one.
IPFont* ipSystemFontLoadStyled(FontListEntry* given, int32_t givenCount, IPDoc* doc, const char* family, int style) {
  if (!doc || !family) return nullptr;
  const char* english = ipECNamesGetEnglish(family);
  const char* want = english ? english : family;
  int32_t n = 0;
  FontListEntry* list = installed(doc, given, givenCount, &n);
  for (int32_t i = 0; list && i < n; i++) {
    if (strcasecmp(entryFamily(&list[i]).c_str(), want) != 0) continue;
    IPFont* f = loadEntry(doc, list, i, 0);
    if (f && ipFontGetStyle(nullptr, f) == style) return f;
  }
  return nullptr;
}

IPFont* ipDocFindFontByName(IPDoc* doc, const char* name, int useDisplayNames, int keepSimple) {
  if (!doc || !name) return nullptr;
  // The first round looks for the name itself, document before machine. When that fails, the
  // second round looks for "Times" by recorded names, so a result need not bear the requested
  // name.
  for (int round = 0; round < 2; round++) {
    const char* want = withoutPrefix(name);
    int32_t n = 0;
    FontListEntry* list = ipDocGetFontList(doc, &n);
    for (int32_t i = 0; list && i < n; i++) {
      const char* have = withoutPrefix(useDisplayNames ? entryDisplayName(&list[i]) : list[i].name);
      if (strcasecmp(have, want) == 0 && list[i].font) return list[i].font;
    }
    if (IPFont* f = ipSystemFontLoadByName(nullptr, 0, doc, name, useDisplayNames, keepSimple)) return f;
    // Stops after the fallback round, and also when the caller asked for "Times" in the first
    // place.
    if (strcmp(name, "Times") == 0) return nullptr;
    name = "Times";
    useDisplayNames = 0;
  }
  return nullptr;
}

IPFont* ipDocFindFontOrdered(IPDoc* doc, const char* name, int documentFirst) {
  if (!doc || !name) return nullptr;
  int32_t nd = 0, ni = 0;
  FontListEntry* docList = ipDocGetFontList(doc, &nd);
  FontListEntry* inst = installed(doc, nullptr, 0, &ni);
  for (int loose = 0; loose < 2; loose++) {
    for (int k = 0; k < 2; k++) {
      // With documentFirst set, k == 0 picks the document and k == 1 the machine; without it the
      // two swap. As strictness is the outer loop, an exact match in the second list beats a loose
      // one in the first.
      const bool useDoc = (k == 0) == (documentFirst != 0);
      IPFont* f = useDoc ? displayPass(doc, docList, nd, name, loose) : displayPass(doc, inst, ni, name, loose);
      if (f) return f;
    }
  }
  return nullptr;
}

IPFont* ipDocFindFont(IPDoc* doc, const char* name) { return ipDocFindFontOrdered(doc, name, 1); }

// Exact display names in the document only: there is neither a loose pass nor a look at installed
// fonts.
IPFont* ipDocFindFontInDocList(IPDoc* doc, const char* name) {
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(doc, &n);
  return name ? displayPass(doc, list, n, name, false) : nullptr;
}

// Runs both installed passes before it looks at the document. That differs from
// ipDocFindFontOrdered with documentFirst 0, where an exact match in the document comes before a
// loose installed one.
IPFont* ipFindFontInstalledFirst(IPDoc* doc, const char* name) {
  int32_t n = 0;
  FontListEntry* inst = installed(doc, nullptr, 0, &n);
  if (!name) return nullptr;
  if (IPFont* f = displayPass(doc, inst, n, name, false)) return f;
  if (IPFont* f = displayPass(doc, inst, n, name, true)) return f;
  return ipDocFindFont(doc, name);
}

IPFont** ipSystemFontGetMatchingFontsArray(IPDoc* doc, int32_t* count, const char* name, int bold, int italic,
                                          int plainNames) {
  if (count) *count = 0;
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(doc, &n);
  if (!list || !name) return nullptr;
  const std::string key = plainNames ? name : displayName(nullptr, name, true);
  // One place per list entry is the upper limit. The array comes from malloc, and the caller
  // releases it with free; the fonts in it still belong to the list.
  auto* out = static_cast<IPFont**>(malloc(sizeof(IPFont*) * static_cast<size_t>(n)));
  if (!out) {
    IP_ERR(KVO_ERR_MEMORY, "ipSystemFontGetMatchingFontsArray");
    return nullptr;
  }
  int32_t found = 0;
  for (int32_t i = 0; i < n; i++) {
    FontListEntry* e = &list[i];
    const char* have = plainNames ? e->name : entryDisplayName(e);
    if (key != have || !e->font) continue;
    const bool isBold = ipFontIsBold(e->font, &e->font->flags, e->name) != 0;
    const bool isItalic = ipFontIsItalic(e->font, &e->font->italicAngle, e->name) != 0;
    // -1 accepts both kinds, 1 wants bold, and other values want fonts that are not bold. The
    // italic test works alike.
    if (bold != -1 && isBold != (bold == 1)) continue;
    if (italic != -1 && isItalic != (italic == 1)) continue;
    out[found++] = e->font;
  }
  if (!found) {
    free(out);
    return nullptr;
  }
  if (count) *count = found;
  return out;
}

// Looks for the same family in another style: the font itself first, then the document, then the
// installed fonts. With foundOnly a hit among installed fonts sets *found but returns null, so a
// null result does not by itself mean that there is no such variant.
IPFont* ipFontGetStyleVariant(IPDoc* doc, IPFont* font, int style, int* found, bool foundOnly) {
  if (found) *found = 0;
  if (!doc || !font) return nullptr;
  char name[256], family[256];
  ipFontMakeDisplayName(font, name, sizeof name, baseNameOf(font) ? baseNameOf(font) : "", family, sizeof family, 1,
                        nullptr);
  if (ipFontNameGetStyle(name, font) == style) {
    if (found) *found = 1;
    return font;
  }
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(doc, &n);
  for (int32_t i = 0; list && i < n; i++) {
    if (!list[i].font || strcasecmp(entryFamily(&list[i]).c_str(), family) != 0) continue;
    if (ipFontNameGetStyle(entryDisplayName(&list[i]), list[i].font) == style) {
      if (found) *found = 1;
      return list[i].font;
    }
  }
  FontListEntry* inst = installed(doc, nullptr, 0, &n);
  for (int32_t i = 0; inst && i < n; i++) {
    if (strcasecmp(entryFamily(&inst[i]).c_str(), family) != 0) continue;
    // The installed face is judged by its name alone, with a null font, which spares loading faces
    // just to reject them.
    if (ipFontNameGetStyle(entryDisplayName(&inst[i]), nullptr) != style) continue;
    if (found) *found = 1;
    return foundOnly ? nullptr : loadEntry(doc, inst, i, 0);
  }
  return nullptr;
}

IPFont* ipDocGetDefaultFont(IPDoc* doc) {
  // ipDocFindFontByName falls back to "Times" by itself, so Arial gets its turn only when neither
  // Helvetica nor Times can be found.
  if (IPFont* f = ipDocFindFontByName(doc, "Helvetica", 1, 1)) return f;
  return ipDocFindFontByName(doc, "Arial", 1, 1);
}

bool ipFontMapsUnicode(IPFont* font, uint32_t u) {
  RawFontStruct* raw = ipFontGetRawFont(font);
  if (!raw || u == 0) return false;
  // A glyf program's glyph shows the character when it draws something or the character needs
  // nothing drawn: a subset keeps the full cmap of its program but empties the glyphs it dropped.
  auto shows = [&](int32_t g) { return ipCharNeedsNoOutline(u) || !ipTTGlyphDrawsNothing(raw, g); };
  if (raw->kind == IP_RAW_TRUETYPE || raw->kind == IP_RAW_CIDTRUETYPE) {
    // The program's own cmap is asked first. A glyph above 0 settles the answer either way, while
    // 0 means missing and leaves the decision to the FreeType charmaps below.
    const int32_t g = ipTTCmapLookup(&raw->tt, u);
    if (g > 0) return shows(g);
  }
  auto* face = static_cast<FT_Face>(ipFTGetFontFace(font->fontDict ? font->fontDict->doc : nullptr, font));
  if (!face) return false;
  // Trying charmaps changes the state of the face, which other code uses too, so the selected one
  // is remembered and put back at the end.
  FT_CharMap keep = face->charmap;
  bool found = false;
  for (int i = 0; i < face->num_charmaps && !found; i++) {
    if (face->charmaps[i]->encoding != FT_ENCODING_UNICODE) continue;
    FT_Set_Charmap(face, face->charmaps[i]);
    const FT_UInt g = FT_Get_Char_Index(face, u);
    found = g != 0 && shows(static_cast<int32_t>(g));
  }
  if (keep) FT_Set_Charmap(face, keep);
  return found;
}

// Looks for a font to show ch in place of the given one, in falling order of likeness: the same
// name installed, the same name in the document, a replacement family, then the CJK fonts. Whether
// a name substitution hook is set decides which names are tried.
IPFont* ipFontLoadSystemEquivalent(IPDoc* doc, IPFont* font, uint32_t ch) {
  if (!doc || !font) return nullptr;
  const std::string name = displayName(font, baseNameOf(font), true);
  const bool hook = ipFontGetNameSubstHook() != nullptr;
  int32_t ni = 0, nd = 0;
  FontListEntry* inst = installed(doc, nullptr, 0, &ni);
  FontListEntry* docList = ipDocGetFontList(doc, &nd);
  if (hook)
    if (IPFont* f = canShow(doc, inst, ni, name, ch)) return f;
  const char* english = ipECNamesGetEnglish(name.c_str());
  // Without a hook this is the first search for the name, under its English form when there is
  // one. With a hook the plain name has already been tried, so only a differing English name makes
  // another search worthwhile.
  if (english || !hook)
    if (IPFont* f = canShow(doc, inst, ni, english ? english : name, ch)) return f;
  if (IPFont* f = canShow(doc, docList, nd, name, ch)) return f;
  std::string replacement = familyReplacement(name);
  if (replacement.empty() && tFontClassification) {
    char out[128];
    // The entry in the document list, found without regard to the subset prefix, is classified in
    // preference to the font passed in.
    IPFont* from = ipDocFontListFindUnprefixed(doc, baseNameOf(font));
    ipFontClassReplacementName(from ? from : font, name.c_str(), out, sizeof out);
    replacement = out;
  }
  if (!replacement.empty()) {
    const std::string want = displayName(nullptr, replacement.c_str(), true);
    // The first installed entry of the replacement name ends the search, and the character is not
    // tested on it. The CJK steps below are reached only when no entry has that name.
    for (int32_t i = 0; inst && i < ni; i++)
      if (want == entryDisplayName(&inst[i])) return loadEntry(doc, inst, i, 0);
  }
  // The range covers CJK punctuation, kana and the common ideographs: U+4E2D lies inside, while
  // Hangul syllables from U+AC00 do not.
  if (ch >= 0x3000 && ch <= 0xA000) {
    if (IPFont* f = canShow(doc, inst, ni, hook ? "宋体" : "SimSun", ch)) return f;
    if (hook)
      if (IPFont* f = canShow(doc, inst, ni, "SimSun", ch)) return f;
    if (IPFont* f = canShow(doc, docList, nd, "SimSun", ch)) return f;
  }
  if (hook) {
    IPFont* f = ipFontLoadCJKFallbackByName(doc);
    kvoClearError();
    if (f && ipFontMapsUnicode(f, ch)) return f;
  }
  return nullptr;
}

IPFont* ipFontFindForStringByName(IPDoc* doc, IPFont* font, const char* name, const uint16_t* codes, int* allMapped) {
  int mapped = 1;
  IPFont* last = nullptr;
  if (allMapped) *allMapped = 1;
  if (!doc || !name) return nullptr;
  int32_t ni = 0, nd = 0;
  FontListEntry* inst = installed(doc, nullptr, 0, &ni);
  FontListEntry* docList = ipDocGetFontList(doc, &nd);
  IPFont* remembered = nullptr;
  // Installed fonts are searched first, then the document. A font that shows only part of the
  // string is remembered, and one from the document pass replaces one from the installed pass.
  for (int pass = 0; pass < 2; pass++) {
    last = nullptr;
    IPFont* f = pass == 0 ? canShowString(doc, inst, ni, name, codes, &mapped, &last)
                          : canShowString(doc, docList, nd, name, codes, &mapped, &last);
    if (f) {
      if (allMapped) *allMapped = 1;
      return f;
    }
    if (last) remembered = last;
  }
  std::string replacement = familyReplacement(name);
  if (replacement.empty() && tFontClassification && remembered) {
    char out[128];
    ipFontClassReplacementName(remembered, name, out, sizeof out);
    replacement = out;
  }
  // From here on no font of the name shows the whole string, so the flag stays 0 unless the
  // replacement family does.
  if (allMapped) *allMapped = 0;
  if (replacement.empty()) return remembered;
  (void)font;
  last = nullptr;
  if (IPFont* f = canShowString(doc, inst, ni, replacement, codes, &mapped, &last)) {
    if (allMapped) *allMapped = 1;
    return f;
  }
  // A partly suitable font of the replacement family is preferred to one of the original name;
  // with neither the result is null.
  return last ? last : remembered;
}

IPFont* ipFontFindForString(IPDoc* doc, IPFont* font, const uint16_t* codes) {
  const char* base = baseNameOf(font);
  if (!base) return nullptr;
  return ipFontFindForStringByName(doc, font, displayName(font, base, true).c_str(), codes, nullptr);
}

// ---- unique names and replaced fonts ----

int ipFontMakeUniqueName(IPDoc* doc, IPFont* font, IPDict* descriptor, const char* name, int record) {
  if (!doc || !font || !font->fontDict || !name) return 0;
  DocFontList* kept = docRecord(doc);
  if (!kept) {
    IP_ERR(KVO_ERR_MEMORY, "ipFontMakeUniqueName");
    return KVO_ERR_MEMORY;
  }
  // The old name is noted before the dictionary changes, keyed by the dictionary, so
  // ipDocGetFontNameChanges can relate the two.
  if (record) {
    IPFontNameChange change{};
    change.fontDict = font->fontDict;
    snprintf(change.oldName, sizeof change.oldName, "%s", name);
    kept->changes.push_back(change);
  }
  // An existing prefix is replaced, not stacked: "ABCDEF+Arial" leaves "Arial", which then gets
  // new letters in front. The cut is at the first plus, wherever it stands.
  const char* plus = strchr(name, '+');
  const std::string base = plus ? plus + 1 : name;
  std::string unique;
  for (;;) {
    // Letters from the system's random source: the C library's generator starts each process
    // at one seed, so two runs over one file gave two different subsets the same name.
    uint8_t bytes[6];
    if (int rc = kvoRandomBytes(bytes, sizeof bytes)) return rc;
    char letters[7];
    // The remainder of 26 maps each byte to a capital: 27 % 26 is 1, which gives 'B'.
    for (int i = 0; i < 6; i++) letters[i] = static_cast<char>('A' + bytes[i] % 26);
    letters[6] = 0;
    unique = std::string(letters) + "+" + base;
    bool taken = false;
    // The new name is checked against the list as it now stands in the record, and fresh letters
    // are drawn until no entry has it.
    for (int32_t i = 0; i < kept->count && !taken; i++) taken = unique == kept->list[i].name;
    if (!taken) break;
  }
  // PDF expects /BaseFont and the descriptor's /FontName to agree, so both are written. Without a
  // descriptor only the first applies.
  if (int rc = ipdm::putName(font->fontDict, "BaseFont", unique.c_str())) return rc;
  if (descriptor)
    if (int rc = ipdm::putName(descriptor, "FontName", unique.c_str())) return rc;
  return 0;
}

// The result points into the record's vector, so it is good only until another change is recorded
// or the font list is freed. No record is created just for asking.
const IPFontNameChange* ipDocGetFontNameChanges(IPDoc* doc, int32_t* count) {
  auto* kept = doc ? static_cast<DocFontList*>(doc->fontNames) : nullptr;
  if (count) *count = kept ? static_cast<int32_t>(kept->changes.size()) : 0;
  return kept && !kept->changes.empty() ? kept->changes.data() : nullptr;
}

// Undoes a font replacement: first the entries of the font dictionary and its descriptor, then the
// fields of the font, last the loaded program. A failing step returns with replacementActive still
// 1, so a later call starts over.
int ipFontRestoreReplaced(IPDoc* doc, IPFont* font) {
  if (!doc || !font || font->replacementActive != 1) return 0;
  IPDict* dict = font->fontDict;
  IPDict* fd = ipdm::probeDict(dict, "FontDescriptor");
  IPObj* ff3 = fd ? ipdm::probeQuiet(fd, "FontFile3") : nullptr;
  IPDict* ff3Dict = ff3 && ff3->type == IP_STREAM ? ipStreamGetDict(ff3->u.stream) : nullptr;
  const char* streamSubtype = ff3Dict ? ipdm::probeName(ff3Dict, "Subtype") : nullptr;
  const char* subtype = nullptr;
  const char* saved = font->savedSubtype.type == IP_NAME ? ipNameGetStr(font->savedSubtype.u.name) : nullptr;
  if (streamSubtype) {
    subtype = ipdm::probeName(dict, "Subtype");
    if (subtype && strcmp(subtype, "TrueType") == 0 && saved) {
      subtype = saved;
      if (int rc = ipdm::putName(dict, "Subtype", saved)) return rc;
    } else {
      subtype = streamSubtype;
    }
  } else {
    subtype = ipdm::probeName(dict, "Subtype");
    if (!subtype) {
      IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "font /Subtype missing");
      return KVO_ERR_NO_SUCH_OBJECT;
    }
    if (saved) {
      subtype = saved;
      // Type1C is a subtype of the /FontFile3 stream and not of a font dictionary, so it is never
      // written as /Subtype; it only selects the key for the program below.
      if (strcmp(saved, "Type1C") != 0)
        if (int rc = ipdm::putName(dict, "Subtype", saved)) return rc;
    }
  }
  if (!subtype) {
    IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "font /Subtype missing");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  const IPObj& program = font->savedProgram;
  if (fd && program.type != IP_NULL) {
    const char* key = nullptr;
    if (strcmp(subtype, "Type0") == 0 || strcmp(subtype, "CIDFontType2") == 0) key = "DescendantFonts";
    else if (program.type == IP_STREAM || program.type == IP_REF) {
      // The descriptor key follows the format of the program: /FontFile for Type 1, /FontFile2 for
      // TrueType, /FontFile3 for Type1C. For a subtype not handled here key stays null and no
      // program is written.
      if (strcmp(subtype, "Type1") == 0 || strcmp(subtype, "MMType1") == 0) key = "FontFile";
      else if (strcmp(subtype, "TrueType") == 0) key = "FontFile2";
      else if (strcmp(subtype, "Type1C") == 0) key = "FontFile3";
    }
    if (key)
      if (int rc = ipdm::put(fd, key, &program)) return rc;
  }
  font->kind = font->savedKind;
  font->encoding = font->savedEncoding;
  font->firstChar = font->savedFirstChar;
  font->lastChar = font->savedLastChar;
  // Glyph answers remembered so far were given for the replacement program and no longer hold.
  ipFontForgetGlyphAnswers(font);
  free(font->mappedUnicode);
  font->mappedUnicode = nullptr;
  font->mappedUnicodeSize = 0;
  if (font->savedToUnicode) {
    ipCMapFree(font->toUnicode);
    // The saved map moves back into its place. Clearing the saved pointer leaves it with one
    // owner, so it cannot be freed twice.
    font->toUnicode = font->savedToUnicode;
    font->savedToUnicode = nullptr;
    ipFontNoteCharMapEdit();
  }
  if (font->savedWidths) font->widths = font->savedWidths;
  if (font->savedWidthsArray) {
    // /Widths is indexed from /FirstChar, so the three entries must be written together. The first
    // and last character come from the fields restored above, which therefore has to happen
    // earlier.
    if (int rc = ipdm::putArray(dict, "Widths", font->savedWidthsArray)) return rc;
    ipdm::putInt(dict, "FirstChar", font->firstChar);
    ipdm::putInt(dict, "LastChar", font->lastChar);
  }
  memcpy(font->glyphNames, font->savedGlyphNames, sizeof font->glyphNames);
  ipFontNoteCharMapEdit();
  // The program goes unless another font of the document shares it.
  bool shared = false;
  // Walks the document's font chain for another font with the same program; the FreeType face is
  // released only when there is none.
  for (IPFont* f = static_cast<IPFont*>(doc->fontChain); f && !shared; f = f->next)
    shared = f != font && f->rawFont == font->rawFont;
  if (!shared && font->ftFace) {
    ipFTDoneFace(font->ftFace);
    font->ftFace = nullptr;
  }
  font->rawFont = nullptr;
  // Clearing the flag makes a second call return at once.
  font->replacementActive = 0;
  return 0;
}

// Stops at the first font that fails. Those already restored have their flag cleared, so a
// repeated call passes over them.
int ipDocRestoreReplacedFonts(IPDoc* doc) {
  for (IPFont* f = doc ? static_cast<IPFont*>(doc->fontChain) : nullptr; f; f = f->next)
    if (int rc = ipFontRestoreReplaced(doc, f)) return rc;
  return 0;
}

// ---- fonts for translated text ----

namespace {

// Tells whether the font has a glyph for each visible character of the zero-terminated text. Null
// or empty text counts as covered.
bool showsAll(IPFont* font, const char16_t* chars) {
  for (const char16_t* c = chars; c && *c; c++) {
    // Blanks and control characters (a paragraph's line ends) draw no glyph.
    if (*c <= u' ' || *c == 0xA0 || (*c >= 0x7F && *c <= 0x9F)) continue;
    if (!ipFontMapsUnicode(font, *c)) return false;
  }
  return true;
}

// The script family of a language code: a family-name part the replacement must carry.
const char* scriptFamilyOf(const char* lang) {
  static const struct {
    const char* code;
    const char* part;
  } kScripts[] = {{"ar", "Arabic"}, {"fa", "Arabic"},  {"ur", "Arabic"}, {"he", "Hebrew"}, {"yi", "Hebrew"},
                  {"th", "Thai"},   {"hi", "Devanagari"}, {"mr", "Devanagari"}, {"ne", "Devanagari"},
                  {"bn", "Bengali"}, {"ta", "Tamil"},  {"te", "Telugu"}, {"ka", "Georgian"}, {"hy", "Armenian"},
                  {"zh", "CJK"},    {"ja", "CJK"},     {"ko", "CJK"},    {"km", "Khmer"},   {"lo", "Lao"}};
  if (!lang) return nullptr;
  for (const auto& s : kScripts)
    if (strncasecmp(lang, s.code, 2) == 0 && (!lang[2] || lang[2] == '-' || lang[2] == '_')) return s.part;
  return nullptr;
}

bool nameLooksSerif(const char* name) {
  static const char* kSerif[] = {"times", "serif", "roman", "georgia", "garamond", "minion", "cmr", "lmroman",
                                 "palatino", "book", "cambria", "baskerville", "caslon", "bodoni", "century"};
  std::string lower;
  for (const char* p = name ? name : ""; *p; p++) lower += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  // This test has to come first, because names such as "MicrosoftSansSerif" also contain "serif".
  if (lower.find("sans") != std::string::npos) return false;
  for (const char* s : kSerif)
    if (lower.find(s) != std::string::npos) return true;
  return false;
}

}  // namespace

// Returns the first font that shows all the characters, with *covers 1. Otherwise it returns the
// first font found under any of the names with *covers 0, so the caller must read the flag before
// relying on the font.
IPFont* ipFontFindCovering(IPDoc* doc, FontListEntry*, const char* name, const char16_t* chars, int* covers) {
  if (covers) *covers = 0;
  if (!doc || !name || !*name) return nullptr;
  std::vector<std::string> names{name};
  if (strncasecmp(name, "TimesRoman", 10) == 0 || strncasecmp(name, "Times-Roman", 11) == 0) names.push_back("Times");
  // The ending is carried over, so "Helvetica-Bold" also tries "Arial-Bold".
  if (strncasecmp(name, "Helvetica", 9) == 0) names.push_back(std::string("Arial") + (name + 9));
  IPFont* first = nullptr;
  for (const std::string& n : names) {
    IPFont* font = ipDocFindFont(doc, n.c_str());
    // The second search adds what the first one lacks: English names and the metric-compatible
    // twins.
    if (!font) font = ipSystemFontLoadByName(nullptr, 0, doc, n.c_str(), 1, 0);
    kvoClearError();
    if (!font) continue;
    if (!first) first = font;
    if (showsAll(font, chars)) {
      if (covers) *covers = 1;
      return font;
    }
  }
  return first;
}

// Goes through a list of families in order of preference and returns the best style match from the
// first one that has any. Null means that none of these families is in the list.
const char* ipFontChooseReplacement(FontListEntry* list, int32_t count, const char* name, const char* lang) {
  if (!list || count <= 0) return nullptr;
  const char* script = scriptFamilyOf(lang);
  bool serif = nameLooksSerif(name);
  // Families to try in order: the script's own faces, then general ones of the same kind.
  std::vector<std::string> families;
  if (script) {
    // The kind of the original name leads: for "Times" and "ar" the order is Noto Serif Arabic,
    // Noto Sans Arabic, Noto Naskh Arabic, and only then the general serif families.
    families.push_back(std::string(serif ? "Noto Serif " : "Noto Sans ") + script);
    families.push_back(std::string(serif ? "Noto Sans " : "Noto Serif ") + script);
    if (!strcmp(script, "Arabic")) families.push_back("Noto Naskh Arabic");
  }
  families.push_back(serif ? "DejaVu Serif" : "DejaVu Sans");
  families.push_back(serif ? "Noto Serif" : "Noto Sans");
  families.push_back(serif ? "Liberation Serif" : "Liberation Sans");
  // A last resort for serif names; for other names it repeats the first general family and changes
  // nothing.
  families.push_back("DejaVu Sans");
  // The style is read from the original name, so that the replacement for a bold font is sought
  // among the bold faces.
  uint32_t bits = ipFontNameStyleBits(name ? name : "");
  for (const std::string& family : families) {
    std::vector<FontListEntry*> faces;
    for (int32_t i = 0; i < count; i++) {
      // Installed entries may lack a family, so the display family and then the cached display
      // name stand in for it. The latter is empty until something has computed it, and then it
      // matches no family here.
      const char* fam = list[i].family ? list[i].family : list[i].displayFamily ? list[i].displayFamily : list[i].displayName;
      if (fam && strcasecmp(fam, family.c_str()) == 0) faces.push_back(&list[i]);
    }
    if (faces.empty()) continue;
    const char* best = ipFontListBestStyleMatch(faces.data(), static_cast<int32_t>(faces.size()), bits);
    if (best) return best;
  }
  return nullptr;
}
