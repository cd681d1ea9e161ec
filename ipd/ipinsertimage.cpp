// Image insertion. A file is decoded by the image readers into temporary files (the samples,
// or a copy of the JPEG file, and the alpha plane); the XObject keeps JPEG data as it is under
// DCTDecode and deflates the other samples, a TIFF's ICC profile becomes an ICCBased space, and
// the document takes the files over. The new image object is built like one the page parse
// makes from a Do: its stream, size, bits, colour space and the matrix that maps the unit square
// onto its place, with quad and box from that matrix. With an anchor the object takes the
// anchor's place in its list (as its group's first child when the anchor was one), fitted into
// its box or, when replacing, laid on its quad with its graphics state and mask; every form
// group around it is marked for rewriting. An insertion records an undo step in the
// document's selection unless asked not to. The clipping of a filled image to its target
// rectangle belongs to the editor and is not made. One thread per document.
#include "ipd/ipinsertimage.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstring>
#include <functional>
#include <vector>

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
#include "global/gstr.h"
#include "global/kvoMalloc.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipgroup.h"
#include "ipd/ipimage.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipselect.h"
#include "ipd/ipserialise.h"
#include "ipd/ipundo.h"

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

// ---- the resolution a file states ----

uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[1]) << 8 | p[0]; }
uint32_t le32(const uint8_t* p) { return le16(p + 2) << 16 | le16(p); }

// Resolutions outside this range are taken as none (a damaged or placeholder value).
constexpr float kMinDpi = 1, kMaxDpi = 100000;

// A resolution stored per metre or centimetre comes back a little off the whole number it was
// written from (72 dpi as 2834 per metre is 71.98): within 0.05 it is that number.
float wholeDpi(float v) { return std::fabs(v - std::round(v)) <= 0.05f ? std::round(v) : v; }

void setDpi(float x, float y, float* dpiX, float* dpiY) {
  x = wholeDpi(x);
  y = wholeDpi(y);
  if (x >= kMinDpi && x <= kMaxDpi && y >= kMinDpi && y <= kMaxDpi) {
    *dpiX = x;
    *dpiY = y;
  }
}

// Reads n bytes at an offset of a TIFF structure; false when they are not all there.
using TiffRead = std::function<bool(size_t at, uint8_t* into, size_t n)>;

// XResolution, YResolution and ResolutionUnit of the first IFD of a TIFF structure (a TIFF
// file, or a JPEG's EXIF block), read through read.
void tiffResolution(const TiffRead& read, float* dpiX, float* dpiY) {
  uint8_t h[8];
  if (!read(0, h, 8)) return;
  bool little = h[0] == 'I' && h[1] == 'I';
  if (!little && !(h[0] == 'M' && h[1] == 'M')) return;
  auto u16 = [&](const uint8_t* p) { return little ? le16(p) : be16(p); };
  auto u32 = [&](const uint8_t* p) { return little ? le32(p) : be32(p); };
  size_t ifd = u32(h + 4);
  uint8_t c[2];
  if (!read(ifd, c, 2)) return;
  uint32_t count = std::min<uint32_t>(u16(c), 512);
  std::vector<uint8_t> entries(12 * static_cast<size_t>(count));
  if (!read(ifd + 2, entries.data(), entries.size())) return;
  double res[2] = {0, 0};
  uint32_t unit = 2;  // inches unless the file says otherwise
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* e = &entries[12 * static_cast<size_t>(i)];
    uint32_t tag = u16(e), type = u16(e + 2);
    if (tag == 296 && type == 3) unit = u16(e + 8);
    uint8_t r[8];
    if ((tag == 282 || tag == 283) && type == 5 && read(u32(e + 8), r, 8) && u32(r + 4))
      res[tag - 282] = static_cast<double>(u32(r)) / u32(r + 4);
  }
  if (unit == 1) return;  // no absolute unit: an aspect ratio only
  double f = unit == 3 ? 2.54 : 1;
  setDpi(static_cast<float>(res[0] * f), static_cast<float>(res[1] * f), dpiX, dpiY);
}

