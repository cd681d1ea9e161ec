// Image insertion. A file is decoded by the image readers into temporary files (the samples,
// or the JPEG data as it is, and the alpha plane); the XObject deflates them (JPEG data under
// FlateDecode then DCTDecode) and the document takes the files over. The new image object is
// built like one the page parse makes from a Do: its stream, size, bits, colour space and the
// matrix that maps the unit square onto its place, with quad and box from that matrix. With
// an anchor the object takes the anchor's place in its list (as its group's first child when
// the anchor was one), and every form group around it is marked for rewriting so the form's
// content is written again with the image. The page is marked modified. Undo steps and the
// clipping of a filled image to its target rectangle belong to the editor and are not made.
#include "ipd/ipinsertimage.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "global/file.h"
#include "global/kvoBmp.h"
#include "global/kvoError.h"
#include "global/kvoJPEG.h"
#include "global/kvoPNG.h"
#include "global/kvoQuad.h"
#include "global/kvoTiff.h"
#include "ipd/ipcompress.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipform.h"
#include "ipd/ipfstream.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"

namespace {

int fail(int fallback) { return ipdm::errOr(fallback); }

bool startsWith(const uint8_t* head, size_t n, const char* magic, size_t m) {
  return n >= m && memcmp(head, magic, m) == 0;
}

int writePlane(const char* path, const uint8_t* plane, size_t n) {
  FILE* f = kvoFOpen(path, "wb");
  if (!f) return fail(KVO_ERR_CREATE);
  size_t w = fwrite(plane, 1, n, f);
  int closed = fclose(f);
  if (w != n || closed) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Cannot write '%s'", path);
    return KVO_ERR_WRITE;
  }
  return 0;
}

// The image's alpha samples (one byte a pixel) go to a temporary file of their own, named in
// out->alphaPath.
int writeAlphaPlane(IPImageFile* out, const uint8_t* alpha, int32_t width, int32_t height) {
  int rc = kvoTmpNameExt(out->alphaPath, sizeof out->alphaPath, ".raw");
  return rc ? rc : writePlane(out->alphaPath, alpha, static_cast<size_t>(width) * height);
}

int decode(const char* path, IPImageFile* out) {
  FILE* file = kvoFOpen(path, "rb");
  if (!file) {
    IP_ERR(KVO_ERR_NOT_EXIST, "File Does Not Exist");
    return KVO_ERR_NOT_EXIST;
  }
  uint8_t head[8] = {0};
  size_t headLength = fread(head, 1, sizeof head, file);
  rewind(file);
  if (kvoTmpNameExt(out->dataPath, sizeof out->dataPath, ".raw")) {
    fclose(file);
    return fail(KVO_ERR_CREATE);
  }
  int rc = 0;
  kvoClearError();
  if (startsWith(head, headLength, "\xff\xd8", 2)) {
    KVOImageStream* s = kvoJPEGDecodeFeedCreate(file);
    if (!s) {
      fclose(file);
      return fail(KVO_ERR_INVALID_IMAGE);
    }
    out->type = 1;
    out->width = s->width;
    out->height = s->height;
    out->components = s->components;
    out->bits = 8;
    kvoJPEGDecodeFeedFree(s);
    fclose(file);
    return kvoCopyFile(path, out->dataPath, nullptr);
  }
  if (KVOImageStream* s = kvoPNGFileDecompress(file, nullptr)) {
    out->type = 16;
    out->width = s->width;
    out->height = s->height;
    out->components = s->components;
    out->bits = s->bits;
    rc = kvoPNGWriteDataToFile(s, out->dataPath);
    if (!rc && s->alpha) rc = writeAlphaPlane(out, s->alpha, s->width, s->height);
    kvoPNGDecompressFree(s, 1);
    return rc;
  }
  if (kvoErrorCode()) {
    fclose(file);
    return kvoErrorCode();
  }
  char converted[KVO_PATH_SIZE] = "";
  if (startsWith(head, headLength, "II*\0", 4) || startsWith(head, headLength, "MM\0*", 4)) {
    fclose(file);
    KVOImageStream* s = kvoTIFFFileDecompress(path, converted);
    if (!s) return fail(KVO_ERR_INVALID_IMAGE);
    rc = kvoTIFFWriteDataToFile(s, out->dataPath);
    out->type = 4;
    out->width = s->width;
    out->height = s->height;
    out->components = s->components - (s->hasAlpha ? 1 : 0);
    out->bits = s->bits;
    out->invertGrey = s->photometric == 0;
    if (!rc && s->alpha) rc = writeAlphaPlane(out, s->alpha, s->width, s->height);
    kvoTIFFDecompressFree(s);
    if (converted[0]) unlink(converted);
    return rc;
  }
  kvoClearError();
  if (KVOImageStream* s = kvoBMPFileDecompress(file, path)) {
    out->type = 32;
    out->width = s->width;
    out->height = s->height;
    out->components = s->components;
    out->bits = s->bits;
    rc = kvoBMPWriteDataToFile(s, out->dataPath);
    kvoBMPDecompressFree(s);
    return rc;
  }
  fclose(file);
  if (kvoErrorCode()) return kvoErrorCode();
  IP_ERRF(KVO_ERR_FORMAT, "The file: \"%s\" is not a valid/supported format", path);
  return KVO_ERR_FORMAT;
}

