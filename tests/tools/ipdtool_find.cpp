// ipdtool find: text search over the analysed pages of a document.
//   ipdtool find [--password PW] [--case] [--word] [--wildcards] [--pages R] [--odd|--even]
//                [--from PAGE] [--font PAT] [--size PT] [--fill RRGGBB] IN PATTERN
// One line per match, "PAGE<TAB>L B R T<TAB>TEXT" (page from 1, the rectangle in page space,
// the matched text as UTF-8), then "matches: N". Without --pages or --from the whole document
// is searched from page 1; --from searches from that page to the end and on from page 1 back
// to it. When the environment names a file in TARVO_FETCH_LOG, the 1-based numbers of the
// pages the search fetched are written to it, one a line (a test aid). Exit 0; 2 with one
// line on stderr for a file that cannot be read, a bad option value or a page outside the
// document.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoPage.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_runway.h"

namespace {

bool parseNumber(const char* text, double* out) {
  char* end = nullptr;
  *out = strtod(text, &end);
  return end != text && *end == 0;
}

void printMatches(KVOFind* find, long* count) {
  while (const KVOFindMatch* m = kvoFindNext(find)) {
    std::string text = ipdtool::utf8Of(m->text);
    printf("%d\t%.2f %.2f %.2f %.2f\t%s\n", m->page + 1, m->rect.left, m->rect.bottom, m->rect.right, m->rect.top,
           text.c_str());
    (*count)++;
  }
}

int find(const ipdtool::CommandLine& line) {
  const char* in = line.operands[0];
  int32_t fill = -1;
  if (const char* v = line.value("fill")) {
    char* end = nullptr;
    long rgb = strtol(v, &end, 16);
    if (strlen(v) != 6 || *end || rgb < 0) {
      fprintf(stderr, "ipdtool: find: --fill %s: not a colour RRGGBB\n", v);
      return 2;
    }
    fill = static_cast<int32_t>(rgb);
  }
  double size = 0;
  if (const char* v = line.value("size")) {
    if (!parseNumber(v, &size) || size <= 0) {
      fprintf(stderr, "ipdtool: find: --size %s: not a size in points\n", v);
      return 2;
    }
  }
  if (line.has("from") && line.has("pages")) {
    fprintf(stderr, "ipdtool: find: --from and --pages exclude each other\n");
    return 2;
  }
  ipdtool::RunwayDoc rd;
  if (!rd.open("find", in, line.value("password"))) return 2;
  int32_t pages = kvoDocGetNumPages(rd.doc);
  std::vector<int32_t> wanted;
  if (const char* r = line.value("pages")) {
    if (!ipdtool::pageRangeIndexes("find", r, pages, &wanted)) return 2;
  }
  int32_t from = -1;
  if (const char* v = line.value("from")) {
    double p = 0;
    if (!parseNumber(v, &p) || p < 1 || p > pages || p != static_cast<int32_t>(p)) {
      fprintf(stderr, "ipdtool: find: --from %s: the document has %d pages\n", v, pages);
      return 2;
    }
    from = static_cast<int32_t>(p) - 1;
  }
  ichar* pattern = utf8toistrAlloc(line.operands[1]);
  KVOFind* search = pattern ? kvoFindCreate(rd.doc, pattern, line.has("case"), line.has("word")) : nullptr;
  free(pattern);
  if (!search) {
    ipdtool::printError("find");
    return 2;
  }
  if (line.has("wildcards")) kvoFindSetWildcards(search, 1);
  if (line.has("odd")) kvoFindOddPages(search);
  if (line.has("even")) kvoFindEvenPages(search);
  kvoFindSetCriteria(nullptr, kvoFindGetCriteria(search), line.value("font"), fill, 0, -1, 0, static_cast<float>(size));
  long count = 0;
  if (!wanted.empty()) {
    // Each run of consecutive pages is one page-range search.
    for (size_t i = 0; i < wanted.size();) {
      size_t j = i;
      while (j + 1 < wanted.size() && wanted[j + 1] == wanted[j] + 1) j++;
      kvoFindSetStart(search, wanted[i], wanted[j]);
      printMatches(search, &count);
      i = j + 1;
    }
  } else {
    if (from >= 0) kvoFindRestart(search, from, nullptr, 0);
    printMatches(search, &count);
  }
  printf("matches: %ld\n", count);
  kvoFindFree(search);
  if (const char* log = getenv("TARVO_FETCH_LOG")) {
    if (FILE* f = fopen(log, "w")) {
      for (int32_t i = 0; i < pages; i++)
        if (rd.doc->usageMap[i]) fprintf(f, "%d\n", i + 1);
      fclose(f);
    }
  }
  return 0;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1}, {"case", 0}, {"word", 0}, {"wildcards", 0}, {"pages", 1},
                                  {"odd", 0}, {"even", 0}, {"from", 1}, {"font", 1}, {"size", 1}, {"fill", 1}},
                                 &line))
    return 2;
  if (line.operands.size() != 2 || (line.has("odd") && line.has("even"))) {
    fprintf(stderr,
            "ipdtool: find: usage: ipdtool find [--password PW] [--case] [--word] [--wildcards] [--pages R] "
            "[--odd|--even] [--from PAGE] [--font PAT] [--size PT] [--fill RRGGBB] IN PATTERN\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  int status = find(line);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("find", run,
                "ipdtool find [--password PW] [--case] [--word] [--wildcards] [--pages R] [--odd|--even] [--from PAGE] "
                "[--font PAT] [--size PT] [--fill RRGGBB] IN PATTERN   text search over the analysed pages");