void pngResolution(FILE* f, float* dpiX, float* dpiY) {
  uint8_t chunk[8];
  if (fseek(f, 8, SEEK_SET) != 0) return;
  // pHYs comes before the first IDAT; a bounded number of chunks is looked at.
  for (int i = 0; i < 64 && fread(chunk, 1, 8, f) == 8; i++) {
    uint32_t length = be32(chunk);
    if (memcmp(chunk + 4, "IDAT", 4) == 0 || memcmp(chunk + 4, "IEND", 4) == 0) return;
    if (memcmp(chunk + 4, "pHYs", 4) == 0) {
      uint8_t d[9];
      if (length != 9 || fread(d, 1, 9, f) != 9 || d[8] != 1) return;  // unit 1: per metre
      setDpi(static_cast<float>(be32(d) * 0.0254), static_cast<float>(be32(d + 4) * 0.0254), dpiX, dpiY);
      return;
    }
    if (length > 0x7FFFFFFF || fseek(f, static_cast<long>(length) + 4, SEEK_CUR) != 0) return;
  }
}

void jpegResolution(FILE* f, float* dpiX, float* dpiY) {
  uint8_t m[4];
  if (fseek(f, 2, SEEK_SET) != 0) return;
  float exifX = 0, exifY = 0;
  // The APP segments before the frame: JFIF's density when it has a unit, else EXIF's.
  for (int i = 0; i < 32 && fread(m, 1, 4, f) == 4 && m[0] == 0xFF; i++) {
    uint32_t length = be16(m + 2);
    if (length < 2 || m[1] == 0xDA || (m[1] >= 0xC0 && m[1] <= 0xCF && m[1] != 0xC4 && m[1] != 0xC8 && m[1] != 0xCC))
      break;
    std::vector<uint8_t> d(length - 2);
    if (fread(d.data(), 1, d.size(), f) != d.size()) break;
    if (m[1] == 0xE0 && d.size() >= 12 && memcmp(d.data(), "JFIF\0", 5) == 0 && (d[7] == 1 || d[7] == 2)) {
      float unit = d[7] == 2 ? 2.54f : 1.0f;
      setDpi(static_cast<float>(be16(&d[8])) * unit, static_cast<float>(be16(&d[10])) * unit, dpiX, dpiY);
      if (*dpiX > 0) return;
    }
    if (m[1] == 0xE1 && d.size() > 6 && memcmp(d.data(), "Exif\0\0", 6) == 0) {
      TiffRead inBlock = [&d](size_t at, uint8_t* into, size_t n) {
        if (at > d.size() - 6 || n > d.size() - 6 - at) return false;
        memcpy(into, d.data() + 6 + at, n);
        return true;
      };
      tiffResolution(inBlock, &exifX, &exifY);
    }
  }
  if (exifX > 0) setDpi(exifX, exifY, dpiX, dpiY);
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
    KVOImageStream* s = kvoTIFFFileDecompress(path, converted, 1);
    if (!s) return fail(KVO_ERR_INVALID_IMAGE);
    rc = kvoTIFFWriteDataToFile(s, out->dataPath);
    out->type = 4;
    out->width = s->width;
    out->height = s->height;
    out->components = s->components;  // the reader counts the colour samples alone
    out->bits = s->bits;
    out->invertGrey = s->photometric == 0;
    out->photometric = s->photometric;
    out->hasAlpha = s->hasAlpha;
    uint32_t iccLength = 0;
    if (const uint8_t* icc = kvoTIFFGetICCProfile(s, &iccLength); icc && iccLength) {
      out->icc = static_cast<uint8_t*>(kvoMalloc(iccLength, "ipImageFileOpen ICC profile"));
      if (out->icc) {
        memcpy(out->icc, icc, iccLength);
        out->iccLength = iccLength;
      }
    }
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

// The image dictionary's entries of a decoded file.
int describe(IPDoc* doc, IPStream* stream, const IPImageFile* file) {
  IPDict* d = ipStreamGetDict(stream);
  if (!d) return fail(KVO_ERR_MEMORY);
  int32_t bits = file->type == 1 ? 8 : file->bits;
  if (ipdm::putName(d, "Type", "XObject") || ipdm::putName(d, "Subtype", "Image") ||
      ipdm::putInt(d, "Width", file->width) || ipdm::putInt(d, "Height", file->height) ||
      ipdm::putName(d, "ColorSpace", colourSpace(file->components)) || ipdm::putInt(d, "BitsPerComponent", bits))
    return fail(KVO_ERR_MEMORY);
  // Adobe-marked CMYK JPEGs store inverted samples; TIFF WhiteIsZero grey is inverted too.
  bool invert = (file->type == 1 && file->components == 4) || (file->type != 1 && file->invertGrey);
  if (invert) {
    IPArray* decode = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
    if (!decode) return fail(KVO_ERR_MEMORY);
    IPObj v;
    for (int32_t i = 0; i < file->components; i++)
      if (ipArrayAppend(decode, ipObjSetInt(1, &v)) || ipArrayAppend(decode, ipObjSetInt(0, &v)))
        return fail(KVO_ERR_MEMORY);
    if (ipdm::putArray(d, "Decode", decode)) return fail(KVO_ERR_MEMORY);
  }
  return 0;
}

// A deflated stream of the file's samples (the document takes the file over).
IPStream* deflated(IPDoc* doc, char* path, const char* tag) {
  if (!path[0]) {
    IP_ERR(KVO_ERR_MISSING_ARGS, tag);
    return nullptr;
  }
  IPStream* s = _compressFile(doc, path, nullptr, tag);
  path[0] = 0;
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

void setMatrix(IPVis* image, const IPMatrix& m) {
  image->u.image->matrix = m;
  KVORect unit = makeRect(0, 0, 1, 1);
  KVOQuad q;
  kvoQuadFromRect(&q, &unit);
  ipMatrixTransformQuad(&image->quad, &m, &q);
  kvoQuadBBox(&image->bbox, &image->quad);
}

// The image object over the stream, as the content reader makes one from a Do.
IPVis* makeImage(IPPage* page, IPStream* stream, const IPImageFile& file) {
  IPVis* image = ipVisCreate(page, nullptr, IP_VIS_IMAGE);
  if (!image) {
    IP_ERR(KVO_ERR_MEMORY, "ipImageInsertDecoded");
    return nullptr;
  }
  IPImage& im = *image->u.image;
  im.stream = stream;
  im.name = ipNameFromStr(ipGStrTranslate("THE NAME"));
  im.width = file.width;
  im.height = file.height;
  im.bitsPerComponent = static_cast<uint8_t>(file.type == 1 ? 8 : file.bits);
  if (file.components == 1) ipColourSetGray(&im.colour, 0);
  else if (file.components == 4) ipColourSetCMYK(&im.colour, 0, 0, 0, 0);
  else ipColourSetRGB(&im.colour, 0, 0, 0);
  im.data.bitsPerComponent = im.bitsPerComponent;
  im.data.colour = im.colour;
  for (float& v : im.data.decode) v = -1;
  return image;
}

// The unit square onto the target quad (its points in the unit square's order), so that the
// new picture lies exactly where the anchor lay, turned, mirrored or skewed as it was.
IPMatrix quadMatrix(const KVOQuad& q) {
  return IPMatrix{q.p[3].x - q.p[0].x, q.p[3].y - q.p[0].y, q.p[1].x - q.p[0].x,
                  q.p[1].y - q.p[0].y, q.p[0].x,            q.p[0].y};
}

// The anchor's mask goes over to the new image: its Mask (stream or colour key), else its
// SMask stream.
void carryMask(IPVis* anchor, IPVis* image) {
  IPDict* from = ipImageGetDict(anchor);
  IPDict* to = ipImageGetDict(image);
  if (!from || !to) return;
  for (const char* key : {"Mask", "SMask"}) {
    IPObj* v = ipdm::probeRaw(from, key);
    if (!v || (v->type != IP_REF && v->type != IP_ARRAY && v->type != IP_STREAM)) continue;
    IPObj copy = *v;
    if (copy.type == IP_STREAM) {
      uint32_t ref = ipStreamGetRef(copy.u.stream);
      if (!ref) continue;
      ipObjSetRef(ref, &copy);
    }
    (void)ipdm::put(to, key, &copy);
    return;
  }
}

// Places the new image (its matrix at natural size, w x h) and links it: see ipImageInsertDecoded.
void place(IPPage* page, IPInsertImageInfo* info, IPVis* image, const IPImageFile& file) {
  IPVis* anchor = info->anchor;
  IPImage& im = *image->u.image;
  float w = static_cast<float>(im.width), h = static_cast<float>(im.height);
  if (info->atResolution && file.dpiX > 0 && file.dpiY > 0) {
    w *= 72 / file.dpiX;
    h *= 72 / file.dpiY;
  }
  if (anchor && info->keepAnchor) {
    const KVOQuad* target = info->ownGeometry || !info->storedQuad ? &anchor->quad : info->storedQuad;
    setMatrix(image, quadMatrix(*target));
    image->extGStates = anchor->extGStates;
    image->extGTop = anchor->extGTop;
    image->smaskCTM = anchor->smaskCTM;
    image->opacity = anchor->opacity;
    image->opacityFixed = anchor->opacityFixed;
    image->layer = anchor->layer;
    carryMask(anchor, image);
    linkInPlace(page, anchor, image, info->linkInPlace != 0);
    if (info->resultBox) {
      KVORect a = ipRectNormalised(anchor->bbox), b = ipRectNormalised(image->bbox);
      kvoRectUnionRaw(info->resultBox, &a, &b);
      info->resultBox->left -= 4, info->resultBox->bottom -= 4, info->resultBox->right += 4, info->resultBox->top += 4;
    }
    return;
  }
  KVORect placed;
  int rotation = ipPageGetRotation(page);
  if (anchor) {
    // A picture upright on a turned page is turned back into page space.
    if (rotation % 2) std::swap(w, h);
    KVORect room = ipRectNormalised(anchor->bbox);
    if (!info->ownGeometry && !info->hasTarget)
      if (IPVis* clip = ipVisGetClipPath(anchor)) {
        KVORect c = ipRectNormalised(clip->bbox);
        if (c.left >= room.left && c.right <= room.right && c.bottom >= room.bottom && c.top <= room.top) room = c;
      }
    if (info->hasTarget) room = ipRectNormalised(info->targetRect);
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
  // The unit square onto the placed rectangle; with an anchor on a turned page, the picture
  // (upright as the page is shown) is turned back about the rectangle's centre.
  IPMatrix m = rectMatrix(placed);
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
    ipMatrixConcat(&m, &toTurned, &spin);
  }
  setMatrix(image, m);
  if (anchor) {
    if (!info->keepExtGState && anchor->extGStates) {
      image->extGStates = anchor->extGStates;
      image->extGTop = anchor->extGTop;
      image->smaskCTM = anchor->smaskCTM;
    }
    image->layer = anchor->layer;
    linkInPlace(page, anchor, image, info->linkInPlace != 0);
    if (info->resultBox) {
      KVORect a = ipRectNormalised(anchor->bbox), b = ipRectNormalised(image->bbox);
      kvoRectUnionRaw(info->resultBox, &a, &b);
      info->resultBox->left -= 4, info->resultBox->bottom -= 4, info->resultBox->right += 4, info->resultBox->top += 4;
    }
  } else {
    int code = 0;
    IPVis* last = ipPageGetFirstVisObject(page, &code);
    kvoClearError();
    last = last ? ipVisListGetLast(last) : nullptr;
    ipVisInsertAfter(page, last, image);
    ipPageRecomputeLast(page);
    if (info->resultBox) *info->resultBox = image->bbox;
  }
}

// The decoded file made into an image object and placed.
int insertFile(IPPage* page, IPInsertImageInfo* info, IPImageFile* file) {
  IPDoc* doc = ipPageGetDoc(page);
  int code = 0;
  if (!ipPageGetFirstVisObject(page, &code) && code) return code;
  kvoClearError();
  IPStream* stream = ipImageMakeXObject(doc, file);
  if (!stream) return fail(KVO_ERR_CREATE);
  IPVis* image = makeImage(page, stream, *file);
  if (!image) return fail(KVO_ERR_MEMORY);
  if (int rc = ipImageAddSoftmask(doc, file, image)) return rc;
  place(page, info, image, *file);
  ipFormMarkModified(image);
  info->result = image;
  ipPageSetModified(page);
  return 0;
}

IPPage* recordPage(IPInsertImageInfo* info, bool* fetched) {
  *fetched = false;
  if (info->page) {
    if (ipPageGetDoc(info->page) != info->doc) {
      IP_ERR(KVO_ERR_INVALID_ARG, "ipPageInsertImage: page of another document");
      return nullptr;
    }
    return info->page;
  }
  IPPage* page = ipDocGetPage(info->doc, info->pageNum);
  *fetched = page != nullptr;
  return page;
}

}  // namespace

void ipImageFileGetResolution(const char* path, float* dpiX, float* dpiY) {
  *dpiX = *dpiY = 0;
  FILE* f = path ? kvoFOpen(path, "rb") : nullptr;
  if (!f) {
    kvoClearError();
    return;
  }
  uint8_t head[54] = {0};
  size_t n = fread(head, 1, sizeof head, f);
  if (startsWith(head, n, "\x89PNG\r\n\x1a\n", 8)) {
    pngResolution(f, dpiX, dpiY);
  } else if (startsWith(head, n, "\xff\xd8", 2)) {
    jpegResolution(f, dpiX, dpiY);
  } else if (startsWith(head, n, "BM", 2) && n >= 46) {
    setDpi(static_cast<float>(static_cast<int32_t>(le32(head + 38)) * 0.0254),
           static_cast<float>(static_cast<int32_t>(le32(head + 42)) * 0.0254), dpiX, dpiY);
  } else if (startsWith(head, n, "II*\0", 4) || startsWith(head, n, "MM\0*", 4)) {
    TiffRead inFile = [f](size_t at, uint8_t* into, size_t n) {
      return at <= LONG_MAX && fseek(f, static_cast<long>(at), SEEK_SET) == 0 && fread(into, 1, n, f) == n;
    };
    tiffResolution(inFile, dpiX, dpiY);
  }
  fclose(f);
}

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
  else ipImageFileGetResolution(path, &out->dpiX, &out->dpiY);
  return rc;
}

