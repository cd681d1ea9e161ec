// What the shared small controls decide, kept apart from their windows so that it can be
// checked without a display: the tip window's line breaking and layout, the colours of list
// rows and cells, the colour numbers of the visual manager, the toolbar's colour memory and
// the font list's entries. The controls themselves (ListCtrls, StyledBases) draw what these
// answer. GUI-free.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- the tip window ----

// The text with line breaks put in: a text of 30 characters or fewer is kept; otherwise, once
// more than 30 characters of a line have been counted, the next blank or control character
// becomes a line feed. A line feed starts the count again; a backspace at the start of the text
// or after a control character marks its line as never broken.
std::u16string taviWrapTipText(const std::u16string& text);
// The lines the tip draws: tabs become five blanks, a leading backspace is dropped, and a line
// wider than maxWidth (as measured) is broken at its last blank that keeps it within maxWidth
// (a line without one stays whole).
std::vector<std::u16string> taviTipLines(const std::u16string& text, int maxWidth,
                                         const std::function<int(const std::u16string&)>& width);

// When a tip request starts the delay: no tip shown, an item other than the one shown (or the
// anonymous item -1), at a point other than the last request's.
struct TaviTipState {
  int delay = 1000;
  int lastX = 0, lastY = 0;
  bool shown = false;
  int pendingItem = -1;
  int shownItem = -1;
  // A request at a screen point: true when the delay (re)starts for it.
  bool Request(int item, int x, int y);
  // The delay ran out: true when the tip is to be shown now (the pending item becomes shown).
  bool Elapsed();
  // The tip is hidden: true when it was shown.
  bool Hide();
};

// ---- the view's field and image tips ----

// What a text field's tip tells: its ID and the style keys of its dictionary ("CalloutName",
// "Description"; the names "ReflowMode", "Align", "Control", "EditType", read only when
// "ReflowMode" is there; "Repeatable").
struct TaviFieldTip {
  int id = 0;
  std::string calloutName, description;
  bool hasReflow = false;
  std::string reflow, align, control, lines;  // "" when absent
  int repeatable = 0;
};
// The tip's text, entries ended by "\n" (tooltip) or ", " (status bar): "Field %02d: %s" with
// the callout name (*isField true), or "Para %d" for the callout name "TRANSEG"; then "Reflow  :
// ", "Align   : ", "Control : ", "Lines   : " with the names present, "Repeatable", and the
// description (unended) when not empty.
std::string taviFieldTipText(const TaviFieldTip& tip, bool tooltip, bool* isField);
// One attribute of a named image's tip: its display name and value (none: "None").
struct TaviImageTipRow {
  std::string name, value;
  bool hasValue = false;
};
// "\b%s: %s" and the separator for every row with a name; "" without rows or a name.
std::string taviImageTipText(const std::string& imageName, const std::vector<TaviImageTipRow>& rows, bool tooltip);
// A tip as the status bar shows it: every double space made one (field) or the backspaces
// taken out (image).
std::string taviTipStatusText(const std::string& text, bool field);

// ---- list colours ----

struct TaviRowColour {
  int row = 0;
  uint32_t text = 0, background = 0xFFFFFF;  // 0xBBGGRR, as the window controls take them
};
struct TaviCellColour {
  int row = 0, column = -1;  // -1: every column
  uint32_t text = 0, background = 0xFFFFFF;
};
// Sets or replaces the row's entry (white background).
void taviSetRowTextColour(std::vector<TaviRowColour>* rows, int row, uint32_t text);
// The colours of a row: its entry's, else the defaults.
TaviRowColour taviRowColours(const std::vector<TaviRowColour>& rows, int row, uint32_t text, uint32_t background);
// A cell's colours: black on white, replaced by every entry of its row whose column is the
// cell's or -1, the last one winning.
TaviCellColour taviCellColours(const std::vector<TaviCellColour>& cells, int row, int column);
// The identity of a list cell's tip: row * 1024 + column (10 bits) + 1.
int taviCellTipId(int row, int column);
// The text a cell's tip shows: none in the no-tip column, the other column's in a redirected
// one; cut to 79 characters. cellText answers a cell's text.
std::u16string taviCellTipText(int row, int column, int noTipColumn, int redirectFrom, int redirectTo,
                               const std::function<std::u16string(int, int)>& cellText);

// ---- the visual manager's colours ----

// The system colour a colour number names (1 desktop, 2 and 29 caption, 3 and 17 grey text, 4
// and 5 the manager's background, 8 and 18 text, 13 highlight, 14 highlight text, 15 button
// face, 16 shadow, 20 button highlight, 21 dark shadow, 22 light), as the number the shared
// pairs answer with; -1 for a number it does not know.
int taviVisualColourSlot(int number);

