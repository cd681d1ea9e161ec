// Page placement. The form import reuses the copied source page's content stream (a Contents
// array is joined into one new stream once) as the form XObject, so the target's old content
// is never rewritten: it is only bracketed by two small new streams. Placing content moves the
// source page's top-level display list into the target (or, in copy mode, wraps it into a form
// group drawing a form shared by every page with the same CropBox and rotation), transforms it
// by the placement matrix and groups it.
#include "ipd/ipplacepage.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "ipd/ipcompress.h"
#include "ipd/ipcontentwriter.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipform.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgstate.h"
#include "ipd/ipgroup.h"
#include "ipd/ipguides.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipselect.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "ipd/ipvisualtransform.h"

namespace {

int fail(int fallback) { return ipdm::errOr(fallback); }

bool rectEmpty(const KVORect& r) { return r.right - r.left == 0 || r.top - r.bottom == 0; }

KVORect transformed(const IPMatrix& m, const KVORect& r) {
  KVORect out;
  ipMatrixTransformRect(&out, &m, &r);
  return ipRectNormalised(out);
}

// The page's box of the given kind (0 CropBox, 2 BleedBox, 3 TrimBox, else MediaBox).
KVORect pageBox(const IPPage* page, int32_t kind) {
  KVORect r;
  switch (kind) {
    case IP_PLACE_BOX_CROP: ipPageGetCropBox(page, &r); break;
    case IP_PLACE_BOX_BLEED: ipPageGetBleedBox(page, &r); break;
    case IP_PLACE_BOX_TRIM: ipPageGetTrimBox(page, &r); break;
    default: ipPageGetMediaBox(page, &r); break;
  }
  return ipRectNormalised(r);
}

// Centred and unscaled in t.
void centreUnscaled(IPMatrix* m, const KVORect& s, const KVORect& t, float ws, float hs, float wt, float ht) {
  m->a = m->d = 1;
  m->e = (wt - ws) * 0.5f - s.left + t.left;
  m->f = (ht - hs) * 0.5f - s.bottom + t.bottom;
}

}  // namespace

// ---- geometry ----

int ipPlacePageMatrix(IPMatrix* out, const IPPage* page, const KVORect* target, const KVORect* source, uint8_t kind,
                      PlacePageInfo* info) {
  ipMatrixSetIdentity(out);
  KVORect t{};
  if (target) t = *target;
  // No target rectangle at all means the page's CropBox for every kind (an as-is placement
  // would otherwise match the source's top-left corner with the origin, off the page).
  if ((!target || (rectEmpty(t) && kind != IP_PLACE_AS_IS)) && page) ipPageGetCropBox(page, &t);
  KVORect s = source ? ipRectNormalised(*source) : KVORect{};
  float ht = t.top - t.bottom, wt = t.right - t.left;
  float hs = s.top - s.bottom, ws = s.right - s.left;
  if (ht == 0 && ws != 0) ht = wt * hs / ws;
  if (wt == 0 && hs != 0) wt = ht * ws / hs;
  float sx = ws != 0 ? wt / ws : 1, sy = hs != 0 ? ht / hs : 1;
  bool noEnlarge = info && info->noEnlarge && !info->copyMode && !info->trimToContent;
  if (noEnlarge && sx > 1.0f && sy > 1.0f) {
    info->kind = IP_PLACE_NO_ENLARGE;
    centreUnscaled(out, s, t, ws, hs, wt, ht);
    return 0;
  }
  int32_t alignH = info ? info->alignH : 0, alignV = info ? info->alignV : 0;
  switch (kind) {
    case IP_PLACE_FIT:
      if (sy > sx) {
        out->a = out->d = sx;
        out->e = t.left - s.left * sx;
        if (alignV == 0 || alignV == 'C' || alignV == 'M') out->f = (ht - sx * hs) * 0.5f - s.bottom * sx + t.bottom;
        else if (alignV == 'B') out->f = t.bottom - s.bottom * sx;
        else if (alignV == 'T') out->f = ht - sx * hs - s.bottom * sx + t.bottom;
        else out->f = 0;
      } else {
        out->a = out->d = sy;
        out->f = t.bottom - s.bottom * sy;
        if (alignH == 0 || alignH == 'C' || alignH == 'M') out->e = (wt - sy * ws) * 0.5f - s.left * sy + t.left;
        else if (alignH == 'L') out->e = t.left - s.left * sy;
        else if (alignH == 'R') out->e = wt - sy * ws - s.left * sy + t.left;
        else out->e = 0;
      }
      break;
    case IP_PLACE_FILL:
      if (sx > sy) {
        out->a = out->d = sx;
        out->e = t.left - s.left * sx;
        out->f = t.bottom - ((sx * hs - ht) * 0.5f + s.bottom * sx);
      } else {
        out->a = out->d = sy;
        out->f = t.bottom - s.bottom * sy;
        out->e = t.left - ((sy * ws - wt) * 0.5f + s.left * sy);
      }
      break;
    case IP_PLACE_STRETCH:
      out->a = sx;
      out->d = sy;
      out->e = t.left - s.left * sx;
      out->f = t.bottom - s.bottom * sy;
      break;
    default:
      if (info && info->noEnlarge && !info->copyMode && !info->trimToContent) {
        centreUnscaled(out, s, t, ws, hs, wt, ht);
      } else {
        out->e = t.left - s.left;
        out->f = t.top - s.top;
      }
      break;
  }
  return 0;
}

