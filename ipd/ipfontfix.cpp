// Font audit: the embedded test over font dictionaries, the per-name character check against a
// character set, the HTML report and the font fixes through resource pages.
#include "ipd/ipfontfix.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/gstr.h"
#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcharset.h"
#include "ipd/ipcmap.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontembed.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipfstream.h"
#include "ipd/ipglyph.h"
#include "ipd/ippage.h"
#include "ipd/iprawfont.h"
#include "ipd/iprespage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfont.h"
#include "ipd/ipnametree.h"

namespace {


// The type is part of the test: a FontFile entry that holds something other than a stream counts
// as absent.
bool hasStream(IPDict* descriptor, const char* key) { return ipdm::typed(descriptor, key, IP_STREAM) != nullptr; }

}  // namespace

// The font's own descriptor is asked first, which settles simple fonts. A font without BaseFont is
// then judged by its glyph procedures, and a composite font by the descriptor of its single
// descendant. Whatever fits none of these is reported as not embedded.
bool ipFontIsEmbeddedDict(IPDoc* doc, IPDict* font) {
  if (!font) return false;
  IPObj* fd = ipdm::typed(font, "FontDescriptor", IP_DICT);
  IPDict* descriptor = fd ? fd->u.dict : nullptr;
  if (descriptor && (hasStream(descriptor, "FontFile3") || hasStream(descriptor, "FontFile2") ||
                     hasStream(descriptor, "FontFile")))
    return true;
  const char* subtype = ipdm::nameOf(font, "Subtype");
  if (!subtype) return false;
  // Type 3 fonts have no BaseFont and carry their glyphs as content streams in CharProcs, so that
  // dictionary takes the place of a font file.
  if (!ipdm::nameOf(font, "BaseFont")) return ipdm::typed(font, "CharProcs", IP_DICT) != nullptr;
  // A simple font that gets here has no font file in its descriptor, so the answer is final. Only
  // composite fonts keep the descriptor one level down.
  if (strcmp(subtype, "Type0") && strcmp(subtype, "CIDFontType2")) return false;
  IPObj* kids = ipdm::typed(font, "DescendantFonts", IP_ARRAY);
  // PDF allows exactly one descendant for a composite font; an empty or longer array is answered
  // as not embedded.
  if (!kids || ipArrayGetCount(kids->u.array) != 1) return false;
  IPDict* cid = ipObjGetDictResolved(doc, ipArrayGet(kids->u.array, 0));
  // Resolving the reference may leave an error behind. This is a yes or no question, so the error
  // is dropped before the result is looked at.
  kvoClearError();
  if (!cid) return false;
  const char* cidType = ipdm::nameOf(cid, "Subtype");
  IPObj* cfd = ipdm::typed(cid, "FontDescriptor", IP_DICT);
  if (!cidType || !cfd) return false;
  // The kind of the descendant decides which key counts: TrueType outlines under FontFile2
  // (FontFile is accepted too), CFF outlines under FontFile3. A FontFile3 stream in a CIDFontType2
  // descriptor therefore does not count here.
  if (!strcmp(cidType, "CIDFontType2")) return hasStream(cfd->u.dict, "FontFile2") || hasStream(cfd->u.dict, "FontFile");
  if (!strcmp(cidType, "CIDFontType0")) return hasStream(cfd->u.dict, "FontFile3");
  return false;
}

bool ipFontIsEmbedded(IPDoc* doc, const IPFont* font) {
  if (!font || (font->kind & IP_FONT_UNICODE)) return false;
  return ipFontIsEmbeddedDict(doc, font->fontDict);
}

// ---------------------------------------------------------------------------------------------
// Audit records

