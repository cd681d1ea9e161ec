// Arrow heads on lines (see iparrow.h).
#include "ipd/iparrow.h"

#include <cmath>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdmutil.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipgroup.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"

namespace {

// Draws the heads at the ends of each subpath of a line and shortens the line to meet them,
// keeping line and heads in one group whose first child is the line. ipArrowSetStyles drives a
// change: it finds or makes the group, has ipArrowRemoveHeads undo the old styles, stores the new
// ones and calls ipArrowApply. Building and undoing share walkEnds and buildHead, with a flag that
// reverses the shift. The styles are read back from the group's dictionary, so it must still hold
// the old ones while heads are removed and the new ones when heads are built.
constexpr float kEps = 0.0005f;
constexpr int kRing = 10;

// Filled heads take the line's stroke colour as their fill; other styles are drawn as outlines.
// Building and repainting both ask here, so the two stay in step.
bool filledStyle(int s) { return s == 2 || s == 4 || s == 6 || s == 7 || s == 8; }

// The size x of a style for a line of width w, and its half-angle in degrees (arrows).
float styleSize(int s, float w, float* halfAngle) {
  float x = 0, a = 0;
  switch (s) {
    // The floor of 1 keeps heads from vanishing on thin lines: width 0.25 gives 1 instead of 0.5,
    // while width 2 gives 4.
    case 1: case 2: case 3: case 4: case 5: x = std::fmax(1.0f, 2 * w); break;
    case 6: x = 4 * w + 5; a = 20; break;
    case 7: x = 2 * w + 4; a = 40; break;
    case 8: x = 3 * w + 4; a = 20; break;
    case 9: x = 1.5f * w + 4; a = 40; break;
    case 10: x = 3 * w + 5; a = 20; break;
    default: break;
  }
  if (halfAngle) *halfAngle = a;
  return x;
}

// How far the line's end moves back for the style.
float shortening(int s, float w) {
  float a = 0;
  float x = styleSize(s, w, &a);
  switch (s) {
    case 1: return w / 2;
    case 2: case 4: return x;
    // Room for the whole shape plus half a line width. At width 2, x is 4 and the end moves 9, so
    // the outline spans 1 to 9 from the old tip and its stroke has 1 left to spread outward.
    case 3: case 5: return 2 * x + w / 2;
    // The line stops halfway into the filled head, which hides the line's blunt end.
    case 6: case 7: case 8: return x / 2;
    // (w / 2) / sin(a) is how far a mitred corner of half-angle a sticks out beyond its vertex. At
    // width 2 and 20 degrees that is 2.92, so the end moves 1.92. Thin lines give a negative
    // result, which moves the end outward: width 1 at 40 degrees gives -0.22.
    case 9: case 10: return static_cast<float>((w / 2) / std::sin(a * M_PI / 180.0) - 1);
    default: return 0;
  }
}

IPDict* groupDict(const IPVis* group) { return group ? group->u.group.dict : nullptr; }

// A missing or non-integer entry reads as -1 and becomes 0, which means no head.
int storedStyle(const IPVis* group, const char* key) {
  int32_t v = ipDictGetIntKey(groupDict(group), key);
  return v < 0 ? 0 : v;
}

// A node of the line: kind and the address of a coordinate pair.
struct NodeRef {
  int kind;
  float* xy;  // the node's (first) point
  IPPathNode* node;
};

// The head of the style at tip toward dir: the line's end moved in place (or moved back when
// restoring), then, unless restoring, a head object linked after `after`.
IPVis* buildHead(IPPage* page, IPVis* line, IPVis* after, int style, float* tip, const KVOPoint& dir, bool restore) {
  // Style 0 leaves here before the tip is touched, so an end without a head is neither shortened
  // nor restored.
  if (style < 1 || style > 10) return nullptr;
  float w = line->lineWidth;
  float half = 0;
  float x = styleSize(style, w, &half);
  KVOPoint T{tip[0], tip[1]};
  double a = std::atan2(dir.y - T.y, dir.x - T.x);
  double ca = std::cos(a), sa = std::sin(a);
  float s = shortening(style, w);
  // The same distance with the opposite sign undoes the earlier shift, which holds only while
  // style and line width are those the head was built with.
  if (restore) s = -s;
  tip[0] = static_cast<float>(T.x + s * ca);
  tip[1] = static_cast<float>(T.y + s * sa);
  if (restore) return nullptr;
  // T is the tip before the shift and M the shortened end; each style below picks one of them as
  // its origin.
  KVOPoint M{tip[0], tip[1]};
  // Points in the local frame (+x from the tip into the line) around an origin.
  std::vector<KVOPoint> local;
  KVOPoint origin = M;
  bool close = true;
  auto polar = [](float r, double deg) {
    return KVOPoint{static_cast<float>(r * std::cos(deg * M_PI / 180)), static_cast<float>(r * std::sin(deg * M_PI / 180))};
  };
  switch (style) {
    case 1: local = {{0, x}, {0, -x}}; break;
    case 2: case 3: local = {{0, x}, {-2 * x, x}, {-2 * x, -x}, {0, -x}}; break;
    case 4: case 5:
      // M is the inner edge of the outlined circle, so the centre lies x further out. For style 4
      // the line runs to the centre, under the fill.
      if (style == 5) origin = KVOPoint{static_cast<float>(M.x - x * ca), static_cast<float>(M.y - x * sa)};
      for (int k = 0; k < 24; k++) local.push_back(polar(x, k * 15));
      break;
    case 6:
      origin = T;
      // The third point, at three quarters of x, notches the back of the head; the line ends at
      // half of x and so stays in front of the notch.
      local = {{0, 0}, polar(x, 20), {0.75f * x, 0}, polar(x, -20)};
      break;
    case 7: case 8:
      origin = T;
      local = {polar(x, half), {0, 0}, polar(x, -half)};
      break;
    case 9: case 10:
      local = {polar(x, half), {0, 0}, polar(x, -half)};
      close = false;
      break;
    default: return nullptr;
  }
  IPVis* head = ipVisCopy(page, nullptr, line, 0, 0);
  if (!head) return nullptr;
  IPPathNode* first = nullptr;
  IPPathNode* last = nullptr;
  for (size_t i = 0; i < local.size(); i++) {
    const KVOPoint& p = local[i];
    // Rotates the local point by the line's angle and adds the origin, so local +x runs from the
    // tip into the line.
    float xy[2] = {static_cast<float>(origin.x + p.x * ca - p.y * sa), static_cast<float>(origin.y + p.x * sa + p.y * ca)};
    IPPathNode* n = ipPathNodeCreate(page, i == 0 ? IP_PATH_NODE_MOVE : IP_PATH_NODE_LINE, xy, 2);
    if (!n) return nullptr;
    if (!first) first = n;
    else last->next = n;
    last = n;
  }
  if (close) {
    IPPathNode* n = ipPathNodeCreate(page, IP_PATH_NODE_CLOSE, nullptr, 0);
    if (!n) return nullptr;
    last->next = n;
  }
  head->u.path.nodes = first;
  ipMatrixSetIdentity(&head->u.path.matrix);
  if (filledStyle(style)) {
    head->fill = line->stroke;
    head->paint = IP_PATH_EOFILL;
  } else {
    // An outlined head on a line without a stroke is left unpainted, as the line itself shows no
    // stroke.
    head->paint = ipPathIsStroked(line, 0) ? IP_PATH_STROKE : IP_PATH_NO_PAINT;
  }
  ipPathComputeBounds(head);
  // Linked right after the line's earlier head (or the line).
  head->parent = line->parent;
  head->prev = after;
  head->next = after->next;
  if (after->next) after->next->prev = head;
  after->next = head;
  return head;
}

// Walks the line's nodes, building (or, restoring, undoing) the heads of both ends.
void walkEnds(IPPage* page, IPVis* line, int startStyle, int endStyle, bool restore) {
  std::vector<NodeRef> nodes;
  for (IPPathNode* n = line->u.path.nodes; n; n = n->next) {
    int k = ipPathNodeKind(n);
    // The pointers lead into the path's own nodes, so moving a tip through them edits the line
    // directly.
    nodes.push_back({k, ipPathNodeCount(n) >= 2 ? n->v : nullptr, n});
  }
  IPVis* after = line;
  // End heads: at every move after the first and at the end, from the ring of the last points.
  std::vector<float*> ring;
  auto endHead = [&]() {
    if (ring.size() < 2) return;
    float* tip = ring.back();
    size_t d = ring.size() - 2;
    float* dirp = ring[d];
    float* repeated = nullptr;
    // When the last control point coincides with the end it gives no direction, so the point
    // before it is used. With only two points there is none to fall back on.
    if (std::fabs(dirp[0] - tip[0]) < kEps && std::fabs(dirp[1] - tip[1]) < kEps && d > 0) {
      repeated = dirp;
      dirp = ring[d - 1];
    }
    KVOPoint dir{dirp[0], dirp[1]};
    IPVis* h = buildHead(page, line, after, endStyle, tip, dir, restore);
    if (h) after = h;
    if (repeated) {
      // The coinciding point follows the tip, so that a later restore finds the same coincidence
      // and takes the same direction.
      repeated[0] = tip[0];
      repeated[1] = tip[1];
    }
  };
  auto push = [&](float* p) {
    ring.push_back(p);
    if (ring.size() > kRing) ring.erase(ring.begin());
  };
  bool firstMove = true;
  std::vector<std::pair<size_t, size_t>> starts;  // (move index, following node index)
  for (size_t i = 0; i < nodes.size(); i++) {
    const NodeRef& n = nodes[i];
    if (n.kind == IP_PATH_NODE_MOVE) {
      // A new move ends the previous subpath, whose end head is built before the ring is cleared.
      // A subpath of one point has no direction and gets none.
      if (!firstMove) endHead();
      firstMove = false;
      ring.clear();
      if (n.xy) push(n.xy);
      // Starts are only noted here and handled after the walk, so end heads take their direction
      // from points no start head has moved yet. A move that is the last node is not noted.
      if (i + 1 < nodes.size()) starts.push_back({i, i + 1});
    } else if (n.kind == IP_PATH_NODE_LINE && n.xy) {
      push(n.xy);
    } else if (n.kind == IP_PATH_NODE_CURVE && n.xy) {
      push(n.xy);
      push(n.xy + 2);
      push(n.xy + 4);
    }
  }
  endHead();
  for (auto [m, f] : starts) {
    float* tip = nodes[m].xy;
    const NodeRef& next = nodes[f];
    if (!tip || !next.xy) continue;
    float* dirp = next.xy;
    float* repeated = nullptr;
    if (next.kind == IP_PATH_NODE_CURVE) {
      if (std::fabs(dirp[0] - tip[0]) < kEps && std::fabs(dirp[1] - tip[1]) < kEps) {
        repeated = dirp;
        dirp = next.xy + 2;
      }
    } else if (next.kind != IP_PATH_NODE_LINE) {
      // A move followed directly by another move or a close has no direction for a head.
      continue;
    }
    KVOPoint dir{dirp[0], dirp[1]};
    IPVis* h = buildHead(page, line, after, startStyle, tip, dir, restore);
    if (h) after = h;
    if (repeated) {
      repeated[0] = tip[0];
      repeated[1] = tip[1];
    }
  }
  ipPathComputeBounds(line);
}

}  // namespace

