// The character grid (see InsertCharWnd.h).
#include "windows/source/tavi/InsertCharWnd.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/control.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoInputMap.h"
#include "ipd/ipfont.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipglyph.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "rip/rip.h"
#include "windows/source/tavi/InsertCharDialog.h"
#include "windows/source/tavi/StyledBases.h"

namespace {

// Draws the glyphs of borrowed fonts in a fixed grid of cells and turns keys, mouse and scroll
// events into changes of one shared grid state. New content comes in through setIPVFontandPage,
// whose closing Layout call works out the glyph scale that OnPaint draws with. Input handlers
// change the grid first, then bring the scroll bar into line and repaint. Painting, the labels and
// the remapping all ask getMappedIchar what a cell stands for. The chars and failed lists run in
// parallel, so one index must be valid in both.
constexpr int kColumns = 5;
constexpr int kRows = 3;
// Marker colours of a cell's mapping state.
constexpr int32_t kSeveral = 0xBABABA;    // the code stands for several characters
constexpr int32_t kFontOnly = 0xEBFFEB;   // remap mode: the font's own character
constexpr int32_t kMapped = 0xFFD100;     // the input map's character (the palette: any one)
constexpr int32_t kUnnamed = 0xDD9393;    // no Unicode name, or the reading failed

// Splits 0xRRGGBB by shifting: 0xFFD100 gives red 255, green 209, blue 0.
wxColour rgb(int32_t c) { return wxColour((c >> 16) & 255, (c >> 8) & 255, c & 255); }

// A character without a name comes back as an empty string, which OnPaint tests to choose the
// kUnnamed marker.
std::string unicodeName(char16_t c) {
  const char* name = icharName(c);
  return name ? name : "";
}

}  // namespace

CInsertCharWnd::CInsertCharWnd(InsertCharDialog* owner) : owner_(owner) {}

bool CInsertCharWnd::Create(wxWindow* parent, const wxRect& rect) {
  // wxWANTS_CHARS sends arrows, Tab and Enter to this window; without it the dialog's keyboard
  // navigation would take them before OnKeyDown.
  if (!wxWindow::Create(parent, 1175, rect.GetPosition(), rect.GetSize(),
                        wxVSCROLL | wxWANTS_CHARS | wxBORDER_NONE, "CInsertCharWnd"))
    return false;
  // wxAutoBufferedPaintDC in OnPaint requires this style; it also stops the background being
  // erased before each paint, which would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetName("Characters");
  Bind(wxEVT_PAINT, &CInsertCharWnd::OnPaint, this);
  Bind(wxEVT_KEY_DOWN, &CInsertCharWnd::OnKeyDown, this);
  Bind(wxEVT_CHAR, &CInsertCharWnd::OnChar, this);
  Bind(wxEVT_LEFT_DOWN, &CInsertCharWnd::OnLeftDown, this);
  Bind(wxEVT_LEFT_DCLICK, &CInsertCharWnd::OnLeftDouble, this);
  Bind(wxEVT_MOUSEWHEEL, &CInsertCharWnd::OnWheel, this);
  Bind(wxEVT_SCROLLWIN_TOP, &CInsertCharWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_BOTTOM, &CInsertCharWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEUP, &CInsertCharWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_LINEDOWN, &CInsertCharWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEUP, &CInsertCharWnd::OnScroll, this);
  Bind(wxEVT_SCROLLWIN_PAGEDOWN, &CInsertCharWnd::OnScroll, this);
  // Only the release of the thumb is bound, not its tracking, so the cells stay put while the user
  // drags.
  Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &CInsertCharWnd::OnScroll, this);
  Bind(wxEVT_SET_FOCUS, &CInsertCharWnd::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CInsertCharWnd::OnFocus, this);
  return true;
}

// The saved lists go as well as the shown ones, because each entry can hold a font pointer that
// may not outlive the document.
void CInsertCharWnd::Forget() {
  chars.clear();
  failed.clear();
  savedChars.clear();
  savedFailed.clear();
  searching = false;
  fonts.clear();
  page = nullptr;
  grid = TaviCharGrid{};
  invert_ = false;
  scale_ = 0;
  baseline_ = 0;
}

IPDoc* CInsertCharWnd::GetDocument() const { return owner_->GetDocument(); }

