// ipdtool area: renders rectangles of a page into picture files through the area renderer,
// without the page's analysed text unless --keep-text. Each rectangle is "X0 Y0 X1 Y1" in page
// space; one rectangle is written to OUT, several to OUT-1, OUT-2 ... (the number before the
// extension), tiff-multi collects them all as the pages of OUT. --depth is the colour format
// (1 bitmap, 2 dithered, 3 grey, 4 colour, 5 CMYK); --alpha renders colour with transparency.
// Prints the name of every file written. Exit 3 when a rectangle lies off the page (the others
// are still written), 2 with one line on failure.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/render.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_kvodoc.h"

namespace {

const char kUsage[] =
    "ipdtool area [--password PW] --page N --rect X0 Y0 X1 Y1 [--rect ...] [--format png|jpeg|tiff|tiff-multi|bmp]\n"
    "             [--depth 1-5] [--alpha] [--dpi N] [--keep-text] IN OUT\n";

int usage() {
  fprintf(stderr, "usage: %s", kUsage);
  return 2;
}

bool number(const char* text, float* out) {
  char* end = nullptr;
  double v = strtod(text, &end);
  if (!*text || *end || !std::isfinite(v) || std::fabs(v) > 1e6) return false;
  *out = static_cast<float>(v);
  return true;
}

// OUT with "-N" before its extension.
std::string numbered(const std::string& out, size_t n) {
  size_t slash = out.rfind('/');
  size_t dot = out.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = out.size();
  return out.substr(0, dot) + "-" + std::to_string(n) + out.substr(dot);
}

int runArea(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1},
                                  {"page", 1},
                                  {"rect", 4},
                                  {"format", 1},
                                  {"depth", 1},
                                  {"alpha", 0},
                                  {"dpi", 1},
                                  {"keep-text", 0}},
                                 &line) ||
      line.operands.size() != 2 || !line.has("page") || !line.has("rect"))
    return usage();
  long page = strtol(line.value("page"), nullptr, 10);
  long depth = strtol(line.value("depth", "4"), nullptr, 10);
  long dpi = strtol(line.value("dpi", "72"), nullptr, 10);
  std::string format = line.value("format", "png");
  uint32_t flags = format == "png" ? 0x10 : format == "jpeg" ? 0x1 : format == "tiff" ? 0x4
                 : format == "tiff-multi" ? 0x400004 : format == "bmp" ? 0x20 : 0;
  if (page < 1 || depth < 1 || depth > 5 || dpi < 1 || dpi > 2400 || !flags) return usage();
  std::vector<KVORect> rects;
  for (const ipdtool::Option& o : line.options) {
    if (strcmp(o.name, "rect") != 0) continue;
    float v[4];
    for (int i = 0; i < 4; i++)
      if (!number(o.values[i], &v[i])) return usage();
    KVORect r;
    r.left = std::fmin(v[0], v[2]);
    r.right = std::fmax(v[0], v[2]);
    r.bottom = std::fmin(v[1], v[3]);
    r.top = std::fmax(v[1], v[3]);
    if (!(r.right > r.left) || !(r.top > r.bottom)) {
      fprintf(stderr, "ipdtool: area: %s %s %s %s: an empty rectangle\n", o.values[0], o.values[1], o.values[2],
              o.values[3]);
      return 2;
    }
    rects.push_back(r);
  }
  std::string out = line.operands[1];
  if (!ipdtool::outputFolderExists("area", out.c_str())) return 2;
  if (ipdtool::engineStart()) return 2;
  int result = 0;
  {
    ipdtool::RunwaySession s;
    KVOStyle* style = nullptr;
    KVOPicStyle* pic = nullptr;
    KVOPage* kpage = nullptr;
    if (!s.open(line.operands[0], line.value("password"))) {
      result = 2;
    } else if (page > kvoDocGetNumPages(s.doc)) {
      fprintf(stderr, "ipdtool: area: page %ld: the document has %d pages\n", page, kvoDocGetNumPages(s.doc));
      result = 2;
    } else if (!(style = kvoStyleCreate(s.runway)) || !(pic = kvoPicStyleCreate()) ||
               !(kpage = kvoDocGetPage(s.doc, static_cast<int32_t>(page - 1)))) {
      ipdtool::printError("area");
      result = 2;
    } else {
      kvoPicStyleSetFlags(pic, flags);
      kvoPicStyleSetColourFormat(pic, static_cast<int32_t>(depth));
      // The document-information macros of the default captions are not in this engine yet.
      kvoPicStyleSetCaptions(pic, "Taken from page [PAGENUM]", "");
      kvoStyleSetPicStyle(style, pic);
      kvoStyleSetOutputMap(style, kvoDocGetOutputMap(s.doc));
      uint32_t f1 = 0, f2 = 0;
      kvoDocGetFlags(s.doc, &f1, &f2);
      if (line.has("keep-text")) kvoDocSetFlags(s.doc, f1 | 0x100, f2);
      KVORect area = kpage->pageBox.right > kpage->pageBox.left ? kpage->pageBox : kpage->crop;
      bool multi = (flags & 0x400000) != 0;
      const int options[4] = {1, line.has("alpha") ? 1 : 0, 0, 0};
      for (size_t i = 0; i < rects.size() && result != 2; i++) {
        KVORect r = rects[i], on;
        if (!kvoRectIntersection(&on, &r, &area)) {
          fprintf(stderr, "ipdtool: area: rectangle %zu lies off the page\n", i + 1);
          result = 3;
          continue;
        }
        std::string path = multi || rects.size() == 1 ? out : numbered(out, i + 1);
        auto w = static_cast<int32_t>(std::lround((r.right - r.left) * dpi / 72.0));
        auto h = static_cast<int32_t>(std::lround((r.top - r.bottom) * dpi / 72.0));
        if (renderPageArea(kpage, &r, w < 1 ? 1 : w, h < 1 ? 1 : h, static_cast<int32_t>(dpi), style, path.c_str(),
                           nullptr, 1.0f, options) != 0) {
          ipdtool::printError("area");
          result = 2;
        } else if (!multi) {
          printf("%s\n", path.c_str());
        }
      }
      if (multi && pic->output) {
        kvoPicStyleFreeOutput(pic);
        if (result != 2) printf("%s\n", out.c_str());
      }
    }
    kvoPageFree(kpage);
    kvoStyleFree(style);
    kvoPicStyleFree(pic);
  }
  ipdtool::engineEnd();
  return result;
}

}  // namespace

IPDTOOL_COMMAND("area", runArea, kUsage);
