// Smoothed paths: a point list read as a chain of cubic curves (start point, then two control
// points and an on-curve point per curve) whose joints are made smooth, for freehand drawing
// and shape builders.
#pragma once
#include <cstdint>

#include "global/kvoGeom.h"

struct IPPage;

// Smooths the joints of the chain: each control point after an on-curve point moves to the
// middle between its neighbours; a chain one point short of a whole curve gains a point (a new
// array, the caller frees it; *count grows by one), a chain one point over loses it; a closed
// chain's ends meet in the middle of their neighbours. Returns the array to use (points
// itself when nothing was added), or null with 4 when the new array cannot be made.
KVOPoint* smoothCurveCoords(KVOPoint* points, int32_t* count);
// The current path becomes the smoothed chain through the points (a move and curves; three or
// fewer points give a move and lines), closed when asked. 10 "coordinate array missing for
// buildPolyPath" without points, 4, or the arena's error.
int buildSmoothPolyPath(IPPage* page, const KVOPoint* points, int32_t count, int close);
