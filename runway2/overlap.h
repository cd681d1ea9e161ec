// Picture captions: with caption analysis on, every picture looks for the galleys around it
// that read like its caption (inside it, left, right, below, at its top edge), scores them and
// keeps its two best candidates as caption links; the galleys are then shared out among the
// pictures so that the total score is highest, and the chosen galleys' paragraph lines get
// LINE_CAPTION. Link allocation failures skip the link.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct DItemGalley;
struct DItemPicture;
struct KVOPage;

// Kinds of caption links.
constexpr uint8_t CAPTION_LEFT = 0x1;
constexpr uint8_t CAPTION_RIGHT = 0x2;
constexpr uint8_t CAPTION_TOP_EDGE = 0x4;
constexpr uint8_t CAPTION_BELOW = 0x8;
constexpr uint8_t CAPTION_INSIDE = 0x10;
constexpr uint8_t CAPTION_TAKEN_OVER = 0x20;
// Analysis flag (word 1): caption analysis.
constexpr uint32_t CAPTION_FLAG_ANALYSIS = 0x10;

void picturesFindCaptionCandidates(KVOPage* page);
void picturesAssignCaptions(KVOPage* page);
// Caption-entity galleys that no picture has as a candidate get the entity of the next font
// rule.
void captionsReclassify(KVOPage* page);
void picturesFreeCaptionLinks(KVOPage* page);
// A picture overlapping the box, directly or through a chain of overlapping pictures (at most
// KVO_PAGE_CAPTION_DEPTH deep, each visited once), that has assigned captions; or null.
DItemPicture* findOverlappingImage(KVOPage* page, DItemPicture* picture, const KVORect* box);
// The score of a galley below the picture.
float captionCandidateScore(DItemGalley* galley, DItemPicture* picture);
// True when no line of a galley intersecting the box overlaps it by 10 points or more of
// height (heading-font lines taller than three times the box that start above it ignored);
// *found (may be null) gets the galley of the first such line.
bool textBetween(KVOPage* page, const KVORect* box, DItemGalley** found);
