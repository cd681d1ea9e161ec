// Render requests and entry points: the screen path (device 15, pixels through the
// area-update callback, guarded against exceptions, pages that failed there skipped until
// they change), the image-file path (writer and device chosen from the request, refused
// combinations failing before anything is drawn), and the band loop both share. Every
// rendering allocates its own RENDER and frees it before returning. A page whose parse
// failed, or whose image could not be drawn, is drawn completely and its code returned
// afterwards. On the file path a failure leaves no file of this rendering behind.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/utils.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/iptldecorate.h"
#include "ipd/ipvisual.h"
#include "rip/ripimp.h"

namespace {

// The page space -> turned page matrix whose origin is the crop box's lower-left corner
// after the /Rotate turn (clockwise quarter turns).
void pageMatrix(IPPage* page, int rotation, IPMatrix* m, KVORect* area) {
  KVORect c, media;
  ipPageGetCropBox(page, &c);
  ipPageGetMediaBox(page, &media);
  kvoRectNormalise(&c);
  kvoRectNormalise(&media);
  // The visible page is the crop box within the media box.
  KVORect visible;
  if (kvoRectIntersection(&visible, &c, &media)) c = visible;
  float L = c.left, B = c.bottom, R = c.right, T = c.top;
  float w = R - L, h = T - B;
  switch (rotation & 3) {
    case 1: *m = {0, -1, 1, 0, -B, R}; *area = {w, 0, 0, h}; break;
    case 2: *m = {-1, 0, 0, -1, R, T}; *area = {h, 0, 0, w}; break;
    case 3: *m = {0, 1, -1, 0, T, -L}; *area = {w, 0, 0, h}; break;
    default: *m = {1, 0, 0, 1, -L, -B}; *area = {h, 0, 0, w}; break;
  }
}

void freeAll(RENDER* r, Render* pass) {
  ripPassFree(pass);
  ripFreeRender(r);
}

// The band loop: every band drawn in turn, the final short band last.
int bandLoop(RENDER* r, Render* pass) {
  int rowsDone = 0;
  int rc = 0;
  for (;;) {
    rc = ripPassRun(r, pass);
    if (rc) break;
    // A file of a cancelled rendering is not kept: no need to draw its blank bands.
    if (r->progressState.cancelled && r->outputPathRef) break;
    if (!r->bandBuffer) {
      KVO_SET_ERROR(4, "%s", "Render bitmap");
      return 4;
    }
    ripFreeClipStack(r);
    ripFreeBandMemory(r);
    rowsDone += r->bandRows;
    r->bandIndex++;
    if (rowsDone >= r->fullBandRows) {
      if (r->fullBandRows < r->outputRows) {
        r->bandIndex = 0;
        rc = ripPassRun(r, pass);
        ripFreeClipStack(r);
        ripFreeBandMemory(r);
      }
      break;
    }
  }
  ripFreeClipStack(r);
  ripFreeBandMemory(r);
  return rc;
}

int drawDecoratedPage(RENDER* r, RipJob* job, const char* parseText);

// The page pass over every band, the writer finished (or aborted on a failure), and the
// parse error of a page drawn completely returned with the path's text. Frees RENDER.
int drawPage(RENDER* r, RipJob* job, const char* parseText) {
  // Decorations, tab leaders and bold strokes are drawn for this drawing only.
  IPPage* page = job->page;
  bool decorating = page && !page->decorations;  // a pass in force already belongs to its caller
  if (decorating) ipPageDecorate(page, page->first, nullptr);
  int rc = drawDecoratedPage(r, job, parseText);
  if (decorating) ipPageUndecorate(page);
  return rc;
}

int drawDecoratedPage(RENDER* r, RipJob* job, const char* parseText) {
  Render* pass = ripRenderCreate(r->doc, job->page);
  if (!pass) {
    int rc = kvoErrorCode() ? kvoErrorCode() : 4;
    ripFreeRender(r);
    return rc;
  }
  kvoClearError();
  int rc = ripPassPrepare(r, pass);
  if (!rc) rc = bandLoop(r, pass);
  // A cancelled rendering is not a finished one (the file path removes its file).
  if (!rc && r->progressState.cancelled) {
    rc = RIP_ERR_CANCELLED;
    KVO_SET_ERROR(rc, "%s", "User cancelled operation");
  }
  if (!rc && r->writer.finish) rc = r->writer.finish(r);
  if (r->progressState.areaProgress) kvoProgressMessage(r->progressState.progress, 1, "");
  if (rc && r->writer.abort) r->writer.abort(r);
  if (!rc) job->completed = 1;
  if (!rc && r->parseError) {
    rc = r->parseError;
    KVO_SET_ERROR(rc, "%s", parseText);
  }
  freeAll(r, pass);
  return rc;
}

RENDER* allocRender(const RipJob* job) {
  // RENDER holds the decoded images in a container: constructed, not merely cleared.
  auto* r = new (std::nothrow) RENDER();
  if (!r) {
    KVO_SET_ERROR(4, "%s", "RENDER");
    return nullptr;
  }
  r->page = job->page;
  r->doc = job->doc ? job->doc : ipPageGetDoc(job->page);
  r->imagesAsBoxes = job->imagesAsBoxes;
  r->hideText = job->hideText;
  r->glyphBitmapLimit = job->glyphBitmapLimit;
  r->printing = job->printing;
  r->viewAnnotations = job->viewAnnotations;
  r->skipAnnotations = job->skipAnnotations;
  r->notesByCaller = job->notesByCaller;
  r->areaUpdateUser = job->areaUpdateUser;
  r->areaUpdateSource = job->areaUpdateSource;
  r->progressState.progress = job->progress;
  r->progressState.share = job->progressShare;
  r->progressState.lastPercent = -1;
  r->showClipPaths = job->showClipPaths;
  r->fitToOutput = 1;
  r->opacity = 1;
  r->strokeOpacity = 1;
  return r;
}

}  // namespace

