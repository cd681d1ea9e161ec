// Runway pages over the PDF engine's pages. A page is created by its document's first fetch,
// holds one use of its IPPage and lives until its last use is given back; it is in the
// document's page map from creation until then. The page space (QuadSpace) follows the
// IPPage's rotation code, or the document's forced rotation when that is above 0. Analysis
// results are owned by the page and cleared with it. Failures are recorded for the calling
// thread with the codes named at each function.
#include "runway2/kvoPage.h"
#include "runway2/kvoFontPreviewPath.h"
#include "runway2/entity.h"

#include <wand/MagickWand.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/icharconv.h"
#include "global/kvoMalloc.h"
#include "global/kvoMemNozzle.h"
#include "global/utils.h"
#include "ipd/ipannot.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "ipd/ipthread.h"
#include "rip/rip.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/galley.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPicStyle.h"
#include "runway2/kvoStyle.h"
#include "runway2/output.h"
#include "runway2/picScan.h"
#include "runway2/runway.h"
#include "runway2/wordList.h"
#include "runway2/zone.h"
#include "ipd/ipcolor.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipfobject.h"
#include "ipd/ipimage.h"
#include "ipd/iptext.h"
#include "ipd/ipvisual.h"
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include "ipd/iperror.h"
#include "ipd/ipfannot.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipselect.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlselfont.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptlselset.h"
#include "ipd/ipvisualtransform.h"
#include "ipd/iptldecorate.h"
#include "ipd/iptline.h"
#include "ipd/iptlspacing.h"
#include "ipd/iptlselect.h"
#include "runway2/stats.h"
#include "runway2/kvoEdit.h"

// ---- creation and release

// Sets up the page space from the IPPage: rotation code (or the document's forced one), media
// and crop rectangles, width and height (exchanged for codes 1 and 3), the rotation transform,
// and the crop rectangle rotated into the page space.
void kvoPageSetupSpace(KVOPage* page) {
  IPPage* ip = page->ippage;
  int code = ipPageGetRotation(ip) & 3;
  if (page->doc && page->doc->forcedRotation > 0) code = page->doc->forcedRotation & 3;
  ipPageGetMediaBox(ip, &page->media);
  ipPageGetCropBox(ip, &page->crop);
  QuadSpace* qs = page->space;
  float w = page->media.right - page->media.left;
  float h = page->media.top - page->media.bottom;
  if (code == 1 || code == 3) {
    float t = w;
    w = h;
    h = t;
  }
  qs->width = w;
  qs->height = h;
  qs->rotation = static_cast<uint8_t>(code);
  qs->savedTransform = nullptr;
  qs->transform = code == 1 ? kvoQuadRotate90 : code == 2 ? kvoQuadRotate180 : code == 3 ? kvoQuadRotate270 : nullptr;
  kvoRectRotate(qs, &page->crop);
  page->pageBox = page->crop;
}

KVOPage* kvoPageCreate(KVODoc* doc, int32_t index) {
  KVOPage* page = static_cast<KVOPage*>(kvoCalloc(sizeof(KVOPage), "Page"));
  if (!page) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "KVOPage creation");
    return nullptr;
  }
  page->space = static_cast<QuadSpace*>(kvoCalloc(sizeof(QuadSpace), "QuadSpace"));
  if (!page->space) {
    free(page);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Page quadspace allocation");
    return nullptr;
  }
  page->doc = doc;
  page->index = index;
  doc->pageMap[index] = page;
  if (!ginfoCreate(page)) page->ippage = ipDocGetPage(doc->ipdoc, index);
  if (!page->galleyInfo || !page->ippage) goto fail;
  kvoPageSetupSpace(page);
  page->fragBuffer = static_cast<uint8_t*>(kvoCalloc(KVO_PAGE_FRAG_BYTES, "Frags"));
  if (!page->fragBuffer) goto fail;
  return page;
fail:
  // The map slot must not keep a record that is about to be freed.
  doc->pageMap[index] = nullptr;
  kvoPageDestroy(page);
  return nullptr;
}

void kvoPageDestroy(KVOPage* page) {
  if (!page) return;
  kvoPageResetAnalysis(page, 1);
  ginfoFree(page->galleyInfo);
  zonesReset(page);
  zonesClear(page);
  zonesFreeDead(page);
  free(page->fragBuffer);
  free(page->stories);
  kvoChainFree(page->arena);
  if (page->ippage) ipPageRelease(page->ippage);
  free(page->space);
  free(page);
}

void kvoPageFree(KVOPage* page) {
  if (!page) return;
  if (--page->uses > 0) return;
  KVODoc* doc = page->doc;
  if (doc && page->index >= 0 && page->index < doc->pageCount) {
    if (doc->pageMap[page->index] == page) {
      doc->pageMap[page->index] = nullptr;
      doc->currentPage = -1;
    }
    // The page's statistics stay counted: a page read again is not added to them twice.
  }
  kvoPageDestroy(page);
}

void kvoPageAddUse(KVOPage* page) {
  if (page) page->uses++;
}

void kvoPageDropUse(KVOPage* page) {
  if (page && page->uses > 0) page->uses--;
}

int32_t kvoPageGetUses(const KVOPage* page) { return page ? page->uses : 0; }

// ---- space and boxes

QuadSpace* kvoPageGetQuadSpace(const KVOPage* page) { return page ? page->space : nullptr; }

int kvoPageGetRotationCode(const KVOPage* page) { return page && page->space ? page->space->rotation : 0; }

void kvoRectCopySwapped(KVORect* out, const KVORect* in) {
  KVORect r = *in;
  out->top = r.top;
  out->left = r.bottom;
  out->bottom = r.left;
  out->right = r.right;
}

void kvoRectSwapCopy(KVORect* out, const KVORect* in) { kvoRectCopySwapped(out, in); }

void kvoPageGetRects(const KVOPage* page, KVORect* crop, KVORect* media) {
  if (!page) return;
  if (crop) kvoRectCopySwapped(crop, &page->crop);
  if (media) kvoRectCopySwapped(media, &page->media);
}

void kvoPageSetCropRect(KVOPage* page, const KVORect* crop) {
  if (page && crop) kvoRectSwapCopy(&page->crop, crop);
}

void kvoPageSetRects(KVOPage* page, const KVORect* crop, const KVORect* media) {
  if (!page) return;
  if (crop) kvoRectSwapCopy(&page->crop, crop);
  if (media) kvoRectSwapCopy(&page->media, media);
}

void kvoPageRectToSpace(const KVOPage* page, KVORect* rect) {
  if (!page || !rect || !page->space) return;
  KVORect r;
  kvoRectSwapCopy(&r, rect);
  kvoRectRotate(page->space, &r);
  kvoRectCopySwapped(rect, &r);
}

void kvoPageTransformRect(const KVOPage* page, KVORect* rect) {
  if (page && rect && page->space) kvoRectRotate(page->space, rect);
}

void kvoPagePointToSpace(const KVOPage* page, float* x, float* y) {
  if (!page || !page->space || !x || !y) return;
  KVOPoint p = {*x, *y};
  kvoPointRotate(page->space, &p);
  *x = p.x;
  *y = p.y;
}

// ---- text blocks

