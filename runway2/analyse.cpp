// Page analysis driver. Every record it makes hangs off the KVOPage and is freed by
// kvoPageResetAnalysis. A stage that is not built yet stands as one "stage:" comment at its
// place in the order.
#include "runway2/analyse.h"
#include "runway2/styleMacrosInfotable.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/kvoBuffer.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipannot.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfarray.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "runway2/ditem.h"
#include "runway2/classify.h"
#include "runway2/entity.h"
#include "runway2/galley.h"
#include "runway2/galley2.h"
#include "runway2/geom_collect.h"
#include "runway2/hebrew.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoThread.h"
#include "runway2/line.h"
#include "runway2/para.h"
#include "runway2/overlap.h"
#include "runway2/picEnum.h"
#include "runway2/picScan.h"
#include "runway2/tabanalyse.h"
#include "runway2/tree.h"
#include "ipd/ipsettings.h"
#include "runway2/runway.h"
#include "runway2/stats.h"
#include "runway2/story.h"
#include "runway2/storyBits.h"
#include "runway2/wordList.h"
#include "runway2/wordrun.h"
#include "runway2/zone.h"

void analysisFreeRecords(KVOPage* page) {
  if (!page) return;
  page->baselines.valid = 0;  // text objects may have moved since they were read
  paraStatListFree(page->paraStats);  // the statistics point into the line chains
  page->paraStats = nullptr;
  page->paraStatCount = 0;
  for (DItemBlock* b = page->blocks; b;) {
    DItemBlock* next = b->nextBlock;
    lineChainFree(b->firstLine);
    free(b);
    b = next;
  }
  page->blocks = nullptr;
  page->blockCount = 0;
  ginfoClear(page->galleyInfo);
  storiesClear(page);
  kvoPageFreeImages(page);
  for (DItemTable* t = page->tables; t;) {
    DItemTable* next = t->nextTable;
    for (TableRow* r = t->firstRow; r;) {
      TableRow* rn = r->next;
      for (TableCell* c = r->firstCell; c;) {
        TableCell* cn = c->next;
        free(c);
        c = cn;
      }
      free(r);
      r = rn;
    }
    free(t);
    t = next;
  }
  page->tables = nullptr;
  zonesReset(page);
  zonesClear(page);
  tableGridsFree(page);
  boxItemsFree(page);
  page->nextPictureIndex = 0;
  lineChainFree(page->firstLine);
  lineChainReset(page);
  page->lineCount = 0;
  page->dropCapCandidate = 0;
  page->dropCapValid = 0;
  page->currentItem = nullptr;
  page->currentTable = nullptr;
  page->currentPara = nullptr;
  page->outputLine = nullptr;
  page->fillCell = nullptr;
  page->wordCell = nullptr;
  page->blockStructElement = nullptr;
}

void kvoPageResetAnalysis(KVOPage* page, int freeWords) {
  if (!page) return;
  analysisFreeRecords(page);
  if (freeWords) {
    free(page->words);
    page->words = nullptr;
    page->wordCount = 0;
    kvoChainFree(page->wordArena);
    page->wordArena = nullptr;
    page->rules = nullptr;  // lived in the arena
    page->repeats = nullptr;
  }
  page->analysed = 0;
}


namespace {

// Zone flags of a user zone box: preferred and protected.
constexpr uint16_t ZONE_BOX_FLAGS = 0x28;

// The rectangle of an annotation's Rect array, or false.
bool annotRectOf(IPDict* annot, KVORect* out) {
  IPArray* rect = ipdm::probeQuietArray(annot, "Rect");
  if (!rect || ipArrayGetCount(rect) != 4) return false;
  float v[4];
  for (int32_t i = 0; i < 4; i++) {
    IPObj* x = ipArrayGet(rect, i);
    if (!x || (x->type != IP_INT && x->type != IP_REAL)) return false;
    v[i] = x->type == IP_INT ? static_cast<float>(x->u.i) : x->u.r;
  }
  out->left = fminf(v[0], v[2]);
  out->right = fmaxf(v[0], v[2]);
  out->bottom = fminf(v[1], v[3]);
  out->top = fmaxf(v[1], v[3]);
  return true;
}

}  // namespace

void zonesFromZoneBoxes(KVOPage* page) {
  if (!page || !page->ippage || !page->ippage->doc) return;
  IPDict* dict = ipDocGetPageDict(page->ippage->doc, page->index);
  IPArray* annots = dict ? ipdm::probeQuietArray(dict, "Annots") : nullptr;
  for (int32_t k = 0; annots && k < ipArrayGetCount(annots); k++) {
    IPObj* a = ipArrayGet(annots, k);
    if (!a || a->type != IP_DICT) continue;
    const char* type = ipAnnotGetActionType(a->u.dict);
    KVORect box;
    if (!type || strcmp(type, "Kestu Zone Box") != 0 || !annotRectOf(a->u.dict, &box)) continue;
    KVOQuad q;
    kvoQuadFromRect(&q, &box);
    if (page->space && page->space->transform) page->space->transform(page->space, &q);
    kvoQuadBBox(&box, &q);
    zoneCreate(page, &box, -1, ZONE_BOX_FLAGS);
  }
  kvoClearError();
}

