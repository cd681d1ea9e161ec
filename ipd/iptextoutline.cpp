// Converting text to outlines.
#include "ipd/iptextoutline.h"

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfont.h"
#include "ipd/ipfreetypeoutline.h"
#include "global/gstr.h"
#include "ipd/ipmatrix.h"
#include "ipd/ippage.h"
#include "ipd/ippath.h"
#include "ipd/iprawfont.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"

namespace {

// Paint kind of a render mode; -1 for invisible text.
int paintKind(int mode) {
  static const int kinds[8] = {IP_PATH_EOFILL, IP_PATH_STROKE, IP_PATH_EOFILL_STROKE, -1,
                               IP_PATH_CLIP_EOFILL, IP_PATH_CLIP_EOFILL_STROKE, IP_PATH_CLIP_FILL_STROKE, IP_PATH_EOCLIP};
  // The mask keeps the index inside the table for any int: mode 9 reads entry 1, the same as mode
  // 1.
  return kinds[mode & 7];
}

// The path takes the text's header: colours, line width, layer, states in force.
void takeTemplate(IPVis* path, const IPVis* text, int kind) {
  path->locked = text->locked;
  path->hidden = text->hidden;
  path->blendMode = text->blendMode;
  path->intent = text->intent;
  path->attributes = text->attributes;
  path->extGStates = text->extGStates;
  path->extGTop = text->extGTop;
  path->smaskCTM = text->smaskCTM;
  path->opacityFixed = text->opacityFixed;
  path->opacity = text->opacity;
  path->parentGeneration = text->parentGeneration;
  path->layer = text->layer;
  path->fill = text->fill;
  path->stroke = text->stroke;
  path->lineWidth = text->lineWidth;
  path->clipPath = text->clipPath;
  path->u.path.drawnLineWidth = text->lineWidth;
  path->u.path.lineCap = text->u.text.lineCap;
  path->u.path.lineJoin = text->u.text.lineJoin;
  path->u.path.miterLimit = 6.0f;
  // The glyph outline is already in page space, so the path needs no further transform.
  ipMatrixSetIdentity(&path->u.path.matrix);
  ipPathSetPaintKind(path, kind);
  // Comes last, once line width, caps, joins, matrix and paint kind are all in place.
  ipPathComputeBounds(path);
}

}  // namespace

int ipTextToOutlines(IPPage* page, IPVis* text) {
  if (!page || !text || text->type != IP_VIS_TEXT) return 0;
  IPFont* font = text->u.text.font;
  if (!font) return 0;
  RawFontStruct* raw = ipFontGetRawFont(font);
  if (!raw) {
    // The missing program counts as success here. A leftover error could otherwise be returned by
    // ipDocConvertTextToOutlines, which reads kvoErrorCode() when a later page fails to load.
    kvoClearError();
    return 0;  // no program anywhere: the text stays, and is reported by its callers
  }
  if (raw->kind == IP_RAW_TYPE3) return 0;
  const int kind = paintKind(ipTextGetRenderMode(text));
  if (kind < 0) return 0;
  const CodeString* codes = text->u.text.codes;
  KVOChain* arena = ipPageGetObjectArena(page);
  // This anchor never moves: glyphs A, B, C leave the list as text, C, B, A.
  IPVis* after = text;
  for (int32_t i = 0; codes && i < codes->count; i++) {
    IPVis* path = nullptr;
    const int status = ipTextCharHasPath(text, i, arena, &path);
    if (status != IP_GLYPH_HAS_PATH || !path) {
      kvoClearError();
      continue;  // blank or missing glyphs draw nothing
    }
    takeTemplate(path, text, kind);
    // Each path directly after the text: the paths end up in the reverse order of the glyphs.
    ipVisInsertAfter(page, after, path);
  }
  // Unlinked only after the loop, because the text is both the insertion point and the source of
  // every path's header. Text that yielded no path, such as blanks only or null codes, leaves the
  // list too.
  ipVisUnlink(page, text);
  return 0;
}

int ipPageListToOutlines(IPPage* page, IPVis* first) {
  for (IPVis* vis = first; vis;) {
    // Read before converting, since the text is unlinked and its new paths go in right behind it.
    // The saved pointer steps past those paths.
    IPVis* next = vis->next;
    if (vis->type == IP_VIS_TEXT) {
      if (int rc = ipTextToOutlines(page, vis)) return rc;
    } else if (vis->type == IP_VIS_GROUP) {
      if (int rc = ipPageListToOutlines(page, vis->child)) return rc;
      if (vis->groupKind == IP_GROUP_GALLEY) {
        // The galley's children, now paths, take its place.
        IPVis* at = vis;
        // The child head is read afresh each round because the conversion and each unlink change
        // it. Here the anchor advances, so children P1, P2 keep their order after the galley.
        // Children that stayed text, such as invisible ones, move out as well.
        while (IPVis* child = vis->child) {
          ipVisUnlink(page, child);
          ipVisInsertAfter(page, at, child);
          at = child;
        }
        ipVisUnlink(page, vis);
      }
    }
    vis = next;
  }
  return 0;
}

int ipDocConvertTextToOutlines(IPDoc* doc) {
  const int32_t count = ipDocGetPageCount(doc);
  if (count <= 0) {
    IP_ERR(KVO_ERR_RANGE, "StartPage or endPage invalid for ipDocConvertTextToOutlines");
    return KVO_ERR_RANGE;
  }
  for (int32_t i = 0; i < count; i++) {
    kvoProgressMessage(ipGetProgress(), 0, ipGStrTranslate("converting text on page %d..."), i + 1);
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NOT_EXIST;
    int code = 0;
    IPVis* first = ipPageGetFirstVisObject(page, &code);
    // An empty page gives a null first object, which converts nothing and returns 0, so the page
    // is still marked modified.
    int rc = code ? code : ipPageListToOutlines(page, first);
    if (!rc) ipPageSetModified(page);
    // Released before rc is tested, so a failing page is released too. Pages converted before it
    // stay converted.
    ipPageRelease(page);
    if (rc) return rc;
  }
  return 0;
}

int ipDocCreateTextOutlines(IPDoc* doc) {
  if (!doc) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Invalid arguments to function ipDocCreateTextOutlines");
    return KVO_ERR_TYPE_CHECK;
  }
  const int rc = ipDocConvertTextToOutlines(doc);
  // Runs after success and failure alike, which is why rc is held until the end.
  kvoProgressMessage(ipGetProgress(), 0, "%hs", "");
  return rc;
}
