// Copies of selected objects that keep their clip groups (the object clipboard's copier, also
// used by the arrangement of the selection, which moves the objects themselves). A chain is a
// list linked by next; clip groups in it are fresh shallow copies of the original groups that
// take the stand-ins of the selected objects they clip as children. Stand-ins and group copies
// live in an arena: nothing is freed one by one. One thread per page.
#include "ipd/ipimage.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "global/file.h"
#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoColor.h"
#include "global/kvoError.h"
#include "ipd/ipcontent.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfobject.h"
#include "ipd/ipform.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgstate.h"
#include "ipd/ipimageload.h"
#include "ipd/ipjp2000.h"
#include "ipd/ippage.h"
#include "ipd/ipdmutil.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"

namespace {

// A clip path counts as one only as the first child of a clip group. The same paint kinds
// elsewhere, or behind a sibling, are treated as an ordinary leaf.
bool isClipPath(const IPVis* v) {
  return v->type == IP_VIS_PATH && v->paint >= IP_PATH_CLIP && v->paint <= IP_PATH_CLIP_EOFILL && v->parent &&
         v->parent->type == IP_VIS_GROUP && v->parent->groupKind == IP_GROUP_CLIP && v->parent->child == v;
}

// Whether the object (a clip path by its group) lies inside the group.
bool inside(const IPVis* v, const IPVis* group) {
  // A clip path stands for its whole group, so the walk starts at the group's parent. Starting at
  // v->parent would report the path as lying inside the very group it clips.
  const IPVis* p = isClipPath(v) ? v->parent->parent : v->parent;
  for (; p; p = p->parent)
    if (p == group) return true;
  return false;
}

// Overwrites both links of v, so a caller walking another list must fetch v->next first. The
// parent is left alone; build clears it once the chain is complete.
void append(IPVis** head, IPVis** tail, IPVis* v) {
  v->next = nullptr;
  v->prev = *tail;
  if (*tail)
    (*tail)->next = v;
  else
    *head = v;
  *tail = v;
}

IPVis* copyLeaf(void* user, IPVis* object) {
  IPPage* page = static_cast<IPPage*>(user);
  return ipVisCopy(page, nullptr, object, 1, 0);
}

// What copyLeafInArena needs beyond the object. It sits on the stack of ipVisCopySelection, which
// is enough because leaf is called only while the chain is being built.
struct CopyUser {
  IPPage* page;
  KVOChain* arena;
};

IPVis* copyLeafInArena(void* user, IPVis* object) {
  auto* u = static_cast<CopyUser*>(user);
  return ipVisCopy(u->page, u->arena, object, 1, 0);
}

}  // namespace

namespace {

// The chain of ipVisChainSelection into *out; 0 or the error of a failed stand-in or copy.
int build(IPPage* page, KVOChain* arena, IPVis* const* objects, IPVis* parent, int32_t* index, int32_t count,
          IPVisChainLeaf leaf, void* user, IPVis** out) {
  // Consumes objects from *index on and recurses with the same index for each clip group. Example:
  // for P (the clip path of G), A inside G and B outside it, the inner call takes A and stops at
  // B; the outer chain becomes a copy of G holding P and A, then B. An object whose clip path is
  // not in the list before it goes into the chain without its group.
  IPVis *head = nullptr, *tail = nullptr;
  *out = nullptr;
  while (*index < count) {
    IPVis* v = objects[*index];
    if (!v) {
      ++*index;
      continue;
    }
    // The index still points at v here, so the level above takes up the object that ended this
    // one. With a parent given at the top level, the caller finds in *index where the run inside
    // that parent stopped.
    if (parent && !inside(v, parent)) break;
    // Counted before the recursion below, which must start behind the clip path. After an error
    // the index is therefore already past the object that failed.
    ++*index;
    IPVis* s;
    if (isClipPath(v)) {
      // Kept in a local before leaf runs: leaf may hand back v itself, and the recursion still
      // needs the original group to test which of the following objects lie inside it.
      IPVis* group = v->parent;
      s = ipVisCopy(page, arena, group, 0, 0);
      // Skipping leaf after a failed group copy lets the single test below catch both failures.
      IPVis* path = s ? leaf(user, v) : nullptr;
      if (!path) return ipdm::errOr(KVO_ERR_MEMORY);
      // The path has to go in before the clipped objects, since isClipPath recognises only a
      // group's first child.
      ipGroupAppendChild(s, path);
      IPVis* clipped = nullptr;
      if (int rc = build(page, arena, objects, group, index, count, leaf, user, &clipped)) return rc;
      while (clipped) {
        // Read before the append, which may relink the object into the group.
        IPVis* next = clipped->next;
        ipGroupAppendChild(s, clipped);
        clipped = next;
      }
      // Done after the last child is in, so that the quad can take the whole content into account.
      ipGroupUpdateQuad(s);
    } else {
      s = leaf(user, v);
      if (!s) return ipdm::errOr(KVO_ERR_MEMORY);
    }
    append(&head, &tail, s);
  }
  for (IPVis* c = head; c; c = c->next) c->parent = nullptr;
  *out = head;
  return 0;
}

}  // namespace

