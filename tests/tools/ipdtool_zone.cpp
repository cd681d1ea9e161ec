// ipdtool zone: writes a rectangle of a page as a PNG file through the document engine's zone
// render (RGB, anti-aliased). RECT is "L,B,R,T" in page space (the page's crop box when not
// given); --dpi is the resolution (200 when not given); --smooth renders at twice the
// resolution and halves the image with the Lanczos filter; --grey keeps the smoothed image's
// colour type. Prints "zone: W H X Y": the picture's pixel size and its placement (the zone's
// lower-left corner). The file is written beside OUT under a temporary name and renamed when
// whole: on failure (exit 2, one line) OUT is untouched.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "global/kvoError.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_kvodoc.h"

namespace {

const char kUsage[] =
    "ipdtool zone [--password PW] [--page N] [--dpi N] [--zone L,B,R,T] [--smooth] [--grey] IN OUT.png\n";

int usage() {
  fprintf(stderr, "usage: %s", kUsage);
  return 2;
}

bool parseLong(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (!*text || *end || v < low || v > high) return false;
  *out = v;
  return true;
}

int runZone(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1}, {"page", 1}, {"dpi", 1}, {"zone", 1}, {"smooth", 0}, {"grey", 0}},
                                 &line) ||
      line.operands.size() != 2)
    return usage();
  long page = 1, dpi = 200;
  if (line.has("page") && !parseLong(line.value("page"), 1, 1000000, &page)) return usage();
  if (line.has("dpi") && !parseLong(line.value("dpi"), 1, 2400, &dpi)) return usage();
  float r[4] = {0, 0, 0, 0};
  if (line.has("zone")) {
    if (!ipdtool::parseRect(line.value("zone"), r) || !(r[2] > r[0]) || !(r[3] > r[1])) {
      fprintf(stderr, "ipdtool: zone: %s: not a rectangle L,B,R,T\n", line.value("zone"));
      return 2;
    }
  }
  const char* in = line.operands[0];
  std::string out = line.operands[1];
  if (out.size() < 5 || out.compare(out.size() - 4, 4, ".png") != 0) {
    fprintf(stderr, "ipdtool: zone: %s: the output must be a .png file\n", out.c_str());
    return 2;
  }
  if (!ipdtool::outputFolderExists("zone", out.c_str())) return 2;
  if (ipdtool::engineStart()) return 2;
  int result = 0;
  {
    ipdtool::RunwaySession s;
    KVOStyle* style = nullptr;
    KVOPicStyle* pic = nullptr;
    KVOPage* kpage = nullptr;
    std::string temp = out.substr(0, out.size() - 4) + ".XXXXXX.png";
    int fd = -1;
    if (!s.open(in, line.value("password"))) {
      result = 2;
    } else if (page > kvoDocGetNumPages(s.doc)) {
      fprintf(stderr, "ipdtool: zone: page %ld: the document has %d pages\n", page, kvoDocGetNumPages(s.doc));
      result = 2;
    } else if (!(style = kvoStyleCreate(s.runway)) || !(pic = kvoPicStyleCreate()) ||
               !(kpage = kvoDocGetPage(s.doc, static_cast<int32_t>(page - 1)))) {
      ipdtool::printError("zone");
      result = 2;
    } else if ((fd = mkstemps(temp.data(), 4)) < 0) {
      fprintf(stderr, "ipdtool: zone: cannot create a file beside %s: %s\n", out.c_str(), strerror(errno));
      result = 2;
    } else {
      close(fd);
      kvoPicStyleSetFlags(pic, 0x10);
      kvoPicStyleSetColourFormat(pic, 4);
      kvoPicStyleSetScaling(pic, 0, 100, 100);
      style->picStyle = pic;
      KVORect zone{r[3], r[1], r[0], r[2]};  // Runway order: top, bottom, left, right
      KVOZoneRender req{};
      req.page = kpage;
      req.zone = line.has("zone") ? &zone : nullptr;
      req.style = style;
      req.outputPath = temp.c_str();
      req.resolution = static_cast<double>(dpi);
      req.antiAlias = 1;
      req.printing = 1;
      req.depthThreshold = line.has("smooth") ? 32 : 0;
      req.grey = line.has("grey") ? 1 : 0;
      if (kvoPageRenderZone(&req) != 0) {
        ipdtool::printError("zone");
        result = 2;
      } else if (rename(temp.c_str(), out.c_str()) != 0) {
        fprintf(stderr, "ipdtool: zone: cannot write %s: %s\n", out.c_str(), strerror(errno));
        result = 2;
      } else {
        printf("zone: %d %d %g %g\n", static_cast<int>(std::lround(req.placement.right - req.placement.left)),
               static_cast<int>(std::lround(req.placement.top - req.placement.bottom)), req.placement.left,
               req.placement.bottom);
      }
      if (result) unlink(temp.c_str());
    }
    kvoPageFree(kpage);
    kvoPicStyleFree(pic);
    kvoStyleFree(style);
  }
  ipdtool::engineEnd();
  return result;
}

}  // namespace

IPDTOOL_COMMAND("zone", runZone, kUsage);
