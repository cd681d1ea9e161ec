// ipdtool macros: expands a UTF-8 template through a Runway engine instance, optionally with
// a document and page current, and writes the result on stdout as it is. A document's pages
// are analysed first for its statistics (base font, font and family tables), as an export
// does; the current page is held while the template is expanded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "ipd/ipsettings.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "tests/tools/ipdtool.h"

namespace {

// Turns a template into text in one pass: parse fills Options, expand reads the template, builds a
// Session and expands the text in it, and runMacros wraps this in engine start and end. The order
// inside expand matters: limits and style are set before the document is opened, the statistics
// are gathered before a page is made current, and only then does the expansion run. The exit code
// is 2 when no result was made and 3 when the run finished but left an error or skipped a page's
// statistics.
const char kUsage[] =
    "ipdtool macros [--doc PDF [--password PW]] [--page N] [--limits SETTINGS] [--style SETTINGS] [--check-only] [--times N] "
    "TEMPLATE\n";

int usage() {
  fprintf(stderr, "usage: %s", kUsage);
  return 2;
}

// Reads the engine's current error, so call it before anything clears that. In expand the message
// is printed before the Session is torn down.
int fail() {
  fprintf(stderr, "ipdtool: macros: error %d: %s\n", kvoErrorCode(), kvoErrorMessage());
  return 2;
}

// "-" reads standard input, which is left open; other files are closed here.
bool readTemplate(const char* path, std::string* text) {
  FILE* f = strcmp(path, "-") == 0 ? stdin : fopen(path, "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  if (f != stdin) fclose(f);
  return true;
}

struct Options {
  const char* doc = nullptr;
  const char* password = nullptr;
  const char* limits = nullptr;
  const char* styleFile = nullptr;
  const char* templ = nullptr;
  long page = 0;
  long times = 1;
  bool checkOnly = false;
};

bool parse(int argc, char** argv, Options* o) {
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--doc" && more) o->doc = argv[++i];
    else if (a == "--password" && more) o->password = argv[++i];
    else if (a == "--limits" && more) o->limits = argv[++i];
    else if (a == "--style" && more) o->styleFile = argv[++i];
    else if (a == "--page" && more) o->page = strtol(argv[++i], nullptr, 10);
    else if (a == "--times" && more) o->times = strtol(argv[++i], nullptr, 10);
    else if (a == "--check-only") o->checkOnly = true;
    else if (a.size() > 1 && a[0] == '-' && a != "-") return false;
    else if (o->templ) return false;
    else o->templ = argv[i];
  }
  // --times must be at least 1 so that the expansion loop runs and sets a result. A password
  // without a document is refused.
  return o->templ && o->times >= 1 && (o->page >= 1 || o->page == 0) && (o->doc || !o->password);
}

// Everything made for one run, freed in reverse order.
struct Session {
  Runway* runway = nullptr;
  KVODoc* doc = nullptr;
  KVOStyle* style = nullptr;
  KVOPage* page = nullptr;
  prefs* settings = nullptr;
  prefs* styleSettings = nullptr;
  // The page goes before its document, and the document before the runway. Early returns from
  // expand arrive here with some members still null.
  ~Session() {
    prefsFree(styleSettings);
    kvoPageFree(page);
    kvoStyleFree(style);
    kvoDocFree(doc);
    runwayFree(runway);
    prefsFree(settings);
  }
};

int expand(const Options& o) {
  std::string text;
  if (!readTemplate(o.templ, &text)) {
    fprintf(stderr, "ipdtool: macros: cannot read %s\n", o.templ);
    return 2;
  }
  Session s;
  bool warned = false;
  s.runway = runwayCreate(nullptr);
  if (!s.runway) return fail();
  if (o.limits) {
    if (prefsReadFile(&s.settings, o.limits, nullptr, nullptr)) return fail();
    runwayReadLimits(s.runway, s.settings);
  }
  if (o.doc || o.styleFile) {
    s.style = kvoStyleCreate(s.runway);
    if (!s.style) return fail();
    runwaySetCurrentStyle(s.runway, s.style);
  }
  if (o.styleFile) {
    if (prefsReadFile(&s.styleSettings, o.styleFile, nullptr, nullptr) ||
        kvoStyleRead(s.style, s.runway, s.styleSettings))
      return fail();
  }
  if (o.doc) {
    ichar* units = o.password ? utf8toistrAlloc(o.password) : nullptr;
    int32_t length = 0;
    while (units && units[length]) length++;
    // Set before kvoDocOpen, which is given no password itself. The length is in units without the
    // closing zero, 3 for "abc"; with no password, null and 0 are set.
    ipSetUserPassword(units, length);
    free(units);
    s.doc = kvoDocOpen(s.runway, o.doc, 0);
    if (!s.doc) return fail();
    runwaySetCurrentDoc(s.runway, s.doc);
    // The statistics of every page; a build without page analysis goes on without them, and a
    // page that cannot be analysed is named and left out.
    for (int32_t i = 0; i < kvoDocGetNumPages(s.doc); i++) {
      int rc = statsGatherPage(s.doc, i);
      // Ends the loop without a warning, whereas any other failure sets warned, which turns a
      // successful run's exit code into 3.
      if (rc == KVO_ERR_NOT_AVAILABLE) break;
      if (rc) {
        fprintf(stderr, "ipdtool: macros: page %d: statistics: %s\n", i + 1, kvoErrorMessage());
        warned = true;
      }
    }
    kvoClearError();
    statsSort(s.doc);
    // Leaves none of the zero-based pages current after the gathering; --page may set one below.
    kvoDocSetCurrentPage(s.doc, -1);
  }
  if (o.page) {
    // --page without a document ends here too. With three pages, 3 is accepted and becomes index
    // 2, while 4 is an error.
    if (!s.doc || o.page > kvoDocGetNumPages(s.doc)) {
      KVO_SET_ERROR(KVO_ERR_RANGE, "Invalid page number - %ld", o.page);
      return fail();
    }
    s.page = kvoDocGetPage(s.doc, static_cast<int32_t>(o.page - 1));
    if (!s.page) return fail();
    kvoDocSetCurrentPage(s.doc, static_cast<int32_t>(o.page - 1));
  }
  runwaySetCheckOnly(s.runway, o.checkOnly ? 1 : 0);
  char* result = nullptr;
  int32_t length = 0;
  for (long i = 0; i < o.times; i++) {
    free(result);
    // Clearing in each round means that only the last round's error and text count after the loop.
    kvoClearError();
    result = runwayExpandMacros(s.runway, text.c_str(), &length);
    if (!result) return fail();
  }
  if (!o.checkOnly) fwrite(result, 1, static_cast<size_t>(length), stdout);
  free(result);
  fflush(stdout);
  // A result can come with an error. The text is already written by then, so this gives 3 and not
  // the 2 of fail.
  if (kvoErrorCode()) {
    fprintf(stderr, "ipdtool: macros: error %d: %s\n", kvoErrorCode(), kvoErrorMessage());
    return 3;
  }
  return warned ? 3 : 0;
}

int runMacros(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, &o)) return usage();
  if (ipdtool::engineStart()) return 2;
  // The Session is destroyed inside expand, so its objects are gone before the engine ends.
  int rc = expand(o);
  ipdtool::engineEnd();
  return rc;
}

}  // namespace

IPDTOOL_COMMAND("macros", runMacros, kUsage);
