// Backgrounds of text boxes (see ipd/iptlbackground.h).
#include "ipd/iptlbackground.h"

#include <algorithm>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipselect.h"
#include "ipd/iptlgalley.h"
#include "ipd/ipvisual.h"

namespace {
// Stores the kind in the box's dictionary, where ipTLGalleyGetBackground looks for it; 0 clears
// the record after a removal. A failed put is dropped without telling the caller.
void setKind(galley* gal, int kind) {
  IPDict* dict = ipTLGalleyGetDict(gal);
  IPObj v;
  if (dict && ipDictPut(dict, ipNameFromStr("BackgroundKind"), ipObjSetInt(kind, &v))) kvoClearError();
}
}  // namespace

// The recorded kind alone isn't enough: the object just before the box's group must also be an
// unclipped path. Anything else inserted between them makes the background unfindable here.
IPVis* ipTLGalleyGetBackground(galley* gal, int kind) {
  if (!gal || ipTLGalleyGetInt(gal, "BackgroundKind") != kind) return nullptr;
  IPVis* before = gal->group.prev;
  return before && before->type == IP_VIS_PATH && !before->clip ? before : nullptr;
}

IPVis* ipTLGalleyAddBackground(IPPage* page, galley* gal, int unused, int kind, const IPColour* colour, int record) {
  (void)unused;
  if (!page || !gal || !colour) {
    KVO_SET_ERROR(KVO_ERR_NO_SUCH_OBJECT, "%s", "no text box for a background");
    return nullptr;
  }
  KVORect box{};
  ipTLGalleyGetBBox(gal, &box);
  // A flipped box may have its sides swapped, so they are sorted first; the fifth corner repeats
  // the first to close the outline.
  const float left = std::min(box.left, box.right), right = std::max(box.left, box.right);
  const float bottom = std::min(box.bottom, box.top), top = std::max(box.bottom, box.top);
  const KVOPoint corners[5] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}, {left, bottom}};
  IPVis* rect = ipPathCreate(page, 1, corners, 5, IP_PAINT_FILL);
  if (!rect) return nullptr;
  rect->fill = *colour;
  rect->opacity = 1.0f;
  ipVisInsertBefore(page, nullptr, rect, &gal->group);
  if (record) {
    // On failure the rectangle is taken out again before the kind is stored, so the box doesn't
    // claim a background it lacks.
    if (int rc = ipSelectUndoSavePaste(ipDocGetSelect(page->doc), page->index, rect->prev, &gal->group, rect->parent)) {
      (void)rc;
      ipVisUnlink(page, rect);
      return nullptr;
    }
  }
  setKind(gal, kind);
  ipPageSetModified(page);
  return rect;
}

int ipTLGalleyRemoveBackground(IPPage* page, galley* gal, int kind) {
  IPVis* background = ipTLGalleyGetBackground(gal, kind);
  if (!page || !background) return 0;
  // The kind is cleared only after the deletion worked; otherwise the background stays findable.
  if (ipPageDeleteObject(page, background)) {
    kvoClearError();
    return 0;
  }
  setKind(gal, 0);
  ipPageSetModified(page);
  return 1;
}
