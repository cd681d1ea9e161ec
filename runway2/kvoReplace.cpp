// Replace over a Runway search. Each match of the search's edited text is replaced through the
// text layout's ipTLReplace inside its own undo step; the request's per-match changes (font,
// text made by case transfer or missing-character expansion) are undone after each match, so
// only the counts, the overset flag and the engine record's log of replacements accumulate.
// Link replacement reads targets with "%20" as spaces and writes URIs back percent-encoded.
// Template filling works on a private Runway and document and leaves the caller a temporary
// file registered with the caller's document. Failures return the first error code; what was
// replaced before it stays, each replacement its own undo step.
#include "runway2/kvoReplace.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipannot.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipimage.h"
#include "ipd/ipinsertimage.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlreplace.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptlselquery.h"
#include "ipd/iptlundo.h"
#include "ipd/ipundo.h"
#include "ipd/ipvisual.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfstream.h"
#include "runway2/analyse.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEdit.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"

namespace {

// Longest temporary-file name a template fill hands back.
constexpr int32_t TEMPLATE_PATH_MAX = 511;
// Progress reports of the link search are at most this far apart (milliseconds).
constexpr int64_t LINK_PROGRESS_MS = 333;

IPDoc* docOfSelection(IPTLSelection* sel) {
  tline* line = nullptr;
  int32_t index = 0;
  ipTLSelectGetStart(sel, &line, &index);
  return ipTLGetDoc(line);
}

tline* firstLineOf(IPTLSelection* sel, int32_t* index) {
  tline* line = nullptr;
  int32_t i = 0;
  ipTLSelectGetStart(sel, &line, &i);
  if (index) *index = i;
  return line;
}

istr istrDupOf(const ichar* text, const char* tag) {
  size_t n = istrlen(text);
  istr out = istrAlloc(n + 1, tag);
  if (!out) return nullptr;
  memcpy(out, text, sizeof(ichar) * n);
  out[n] = 0;
  return out;
}

// The replacement font of a match: a named font (installed first, then the document's), the
// font already set for an empty name, or null to keep the replaced text's own font (the text
// layout then takes the font of the replaced chars); when that font cannot show the text, a
// font of the same display name that can. 0 or 15.
int chooseFont(KVOReplaceInfo* info, IPTLSelection* sel, IPDoc* doc) {
  if (info->fontName && info->fontName[0]) {
    if (info->font) return 0;
    IPFont* font = ipSystemFontLoadByName(nullptr, 0, doc, info->fontName, 1, 0);
    if (!font) font = ipDocFindFontByName(doc, info->fontName, 1, 0);
    if (!font) {
      IP_ERRF(KVO_ERR_NOT_EXIST, "Font '%s' not available", info->fontName);
      return KVO_ERR_NOT_EXIST;
    }
    info->font = font;
    return 0;
  }
  if (info->fontName) {
    if (info->font) return 0;
    IP_ERRF(KVO_ERR_NOT_EXIST, "Font '%s' not available", "");
    return KVO_ERR_NOT_EXIST;
  }
  IPFont* own = sel && sel->first ? ipTextGetFont(sel->first) : nullptr;
  if (own && info->text && !info->font) {
    int32_t index = 0;
    tline* line = firstLineOf(sel, &index);
    if (!ipTLCanShowStr(line, index, info->text, own, nullptr)) {
      size_t n = istrlen(info->text);
      uint16_t* codes = static_cast<uint16_t*>(calloc(n + 1, sizeof(uint16_t)));
      if (codes) {
        for (size_t i = 0; i < n; i++) codes[i] = info->text[i];
        int all = 0;
        IPFont* other = ipFontFindForStringByName(doc, own, nullptr, codes, &all);
        if (other && all && other != own) info->font = other;
        free(codes);
      }
    }
  }
  kvoClearError();
  return 0;
}

// The font the replaced text will be set in: the chosen one, else the first replaced char's.
IPFont* targetFont(const KVOReplaceInfo* info, IPTLSelection* sel) {
  if (info->font) return info->font;
  return sel && sel->first ? ipTextGetFont(sel->first) : nullptr;
}

// Lays out the match's chain again and notes an overset end. 0 or the error.
int reflowChain(KVOReplaceInfo* info, tline* line) {
  if (!line) return 0;
  tline* first = ipTLGetFirst(line);
  if (int rc = ipTLReflow(first, nullptr)) return rc;
  if (ipTLGetFitState(first, nullptr) == IP_TL_FIT_OVERSET) info->overset = 1;
  return 0;
}

// Fitting after one replacement: fit mode 2 reflows the chain (autofit first when given); fit
// mode 1 lays the line out on its own with the alignment. The result.
int fitAfterReplace(KVOReplaceInfo* info, IPTLSelection* sel) {
  int32_t index = 0;
  tline* line = firstLineOf(sel, &index);
  if (!line) return 0;
  int32_t previous = ipSetPostReplaceFit(1);
  int rc = 0;
  if (info->fitMode == KVO_REPLACE_FIT_REFLOW) {
    galley* gal = ipTLGetGalley(ipTLGetFirst(line));
    if (info->autoFit && gal) {
      ipTLGalleySetVAlign(gal, 'F');
      rc = ipTLGalleyAutoFit(info->autoFit, gal);
    }
    if (!rc) rc = reflowChain(info, line);
  } else if (info->fitMode == KVO_REPLACE_FIT_LINE) {
    int32_t spill = ipTLLayoutRange(line, line, info->align, 0);
    info->singleLineResult = spill;
    galley* gal = ipTLGetGalley(line);
    if (spill > 0 && gal && !ipTLGalleyGetInt(gal, "postreplacefit") && info->questionFn) {
      IP_ERR(KVO_ERR_RANGE, "Replacement of single line failed");
      rc = info->questionFn(KVO_REPLACE_ASK_LINE_FIT, sel, targetFont(info, sel), info->user);
    }
  }
  ipSetPostReplaceFit(previous);
  if (info->progressFn) info->progressFn(info->user);
  return rc;
}

// Reflows a galley whose replacements are all made (galley mode 2 with fit mode 0). 0 or the
// error.
int settleGalley(KVOReplaceInfo* info, galley* gal) {
  if (!gal || !gal->first) return 0;
  tline* first = ipTLGetFirst(gal->first);
  if (info->reflowGalley) {
    if (int rc = ipTLReflow(first, nullptr)) return rc;
  }
  if (ipTLGetFitState(first, nullptr) == IP_TL_FIT_OVERSET) info->overset = 1;
  return 0;
}

// "%20" read as a space (a new istr, or null with 4).
istr decodeSpaces(const ichar* text) {
  size_t n = istrlen(text);
  istr out = istrAlloc(n + 1, "ReplaceLinkTarget");
  if (!out) return nullptr;
  size_t k = 0;
  for (size_t i = 0; i < n; i++) {
    if (text[i] == u'%' && i + 2 < n && text[i + 1] == u'2' && text[i + 2] == u'0') {
      out[k++] = u' ';
      i += 2;
    } else {
      out[k++] = text[i];
    }
  }
  out[k] = 0;
  return out;
}

// The UTF-8 target of a link: its URI, else its launched file; null when it has neither.
char* linkTarget(const HyperSrc* src) {
  if (!src || !src->annot) return nullptr;
  if (ipAnnotHasURI(src->annot)) return ipAnnotGetURL(src->annot);
  if (ipAnnotHasLaunchFile(src->annot)) return ipAnnotGetLaunchFile(src->annot);
  return nullptr;
}

// The link's target as the search reads it (spaces for %20), or null.
istr linkSearchText(const HyperSrc* src) {
  char* target = linkTarget(src);
  if (!target) return nullptr;
  istr wide = utf8toistrAlloc(target);
  free(target);
  if (!wide) return nullptr;
  istr decoded = decodeSpaces(wide);
  free(wide);
  return decoded;
}

// Whether the pattern occurs in the text under the search's options.
bool linkMatches(const KVOFind* find, const ichar* text) {
  if (!find->pattern || !text) return false;
  ichar* hit = istrFindReplaceAll(text, find->pattern, nullptr, find->matchCase, find->wildcards, find->wholeWord);
  return hit != nullptr;
}

bool linkPageWanted(const KVOFind* f, int32_t index) {
  if (f->oddOnly && (index + 1) % 2 == 0) return false;
  if (f->evenOnly && (index + 1) % 2 == 1) return false;
  return true;
}

int64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void linkProgress(KVOFind* f, int32_t page) {
  if (!f->progress) return;
  int64_t now = monotonicMs();
  if (f->lastReport && now - f->lastReport < LINK_PROGRESS_MS) return;
  f->lastReport = now ? now : 1;
  static const char spin[] = "/-\\|";
  char text[96];
  snprintf(text, sizeof(text), "Searching page %d to %d...%c", page + 1, f->lastPage + 1, spin[f->spinner]);
  f->spinner = (f->spinner + 1) % 4;
  if (f->progress(text, page + 1, f->progressData)) f->cancelled = 1;
}

// Writes the new target (spaces given back as %20 in a URI) into the link source and its
// annotation, and records the change. 0 or the error.
int storeLinkTarget(KVOReplaceInfo* info, HyperSrc* src, const ichar* target, int32_t page, int32_t index) {
  bool uri = ipAnnotHasURI(src->annot) != 0;
  std::string utf8;
  for (const ichar* c = target; *c; c++) {
    if (uri && *c == u' ') {
      utf8 += "%20";
      continue;
    }
    char bytes[8];
    uint32_t code = *c;
    if (code >= 0xD800 && code < 0xDC00 && c[1] >= 0xDC00 && c[1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (c[1] - 0xDC00u);
      c++;
    }
    int n = iUTF8EncodePoint(code, bytes);
    utf8.append(bytes, static_cast<size_t>(n));
  }
  char* copy = strdup(utf8.c_str());
  if (!copy) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "ReplaceLinkTarget");
    return KVO_ERR_MEMORY;
  }
  int rc = uri ? ipAnnotSetURL(src->annot, copy) : ipAnnotSetLaunchFile(src->annot, copy);
  if (rc) {
    free(copy);
    return rc;
  }
  free(src->target);
  src->target = copy;
  if (info->engine) (void)ipReplaceInfoLogItem(info->engine, page, index, 0, 0);
  info->count++;
  return 0;
}

