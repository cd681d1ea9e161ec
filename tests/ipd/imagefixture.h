// Small image files for insertion tests: a PNG of one colour written through the engine's PNG
// writer (RGB, or RGB with a constant alpha).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "global/kvoImageStream.h"

namespace imagefixture {

// Writes a width x height PNG of the colour (with alpha when alpha < 256); true when written.
inline bool writePNG(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b, int alpha = 256) {
  KVOImageStream* s = kvoImageStreamCreate(KVO_IMAGE_PNG, path.c_str());
  if (!s) return false;
  bool withAlpha = alpha < 256;
  if (s->open(s, width, height, 72, nullptr, nullptr, withAlpha ? KVO_KIND_RGBA : KVO_KIND_RGB)) {
    kvoImageStreamClose(s);
    return false;
  }
  size_t n = withAlpha ? 4 : 3;
  std::vector<uint8_t> row(static_cast<size_t>(width) * n);
  bool ok = true;
  for (int y = 0; y < height && ok; y++) {
    for (int x = 0; x < width; x++) {
      uint8_t* p = row.data() + static_cast<size_t>(x) * n;
      p[0] = r, p[1] = g, p[2] = b;
      if (withAlpha) p[3] = static_cast<uint8_t>(alpha);
    }
    ok = s->writeLine(s, row.data()) == 0;
  }
  return kvoImageStreamClose(s) == 0 && ok;
}

}  // namespace imagefixture