void ipPlaceFitRect(KVORect* out, const KVORect* source, const KVORect* target) {
  KVORect s = ipRectNormalised(*source), t = ipRectNormalised(*target);
  float ws = s.right - s.left, hs = s.top - s.bottom, wt = t.right - t.left, ht = t.top - t.bottom;
  float w = ws, h = hs;
  bool inside = s.left >= t.left && s.right <= t.right && s.bottom >= t.bottom && s.top <= t.top;
  if (!inside && ws > 0 && hs > 0) {
    float scale = wt / ws < ht / hs ? wt / ws : ht / hs;
    w = ws * scale;
    h = hs * scale;
  }
  out->left = t.left + (wt - w) * 0.5f;
  out->bottom = t.bottom + (ht - h) * 0.5f;
  out->right = out->left + w;
  out->top = out->bottom + h;
}

void ipPlaceRotationMatrix(const KVORect* box, int32_t angle, IPMatrix* out) {
  ipMatrixSetIdentity(out);
  float w = box->right - box->left, h = box->top - box->bottom;
  IPMatrix turn{}, back;
  switch (angle) {
    case 90: turn = {0, -1, 1, 0, 0, 0}; ipMatrixSetTranslation(&back, h / 2, w / 2); break;
    case 180: turn = {-1, 0, 0, -1, 0, 0}; ipMatrixSetTranslation(&back, w / 2, h / 2); break;
    case 270: turn = {0, 1, -1, 0, 0, 0}; ipMatrixSetTranslation(&back, h / 2, w / 2); break;
    default: return;
  }
  IPMatrix toCentre;
  ipMatrixSetTranslation(&toCentre, -w / 2, -h / 2);
  ipMatrixConcat(out, &toCentre, &turn);
  ipMatrixConcat(out, out, &back);
}

int ipPlaceWatermarkCacheValid(PlacePageInfo* info, const KVORect* cropBox, const QuadSpace* space) {
  if (!info || !cropBox || rectEmpty(info->cacheCrop)) return 1;
  int32_t rotation = space ? space->rotation : 0;
  const KVORect& c = info->cacheCrop;
  if (c.left != cropBox->left || c.right != cropBox->right || c.top != cropBox->top || c.bottom != cropBox->bottom ||
      info->cacheRotation != rotation)
    return 1;
  info->cacheCrop = *cropBox;
  info->cacheRotation = rotation;
  return 0;
}

// ---- form import ----

int ipPlaceFormMatrix(IPMatrix* out, PlacePageInfo* info, IPPage* target, IPPage* source) {
  if (info->targetRect) *info->targetRect = ipRectNormalised(*info->targetRect);
  KVORect b = pageBox(source, info->sourceBox == IP_PLACE_BOX_CONTENT ? IP_PLACE_BOX_MEDIA : info->sourceBox);
  info->placedRect = b;
  IPMatrix r;
  ipPageGetRotationMatrix(source, &r);
  if (!ipMatrixIsIdentity(&r)) b = transformed(r, b);
  if (info->rotation == 90 || info->rotation == 180 || info->rotation == 270) {
    IPMatrix q;
    ipPlaceRotationMatrix(&b, info->rotation, &q);
    b = transformed(q, b);
    ipMatrixConcat(&r, &r, &q);
  }
  IPMatrix toTarget, u;
  ipPageGetRotationMatrix(target, &toTarget);
  if (calcInverseMatrix(&u, &toTarget)) ipMatrixSetIdentity(&u);
  if (!ipMatrixIsIdentity(&u)) b = transformed(u, b);
  IPMatrix p;
  ipPlacePageMatrix(&p, source, info->targetRect, &b, info->kind, info);
  ipMatrixConcat(out, &r, &u);
  ipMatrixConcat(out, out, &p);
  info->placedRect = transformed(p, b);
  return 0;
}

uint8_t* loadStreamToBuffer(IPStream* stream, int64_t* length) {
  if (length) *length = 0;
  if (!stream) {
    fail(KVO_ERR_TYPE_CHECK);
    return nullptr;
  }
  if (int rc = ipStreamReset(stream)) {
    kvoSetError(__FILE__, __LINE__, rc, "loadStreamToBuffer: %s", "cannot read the stream");
    return nullptr;
  }
  size_t capacity = 65536, used = 0;
  uint8_t* buffer = static_cast<uint8_t*>(kvoMalloc(capacity + 1, "loadStreamToBuffer buff"));
  if (!buffer) return nullptr;
  for (;;) {
    if (used == capacity) {
      size_t bigger = capacity * 2;
      uint8_t* grown = static_cast<uint8_t*>(kvoRealloc(buffer, bigger + 1, "loadStreamToBuffer buff"));
      if (!grown) {
        free(buffer);
        return nullptr;
      }
      buffer = grown;
      capacity = bigger;
    }
    size_t want = capacity - used < 65536 ? capacity - used : 65536;
    // The end of the data reads as 0 or -1; a decoder failure records its error.
    int before = kvoErrorCode();
    int n = ipStreamRead(stream, buffer + used, static_cast<int>(want));
    if (n <= 0 && !before && kvoErrorCode()) {
      ipStreamCloseFeeds(stream);
      free(buffer);
      return nullptr;
    }
    if (n <= 0) break;
    used += static_cast<size_t>(n);
  }
  ipStreamCloseFeeds(stream);
  buffer[used] = '\n';
  if (length) *length = static_cast<int64_t>(used + 1);
  return buffer;
}

