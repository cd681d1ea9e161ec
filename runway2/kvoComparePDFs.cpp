// Document comparison. Pages are rendered by the renderer into temporary TIFF files (RGB, the
// crop box turned by the page's rotation, KVO_COMPARE_DPI), read into the image library at 8
// bits and compared with the mean-absolute-error metric, which gives the distortion (0..1) and
// a difference image. Ignoring images or text leaves those objects out of the rendering (their
// skip-render marks are set for the rendering and put back after). Every temporary file of a
// page is deleted on every path; a difference image that goes into the comparison document
// joins that document's temporary files.
#include "runway2/kvoComparePDFs.h"

#include <wand/MagickWand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/gstr.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "ipd/iperror.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "rip/rip.h"
#include "runway2/kvoDoc.h"
#include "runway2/runway.h"

namespace {

// The image library could not compare two renders.
constexpr int kErrCompare = 56;

ProgBar* progressOf(const KVOCompare* cmp) { return cmp->runway ? runwayGetProgress(cmp->runway) : ipGetProgress(); }

void startImageLibrary() {
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
}

// Sets (on = 1) or puts back (on = 0) the skip-render marks of the objects the comparison
// ignores; saved holds one byte per object in drawing order.
void skipIgnored(IPPage* page, const KVOCompare* cmp, KVOBuffer* saved, int on) {
  if (!cmp->ignoreImages && !cmp->ignoreText) return;
  int code = 0;
  uint32_t i = 0;
  for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v), i++) {
    bool image = v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE;
    bool text = v->type == IP_VIS_TEXT;
    if (on) {
      kvoBufferAppendByte(saved, v->skipRender);
      if ((image && cmp->ignoreImages) || (text && cmp->ignoreText)) v->skipRender = 1;
    } else if (saved->data && i < saved->length) {
      v->skipRender = saved->data[i];
    }
  }
  kvoClearError();
}

// Renders page i of the document into a TIFF file at path. 0 or the error.
int renderPage(IPDoc* doc, int32_t index, const KVOCompare* cmp, const char* path) {
  IPPage* page = ipDocGetPage(doc, index);
  if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
  KVOBuffer* saved = kvoBufferCreateX();
  if (!saved) {
    ipPageRelease(page);
    return KVO_ERR_MEMORY;
  }
  skipIgnored(page, cmp, saved, 1);
  int width = 0, height = 0;
  KVORect area;
  ripPageOutputSize(page, KVO_COMPARE_DPI, 0, &width, &height, &area);
  RipJob job{};
  job.doc = doc;
  job.page = page;
  snprintf(job.outputPath, sizeof job.outputPath, "%s", path);
  job.outputFormat = RIP_OUTPUT_TIFF;
  job.colourDevice = RIP_DEVICE_RGB;
  job.area = &area;
  job.width = static_cast<float>(width);
  job.height = static_cast<float>(height);
  job.resolution = static_cast<int>(KVO_COMPARE_DPI);
  job.glyphBitmapLimit = 60;
  job.printing = 1;
  job.antiAlias = 1;
  job.hideText = cmp->ignoreText;
  int rc = ripRender(&job);
  // A page drawn completely counts, also when some of its content could not be read.
  if (job.completed) {
    rc = 0;
    kvoClearError();
  } else if (!rc) {
    rc = KVO_ERR_RENDER;
  }
  skipIgnored(page, cmp, saved, 0);
  kvoBufferFree(saved);
  ipPageRelease(page);
  return rc;
}

// Page i of the comparison document: a new page after page i - 1 (page 0 is the base's first),
// all boxes the second document's turned crop box, the difference image fitted into it.
int addComparisonPage(IPDoc* out, IPDoc* second, int32_t index, const char* image) {
  IPPage* source = ipDocGetPage(second, index);
  if (!source) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
  KVORect crop;
  ipPageGetCropBox(source, &crop);
  int rotation = ipPageGetRotation(source);
  ipPageRelease(source);
  float w = crop.right - crop.left, h = crop.top - crop.bottom;
  if (w < 0) w = -w;
  if (h < 0) h = -h;
  if (rotation % 2) {
    float t = w;
    w = h;
    h = t;
  }
  KVORect box{h, 0, 0, w};
  if (index > 0 || ipDocGetPageCount(out) == 0) {
    if (int rc = ipDocAppendBlankPage(out, w, h)) return rc;
  }
  int32_t target = index > 0 || ipDocGetPageCount(out) == 0 ? ipDocGetPageCount(out) - 1 : 0;
  IPPage* page = ipDocGetPage(out, target);
  if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
  int rc = ipPageSetAllBoxes(page, &box);
  if (!rc) rc = ipPageInsertImage(page, image, &box, nullptr);
  ipPageRelease(page);
  return rc;
}