void blocksRecomputeBoxes(KVOPage* page) {
  if (!page) return;
  for (DItemBlock* b = page->blocks; b; b = b->nextBlock) {
    bool have = false;
    for (PageLine* l = b->firstLine; l; l = l->next) {
      KVORect r;
      kvoQuadBBox(&r, &l->quad);
      if (have) {
        kvoRectUnionRaw(&b->head.rect, &b->head.rect, &r);
      } else {
        b->head.rect = r;
        have = true;
      }
    }
  }
}

namespace {

int32_t galleyLineCount(const DItemGalley* g) {
  int32_t n = 0;
  for (int32_t p = 0; p < g->paraCount; p++)
    for (const PageLine* l = g->paras[p]; l; l = l->next) {
      n++;
      if (l->next && (l->next->flags & LINE_PARA_START)) break;
    }
  return n;
}

}  // namespace

void pageSetTextArea(KVOPage* page) {
  if (!page) return;
  GalleyInfo* info = page->galleyInfo;
  if (!info || info->galleyCount == 0) {
    page->textArea = page->pageBox;
    return;
  }
  page->textArea = info->galleys[0]->head.rect;
  for (int32_t i = 1; i < info->galleyCount; i++) {
    const DItemGalley* g = info->galleys[i];
    if (galleyLineCount(g) > 1) kvoRectUnionRaw(&page->textArea, &page->textArea, &g->head.rect);
  }
}

int analyseRightToLeftPass(KVOPage* page, int pass) {
  ProgBar* progress = page->doc && page->doc->runway ? page->doc->runway->progress : nullptr;
  switch (pass) {
    case 0:
      page->rescan = 1;
      kvoProgressMessage(progress, 1, "Re-ordering words");
      if (page->space && page->space->transform != kvoQuadMirror) {
        page->space->savedTransform = page->space->transform;
        page->space->transform = kvoQuadMirror;
        kvoRectMirrorX(page->space->width, &page->pageBox);
      }
      rtlReorderWords(page);
      return 1;
    case 1:
      if (!page->hasBeads) {
        kvoProgressMessage(progress, 1, "Re-sorting columns");
        rtlResortColumns(page);
        page->rescan = 1;
        return 2;
      }
      [[fallthrough]];
    case 2:
      kvoProgressMessage(progress, 1, "Adjusting Latin words");
      rtlAdjustLatinRuns(page);
      return 2;
    default:
      return pass;
  }
}