namespace {

// Where placed content goes (defined with the content placement below).
void placementOf(IPPage* target, IPPage* source, PlacePageInfo* info, KVORect* boxOut, IPMatrix* preOut,
                 IPMatrix* mOut, KVORect* placedOut);

// A new indirect Flate stream of the document holding the bytes (kept in memory: a run over
// the pages makes two for each). Null with the error.
IPStream* streamOfText(IPDoc* doc, const std::string& text, const char* caller) {
  IPStream* s = ipCompressData(doc, text.data(), text.size(), nullptr, nullptr, caller);
  if (!s) fail(KVO_ERR_CREATE);
  return s;
}

// The stream a Contents element names; 12 "Contents array must contain streams" otherwise.
IPStream* contentsElement(IPArray* contents, int32_t i) {
  IPObj* v = ipArrayGet(contents, i);
  if (!v || v->type != IP_STREAM) {
    IP_ERR(KVO_ERR_SYNTAX, "Contents array must contain streams");
    return nullptr;
  }
  return v->u.stream;
}

// "KestuForm" and one more than the highest number that follows it among the XObject names.
std::string nextFormName(IPPage* target) {
  long highest = 0;
  IPDict* res = ipPageGetResources(target);
  IPDict* xobjects = res ? ipdm::probeQuietDict(res, "XObject") : nullptr;
  if (xobjects) {
    for (IPDictEntry* e = ipDictFirstEntry(xobjects); e; e = ipDictNextEntry(e)) {
      const char* key = e->key;
      if (!key || strncmp(key, "KestuForm", 9) != 0) continue;
      const char* digits = key + 9;
      if (*digits < '0' || *digits > '9') continue;
      char* end = nullptr;
      long n = strtol(digits, &end, 10);
      if (*end == 0 && n > highest && n < 1000000000) highest = n;
    }
  }
  return "KestuForm" + std::to_string(highest + 1);
}

// Puts the stream under the name in the page's XObject resources. 0 or the error.
int putXObject(IPPage* page, const char* name, IPStream* stream) {
  IPDict* res = ipPageGetResources(page);
  if (!res) return fail(KVO_ERR_NO_SUCH_OBJECT);
  IPDict* xobjects = ipdm::probeQuietDict(res, "XObject");
  if (!xobjects) {
    IPDict* fresh = ipDictCreate(page->doc);
    if (!fresh || ipdm::putDict(res, "XObject", fresh)) return fail(KVO_ERR_MEMORY);
    xobjects = ipdm::probeQuietDict(res, "XObject");
    if (!xobjects) return fail(KVO_ERR_MEMORY);
  }
  if (int rc = ipdm::putRef(xobjects, name, ipStreamGetRef(stream))) return rc;
  return ipPageStoreResources(page);
}

std::string num(float v) { return kvoFloatToStr(v); }

// The closed rectangle path through (left, bottom), (left, top), (right, top), (right, bottom).
std::string rectPath(const KVORect& r) {
  return num(r.left) + " " + num(r.bottom) + " m\n" + num(r.left) + " " + num(r.top) + " l\n" + num(r.right) + " " +
         num(r.top) + " l\n" + num(r.right) + " " + num(r.bottom) + " l\n" + num(r.left) + " " + num(r.bottom) +
         " l\nh\n";
}

bool differs(float a, float b) { return std::fabs(a - b) >= 0.0005f; }

}  // namespace

IPStream* placePageCombineContentsArray(IPArray* contents, PlacePageInfo* info, IPPage*) {
  IPDoc* doc = info ? info->targetDoc : nullptr;
  if (!contents || !doc) {
    fail(KVO_ERR_TYPE_CHECK);
    return nullptr;
  }
  char path[KVO_PATH_SIZE];
  if (kvoTmpNameExt(path, sizeof path, ".txt")) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_OPEN, "placePageCombineContentsArray: %s", strerror(errno));
    return nullptr;
  }
  FILE* f = fopen(path, "wb");
  if (!f) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_OPEN, "placePageCombineContentsArray: %s", strerror(errno));
    unlink(path);
    return nullptr;
  }
  int rc = 0;
  for (int32_t i = 0; i < ipArrayGetCount(contents) && !rc; i++) {
    IPStream* s = contentsElement(contents, i);
    if (!s) {
      rc = KVO_ERR_SYNTAX;
      break;
    }
    int64_t n = 0;
    uint8_t* data = loadStreamToBuffer(s, &n);
    if (!data) {
      rc = fail(KVO_ERR_READ);
      break;
    }
    if (fwrite(data, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) rc = KVO_ERR_WRITE;
    free(data);
  }
  if (fclose(f) && !rc) rc = KVO_ERR_WRITE;
  if (rc) {
    if (rc == KVO_ERR_WRITE) KVO_SET_ERROR(KVO_ERR_WRITE, "placePageCombineContentsArray: %s", strerror(errno));
    unlink(path);
    return nullptr;
  }
  IPStream* combined = _compressFile(doc, path, nullptr, "placePageCombineContentsArray");
  if (!combined) fail(KVO_ERR_CREATE);
  return combined;
}

