// Object arrays of the selection and page searches. Arrays are gathered into vectors and
// handed out as kvoMalloc'd copies (tag "ipSelectGetVisArray" family), so a caller frees them
// with free(). Boxes are compared normalised. One thread per document.
#include "ipd/ipselectquery.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipgroup.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ippath.h"
#include "ipd/ipselect.h"
#include "ipd/ipvisual.h"
#include "ipd/ipclipboard.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipmatrix.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlservices.h"
#include "ipd/ipvisualtransform.h"

namespace {

// Answers questions about the selection and about a page's objects, mostly as arrays of object
// pointers, counts or flags. Selection queries work on the vector from selected(), page searches
// follow ipVisNextInOrder from the page's first object, and array results leave through handOut.
// There an empty result and a failed allocation both give null with count 0. The arrays hold
// pointers only, so freeing one does not touch the objects. The functions at the end also change
// state: export marks, a signature group's matrix and its placement.
IPVis** handOut(const std::vector<IPVis*>& items, int32_t* count, const char* tag) {
  if (count) *count = 0;
  if (items.empty()) return nullptr;
  auto* out = static_cast<IPVis**>(kvoMalloc(sizeof(IPVis*) * items.size(), tag));
  if (!out) return nullptr;
  memcpy(out, items.data(), sizeof(IPVis*) * items.size());
  if (count) *count = static_cast<int32_t>(items.size());
  return out;
}

// Copies the array into a vector and frees it here, so callers can loop without owning memory. A
// null array gives an empty vector.
std::vector<IPVis*> selected(const IPSelect* select) {
  std::vector<IPVis*> out;
  int32_t n = 0;
  IPVis** a = ipSelectGetVisArray(select, &n);
  if (a) out.assign(a, a + n);
  free(a);
  return out;
}

// Makes top the larger vertical value and left the smaller horizontal one: top 10 and bottom 50
// become top 50 and bottom 10. The comparisons in overlaps and in the image ordering need this.
KVORect norm(const KVORect& r) {
  return KVORect{std::max(r.top, r.bottom), std::min(r.left, r.right), std::min(r.top, r.bottom),
                 std::max(r.left, r.right)};
}

// Overlap with some area in common (touching edges do not count).
bool overlaps(const KVORect& a0, const KVORect& b0) {
  KVORect a = norm(a0), b = norm(b0);
  return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
}

// Enters groups of every kind, galleys included, whereas contentKinds stops at a galley.
void collectImages(IPVis* v, std::vector<IPVis*>* out) {
  if (v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE) out->push_back(v);
  if (v->type == IP_VIS_GROUP)
    for (IPVis* c = v->child; c; c = c->next) collectImages(c, out);
}

// Records what v holds; false when it holds something other than images, text boxes and
// invisible helper paths.
bool contentKinds(const IPVis* v, int* hasImage, int* hasTextBox) {
  // Must come before the general group case: a galley counts as a text box as a whole, and its
  // contents are not examined.
  if (v->type == IP_VIS_GROUP && v->groupKind == IP_GROUP_GALLEY) {
    *hasTextBox = 1;
    return true;
  }
  if (v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE) {
    *hasImage = 1;
    return true;
  }
  if (v->type == IP_VIS_GROUP) {
    bool only = true;
    // The call stands left of && so that it runs for each child. The other way round, the first
    // foreign object would stop the flags from being filled in for the rest.
    for (const IPVis* c = v->child; c; c = c->next) only = contentKinds(c, hasImage, hasTextBox) && only;
    return only;
  }
  return v->type == IP_VIS_PATH && (ipVisIsClipPath(v) || ipVisIsNoPaintPath(v));
}

void collectGalleys(IPVis* v, std::vector<IPVis*>* out) {
  if (v->type != IP_VIS_GROUP) return;
  if (v->groupKind == IP_GROUP_GALLEY) {
    out->push_back(v);
    // The walk does not go below a galley, so one nested inside another is not listed.
    return;
  }
  for (IPVis* c = v->child; c; c = c->next) collectGalleys(c, out);
}

}  // namespace

int ipVisIsPaintable(const IPVis* vis) {
  if (!vis) return 0;
  if (vis->type == IP_VIS_TEXT) return 1;
  if (vis->type == IP_VIS_GROUP) return ipGroupHasPaintedLeaf(vis) ? 1 : 0;
  // Whatever is neither text, group nor path, such as an image, ends here as not paintable, and so
  // do guides.
  if (vis->type != IP_VIS_PATH || ipPathGetGuideFlags(vis)) return 0;
  int p = vis->paint;
  bool filled = p == IP_PATH_FILL_STROKE || p == IP_PATH_EOFILL_STROKE || p == IP_PATH_FILL || p == IP_PATH_EOFILL ||
                (p >= IP_PATH_CLIP_FILL_STROKE && p <= IP_PATH_CLIP_EOFILL);
  return filled || p == IP_PATH_STROKE ? 1 : 0;
}