int ripBitsPerPixel(const RENDER* r) { return r->device >> 8; }

void ripPageOutputSize(IPPage* page, float dpi, int noRotation, int* width, int* height, KVORect* area) {
  IPMatrix m;
  KVORect a;
  pageMatrix(page, noRotation ? 0 : ipPageGetRotation(page), &m, &a);
  double s = dpi / 72.0;
  // Rounded up, a thousandth of a pixel of float noise aside.
  *width = static_cast<int>(std::ceil((a.right - a.left) * s - 1e-3));
  *height = static_cast<int>(std::ceil((a.top - a.bottom) * s - 1e-3));
  // The page's top-left corner at the output's, drawn at the resolution itself: the part of a
  // pixel the size was rounded up by shows paper to the right and below.
  if (area) *area = {a.top, a.left, static_cast<float>(a.top - *height / s), static_cast<float>(a.left + *width / s)};
}

int ripSetColourDevice(RENDER* r) {
  int code = r->device & 0xFF;
  int bits = 0;
  r->dither = 0;
  r->type3Factor = 3.0f;
  switch (code) {
    case RIP_DEVICE_RGB: bits = 24; r->components = 3; break;
    case RIP_DEVICE_BGRA:
    case RIP_DEVICE_RGBA: bits = 32; r->components = 3; break;
    case RIP_DEVICE_BIT: bits = 1; r->components = 1; r->type3Factor = 1.0f; break;
    case RIP_DEVICE_GREY: bits = 8; r->components = 1; break;
    case RIP_DEVICE_DITHER: bits = 8; r->components = 1; r->dither = 1; break;
    case RIP_DEVICE_CMYK: bits = 32; r->components = 4; break;
    default: KVO_SET_ERROR(19, "Bad colour device %d", code); return 19;
  }
  r->device = static_cast<uint16_t>(bits << 8 | code);
  return 0;
}

