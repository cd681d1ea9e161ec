// Illustration analysis and picture clean-up. The walk over the page's display list measures
// every painted path and collects box items: areas holding curved or slanted drawing (charts,
// logos, diagrams) that export wants as area pictures. Nearby box items merge; those under a
// user image box are dropped. After the picture scan, pictures hidden under area pictures or
// outside the page go, and the rest are sorted into reading order and numbered.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct DItemPicture;
struct IPVis;
struct KVOPage;

// Picture flag: a page area to be rendered rather than an image.
constexpr uint32_t PICTURE_AREA = 0x2;
// Analysis flags (word 1): box items are collected; no illustration walk.
constexpr uint32_t ILLUSTRATION_FLAG_BOXES = 0x80;
constexpr uint32_t ILLUSTRATION_FLAG_OFF = 0x4000000;

// Tag "Box Item".
struct BoxItem {
  KVORect rect;
  int32_t merged;
  BoxItem* next;
};

// 0, 19 when the page has more objects than the PageComplexity limit, or the error of reading
// the display list.
int illustrationScan(KVOPage* page);
int illustrationWalk(KVOPage* page, IPVis* first, int32_t* counter, int32_t limit);
void pathBoxItem(IPVis* path, KVOPage* page);
// Measures the path's segments: its box (path space), rectangle, curve, line and segment
// counts, and whether it is complex (a curve, or a slanted segment among several).
void pathStatistics(const IPVis* path, KVORect* box, int32_t* rects, int32_t* curves, int32_t* lines, int* complex,
                    int32_t* segments);
// Adds a box overlapping the crop box at the front of the page's list.
void boxItemAdd(const KVORect* box, KVOPage* page);
// Merges items that overlap or lie within 0.2 inch of each other, until nothing changes.
void boxItemsMerge(KVOPage* page);
void boxItemsDropUnder(KVOPage* page, const KVORect* rect);
// boxItemsDropUnder for every private "Kestu Image Box" annotation of the page.
void boxItemsDropImageBoxes(KVOPage* page);
void boxItemsFree(KVOPage* page);

// Frees every picture of the page.
void picturesFreeAll(KVOPage* page);
// Frees one picture (caption links, its place in a table cell, the record); the caller has
// unlinked it from the page's list.
void pictureFree(DItemPicture* picture);
int32_t pictureCount(const KVOPage* page);
// Pictures more than 90 % under an area picture (or under one covering the crop box) get
// pixel width 0.
void picturesHideCovered(KVOPage* page);
// Drops pictures of pixel width 0 and pictures outside the crop box.
void picturesDropHidden(KVOPage* page);
// Reading order: apart horizontally left first, else higher first; indexes renumbered. 0, or
// 4 "No memory for sorting images".
int picturesSort(KVOPage* page);