DItemBlock* kvoPageAddFragment(KVOPage* page, PageLine* first) {
  if (!page || !first) return nullptr;
  DItemBlock* block = reinterpret_cast<DItemBlock*>(ditemCreate(DITEM_PARAINFO, page));
  if (!block) return nullptr;
  block->firstLine = first;
  bool have = false;
  for (PageLine* l = first; l; l = l->next) {
    l->owner = block;
    KVORect b;
    kvoQuadBBox(&b, &l->quad);
    if (have) {
      kvoRectUnionRaw(&block->head.rect, &block->head.rect, &b);
    } else {
      block->head.rect = b;
      have = true;
    }
  }
  if (page->doc && (page->doc->optionByte & 0x1)) {
    PageZone zone;
    zoneOf(page, &block->head.rect, &zone);
    block->head.zoneId = zone.id;
  }
  // The entity of the text: the one whose fonts match the first line's font (else none).
  if (page->doc && page->doc->classifyFragments && page->doc->runway && first->firstFont[0]) {
    int32_t entity = findEntityForFont(page->doc->runway, first->firstFont, first->firstSize, 0);
    if (entity >= 0) block->head.entity = entity;
  }
  block->nextBlock = page->blocks;
  page->blocks = block;
  page->blockCount++;
  return block;
}

// ---- zones of article beads and table cells

int kvoPageAddArticleZones(KVOPage* page) {
  if (!page || !page->doc || !page->doc->ipdoc) return 0;
  IPDoc* ipdoc = page->doc->ipdoc;
  page->hasBeads = 0;
  int32_t threads = ipDocGetThreadCount(ipdoc);
  for (int32_t t = 0; t < threads; t++) {
    IPDict* thread = ipDocGetThread(ipdoc, t);
    IPDict* first = thread ? ipThreadGetFirstBead(thread) : nullptr;
    int32_t beads = first ? ipThreadGetBeadCount(thread) : 0;
    IPDict* bead = first;
    for (int32_t k = 0; bead && k < beads; k++, bead = ipBeadGetNext(bead)) {
      if (k > 0 && bead == first) break;
      if (ipBeadGetIndex(bead) < 0) break;
      if (ipBeadGetPageIndex(ipdoc, bead) != page->index) continue;
      KVORect rect;
      if (ipAnnotGetRect(bead, &rect)) continue;
      kvoRectRotate(page->space, &rect);
      if (!zoneCreateSynthetic(page, &rect, ZONE_SYNTHETIC | ZONE_THREAD))
        return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
      page->hasBeads = 1;
      if (int rc = pageWordsSortInBox(page, rect, 0)) return rc;
    }
  }
  kvoClearError();
  return 0;
}

void kvoPageAddOverlayZones(KVOPage* page) {
  if (!page) return;
  for (PageZone* z = static_cast<PageZone*>(page->syntheticZones); z; z = z->next)
    if (z->flags == ZONE_TABLE_CELL) pageWordsSortInBox(page, z->rect, 1);
}

// ---- analysis state

int kvoPageIsModified(const KVOPage* page) {
  return page && page->ippage && page->ippage->editCount != page->modSnapshot;
}

int kvoPageIsAnalysed(KVOPage* page) {
  if (!page) return 0;
  if (page->analysed && page->ippage && !ipPageIsParsed(page->ippage)) page->analysed = 0;
  return page->analysed;
}

void kvoPageSetOutputValue(KVOPage* page, int32_t value) {
  if (page) page->outputValue = value;
}

// ---- text

namespace {

// The letters a Latin ligature stands for, or null.
const char* ligatureLetters(ichar c) {
  switch (c) {
    case 0xFB00: return "ff";
    case 0xFB01: return "fi";
    case 0xFB02: return "fl";
    case 0xFB03: return "ffi";
    case 0xFB04: return "ffl";
    case 0xFB05: return "st";
    case 0xFB06: return "st";
    default: return nullptr;
  }
}

// How far apart the baselines of two upright words stand, in units of the larger size; -1 when
// either word is turned or slanted.
float baselineApart(const PageWord* a, const PageWord* b) {
  IPMatrix ma = ipTextGetMatrix(a->text), mb = ipTextGetMatrix(b->text);
  bool upright = fabsf(ma.b) < KVO_GEOM_EPSILON && fabsf(ma.c) < KVO_GEOM_EPSILON && fabsf(mb.b) < KVO_GEOM_EPSILON &&
                 fabsf(mb.c) < KVO_GEOM_EPSILON;
  float size = fmaxf(a->fontSize, b->fontSize);
  return upright && size > 0 ? fabsf(ma.f - mb.f) / size : -1.0f;
}

// Whether two upright words stand on baselines apart by a tenth of the larger size or more, as
// a superscript or subscript stands against its text.
bool raisedOrLowered(const PageWord* a, const PageWord* b) { return baselineApart(a, b) >= 0.1f; }

// Whether the words' texts let them join: neither ends nor starts with a space.
bool noSpaceBetween(const PageWord* prev, const PageWord* w) {
  return (!prev->chars[0] || prev->chars[istrlen(prev->chars) - 1] != u' ') && w->chars[0] != u' ';
}

// The unit vector of the word's baseline (its quad's bottom edge); false for a word of no length.
bool baselineDirection(const PageWord* w, float* dx, float* dy) {
  float x = w->quad.p[3].x - w->quad.p[0].x, y = w->quad.p[3].y - w->quad.p[0].y;
  float length = hypotf(x, y);
  if (length < KVO_GEOM_EPSILON) return false;
  *dx = x / length;
  *dy = y / length;
  return true;
}

// For two words set along one turned or slanted baseline direction, what parts them, measured
// along and across that direction as the upright rules measure across and along the page
// (bounding boxes of turned words overlap though their letters stand apart); -1 for upright
// words or words of two directions.
int turnedSeparator(const PageWord* prev, const PageWord* w) {
  float ax = 0, ay = 0, bx = 0, by = 0;
  if (!baselineDirection(prev, &ax, &ay) || !baselineDirection(w, &bx, &by)) return -1;
  if (fabsf(ay) < 1e-3f && fabsf(by) < 1e-3f) return -1;
  if (ax * bx + ay * by < 0.999f) return -1;
  float size = fmaxf(prev->fontSize, w->fontSize);
  if (size <= 0) return -1;
  auto along = [ax, ay](const KVOPoint& p) { return p.x * ax + p.y * ay; };
  auto across = [ax, ay](const KVOPoint& p) { return p.y * ax - p.x * ay; };
  float gap = along(w->quad.p[0]) - along(prev->quad.p[3]);
  bool sameLine = fabsf(across(prev->quad.p[0]) - across(w->quad.p[0])) < 0.5f * size && gap >= -w->fontSize;
  if (!sameLine) return u'\n';
  return gap <= w->fontSize * 0.15f && noSpaceBetween(prev, w) ? 0 : u' ';
}

// What parts the word from the one drawn before it in the page's text: nothing when it goes on
// the same word (a word drawn in pieces, a superscript or subscript set against it, a combining
// mark drawn over it), a space on the same line, a line feed otherwise.
ichar pageTextSeparator(const PageWord* prev, const PageWord* w) {
  int turned = turnedSeparator(prev, w);
  if (turned >= 0) return static_cast<ichar>(turned);
  float percent = 0.0f;
  bool overlap = kvoRectVerticalOverlap(&prev->box, &w->box, &percent);
  float size = fmaxf(prev->fontSize, w->fontSize);
  // Tall glyphs (pieces of a large delimiter, stacked dots) overlap by their boxes though
  // their baselines stand a line apart.
  bool sameLine = overlap && percent >= 50.0f && w->box.left >= prev->box.right - w->fontSize &&
                  baselineApart(prev, w) < 0.5f;
  // A script is a short word set smaller than the text it stands against; the gap is measured
  // in the larger size.
  const PageWord* smaller = prev->fontSize < w->fontSize ? prev : w;
  bool script = overlap && smaller->fontSize < 0.9f * size && istrlen(smaller->chars) <= 3 && raisedOrLowered(prev, w) &&
                w->box.left >= prev->box.right - fminf(prev->fontSize, w->fontSize);
  if (!sameLine && !script) return u'\n';
  float limit = script ? size / 5.0f : w->fontSize * 0.15f;
  float gap = w->box.left - prev->box.right;
  // A piece of the same word is kerned back by a fraction of an em at most; a word of the same
  // line set back over half an em into the one before is another word drawn over it (labels of
  // a figure), not its continuation. A letter set back under an accent drawn before it is the
  // accent's letter, a glyph struck over another from its start one symbol ("/" over "=").
  auto accentAt = [](const ichar* c) {
    ichar one[2] = {c ? *c : ichar{0}, 0};
    return one[0] && pageWordAccentMark(one);
  };
  size_t prevLength = prev->chars ? istrlen(prev->chars) : 0;
  bool overdrawn = !script && gap < -0.5f * w->fontSize && w->box.left > prev->box.left + 0.25f * w->fontSize &&
                   !(prevLength && accentAt(prev->chars + prevLength - 1)) && !accentAt(w->chars);
  bool joined = gap <= limit && !overdrawn && noSpaceBetween(prev, w);
  return joined ? 0 : sameLine ? u' ' : u'\n';
}

size_t putWordText(istr out, size_t n, const ichar* c, const ichar* end = nullptr) {
  for (; *c && c != end; c++) {
    if (*c == WORD_INSERTED_SPACE) {
      out[n++] = u' ';
    } else if (const char* letters = ligatureLetters(*c)) {
      for (const char* l = letters; *l; l++) out[n++] = static_cast<ichar>(*l);
    } else {
      out[n++] = *c;
    }
  }
  return n;
}

}  // namespace