int ipDictSetIntKey(IPDict* dict, const char* key, int32_t value) {
  if (!dict || !key) return KVO_ERR_TYPE_CHECK;
  return ipdm::putInt(dict, key, value);
}

int32_t ipDictGetIntKey(IPDict* dict, const char* key) {
  IPObj* v = dict ? ipdm::probeQuiet(dict, key) : nullptr;
  return v && v->type == IP_INT ? v->u.i : -1;
}

// With a group given, only its dictionary is replaced, and kind and child are not used. Without
// one, the child is wrapped in a new group that takes its place among its siblings.
IPVis* ipGroupMakeTyped(IPPage* page, IPVis* group, uint8_t kind, IPVis* child, const char* typeName) {
  if (!page) return nullptr;
  if (!group) {
    if (!child) return nullptr;
    // The position is read before unlinking, because the child's links are cleared below and the
    // group must go where the child was.
    IPVis* parent = child->parent;
    IPVis* before = child->prev;
    ipVisUnlink(page, child);
    child->prev = child->next = nullptr;
    child->parent = nullptr;
    group = ipGroupCreate(page, kind);
    if (!group) return nullptr;
    if (before) ipVisInsertAfter(page, before, group);
    else if (parent) ipGroupInsertFirstChild(parent, group);
    else ipVisInsertAfter(page, nullptr, group);
    ipGroupAddChild(group, child);
    ipGroupComputeQuad(group, 0);
  }
  IPDict* d = ipDictCreate(page->doc);
  if (!d || ipdm::putName(d, "Type", typeName ? typeName : "Arrow")) return nullptr;
  group->u.group.dict = d;
  return group;
}

