// Runway pages over the PDF engine's pages. A page is created by its document's first fetch,
// holds one use of its IPPage and lives until its last use is given back; it is in the
// document's page map from creation until then. The page space (QuadSpace) follows the
// IPPage's rotation code, or the document's forced rotation when that is above 0. Analysis
// results are owned by the page and cleared with it. Failures are recorded for the calling
// thread with the codes named at each function.
#include "runway2/kvoPage.h"

#include <wand/MagickWand.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "rip/rip.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"

namespace {

// Frees a galley list and everything its galleys hold.
void freeGalleyInfo(GalleyInfo* info) {
  if (!info) return;
  kvoGalleyInfoClear(info);
  kvoBufferFree(info->items);
  free(info);
}

}  // namespace

// ---- galley lists

GalleyInfo* kvoGalleyInfoCreate(void) {
  GalleyInfo* info = static_cast<GalleyInfo*>(kvoCalloc(sizeof(GalleyInfo), "GalleyInfo"));
  if (!info) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "ginfoCreate");
    return nullptr;
  }
  info->items = kvoBufferCreateX();
  if (!info->items) {
    free(info);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "ginfoCreate");
    return nullptr;
  }
  return info;
}

void kvoGalleyInfoClear(GalleyInfo* info) {
  if (!info) return;
  for (int32_t i = 0; i < info->galleyCount; i++) free(info->galleys[i]);
  free(info->chains);
  info->chains = nullptr;
  info->chainCount = 0;
  info->galleyCount = 0;
  info->galleys = nullptr;
  kvoBufferClear(info->items);
}

// ---- creation and release

// Sets up the page space from the IPPage: rotation code (or the document's forced one), media
// and crop rectangles, width and height (exchanged for codes 1 and 3), the rotation transform,
// and the crop rectangle rotated into the page space.
void kvoPageSetupSpace(KVOPage* page) {
  IPPage* ip = page->ippage;
  int code = ipPageGetRotation(ip) & 3;
  if (page->doc && page->doc->forcedRotation > 0) code = page->doc->forcedRotation & 3;
  ipPageGetMediaBox(ip, &page->media);
  ipPageGetCropBox(ip, &page->crop);
  QuadSpace* qs = page->space;
  float w = page->media.right - page->media.left;
  float h = page->media.top - page->media.bottom;
  if (code == 1 || code == 3) {
    float t = w;
    w = h;
    h = t;
  }
  qs->width = w;
  qs->height = h;
  qs->rotation = static_cast<uint8_t>(code);
  qs->savedTransform = nullptr;
  qs->transform = code == 1 ? kvoQuadRotate90 : code == 2 ? kvoQuadRotate180 : code == 3 ? kvoQuadRotate270 : nullptr;
  kvoRectRotate(qs, &page->crop);
  page->pageBox = page->crop;
}

KVOPage* kvoPageCreate(KVODoc* doc, int32_t index) {
  KVOPage* page = static_cast<KVOPage*>(kvoCalloc(sizeof(KVOPage), "Page"));
  if (!page) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "KVOPage creation");
    return nullptr;
  }
  page->space = static_cast<QuadSpace*>(kvoCalloc(sizeof(QuadSpace), "QuadSpace"));
  if (!page->space) {
    free(page);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Page quadspace allocation");
    return nullptr;
  }
  page->doc = doc;
  page->index = index;
  doc->pageMap[index] = page;
  page->galleyInfo = kvoGalleyInfoCreate();
  if (page->galleyInfo) page->ippage = ipDocGetPage(doc->ipdoc, index);
  if (!page->galleyInfo || !page->ippage) goto fail;
  kvoPageSetupSpace(page);
  page->fragBuffer = static_cast<uint8_t*>(kvoCalloc(KVO_PAGE_FRAG_BYTES, "Frags"));
  if (!page->fragBuffer) goto fail;
  return page;
fail:
  // The map slot must not keep a record that is about to be freed.
  doc->pageMap[index] = nullptr;
  kvoPageDestroy(page);
  return nullptr;
}

void kvoPageDestroy(KVOPage* page) {
  if (!page) return;
  kvoPageResetAnalysis(page, 1);
  freeGalleyInfo(page->galleyInfo);
  free(page->fragBuffer);
  kvoChainFree(page->arena);
  if (page->ippage) ipPageRelease(page->ippage);
  free(page->space);
  free(page);
}

void kvoPageFree(KVOPage* page) {
  if (!page) return;
  if (--page->uses > 0) return;
  KVODoc* doc = page->doc;
  if (doc && page->index >= 0 && page->index < doc->pageCount) {
    if (doc->pageMap[page->index] == page) {
      doc->pageMap[page->index] = nullptr;
      doc->currentPage = -1;
    }
    doc->statMap[page->index] = 0;
  }
  kvoPageDestroy(page);
}