// With a single font the index is not checked at all, so a font comes back even for -1. Callers
// that go on to read chars must test the index themselves, as getMappedIchar does. With several
// fonts an index outside the list gives null.
IPFont* CInsertCharWnd::FontOf(int index) const {
  if (fonts.size() == 1) return fonts[0];
  if (index < 0 || index >= static_cast<int>(chars.size())) return nullptr;
  return chars[static_cast<size_t>(index)].font;
}

void setIPVFontandPage(CInsertCharWnd* grid, IPFont* const* fonts, int32_t fontCount, IPPage* page,
                       const IPMappedChar* chars, int32_t count) {
  // The lists are copied but the fonts they point to are not, so the fonts must stay alive until
  // the next call or Forget. A negative count is taken as zero.
  grid->fonts.assign(fonts, fonts + std::max(fontCount, 0));
  grid->page = page;
  grid->searching = false;
  grid->savedChars.clear();
  grid->savedFailed.clear();
  grid->chars.clear();
  // A null pointer asks for all mapped characters of the fonts, while a non-null pointer with a
  // count of 0 gives an empty grid.
  if (chars) {
    grid->chars.assign(chars, chars + std::max(count, 0));
  } else if (fontCount > 0) {
    int32_t n = 0;
    IPMappedChar* all = ipFontArrayGetMappedCharArray(fonts, fontCount, &n);
    if (all) grid->chars.assign(all, all + n);
    // The array is released here once its entries are copied; free accepts the null of a failed
    // call.
    free(all);
    kvoClearError();
  }
  // Sized after chars is final, since OnPaint and RemapCell index failed by cell without a check
  // of their own.
  grid->failed.assign(grid->chars.size(), 0);
  grid->grid.selected = -1;
  grid->Show();
  grid->Layout();
}

// Returns -1 with an empty out for a bad index, a missing font or a code without Unicode, so a
// result of 0 or more means there is text to read. The font's own answer is fetched first and
// decides: more than one UTF-16 unit ends in kSeveral before the input map is looked at. For a
// single unit, an entry in the input map replaces the font's character.
int32_t getMappedIchar(CInsertCharWnd* grid, int index, bool useInputMap, std::u16string* out) {
  out->clear();
  IPFont* font = grid->FontOf(index);
  if (!font || index < 0 || index >= static_cast<int>(grid->chars.size())) return -1;
  uint32_t code = grid->chars[static_cast<size_t>(index)].code;
  char16_t units[32] = {};
  int n = ipFontGetUnicode(grid->GetDocument(), font, code, units, 32);
  kvoClearError();
  // The count is capped at the buffer size so that a larger return value cannot read past units.
  if (n > 0) out->assign(units, static_cast<size_t>(std::min(n, 32)));
  if (out->empty()) return -1;
  if (out->size() > 1) return kSeveral;
  if (useInputMap) {
    InputMap* map = ipGetInputMap();
    ichar buffer[KVO_INPUT_MAP_CHAR_BUFFER] = {};
    std::string name = taviInputMapName(font, "");
    if (map && kvoInputMapGetChar(map, name.c_str(), static_cast<ichar>(code), buffer) > 0) {
      *out = buffer;
      return kMapped;
    }
    return kFontOnly;
  }
  return kMapped;
}

// The bar counts rows, not cells: with grid.first at 10 the position is 10 / 5 = 2. An empty grid
// sets a range of 0, which takes the bar away. Call it after every change to grid.first or
// grid.count.
void CInsertCharWnd::SyncScrollBar() {
  int rows = taviCharGridRows(grid.count);
  if (rows >= 1) {
    SetScrollbar(wxVERTICAL, grid.first / kColumns, kRows, rows);
  } else {
    SetScrollbar(wxVERTICAL, 0, 0, 0);
  }
}