int plagePageCreateContentsStream(PlacePageInfo* info, IPPage* target, const char* formName, const IPMatrix* m) {
  IPDoc* doc = target->doc;
  // In front: the page's content is wrapped in q ... Q before the form is drawn; behind
  // (atBack): the form's drawing comes first, in a q ... Q of its own.
  const bool behind = info->atBack != 0;
  IPStream* a = behind ? nullptr : streamOfText(doc, "q\n", "plagePageCreateContentsStream");
  if (!a && !behind) return fail(KVO_ERR_OPEN);
  std::string text = behind ? "" : "Q\n";
  bool clip = !rectEmpty(info->clipRect);
  if (clip) text += "q\n" + rectPath(info->clipRect) + "W*\nn\n";
  text += std::string("q\n") + kvoFloatToStrExact(m->a) + " " + num(m->b) + " " + num(m->c) + " " +
          kvoFloatToStrExact(m->d) + " " + num(m->e) + " " + num(m->f) + " cm";
  if (differs(info->opacity, 1) && differs(info->opacity, 0)) {
    IPDict* gs = ipDocNewDictObj(doc);
    if (!gs || ipdm::putName(gs, "Type", "ExtGState") || ipdm::putReal(gs, "CA", info->opacity) ||
        ipdm::putReal(gs, "ca", info->opacity))
      return fail(KVO_ERR_MEMORY);
    const char* gsName = ipPageResourceNameForRef(target, doc, ipRefObjNum(ipDictGetRef(gs)), "ExtGState");
    if (!gsName) return fail(KVO_ERR_MEMORY);
    // Written into the page's Resources now: the page's objects, which would, are not read.
    if (int rc = ipPageStoreResources(target)) return rc;
    char formatted[3 * 255 + 2];
    text += std::string("\n") + ipFormatName(ipNameFromStr(gsName), formatted) + " gs";
  }
  char nameText[3 * 255 + 2];
  ipFormatName(ipNameFromStr(formName), nameText);
  text += std::string("\nq\n") + nameText + " Do\nQ\nQ\n";
  if (info->border)
    text += "q\n0 G\n" + num(info->borderWidth) + " w\n" + rectPath(info->placedRect) + "S\nQ\n";
  if (clip) text += "Q\n";
  IPStream* b = streamOfText(doc, text, "plagePageCreateContentsStream");
  if (!b) return fail(KVO_ERR_OPEN);

  IPArray* list = ipArrayCreateInPool(doc, 0, ipDocGetObjArena(doc));
  if (!list) return fail(KVO_ERR_MEMORY);
  IPObj ra, rb;
  ipObjSetRef(ipStreamGetRef(b), &rb);
  if (behind) {
    if (ipArrayAppend(list, &rb)) return fail(KVO_ERR_MEMORY);
  } else {
    ipObjSetRef(ipStreamGetRef(a), &ra);
    if (ipArrayAppend(list, &ra)) return fail(KVO_ERR_MEMORY);
  }
  IPObj* raw = ipdm::probeRaw(target->dict, "Contents");
  IPObj* old = ipdm::probe(target->dict, "Contents");
  if (old && old->type == IP_ARRAY) {
    for (int32_t i = 0; i < ipArrayGetCount(old->u.array); i++)
      if (ipArrayAppend(list, ipArrayGetRaw(old->u.array, i))) return fail(KVO_ERR_MEMORY);
  } else if (old && old->type == IP_STREAM) {
    IPObj* length = ipdm::probe(ipStreamGetDict(old->u.stream), "Length");
    float n = 1;
    if (!length || !ipdm::number(length, &n) || n != 0)
      if (ipArrayAppend(list, raw)) return fail(KVO_ERR_MEMORY);
  }
  kvoClearError();
  if (!behind && ipArrayAppend(list, &rb)) return fail(KVO_ERR_MEMORY);
  if (int rc = ipdm::putArray(target->dict, "Contents", list)) return rc;
  // The page's own content is untouched: only the document changed.
  ipDocSetModified(doc);
  return 0;
}

