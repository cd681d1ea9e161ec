// Translation flight check: fonts and characters of a translated file, checked font by font.
#include "ipd/iptltransflight.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "global/ezxml.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfontfix.h"
#include "ipd/ipreplacedict.h"
#include "ipd/ipsettings.h"
#include "ipd/iptlrich.h"
#include "ipd/iptltransimport.h"
#include "ipd/iptltranslate.h"

namespace {

constexpr int32_t kParaIds = 10;

struct FontUsage {
  std::string name;       // the name the text will use
  std::string replaced;   // the name in the markup when a recorded replacement changed it
  int32_t bold = 0, italic = 0;
  int32_t rawCodes = 0;
  std::vector<uint8_t> chars;
  std::set<uint32_t> beyond;  // characters beyond 16 bits (their surrogates are in chars)
  int32_t distinct = 0;
  int32_t paraIds[kParaIds] = {};
  int32_t paraCount = 0;
};

bool inRange(IPFontAudit* list, int32_t index) { return list && index >= 0; }

bool isHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// A list of units (zero-terminated, ascending) rewritten as text: the units that are no
// surrogates, then each character beyond 16 bits one of whose surrogates is listed, whole (as
// its pair), ascending. Null for a null list or without memory (the list is then kept).
uint16_t* wholeCharacters(const uint16_t* units, const std::set<uint32_t>& beyond, int32_t* count) {
  if (!units) return nullptr;
  std::set<uint16_t> listed;
  std::vector<uint16_t> out;
  for (const uint16_t* c = units; *c; c++) {
    if (isHigh(*c) || isLow(*c)) listed.insert(*c);
    else out.push_back(*c);
  }
  if (listed.empty()) return nullptr;
  for (uint32_t cp : beyond) {
    ichar pair[2];
    istrPutCodePoint(pair, cp);
    const uint16_t high = pair[0], low = pair[1];
    if (!listed.count(high) && !listed.count(low)) continue;
    out.push_back(high);
    out.push_back(low);
  }
  auto* list = static_cast<uint16_t*>(kvoMalloc((out.size() + 1) * sizeof(uint16_t), "ipFontAudit missing"));
  if (!list) return nullptr;
  if (!out.empty()) memcpy(list, out.data(), out.size() * sizeof(uint16_t));
  list[out.size()] = 0;
  if (count) *count = static_cast<int32_t>(out.size());
  return list;
}

// The missing and needed characters of the records a usage's check made, characters beyond 16
// bits whole: a problem line names them as the text had them, not as lone surrogates.
void pairSurrogates(IPFontAudit* list, int32_t from, int32_t to, const FontUsage& u) {
  if (u.beyond.empty()) return;
  for (int32_t i = from; i < to; i++) {
    int32_t n = 0;
    if (uint16_t* whole = wholeCharacters(list[i].missing, u.beyond, &n)) {
      free(list[i].missing);
      list[i].missing = whole;
      list[i].missingCount = n;
    }
    if (uint16_t* whole = wholeCharacters(list[i].chars, u.beyond, nullptr)) {
      free(list[i].chars);
      list[i].chars = whole;
    }
  }
  kvoClearError();
}

// Text lines hold 16-bit units: no font sets a character beyond 16 bits from text. A font the
// audit does not check (Type 3, symbol) lacks them all the same: when no record the usage's
// check made names them, a record of their own at *n does.
void reportBeyond(IPFontAudit* list, int32_t* n, int32_t room, int32_t from, const FontUsage& u) {
  if (u.beyond.empty() || *n >= room) return;
  for (int32_t i = from; i < *n; i++)
    for (const uint16_t* c = list[i].missing; c && *c; c++)
      if (isHigh(*c)) return;
  std::vector<uint16_t> pairs;
  for (uint32_t cp : u.beyond) {
    ichar pair[2];
    istrPutCodePoint(pair, cp);
    pairs.push_back(pair[0]);
    pairs.push_back(pair[1]);
  }
  pairs.push_back(0);
  IPFontAudit* r = &list[*n];
  const size_t bytes = pairs.size() * sizeof(uint16_t);
  r->missing = static_cast<uint16_t*>(kvoMalloc(bytes, "ipFontAudit missing"));
  r->chars = static_cast<uint16_t*>(kvoMalloc(bytes, "ipFontAudit chars"));
  if (!r->missing || !r->chars) {
    free(r->missing);
    free(r->chars);
    r->missing = r->chars = nullptr;
    kvoClearError();
    return;
  }
  memcpy(r->missing, pairs.data(), bytes);
  memcpy(r->chars, pairs.data(), bytes);
  r->missingCount = static_cast<int32_t>(pairs.size()) - 1;
  snprintf(r->name, sizeof r->name, "%s", u.name.c_str());
  r->fontCount = 1;
  r->reported = 1;
  r->key1 = u.bold;
  r->key2 = u.italic;
  r->pageCount = std::min(u.paraCount, IP_FONT_AUDIT_PAGES);
  for (int32_t i = 0; i < r->pageCount; i++) r->pages[i] = u.paraIds[i];
  (*n)++;
}

// Checks each usage record with the font audit; the problem list, or null with *count 0.
int checkFonts(IPTranslate* t, std::vector<FontUsage>& usages, IPFontAudit** out, int32_t* count) {
  *out = nullptr;
  *count = 0;
  if (usages.empty()) {
    kvoClearError();
    return 0;
  }
  // The audit may add a record beside each font's own, and characters beyond 16 bits one more.
  int32_t room = static_cast<int32_t>(usages.size()) * 3 + 1;
  IPFontAudit* list = ipFontAuditCreate(room);
  if (!list) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  ProgBar* progress = ipGetProgress();
  int32_t n = 0;
  for (size_t i = 0; i < usages.size(); i++) {
    FontUsage& u = usages[i];
    if (i > 0 && usages[i - 1].name == u.name && usages[i - 1].bold == u.bold && usages[i - 1].italic == u.italic) {
      ipFontAuditFree(list, room);
      KVO_SET_ERROR(35, "Multiple instances of font: %s in problem report array", u.name.c_str());
      return 35;
    }
    std::string what = "Checking font '" + u.name + "' ";
    kvoProgressMessagePercent(progress, 0, what.c_str(), static_cast<int>(usages.size()), static_cast<int>(i));
    IPFontAuditRequest rq{};
    rq.fontName = u.name.c_str();
    rq.altName = u.replaced.empty() ? nullptr : u.replaced.c_str();
    rq.required = u.chars.data();
    rq.requiredCount = u.distinct;
    rq.count = &n;
    rq.pages = u.paraIds;
    rq.pageCount = u.paraCount;
    rq.altLookup = u.rawCodes;
    rq.key1 = u.bold;
    rq.key2 = u.italic;
    if (n >= room - 1) break;
    const int32_t before = n;
    if (int rc = doTransFlightCheck(&rq, t->doc, list)) {
      ipFontAuditFree(list, room);
      return rc;
    }
    pairSurrogates(list, before, n, u);
    reportBeyond(list, &n, room - 1, before, u);
    // The replacement already recorded for the font travels with its problem.
    if (n > 0 && !u.replaced.empty() && strcmp(list[n - 1].name, u.name.c_str()) == 0)
      snprintf(list[n - 1].replacement, sizeof list[n - 1].replacement, "%s", u.name.c_str());
  }
  // Only fonts that lack characters are problems: a record the audit made for a font's
  // many-to-one map alone names no character the text needs, and the import would stop on it.
  int32_t kept = 0;
  for (int32_t i = 0; i < n; i++) {
    if (list[i].missingCount > 0) {
      if (kept != i) {
        IPFontAudit tmp = list[kept];
        list[kept] = list[i];
        list[i] = tmp;
      }
      kept++;
    }
  }
  if (kept == 0) {
    ipFontAuditFree(list, room);
    kvoClearError();
    return 0;
  }
  // Records after the problems are emptied: callers see the problems only.
  for (int32_t i = kept; i < room; i++) {
    IPFontAudit* one = ipFontAuditCreate(1);
    if (one) one[0] = list[i];
    else continue;
    memset(&list[i], 0, sizeof list[i]);
    ipFontAuditFree(one, 1);
  }
  *out = list;
  *count = kept;
  return 0;
}

}  // namespace

