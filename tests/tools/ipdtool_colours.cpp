// ipdtool colours: prints the colour models the colour pickers convert between for the 4,096 RGB
// colours whose channels are 0, 17, ..., 255: one line a colour, "R G B | grey | H S B | C M Y
// K" with each value as the picker computes it (floats, six significant digits), then each
// model converted back to RGB: "| R G B (from grey) | R G B (from HSB) | R G B (from CMYK)".
// A check script compares the lines with its own formulas.
#include <cstdio>

#include "tests/tools/ipdtool.h"
#include "windows/source/tavi/PickerColour.h"

namespace {

int runColours(int argc, char** /*argv*/) {
  if (argc != 2) {
    fprintf(stderr, "usage: ipdtool colours\n");
    return 2;
  }
  for (int r = 0; r <= 255; r += 17) {
    for (int g = 0; g <= 255; g += 17) {
      for (int b = 0; b <= 255; b += 17) {
        const float rgb[4] = {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), 0};
        float grey[4], hsb[4], cmyk[4], fromGrey[4], fromHsb[4], fromCmyk[4];
        ConvertColourModel(PICKER_MODEL_RGB, rgb, PICKER_MODEL_GREY, grey);
        ConvertColourModel(PICKER_MODEL_RGB, rgb, PICKER_MODEL_HSB, hsb);
        ConvertColourModel(PICKER_MODEL_RGB, rgb, PICKER_MODEL_CMYK, cmyk);
        ConvertColourModel(PICKER_MODEL_GREY, grey, PICKER_MODEL_RGB, fromGrey);
        ConvertColourModel(PICKER_MODEL_HSB, hsb, PICKER_MODEL_RGB, fromHsb);
        ConvertColourModel(PICKER_MODEL_CMYK, cmyk, PICKER_MODEL_RGB, fromCmyk);
        printf("%d %d %d | %g | %g %g %g | %g %g %g %g | %g %g %g | %g %g %g | %g %g %g\n", r, g, b, grey[0], hsb[0],
               hsb[1], hsb[2], cmyk[0], cmyk[1], cmyk[2], cmyk[3], fromGrey[0], fromGrey[1], fromGrey[2], fromHsb[0],
               fromHsb[1], fromHsb[2], fromCmyk[0], fromCmyk[1], fromCmyk[2]);
      }
    }
  }
  return 0;
}

}  // namespace

IPDTOOL_COMMAND("colours", runColours, "ipdtool colours\n");