int ipPlaceMakeFormXObject(PlacePageInfo* info, IPPage* target, IPPage* source, IPStream* content,
                           const IPMatrix* matrix) {
  IPDict* d = ipStreamGetDict(content);
  IPObj* box = ipdm::probeRaw(source->dict, "CropBox");
  if (!box) box = ipdm::probeRaw(source->dict, "MediaBox");
  if (!d || !box) return fail(KVO_ERR_MISSING_KEY);
  IPObj identity[6];
  IPArray* m = ipArrayCreateInPool(target->doc, 0, ipDocGetObjArena(target->doc));
  if (!m) return fail(KVO_ERR_MEMORY);
  for (int i = 0; i < 6; i++)
    if (ipArrayAppend(m, ipObjSetReal(i == 0 || i == 3 ? 1.0f : 0.0f, &identity[i]))) return fail(KVO_ERR_MEMORY);
  if (ipdm::putName(d, "Type", "XObject") || ipdm::putName(d, "Subtype", "Form") || ipdm::put(d, "BBox", box) ||
      ipdm::putArray(d, "Matrix", m))
    return fail(KVO_ERR_MEMORY);
  if (IPObj* res = ipdm::probeRaw(source->dict, "Resources"))
    if (int rc = ipdm::put(d, "Resources", res)) return rc;
  if (info->header && ipdm::putName(d, "KestuHeader", "HeaderMain")) return fail(KVO_ERR_MEMORY);
  // A watermark's form is marked, and drawn by the next pages of the run through their own
  // matrices.
  if (info->copyMode) {
    if (ipdm::putName(d, "KestuWatermark", "KestuWatermark")) return fail(KVO_ERR_MEMORY);
    info->importedForm = content;
  }
  std::string name = info->formName && *info->formName ? info->formName : nextFormName(target);
  if (int rc = putXObject(target, name.c_str(), content)) return rc;
  return plagePageCreateContentsStream(info, target, name.c_str(), matrix);
}

int ipPageImportAsForm(PlacePageInfo* info) {
  if (!info || !info->targetDoc || (!info->sourcePath && !info->sourceDoc)) return fail(KVO_ERR_TYPE_CHECK);
  IPPage* target = ipDocGetPage(info->targetDoc, info->targetIndex);
  if (!target) return fail(KVO_ERR_NO_SUCH_OBJECT);
  IPPage* source = nullptr;
  if (info->copyMode && info->sourcePage) {
    // A watermark run brings its source page in once.
    source = info->sourcePage;
  } else if (info->sourcePath) {
    source = ipDocOpenSourceDoc(info->targetDoc, info->sourcePath, info->sourceIndex, info->copyMode ? 1 : 0);
    if (source && info->copyMode) info->sourcePage = source;
    if (!source) {
      kvoClearError();
      kvoSetError(__FILE__, __LINE__, KVO_ERR_OPEN, "Cannot open %s", info->sourcePath);
    }
  } else {
    source = ipDocCopyPage(info->targetDoc, info->sourceDoc, info->sourceIndex, 0);
    if (source && ipDocAddPageToRelease(info->targetDoc, source)) source = nullptr;
  }
  int rc = 0;
  if (!source) {
    rc = fail(KVO_ERR_OPEN);
  } else {
    IPMatrix m;
    if (info->copyMode) {
      // A watermark lands where placing its content would put it (a fitted one sized by its
      // content's box).
      rc = ipPageParse(source);
      KVORect box, placed;
      IPMatrix pre, onto;
      if (!rc) {
        placementOf(target, source, info, &box, &pre, &onto, &placed);
        ipMatrixConcat(&m, &pre, &onto);
        info->placedRect = placed;
      }
    } else {
      ipPlaceFormMatrix(&m, info, target, source);
    }
    IPObj* contents = info->copyMode && info->importedForm ? nullptr : ipdm::probe(source->dict, "Contents");
    IPStream* stream = nullptr;
    if (rc) {
      kvoClearError();
      kvoSetError(__FILE__, __LINE__, rc, "Cannot read the page of %s", info->sourcePath ? info->sourcePath : "");
    } else if (info->copyMode && info->importedForm) {
      std::string name = nextFormName(target);
      rc = putXObject(target, name.c_str(), info->importedForm);
      if (!rc) rc = plagePageCreateContentsStream(info, target, name.c_str(), &m);
    } else if (!contents || contents->type == IP_NULL) {
      kvoClearError();
    } else if (contents->type == IP_STREAM) {
      stream = contents->u.stream;
    } else if (contents->type == IP_ARRAY && ipArrayGetCount(contents->u.array) == 1) {
      stream = contentsElement(contents->u.array, 0);
      if (!stream) rc = KVO_ERR_SYNTAX;
    } else if (contents->type == IP_ARRAY) {
      stream = placePageCombineContentsArray(contents->u.array, info, source);
      if (!stream) rc = fail(KVO_ERR_CREATE);
    } else {
      rc = fail(KVO_ERR_TYPE_CHECK);
    }
    if (!rc && stream) rc = ipPlaceMakeFormXObject(info, target, source, stream, &m);
  }
  ipPageRelease(target);
  return rc;
}

void ipDocFreePlaceList(IPDoc* doc) {
  if (!doc) return;
  auto* p = static_cast<PlacePageInfo*>(doc->placeList);
  while (p) {
    PlacePageInfo* next = p->next;
    free(p);
    p = next;
  }
  doc->placeList = nullptr;
}

// ---- placing content ----