// Replaces in one link's target: 1 when it changed, 0 when not, negative for an error (its
// code recorded).
int replaceInLink(KVOFind* find, KVOReplaceInfo* info, HyperSrc* src, const ichar* pattern, int32_t page,
                  int32_t index, int* error) {
  *error = 0;
  istr text = linkSearchText(src);
  if (!text) return 0;
  const ichar* with = info->text ? info->text : u"";
  istr changed = istrFindReplaceAll(text, pattern, with, find->matchCase, find->wildcards, find->wholeWord);
  int result = 0;
  if (changed && istrcmp(changed, text) != 0) {
    *error = storeLinkTarget(info, src, changed, page, index);
    result = *error ? -1 : 1;
  }
  free(changed);
  free(text);
  return result;
}

}  // namespace

KVOReplaceInfo* kvoReplaceInfoCreate(void) {
  KVOReplaceInfo* info = static_cast<KVOReplaceInfo*>(kvoCalloc(sizeof(KVOReplaceInfo), "ReplaceInfo"));
  if (!info) return nullptr;
  info->engine = ipReplaceInfoCreate();
  if (!info->engine) {
    free(info);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "ReplaceInfo");
    return nullptr;
  }
  return info;
}

void kvoReplaceInfoFree(KVOReplaceInfo* info) {
  if (!info) return;
  ipReplaceInfoFree(info->engine);
  free(info);
}