IPVis* ipVisChainSelection(IPPage* page, KVOChain* arena, IPVis* const* objects, IPVis* parent, int32_t* index,
                           int32_t count, IPVisChainLeaf leaf, void* user) {
  if (!objects || !index || !leaf) return nullptr;
  IPVis* chain = nullptr;
  if (build(page, arena, objects, parent, index, count, leaf, user, &chain)) return nullptr;
  return chain;
}

IPVis* ipVisCopySelection(IPPage* page, KVOChain* arena, IPVis* const* objects, IPVis* parent, int32_t* index,
                          int32_t count) {
  // Without an arena both the leaves and the group copies are made with a null arena, so the two
  // kinds of node in one chain come from the same place.
  if (!arena) return ipVisChainSelection(page, nullptr, objects, parent, index, count, copyLeaf, page);
  CopyUser u{page, arena};
  return ipVisChainSelection(page, arena, objects, parent, index, count, copyLeafInArena, &u);
}

// ---- image objects: stream, keys, names and resolution ----

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/gstr.h"
#include "global/kvoMalloc.h"
#include "global/kvoQuad.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfstream.h"
#include "ipd/ipgroup.h"
#include "ipd/ipimageload.h"
#include "ipd/ipmatrix.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/iperror.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipgroup.h"

namespace {

bool isImage(const IPVis* v) { return v && (v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE); }

// The image XObject's dictionary (none for inline images).
IPDict* xobjectDict(const IPVis* v) {
  // The stream may be absent even on an image XObject, so each step is tested. The key setters and
  // getters below all go through here, which is why they do not work on inline images.
  return v && v->type == IP_VIS_IMAGE && v->u.image->stream ? v->u.image->stream->dict : nullptr;
}

// The value goes into the dictionary of the stream, not into the visual object: two objects
// showing the same stream share their name, scale and alignment.
int putKey(IPVis* image, const char* key, const IPObj* value) {
  IPDict* d = xobjectDict(image);
  if (!d) {
    IP_ERR(KVO_ERR_INVALID_IMAGE, "Invalid image data");
    return KVO_ERR_INVALID_IMAGE;
  }
  return ipdm::put(d, key, value);
}

int putIntKey(IPVis* image, const char* key, int32_t n) {
  IPObj v{};
  v.type = IP_INT;
  v.u.i = n;
  return putKey(image, key, &v);
}

// The fallback also covers inline images and values of another type; a key holding a real number
// is not converted.
int intKey(const IPVis* image, const char* key, int fallback) {
  IPDict* d = xobjectDict(image);
  IPObj* v = d ? ipdm::probeQuiet(d, key) : nullptr;
  return v && v->type == IP_INT ? v->u.i : fallback;
}

// Visits images depth first in list order, inline ones included. Each nested group gets its own
// copy of fn, so a callback must keep its counters outside and capture them by reference, as the
// lambdas below do; state held inside the callback would be lost on leaving a group.
template <typename Fn>
void forImages(IPVis* first, Fn fn) {
  for (IPVis* v = first; v; v = v->next) {
    if (v->type == IP_VIS_GROUP)
      forImages(v->child, fn);
    else if (isImage(v))
      fn(v);
  }
}

}  // namespace

IPVis* ipPageNewImage(IPPage* page, IPStream* stream) {
  IPVis* v = ipImageFromXObject(page, stream, ipNameFromStr(ipGStrTranslate("THE NAME")));
  if (!v) return nullptr;
  // One sample is laid out as one point with the corner at the origin. An image of 640 by 480
  // samples covers 640 by 480 points, which ipImageGetDPI reports as 72 dpi unless the decoded
  // size is larger.
  float w = static_cast<float>(v->u.image->width), h = static_cast<float>(v->u.image->height);
  v->u.image->matrix = IPMatrix{w, 0, 0, h, 0, 0};
  KVORect box{h, 0, 0, w};
  ipQuadFromRect(&v->quad, &box);
  v->bbox = box;
  return v;
}

int ipImageIsInline(const IPVis* image) { return image && image->type == IP_VIS_INLINE_IMAGE ? 1 : 0; }

int ipImageIsThinHead(const IPVis* image) { return isImage(image) && image->u.image->combined != nullptr; }

// In these getters isImage is tested first because u.image is meaningful only for the two image
// types; other objects and null give null or 0.
IPStream* ipImageGetStreamObj(const IPVis* image) { return isImage(image) ? image->u.image->stream : nullptr; }

IPDict* ipImageGetOPI(const IPVis* image) { return isImage(image) ? image->u.image->opi : nullptr; }

IPName* ipImageGetResourceName(const IPVis* image) { return isImage(image) ? image->u.image->name : nullptr; }

int ipImageGetBitsPerComponent(const IPVis* image) { return isImage(image) ? image->u.image->bitsPerComponent : 0; }

