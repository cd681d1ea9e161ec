// The arithmetic of the rulers (see RulerModel.h).
#include "windows/source/tavi/RulerModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

// Converts between twips and ruler pixels, builds the ticks and labels of a scale, and turns a
// paragraph's indents and tabs into markers and back. Results depend on the arguments and the
// constant unit table alone, so the functions share no changing state. rulerSnap works on a tick
// list such as rulerTicks builds, and right-to-left positions are mirrored over the text width.
const RulerUnit rulerUnitTable[kRulerUnitCount] = {
    {1440, 180, 720, 1440, 90, 2158, false, "in"},  {570, 57, 285, 570, 57, 2162, true, "cm"},
    {57, 57, 285, 570, 57, 2519, true, "mm"},       {20, 120, 720, 720, 100, 2163, true, "pt"},
    {240, 240, 1440, 1440, 120, 2164, true, "pi"},  {1440, 180, 720, 1440, 90, 2159, false, "in"},
    {1440, 180, 720, 1440, 90, 2160, false, "inch"}, {1440, 180, 720, 1440, 90, 2161, false, "inches"},
};

const RulerUnit& measurementUnit(int index) {
  return rulerUnitTable[index >= 0 && index < kRulerUnitCount ? index : 1];
}

namespace {

// a x b / c rounded to nearest, in 64 bits (0 for c = 0).
int mulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  int64_t p = a * b;
  // Working on absolute values rounds halves away from zero, and the sign is put back afterwards:
  // at scale 72, 30 twips make 2 pixels and -30 make -2.
  int64_t q = (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c);
  return static_cast<int>(((p < 0) != (c < 0)) ? -q : q);
}

int64_t scaleUnits(double scale) { return std::llround(scale * 10000); }

}  // namespace

// 14400000 is 1440 twips per inch times the 10000 of scaleUnits, so 1440 twips at scale 72 give 72
// pixels.
int rulerTwipsToPixels(int twips, double scale) { return mulDiv(twips, scaleUnits(scale), 14400000); }

int rulerPixelsToTwips(int pixels, double scale) { return mulDiv(pixels, 14400000, scaleUnits(scale)); }

std::vector<RulerTick> rulerTicks(int from, int to, const RulerUnit& unit, double scale) {
  std::vector<RulerTick> ticks;
  if (to / 20 == 0 || scale <= 0) return ticks;
  std::set<int> labelled;
  // The quotient is cut towards zero and claimed by the first position that reaches it: in inches
  // 1440 gets label 1, while 2160, also 1, gets none.
  auto label = [&](int t) {
    int n = t / unit.largeStep;
    if (n == 0 || t > to || !labelled.insert(n).second) return 0;
    return n;
  };
  struct Level {
    int step, height;
  } levels[] = {{unit.smallStep, 3}, {unit.mediumStep, 5}, {unit.largeStep, 0}};
  for (const Level& level : levels) {
    // A step of 0 would keep the loops below from ending.
    if (level.step <= 0) continue;
    int px = rulerTwipsToPixels(level.step, scale);
    // In inches at scale 72 the small step is 9 pixels, ticked without labels; the medium step is
    // 36 and gets both.
    bool ticked = level.height > 0 && px > 5, labels = px > 25;
    if (!ticked && !labels) continue;
    // Rightwards from 0 to the end, then leftwards from 0 to the left offset.
    for (int t = 0; t <= to; t += level.step)
      ticks.push_back({t, ticked ? level.height : 0, labels ? label(t) : 0});
    for (int t = -level.step; t >= from; t -= level.step)
      ticks.push_back({t, ticked ? level.height : 0, labels ? label(t) : 0});
  }
  // A position met by several levels keeps one entry: the tallest tick, with its label.
  std::sort(ticks.begin(), ticks.end(), [](const RulerTick& a, const RulerTick& b) {
    return a.twips != b.twips ? a.twips < b.twips : a.height > b.height;
  });
  std::vector<RulerTick> merged;
  for (const RulerTick& t : ticks) {
    if (!merged.empty() && merged.back().twips == t.twips) {
      // The tallest entry comes first but may lack the number, because a shorter level claimed it
      // earlier.
      if (!merged.back().label) merged.back().label = t.label;
      continue;
    }
    merged.push_back(t);
  }
  merged.erase(std::remove_if(merged.begin(), merged.end(), [](const RulerTick& t) { return !t.height && !t.label; }),
               merged.end());
  return merged;
}

// About 5.3 pixels at any zoom, for example 107 twips at scale 72.
int rulerSnapDistance(double scale) { return scale > 0 ? static_cast<int>(std::lround(80.0 / scale * 96.0)) : 0; }

int rulerSnap(int position, int textWidth, const std::vector<RulerTick>& ticks, double scale, bool rightToLeft) {
  int d = rulerSnapDistance(scale);
  int p = rightToLeft ? textWidth - position : position;
  int snapped = p;
  if (std::abs(p) < d) {
    snapped = 0;
  } else if (std::abs(p - textWidth) < d) {
    snapped = textWidth;
  } else {
    // The search stops at the first tick in range, so the order of the list matters; entries that
    // are only labels do not attract.
    for (const RulerTick& t : ticks)
      if (t.height > 0 && std::abs(p - t.twips) < d) {
        snapped = t.twips;
        break;
      }
  }
  return rightToLeft ? textWidth - snapped : snapped;
}

RulerMarkers rulerMarkersFromState(const RulerState& state, int textWidth, const std::vector<RulerTabStop>& tabs) {
  RulerMarkers m;
  m.leftPair = state.left;
  m.rightPair = textWidth - state.right;
  m.showFirstLine = state.textBox && state.direction != 'C';
  if (state.textBox) m.firstLine = state.direction == 'R' ? m.rightPair - state.firstLine : state.left + state.firstLine;
  for (const RulerTabStop& t : tabs) {
    if (static_cast<int>(m.tabs.size()) == kRulerMaxTabs) break;
    // Points to twips, with any fraction cut off: 36 points are 720, or 8280 when mirrored over a
    // width of 9000.
    int twips = static_cast<int>(t.position * 20);
    m.tabs.push_back({state.rightToLeft ? textWidth - twips : twips, t.kind, t.tab});
  }
  return m;
}

RulerState rulerStateFromMarkers(const RulerMarkers& markers, int textWidth, const RulerState& base) {
  RulerState s = base;
  s.left = markers.leftPair;
  s.right = textWidth - markers.rightPair;
  s.firstLine = base.direction == 'R' ? markers.rightPair - markers.firstLine : markers.firstLine - markers.leftPair;
  return s;
}

void rulerMarkerLimits(const RulerMarkers& markers, int kind, int textWidth, int* minimum, int* maximum) {
  *minimum = 0;
  *maximum = textWidth;
  // Only the pairs limit each other; the first-line marker and tabs may use the whole width.
  if (kind == kRulerLeftPair) *maximum = markers.rightPair;
  else if (kind == kRulerRightPair) *minimum = markers.leftPair;
  if (*maximum < *minimum) *maximum = *minimum;
}

std::string rulerReadout(int twips, int textWidth, const RulerUnit& unit, bool rightToLeft) {
  double value = static_cast<double>(rightToLeft ? textWidth - twips : twips) / unit.twipsPerUnit;
  char text[96];
  snprintf(text, sizeof text, rightToLeft ? "|<-- %.2f %s --|" : "|-- %.2f %s -->|", value, unit.abbreviation);
  return text;
}
