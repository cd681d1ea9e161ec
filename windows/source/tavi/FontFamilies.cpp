/*
 * Turns a flat font list into what a font browser shows, in stages that each work on the result of
 * the one before. Faces are copied out of the engine's list, grouped into families with their
 * styles, and, for a document, sorted and merged by name. The row builders then arrange document
 * and installed families, with null rows as separators, and two lookups choose a variation or find
 * the row of a given font. Rows hold pointers into the family vectors, so those vectors must
 * outlive the rows and must not be changed meanwhile.
 */
#include "windows/source/tavi/FontFamilies.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "ipd/ipfontclassify.h"
#include "ipd/ipfontedit.h"

namespace {

std::string withoutSpaces(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

// Works byte by byte, so a letter of several UTF-8 bytes is not folded as one character. The cast
// matters because toupper is undefined for negative char values.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

bool equalNoCase(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

bool hasDisplayName(const FontBrowserFamily& family, const std::string& displayName) {
  for (const FontBrowserVariation& v : family.variations)
    if (v.displayName == displayName) return true;
  return false;
}

}  // namespace

// Copies the strings, so the faces stay valid after the list is gone. A face's place in the result
// equals its index in the list, which LoadFonts relies on for fontIndex.
std::vector<FontFace> fontFacesOfList(FontListEntry* list, int count) {
  std::vector<FontFace> faces;
  for (int i = 0; list && i < count; i++) {
    FontFace face;
    char* family = ipFontListGetFamilyName(list, i);
    face.family = family ? family : "";
    // The family string is handed to this lookup, so it is freed only after the style has been
    // copied.
    const char* style = ipFontListGetSubFamilyName(list, i, family);
    face.style = style ? style : "";
    free(family);
    char display[128] = "";
    ipFontMakeDisplayName(nullptr, display, sizeof display, ipDocFontListGetName(list, i), nullptr, 0, 1, nullptr);
    face.displayName = display;
    faces.push_back(face);
  }
  return faces;
}

// The backward walk reverses both levels: the faces A Regular, A Bold, B Regular give family B,
// then family A with Bold before Regular. Only neighbours are joined, so a name that comes back
// after another family starts a second family of the same name.
std::vector<FontBrowserFamily> LoadFonts(const std::vector<FontFace>& faces, int kind) {
  std::vector<FontBrowserFamily> families;
  for (int i = static_cast<int>(faces.size()) - 1; i >= 0; i--) {
    const FontFace& face = faces[static_cast<size_t>(i)];
    // Compares the faces' own names, not the last family's, because that one may have been
    // replaced by "<Unknown>"; neighbouring faces without a name thus still share a family.
    bool sameRun = i + 1 < static_cast<int>(faces.size()) && !families.empty() &&
                   faces[static_cast<size_t>(i) + 1].family == face.family;
    if (!sameRun) {
      FontBrowserFamily family;
      family.name = face.family.empty() ? "<Unknown>" : face.family;
      family.kind = kind;
      family.position = static_cast<int>(families.size());
      families.push_back(family);
    }
    std::vector<FontBrowserVariation>& variations = families.back().variations;
    FontBrowserVariation v;
    v.style = face.style;
    v.label = face.style;
    v.key = withoutSpaces(face.style);
    v.displayName = face.displayName;
    v.fontIndex = i;
    // A style repeated right after itself: the run is numbered from 0.
    if (!variations.empty() && variations.back().style == face.style) {
      // Finds where the run of equal styles starts. With three Regular faces, the first is
      // labelled "Regular" at first; the second finds the run starting at 0 with size 1, renames
      // the first to "Regular 0" and becomes "Regular 1"; the third becomes "Regular 2". Style and
      // key stay without a number.
      size_t first = variations.size() - 1;
      while (first > 0 && variations[first - 1].style == face.style) first--;
      if (first == variations.size() - 1) variations.back().label = face.style + " 0";
      v.label = face.style + " " + std::to_string(variations.size() - first);
    }
    variations.push_back(v);
  }
  return families;
}

// Sorting brings equal names together, so comparing with the last merged family is enough. The
// order is by bytes, with capitals before small ASCII letters, and the stable sort keeps equal
// names in their incoming order.
std::vector<FontBrowserFamily> AddDocFamiliesToListControl(const std::vector<FontBrowserFamily>& families) {
  std::vector<FontBrowserFamily> sorted = families;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const FontBrowserFamily& a, const FontBrowserFamily& b) { return a.name < b.name; });
  std::vector<FontBrowserFamily> merged;
  for (const FontBrowserFamily& family : sorted) {
    if (merged.empty() || merged.back().name != family.name) {
      FontBrowserFamily entry;
      entry.name = family.name;
      entry.kind = 1;
      entry.position = static_cast<int>(merged.size());
      merged.push_back(entry);
    }
    std::vector<FontBrowserVariation>& kept = merged.back().variations;
    for (const FontBrowserVariation& v : family.variations) {
      auto same = std::find_if(kept.begin(), kept.end(), [&](const FontBrowserVariation& k) { return k.style == v.style; });
      if (same != kept.end()) {
        // A style met at indexes 7 and 3 is kept once, with index 3.
        same->fontIndex = std::min(same->fontIndex, v.fontIndex);
        continue;
      }
      FontBrowserVariation copy = v;
      // The label is set back to the plain style, since a number such as in "Regular 1" means
      // nothing once each style occurs only once.
      copy.label = v.style;
      copy.key = withoutSpaces(v.style);
      kept.push_back(copy);
    }
  }
  return merged;
}