// Unlike the Kestu keys this also reads the dictionary of an inline image, but only under the full
// key. For an array it gives the first entry, the filter undone first when reading: [/FlateDecode
// /DCTDecode] gives FlateDecode, not the image codec behind it. The text belongs to the name
// object.
const char* ipImageGetFilterName(const IPVis* image) {
  IPDict* d = isImage(image) && image->u.image->stream ? image->u.image->stream->dict : nullptr;
  IPObj* f = d ? ipdm::probeQuiet(d, "Filter") : nullptr;
  if (!f) return nullptr;
  if (f->type == IP_NAME) return f->u.name->text;
  if (f->type == IP_ARRAY && ipArrayGetCount(f->u.array) > 0) {
    IPObj* first = ipArrayGet(f->u.array, 0);
    if (first && first->type == IP_NAME) return first->u.name->text;
  }
  return nullptr;
}

int ipImageSetName(IPVis* image, const char* name) {
  // A null name is accepted and leaves a name already stored in place; it does not remove it.
  if (!name) return 0;
  IPObj v{};
  v.type = IP_NAME;
  v.u.name = ipNameFromStr(name);
  if (!v.u.name) return ipdm::errOr(KVO_ERR_MEMORY);
  return putKey(image, "KestuName", &v);
}

// Returns the text held by the name object, not a copy, so the caller must not free it.
const char* ipImageGetName(const IPVis* image) {
  IPDict* d = xobjectDict(image);
  IPObj* v = d ? ipdm::probeQuiet(d, "KestuName") : nullptr;
  return v && v->type == IP_NAME ? v->u.name->text : nullptr;
}

// Each setter pairs with the getter of the same key. The getter's default is also what an inline
// image reports, since the setter refuses one with KVO_ERR_INVALID_IMAGE, and an unset key cannot
// be told from one set to the default.
int ipImageSetScale(IPVis* image, int32_t scale) { return putIntKey(image, "KestuScale", scale); }
int ipImageGetScale(const IPVis* image) { return intKey(image, "KestuScale", 1); }
int ipImageSetAlignV(IPVis* image, int32_t align) { return putIntKey(image, "KestuAlignV", align); }
int ipImageGetAlignV(const IPVis* image) { return intKey(image, "KestuAlignV", 77); }
int ipImageSetAlignH(IPVis* image, int32_t align) { return putIntKey(image, "KestuAlignH", align); }
int ipImageGetAlignH(const IPVis* image) { return intKey(image, "KestuAlignH", 67); }

int ipPageHasImageNamed(IPPage* page, const char* name) {
  if (!page || !name) return 0;
  bool found = false;
  // The walk has no early exit, so found is only ever raised. Inline images have no stored name
  // and cannot match.
  forImages(page->first, [&](IPVis* v) {
    const char* n = ipImageGetName(v);
    if (n && !strcmp(n, name)) found = true;
  });
  return found ? 1 : 0;
}

// Numbers the image by its place in the walk, starting at 1 and counting inline images. The fourth
// image of the page with index 2 becomes "image3-4". The number shifts when an earlier image is
// added or removed. An image that is not on the page leaves out empty, and the result is 0 in each
// case, so callers test the text.
int ipImageDefaultName(IPPage* page, const IPVis* image, char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!page || !isImage(image)) return 0;
  int n = 0, at = 0;
  forImages(page->first, [&](IPVis* v) {
    n++;
    if (v == image) at = n;
  });
  if (at) snprintf(out, size, "%s%d-%d", "image", page->index + 1, at);
  return 0;
}

// Takes the F entry of a file specification dictionary, else a plain F string, else ID, and
// reduces it to a bare name. "Disk:Ads/car.lay.eps" is cut after the last separator to
// "car.lay.eps" and then before ".lay" to "car". The caller owns the returned text.
char* ipImageGetOPIName(const IPVis* image) {
  IPDict* opi = ipImageGetOPI(image);
  if (!opi) return nullptr;
  char buffer[1024] = "";
  IPDict* spec = ipdm::probeQuietDict(opi, "F");
  int32_t n = spec ? ipDictGetUTF8(spec, "F", buffer, sizeof buffer) : -1;
  if (n <= 0) n = ipDictGetUTF8(opi, "F", buffer, sizeof buffer);
  if (n <= 0) n = ipDictGetUTF8(opi, "ID", buffer, sizeof buffer);
  // A lookup that missed may have recorded an error; an image without a usable name is an ordinary
  // case and leaves none.
  kvoClearError();
  if (n <= 0) return nullptr;
  std::string name(buffer);
  size_t cut = name.find_last_of("/:\\");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  size_t lay = name.find(".lay");
  if (lay != std::string::npos) name.resize(lay);
  // A name such as ".lay" has nothing left after the cuts and counts as no name.
  if (name.empty()) return nullptr;
  auto* out = static_cast<char*>(kvoMalloc(name.size() + 1, "opi image name"));
  if (out) memcpy(out, name.c_str(), name.size() + 1);
  return out;
}

