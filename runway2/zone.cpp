// Zones of a page: records, the containment rule, the choice of a rectangle's zone, and the
// pruning passes of an analysis pass.
#include "runway2/zone.h"

#include <cmath>
#include <cstdlib>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoQuad.h"
#include "runway2/ditem.h"
#include "runway2/kvoPage.h"

namespace {

// Returns a reference to the head stored in the page, so assigning to the call changes the chain
// itself; the const overload only reads. New zones are pushed at the front, so walks meet the
// newest first.
PageZone*& zoneList(KVOPage* page) { return reinterpret_cast<PageZone*&>(page->zones); }
PageZone* zoneList(const KVOPage* page) { return static_cast<PageZone*>(page->zones); }
PageZone*& syntheticList(KVOPage* page) { return reinterpret_cast<PageZone*&>(page->syntheticZones); }
PageZone*& deadList(KVOPage* page) { return reinterpret_cast<PageZone*&>(page->deadZones); }

float rectWidth(const KVORect* r) { return r->right - r->left; }
float rectHeight(const KVORect* r) { return r->top - r->bottom; }

// Strict overlap (touching edges do not count).
bool overlapStrict(const KVORect* a, const KVORect* b) {
  return a->left < b->right && b->left < a->right && a->bottom < b->top && b->bottom < a->top;
}

// Unlinks and frees the zone (protection not checked here).
void unlinkZone(KVOPage* page, PageZone* zone) {
  // p addresses the link that leads to the zone, so removing the head needs no special case. The
  // zone is freed here, so a caller walking the list must not read its next afterwards.
  for (PageZone** p = &zoneList(page); *p; p = &(*p)->next) {
    if (*p == zone) {
      *p = zone->next;
      free(zone);
      return;
    }
  }
}

void freeList(PageZone* z) {
  while (z) {
    PageZone* n = z->next;
    free(z);
    z = n;
  }
}

// Union of the quads of a line chain; false when the chain is empty.
bool chainBox(const PageLine* first, KVORect* out) {
  // The first box is copied, not united, because *out holds nothing valid yet; an empty chain
  // leaves it untouched.
  bool have = false;
  for (const PageLine* l = first; l; l = l->next) {
    KVORect b;
    kvoQuadBBox(&b, &l->quad);
    if (have) {
      kvoRectUnionRaw(out, out, &b);
    } else {
      *out = b;
      have = true;
    }
  }
  return have;
}

// 0 stands both for no zone found and for a zone whose id is 0.
int32_t zoneIdOf(const KVOPage* page, const KVORect* rect) {
  const PageZone* z = zoneFind(page, rect);
  return z ? z->id : 0;
}

}  // namespace

float zoneThreshold(uint16_t flags) { return (flags & ZONE_PROTECTED) ? 50.0f : 90.0f; }

int zoneCreate(KVOPage* page, const KVORect* rect, int32_t id, uint16_t flags) {
  if (!page || !rect) return 0;
  float w = rectWidth(rect);
  float h = rectHeight(rect);
  // A 3 x 20 box passes, while 3 x 3 and 0.5 x 100 are refused. A refusal returns 0 just like
  // success, and still uses up a number of the counter.
  if (w < 1 || h < 1 || (w < 4 && h < 4)) {
    page->zoneCounter++;
    return 0;
  }
  PageZone* z = static_cast<PageZone*>(kvoCalloc(sizeof(PageZone), "PageZone"));
  if (!z) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "New zone");
    return KVO_ERR_MEMORY;
  }
  // A box wholly off the crop area still gets a record, with a zero box: zoneContains never
  // accepts it, but it can be found by id.
  if (!kvoRectIntersection(&z->rect, rect, &page->crop)) kvoRectZero(&z->rect);
  // A positive id is kept in 16 bits, 0 stays 0, and a negative one asks for the next number: with
  // the counter at 7, -1 gives 8. The counter advances in all three cases.
  if (id > 0) {
    z->id = static_cast<uint16_t>(id);
  } else if (id == 0) {
    z->id = 0;
  } else {
    z->id = static_cast<uint16_t>(page->zoneCounter + 1);
  }
  page->zoneCounter++;
  z->flags = flags;
  z->next = zoneList(page);
  zoneList(page) = z;
  return 0;
}