void ipImageFileFree(IPImageFile* file) {
  if (!file) return;
  if (file->dataPath[0]) unlink(file->dataPath);
  if (file->alphaPath[0]) unlink(file->alphaPath);
  file->dataPath[0] = file->alphaPath[0] = 0;
  free(file->icc);
  file->icc = nullptr;
  file->iccLength = 0;
}

IPStream* ipInsertJPEGFileStream(IPDoc* doc, IPImageFile* file) {
  if (!doc || !file || !file->dataPath[0]) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "ipInsertJPEGFileStream");
    return nullptr;
  }
  int64_t size = kvoFileSize(file->dataPath);
  if (size <= 0 || size > INT32_MAX) {
    IP_ERRF(KVO_ERR_INVALID_IMAGE, "The file: \"%s\" is not a valid/supported format", file->dataPath);
    return nullptr;
  }
  IPStream* stream = ipStreamCreate(doc, ipDocGetArena(doc));
  IPDict* dict = stream ? ipDictCreate(doc) : nullptr;
  IPFeed* feed = dict ? ipFileFeedCreate(file->dataPath, 0, size) : nullptr;
  if (!feed) return nullptr;
  stream->dict = dict;
  ipStreamSetFeed(stream, feed);
  stream->length = size;
  stream->dataOffset = 0;
  IPObj v;
  if (ipdm::putInt(dict, "Length", static_cast<int32_t>(size)) || ipdm::putName(dict, "Filter", "DCTDecode") ||
      ipStreamApplyFilters(stream, ipStreamGetFilter(doc, stream))) {
    ipStreamFreeFeeds(stream);
    return nullptr;
  }
  uint32_t ref = 0;
  if (!ipDocAddObj(doc, ipObjSetStream(stream, &v), &ref)) return nullptr;
  IPObj* stored = ipDocGetObj(doc, ref);
  if (stored && stored->type == IP_STREAM) stream = stored->u.stream;
  // The document holds the copy of the file now.
  ipDocAddTempFile(doc, file->dataPath);
  file->dataPath[0] = 0;
  ipDocSetModified(doc);
  return stream;
}