int ipImageGetDPI(IPPage* page, const IPVis* image, double* dpiX, double* dpiY, double* widthInches,
                  double* heightInches) {
  (void)page;  // a soft mask measured instead of the image comes with soft-mask objects
  // Zero stands for unknown: a null image or one without extent gives zeros instead of a division
  // by zero.
  double x = 0, y = 0, w = 0, h = 0;
  if (image) {
    KVORect box = image->bbox;
    double angle = kvoQuadGetAngle(&image->quad);
    // The bounding box of a turned image is larger than the image and would make the resolution
    // look too low: a 72 point square at 45 degrees has a box of about 102 points. The quad is
    // therefore turned back about the box centre before measuring.
    if (std::fabs(angle) >= 5e-4) {
      KVOQuad q = image->quad;
      KVOPoint c{(image->bbox.left + image->bbox.right) / 2, (image->bbox.bottom + image->bbox.top) / 2};
      ipQuadRotateAboutPoint(&q, -angle, c.x, c.y);
      ipQuadGetBBox(&box, &q);
    }
    // Points to inches. An image 300 samples wide placed 72 points wide is 1 inch, hence 300 dpi.
    w = std::fabs(box.right - box.left) / 72.0;
    h = std::fabs(box.top - box.bottom) / 72.0;
    double pw = 0, ph = 0;
    if (isImage(image)) {
      // The decoded size can exceed the one in the dictionary, so the larger of the two counts.
      pw = std::max(image->u.image->width, image->u.image->decodedWidth);
      ph = std::max(image->u.image->height, image->u.image->decodedHeight);
    } else if (image->type == 7 /* form start */) {
      // A form has no samples; its extent in whole points stands in for them, so an unrotated form
      // comes out at about 72 dpi.
      pw = std::round(std::fabs(image->bbox.right - image->bbox.left));
      ph = std::round(std::fabs(image->bbox.top - image->bbox.bottom));
    }
    if (pw > 0 && w > 0) x = pw / w;
    if (ph > 0 && h > 0) y = ph / h;
  }
  if (dpiX) *dpiX = x;
  if (dpiY) *dpiY = y;
  if (widthInches) *widthInches = w;
  if (heightInches) *heightInches = h;
  return 0;
}

// The caller frees the array but not the objects, which still belong to the page. The count is
// zeroed first, so it agrees with a null result when there are no images or no memory.
IPVis** ipPageGetImageArray(IPPage* page, int32_t* count, int withInline) {
  if (count) *count = 0;
  std::vector<IPVis*> found;
  if (page)
    forImages(page->first, [&](IPVis* v) {
      if (v->type == IP_VIS_IMAGE || withInline) found.push_back(v);
    });
  if (found.empty()) return nullptr;
  auto* out = static_cast<IPVis**>(kvoMalloc(sizeof(IPVis*) * found.size(), "ipPageGetImageArray"));
  if (!out) return nullptr;
  memcpy(out, found.data(), sizeof(IPVis*) * found.size());
  if (count) *count = static_cast<int32_t>(found.size());
  return out;
}

// Only a dictionary mask, the ExtGState kind, can be a luminosity mask here; a mask that is an
// image stream gives 0.
int ipVisHasLuminositySoftMask(const IPVis* vis) {
  IPObj* mask = ipVisGetSoftMask(vis);
  if (!mask || mask->type != IP_DICT) return 0;
  return ipdm::nameIs(mask->u.dict, "S", "Luminosity") ? 1 : 0;
}

// A group's own mask is tested before its children, and the search ends at the first hit.
int ipVisListHasLuminositySoftMask(const IPVis* first) {
  for (const IPVis* v = first; v; v = v->next) {
    if (ipVisHasLuminositySoftMask(v)) return 1;
    if (v->type == IP_VIS_GROUP && ipVisListHasLuminositySoftMask(v->child)) return 1;
  }
  return 0;
}

// ---- descriptions, soft-mask objects, export masks, temporary image files ----

namespace {

// Inline images may use the abbreviated keys of the PDF standard. The full key wins when both are
// present.
IPObj* streamValue(IPDict* d, const char* key, const char* shortKey) {
  IPObj* v = ipdm::probeQuiet(d, key);
  if (!v && shortKey) v = ipdm::probeQuiet(d, shortKey);
  return v;
}

// A Width or Height: an integer, or a real rounded up; -1 when absent or not a number.
int32_t sampleCount(IPDict* d, const char* key, const char* shortKey) {
  float f = 0;
  IPObj* v = streamValue(d, key, shortKey);
  if (!v || !ipdm::number(v, &f) || f < 0 || f > 2147483647.0f) return -1;
  return static_cast<int32_t>(std::ceil(f));
}

// Relies on the order of the colour kinds: whatever is declared between IP_COLOUR_GRAY and
// IP_COLOUR_CALCMYK passes, so a kind inserted there is let through to the JPX probe and the
// export mask.
bool deviceOrCal(const IPColour& c) { return c.kind >= IP_COLOUR_GRAY && c.kind <= IP_COLOUR_CALCMYK; }

}  // namespace

