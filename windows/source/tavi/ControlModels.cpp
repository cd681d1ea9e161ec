// What the shared small controls decide (see ControlModels.h).
#include "windows/source/tavi/ControlModels.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "global/file.h"
#include "global/ichar.h"
#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipglyph.h"
#include "runway2/kvoDownsampleImg.h"
#include "runway2/kvoFontPreviewPath.h"

namespace {
// Covers tab, carriage return and line feed, and also the backspace character 8, which the tip
// functions below use as a mark at the start of a line. Callers that must keep that mark test for
// it separately.
bool isControl(char16_t c) { return c < 0x20; }
bool isBlankOrControl(char16_t c) { return c == u' ' || isControl(c); }
}  // namespace

// Breaks are made by overwriting a blank in place, so the length never changes and nothing is
// inserted into a long word. A blank becomes a line break once at least 31 characters precede it
// on its line: one at index 30 stays, one at index 31 is turned. Texts of up to 30 characters come
// back as they are.
std::u16string taviWrapTipText(const std::u16string& text) {
  if (text.size() <= 30) return text;
  std::u16string out = text;
  int count = 0;
  for (size_t i = 0; i < out.size(); i++) {
    char16_t c = out[i];
    if (c == u'\n') {
      count = 0;
      continue;
    }
    if (count > 30 && isBlankOrControl(c) && c != u'\b') {
      out[i] = u'\n';
      count = 0;
      continue;
    }
    // Looks at out rather than text, so a break just made above counts as a line start too. The
    // count then starts at -1000, which keeps a marked line from wrapping until more than a
    // thousand further characters have passed.
    if (c == u'\b' && (i == 0 || isControl(out[i - 1]))) {
      count = -1000;
      continue;
    }
    if (count <= 30) count++;
  }
  return out;
}

