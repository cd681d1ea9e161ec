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

namespace {

std::string readFile(const std::string& path) {
  std::string text;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    fclose(f);
  }
  return text;
}

}  // namespace

// The branding library's English definition, in the toolkit's format.
TEST(RibbonModel, ReadsTheBrandingLibrarysDefinition) {
  RibbonDefinition r;
  ASSERT_TRUE(ribbonRead(readFile(std::string(TEST_SOURCE_DIR) + "/../../windows/OEM/Plumex/ribbon/en-GB.xml"), &r));
  ASSERT_EQ(r.categories.size(), 10u);
  const char* tabs[] = {"Home", "Insert", "Pages", "Document", "Review", "View"};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(r.categories[i].text, tabs[i]);
    EXPECT_EQ(r.categories[i].context, 0);
  }
  struct Context {
    int id;
    const char* text;
  } contexts[] = {{52774, "Text box"}, {52775, "Image"}, {52782, "Drawing"}, {52776, "Object"}};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(r.categories[6 + i].context, contexts[i].id);
    EXPECT_EQ(r.categories[6 + i].contextText, contexts[i].text);
    EXPECT_EQ(r.categories[6 + i].text, "Format");
  }
  // The tab row's help menu: About... after one separator at its end.
  ASSERT_EQ(r.tabs.size(), 1u);
  EXPECT_EQ(r.tabs[0].id, 52786);
  EXPECT_TRUE(r.tabs[0].menuOnly);
  ASSERT_EQ(r.tabs[0].children.size(), 8u);
  EXPECT_EQ(r.tabs[0].children[6].kind, RibbonElement::kSeparator);
  EXPECT_EQ(r.tabs[0].children[7].id, 57664);
  // The main menu ends with Exit; the status bar has its buttons, panes and slider.
  ASSERT_FALSE(r.main.empty());
  EXPECT_EQ(r.main.back().id, 57665);
  std::vector<int> status;
  for (const RibbonElement& e : r.status) status.push_back(e.id);
  EXPECT_EQ(status, (std::vector<int>{3397, 3398, 3195, 3399, 3400, 3401, 3402, 4510, 4509, 4511, 3394, 3396, 3395,
                                      3020, 4830, 1005}));
  // Colour buttons keep their colours, the outline button nested in the fill button's menu.
  RibbonElement* fill = ribbonFind(&r, 52779);
  ASSERT_TRUE(fill);
  EXPECT_EQ(fill->kind, RibbonElement::kColour);
  EXPECT_EQ(fill->colour, 0xFF0000u);
  ASSERT_TRUE(ribbonFind(&r, 52780));
  EXPECT_EQ(ribbonFind(&r, 52780)->colour, 0x00FF00u);
  // Twenty menu buttons numbered in document order; the first is Home's page menu.
  EXPECT_EQ(ribbonPrepare(&r), 20);
  EXPECT_EQ(ribbonFind(&r, 49000)->text, "Edit");
  EXPECT_TRUE(ribbonFind(&r, 49000)->menuOnly);
  EXPECT_TRUE(ribbonFind(&r, 49019));
  EXPECT_FALSE(ribbonFind(&r, 49020));
  // The user stamps' holder goes by the list's id.
  EXPECT_EQ(ribbonFind(&r, 20000)->role, RibbonElement::kStamps);
}

TEST(RibbonModel, ToolkitFormatSkipsWhatItCannotShow) {
  const char* xml =
      "<BCGP_RIBBON><RIBBON_BAR><CATEGORIES><CATEGORY><NAME>A</NAME><PANELS><PANEL><NAME>P</NAME><ELEMENTS>"
      "<ELEMENT><ELEMENT_NAME>Group</ELEMENT_NAME><ELEMENTS>"
      "<ELEMENT><ELEMENT_NAME>Button</ELEMENT_NAME><ID><NAME>X</NAME><VALUE>12</VALUE></ID></ELEMENT>"
      "<ELEMENT><ELEMENT_NAME>Mystery</ELEMENT_NAME><ID><NAME>Y</NAME><VALUE>13</VALUE></ID></ELEMENT>"
      "</ELEMENTS></ELEMENT>"
      "<ELEMENT><ELEMENT_NAME>Button_Color</ELEMENT_NAME><ID><NAME>C</NAME><VALUE>70000</VALUE></ID>"
      "<COLOR>300, 0, 0</COLOR></ELEMENT>"
      "</ELEMENTS></PANEL></PANELS></CATEGORY></CATEGORIES>"
      "<CONTEXTS><CONTEXT><TEXT>No id</TEXT><CATEGORIES><CATEGORY><NAME>F</NAME></CATEGORY></CATEGORIES></CONTEXT>"
      "</CONTEXTS></RIBBON_BAR></BCGP_RIBBON>";
  RibbonDefinition r;
  ASSERT_TRUE(ribbonRead(xml, &r));
  ASSERT_EQ(r.categories.size(), 1u);  // a context without an id could never be shown
  const RibbonElement& panel = r.categories[0].children.at(0);
  ASSERT_EQ(panel.children.size(), 2u);
  EXPECT_EQ(panel.children[0].kind, RibbonElement::kGroup);
  ASSERT_EQ(panel.children[0].children.size(), 1u);  // the unknown kind is skipped
  EXPECT_EQ(panel.children[0].children[0].id, 12);
  EXPECT_EQ(panel.children[1].id, 0);      // out of range
  EXPECT_EQ(panel.children[1].colour, 0u);  // a component out of range
}
