// The picker colour: model changes on edit, the direct conversions' special cases, and the way
// to and from engine colours (HSB applied as RGB; engine components out of range held, not
// wrapped).
#include <gtest/gtest.h>

#include <cstring>

#include "ipd/ipcolor.h"
#include "windows/source/tavi/PickerColour.h"

namespace {

struct Conversion {
  int from;
  float in[4];
  int to;
  float out[4];
};

TEST(PickerColour, ConversionRulesAndTheirSpecialCases) {
  const Conversion cases[] = {
      {PICKER_MODEL_RGB, {0, 0, 0, 0}, PICKER_MODEL_CMYK, {0, 0, 0, 100}},      // black without the pixel rule
      {PICKER_MODEL_CMYK, {40, 30, 20, 100}, PICKER_MODEL_RGB, {0, 0, 0, 0}},   // K 100 is black
      {PICKER_MODEL_RGB, {255, 0, 0, 0}, PICKER_MODEL_HSB, {360, 100, 50, 0}},  // blue's test decides red's tie
      {PICKER_MODEL_RGB, {255, 255, 0, 0}, PICKER_MODEL_HSB, {60, 100, 50, 0}},
      {PICKER_MODEL_RGB, {0, 255, 0, 0}, PICKER_MODEL_HSB, {120, 100, 50, 0}},
      {PICKER_MODEL_RGB, {90, 90, 90, 0}, PICKER_MODEL_HSB, {0, 0, 90 / 2.55f, 0}},
      {PICKER_MODEL_HSB, {0, 0, 50, 0}, PICKER_MODEL_RGB, {127, 127, 127, 0}},
      {PICKER_MODEL_HSB, {0, 100, 50, 0}, PICKER_MODEL_RGB, {255, 0, 0, 0}},
      {PICKER_MODEL_HSB, {120, 100, 50, 0}, PICKER_MODEL_RGB, {0, 255, 0, 0}},
      {PICKER_MODEL_GREY, {50, 0, 0, 0}, PICKER_MODEL_RGB, {127.5f, 127.5f, 127.5f, 0}},
      {PICKER_MODEL_RGB, {255, 255, 255, 0}, PICKER_MODEL_GREY, {0, 0, 0, 0}},
      {5, {1, 2, 3, 4}, PICKER_MODEL_RGB, {0, 0, 0, 0}},
      {PICKER_MODEL_RGB, {1, 2, 3, 4}, PICKER_MODEL_RGB, {1, 2, 3, 4}},
  };
  for (const Conversion& c : cases) {
    float out[4] = {-1, -1, -1, -1};
    ConvertColourModel(c.from, c.in, c.to, out);
    for (int i = 0; i < 4; i++)
      EXPECT_NEAR(out[i], c.out[i], 0.01) << c.from << "->" << c.to << " component " << i;
  }
}

TEST(PickerColour, EditsKeepOrChangeTheStoredModel) {
  PickerColour grey(PICKER_MODEL_GREY, PICKER_KIND_COLOUR, 50);
  grey.SetValue(PICKER_MODEL_CMYK, PICKER_KIND_COLOUR, 0, 0, 0, 50);
  EXPECT_EQ(grey.GetModel(), PICKER_MODEL_RGB);  // a grey edited as CMYK becomes RGB

  PickerColour cmyk(PICKER_MODEL_CMYK, PICKER_KIND_COLOUR, 10, 20, 30, 40);
  cmyk.SetValue(PICKER_MODEL_GREY, PICKER_KIND_COLOUR, 50);
  EXPECT_EQ(cmyk.GetModel(), PICKER_MODEL_CMYK);

  PickerColour rgb(PICKER_MODEL_RGB, PICKER_KIND_COLOUR, 10, 20, 30);
  rgb.SetValue(PICKER_MODEL_GREY, PICKER_KIND_COLOUR, 25);
  EXPECT_EQ(rgb.GetModel(), PICKER_MODEL_GREY);

  // No colour: c0 changes, the rest is kept; readers get only c0.
  PickerColour none(PICKER_MODEL_RGB, PICKER_KIND_COLOUR, 10, 20, 30);
  none.SetValue(PICKER_MODEL_HSB, PICKER_KIND_NONE, 7, 99, 99);
  EXPECT_EQ(none.GetHueMemory(), 7);
  float c0 = 0, c1 = -5;
  EXPECT_EQ(none.Get(PICKER_MODEL_RGB, &c0, &c1), PICKER_KIND_NONE);
  EXPECT_EQ(c0, 7);
  EXPECT_EQ(c1, -5);
  none.SetValue(PICKER_MODEL_RGB, PICKER_KIND_COLOUR, 10, 20, 30);
  EXPECT_EQ(none.Get(PICKER_MODEL_RGB, &c0, &c1), PICKER_KIND_COLOUR);
  EXPECT_EQ(c1, 20);
}

TEST(PickerColour, ToAndFromEngineColours) {
  IPColour out;
  int noColour = -1;
  EXPECT_FALSE(PickerColour(PICKER_MODEL_RGB, PICKER_KIND_MIXED, 0).ToIPColour(&out, &noColour));
  EXPECT_TRUE(PickerColour(PICKER_MODEL_RGB, PICKER_KIND_NONE, 0).ToIPColour(&out, &noColour));
  EXPECT_EQ(noColour, 1);
  EXPECT_EQ(out.inUse, PICKER_KIND_NONE);
  EXPECT_EQ(out.kind, 0);

  // HSB has no engine space: it goes in as the RGB it shows, not as "not painted".
  ASSERT_TRUE(PickerColour(PICKER_MODEL_HSB, PICKER_KIND_COLOUR, 120, 100, 50).ToIPColour(&out, &noColour));
  EXPECT_EQ(noColour, 0);
  EXPECT_EQ(out.kind, IP_COLOUR_RGB);
  EXPECT_NEAR(out.c[0], 0, 1e-6);
  EXPECT_NEAR(out.c[1], 1, 1e-6);
  EXPECT_EQ(out.inUse, PICKER_KIND_COLOUR);

  ASSERT_TRUE(PickerColour(PICKER_MODEL_GREY, PICKER_KIND_COLOUR, 25).ToIPColour(&out, &noColour));
  EXPECT_EQ(out.kind, IP_COLOUR_GRAY);
  EXPECT_NEAR(out.c[0], 0.75, 1e-6);

  // Engine components beyond 0..1 are held, not wrapped round a byte.
  IPColour engine;
  std::memset(&engine, 0, sizeof engine);
  engine.kind = IP_COLOUR_RGB;
  engine.count = 3;
  engine.c[0] = 1.2f;
  engine.c[1] = -0.3f;
  engine.c[2] = 0.5f;
  PickerColour* made = PickerColour::FromIPColour(nullptr, &engine, PICKER_KIND_COLOUR);
  ASSERT_NE(made, nullptr);
  float r, g, b;
  made->Get(PICKER_MODEL_RGB, &r, &g, &b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 128);
  delete made;

  // Applying keeps the engine colour's space: CMYK stays CMYK.
  ipColourSetCMYK(&engine, 0, 0, 0, 0);
  int kind = 0;
  PickerColour(PICKER_MODEL_CMYK, PICKER_KIND_COLOUR, 0, 100, 100, 0).ApplyToIPColour(&engine, &kind, PICKER_MODEL_RGB);
  EXPECT_EQ(kind, PICKER_KIND_COLOUR);
  EXPECT_EQ(engine.kind, IP_COLOUR_CMYK);
  EXPECT_NEAR(engine.c[1], 1, 1e-6);
  EXPECT_NEAR(engine.c[3], 0, 1e-6);
}

}  // namespace