// Numbers come from the same counter as the page's ordinary zones. The box is stored as given; the
// size test and clipping happen when zonesFromSynthetic passes it to zoneCreate. 0 reports
// failure.
uint16_t zoneCreateSynthetic(KVOPage* page, const KVORect* rect, uint16_t flags) {
  if (!page || !rect) return 0;
  PageZone* z = static_cast<PageZone*>(kvoCalloc(sizeof(PageZone), "PageZone"));
  if (!z) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Synthetic zone");
    return 0;
  }
  z->id = static_cast<uint16_t>(page->zoneCounter + 1);
  page->zoneCounter++;
  z->flags = flags;
  z->rect = *rect;
  z->next = syntheticList(page);
  syntheticList(page) = z;
  return z->id;
}

void zonesFromSynthetic(KVOPage* page) {
  if (!page) return;
  // The synthetic records stay in their own list and copies with the same ids join the page's
  // zones, so a second call would add them again.
  for (PageZone* s = syntheticList(page); s; s = s->next)
    zoneCreate(page, &s->rect, s->id, static_cast<uint16_t>(s->flags | ZONE_SYNTHETIC));
}

uint16_t zoneCreateDead(KVOPage* page, const KVORect* rect) {
  if (!page || !rect) return 0;
  if (rectWidth(rect) < 4 && rectHeight(rect) < 4) return 0;
  PageZone* z = static_cast<PageZone*>(calloc(1, sizeof(PageZone)));
  if (!z) return 0;
  PageZone* first = deadList(page);
  // Dead zones are numbered from their own list head, apart from zoneCounter, so their ids may
  // equal those of ordinary zones.
  z->id = static_cast<uint16_t>(first ? first->id + 1 : 1);
  z->rect = *rect;
  z->next = first;
  deadList(page) = z;
  return z->id;
}

bool zoneInDeadZone(const KVOPage* page, const KVOQuad* quad) {
  if (!page || !quad) return false;
  KVORect box;
  kvoQuadBBox(&box, quad);
  for (const PageZone* d = static_cast<const PageZone*>(page->deadZones); d; d = d->next)
    if (zoneContains(&box, &d->rect, 90.0f)) return true;
  return false;
}

bool zoneContains(const KVORect* item, const KVORect* zone, float percent) {
  if (!item || !zone || !overlapStrict(item, zone)) return false;
  KVORect in;
  in.top = std::fmin(item->top, zone->top);
  in.bottom = std::fmax(item->bottom, zone->bottom);
  in.left = std::fmax(item->left, zone->left);
  in.right = std::fmin(item->right, zone->right);
  if (item->left >= zone->left && zone->right >= item->right)
    return rectHeight(&in) > rectHeight(item) / 2;
  // Otherwise the share of the item's own area decides, and must exceed percent: 95 of 100 passes
  // a limit of 90, exactly 90 does not. The zero test guards the division.
  float area = rectWidth(item) * rectHeight(item);
  if (area == 0) return false;
  return rectWidth(&in) * rectHeight(&in) * (100.0f / area) > percent;
}