ichar pageWordAccentMark(const ichar* t) {
  if (!t || !t[0] || t[1]) return 0;
  ichar c = t[0];
  if ((c >= 0x300 && c <= 0x36F) || (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF)) return c;
  static const ichar kSpacing[][2] = {
      {0x60, 0x300},   {0x5E, 0x302},   {0x7E, 0x303},   {0xA8, 0x308},   {0xAF, 0x304},   {0xB4, 0x301},
      {0xB8, 0x327},   {0x2C6, 0x302},  {0x2C7, 0x30C},  {0x2C9, 0x304},  {0x2D8, 0x306},  {0x2D9, 0x307},
      {0x2DA, 0x30A},  {0x2DB, 0x328},  {0x2DC, 0x303},  {0x2DD, 0x30B},  {0x2192, 0x20D7}};
  for (const auto& m : kSpacing)
    if (m[0] == c) return m[1];
  return 0;
}

bool pageWordAccentOver(const PageWord* accent, const PageWord* w) {
  if (!w->chars || !w->chars[0] || w->chars[0] == u' ' || pageWordAccentMark(w->chars)) return false;
  float centre = (accent->box.left + accent->box.right) / 2;
  return w->box.left <= centre && centre <= w->box.right && accent->box.bottom <= w->box.top + KVO_GEOM_EPSILON &&
         accent->box.top >= w->box.bottom - KVO_GEOM_EPSILON;
}

ichar pageWordTrailingAccent(const PageWord* w, const PageWord* next) {
  size_t n = w && w->chars ? istrlen(w->chars) : 0;
  if (n < 2 || !next || !next->chars || !next->chars[0] || pageWordAccentMark(next->chars)) return 0;
  ichar mark = pageWordAccentMark(w->chars + n - 1);
  if (!mark || mark == w->chars[n - 1] || !iisalpha(next->chars[0])) return 0;
  // the next word starts back under the accent, on the same line
  return next->box.left < w->box.right - 0.1f * w->fontSize && next->box.left > w->box.left &&
                 next->box.bottom < w->box.top && next->box.top > w->box.bottom
             ? mark
             : 0;
}

istr kvoPageGetText(KVOPage* page) {
  if (!page) return nullptr;
  Runway* runway = page->doc ? page->doc->runway : nullptr;
  int32_t saved = runway ? runway->croppedText : 0;
  if (runway) runway->croppedText = 1;
  int rc = pageWordsBuild(page, 1);
  if (runway) runway->croppedText = saved;
  if (rc || page->wordCount == 0) return nullptr;
  // Room: each unit may become three letters, plus a separator per word.
  size_t units = 1;
  for (int32_t i = 0; i < page->wordCount; i++) {
    for (const ichar* c = page->words[i].chars; *c; c++) units += 3;
    units++;
  }
  istr out = static_cast<istr>(kvoMalloc(sizeof(ichar) * units, "Page text"));
  if (!out) return nullptr;
  size_t n = 0;
  const PageWord* prev = nullptr;
  ichar pending = 0;  // an accent drawn before the letter it stands over
  for (int32_t i = 0; i < page->wordCount; i++) {
    const PageWord* w = &page->words[i];
    const PageWord* next = i + 1 < page->wordCount ? &page->words[i + 1] : nullptr;
    if (ichar mark = pageWordAccentMark(w->chars)) {
      // An accent over a letter reads as a combining mark after it, as the letter with its
      // accent; one drawn before its letter waits for it.
      if (!pending && next && pageWordAccentOver(w, next) && !iisRTL(next->chars[0])) {
        pending = mark;
        continue;
      }
      if (prev && pageWordAccentOver(w, prev) && !iisRTL(prev->chars[0])) {
        out[n++] = mark;
        continue;
      }
    }
    if (prev) {
      ichar sep = pageTextSeparator(prev, w);
      if (sep) out[n++] = sep;
    }
    const ichar* c = w->chars;
    if (pending && *c) {
      ichar first[2] = {*c++, 0};
      n = putWordText(out, n, first);
      out[n++] = pending;
      pending = 0;
    }
    ichar trailing = pageWordTrailingAccent(w, next);
    n = putWordText(out, n, c, trailing ? w->chars + istrlen(w->chars) - 1 : nullptr);
    if (trailing) pending = trailing;
    prev = w;
  }
  out[n] = 0;
  return out;
}

// ---- text through the macro engine

istr kvoPageExpandText(KVOPage* page, KVOStyle* style, const ichar* text, int32_t* length) {
  if (length) *length = 0;
  if (!text) {
    kvoClearError();
    return nullptr;
  }
  if (!page || !page->doc) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoPageExpandText");
    return nullptr;
  }
  KVODoc* doc = page->doc;
  Runway* runway = doc->runway;
  KVOStyle* previous = runwayGetCurrentStyle(runway);
  runwaySetCurrentDoc(runway, doc);
  doc->currentPage = page->index;
  runwaySetCurrentStyle(runway, style);
  runwaySetCheckOnly(runway, 0);
  istr out = outputExpandText(doc, style ? kvoStyleGetOutputMap(style) : nullptr, text, length);
  doc->currentPage = -1;
  runwaySetCurrentStyle(runway, previous);
  runwaySetCurrentDoc(runway, nullptr);
  return out;
}

// ---- images and galleys

DItemPicture** kvoPageGetImages(KVOPage* page, int32_t kind, int32_t* count, const KVOPicStyle* picStyle) {
  if (count) *count = -1;
  if (!page || kvoPageAnalyse(page)) return nullptr;
  if (!page->pictures) {
    if (count) *count = 0;
    kvoClearError();
    return nullptr;
  }
  int32_t n = 0;
  for (DItemPicture* p = page->pictures; p; p = p->nextPicture) n++;
  DItemPicture** out = static_cast<DItemPicture**>(kvoMalloc(sizeof(DItemPicture*) * n, "KVOImage location array"));
  if (!out) return nullptr;
  uint32_t minW = picStyle ? static_cast<uint32_t>(picStyle->minWidth) : 2;
  uint32_t minH = picStyle ? static_cast<uint32_t>(picStyle->minHeight) : 2;
  int32_t taken = 0;
  for (DItemPicture* p = page->pictures; p; p = p->nextPicture) {
    if (p->pixelWidth < minW || p->pixelHeight < minH) continue;
    if (kind == 0 || kind == p->imageKind) out[taken++] = p;
  }
  if (count) *count = taken;
  return out;
}