namespace {

// U+2022, printed in the report's table in place of control characters, which have no visible
// form.
constexpr uint16_t kBullet = 8226;

// Cuts the name to IP_FONT_AUDIT_NAME - 1 bytes plus the terminator; a null name is stored as the
// empty string.
void copyName(char* out, const char* name) { snprintf(out, IP_FONT_AUDIT_NAME, "%s", name ? name : ""); }

// The display name of a font name (subset prefix and PostScript endings dropped).
std::string displayNameOf(const IPFont* font, const char* name) {
  char out[256];
  ipFontMakeDisplayName(font, out, sizeof out, name ? name : "", nullptr, 0, 1, nullptr);
  return out;
}

// The font's own name: BaseFont, else Name, else "".
const char* baseNameOf(const IPFont* font) {
  // The result is never null, so callers pass it on to string functions without a test.
  if (!font || !font->fontDict) return "";
  const char* n = ipdm::probeName(font->fontDict, "BaseFont");
  if (!n) n = ipdm::probeName(font->fontDict, "Name");
  return n ? n : "";
}

// Fonts with built-in metrics are exempt from the embedding, ToUnicode, many-to-one and style
// checks, which all ask this first.
bool isStandard(const IPFont* font) { return font && (font->kind & IP_FONT_BUILTIN_METRICS); }

bool isSymbolOrType3(const IPFont* font) {
  if (!font) return false;
  // The mask keeps bits 1 to 6 of the kind, so a flag in another bit cannot hide a Type 3 font.
  if ((font->kind & 0x7E) == IP_FONT_TYPE3) return true;
  if (font->encoding == IP_ENC_SYMBOL || font->encoding == IP_ENC_DINGBATS) return true;
  return ipFontIsSymbolName(baseNameOf(font), font->symbolic != 0);
}

// Empties a record for reuse.
void clearRecord(IPFontAudit* r) {
  // On a zero-filled record all of this does nothing, so a fresh slot can be passed as well as a
  // used one.
  free(r->missing);
  free(r->chars);
  for (int32_t i = 0; i < r->unembeddedCount; i++) free(r->unembedded[i]);
  for (int32_t i = 0; i < r->noToUnicodeCount; i++) free(r->noToUnicode[i]);
  for (int32_t i = 0; i < r->manyToOneCount; i++) free(r->manyToOne[i]);
  free(r->unembedded);
  free(r->noToUnicode);
  free(r->manyToOne);
  // Zeroing has to come last because the loops above read the counts. It also leaves null
  // pointers, so clearing the same record again frees nothing twice.
  memset(r, 0, sizeof *r);
}

// The record before *count when it has the name and keys, else a new record at *count (the
// count advanced).
IPFontAudit* recordFor(IPFontAudit* audit, int32_t* count, const char* name, int32_t key1, int32_t key2) {
  // Only the last record is compared. Findings for one name and key pair gather in one record as
  // long as their calls follow each other; after a record of another name, the same name starts a
  // new one.
  if (*count > 0) {
    IPFontAudit* prev = &audit[*count - 1];
    if (!strcmp(prev->name, name ? name : "") && prev->key1 == key1 && prev->key2 == key2) return prev;
  }
  // The array must have a free slot at *count, since its length is not known here.
  IPFontAudit* r = &audit[*count];
  clearRecord(r);
  copyName(r->name, name);
  r->key1 = key1;
  r->key2 = key2;
  (*count)++;
  return r;
}

// Adds a copy of the name (size bytes, or its own length for 0) to a list with a fixed room.
int addName(char*** list, int32_t* n, int32_t* capacity, int32_t room, const char* name, size_t size) {
  // The list is allocated with the first name and never grows. The room given by that first call
  // holds for the life of the record; later values are ignored.
  if (!*list) {
    if (room < 1) room = 1;
    *list = static_cast<char**>(kvoCalloc(sizeof(char*) * static_cast<size_t>(room), "ipFontAudit names"));
    if (!*list) return KVO_ERR_MEMORY;
    *capacity = room;
  }
  // A full list drops the name and still reports success. With room for 2 names, a third is left
  // out and the count stays 2.
  if (*n >= *capacity) return 0;
  // With a size the copy gets exactly that many bytes and a longer name is cut to fit; with 0 the
  // whole name and its terminator are kept.
  const size_t length = size ? size : strlen(name) + 1;
  char* copy = static_cast<char*>(kvoCalloc(length, "ipFontAudit name"));
  if (!copy) return KVO_ERR_MEMORY;
  snprintf(copy, length, "%s", name);
  (*list)[(*n)++] = copy;
  return 0;
}

// Whether some font shows the character (or, with the alternative lookup, finds it).
bool shownBy(IPFont* const* fonts, int32_t n, uint32_t c, bool altLookup) {
  for (int32_t i = 0; i < n; i++) {
    if (!fonts[i]) continue;
    // A character the font lacks may come back as its space: shown only when visible.
    int visible = 1;
    const int rc = ipFontCheckChar(fonts[i], c, nullptr, &visible, 0);
    // A font without the character is an expected answer, so the error it may have set must not
    // reach the caller.
    kvoClearError();
    if (rc == 0 && visible) return true;
    if (altLookup && ipFontMapsUnicode(fonts[i], c)) return true;
  }
  return false;
}

// A ligature that no font shows directly still counts as shown when each letter of its expansion
// is, as "f" and "i" for "fi". The letters may come from different fonts of the array.
bool shows(IPFont* const* fonts, int32_t n, uint32_t c, bool altLookup) {
  if (shownBy(fonts, n, c, altLookup)) return true;
  const char* expansion = getLigatureExpansion(static_cast<ichar>(c));
  if (!expansion || !*expansion) return false;
  // The expansion is read byte by byte and each byte is taken as a character code of its own, so
  // it has to consist of single-byte characters.
  for (const char* p = expansion; *p; p++)
    if (!shownBy(fonts, n, static_cast<unsigned char>(*p), altLookup)) return false;
  return true;
}

// These characters leave no mark on the page, so they are neither required nor reported as
// missing. Other spaces, such as U+00A0, are not in the list and are checked like letters.
bool isBlank(uint32_t c) { return c == 0 || c == 0x20 || c == 0x09; }

// A name reduced to its lower-case letters and digits ("DejaVu Sans" and "DejaVuSans" meet).
std::string squashed(const std::string& name) {
  std::string out;
  // The casts to unsigned char are needed because isalnum and tolower are undefined for negative
  // values, which bytes of UTF-8 names have where char is signed.
  for (char c : name)
    if (isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

// The entry of the installed list whose name or display name matches the name's display name
// (letters and digits compared, case ignored); -1 for none.
int32_t findInstalled(FontListEntry* list, int32_t n, const char* name) {
  if (!name || !*name) return -1;
  const std::string want = squashed(displayNameOf(nullptr, name));
  // A name without a letter or digit would otherwise match any entry that is also reduced to
  // nothing.
  if (want.empty()) return -1;
  for (int32_t i = 0; list && i < n; i++) {
    char display[256];
    ipFontMakeDisplayName(nullptr, display, sizeof display, list[i].name, nullptr, 0, 1, list[i].displayFamily);
    // The display name and the raw list name are both tried, as either may be the form that the
    // document uses. The first matching entry in list order wins.
    if (squashed(display) == want || squashed(list[i].name) == want) return i;
  }
  return -1;
}

// Whether the machine has a font of the name.
bool installedHas(IPDoc* doc, const char* name) {
  int32_t n = 0;
  FontListEntry* list = ipGetInstalledFontList(doc, &n);
  kvoClearError();
  return findInstalled(list, n, name) >= 0;
}

// The installed font of the name (or the alternative name), loaded into the document; null for
// none.
IPFont* loadInstalled(IPDoc* doc, const char* name, const char* alt) {
  int32_t n = 0;
  FontListEntry* list = ipGetInstalledFontList(doc, &n);
  int32_t i = findInstalled(list, n, name);
  // The alternative name is tried only after the whole list was searched for the first, so a match
  // of the main name wins even when the other stands earlier in the list.
  if (i < 0) i = findInstalled(list, n, alt);
  // The entry's font is read only after loading succeeded; a failed load gives null, the same as
  // no match.
  IPFont* f = i >= 0 && ipFontListLoadEntry(list, i, doc) ? list[i].font : nullptr;
  kvoClearError();
  return f;
}

// The installed style variants of the font (family and style from its display name).
void styleTest(IPDoc* doc, IPFont* font, IPFontAudit* r) {
  char display[256], family[256];
  ipFontMakeDisplayName(font, display, sizeof display, baseNameOf(font), family, sizeof family, 1, nullptr);
  r->ownStyle = ipFontNameGetStyle(display, font);
  int32_t n = 0;
  FontListEntry* list = ipGetInstalledFontList(doc, &n);
  kvoClearError();
  // The order follows the style numbers that ipFontReportWrite uses too: 0 regular, 1 bold, 2
  // italic, 3 bold italic.
  int32_t* flags[4] = {&r->hasRegular, &r->hasBold, &r->hasItalic, &r->hasBoldItalic};
  for (int32_t i = 0; list && i < n; i++) {
    char name[256], fam[256];
    ipFontMakeDisplayName(nullptr, name, sizeof name, list[i].name, fam, sizeof fam, 1, nullptr);
    // The family name of the list entry is preferred; the one derived from its font name serves
    // only when the entry has none.
    const char* have = list[i].displayFamily && *list[i].displayFamily ? list[i].displayFamily : fam;
    if (strcasecmp(have, family)) continue;
    const int s = ipFontNameGetStyle(name, nullptr);
    // The range test guards the index into the four flags. The font's own style is left out, so
    // the flags name only other variants, and they are only ever set here, not reset.
    if (s >= 0 && s < 4 && s != r->ownStyle) *flags[s] = 1;
  }
}

}  // namespace

// The slots must start zeroed, because clearRecord frees the pointers of a slot before its first
// use.
IPFontAudit* ipFontAuditCreate(int32_t n) {
  if (n < 1) return nullptr;
  return static_cast<IPFontAudit*>(kvoCalloc(sizeof(IPFontAudit) * static_cast<size_t>(n), "ipFontAuditCreate"));
}

// The count has to cover every slot that may hold lists, because names in slots beyond it would
// not be freed.
void ipFontAuditFree(IPFontAudit* audit, int32_t count) {
  if (!audit) return;
  for (int32_t i = 0; i < count; i++) clearRecord(&audit[i]);
  free(audit);
}

// True for an array without fonts as well, since null entries and standard fonts are passed over.
// Without audit or recordCount the function only answers; otherwise the names of all unembedded
// fonts go into one record.
bool ipFontArrayIsEmbedded(IPDoc* doc, IPFont* const* fonts, const char* name, int32_t count, IPFontAudit* audit,
                           int32_t* recordCount, int32_t key1, int32_t key2) {
  bool all = true;
  for (int32_t i = 0; i < count; i++) {
    IPFont* f = fonts[i];
    if (!f || isStandard(f) || ipFontIsEmbedded(doc, f)) continue;
    all = false;
    if (!audit || !recordCount) continue;
    IPFontAudit* r = recordFor(audit, recordCount, name, key1, key2);
    addName(&r->unembedded, &r->unembeddedCount, &r->unembeddedCapacity, count, baseNameOf(f), 0);
    // The reported flag is what makes doTransFlightCheck keep the record; one without it is
    // cleared and its slot reused.
    r->reported = 1;
  }
  return all;
}

bool ipFontHasToUnicodeMap(IPFont* font, const char* name, IPFontAudit* audit, int32_t* recordCount,
                           int32_t fontCount, int32_t key1, int32_t key2) {
  // Null and standard fonts are answered as if they had a map, so they never produce a finding.
  if (!font || isStandard(font) || ipFontGetToUnicode(font)) return true;
  kvoClearError();
  if (audit && recordCount) {
    IPFontAudit* r = recordFor(audit, recordCount, name, key1, key2);
    addName(&r->noToUnicode, &r->noToUnicodeCount, &r->noToUnicodeCapacity, fontCount, baseNameOf(font),
            IP_FONT_AUDIT_NAME);
    r->reported = 1;
  }
  return false;
}

bool ipFontHasMayToOneMapping(IPFont* font, const char* name, IPFontAudit* audit, int32_t* recordCount,
                              int32_t fontCount, int32_t key1, int32_t key2) {
  if (!font || isStandard(font)) return false;
  CMap* map = ipFontGetToUnicode(font);
  kvoClearError();
  // A font without a map is no finding here, because ipFontHasToUnicodeMap reports that case.
  if (!map || !ipCMapHasManyToOne(map, font)) return false;
  if (audit && recordCount) {
    IPFontAudit* r = recordFor(audit, recordCount, name, key1, key2);
    addName(&r->manyToOne, &r->manyToOneCount, &r->manyToOneCapacity, fontCount, baseNameOf(font),
            IP_FONT_AUDIT_NAME);
    r->reported = 1;
  }
  return true;
}

// Checks one font name and leaves at most one new record at *count. The audit array needs a free
// slot there, and rq->required must have an entry for each code from 0 to 0xFFFE. Findings are
// gathered in the record first, and only at the end is it decided whether the record stays.
int doTransFlightCheck(const IPFontAuditRequest* rq, IPDoc* doc, IPFontAudit* audit) {
  if (!rq || !doc || !audit || !rq->count || !rq->required || !rq->fontName) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "doTransFlightCheck");
    return KVO_ERR_INVALID_ARG;
  }
  const bool hasDisplay = rq->displayName && *rq->displayName;
  const char* recordName = hasDisplay ? rq->displayName : rq->fontName;
  // 1. The document's fonts of the name, else of the alternative name.
  int32_t n = 0;
  IPFont** docFonts = ipSystemFontGetMatchingFontsArray(doc, &n, rq->fontName, -1, -1, 0);
  if (!docFonts && rq->altName && *rq->altName)
    docFonts = ipSystemFontGetMatchingFontsArray(doc, &n, rq->altName, -1, -1, 0);
  kvoClearError();
  // The array is copied and then released here; the fonts themselves are not freed.
  std::vector<IPFont*> fonts(docFonts, docFonts + n);
  free(docFonts);
  // Symbol and Type 3 fonts are not checked.
  for (IPFont* f : fonts)
    if (isSymbolOrType3(f)) return 0;
  // 2. The record: merged into the one before, or a new one at the count.
  int32_t* count = rq->count;
  IPFontAudit* r = nullptr;
  if (rq->merge && *count > 0) {
    IPFontAudit* prev = &audit[*count - 1];
    // Display names are compared, so a subset and the full font of one name share a record,
    // provided that both keys agree. A merged record keeps its earlier findings.
    if (!strcasecmp(displayNameOf(nullptr, prev->name).c_str(), displayNameOf(nullptr, recordName).c_str()) &&
        prev->key1 == rq->key1 && prev->key2 == rq->key2) {
      r = prev;
      r->fontCount++;
    }
  }
  if (!r) {
    r = &audit[*count];
    clearRecord(r);
    copyName(r->name, recordName);
    r->key1 = rq->key1;
    r->key2 = rq->key2;
    r->fontCount = 1;
    (*count)++;
  }
  // The index is remembered because the count is set from it at the end, after the helper
  // functions have also had access to the count.
  const int32_t position = static_cast<int32_t>(r - audit);
  // 3. No document font: the installed one stands in.
  bool installedOnly = false;
  if (fonts.empty()) {
    if (IPFont* f = loadInstalled(doc, rq->fontName, rq->altName)) {
      fonts.push_back(f);
      installedOnly = true;
    }
  }
  // 4. Missing characters.
  std::vector<uint16_t> missing, required;
  // Going up by code leaves both lists in ascending order. 0xFFFF, which is not a character, is
  // outside the loop.
  for (uint32_t c = 0; c < 0xFFFF; c++) {
    if (!rq->required[c] || isBlank(c)) continue;
    required.push_back(static_cast<uint16_t>(c));
    // When neither a document font nor an installed one was found, the array is empty and every
    // required character ends up missing.
    if (!shows(fonts.data(), static_cast<int32_t>(fonts.size()), c, rq->altLookup != 0))
      missing.push_back(static_cast<uint16_t>(c));
  }
  // 5. Maps, embedding, the installed font and its styles (document fonts only).
  if (!fonts.empty() && !installedOnly) {
    const int32_t fc = static_cast<int32_t>(fonts.size());
    for (IPFont* f : fonts) {
      // Passing the record's own name and keys makes recordFor find this record, which is the last
      // one. The stored name has to be used since it may have been cut; the full one would then
      // not compare equal and would open a second record.
      ipFontHasToUnicodeMap(f, r->name, audit, count, fc, r->key1, r->key2);
      ipFontHasMayToOneMapping(f, r->name, audit, count, fc, r->key1, r->key2);
    }
    ipFontArrayIsEmbedded(doc, fonts.data(), r->name, fc, audit, count, r->key1, r->key2);
    // The first document font stands for all of them. An installed font of its name is a finding
    // by itself, so the record is kept even when no character is missing.
    if (installedHas(doc, baseNameOf(fonts[0]))) {
      r->onDisk = 1;
      r->reported = 1;
    }
    if (rq->style && !isStandard(fonts[0])) styleTest(doc, fonts[0], r);
    // The report compares the number of unembedded fonts with this one: 3 of 3 means not embedded,
    // 1 of 3 partially unembedded.
    r->fontCount = fc;
  }
  // 6. Missing characters recorded; the installed font may show them.
  const int32_t pageCount = rq->pages ? std::min(rq->pageCount, IP_FONT_AUDIT_PAGES) : 0;
  for (int32_t i = 0; i < pageCount; i++) r->pages[i] = rq->pages[i];
  // A request without pages leaves the pages of a merged record as they were.
  if (pageCount > 0) r->pageCount = pageCount;
  if (!missing.empty()) {
    // Kept so that the finding can be taken back if the installed font turns out to show every
    // required character.
    const int32_t wasReported = r->reported;
    // When the record goes by a display name, the real font name is stored as well;
    // ipDocPerformFontFixes uses it as the second name when it looks for the installed font.
    if (hasDisplay) copyName(r->fontName, rq->fontName);
    // A merged record may already own lists. The new ones replace them and are not added to them.
    free(r->missing);
    free(r->chars);
    r->missing = static_cast<uint16_t*>(kvoMalloc((missing.size() + 1) * sizeof(uint16_t), "ipFontAudit missing"));
    r->chars = static_cast<uint16_t*>(kvoMalloc((required.size() + 1) * sizeof(uint16_t), "ipFontAudit chars"));
    if (!r->missing || !r->chars) {
      free(r->missing);
      free(r->chars);
      // The caller still frees the audit after this failure, so the pointers must not keep the
      // freed addresses.
      r->missing = r->chars = nullptr;
      return KVO_ERR_MEMORY;
    }
    // The list is limited by what was collected and by the count in the request: with 90 collected
    // and a count of 95, 90 are kept. A negative count is treated as 0 and leaves only the
    // terminator.
    const size_t keep = std::min(required.size(), static_cast<size_t>(std::max(rq->requiredCount, 0)));
    memcpy(r->chars, required.data(), keep * sizeof(uint16_t));
    r->chars[keep] = 0;
    // Up to here the flag could come from the name alone. From now on it is 1 only if the
    // installed font shows every required character.
    r->onDisk = 0;
    r->reported = 1;
    IPFont* disk = loadInstalled(doc, rq->fontName, rq->altName);
    if (disk) {
      r->onDisk = 1;
      // Text set anew in the font goes to the installed face as a whole, letters the document's
      // font has included: each letter it lacks stays missing.
      std::vector<uint16_t> still;
      for (uint16_t c : required)
        if (!shows(&disk, 1, c, rq->altLookup != 0)) still.push_back(c);
      // The list now describes the installed face. If the document's font lacks 2 characters and
      // the installed one lacks 5 others, the record names those 5.
      missing.swap(still);
      if (!missing.empty()) r->onDisk = 0;
    }
    if (missing.empty()) {
      free(r->missing);
      free(r->chars);
      r->missing = r->chars = nullptr;
      r->missingCount = 0;
      // The missing characters are no longer a finding, so the record stays only if something else
      // was reported before.
      r->reported = wasReported;
    } else {
      // The installed face may lack more letters than the document's font did.
      auto* list = static_cast<uint16_t*>(kvoMalloc((missing.size() + 1) * sizeof(uint16_t), "ipFontAudit missing"));
      if (!list) {
        free(r->missing);
        free(r->chars);
        r->missing = r->chars = nullptr;
        return KVO_ERR_MEMORY;
      }
      free(r->missing);
      r->missing = list;
      memcpy(r->missing, missing.data(), missing.size() * sizeof(uint16_t));
      r->missing[missing.size()] = 0;
      // The count leaves out the closing 0, so the list can be read by count or up to the
      // terminator.
      r->missingCount = static_cast<int32_t>(missing.size());
    }
  }
  // 8. A record without findings is left for the next one.
  if (r->reported) {
    *count = position + 1;
  } else {
    // Releases what the record holds before its slot is offered to the next check.
    clearRecord(r);
    *count = position;
  }
  return 0;
}