ezxml* ipTranslateFindStory(ezxml* root, int32_t paraId) {
  for (ezxml* story = root ? ezxml_child(root, "STORY") : nullptr; story; story = story->next)
    for (ezxml* p = ezxml_child(story, "P"); p; p = p->next) {
      const char* id = ezxml_attr_nocase(p, "Id");
      if (id && atoi(id) == paraId) return story;
    }
  return nullptr;
}

int ipTransFlightCheck(IPTranslate* t, IPFontAudit** out) {
  if (out) *out = nullptr;
  if (!t) return 0;
  ipFontAuditFree(t->fontProblems, t->problemCount);
  t->fontProblems = nullptr;
  t->problemCount = 0;
  ProgBar* progress = ipGetProgress();
  kvoProgressMessage(progress, 0, "Gathering fonts used...");
  char* text = nullptr;
  ezxml* root = ipTranslateLoadFile(t, &text);
  if (!root) return kvoErrorCode() ? kvoErrorCode() : 12;
  ezxml* node = root;
  if (t->paraId != -1) {
    node = ipTranslateFindStory(root, t->paraId);
    if (!node) {
      ezxml_free(root);
      free(text);
      return kvoErrorCode();
    }
  }
  KVOBuffer* runs = kvoBufferCreateX();
  // A paragraph the import leaves as it stands keeps the glyphs it has: its runs are not kept
  // (the runs of a long file take many times its size).
  auto changed = [](const IPRichSpan* span, void* data) {
    const auto* unchanged = static_cast<const std::unordered_set<int32_t>*>(data);
    return !unchanged->count(span->paraId);
  };
  char* plain = !runs ? nullptr
                : t->unchangedParas ? ipTLRichTextFromXml(node, runs, changed, t->unchangedParas)
                                    : ipTLReadRichText(node, runs);
  ezxml_free(root);
  free(text);
  ichar* wide = plain ? utf8toistrAlloc(plain) : nullptr;
  free(plain);
  if (!wide) {
    kvoBufferFree(runs);
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  int32_t length = 0;
  while (wide[length]) length++;
  auto* list = reinterpret_cast<IPRichSpan*>(kvoBufferGetData(runs));
  int32_t count = static_cast<int32_t>(kvoBufferGetLength(runs) / sizeof(IPRichSpan));
  std::vector<FontUsage> usages;
  for (int32_t i = 0; i < count; i++) {
    IPRichSpan& r = list[i];
    kvoProgressSetPercent(progress, static_cast<float>(i), static_cast<float>(count));
    // A paragraph the import leaves as it stands keeps the glyphs it has.
    if (t->unchangedParas && t->unchangedParas->count(r.paraId)) continue;
    std::string name = r.family;
    std::string found;
    int32_t bold = r.bold, italic = r.italic;
    if (!name.empty()) {
      const char* mapped = ipReplaceDictLookup(t->doc, name.c_str(), nullptr, 0);
      kvoClearError();
      if (mapped && *mapped) {
        found = name;
        name = mapped;
        bold = italic = 0;
      }
    }
    FontUsage* u = nullptr;
    for (FontUsage& e : usages)
      if (e.name == name && e.bold == bold && e.italic == italic) u = &e;
    if (!u) {
      if (name.empty() || name == "(ignore)") continue;
      usages.emplace_back();
      u = &usages.back();
      u->name = name;
      u->replaced = found;
      u->bold = bold;
      u->italic = italic;
      u->rawCodes = r.rawChars ? 1 : 0;
      u->chars.assign(65536, 0);
    } else if (u->rawCodes) {
      u->rawCodes = 0;
    }
    // Text a kept glyph of the paragraph was drawn for is set as that glyph again: no font
    // is asked for it.
    std::vector<IPTransKeptAt> kept;
    if (t->keptTexts) {
      auto found = t->keptTexts->find(r.paraId);
      if (found != t->keptTexts->end()) kept = ipTranslateFindKept(wide, r.start, std::min(r.end, length - 1), found->second);
    }
    size_t nextKept = 0;
    for (int32_t k = r.start; k <= r.end && k < length; k++) {
      if (k < 0) continue;
      if (nextKept < kept.size() && kept[nextKept].start == k) {
        k += kept[nextKept++].length - 1;
        continue;
      }
      if (isHigh(wide[k]) && k + 1 <= r.end && k + 1 < length && isLow(wide[k + 1]))
        u->beyond.insert(istrCodePoint(wide + k, nullptr));
      uint16_t c = wide[k] == 0x2011 ? u'-' : wide[k];
      if (c == 0xFFFF || u->chars[c]) continue;
      u->chars[c] = 1;
      u->distinct++;
    }
    if (u->paraCount < kParaIds) u->paraIds[u->paraCount++] = r.paraId;
  }
  free(wide);
  kvoBufferFree(runs);
  std::vector<FontUsage> used;
  for (FontUsage& u : usages)
    if (u.distinct > 0) used.push_back(std::move(u));
  IPFontAudit* problems = nullptr;
  int32_t kept = 0;
  if (int rc = checkFonts(t, used, &problems, &kept)) return rc;
  t->problemCount = kept;
  t->fontProblems = problems;
  if (out) *out = problems;
  return 0;
}

IPFontAudit* ipTranslateGetFontProblems(IPTranslate* t, int32_t* count) {
  if (count) *count = t ? t->problemCount : 0;
  return t ? t->fontProblems : nullptr;
}

IPFontAudit* ipDocGetFontProblems(IPDoc* doc, int32_t* count) {
  if (count) *count = doc && doc->fontProblems ? doc->fontProblemCount : 0;
  return doc ? doc->fontProblems : nullptr;
}

void ipTranslateKeepFontProblems(IPTranslate* t) {
  if (!t || !t->doc) return;
  ipFontAuditFree(t->doc->fontProblems, t->doc->fontProblemCount);
  t->doc->fontProblems = t->fontProblems;
  t->doc->fontProblemCount = t->fontProblems ? t->problemCount : 0;
  t->fontProblems = nullptr;
  t->problemCount = 0;
}

const char* ipFontProblemGetName(IPFontAudit* list, int32_t index) { return inRange(list, index) ? list[index].name : nullptr; }

const char* ipFontProblemGetReplacement(IPFontAudit* list, int32_t index) {
  return inRange(list, index) && list[index].replacement[0] ? list[index].replacement : nullptr;
}

void ipFontProblemSetReplacement(IPFontAudit* list, int32_t index, const char* name) {
  if (inRange(list, index)) snprintf(list[index].replacement, sizeof list[index].replacement, "%s", name ? name : "");
}

const uint16_t* ipFontProblemGetCharsNeeded(IPFontAudit* list, int32_t index) {
  return inRange(list, index) ? list[index].chars : nullptr;
}

const uint16_t* ipFontProblemGetMissingChars(IPFontAudit* list, int32_t index) {
  return inRange(list, index) ? list[index].missing : nullptr;
}

int32_t ipFontProblemGetCoverFlag(IPFontAudit* list, int32_t index) { return inRange(list, index) ? list[index].onDisk : 0; }

const int32_t* ipFontProblemGetParaIds(IPFontAudit* list, int32_t index, int32_t* count) {
  if (count) *count = inRange(list, index) ? list[index].pageCount : 0;
  return inRange(list, index) ? list[index].pages : nullptr;
}

bool ipFontProblemsUnsolved(IPFontAudit* list, int32_t count) {
  for (int32_t i = 0; list && i < count; i++)
    if (list[i].missingCount > 0 && !list[i].onDisk) return true;
  return false;
}

const char* ipTranslateFontReplaced(IPDoc* doc, const char* fontName) {
  const char* r = doc && fontName ? ipReplaceDictLookup(doc, fontName, nullptr, 0) : nullptr;
  kvoClearError();
  return r;
}

bool ipFontProblemsAllReplaced(IPDoc* doc, IPTranslate* t) {
  for (int32_t i = 0; t && i < t->problemCount; i++)
    if (!ipTranslateFontReplaced(doc, t->fontProblems[i].name)) return false;
  return true;
}

int ipFontProblemsApplyReplacements(IPDoc* doc, IPTranslate* t) {
  for (int32_t i = 0; t && i < t->problemCount; i++) {
    const char* r = ipReplaceDictLookup(doc, t->fontProblems[i].name, nullptr, 0);
    if (!r) return kvoErrorCode();
    ipFontProblemSetReplacement(t->fontProblems, i, r);
  }
  return 0;
}