namespace {

ProgBar* pageProgress(const KVOPage* page) {
  return page->doc && page->doc->runway ? page->doc->runway->progress : nullptr;
}

// Runs of the whole analysis a page may take through rescans.
constexpr int ANALYSE_MAX_RUNS = 8;

uint32_t flags1Of(const KVOPage* page) { return page->doc ? page->doc->flags1 : 0x740401u; }
uint32_t optionOf(const KVOPage* page) { return page->doc ? page->doc->optionByte : 1u; }

// Ruling lines of every path of the display list (the illustration pre-pass walks the list
// itself once it lands, and this walk goes).
void collectAllRules(KVOPage* page) {
  if (!(optionOf(page) & 0x6) && !(optionOf(page) & 0x1)) return;
  for (IPVis* v = page->ippage->first; v; v = ipVisNextInOrder(v))
    if (v->type == IP_VIS_PATH) pageCollectRules(page, v);
}

// The second half of an analysis pass: blocks, galleys, zones, entities, chains, captions,
// stories and paragraphs. 0 or the current error code.
int analyseSecondHalf(KVOPage* page) {
  uint32_t flags1 = flags1Of(page);
  bool plain = flags1 & ANALYSE_PLAIN;
  // 1. the open chain split where its lines stand apart, and made a text block
  blockSplitApart(page);
  if (page->firstLine) {
    if (int rc = blockEnd(page)) return rc;
  }
  lineChainReset(page);
  if (!page->blocks) return 0;
  // 2. galleys of the blocks: built block by block as each block ends
  // 3. zones, order-box columns, obstacle splits
  zonesDropSparse(page);
  zonesAssignBlocks(page);
  zonesAssignGalleys(page);
  zonesAssignTables(page);
  galleysNumberByOrderBoxes(page);
  galleysSplitAtObstacles(page);
  // 4. footnote marks and drop capitals
  if (!plain && (flags1 & ANALYSE_DROP_CAPS)) pageAttachDropCaps(page);
  // 5. fragments: the page's fragment store stays empty; only the chain is reset
  lineChainReset(page);
  // 6. entities and chains
  pageClassifyGalleys(page);
  kvoPageMarkHeadings(page);
  if (int rc = classifyBreakOut(entityFindId(page->doc ? page->doc->runway : nullptr, "BreakOut"), page)) return rc;
  galleysMergeLoneText(page);
  if (int rc = identifyGalleyChains(page)) return rc;
  zonesAssignPictures(page);
  // 7. caption candidates
  if (flags1 & CAPTION_FLAG_ANALYSIS) picturesFindCaptionCandidates(page);
  // 8. text area
  pageSetTextArea(page);
  // 9. stories
  if (flags1 & ANALYSE_STORIES) {
    if (int rc = classifyBylines(entityFindId(page->doc ? page->doc->runway : nullptr, "Byline"), page)) return rc;
    storiesHeadlineCandidatesAll(page);
    galleysLinkNeighbours(page->galleyInfo);
    if (int rc = galleysLinkGalleys(page->galleyInfo)) return rc;
    if (int rc = identifyGalleyChains(page)) return rc;
    if (int rc = storiesBuild(page)) return rc;
    if (int rc = identifyGalleyChains(page)) return rc;
    storyHeadlinesRelabel(entityFindId(page->doc ? page->doc->runway : nullptr, "Headline"), page);
  } else {
    classifyHeadlinesSimple(entityFindId(page->doc ? page->doc->runway : nullptr, "Headline"), page);
  }
  // 10. captions
  if (flags1 & CAPTION_FLAG_ANALYSIS) {
    picturesAssignCaptions(page);
    classifyCaptions(page);
    captionsReclassify(page);
  }
  // 11. pro formas and pictures of stories
  if (int rc = storyProForma(page)) return rc;
  if (flags1 & ANALYSE_STORIES) {
    picturesToStories(page);
    if (int rc = storiesSplitBylines(page)) return rc;
    strayPicturesToStories(page);
  }
  // 12. chains and confidence
  if (int rc = identifyGalleyChains(page)) return rc;
  if (flags1 & ANALYSE_STORIES) {
    if (int rc = analysisConfidence(page)) return rc;
  }
  // 13. reading order and paragraphs
  if (!plain) {
    Runway* runway = page->doc ? page->doc->runway : nullptr;
    bool threadRun = runway && runway->threadMode;
    // galleys in article-thread order
    if (!threadRun && !(flags1 & (ANALYSE_STORIES | ANALYSE_STRICT)) && page->hasBeads) {
      if (int rc = threadBeadsOfPage(page)) return rc;
    }
    if (!(flags1 & ANALYSE_STORIES) && !threadRun) {
      if (int rc = galleysLinkColumns(page)) return rc;
    }
    galleysLinkNeighbours(page->galleyInfo);
    if (int rc = identifyGalleyChains(page)) return rc;
    if (ipGetBidi()) {
      parasIndentBreaksRtl(page);
    } else {
      parasIndentBreaksLtr(page);
    }
    parasContinueAcross(page);
    parasListItems(page);
    galleysJoinSplitLines(page);
    parasLineEndBreaks(page);
    parasCutAtBreaks(page);
    parasJoinHangingIndent(page);
    if (flags1 & 0x100000) parasQuoteDashBreaks(page);
    chainsContinueParagraphs(page);
    markFootnoteLines(page);
    pageCheckListSpacing(page);
    // broken lists with table detection: a repair asks for a rescan
    if (ipGetDetectTables()) pageFixBrokenLists(page);
  }
  // 14. a rescan runs the whole analysis again
  if (page->rescan) return 0;
  // 15. visited marks; heading tree
  for (int32_t i = 0; page->galleyInfo && i < page->galleyInfo->galleyCount; i++) page->galleyInfo->galleys[i]->visited = 0;
  if (flags1 & ANALYSE_HEADING_TREE) {
    if (int rc = kvoPageAddAutoBookmarks(page)) return rc;
  }
  return 0;
}

// One analysis pass over the page's word list. 0 or the current error code.
int analysePass(KVOPage* page) {
  ProgBar* progress = pageProgress(page);
  // 1. progress share of this pass
  float weight = page->progressWeight;
  page->progressWeight = weight / 2;
  float step = weight / 4;
  // 2. table boxes
  if (int rc = tablesFromTableBoxes(page, step)) return rc;
  // 3. zone 0 from the page box, 4. zone boxes
  if (int rc = zoneCreate(page, &page->crop, 0, 0)) return rc;
  zonesFromZoneBoxes(page);
  // 5. illustration pre-pass, image boxes and ruling lines
  if (!(flags1Of(page) & ILLUSTRATION_FLAG_OFF)) {
    if (int rc = illustrationScan(page)) return rc;
    if (flags1Of(page) & ILLUSTRATION_FLAG_BOXES) {
      boxItemsMerge(page);
      boxItemsDropImageBoxes(page);
      // stage: area pictures of the box items and of "Kestu Image Box" annotations (picture renders)
    }
  } else {
    collectAllRules(page);
  }
  // 6. joined rules
  pageRulesDropJoined(page);
  // 7.
  kvoProgressStep(progress, step);
  // 8. article-thread bead zones
  if (int rc = kvoPageAddArticleZones(page)) return rc;
  // 9. synthetic zones; table-cell zones re-sorted with option 0x1
  zonesFromSynthetic(page);
  if (optionOf(page) & 0x1) kvoPageAddOverlayZones(page);
  // 10.
  page->itemCounter = 0;
  // 11. picture scan ("Aborting image scan due to page complexity" past PageComplexity)
  if (int rc = enumPictures(page)) {
    kvoPageResetAnalysis(page, 1);
    return rc;
  }
  // 12. crossed zones and pictures
  zonesDropCrossed(page);
  picturesHideCovered(page);
  picturesDropHidden(page);
  if (int rc = picturesSort(page)) return rc;
  zonesDropPictureZones(page);
  // 13. word placement
  if (int rc = collectWords(page, step)) return rc;
  // 14. the second half
  if (analyseSecondHalf(page)) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
  // 15.
  kvoProgressStep(progress, step);
  return 0;
}

}  // namespace

