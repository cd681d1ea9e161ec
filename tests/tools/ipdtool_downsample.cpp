// ipdtool downsample: lowers the resolution of the images of every page, then saves.
//   ipdtool downsample [--password PW] IN OUT [--colour T:R[:F]] [--grey T:R[:F]] [--mono T:R[:F]]
//                      [--to-grey] [--crop] [--inline]
// T is a class's threshold and R its target (samples per inch), F its format (0 to 3; 0 by
// default); a class not given is left alone (threshold above any image). Prints "page N:
// replaced R skipped S". Exit 0; 2 with one line on stderr (OUT is then not written).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoDownsampleImg.h"
#include "runway2/kvoPage.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_kvodoc.h"

namespace {

// Thresholds of classes that are not asked for: no image passes them.
constexpr int32_t kNever = 2147483647;

bool parseClass(const char* text, int32_t* threshold, int32_t* target, int32_t* format) {
  int t = 0, r = 0, f = 0, used = 0;
  int n = sscanf(text, "%d:%d%n:%d%n", &t, &r, &used, &f, &used);
  if (n < 2 || text[used] || t < 0 || r < 0 || f < 0 || f > 3) return false;
  *threshold = t;
  *target = r;
  *format = n >= 3 ? f : 0;
  return true;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1}, {"colour", 1}, {"grey", 1}, {"mono", 1}, {"to-grey", 0}, {"crop", 0},
                                  {"inline", 0}},
                                 &line))
    return 2;
  if (line.operands.size() != 2) {
    fprintf(stderr, "ipdtool: downsample: usage: ipdtool downsample [--password PW] IN OUT [options]\n");
    return 2;
  }
  IPDownsampleInfo s{};
  s.perPageProgress = 1;
  s.colourThreshold = s.greyThreshold = s.monoThreshold = kNever;
  s.colourQuality = s.greyQuality = 75;
  struct {
    const char* name;
    int32_t *t, *r, *f;
  } classes[] = {{"colour", &s.colourThreshold, &s.colourTarget, &s.colourFormat},
                 {"grey", &s.greyThreshold, &s.greyTarget, &s.greyFormat},
                 {"mono", &s.monoThreshold, &s.monoTarget, &s.monoFormat}};
  for (auto& c : classes)
    if (const char* v = line.value(c.name)) {
      if (!parseClass(v, c.t, c.r, c.f)) {
        fprintf(stderr, "ipdtool: downsample: bad value for --%s\n", c.name);
        return 2;
      }
    }
  s.toGrey = line.has("to-grey");
  s.crop = line.has("crop");
  s.withInline = line.has("inline");
  const char* out = line.operands[1];
  if (!ipdtool::outputFolderExists("downsample", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  int status = 0;
  {
    ipdtool::RunwaySession session;
    if (!session.open(line.operands[0], line.value("password"))) {
      status = 2;
    } else {
      IPDoc* doc = kvoDocGetIPDoc(session.doc);
      // Each page goes when it is done: one whose images were replaced holds its change (the
      // engine keeps it until the save), any other is freed, so a long document is never read
      // whole into memory.
      for (int32_t i = 0; i < ipDocGetPageCount(doc) && !status; i++) {
        kvoClearError();
        KVOPage* page = kvoDocGetPage(session.doc, i);
        if (!page || !page->ippage || ipPageParse(page->ippage)) {
          std::string what = "downsample: page " + std::to_string(i + 1);
          ipdtool::printError(what.c_str());
          status = 2;
          kvoPageFree(page);
          break;
        }
        IPDownsampleStats stats{};
        int32_t replaced = 0;
        KVORect box{};
        int rc = kvoDownsamplePageImages(page, &s, &replaced, &box, &stats);
        if (rc && rc != KVO_DOWNSAMPLE_CANCELLED) {
          std::string what = "downsample: page " + std::to_string(i + 1);
          ipdtool::printError(what.c_str());
          status = 2;
        } else {
          printf("page %d: replaced %d skipped %d\n", i + 1, replaced, stats.skipped);
        }
        kvoPageFree(page);
      }
      if (!status && ipdtool::saveDocument(doc, out, {}) != 0) status = 2;
    }
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("downsample", run,
                "ipdtool downsample [--password PW] IN OUT [--colour T:R[:F]] [--grey T:R[:F]] [--mono T:R[:F]]\n"
                "                   [--to-grey] [--crop] [--inline]   image resolutions lowered on every page");
