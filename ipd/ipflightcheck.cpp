// Flight check. Records are appended to a growable buffer; after the run the list points at its
// data. Images are checked in drawing order through groups; text boxes through the text
// layout's overset state and the text scale automatic fitting gave their chain. No state of its
// own but the shared text of kind 3.
#include "ipd/ipflightcheck.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipcolor.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipfstream.h"
#include "ipd/iperror.h"
#include "ipd/ippage.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/ipvisual.h"

namespace {

// The text of kind 3 is formatted here, so ipFlightCheckItemText can return a plain pointer that
// nobody has to free. One copy per thread keeps checks on different threads from overwriting each
// other's text; on the same thread, copy it before asking for the next.
thread_local char autofitText[128];

// An image placed at exactly 300 dpi must not count as below it through rounding.
constexpr float kDpiTolerance = 0.01f;

// The colour space's class: 1 CMYK-like, 2 gray-like, 3 both (Pattern, Shade), 0 neither.
int spaceClass(IPPage* page, IPColour* c) {
  // An indexed space is judged by the space beneath its palette, so the loop walks down to the
  // base. The limit of eight steps and the test for a base equal to its own space stop a chain
  // that refers back to itself. If no base is found, c stays indexed and gets class 0 below.
  for (int i = 0; c && i < 8 && c->kind == IP_COLOUR_INDEXED; i++) {
    IPColour* base = c->base ? c->base : ipColourIndexedBase(page, c);
    kvoClearError();
    if (!base || base == c) break;
    c = base;
  }
  if (!c) return 0;
  switch (c->kind) {
    case IP_COLOUR_CMYK:
    case IP_COLOUR_CALCMYK:
      return 1;
    case IP_COLOUR_GRAY:
    case IP_COLOUR_CALGRAY:
      return 2;
    case IP_COLOUR_PATTERN:
    case IP_COLOUR_SHADE:
      return 3;
    case IP_COLOUR_ICC:
      // A profile is judged by its component count: 4 gives class 1, 1 gives class 2, and 3, as
      // for RGB, gives 0, so the image is reported.
      return c->count == 4 ? 1 : c->count == 1 ? 2 : 0;
    default:
      return 0;
  }
}

bool quadEqual(const KVOQuad& a, const KVOQuad& b) {
  // Points are compared index by index, so the same rectangle with its corners listed from another
  // starting point does not match.
  for (int i = 0; i < 4; i++)
    if (std::fabs(a.p[i].x - b.p[i].x) > 0.0005f || std::fabs(a.p[i].y - b.p[i].y) > 0.0005f) return false;
  return true;
}

int addRecord(IPFlightCheck* fc, IPDoc* doc, int32_t page, IPVis* vis, int32_t kind, int32_t value) {
  IPFlightCheckItem item = {};
  item.doc = doc;
  item.serial = vis->serial;
  item.quad = vis->quad;
  item.type = vis->type;
  item.groupKind = vis->type == IP_VIS_GROUP ? vis->groupKind : 0;
  item.page = page;
  item.kind = kind;
  item.value = kind == IP_FC_AUTOFIT ? value : 0;
  // The page is the zero-based index: serial 17 on the first page gives "0-17".
  snprintf(item.label, sizeof item.label, "%d-%u", static_cast<int>(page), static_cast<unsigned>(vis->serial));
  if (int rc = kvoBufferAppend(fc->records, &item, sizeof item)) return rc;
  // The totals move after the append has succeeded, so a failed append leaves them in step with
  // the stored records.
  fc->count++;
  if (kind >= 0 && kind < IP_FC_KINDS) fc->counts[kind]++;
  // A growing buffer may move its data, so the list pointer is taken afresh after each append.
  // Record pointers handed out earlier must not be kept across one.
  fc->list = reinterpret_cast<IPFlightCheckItem*>(fc->records->data);
  return 0;
}

int checkPage(IPFlightCheck* fc, IPDoc* doc, int32_t index, IPPage* page) {
  int code = 0;
  IPVis* first = ipPageGetFirstVisObject(page, &code);
  kvoClearError();
  for (IPVis* v = first; v; v = ipVisNextInOrder(v)) {
    if (fc->mode == 0 && (v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE)) {
      if (!ipFlightCheckImageColourOK(page, v)) {
        if (int rc = addRecord(fc, doc, index, v, IP_FC_NOT_CMYK, 0)) return rc;
      }
      float h = 0, w = 0;
      ipFlightCheckImageDpi(v, &w, &h);
      // The limit works out at 299.99, so 299.995 passes and 299.9 is reported. One weak direction
      // is enough, and an image can get a colour record and a resolution record.
      if (w < IP_FC_MIN_DPI - kDpiTolerance || h < IP_FC_MIN_DPI - kDpiTolerance) {
        if (int rc = addRecord(fc, doc, index, v, IP_FC_LOW_RESOLUTION, 0)) return rc;
      }
    }
    if (galley* g = v->type == IP_VIS_GROUP && v->groupKind == IP_GROUP_GALLEY ? ipTLGalleyFromGroup(v) : nullptr) {
      // Deleted boxes and boxes that cannot be selected are skipped before either text check, so
      // they yield no records.
      if (ipTLGalleyIsDeleted(g) || !ipVisIsSelectable(v)) continue;
      if (ipTLGalleyIsOverset(g)) {
        if (int rc = addRecord(fc, doc, index, v, IP_FC_OVERSET, 0)) return rc;
      }
      IPAutoFit fit;
      tline* first = g->first ? ipTLGetFirst(g->first) : nullptr;
      // The fitting switches come from the galley that holds the first line, so linked boxes are
      // judged by one set of settings. A box without lines falls back to its own. The text scale
      // is still asked of the box at hand.
      ipTLGalleyGetAutoFit(&fit, first && first->gal ? first->gal : g);
      if (int32_t change = ipFlightCheckSizeChange(fit.shrinkFonts, fit.stretchFonts, ipTLGalleyGetTextScale(g))) {
        if (int rc = addRecord(fc, doc, index, v, IP_FC_AUTOFIT, change)) return rc;
      }
    }
  }
  return 0;
}

int checkDocument(IPFlightCheck* fc, IPDoc* doc, int loadPages) {
  ProgBar* progress = ipGetProgress();
  int32_t pages = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < pages; i++) {
    // Cancelling keeps the records gathered so far in the list; the caller sees the cancel code
    // and decides what to do with them.
    if (kvoProgressCheckCancel(progress)) return KVO_ERR_CANCEL;
    kvoProgressMessage(progress, 0, ipGStrTranslate("Checking page %d..."), static_cast<int>(i + 1));
    kvoProgressSetPercent(progress, static_cast<float>(i), static_cast<float>(pages));
    IPPage* page = nullptr;
    bool loaded = false;
    if (loadPages) {
      page = ipDocGetPage(doc, i);
      if (!page) return ipdm::errOr(KVO_ERR_NO_SUCH_OBJECT);
      loaded = true;
    } else {
      // Without loading, the check is limited to pages that are in memory and changed. A page that
      // is not loaded is normal here, so its error is cleared rather than passed on.
      page = ipDocGetLoadedPage(doc, i);
      kvoClearError();
      if (!page || !ipPageIsModified(page)) continue;
    }
    if (fc->hooks && fc->hooks->before) fc->hooks->before(fc->hooks->user, i);
    int rc = checkPage(fc, doc, i, page);
    if (loaded) {
      if (fc->hooks && fc->hooks->afterLoaded) fc->hooks->afterLoaded(fc->hooks->user, i);
      if (fc->hooks && fc->hooks->afterReleased) fc->hooks->afterReleased(fc->hooks->user, i);
      ipPageRelease(page);
    }
    // The result is looked at after the release, so a page loaded here is let go even when its
    // check failed.
    if (rc) return rc;
  }
  return 0;
}

}  // namespace

