// PDF/A pictures. An object's area is drawn by the renderer from the page's display list with
// every object after the object in drawing order left out (their skip-render marks are set for
// the drawing and put back), so the picture shows the object over what lies below it, as the
// page shows it, and covers that area opaquely; pixels the drawing leaves uncovered are white
// paper. On a turned page the pixels are turned as the page is shown; image insertion turns
// them back. A document image is exported through the PNG picture exporter (which writes
// CMYK, Lab and ink spaces as RGB or grey), decoded by the image-file reader and its samples
// and description become the image stream's own, so that every resource and parsed display
// list holding the stream draws the picture. Every temporary file is the document's or is
// deleted on every path.
#include "runway2/kvopdfa.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoImageStream.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipcolor.h"
#include "ipd/ipcompress.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgroup.h"
#include "ipd/ipinsertimage.h"
#include "ipd/ippage.h"
#include "ipd/ippdfa.h"
#include "ipd/ipservices.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "rip/rip.h"
#include "runway2/exportPNG.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/picEnum.h"

namespace {

using ipdm::errOr;

// Depth of forms and nested Resources walked for document images.
constexpr int kMaxResourceDepth = 64;

// The object after the object's own subtree in drawing order, or null.
IPVis* afterSubtree(IPVis* vis) {
  for (IPVis* v = vis; v; v = v->parent)
    if (v->next) return v->next;
  return nullptr;
}

// Leaves out of drawing every object after `object` (on = true, saving the marks), or puts
// the saved marks back (on = false).
void hideLater(IPVis* object, std::vector<uint8_t>* saved, bool on) {
  size_t i = 0;
  for (IPVis* v = afterSubtree(object); v; v = ipVisNextInOrder(v), i++) {
    if (on) {
      saved->push_back(v->skipRender);
      v->skipRender = 1;
    } else if (i < saved->size()) {
      v->skipRender = (*saved)[i];
    }
  }
}

// The R G B A pixels (top row first) turned clockwise by quarter turns into R G B rows of the
// shown page; *w and *h become the turned size.
std::vector<uint8_t> shownRGB(const uint8_t* rgba, int* w, int* h, int quarterTurns) {
  int cols = *w, rows = *h;
  int outW = quarterTurns % 2 ? rows : cols, outH = quarterTurns % 2 ? cols : rows;
  std::vector<uint8_t> out(static_cast<size_t>(outW) * outH * 3);
  for (int y = 0; y < outH; y++) {
    for (int x = 0; x < outW; x++) {
      int sx = x, sy = y;
      switch (quarterTurns & 3) {
        case 1: sx = y, sy = rows - 1 - x; break;
        case 2: sx = cols - 1 - x, sy = rows - 1 - y; break;
        case 3: sx = cols - 1 - y, sy = x; break;
        default: break;
      }
      const uint8_t* p = rgba + (static_cast<size_t>(sy) * cols + sx) * 4;
      uint8_t* q = out.data() + (static_cast<size_t>(y) * outW + x) * 3;
      // Not yet opaque: over white paper.
      int a = p[3];
      for (int c = 0; c < 3; c++) q[c] = static_cast<uint8_t>((p[c] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  *w = outW;
  *h = outH;
  return out;
}

int writePNG(const char* path, std::vector<uint8_t>& rgb, int w, int h, int dpi) {
  KVOImageStream* s = kvoImageStreamCreate(KVO_IMAGE_PNG, path);
  if (!s) return errOr(KVO_ERR_CREATE);
  int rc = s->open(s, w, h, dpi, nullptr, nullptr, KVO_KIND_RGB);
  if (rc) {
    if (s->abort) s->abort(s);
    else kvoImageStreamClose(s);
    unlink(path);
    return rc;
  }
  for (int y = 0; y < h && !rc; y++) rc = s->writeLine(s, rgb.data() + static_cast<size_t>(y) * w * 3);
  int closed = kvoImageStreamClose(s);
  if (!rc) rc = closed;
  if (rc) unlink(path);
  return rc;
}

// ---- document images ----

struct Walk {
  IPDoc* doc;
  IPPage* page;
  int32_t pageIndex;
  ipdm::KeySet seen;            // Resources dictionaries and image streams met
  std::vector<IPObj*> images;   // image streams to convert, in the order found
  std::vector<int32_t> pages;   // page of each
  int error = 0;                // the first object the walk could not read
};

bool filterIs(IPDict* d, const char* name) {
  IPObj* f = ipdm::probeQuiet(d, "Filter");
  if (f && f->type == IP_NAME) return strcmp(ipNameGetStr(f->u.name), name) == 0;
  if (f && f->type == IP_ARRAY && ipArrayGetCount(f->u.array) > 0) {
    IPObj* first = ipArrayGet(f->u.array, 0);
    return first && first->type == IP_NAME && strcmp(ipNameGetStr(first->u.name), name) == 0;
  }
  return false;
}

bool deviceKind(uint8_t kind) { return kind == IP_COLOUR_GRAY || kind == IP_COLOUR_RGB; }

// The image notes of the last run on this thread.
thread_local std::vector<KVOPDFAImageNote> imageNotes;

// The colour space's family name ("ICCBased", "DeviceCMYK" ...), or "unknown".
std::string spaceName(IPObj* cs) {
  IPObj* first = cs && cs->type == IP_ARRAY && ipArrayGetCount(cs->u.array) > 0 ? ipArrayGet(cs->u.array, 0) : cs;
  return first && first->type == IP_NAME ? ipNameGetStr(first->u.name) : "unknown";
}

// Why PDF/A refuses the image as it is ("JPXDecode", "colour space NAME"), or empty.
std::string refusal(Walk* w, IPDict* d) {
  if (filterIs(d, "JPXDecode")) return "JPXDecode";
  if (filterIs(d, "JBIG2Decode")) return "JBIG2Decode";
  IPObj* cs = ipdm::probeQuiet(d, "ColorSpace");
  kvoClearError();
  if (!cs) return {};
  IPColour c{};
  if (ipColourFromSpaceObj(w->page, cs, &c)) {
    kvoClearError();
    return {};
  }
  if (deviceKind(c.kind) || (c.base && deviceKind(c.base->kind))) return {};
  return "colour space " + spaceName(cs);
}

// Whether the image XObject (reference ref, 0 for a direct one) must become a picture; the
// reason goes to the notes.
bool needsPicture(Walk* w, IPDict* d, uint32_t ref) {
  ipdm::remove(d, "Interpolate");
  const std::string why = refusal(w, d);
  if (why.empty()) return false;
  // A colour-key mask holds values of the image's own colour space: such an image stays.
  IPObj* mask = ipdm::probeQuiet(d, "Mask");
  kvoClearError();
  const bool colourKey = mask && mask->type == IP_ARRAY;
  imageNotes.push_back({ipRefObjNum(ref), ipRefGen(ref), !colourKey, colourKey ? "colour-key mask, " + why : why});
  return !colourKey;
}

void walkResources(Walk* w, IPDict* res, int depth) {
  if (!res || depth > kMaxResourceDepth || w->seen.add(ipdm::keyOf(res)) != 1) return;
  IPDict* xobjects = ipdm::probeQuietDict(res, "XObject");
  for (IPDictEntry* e = xobjects ? ipDictFirstEntry(xobjects) : nullptr; e; e = ipDictNextEntry(e)) {
    IPObj* x = e->value.type == IP_REF ? ipDocGetObj(w->doc, e->value.u.ref) : &e->value;
    if (!x) {
      // An object that cannot be read fails the conversion; a free one is no image.
      if (kvoErrorCode() && !w->error) w->error = kvoErrorCode();
      kvoClearError();
      continue;
    }
    if (x->type != IP_STREAM || !x->u.stream || !x->u.stream->dict) continue;
    IPDict* d = x->u.stream->dict;
    if (ipdm::nameIs(d, "Subtype", "Image")) {
      if (w->seen.add(ipdm::keyOf(d)) == 1 && needsPicture(w, d, e->value.type == IP_REF ? e->value.u.ref : 0)) {
        w->images.push_back(x);
        w->pages.push_back(w->pageIndex);
      }
    } else if (ipdm::nameIs(d, "Subtype", "Form")) {
      walkResources(w, ipdm::probeQuietDict(d, "Resources"), depth + 1);
    }
  }
  IPDict* states = ipdm::probeQuietDict(res, "ExtGState");
  for (IPDictEntry* e = states ? ipDictFirstEntry(states) : nullptr; e; e = ipDictNextEntry(e)) {
    IPObj* s = e->value.type == IP_REF ? ipDocGetObj(w->doc, e->value.u.ref) : &e->value;
    if (!s) {
      if (kvoErrorCode() && !w->error) w->error = kvoErrorCode();
      kvoClearError();
      continue;
    }
    if (s->type != IP_DICT || !ipdm::nameIs(s->u.dict, "Type", "ExtGState")) continue;
    for (const char* key : {"TR", "HTP", "TR2"}) ipdm::remove(s->u.dict, key);
  }
  for (IPDictEntry* e = ipDictFirstEntry(res); e; e = ipDictNextEntry(e)) {
    if (strcmp(e->key, "Resources") != 0) continue;
    IPObj* v = e->value.type == IP_REF ? ipDocGetObj(w->doc, e->value.u.ref) : &e->value;
    kvoClearError();
    IPDict* d = !v ? nullptr : v->type == IP_DICT ? v->u.dict : v->type == IP_STREAM && v->u.stream ? v->u.stream->dict : nullptr;
    walkResources(w, d, depth + 1);
  }
  kvoClearError();
}

// The decoded picture becomes the image stream's samples and description.
int takePicture(IPDoc* doc, IPStream* stream, IPImageFile* file) {
  IPDict* d = stream->dict;
  // The picture has the image's size: its soft mask or stencil mask still fits and is kept.
  IPObj* smask = ipdm::probeRaw(d, "SMask");
  IPObj* mask = ipdm::probeRaw(d, "Mask");
  const IPObj keepSMask = smask ? *smask : ipdm::nullValue();
  const IPObj keepMask = mask ? *mask : ipdm::nullValue();
  ipDictClear(d);
  int rc = ipdm::putName(d, "Type", "XObject");
  if (!rc && keepSMask.type != IP_NULL) rc = ipdm::put(d, "SMask", &keepSMask);
  if (!rc && keepMask.type != IP_NULL) rc = ipdm::put(d, "Mask", &keepMask);
  if (!rc) rc = ipdm::putName(d, "Subtype", "Image");
  if (!rc) rc = ipdm::putInt(d, "Width", file->width);
  if (!rc) rc = ipdm::putInt(d, "Height", file->height);
  if (!rc) rc = ipdm::putName(d, "ColorSpace", file->components == 1 ? "DeviceGray" : "DeviceRGB");
  if (!rc) rc = ipdm::putInt(d, "BitsPerComponent", file->bits);
  if (!rc) {
    IPObj mark;
    mark.type = IP_OPERATOR;
    mark.u.i = 1;
    rc = ipdm::put(d, "PDFAReplaceImage", &mark);
  }
  if (rc) return rc;
  if (!_compressFile(doc, file->dataPath, stream, "kvoMakeImagesPDFACompatible")) return errOr(KVO_ERR_CREATE);
  ipDocAddTempFile(doc, file->dataPath);
  file->dataPath[0] = 0;
  return 0;
}

int convertImage(IPDoc* doc, IPObj* image, int32_t pageIndex) {
  IPPage* page = ipDocGetPage(doc, pageIndex);
  if (!page) return errOr(KVO_ERR_NO_SUCH_OBJECT);
  char path[KVO_PATH_SIZE];
  int rc = kvoTmpNameExt(path, sizeof path, ".png");
  PictureInfo* pic = rc ? nullptr : pictureFromStream(page, image);
  if (!rc && !pic) rc = errOr(KVO_ERR_MEMORY);
  // A picture of a stream alone: no page to expand captions for, so no picture style.
  if (!rc) rc = generatePNG(page, pic, nullptr, path, nullptr, pic->info.width, pic->info.height, 72, 1.0f, 4, 0);
  pictureFree(pic);
  IPImageFile file{};
  if (!rc) rc = ipImageFileOpen(path, &file);
  if (!rc) rc = takePicture(doc, image->u.stream, &file);
  ipImageFileFree(&file);
  if (path[0]) unlink(path);
  ipPageRelease(page);
  return rc;
}

}  // namespace

std::vector<KVOPDFAImageNote> kvoPDFAImageNotes() { return imageNotes; }

int kvoRenderForPDFA(void* kvoDoc, IPVis* object, const char* path, IPPage* page) {
  (void)kvoDoc;
  if (!object || !path || !page) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "arguments missing for kvoRenderForPDFA");
    return KVO_ERR_MISSING_ARGS;
  }
  KVORect area;
  if (!ipPDFAObjectArea(page, object, &area)) {
    IP_ERR(KVO_ERR_RANGE, "kvoRenderForPDFA: the object lies outside the page");
    return KVO_ERR_RANGE;
  }
  double w = area.right - area.left, h = area.top - area.bottom;
  double scale = KVO_PDFA_DPI / 72.0;
  if (w * h * scale * scale > KVO_PDFA_MAX_PIXELS) scale = std::sqrt(KVO_PDFA_MAX_PIXELS / (w * h));
  int cols = std::max(1, static_cast<int>(std::ceil(w * scale - 0.01)));
  int rows = std::max(1, static_cast<int>(std::ceil(h * scale - 0.01)));
  int code = 0;
  IPVis* first = ipPageGetFirstVisObject(page, &code);
  if (!first) return errOr(KVO_ERR_RENDER);
  std::vector<uint8_t> saved;
  hideLater(object, &saved, true);
  KVORect box{static_cast<float>(rows), 0, 0, static_cast<float>(cols)};
  // The area through the pixel grid: a little wider and taller where the sizes were rounded up.
  KVORect drawn{static_cast<float>(area.bottom + rows / scale), area.left, area.bottom,
                static_cast<float>(area.left + cols / scale)};
  uint8_t* pixels = ripDisplayListToMem(page, first, nullptr, &box, static_cast<float>(scale), &drawn);
  hideLater(object, &saved, false);
  if (!pixels) return errOr(KVO_ERR_RENDER);
  std::vector<uint8_t> rgb = shownRGB(pixels, &cols, &rows, ipPageGetRotation(page));
  free(pixels);
  return writePNG(path, rgb, cols, rows, static_cast<int>(std::lround(scale * 72)));
}

int kvoReplaceObjectByPicture(IPPage* page, IPVis* object, void* kvoDoc) {
  if (!page || !object) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "arguments missing for kvoReplaceObjectByPicture");
    return KVO_ERR_MISSING_ARGS;
  }
  IPDoc* doc = ipPageGetDoc(page);
  char path[KVO_PATH_SIZE];
  if (kvoTmpNameExt(path, sizeof path, ".png")) return errOr(KVO_ERR_CREATE);
  ipDocAddTempFile(doc, path);
  if (int rc = kvoRenderForPDFA(kvoDoc, object, path, page)) return rc;
  // The picture holds the object as drawn: it is opaque and needs none of its states.
  return ipPDFAPutImageOver(page, path, object, 'M', 'C', nullptr);
}