// Describes an image from its stream without making a page object. The record and its sample
// header come from the document's arena, so they are not freed one by one and last as long as that
// arena.
IPImageInfo* ipImageInfoFromStream(IPPage* page, IPStream* stream) {
  if (!page || !page->doc || !stream || !stream->dict) {
    IP_ERR(KVO_ERR_MISSING_ARGS, "ipImageInfoFromStream");
    return nullptr;
  }
  KVOChain* arena = ipDocGetArena(page->doc);
  auto* info = static_cast<IPImageInfo*>(kvoChainCalloc(arena, sizeof(IPImageInfo)));
  auto* data = info ? static_cast<IPImageData*>(kvoChainCalloc(arena, sizeof(IPImageData))) : nullptr;
  if (!data) {
    IP_ERR(KVO_ERR_MEMORY, "ipImageInfoFromStream");
    return nullptr;
  }
  IPDict* d = stream->dict;
  int32_t w = sampleCount(d, "Width", "W"), h = sampleCount(d, "Height", "H");
  if (w < 0 || h < 0) {
    IP_ERRF(KVO_ERR_MISSING_KEY, "%s", w < 0 ? "Width" : "Height");
    return nullptr;
  }
  info->width = static_cast<uint32_t>(w);
  info->height = static_cast<uint32_t>(h);
  ipMatrixSetIdentity(&info->matrix);
  info->samples = data;
  // Zero is a valid Decode value, so the cleared memory would not do as a start. The entries stay
  // -1 unless a Decode array is read below, which happens only for gray spaces and not for masks.
  for (float& v : data->decode) v = -1;
  IPObj* im = streamValue(d, "ImageMask", "IM");
  bool mask = im && im->type == IP_BOOL && im->u.i;
  float bpc = 1;
  IPObj* b = streamValue(d, "BitsPerComponent", "BPC");
  // An image mask has one bit per sample whatever its dictionary says; a missing or non-numeric
  // depth is taken as 1 too.
  if (mask || !b || !ipdm::number(b, &bpc)) bpc = 1;
  data->bitsPerComponent = static_cast<uint8_t>(bpc);
  IPObj* cs = mask ? nullptr : streamValue(d, "ColorSpace", "CS");
  // A missing, unreadable or empty colour space becomes DeviceGray and the error is dropped, so a
  // bad space does not fail the call. The memset removes what a failed read may have left in the
  // colour.
  if (!cs || ipColourFromSpaceObj(page, cs, &data->colour) != 0 || data->colour.count == 0) {
    if (cs) kvoClearError();
    memset(&data->colour, 0, sizeof data->colour);
    ipColourSetGray(&data->colour, 0);
  }
  if (!mask && (data->colour.kind == IP_COLOUR_GRAY || data->colour.kind == IP_COLOUR_CALGRAY))
    if (IPObj* dec = streamValue(d, "Decode", "D"); dec && dec->type == IP_ARRAY) ipImageReadDecode(data, dec);
  // For JPEG 2000 the size in the codestream replaces the dictionary's. If the probe fails, the
  // dictionary's size stays and no error remains.
  if (ipStreamGetHeadKind(stream) == IP_FEED_JPX && deviceOrCal(data->colour)) {
    IPJPXImageInfo jpx{};
    if (ipStreamReset(stream) == 0 && ipJPXLoadImage(ipStreamGetFeed(stream), &jpx) == 0) {
      info->width = static_cast<uint32_t>(jpx.fullWidth);
      info->height = static_cast<uint32_t>(jpx.fullHeight);
      info->decodedWidth = jpx.fullWidth;
      info->decodedHeight = jpx.fullHeight;
    }
    // Closed after success and failure alike, because the probe has already read from the feed.
    ipStreamCloseFeeds(stream);
    kvoClearError();
  }
  return info;
}

// Returned by value, but samples points into the image itself and is valid only as long as its
// payload. A non-image gives a zeroed record with null samples.
IPImageInfo ipImageGetInfo(const IPVis* image) {
  IPImageInfo info{};
  if (!isImage(image)) return info;
  const IPImage& im = *image->u.image;
  info.width = static_cast<uint32_t>(im.width);
  info.height = static_cast<uint32_t>(im.height);
  info.decodedWidth = im.decodedWidth;
  info.decodedHeight = im.decodedHeight;
  info.matrix = im.matrix;
  info.fillColour = image->fill;
  // Only a stencil mask is painted with the fill colour; for other images maskColour stays zero.
  if (im.imageMask) ipColourGetRGB24(nullptr, &image->fill, &info.maskColour);
  kvoClearError();
  info.samples = const_cast<IPImageData*>(&im.data);
  return info;
}

// Converted samples take precedence over the original ones; one step is followed, not a chain.
IPImageData* ipImageInfoGetSamples(const IPImageInfo* info) {
  if (!info || !info->samples) return nullptr;
  return info->samples->converted ? info->samples->converted : info->samples;
}