// Null means either a failure or nothing to report, and only *error tells them apart. The caller
// owns the returned array and frees it with ipFontAuditFree and *count.
IPFontAudit* ipDocCheckFontsCharSets(IPDoc* doc, int32_t* count, const char* charSetPath, IPFont* const* fonts,
                                     int32_t fontCount, int32_t style, int* error) {
  if (count) *count = 0;
  if (error) *error = 0;
  auto fail = [&](int code) -> IPFontAudit* {
    if (error) *error = code;
    return nullptr;
  };
  if (!doc) return fail(KVO_ERR_INVALID_ARG);
  int32_t n = 0;
  FontListEntry* list = ipDocGetFontList(doc, &n);
  kvoClearError();
  int32_t requiredCount = 0;
  uint8_t* required = loadCharacterSetForFlightCheck(charSetPath, &requiredCount);
  if (!required) return fail(kvoErrorCode() ? kvoErrorCode() : 5);
  // The entries to check, in list order or in the order of the given fonts' display names.
  std::vector<FontListEntry*> entries;
  if (fonts && fontCount > 0) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < fontCount; i++)
      if (fonts[i]) names.push_back(displayNameOf(fonts[i], baseNameOf(fonts[i])));
    // Sorting without regard to case puts equal names next to each other, which the comparison
    // with the previous name below depends on.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    for (size_t k = 0; k < names.size(); k++) {
      if (k && !strcasecmp(names[k].c_str(), names[k - 1].c_str())) continue;
      for (int32_t i = 0; list && i < n; i++)
        if (!strcasecmp(displayNameOf(list[i].font, list[i].name).c_str(), names[k].c_str())) entries.push_back(&list[i]);
    }
  } else {
    for (int32_t i = 0; list && i < n; i++) entries.push_back(&list[i]);
  }
  if (entries.empty()) {
    free(required);
    return nullptr;
  }
  // One slot for each entry is enough, because a check adds at most one record.
  IPFontAudit* audit = ipFontAuditCreate(static_cast<int32_t>(entries.size()));
  if (!audit) {
    free(required);
    return fail(KVO_ERR_MEMORY);
  }
  int32_t records = 0;
  std::string previous;
  for (size_t i = 0; i < entries.size(); i++) {
    const std::string display = displayNameOf(entries[i]->font, entries[i]->name);
    // Only neighbouring entries are compared, so the same display name further on in the list is
    // checked again.
    if (i && !strcasecmp(display.c_str(), previous.c_str())) continue;
    previous = display;
    IPFontAuditRequest rq{};
    rq.fontName = entries[i]->name;
    // Points into the local string, which outlives the call that reads it.
    rq.altName = display.c_str();
    rq.required = required;
    rq.requiredCount = requiredCount;
    rq.count = &records;
    rq.merge = 1;
    rq.style = style;
    const int rc = doTransFlightCheck(&rq, doc, audit);
    if (rc) {
      ipFontAuditFree(audit, static_cast<int32_t>(entries.size()));
      free(required);
      return fail(rc);
    }
  }
  free(required);
  if (!records) {
    ipFontAuditFree(audit, static_cast<int32_t>(entries.size()));
    return nullptr;
  }
  // The caller learns only the number of records and frees no more than those, so the slots behind
  // them must not own anything.
  for (int32_t i = records; i < static_cast<int32_t>(entries.size()); i++) clearRecord(&audit[i]);
  if (count) *count = records;
  return audit;
}

