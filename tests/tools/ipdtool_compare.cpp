// ipdtool compare: two PDFs compared page by page.
// Visual: prints "page N<TAB>DIFF" for each compared page (difference in percent, three
// decimals) and "average<TAB>AVG"; with --out the comparison document (on a blank base page,
// or --base) is saved there when the files differ.
// --text: the paragraphs of the text boxes that differ, one line each in page order:
// "page N<TAB>KIND<TAB>RUNS<TAB>TEXT" with KIND "changed" (same length), "length" (lengths
// differ) or "extra" (no partner paragraph), RUNS the differing units as "FIRST+LENGTH,..." ("-"
// for none) and TEXT the second file's paragraph as compared (UTF-8, line breaks as spaces);
// then "differences<TAB>COUNT". --ignore-attributes compares character codes only.
// When the page counts differ, the pages only one file has are named last ("pages
// N-M<TAB>only in B"). Exit 0 when equal, 3 when they differ.
//   ipdtool compare A B [--out OUT] [--base BASE] [--ignore-images] [--ignore-text] [--text]
//                   [--ignore-attributes]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "global/file.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "runway2/kvoComparePDFs.h"
#include "runway2/runway.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_runway.h"

namespace {

// The page count of a file, -1 when it cannot be opened.
int32_t pageCount(const char* path) {
  IPDoc* doc = ipdtool::openDocument(path, nullptr);
  int32_t n = doc ? ipDocGetPageCount(doc) : -1;
  ipDocFree(doc);
  kvoClearError();
  return n;
}

// The text mode's records, one line each; the number of records.
int32_t printDifferences(const KVOCompare* cmp) {
  int32_t count = kvoCompareDifferenceCount(cmp);
  for (int32_t i = 0; i < count; i++) {
    const KVODifference* d = kvoCompareGetDifference(cmp, i);
    const char* kind = d->extraParagraph ? "extra" : d->lengthDiffers ? "length" : "changed";
    std::string runs;
    for (int32_t r = 0; r < d->runCount; r++)
      runs += (r ? "," : "") + std::to_string(d->runs[2 * r]) + "+" + std::to_string(d->runs[2 * r + 1]);
    std::string text = ipdtool::utf8Of(d->text);
    for (char& c : text)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    printf("page %d\t%s\t%s\t%s\n", d->page + 1, kind, runs.empty() ? "-" : runs.c_str(), text.c_str());
  }
  printf("differences\t%d\n", count);
  return count;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine cl;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"out", 1},
                                  {"base", 1},
                                  {"ignore-images", 0},
                                  {"ignore-text", 0},
                                  {"text", 0},
                                  {"ignore-attributes", 0}}, &cl) ||
      cl.operands.size() != 2) {
    fprintf(stderr,
            "ipdtool: compare: usage: ipdtool compare A B [--out OUT] [--base BASE] [--ignore-images] "
            "[--ignore-text] [--text] [--ignore-attributes]\n");
    return 2;
  }
  if (cl.has("out") && !ipdtool::outputFolderExists("compare", cl.value("out"))) return 2;
  if (ipdtool::engineStart()) return 2;
  Runway* runway = runwayCreate(nullptr);
  KVOCompare cmp{};
  cmp.runway = runway;
  snprintf(cmp.firstPath, sizeof cmp.firstPath, "%s", cl.operands[0]);
  snprintf(cmp.secondPath, sizeof cmp.secondPath, "%s", cl.operands[1]);
  cmp.mode = cl.has("text") ? KVO_COMPARE_TEXT : KVO_COMPARE_VISUAL;
  cmp.ignoreImages = cl.has("ignore-images");
  cmp.ignoreText = cl.has("ignore-text");
  cmp.ignoreAttributes = cl.has("ignore-attributes");
  char base[KVO_PATH_SIZE] = "";
  int status = runway ? 0 : 2;
  if (status == 0 && cl.has("out")) {
    snprintf(cmp.outputPath, sizeof cmp.outputPath, "%s", cl.value("out"));
    if (cl.has("base")) {
      snprintf(cmp.basePath, sizeof cmp.basePath, "%s", cl.value("base"));
    } else if (kvoTmpNameExt(base, sizeof base, ".pdf") || ipDocSaveBlank(base, 594, 828)) {
      status = 2;
    } else {
      snprintf(cmp.basePath, sizeof cmp.basePath, "%s", base);
    }
  }
  if (status == 0 && kvoCompareRun(&cmp) != 0) status = 2;
  if (status == 2) {
    ipdtool::printError("compare");
  } else if (cmp.mode == KVO_COMPARE_TEXT) {
    if (printDifferences(&cmp) > 0) status = 3;
  } else {
    for (int32_t i = 0; i < cmp.comparedPages; i++) printf("page %d\t%.3f\n", i + 1, cmp.diffPages[i]);
    printf("average\t%.3f\n", cmp.average);
    if (cmp.average != 0) status = 3;
    // The pages past the shorter file's end were not compared: they are named, and the files
    // differ.
    int32_t counts[2] = {pageCount(cl.operands[0]), pageCount(cl.operands[1])};
    if (counts[0] >= 0 && counts[1] >= 0 && counts[0] != counts[1]) {
      int longer = counts[1] > counts[0] ? 1 : 0;
      int32_t from = counts[1 - longer] + 1, to = counts[longer];
      if (from == to)
        printf("page %d\tonly in %s\n", from, longer ? "B" : "A");
      else
        printf("pages %d-%d\tonly in %s\n", from, to, longer ? "B" : "A");
      status = 3;
    }
  }
  if (base[0]) unlink(base);
  kvoCompareClear(&cmp);
  runwayFree(runway);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("compare", run,
                "ipdtool compare A B [--out OUT] [--base BASE] [--ignore-images] [--ignore-text] [--text] "
                "[--ignore-attributes]   visual comparison (page N<TAB>DIFF, average<TAB>AVG) or the "
                "paragraphs that differ (--text)");