namespace {

// The image object of a soft-mask stream in the arena: read under default graphics state,
// filled with DeviceGray 1.0 and decoded.
IPVis* maskImage(IPPage* page, KVOChain* arena, const IPVis* object, IPStream* stream, const IPMatrix* matrix) {
  // The page's state is swapped out so that its current colour and matrix do not leak into the
  // mask, and put back before the result is tested, so a failure restores it as well.
  IPGState saved = page->gstate;
  ipvGStateInit(&page->gstate, nullptr);
  IPVis* loaded = ipImageFromXObject(page, stream, nullptr);
  page->gstate = saved;
  if (!loaded) return nullptr;
  auto* mask = static_cast<IPVis*>(kvoChainMemdup(arena, loaded, sizeof(IPVis)));
  if (!mask) return nullptr;
  // The masked object's header over the mask's; the mask keeps its own payload.
  IPImage* payload = mask->u.image;
  // Type and payload are kept aside because the copied header overwrites them, and the masked
  // object may be a path or group whose u holds something else.
  uint8_t type = mask->type;
  memcpy(mask, object, sizeof(IPVis));
  mask->type = type;
  mask->u.image = payload;
  if (ipVisOwnImagePayload(arena, mask)) return nullptr;
  // The copied header brought along the links of the masked object; left in place, a walk from the
  // mask would run into the page's own list.
  mask->next = mask->prev = mask->child = nullptr;
  mask->parent = nullptr;
  memset(&mask->fill, 0, sizeof mask->fill);
  ipColourSetGray(&mask->fill, 1.0f);
  if (matrix) mask->u.image->matrix = *matrix;
  // A failed decode may leave partial samples, which are released here; the arena itself is freed
  // by ipVisMakeSoftMaskObject.
  if (ipImagePreLoad(page, mask, nullptr) != 0) {
    ipImageReleaseSamples(page, mask);
    return nullptr;
  }
  return mask;
}

// An ExtGState mask form read into a group through the page's form reader (the page's list,
// groups and state saved and restored around it); the result copied into the arena.
IPVis* maskForm(IPPage* page, KVOChain* arena, const IPVis* object, IPDict* smask, const IPMatrix* matrix, int* kind,
                int* isolated, IPColour* backdrop) {
  IPObj* g = ipdm::probeQuiet(smask, "G");
  if (!g || g->type != IP_STREAM || !page->parser) return nullptr;
  IPStream* form = g->u.stream;
  if (isolated || backdrop) {
    IPDict* group = form->dict ? ipdm::probeQuietDict(form->dict, "Group") : nullptr;
    // Written only when the form has a Group dictionary. The caller sets isolated and backdrop
    // beforehand, as they otherwise keep their old values.
    if (isolated && group) {
      IPObj* i = ipdm::probeQuiet(group, "I");
      *isolated = i && i->type == IP_BOOL && i->u.i;
    }
    IPArray* bc = ipdm::probeQuietArray(smask, "BC");
    IPObj* cs = group ? ipdm::probeQuiet(group, "CS") : nullptr;
    if (backdrop && bc && cs && ipdm::nameIs(smask, "S", "Luminosity")) {
      IPColour c{};
      if (ipColourFromSpaceObj(page, cs, &c) == 0 && c.kind != IP_COLOUR_BAD) {
        int32_t n = std::min<int32_t>(bc->count, IP_COLOUR_MAX_COMPONENTS);
        float values[IP_COLOUR_MAX_COMPONENTS];
        // The colour's own values are the start, so a BC entry that is not a number keeps the
        // default of its component.
        ipColourGetValues(&c, values, IP_COLOUR_MAX_COMPONENTS);
        for (int32_t k = 0; k < n; k++) ipdm::number(&bc->items[k], &values[k]);
        if (ipColourSetValues(&c, page->doc ? ipDocGetArena(page->doc) : nullptr, values, n)) kvoClearError();
        c.count = static_cast<uint8_t>(n);
        *backdrop = c;
      }
      kvoClearError();
    }
  }
  // The reader works on the page itself, so list ends, graphics state and group depth are saved
  // here and put back below before the result is checked. An early return in between would leave
  // the mask's content on the page.
  IPVis* first = page->first;
  IPVis* last = page->last;
  IPGState saved = page->gstate;
  int32_t groupTop = page->groupTop;
  // An explicit matrix wins over the one of a masked group; for other objects the page's current
  // matrix stays in force.
  if (matrix) page->gstate.ctm = *matrix;
  else if (object->type == IP_VIS_GROUP) page->gstate.ctm = object->u.group.matrix;
  IPVis* read = nullptr;
  int rc = ipFormRun(page->parser, form, nullptr, &read);
  // Whatever the reader appended comes off the page again.
  if (read) {
    // Cuts the group out from behind its predecessor. On an empty page it has none and is itself
    // the first object, the case of the next line.
    if (read->prev) read->prev->next = nullptr;
    if (page->first == read) page->first = nullptr;
    read->prev = nullptr;
  }
  page->first = first;
  page->last = last;
  if (last) last->next = nullptr;
  page->gstate = saved;
  page->groupTop = groupTop;
  if (rc || !read) return nullptr;
  read->parent = nullptr;
  read->next = nullptr;
  IPVis* result = read;
  // A form that draws one image (under its BBox clip) gives that image.
  IPVis* only = read->child;
  while (only && only->type == IP_VIS_GROUP && only->child && !only->next) only = only->child->next ? only->child->next : only->child;
  if (only && isImage(only) && !only->next) result = only;
  // Copied into the mask's arena, so the result goes away with it and not with the page.
  IPVis* copy = ipVisCopy(page, arena, result, 1, 0);
  if (!copy) return nullptr;
  if (isImage(copy)) {
    if (ipImagePreLoad(page, copy, nullptr) != 0) {
      ipImageReleaseSamples(page, copy);
      return nullptr;
    }
    *kind = 1;
  } else {
    *kind = 2;
  }
  return copy;
}

}  // namespace

