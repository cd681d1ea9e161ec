// The ribbon definition's reader (what is kept, what is skipped, what gives no ribbon), the
// program's preparation of a loaded ribbon, and the zoom slider's scale.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "windows/source/tavi/RibbonModel.h"

namespace {

const char kRibbon[] = R"(<?xml version="1.0"?>
<ribbon>
  <category text="Home">
    <panel text="Font">
      <button id="1560" text="Font"/>
      <combo id="1138" text="Size"/>
      <mystery id="7"><button id="8"/></mystery>
      <button id="49000" text="Tools">
        <button id="3163" text="Object"/>
        <button id="3155" text="Hand"/>
      </button>
    </panel>
    <button id="9" text="a button straight in a category is not a panel's"/>
  </category>
  <category text="Insert">
    <panel text="Marks">
      <button id="3432" text="Stamps">
        <button id="3433" text="Stamp list"><button id="20000" text="placeholder"/></button>
        <button id="3434" text="Set folder"/>
      </button>
      <button id="4777" text="Signature"><button id="4132" text="Define"/></button>
      <button id="49000" text="More" image="3155"/>
      <combo id="1678"/>
      <button id="x12" text="bad id"/>
    </panel>
  </category>
  <status><pane id="1005" text="100%"/><slider id="4830"/><button id="5"/></status>
</ribbon>)";

}  // namespace

TEST(RibbonModel, ReadsAndPreparesADefinition) {
  RibbonDefinition r;
  ASSERT_TRUE(ribbonRead(kRibbon, &r));
  ASSERT_EQ(r.categories.size(), 2u);
  EXPECT_EQ(r.categories[0].text, "Home");
  ASSERT_EQ(r.categories[0].children.size(), 1u);  // the stray button is skipped
  const RibbonElement& font = r.categories[0].children[0];
  ASSERT_EQ(font.children.size(), 3u);             // the unknown element and what it holds are skipped
  EXPECT_EQ(font.children[2].children.size(), 2u);
  ASSERT_EQ(r.status.size(), 2u);                  // panes and sliders only
  EXPECT_EQ(r.status[1].kind, RibbonElement::kSlider);
  EXPECT_EQ(r.categories[1].children[0].children[2].image, 3155);
  EXPECT_EQ(r.categories[1].children[0].children[4].id, 0);  // not a number

  EXPECT_EQ(ribbonPrepare(&r), 2);
  EXPECT_EQ(ribbonFind(&r, 1560)->role, RibbonElement::kFontButton);
  EXPECT_EQ(ribbonFind(&r, 1138)->items.size(), 17u);
  EXPECT_EQ(ribbonFind(&r, 1138)->items.back(), "72");
  EXPECT_EQ(ribbonFind(&r, 1678)->items.front(), "1600%");
  // The stamp list keeps its item's id; the other item is left alone.
  RibbonElement* stamps = ribbonFind(&r, 3433);
  ASSERT_TRUE(stamps);
  EXPECT_EQ(stamps->role, RibbonElement::kStamps);
  EXPECT_TRUE(stamps->children.empty());
  EXPECT_EQ(ribbonFind(&r, 3434)->role, RibbonElement::kPlain);
  // Signatures: id 0, still known as the signature list, its fixed item kept.
  EXPECT_FALSE(ribbonFind(&r, 4777));
  EXPECT_EQ(r.categories[1].children[0].children[1].role, RibbonElement::kSignatures);
  EXPECT_TRUE(ribbonFind(&r, 4132));
  // The permission-controlled buttons in document order.
  EXPECT_EQ(ribbonFind(&r, 49000)->text, "Tools");
  EXPECT_EQ(ribbonFind(&r, 49001)->text, "More");
}

TEST(RibbonModel, TextsThatAreNoRibbon) {
  RibbonDefinition r;
  for (const char* text : {"", "not xml at all", "<menu><category text='x'/></menu>", "<ribbon><category>",
                           "<ribbon><category text='a'></ribbon>"}) {
    EXPECT_FALSE(ribbonRead(text, &r)) << text;
    EXPECT_TRUE(r.categories.empty()) << text;
  }
  ASSERT_TRUE(ribbonRead("<ribbon/>", &r));
  EXPECT_TRUE(r.categories.empty());
}

TEST(RibbonModel, OnlyTheFirstThousandPermissionButtonsAreNumbered) {
  std::string xml = "<ribbon><category text='c'><panel text='p'>";
  for (int i = 0; i < 1200; i++) xml += "<button id='49000'/>";
  xml += "</panel></category></ribbon>";
  RibbonDefinition r;
  ASSERT_TRUE(ribbonRead(xml, &r));
  EXPECT_EQ(ribbonPrepare(&r), 1000);
  const std::vector<RibbonElement>& buttons = r.categories[0].children[0].children;
  EXPECT_EQ(buttons[999].id, 49999);
  EXPECT_EQ(buttons[1000].id, 49000);
  EXPECT_EQ(buttons[1199].id, 49000);
  // Nesting deeper than the reader goes is cut off, not followed.
  std::string deep = "<ribbon><category text='c'><panel text='p'>";
  for (int i = 0; i < 100; i++) deep += "<button id='1'>";
  for (int i = 0; i < 100; i++) deep += "</button>";
  deep += "</panel></category></ribbon>";
  ASSERT_TRUE(ribbonRead(deep, &r));
  int depth = 0;
  for (const RibbonElement* e = &r.categories[0]; !e->children.empty(); e = &e->children[0]) depth++;
  EXPECT_LE(depth, 16);
}

TEST(RibbonModel, ZoomSliderScale) {
  struct Case {
    float zoom, position;
  } toSlider[] = {{1.0f, 50}, {0.3f, 0}, {0.1f, 0}, {4.0f, 100}, {8.0f, 100}, {2.15f, 69.1667f}};
  for (const Case& c : toSlider) EXPECT_NEAR(ribbonZoomToSlider(c.zoom), c.position, 0.001) << c.zoom;
  EXPECT_EQ(std::lround(ribbonZoomToSlider(2.15f)), 69);
  struct Back {
    float position, zoom;
  } toZoom[] = {{0, 0.30f}, {75, 2.50f}, {100, 4.00f}, {50, 1.0f}, {-5, 0.30f}, {140, 4.00f}};
  for (const Back& c : toZoom) EXPECT_NEAR(ribbonSliderToZoom(c.position), c.zoom, 0.0001) << c.position;
}
