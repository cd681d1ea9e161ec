// ipdtool reflow: lays the text of pages out again through text boxes.
//   ipdtool reflow [--password PW] [--pages RANGE] [--hyphen DICT] [--dump] IN OUT
// The pages' text is built into text boxes (page analysis), paragraphs, leading, indents and
// alignment are inferred, every paragraph is laid out again and the document is saved with
// its layout information. Prints "page N: galleys G paragraphs P overset O" per page; with
// --dump, per box "galley ID page P box X0 Y0 X1 Y1 valign V fit S prev ID next ID overset B",
// per line "  line BASELINE X0 X1 TEXT" (markers as pilcrow, return arrow, tab arrow) and per
// paragraph "  para NAME KEY=VALUE..." (sorted keys, reals with two decimals).
// Exit 0; 3 when a chain ends overset or a layout failed (stderr "reflow: error N MESSAGE");
// 2 with one clear line, OUT untouched.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlspacing.h"
#include "runway2/analyse.h"
#include "runway2/kvoEdit.h"
#include "runway2/kvoPage.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_runway.h"

namespace {

int usage() {
  fprintf(stderr, "usage: ipdtool reflow [--password PW] [--pages RANGE] [--hyphen DICT] [--dump] IN OUT\n");
  return 2;
}

std::string fmt(double v) {
  char b[64];
  snprintf(b, sizeof b, "%.2f", v);
  return b;
}

std::string lineText(const tline* l) {
  std::string out;
  for (int32_t i = 0; i < l->count; i++) {
    uint32_t u = ipTLGetUnicode(l, i);
    if (ipTLIsMarkerAt(l, i) && u != IP_TL_SPACE_MARK) {
      out += u == IP_TL_MARK_PARA ? "\xC2\xB6" : u == IP_TL_MARK_LINE ? "\xE2\x86\xB5" : u == IP_TL_MARK_TAB ? "\xE2\x87\xA5" : "";
      continue;
    }
    if (u == IP_TL_SPACE_MARK) u = ' ';
    ichar one[2] = {static_cast<ichar>(u), 0};
    out += ipdtool::utf8Of(one);
  }
  return out;
}

std::string paraLine(const tline* l) {
  IPDict* style = ipTLGetParaStyle(l, nullptr);
  std::string name = style && ipStyleGetName(style, "Name") ? ipStyleGetName(style, "Name") : "-";
  std::vector<std::string> kv;
  for (const char* key : {"EndIndent", "Leading", "LeadingMode", "SpaceAfter", "StartIndent", "TextAlign", "TextIndent"}) {
    IPObj* v = style ? ipStyleGet(style, key) : nullptr;
    if (!v) continue;
    if (v->type == IP_NAME)
      kv.push_back(std::string(key) + "=" + ipNameGetStr(v->u.name));
    else if (v->type == IP_REAL)
      kv.push_back(std::string(key) + "=" + fmt(v->u.r));
    else if (v->type == IP_INT)
      kv.push_back(std::string(key) + "=" + fmt(v->u.i));
  }
  std::sort(kv.begin(), kv.end());
  std::string out = "  para " + name;
  for (const std::string& s : kv) out += " " + s;
  return out;
}

void dumpGalley(galley* g, int32_t pageNumber) {
  KVORect r;
  ipTLGalleyGetBBox(g, &r);
  tline* first = g->first;
  tline* last = ipTLGalleyGetLastTLine(g);
  int32_t prev = first && first->prev && first->prev->gal ? first->prev->gal->id : 0;
  int32_t next = last && last->next && last->next->gal ? last->next->gal->id : 0;
  printf("galley %d page %d box %s %s %s %s valign %c fit %d prev %d next %d overset %d\n", g->id, pageNumber,
         fmt(r.left).c_str(), fmt(r.bottom).c_str(), fmt(r.right).c_str(), fmt(r.top).c_str(),
         g->valign ? g->valign : 'T', ipTLGetFitState(first, nullptr), prev, next, ipTLGalleyGetOverset(g));
  for (tline* l = first; l && l->gal == g; l = l->next) {
    if (l->count == 0) continue;
    printf("  line %s %s %s %s\n", fmt(l->baseline).c_str(), fmt(l->box.left).c_str(), fmt(l->box.right).c_str(),
           lineText(l).c_str());
    if (ipTLEndsWithParaMark(l)) printf("%s\n", paraLine(l).c_str());
  }
}

// Paragraphs, leading, alignment and indents of a freshly built box.
void inferParagraphs(tline* first, IPDoc* doc) {
  ipTLNormalisePara(first);
  // A box of one line was set to its line: laid out as one unbroken line.
  if (first->gal && ipTLGalleyCountLinesToText(first->gal) <= 1) first->noWrap = 1;
  // A line that wrapped ends with a word gap, as the words it separates had one.
  for (tline* l = first; l && l->next; l = l->next)
    if (l->count > 0 && l->next->count > 0 && !ipTLEndsWithBreak(l) && !ipTLEndsWithHyphen(l)) {
      uint32_t u = ipTLGetUnicode(l, l->count - 1);
      if (u != ' ' && u != IP_TL_SPACE_MARK) (void)ipTLEndWithSpace(l, nullptr);
    }
  (void)ipTLDetectLeading(first);
  (void)ipTLComputeIndentParaBreaks(first);
  tline* last = ipTLGetLast(first);
  if (last && !ipTLEndsWithParaMark(last)) (void)ipTLEndWithMarker(last, IP_TL_MARK_PARA);
  for (tline* p = first; p; p = ipTLGetNextPara(p) ? ipTLGetNextPara(p)->next : nullptr) {
    if (!ipTLGetParaStyle(p, nullptr)) (void)ipTLSetParaStyle(p, ipDictCreate(doc));
    (void)ipTLDetectAlign(p);
    (void)ipTLComputeIndents(p);
    ipTLDetectSpaceAfter(p);
    if (!ipTLGetNextPara(p)) break;
  }
  kvoClearError();
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}, {"pages", 1}, {"hyphen", 1}, {"dump", 0}}, &line))
    return usage();
  if (line.operands.size() != 2) return usage();
  const char* in = line.operands[0];
  const char* out = line.operands[1];
  if (!ipdtool::outputFolderExists("reflow", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  ipSetBuildTextLines(1);
  ipSetWrapSingleLineParas(0);  // a box of one line keeps it unbroken
  int status = 0;
  {
    if (const char* dict = line.value("hyphen")) {
      if (ipSetHyphenationDict(dict) != 0) {
        ipdtool::printError(dict);
        ipdtool::engineEnd();
        return 2;
      }
    }
    ipdtool::RunwayDoc rd;
    if (!rd.open("reflow", in, line.value("password"))) {
      ipdtool::engineEnd();
      return 2;
    }
    IPDoc* doc = kvoDocGetIPDoc(rd.doc);
    std::vector<int32_t> pages;
    int32_t count = doc ? doc->pageCount : 0;
    if (!ipdtool::pageRangeIndexes("reflow", line.value("pages", "1-#"), count, &pages)) {
      ipdtool::engineEnd();
      return 2;
    }
    std::vector<KVOPage*> kept;
    for (int32_t index : pages) {
      KVOPage* page = kvoDocGetPage(rd.doc, index);
      if (!page || kvoPageAnalyse(page) != 0) {
        fprintf(stderr, "reflow: page %d: error %d %s\n", index + 1, kvoErrorCode(), kvoErrorMessage());
        status = 3;
        if (page) kept.push_back(page);
        continue;
      }
      kept.push_back(page);
      int32_t made = 0;
      if (int rc = kvoEditMakeGalleys(page, &made)) {
        fprintf(stderr, "reflow: page %d: error %d %s\n", index + 1, rc, kvoErrorMessage());
        status = 3;
        continue;
      }
      IPPage* ip = page->ippage;
      int32_t galleys = 0, paras = 0, overset = 0;
      for (galley* g = ipTLPageGetGalleys(ip); g; g = g->next) {
        if (!g->first || g->first->prev) continue;  // chain heads only
        inferParagraphs(g->first, doc);
        for (tline* l = g->first; l; l = l->next) l->changed = 1;
        if (int rc = ipTLReflow(g->first, nullptr)) {
          fprintf(stderr, "reflow: error %d %s\n", rc, kvoErrorMessage());
          status = 3;
        }
      }
      for (galley* g = ipTLPageGetGalleys(ip); g; g = g->next) {
        galleys++;
        for (tline* l = g->first; l && l->gal == g; l = l->next)
          if (ipTLEndsWithParaMark(l)) paras++;
        if (ipTLGalleyGetOverset(g)) overset++;
      }
      if (overset) status = status ? status : 3;
      printf("page %d: galleys %d paragraphs %d overset %d\n", index + 1, galleys, paras, overset);
      if (line.has("dump"))
        for (galley* g = ipTLPageGetGalleys(ip); g; g = g->next) dumpGalley(g, index + 1);
      ipPageSetModified(ip);
    }
    int32_t level = ipGetLayoutInfoLevel();
    ipSetLayoutInfoLevel(1);
    if (ipDocSave(out, doc, 0, 0, 0, 0, 1) != 0) {
      std::string what = std::string("cannot save ") + out;
      ipdtool::printError(what.c_str());
      status = 2;
    }
    ipSetLayoutInfoLevel(level);
    for (KVOPage* p : kept) {
      for (galley* g = ipTLPageGetGalleys(p->ippage); g; g = g->next)
        if (g->first && !g->first->prev) ipTLChainFreeChars(g->first);
      kvoPageFree(p);
    }
  }
  ipSetHyphenationDict(nullptr);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("reflow", run,
                "ipdtool reflow [--password PW] [--pages RANGE] [--hyphen DICT] [--dump] IN OUT   lay the pages' text "
                "out again through text boxes");