void kvoPageAddUse(KVOPage* page) {
  if (page) page->uses++;
}

void kvoPageDropUse(KVOPage* page) {
  if (page && page->uses > 0) page->uses--;
}

int32_t kvoPageGetUses(const KVOPage* page) { return page ? page->uses : 0; }

// ---- zone renders

namespace {

// Feature bit of word 1 set while a zone is rendered ("Illustrations").
constexpr uint32_t kFeatureIllustrations = 0x80;
// Longest ImageMagick message kept in an error.
constexpr size_t kMagickMessageMax = 250;

// Runway order (second and third values exchanged) to engine order and back: the same swap.
KVORect swapMiddle(const KVORect& r) { return KVORect{r.top, r.bottom, r.left, r.right}; }

// The rectangle of page space seen through the renderer's page matrix: the crop box within
// the media box, turned by /Rotate, its lower-left corner at the origin.
KVORect turnedArea(IPPage* ip, const KVORect& zone) {
  KVORect c, media;
  ipPageGetCropBox(ip, &c);
  ipPageGetMediaBox(ip, &media);
  kvoRectNormalise(&c);
  kvoRectNormalise(&media);
  KVORect visible;
  if (kvoRectIntersection(&visible, &c, &media)) c = visible;
  float L = c.left, B = c.bottom, R = c.right, T = c.top;
  float xs[2] = {zone.left, zone.right}, ys[2] = {zone.bottom, zone.top};
  KVORect out{-1e30f, 1e30f, 1e30f, -1e30f};
  for (float x : xs) {
    for (float y : ys) {
      float u, v;
      switch (ipPageGetRotation(ip) & 3) {
        case 1: u = y - B; v = R - x; break;
        case 2: u = R - x; v = T - y; break;
        case 3: u = T - y; v = x - L; break;
        default: u = x - L; v = y - B; break;
      }
      out.left = std::fmin(out.left, u);
      out.right = std::fmax(out.right, u);
      out.bottom = std::fmin(out.bottom, v);
      out.top = std::fmax(out.top, v);
    }
  }
  return out;
}

// Bits per pixel of a picture-style colour format (1 bit, dithered, grey, RGB, CMYK).
int32_t formatDepth(int32_t format) {
  switch (format) {
    case 1: case 2: return 1;
    case 3: return 8;
    case 5: return 32;
    default: return 24;
  }
}

int32_t pixelsOf(float points, double dpi) {
  double v = std::ceil(std::fabs(points) * dpi / 72.0 - 1e-3);
  return v < 1 ? 1 : static_cast<int32_t>(v);
}

// Halves the file's image with the Lanczos filter in place. 0 or 32.
int smoothHalve(const char* path, uint8_t keepColour, int line) {
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
  MagickWand* wand = NewMagickWand();
  int rc = 0;
  bool ok = wand && MagickReadImage(wand, path) != MagickFalse;
  if (ok) {
    size_t w = MagickGetImageWidth(wand) / 2, h = MagickGetImageHeight(wand) / 2;
    ok = MagickResizeImage(wand, w ? w : 1, h ? h : 1, LanczosFilter, 1.0) != MagickFalse;
  }
  // The writers turn an image whose pixels are all grey into a grey file. A request that
  // keeps the colour type sets the image type, which the TIFF and JPEG writers follow; this
  // library's PNG writer does not, and is given the PNG colour type itself (RGB, or RGBA).
  if (ok && keepColour) {
    bool alpha = MagickGetImageAlphaChannel(wand) != MagickFalse;
    ImageType type = alpha ? TrueColorMatteType : TrueColorType;
    ok = MagickSetImageType(wand, type) != MagickFalse && MagickSetType(wand, type) != MagickFalse &&
         MagickSetOption(wand, "png:color-type", alpha ? "6" : "2") != MagickFalse;
  }
  if (ok) ok = MagickWriteImage(wand, path) != MagickFalse;
  if (!ok) {
    char text[kMagickMessageMax + 1] = "";
    if (wand) {
      ExceptionType severity;
      char* description = MagickGetException(wand, &severity);
      if (description) {
        snprintf(text, sizeof text, "%s", description);
        MagickRelinquishMemory(description);
      }
    }
    char message[512];
    snprintf(message, sizeof message, "%s %s %lu %s\n", __FILE__, "kvoPageRenderZoneSmooth",
             static_cast<unsigned long>(line), text);
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "Could not smooth Page Render with ImageMagick. %s", message);
    rc = KVO_ERR_SYSTEM;
  }
  if (wand) DestroyMagickWand(wand);
  return rc;
}

}  // namespace

