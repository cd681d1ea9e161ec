// The character grid of the character palette and the glyph remapping dialog: five columns and
// three rows of glyph cells, drawn off-screen from the renderer's glyph maps, with keys, the
// mouse wheel and a scroll bar to move through the characters. It writes the owner dialog's
// three information labels and, in remap mode, maps glyphs to characters in the thread's input
// map. The cells, the selection and the scrolling follow TaviCharGrid (ControlModels). The
// fonts, the page and the characters are borrowed from the owner for as long as they are
// shown. User-interface thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <wx/window.h>

#include "windows/source/tavi/ControlModels.h"

class InsertCharDialog;
struct IPDoc;
struct IPFont;
struct IPPage;
struct IPMappedChar;
class wxPaintEvent;
class wxKeyEvent;
class wxMouseEvent;
class wxScrollWinEvent;
class wxFocusEvent;

class CInsertCharWnd : public wxWindow {
 public:
  explicit CInsertCharWnd(InsertCharDialog* owner);
  // The window over the owner's grid area (a child of parent at rect); false when it could not
  // be made.
  bool Create(wxWindow* parent, const wxRect& rect);

  // Lays the grid out after new content, a search or its reset: the scroll bar, the cell size,
  // the glyph scale of the first font, the first cell selected and the labels refreshed.
  bool Layout() override;
  // The labels of the selected cell: glyph name and code, the characters' names and values,
  // and in remap mode the owner's export fields.
  void UpdateInfo();
  // Maps the selected cell (RemapCell: the given cell) to a character (its UTF-16 units: one,
  // or a surrogate pair past 0xFFFF) in the input map of the thread; only for a code the font
  // maps to exactly one character.
  void RemapSelected(const std::u16string& character);
  void RemapCell(int index, const std::u16string& character);
  // Repaints the whole grid and refreshes the labels.
  void Refresh();
  void ToggleInvert() { invert_ = !invert_; }
  // The dialog closed: the borrowed fonts, page and characters are dropped (they may go with
  // the document before the kept dialog shows again), and the grid is as made.
  void Forget();

  // The characters shown (the search swaps them): codes with their fonts and the recognition
  // failure flags of the remapping dialog's automatic correction.
  std::vector<IPMappedChar> chars;
  std::vector<uint32_t> failed;
  // The full list while a search shows its results.
  std::vector<IPMappedChar> savedChars;
  std::vector<uint32_t> savedFailed;
  bool searching = false;

  std::vector<IPFont*> fonts;
  IPPage* page = nullptr;
  TaviCharGrid grid;

  int GetSelected() const { return grid.selected; }
  // The font of a cell: the only font, else the cell's own.
  IPFont* FontOf(int index) const;
  IPDoc* GetDocument() const;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftDouble(wxMouseEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnScroll(wxScrollWinEvent& event);
  void OnFocus(wxFocusEvent& event);
  void SyncScrollBar();
  // A font's first remapping: its entry in the input map gets every other cell's present
  // character (those equal to skip, and the cell remapped, left out).
  void Seed(const char* fontName, const std::u16string& skip, int remapped);

  InsertCharDialog* owner_;
  bool invert_ = false;
  bool focused_ = false;
  float scale_ = 0;
  int baseline_ = 0;
};

// The name the input map keys a font by: its base name, as the engine's lookups take it;
// fallback when the font has none.
std::string taviInputMapName(IPFont* font, const std::string& fallback);
// Gives the grid new content: fonts and page replace the old, the characters (all mapped
// characters of the fonts when none are given), the selection cleared, the failure flags
// cleared; the grid is shown and laid out.
void setIPVFontandPage(CInsertCharWnd* grid, IPFont* const* fonts, int32_t fontCount, IPPage* page,
                       const IPMappedChar* chars, int32_t count);
// The characters a cell's code stands for (*out), with the input map taking part when asked
// (remap mode only); the marker colour of its mapping state (0xRRGGBB) or -1 for none.
int32_t getMappedIchar(CInsertCharWnd* grid, int index, bool useInputMap, std::u16string* out);
