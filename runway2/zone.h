// Zones of a page: rectangular areas inside which analysis treats content as belonging together
// (the whole page, user-drawn zone boxes, article-thread beads, box-like drawings, table cells),
// and dead zones whose words analysis ignores. Three singly linked lists live in the KVOPage
// (zones, synthetic zones, dead zones; new records at the front, so the page zone is last) with
// one zone counter shared by zones and synthetic zones; the counter also counts rejected zones,
// so ids are unique in an analysis pass but need not be consecutive. Failures are recorded for
// the calling thread: 4 "New zone" or "Synthetic zone".
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct KVOPage;
struct KVOQuad;

// Zone flags.
constexpr uint16_t ZONE_SYNTHETIC = 0x01;   // made from a synthetic zone; never dropped as sparse
constexpr uint16_t ZONE_TABLE_CELL = 0x02;  // a table cell found by table analysis
constexpr uint16_t ZONE_PREFERRED = 0x08;   // a user zone box: preferred when a zone is chosen
constexpr uint16_t ZONE_THREAD = 0x10;      // an article-thread bead
constexpr uint16_t ZONE_PROTECTED = 0x20;   // a user zone box: never removed, threshold 50 %

// A zone (allocation tag "PageZone"); dead zones ("DeadZone") have the same shape, flags 0.
struct PageZone {
  uint16_t id;       // 0 is the page zone
  uint16_t flags;
  KVORect rect;      // page space
  PageZone* next;
};
using DeadZone = PageZone;

// Adds a zone of the rectangle clipped to the crop box. A rectangle narrower or lower than 1, or
// both below 4, makes no zone (the counter still goes up). Id: the given one when positive, 0 for
// 0, the counter + 1 when negative. 0, or 4 without memory.
int zoneCreate(KVOPage* page, const KVORect* rect, int32_t id, uint16_t flags);
// A synthetic zone of the rectangle as given: its id (counter + 1), 0 without memory.
uint16_t zoneCreateSynthetic(KVOPage* page, const KVORect* rect, uint16_t flags);
// A zone for every synthetic zone, with its id and its flags plus ZONE_SYNTHETIC.
void zonesFromSynthetic(KVOPage* page);
// Records a dead zone unless both sides are below 4; its id (first dead zone's + 1), 0 when not
// recorded.
uint16_t zoneCreateDead(KVOPage* page, const KVORect* rect);
// The word's box lies (90 %) in a dead zone.
bool zoneInDeadZone(const KVOPage* page, const KVOQuad* quad);
// The containment rule: overlap required; an item horizontally within the zone needs more than
// half its height inside, any other more than percent of its area.
bool zoneContains(const KVORect* item, const KVORect* zone, float percent);
// 50 for protected zones, 90 for the others.
float zoneThreshold(uint16_t flags);
// The zone chosen for a rectangle (a preferred zone wins, else the smallest containing one, else
// the page zone); null when there is none.
PageZone* zoneFind(const KVOPage* page, const KVORect* rect);
// Copies the chosen zone into out (all zero when there is none).
void zoneOf(const KVOPage* page, const KVORect* rect, PageZone* out);
PageZone* zoneFindById(const KVOPage* page, int32_t id);
// Removes the first zone of the id unless it is protected.
void zoneRemove(KVOPage* page, int32_t id);
// Frees every zone (not the synthetic or dead ones) and sets the counter to 0.
void zonesClear(KVOPage* page);
// Frees the synthetic zones and removes the zones of ids 1 to the highest present (protected ones
// and the page zone stay).
void zonesReset(KVOPage* page);
void zonesFreeDead(KVOPage* page);
// The zone id of every text block, galley, picture and table of the page.
void zonesAssignBlocks(KVOPage* page);
void zonesAssignGalleys(KVOPage* page);
void zonesAssignPictures(KVOPage* page);
void zonesAssignTables(KVOPage* page);
// Pruning: zones that match a picture's edges; synthetic zones crossed by words (and ordinary
// zones overlapping cell or protected zones without holding them); zones holding fewer than two
// lines.
void zonesDropPictureZones(KVOPage* page);
void zonesDropCrossed(KVOPage* page);
void zonesDropSparse(KVOPage* page);