// Splits at line feeds, expands tabs to five spaces and drops carriage returns, then breaks lines
// that measure too wide. The caller supplies the measuring function, so no font or window is
// needed here. An empty text gives one empty line.
std::vector<std::u16string> taviTipLines(const std::u16string& text, int maxWidth,
                                         const std::function<int(const std::u16string&)>& width) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  // The comparison includes the end of the text so that a text ending in a line feed still yields
  // its last, empty line.
  while (start <= text.size()) {
    size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string line;
    for (size_t i = start; i < end; i++) {
      if (text[i] == u'\t') line += u"     ";
      else if (text[i] != u'\r') line += text[i];
    }
    // The mark has done its work in taviWrapTipText by now and must not be measured or drawn, so
    // one at the start of the line is removed.
    if (!line.empty() && line[0] == u'\b') line.erase(0, 1);
    // Wider than the limit: broken at the last blank that keeps the head within it.
    while (width(line) > maxWidth) {
      size_t cut = std::u16string::npos;
      for (size_t b = line.find(u' '); b != std::u16string::npos; b = line.find(u' ', b + 1)) {
        // Stopping at the first head that is too wide relies on the width growing with the length
        // of the text.
        if (width(line.substr(0, b)) > maxWidth) break;
        cut = b;
      }
      // Without a usable blank the line is kept whole and stays wider than the limit. A blank at
      // position 0 is refused as well, since it would split off an empty line.
      if (cut == std::u16string::npos || cut == 0) break;
      lines.push_back(line.substr(0, cut));
      line.erase(0, cut + 1);
    }
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

// First step of the tip's cycle: an accepted request only records the item and the mouse position,
// and Elapsed later turns it into a shown tip. While a tip is up, further requests are refused
// until Hide is called.
bool TaviTipState::Request(int item, int x, int y) {
  if (shown) return false;
  if (item != -1 && item == shownItem) return false;
  // The position of the last accepted request outlives Hide, so a mouse that has not moved does
  // not bring back a tip that was just hidden.
  if (x == lastX && y == lastY) return false;
  lastX = x, lastY = y;
  pendingItem = item;
  return true;
}

// Promotes the pending item to the shown one. Item -1 stands for no particular item and is
// therefore never treated as already shown.
bool TaviTipState::Elapsed() {
  if (pendingItem != -1 && pendingItem == shownItem) return false;
  shown = true;
  shownItem = pendingItem;
  return true;
}

// Returns true only when a tip was up, so a caller can tell whether there is anything to take
// down. Clearing shownItem lets the same item be requested again.
bool TaviTipState::Hide() {
  if (!shown) return false;
  shown = false;
  shownItem = -1;
  return true;
}

// One builder serves both the tooltip, with line breaks, and the one-line form, with commas. Each
// part ends with the separator and the description comes last, so an empty description leaves a
// separator at the end. Id 7 gives "Field 07: " and the callout name, or "Para 7" for a TRANSEG,
// whose name is not printed.
std::string taviFieldTipText(const TaviFieldTip& tip, bool tooltip, bool* isField) {
  const std::string sep = tooltip ? "\n" : ", ";
  char number[32];
  std::string out;
  const bool field = tip.calloutName != "TRANSEG";
  if (field) {
    snprintf(number, sizeof number, "Field %02d: ", tip.id);
    out = number + tip.calloutName + sep;
  } else {
    snprintf(number, sizeof number, "Para %d", tip.id);
    out = number + sep;
  }
  if (isField) *isField = field;
  if (tip.hasReflow) {
    const std::pair<const char*, const std::string*> names[] = {
        {"Reflow  : ", &tip.reflow}, {"Align   : ", &tip.align}, {"Control : ", &tip.control}, {"Lines   : ", &tip.lines}};
    for (const auto& [label, value] : names)
      if (!value->empty()) out += label + *value + sep;
  }
  if (tip.repeatable) out += "Repeatable" + sep;
  out += tip.description;
  return out;
}

std::string taviImageTipText(const std::string& imageName, const std::vector<TaviImageTipRow>& rows, bool tooltip) {
  if (imageName.empty()) return std::string();
  const std::string sep = tooltip ? "\n" : ", ";
  std::string out;
  for (const TaviImageTipRow& row : rows) {
    if (row.name.empty()) continue;
    // The leading backspace marks the row as one line for taviWrapTipText, which then leaves a
    // long value unbroken. taviTipLines and taviTipStatusText take the mark out again.
    out += "\b" + row.name + ": " + (row.hasValue ? row.value : std::string("None")) + sep;
  }
  return out;
}

// For a field, runs of spaces shrink to one, so the padded label "Reflow  : " becomes "Reflow : ".
// For other tips the spacing is kept and the backspace marks are dropped instead.
std::string taviTipStatusText(const std::string& text, bool field) {
  std::string out;
  for (char c : text) {
    if (!field && c == '\b') continue;
    if (field && c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

// Updates the row's entry or appends one, so rows handled here keep a single entry each. The
// background goes back to white in both cases, replacing any other colour the entry had.
void taviSetRowTextColour(std::vector<TaviRowColour>* rows, int row, uint32_t text) {
  for (TaviRowColour& r : *rows) {
    if (r.row == row) {
      r.text = text;
      r.background = 0xFFFFFF;
      return;
    }
  }
  rows->push_back(TaviRowColour{row, text, 0xFFFFFF});
}

// A row with an entry takes both of its colours from there. The text and background passed in
// count only for a row without one.
TaviRowColour taviRowColours(const std::vector<TaviRowColour>& rows, int row, uint32_t text, uint32_t background) {
  for (const TaviRowColour& r : rows)
    if (r.row == row) return r;
  return TaviRowColour{row, text, background};
}

// The search does not stop at the first match, so later entries win. An entry with column -1
// covers the whole row and overrides an earlier one for a single cell. Without a match the cell is
// colour 0 on white.
TaviCellColour taviCellColours(const std::vector<TaviCellColour>& cells, int row, int column) {
  TaviCellColour out{row, column, 0, 0xFFFFFF};
  for (const TaviCellColour& c : cells) {
    if (c.row != row || (c.column != -1 && c.column != column)) continue;
    out.text = c.text;
    out.background = c.background;
  }
  return out;
}

int taviCellTipId(int row, int column) { return ((row * 1024 + column) & 0x3FF) + 1; }

// The column without tips is tested before the redirection, so it refers to the column under the
// mouse and not to the one whose text is fetched. The text is cut to 79 UTF-16 units.
std::u16string taviCellTipText(int row, int column, int noTipColumn, int redirectFrom, int redirectTo,
                               const std::function<std::u16string(int, int)>& cellText) {
  if (column == noTipColumn) return {};
  std::u16string text = cellText(row, column == redirectFrom ? redirectTo : column);
  if (text.size() > 79) text.resize(79);
  return text;
}

// Several numbers share a slot, for example 17 uses slot 3 and 4 uses slot 5. Callers must be
// ready for -1, the answer for numbers without a slot.
int taviVisualColourSlot(int number) {
  switch (number) {
    case 1: case 13: case 14: case 15: case 16: case 20: case 21: case 22: return number;
    case 2: case 29: return 2;
    case 3: case 17: return 3;
    case 4: case 5: return 5;
    case 8: case 18: return 8;
    default: return -1;
  }
}

// Compares with the last accepted values, not with the last ones offered. Small changes are
// ignored one by one, but a slow drift is reported as soon as one component is 0.0005 away from
// what was stored.
bool TaviColourMemory::Update(const float rgb[6]) {
  if (!first) {
    bool same = true;
    for (int i = 0; i < 6; i++)
      if (std::fabs(rgb[i] - last[i]) >= 0.0005f) same = false;
    if (same) return false;
  }
  first = false;
  for (int i = 0; i < 6; i++) last[i] = rgb[i];
  return true;
}

// Must keep at least six leading hyphens, because NameAt recognises a separator line by them.
// taviFontBoxList builds the same 71 hyphens in its own string type.
std::u16string taviFontSeparator() { return std::u16string(71, u'-'); }

namespace {
bool selectsFirst(const std::u16string& name) { return name.empty() || name == u"EditControl"; }
}  // namespace

// Makes up to two passes: the stored names first, if document fonts are listed, then the display
// names. A document font is thus found by its stored name before another entry whose display name
// happens to be the same. The separator's index is skipped in both passes.
int TaviFontEntries::FindByName(const std::u16string& name,
                                const std::function<std::u16string(const std::u16string&)>& display) const {
  if (entries.empty()) return -1;
  if (selectsFirst(name)) return 0;
  // Document fonts sit between the current-font entry and the separator.
  const bool documentFonts = separator > (hasCurrent ? 1 : 0);
  if (documentFonts)
    for (size_t i = 0; i < entries.size(); i++)
      if (static_cast<int>(i) != separator && entries[i] == name) return static_cast<int>(i);
  for (size_t i = 0; i < entries.size(); i++)
    if (static_cast<int>(i) != separator && display(entries[i]) == name) return static_cast<int>(i);
  return -1;
}

// Unlike FindByName, this compares stored names only and never asks for a display name.
int TaviFontEntries::FindExact(const std::u16string& name) const {
  if (entries.empty()) return -1;
  if (selectsFirst(name)) return 0;
  for (size_t i = 0; i < entries.size(); i++)
    if (static_cast<int>(i) != separator && entries[i] == name) return static_cast<int>(i);
  return -1;
}

std::u16string TaviFontEntries::NameAt(int index) const {
  if (index < 0 || index >= static_cast<int>(entries.size()) || index == separator) return {};
  // Catches separator lines that do not stand at the recorded index, so that a row of hyphens is
  // never returned as a font name.
  if (entries[index].rfind(u"------", 0) == 0) return {};
  return entries[index];
}

// Order of the result: the current font, recent fonts, document fonts, the line, installed fonts,
// the blank entry. A recent font that is also a document font appears only among the latter.
// Document fonts are compared with their neighbour alone, so the list must arrive with equal names
// side by side.
TaviFontBoxList taviFontBoxList(const char* current, const std::vector<std::string>& recent,
                                const std::vector<std::string>& documentFonts,
                                const std::vector<std::string>& installed, bool addBlank, bool noSystemFonts) {
  TaviFontBoxList list;
  if (current) list.items.push_back(current);
  for (const std::string& name : recent)
    if (std::find(documentFonts.begin(), documentFonts.end(), name) == documentFonts.end()) list.items.push_back(name);
  for (size_t i = 0; i < documentFonts.size(); i++)
    if (i == 0 || documentFonts[i] != documentFonts[i - 1]) list.items.push_back(documentFonts[i]);
  // Taken before the line is appended, so it is the index the line will get. The total below
  // leaves the line out: 2 document fonts, 100 installed ones and a blank give separator 2 and
  // total 103, while the list holds 104 items.
  list.separator = static_cast<int>(list.items.size());
  list.total = static_cast<int>(installed.size()) + list.separator + (addBlank ? 1 : 0);
  if (!noSystemFonts && list.total != 1) list.items.push_back(std::string(71, '-'));
  list.items.insert(list.items.end(), installed.begin(), installed.end());
  if (addBlank) list.items.push_back(" ");
  return list;
}

// Nothing is changed when the name already heads either list. Otherwise its old places are removed
// before it is inserted, so that it is not listed twice.
bool taviMoveFontToTop(std::vector<std::string>* items, std::vector<std::string>* second, const std::string& name,
                       int* separator) {
  if ((!items->empty() && (*items)[0] == name) || (second && !second->empty() && (*second)[0] == name)) return false;
  auto drop = [&](std::vector<std::string>* list) {
    if (list) list->erase(std::remove(list->begin(), list->end(), name), list->end());
  };
  drop(items);
  drop(second);
  items->insert(items->begin(), name);
  // In the second list the first entry keeps its place and the name goes behind it: {X, A, B} with
  // B becomes {X, B, A}. An empty list simply receives the name at index 0.
  if (second) second->insert(second->begin() + std::min<size_t>(1, second->size()), name);
  if (separator) (*separator)++;
  return true;
}

// The new settings are collected in a local copy and stored only at the end, so a refused quality
// leaves the caller's settings untouched. The pages and the selection flag are carried over, as
// the fields do not contain them. Colour is checked before grey, and its code is returned when
// both are bad.
int taviResampleSettingsFromFields(const TaviResampleFields& f, TaviResampleSettings* out) {
  TaviResampleSettings s;
  s.pages = out->pages;
  s.selectedOnly = out->selectedOnly;
  // A treated class's fields; its JPEG quality (quality null: none) must lie in 1-100 when its
  // format is JPEG.
  auto take = [](const TaviResampleClass& c, bool* treat, int32_t* dpi, int32_t* format, int32_t* quality) {
    if (!c.treat) return true;
    // Tested before anything is written for the class. An untreated class has already been
    // accepted above, so a bad quality left in its field does no harm.
    if (quality && c.format == 1 && (c.quality < 1 || c.quality > 100)) return false;
    *treat = true;
    // Both resolutions get the same value; 0 records that no limit was set or that the number was
    // not positive.
    dpi[0] = dpi[1] = c.limit && c.dpi > 0 ? c.dpi : 0;
    *format = c.format;
    if (quality) *quality = c.quality;
    return true;
  };
  if (!take(f.colour, &s.colour, s.colourDpi, &s.colourFormat, &s.colourQuality)) return 573;
  if (!take(f.grey, &s.grey, s.greyDpi, &s.greyFormat, &s.greyQuality)) return 574;
  // The result can be ignored: without a quality pointer the only check that fails cannot apply.
  take(f.mono, &s.mono, s.monoDpi, &s.monoFormat, nullptr);
  // Conversion to grey is kept only when colour images are treated, whatever its own field says.
  s.toGrey = f.colour.treat && f.toGrey ? 1 : 0;
  s.removeHidden = f.removeHidden ? 1 : 0;
  *out = std::move(s);
  return 0;
}

void taviDownsampleInfoFor(const TaviResampleSettings& s, IPDownsampleInfo* info) {
  *info = IPDownsampleInfo{};
  info->perPageProgress = s.selectedOnly ? 1 : 0;
  struct {
    bool treat;
    const int32_t* dpi;
    int32_t format;
    int32_t *threshold, *target, *out;
  } classes[] = {{s.colour, s.colourDpi, s.colourFormat, &info->colourThreshold, &info->colourTarget, &info->colourFormat},
                 {s.grey, s.greyDpi, s.greyFormat, &info->greyThreshold, &info->greyTarget, &info->greyFormat},
                 {s.mono, s.monoDpi, s.monoFormat, &info->monoThreshold, &info->monoTarget, &info->monoFormat}};
  // The table lets the three classes share one rule. A treated class passes on its two resolutions
  // and format; an untreated one gets the largest possible threshold, target 0 and format 0.
  for (auto& c : classes) {
    *c.threshold = c.treat ? c.dpi[0] : INT32_MAX;
    *c.target = c.treat ? c.dpi[1] : 0;
    *c.out = c.treat ? c.format : 0;
  }
  info->toGrey = s.colour && s.toGrey;
  info->crop = s.removeHidden;
  // A quality of 0 or less means none was set, and 75 is used in its place.
  info->colourQuality = s.colourQuality > 0 ? s.colourQuality : 75;
  info->greyQuality = s.greyQuality > 0 ? s.greyQuality : 75;
}

// ---- the page-range dialogs ----

namespace {
// The page number of a range box: the leading decimal integer of a text that passes the number
// test; -1 when it does not.
int rangeNumber(const std::u16string& text) {
  // The text must be shorter than 100 characters and pass the number test before its digits are
  // read. Only the integer part is used, because reading stops at the first character that is not
  // a digit.
  if (text.size() >= 100 || !istrIsNumber(text.c_str())) return -1;
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) i++;
  bool negative = i < text.size() && text[i] == u'-';
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) i++;
  long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 1000000000L; i++) value = value * 10 + (text[i] - u'0');
  // Any minus sign gives -1, so "-5" is reported just like a text that is no number and fails the
  // callers' check for a page of at least 1.
  return negative ? -1 : static_cast<int>(std::min<long>(value, INT_MAX));
}
}  // namespace

// Works with 1-based pages: choice 2 reads the boxes, choice 0 takes the current page, whose index
// is 0-based and hence raised by one, and other choices mean the whole document. The two results
// are written even when the answer is false. An empty document fails, as its range would be 1 to
// 0.
bool taviReadPageRange(int choice, const std::u16string& from, const std::u16string& to, int currentPage,
                       int pageCount, int* first, int* last) {
  int a = 1, b = pageCount;
  if (choice == 2) {
    a = rangeNumber(from);
    b = rangeNumber(to);
  } else if (choice == 0) {
    a = b = currentPage + 1;
  }
  *first = a;
  *last = b;
  return a >= 1 && a <= b && b <= pageCount;
}

// Takes 1-based page numbers and returns 0-based indexes. Even and odd refer to the number the
// user sees: 3 to 6 with restriction 1 picks pages 4 and 6 and returns 3 and 5. The upper end is
// not checked against the document, so the range should have passed taviReadPageRange.
std::vector<int32_t> getPages(int first, int last, int restriction) {
  std::vector<int32_t> pages;
  for (int p = std::max(first, 1); p <= last; p++)
    if (restriction == 0 || (restriction == 1 && p % 2 == 0) || (restriction == 2 && p % 2 == 1)) pages.push_back(p - 1);
  return pages;
}

int taviPageNumberOf(const std::u16string& text) { return rangeNumber(text); }

std::string taviSearchRangeDescription(int choice, const std::string& from, const std::string& to, int restriction) {
  std::string text;
  switch (choice) {
    case 0: text = "selected text only"; break;
    case 1: text = "current story only"; break;
    case 3: text = "all pages in current document"; break;
    case 4: text = "all pages in all documents in portfolio"; break;
    case 5: text = "pages " + from + " - " + to; break;
    default: text = "current page only"; break;
  }
  // The even and odd wording is added only for choices that span pages, for example "Search pages
  // 2 - 9 odd pages only". For the others the restriction is ignored.
  if (choice >= 3 && choice <= 5) {
    if (restriction == 1) text += " even pages only";
    else if (restriction == 2) text += " odd pages only";
  }
  return "Search " + text;
}

bool taviSearchRangeValid(int from, int to, int pageCount) { return from != 0 && to >= from && to <= pageCount; }

// Widths and heights are in points. The order matters, since taviDefaultSizeIndex returns fixed
// positions in this table: 1 for A4 and 6 for US Letter.
const TaviPageSize kTaviPageSizes[kTaviPageSizeCount] = {
    {"A3", 842, 1191},           {"A4", 595, 842},           {"A5", 420, 595},    {"Envelope #10", 296.64f, 684.07f},
    {"Envelope DL", 624.24f, 311.76f}, {"Legal", 612, 1008}, {"US Letter", 612, 792},
};

// An empty box is valid and yields -1, which taviSizeText turns back into an empty text. When
// strict is false, a text that is no number is accepted too and reads as 0. On a false return the
// value is left alone.
bool taviReadSizeText(const std::u16string& text, bool strict, float* value) {
  if (text.empty()) {
    *value = -1;
    return true;
  }
  if (text.size() >= 100 || (strict && !istrIsNumber(text.c_str()))) return false;
  std::string narrow;
  // A character outside ASCII becomes a question mark, at which strtod stops reading.
  for (char16_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  *value = static_cast<float>(strtod(narrow.c_str(), nullptr));
  return true;
}

// The finite test matters because strtod also accepts words such as "inf" and "nan". Both limits
// are allowed values.
bool taviPageSideAllowed(float points) {
  return std::isfinite(points) && points >= kTaviPageSideMin && points <= kTaviPageSideMax;
}

std::string taviSizeText(float value, bool wholeAsInteger) {
  if (value == -1) return std::string();
  char text[64];
  // A value counts as whole within 0.0005, so 595 prints as "595" here and as "595.00" when whole
  // numbers are not wanted.
  if (wholeAsInteger && std::fabs(value - std::round(value)) < 0.0005f)
    snprintf(text, sizeof text, "%d", static_cast<int>(std::round(value)));
  else
    snprintf(text, sizeof text, "%.2f", value);
  return text;
}

int taviDefaultSizeIndex(const std::string& language, const std::string& country) {
  return language == "English" && (country == "United States" || country == "Canada") ? 6 : 1;
}

// ---- the numeric spin control ----

void taviSpinSetRange(TaviSpinRange* range, double minimum, double maximum, double step) {
  range->minimum = minimum;
  range->maximum = maximum;
  range->step = step;
  // A zero step would divide by zero below, so the range is stored but the number of positions
  // stays as it was.
  if (step == 0) return;
  double n = std::fabs((maximum - minimum) / step);
  // The limit is tested while the number is still a double, because converting a huge double to
  // int is undefined. From 0 to 10 in steps of 0.5 there are 20 positions.
  range->positions = n >= 0x7FFF ? 0x7FFF : static_cast<int>(n);
}

// Maps a value to its position in proportion to the range and rounds it: with 0 to 10 and 20
// positions, 2.6 gives 5.2 and so position 5. Values outside go to the nearer end. Equal limits
// would divide by zero, so the current position is returned.
int taviSpinPositionOf(const TaviSpinRange& range, double value, int current) {
  if (range.maximum == range.minimum) return current;
  if (value < range.minimum) return 0;
  if (value > range.maximum) return range.positions;
  return static_cast<int>((value - range.minimum) / (range.maximum - range.minimum) * range.positions + 0.5);
}

namespace {

std::string formatDouble(const char* format, double value) {
  char text[128];
  snprintf(text, sizeof text, format, value);
  return text;
}

// Trailing zeros, then a bare decimal point, off a number that has a decimal point.
void trimZeros(std::string* text, char point) {
  // Without a decimal point the zeros are significant and "100" must stay. Otherwise "2.50"
  // becomes "2.5" and "3.00" becomes "3".
  if (text->find(point) == std::string::npos) return;
  while (!text->empty() && text->back() == '0') text->pop_back();
  if (!text->empty() && text->back() == point) text->pop_back();
}

}  // namespace

// A given format wins over everything else and must contain exactly one conversion for a double.
// With it, or with negative decimals, neither trimming nor the suffix is applied.
std::string taviSpinFormat(double value, int decimals, bool trim, int suffix, char decimalPoint,
                           const std::string& format) {
  if (!format.empty()) return formatDouble(format.c_str(), value);
  if (decimals < 0) return formatDouble("%g", value);
  int places = std::min(decimals, 30);
  // Lets %g decide whether the number needs an exponent: 1234567 with two decimals becomes
  // "1.23e+06". Fixed notation is therefore used only for numbers of moderate size, which fit the
  // buffer even with 30 places.
  bool exponent = formatDouble("%g", value).find('e') != std::string::npos;
  std::string text = formatDouble(exponent ? ("%." + std::to_string(places) + "e").c_str()
                                           : ("%." + std::to_string(places) + "f").c_str(),
                                  value);
  if (trim) {
    if (exponent) {
      size_t e = text.find('e');
      // Only the part before the exponent is trimmed; otherwise the zero of an ending such as
      // "e+10" would be lost.
      std::string mantissa = text.substr(0, e);
      trimZeros(&mantissa, decimalPoint);
      text = mantissa + text.substr(e);
    } else {
      trimZeros(&text, decimalPoint);
    }
  }
  if (suffix == 1) text += "%";
  if (suffix == 2) text += "\xC2\xB0";
  return text;
}

double taviSpinParse(const std::string& text) {
  if (text.empty() || text.size() >= 100 || !kvoIsNumber(text.c_str())) return 0.0;
  return strtod(text.c_str(), nullptr);
}

// Checks only the limit in the direction of the step. Going past it gives the opposite limit when
// wrapping and the limit itself otherwise; the amount of overshoot is dropped.
double taviSpinStep(const TaviSpinRange& range, double value, int delta, bool wrap) {
  double next = value + delta * range.step;
  if (delta < 0) {
    double tolerance = std::max(1e-9, 1e-9 * std::fabs(std::max(next, range.minimum)));
    if (next < range.minimum - tolerance) next = wrap ? range.maximum : range.minimum;
  } else {
    // Allows for rounding errors that build up over repeated steps. Three steps of 0.1 give
    // slightly more than 0.3, and without the tolerance a maximum of 0.3 would already count as
    // passed and wrap to the minimum.
    double tolerance = std::max(1e-9, 1e-9 * std::fabs(std::max(next, range.maximum)));
    if (next > range.maximum + tolerance) next = wrap ? range.minimum : range.maximum;
  }
  return next;
}

// ---- colour buttons ----

void taviFillOrLineSquares(const TaviBox& client, TaviBox* stroke, TaviBox* fill) {
  // Both squares take two thirds of each side, from opposite corners, so they overlap in the
  // middle. In a client of 30 by 30, stroke runs from 0 to 20 and fill from 10 to 30.
  int w = client.right - client.left, h = client.bottom - client.top;
  *stroke = {client.left, client.top, client.left + 2 * w / 3, client.top + 2 * h / 3};
  *fill = {client.right - 2 * w / 3, client.bottom - 2 * h / 3, client.right, client.bottom};
}

void taviOriginCells(const TaviBox& client, TaviBox cells[9]) {
  int w = client.right - client.left;
  const int xs[3] = {client.left, client.left + w / 2 - 4, client.right - 9};
  const int ys[3] = {client.top, client.top + w / 2 - 4, client.bottom - 9};
  for (int row = 0; row < 3; row++)
    for (int col = 0; col < 3; col++) cells[row * 3 + col] = {xs[col], ys[row], xs[col] + 9, ys[row] + 9};
}

// Cells are numbered row by row from 1, leaving 0 free to mean that none was hit. Should cells
// overlap in a small client, the lower number wins.
int taviOriginHit(const TaviBox cells[9], int x, int y) {
  for (int i = 0; i < 9; i++)
    if (cells[i].Contains(x, y)) return i + 1;
  return 0;
}

std::vector<uint32_t> taviColourSwatch(int buttonWidth, int buttonHeight, uint32_t colour, bool noColour, int* w,
                                       int* h) {
  constexpr uint32_t kBorder = 0xC0C0C0, kStroke = 0x000080, kWhite = 0xFFFFFF;
  // The swatch is ten pixels smaller than the button each way but at least one pixel, so the
  // buffer is never empty.
  const int width = std::max(1, buttonWidth - 10), height = std::max(1, buttonHeight - 10);
  *w = width;
  *h = height;
  const uint32_t fill = noColour ? kWhite : (colour & 0xFFFFFF);
  // Everything starts in the border colour and the loop then fills only the inside. A swatch one
  // or two pixels wide or high therefore remains all border.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, kBorder);
  for (int r = 1; r < height - 1; r++) {
    uint32_t* row = &pixels[static_cast<size_t>(r) * width];
    // For no colour, a band of three pixels runs from the upper right to the lower left. At width
    // 10, row 5 has it at 3 to 5.
    for (int x = 1; x < width - 1; x++)
      row[x] = noColour && x >= width - r - 2 && x <= width - r ? kStroke : fill;
  }
  return pixels;
}

int taviPageAfterDeletion(int current, const int32_t* pages, int32_t count, int32_t deleted, int remaining) {
  // t: the 1-based page to show, 0 while the deletions leave the current page where it is.
  int t = 0;
  // Counts only the last deleted entries of the list, walking from its end. With current 5, pages
  // {1, 2, 5} all deleted and 7 pages remaining, t goes 6, 5, 4 and the result is index 3: the
  // page that followed the current one, moved down by three.
  for (int32_t i = count - 1; pages && i >= 0 && i >= count - deleted; i--) {
    const int d = pages[i];
    if (current == d) t = d + 1;
    else if (current == d + 1) t = current;
    else if (current > d + 1) t = t == 0 ? current : t - 1;
  }
  // No page is left to show, which must be settled first because the clamp below needs at least
  // one page.
  if (remaining <= 0) return -1;
  if (t == 0) return std::clamp(current, 0, remaining - 1);
  if (t == 1) return 0;
  if (t == remaining || t - 1 == remaining) return t - 2;
  if (t - 1 > remaining) return remaining - 1;
  return t - 1;
}

// Answers where a page ends up by laying out the old indexes in their new order and looking up its
// place. Moving page 0 behind page 2 gives the order 1, 2, 0, so index 0 becomes 2. The target
// must lie outside the moved run, or an index would be laid out twice.
int taviPageAfterMove(int index, int first, int count, int target, bool before) {
  if (count < 1 || index < 0) return index;
  // The old indexes in their new order, as far as the move reaches.
  const int n = std::max({index + 1, target + 1, first + count});
  std::vector<int> order;
  auto take = [&](int from, int to) {
    for (int i = from; i < to; i++) order.push_back(i);
  };
  auto runAndTarget = [&] {
    if (before) take(first, first + count), take(target, target + 1);
    else take(target, target + 1), take(first, first + count);
  };
  // The two branches differ in which side of the target the gap lies on; each lists the untouched
  // stretches around the run and the target exactly once.
  if (first < target) {
    take(0, first), take(first + count, target), runAndTarget(), take(target + 1, n);
  } else {
    take(0, target), runAndTarget(), take(target + 1, first), take(first + count, n);
  }
  auto at = std::find(order.begin(), order.end(), index);
  return at == order.end() ? index : static_cast<int>(at - order.begin());
}

// Turns a list of pages into single moves that place them together in list order. The indexes in
// each move are valid only at that moment, so the moves must be carried out in sequence. Pages {0,
// 1} to destination 3 give the move 0 after 3 twice, since page 1 has become page 0 by then.
std::vector<TaviPageMove> taviPlanPageMoves(const int32_t* pages, int32_t count, int destination) {
  std::vector<TaviPageMove> moves;
  if (!pages || count <= 0) return moves;
  // Where each listed page lies as the moves go on.
  std::vector<int> at(pages, pages + count);
  int anchor = destination;
  // A page coming from in front of the destination goes behind it and any other goes before it, so
  // the first page lands on the destination's index. Later pages follow the one placed last.
  bool after = pages[0] < destination;
  for (int32_t i = 0; i < count; i++) {
    const int from = at[i];
    // A page already at the anchor needs no move and serves as the anchor for the next one.
    if (from != anchor) {
      moves.push_back({from, anchor, after});
      // The pages still waiting are renumbered before the anchor is, because both steps need the
      // anchor as it was before this move.
      for (int32_t k = i + 1; k < count; k++) at[k] = taviPageAfterMove(at[k], from, 1, anchor, !after);
      anchor = taviPageAfterMove(from, from, 1, anchor, !after);
    }
    after = true;
  }
  return moves;
}

// ---- the character grid ----

namespace {
constexpr int kGridColumns = 5;
constexpr int kGridShown = 15;  // five columns, three rows

// The end is exclusive and falls short of a full window when fewer characters remain. Call this
// after changing first, since the key handling relies on the pair.
void clampVisible(TaviCharGrid* grid) {
  grid->end = std::min(grid->first + kGridShown, grid->count);
}
}  // namespace

int taviCharGridRows(int count) {
  int rows = count / kGridColumns;
  return (rows + 2) / 3 * 3;
}

void taviCharGridReset(TaviCharGrid* grid, int count) {
  grid->count = std::max(count, 0);
  grid->selected = grid->count > 0 ? 0 : -1;
  grid->first = 0;
  clampVisible(grid);
}

// Rows are rounded up to whole pages of three. With 23 characters there are 5 rows, rounded to 6,
// so the last page starts at 15 and shows 15 to 22.
void taviCharGridLastPage(TaviCharGrid* grid) {
  int rows = (grid->count + kGridColumns - 1) / kGridColumns;  // a partial row counts
  rows = (rows + 2) / 3 * 3;
  grid->first = std::max(rows * kGridColumns - kGridShown, 0);
  grid->end = grid->count;
}

void taviCharGridScrollRows(TaviCharGrid* grid, int rows) {
  int lastRows = (grid->count + kGridColumns - 1) / kGridColumns;
  lastRows = (lastRows + 2) / 3 * 3;
  int lastFirst = std::max(lastRows * kGridColumns - kGridShown, 0);
  // Never scrolls beyond the start of the last page: with 23 characters, three rows down from 5
  // would be 20 and is held at 15. The selection is not touched.
  grid->first = std::clamp(grid->first + rows * kGridColumns, 0, lastFirst);
  clampVisible(grid);
}

// Returns false when the key changes nothing in the selection, though the view may have moved to
// bring the selection back. Arrow keys stop at the two ends instead of wrapping.
bool taviCharGridKey(TaviCharGrid* grid, TaviCharGridKey key) {
  if (grid->count <= 0) return false;
  // A grid whose visible range was never set has both ends at 0, which would make any selection
  // look out of view.
  if (grid->first == 0 && grid->end == 0) clampVisible(grid);
  // A selection scrolled out of view is brought back first: its row becomes the first shown.
  if (grid->selected >= 0 && (grid->selected < grid->first || grid->selected >= grid->end)) {
    grid->first = grid->selected / kGridColumns * kGridColumns;
    clampVisible(grid);
  }
  int sel = grid->selected < 0 ? 0 : grid->selected;
  int target = sel;
  switch (key) {
    case kGridLeft: target = sel - 1; break;
    case kGridRight: target = sel + 1; break;
    case kGridUp: target = sel - kGridColumns; break;
    case kGridDown: target = sel + kGridColumns; break;
    case kGridHome:
      grid->selected = 0;
      grid->first = 0;
      clampVisible(grid);
      return true;
    case kGridEnd:
      grid->selected = grid->count - 1;
      taviCharGridLastPage(grid);
      return true;
    case kGridPageUp:
      if (grid->count < kGridShown + 1) return false;
      // With less than a page in front of the selection only the view goes to the top, and the
      // selection stays. Page down treats the end in the same way.
      if (sel - kGridShown >= 0) {
        grid->selected = sel - kGridShown;
        taviCharGridScrollRows(grid, -3);
      } else {
        grid->first = 0;
        clampVisible(grid);
      }
      return true;
    case kGridPageDown:
      if (grid->count < kGridShown + 1) return false;
      if (sel + kGridShown < grid->count) {
        grid->selected = sel + kGridShown;
        taviCharGridScrollRows(grid, 3);
      } else {
        taviCharGridLastPage(grid);
      }
      return true;
  }
  if (target < 0 || target >= grid->count) return false;
  grid->selected = target;
  // One row is enough, because the selection was in view and an arrow key moves it by at most five
  // characters.
  if (target < grid->first) taviCharGridScrollRows(grid, -1);
  else if (target >= grid->end) taviCharGridScrollRows(grid, 1);
  return true;
}

int taviCharGridHit(const TaviCharGrid& grid, int x, int y, int cellWidth, int cellHeight) {
  // Negative coordinates must be refused before dividing, since -3 / 20 is 0 and would hit the
  // first cell.
  if (cellWidth <= 0 || cellHeight <= 0 || x < 0 || y < 0) return -1;
  int column = x / cellWidth, row = y / cellHeight;
  if (column >= kGridColumns || row >= 3) return -1;
  int index = row * kGridColumns + grid.first + column;
  return index < grid.count ? index : -1;
}

// Results are ordered by the characters searched for and then by cell. A repeated search character
// counts once, but a cell whose text contains two different ones is listed twice. The texts are
// fetched once in advance so that mapped runs only once for each cell.
std::vector<int> taviCharSearch(const std::u16string& text, int count,
                                const std::function<std::u16string(int)>& mapped) {
  std::u16string unique;
  for (char16_t c : text)
    if (unique.find(c) == std::u16string::npos) unique.push_back(c);
  std::vector<std::u16string> cells(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; i++) cells[static_cast<size_t>(i)] = mapped(i);
  std::vector<int> found;
  for (char16_t c : unique)
    for (int i = 0; i < count; i++)
      if (cells[static_cast<size_t>(i)].find(c) != std::u16string::npos) found.push_back(i);
  return found;
}

long taviExportValue(const std::string& text, int base) {
  if (text.empty() || text.size() > 8) return -1;
  long value = 0;
  for (char c : text) {
    // The value 99 stands for a character that is no digit and fails the test against the base, as
    // does a letter when the base is 10.
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    if (digit >= base) return -1;
    value = value * base + digit;
  }
  // Borrows the range check of taviCodePointUnits, which rejects 0, surrogates and values above
  // 0x10FFFF. In base 16 "20AC" gives 8364 and "D800" gives -1.
  return taviCodePointUnits(value).empty() ? -1 : value;
}

// Accepts a text of exactly one character, as one unit or as a surrogate pair: D83D DE00 gives
// 0x1F600. An empty or longer text, or half a pair, gives -1.
long taviSingleCodePoint(const std::u16string& text) {
  if (text.size() == 1) return text[0] >= 0xD800 && text[0] <= 0xDFFF ? -1 : text[0];
  if (text.size() == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF)
    return 0x10000 + ((static_cast<long>(text[0]) - 0xD800) << 10) + (text[1] - 0xDC00);
  return -1;
}

std::u16string taviCodePointUnits(long value) {
  if (value < 1 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
  if (value < 0x10000) return std::u16string(1, static_cast<char16_t>(value));
  value -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (value >> 10)), static_cast<char16_t>(0xDC00 + (value & 0x3FF))};
}

// Assigns recognised text to the characters of a line, given one flag for each that says whether
// it is a space. The result has one text per character, and spaces and characters that could not
// be matched stay empty. Three rules are tried in turn, from the whole line to single words.
std::vector<std::u16string> taviPairLineText(const std::vector<bool>& spaces, const std::u16string& text) {
  std::vector<std::u16string> pairs(spaces.size());
  // The read words, each a list of characters.
  std::vector<std::vector<std::u16string>> read(1);
  for (size_t i = 0; i < text.size(); i++) {
    char16_t c = text[i];
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0xA0) {
      if (!read.back().empty()) read.emplace_back();
      continue;
    }
    // A surrogate pair counts as one character and stays in one piece; the index then skips its
    // second half.
    size_t n = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF ? 2 : 1;
    read.back().push_back(text.substr(i, n));
    i += n - 1;
  }
  // The list begins with one empty word and gains another after each gap, so a trailing blank or
  // an empty text leaves one to remove.
  if (read.back().empty()) read.pop_back();
  // The line's words, each a list of char indexes.
  std::vector<std::vector<size_t>> line(1);
  for (size_t i = 0; i < spaces.size(); i++) {
    if (!spaces[i]) line.back().push_back(i);
    else if (!line.back().empty()) line.emplace_back();
  }
  if (line.back().empty()) line.pop_back();
  std::vector<std::u16string> readChars;
  std::vector<size_t> lineChars;
  for (const auto& w : read) readChars.insert(readChars.end(), w.begin(), w.end());
  for (const auto& w : line) lineChars.insert(lineChars.end(), w.begin(), w.end());
  // Equal numbers of visible characters are matched one to one, even when the word gaps were read
  // differently.
  if (readChars.size() == lineChars.size()) {
    for (size_t k = 0; k < lineChars.size(); k++) pairs[lineChars[k]] = readChars[k];
    return pairs;
  }
  auto pairWord = [&](size_t lineWord, size_t readWord) {
    for (size_t k = 0; k < line[lineWord].size(); k++) pairs[line[lineWord][k]] = read[readWord][k];
  };
  // With equal word counts, only words of equal length are paired, so one misread word does not
  // shift its neighbours.
  if (read.size() == line.size()) {
    for (size_t w = 0; w < line.size(); w++)
      if (read[w].size() == line[w].size()) pairWord(w, w);
    return pairs;
  }
  // A gap missed or read in more: the words agree from either end up to the first that does not.
  size_t front = 0;
  while (front < line.size() && front < read.size() && line[front].size() == read[front].size()) pairWord(front, front), front++;
  // Stops at the words paired from the front, so none is paired twice. With line words of 2, 3 and
  // 4 characters read as 2 and 6, only the first is matched.
  for (size_t l = line.size(), r = read.size(); l > front && r > front && line[l - 1].size() == read[r - 1].size(); l--, r--)
    pairWord(l - 1, r - 1);
  return pairs;
}