istr kvoReplaceMatchCase(IPTLSelection* sel, KVOReplaceInfo* info) {
  if (!info || !info->text) return nullptr;
  istr out = istrDupOf(info->text, "ReplaceMatchCase");
  if (!out) return nullptr;
  istr found = sel ? ipTLSelectGetStr(sel) : nullptr;
  if (!found || !found[0] || !iisupper(found[0])) {
    free(found);
    return out;
  }
  bool lowerAfter = false;
  for (const ichar* c = found + 1; *c && !lowerAfter; c++) lowerAfter = iislower(*c) != 0;
  free(found);
  if (lowerAfter) {
    if (out[0]) out[0] = itoupper(out[0]);
  } else {
    for (ichar* c = out; *c; c++) *c = itoupper(*c);
  }
  return out;
}

istr kvoReplaceExpandMissing(const ichar* text, uint16_t missing, const char* format) {
  if (!text) return nullptr;
  char code[64];
  snprintf(code, sizeof(code), format ? format : "%d", missing);
  size_t codeLen = strlen(code);
  size_t n = istrlen(text), count = 0;
  for (size_t i = 0; i < n; i++)
    if (text[i] == missing) count++;
  istr out = istrAlloc(n + count * codeLen + 1, "expandMissingChar");
  if (!out) return nullptr;
  size_t k = 0;
  for (size_t i = 0; i < n; i++) {
    if (text[i] != missing) {
      out[k++] = text[i];
      continue;
    }
    for (size_t j = 0; j < codeLen; j++) out[k++] = static_cast<unsigned char>(code[j]);
  }
  out[k] = 0;
  return out;
}