// Compares page i; the difference in percent in *diff. 0 or the error.
int comparePage(KVOCompare* cmp, IPDoc* a, IPDoc* b, IPDoc* out, int32_t i, int32_t n, float* diff) {
  ProgBar* progress = progressOf(cmp);
  kvoProgressMessage(progress, 0, "%hs", ipGStrTranslate("Rendering pages..."));
  kvoProgressSetPercent(progress, static_cast<float>(8 * i), static_cast<float>(8 * n));
  char first[KVO_PATH_SIZE], second[KVO_PATH_SIZE], differences[KVO_PATH_SIZE] = "";
  if (kvoTmpNameExt(first, sizeof first, ".tif")) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_CREATE;
  if (kvoTmpNameExt(second, sizeof second, ".tif")) {
    kvoUnlink(first);
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_CREATE;
  }
  // The renderer reports no progress of its own meanwhile.
  ProgBar* saved = ipGetProgress();
  ipSetProgress(nullptr);
  int rc = renderPage(a, i, cmp, first);
  if (!rc) rc = renderPage(b, i, cmp, second);
  ipSetProgress(saved);
  kvoProgressSetPercent(progress, static_cast<float>(8 * i + 4), static_cast<float>(8 * n));
  MagickWand* wa = nullptr;
  MagickWand* wb = nullptr;
  MagickWand* wd = nullptr;
  double distortion = 0;
  if (!rc) {
    kvoProgressMessage(progress, 0, "%hs", ipGStrTranslate("Comparing page renders..."));
    startImageLibrary();
    wa = NewMagickWand();
    wb = NewMagickWand();
    if (MagickReadImage(wa, first) == MagickFalse || MagickReadImage(wb, second) == MagickFalse) {
      IP_ERR(KVO_ERR_READ, "Unable to read a page render");
      rc = KVO_ERR_READ;
    } else {
      MagickSetImageDepth(wa, 8);
      MagickSetImageDepth(wb, 8);
      wd = MagickCompareImages(wa, wb, MeanAbsoluteErrorMetric, &distortion);
      if (!wd) {
        kvoSetError(__FILE__, __LINE__, kErrCompare, "%s",
                    "Unable to Compare document, an unknown ImageMagick error occurred");
        rc = kErrCompare;
      }
    }
  }
  kvoUnlink(first);
  kvoUnlink(second);
  kvoClearError();
  if (!rc) {
    *diff = distortion != 0 ? static_cast<float>(distortion * 100.0) : 0.0f;
    kvoProgressMessage(progress, 0, "%hs", ipGStrTranslate("generating comparison image..."));
    if (kvoTmpNameExt(differences, sizeof differences, ".tiff")) {
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_CREATE;
    } else {
      // 8-bit RGB without alpha, as the image readers take it.
      MagickSetImageDepth(wd, 8);
      MagickSetImageAlphaChannel(wd, DeactivateAlphaChannel);
      MagickSetImageType(wd, TrueColorType);
      MagickSetImageCompression(wd, NoCompression);
      if (MagickWriteImage(wd, differences) == MagickFalse) {
        IP_ERRF(KVO_ERR_WRITE, "Unable to write '%s'", differences);
        rc = KVO_ERR_WRITE;
      }
    }
  }
  if (wd) DestroyMagickWand(wd);
  if (wa) DestroyMagickWand(wa);
  if (wb) DestroyMagickWand(wb);
  if (!rc && out) {
    rc = addComparisonPage(out, b, i, differences);
    ipDocAddTempFile(out, differences);
  } else if (differences[0]) {
    kvoUnlink(differences);
    if (!rc) kvoClearError();
  }
  kvoProgressSetPercent(progress, static_cast<float>(8 * i + 7), static_cast<float>(8 * n));
  return rc;
}

}  // namespace