int kvoPageRenderZoneSmooth(KVOZoneRender* req) {
  if (!req || !req->page) return 0;
  KVOPage* page = req->page;
  KVODoc* doc = page->doc;
  IPPage* ip = page->ippage;
  KVORect zone;
  if (req->zone) {
    zone = swapMiddle(*req->zone);
  } else {
    ipPageGetCropBox(ip, &zone);
  }
  kvoRectNormalise(&zone);
  double dpi = req->resolution > 0 ? req->resolution : KVO_ZONE_DEFAULT_DPI;
  if (!(zone.right > zone.left) || !(zone.top > zone.bottom)) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Empty render zone");
    return KVO_ERR_RANGE;
  }
  if (!req->outputPath || !*req->outputPath || strlen(req->outputPath) >= sizeof(RipJob{}.outputPath)) {
    KVO_SET_ERROR(KVO_ERR_BAD_FILENAME, "Render zone file name");
    return KVO_ERR_BAD_FILENAME;
  }
  // 2. The document's state for the render.
  kvoDocSetCurrentPage(doc, page->index);
  page->zoneRect = zone;
  uint32_t savedFlags = doc->flags1;
  doc->flags1 |= kFeatureIllustrations;
  int32_t savedShowFields = ipGetShowFields();
  ipSetShowFields(req->showFields);
  int rc = 0;
  // 3. The file joins the images written.
  if (doc->runway) rc = runwayAddImageName(doc->runway, req->outputPath);
  // 4. Picture size and depth.
  const KVOPicStyle* pic = req->style ? req->style->picStyle : nullptr;
  int32_t colourFormat = pic ? pic->colourFormat : 4;
  uint32_t formatFlags = pic ? pic->flags : 0x10;
  int32_t depth = pic && pic->colourDepth > 0 ? pic->colourDepth : formatDepth(colourFormat);
  int32_t width = pixelsOf(zone.right - zone.left, dpi);
  int32_t height = pixelsOf(zone.top - zone.bottom, dpi);
  bool smooth = depth <= req->depthThreshold;
  double renderDpi = smooth ? dpi * 2 : dpi;
  int32_t renderWidth = smooth ? pixelsOf(zone.right - zone.left, renderDpi) : width;
  int32_t renderHeight = smooth ? pixelsOf(zone.top - zone.bottom, renderDpi) : height;
  // 5. The render.
  RipJob job{};
  if (!rc) rc = renderPictureCodes(colourFormat, static_cast<int>(formatFlags), 0, &job.colourDevice, &job.outputFormat);
  if (!rc) {
    KVORect area = turnedArea(ip, zone);
    // The area shows exactly the rounded-up pixel size at the resolution.
    double s = renderDpi / 72.0;
    area.right = static_cast<float>(area.left + renderWidth / s);
    area.bottom = static_cast<float>(area.top - renderHeight / s);
    job.doc = doc->ipdoc;
    job.page = ip;
    snprintf(job.outputPath, sizeof job.outputPath, "%s", req->outputPath);
    job.quality = pic ? pic->quality : 85;
    job.area = &area;
    job.width = static_cast<float>(renderWidth);
    job.height = static_cast<float>(renderHeight);
    job.resolution = static_cast<int>(std::lround(renderDpi));
    job.bandBudget = req->bandBudget > 0 ? req->bandBudget : 20000;
    job.glyphBitmapLimit = 60;
    job.printing = req->printing;
    job.antiAlias = req->antiAlias;
    job.skipAnnotations = req->skipAnnotations;
    job.progress = req->progress;
    rc = ripRender(&job);
    // A page drawn whole although part of it failed still gives its picture.
    if (rc == RIP_ERR_PAGE_PARTLY && job.completed) rc = 0;
  }
  // 6. Smoothing.
  if (!rc && smooth) rc = smoothHalve(req->outputPath, req->grey, __LINE__);
  // 7. Placement.
  if (!rc) {
    float s1 = pic ? static_cast<float>(pic->scaling[0]) : 100.0f;
    float s2 = pic ? static_cast<float>(pic->scaling[1]) : 100.0f;
    req->placement.left = zone.left * s1 / 100.0f;
    req->placement.bottom = zone.bottom * s2 / 100.0f;
    req->placement.right = req->placement.left + static_cast<float>(width);
    req->placement.top = req->placement.bottom + static_cast<float>(height);
  }
  ipSetShowFields(savedShowFields);
  doc->flags1 = savedFlags;
  return rc;
}

int kvoPageRenderZone(KVOZoneRender* request) { return kvoPageRenderZoneSmooth(request); }