int kvoReplaceAlterText(KVOFind* find, KVOReplaceInfo* info, istr* saved) {
  if (saved) *saved = nullptr;
  if (!find || !info || !info->text || !find->text.objects) return 0;
  const KVOFindText* t = &find->text;
  int32_t first = find->match.first, last = find->match.last;
  if (first < 0 || last <= first || last > t->length) return 0;
  // Units of the first matched char before the match and of the last one after it.
  int32_t lead = first;
  while (lead > 0 && t->objects[lead - 1] && t->objects[lead - 1] == t->objects[first]) lead--;
  int32_t trail = last;
  while (trail < t->length && t->objects[trail] && t->objects[trail] == t->objects[last - 1]) trail++;
  if (lead == first && trail == last) return 0;
  size_t n = istrlen(info->text);
  size_t total = static_cast<size_t>(first - lead) + n + static_cast<size_t>(trail - last);
  istr out = istrAlloc(total + 1, "ReplaceAlterText");
  if (!out) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "ReplaceAlterText");
    return KVO_ERR_MEMORY;
  }
  size_t k = 0;
  for (int32_t u = lead; u < first; u++) out[k++] = t->units[u];
  for (size_t i = 0; i < n; i++) out[k++] = info->text[i];
  for (int32_t u = last; u < trail; u++) out[k++] = t->units[u];
  out[k] = 0;
  if (saved) *saved = info->text;
  info->text = out;
  return 0;
}

namespace {

// One match redacted: its chars blanked and struck through with the thread's redaction colour
// and label. Before the first, the search text (with its whole-word and wildcard rules) is
// recorded for the save's string filter, so that titles, bookmarks and other strings written
// lose it too. The caller brackets the run in an undo step.
int redactMatch(KVOFind* find, KVOReplaceInfo* info, IPTLSelection* sel, bool* recorded) {
  IPDoc* ip = find->doc ? kvoDocGetIPDoc(find->doc) : nullptr;
  IPSelect* select = ip ? ipDocGetSelect(ip) : nullptr;
  if (!select) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoReplaceAll");
    return KVO_ERR_INVALID_ARG;
  }
  if (!*recorded && find->pattern) {
    char* pattern = istrtoUTF8Alloc(find->pattern);
    if (!pattern) return ipdm::errOr(KVO_ERR_MEMORY);
    int rc = ipSelectUndoSaveRedaction(select, pattern, find->wholeWord, find->wildcards);
    free(pattern);
    if (rc) return rc;
    *recorded = true;
  }
  if (int rc = ipTLSelectRedact(select, sel)) return rc;
  int rc = info->engine ? ipReplaceInfoLogSelection(info->engine, sel) : 0;
  if (rc) return rc;
  info->count++;
  if (IPPage* page = ipTLGetPage(firstLineOf(sel, nullptr))) ipPageSetModified(page);
  return 0;
}

// One match restyled in place (its text kept): the chosen font and the new size applied as
// one undo step, the line refitted as the request asks. The font choice is dropped after it.
int restyleMatch(KVOFind* find, KVOReplaceInfo* info, IPTLSelection* sel, IPDoc* doc) {
  int rc = 0;
  if (info->font || info->size > 0) {
    IPSelect* select = doc ? doc->select : nullptr;
    bool undoOpen = select && ipSelectUndoBegin(select, "Replace Text") == 0;
    (void)ipTLRecordSelection(sel);
    IPReplaceInfo* engine = info->engine;
    IPReplaceInfo saved = *engine;
    engine->text = nullptr;
    engine->chars = nullptr;
    engine->font = info->font;
    engine->size = info->size > 0 ? info->size : 0;
    engine->reflowMode = info->fitMode;
    if (info->font && info->fontName) snprintf(engine->fontName, sizeof engine->fontName, "%s", info->fontName);
    rc = ipTLReplace(sel, engine);
    if (rc == 50) {
      // The font lacks some of the match's characters: the match is left as it was.
      info->skipped++;
      kvoClearError();
      rc = 0;
      engine->done = 1;
    }
    engine->text = saved.text;
    engine->chars = saved.chars;
    engine->font = saved.font;
    engine->size = saved.size;
    engine->reflowMode = saved.reflowMode;
    memcpy(engine->fontName, saved.fontName, sizeof engine->fontName);
    if (rc == 0) {
      info->count++;
      if (IPPage* page = ipTLGetPage(firstLineOf(sel, nullptr))) ipPageSetModified(page);
      if (info->afterFn && info->afterFn(sel, info->user)) rc = kvoErrorCode() ? kvoErrorCode() : KVO_REPLACE_CANCELLED;
      else rc = fitAfterReplace(info, sel);
    }
    if (undoOpen) (void)ipSelectUndoEnd(select);
  }
  // A named font stays chosen for the rest of the run (the caller may have loaded it).
  if (!info->fontName || !info->fontName[0]) info->font = nullptr;
  if (find && find->match.sel == sel) kvoFindResumeAfter(find, sel);
  return rc;
}

}  // namespace