DItemGalley** kvoPageGetGalleys(KVOPage* page, int32_t kind, int32_t* count) {
  if (count) *count = 0;
  if (!page || kvoPageAnalyse(page)) return nullptr;
  GalleyInfo* info = page->galleyInfo;
  if (!info || info->galleyCount == 0) return nullptr;
  DItemGalley** out = static_cast<DItemGalley**>(kvoMalloc(sizeof(DItemGalley*) * info->galleyCount, "Galley Array"));
  if (!out) return nullptr;
  int32_t n = 0;
  for (int32_t i = 0; i < info->galleyCount; i++)
    if (kind == 0 || info->galleys[i]->head.entity == kind) out[n++] = info->galleys[i];
  shell_sort(out, static_cast<size_t>(n), sizeof(DItemGalley*), galleyReadingOrder);
  if (count) *count = n;
  return out;
}

void kvoPageFreeImages(KVOPage* page) { picturesFreeAll(page); }

int32_t kvoPageCountTableBoxes(const KVOPage* page) {
  if (!page || !page->ippage || !page->ippage->doc || page->index < 0 ||
      page->index >= ipDocGetPageCount(page->ippage->doc)) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "Invalid page number specified");
    return -1;
  }
  IPDict* dict = ipDocGetPageDict(page->ippage->doc, page->index);
  IPArray* annots = dict ? ipdm::probeQuietArray(dict, "Annots") : nullptr;
  int32_t n = 0;
  for (int32_t k = 0; annots && k < ipArrayGetCount(annots); k++) {
    IPObj* a = ipArrayGet(annots, k);
    if (!a || a->type != IP_DICT) continue;
    const char* type = ipAnnotGetActionType(a->u.dict);
    if (type && strcmp(type, "Kestu Table Box") == 0) n++;
  }
  kvoClearError();
  return n;
}

void kvoPageFreeFragments(KVOPage* page) {
  if (!page) return;
  // Fragment records live in the page's fragment buffer; the list only points into it.
  page->fragments = nullptr;
  page->fragmentCount = 0;
}

// ---- rotation and boxes

int kvoPageSetRotation(KVOPage* page, int32_t degrees) {
  if (!page) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoPageSetRotation");
    return KVO_ERR_INVALID_ARG;
  }
  if (int rc = ipPageSetRotate(page->ippage, degrees)) return rc;
  kvoPageSetupSpace(page);
  kvoPageResetAnalysis(page, 1);
  return 0;
}

int kvoPageSyncBoxes(KVOPage* page, IPPage* ippage) {
  if (!page || !ippage) return 0;
  KVORect crop;
  ipPageGetCropBox(ippage, &crop);
  kvoRectRotate(ippage->quadSpace ? ippage->quadSpace : page->space, &crop);
  if (memcmp(&crop, &page->crop, sizeof(crop)) == 0) return 0;
  int code = ipPageGetRotation(ippage);
  int32_t degrees = code >= 0 && code <= 3 ? code * 90 : code;
  ipPageGetMediaBox(ippage, &page->media);
  ipPageGetCropBox(ippage, &page->crop);
  if (ipPageGetRotate(ippage) != degrees) ipPageSetRotate(ippage, degrees);
  kvoPageSetupSpace(page);
  return 1;
}

// ---- font names

