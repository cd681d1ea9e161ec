// Font audit of tokenised or fielded text: a wildcard search between two tokens (or every text
// field of the document), the fonts of each match, and the character-set audit of those fonts.
#include "runway2/kvoFontAudit.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ippage.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/ipvisual.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoPage.h"

namespace {

// Prefers the font dictionary's BaseFont and falls back to its Name; with neither, or with a null
// font, an empty base name goes to the formatter. The name comes back through a 256-byte buffer.
std::string displayNameOf(const IPFont* font) {
  const char* base = font && font->fontDict ? ipdm::probeName(font->fontDict, "BaseFont") : nullptr;
  if (!base && font && font->fontDict) base = ipdm::probeName(font->fontDict, "Name");
  char out[256];
  ipFontMakeDisplayName(font, out, sizeof out, base ? base : "", nullptr, 0, 1, nullptr);
  return out;
}

// Frees what the record points to, not the record itself, and zeroes it so that a second call
// finds nothing to free. It relies on fontCount covering only the entries already filled.
void freeInfo(IPTokenTextInfo* info) {
  free(info->text);
  for (int32_t i = 0; i < info->fontCount; i++) free(info->fonts[i]);
  free(info->fonts);
  memset(info, 0, sizeof *info);
}

// The record's fonts: the distinct names, sorted ignoring case. 0 or 4.
int setFontNames(std::vector<std::string> names, IPTokenTextInfo* info) {
  // The sort must come before the unique below, which drops only neighbours. Both ignore case, so
  // "Arial", "Times", "arial" become two names; which spelling of Arial survives is not fixed.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::string& a, const std::string& b) { return !strcasecmp(a.c_str(), b.c_str()); }),
              names.end());
  if (names.empty()) return 0;
  info->fonts = static_cast<char**>(kvoCalloc(sizeof(char*) * names.size(), "ipTokenTextInfoAddFonts"));
  if (!info->fonts) return KVO_ERR_MEMORY;
  for (const std::string& n : names) {
    char* copy = kvoStrdup(n.c_str(), "ipTokenTextInfoAddFonts");
    if (!copy) return KVO_ERR_MEMORY;
    // The count rises only once a copy exists, so when a later copy fails the caller can hand the
    // half-filled record to freeInfo.
    info->fonts[info->fontCount++] = copy;
  }
  return 0;
}

// The text and fonts of one text field's selection.
struct FieldText {
  std::u16string text;
  std::vector<std::string> names;
  std::vector<IPFont*> fonts;
};

// Called for each character of a field's selection, with the FieldText as user data. It returns 0
// in every case, as no character is a reason to stop.
int collectFieldChar(IPVis* ch, tline* line, int32_t index, void* user) {
  auto* f = static_cast<FieldText*>(user);
  if (ipTLIsMarkerAt(line, index)) return 0;
  uint32_t u = ipTLGetUnicode(line, index);
  if (u == IP_TL_SPACE_MARK) u = ' ';
  if (u >= 0x10000) {
    // Code points above U+FFFF are stored as a surrogate pair. For U+1F600 the offset is 0xF600,
    // whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
    f->text.push_back(static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10)));
    f->text.push_back(static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF)));
  } else {
    f->text.push_back(static_cast<char16_t>(u));
  }
  IPFont* font = ch && ch->type == IP_VIS_TEXT ? ch->u.text.font : nullptr;
  // Fonts are told apart by pointer here. Two font objects with the same display name therefore
  // both stay in fonts, while setFontNames later merges their names.
  if (font && std::find(f->fonts.begin(), f->fonts.end(), font) == f->fonts.end()) {
    f->fonts.push_back(font);
    f->names.push_back(displayNameOf(font));
  }
  return 0;
}

// Every text field of the document, in page order, as found text with its fonts. 0 or the error.
int collectFields(KVODoc* doc, std::vector<IPTokenTextInfo>* infos, std::vector<IPFont*>* fonts) {
  // The loop normally ends when no further field is found; the bound keeps it finite should the
  // search keep returning one.
  for (int32_t guard = 0; guard < 1000000; guard++) {
    IPTLSelection* sel = kvoFindNextField(doc, 0, nullptr, 0);
    if (!sel) break;
    FieldText field;
    (void)ipTLSelectEnumChars(sel, collectFieldChar, &field);
    // The enumeration's result is ignored, so an error it recorded must not linger and be taken
    // for a failure of a later step.
    kvoClearError();
    // The page the field lies on kept one use for the selection.
    IPPage* ip = sel->tline ? sel->tline->page : nullptr;
    // The page pointer was read out of the selection just above because the selection is gone
    // after this.
    free(sel);
    // Gives back the use that the field search took, and may destroy the page. The index is
    // checked against the page map first.
    if (ip && ip->index >= 0 && ip->index < doc->pageCount && doc->pageMap && doc->pageMap[ip->index])
      kvoPageFree(doc->pageMap[ip->index]);
    for (IPFont* f : field.fonts)
      if (std::find(fonts->begin(), fonts->end(), f) == fonts->end()) fonts->push_back(f);
    if (field.text.empty()) continue;
    IPTokenTextInfo info{};
    info.text = istrdup(field.text.c_str());
    int rc = info.text ? setFontNames(field.names, &info) : KVO_ERR_MEMORY;
    if (rc) {
      freeInfo(&info);
      return rc;
    }
    // The vector takes over the record's text and name pointers. After an error on a later field
    // the earlier records are still in it, and the caller frees them.
    infos->push_back(info);
  }
  return 0;
}

}  // namespace

