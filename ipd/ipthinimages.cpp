// Thin-image combining and band shifts (see ipthinimages.h).
#include "ipd/ipthinimages.h"

#include <algorithm>
#include <cmath>

#include "global/kvoError.h"
#include "global/kvoQuad.h"
#include "ipd/ipcolor.h"
#include "ipd/ipimage.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"

namespace {

// Null counts as no image, so callers can hand over an unchecked object.
bool isImage(const IPVis* v) { return v && (v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE); }

// The last image of the head's chain.
IPVis* chainEnd(IPVis* head) {
  // The head must be an image. With nothing joined yet it is its own chain end, so join and the
  // strip tests work the same for the first strip and for later ones.
  IPVis* v = head;
  while (v->u.image->combined) v = v->u.image->combined;
  return v;
}

// The clip path of the clip group an object stands in, or null.
const IPVis* clipOf(const IPVis* v) {
  // The clip path is looked for as the first child of the parent group. An object nested deeper
  // inside a clip group gets null, since one level up is as far as this looks.
  const IPVis* g = v->parent;
  if (!g || g->type != IP_VIS_GROUP || g->groupKind != IP_GROUP_CLIP) return nullptr;
  return g->child && g->child->clip ? g->child : nullptr;
}

bool sameClip(const IPVis* a, const IPVis* b) {
  // A shared parent settles it at once, also when both stand at the top level and have no parent.
  if (a->parent == b->parent) return true;
  const IPVis* ca = clipOf(a);
  const IPVis* cb = clipOf(b);
  // Under different parents, both objects need a clip path. The two paths are then compared by
  // their boxes, each side within 0.0005, and not by their nodes.
  if (!ca || !cb) return false;
  const KVORect& x = ca->bbox;
  const KVORect& y = cb->bbox;
  return std::fabs(x.top - y.top) < 0.0005f && std::fabs(x.left - y.left) < 0.0005f &&
         std::fabs(x.bottom - y.bottom) < 0.0005f && std::fabs(x.right - y.right) < 0.0005f;
}

// The next image after v in drawing order that can still be joined (other objects skipped).
IPVis* nextImage(IPVis* v) {
  // Starts behind v, so v itself is not returned. Strips already joined are unlinked from the list
  // and no longer turn up here.
  for (v = ipVisNextInOrder(v); v; v = ipVisNextInOrder(v))
    if (isImage(v)) return v;
  return nullptr;
}

// Joins j to the head's chain and grows the running box.
void join(IPPage* page, IPVis* head, IPVis* j, KVORect* box) {
  // The end is looked up before j is hung on, and j's own link is cleared below, so j becomes the
  // new end at which chainEnd stops.
  chainEnd(head)->u.image->combined = j;
  ipVisUnlink(page, j);
  j->next = nullptr;
  j->u.image->combined = nullptr;
  // The union reads the old box, so its result goes into a separate rectangle first.
  KVORect grown;
  kvoRectUnionRaw(&grown, box, &j->bbox);
  *box = grown;
}

float boxHeight(const KVORect& r) { return std::fabs(r.top - r.bottom); }
float boxWidth(const KVORect& r) { return std::fabs(r.right - r.left); }

// The head takes the running box; its own box and size are kept.
void finish(IPVis* head, const KVORect& box) {
  // Run once after the last join, and before the caller writes the new height or width:
  // decodedHeight and decodedWidth must take the head's own stated size, and savedBox its own box
  // before bbox is replaced.
  IPImage& im = *head->u.image;
  im.savedBox = head->bbox;
  head->bbox = box;
  im.decodedHeight = im.height;
  im.decodedWidth = im.width;
}

}  // namespace

int ipRectsTouchVertically(const KVORect* a, const KVORect* b) {
  if (!a || !b) return 0;
  // Edges are compared as whole units: 100.4 and 99.6 both round to 100 and touch, while 100.4 and
  // 100.6 round to 100 and 101 and do not. The horizontal position plays no part.
  return std::round(a->top) == std::round(b->bottom) || std::round(a->bottom) == std::round(b->top) ? 1 : 0;
}

int ipRectsWithinDistance(const KVORect* a, const KVORect* b, float d) {
  if (!a || !b) return 0;
  if (kvoRectsIntersect(a, b)) return 1;
  // The gap in each direction, 0 where the two overlap in it. With gaps of 30 and 40 the distance
  // is 50, which is within 72. The tests take top to be the larger y.
  float dx = std::fmax(std::fmax(a->left - b->right, b->left - a->right), 0.0f);
  float dy = std::fmax(std::fmax(a->bottom - b->top, b->bottom - a->top), 0.0f);
  return d >= std::sqrt(dx * dx + dy * dy) ? 1 : 0;
}

int ipColourSpacesCompatible(IPPage* page, const IPColour* a, const IPColour* b) {
  (void)page;
  if (!a || !b) return 0;
  // Just the kinds are compared, so two Indexed spaces match here before their bases are looked
  // at.
  if (a->kind == b->kind) return 1;
  if (a->kind == IP_COLOUR_INDEXED && a->base && a->base->kind == b->kind) return 1;
  if (b->kind == IP_COLOUR_INDEXED && b->base && b->base->kind == a->kind) return 1;
  return 0;
}

