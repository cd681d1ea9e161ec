// The small owner-drawn buttons that show colours and anchor points: COddButton, a self-drawn
// button that keeps a push button's keyboard and default-button behaviour; CFillOrLine on it,
// a fill and a stroke colour as two overlapping squares (or one square) that can be swapped or
// brought to the front; COriginButton, a 3 x 3 grid of anchor cells; and the two colour
// pictures of the frame's toolbar buttons, CColourToolbarButton (fill and stroke over the
// button's picture) and CSimpleColourButton (one colour bar under it). Geometry lives in
// ControlModels (taviFillOrLineSquares, taviOriginCells). User-interface thread.
#pragma once
#include <cstdint>

#include <wx/bitmap.h>
#include <wx/control.h>

#include "windows/source/tavi/ControlModels.h"

class wxDC;

// A self-drawn button: focusable, Space and Enter press it (Enter only when it is the default
// button), a click sends the button command; DrawItem paints it.
class COddButton : public wxControl {
 public:
  COddButton(wxWindow* parent, wxWindowID id, const wxSize& size, bool isDefault = false);
  bool AcceptsFocus() const override { return IsEnabled(); }
  bool IsDefault() const { return default_; }
  void SetDefault(bool on) { default_ = on; }
  // The client area as a box.
  TaviBox ClientBox() const;

 protected:
  virtual void DrawItem(wxDC& dc) = 0;
  // Paints a focus rectangle round the client area when the button has the focus.
  void DrawFocus(wxDC& dc);
  // A click at a client point: the default sends the button command.
  virtual void OnPress(int x, int y);
  void SendCommand();
  wxSize DoGetBestSize() const override { return best_; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event);
  void OnFocus(wxFocusEvent& event);
  bool push_ = true;
  bool default_ = false;
  wxSize best_;
};

// Fill and stroke as two overlapping squares; kinds are the picker colour's (-3 a colour, -2
// mixed, -1 none); colours 0xBBGGRR (red in the low byte).
class CFillOrLine : public COddButton {
 public:
  CFillOrLine(wxWindow* parent, wxWindowID id = wxID_ANY, const wxSize& size = wxSize(48, 48));
  void SetFill(int kind, uint32_t colour);
  void SetStroke(int kind, uint32_t colour);
  // Sets the square in front: the stroke when it is in front, else the fill.
  void SetCurrent(int kind, uint32_t colour);
  void Swap();
  bool IsStrokeFront() const { return strokeFront_; }
  void SetStrokeFront(bool front);
  void SetSingle();
  int GetFillKind() const { return fillKind_; }
  int GetStrokeKind() const { return strokeKind_; }
  uint32_t GetFillColour() const { return fillColour_; }
  uint32_t GetStrokeColour() const { return strokeColour_; }
  // Whether a screen point lies in the swap icon, the front square or the back square.
  bool HitSwapIcon(const wxPoint& screen) const;
  bool HitFront(const wxPoint& screen) const;
  bool HitBack(const wxPoint& screen) const;
  void SetBackgroundColour32(uint32_t colour) { background_ = colour; }
  // What the last press did: 0 nothing, 1 swapped the colours, 2 brought the back square
  // to the front.
  int LastPress() const { return lastPress_; }

 protected:
  void DrawItem(wxDC& dc) override;
  // A click on the swap icon swaps, on the back square brings it to the front; then the
  // button command goes out.
  void OnPress(int x, int y) override;

 private:
  void drawSquare(wxDC& dc, const TaviBox& box, int kind, uint32_t colour, bool hollow);
  uint32_t background_;
  int fillKind_ = -3, strokeKind_ = -3;
  bool strokeFront_ = true;
  uint32_t strokeColour_ = 0xFF0000, fillColour_ = 0x0000FF;
  bool single_ = false;
  int lastPress_ = 0;
  TaviBox strokeBox_, fillBox_, swapBox_;
};

// A 3 x 3 grid of anchor cells, the centre selected at first; a click on a cell or an arrow
// key chooses a cell and sends the button command.
class COriginButton : public COddButton {
 public:
  COriginButton(wxWindow* parent, wxWindowID id = wxID_ANY, const wxSize& size = wxSize(40, 40));
  // The cell 1..9 under a screen point, which becomes the selected one; 0 in a gap (the
  // selection stays).
  int HitTest(const wxPoint& screen);
  int GetSelected() const { return selected_; }
  void SetSelected(int cell) { if (cell >= 1 && cell <= 9) selected_ = cell, Refresh(); }

 protected:
  void DrawItem(wxDC& dc) override;
  void OnPress(int x, int y) override;

 private:
  TaviBox cells_[9];
  bool placed_ = false;
  int selected_ = 5;
};

// The colour toolbar button's state: fill and stroke drawn over the button's picture.
class CColourToolbarButton {
 public:
  static constexpr int kCommand = 1273;
  void SetFill(bool noFill, int red, int green, int blue);
  void SetStroke(bool noStroke, int red, int green, int blue);
  // The picture: the image with the fill inset 3 pixels and the stroke as a 2-pixel frame;
  // the image alone when neither is present. Disabled pictures use the shadow colour.
  wxBitmap Picture(const wxBitmap& image, bool enabled = true) const;
  bool HasFill() const { return !noFill_; }
  bool HasStroke() const { return !noStroke_; }

 private:
  uint32_t fill_ = 0, stroke_ = 0;  // 0xRRGGBB
  bool noFill_ = false, noStroke_ = true;
};

// One colour as a bar under the button's picture (5 pixels high, 10 for large pictures).
class CSimpleColourButton {
 public:
  void SetColour(bool noColour, int red, int green, int blue);
  wxBitmap Picture(const wxBitmap& image, bool enabled = true) const;

 private:
  uint32_t colour_ = 0;
  bool noColour_ = true;
};