IPFlightCheck* ipFlightCheckCreate(void) {
  IPFlightCheck* fc = static_cast<IPFlightCheck*>(kvoCalloc(sizeof(IPFlightCheck), "ipFlightCheckCreate"));
  if (!fc) return nullptr;
  // The cleared allocation already gives mode 0, zero counts and no hooks, so the buffer is the
  // one member left to set up. If it cannot be made, the half-built list is freed.
  fc->records = kvoBufferCreateX();
  if (!fc->records) {
    free(fc);
    return nullptr;
  }
  return fc;
}

int ipFlightCheckDoc(IPFlightCheck* fc, IPDoc* doc, int loadPages) {
  if (!fc || !doc) return ipdm::errOr(KVO_ERR_MISSING_ARGS);
  // Starting from a member of a portfolio widens the check to the whole portfolio. The doc member
  // of each record then tells which document it belongs to.
  IPDoc* top = ipDocGetCollectionParent(doc) ? ipDocGetCollectionParent(doc) : doc;
  if (!ipDocIsCollection(top)) return checkDocument(fc, doc, loadPages);
  int32_t count = 0;
  IPCollectionEntry* entries = ipDocGetCollectionEntries(top, &count);
  if (!entries) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_NO_SUCH_OBJECT, "%s", "Collection document without collections");
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  for (int32_t i = 0; i < count; i++) {
    // Entries without the writeBack flag are passed over, before the member is fetched.
    if (!entries[i].writeBack) continue;
    IPDoc* member = ipDocGetCollectionMember(top, i);
    if (!member) return ipdm::errOr(KVO_ERR_OPEN);
    if (int rc = checkDocument(fc, member, loadPages)) return rc;
  }
  return 0;
}