int ipImageCombineStrips(IPPage* page, IPVis* head) {
  if (!page || !isImage(head)) return 0;
  const KVORect start = head->bbox;
  // Look ahead: the strip after the head must join it, or there is no chain.
  IPVis* first = nextImage(head);
  if (!first || first->u.image->width != head->u.image->width ||
      !ipColourSpacesCompatible(page, &head->u.image->colour, &first->u.image->colour) ||
      !ipRectsTouchVertically(&start, &first->bbox) || !sameClip(head, first))
    return 0;
  KVORect box = head->bbox;
  int32_t heights = head->u.image->height;
  bool joined = false;
  // The first image that does not fit ends the chain, unlike in ipImageCombineThinStrips, which
  // skips it and looks on. Width, colour and clip are tested against the last strip, touching
  // against the box of the whole chain.
  for (IPVis* j = nextImage(head); j;) {
    IPVis* end = chainEnd(head);
    if (j->u.image->width != end->u.image->width || !ipColourSpacesCompatible(page, &end->u.image->colour, &j->u.image->colour) ||
        !ipRectsTouchVertically(&box, &j->bbox) || !sameClip(end, j))
      break;
    // Fetched before the join, because join unlinks j and clears its next pointer.
    IPVis* after = nextImage(j);
    heights += j->u.image->height;
    join(page, head, j, &box);
    joined = true;
    j = after;
  }
  if (joined) {
    finish(head, box);
    // Set after finish, which has saved the head's own height. Three strips of 100 rows give 300;
    // the width stays, as it is equal in each strip.
    head->u.image->height = heights;
  }
  return 0;
}

int ipImageCombineThinStrips(IPPage* page, IPVis* head) {
  if (!page || !isImage(head)) return 0;
  KVORect box = head->bbox;
  bool joined = false;
  // The first pass takes images of equal stated height, the second the very small ones that are
  // left. Both start again at the head, and the box grows with each join, so later images are
  // measured from the whole chain.
  for (int pass = 0; pass < 2; pass++) {
    for (IPVis* j = nextImage(head); j;) {
      IPVis* after = nextImage(j);
      IPVis* end = chainEnd(head);
      bool size = pass == 0 ? j->u.image->height == end->u.image->height
                            : j->u.image->height < 5 || j->u.image->width < 5;
      if (size && ipColourSpacesCompatible(page, &end->u.image->colour, &j->u.image->colour) &&
          ipRectsWithinDistance(&box, &j->bbox, 72.0f) && sameClip(end, j)) {
        join(page, head, j, &box);
        joined = true;
      }
      j = after;
    }
  }
  if (joined) {
    finish(head, box);
    // The chain's stated size comes from its box, rounded and at least 1: a box 0.3 high gives 1,
    // one 120.6 wide gives 121.
    head->u.image->height = std::max(1, static_cast<int32_t>(std::lround(boxHeight(box))));
    head->u.image->width = std::max(1, static_cast<int32_t>(std::lround(boxWidth(box))));
  }
  return 0;
}

int CombineThinImages(IPPage* page) {
  if (!page) return 0;
  int64_t count = 0;
  int64_t limit = ipGetPageComplexityLimit() > 0 ? ipGetPageComplexityLimit() : 4000000;
  // The objects are counted before anything is joined, so a page over the limit is left exactly as
  // it was.
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v))
    if (++count > limit) return 0;
  // Joining unlinks objects behind v but not v itself, so the walk can go on from v, and a joined
  // strip does not become a head of its own.
  for (IPVis* v = page->first; v; v = ipVisNextInOrder(v)) {
    if (!isImage(v)) continue;
    if (v->u.image->height < 2 || boxHeight(v->bbox) < 2) ipImageCombineThinStrips(page, v);
    else ipImageCombineStrips(page, v);
  }
  return 0;
}

// ---- band shift ----

namespace {

float shifted(float y, float amount, const KVORect& band) {
  float top = band.top, bottom = band.bottom;
  // With a band from 200 down to 100 and an amount of 20, y 150 moves by half to 140, y 100 goes
  // to 80 and y 200 stays. The share meets the full amount at the bottom edge, so there is no
  // jump. A band without height skips the division.
  if (y < bottom) return y - amount;
  if (y < top && top > bottom) return y - (top - y) / (top - bottom) * amount;
  return y;
}

KVOPoint shiftPoint(KVOPoint p, float amount, const KVORect& band, const QuadSpace* qs) {
  if (qs) kvoPointRotate(qs, &p);
  p.y = shifted(p.y, amount, band);
  kvoPointUnrotate(qs, &p);
  return p;
}

}  // namespace