namespace {

constexpr size_t FONT_NAME_COPY = 128;

void lowerCopy(char* out, const char* name) {
  size_t n = 0;
  for (; name && name[n] && n < FONT_NAME_COPY - 1; n++) {
    char c = name[n];
    out[n] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  out[n] = 0;
}

// Removes the first occurrence of word at or after from (and, with hyphen, a '-' right before
// it).
void removeWord(char* name, const char* word, size_t from, bool hyphen) {
  if (strlen(name) < from) return;
  char* at = strstr(name + from, word);
  if (!at) return;
  size_t len = strlen(word);
  char* start = (hyphen && at > name && at[-1] == '-') ? at - 1 : at;
  memmove(start, at + len, strlen(at + len) + 1);
}

}  // namespace

int kvoFontNameCompare(const char* a, const char* b) {
  char x[FONT_NAME_COPY], y[FONT_NAME_COPY];
  lowerCopy(x, a);
  lowerCopy(y, b);
  for (char* n : {x, y}) {
    removeWord(n, "regular", 0, false);
    removeWord(n, "italic", 0, false);
    removeWord(n, "roman", 1, false);
  }
  int c = strcmp(x, y);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int kvoFontNameEqual(const char* a, const char* b) {
  char x[FONT_NAME_COPY], y[FONT_NAME_COPY];
  lowerCopy(x, a);
  lowerCopy(y, b);
  for (char* n : {x, y}) {
    removeWord(n, "regular", 0, true);
    removeWord(n, "italic", 0, true);
    removeWord(n, "roman", 0, true);
    removeWord(n, "bold", 0, true);
  }
  return strcmp(x, y) == 0 ? 1 : 0;
}
// ---- zone renders

// The rectangle of page space seen through the renderer's page matrix: the crop box within
// the media box, turned by /Rotate, its lower-left corner at the origin.
KVORect kvoPageTurnedArea(IPPage* ip, const KVORect& zone) {
  KVORect c, media;
  ipPageGetCropBox(ip, &c);
  ipPageGetMediaBox(ip, &media);
  kvoRectNormalise(&c);
  kvoRectNormalise(&media);
  KVORect visible;
  if (kvoRectIntersection(&visible, &c, &media)) c = visible;
  float L = c.left, B = c.bottom, R = c.right, T = c.top;
  float xs[2] = {zone.left, zone.right}, ys[2] = {zone.bottom, zone.top};
  KVORect out{-1e30f, 1e30f, 1e30f, -1e30f};
  for (float x : xs) {
    for (float y : ys) {
      float u, v;
      switch (ipPageGetRotation(ip) & 3) {
        case 1: u = y - B; v = R - x; break;
        case 2: u = R - x; v = T - y; break;
        case 3: u = T - y; v = x - L; break;
        default: u = x - L; v = y - B; break;
      }
      out.left = std::fmin(out.left, u);
      out.right = std::fmax(out.right, u);
      out.bottom = std::fmin(out.bottom, v);
      out.top = std::fmax(out.top, v);
    }
  }
  return out;
}

namespace {

// Feature bit of word 1 set while a zone is rendered ("Illustrations").
constexpr uint32_t kFeatureIllustrations = 0x80;
// Longest ImageMagick message kept in an error.
constexpr size_t kMagickMessageMax = 250;

// Runway order (second and third values exchanged) to engine order and back: the same swap.
KVORect swapMiddle(const KVORect& r) { return KVORect{r.top, r.bottom, r.left, r.right}; }


// Bits per pixel of a picture-style colour format (1 bit, dithered, grey, RGB, CMYK).
int32_t formatDepth(int32_t format) {
  switch (format) {
    case 1: case 2: return 1;
    case 3: return 8;
    case 5: return 32;
    default: return 24;
  }
}

int32_t pixelsOf(float points, double dpi) {
  double v = std::ceil(std::fabs(points) * dpi / 72.0 - 1e-3);
  return v < 1 ? 1 : static_cast<int32_t>(v);
}

// Halves the file's image with the Lanczos filter in place. 0 or 32.
int smoothHalve(const char* path, uint8_t keepColour, int line) {
  if (IsMagickWandInstantiated() == MagickFalse) MagickWandGenesis();
  MagickWand* wand = NewMagickWand();
  int rc = 0;
  bool ok = wand && MagickReadImage(wand, path) != MagickFalse;
  if (ok) {
    size_t w = MagickGetImageWidth(wand) / 2, h = MagickGetImageHeight(wand) / 2;
    ok = MagickResizeImage(wand, w ? w : 1, h ? h : 1, LanczosFilter, 1.0) != MagickFalse;
  }
  // The writers turn an image whose pixels are all grey into a grey file. A request that
  // keeps the colour type sets the image type, which the TIFF and JPEG writers follow; this
  // library's PNG writer does not, and is given the PNG colour type itself (RGB, or RGBA).
  if (ok && keepColour) {
    bool alpha = MagickGetImageAlphaChannel(wand) != MagickFalse;
    ImageType type = alpha ? TrueColorMatteType : TrueColorType;
    ok = MagickSetImageType(wand, type) != MagickFalse && MagickSetType(wand, type) != MagickFalse &&
         MagickSetOption(wand, "png:color-type", alpha ? "6" : "2") != MagickFalse;
  }
  if (ok) ok = MagickWriteImage(wand, path) != MagickFalse;
  if (!ok) {
    char text[kMagickMessageMax + 1] = "";
    if (wand) {
      ExceptionType severity;
      char* description = MagickGetException(wand, &severity);
      if (description) {
        snprintf(text, sizeof text, "%s", description);
        MagickRelinquishMemory(description);
      }
    }
    char message[512];
    snprintf(message, sizeof message, "%s %s %lu %s\n", __FILE__, "kvoPageRenderZoneSmooth",
             static_cast<unsigned long>(line), text);
    KVO_SET_ERROR(KVO_ERR_SYSTEM, "Could not smooth Page Render with ImageMagick. %s", message);
    rc = KVO_ERR_SYSTEM;
  }
  if (wand) DestroyMagickWand(wand);
  return rc;
}

}  // namespace

int kvoPageRenderZoneSmooth(KVOZoneRender* req) {
  if (!req || !req->page) return 0;
  KVOPage* page = req->page;
  KVODoc* doc = page->doc;
  IPPage* ip = page->ippage;
  KVORect zone;
  if (req->zone) {
    zone = swapMiddle(*req->zone);
  } else {
    ipPageGetCropBox(ip, &zone);
  }
  kvoRectNormalise(&zone);
  double dpi = req->resolution > 0 ? req->resolution : KVO_ZONE_DEFAULT_DPI;
  if (!(zone.right > zone.left) || !(zone.top > zone.bottom)) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Empty render zone");
    return KVO_ERR_RANGE;
  }
  if (!req->outputPath || !*req->outputPath || strlen(req->outputPath) >= sizeof(RipJob{}.outputPath)) {
    KVO_SET_ERROR(KVO_ERR_BAD_FILENAME, "Render zone file name");
    return KVO_ERR_BAD_FILENAME;
  }
  // 2. The document's state for the render.
  kvoDocSetCurrentPage(doc, page->index);
  page->zoneRect = zone;
  uint32_t savedFlags = doc->flags1;
  doc->flags1 |= kFeatureIllustrations;
  int32_t savedShowFields = ipGetShowFields();
  ipSetShowFields(req->showFields);
  int rc = 0;
  // 3. The file joins the images written.
  if (doc->runway) rc = runwayAddImageName(doc->runway, req->outputPath);
  // 4. Picture size and depth.
  const KVOPicStyle* pic = req->style ? req->style->picStyle : nullptr;
  int32_t colourFormat = pic ? pic->colourFormat : 4;
  uint32_t formatFlags = pic ? pic->flags : 0x10;
  int32_t depth = pic && pic->colourDepth > 0 ? pic->colourDepth : formatDepth(colourFormat);
  int32_t width = pixelsOf(zone.right - zone.left, dpi);
  int32_t height = pixelsOf(zone.top - zone.bottom, dpi);
  bool smooth = depth <= req->depthThreshold;
  double renderDpi = smooth ? dpi * 2 : dpi;
  int32_t renderWidth = smooth ? pixelsOf(zone.right - zone.left, renderDpi) : width;
  int32_t renderHeight = smooth ? pixelsOf(zone.top - zone.bottom, renderDpi) : height;
  // 5. The render.
  RipJob job{};
  if (!rc) rc = renderPictureCodes(colourFormat, static_cast<int>(formatFlags), 0, &job.colourDevice, &job.outputFormat);
  if (!rc) {
    KVORect area = kvoPageTurnedArea(ip, zone);
    // The area shows exactly the rounded-up pixel size at the resolution.
    double s = renderDpi / 72.0;
    area.right = static_cast<float>(area.left + renderWidth / s);
    area.bottom = static_cast<float>(area.top - renderHeight / s);
    job.doc = doc->ipdoc;
    job.page = ip;
    snprintf(job.outputPath, sizeof job.outputPath, "%s", req->outputPath);
    job.quality = pic ? pic->quality : 85;
    job.area = &area;
    job.width = static_cast<float>(renderWidth);
    job.height = static_cast<float>(renderHeight);
    job.resolution = static_cast<int>(std::lround(renderDpi));
    job.bandBudget = req->bandBudget > 0 ? req->bandBudget : 20000;
    job.glyphBitmapLimit = 60;
    job.printing = req->printing;
    job.antiAlias = req->antiAlias;
    job.skipAnnotations = req->skipAnnotations;
    job.progress = req->progress;
    rc = ripRender(&job);
    // A page drawn whole although part of it failed still gives its picture.
    if (rc == RIP_ERR_PAGE_PARTLY && job.completed) rc = 0;
  }
  // 6. Smoothing.
  if (!rc && smooth) rc = smoothHalve(req->outputPath, req->grey, __LINE__);
  // 7. Placement.
  if (!rc) {
    float s1 = pic ? static_cast<float>(pic->scaling[0]) : 100.0f;
    float s2 = pic ? static_cast<float>(pic->scaling[1]) : 100.0f;
    req->placement.left = zone.left * s1 / 100.0f;
    req->placement.bottom = zone.bottom * s2 / 100.0f;
    req->placement.right = req->placement.left + static_cast<float>(width);
    req->placement.top = req->placement.bottom + static_cast<float>(height);
  }
  ipSetShowFields(savedShowFields);
  doc->flags1 = savedFlags;
  return rc;
}

int kvoPageRenderZone(KVOZoneRender* request) { return kvoPageRenderZoneSmooth(request); }

int renderPageToImage(Runway* runway, RenderPageRequest* request, float progressShare, ProgBar* progress) {
  (void)runway;
  if (!request || !request->page || !request->page->ippage || !request->page->doc) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "renderPageToImage");
    return KVO_ERR_INVALID_ARG;
  }
  if (!request->outputPath || !*request->outputPath || strlen(request->outputPath) >= sizeof(RipJob{}.outputPath)) {
    KVO_SET_ERROR(KVO_ERR_BAD_FILENAME, "Render page file name");
    return KVO_ERR_BAD_FILENAME;
  }
  KVOPage* page = request->page;
  IPPage* ip = page->ippage;
  double dpiX = request->resolutionX > 0 ? request->resolutionX : 72.0;
  double dpiY = request->resolutionY > 0 ? request->resolutionY : dpiX;
  (void)dpiY;  // the renderer draws square pixels
  RipJob job{};
  int rc = renderPictureCodes(request->colourKind, request->formatBits, 0, &job.colourDevice, &job.outputFormat);
  if (rc) return rc;
  int width = 0, height = 0;
  KVORect area;
  if (request->area) {
    KVORect zone = *request->area;
    kvoRectNormalise(&zone);
    if (!(zone.right > zone.left) || !(zone.top > zone.bottom)) {
      KVO_SET_ERROR(KVO_ERR_RANGE, "Empty render zone");
      return KVO_ERR_RANGE;
    }
    area = kvoPageTurnedArea(ip, zone);
    width = pixelsOf(zone.right - zone.left, dpiX);
    height = pixelsOf(zone.top - zone.bottom, dpiX);
    double s = dpiX / 72.0;
    area.right = static_cast<float>(area.left + width / s);
    area.bottom = static_cast<float>(area.top - height / s);
  } else {
    ripPageOutputSize(ip, static_cast<float>(dpiX), 0, &width, &height, &area);
  }
  if (width <= 0 || height <= 0) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Empty render zone");
    return KVO_ERR_RANGE;
  }
  job.doc = page->doc->ipdoc;
  job.page = ip;
  snprintf(job.outputPath, sizeof job.outputPath, "%s", request->outputPath);
  job.resourceFolder = request->baseFolder;
  job.quality = 85;
  job.area = &area;
  job.width = static_cast<float>(width);
  job.height = static_cast<float>(height);
  job.resolution = static_cast<int>(std::lround(dpiX));
  job.bandBudget = 20000;
  job.glyphBitmapLimit = 60;
  job.printing = 1;
  job.antiAlias = 1;
  job.progress = progress;
  job.progressShare = progressShare;
  rc = ripRender(&job);
  if (rc == RIP_ERR_PAGE_PARTLY && job.completed) rc = 0;
  return rc;
}