int ipSelectHasPaintable(IPSelect* select, int32_t pageIndex) {
  IPPage* page = nullptr;
  IPVis** objects = nullptr;
  int32_t count = 0;
  // Failure is -1, so that callers can tell it from 0, which covers both an empty selection and
  // one with nothing paintable.
  if (ipSelectObjectsOnPage(select, pageIndex, &page, &objects, &count)) return -1;
  int found = 0;
  for (int32_t i = 0; i < count && !found; i++) found = ipVisIsPaintable(objects[i]);
  free(objects);
  return found;
}

IPVis** ipSelectGetLeafArray(const IPSelect* select, int32_t* count) {
  if (count) *count = 0;
  std::vector<IPVis*> top = selected(select);
  if (top.empty()) {
    // The pending error is cleared because an empty selection is a normal answer here.
    kvoClearError();
    return nullptr;
  }
  KVOBuffer* buffer = kvoBufferCreateX();
  if (!buffer) return nullptr;
  int rc = 0;
  for (IPVis* v : top) {
    if (v->type == IP_VIS_GROUP)
      rc = ipGroupCollectLeaves(v, buffer);
    else
      rc = kvoBufferAppendPtr(buffer, v);
    if (rc) break;
  }
  std::vector<IPVis*> leaves;
  if (!rc) {
    auto** data = reinterpret_cast<IPVis**>(kvoBufferGetData(buffer));
    // The buffer's length is in bytes: 24 bytes with 8-byte pointers are 3 leaves. The copy must
    // be made before the buffer is freed.
    leaves.assign(data, data + kvoBufferGetLength(buffer) / sizeof(IPVis*));
  }
  kvoBufferFree(buffer);
  if (rc) return nullptr;
  return handOut(leaves, count, "ipSelectGetLeafArray");
}

IPVis** ipSelectGetTopObjects(const IPSelect* select, int32_t* count) {
  std::vector<IPVis*> tops;
  for (IPVis* v : selected(select)) {
    IPVis* t = ipVisGetTopAncestor(v);
    // Neighbours under the same ancestor are dropped early; the sort and unique below remove the
    // remaining duplicates.
    if (tops.empty() || tops.back() != t) tops.push_back(t);
  }
  // The sort is by address, only to bring equal pointers together, so callers must not take the
  // result for drawing order.
  std::sort(tops.begin(), tops.end());
  tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
  return handOut(tops, count, "ipSelectGetTopObjects");
}

IPVis** ipSelectGetGalleyArray(const IPSelect* select, int32_t* count) {
  std::vector<IPVis*> out;
  for (IPVis* v : selected(select)) collectGalleys(v, &out);
  return handOut(out, count, "ipSelectGetGalleyArray");
}

IPVis** ipSelectGetImageArray(const IPSelect* select, int32_t* count, int withPatterns) {
  (void)withPatterns;
  std::vector<IPVis*> images;
  for (IPVis* v : selected(select)) collectImages(v, &images);
  // Reading order: the second comes first when its vertical extent lies within the first's
  // (one end may stick out by less than 1, not both) and it does not start to the right.
  auto secondFirst = [](IPVis* a, IPVis* b) {
    // With a at top 100, bottom 50, left 200 and b at top 90, bottom 60, left 10, both differences
    // are -10 and b comes first. Two equal boxes give true both ways, so this test is not the
    // strict ordering std::sort requires.
    KVORect ra = norm(a->bbox), rb = norm(b->bbox);
    float below = ra.bottom - rb.bottom, above = rb.top - ra.top;
    bool within = below < 1 && above < 1 && !(below > 0 && above > 0);
    return within && rb.left <= ra.left;
  };
  // Insertion sort with the pairwise test (stable, as the shell sort's final pass).
  for (size_t i = 1; i < images.size(); i++)
    for (size_t j = i; j > 0 && secondFirst(images[j - 1], images[j]); j--) std::swap(images[j - 1], images[j]);
  return handOut(images, count, "ipSelectGetImageArray");
}

int32_t ipSelectCountImages(const IPSelect* select) {
  std::vector<IPVis*> images;
  for (IPVis* v : selected(select)) collectImages(v, &images);
  return static_cast<int32_t>(images.size());
}

int ipSelectGetContentKinds(const IPSelect* select, int* hasImage, int* hasTextBox) {
  int image = 0, box = 0;
  // An empty selection leaves this true, so the result is 1 with both flags 0.
  bool only = true;
  // As in contentKinds, the call comes first so that every object is examined.
  for (IPVis* v : selected(select)) only = contentKinds(v, &image, &box) && only;
  if (hasImage) *hasImage = image;
  if (hasTextBox) *hasTextBox = box;
  return only ? 1 : 0;
}

IPVis** ipPageGetRedactPathArray(IPPage* page, int32_t* count) {
  std::vector<IPVis*> out;
  for (IPVis* v = page ? page->first : nullptr; v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_PATH && v->u.path.redact) out.push_back(v);
  return handOut(out, count, "ipPageGetRedactPathArray");
}

