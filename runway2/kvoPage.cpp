// Runway pages over the PDF engine's pages. A page is created by its document's first fetch,
// holds one use of its IPPage and lives until its last use is given back; it is in the
// document's page map from creation until then. The page space (QuadSpace) follows the
// IPPage's rotation code, or the document's forced rotation when that is above 0. Analysis
// results are owned by the page and cleared with it. Failures are recorded for the calling
// thread with the codes named at each function.
#include "runway2/kvoPage.h"

#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/kvoDoc.h"

namespace {

// Frees a galley list and everything its galleys hold.
void freeGalleyInfo(GalleyInfo* info) {
  if (!info) return;
  kvoGalleyInfoClear(info);
  kvoBufferFree(info->items);
  free(info);
}

}  // namespace

// ---- galley lists

GalleyInfo* kvoGalleyInfoCreate(void) {
  GalleyInfo* info = static_cast<GalleyInfo*>(kvoCalloc(sizeof(GalleyInfo), "GalleyInfo"));
  if (!info) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "ginfoCreate");
    return nullptr;
  }
  info->items = kvoBufferCreateX();
  if (!info->items) {
    free(info);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "ginfoCreate");
    return nullptr;
  }
  return info;
}

void kvoGalleyInfoClear(GalleyInfo* info) {
  if (!info) return;
  for (int32_t i = 0; i < info->galleyCount; i++) free(info->galleys[i]);
  free(info->chains);
  info->chains = nullptr;
  info->chainCount = 0;
  info->galleyCount = 0;
  info->galleys = nullptr;
  kvoBufferClear(info->items);
}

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
  page->galleyInfo = kvoGalleyInfoCreate();
  if (page->galleyInfo) page->ippage = ipDocGetPage(doc->ipdoc, index);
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
  freeGalleyInfo(page->galleyInfo);
  free(page->fragBuffer);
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
    doc->statMap[page->index] = 0;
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