const char* colourSpace(int32_t components) {
  return components == 1 ? "DeviceGray" : components == 4 ? "DeviceCMYK" : "DeviceRGB";
}

// An image XObject over the deflated file (the document takes the file over).
IPStream* imageStream(IPDoc* doc, char* path, int32_t width, int32_t height, int32_t components, int32_t bits,
                      bool jpeg, bool invert) {
  IPStream* s = _compressFile(doc, path, nullptr, "ipPageInsertImage");
  if (!s) return nullptr;
  IPDict* d = ipStreamGetDict(s);
  if (ipdm::putName(d, "Type", "XObject") || ipdm::putName(d, "Subtype", "Image") || ipdm::putInt(d, "Width", width) ||
      ipdm::putInt(d, "Height", height) || ipdm::putName(d, "ColorSpace", colourSpace(components)) ||
      ipdm::putInt(d, "BitsPerComponent", jpeg ? 8 : bits))
    return nullptr;
  if (jpeg) {
    IPArray* filters = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
    IPObj f, g;
    ipObjSetName("FlateDecode", &f);
    ipObjSetName("DCTDecode", &g);
    if (!filters || ipArrayAppend(filters, &f) || ipArrayAppend(filters, &g) || ipdm::putArray(d, "Filter", filters))
      return nullptr;
    // Adobe-marked CMYK JPEGs store inverted samples.
    if (components == 4) invert = true;
  }
  if (invert) {
    IPArray* decode = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
    if (!decode) return nullptr;
    IPObj v;
    for (int32_t i = 0; i < components; i++)
      if (ipArrayAppend(decode, ipObjSetInt(1, &v)) || ipArrayAppend(decode, ipObjSetInt(0, &v))) return nullptr;
    if (ipdm::putArray(d, "Decode", decode)) return nullptr;
  }
  return s;
}

// The matrix that draws the unit square over the rectangle (normalised).
IPMatrix rectMatrix(const KVORect& r) { return IPMatrix{r.right - r.left, 0, 0, r.top - r.bottom, r.left, r.bottom}; }

KVORect makeRect(float left, float bottom, float width, float height) {
  KVORect r{};
  r.left = left;
  r.bottom = bottom;
  r.right = left + width;
  r.top = bottom + height;
  return r;
}

// w x h fitted into the room by the mode; alignment of the slack by the codes (hCode 'L'/'R',
// vCode 'B'/'T', anything else centred).
KVORect fitInto(const KVORect& room, float w, float h, uint8_t mode, int32_t hCode, int32_t vCode) {
  float rw = room.right - room.left, rh = room.top - room.bottom;
  float cw = w > 0 ? rw / w : 1, ch = h > 0 ? rh / h : 1;
  float sw = w, sh = h;
  switch (mode) {
    case IP_IMAGE_FIT_FIT: sw = w * std::min(cw, ch), sh = h * std::min(cw, ch); break;
    case IP_IMAGE_FIT_FILL: sw = w * std::max(cw, ch), sh = h * std::max(cw, ch); break;
    case IP_IMAGE_FIT_STRETCH: sw = rw, sh = rh; break;
    default: break;
  }
  auto place = [](float slack, int32_t code, int32_t low, int32_t high) {
    return code == low ? 0 : code == high ? slack : slack / 2;
  };
  return makeRect(room.left + place(rw - sw, hCode, 'L', 'R'), room.bottom + place(rh - sh, vCode, 'B', 'T'), sw, sh);
}