// ---- progress and find and replace ----

int taviProgressBarPosition(int low, int high, int percent) {
  return static_cast<int>(static_cast<float>(high - low) * (static_cast<float>(percent) / 100.0f) + 0.5f);
}

// Knows three escapes: a doubled backslash, \r and \n. Any other backslash, including one at the
// end, is kept as typed. Since a doubled backslash is consumed as a pair, a letter n after it
// stays a plain n.
std::u16string taviReplaceUnescape(const std::u16string& in) {
  std::u16string out;
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] == u'\\' && i + 1 < in.size()) {
      char16_t next = in[i + 1];
      if (next == u'\\' || next == u'r' || next == u'n') {
        out += next == u'\\' ? u'\\' : next == u'r' ? u'\r' : u'\n';
        i++;
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

// ---- batch saves of long page runs ----

std::string taviBatchSaveName(const std::string& path) {
  if (path.empty()) return std::string();
  char name[KVO_PATH_SIZE];
  std::string from = path;
  // Bounded: part numbers are at most nine digits, and a folder of that many parts is absurd.
  for (int tries = 0; tries < 10000; tries++) {
    // A non-zero result means that no further name could be formed. The error is cleared because
    // the empty name already tells the caller.
    if (kvoNextSplitName(name, from.c_str(), sizeof name)) {
      kvoClearError();
      return std::string();
    }
    if (!kvoFileExists(name)) return name;
    // The occupied name becomes the start for the next try, so the part number goes up with each
    // round.
    from = name;
  }
  return std::string();
}

// ---- owner-drawn form-field and bitmap buttons ----

uint32_t taviDarkenColour(uint32_t colour) {
  uint32_t out = 0;
  // Treats the three colour bytes alike, so the order of red and blue does not matter: 200 becomes
  // 140 in any of them. Bits above the lower 24 are dropped.
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t c = (colour >> shift) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(c * 0.7)) << shift;
  }
  return out;
}

