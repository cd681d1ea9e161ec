// Copies of selected objects that keep their clip groups (the object clipboard's copier, also
// used by the arrangement of the selection, which moves the objects themselves). A chain is a
// list linked by next; clip groups in it are fresh shallow copies of the original groups that
// take the stand-ins of the selected objects they clip as children. Stand-ins and group copies
// live in an arena: nothing is freed one by one. One thread per page.
#include "ipd/ipimage.h"

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"

namespace {

bool isClipPath(const IPVis* v) {
  return v->type == IP_VIS_PATH && v->paint >= IP_PATH_CLIP && v->paint <= IP_PATH_CLIP_EOFILL && v->parent &&
         v->parent->type == IP_VIS_GROUP && v->parent->groupKind == IP_GROUP_CLIP && v->parent->child == v;
}

// Whether the object (a clip path by its group) lies inside the group.
bool inside(const IPVis* v, const IPVis* group) {
  const IPVis* p = isClipPath(v) ? v->parent->parent : v->parent;
  for (; p; p = p->parent)
    if (p == group) return true;
  return false;
}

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
  IPVis *head = nullptr, *tail = nullptr;
  *out = nullptr;
  while (*index < count) {
    IPVis* v = objects[*index];
    if (!v) {
      ++*index;
      continue;
    }
    if (parent && !inside(v, parent)) break;
    ++*index;
    IPVis* s;
    if (isClipPath(v)) {
      IPVis* group = v->parent;
      s = ipVisCopy(page, arena, group, 0, 0);
      IPVis* path = s ? leaf(user, v) : nullptr;
      if (!path) return ipdm::errOr(KVO_ERR_MEMORY);
      ipGroupAppendChild(s, path);
      IPVis* clipped = nullptr;
      if (int rc = build(page, arena, objects, group, index, count, leaf, user, &clipped)) return rc;
      while (clipped) {
        IPVis* next = clipped->next;
        ipGroupAppendChild(s, clipped);
        clipped = next;
      }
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
  return v && v->type == IP_VIS_IMAGE && v->u.image.stream ? v->u.image.stream->dict : nullptr;
}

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

int intKey(const IPVis* image, const char* key, int fallback) {
  IPDict* d = xobjectDict(image);
  // A picture box: a Select group's properties.
  if (!d && image && image->type == IP_VIS_GROUP && image->groupKind == IP_GROUP_SELECT) d = image->properties;
  IPObj* v = d ? ipdm::probeQuiet(d, key) : nullptr;
  return v && v->type == IP_INT ? v->u.i : fallback;
}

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
  float w = static_cast<float>(v->u.image.width), h = static_cast<float>(v->u.image.height);
  v->u.image.matrix = IPMatrix{w, 0, 0, h, 0, 0};
  KVORect box{h, 0, 0, w};
  ipQuadFromRect(&v->quad, &box);
  v->bbox = box;
  return v;
}

int ipImageIsInline(const IPVis* image) { return image && image->type == IP_VIS_INLINE_IMAGE ? 1 : 0; }

IPStream* ipImageGetStreamObj(const IPVis* image) { return isImage(image) ? image->u.image.stream : nullptr; }

IPDict* ipImageGetOPI(const IPVis* image) { return isImage(image) ? image->u.image.opi : nullptr; }

IPName* ipImageGetResourceName(const IPVis* image) { return isImage(image) ? image->u.image.name : nullptr; }

int ipImageGetBitsPerComponent(const IPVis* image) { return isImage(image) ? image->u.image.bitsPerComponent : 0; }

const char* ipImageGetFilterName(const IPVis* image) {
  IPDict* d = isImage(image) && image->u.image.stream ? image->u.image.stream->dict : nullptr;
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
  if (!name) return 0;
  IPObj v{};
  v.type = IP_NAME;
  v.u.name = ipNameFromStr(name);
  if (!v.u.name) return ipdm::errOr(KVO_ERR_MEMORY);
  return putKey(image, "KestuName", &v);
}

const char* ipImageGetName(const IPVis* image) {
  IPDict* d = xobjectDict(image);
  IPObj* v = d ? ipdm::probeQuiet(d, "KestuName") : nullptr;
  return v && v->type == IP_NAME ? v->u.name->text : nullptr;
}

int ipImageSetScale(IPVis* image, int32_t scale) { return putIntKey(image, "KestuScale", scale); }
int ipImageGetScale(const IPVis* image) { return intKey(image, "KestuScale", 1); }
int ipImageSetAlignV(IPVis* image, int32_t align) { return putIntKey(image, "KestuAlignV", align); }
int ipImageGetAlignV(const IPVis* image) { return intKey(image, "KestuAlignV", 77); }
int ipImageSetAlignH(IPVis* image, int32_t align) { return putIntKey(image, "KestuAlignH", align); }
int ipImageGetAlignH(const IPVis* image) { return intKey(image, "KestuAlignH", 67); }

int ipPageHasImageNamed(IPPage* page, const char* name) {
  if (!page || !name) return 0;
  bool found = false;
  forImages(page->first, [&](IPVis* v) {
    const char* n = ipImageGetName(v);
    if (n && !strcmp(n, name)) found = true;
  });
  return found ? 1 : 0;
}

int ipImageMakeLabel(IPPage* page, const IPVis* image, char* out, size_t size) {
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

char* ipImageGetOPIName(const IPVis* image) {
  IPDict* opi = ipImageGetOPI(image);
  if (!opi) return nullptr;
  char buffer[1024] = "";
  IPDict* spec = ipdm::probeQuietDict(opi, "F");
  int32_t n = spec ? ipDictGetUTF8(spec, "F", buffer, sizeof buffer) : -1;
  if (n <= 0) n = ipDictGetUTF8(opi, "F", buffer, sizeof buffer);
  if (n <= 0) n = ipDictGetUTF8(opi, "ID", buffer, sizeof buffer);
  kvoClearError();
  if (n <= 0) return nullptr;
  std::string name(buffer);
  size_t cut = name.find_last_of("/:\\");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  size_t lay = name.find(".lay");
  if (lay != std::string::npos) name.resize(lay);
  if (name.empty()) return nullptr;
  auto* out = static_cast<char*>(kvoMalloc(name.size() + 1, "opi image name"));
  if (out) memcpy(out, name.c_str(), name.size() + 1);
  return out;
}

int ipImageGetDPI(IPPage* page, const IPVis* image, double* dpiX, double* dpiY, double* widthInches,
                  double* heightInches) {
  (void)page;  // a soft mask measured instead of the image comes with soft-mask objects
  double x = 0, y = 0, w = 0, h = 0;
  if (image) {
    KVORect box = image->bbox;
    double angle = kvoQuadGetAngle(&image->quad);
    if (std::fabs(angle) >= 5e-4) {
      KVOQuad q = image->quad;
      KVOPoint c{(image->bbox.left + image->bbox.right) / 2, (image->bbox.bottom + image->bbox.top) / 2};
      ipQuadRotateAboutPoint(&q, -angle, c.x, c.y);
      ipQuadGetBBox(&box, &q);
    }
    w = std::fabs(box.right - box.left) / 72.0;
    h = std::fabs(box.top - box.bottom) / 72.0;
    double pw = 0, ph = 0;
    if (isImage(image)) {
      pw = std::max(image->u.image.width, image->u.image.decodedWidth);
      ph = std::max(image->u.image.height, image->u.image.decodedHeight);
    } else if (image->type == 7 /* form start */) {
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

int ipVisHasLuminositySoftMask(const IPVis* vis) {
  IPObj* mask = ipVisGetSoftMask(vis);
  if (!mask || mask->type != IP_DICT) return 0;
  return ipdm::nameIs(mask->u.dict, "S", "Luminosity") ? 1 : 0;
}

int ipVisListHasLuminositySoftMask(const IPVis* first) {
  for (const IPVis* v = first; v; v = v->next) {
    if (ipVisHasLuminositySoftMask(v)) return 1;
    if (v->type == IP_VIS_GROUP && ipVisListHasLuminositySoftMask(v->child)) return 1;
  }
  return 0;
}