// The image's rectangle when it has no anchor.
KVORect placeFree(IPPage* page, const IPInsertImageInfo* info, float w, float h) {
  if (info->hasTarget) {
    KVORect room = ipRectNormalised(info->targetRect);
    if (info->fitMode == IP_IMAGE_FIT_NATURAL) return makeRect(room.left, room.bottom, w, h);
    int32_t vCode = info->targetAlignV == 'T' ? 'T' : info->targetAlignV == 'B' ? 'B' : 0;
    return fitInto(room, w, h, info->fitMode, info->targetAlignH, vCode);
  }
  // Centred in the crop box (cut by the clip rectangle), scaled down when it does not fit.
  KVORect room;
  ipPageGetCropBox(page, &room);
  room = ipRectNormalised(room);
  if (info->clipRect) {
    KVORect c = ipRectNormalised(*info->clipRect);
    room.left = std::max(room.left, c.left);
    room.bottom = std::max(room.bottom, c.bottom);
    room.right = std::min(room.right, c.right);
    room.top = std::min(room.top, c.top);
  }
  float rw = room.right - room.left, rh = room.top - room.bottom;
  if (w > rw || h > rh) {
    float scale = w - rw > h - rh ? rw / w : rh / h;
    w *= scale;
    h *= scale;
  }
  return makeRect(room.left + (rw - w) / 2, room.bottom + (rh - h) / 2, w, h);
}

// Links the image in the anchor's place (after it when it stays).
void linkInPlace(IPPage* page, IPVis* anchor, IPVis* image, bool keepAnchor) {
  if (keepAnchor) {
    ipVisInsertAfter(page, anchor, image);
  } else {
    IPVis* parent = anchor->parent;
    IPVis* next = anchor->next;
    IPVis* before = ipVisUnlink(page, anchor);
    if (before)
      ipVisInsertAfter(page, before, image);
    else if (next)
      ipVisInsertBefore(page, nullptr, image, next);
    else if (parent)
      ipGroupAppendChild(parent, image);
    else
      ipVisInsertAfter(page, nullptr, image);
  }
  ipPageRecomputeLast(page);
}

int insert(IPPage* page, IPInsertImageInfo* info) {
  IPDoc* doc = ipPageGetDoc(page);
  IPVis* anchor = info->anchor;
  int code = 0;
  if (!ipPageGetFirstVisObject(page, &code) && code) return code;
  kvoClearError();
  IPImageFile file{};
  if (int rc = ipImageFileOpen(info->path, &file)) return rc;
  IPStream* stream = ipImageMakeXObject(doc, &file);
  ipImageFileFree(&file);
  if (!stream) return fail(KVO_ERR_CREATE);
  IPVis* image = ipVisCreate(page, nullptr, IP_VIS_IMAGE);
  if (!image) return fail(KVO_ERR_MEMORY);
  IPImage& im = image->u.image;
  im.stream = stream;
  im.width = file.width;
  im.height = file.height;
  im.bitsPerComponent = static_cast<uint8_t>(file.type == 1 ? 8 : file.bits);
  if (file.components == 1) ipColourSetGray(&im.colour, 0);
  else if (file.components == 4) ipColourSetCMYK(&im.colour, 0, 0, 0, 0);
  else ipColourSetRGB(&im.colour, 0, 0, 0);
  float w = static_cast<float>(file.width), h = static_cast<float>(file.height);
  KVORect placed;
  int rotation = ipPageGetRotation(page);
  if (anchor) {
    // A picture upright on a turned page is turned back into page space.
    if (rotation % 2) std::swap(w, h);
    KVORect room = ipRectNormalised(info->hasTarget ? info->targetRect : anchor->bbox);
    uint8_t mode = info->fitMode == IP_IMAGE_FIT_FIT || info->fitMode == IP_IMAGE_FIT_FILL ||
                           info->fitMode == IP_IMAGE_FIT_STRETCH
                       ? info->fitMode
                       : IP_IMAGE_FIT_NATURAL;
    KVORect scaled = fitInto(room, w, h, mode, 0, 0);
    float sh = scaled.top - scaled.bottom, sw = scaled.right - scaled.left;
    // Level with the room's height: placed across by the horizontal alignment at the bottom;
    // else up or down by the vertical alignment at the left.
    if (std::lround(sh) == std::lround(room.top - room.bottom))
      placed = fitInto(makeRect(room.left, room.bottom, room.right - room.left, sh), sw, sh, IP_IMAGE_FIT_NATURAL,
                       info->alignH, 'B');
    else
      placed = fitInto(makeRect(room.left, room.bottom, sw, room.top - room.bottom), sw, sh, IP_IMAGE_FIT_NATURAL, 'L',
                       info->alignV);
  } else {
    rotation = 0;
    placed = placeFree(page, info, w, h);
  }
  // The unit square onto the placed rectangle; with an anchor on a turned page, the picture (upright
  // as the page is shown) is turned back about the rectangle's centre.
  im.matrix = rectMatrix(placed);
  if (rotation) {
    KVORect turned = placed;
    if (rotation % 2) {
      // The samples run across the turned rectangle's other side.
      float cx = (placed.left + placed.right) / 2, cy = (placed.bottom + placed.top) / 2;
      float hw = (placed.top - placed.bottom) / 2, hh = (placed.right - placed.left) / 2;
      turned = makeRect(cx - hw, cy - hh, 2 * hw, 2 * hh);
    }
    IPMatrix toTurned = rectMatrix(turned), spin;
    KVOPoint centre{(turned.left + turned.right) / 2, (turned.bottom + turned.top) / 2};
    ipMatrixMakeRotationAboutPoint(&spin, &centre, rotation * M_PI / 2);
    ipMatrixConcat(&im.matrix, &toTurned, &spin);
  }
  KVORect unit = makeRect(0, 0, 1, 1);
  KVOQuad q;
  kvoQuadFromRect(&q, &unit);
  ipMatrixTransformQuad(&image->quad, &im.matrix, &q);
  kvoQuadBBox(&image->bbox, &image->quad);
  if (anchor) {
    if (!info->keepExtGState && anchor->extGStates) {
      image->extGStates = anchor->extGStates;
      image->extGTop = anchor->extGTop;
      image->smaskCTM = anchor->smaskCTM;
    }
    image->layer = anchor->layer;
    linkInPlace(page, anchor, image, info->linkInPlace != 0);
  } else {
    IPVis* last = ipPageGetFirstVisObject(page, &code);
    kvoClearError();
    last = last ? ipVisListGetLast(last) : nullptr;
    ipVisInsertAfter(page, last, image);
    ipPageRecomputeLast(page);
  }
  ipFormMarkModified(image);
  if (info->resultBox) *info->resultBox = image->bbox;
  info->result = image;
  ipPageSetModified(page);
  return 0;
}

}  // namespace