int kvoPageAnalyse(KVOPage* page) {
  if (!page || !page->ippage) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "kvoPageAnalyse");
    return KVO_ERR_INVALID_ARG;
  }
  if (kvoPageIsModified(page)) kvoPageResetAnalysis(page, 1);
  // 1. still valid: only the chains are rebuilt and the visited marks cleared
  if (kvoPageIsAnalysed(page)) {
    if (int rc = identifyGalleyChains(page)) return rc;
    for (int32_t i = 0; page->galleyInfo && i < page->galleyInfo->galleyCount; i++)
      page->galleyInfo->galleys[i]->visited = 0;
    return 0;
  }
  KVODoc* doc = page->doc;
  // 2. the statistics pre-scan; its failure is returned (the page stays unanalysed)
  if (doc && doc->statMap && !doc->statMap[page->index])
    if (int rc = statsGatherPage(doc, page->index)) return rc;
  // The word progression belongs to the page object, which may be made after its page's
  // statistics were gathered; only right-to-left analysis reads it.
  if (flags1Of(page) & ANALYSE_RIGHT_TO_LEFT) page->rightToLeft = 1;
  // 3. A line spacing doubled for the page read before is chosen again from the counts.
  if (doc && doc->stats.spacingAdapted) {
    doc->stats.spacingAdapted = 0;
    doc->stats.needsSort = 1;
  }
  if (doc) statsSort(doc);
  // 4.
  ProgBar* progress = pageProgress(page);
  float done = kvoProgressGetDone(progress);
  kvoProgressMessage(progress, 1, "Analysing page %d", page->index + 1);
  bool rtl = flags1Of(page) & ANALYSE_RIGHT_TO_LEFT;
  // A previous failed run may have left records behind.
  analysisFreeRecords(page);
  int pass = 0;
  int rc = 0;
  // A stage that keeps asking for a rescan cannot hold the page for ever.
  for (int run = 0;; run++) {
    // a. the word list (right-to-left passes after the first keep the re-ordered one)
    if (!rtl || pass == 0) {
      rc = pageWordsBuild(page, 0);
      if (rc) {
        kvoPageResetAnalysis(page, 1);
        return rc;
      }
    }
    // b.
    pageWidgetList(page);
    rc = analysePass(page);
    // c.
    if (rtl) pass = analyseRightToLeftPass(page, pass);
    // d. rescan
    if (page->rescan && run < ANALYSE_MAX_RUNS) {
      if (rc) return rc;
      kvoProgressSetDone(progress, done);
      page->rescan = 0;
      page->itemCounter = 0;
      kvoPageResetAnalysis(page, rtl ? 0 : 1);
      if (doc) statsSort(doc);
      continue;
    }
    // e.
    page->rescan = 0;
    if (!rc) {
      page->analysed = 1;
      blocksRecomputeBoxes(page);
      page->outputLine = nullptr;
    }
    break;
  }
  // 6.
  page->modSnapshot = page->ippage->editCount;
  return rc;
}