// Success hands over an arena holding the mask. The caller releases the mask's samples first and
// frees the arena afterwards, as ipImagePrepareExportMask does. With a null result *arena is null
// and kind and luminosity are 0. kind is 1 for a decoded image and 2 for other form content.
IPVis* ipVisMakeSoftMaskObject(IPPage* page, const IPVis* object, int* luminosity, KVOChain** arena,
                               const IPMatrix* matrix, int* kind, int* isolated, IPColour* backdrop) {
  if (arena) *arena = nullptr;
  if (luminosity) *luminosity = 0;
  if (kind) *kind = 0;
  IPObj* mask = page && object ? ipVisGetSoftMask(object) : nullptr;
  // The arena pointer is required although it is tested like the optional outputs: without it
  // nobody could free the result.
  if (!mask || !arena) return nullptr;
  KVOChain* own = kvoChainCreate(16 * 1024);
  if (!own) return nullptr;
  int k = 0;
  IPVis* result = nullptr;
  if (mask->type == IP_STREAM) {
    IPStream* s = mask->u.stream;
    result = maskImage(page, own, object, s, matrix);
    if (s->dict) ipdm::remove(s->dict, "PicInfo");
    k = 1;
  } else if (mask->type == IP_DICT) {
    result = maskForm(page, own, object, mask->u.dict, matrix, &k, isolated, backdrop);
    if (result && luminosity && ipdm::nameIs(mask->u.dict, "S", "Luminosity")) *luminosity = 1;
  }
  if (!result) {
    kvoChainFree(own);
    return nullptr;
  }
  if (kind) *kind = k;
  *arena = own;
  return result;
}

// Replaces the image's samples by a copy with the mask value after each pixel, in memory and in a
// temporary file. Two RGB pixels become R G B M R G B M, 4 channels. A result of 1 obliges the
// caller to call ipImageRestoreExportMask; 0 means the image cannot be combined this way and rec
// holds nothing to undo.
int ipImagePrepareExportMask(IPPage* page, IPVis* image, int mode, IPImageExportMask* rec) {
  if (!page || !isImage(image) || !rec) return 0;
  memset(rec, 0, sizeof *rec);
  IPImage& im = *image->u.image;
  if (!deviceOrCal(im.data.colour) || im.bitsPerComponent != 8 || im.imageMask) return 0;
  if (!ipImageGetSMaskStream(image)) return 0;
  KVOChain* arena = nullptr;
  int kind = 0;
  IPVis* mask = ipVisMakeSoftMaskObject(page, image, nullptr, &arena, nullptr, &kind, nullptr, nullptr);
  if (!mask) {
    kvoClearError();
    return 0;
  }
  int result = 0;
  uint8_t* rgb = nullptr;
  const IPImage& mi = *mask->u.image;
  size_t pixels = static_cast<size_t>(im.width) * static_cast<size_t>(im.height);
  // Samples decoded here for the interleaving are dropped once copied: the image is left as
  // it was found, and a page of masked images holds one image's samples at a time.
  const bool hadSamples = im.data.data || im.data.converted;
  // The mask is checked before the image is decoded, so a mask of another size or depth costs no
  // decoding of the image. Equal sizes are needed because pixel p of one is paired with pixel p of
  // the other.
  if (kind == 1 && mi.data.colour.kind == IP_COLOUR_GRAY && mi.bitsPerComponent == 8 && mi.width == im.width &&
      mi.height == im.height && mi.data.data && mi.data.length >= pixels && ipImagePreLoad(page, image, nullptr) == 0 &&
      im.data.data) {
    int comps = im.data.colour.count;
    const uint8_t* src = im.data.data;
    bool cmyk = im.data.colour.kind == IP_COLOUR_CMYK || im.data.colour.kind == IP_COLOUR_CALCMYK;
    // The loop below reads this many bytes, so truncated samples are refused here.
    if (im.data.length >= pixels * comps) {
      // Mode 1 keeps CMYK, giving 5 channels with the mask; other modes convert to RGB, giving 4.
      // A failed conversion clears src, and with it the buffer below is not made.
      if (mode != 1 && cmyk) {
        rgb = static_cast<uint8_t*>(kvoMalloc(pixels * 3, "ipImagePrepareExportMask convert CMYK buffer"));
        if (rgb && convertCMYKtoRGB(rgb, src, pixels * 4) == 0) {
          src = rgb;
          comps = 3;
        } else {
          src = nullptr;
        }
      }
      size_t channels = static_cast<size_t>(comps) + 1;
      auto* buf = src ? static_cast<uint8_t*>(kvoMalloc(pixels * channels, "ipImagePrepareExportMask munged image")) : nullptr;
      if (buf) {
        for (size_t p = 0; p < pixels; p++) {
          memcpy(buf + p * channels, src + p * comps, static_cast<size_t>(comps));
          buf[p * channels + comps] = mi.data.data[p];
        }
        bool ok = kvoTmpName(rec->fileName, sizeof rec->fileName) == 0;
        FILE* f = ok ? kvoFOpen(rec->fileName, "wb") : nullptr;
        ok = f && fwrite(buf, 1, pixels * channels, f) == pixels * channels;
        // Buffered data may reach the disk only on closing, so a failing fclose counts as a failed
        // write.
        if (f && fclose(f)) ok = false;
        // Each step runs only if the one before succeeded, so testing obj alone covers the file,
        // the stream and the feed.
        IPStream* s = ok ? ipStreamCreate(page->doc, nullptr) : nullptr;
        IPFeed* feed = s ? ipFileFeedCreate(rec->fileName, 0, static_cast<int64_t>(pixels * channels)) : nullptr;
        IPObj* obj = feed ? static_cast<IPObj*>(kvoCalloc(sizeof(IPObj), "ipImagePrepareExportMask munged stream object"))
                          : nullptr;
        if (obj) {
          ipStreamSetFeed(s, feed);
          ipObjSetStream(s, obj);
          rec->stream = obj;
          rec->channels = static_cast<int32_t>(channels);
          rec->buffer = buf;
          rec->bufferLength = static_cast<uint32_t>(pixels * channels);
          // Samples that existed before are set aside for the restore. Those decoded here are
          // released, and savedData stays null from the memset, so the restore leaves the image
          // undecoded as it was found.
          if (hadSamples) {
            rec->savedData = im.data.data;
            rec->savedLength = im.data.length;
          } else {
            ipImageReleaseSamples(page, image);
          }
          // The image now points into rec's buffer, while its colour still describes the old
          // layout. Readers take the number of bytes per pixel from rec->channels until the
          // restore.
          im.data.data = buf;
          im.data.length = rec->bufferLength;
          result = 1;
        } else {
          // The feed is not attached to the stream yet on this path, so it is freed separately.
          if (feed) ipFeedFree(feed);
          ipStreamFree(s);
          if (rec->fileName[0]) kvoUnlink(rec->fileName);
          free(buf);
          memset(rec, 0, sizeof *rec);
        }
      }
    }
  }
  free(rgb);
  // Covers the exits where the image was decoded but not replaced. After success its data belongs
  // to rec and must not be released here.
  if (!result && !hadSamples) ipImageReleaseSamples(page, image);
  ipImageReleaseSamples(page, mask);
  kvoChainFree(arena);
  if (!result) kvoClearError();
  return result;
}