// ---- the toolbar's current colours ----

// The fill and stroke the colour buttons show: the first update always goes through, later ones
// only when a component moved by 0.0005 or more. A red of -1 means none.
struct TaviColourMemory {
  float last[6] = {0, 0, 0, 0, 0, 0};
  bool first = true;
  // True when the buttons are to be updated with these values.
  bool Update(const float rgb[6]);
};

// ---- the font list ----

// The entries of a font list: the current-font entry (when given), the document's fonts, the
// separator, then the installed fonts.
struct TaviFontEntries {
  std::vector<std::u16string> entries;
  int separator = -1;      // index of the separator, -1 without
  bool hasCurrent = false;
  // Which entry a name selects: the first for an empty name or "EditControl"; with document
  // fonts the entry whose text is the name, else the one whose display name is; -1 none.
  int FindByName(const std::u16string& name, const std::function<std::u16string(const std::u16string&)>& display) const;
  // The entry whose text is exactly the name (the first for an empty name or "EditControl");
  // -1 none or an empty list.
  int FindExact(const std::u16string& name) const;
  // The font name an entry stands for: empty for the separator (and out of range).
  std::u16string NameAt(int index) const;
};
// The separator's text: 71 dashes.
std::u16string taviFontSeparator();

// ---- the text format bar's font-name box ----

// What the box lists (UTF-8): the current name when given; the document's recently added names
// in their order (newest last), passing over names of the document's fonts; the document's
// fonts, a name equal to the one before passed over (subset prefixes already removed by the
// caller unless raw names are wanted). The separator index is the index after them. With
// addBlank the total is the installed count plus the separator index plus 1, else the
// installed count plus the separator index; unless system fonts are off or the total is 1 a
// separator of 71 dashes follows; then the installed fonts, and with addBlank a final " ".
struct TaviFontBoxList {
  std::vector<std::string> items;
  int separator = 0;
  int total = 0;
};
TaviFontBoxList taviFontBoxList(const char* current, const std::vector<std::string>& recent,
                                const std::vector<std::string>& documentFonts,
                                const std::vector<std::string>& installed, bool addBlank, bool noSystemFonts);
// Moves a font name to the top of the box's items and to the second place of a second box's
// (may be null): nothing when it already heads either; otherwise its entries are removed from
// both and it is inserted, and the separator index grows by one. Whether it moved.
bool taviMoveFontToTop(std::vector<std::string>* items, std::vector<std::string>* second, const std::string& name,
                       int* separator);

// ---- the resample dialog ----

// What the resample dialog's controls hold, per image class (colour, grey, monochrome): whether
// the class is treated, whether its resolution is limited and to what, its format list index
// (colour and grey: 0 unchanged, 1 JPEG, 2 ZIP; monochrome: 0 unchanged, 1 CCITT Group 3,
// 2 CCITT Group 4) and the JPEG quality (colour and grey).
struct TaviResampleClass {
  bool treat = true;
  bool limit = true;
  int dpi = 72;
  int format = 0;
  int quality = 75;
};
struct TaviResampleFields {
  TaviResampleClass colour, grey, mono;
  bool toGrey = false;        // colour images become greyscale
  bool removeHidden = false;  // image data hidden by clipping goes
};
// The settings record the dialog hands to the view. A class not treated keeps its fields 0 and
// its flag off; a class without a limit has both resolution fields 0 (no limit).
struct TaviResampleSettings {
  std::vector<int32_t> pages;  // 0-based; empty when only the selected images are treated
  int32_t selectedOnly = 0;
  int32_t colourDpi[2] = {0, 0};
  int32_t colourFormat = 0;
  int32_t greyDpi[2] = {0, 0};
  int32_t greyFormat = 0;
  int32_t monoDpi[2] = {0, 0};
  int32_t monoFormat = 0;
  int32_t toGrey = 0;
  int32_t removeHidden = 0;
  int32_t reserved = 0;
  int32_t colourQuality = 0;
  int32_t greyQuality = 0;
  bool colour = false, grey = false, mono = false;  // the classes treated
};
// Fills the record's image part from the fields: 0, or the string id of the refusal (573 the
// colour, 574 the greyscale JPEG quality outside 1-100 with that class's format JPEG).
int taviResampleSettingsFromFields(const TaviResampleFields& fields, TaviResampleSettings* out);
// The engine's downsampling settings of the record: a class's resolution field is both its
// threshold and its target; a class not treated gets a threshold no image passes (its images
// are left alone); "remove hidden data" crops; with the selected images each image is a whole
// progress step, else a page is.
struct IPDownsampleInfo;
void taviDownsampleInfoFor(const TaviResampleSettings& settings, IPDownsampleInfo* info);