int taviZoomedItemHeight(int height, double zoom) { return static_cast<int>(std::lround(height * zoom)); }

int taviCheckMarkStyle(bool isCheckBox, char16_t character) {
  switch (character) {
    case u'4': return 1;
    case u'l': return 2;
    case u'8': return 3;
    case u'u': return 4;
    case u'n': return 5;
    case u'H': return 6;
    // Any other character falls back to the usual mark of the field's type, 1 for a check box and
    // 2 otherwise.
    default: return isCheckBox ? 1 : 2;
  }
}

int taviCheckMarkSize(int width, int height, bool check) {
  int side = std::min(width, height);
  // Measured on the shorter side so that the mark fits both ways. A field of 20 by 14 gives a
  // check of 11 and any other mark 8; the result is at least 1, even for an empty field.
  int size = static_cast<int>(std::lround(side * (check ? 0.8 : 0.6)));
  return size < 1 ? 1 : size;
}

std::vector<TaviPointF> taviCheckOutline(double left, double top, int size) {
  // Corner points as fractions of the size, measured from the upper left with y growing downwards.
  static const double kOutline[6][2] = {{0, 0.582}, {0.161, 0.418}, {0.329, 0.648}, {0.859, 0}, {1.0, 0.172}, {0.329, 1.0}};
  std::vector<TaviPointF> out;
  for (const auto& p : kOutline) out.push_back({left + p[0] * size, top + p[1] * size});
  return out;
}