// The grid is reset before anything else because the scroll bar, the sample of glyphs and the
// labels all read it. The cell size is a whole-number division, so a client area of 400 by 300
// gives cells of 80 by 100.
bool CInsertCharWnd::Layout() {
  taviCharGridReset(&grid, static_cast<int>(chars.size()));
  SyncScrollBar();
  wxSize client = GetClientSize();
  int cellW = client.x / kColumns, cellH = client.y / kRows;
  scale_ = 0;
  baseline_ = 0;
  if (!fonts.empty() && page) {
    RipGlyphItem items[16];
    int n = 0;
    // At most the first 16 characters serve as the sample for the fit, which bounds the work for
    // large fonts.
    for (int i = 0; i < grid.count && n < 16; i++, n++) items[n] = {FontOf(i), static_cast<int>(chars[static_cast<size_t>(i)].code)};
    scale_ = ripCharFitScale(page, fonts[0], static_cast<float>(cellH), static_cast<float>(cellW), &baseline_, items, n);
    kvoClearError();
  }
  // Used when there is no font or page, or when the fit gives nothing usable: a cell of 80 by 100
  // gets a scale of 80 * 0.8 = 64.
  if (scale_ <= 0) scale_ = static_cast<float>(std::min(cellW, cellH)) * 0.8f;
  if (!fonts.empty() && fonts[0]) {
    char* type = ipFontGetTypeStr(fonts[0]);
    char* source = ipFontGetSourceStr(fonts[0]);
    owner_->SetFontText(wxString::FromUTF8(std::string(type ? type : "") + " " + (source ? source : "")));
    // Both strings are owned by this function once returned, and either may be null.
    free(type);
    free(source);
  } else {
    owner_->SetFontText("");
  }
  UpdateInfo();
  // The qualified name matters: this class's own Refresh would run UpdateInfo a second time.
  wxWindow::Refresh();
  return true;
}

// The input map takes part only in remap mode, so the palette names the font's own character.
// Without a selection, or when the code has no Unicode, the labels are blanked and the export
// fields are given null, so nothing from the previous cell remains.
void CInsertCharWnd::UpdateInfo() {
  std::u16string mapped;
  int sel = grid.selected;
  if (sel < 0 || getMappedIchar(this, sel, owner_->IsRemapMode(), &mapped) < 0) {
    owner_->SetGlyphText("");
    owner_->SetCharacterText("");
    if (owner_->IsRemapMode()) owner_->SetExportFields(nullptr);
    return;
  }
  IPFont* font = FontOf(sel);
  uint32_t code = chars[static_cast<size_t>(sel)].code;
  const char* glyph = ipFontGetGlyphName(font, static_cast<int>(code));
  char text[256];
  // A glyph named A with code 65 reads "A (65)"; snprintf cuts a very long name to the buffer.
  snprintf(text, sizeof text, "%s (%u)", glyph ? glyph : "", code);
  owner_->SetGlyphText(wxString::FromUTF8(text));
  char16_t unicode[8] = {};
  int units = ipFontGetUnicode(owner_->GetDocument(), font, code, unicode, 8);
  kvoClearError();
  unsigned value = units > 0 ? unicode[0] : 0;
  std::string line;
  for (size_t i = 0; i < mapped.size(); i++) {
    char part[200];
    snprintf(part, sizeof part, i == 0 ? "%s (%X)" : " + %s (%X)", unicodeName(mapped[i]).c_str(), value);
    line += part;
  }
  owner_->SetCharacterText(wxString::FromUTF8(line));
  if (owner_->IsRemapMode()) {
    // The export fields get a value only when the text makes up one code point; a code that stands
    // for several characters clears them.
    if (taviSingleCodePoint(mapped) > 0) owner_->SetExportFields(&mapped);
    else owner_->SetExportFields(nullptr);
  }
}

// Hides the toolkit's Refresh instead of overriding it, as the parameters differ. Repaints that
// the toolkit starts therefore leave the labels alone, and code here that wants a bare repaint
// names wxWindow::Refresh.
void CInsertCharWnd::Refresh() {
  wxWindow::Refresh();
  UpdateInfo();
}