IPStream* ipInsertPNGFileStream(IPDoc* doc, IPImageFile* file) {
  return doc && file ? deflated(doc, file->dataPath, "ipInsertPNGFileStream") : nullptr;
}

IPStream* ipInsertTIFFAlphaFileStream(IPDoc* doc, IPImageFile* file) {
  return doc && file ? deflated(doc, file->dataPath, "ipInsertTIFFAlphaFileStream") : nullptr;
}

IPStream* ipInsertBMPFileStream(IPDoc* doc, IPImageFile* file) {
  return doc && file ? deflated(doc, file->dataPath, "ipInsertBMPFileStream") : nullptr;
}

int addIccProfieToStreamDict(IPDoc* doc, IPStream* stream, IPImageFile* file) {
  if (!doc || !stream || !file || !file->icc || !file->iccLength) return 0;
  IPStream* profile = ipCompressData(doc, file->icc, file->iccLength, nullptr, nullptr, "addIccProfieToStreamDict");
  if (!profile) return fail(KVO_ERR_CREATE);
  IPDict* pd = ipStreamGetDict(profile);
  if (ipdm::putInt(pd, "N", file->components) || ipdm::putName(pd, "Alternate", colourSpace(file->components)))
    return fail(KVO_ERR_MEMORY);
  IPArray* space = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
  IPObj v;
  if (!space || ipArrayAppend(space, ipObjSetName("ICCBased", &v)) ||
      ipArrayAppend(space, ipObjSetRef(ipStreamGetRef(profile), &v)))
    return fail(KVO_ERR_MEMORY);
  uint32_t ref = 0;
  if (!ipDocAddObj(doc, ipObjSetArray(space, &v), &ref)) return fail(KVO_ERR_MEMORY);
  return ipdm::putRef(ipStreamGetDict(stream), "ColorSpace", ref);
}

