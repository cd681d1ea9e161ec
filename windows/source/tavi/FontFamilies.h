// The font browser's families: the fonts of a list grouped into families and their variations
// (styles), the document's families merged by name, the rows the browser lists (recently used
// families, the document's, a separator, the installed ones), the filter, and which variation
// is chosen when a family is picked. GUI-free: the browser window shows what this builds.
#pragma once
#include <string>
#include <vector>

struct FontListEntry;

struct FontBrowserVariation {
  std::string style;        // the sub-family name
  std::string label;        // shown in the Variation list ("Regular 1" for a repeated style)
  std::string key;          // the style without spaces
  std::string displayName;  // of the entry's font name
  int fontIndex = 0;        // in its font list
};

struct FontBrowserFamily {
  std::string name;  // "<Unknown>" without a family name
  int kind = 0;      // 1 the document's fonts, 2 installed fonts
  std::vector<FontBrowserVariation> variations;
  bool previewLoaded = false;
  int position = 0;  // in its own family array
};

// One font of a list as the families are made from it.
struct FontFace {
  std::string family, style, displayName;
};

// The faces of a font list, in list order (family, style, display name without the PostScript
// endings).
std::vector<FontFace> fontFacesOfList(FontListEntry* list, int count);
// Families of a list's faces, walked from the last face to the first: each run of equal family
// names is one family; a style repeated right after itself is numbered ("%s %d", from 0).
std::vector<FontBrowserFamily> LoadFonts(const std::vector<FontFace>& faces, int kind);
// The document's families in ascending name order, equal names merged into one family holding
// each style once (the lower font index kept; labels are the styles).
std::vector<FontBrowserFamily> AddDocFamiliesToListControl(const std::vector<FontBrowserFamily>& families);

// One row of the family list: a family of one of the arrays, or the separator.
struct FontFamilyRow {
  const FontBrowserFamily* family = nullptr;  // null: the separator row "--------------------"
};
// The rows at opening: the families the recently added names lead to (display names, most
// recent first; looked up among the installed families, then the document's; each listed once,
// at the place of the oldest name leading to it; only with installed families), a separator
// after them when the document has no families; the document's families not already listed;
// a separator when the document has families; the installed families.
std::vector<FontFamilyRow> fontFamilyRows(const std::vector<FontBrowserFamily>& document,
                                          const std::vector<FontBrowserFamily>& installed,
                                          const std::vector<std::string>& recentDisplayNames);
// The rows of a filter (compared upper-cased, anywhere in the name): matching document
// families, a separator when any matched, matching installed families; each group in the
// reverse of its order at opening (the recently used section is not shown). An empty filter
// gives the rows at opening.
std::vector<FontFamilyRow> fontFamilyFilter(const std::vector<FontBrowserFamily>& document,
                                            const std::vector<FontBrowserFamily>& installed,
                                            const std::vector<std::string>& recentDisplayNames,
                                            const std::string& filter);
// The variation chosen when a family is picked: the first whose key equals the remembered key
// (any case), else the first whose key is "regular" (any case), else the first; -1 without
// variations.
int fontChooseVariation(const FontBrowserFamily& family, const std::string& rememberedKey);
// The row of the selection's font (its display name): the first family row whose name occurs
// in the display name and which has a variation of that display name; -1 for none, for an
// empty name and for "No Common Font". *variation gets the variation's index.
int fontInitialRow(const std::vector<FontFamilyRow>& rows, const std::string& displayName, int* variation);
