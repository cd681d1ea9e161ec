// ipdtool stats: the document statistics of the pages (all, or --pages RANGE), tab-separated:
// "body: SIZE FONT", then one line per font entry "FONT SIZE CHARS RANK CLASS" (CLASS serif,
// sans or fixed, from the font's family), one line per size with line spacing "spacing: SIZE
// RATIO" and "colours: N". With --headings the synthetic bookmarks follow, one a line:
// "LEVEL RANK PAGE TITLE"; with OUT they are also put into the outline of a copy of IN saved
// there. Exit 2 with one line when nothing could be gathered (OUT untouched).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "runway2/analyse.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/stats.h"
#include "runway2/tree.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_kvodoc.h"

namespace {

const char kUsage[] = "ipdtool stats [--password PW] [--pages RANGE] [--headings] IN [OUT]\n";

int usage() {
  fprintf(stderr, "usage: %s", kUsage);
  return 2;
}

const char* className(const KVODoc* doc, const char* name) {
  int32_t at = statsFindFamily(doc, name);
  switch (at < 0 ? 0 : doc->stats.families[at].familyClass) {
    case 1: return "serif";
    case 2: return "sans";
    case 3: return "fixed";
    default: return "-";
  }
}

void printStats(const KVODoc* doc) {
  const KVODocStats& s = doc->stats;
  const char* base = s.fontCount ? s.fonts[s.baseIndex]->name : "";
  printf("body:\t%.2f\t%s\n", s.fontCount ? s.baseSize : 0.0f, base);
  for (int32_t i = 0; i < s.fontCount; i++) {
    const FontStat* f = s.fonts[i];
    printf("%s\t%.2f\t%u\t%d\t%s\n", f->name, f->size, f->characters, f->rank, className(doc, f->name));
  }
  for (int32_t i = 0; i < s.spacingCount; i++) printf("spacing:\t%.2f\t%.1f\n", s.spacings[i].size, s.spacings[i].chosen);
  printf("colours:\t%d\n", s.colourCount);
}

void printHeadings(const KVODoc* doc) {
  for (const SyntheticBookmark* b = doc->bookmarks; b; b = b->next) {
    char* title = istrtoUTF8Alloc(b->title);
    printf("%d\t%d\t%d\t%s\n", b->level, b->rank, b->pageIndex + 1, title ? title : "");
    free(title);
  }
}

int runStats(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}, {"pages", 1}, {"headings", 0}}, &line) ||
      line.operands.empty() || line.operands.size() > 2)
    return usage();
  const char* in = line.operands[0];
  const char* out = line.operands.size() > 1 ? line.operands[1] : nullptr;
  if (out && !line.has("headings")) {
    fprintf(stderr, "ipdtool: stats: OUT takes the headings: give --headings\n");
    return 2;
  }
  if (out && !ipdtool::outputFolderExists("stats", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  int result = 0;
  {
    ipdtool::RunwaySession s;
    std::vector<int32_t> pages;
    if (!s.open(in, line.value("password"))) {
      result = 2;
    } else if (!ipdtool::pageRangeIndexes("stats", line.value("pages", "1-#"), kvoDocGetNumPages(s.doc), &pages)) {
      result = 2;
    } else {
      for (int32_t index : pages) {
        if (statsGatherPage(s.doc, index)) {
          std::string what = "stats: page " + std::to_string(index + 1);
          ipdtool::printError(what.c_str());
          result = 2;
          break;
        }
      }
      if (!result) statsSort(s.doc);
      if (!result && line.has("headings")) {
        for (int32_t index : pages) {
          KVOPage* page = kvoDocGetPage(s.doc, index);
          int rc = page ? 0 : 2;
          if (!rc) rc = kvoPageAnalyse(page);
          if (!rc) rc = kvoPageAddAutoBookmarks(page);
          kvoPageFree(page);
          if (rc) {
            std::string what = "stats: headings of page " + std::to_string(index + 1);
            ipdtool::printError(what.c_str());
            result = 2;
            break;
          }
        }
        if (!result) kvoDocNumberBookmarks(s.doc);
      }
      if (!result) {
        printStats(s.doc);
        if (line.has("headings")) printHeadings(s.doc);
      }
      if (!result && out) {
        if (kvoDocInsertAutoBookmarks(s.doc) != 0) {
          ipdtool::printError("stats: outline");
          result = 2;
        } else {
          result = ipdtool::saveDocument(kvoDocGetIPDoc(s.doc), out, {});
        }
      }
    }
  }
  ipdtool::engineEnd();
  return result;
}

}  // namespace

IPDTOOL_COMMAND("stats", runStats, kUsage);