uint8_t* ipImageDictGetIccStream(IPDoc* doc, IPDict* dict, uint32_t* size) {
  if (size) *size = 0;
  IPObj* cs = dict ? ipdm::probeQuiet(dict, "ColorSpace") : nullptr;
  if (!cs || cs->type != IP_ARRAY || ipArrayGetCount(cs->u.array) != 2) return nullptr;
  IPObj* family = ipArrayGet(cs->u.array, 0);
  IPObj* profile = ipArrayGet(cs->u.array, 1);
  if (!ipdm::nameIs(family, "ICCBased") || !profile || profile->type != IP_STREAM) {
    kvoClearError();
    return nullptr;
  }
  (void)doc;
  IPStream* s = profile->u.stream;
  if (ipStreamReset(s)) return nullptr;
  constexpr int kChunk = 64 * 1024;
  auto* chunk = static_cast<uint8_t*>(kvoMalloc(kChunk, "ipImageDictGetIccStream loadStreamToBuffer tempBuff"));
  uint8_t* out = nullptr;
  size_t length = 0;
  bool ok = chunk != nullptr;
  kvoClearError();
  while (ok) {
    // The end of the data reads as 0 or -1; a decoder failure records its error.
    int n = ipStreamRead(s, chunk, kChunk);
    if (n <= 0) {
      if (kvoErrorCode()) ok = false;
      break;
    }
    auto* grown = static_cast<uint8_t*>(kvoRealloc(out, length + static_cast<size_t>(n),
                                                    "ipImageDictGetIccStream loadStreamToBuffer buff"));
    if (!grown) {
      ok = false;
      break;
    }
    out = grown;
    memcpy(out + length, chunk, static_cast<size_t>(n));
    length += static_cast<size_t>(n);
  }
  free(chunk);
  ipStreamCloseFeeds(s);
  if (!ok || !length || length > UINT32_MAX) {
    free(out);
    return nullptr;
  }
  if (size) *size = static_cast<uint32_t>(length);
  return out;
}

