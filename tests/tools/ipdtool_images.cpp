// ipdtool images: the image XObjects drawn on each page as the image loader describes them,
// with the colours of their four corner pixels.
//   ipdtool images [--password PW] IN
// One line per image XObject drawn, in drawing order:
//   PAGE OBJECT WIDTH HEIGHT COMPONENTS BITS KIND CORNER CORNER CORNER CORNER
// PAGE counts from 1; OBJECT is the XObject's object number; KIND the colour-space family
// ("DeviceRGB", "Indexed", ...); each CORNER (top-left, top-right, bottom-left, bottom-right
// of the samples as stored) is the pixel's components as 0-255 integers joined by commas, then
// "=" and the device colour it resolves to, as 0-255 integers ("-" when the samples cannot be
// loaded). Exit 0; 2 with one
// line on stderr when the file cannot be read.
#include <cmath>
#include <cstdio>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipimageload.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "tests/tools/ipdtool.h"

namespace {

int byte(float v) { return static_cast<int>(std::lround((v < 0 ? 0 : v > 1 ? 1 : v) * 255)); }

std::string corner(IPPage* page, IPVis* image, int32_t x, int32_t y, int32_t width) {
  IPColour c{};
  float room[IP_COLOUR_MORE_ROOM];
  c.c.more = room;
  if (!image->u.image->data.data || ipImageGetPixelColour(image, &c, x, y, width)) {
    kvoClearError();
    return "-";
  }
  std::string out;
  int n = ipImageDataGetComponentCount(&image->u.image->data);
  for (int i = 0; i < n; i++) {
    if (i) out += ',';
    // An Indexed pixel is its palette index.
    out += std::to_string(c.kind == IP_COLOUR_INDEXED ? static_cast<int>(c.c[0]) : byte(c.c[i]));
  }
  IPColour device{};
  if (ipColourResolve(page, &c, &device, nullptr)) kvoClearError();
  out += '=';
  for (int i = 0; i < device.count; i++) out += (i ? "," : "") + std::to_string(byte(device.c[i]));
  return out;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}}, &line)) return 2;
  if (line.operands.size() != 1) {
    fprintf(stderr, "ipdtool: images: usage: ipdtool images [--password PW] IN\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(line.operands[0], line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  for (int32_t p = 0; p < ipDocGetPageCount(doc); p++) {
    IPPage* page = ipDocGetPage(doc, p);
    if (!page) {
      kvoClearError();
      continue;
    }
    if (ipPageParse(page)) kvoClearError();
    for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
      if (v->type != IP_VIS_IMAGE || !v->u.image->stream || !v->u.image->stream->dict) continue;
      IPVis* image = ipImageFromXObject(page, v->u.image->stream, v->u.image->name);
      if (!image) {
        ipdtool::printError("images: image XObject");
        kvoClearError();
        continue;
      }
      const IPImage& im = *image->u.image;
      if (ipImagePreLoad(page, image, nullptr)) kvoClearError();
      int32_t w = im.width, h = im.height;
      printf("%d %u %d %d %d %d %s", p + 1, static_cast<unsigned>(im.stream->dict->ref >> 10), w, h,
             ipImageDataGetComponentCount(&im.data), ipImageDataGetBitsPerComponent(&im.data),
             ipColourKindName(im.data.colour.kind));
      const int32_t xs[4] = {0, w - 1, 0, w - 1}, ys[4] = {0, 0, h - 1, h - 1};
      for (int i = 0; i < 4; i++) printf(" %s", corner(page, image, xs[i], ys[i], w).c_str());
      printf("\n");
    }
    ipPageRelease(page);
  }
  ipDocFree(doc);
  ipdtool::engineEnd();
  return 0;
}

}  // namespace

IPDTOOL_COMMAND("images", run, "ipdtool images [--password PW] IN");