istr kvoPageOutputText(KVOPage* page, KVOStyle* style, int32_t* length) {
  if (length) *length = 0;
  if (!page || !page->doc || !style) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoPageOutputText");
    return nullptr;
  }
  KVODoc* doc = page->doc;
  Runway* runway = doc->runway;
  if (!kvoPageIsAnalysed(page))
    if (kvoPageAnalyse(page)) return nullptr;
  nozzle* n = kvoMemNozzleCreate();
  if (!n) return nullptr;
  if (runwayPushNozzle(runway, n)) {
    kvoNozzleClose(n);
    return nullptr;
  }
  runwaySetCurrentDoc(runway, doc);
  runwaySetCurrentStyle(runway, style);
  kvoDocSetCurrentPage(doc, page->index);
  runwayResetDisplayItems(runway);
  int rc = outputZone(page, style, 0, 0);
  istr text = rc ? nullptr : kvoMemNozzleGetText(n, length);
  runwayPopNozzle(runway);
  if (!text && length) *length = 0;
  return text;
}

// ---- page classification

namespace {

// Colour classes of classification: grey bilevel image, grey, colour, CMYK colour.
constexpr int32_t CLASS_BILEVEL = 1, CLASS_GREY = 3, CLASS_COLOUR = 4, CLASS_CMYK = 5;
// More paths than this make the resolution answer 0 (a drawing rather than a scan).
constexpr int32_t CLASSIFY_MAX_PATHS = 10;

bool colourKindGrey(uint8_t kind) { return kind == IP_COLOUR_GRAY || kind == IP_COLOUR_CALGRAY; }
bool colourKindCMYK(uint8_t kind) { return kind == IP_COLOUR_CMYK || kind == IP_COLOUR_CALCMYK; }

// The class of an image by its colour space name (arrays by their family, indexed ones by
// their base); image masks are bilevel grey.
int32_t imageClass(const IPVis* image) {
  IPDict* dict = ipImageGetDict(image);
  int bits = ipImageGetBitsPerComponent(image);
  if (!dict) return CLASS_COLOUR;
  IPObj* mask = ipDictGet(dict, "ImageMask", IP_BOOL);
  bool isMask = mask && mask->u.i;
  IPObj* space = isMask ? nullptr : ipDictGet(dict, "ColorSpace", IP_NAME);
  if (!space && !isMask) space = ipDictGet(dict, "ColorSpace", IP_ARRAY);
  kvoClearError();
  if (isMask) return CLASS_BILEVEL;
  IPName* name = space && space->type == IP_NAME ? ipObjGetName(space) : nullptr;
  if (!name && space) {
    // an array names its family first ([/Indexed base ...] by its base)
    IPArray* array = ipObjGetArray(space);
    IPObj* first = array && ipArrayGetCount(array) > 0 ? ipArrayGet(array, 0) : nullptr;
    if (first && first->type == IP_NAME) name = ipObjGetName(first);
    const char* family = name ? ipNameGetStr(name) : nullptr;
    if (family && strcmp(family, "Indexed") == 0 && ipArrayGetCount(array) > 1) {
      IPObj* base = ipArrayGet(array, 1);
      name = base && base->type == IP_NAME ? ipObjGetName(base) : nullptr;
    }
  }
  const char* family = name ? ipNameGetStr(name) : nullptr;
  kvoClearError();
  if (!family) return CLASS_COLOUR;
  bool grey = strcmp(family, "DeviceGray") == 0 || strcmp(family, "CalGray") == 0 || strcmp(family, "G") == 0;
  if (grey) return bits == 1 ? CLASS_BILEVEL : CLASS_GREY;
  if (strcmp(family, "DeviceCMYK") == 0 || strcmp(family, "CMYK") == 0) return CLASS_CMYK;
  return CLASS_COLOUR;
}

// The class of a path by the colours it paints with.
int32_t pathClass(const IPVis* path) {
  IPColour fill, stroke;
  ipVisGetFillColour(path, &fill);
  ipVisGetStrokeColour(path, &stroke);
  bool grey = true, cmyk = false;
  for (const IPColour* c : {&fill, &stroke}) {
    if (c->inUse != IP_COLOUR_PAINTED) continue;
    if (!colourKindGrey(c->kind)) grey = false;
    if (colourKindCMYK(c->kind)) cmyk = true;
  }
  if (grey) return CLASS_GREY;
  return cmyk ? CLASS_CMYK : CLASS_COLOUR;
}

}  // namespace

int kvoPageOcrInfo(KVOPage* page, int32_t* resolution, int32_t* colourKind) {
  if (resolution) *resolution = 0;
  if (colourKind) *colourKind = CLASS_COLOUR;
  if (!page || !page->ippage) return 1;
  ipPageParse(page->ippage);
  int32_t texts = 0, best = 0, dpi = 0;
  for (IPVis* v = page->ippage->first; v; v = ipVisNextInOrder(v)) {
    int32_t cls = 0;
    if (v->type == IP_VIS_TEXT) {
      istr text = ipTextGetIStr(v);
      bool visible = false;
      for (int32_t i = 0; text && text[i]; i++) {
        if (text[i] > 32) {
          visible = true;
          break;
        }
      }
      free(text);
      if (!visible) continue;
      texts++;
      IPColour fill;
      ipVisGetFillColour(v, &fill);
      cls = colourKindGrey(fill.kind) ? CLASS_GREY : colourKindCMYK(fill.kind) ? CLASS_CMYK : CLASS_COLOUR;
    } else if (v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE) {
      double dpiX = 0;
      ipImageGetDPI(page->ippage, v, &dpiX, nullptr, nullptr, nullptr);
      int32_t rounded = static_cast<int32_t>(dpiX + 0.5);
      if (rounded > dpi) dpi = rounded;
      cls = imageClass(v);
    } else {
      continue;
    }
    if (cls > best) best = cls;
  }
  kvoClearError();
  if (texts > 10) dpi = 0;
  if (resolution) *resolution = dpi;
  if (colourKind) *colourKind = best ? best : CLASS_COLOUR;
  // Text boxes are the galleys page analysis finds.
  int32_t galleys = 0;
  if (texts > 0) {
    DItemGalley** list = kvoPageGetGalleys(page, 0, &galleys);
    free(list);
    kvoClearError();
  }
  return galleys > 0 ? 0 : 1;
}