// Works in layers: white ground and frame, grid lines, then for each cell the glyph with its remap
// marker, and the selection frame last so that nothing covers it. Leaving the cell loop early
// still draws the selection frame.
void CInsertCharWnd::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  wxSize client = GetClientSize();
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(0, 0, client.x, client.y);
  int cellW = client.x / kColumns, cellH = client.y / kRows;
  if (fonts.empty() || cellW <= 0 || cellH <= 0) return;
  for (int r = 1; r < kRows; r++) dc.DrawLine(0, r * cellH, client.x, r * cellH);
  for (int c = 1; c < kColumns; c++) dc.DrawLine(c * cellW, 0, c * cellW, client.y);
  // Fills in the visible range when none has been set yet: 7 characters give an end of 7, and 40
  // give 15.
  if (grid.first == 0 && grid.end == 0) grid.end = std::min(grid.count, kColumns * kRows);
  for (int i = grid.first; i < grid.end; i++) {
    IPFont* font = FontOf(i);
    if (!font) break;  // a cell without its font ends the cells of this paint
    int slot = i - grid.first;
    // Cells run left to right, then down. With grid.first at 10, cell 17 is slot 7, so column 2
    // and row 1; cells of 80 by 100 put it at 160, 100.
    int x0 = slot % kColumns * cellW, y0 = slot / kColumns * cellH;
    int w = 0, h = 0, offset = 0;
    const uint8_t* map = page ? ripGetCharacterBitmap(page, font, static_cast<int>(chars[static_cast<size_t>(i)].code), &w,
                                                      &h, scale_, 0, &offset)
                              : nullptr;
    if (map && w > 0 && h > 0) {
      wxImage image(w, h);
      if (!image.IsOk()) {
        KVO_SET_ERROR(16, "Cannot create offscreen for dialog character blit");
        break;
      }
      unsigned char* px = image.GetData();
      for (int y = 0; y < h; y++) {
        const uint8_t* row = map + static_cast<size_t>(h - 1 - y) * w;  // bottom row first: flipped
        for (int x = 0; x < w; x++) {
          uint8_t v = invert_ ? static_cast<uint8_t>(255 - row[x]) : row[x];
          unsigned char* p = px + (static_cast<size_t>(y) * w + x) * 3;
          p[0] = p[1] = p[2] = v;
        }
      }
      wxBitmap bitmap(image);
      if (!bitmap.IsOk()) {
        KVO_SET_ERROR(32, "Cannot copy offscreen into dialog for character blit");
        break;
      }
      // Centres the glyph: a bitmap 50 wide in a cell 80 wide starts 15 pixels in. A larger bitmap
      // gets a negative offset and reaches into the neighbouring cells.
      dc.DrawBitmap(bitmap, x0 + (cellW - w) / 2, y0 + (cellH - h) / 2);
    } else {
      kvoClearError();  // a code that draws nothing (a space) leaves its cell white
    }
    if (owner_->IsRemapMode()) {
      std::u16string mapped;
      int32_t marker = getMappedIchar(this, i, true, &mapped);
      if (marker >= 0) {
        // A missing name or a recorded recognition failure overrides whichever colour
        // getMappedIchar chose.
        if (unicodeName(mapped[0]).empty() || failed[static_cast<size_t>(i)]) marker = kUnnamed;
        wxPoint tri[3] = {wxPoint(x0 + cellW / 2, y0 + cellH - 1), wxPoint(x0 + cellW - 1, y0 + cellH - 1),
                          wxPoint(x0 + cellW - 1, y0 + cellH / 2)};
        dc.SetPen(wxPen(rgb(marker)));
        dc.SetBrush(wxBrush(rgb(marker)));
        dc.DrawPolygon(3, tri);
        wxFont label(wxFontInfo(-1).Family(wxFONTFAMILY_SWISS));
        // Caps the label at 16 pixels: a cell 100 high gets 16, one 40 high gets 10.
        label.SetPixelSize(wxSize(0, std::min(16, cellH / 4)));
        dc.SetFont(label);
        dc.SetTextForeground(*wxBLACK);
        wxRect box(x0 + cellW * 3 / 4, y0 + cellH * 3 / 4, cellW / 4, cellH / 4);
        dc.SetClippingRegion(box);
        dc.DrawLabel(wxControl::Ellipsize(taviFromUtf16(mapped), dc, wxELLIPSIZE_END, box.width), box, wxALIGN_CENTER);
        // The clipping must be lifted for each cell, or the following cells would be cut to this
        // small box.
        dc.DestroyClippingRegion();
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
      }
    }
  }
  if (grid.selected >= grid.first && grid.selected < grid.end) {
    int slot = grid.selected - grid.first;
    int x0 = slot % kColumns * cellW, y0 = slot / kColumns * cellH;
    dc.SetPen(wxPen(focused_ ? wxColour(255, 0, 0) : wxColour(211, 163, 163)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(x0 + 1, y0 + 1, cellW - 1, cellH - 1);
  }
}

// Handled keys are not skipped, so no character event follows them and OnChar never sees them.
// When taviCharGridKey reports no change, nothing is repainted.
void CInsertCharWnd::OnKeyDown(wxKeyEvent& event) {
  TaviCharGridKey key;
  switch (event.GetKeyCode()) {
    case WXK_LEFT: key = kGridLeft; break;
    case WXK_RIGHT: key = kGridRight; break;
    case WXK_UP: key = kGridUp; break;
    case WXK_DOWN: key = kGridDown; break;
    case WXK_HOME: key = kGridHome; break;
    case WXK_END: key = kGridEnd; break;
    case WXK_PAGEUP: key = kGridPageUp; break;
    case WXK_PAGEDOWN: key = kGridPageDown; break;
    default: event.Skip(); return;  // Tab, Enter and letters go on to the dialog and WM_CHAR
  }
  if (taviCharGridKey(&grid, key)) {
    SyncScrollBar();
    wxWindow::Refresh();
    UpdateInfo();
  }
}

// Takes typed text only in remap mode with a cell selected; editing keys and Alt or Ctrl
// combinations pass on to the dialog.
void CInsertCharWnd::OnChar(wxKeyEvent& event) {
  int c = event.GetUnicodeKey();
  if (!owner_->IsRemapMode() || c == WXK_NONE || c == WXK_BACK || c == WXK_RETURN || c == WXK_TAB ||
      event.AltDown() || event.ControlDown() || grid.selected < 0) {
    event.Skip();
    return;
  }
  const std::u16string units = taviCodePointUnits(c);
  if (units.empty()) {
    event.Skip();
    return;
  }
  RemapSelected(units);
  // Steps to the next cell so that a run of characters can be typed straight through; the last
  // cell keeps the selection. With cells 0 to 14 visible, moving from 14 to 15 reaches grid.end
  // and scrolls one row.
  if (grid.selected + 1 < grid.count) {
    grid.selected++;
    if (grid.selected >= grid.end) taviCharGridScrollRows(&grid, 1);
  }
  SyncScrollBar();
  Refresh();
}

void CInsertCharWnd::OnLeftDown(wxMouseEvent& event) {
  wxSize client = GetClientSize();
  int index = taviCharGridHit(grid, event.GetX(), event.GetY(), client.x / kColumns, client.y / kRows);
  // A click that hits no cell keeps the present selection but still takes the focus.
  if (index >= 0) grid.selected = index;
  SetFocus();
  wxWindow::Refresh();
  UpdateInfo();
}

void CInsertCharWnd::OnLeftDouble(wxMouseEvent& event) {
  // Selects the cell under the pointer first, so that InsertSelected works on the cell that was
  // double-clicked.
  OnLeftDown(event);
  if (!owner_->IsRemapMode()) owner_->InsertSelected();
}

void CInsertCharWnd::OnWheel(wxMouseEvent& event) {
  // Each wheel event moves one row, however large its rotation.
  int rows = event.GetWheelRotation() > 0 ? -1 : 1;
  taviCharGridScrollRows(&grid, rows);
  SyncScrollBar();
  wxWindow::Refresh();
}

// All amounts are in rows. A thumb released at position 5 while grid.first is 10 moves 5 - 2 = 3
// rows. Going to the top passes the cell count, which is at least the number of rows, and relies
// on the grid model to stop at the first one.
void CInsertCharWnd::OnScroll(wxScrollWinEvent& event) {
  wxEventType t = event.GetEventType();
  if (t == wxEVT_SCROLLWIN_LINEUP) taviCharGridScrollRows(&grid, -1);
  else if (t == wxEVT_SCROLLWIN_LINEDOWN) taviCharGridScrollRows(&grid, 1);
  else if (t == wxEVT_SCROLLWIN_PAGEUP) taviCharGridScrollRows(&grid, -kRows);
  else if (t == wxEVT_SCROLLWIN_PAGEDOWN) taviCharGridScrollRows(&grid, kRows);
  else if (t == wxEVT_SCROLLWIN_TOP) taviCharGridScrollRows(&grid, -grid.count);
  else if (t == wxEVT_SCROLLWIN_BOTTOM) taviCharGridLastPage(&grid);
  else if (t == wxEVT_SCROLLWIN_THUMBRELEASE) taviCharGridScrollRows(&grid, event.GetPosition() - grid.first / kColumns);
  SyncScrollBar();
  wxWindow::Refresh();
}

void CInsertCharWnd::OnFocus(wxFocusEvent& event) {
  focused_ = event.GetEventType() == wxEVT_SET_FOCUS;
  wxWindow::Refresh();
  // Lets the toolkit's own focus handling run as well.
  event.Skip();
}

// Copies a cell's character only when the font gives exactly one unit for it and can map that unit
// back to a glyph. The character being assigned is passed over, so that seeding does not give it
// to a second code. A remapped index outside chars leaves no cell out on that ground.
void CInsertCharWnd::Seed(const char* fontName, const std::u16string& skip, int remapped) {
  InputMap* map = ipGetInputMap();
  if (!map) return;
  const bool known = remapped >= 0 && static_cast<size_t>(remapped) < chars.size();
  IPFont* remappedFont = known ? FontOf(remapped) : nullptr;
  for (size_t i = 0; i < chars.size(); i++) {
    IPFont* font = FontOf(static_cast<int>(i));
    if (!font) continue;
    // The remapped code keeps its new character: the font's cached answer for it is the old one.
    if (known && font == remappedFont && chars[i].code == chars[static_cast<size_t>(remapped)].code) continue;
    char16_t value[8] = {};
    if (ipFontGetUnicode(owner_->GetDocument(), font, chars[i].code, value, 8) != 1 ||
        (skip.size() == 1 && value[0] == skip[0]))
      continue;
    if (ipFontMapCharToGlyph(font, value[0], 0) < 0) continue;
    ichar text[2] = {value[0], 0};
    (void)kvoInputMapSetChar(map, fontName, static_cast<ichar>(chars[i].code), text, nullptr);
  }
  // Lookups that fail along the way are expected, so their errors are dropped here.
  kvoClearError();
}

std::string taviInputMapName(IPFont* font, const std::string& fallback) {
  char name[512] = "";
  if (font) ipFontGetName(font, name, sizeof name);
  kvoClearError();
  return name[0] ? name : fallback;
}

// Checks the cell before seeding, so a cell that cannot be remapped does not leave a new font
// entry behind.
void CInsertCharWnd::RemapSelected(const std::u16string& character) {
  int index = grid.selected;
  std::u16string own;
  if (index < 0 || getMappedIchar(this, index, false, &own) < 0 || own.size() != 1) return;
  std::string name = taviInputMapName(FontOf(index), owner_->GetSelectedFontName());
  InputMap* map = ipGetInputMap();
  if (!map || name.empty()) return;
  // Seeding comes first here; RemapCell then writes the chosen character on top.
  if (!kvoInputMapHasFont(map, name.c_str())) Seed(name.c_str(), character, index);
  RemapCell(index, character);
}

// Asks for the font's own character without the input map, so a cell that was remapped before can
// be remapped again. Until the write succeeds, the failure flag and the owner's state stay as they
// were.
void CInsertCharWnd::RemapCell(int index, const std::u16string& character) {
  std::u16string own;
  if (character.empty() || character.size() > 2 || index < 0 || getMappedIchar(this, index, false, &own) < 0 ||
      own.size() != 1)
    return;
  std::string name = taviInputMapName(FontOf(index), owner_->GetSelectedFontName());
  InputMap* map = ipGetInputMap();
  if (!map || name.empty()) return;
  // Zero-terminated: a single unit leaves two zeros after it, a surrogate pair leaves one.
  ichar text[3] = {character[0], character.size() > 1 ? character[1] : ichar(0), 0};
  int created = 0;
  if (kvoInputMapSetChar(map, name.c_str(), static_cast<ichar>(chars[static_cast<size_t>(index)].code), text, &created)) {
    kvoClearError();
    return;
  }
  // Covers callers that come here directly, without the seeding in RemapSelected.
  if (created) Seed(name.c_str(), character, index);
  failed[static_cast<size_t>(index)] = 0;
  owner_->MarkRemapped();
  // Must come before Refresh, which asks for the glyph's character again and would otherwise get
  // the remembered answer.
  ipFontForgetGlyphAnswers(FontOf(index));
  Refresh();
}
