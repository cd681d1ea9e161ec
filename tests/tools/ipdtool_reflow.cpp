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
#include "tests/tools/ipdtool_type.h"

namespace {

int usage() {
  fprintf(stderr, "usage: ipdtool reflow [--password PW] [--pages RANGE] [--hyphen DICT] [--dump] IN OUT\n");
  return 2;
}


// Frees a page's text lines with their chars, then the page itself.
void freeLaidOutPage(KVOPage* page) {
  for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next)
    if (g->first && !g->first->prev) ipTLChainFreeChars(g->first);
  kvoPageFree(page);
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
  ipSetMakeTextLines(1);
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
    // Each page's early save asks whether the page shares its resources: one reading of the
    // pages answers for the whole run, taken again only after a change that can give a page
    // other resources.
    IPPageResourceScope sharing(doc);
    for (int32_t index : pages) {
      sharing.leave();  // the page before is done with
      sharing.enter(index);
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
      if (int rc = kvoEditFirstLayout(ip, doc)) {
        fprintf(stderr, "reflow: error %d %s\n", rc, kvoErrorMessage());
        status = 3;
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
        ipdtool::dumpPageGalleys(ip, index + 1);
      ipPageSetModified(ip);
      // The page's new content is written now, with its layout information, and its boxes,
      // lines and display list go: only one laid-out page is held at a time. Should that
      // fail, the page stays modified and the save writes it and reports.
      int32_t level = ipGetLayoutInfoLevel();
      ipSetLayoutInfoLevel(1);
      int saved = ipPageSaveContentNow(ip);
      ipSetLayoutInfoLevel(level);
      kvoClearError();
      if (saved == 0) {
        kept.pop_back();
        freeLaidOutPage(page);
      }
    }
    sharing.leave();
    int32_t level = ipGetLayoutInfoLevel();
    ipSetLayoutInfoLevel(1);
    if (ipdtool::saveDocument(doc, out, {}) != 0) status = 2;
    ipSetLayoutInfoLevel(level);
    for (KVOPage* p : kept) freeLaidOutPage(p);
  }
  ipSetHyphenationDict(nullptr);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("reflow", run,
                "ipdtool reflow [--password PW] [--pages RANGE] [--hyphen DICT] [--dump] IN OUT   lay the pages' text "
                "out again through text boxes");
