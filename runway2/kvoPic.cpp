// Picture files. A picture is written through the exporter of its style's format at the output
// size of the style's scaling; extraction makes the picture from the image object's stream (the
// stream handed over in a value of the picture's own) and a picture style of its own.
#include "runway2/kvoPic.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfstream.h"
#include "ipd/ipimage.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "runway2/exportBMP.h"
#include "runway2/exportJPEG.h"
#include "runway2/exportPNG.h"
#include "runway2/exportTIFF.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/picEnum.h"

namespace {

// Rounding of the output size: add 0.5 and drop the fraction.
int32_t half(double v) { return static_cast<int32_t>(v + 0.5); }

bool isImage(const IPVis* v) { return v && (v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE); }

// Writes the picture by the picture style's format flag at the output size.
int writePicture(PictureInfo* picture, KVOStyle* outStyle, const char* path) {
  const KVOPicStyle* style = kvoStyleGetPicStyle(outStyle);
  if (!picture || !style || !path || picture->info.width == 0) return 0;
  if (picture->flags & 0x2) return 0;  // a page zone: rendered by the zone renderer, not here
  int32_t w = static_cast<int32_t>(picture->info.width), h = static_cast<int32_t>(picture->info.height), r = 72;
  kvoPicOutputSize(style, picture, &w, &h, &r);
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  if (r < 1) r = 72;
  uint32_t uw = static_cast<uint32_t>(w), uh = static_cast<uint32_t>(h), ur = static_cast<uint32_t>(r);
  int colour = style->colourFormat;
  kvoClearError();
  if (style->flags & 0x1)
    return generateJPEG(picture, outStyle, path, nullptr, uw, uh, static_cast<uint16_t>(std::min<uint32_t>(ur, 65535)),
                        1.0f, colour);
  if (style->flags & 0x4)
    return generateTIFF(picture->page, picture, outStyle, path, nullptr, uw, uh, ur, 1.0f, colour, 0);
  if (style->flags & 0x20) return generateBMP(picture, path, nullptr, uw, uh, ur, 1.0f, colour);
  if (style->flags & 0x10)
    return generatePNG(picture->page, picture, outStyle, path, nullptr, uw, uh, ur, 1.0f, colour, 0);
  KVO_SET_ERROR(KVO_ERR_RANGE, "Unknown image output format specified");
  return KVO_ERR_RANGE;
}

}  // namespace

void kvoPicOutputSize(const KVOPicStyle* style, const PictureInfo* picture, int32_t* width, int32_t* height,
                      int32_t* resolution) {
  if (!style || !picture || !width || !height || !resolution) return;
  double x = 0, y = 0, w = 0, h = 0;
  const IPVis* image = static_cast<const IPVis*>(picture->image);
  if (isImage(image)) {
    double wi = 0, hi = 0;
    (void)ipImageGetDPI(picture->page, image, &x, &y, &wi, &hi);
    w = x * wi;
    h = y * hi;
  } else {
    if (picture->displayWidth <= 0 || picture->displayHeight <= 0) return;
    w = picture->info.width;
    h = picture->info.height;
    x = w / picture->displayWidth * 72;
    y = h / picture->displayHeight * 72;
  }
  if (x <= 0 || y <= 0 || w <= 0 || h <= 0) return;
  double p = style->scaling[0], q = style->scaling[1];
  auto meanScaled = [&](double wo, double ho) { return half((ho / h * y + wo / w * x) / 2); };
  switch (style->scalingMode) {
    case 4:
      *width = static_cast<int32_t>(p * w / x);
      *height = static_cast<int32_t>(p * h / y);
      *resolution = static_cast<int32_t>(p);
      return;
    case 1: {
      if (p == 0 && q == 0) break;
      int32_t wo = static_cast<int32_t>(p), ho = static_cast<int32_t>(q);
      if (wo == 0) wo = static_cast<int32_t>(w * ho / h);
      if (ho == 0) ho = static_cast<int32_t>(h * wo / w);
      *width = wo;
      *height = ho;
      *resolution = meanScaled(wo, ho);
      return;
    }
    case 3: {
      if (p == 0 && q == 0) break;
      double sx = p != 0 ? p / 100 : q / 100;
      double sy = q != 0 ? q / 100 : sx;
      *width = half(sx * w);
      *height = half(sy * h);
      *resolution = meanScaled(*width, *height);
      return;
    }
    case 2: {
      if (p == 0 && q == 0) break;
      double whole = std::floor(w), wholeH = std::floor(h);
      double sx = p == 0 || p > whole ? 1 : p / w;
      double sy = q == 0 || q > wholeH ? 1 : q / h;
      double s = std::min(sx, sy);
      *width = half(s * w);
      *height = half(s * h);
      *resolution = meanScaled(*width, *height);
      return;
    }
    default: break;
  }
  *width = half(w);
  *height = half(h);
  *resolution = half((x + y) / 2);
}

int kvoPicWriteFile(PictureInfo* picture, KVOStyle* outStyle, const char* nameTemplate) {
  const KVOPicStyle* style = kvoStyleGetPicStyle(outStyle);
  if (!picture || picture->info.width == 0) return 0;
  if (!style) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Unknown image output format specified");
    return KVO_ERR_RANGE;
  }
  return writePicture(picture, outStyle, nameTemplate);
}

