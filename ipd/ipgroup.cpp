// Group objects: kind tests, the child list, dissolving a group into its place and the
// group's quad computed from its children. Groups are display-list objects (ipd/ipvisual.h)
// whose children hold the group as parent; dissolving never frees anything (the objects live
// in the page's arena). Null-safe; one thread per page.
#include "ipd/ipgroup.h"

#include <cmath>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippath.h"
#include "ipd/ipvisual.h"

int ipGroupIsSelectableKind(int kind) {
  switch (kind) {
    case IP_GROUP_SELECT:
    case IP_GROUP_SHADE:
    case IP_GROUP_FORM:
    case IP_GROUP_GALLEY:
    case 8:
    case 9:
    case 10:
      return 1;
    default:
      return 0;
  }
}

IPVis* ipGroupGetLastChild(const IPVis* group) {
  if (!group || group->type != IP_VIS_GROUP) return nullptr;
  return ipVisListGetLast(group->child);
}

IPVis* ipGroupDissolve(IPVis* group) {
  if (!group || group->type != IP_VIS_GROUP || !group->child) return nullptr;
  IPVis* first = group->child;
  IPVis* last = ipVisListGetLast(first);
  for (IPVis* c = first; c; c = c->next) c->parent = group->parent;
  first->prev = group->prev;
  if (group->prev)
    group->prev->next = first;
  else if (group->parent && group->parent->child == group)
    group->parent->child = first;
  last->next = group->next;
  if (group->next) group->next->prev = last;
  return group->next;
}

namespace {

bool isTextClipGroup(const IPVis* g) {
  return g->groupKind == IP_GROUP_SELECT && g->child && g->child->type == IP_VIS_TEXT &&
         (g->child->textRender & 0x0F) == 7;
}

// The angle by which a child's quad is oriented, in degrees (0 within 0.001).
double childAngle(const IPVis* v) {
  double a;
  if (v->type == IP_VIS_TEXT)
    a = ipMatrixGetAngle(&v->u.text.matrix) * 180 / M_PI;
  else if (v->type == IP_VIS_PATH && !ipMatrixIsZero(&v->u.path.matrix))
    a = ipMatrixGetAngle(&v->u.path.matrix) * 180 / M_PI;
  else
    a = kvoQuadGetAngle(&v->quad);
  if (std::fabs(a) < 0.001) a = 0;
  return a < 0 ? a + 180 : a;
}

bool counts(const IPVis* parent, const IPVis* c) {
  bool clipGroup = c->type == IP_VIS_GROUP && c->groupKind == IP_GROUP_CLIP;
  if (!ipVisIsSelectable(c) && !clipGroup && !(c->type == IP_VIS_GROUP && c->groupKind == IP_GROUP_INTERACTIVE))
    return false;
  if (c->type == IP_VIS_PATH && c->paint == IP_PATH_NO_PAINT) return false;
  if (isTextClipGroup(parent))
    return c->type == IP_VIS_TEXT || (c->type == IP_VIS_GROUP && c->groupKind != IP_GROUP_GALLEY);
  return true;
}

}  // namespace

void ipGroupComputeQuad(IPVis* group, int flag) {
  if (!group || group->type != IP_VIS_GROUP) return;
  if (group->groupKind == IP_GROUP_SHADE || (group->groupKind == IP_GROUP_CLIP && flag == 0)) {
    if (!group->child) return;
    group->bbox = ipRectNormalised(group->child->bbox);
    kvoQuadFromRect(&group->quad, &group->bbox);
    return;
  }
  bool any = false, common = true;
  double reference = 0;
  KVOQuad quad{};
  for (IPVis* c = group->child; c; c = c->next) {
    if (!counts(group, c)) continue;
    if (c->type == IP_VIS_GROUP && c->groupKind != IP_GROUP_GALLEY) ipGroupComputeQuad(c, flag);
    double angle = childAngle(c);
    if (!any) {
      quad = c->quad;
      reference = angle;
      any = true;
      continue;
    }
    if (common && std::fabs(angle - reference) > 0.05) common = false;
    if (common) {
      KVOQuad a = quad, b = c->quad, joined;
      ipQuadRotateAboutPoint(&a, -angle, 0, 0);
      ipQuadRotateAboutPoint(&b, -angle, 0, 0);
      kvoQuadToBounds(&a);
      kvoQuadToBounds(&b);
      kvoQuadJoin(&joined, &a, &b);
      ipQuadRotateAboutPoint(&joined, angle, 0, 0);
      quad = joined;
    } else {
      KVOQuad joined;
      kvoQuadJoin(&joined, &quad, &c->quad);
      quad = joined;
    }
  }
  if (any) group->quad = quad;
  kvoQuadBBox(&group->bbox, &group->quad);
}

void ipGroupUpdateQuad(IPVis* group) { ipGroupComputeQuad(group, 0); }

void ipGroupGetChildBBox(const IPVis* group, KVORect* rect) {
  if (!group || !rect || group->type != IP_VIS_GROUP) return;
  for (const IPVis* c = group->child; c; c = c->next) {
    if (c->type == IP_VIS_GROUP) {
      ipGroupGetChildBBox(c, rect);
      continue;
    }
    if (!ipVisIsSelectable(c)) continue;
    float half = ipVisGetStrokeWidth(c) / 2;
    KVORect box = ipRectNormalised(c->bbox);
    box.left -= half;
    box.bottom -= half;
    box.right += half;
    box.top += half;
    ipRectAddBox(rect, &box);
  }
}
