// The arithmetic of the rulers, apart from any window: the measurement units, the scale between
// twips (twentieths of a point) and ruler pixels, the ticks and labels of a scale, snapping of a
// dragged marker, and the indent and tab markers of a paragraph together with the ruler state
// they are read from and written back to. Positions are twips from the ruler's origin (the text
// box's left edge; its top for the vertical ruler); the scale s is 72 x the view's zoom.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct IPDict;

// A row of the measurement-unit table (the rulers' units; rows 0 to 4 follow the preferences'
// ruler units: inches, centimetres, millimetres, points, picas).
struct RulerUnit {
  int twipsPerUnit;
  int smallStep, mediumStep, largeStep;  // tick spacings in twips
  int minimumStep;
  int abbreviationId;                    // string-table id of the abbreviation
  bool blank;                            // a blank between number and abbreviation
  const char* abbreviation;
};
constexpr int kRulerUnitCount = 8;
extern const RulerUnit rulerUnitTable[kRulerUnitCount];
// The row of a unit index (out-of-range indexes give the centimetre row).
const RulerUnit& measurementUnit(int index);

// Twips to pixels and back at scale s (an integer multiply-divide, rounded, as the rulers draw).
int rulerTwipsToPixels(int twips, double scale);
int rulerPixelsToTwips(int pixels, double scale);

// One tick of a scale: its position, height in pixels (3 small, 5 medium, 0 a label alone) and
// label number (0 for none).
struct RulerTick {
  int twips;
  int height;
  int label;
};
// The ticks from `from` (<= 0, the left offset as a negative position) to `to` (the right end),
// both in twips: small and medium ticks where their spacing is more than 5 pixels, labels where
// it is more than 25 (a label is the position divided by the large step, at most once per
// number, never 0 and never past the end). Nothing when fewer than 20 twips lie between 0 and
// `to`.
std::vector<RulerTick> rulerTicks(int from, int to, const RulerUnit& unit, double scale);

// Snap distance in twips at scale s: round(80 / s x 96).
int rulerSnapDistance(double scale);
// A dragged position snapped to 0, to the text width or to the first tick within the snap
// distance (right-to-left rulers snap the mirrored position); unchanged otherwise.
int rulerSnap(int position, int textWidth, const std::vector<RulerTick>& ticks, double scale, bool rightToLeft);

// The ruler state of a paragraph, in twips: left indent, right indent (from the right end),
// first-line offset, the direction letter ('L', 'R' or 'C'), the right-to-left flag and whether
// a text box is reported at all.
struct RulerState {
  int left = 0;
  int right = 0;
  int firstLine = 0;
  char direction = 'L';
  bool rightToLeft = false;
  bool textBox = false;
};
// A tab stop of the paragraph: position in points from the text box's left edge, kind letter
// ('L', 'C', 'R', 'D', 'S').
struct RulerTabStop {
  float position;
  char kind;
  IPDict* tab = nullptr;  // the paragraph's stop it shows (the document's)
};
// Insets of a text box within its page (or indents of a paragraph), in twips.
struct RulerInsets {
  int left = 0, top = 0, right = 0, bottom = 0;
};
constexpr int kRulerMaxTabs = 128;

// The markers shown for a state over a text width (twips).
struct RulerMarkers {
  int leftPair = 0;
  int rightPair = 0;
  int firstLine = 0;
  bool showFirstLine = false;
  struct Tab {
    int twips;
    char kind;
    IPDict* tab;
  };
  std::vector<Tab> tabs;  // at most kRulerMaxTabs
};
// Left pair at the left indent, right pair at width - right indent, first-line marker at
// left + first-line offset (for direction 'R': right pair - offset) when a text box is
// reported; tabs at position x 20 (mirrored over the width for right-to-left paragraphs).
RulerMarkers rulerMarkersFromState(const RulerState& state, int textWidth, const std::vector<RulerTabStop>& tabs);
// The state the markers stand for (the inverse of the above for the indents).
RulerState rulerStateFromMarkers(const RulerMarkers& markers, int textWidth, const RulerState& base);
// Marker kinds that a drag moves.
enum RulerMarkerKind : int { kRulerLeftPair = 0, kRulerFirstLine = 1, kRulerRightPair = 2, kRulerTab = 3 };
// The range a marker may be dragged over: inside the text width, the two pairs never crossing.
void rulerMarkerLimits(const RulerMarkers& markers, int kind, int textWidth, int* minimum, int* maximum);
// The status-bar read-out of a position: "|-- 1.25 cm -->|" (right-to-left: "|<-- ... --|",
// measured from the right end).
std::string rulerReadout(int twips, int textWidth, const RulerUnit& unit, bool rightToLeft);