int ripSelectWriter(const RipJob* job, ImageWriter* writer, int device) {
  memset(writer, 0, sizeof *writer);
  switch (job->outputFormat) {
    case RIP_OUTPUT_PNG:
    case RIP_OUTPUT_BMP:
    case RIP_OUTPUT_TIFF:
    case RIP_OUTPUT_RAW:
    case RIP_OUTPUT_JPEG: break;
    case RIP_OUTPUT_TIFF_STREAM: writer->keepStream = 1; break;
    default: KVO_SET_ERROR(24, "%s", "Invalid output format"); return 24;
  }
  writer->format = job->outputFormat;
  writer->writeBand = ripWriteBand;
  writer->finish = ripWriterFinish;
  writer->abort = ripWriterAbort;
  int f = job->outputFormat;
  if ((f == RIP_OUTPUT_PNG || f == RIP_OUTPUT_BMP) && device == RIP_DEVICE_CMYK) {
    KVO_SET_ERROR(14, "%s", "unable to write CMYK in PNG or BMP");
    return 14;
  }
  if (f == RIP_OUTPUT_JPEG && (device == RIP_DEVICE_BIT || device == RIP_DEVICE_DITHER || device == RIP_DEVICE_RGBA)) {
    KVO_SET_ERROR(14, "%s", "Unable to write CMYK or bitmaps in JPEG format");
    return 14;
  }
  if (f == RIP_OUTPUT_BMP && device == RIP_DEVICE_RGBA) {
    KVO_SET_ERROR(14, "%s", "unable to write an alpha channel in BMP");
    return 14;
  }
  // The screen device's B G R A rows are no file format of ours.
  if (device == RIP_DEVICE_BGRA) {
    KVO_SET_ERROR(14, "%s", "the screen device cannot be written to a file");
    return 14;
  }
  return 0;
}

int ripPrepareRender(RENDER* r, const RipJob* job) {
  if (!r || !job) return 0;
  if (!job->page || !ipPageGetDoc(job->page)) {
    if (!kvoErrorCode()) KVO_SET_ERROR(19, "%s", "no page to render");
    return kvoErrorCode();
  }
  r->areaUpdateCallback = job->areaUpdateCallback;
  r->area = job->area ? *job->area : KVORect{0, 0, 0, 0};
  r->outputWidth = std::fabs(std::trunc(job->width));
  r->outputHeight = std::fabs(std::trunc(job->height));
  r->bandBudget = job->bandBudget > 0 ? static_cast<unsigned>(job->bandBudget) * 1024u : 0u;
  r->bandIndex = 1;
  r->saveDepth = 0;
  r->ditherClean = 1;
  if (job->resourceFolder) ipSetResourceFolder(job->resourceFolder);
  if (const IPColour* invisibles = ipGetInvisiblesColour()) r->clipPathColour = *invisibles;
  if (!r->clipPathColour.kind) ipColourSetRGB(&r->clipPathColour, 1.0f, 0.6392f, 0.8824f);
  r->outlinePreview = ipGetOutlinePreview() ? 1 : 0;
  r->textHidden = ipDocIsTextHidden(r->doc) ? 1 : 0;
  r->pageCount = r->doc ? ipDocGetPageCount(r->doc) : 1;
  return 0;
}

void ripFreeRender(RENDER* r) {
  if (!r) return;
  ripClearRepeatMarks(r);
  ripFreeClipStack(r);
  ripFreeBandMemory(r);
  ripFreeImages(r);
  kvoChainFree(r->glyphArena);
  kvoChainFree(r->annotArena);
  free(r->ditherError);
  free(r->scanline);
  delete r;
}

int ripCorvanRenderBitmap(RipJob* job) {
  job->completed = 0;
  RENDER* r = allocRender(job);
  if (!r) return kvoErrorCode() ? kvoErrorCode() : 4;
  r->areaUpdateSource = r;
  // The view's own options.
  r->lockView = job->lockView;
  r->comparisonBoxes = job->comparisonBoxes;
  r->fieldsAsPlaceholders = job->fieldsAsPlaceholders;
  r->messageCallback = job->messageCallback;
  r->freeTextCallback = job->freeTextCallback;
  r->callbackUser = job->callbackUser;
  r->resolution = 72;
  r->quality = 100;
  r->antiAlias = 1;
  r->device = RIP_DEVICE_BGRA;
  ripSetColourDevice(r);
  r->writer.format = RIP_OUTPUT_RAW;
  r->writer.writeBand = ripWriteBand;
  r->outputPathRef = nullptr;
  KVORect area;
  pageMatrix(job->page, ipPageGetRotation(job->page), &r->matrix, &area);
  int rc = ripPrepareRender(r, job);
  if (rc) {
    ripFreeRender(r);
    return rc;
  }
  if (!job->area) r->area = area;
  if (job->scale > 0) r->scaleX = r->scaleY = job->scale;
  if (r->outputHeight <= 0 || r->outputWidth <= 0) {
    KVO_SET_ERROR(19, "%s", "zero height or width of output");
    ripFreeRender(r);
    return 19;
  }
  return drawPage(r, job, "An error occured when parsing the page, the page may not display correctly");
}