IPStream* ipImageMakeXObject(IPDoc* doc, IPImageFile* file) {
  if (!doc || !file || !file->dataPath[0]) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "arguments missing for ipImageMakeXObject");
    return nullptr;
  }
  IPStream* image = nullptr;
  switch (file->type) {
    case 1: image = ipInsertJPEGFileStream(doc, file); break;
    case 16: image = ipInsertPNGFileStream(doc, file); break;
    case 4: image = ipInsertTIFFAlphaFileStream(doc, file); break;
    case 32: image = ipInsertBMPFileStream(doc, file); break;
    default: IP_ERR(KVO_ERR_INVALID_IMAGE, "Invalid image data"); return nullptr;
  }
  if (!image || describe(doc, image, file)) return nullptr;
  if (file->type == 4 && addIccProfieToStreamDict(doc, image, file)) return nullptr;
  return image;
}

int ipImageAddSoftmask(IPDoc* doc, IPImageFile* file, IPVis* image) {
  if (!doc || !file || !file->alphaPath[0]) return 0;
  IPDict* d = ipImageGetDict(image);
  if (!d) return fail(KVO_ERR_INVALID_IMAGE);
  IPStream* mask = deflated(doc, file->alphaPath, "ipImageAddSoftmask");
  if (!mask) return fail(KVO_ERR_CREATE);
  IPDict* md = ipStreamGetDict(mask);
  if (ipdm::putName(md, "Type", "XObject") || ipdm::putName(md, "Subtype", "Image") ||
      ipdm::putName(md, "ColorSpace", "DeviceGray") || ipdm::putInt(md, "Width", file->width) ||
      ipdm::putInt(md, "Height", file->height) || ipdm::putInt(md, "BitsPerComponent", 8))
    return fail(KVO_ERR_MEMORY);
  return ipdm::putRef(d, "SMask", ipStreamGetRef(mask));
}