// ---- the page-range dialogs ----

// The range a page-range dialog's controls give: choice 0 the current page (0-based
// currentPage), 1 all pages, 2 from the first to the second text (page numbers: the leading
// decimal integer of a text that passes the number test). First and last come out 1-based;
// false (the caller shows "Please enter a valid page range") unless 1 <= first <= last <=
// pageCount.
bool taviReadPageRange(int choice, const std::u16string& from, const std::u16string& to, int currentPage,
                       int pageCount, int* first, int* last);
// The 0-based pages of first..last (1-based) that the restriction keeps: 0 every page, 1 the
// even page numbers, 2 the odd ones; in order.
std::vector<int32_t> getPages(int first, int last, int restriction);

// A page number typed into a page box: the leading decimal integer of a text that passes
// the number test; -1 when it does not.
int taviPageNumberOf(const std::u16string& text);
// The description of a search range (the "Search Range" dialog's answer): choice 0 selected
// text, 1 current story, 2 current page, 3 all pages, 4 all documents of the portfolio, 5
// pages from-to (the texts as typed); restriction 1 even, 2 odd pages for choices 3 to 5.
// "Search pages 2 - 5 odd pages only".
std::string taviSearchRangeDescription(int choice, const std::string& from, const std::string& to, int restriction);
// A from-to search range is one when from is not 0, to >= from and to <= pageCount.
bool taviSearchRangeValid(int from, int to, int pageCount);

// ---- page sizes of the page dialogs ----

// The standard page sizes (points, as stored: "Envelope DL" is wider than tall).
struct TaviPageSize {
  const char* name;
  float width, height;
};
constexpr int kTaviPageSizeCount = 7;
extern const TaviPageSize kTaviPageSizes[kTaviPageSizeCount];
// The sizes a page may be given, in points: smaller is no page, larger is past what a PDF
// page holds.
constexpr float kTaviPageSideMin = 3.0f, kTaviPageSideMax = 14400.0f;
// A width or height text: -1 when empty; else its leading decimal number. Strict: false when
// the text fails the number test (the caller names the box).
bool taviReadSizeText(const std::u16string& text, bool strict, float* value);
// Whether a side in points is one a page may have (3 to 14,400 points, a number).
bool taviPageSideAllowed(float points);
// A size as the width and height boxes show it: "%.2f", or with wholeAsInteger "%d" within
// 0.0005 of a whole number; -1 shows as an empty box.
std::string taviSizeText(float value, bool wholeAsInteger);
// The size list's default from the locale: US Letter (6) for English in the United States or
// Canada, else A4 (1).
int taviDefaultSizeIndex(const std::string& language, const std::string& country);

// ---- the numeric spin control ----

// The range of a spin control over decimal values and the integer positions it maps onto.
struct TaviSpinRange {
  double minimum = 0, maximum = 100, step = 1;
  int positions = 100;  // |(maximum - minimum) / step|, at most 0x7FFF
};
// Stores the range; with a step other than 0 the positions become |(maximum - minimum) / step|
// truncated and held to 0x7FFF (a step of 0 keeps them).
void taviSpinSetRange(TaviSpinRange* range, double minimum, double maximum, double step);
// The position of a value: 0 below the minimum, the positions above the maximum, else the
// nearest position; current when the range is empty.
int taviSpinPositionOf(const TaviSpinRange& range, double value, int current);
// The text of a value: decimals -1 gives "%g"; otherwise fixed (exponent form where "%g"
// would use one) with that many decimals, trailing zeros and a bare decimal point trimmed when
// trim is set, then the suffix (0 none, 1 "%", 2 the degree sign). A non-empty format is used
// instead of all that. decimalPoint is the locale's.
std::string taviSpinFormat(double value, int decimals, bool trim, int suffix, char decimalPoint,
                           const std::string& format = std::string());
// A buddy's text as a value: a number (the number test) up to 100 bytes, anything else 0.
double taviSpinParse(const std::string& text);
// The value after an arrow click of delta steps: past a bound (beyond a tolerance of 1e-9,
// relative for large values) it becomes that bound, or the other one with wrapping.
double taviSpinStep(const TaviSpinRange& range, double value, int delta, bool wrap);

// ---- colour buttons ----

