// Pacing of what a long run shows while it works: a running total, a list filling up, a look
// at the user's input. Each call between two moments every so many milliseconds apart is let
// through once; drawing or polling after every step of a fast run costs more than the run.
#pragma once
#include <chrono>

class RunPacing {
 public:
  // True when at least everyMs have passed since the last time it said true (or ever).
  bool Due(int everyMs) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(everyMs)) return false;
    last_ = now;
    return true;
  }
  // The next call is due at once.
  void Reset() { last_ = {}; }

 private:
  std::chrono::steady_clock::time_point last_{};
};