int ipImageInsertTiff(IPInsertImageInfo* info) {
  if (!info || !info->doc || !info->path) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "ipImageInsertTiff");
    return KVO_ERR_MISSING_ARGS;
  }
  IPImageFile file{};
  if (int rc = ipImageFileOpen(info->path, &file)) return rc;
  int rc = 0;
  if (file.type != 4) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "ipImageInsertTiff");
    rc = KVO_ERR_TYPE_CHECK;
  } else {
    bool fetched = false;
    IPPage* page = recordPage(info, &fetched);
    rc = page ? insertFile(page, info, &file) : fail(KVO_ERR_NO_SUCH_OBJECT);
    if (fetched) ipPageRelease(page);
  }
  ipImageFileFree(&file);
  return rc;
}

int ipImageInsertDecoded(IPInsertImageInfo* info, IPImageFile* file) {
  if (!info || !info->doc || !file) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "ipImageInsertDecoded");
    return KVO_ERR_MISSING_ARGS;
  }
  bool direct = file->bits == 8 && (file->photometric == 1 || file->photometric == 2 || file->photometric == 5);
  if (file->type == 4 && !file->hasAlpha && !direct) return ipImageInsertTiff(info);
  bool fetched = false;
  IPPage* page = recordPage(info, &fetched);
  if (!page) return fail(KVO_ERR_NO_SUCH_OBJECT);
  int rc = insertFile(page, info, file);
  if (fetched) ipPageRelease(page);
  return rc;
}

int ipInsertImageFile(IPInsertImageInfo* info) {
  if (!info || !info->doc || !info->path) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "arguments missing for ipInsertImageFile");
    return KVO_ERR_MISSING_ARGS;
  }
  IPImageFile file{};
  if (int rc = ipImageFileOpen(info->path, &file)) return rc;
  info->result = nullptr;
  int rc = ipImageInsertDecoded(info, &file);
  ipImageFileFree(&file);
  if (rc || !info->result) return rc;
  IPSelect* select = ipDocGetSelect(info->doc);
  if (!select) return 0;
  if (!info->noUndo) {
    int32_t pageIndex = info->page ? info->page->index : info->pageNum;
    int saved = ipSelectUndoSaveInsertImage(select, pageIndex, info->result, info->linkInPlace ? nullptr : info->anchor);
    if (saved && saved != KVO_ERR_NOT_AVAILABLE) return saved;
    kvoClearError();
  }
  if (info->anchor) ipSelectReplaceObject(info->doc, info->anchor, info->result);
  return 0;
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
  bool fetched = false;
  IPPage* page = recordPage(info, &fetched);
  if (!page) return fail(KVO_ERR_NO_SUCH_OBJECT);
  IPPage* held = info->page;
  info->page = page;
  info->result = nullptr;
  int rc = ipInsertImageFile(info);
  info->page = held;
  if (fetched) ipPageRelease(page);
  return rc;
}