int ipTokenTextInfoAddFonts(const KVOFind* find, IPTokenTextInfo* info) {
  if (!find || !info) return 0;
  std::vector<std::string> names;
  const KVOFindText& t = find->text;
  // The match is a half-open range, clipped to the text at both ends. One name is added per
  // character that has a word with a font, and setFontNames removes the repeats.
  for (int32_t i = std::max(find->match.first, 0); i < find->match.last && i < t.length; i++) {
    const PageWord* w = t.words ? t.words[i] : nullptr;
    if (w && w->font) names.push_back(displayNameOf(w->font));
  }
  return setFontNames(std::move(names), info);
}

// Also used on the error path of kvoDocCheckTokFieldFonts, where the result may be null or only
// partly filled.
void ipTokenCheckResultFree(IPTokenCheckResult* result) {
  if (!result) return;
  ipFontAuditFree(result->audit, result->auditCount);
  for (int32_t i = 0; i < result->textInfoCount; i++) freeInfo(&result->textInfo[i]);
  free(result->textInfo);
  free(result);
}

// Works in three steps: collect texts and fonts, move the texts into the result, then audit the
// fonts. Until the move, infos owns the text records; after it the result does, so each record is
// freed by exactly one side.
IPTokenCheckResult* kvoDocCheckTokFieldFonts(KVODoc* doc, const char* startToken, const char* endToken,
                                            int32_t fielded, const char* charSetPath, int32_t style, int* error) {
  if (error) *error = 0;
  if (!doc) {
    if (error) *error = KVO_ERR_INVALID_ARG;
    return nullptr;
  }
  std::vector<IPFont*> fonts;
  std::vector<IPTokenTextInfo> infos;
  int rc = 0;
  KVOFind* find = nullptr;
  if (fielded) {
    // Fielded mode: the text of every text field.
    rc = collectFields(doc, &infos, &fonts);
  } else {
    // With tokens "<a" and "a>" the pattern is "<a*a>". Both tokens are needed; one alone counts
    // as none.
    const std::string pattern = startToken && endToken ? std::string(startToken) + "*" + endToken : "$%^&";
    ichar* units = utf8toistrAlloc(pattern.c_str());
    find = units ? kvoFindCreate(doc, units, 0, 0) : nullptr;
    free(units);
    if (!find) {
      // Returning directly is fine at this point because nothing has been collected yet.
      if (error) *error = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      return nullptr;
    }
    kvoFindSetWildcards(find, 1);
    while (const KVOFindMatch* m = kvoFindNext(find)) {
      const PageWord* w = nullptr;
      for (int32_t i = std::max(m->first, 0); !w && i < m->last && i < find->text.length; i++)
        w = find->text.words ? find->text.words[i] : nullptr;
      // The audit list takes the font of the match's first character that has a word, and skips it
      // only when it equals the last one added. Matches in fonts A, A, B, A give A, B, A.
      if (w && w->font && (fonts.empty() || fonts.back() != w->font)) fonts.push_back(w->font);
      if (!m->text || !*m->text) continue;
      IPTokenTextInfo info{};
      info.text = istrdup(m->text);
      if (!info.text || (rc = ipTokenTextInfoAddFonts(find, &info)) != 0) {
        freeInfo(&info);
        // A failed text copy leaves rc at 0, since the && side never ran, so the memory error is
        // set here. An error from ipTokenTextInfoAddFonts is kept.
        if (!rc) rc = KVO_ERR_MEMORY;
        break;
      }
      infos.push_back(info);
    }
    // A cancelled search also ends the loop with a null match, so the flag is what separates it
    // from a search that ran out of matches.
    if (!rc && find->cancelled) rc = KVO_ERR_CANCEL;
    kvoFindFree(find);
  }
  auto* result = rc ? nullptr : static_cast<IPTokenCheckResult*>(kvoCalloc(sizeof(IPTokenCheckResult), "kvoDocCheckTokFieldFonts"));
  if (result && !infos.empty()) {
    result->textInfo = static_cast<IPTokenTextInfo*>(
        kvoCalloc(sizeof(IPTokenTextInfo) * infos.size(), "kvoDocCheckTokFieldFonts textInfo array"));
    if (result->textInfo) {
      std::copy(infos.begin(), infos.end(), result->textInfo);
      result->textInfoCount = static_cast<int32_t>(infos.size());
      // Clearing the vector hands ownership to the result; otherwise the loop below would free
      // texts that the result still points to.
      infos.clear();
    } else {
      rc = KVO_ERR_MEMORY;
    }
  } else if (!result && !rc) {
    rc = KVO_ERR_MEMORY;
  }
  // Has work to do only when the records were not moved, that is after an error or a failed
  // allocation.
  for (IPTokenTextInfo& i : infos) freeInfo(&i);
  if (!rc && !fonts.empty()) {
    int auditError = 0;
    // Reached only with rc 0, which also means that result is not null.
    result->audit = ipDocCheckFontsCharSets(kvoDocGetIPDoc(doc), &result->auditCount, charSetPath, fonts.data(),
                                            static_cast<int32_t>(fonts.size()), style, &auditError);
    rc = auditError;
  }
  if (rc) {
    ipTokenCheckResultFree(result);
    if (error) *error = rc;
    return nullptr;
  }
  return result;
}