int kvoReplaceMatch(KVOFind* find, KVOReplaceInfo* info, IPTLSelection* sel) {
  if (!info || !sel || !sel->first) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoReplaceMatch");
    return KVO_ERR_INVALID_ARG;
  }
  if (info->redact) {
    bool recorded = false;
    int rc = find ? redactMatch(find, info, sel, &recorded) : KVO_ERR_INVALID_ARG;
    if (find && find->match.sel == sel) kvoFindResumeAfter(find, sel);
    return rc;
  }
  IPDoc* doc = docOfSelection(sel);
  if (int rc = chooseFont(info, sel, doc)) return rc;
  if (info->editKind == KVO_REPLACE_EDIT_FORMAT) return restyleMatch(find, info, sel, doc);
  istr before = info->text;  // the caller's text, put back at the end
  istr made = nullptr;       // text made here, freed at the end
  int rc = 0;
  bool undoOpen = false;
  if (!info->text && info->textFn) {
    if (info->textFn(sel, find ? find->calloutName : nullptr, info->user, &made)) {
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_REPLACE_CANCELLED;
      goto done;
    }
    info->text = made;
  }
  if (!info->text) {
    rc = KVO_REPLACE_CANCELLED;
    goto done;
  }
  if (info->adaptCase) {
    istr cased = kvoReplaceMatchCase(sel, info);
    if (!cased) {
      rc = KVO_ERR_MEMORY;
      goto done;
    }
    free(made);
    made = cased;
    info->text = made;
  }
  if (!info->acceptMissing) {
    int32_t index = 0;
    tline* line = firstLineOf(sel, &index);
    uint32_t failed = 0;
    if (!ipTLCanShowStr(line, index, info->text, targetFont(info, sel), &failed)) {
      info->missing = static_cast<uint16_t>(failed);
      if (!info->questionFn) {
        rc = KVO_REPLACE_CANCELLED;
        goto done;
      }
      int answer = info->questionFn(KVO_REPLACE_ASK_MISSING, sel, targetFont(info, sel), info->user);
      if (answer == 0) {
        info->skipped++;
        goto done;
      }
      if (!info->missingFormat) {
        rc = answer;
        goto done;
      }
      istr expanded = kvoReplaceExpandMissing(info->text, info->missing, info->missingFormat);
      if (!expanded) {
        rc = KVO_ERR_MEMORY;
        goto done;
      }
      free(made);
      made = expanded;
      info->text = made;
    }
    kvoClearError();
  }
  {
    IPSelect* select = doc ? doc->select : nullptr;
    if (select && ipSelectUndoBegin(select, "Replace Text") == 0) undoOpen = true;
    (void)ipTLRecordSelection(sel);
    IPReplaceInfo* engine = info->engine;
    char16_t* engineText = engine->text;
    IPFont* engineFont = engine->font;
    int32_t engineAlign = engine->align, engineMode = engine->reflowMode;
    engine->text = info->text;
    engine->font = info->font;
    engine->align = info->align;
    engine->reflowMode = info->fitMode;
    if (info->letterSpacing) {
      engine->charSpaceGiven = 1;
      engine->charSpace = info->letterSpace;
    }
    rc = ipTLReplace(sel, engine);
    engine->text = engineText;
    engine->font = engineFont;
    engine->align = engineAlign;
    engine->reflowMode = engineMode;
    engine->charSpaceGiven = 0;
    if (rc == 50) rc = info->questionFn ? info->questionFn(KVO_REPLACE_ASK_MISSING, sel, nullptr, info->user) : 1;
    if (rc == 0) {
      info->count++;  // the text layout logged the replacement in the engine record
      if (IPPage* page = ipTLGetPage(firstLineOf(sel, nullptr))) ipPageSetModified(page);
      if (info->afterFn && info->afterFn(sel, info->user)) {
        rc = kvoErrorCode() ? kvoErrorCode() : KVO_REPLACE_CANCELLED;
      } else {
        rc = fitAfterReplace(info, sel);
      }
    }
    if (undoOpen) (void)ipSelectUndoEnd(select);
  }
done:
  info->text = before;
  free(made);
  info->font = nullptr;
  // The search goes on after the new text (or after the match it left alone).
  if (find && find->match.sel == sel) kvoFindResumeAfter(find, sel);
  return rc;
}