namespace {

// The top-level run of the page's display list (first .. its last top-level object).
IPVis* lastTopLevel(IPPage* page) {
  IPVis* v = page->first;
  while (v && v->next) v = v->next;
  return v;
}

// The box the objects from first on cover within clip (seen through their clip paths, stroked
// paths grown by half their line width), cut to clip; empty for none.
KVORect contentBox(IPPage* page, IPVis* first, const KVORect& clip) {
  KVORect box{0, 0, 0, 0}, cut{0, 0, 0, 0};
  ipPageGetObjectsBBox(page, first, nullptr, &box, &clip, 1, 1);
  if (kvoRectIsEmpty(&box)) return box;
  kvoRectNormalise(&box);
  kvoRectIntersection(&cut, &box, &clip);
  return cut;
}

// The tile cell of the source box's size on the grid through (tileX, tileY) (its top-left
// corner) that holds the CropBox's lower-left corner.
KVORect tileCell(const PlacePageInfo* info, const KVORect& s, const KVORect& crop) {
  float w = s.right - s.left, h = s.top - s.bottom;
  KVORect cell{};
  if (w <= 0 || h <= 0) return cell;
  double kx = std::floor((crop.left - info->tileX) / w);
  double ky = std::floor((crop.bottom - (info->tileY - h)) / h);
  cell.left = static_cast<float>(info->tileX + kx * w);
  cell.right = cell.left + w;
  cell.bottom = static_cast<float>(info->tileY - h + ky * h);
  cell.top = cell.bottom + h;
  return cell;
}

// Text objects inside the group leave their text lines (a form holds no text layout).
void detachTextLines(IPVis* group) {
  for (IPVis* v = group->child; v; v = ipVisNextInOrder(v)) {
    if (!ipVisHasAncestor(v, group)) break;
    if (v->type != IP_VIS_TEXT) continue;
    v->line = nullptr;
    v->u.text.continuation = nullptr;
  }
}

// Whether a lies inside b, up to half a point.
bool insideLoosely(const KVORect& a, const KVORect& b) {
  const float tol = 0.5f;
  return a.left >= b.left - tol && a.right <= b.right + tol && a.bottom >= b.bottom - tol && a.top <= b.top + tol;
}

}  // namespace

int ipPlaceMarkPatternPaths(IPPage* page, IPVis* first) {
  if (!page || ipPageGetRenderCopy(page) != 1) return 0;
  for (IPVis* v = first; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_PATH) continue;
    bool pattern = v->fill.kind == IP_COLOUR_PATTERN || v->fill.kind == IP_COLOUR_SHADE ||
                   v->stroke.kind == IP_COLOUR_PATTERN || v->stroke.kind == IP_COLOUR_SHADE;
    if (pattern) v->flags |= IP_VIS_MARK;
  }
  return 0;
}

namespace {

// Steps 1-3 and 5-6 of placing content (the source parsed): the source box in the target's
// unrotated space, the turn pre into it, the matrix m onto the target and the rectangle placed
// it covers there.
void placementOf(IPPage* target, IPPage* source, PlacePageInfo* info, KVORect* boxOut, IPMatrix* preOut,
                 IPMatrix* mOut, KVORect* placedOut) {
  const bool copy = info->copyMode != 0;
  KVORect box;
  if (info->sourceBox == IP_PLACE_BOX_CONTENT) {
    ipPageGetContentBBoxInCrop(source, &box);
    box = ipRectNormalised(box);
  } else {
    box = pageBox(source, info->sourceBox);
  }
  // 2. Trimmed to the content within the CropBox (clipped to it further on); a watermark that
  // fits takes the content's box without a clip.
  KVORect sourceCrop;
  ipPageGetCropBox(source, &sourceCrop);
  sourceCrop = ipRectNormalised(sourceCrop);
  if (info->trimToContent || (copy && info->kind == IP_PLACE_FIT)) {
    KVORect content = contentBox(source, source->first, sourceCrop);
    if (!kvoRectIsEmpty(&content)) box = content;
  }
  // 3. Into the source's displayed orientation, then the target's unrotated space.
  IPMatrix pre;
  ipPageGetRotationMatrix(source, &pre);
  IPMatrix toTarget, inverse;
  ipPageGetRotationMatrix(target, &toTarget);
  if (!calcInverseMatrix(&inverse, &toTarget)) ipMatrixConcat(&pre, &pre, &inverse);
  kvoClearError();
  if (!ipMatrixIsIdentity(&pre)) box = transformed(pre, box);
  // 5. The tile cell.
  KVORect crop;
  ipPageGetCropBox(target, &crop);
  crop = ipRectNormalised(crop);
  if (info->kind == IP_PLACE_TILE && info->targetRect && rectEmpty(*info->targetRect))
    *info->targetRect = tileCell(info, box, crop);
  // 6. The placement matrix and the rectangle P it places the source box on.
  uint8_t kind = info->kind;
  IPMatrix m;
  ipPlacePageMatrix(&m, target, info->targetRect, &box, kind, info);
  KVORect placed;
  if (info->targetRect) {
    placed = transformed(m, box);
  } else {
    ipPlaceFitRect(&placed, &box, &crop);
    float w = box.right - box.left, h = box.top - box.bottom;
    float scale = 1;
    if (w > 0 && h > 0) {
      float sx = (placed.right - placed.left) / w, sy = (placed.top - placed.bottom) / h;
      scale = sx < sy ? sx : sy;
    }
    m = {scale, 0, 0, scale, placed.left - box.left * scale, placed.bottom - box.bottom * scale};
  }
  *boxOut = box;
  *preOut = pre;
  *mOut = m;
  *placedOut = placed;
}

}  // namespace