IPVis** ipPageGetRedactImageArray(IPPage* page, int32_t* count, IPVis* const* objects, int32_t objectCount) {
  std::vector<IPVis*> out;
  for (IPVis* v = page && objects ? page->first : nullptr; v; v = ipVisNextInOrder(v)) {
    if (v->type != IP_VIS_IMAGE && v->type != IP_VIS_INLINE_IMAGE) continue;
    for (int32_t i = 0; i < objectCount; i++)
      if (objects[i] && overlaps(v->bbox, objects[i]->bbox)) {
        out.push_back(v);
        // One overlapping object is enough; without the break an image under two objects would be
        // listed twice.
        break;
      }
  }
  return handOut(out, count, "ipPageGetRedactImageArray");
}

IPVis* ipPageGetImageOverlapping(IPPage* page, const IPVis* object) {
  // The object itself is left out, since an image would otherwise be found overlapping its own
  // box.
  for (IPVis* v = page && object ? page->first : nullptr; v; v = ipVisNextInOrder(v))
    if ((v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE) && v != object && overlaps(v->bbox, object->bbox))
      return v;
  return nullptr;
}

int ipPageHasImageOverlapping(IPPage* page, const IPVis* object) {
  return ipPageGetImageOverlapping(page, object) ? 1 : 0;
}

IPVis* ipPageFindOverlapping(IPPage* page, const IPVis* skip, const KVORect* rect, int32_t n,
                             int (*test)(const IPVis* vis)) {
  if (!page || !rect) return nullptr;
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
    if (v == skip || (test && !test(v)) || !overlaps(v->bbox, *rect)) continue;
    // n counts from 0 and drops only on a full match: n = 2 passes over two matches and returns
    // the third. Too few matches give null.
    if (n-- == 0) return v;
  }
  return nullptr;
}

int ipSelectToggleMarkForExport(IPSelect* select) {
  int32_t n = 0;
  IPVis** galleys = ipSelectGetGalleyArray(select, &n);
  for (int32_t i = 0; i < n; i++) {
    galley* g = ipTLGalleyFromGroup(galleys[i]);
    if (!g) continue;
    // Each galley flips its own mark, so a mixed selection stays mixed with the marks exchanged.
    bool on = ipTLGalleyGetInt(g, "MarkForExport") != 0;
    ipTLGalleySetStamp(g, "MarkForExport", on ? 0 : 1);
  }
  free(galleys);
  kvoClearError();
  return 0;
}

int ipSelectTakeSignatureMatrix(IPPage* page, IPSelect* select, IPMatrix* out, const char* id) {
  if (!page || !select || !out || !ipPageHasSignature(page, id)) return 0;
  int32_t n = 0;
  IPVis** objects = ipSelectGetVisArray(select, &n);
  IPVis* group = nullptr;
  for (int32_t i = 0; i < n && !group; i++) group = ipGroupFindSignature(objects[i], id);
  free(objects);
  kvoClearError();
  // Without a matching group, out is left untouched.
  if (!group) return 0;
  *out = group->u.group.matrix;
  // A group never transformed has no matrix yet: the identity.
  if (ipMatrixIsZero(out)) ipMatrixSetIdentity(out);
  // The matrix is handed over, not copied: the group is left with the identity, so a second call
  // would return that.
  ipMatrixSetIdentity(&group->u.group.matrix);
  return 1;
}

int ipSignaturePlace(IPPage* page, IPVis* group, const IPMatrix* matrix, const KVORect* target, KVORect* out) {
  if (!page || !ipVisIsSignatureGroup(group)) {
    IP_ERR(KVO_ERR_RANGE, "ipSignaturePlace: not a signature");
    return KVO_ERR_RANGE;
  }
  if (matrix && !ipMatrixIsIdentity(matrix)) {
    KVORect b = ipRectNormalised(group->bbox);
    // The matrix is applied about the box's lower left corner. With left 100, bottom 50 and a
    // scale of 2, the corner (100, 50) stays put and (110, 50) goes to (120, 50).
    IPMatrix toOrigin{1, 0, 0, 1, -b.left, -b.bottom}, back{1, 0, 0, 1, b.left, b.bottom}, m1, m2;
    ipMatrixConcat(&m1, &toOrigin, matrix);
    ipMatrixConcat(&m2, &m1, &back);
    if (int rc = ipVisTransform(page, group, 1.0f, &m2)) return rc;
  }
  KVORect crop;
  ipPageGetCropBox(page, &crop);
  crop = ipRectNormalised(crop);
  KVORect box{};
  // Measured after the transform, because the centring below has to work with the group's new
  // extent.
  ipPageGetVisibleBBox(page, group, group, &box, &crop, 0, 1);
  IPSelect* select = ipDocGetSelect(page->doc);
  if (int rc = ipSelectCentrePasted(select, page, &box, target, nullptr)) return rc;
  // The box is read from the group again, as the one measured before the centring may no longer
  // apply.
  if (out) *out = ipRectNormalised(group->bbox);
  return 0;
}