// samples must be the data of the image that was prepared. rec is zeroed at the end, so a second
// call finds no buffer and does nothing.
void ipImageRestoreExportMask(IPImageExportMask* rec, IPImageData* samples) {
  if (!rec || !rec->buffer) return;
  if (rec->stream) {
    IPStream* s = rec->stream->u.stream;
    // The feeds read from the temporary file, so they go before the file is deleted.
    ipStreamFreeFeeds(s);
    ipStreamFree(s);
    free(rec->stream);
  }
  if (rec->fileName[0]) kvoUnlink(rec->fileName);
  if (samples) {
    // The image is pointed away from the buffer before the buffer is freed; otherwise it would
    // keep a dangling pointer.
    samples->data = rec->savedData;
    samples->length = rec->savedLength;
  }
  free(rec->buffer);
  memset(rec, 0, sizeof *rec);
}

// Creates the list on first use, for callers that add to it. The count is the page's own counter,
// not derived from the buffer's length.
KVOBuffer* ipPageGetImageTempFiles(IPPage* page, int32_t* count) {
  if (count) *count = 0;
  if (!page) return nullptr;
  if (!page->imageTempFiles && !(page->imageTempFiles = kvoBufferCreateX())) return nullptr;
  if (count) *count = page->imageTempCount;
  return page->imageTempFiles;
}

// The read-only counterpart: it does not create a list, and gives null and 0 for a page without
// one.
KVOBuffer* ipPageListImageTempFiles(const IPPage* page, int32_t* count) {
  if (count) *count = page && page->imageTempFiles ? page->imageTempCount : 0;
  return page ? page->imageTempFiles : nullptr;
}

void ipPageFreeImageTempFiles(IPPage* page) {
  if (!page || !page->imageTempFiles) return;
  auto* files = reinterpret_cast<IPImageTempFile*>(kvoBufferGetData(page->imageTempFiles));
  // The number of files comes from the buffer's length here, so the deletion does not depend on
  // imageTempCount.
  uint32_t n = kvoBufferGetLength(page->imageTempFiles) / sizeof(IPImageTempFile);
  for (uint32_t i = 0; i < n; i++)
    if (files[i].fileName[0]) kvoUnlink(files[i].fileName);
  // The pointer and the counter are reset together, so that the next ipPageGetImageTempFiles
  // starts a new list.
  page->imageTempFiles = kvoBufferFree(page->imageTempFiles);
  page->imageTempCount = 0;
}