IPVis* ipArrowGroupOf(const IPVis* path) {
  if (!path || path->type != IP_VIS_PATH) return nullptr;
  IPVis* p = path->parent;
  return p && p->type == IP_VIS_GROUP && p->groupKind == IP_GROUP_ARROWS ? p : nullptr;
}

// The group's first child is the line, so a path further along in an arrow group counts as a head.
int ipArrowIsHead(const IPVis* path) {
  IPVis* g = ipArrowGroupOf(path);
  return g && g->child != path ? 1 : 0;
}

// Heads, guide lines and paths outside an arrow group report 0 for both ends.
void ipArrowGetStyles(const IPVis* path, int* startStyle, int* endStyle) {
  int s = 0, e = 0;
  IPVis* g = ipArrowGroupOf(path);
  if (g && g->child == path && !ipVisIsGuideLine(path)) {
    s = storedStyle(g, "SA");
    e = storedStyle(g, "EA");
  }
  if (startStyle) *startStyle = s;
  if (endStyle) *endStyle = e;
}

// Each call shortens the line again and adds new heads, so heads already present must be removed
// first.
void ipArrowApply(IPPage* page, IPVis* path) {
  if (!page || !path || path->type != IP_VIS_PATH || !path->u.path.nodes) return;
  if (ipPathGetGuideFlags(path)) return;
  IPVis* g = ipArrowGroupOf(path);
  if (!g) return;
  walkEnds(page, path, storedStyle(g, "SA"), storedStyle(g, "EA"), false);
  if (ipVisIsLocked(path)) g->locked = path->locked;
  ipGroupComputeQuad(g, 0);
}