void kvoReplaceMarkChanged(KVOReplaceInfo* info) {
  if (!info || !info->engine) return;
  int32_t n = ipReplaceInfoLogCount(info->engine);
  for (int32_t i = 0; i < n; i++) {
    IPReplaceLogEntry* e = ipReplaceInfoLogGet(info->engine, i);
    if (!e || e->kind != 1 || !e->first) continue;
    tline* from = e->first->line;
    tline* to = e->last ? e->last->line : from;
    for (tline* l = from; l; l = l->next) {
      l->dirty = 1;
      if (l == to) break;
    }
    if (from && from->page) ipPageSetModified(from->page);
  }
}

int kvoReplaceOne(KVOFind* find, KVOReplaceInfo* info, IPTLSelection* sel) {
  int rc = kvoReplaceMatch(find, info, sel);
  if (rc == 0) kvoReplaceMarkChanged(info);
  return rc;
}

int kvoReplaceAll(KVOFind* find, KVOReplaceInfo* info) {
  if (!find || !info) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoReplaceAll");
    return KVO_ERR_INVALID_ARG;
  }
  kvoFindSetEditText(find, 1);
  find->matchCount = 0;
  if (info->engine) ipReplaceInfoLogClear(info->engine);
  bool onceMode = info->galleyMode == KVO_REPLACE_GALLEY_ONCE && info->fitMode == KVO_REPLACE_FIT_NONE;
  galley* previous = nullptr;
  int rc = 0;
  bool recorded = false;
  while (const KVOFindMatch* m = kvoFindNext(find)) {
    IPTLSelection* sel = m->sel;
    if (!sel) continue;
    info->adaptCase = find->matchCase ? 0 : 1;
    istr saved = nullptr;
    if ((rc = kvoReplaceAlterText(find, info, &saved)) != 0) return rc;
    galley* box = m->box;
    tline* line = firstLineOf(sel, nullptr);
    if (!info->redact) {
      rc = kvoReplaceMatch(find, info, sel);
    } else {
      rc = redactMatch(find, info, sel, &recorded);
      if (info->progressFn) info->progressFn(info->user);
      kvoFindResumeAfter(find, sel);
    }
    if (onceMode && box != previous) {
      int r = settleGalley(info, previous);
      if (r && !rc) rc = r;
      previous = box;
    }
    if (saved) {
      free(info->text);
      info->text = saved;
    }
    if (rc) return rc;
    if (line) {
      tline* first = ipTLGetFirst(line);
      ipTLHideInvisibles(first);
      if (!onceMode)
        for (tline* l = first; l; l = l->next) (void)ipTLTakeChanged(l);
    }
  }
  if (onceMode && previous) {
    rc = settleGalley(info, previous);
    ipTLGalleySetVisited(previous, 0);
    if (rc) return rc;
  }
  kvoReplaceMarkChanged(info);
  if (find->cancelled) return KVO_ERR_CANCEL;
  return 0;
}

int kvoReplaceAllNoOverset(KVOFind* find, KVOReplaceInfo* info) {
  int32_t remedy = ipGetOversetRemedy();
  ipSetOversetRemedy(0);
  int32_t fitting = ipSetPostReplaceFit(1);
  int rc = kvoReplaceAll(find, info);
  ipSetPostReplaceFit(fitting);
  ipSetOversetRemedy(remedy);
  return rc;
}

// ---- hyperlink targets

HyperSrc* kvoFindNextLink(KVOFind* find, KVOReplaceInfo* info) {
  if (!find || !find->doc || find->done) return nullptr;
  KVODoc* doc = find->doc;
  if (kvoDocLoadLinks(doc) || !doc->hyperSrc) return nullptr;
  while (true) {
    while (find->currentPage <= find->lastPage) {
      int32_t page = find->currentPage;
      linkProgress(find, page);
      if (find->cancelled) return nullptr;
      if (linkPageWanted(find, page)) {
        int32_t index = 0;
        for (HyperSrc* src = doc->hyperSrc[page]; src; src = src->next, index++) {
          if (index < find->linkIndex) continue;
          istr text = linkSearchText(src);
          bool hit = linkMatches(find, text);
          free(text);
          if (!hit) continue;
          find->linkIndex = index + 1;
          find->matchCount++;
          if (info && info->engine) (void)ipReplaceInfoLogItem(info->engine, page, index, 0, 0);
          return src;
        }
      }
      find->currentPage++;
      find->linkIndex = 0;
    }
    if (find->mode == KVO_FIND_DOCUMENT && find->startPage > 0) {
      // Once round to the pages before the start.
      find->lastPage = find->startPage - 1;
      find->currentPage = 0;
      find->linkIndex = 0;
      find->startPage = -1;
      continue;
    }
    find->done = 1;
    return nullptr;
  }
}