int kvoComparePDFs(KVOCompare* cmp) {
  if (!cmp || !cmp->first || !cmp->second) return KVO_ERR_MISSING_ARGS;
  IPDoc* a = kvoDocGetIPDoc(cmp->first);
  IPDoc* b = kvoDocGetIPDoc(cmp->second);
  int32_t pagesA = ipDocGetPageCount(a), pagesB = ipDocGetPageCount(b);
  int32_t n = pagesA < pagesB ? pagesA : pagesB;
  free(cmp->diffPages);
  cmp->diffPages = nullptr;
  cmp->comparedPages = n;
  cmp->average = 0;
  if (n > 0) {
    cmp->diffPages = static_cast<float*>(kvoCalloc(static_cast<size_t>(n) * sizeof(float), "kvoComparePDFs diffPages array"));
    if (!cmp->diffPages) return KVO_ERR_MEMORY;
  }
  IPDoc* out = nullptr;
  if (cmp->outputPath[0]) {
    out = ipDocOpen(cmp->basePath);
    if (!out) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
  }
  ProgBar* progress = progressOf(cmp);
  int rc = 0;
  float sum = 0;
  for (int32_t i = 0; i < n && rc == 0; i++) {
    kvoProgressSetPercent(progress, static_cast<float>(8 * i), static_cast<float>(8 * n));
    kvoProgressMessage(progress, 0, ipGStrTranslate("Comparing page %d"), static_cast<int>(i + 1));
    if (kvoProgressCheckCancel(progress)) {
      rc = KVO_ERR_CANCEL;
      break;
    }
    float diff = 0;
    rc = comparePage(cmp, a, b, out, i, n, &diff);
    if (!rc) {
      cmp->diffPages[i] = diff;
      sum += diff;
    }
  }
  if (!rc) cmp->average = pagesA > 0 ? sum / static_cast<float>(pagesA) : 0;
  if (!rc && out && cmp->average != 0) {
    kvoProgressMessage(progress, 0, "%hs", ipGStrTranslate("Saving comparison document..."));
    rc = ipDocSave(cmp->outputPath, out, 0, 0, 0, cmp->saveOption, 1);
  }
  if (out) {
    int code = kvoErrorCode();
    char message[1024];
    snprintf(message, sizeof message, "%s", kvoErrorMessage() ? kvoErrorMessage() : "");
    ipDocFree(out);
    if (rc && code) kvoSetError(__FILE__, __LINE__, code, "%s", message);
  }
  kvoProgressMessage(progress, 0, "%hs", "");
  return rc;
}

int kvoCompareText(KVOCompare* cmp) {
  IP_ERR(KVO_ERR_NOT_AVAILABLE, "Text comparison is not available");
  return KVO_ERR_NOT_AVAILABLE;
}

int kvoCompareRun(KVOCompare* cmp) {
  if (!cmp) return KVO_ERR_MISSING_ARGS;
  if (cmp->mode != KVO_COMPARE_VISUAL && cmp->mode != KVO_COMPARE_TEXT) {
    IP_ERR(KVO_ERR_CANCEL, "Unknown comparison mode");
    return KVO_ERR_CANCEL;
  }
  // Opening reports no progress of its own.
  ProgBar* progress = cmp->runway ? runwayGetProgress(cmp->runway) : nullptr;
  if (cmp->runway) runwaySetProgress(cmp->runway, nullptr);
  cmp->first = kvoDocOpen(cmp->runway, cmp->firstPath, 0);
  cmp->second = cmp->first ? kvoDocOpen(cmp->runway, cmp->secondPath, 0) : nullptr;
  if (cmp->runway) runwaySetProgress(cmp->runway, progress);
  int rc = 0;
  if (!cmp->first || !cmp->second) {
    rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
  } else {
    int32_t skipImages = ipSetCompareSkipImages(cmp->ignoreImages);
    int32_t skipText = ipSetCompareSkipText(cmp->ignoreText);
    rc = cmp->mode == KVO_COMPARE_VISUAL ? kvoComparePDFs(cmp) : kvoCompareText(cmp);
    ipSetCompareSkipImages(skipImages);
    ipSetCompareSkipText(skipText);
  }
  int code = kvoErrorCode();
  char message[1024];
  snprintf(message, sizeof message, "%s", kvoErrorMessage() ? kvoErrorMessage() : "");
  kvoDocFree(cmp->first);
  kvoDocFree(cmp->second);
  cmp->first = cmp->second = nullptr;
  if (rc && code) kvoSetError(__FILE__, __LINE__, code, "%s", message);
  return rc;
}

int addDifferenceRecords(KVODifference* record, const KVOBuffer* runs) {
  if (!record) return KVO_ERR_MISSING_ARGS;
  record->runs = nullptr;
  record->runCount = 0;
  uint32_t pairs = runs ? runs->length / (2 * sizeof(int32_t)) : 0;
  if (!pairs) return 0;
  record->runs = static_cast<int32_t*>(kvoMalloc(pairs * 2 * sizeof(int32_t), "addDifferenceRecords"));
  if (!record->runs) return KVO_ERR_MEMORY;
  memcpy(record->runs, runs->data, pairs * 2 * sizeof(int32_t));
  record->runCount = static_cast<int32_t>(pairs);
  return 0;
}