int kvoPageClassify(KVOPage* page, int32_t* resolution, int32_t* colourClass) {
  if (resolution) *resolution = 0;
  if (colourClass) *colourClass = 0;
  if (!page || !page->ippage) return 0;
  // The display list is read as an edit session would read it.
  ipPageParse(page->ippage);
  bool text = false;
  int32_t paths = 0, best = 0, dpi = 0;
  for (IPVis* v = page->ippage->first; v; v = ipVisNextInOrder(v)) {
    int32_t cls = 0;
    if (v->type == IP_VIS_TEXT) {
      if (ipTextGetFont(v)) text = true;
      continue;
    }
    if (v->type == IP_VIS_PATH) {
      if (ipVisIsGuideLine(v)) continue;
      paths++;
      cls = pathClass(v);
    } else if (v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE) {
      double dpiX = 0;
      ipImageGetDPI(page->ippage, v, &dpiX, nullptr, nullptr, nullptr);
      int32_t rounded = static_cast<int32_t>(dpiX + 0.5);
      if (rounded > dpi) dpi = rounded;
      cls = imageClass(v);
    } else {
      continue;
    }
    if (cls > best) best = cls;
  }
  if (paths > CLASSIFY_MAX_PATHS) dpi = 0;
  if (resolution) *resolution = dpi;
  if (colourClass) *colourClass = best ? best : CLASS_COLOUR;
  return text ? 0 : 1;
}

// ---- text placement

namespace {

// Six characters the font shows, for a font that cannot show the requested text: from the
// largest power of two up to 64 that is at most half the font's mapped codes on, then from
// the start; codes up to 32 and the spaces U+2000..U+2010 are passed over; fewer than six are
// padded with the first.
bool glyphSample(IPFont* font, char16_t out[7]) {
  constexpr uint32_t kLast = 0xFFFF;
  int32_t count = 0;
  for (uint32_t c = 0; c <= kLast; c++)
    if (ipFontMapsUnicode(font, c)) count++;
  int32_t split = 1;
  while (split * 2 <= 64 && split * 2 <= count / 2) split *= 2;
  if (split > count / 2) split = 0;
  int32_t n = 0;
  for (int pass = 0; pass < 2 && n < 6; pass++) {
    int32_t index = 0;
    for (uint32_t c = 0; c <= kLast && n < 6; c++) {
      if (!ipFontMapsUnicode(font, c)) continue;
      bool inPass = pass == 0 ? index >= split : index < split;
      index++;
      if (!inPass || c <= 32 || (c >= 0x2000 && c <= 0x2010) || (c >= 0xD800 && c < 0xE000)) continue;
      out[n++] = static_cast<char16_t>(c);
    }
  }
  if (n == 0) return false;
  for (int32_t i = n; i < 6; i++) out[i] = out[0];
  out[6] = 0;
  return true;
}

}  // namespace

int kvoPagePlaceText(KVODoc* doc, KVOPlaceText* request) {
  if (!doc || !request || !request->text) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoPagePlaceText");
    return KVO_ERR_INVALID_ARG;
  }
  request->box = nullptr;
  IPDoc* ip = kvoDocGetIPDoc(doc);
  KVOPage* page = kvoDocGetPage(doc, request->pageIndex);
  if (!page || !page->ippage) {
    kvoPageFree(page);
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_RANGE;
  }
  IPFont* font = request->fontName[0] ? ipDocFindFont(ip, request->fontName)
                 : request->fontPath[0] ? ipSystemFontLoadByPath(ip, request->fontPath)
                                        : nullptr;
  if (!font) {
    IP_ERRF(KVO_ERR_NOT_AVAILABLE, "Font %s not available", request->fontName[0] ? request->fontName : request->fontPath);
    kvoPageFree(page);
    return KVO_ERR_NOT_AVAILABLE;
  }
  float size = request->size > 0 ? static_cast<float>(request->size) : 12.0f;
  galley* gal = kvoEditNewGalley(page, &request->rect, size, font);
  tline* first = gal ? ipTLGalleyGetFirstLine(gal) : nullptr;
  int rc = first ? 0 : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY);
  if (!rc && request->align && request->align != 'L') rc = ipTLSetAlign(first, request->align);
  IPColour black{};
  const IPColour* fill = request->fill;
  if (!fill) {
    ipColourSetGray(&black, 0.0f);
    fill = &black;
  }
  if (!rc && ipTLInsertStr(first, 0, request->text, font, size, fill, request->stroke) < 0)
    rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  char16_t sample[7];
  if (!rc && request->glyphSample && !ipTLCanShowStr(first, 0, request->text, font, nullptr) &&
      glyphSample(font, sample)) {
    IPTLSelection* all = ipTLGalleySelectAll(gal);
    rc = all ? ipTLSelectDelete(all) : 0;
    free(all);
    first = ipTLGalleyGetFirstLine(gal);
    if (!rc && ipTLInsertStr(first, 0, sample, font, size, fill, request->stroke) < 0)
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  }
  kvoClearError();
  if (!rc && request->autoFit && !request->suppress) {
    IPAutoFit fit;
    ipTLAutoFitInit(&fit);
    fit.doShrink = fit.doStretch = 1;
    rc = ipTLGalleyAutoFit(&fit, gal);
  }
  if (!rc) rc = ipTLReflow(ipTLGetFirst(first), nullptr);
  if (!rc && request->centre && !request->autoFit && !request->suppress) {
    // The first char's left edge goes to the rectangle's left edge.
    IPVis* ch = ipTLGalleyGetFirstChar(gal);
    KVORect r = request->rect;
    kvoPageRectToSpace(page, &r);
    if (ch) {
      IPMatrix shift{1, 0, 0, 1, r.left - ch->bbox.left, 0};
      ipVisListTransform(page->ippage, &gal->group, gal->group.next, 1.0f, &shift);
    }
  }
  if (!rc && request->reset)
    ipTLGalleyEnumChars(
        gal, [](IPVis* ch, void*) { return ipVisSetAttrInt(nullptr, ch, "SuperScript", 0) ? 1 : 0; }, nullptr);
  if (rc) {
    if (gal) {
      if (first) ipTLChainFreeChars(ipTLGetFirst(first));
      ipTLGalleyMarkDeleted(page->ippage, gal);
    }
  } else {
    request->box = gal;
  }
  kvoPageFree(page);
  return rc;
}

// ---- font previews

std::string kvoFontFileComponent(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  return out;
}