int ripCorvanRender(RipJob* job) {
  if (!job || !job->page) return 0;
  if (ipPageRenderFailed(job->page, RIP_ERR_EXCEPTION)) return 0;
  int rc;
  try {
    rc = ripCorvanRenderBitmap(job);
  } catch (...) {
    KVO_SET_ERROR(RIP_ERR_EXCEPTION, "%s", "Exception caught");
    rc = RIP_ERR_EXCEPTION;
  }
  if (rc != 0 && rc != RIP_ERR_PAGE_PARTLY && rc != RIP_ERR_CANCELLED &&
      (!job->doc || job->doc == ipPageGetDoc(job->page)))
    ipPageMarkRenderFailed(job->page, RIP_ERR_EXCEPTION);
  return rc;
}

int ripRender(RipJob* job) {
  if (!job || !job->page) return 0;
  return ripRenderImageFile(job);
}

int ripRenderImageFile(RipJob* job) { return ripRenderFile(job, 0); }

int ripRenderFile(RipJob* job, int imageAlone) {
  job->completed = 0;
  RENDER* r = allocRender(job);
  if (!r) return kvoErrorCode() ? kvoErrorCode() : 4;
  r->imageAlone = imageAlone;
  KVORect area;
  int rotation = job->noRotation && job->outputFormat == RIP_OUTPUT_TIFF ? 0 : ipPageGetRotation(job->page);
  pageMatrix(job->page, rotation, &r->matrix, &area);
  r->device = job->colourDevice;
  r->antiAlias = job->antiAlias ? 1 : 0;
  r->fontSampleName = job->fontSampleName;
  r->imageStream = job->imageStream;
  r->infoText1 = job->infoText1;
  r->infoText2 = job->infoText2;
  r->resolution = job->resolution ? job->resolution : 72;
  r->quality = job->quality;
  int rc = ripSelectWriter(job, &r->writer, job->colourDevice);
  if (!rc) rc = ripSetColourDevice(r);
  if (!rc) rc = ripPrepareRender(r, job);
  if (rc) {
    ripFreeRender(r);
    return rc;
  }
  if (!job->area) r->area = area;
  r->outputPathRef = job->outputPath;
  r->progressState.areaProgress = job->areaProgress;
  if (job->progress) {
    const char* path = r->doc ? ipDocGetPath(r->doc) : nullptr;
    const char* name = path ? kvoFileNamePart(path) : nullptr;
    kvoProgressMessage(job->progress, 1, "Processing %hs page %d...", name ? name : path ? path : "",
                       ipPageGetIndex(job->page) + 1);
  }
  return drawPage(r, job, "An error occured when parsing the page, the page may not render correctly");
}

int ipPageRenderFailed(IPPage* page, int code) {
  return page && page->renderFailCode == code && page->renderFailEdit == page->editCount;
}

void ipPageMarkRenderFailed(IPPage* page, int code) {
  if (!page) return;
  page->renderFailCode = code;
  page->renderFailEdit = page->editCount;
}

int ipDocShadingWarned(const IPDoc* doc) { return doc && doc->shadingWarned ? 1 : 0; }

void ipDocSetShadingWarned(IPDoc* doc) {
  if (doc) doc->shadingWarned = 1;
}

void ripAreaBand(const void* source, int* bandStart, int* bandRows) {
  const auto* r = static_cast<const RENDER*>(source);
  *bandStart = r ? r->bandStart : 0;
  *bandRows = r ? r->bandRows : 0;
}

int ripCheckOutput(int outputFormat, int device) {
  RipJob job{};
  job.outputFormat = outputFormat;
  ImageWriter writer;
  return ripSelectWriter(&job, &writer, device);
}