IPFlightCheck* ipFlightCheckRun(IPDoc* doc, int loadPages, IPFlightCheckHooks* hooks) {
  IPFlightCheck* fc = ipFlightCheckCreate();
  if (!fc) return nullptr;
  fc->mode = 1;
  // The pointer is stored, not the hooks themselves, so the caller's structure must live until the
  // run ends.
  fc->hooks = hooks;
  int rc = ipFlightCheckDoc(fc, doc, loadPages);
  kvoProgressMessage(ipGetProgress(), 0, "%hs", "");
  // The error code itself is not returned. A caller recognises a failed check by a list with no
  // records, or by the recorded error.
  if (rc == 0 && fc->count == 0) {
    ipFlightCheckFree(fc);
    return nullptr;
  }
  return fc;
}

void ipFlightCheckFree(IPFlightCheck* fc) {
  if (!fc) return;
  kvoBufferFree(fc->records);
  free(fc);
}

IPFlightCheckItem* ipFlightCheckGetItem(IPFlightCheck* fc, int32_t n) {
  if (!fc || n < 0 || n >= fc->count) return nullptr;
  // The pointer leads into the list's own buffer: it ends with ipFlightCheckFree and must not be
  // freed by itself.
  return reinterpret_cast<IPFlightCheckItem*>(fc->records->data) + n;
}

int32_t ipFlightCheckGetKindCount(IPFlightCheck* fc, int32_t kind) {
  if (!fc) return -1;
  return kind >= 0 && kind < IP_FC_KINDS ? fc->counts[kind] : 0;
}

const char* ipFlightCheckItemText(const IPFlightCheckItem* item) {
  if (!item) return "";
  switch (item->kind) {
    case IP_FC_NOT_CMYK:
      return ipGStrTranslate("Colour space not CMYK");
    case IP_FC_LOW_RESOLUTION:
      return ipGStrTranslate("Low resolution (<300dpi)");
    case IP_FC_OVERSET:
      return ipGStrTranslate("Overset text");
    case IP_FC_AUTOFIT:
      // The translation serves as the format string, so it must keep exactly one %d and write the
      // percent sign as %%. A value of 15 then shows as 15%.
      snprintf(autofitText, sizeof autofitText, ipGStrTranslate("Auto-fit size change (%d%%)"),
               static_cast<int>(item->value));
      return autofitText;
    default:
      return "";
  }
}