int kvoReplaceAllLinks(KVOFind* find, KVOReplaceInfo* info, int32_t* count, int32_t* total) {
  if (!find || !info || !find->doc || !find->pattern) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoReplaceAllLinks");
    return KVO_ERR_INVALID_ARG;
  }
  KVODoc* doc = find->doc;
  if (int rc = kvoDocLoadLinks(doc)) return rc;
  istr pattern = decodeSpaces(find->pattern);
  if (!pattern) return KVO_ERR_MEMORY;
  int32_t from = find->mode == KVO_FIND_DOCUMENT ? 0 : find->currentPage;
  int32_t to = find->mode == KVO_FIND_DOCUMENT ? kvoDocGetNumPages(doc) - 1 : find->lastPage;
  int rc = 0;
  for (int32_t page = from; page <= to && !rc && doc->hyperSrc; page++) {
    if (!linkPageWanted(find, page)) continue;
    int32_t index = 0;
    for (HyperSrc* src = doc->hyperSrc[page]; src && !rc; src = src->next, index++) {
      int error = 0;
      int changed = replaceInLink(find, info, src, pattern, page, index, &error);
      if (changed < 0) rc = error;
      if (changed > 0) {
        if (count) (*count)++;
        if (total) (*total)++;
      }
      if (info->progressFn) info->progressFn(info->user);
    }
  }
  free(pattern);
  return rc;
}

int kvoReplaceLink(KVOFind* find, KVOReplaceInfo* info, HyperSrc* src) {
  if (!src) {
    KVO_SET_ERROR(KVO_ERR_TYPE_CHECK, "try to replace empty hyperlink");
    return KVO_ERR_TYPE_CHECK;
  }
  if (!find || !info || !find->pattern) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoReplaceLink");
    return KVO_ERR_INVALID_ARG;
  }
  istr pattern = decodeSpaces(find->pattern);
  if (!pattern) return KVO_ERR_MEMORY;
  int error = 0;
  (void)replaceInLink(find, info, src, pattern, find->currentPage, -1, &error);
  free(pattern);
  return error;
}

// ---- templates

int kvoCalloutReplaceText(IPTLSelection* sel, const char* calloutName, void* context, istr* out) {
  if (out) *out = nullptr;
  auto* ctx = static_cast<KVOTemplateContext*>(context);
  if (!sel || !calloutName || !ctx || !ctx->fn) return KVO_REPLACE_CANCELLED;
  KVOReplaceInfo* info = ctx->info;
  IPDict* field = ipTLSelectGetField(sel);
  if (!field && sel->first) field = ipTLCharGetField(sel->first);
  int32_t caseMode = 0;
  if (field && info) {
    if (const char* mode = ipStyleGetName(field, "ReflowMode")) {
      info->fitMode = strcmp(mode, "Line") == 0   ? KVO_REPLACE_FIT_LINE
                      : strcmp(mode, "Text") == 0 ? KVO_REPLACE_FIT_NONE
                                                  : KVO_REPLACE_FIT_REFLOW;
    }
    if (const char* align = ipStyleGetName(field, "Align")) info->align = align[0];
    if (IPObj* space = ipdm::probeType(field, "LetterSpace", IP_REAL)) {
      info->letterSpacing = 1;
      info->letterSpace = space->u.r;
    } else if (IPObj* ispace = ipdm::probeType(field, "LetterSpace", IP_INT)) {
      info->letterSpacing = 1;
      info->letterSpace = static_cast<float>(ispace->u.i);
    }
    if (IPObj* c = ipdm::probeType(field, "Case", IP_INT)) caseMode = c->u.i;
  }
  kvoClearError();
  char* answer = ctx->fn(0, calloutName, ctx->user);
  if (!answer) return KVO_REPLACE_CANCELLED;
  istr text = utf8toistrAlloc(answer);
  free(answer);
  if (!text) return KVO_ERR_MEMORY;
  if (caseMode == 1 || caseMode == 2) istrChangeCase(text, text, caseMode);
  if (out) {
    *out = text;
  } else {
    free(text);
  }
  return 0;
}