PageZone* zoneFind(const KVOPage* page, const KVORect* rect) {
  if (!page || !rect) return nullptr;
  // Starting from the media area means an unpreferred zone must be smaller than the page to be
  // chosen here.
  float best = std::fabs(rectWidth(&page->media) * rectHeight(&page->media));
  PageZone* chosen = nullptr;
  for (PageZone* z = zoneList(page); z; z = z->next) {
    if (!overlapStrict(rect, &z->rect) || !zoneContains(rect, &z->rect, zoneThreshold(z->flags))) continue;
    if (!(z->flags & ZONE_PREFERRED) && chosen && (chosen->flags & ZONE_PREFERRED)) continue;
    float area = rectWidth(&z->rect) * rectHeight(&z->rect);
    // The smallest containing zone wins, the earlier in the chain on a tie. A preferred zone
    // replaces the choice whatever its area, so among several the last in the chain stays.
    if (area < best || (z->flags & ZONE_PREFERRED)) {
      chosen = z;
      best = area;
    }
  }
  // Falls back on the zone with id 0; the result is still null when the page has none.
  if (!chosen) chosen = zoneFindById(page, 0);
  return chosen;
}

void zoneOf(const KVOPage* page, const KVORect* rect, PageZone* out) {
  if (!out) return;
  *out = PageZone{};
  // The next link is left null, so the copy does not lead into the page's chain.
  if (const PageZone* z = zoneFind(page, rect)) {
    out->id = z->id;
    out->flags = z->flags;
    out->rect = z->rect;
  }
}

PageZone* zoneFindById(const KVOPage* page, int32_t id) {
  if (!page) return nullptr;
  for (PageZone* z = zoneList(page); z; z = z->next)
    if (z->id == id) return z;
  return nullptr;
}

void zoneRemove(KVOPage* page, int32_t id) {
  PageZone* z = zoneFindById(page, id);
  if (z && !(z->flags & ZONE_PROTECTED)) unlinkZone(page, z);
}

void zonesClear(KVOPage* page) {
  if (!page) return;
  // Protected zones go too, and numbering restarts; pointers obtained from zoneFind are invalid
  // afterwards.
  freeList(zoneList(page));
  zoneList(page) = nullptr;
  page->zoneCounter = 0;
}

void zonesReset(KVOPage* page) {
  if (!page) return;
  freeList(syntheticList(page));
  syntheticList(page) = nullptr;
  // Removal runs by id from 1, so zones with id 0 survive, as do protected ones. The counter is
  // not reset, so later numbers continue.
  int32_t highest = 0;
  for (PageZone* z = zoneList(page); z; z = z->next)
    if (z->id > highest) highest = z->id;
  for (int32_t id = 1; id <= highest; id++) zoneRemove(page, id);
}

void zonesFreeDead(KVOPage* page) {
  if (!page) return;
  freeList(deadList(page));
  deadList(page) = nullptr;
}

void zonesAssignBlocks(KVOPage* page) {
  if (!page) return;
  for (DItemBlock* b = page->blocks; b; b = b->nextBlock) {
    KVORect box;
    // A block without lines keeps the zone id it had.
    if (chainBox(b->firstLine, &box)) b->head.zoneId = zoneIdOf(page, &box);
  }
}

void zonesAssignGalleys(KVOPage* page) {
  if (!page || !page->galleyInfo) return;
  GalleyInfo* info = page->galleyInfo;
  for (int32_t i = 0; i < info->galleyCount; i++)
    info->galleys[i]->head.zoneId = zoneIdOf(page, &info->galleys[i]->head.rect);
}

void zonesAssignPictures(KVOPage* page) {
  if (!page) return;
  for (DItemPicture* p = page->pictures; p; p = p->nextPicture) p->head.zoneId = zoneIdOf(page, &p->head.rect);
}

void zonesAssignTables(KVOPage* page) {
  if (!page) return;
  // The table's box is brought up to date by the table stage before zones are assigned.
  for (DItemTable* t = page->tables; t; t = t->nextTable) t->head.zoneId = zoneIdOf(page, &t->head.rect);
}

