// A drop-down list whose items are small pictures with optional names: each item holds its
// name as text and a pointer to its bitmap as data. The combo does not own the bitmaps (the
// dialog that adds them keeps and frees them). Every item, and the selection field, is as tall
// as the tallest picture added so far plus 6 pixels. User-interface thread.
#pragma once
#include <wx/odcombo.h>

class CBitmapPickerCombo : public wxOwnerDrawnComboBox {
 public:
  CBitmapPickerCombo(wxWindow* parent, wxWindowID id);
  // Appends an item (name as UTF-8, may be empty); its index, or wxNOT_FOUND when it could
  // not be added. The bitmap is borrowed for the life of the item.
  int AddBitmap(const wxBitmap* bitmap, const char* name);
  // Inserts an item at index; the same result.
  int InsertBitmap(int index, const wxBitmap* bitmap, const char* name);
  // The owner-draw measure: the widest picture + 2 by the tallest + 2.
  void MeasureItem(int* width, int* height) const;
  // Draws item n into rect: on the highlight colours when selected, the window colours
  // otherwise, in light grey without a background when the control is disabled.
  void DrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const;
  // The height every item has now (the tallest picture + 6; the font's line before any).
  int GetItemHeight() const;

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, int item, int flags) const override;
  wxCoord OnMeasureItem(size_t item) const override;
  wxCoord OnMeasureItemWidth(size_t item) const override;

 private:
  const wxBitmap* BitmapOf(int item) const;
  int widest_ = 0;
  int tallest_ = 0;
};