bool ipFontAuditAnyMissing(const IPFontAudit* audit, int32_t count) {
  for (int32_t i = 0; audit && i < count; i++)
    if (audit[i].missingCount > 0) return true;
  return false;
}

// Steps through the records by *position. With characters missing in records 0 and 2, successive
// calls from 0 return record 0 (position 1), record 2 (position 3) and null (position 0), after
// which the walk starts over. Without a position the first such record is returned each time.
IPFontAudit* ipFontAuditNextMissing(IPFontAudit* audit, int32_t count, int32_t* position) {
  for (int32_t i = position ? std::max(*position, 0) : 0; audit && i < count; i++)
    if (audit[i].missingCount > 0) {
      if (position) *position = i + 1;
      return &audit[i];
    }
  if (position) *position = 0;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Report

namespace {

// Some results are used as printf formats, so a translation must keep the placeholders of its
// text, such as the %s in "Report For %s".
const char* tr(const char* text) { return ipGStrTranslate(text); }

// Each character is replaced on its own, so the ampersands of inserted entities are not escaped
// again. Bytes of UTF-8 sequences pass through unchanged, and null gives an empty string.
std::string escape(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; p++) {
    switch (*p) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += *p;
    }
  }
  return out;
}

bool inList(char* const* list, int32_t n, const char* name) {
  for (int32_t i = 0; list && i < n; i++)
    if (list[i] && !strcmp(list[i], name)) return true;
  return false;
}

}  // namespace