void zonesDropPictureZones(KVOPage* page) {
  if (!page) return;
  for (DItemPicture* p = page->pictures; p; p = p->nextPicture) {
    const KVORect* r = &p->head.rect;
    // Each edge must match within 4% of the picture's size: for a 500 x 250 picture, less than 20
    // sideways and less than 10 up or down.
    float tw = rectWidth(r) / 25;
    float th = rectHeight(r) / 25;
    for (bool again = true; again;) {
      again = false;
      for (PageZone* z = zoneList(page); z; z = z->next) {
        if (z->flags & ZONE_PROTECTED) continue;
        if (!kvoRectsIntersect(r, &z->rect)) continue;
        if (std::fabs(r->left - z->rect.left) < tw && std::fabs(r->right - z->rect.right) < tw &&
            std::fabs(r->top - z->rect.top) < th && std::fabs(r->bottom - z->rect.bottom) < th) {
          unlinkZone(page, z);
          // The walk restarts from the head because z has just been freed.
          again = true;
          break;
        }
      }
    }
  }
}

void zonesDropCrossed(KVOPage* page) {
  if (!page) return;
  int32_t removed = 0;
  for (int32_t i = 0; i < page->wordCount; i++) {
    const KVORect* w = &page->words[i].box;
    for (;;) {
      PageZone* hit = nullptr;
      for (PageZone* z = zoneList(page); z; z = z->next) {
        if (!(z->flags & ZONE_SYNTHETIC) || (z->flags & (ZONE_TABLE_CELL | ZONE_PROTECTED))) continue;
        if (!kvoRectsIntersect(w, &z->rect)) continue;
        // The word must stick out on one side only: 90..130 crosses a zone spanning 100..200, but
        // 90..210, which covers it, does not.
        bool crossed = (w->left < z->rect.left && w->right < z->rect.right) ||
                       (w->left > z->rect.left && w->right > z->rect.right);
        if (crossed) {
          hit = z;
          break;
        }
      }
      // A thread zone is kept. Searching on would find the same zone again without end, so this
      // word is finished.
      if (!hit || (hit->flags & ZONE_THREAD)) break;
      unlinkZone(page, hit);
      removed++;
    }
  }
  // From 21 removals on, the remaining unprotected zones with a nonzero id are dropped as well,
  // along with the synthetic list.
  if (removed > 20) zonesReset(page);
  // p stays valid during the inner removals, since a zone carrying either of the flags tested here
  // is never removed there.
  for (PageZone* p = zoneList(page); p; p = p->next) {
    if (!(p->flags & (ZONE_TABLE_CELL | ZONE_PROTECTED))) continue;
    for (bool again = true; again;) {
      again = false;
      for (PageZone* q = zoneList(page); q; q = q->next) {
        if (q == p || (q->flags & (ZONE_TABLE_CELL | ZONE_PREFERRED | ZONE_PROTECTED)) || q->id == 0) continue;
        if (!kvoRectsIntersect(&q->rect, &p->rect) || kvoRectInside(&p->rect, &q->rect)) continue;
        unlinkZone(page, q);
        again = true;
        break;
      }
    }
  }
}

void zonesDropSparse(KVOPage* page) {
  if (!page) return;
  for (bool again = true; again;) {
    again = false;
    // The last zone of the chain is not tested, so at least one zone always remains.
    for (PageZone* z = zoneList(page); z && z->next; z = z->next) {
      if (z->flags & (ZONE_SYNTHETIC | ZONE_PROTECTED)) continue;
      int32_t lines = 0;
      // Counts the lines of blocks whose whole box lies in the zone, stopping once two are
      // reached: two one-line blocks are enough to keep it, a single one is not.
      for (DItemBlock* b = page->blocks; b && lines < 2; b = b->nextBlock) {
        KVORect box;
        if (!chainBox(b->firstLine, &box) || !zoneContains(&box, &z->rect, zoneThreshold(z->flags))) continue;
        for (PageLine* l = b->firstLine; l; l = l->next) lines++;
      }
      if (lines < 2) {
        unlinkZone(page, z);
        again = true;
        break;
      }
    }
  }
}