int kvoImageExtract(KVOPage* page, IPVis* image, PictureInfo* picture, const char* path, int format, const char* name,
                    const char* docName, int32_t option, int pictureFlag) {
  (void)pictureFlag;
  if (!path) return 0;
  IPPage* ippage = picture ? picture->page : page ? page->ippage : nullptr;
  if (!ippage || (!picture && !isImage(image))) return 0;
  IPObj* value = nullptr;
  PictureInfo* made = nullptr;
  if (!picture) {
    IPStream* stream = ipImageGetStreamObj(image);
    value = stream ? static_cast<IPObj*>(kvoCalloc(sizeof(IPObj), "kvoImageExtract stream value")) : nullptr;
    if (!value) return stream ? KVO_ERR_MEMORY : 0;
    ipObjSetStream(stream, value);
    made = pictureFromStream(ippage, value);
    if (!made) {
      free(value);
      return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
    }
    made->image = image;
    made->kvoPage = page;
    picture = made;
  }
  KVOPicStyle* style = kvoPicStyleCreate();
  KVOStyle* outStyle = style ? kvoStyleCreate(page && page->doc ? page->doc->runway : nullptr) : nullptr;
  int rc = outStyle ? 0 : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY);
  if (!rc) {
    kvoPicStyleSetQuality(style, 85);
    if (kvoPicStyleSetColourFormat(style, 4)) kvoClearError();
    style->minWidth = style->minHeight = 2;
    kvoPicStyleSetOption(style, option);
    char caption[200];
    snprintf(caption, sizeof caption, "Taken from page %d of %s", ippage->index + 1, docName ? docName : "");
    kvoPicStyleSetCaptions(style, caption, name ? name : "");
    uint32_t flags = format == KVO_PIC_JPEG ? 0x3001 : format == KVO_PIC_TIFF ? 0x4 : format == KVO_PIC_BMP ? 0x20 : 0x10;
    kvoPicStyleSetFlags(style, flags);
    kvoStyleSetPicStyle(outStyle, style);
    if (page && page->doc) kvoStyleSetOutputMap(outStyle, kvoDocGetOutputMap(page->doc));
    rc = writePicture(picture, outStyle, path);
  }
  kvoStyleFree(outStyle);
  kvoPicStyleFree(style);
  if (made) pictureFree(made);
  free(value);
  return rc;
}

IPVis* kvoPicGetImage(const PictureInfo* picture) { return picture ? static_cast<IPVis*>(picture->image) : nullptr; }

void kvoPicSetImage(PictureInfo* picture, IPVis* image) {
  if (picture) picture->image = image;
}

void kvoPicGetBox(const PictureInfo* picture, KVORect* box) {
  if (box) *box = picture ? picture->placement : KVORect{0, 0, 0, 0};
}

uint32_t kvoPicGetFlags(const PictureInfo* picture) { return picture ? picture->flags : 0; }

char* addSuffixToImageName(char* name, const char* suffix) {
  if (!name || !suffix) return name;
  size_t n = strlen(name), s = strlen(suffix);
  if (n < s) return name;
  char lower[512];
  size_t m = std::min(n, sizeof lower - 1);
  for (size_t i = 0; i < m; i++) lower[i] = name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] + 32) : name[i];
  lower[m] = 0;
  const char* at = strstr(lower, suffix);
  if (at && static_cast<size_t>(at - lower) + s == n) return name;
  auto* joined = static_cast<char*>(kvoMalloc(n + s + 1, "addSuffixToImageName"));
  if (!joined) {
    kvoClearError();
    return name;
  }
  memcpy(joined, name, n);
  memcpy(joined + n, suffix, s + 1);
  free(name);
  return joined;
}

const char* kvoPicStyleFormatName(const KVOPicStyle* style) {
  uint32_t f = style ? style->flags : 0;
  if (f & 0x1) return "jpeg";
  if (f & 0x4) return "tiff";
  if ((f & 0x10) || !(f & 0x20)) return "png";
  return "bmp";
}

int32_t kvoPageFitResolution(KVOPage* page, int32_t resolution, int colourFormat) {
  if (!page) return resolution;
  KVORect crop = page->ippage ? page->ippage->cropBox : KVORect{0, 0, 0, 0};
  crop = ipRectNormalised(crop);
  double w = std::round(crop.right - crop.left), h = std::round(crop.top - crop.bottom);
  auto bytes = [&](int32_t r) {
    double pixels = std::round(w * r / 72.0), rows = std::round(h * r / 72.0);
    double row = colourFormat == 1 ? std::floor((pixels + 7) / 8)
                 : colourFormat == 4 ? pixels * 3
                 : colourFormat == 5 || colourFormat == 6 ? pixels * 4
                                                          : pixels;
    return row * rows;
  };
  int32_t r = resolution;
  while (r > 0 && bytes(r) > static_cast<double>(KVO_PAGE_IMAGE_LIMIT)) {
    // round(2 x 0.8) is 2 again: below 3 the resolution steps down by one, and a page too
    // large even at 1 is refused.
    if (r <= 1) {
      KVO_SET_ERROR(KVO_ERR_LIMIT, "Page image too large at any resolution");
      return 0;
    }
    int32_t next = static_cast<int32_t>(std::lround(r * 0.8));
    r = next < r ? next : r - 1;
  }
  return r;
}