int ipPagePlaceAsForm(IPPage* target, PlacePageInfo* info, IPVis* first, IPVis* last) {
  if (!target || !info || !first || !last) return fail(KVO_ERR_TYPE_CHECK);
  KVORect crop;
  ipPageGetCropBox(target, &crop);
  QuadSpace space{};
  ipPageGetQuadSpace(target, &space);
  // 1. A watermark reuses the form made for a page of the same CropBox and rotation.
  IPStream* reuse = nullptr;
  if (info->copyMode && info->cachedForm && ipPlaceWatermarkCacheValid(info, &crop, &space) == 0)
    reuse = info->cachedForm;
  // 2.
  IPDict* resources = ipPageGetResources(target);
  IPVis* form = resources ? ipFormCreateFromObjects(target->doc, target, resources, first, last, reuse, 1) : nullptr;
  if (!form) return fail(KVO_ERR_CREATE);
  // 3.
  // The form alone: behind the page's objects it is followed by them, and they keep theirs.
  if (differs(info->opacity, 1) && differs(info->opacity, 0)) {
    IPVis* following = form->next;
    form->next = nullptr;
    ipVisListScaleOpacity(form, 1, info->opacity);
    form->next = following;
  }
  // 4. A new watermark form is marked and kept for the next pages.
  if (info->copyMode) {
    if (!reuse) {
      IPFormRecord* rec = ipFormGetRecord(form);
      IPStream* stream = rec ? rec->stream : nullptr;
      if (!stream || ipdm::putName(ipStreamGetDict(stream), "KestuWatermark", "KestuWatermark"))
        return fail(KVO_ERR_MEMORY);
      info->cachedForm = stream;
      info->cacheCrop = crop;
      info->cacheRotation = space.rotation;
    }
    ipVisSetLocked(form, 1);
  }
  // 5.
  target->pending = form;
  if (info->targetRect && info->kind != IP_PLACE_TILE) {
    ipVisGetBBox(form, info->targetRect);
    *info->targetRect = ipRectNormalised(*info->targetRect);
  }
  return 0;
}

int ipPagePlaceContent(IPPage* target, IPPage* source, PlacePageInfo* info, int noTransform) {
  if (!target || !source || !info) return fail(KVO_ERR_TYPE_CHECK);
  const bool copy = info->copyMode != 0;
  // 1. The source box, the source without guides, and both pages parsed (the target's display
  // list receives the content).
  // Guide lines and the margin rectangle are the source page's view aids, never content.
  ipPageSuppressMargins(source);
  ipPageClearGuides(source);
  if (int rc = ipPageParse(target)) return rc;
  if (int rc = ipPageParse(source)) return rc;
  if (!source->first) {
    if (info->replaceObject) ipVisUnlink(target, info->replaceObject);
    return 0;
  }
  KVORect box, placed;
  IPMatrix pre, m;
  placementOf(target, source, info, &box, &pre, &m, &placed);
  KVORect crop;
  ipPageGetCropBox(target, &crop);
  crop = ipRectNormalised(crop);
  // 4.
  if (info->cancel && info->cancel(info->userData)) {
    KVO_SET_ERROR(KVO_ERR_CANCEL, "User cancelled operation");
    return KVO_ERR_CANCEL;
  }
  uint8_t kind = info->kind;
  // 7. The source's top-level run (a watermark: a copy of it in the target's arena) moves into
  // a group of the target.
  IPVis* run = source->first;
  if (copy) {
    run = ipVisCopyList(target, nullptr, source->first);
    if (!run) return fail(KVO_ERR_MEMORY);
  }
  IPVis* group = ipGroupCreate(target, IP_GROUP_SELECT);
  if (!group) return fail(KVO_ERR_MEMORY);
  if (copy) {
    for (IPVis* v = run; v;) {
      IPVis* next = v->next;
      v->prev = v->next = nullptr;
      ipGroupAppendChild(group, v);
      v = next;
    }
  } else {
    while (IPVis* v = source->first) {
      ipVisUnlink(source, v);
      ipGroupAppendChild(group, v);
    }
    source->first = source->last = nullptr;
  }
  if (info->replaceObject) {
    IPVis* before = info->replaceObject->prev;
    IPVis* parent = info->replaceObject->parent;
    ipVisUnlink(target, info->replaceObject);
    if (before) {
      ipVisInsertAfter(target, before, group);
    } else if (parent) {
      ipGroupInsertFirstChild(parent, group);
      ipFormMarkModified(parent);
    } else {
      ipVisInsertAfter(target, nullptr, group);
    }
  } else if (info->atBack) {
    ipVisInsertAfter(target, nullptr, group);
  } else {
    ipVisInsertAfter(target, lastTopLevel(target), group);
  }
  ipPageUpdateLastVisObject(target);
  if (info->mergeFonts) {
    // The document's list is built before the placed fonts join it.
    int32_t n = 0;
    if (!ipDocGetFontList(target->doc, &n)) kvoClearError();
    if (int rc = ipDocAddDisplayListFonts(target->doc, group)) return rc;
  }
  ipPageSetModified(target);
  // 8. The transform from the source's space.
  if (!noTransform) {
    IPMatrix all;
    ipMatrixConcat(&all, &pre, &m);
    float sx = 1, sy = 1;
    ipMatrixGetScale(&all, &sx, &sy);
    if (int rc = ipGroupTransform(target, group, sx < sy ? sx : sy, &all)) return rc;
  }
  // 9. Content trimmed to its box, or reaching past the placed rectangle on the page, is
  // clipped to that rectangle (a watermark is drawn whole).
  if (!copy) {
    bool clip = info->trimToContent != 0;
    if (!clip) {
      KVORect shown = contentBox(target, group->child, crop);
      clip = !kvoRectIsEmpty(&shown) && !insideLoosely(shown, placed);
    }
    if (clip) {
      if (int rc = ipVisClipRangeToRect(target, group, nullptr, &placed, 1)) return rc;
      ipGroupUpdateQuad(group);
    }
  }
  // 10. The placed run, a form group, or the covered rectangle.
  if (kind == IP_PLACE_TILE) {
    info->firstPlaced = info->lastPlaced = group;
  } else if (info->asForm || copy) {
    detachTextLines(group);
    if (int rc = ipPagePlaceAsForm(target, info, group, group)) return rc;
  } else if (info->targetRect) {
    ipVisGetBBox(group, info->targetRect);
    *info->targetRect = ipRectNormalised(*info->targetRect);
  }
  // 11.
  ipPageClearModified(source);
  ipPlaceMarkPatternPaths(target, group);
  if (ipPageGetRedactMarks(source) > 0) ipPageAddRedactMark(target);
  return 0;
}