// The file stays open for ipFontReportWrite and is finished and closed by ipFontReportEnd.
FILE* ipFontReportBegin(const char* path, const char* documentName) {
  FILE* f = path ? fopen(path, "w") : nullptr;
  if (!f) {
    KVO_SET_ERROR(5, "Cannot write %s", path ? path : "");
    return nullptr;
  }
  const std::string name = escape(documentName);
  fputs("<HTML>\n<HEAD>\n<TITLE>", f);
  fprintf(f, tr("Report For %s"), name.c_str());
  fputs("</TITLE>\n</HEAD>\n\n<BODY>\n", f);
  char line[1200];
  // The unescaped heading is built only to measure the underline: an ampersand in the document
  // name is one character on screen but five in the escaped text.
  snprintf(line, sizeof line, "Flight Check Report for %s", documentName ? documentName : "");
  fprintf(f, "<H2>Flight Check Report for %s<BR>\n", name.c_str());
  for (size_t i = 0, n = utf8istrlen(line); i + 1 < n; i++) fputc('-', f);
  fputs("</H2>\n\n", f);
  return f;
}

void ipFontReportWrite(const IPFontAudit* audit, int32_t count, FILE* f, const IPTokenTextInfo* tokens,
                       int32_t tokenCount, const IPFontAudit* second, int32_t secondCount, int32_t style,
                       const char* const* colourSpaces, int32_t colourSpaceCount) {
  if (!f) return;
  fputs(tr("<H3>Font Report<BR>-----------</H3>\n"), f);
  if (tokens && tokenCount > 0) {
    fputs(tr("<H4>Found Fielded/Tokenised Text:</H4>\n"), f);
    for (int32_t i = 0; i < tokenCount; i++) {
      char* text = istrtoUTF8Alloc(tokens[i].text);
      fputs(escape(text).c_str(), f);
      free(text);
      fputs(tr("<BR>fonts: ("), f);
      for (int32_t k = 0; k < tokens[i].fontCount; k++) {
        if (k) fprintf(f, tr(", %s"), escape(tokens[i].fonts[k]).c_str());
        else fputs(escape(tokens[i].fonts[k]).c_str(), f);
      }
      fputs(")<BR><BR>", f);
    }
    fputs("<BR>", f);
  }
  for (int32_t i = 0; audit && i < count; i++) {
    const IPFontAudit* r = &audit[i];
    fprintf(f, "<H4>Font:\t%s</H4>\n", escape(r->name).c_str());
    if (r->missingCount > 0 && r->missing) {
      fputs(tr("Missing Chars:<TABLE BORDER=1>\n<TR ALIGN=CENTER>"), f);
      for (int32_t k = 0; k < r->missingCount; k++) {
        // Starts a new row before every fifth cell, so 12 characters give rows of 5, 5 and 2. At
        // the first cell it closes the still empty row opened by the table heading.
        if (k % 5 == 0) fputs(tr("</TR><TR ALIGN=CENTER>"), f);
        const uint16_t c = r->missing[k];
        // The hexadecimal code is the real one even where the bullet replaces the character:
        // 0x000D is printed as 000D above a bullet.
        fprintf(f, "<TD>&lt;%04X&gt;<BR>\"&#%d;\"</TD>\n", c, c == 0x7F || c < 0x20 ? kBullet : c);
      }
      fputs("</TR><BR></TABLE><BR>\n", f);
    }
    if (r->unembeddedCount > 0)
      fputs(r->unembeddedCount >= r->fontCount ? tr("This font is not embedded in the pdf<BR><BR>\n")
                                               : tr("This font is partially unembedded in the pdf<BR><BR>\n"),
            f);
    if (r->onDisk) fputs(tr("This font is available on disk<BR><BR>\n"), f);
    if (r->noToUnicodeCount > 0) {
      fputs(tr("Fonts Missing To-Unicode Maps:<BR><BR>\n"), f);
      for (int32_t k = 0; k < r->noToUnicodeCount; k++) fprintf(f, "-%s<BR>\n", escape(r->noToUnicode[k]).c_str());
    }
    if (style) {
      fputs("<BR>\n", f);
      if (r->hasRegular && r->ownStyle != 0) fputs(tr("There is an Standard version of this font available<BR>\n"), f);
      if (r->hasBold && r->ownStyle != 1) fputs(tr("There is a Bold version of this font available<BR>\n"), f);
      if (r->hasItalic && r->ownStyle != 2) fputs(tr("There is an Italic version of this font available<BR>\n"), f);
      if (r->hasBoldItalic && r->ownStyle != 3)
        fputs(tr("There is an Bold Italic version of this font available<BR>\n"), f);
    }
  }
  bool any = false;
  for (int32_t i = 0; second && i < secondCount; i++)
    for (int32_t k = 0; k < second[i].unembeddedCount; k++) {
      const char* name = second[i].unembedded[k];
      // A font is listed only when the same record names it as unembedded and also as lacking a
      // ToUnicode map.
      if (!name || !inList(second[i].noToUnicode, second[i].noToUnicodeCount, name)) continue;
      // The heading waits for the first hit, so a document without such fonts gets no empty
      // section.
      if (!any) fputs(tr("<H4>Unembedded Fonts Missing a To-Unicode map:</H4>\n"), f);
      any = true;
      fprintf(f, "%s<BR>", escape(name).c_str());
    }
  if (any) fputs("<BR>", f);
  if (colourSpaces && colourSpaceCount > 0) {
    fputs(tr("<H4>Colour Spaces in the Document:</H4>\n"), f);
    for (int32_t i = 0; i < colourSpaceCount; i++) fprintf(f, "%s<BR>\n", escape(colourSpaces[i]).c_str());
  }
}