int ipImageReplaceSamples(IPPage* page, const char* path, IPVis* image, IPVis** result) {
  if (result) *result = nullptr;
  if (!page || !path || !image || image->type != IP_VIS_IMAGE) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "ipImageReplaceSamples");
    return KVO_ERR_MISSING_ARGS;
  }
  IPImageFile file{};
  if (int rc = ipImageFileOpen(path, &file)) return rc;
  // The same proportions: w1 x h2 equals w2 x h1.
  int64_t a = static_cast<int64_t>(file.width) * image->u.image->height;
  int64_t b = static_cast<int64_t>(image->u.image->width) * file.height;
  if (a != b) {
    ipImageFileFree(&file);
    IP_ERR(KVO_ERR_MISMATCH, "Image dimensions are not the same");
    return KVO_ERR_MISMATCH;
  }
  IPDoc* doc = ipPageGetDoc(page);
  IPStream* stream = ipImageMakeXObject(doc, &file);
  IPVis* copy = stream ? ipVisCopy(page, nullptr, image, 0, 0) : nullptr;
  int rc = copy ? 0 : fail(KVO_ERR_CREATE);
  if (!rc) {
    IPVis* fresh = makeImage(page, stream, file);
    if (!fresh) {
      rc = fail(KVO_ERR_MEMORY);
    } else {
      // The copy keeps the old object's header (place, quad, state); the payload is new.
      IPMatrix m = image->u.image->matrix;
      *copy->u.image = *fresh->u.image;
      copy->u.image->matrix = m;
      rc = ipImageAddSoftmask(doc, &file, copy);
    }
  }
  ipImageFileFree(&file);
  if (rc) return rc;
  ipVisFlattenForms(page, image);
  linkInPlace(page, image, copy, false);
  ipFormMarkModified(copy);
  ipPageSetModified(page);
  if (result) *result = copy;
  return 0;
}

int ipDocPlaceImageOnFirstPage(IPDoc* doc, const char* path) {
  if (!doc || !path) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "ipDocPlaceImageOnFirstPage");
    return KVO_ERR_MISSING_ARGS;
  }
  IPPage* page = ipDocGetPage(doc, 0);
  if (!page) return fail(KVO_ERR_NO_SUCH_OBJECT);
  KVORect crop;
  ipPageGetCropBox(page, &crop);
  IPInsertImageInfo info{};
  info.doc = doc;
  info.page = page;
  info.path = path;
  info.clipRect = &crop;
  info.targetRect = crop;
  info.hasTarget = 1;
  info.fitMode = IP_IMAGE_FIT_NATURAL;
  info.atResolution = 1;  // the page is the picture's size as scanned or drawn
  info.noUndo = 1;
  int rc = ipInsertImageFile(&info);
  if (!rc && info.result) {
    KVORect box = ipRectNormalised(info.result->bbox);
    rc = ipPageSetBoxes(page, &box, 1);
  }
  ipPageRelease(page);
  return rc;
}

int ipImageFileToPDF(const char* imagePath, const char* templatePath, const char* outputPath) {
  if (!imagePath || !templatePath || !outputPath) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "ipImageFileToPDF");
    return KVO_ERR_MISSING_ARGS;
  }
  IPDoc* doc = ipDocOpen(templatePath);
  if (!doc) return fail(KVO_ERR_OPEN);
  int rc = ipDocPlaceImageOnFirstPage(doc, imagePath);
  if (!rc) rc = ipDocSave(outputPath, doc, 0, 0, 0, 0, 0);
  ipDocFree(doc);
  return rc;
}