namespace {

// The object bitmap's writer: the band's rows into the pixel memory, white where nothing was
// painted.
int objectWriteBand(RENDER* r) {
  size_t row = static_cast<size_t>(r->outputColumns) * 4;
  for (int y = 0; y < r->bandRows; y++) {
    const uint8_t* src = r->bandBuffer + static_cast<size_t>(y) * static_cast<size_t>(r->rowBytes);
    uint8_t* dst = r->objectPixels + static_cast<size_t>(r->bandStart + y) * row;
    for (size_t i = 0; i < row; i += 4) {
      if (src[i + 3]) memcpy(dst + i, src + i, 4);
    }
  }
  return 0;
}

}  // namespace

uint8_t* ripDisplayListToMem(IPPage* page, IPVis* first, const void* colour, const KVORect* box, float scale,
                             const KVORect* area) {
  (void)colour;
  if (!page || !box || !area || !(scale > 0)) return nullptr;
  double rows = std::fabs(std::trunc(box->top + 0.5) - std::trunc(box->bottom + 0.5));
  double cols = std::fabs(std::trunc(box->right + 0.5) - std::trunc(box->left + 0.5));
  if (!(rows >= 1) || !(cols >= 1) || rows * cols > 1e8) return nullptr;
  RipJob job{};
  job.doc = ipPageGetDoc(page);
  job.page = page;
  job.bandBudget = 512;
  RENDER* r = allocRender(&job);
  if (!r) return nullptr;
  size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(cols) * 4;
  r->objectPixels = static_cast<uint8_t*>(kvoMalloc(bytes, "ripDisplayListToMem data"));
  if (!r->objectPixels) {
    ripFreeRender(r);
    return nullptr;
  }
  memset(r->objectPixels, 255, bytes);
  r->device = RIP_DEVICE_RGBA;
  ripSetColourDevice(r);
  r->antiAlias = 1;
  r->glyphBitmapLimit = 250;
  r->resolution = 72;
  r->quality = 100;
  r->objectBitmap = 1;
  r->fitToOutput = 0;
  r->writer.format = RIP_OUTPUT_RAW;
  r->writer.writeBand = objectWriteBand;
  ipMatrixSetIdentity(&r->matrix);
  int rc = ripPrepareRender(r, &job);
  r->area = *area;
  r->scaleX = r->scaleY = scale;
  r->outputWidth = static_cast<float>(cols);
  r->outputHeight = static_cast<float>(rows);
  Render* pass = rc ? nullptr : ripRenderCreate(job.doc, page);
  if (pass) {
    pass->first = first;
    ipPageGetMediaBox(page, &pass->mediaBox);
    ipPageGetCropBox(page, &pass->cropBox);
    rc = bandLoop(r, pass);
  } else if (!rc) {
    rc = kvoErrorCode() ? kvoErrorCode() : 4;
  }
  uint8_t* pixels = r->objectPixels;
  r->objectPixels = nullptr;
  freeAll(r, pass);
  if (rc) {
    free(pixels);
    return nullptr;
  }
  return pixels;
}

uint8_t* ripObjectToMem(IPPage* page, IPVis* object, float scale, int* width, int* height, KVOPoint* origin) {
  if (!object || !(scale > 0)) return nullptr;
  KVORect b = ipRectNormalised(object->bbox);
  if (origin) *origin = {b.left, b.bottom};
  // The object's coordinates are drawn relative to its own corner, with a 10-pixel margin.
  KVORect box = {(b.top - b.bottom) * scale + 10, 0, 0, (b.right - b.left) * scale + 10};
  KVORect area = {b.top, b.left, b.bottom - 10 / scale, b.right + 10 / scale};
  IPVis* saved = object->next;
  object->next = nullptr;  // the object alone, not its siblings
  uint8_t* pixels = ripDisplayListToMem(page, object, nullptr, &box, scale, &area);
  object->next = saved;
  auto round = [](double v) { return static_cast<int>(v < 0 ? std::trunc(v - 0.5) : std::trunc(v + 0.5)); };
  if (width) *width = round(box.right);
  if (height) *height = round(box.top);
  return pixels;
}
