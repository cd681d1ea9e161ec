// Runaround: text in a galley keeps clear of images and other galleys lying over it. Each
// galley gets a profile of left and right insets sampled twice per text size up its height,
// made from every obstacle that overlaps it; lines read it when they are laid out. Nothing
// happens on a page that does not allow text layout.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"

struct IPPage;
struct IPVis;
struct galley;
struct tline;

// One sample of a profile: t is the height as a fraction of the galley's, from its bottom.
struct IPRunaroundEntry {
  IPVis* obstacle;  // the obstacle that last raised an inset
  double t;
  double left;
  double right;
};

// Profiles never hold more entries than this, however small the text.
constexpr int32_t IP_RUNAROUND_MAX_ENTRIES = 4096;

// Whether runaround is worked out on the page: its layout switch on and the page not marked too
// complex.
bool ipPageRunaroundOn(const IPPage* page);

// ---- profiles ----
void ipPageMarkRunaroundObjects(IPPage* page);
int ipPageComputeRunaround(IPPage* page, float offsetCap);
int ipPageComputeIndentBreaks(IPPage* page);
// With offsetCap > 0, each obstacle's offset (up to the cap) is first measured from the text as
// read on an unedited page; with 0 the offsets stand.
int ipTLGalleyComputeRunaround(galley* gal, float offsetCap);
// Adds one obstacle (its quad, margin) to the galley's profile. 0, or 1 "Profile too small for
// galley" when an existing profile has fewer entries than the galley needs.
int ipPageComputeGalleyRunaround(galley* gal, IPVis* obstacle, float margin, const KVOQuad* quad);
// The part of the line through the point at the angle that the obstacle quad, grown by the
// margin (and narrowed by the object's clip paths when given), covers.
bool ipRunaroundObstacleSpan(const KVOQuad* quad, const KVOPoint* point, float margin, double angle, KVOPoint* out,
                             const IPVis* object);
// The part of the line [line[0], line[1]] left for text beside the span.
bool ipRunaroundSplitLine(KVOPoint* out, const KVOPoint* line, float gap, const KVOPoint* span, double angle);
bool ipTLLineCrossesObject(const tline* line, const IPVis* object, float margin);
void ipTLGalleyMirrorProfile(galley* gal);
void ipTLGalleyFreeProfile(galley* gal);
bool ipTLGalleyHasProfile(const galley* gal);
// A paragraph with a StartIndent whose lines (more than one) are narrowed only on the left
// loses the indent: it came from an obstacle, not from the text.
void ipTLGalleyFixStartIndents(galley* gal);
// The filled, selectable path enclosing the galley and no other galley, or null.
IPVis* ipTLGalleyFindFrame(galley* gal);

// ---- line extents ----
bool ipTLRunaroundInsets(KVOPoint* extents, float* left, float* right, const KVOQuad* lineQuad, const galley* gal);
bool ipTLGetRunaroundInsets(const tline* line, float* leftX, float* rightX, float* left, float* right);
int ipTLApplyRunaround(tline* line, int rotate, float baseline);
void ipTLGalleyFitProfile(galley* gal);
void ipTLRunaroundRemoveBreak(tline* line);
int ipTLGalleyColumnUpdate(galley* gal, float margin);