// The stored styles and the line width must still be those used for building: style 8 at width 1
// moved the end 3.5, and the same 3.5 is added back here.
int ipArrowRemoveHeads(IPPage* page, IPVis* path) {
  if (!page || !path) return 0;
  if (int lock = ipVisIsLocked(path)) return lock;
  IPVis* g = ipArrowGroupOf(path);
  if (!g || g->child != path) return 0;
  // The heads go; the line's ends move back out.
  path->next = nullptr;
  walkEnds(page, path, storedStyle(g, "SA"), storedStyle(g, "EA"), true);
  ipGroupComputeQuad(g, 0);
  return 0;
}

// Nothing happens when the member is the line. Otherwise width and paint are taken from the line
// again, while the heads' points stay as they are.
void ipArrowRepaintHeads(IPVis* group, IPVis* member) {
  if (!group || !member || group->child == member) return;
  IPVis* line = group->child;
  if (!line) return;
  int s = storedStyle(group, "SA"), e = storedStyle(group, "EA");
  IPVis* second = line->next;
  auto paint = [&](IPVis* head, int style) {
    if (!head) return;
    head->lineWidth = line->lineWidth;
    head->stroke = line->stroke;
    if (filledStyle(style)) {
      head->fill = line->stroke;
      head->paint = IP_PATH_EOFILL;
    } else {
      head->paint = ipPathIsStroked(line, 0) ? IP_PATH_STROKE : IP_PATH_NO_PAINT;
    }
  };
  if (!s) {
    paint(second, e);
    return;
  }
  paint(second, s);
  if (second) paint(second->next, e);
}

int ipArrowSetStyles(IPPage* page, IPVis* path, int startStyle, int endStyle) {
  if (startStyle < -1 || startStyle > 10) {
    IP_ERR(KVO_ERR_RANGE, "Start Arrow head");
    return KVO_ERR_RANGE;
  }
  if (endStyle < -1 || endStyle > 10) {
    IP_ERR(KVO_ERR_RANGE, "End Arrow head");
    return KVO_ERR_RANGE;
  }
  if (!page || !path) return 0;
  IPVis* g = ipArrowGroupOf(path);
  IPVis* line = path;
  if (g) {
    // The caller may pass a head; the work is done on the line it belongs to.
    if (g->child && g->child->type == IP_VIS_PATH) line = g->child;
  } else {
    g = ipGroupMakeTyped(page, nullptr, IP_GROUP_ARROWS, path, "Arrow");
    if (!g) return ipdm::errOr(4);
  }
  if (!g->u.group.dict) {
    g->u.group.dict = ipDictCreate(page->doc);
    if (!g->u.group.dict || ipdm::putName(g->u.group.dict, "Type", "Arrow")) return ipdm::errOr(4);
  }
  // -1 keeps an end, so only a given style that differs from the stored one counts as a change;
  // otherwise the line and its heads stay untouched.
  int s = storedStyle(g, "SA"), e = storedStyle(g, "EA");
  bool change = (startStyle != -1 && startStyle != s) || (endStyle != -1 && endStyle != e);
  if (!change) return 0;
  // Must run before the new styles are stored, since it reads the old ones to know how far to move
  // the ends back. A locked line stops here with its lock state as the result.
  if (int rc = ipArrowRemoveHeads(page, line)) return rc;
  if (startStyle != -1 && ipDictSetIntKey(g->u.group.dict, "SA", startStyle)) return ipdm::errOr(4);
  if (endStyle != -1 && ipDictSetIntKey(g->u.group.dict, "EA", endStyle)) return ipdm::errOr(4);
  ipArrowApply(page, line);
  ipPageSetModified(page);
  return 0;
}