int ipPagePlaceContentSafe(IPPage* target, IPPage* source, PlacePageInfo* info, int noTransform) {
  int32_t checks = ipGetPlacementChecks();
  ipSetPlacementChecks(0);
  int rc = ipPagePlaceContent(target, source, info, noTransform);
  ipSetPlacementChecks(checks);
  return rc;
}

int ipPagePlaceRotated(IPSelect*, IPPage* source, int32_t angle) {
  if (!source) return fail(KVO_ERR_TYPE_CHECK);
  if (int rc = ipPageParse(source)) return rc;
  if (!source->first) return 0;
  int32_t turn = angle == 90 ? -90 : angle == 270 ? -270 : angle == -90 ? 90 : angle == -270 ? 270 : angle;
  KVORect crop;
  ipPageGetCropBox(source, &crop);
  KVOPoint centre{(crop.left + crop.right) / 2, (crop.bottom + crop.top) / 2};
  IPMatrix m;
  ipMatrixMakeRotationAboutPoint(&m, &centre, turn * M_PI / 180.0);
  return ipVisListTransform(source, source->first, nullptr, 1, &m);
}

// ---- the page's watermark ----

namespace {

// Whether the page's XObject resources hold a form marked KestuWatermark.
bool resourcesHoldWatermark(IPPage* page) {
  IPDict* res = ipPageGetResources(page);
  IPDict* xobjects = res ? ipdm::probeQuietDict(res, "XObject") : nullptr;
  bool found = false;
  for (IPDictEntry* e = xobjects ? ipDictFirstEntry(xobjects) : nullptr; e && !found; e = ipDictNextEntry(e)) {
    IPObj* v = e->key ? ipdm::probe(xobjects, e->key) : nullptr;
    found = v && v->type == IP_STREAM && ipdm::nameIs(ipStreamGetDict(v->u.stream), "KestuWatermark", "KestuWatermark");
  }
  kvoClearError();
  return found;
}

}  // namespace

IPVis* ipPageGetWatermark(IPPage* page) {
  IPVis* found = nullptr;
  for (IPVis* v = page ? page->first : nullptr; v; v = v->next) {
    IPFormRecord* rec = v->type == IP_VIS_GROUP ? ipFormGetRecord(v) : nullptr;
    IPDict* dict = rec && rec->stream ? ipStreamGetDict(rec->stream) : nullptr;
    if (dict && ipdm::nameIs(dict, "KestuWatermark", "KestuWatermark")) found = v;
  }
  return found;
}

int ipPageHasWatermark(IPPage* page) {
  if (!page || ipPageParse(page)) {
    kvoClearError();
    return 0;
  }
  return ipPageGetWatermark(page) ? 1 : 0;
}

int ipPageRemoveWatermark(IPPage* page, KVORect* box) {
  if (box) *box = KVORect{0, 0, 0, 0};
  if (!page) return fail(KVO_ERR_TYPE_CHECK);
  // A page not read yet whose resources name no watermark form draws none: its content is
  // left unread (and unwritten at the next save).
  if (!ipPageIsParsed(page) && !resourcesHoldWatermark(page)) return 0;
  if (int rc = ipPageParse(page)) return rc;
  IPVis* mark = ipPageGetWatermark(page);
  if (!mark) return 0;
  if (box) {
    ipGroupUpdateQuad(mark);
    *box = ipRectNormalised(mark->bbox);
  }
  if (page->pending == mark) page->pending = nullptr;
  ipPageRemoveVisObject(page, mark);
  ipPageRecomputeLast(page);
  ipPageSetModified(page);
  return 0;
}