namespace {

const char16_t kPangram[] =
    u"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG the quick brown fox jumps over the lazy dog 123 456 7890";

const char* withoutSubset(const char* name) {
  const char* plus = name ? strchr(name, '+') : nullptr;
  return plus ? plus + 1 : (name ? name : "");
}

std::string safeComponent(const char* text) { return kvoFontFileComponent(text); }

// The preview file name of the entry (see kvoFontPreviewRender); false when it does not fit.
bool previewPath(const KVOFontPreview* r, const FontListEntry* e, char* out, size_t size) {
  const std::string name = safeComponent(withoutSubset(e->name));
  int n;
  if (r->folder && r->example) {
    n = snprintf(out, size, "%s/%s-example.%s", r->folder, name.c_str(), "png");
  } else if (r->folder && r->subFamily && r->subFamily[0]) {
    n = snprintf(out, size, "%s/%s.%s", r->folder, safeComponent((name + "-" + r->subFamily).c_str()).c_str(), "png");
  } else if (r->folder) {
    n = snprintf(out, size, "%s/%s.%s", r->folder, name.c_str(), "png");
  } else {
    std::string dir = e->filePath ? e->filePath : ".";
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    n = snprintf(out, size, "%s/%s.%s", dir.c_str(), name.c_str(), "png");
  }
  return n > 0 && static_cast<size_t>(n) < size;
}

// Makes the folder and its parents (an existing folder is fine).
bool makeFolders(const char* path) {
  std::string p = path;
  for (size_t i = 1; i <= p.size(); i++) {
    if (i < p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

bool kvoFontPreviewPath(const KVOFontPreview* r, const FontListEntry* e, char* out, size_t size) {
  return r && e && out && size > 0 && previewPath(r, e, out, size);
}

int kvoFontPreviewMissingChars(KVOFontPreview* r, FontListEntry* e, const char16_t* text) {
  if (!r || !e || !text) return 0;
  IPFont* font = e->font;
  if (!font && r->doc) font = ipDocFindFont(kvoDocGetIPDoc(r->doc), withoutSubset(e->name));
  kvoClearError();
  std::string out;
  std::u16string seen;
  for (const char16_t* c = text; *c; c++) {
    if (*c <= 32 || seen.find(*c) != std::u16string::npos) continue;
    if (font && ipFontMapsUnicode(font, *c)) continue;
    seen.push_back(*c);
    char bytes[8];
    out.append(bytes, static_cast<size_t>(iUTF8EncodePoint(*c, bytes)));
  }
  free(r->missing);
  r->missing = static_cast<char*>(kvoMalloc(out.size() + 1, "addMissingCharsFromRender"));
  if (!r->missing) return KVO_ERR_MEMORY;
  memcpy(r->missing, out.c_str(), out.size() + 1);
  return 0;
}

int kvoFontPreviewRender(KVOFontPreview* r) {
  if (!r || !r->doc || !r->list || r->index < 0 || r->index >= r->count) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoFontPreviewRender");
    return KVO_ERR_INVALID_ARG;
  }
  FontListEntry* e = &r->list[r->index];
  if (!previewPath(r, e, r->path, sizeof(r->path))) {
    KVO_SET_ERROR(KVO_ERR_NAME_TOO_LONG, "kvoFontPreviewRender");
    return KVO_ERR_NAME_TOO_LONG;
  }
  fprintf(stderr, "<p>Rendering font preview: %s</p>\n", withoutSubset(e->name));
  if (access(r->path, F_OK) == 0) return 0;
  KVOPage* page = kvoDocGetPage(r->doc, 0);
  if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_RANGE;
  // The page becomes the requested size.
  KVORect box{};
  box.left = 0;
  box.bottom = 0;
  box.right = r->pageWidth;
  box.top = r->pageHeight;
  KVORect runwayBox{};
  kvoRectCopySwapped(&runwayBox, &box);
  kvoPageSetRects(page, &runwayBox, &runwayBox);
  KVOPlaceText place{};
  place.pageIndex = 0;
  place.text = r->sample ? r->sample : kPangram;
  snprintf(place.fontName, sizeof(place.fontName), "%s", withoutSubset(e->name));
  if (e->filePath) snprintf(place.fontPath, sizeof(place.fontPath), "%s", e->filePath);
  place.size = r->size > 0 ? r->size : 20;
  KVORect at = box;
  if (r->centred) {
    place.align = r->align ? r->align : 'C';
    if (place.align == 'L') at.left += 10;
    place.autoFit = 1;
  } else {
    place.align = 'L';
    at.left = 10;
    at.right = r->pageWidth - 15;
  }
  kvoRectCopySwapped(&place.rect, &at);
  place.glyphSample = r->sampleFlag;
  place.sampleOption = r->family;
  place.reset = 1;
  int rc = kvoPagePlaceText(r->doc, &place);
  // A font the document's lists do not hold is loaded from its file.
  if (rc == KVO_ERR_NOT_AVAILABLE && place.fontPath[0]) {
    place.fontName[0] = 0;
    rc = kvoPagePlaceText(r->doc, &place);
  }
  KVOStyle* style = rc ? nullptr : kvoStyleCreate(page->doc ? page->doc->runway : nullptr);
  KVOPicStyle* pic = style ? kvoPicStyleCreate() : nullptr;
  if (!rc && !pic) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  if (!rc) {
    // The preview is a PNG file in both modes, as its name says: the example layout's flags
    // with the other mode's format bits (BMP) would write a BMP under a ".png" name.
    kvoPicStyleSetFlags(pic, 0x3010);
    kvoPicStyleSetColourFormat(pic, 4);
    kvoPicStyleSetScaling(pic, 0, 100, 100);
    style->picStyle = pic;
    uint32_t features = r->doc->flags1;
    r->doc->flags1 = 0x4000101;  // De-hyphenation, Render Text, Full Page Render Zone
    std::string folder = r->path;
    folder = folder.substr(0, folder.rfind('/'));
    if (!folder.empty() && !makeFolders(folder.c_str())) {
      KVO_SET_ERROR(KVO_ERR_CREATE, "Cannot create folder %s", folder.c_str());
      rc = KVO_ERR_CREATE;
    }
    KVOZoneRender zone{};
    zone.page = page;
    zone.zone = &runwayBox;
    zone.style = style;
    zone.outputPath = r->path;
    zone.resolution = 72;
    zone.antiAlias = 1;
    if (!rc) rc = kvoPageRenderZone(&zone);
    r->doc->flags1 = features;
    style->picStyle = nullptr;
  }
  kvoPicStyleFree(pic);
  kvoStyleFree(style);
  // The placed text leaves the page again (a render that read the page anew took it already).
  bool placed = false;
  for (galley* g = page->ippage ? ipTLPageGetGalleys(page->ippage) : nullptr; g && place.box; g = g->next)
    placed = placed || g == place.box;
  if (galley* gal = placed ? place.box : nullptr) {
    tline* first = ipTLGalleyGetFirstLine(gal);
    if (first) ipTLChainFreeChars(ipTLGetFirst(first));
    ipTLGalleyMarkDeleted(page->ippage, gal);
    ipVisUnlink(page->ippage, &gal->group);
  }
  if (!rc && r->example && r->collectMissing) rc = kvoFontPreviewMissingChars(r, e, place.text);
  if (rc) unlink(r->path);
  kvoPageFree(page);
  return rc;
}

int kvoFontPreview(KVOFontPreview* r) {
  if (!r || !r->list || r->index < 0 || r->index >= r->count) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoFontPreview");
    return KVO_ERR_INVALID_ARG;
  }
  char old[1024];
  if (previewPath(r, &r->list[r->index], old, sizeof(old))) unlink(old);
  if (!r->family) return kvoFontPreviewRender(r);
  if (r->displayName && r->list2) {
    for (int32_t i = 0; i < r->count2; i++)
      if (strcmp(withoutSubset(r->list2[i].name), r->displayName) == 0) {
        KVOFontPreview one = *r;
        one.list = r->list2;
        one.count = r->count2;
        one.index = i;
        one.family = 0;
        int rc = kvoFontPreviewRender(&one);
        r->missing = one.missing;
        memcpy(r->path, one.path, sizeof(r->path));
        return rc;
      }
  }
  char* family = ipFontListGetFamilyName(r->list, r->index);
  if (!family || !family[0]) {
    free(family);
    IP_ERR(KVO_ERR_NOT_EXIST, "Unable to locate font for preview, cannot load family name");
    return KVO_ERR_NOT_EXIST;
  }
  int rc = 0;
  int32_t start = r->index;
  for (int32_t i = start; i < r->count && !rc; i++) {
    char* other = ipFontListGetFamilyName(r->list, i);
    bool same = other && strcmp(other, family) == 0;
    free(other);
    if (!same) break;
    if (!r->list[i].fontDict && !r->list[i].filePath) {
      IP_ERR(KVO_ERR_NO_SUCH_OBJECT, "Font dict invalid in font list");
      rc = KVO_ERR_NO_SUCH_OBJECT;
      break;
    }
    KVOFontPreview face = *r;
    face.index = i;
    face.subFamily = ipFontListGetSubFamilyName(r->list, i, family);
    rc = kvoFontPreviewRender(&face);
    if (face.missing != r->missing) {
      free(r->missing);
      r->missing = face.missing;
    }
    memcpy(r->path, face.path, sizeof(r->path));
  }
  free(family);
  return rc;
}
