// ipdtool copy: copies the text of pages as the editor's clipboard has it.
//   ipdtool copy [--password PW] [--html] [--bidi] [--detect LIST] IN [PAGES]
// Every page's text is built into text boxes; each chain of boxes is selected whole, copied,
// and its plain text (or, with --html, its HTML fragment) written to stdout, a line feed after
// each chain that does not end with one and a form feed after each page.
// Exit 0; 3 when a page has no text (stderr "copy: page N: no text"); 2 with one clear line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/iptlcopy.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "runway2/analyse.h"
#include "runway2/kvoEdit.h"
#include "runway2/kvoPage.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_detect.h"
#include "tests/tools/ipdtool_runway.h"
#include "tests/tools/ipdtool_type_scripts.h"

namespace {

int usage() {
  fprintf(stderr, "usage: ipdtool copy [--password PW] [--html] [--bidi] [--detect LIST] IN [PAGES]\n");
  return 2;
}

// The recognitions --detect switches on; false after one clear line for an unknown item.
struct Detect {
  bool tabs = false, lists = false, underlines = false, tables = false, bold = false;
};

bool applyDetect(const char* list, Detect* d) {
  std::string text = list ? list : "";
  for (size_t at = 0; at <= text.size();) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    std::string item = text.substr(at, comma - at);
    if (item == "tabs")
      ipSetDetectTabs(1), d->tabs = true;
    else if (item == "lists")
      ipSetDetectLists(1), d->lists = true;
    else if (item == "underlines")
      ipSetDetectUnderlines(1), d->underlines = true;
    else if (item == "tables")
      ipSetDetectTables(1), d->tables = true;
    else if (item == "bold")
      ipSetDetectBold(1), d->bold = true;
    else if (!item.empty()) {
      fprintf(stderr, "ipdtool: copy: --detect: unknown item \"%s\"\n", item.c_str());
      return false;
    }
    at = comma + 1;
  }
  return true;
}

// Writes one chain's copy; false when it holds no text.
bool writeChain(tline* head, IPPage* page, bool html) {
  IPTLSelection* sel = ipTLSelectAll(head);
  if (!sel) return false;
  IPTLClip* clip = ipTLCopy(sel);
  free(sel);
  if (!clip) return false;
  istr text = html ? ipTLClipGetHtml(clip, page) : ipTLClipGetText(clip);
  bool any = false;
  for (int32_t k = 0; k < clip->count; k++)
    if (clip->chars[k] && !ipTLCharIsMarker(clip->chars[k])) any = true;
  free(clip);
  char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
  free(text);
  if (utf8 && *utf8) {
    fputs(utf8, stdout);
    if (utf8[strlen(utf8) - 1] != '\n') fputc('\n', stdout);
  }
  free(utf8);
  return any;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}, {"html", 0}, {"bidi", 0}, {"detect", 1}}, &line))
    return usage();
  if (line.operands.empty() || line.operands.size() > 2) return usage();
  const char* in = line.operands[0];
  if (ipdtool::engineStart()) return 2;
  ipSetMakeTextLines(1);
  if (line.has("bidi")) ipSetBidi(1);
  Detect detect;
  bool bidi = line.has("bidi");
  if (line.has("detect") && !applyDetect(line.value("detect"), &detect)) {
    ipdtool::engineEnd();
    return 2;
  }
  int status = 0;
  {
    ipdtool::RunwayDoc rd;
    if (!rd.open("copy", in, line.value("password"))) {
      ipdtool::engineEnd();
      return 2;
    }
    IPDoc* doc = kvoDocGetIPDoc(rd.doc);
    std::vector<int32_t> pages;
    int32_t count = doc ? doc->pageCount : 0;
    const char* range = line.operands.size() > 1 ? line.operands[1] : "1-#";
    if (!ipdtool::pageRangeIndexes("copy", range, count, &pages)) {
      ipdtool::engineEnd();
      return 2;
    }
    bool html = line.has("html");
    for (int32_t index : pages) {
      KVOPage* page = kvoDocGetPage(rd.doc, index);
      int32_t made = 0;
      bool any = false;
      if (!page || kvoPageAnalyse(page) != 0 || kvoEditMakeGalleys(page, &made) != 0) {
        fprintf(stderr, "copy: page %d: error %d %s\n", index + 1, kvoErrorCode(),
                kvoErrorMessage() ? kvoErrorMessage() : "");
      } else {
        // The recognition passes and the script set-up, as ipdtool type runs them.
        if (bidi || detect.bold || detect.tables)
          (void)ipdtool::prepareScriptsPage(page->ippage, bidi, detect.bold, detect.tables);
        if (detect.tabs || detect.lists || detect.underlines)
          (void)ipdtool::detectTextFeatures(page->ippage, detect.tabs, detect.lists, detect.underlines);
        kvoClearError();
        // The page's list holds the newest box first: chains are written in the order made.
        std::vector<tline*> heads;
        for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next)
          if (g->first && !g->first->prev) heads.push_back(g->first);
        for (size_t k = heads.size(); k-- > 0;) any |= writeChain(heads[k], page->ippage, html);
      }
      fputc('\f', stdout);
      if (!any) {
        fprintf(stderr, "copy: page %d: no text\n", index + 1);
        status = 3;
      }
      if (page) {
        for (galley* g = ipTLPageGetGalleys(page->ippage); g; g = g->next)
          if (g->first && !g->first->prev) ipTLChainFreeChars(g->first);
        kvoPageFree(page);
      }
    }
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("copy", run,
                "ipdtool copy [--password PW] [--html] [--bidi] [--detect LIST] IN [PAGES]   the pages' text as "
                "copied to the clipboard (plain or HTML)");
