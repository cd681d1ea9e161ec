// The ribbon as data, without windows: the reader of a branding library's ribbon definition
// (XML text of outside origin), the program's preparation of the loaded ribbon, and the zoom
// slider's scale. The frame builds the toolkit's ribbon bar from the prepared model.
//
// Definition format: a root "ribbon" holding "category" elements (attribute "text"), each
// holding "panel" elements (attribute "text") with the controls "button", "combo",
// "gallery", "label" and "separator"; a button may hold further controls (its drop-down
// items). A "status" element holds the status bar's "pane" and "slider" elements. Controls
// carry "id" (a command id, 0 when missing or not a number in 0..65535), "text" and
// "image" (a command id whose picture the control shows). Unknown elements and attributes
// are skipped; a text that is not XML, or has another root, gives no ribbon.
//
// The branding library's definitions are in the toolkit's own format: a root "BCGP_RIBBON"
// whose "RIBBON_BAR" holds the main menu ("CATEGORY_MAIN"), the tab row's elements
// ("TAB_ELEMENTS"), the tabs ("CATEGORIES") and the context tabs ("CONTEXTS", each with its id,
// text and categories), and whose "STATUS_BAR" holds "ELEMENTS" and "ELEMENTS_EXTENDED". An
// element is an "ELEMENT" with "ELEMENT_NAME" (Button, Button_Main_Panel, Button_Color,
// ComboBox, ComboBox_FontSize, Label, Separator, Group, StatusPane, Slider), "ID" ("NAME",
// "VALUE"), "TEXT", "COLOR" ("r, g, b"), "DEFAULT_COMMAND" FALSE (the button only opens its
// menu) and a nested "ELEMENTS" (a group's members or a button's menu). The same limits hold.
#pragma once
#include <string>
#include <vector>

struct RibbonElement {
  enum Kind { kCategory, kPanel, kButton, kCombo, kGallery, kLabel, kSeparator, kPane, kSlider, kColour, kGroup };
  // What the program fills in: the font button's name, the user's stamps, the signatures.
  enum Role { kPlain, kFontButton, kStamps, kSignatures };
  Kind kind = kButton;
  Role role = kPlain;
  int id = 0;
  int image = 0;
  std::string text;
  int context = 0;          // a context tab's category: the context's id (0 for the tabs)
  std::string contextText;  // ... and the context's text
  unsigned colour = 0;      // a colour button's colour (0xRRGGBB)
  bool menuOnly = false;    // a button that only opens its menu
  std::vector<std::string> items;       // a combo's list
  std::vector<RibbonElement> children;  // panels of a category, controls of a panel, items of a button
};

struct RibbonDefinition {
  std::vector<RibbonElement> categories;  // the tabs, then the context tabs' categories
  std::vector<RibbonElement> main;        // the main menu's entries
  std::vector<RibbonElement> tabs;        // elements on the tab row (the help menu button)
  std::vector<RibbonElement> status;  // panes and sliders of the status bar (and, from the
                                      // toolkit's format, its buttons: a group's members in turn)
};

// Reads a definition; false (and nothing in *out) when the text is not a ribbon. Nesting
// deeper than 16 levels is cut off there.
bool ribbonRead(const std::string& xml, RibbonDefinition* out);

// The program's side of a loaded ribbon: the font button (1560) shows the font name; the
// font-size combo (1138) and the zoom combo (1678) get their lists; an item of a stamp button
// (3432) that holds the stamp list (20000) keeps its id and becomes the list of the user's
// stamps (filled when it opens); signature buttons (4777) become the signature list and get
// id 0; elements carrying 49000 are numbered 49000, 49001, ... in document order (the first
// 1000; the rest keep 49000). Returns how many were numbered.
int ribbonPrepare(RibbonDefinition* ribbon);

// Elements of an id anywhere in the ribbon (document order), and the first of them or null.
std::vector<RibbonElement*> ribbonFindAll(RibbonDefinition* ribbon, int id);
RibbonElement* ribbonFind(RibbonDefinition* ribbon, int id);

// The zoom slider (0..100; position 50 is 100 %, 0 is 30 %, 100 is 400 %): the position of a
// zoom factor (1.0 = 100 %), not rounded, and the zoom factor of a position (clamped to the
// slider).
float ribbonZoomToSlider(float zoom);
float ribbonSliderToZoom(float position);