std::vector<FontFamilyRow> fontFamilyRows(const std::vector<FontBrowserFamily>& document,
                                          const std::vector<FontBrowserFamily>& installed,
                                          const std::vector<std::string>& recentDisplayNames) {
  std::vector<FontFamilyRow> rows;
  if (!installed.empty()) {
    // Oldest name first: a family several names lead to keeps the place of the oldest.
    std::vector<const FontBrowserFamily*> recent;
    // Names run from newest to oldest, so this walk is backward and the result is reversed again
    // when the rows are written. If the newest name leads to A, the next to B and the oldest to A,
    // recent becomes A, B and the rows show B, then A.
    for (auto name = recentDisplayNames.rbegin(); name != recentDisplayNames.rend(); ++name) {
      const FontBrowserFamily* found = nullptr;
      for (const auto* array : {&installed, &document})
        for (size_t i = 0; i < array->size() && !found; i++)
          if (hasDisplayName((*array)[i], *name)) found = &(*array)[i];
      if (!found) continue;
      // Compared by name, not by pointer, so an installed family and a document family of the same
      // name count as one.
      bool listed = std::any_of(recent.begin(), recent.end(),
                                [&](const FontBrowserFamily* f) { return f->name == found->name; });
      if (!listed) recent.push_back(found);
    }
    for (auto f = recent.rbegin(); f != recent.rend(); ++f) rows.push_back(FontFamilyRow{*f});
    // With document families present no separator is put here; they follow the recent ones
    // directly.
    if (!recent.empty() && document.empty()) rows.push_back(FontFamilyRow{});
  }
  for (const FontBrowserFamily& family : document) {
    bool recent = std::any_of(recentDisplayNames.begin(), recentDisplayNames.end(),
                              [&](const std::string& name) { return hasDisplayName(family, name); });
    if (!recent) rows.push_back(FontFamilyRow{&family});
  }
  if (!document.empty()) rows.push_back(FontFamilyRow{});
  // LoadFonts builds its families from the end of the list, so walking them backward shows them in
  // list order.
  for (auto f = installed.rbegin(); f != installed.rend(); ++f) rows.push_back(FontFamilyRow{&*f});
  return rows;
}

// The filter "hel" becomes "HEL" and matches both "Helvetica" and "Michelle". Like the opening
// rows, these point into the two arrays given.
std::vector<FontFamilyRow> fontFamilyFilter(const std::vector<FontBrowserFamily>& document,
                                            const std::vector<FontBrowserFamily>& installed,
                                            const std::vector<std::string>& recentDisplayNames,
                                            const std::string& filter) {
  if (filter.empty()) return fontFamilyRows(document, installed, recentDisplayNames);
  std::string wanted = upper(filter);
  std::vector<FontFamilyRow> rows;
  for (auto f = document.rbegin(); f != document.rend(); ++f)
    if (upper(f->name).find(wanted) != std::string::npos) rows.push_back(FontFamilyRow{&*f});
  // Depends on the document matches alone, so the separator can be the last row when no installed
  // family matches.
  if (!rows.empty()) rows.push_back(FontFamilyRow{});
  for (const FontBrowserFamily& f : installed)
    if (upper(f.name).find(wanted) != std::string::npos) rows.push_back(FontFamilyRow{&f});
  return rows;
}

// Keys carry no spaces, so a remembered "bolditalic" finds the style "Bold Italic". The remembered
// key is tried on all variations before "regular" gets its turn.
int fontChooseVariation(const FontBrowserFamily& family, const std::string& rememberedKey) {
  const std::vector<FontBrowserVariation>& v = family.variations;
  if (v.empty()) return -1;
  for (const std::string& key : {rememberedKey, std::string("regular")}) {
    // An empty remembered key means no wish; without this test it would match a variation whose
    // style is empty.
    if (key.empty()) continue;
    for (size_t i = 0; i < v.size(); i++)
      if (equalNoCase(v[i].key, key)) return static_cast<int>(i);
  }
  return 0;
}

// Rows are searched from the top, so a family shown in the recent section is found there before
// its later row. A family whose name fits but which lacks the exact display name does not end the
// search.
int fontInitialRow(const std::vector<FontFamilyRow>& rows, const std::string& displayName, int* variation) {
  if (variation) *variation = -1;
  if (displayName.empty() || displayName == "No Common Font") return -1;
  for (size_t r = 0; r < rows.size(); r++) {
    const FontBrowserFamily* family = rows[r].family;
    // Separator rows have a null family and must be passed over before the name is read.
    if (!family || displayName.find(family->name) == std::string::npos) continue;
    for (size_t i = 0; i < family->variations.size(); i++) {
      if (family->variations[i].displayName != displayName) continue;
      if (variation) *variation = static_cast<int>(i);
      return static_cast<int>(r);
    }
  }
  return -1;
}