struct TaviBox {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool Empty() const { return right <= left || bottom <= top; }
};
// The two squares of a fill-and-stroke preview of a client box: the stroke square upper left,
// the fill square lower right, each two thirds of the width and height.
void taviFillOrLineSquares(const TaviBox& client, TaviBox* stroke, TaviBox* fill);
// The nine 9 x 9 anchor cells of an origin button of a client box, row-major from the top
// left: outer rows and columns on the edges, the middle ones centred.
void taviOriginCells(const TaviBox& client, TaviBox cells[9]);
// The cell (1..9) under a point, 0 in a gap.
int taviOriginHit(const TaviBox cells[9], int x, int y);
// The swatch of a colour button of buttonWidth x buttonHeight pixels: the button less 5 pixels
// on every side (w x h, at least 1 x 1), top-down rows of 0x00BBGGRR pixels (red in the low
// byte). A light grey 0xC0C0C0 border around the colour, or with noColour around white crossed
// by a three-pixel dark red (128, 0, 0) stroke from the top right towards the bottom left.
std::vector<uint32_t> taviColourSwatch(int buttonWidth, int buttonHeight, uint32_t colour, bool noColour, int* w,
                                       int* h);

// The 0-based page to show after the last `deleted` of the listed pages (ascending, 0-based)
// were deleted, from the last back, while page current was shown, leaving `remaining` pages:
// the page that followed a deleted current page (the one before it when that was the second
// to last, the new last page when it was the last), else the current page where it now lies.
int taviPageAfterDeletion(int current, const int32_t* pages, int32_t count, int32_t deleted, int remaining);
// Where page index lies once pages first..first+count-1 moved before (or after) page target,
// as ipDocMovePages moves them.
int taviPageAfterMove(int index, int first, int count, int target, bool before);
// One page moved to just before (or after) page target, as ipDocMovePages moves it.
struct TaviPageMove {
  int from, target;
  bool after;
};
// The one-page moves that bring the listed pages (0-based, in that order) to page destination:
// the first before it (after it when it moves towards the end), each next one just after the
// one moved before it; a page already in its place is not moved.
std::vector<TaviPageMove> taviPlanPageMoves(const int32_t* pages, int32_t count, int destination);

// ---- the character grid ----

// Five columns and three rows of glyph cells over a list of characters: the selected cell
// (-1 none), the first visible cell (a multiple of 5) and the end of the visible range (first
// + 15 clamped to the count; first and end both 0: the next paint works it out).
struct TaviCharGrid {
  int count = 0;
  int selected = -1;
  int first = 0;
  int end = 0;
};
// The scroll bar's row range for a count: count / 5 raised to a multiple of 3 (0: no bar).
int taviCharGridRows(int count);
// Fresh content: the first cell selected (none for no characters), the top shown.
void taviCharGridReset(TaviCharGrid* grid, int count);
// Shows the last page: the rows holding characters raised to a multiple of 3, the first
// visible cell three rows before their end (never before 0), the range ending at the count.
void taviCharGridLastPage(TaviCharGrid* grid);
// Scrolls by rows (negative: up), kept between the top and the last page.
void taviCharGridScrollRows(TaviCharGrid* grid, int rows);
// Keys of the grid (the toolkit's key codes are mapped by the caller): moves the selection
// and scrolls; true when anything changed.
enum TaviCharGridKey { kGridLeft, kGridRight, kGridUp, kGridDown, kGridHome, kGridEnd, kGridPageUp, kGridPageDown };
bool taviCharGridKey(TaviCharGrid* grid, TaviCharGridKey key);
// The cell under a point of a grid whose cells are cellWidth x cellHeight: its index, or -1
// past the last character.
int taviCharGridHit(const TaviCharGrid& grid, int x, int y, int cellWidth, int cellHeight);
// The search of the character palette: the search text's repeated characters dropped (first
// occurrences kept), then for each search character in order every cell (in order) whose
// mapped characters hold it; a cell mapped to two of them is listed twice. mapped(i) gives
// cell i's mapped characters.
std::vector<int> taviCharSearch(const std::u16string& text, int count,
                                const std::function<std::u16string(int)>& mapped);