std::vector<TaviPointF> taviStarOutline(double cx, double cy, double r) {
  std::vector<TaviPointF> out;
  for (int i = 0; i < 10; i++) {
    // Alternates between the tips at the full radius and the notches at 0.4 of it, 36 degrees
    // apart. As the cosine is subtracted from cy, point 0 lies straight above the centre.
    double radius = i % 2 ? 0.4 * r : r;
    double angle = i * 36.0 * M_PI / 180.0;
    out.push_back({cx + radius * std::sin(angle), cy - radius * std::cos(angle)});
  }
  return out;
}

uint32_t taviIdleIconPixel(uint32_t colour, int kind) {
  colour &= 0xFFFFFF;
  // Black is returned unchanged for both kinds. Otherwise kind -2 gives a grey weighted by
  // brightness, and other kinds take a quarter off each component, so 200 becomes 150.
  if (colour == 0) return 0;
  double r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
  if (kind == -2) {
    uint32_t grey = static_cast<uint32_t>(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
    if (grey > 255) grey = 255;
    return grey | grey << 8 | grey << 16;
  }
  auto less = [](double c) { return static_cast<uint32_t>(c - 0.25 * c); };
  return less(r) | less(g) << 8 | less(b) << 16;
}

// ---- the Preferences sheet ----

int prefsZoomItemOfView(int kind, float zoom) {
  // Only view kind 2 depends on the zoom and goes on below; the other known kinds have an item of
  // their own and unknown ones give 0.
  switch (kind) {
    case 1: return 2;
    case 5: return 3;
    case 4: return 4;
    case 2: break;
    default: return 0;
  }
  const long p = std::lround(static_cast<double>(zoom) * 100.0);
  if (p == 0) return 0;
  // Exactly 100 percent has its own item and must be caught before the bands, where it would give
  // 8.
  if (p == 100) return 1;
  struct Band {
    long last;
    int item;
  };
  // Each band holds the highest percentage that still counts for its item, in rising order: 60
  // percent passes 37 and stops at 63, giving item 6.
  static const Band kBands[] = {{37, 5}, {63, 6}, {87, 7}, {112, 8}, {137, 9}, {175, 10},
                                {300, 11}, {600, 12}, {1200, 13}, {2000, 14}, {2800, 15}};
  for (const Band& band : kBands)
    if (p <= band.last) return band.item;
  return 17;
}

void prefsViewOfZoomItem(int item, int* kind, float* zoom) {
  static const float kPercent[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 2, 4, 8, 16, 24, 32, 64};
  *zoom = 0;
  switch (item) {
    case 1: *kind = 2, *zoom = 1.0f; return;
    case 2: *kind = 1; return;
    case 3: *kind = 5; return;
    case 4: *kind = 4; return;
    default: *kind = 2; break;
  }
  // Items 5 to 17 index the table of zoom factors, so item 10 gives 1.5. Any other item that
  // reaches this point keeps kind 2 with zoom 0.
  if (item >= 5 && item <= 17) *zoom = kPercent[item - 5];
}

int prefsLeadingNumber(const std::string& text, size_t limit) {
  // The limit is applied before blanks are skipped, so they use it up: two blanks and "42" with
  // limit 3 give 4. A sign or any other leading character gives 0.
  std::string head = text.substr(0, limit);
  size_t at = head.find_first_not_of(" \t");
  if (at == std::string::npos || !isdigit(static_cast<unsigned char>(head[at]))) return 0;
  long value = 0;
  for (; at < head.size() && isdigit(static_cast<unsigned char>(head[at])); at++) {
    value = value * 10 + (head[at] - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

std::string spellDictionaryPackage(const std::string& code) {
  std::string lower;
  for (char c : code) lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
  // Portuguese has one package for each country; every other language one for all.
  if (lower == "pt_br" || lower == "pt_pt") return "aspell-" + lower.replace(2, 1, "-");
  // Without an underscore the whole code is used. "en_US" gives "aspell-en", while "pt_BR" has
  // already returned as "aspell-pt-br".
  return "aspell-" + lower.substr(0, lower.find('_'));
}

bool fontExamplePath(char* out, size_t size, const char* folder, const char* family, const char* style) {
  if (!out || size == 0) return false;
  const std::string path = std::string(folder ? folder : "") + "/font-example/" + kvoFontFileComponent(family) + "-" +
                           kvoFontFileComponent(style) + ".bmp";
  // The extra one is for the terminating zero. A path that does not fit is refused rather than
  // cut, and the buffer is left as an empty string.
  if (path.size() + 1 > size) {
    out[0] = 0;
    return false;
  }
  memcpy(out, path.c_str(), path.size() + 1);
  return true;
}

// ---- font problems ----

namespace {
bool fontShows(IPFont* font, uint32_t c) {
  const bool shows = ipFontCheckChar(font, c, nullptr, nullptr, 0) == 0;
  // A missing character is an ordinary answer here, so the error the check may have left behind is
  // cleared.
  kvoClearError();
  return shows;
}
}  // namespace

// Walks a list ended by 0 and returns the first character the font cannot show, or 0 when there is
// none or when the font or the list is null. Blanks are not tested.
uint32_t taviFirstUnshownChar(IPFont* font, const uint16_t* needed) {
  for (const uint16_t* c = needed; font && c && *c; c++) {
    if (*c == 32 || fontShows(font, *c)) continue;
    const char* expansion = getLigatureExpansion(*c);
    bool whole = expansion && *expansion;
    // A ligature missing from the font still passes when each letter of its expansion can be
    // shown, as the letters can stand in for it. A character without an expansion fails at once.
    for (const char* e = expansion; whole && *e; e++) whole = fontShows(font, static_cast<unsigned char>(*e));
    if (!whole) return *c;
  }
  return 0;
}