void ipFontReportEnd(FILE* file) {
  if (!file) return;
  fputs("</BODY>\n\n</HTML>", file);
  fclose(file);
}

bool ipRectIsBogus(KVORect r) {
  const float v[4] = {r.top, r.left, r.bottom, r.right};
  // The test is negated so that NaN, for which both comparisons are false, counts as bogus too.
  // Exactly 1000000 and -1000000 are still accepted.
  for (float x : v)
    if (!(x >= -1000000.0f && x <= 1000000.0f)) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Font fixes

namespace {

// A registered temporary file name with the extension; empty on failure.
std::string tempFile(IPDoc* doc, const char* extension) {
  char path[512];
  if (kvoTmpNameExt(path, sizeof path, extension)) return {};
  // If the document does not take the file over, nobody else would delete it, so it is removed at
  // once.
  if (ipDocAddTempFile(doc, path)) {
    remove(path);
    return {};
  }
  return path;
}

// The text of one font's lines: required characters, a new line every 70 characters.
std::string fixText(IPFont* font, const char* resourceName, const std::vector<uint16_t>& chars, float* y) {
  // Characters become codes of the font, collected as a hexadecimal string and written out as one
  // text line each time it is full. The position behind y is moved on for the caller.
  std::string out;
  std::string line;
  int32_t inLine = 0;
  const bool twoBytes = ipFontIsCID(font) != 0;
  auto flush = [&]() {
    // The final call finds nothing left when the last line was exactly full; no empty line is
    // written and y stays put.
    if (line.empty()) return;
    char head[96];
    snprintf(head, sizeof head, "BT /%s 12 Tf 0 %.1f Td <", resourceName, *y);
    out += head + line + "> Tj ET\n";
    line.clear();
    inLine = 0;
    *y -= 14.0f;
  };
  for (uint16_t c : chars) {
    const int32_t code = ipFontMapCharToGlyph(font, c, 0);
    kvoClearError();
    // A character for which the font has no code is left out, without an error and without taking
    // a place in the line.
    if (code < 0) continue;
    char hex[8];
    // CID-keyed fonts take four digits and others two, so code 65 is written as 0041 or 41. The
    // mask keeps the value within that width, as one digit too many would shift every code after
    // it.
    snprintf(hex, sizeof hex, twoBytes ? "%04X" : "%02X", static_cast<unsigned>(code) & (twoBytes ? 0xFFFFu : 0xFFu));
    line += hex;
    if (++inLine == 70) flush();
  }
  flush();
  return out;
}

}  // namespace

// All changes are made in a separate document opened from a temporary file. The document itself
// gets new resource pages only after that one was saved, so a failure before then leaves its pages
// as they were.
int ipDocPerformFontFixes(IPDoc* doc, IPFontAudit* audit, int32_t count, const char* charSetPath,
                          const char* templatePath, int* fixed, const IPResPageSaveOptions* options) {
  if (fixed) *fixed = 0;
  if (!doc) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "ipDocPerformFontFixes");
    return KVO_ERR_INVALID_ARG;
  }
  // 1. The records to fix.
  std::vector<IPFontAudit*> todo;
  for (int32_t i = 0; audit && i < count; i++) {
    IPFontAudit* r = &audit[i];
    // The font must be on disk. Without missing characters, only a font with no embedded copy at
    // all qualifies: 3 unembedded of 3 is taken, 1 of 3 is not.
    if (r->onDisk && (r->missingCount > 0 || (r->unembeddedCount > 0 && r->unembeddedCount >= r->fontCount)))
      todo.push_back(r);
  }
  // Nothing to fix is no failure: 0 with the fixed flag clear (31 stays the cancel code).
  if (todo.empty()) return 0;
  // 2. The fix document: the resource pages, else a copy of the template.
  const std::string source = tempFile(doc, ".pdf");
  if (source.empty()) return kvoErrorCode() ? kvoErrorCode() : 16;
  int rc = 0;
  if (ipDocHasResourcePages(doc)) {
    IPResPageSaveOptions o = options ? *options : IPResPageSaveOptions{0, 0, 0, 0, 1};
    rc = ipDocExtractResourcePages(doc, source.c_str(), &o);
  } else {
    rc = kvoCopyFile(templatePath ? templatePath : "", source.c_str(), nullptr);
  }
  if (rc) return rc;
  IPDoc* fix = ipDocOpen(source.c_str());
  if (!fix) return kvoErrorCode() ? kvoErrorCode() : 5;
  IPPage* page = ipDocGetPage(fix, 0);
  if (!page) {
    rc = kvoErrorCode() ? kvoErrorCode() : 14;
    ipDocFree(fix);
    return rc;
  }
  // 3. Every required character in each installed font, 12 points, from the top of the page.
  int32_t n = 0;
  uint16_t* chars = loadCharacterSetFromPDF(charSetPath, &n);
  if (!chars) {
    rc = kvoErrorCode() ? kvoErrorCode() : 5;
    ipPageRelease(page);
    ipDocFree(fix);
    return rc;
  }
  const std::vector<uint16_t> wanted(chars, chars + n);
  free(chars);
  IPDict* pd = page->dict;
  IPDict* res = ipdm::probeQuietDict(pd, "Resources");
  // A new dictionary is linked into its parent straight away, so that the font entries added
  // further down belong to the page.
  if (!res && (res = ipDictCreate(fix)) != nullptr) ipDictPutDict(pd, "Resources", res);
  IPDict* fontRes = res ? ipdm::probeQuietDict(res, "Font") : nullptr;
  if (res && !fontRes && (fontRes = ipDictCreate(fix)) != nullptr) ipDictPutDict(res, "Font", fontRes);
  if (!fontRes) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  std::string content;
  // All fonts share this position, and fixText lowers it by 14 for each line. A font with 150
  // codes fills lines of 70, 70 and 10 and takes it from 816 to 774, where the next font goes on.
  float y = 816.0f;
  IPObj v;
  for (size_t i = 0; i < todo.size() && !rc; i++) {
    // The font is loaded into the fix document, because its dictionary is referenced from that
    // document's page.
    IPFont* font = loadInstalled(fix, todo[i]->name, todo[i]->fontName);
    if (!font) continue;
    char resourceName[32];
    // The same name goes into the font resources and into the Tf operator written by fixText.
    // Numbers follow the records, so a font that is not found leaves a gap: FX1, FX3.
    snprintf(resourceName, sizeof resourceName, "FX%zu", i + 1);
    rc = ipdm::put(fontRes, resourceName, ipObjSetRef(ipDictGetRef(font->fontDict), &v));
    if (!rc) content += fixText(font, resourceName, wanted, &y);
  }
  if (!rc && !content.empty()) {
    IPStream* s = ipDocStreamFromBytes(fix, content.data(), content.size(), "ipDocPerformFontFixes");
    IPArray* parts = s ? ipArrayCreate(fix, 0) : nullptr;
    // Contents may be a single entry or an array. Either way the old parts go first into a new
    // array and the new stream last, so the existing page content is kept and drawn before the
    // added text.
    IPObj* old = ipdm::probeRaw(pd, "Contents");
    if (parts && old && old->type == IP_ARRAY) {
      for (int32_t k = 0; k < ipArrayGetCount(old->u.array); k++) ipArrayAppend(parts, ipArrayGet(old->u.array, k));
    } else if (parts && old) {
      ipArrayAppend(parts, old);
    }
    // The stream is read only when parts exists, which implies that the stream was created. The
    // chain stops at the first step that fails.
    if (!parts || ipArrayAppend(parts, ipObjSetRef(ipDictGetRef(s->dict), &v)) ||
        ipdm::put(pd, "Contents", ipObjSetArray(parts, &v)) || ipdm::putInt(pd, "EditedPage", 1))
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  // 4. Saved, and installed as the document's resource pages.
  const std::string saved = rc ? std::string() : tempFile(doc, ".pdf");
  if (!rc && saved.empty()) rc = kvoErrorCode() ? kvoErrorCode() : 16;
  if (!rc) {
    const IPResPageSaveOptions o = options ? *options : IPResPageSaveOptions{0, 0, 0, 0, 1};
    rc = ipDocSave(saved.c_str(), fix, o.keepPages, o.rawCopy, o.noSubset, o.subsetParam, o.standAlone);
  }
  // The page belongs to the fix document and has to be released before it. Both are let go whether
  // or not the save succeeded.
  ipPageRelease(page);
  ipDocFree(fix);
  if (!rc) rc = ipDocSetResourcePages(doc, saved.c_str());
  if (rc) return rc;
  // The list was built before the new resource pages were installed, so it is dropped and does not
  // go on describing the earlier fonts.
  ipDocFreeFontList(doc);
  if (fixed) *fixed = 1;
  return 0;
}