// A typed export value of the glyph remapping dialog: decimal (base 10), octal (8) or
// hexadecimal (16) digits only, naming a character (1 to 0x10FFFF, no surrogate); -1 for an
// empty text, another character, 0, a surrogate or a value past 0x10FFFF.
long taviExportValue(const std::string& text, int base);
// The one character of a UTF-16 text (a single unit or a surrogate pair), or -1.
long taviSingleCodePoint(const std::u16string& text);
// The UTF-16 units of a character (1 to 0x10FFFF, no surrogate); empty for anything else.
std::u16string taviCodePointUnits(long value);
// The text read from the image of one text line paired with the line's drawn chars in order
// (spaces[i]: char i is a word gap). The read text's blanks (space, tab, line ends, no-break
// space) part its words, and a surrogate pair is one character. When the line's non-space chars
// and the text's characters are as many, they pair one for one; else, when both hold as many
// words, the words of equal length pair one for one and the others not at all; else (a gap
// missed or one read in more) the words pair from either end inwards while their lengths
// agree. Entry i is the character read for char i (UTF-16 units), empty for a gap or a char
// left unpaired (for the user to review: a ligature read as its letters, a missed glyph).
std::vector<std::u16string> taviPairLineText(const std::vector<bool>& spaces, const std::u16string& text);

// ---- progress and find and replace ----
// The progress bar's place for percent of the range low..high: (high - low) x percent / 100
// in single precision, plus 0.5, truncated.
int taviProgressBarPosition(int low, int high, int percent);
// A replacement text as typed: a backslash followed by a backslash, r or n becomes one
// backslash, a carriage return or a line feed; any other backslash stays.
std::u16string taviReplaceUnescape(const std::u16string& text);

// ---- batch saves of long page runs ----
// The file a long run over the document at path saves its batches to: the next part name
// (kvoNextSplitName: "<folder>/<base>-NN.pdf"), passing over names that already exist so that
// no other file is overwritten. "" when the document has no path or the name does not fit.
std::string taviBatchSaveName(const std::string& path);

// ---- owner-drawn form-field and bitmap buttons ----
// A pressed button's colour (0xBBGGRR): each of red, green and blue times 0.7, rounded half
// away from zero (255 gives 179).
uint32_t taviDarkenColour(uint32_t colour);
// A list item's height at the view's zoom: height x zoom rounded half away from zero.
int taviZoomedItemHeight(int height, double zoom);
// The check mark of a check box or radio button from the field's check character: "4" 1 check,
// "l" 2 circle, "8" 3 cross, "u" 4 diamond, "n" 5 square, "H" 6 star; any other character the
// check for a check box and the circle for a radio button.
int taviCheckMarkStyle(bool isCheckBox, char16_t character);
// The side of a check mark in a box of w x h pixels: 0.8 (check) or 0.6 (other marks) of the
// smaller side, rounded, at least 1.
int taviCheckMarkSize(int width, int height, bool check);
struct TaviPointF {
  double x = 0, y = 0;
};
// The check mark's outline scaled to a square of the size at (left, top).
std::vector<TaviPointF> taviCheckOutline(double left, double top, int size);
// The ten corners of a star centred at (cx, cy): outer radius r, inner 0.4 r, at 36-degree
// steps from the top.
std::vector<TaviPointF> taviStarOutline(double cx, double cy, double r);
// The idle copies of a button's icon (0xBBGGRR pixels; black stays black): kind -2 the grey of
// its luminance 0.299 R + 0.587 G + 0.114 B, kind -3 each channel less a quarter.
uint32_t taviIdleIconPixel(uint32_t colour, int kind);

// ---- the Preferences sheet ----
// The zoom list item of the Loading page for a destination kind (1 Fit, 2 XYZ, 4 FitBH,
// 5 FitH) and XYZ zoom: 0 "Default", 1 "Actual Size", 2 "Fit Page", 3 "Fit Width",
// 4 "Fit Visible", 5 "25%" ... 17 "6400%".
int prefsZoomItemOfView(int kind, float zoom);
// The destination of a zoom list item: the kind and the XYZ zoom (0 keeps the reader's).
void prefsViewOfZoomItem(int item, int* kind, float* zoom);
// The leading whole number of a text (blanks first skipped, at most limit characters read);
// 0 when it holds none.
int prefsLeadingNumber(const std::string& text, size_t limit);
// The Debian package that holds the spelling dictionary of a language code ("cy" gives
// "aspell-cy", "en_GB" "aspell-en", "pt_BR" "aspell-pt-br").
std::string spellDictionaryPackage(const std::string& code);

// The example file of a family and style under the folder: "FOLDER/font-example/FAMILY-STYLE.bmp",
// each name one file-name component (a path separator, a control byte or a leading dot
// becomes "_"). False when it does not fit in size bytes.
bool fontExamplePath(char* out, size_t size, const char* folder, const char* family, const char* style);

// ---- font problems ----

struct IPFont;
// The first character of the needed text (zero-terminated; spaces aside) that the font cannot
// show, a ligature passing when the font shows every letter of its expansion; 0 when it shows
// them all (the test of a substitute in the font problems dialog).
uint32_t taviFirstUnshownChar(IPFont* font, const uint16_t* needed);