int ipImageFileOpen(const char* path, IPImageFile* out) {
  if (!path || !out) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "arguments missing for ipImageFileOpen");
    return KVO_ERR_MISSING_ARGS;
  }
  *out = IPImageFile{};
  int rc = decode(path, out);
  if (!rc && (out->width <= 0 || out->height <= 0 || out->components <= 0)) {
    IP_ERRF(KVO_ERR_INVALID_IMAGE, "Image has no pixels - '%s'", path);
    rc = KVO_ERR_INVALID_IMAGE;
  }
  if (rc) ipImageFileFree(out);
  return rc;
}

void ipImageFileFree(IPImageFile* file) {
  if (!file) return;
  if (file->dataPath[0]) unlink(file->dataPath);
  if (file->alphaPath[0]) unlink(file->alphaPath);
  file->dataPath[0] = file->alphaPath[0] = 0;
}

IPStream* ipImageMakeXObject(IPDoc* doc, IPImageFile* file) {
  if (!doc || !file || !file->dataPath[0]) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "arguments missing for ipImageMakeXObject");
    return nullptr;
  }
  IPStream* image = imageStream(doc, file->dataPath, file->width, file->height, file->components, file->bits,
                                file->type == 1, file->invertGrey != 0);
  file->dataPath[0] = 0;  // the document holds the data file now
  if (!image) return nullptr;
  if (file->alphaPath[0]) {
    IPStream* mask = imageStream(doc, file->alphaPath, file->width, file->height, 1, 8, false, false);
    file->alphaPath[0] = 0;
    if (!mask || ipdm::putRef(ipStreamGetDict(image), "SMask", ipStreamGetRef(mask))) return nullptr;
  }
  return image;
}

int ipPageInsertImage(IPInsertImageInfo* info) {
  if (!info || !info->doc || !info->path) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "arguments missing for ipPageInsertImage");
    return KVO_ERR_MISSING_ARGS;
  }
  // A PDF is placed as a page by page placement.
  FILE* f = kvoFOpen(info->path, "rb");
  char head[5] = {0};
  if (f) {
    size_t n = fread(head, 1, 4, f);
    (void)n;
    fclose(f);
  }
  kvoClearError();
  if (memcmp(head, "%PDF", 4) == 0) {
    IP_ERR(KVO_ERR_NOT_AVAILABLE, "Placing a PDF file as an image is not available");
    return KVO_ERR_NOT_AVAILABLE;
  }
  IPPage* page = info->page;
  bool fetched = false;
  if (page) {
    if (ipPageGetDoc(page) != info->doc) return fail(KVO_ERR_INVALID_ARG);
  } else {
    page = ipDocGetPage(info->doc, info->pageNum);
    if (!page) return fail(KVO_ERR_NO_SUCH_OBJECT);
    fetched = true;
  }
  info->result = nullptr;
  int rc = insert(page, info);
  if (fetched) ipPageRelease(page);
  return rc;
}
