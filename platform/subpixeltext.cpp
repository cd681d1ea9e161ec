/*
 * Keeps one atomic flag, normalised to 0 or 1 when written.
 */
#include "platform/subpixeltext.h"

#include <atomic>

namespace {
std::atomic<int> wanted{0};
}

int platformSubPixelText(int) { return wanted.load() ? 1 : 0; }

void platformSetSubPixelText(int on) { wanted.store(on ? 1 : 0); }