IPVis* ipFlightCheckFindObject(IPPage* page, const IPFlightCheckItem* item) {
  if (!page || !item) return nullptr;
  int code = 0;
  for (IPVis* v = ipPageGetFirstVisObject(page, &code); v; v = ipVisNextInOrder(v)) {
    // The serial is not compared. Among objects of the same type with matching quads, the first in
    // drawing order wins.
    if (v->type != item->type) continue;
    if (v->type == IP_VIS_GROUP && v->groupKind != item->groupKind) continue;
    if (quadEqual(v->quad, item->quad)) return v;
  }
  kvoClearError();
  return nullptr;
}

int32_t ipFlightCheckSizeChange(int shrinkAllowed, int growAllowed, float scale) {
  // A scale of 0.85 with shrinking allowed gives 15; 1.25 with growing allowed gives 25. The same
  // 0.85 with growing alone gives 0. Since the limit is a tenth, a result other than 0 is at least
  // 10, so 0 can safely mean "nothing to report".
  if (shrinkAllowed && 1.0f - scale > IP_FC_AUTOFIT_LIMIT) return static_cast<int32_t>(std::lround((1.0f - scale) * 100.0f));
  if (growAllowed && scale - 1.0f > IP_FC_AUTOFIT_LIMIT) return static_cast<int32_t>(std::lround((scale - 1.0f) * 100.0f));
  return 0;
}

int ipImageGetColourSpace(IPPage* page, const IPVis* image, IPColour* out) {
  memset(out, 0, sizeof *out);
  if (!image) return ipdm::errOr(KVO_ERR_MISSING_ARGS);
  const IPImage& im = *image->u.image;
  // A stencil mask has no colours of its own and is painted with the current fill, so the fill
  // decides its class.
  if (im.imageMask) {
    *out = image->fill;
    return 0;
  }
  IPDict* d = im.stream ? im.stream->dict : nullptr;
  IPObj* space = d ? ipdm::probeQuiet(d, "ColorSpace") : nullptr;
  // CS is the short key that inline images may use; the full key is tried first.
  if (!space && d) space = ipdm::probeQuiet(d, "CS");
  if (!space) {
    // JPEG 2000 data may carry its own space; without one there is nothing to classify.
    out->kind = IP_COLOUR_BAD;
    return 0;
  }
  int rc = ipColourFromSpaceObj(page, space, out);
  // The error is dropped from the error state but still returned as a code, so the caller can
  // react without a stale error staying behind.
  if (rc) kvoClearError();
  return rc;
}

int ipFlightCheckImageColourOK(IPPage* page, IPVis* image) {
  if (!image) return 1;
  IPColour c;
  ipImageGetColourSpace(page, image, &c);
  return spaceClass(page, &c) != 0;
}

void ipFlightCheckImageDpi(const IPVis* image, float* horizontal, float* vertical) {
  const IPImage& im = *image->u.image;
  // The matrix maps the unit square to the page, so the length of (a, b) is the image's width in
  // points, whatever its rotation. 1200 pixels across 288 points give 1200 * 72 / 288 = 300 dpi. A
  // direction with no extent gives 0, which counts as low resolution.
  float across = std::sqrt(im.matrix.a * im.matrix.a + im.matrix.b * im.matrix.b);
  float up = std::sqrt(im.matrix.c * im.matrix.c + im.matrix.d * im.matrix.d);
  *horizontal = across > 0 ? im.width * 72.0f / across : 0;
  *vertical = up > 0 ? im.height * 72.0f / up : 0;
}