int kvoFillImagePlaceholders(KVODoc* doc, int32_t pageIndex, KVOTemplateContext* context) {
  if (!doc || !context || !context->fn) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoFillImagePlaceholders");
    return KVO_ERR_INVALID_ARG;
  }
  KVOPage* page = kvoDocGetPage(doc, pageIndex);
  if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_RANGE;
  int rc = kvoEditBegin(page, nullptr);
  if (!rc) rc = kvoPageAnalyse(page);
  bool again = !rc;
  while (again && !rc) {
    again = false;
    IPPage* ip = page->ippage;
    for (IPVis* v = ip ? ip->first : nullptr; v; v = ipVisNextInOrder(v)) {
      if (v->type != IP_VIS_IMAGE) continue;
      IPStream* stream = ipImageGetStreamObj(v);
      if (stream && stream->dict && ipdm::probe(stream->dict, "ISBeenProcessed")) continue;
      const char* name = ipImageGetName(v);
      if (!name) {
        rc = KVO_REPLACE_CANCELLED;
        break;
      }
      char* answer = context->fn(1, name, context->user);
      if (!answer) continue;
      if (answer[0]) {
        IPInsertImageInfo insert{};
        insert.doc = kvoDocGetIPDoc(doc);
        insert.page = ip;
        insert.pageNum = pageIndex;
        insert.anchor = v;
        insert.path = answer;
        insert.fitMode = IP_IMAGE_FIT_FIT;
        rc = ipPageInsertImage(&insert);
        free(answer);
        break;
      }
      free(answer);
      // An empty answer deletes the image; the page is made editable again and scanned anew.
      ipVisUnlink(ip, v);
      ipPageSetModified(ip);
      kvoPageResetAnalysis(page, 1);
      rc = kvoEditBegin(page, nullptr);
      again = true;
      break;
    }
  }
  kvoPageFree(page);
  return rc;
}

int kvoFillTemplate(KVODoc* doc, const char* templatePath, char* path, int32_t size, KVOTemplateContext* context) {
  if (!doc || !templatePath || !path || size <= 0 || !context) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoFillTemplate");
    return KVO_ERR_INVALID_ARG;
  }
  path[0] = 0;
  Runway* runway = runwayCreate(nullptr);
  IPDoc* ip = runway ? ipDocOpen(templatePath) : nullptr;
  KVODoc* tdoc = ip ? kvoDocCreateFromIPDoc(runway, ip, 0) : nullptr;
  KVOFind* find = nullptr;
  KVOReplaceInfo* info = nullptr;
  int rc = 0;
  if (!tdoc) {
    if (ip) ipDocFree(ip);
    rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
    goto fail;
  }
  kvoDocSetOwnsIPDoc(tdoc, 1);
  find = kvoFindCreate(tdoc, u"[*]", 1, 0);
  info = find ? kvoReplaceInfoCreate() : nullptr;
  if (!info) {
    rc = KVO_ERR_MEMORY;
    goto fail;
  }
  kvoFindSetWildcards(find, 1);
  kvoFindSetCallouts(find, 1);
  kvoFindSetIgnoreSpaces(find);
  kvoFindSetStart(find, 0, 0);
  info->textFn = kvoCalloutReplaceText;
  info->fitMode = KVO_REPLACE_FIT_REFLOW;
  info->acceptMissing = 1;
  context->info = info;
  info->user = context;
  rc = kvoReplaceAllNoOverset(find, info);
  context->info = nullptr;
  if (rc) goto fail;
  if ((rc = kvoFillImagePlaceholders(tdoc, 0, context)) != 0) goto fail;
  {
    const char* dir = getenv("TMPDIR");
    std::string name = std::string(dir && dir[0] ? dir : "/tmp") + "/tarvoXXXXXX";
    if (static_cast<int32_t>(name.size()) > TEMPLATE_PATH_MAX || static_cast<int32_t>(name.size()) >= size) {
      KVO_SET_ERROR(KVO_ERR_NAME_TOO_LONG, "kvoFillTemplate");
      rc = KVO_ERR_NAME_TOO_LONG;
      goto fail;
    }
    snprintf(path, static_cast<size_t>(size), "%s", name.c_str());
    int fd = mkstemp(path);
    if (fd < 0) {
      KVO_SET_ERROR(KVO_ERR_CREATE, "kvoFillTemplate: cannot create %s", path);
      path[0] = 0;
      rc = KVO_ERR_CREATE;
      goto fail;
    }
    close(fd);
    // The template's text boxes and fields are written with it.
    int32_t level = ipGetLayoutInfoLevel();
    ipSetLayoutInfoLevel(1);
    rc = ipDocSave(path, kvoDocGetIPDoc(tdoc), 0, 0, 0, 0, 1);
    ipSetLayoutInfoLevel(level);
    if (rc) {
      unlink(path);
      path[0] = 0;
      goto fail;
    }
    if (IPDoc* owner = kvoDocGetIPDoc(doc)) (void)ipDocAddTempFile(owner, path);
  }
fail:
  kvoReplaceInfoFree(info);
  kvoFindFree(find);
  kvoDocFree(tdoc);
  runwayFree(runway);
  return rc;
}
