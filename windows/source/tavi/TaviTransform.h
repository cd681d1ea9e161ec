// The transform panel's values and changes for the objects selected on a page, without a
// window: the selection's bounding quad, a reference point on it (codes 1 to 9, row by row
// from the top left: corners, edge middles and the centre), position (x from the left, y down
// from the top of the turned crop box) and size in the ruler units, the scale and rotation
// texts; and the changes typed into the panel, carried out on the document's selection as
// undo steps ("move", "scale", "rotate"). Units by code: 1 inches, 2 centimetres,
// 3 millimetres, 4 points, 5 picas. A text that is not a number reads as 0.
#pragma once
#include <cstdint>
#include <string>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"

struct IPDoc;

struct TaviTransformView {
  bool enabled = false;  // objects are selected on a page
  int page = -1;         // 0-based
  KVOQuad quad{};        // page space
  KVOPoint reference{};  // page space
  std::string x, y, width, height, hScale, vScale, rotation, skew;
  int skewDegrees = 0;   // one object's skew in whole degrees (modulo 180), else 0
};

// Half away from zero.
int taviRoundHalfAway(double value);
// The value in points shown in the units: "%.2f in", "%.2f cm", "%.2f mm", "%.2f picas",
// "%.2f pts".
std::string taviFormatUnits(double points, int unitCode);
double taviUnitsToPoints(double value, int unitCode);
double taviPointsToUnits(double points, int unitCode);
// The leading number of a text (after blanks), 0 when there is none.
double taviLeadingNumber(const std::string& text);
// The skew a typed text asks for: its leading number rounded half away from zero, modulo 180.
int taviSkewOfText(const std::string& text);
// The reference point of the code on the quad (5, the centre, for a code out of range).
KVOPoint taviReferencePoint(const KVOQuad& quad, int code);

class TaviTransform {
 public:
  explicit TaviTransform(IPDoc* doc) : doc_(doc) {}

  // The panel's values for the current selection (disabled and empty without one).
  TaviTransformView Read(int referenceCode, int unitCode) const;
  // X, Y, width and height as typed (a text equal to the one Read shows stands for the exact
  // value): the selection moves when the point differs after rounding to whole points, then
  // scales about the reference point where it then stands when the size differs. The number
  // of steps made (0, 1 or 2), or -1 on failure.
  int ApplyPlacement(const std::string& x, const std::string& y, const std::string& width, const std::string& height,
                     int referenceCode, int unitCode);
  // A scale percent typed into the horizontal (or vertical) box: applied (relative to 100 %)
  // about the middle of the left edge (vertical: the bottom edge) unless it rounds to
  // 100 %; with proportional scaling the same percent in the other direction. Steps made
  // or -1.
  int ApplyScale(const std::string& percent, bool horizontal, bool proportional);
  // A rotation typed (degrees, rounded, modulo 360): the difference to the selection's
  // angle turns it about the reference point when it rounds to a whole degree. Steps or -1.
  int ApplyRotation(const std::string& degrees, int referenceCode);

 private:
  bool Selection(KVOQuad* quad, int* page, int* count) const;
  IPDoc* doc_;
};