IPStream* importImageIntoPDF(IPDoc* doc, IPPage* page, const char* path) {
  if (!doc || !page || !path) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "Arguments missing for importImageIntoPDF");
    return nullptr;
  }
  IPImageFile file{};
  if (ipImageFileOpen(path, &file)) return nullptr;
  IPStream* stream = ipImageMakeXObject(doc, &file);
  ipImageFileFree(&file);
  if (!stream) return nullptr;
  IPObj mark;
  mark.type = IP_OPERATOR;
  mark.u.i = 1;
  if (ipdm::put(ipStreamGetDict(stream), "PDFAReplaceImage", &mark)) return nullptr;
  return stream;
}

int kvoMakeImagesPDFACompatible(IPDoc* doc) {
  if (!doc) {
    IP_ERR(KVO_ERR_INVALID_ARG, "IPDoc NULL for kvoMakeImagesPDFACompatible");
    return KVO_ERR_INVALID_ARG;
  }
  imageNotes.clear();
  ProgBar* progress = ipGetProgress();
  kvoProgressMessage(progress, 0, "%hs", ipGStrTranslate("converting document images to PDF/A"));
  Walk w{doc, nullptr, 0, {}, {}, {}};
  int32_t pages = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < pages; i++) {
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) return errOr(KVO_ERR_NO_SUCH_OBJECT);
    w.page = page;
    w.pageIndex = i;
    walkResources(&w, ipPageGetResources(page), 0);
    ipPageRelease(page);
    if (w.error) {
      IP_ERRF(w.error, "kvoMakeImagesPDFACompatible: an image or graphics state of page %d cannot be read", i + 1);
      return w.error;
    }
  }
  int rc = 0;
  for (size_t i = 0; i < w.images.size() && !rc; i++) {
    if (kvoProgressCheckCancel(progress)) rc = KVO_ERR_CANCEL;
    else rc = convertImage(doc, w.images[i], w.pages[i]);
  }
  kvoProgressMessage(progress, 0, "%hs", "converting document images to PDF/A");
  return rc;
}