int ipPathShiftInBand(IPPage* page, IPVis* path, float amount, const KVORect* band, const QuadSpace* qs) {
  if (!path || !band || path->type != IP_VIS_PATH || path->paint == IP_PATH_NO_PAINT) return 0;
  for (IPPathNode* n = path->u.path.nodes; n; n = n->next) {
    int32_t count = ipPathNodeCount(n);
    // Just the first pair of a circle node is moved; its other values are kept, so the circle is
    // shifted without being stretched.
    if (ipPathNodeKind(n) == IP_PATH_NODE_CIRCLE) {
      if (count >= 2) {
        KVOPoint c = shiftPoint({n->v[0], n->v[1]}, amount, *band, qs);
        n->v[0] = c.x, n->v[1] = c.y;
      }
      continue;
    }
    // Points move one by one, so a path crossing the band is stretched. A last value without a
    // partner is left alone.
    for (int32_t i = 0; i + 1 < count; i += 2) {
      KVOPoint p = shiftPoint({n->v[i], n->v[i + 1]}, amount, *band, qs);
      n->v[i] = p.x;
      n->v[i + 1] = p.y;
    }
  }
  ipPathComputeBounds(path);
  return 0;
}

int ipVisShiftBoxInBand(IPPage* page, IPVis* vis, float amount, const KVORect* band, const QuadSpace* qs) {
  if (!vis || !band) return 0;
  KVORect box = ipRectNormalised(vis->bbox);
  if (qs) kvoRectRotate(qs, &box);
  // Turning the box can swap its sides, so it is put in order again before top and bottom are
  // read.
  box = ipRectNormalised(box);
  float oldTop = box.top, oldBottom = box.bottom;
  float newTop = oldTop < band->top ? shifted(oldTop, amount, *band) : oldTop;
  float newBottom = shifted(oldBottom, amount, *band);
  // A box from 180 to 120 in a band from 200 to 100 with amount 20 gets top 176 and bottom 104, so
  // the scale is 72 / 60 = 1.2. A flat box keeps scale 1 instead of dividing by almost nothing.
  float scale = oldTop - oldBottom > 0.0005f ? (newTop - newBottom) / (oldTop - oldBottom) : 1.0f;
  // The map in the unrotated space (y onto the new box), taken back to page space through
  // three points.
  auto map = [&](KVOPoint p) {
    if (qs) kvoPointRotate(qs, &p);
    p.y = newBottom + (p.y - oldBottom) * scale;
    kvoPointUnrotate(qs, &p);
    return p;
  };
  // Three points fix the whole map: the image of the origin is the translation, and the images of
  // the two unit points less the origin are the matrix columns.
  KVOPoint o = map({0, 0}), ex = map({1, 0}), ey = map({0, 1});
  IPMatrix m{ex.x - o.x, ex.y - o.y, ey.x - o.x, ey.y - o.y, o.x, o.y};
  if (isImage(vis)) {
    IPMatrix moved;
    ipMatrixConcat(&moved, &vis->u.image->matrix, &m);
    vis->u.image->matrix = moved;
  }
  // The old quad is copied as the source, since the result overwrites it. The box is then taken
  // from the moved quad, so it must come last.
  KVOQuad q = vis->quad;
  ipMatrixTransformQuad(&vis->quad, &m, &q);
  kvoQuadBBox(&vis->bbox, &vis->quad);
  return 0;
}

int ipImageShiftInBand(IPPage* page, IPVis* image, float amount, const KVORect* band, const QuadSpace* qs) {
  return ipVisShiftBoxInBand(page, image, amount, band, qs);
}

int ipGroupShiftInBand(IPPage* page, IPVis* group, float amount, const KVORect* band, const QuadSpace* qs) {
  if (!group || group->type != IP_VIS_GROUP) return 0;
  // A galley is moved as one object by its box, and its children are not visited.
  if (group->groupKind == IP_GROUP_GALLEY) return ipVisShiftBoxInBand(page, group, amount, band, qs);
  KVORect acc{0, 0, 0, 0};
  bool any = false;
  for (IPVis* c = group->child; c; c = c->next) {
    // An error stops the walk: children before it are already shifted, and the group's box is not
    // renewed.
    if (int rc = ipVisShiftInBand(page, c, amount, band, qs)) return rc;
    if (!any) acc = c->bbox, any = true;
    else ipRectAddBox(&acc, &c->bbox);
  }
  // The box is rebuilt from the children, unmoved text included. A group without children keeps
  // its old box.
  if (any) group->bbox = acc;
  return 0;
}

int ipVisShiftInBand(IPPage* page, IPVis* vis, float amount, const KVORect* band, const QuadSpace* qs) {
  if (!vis) return 0;
  switch (vis->type) {
    case IP_VIS_PATH: return ipPathShiftInBand(page, vis, amount, band, qs);
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE: return ipImageShiftInBand(page, vis, amount, band, qs);
    case IP_VIS_GROUP: return ipGroupShiftInBand(page, vis, amount, band, qs);
    // Text and other types stay where they are and count as success, so a mixed group can be
    // walked to its end.
    default: return 0;
  }
}
