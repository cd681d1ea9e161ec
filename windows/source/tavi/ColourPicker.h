// The colour picker: the modal dialog in which the user edits a fill and a stroke colour
// together, with sliders and numbers in the model of the chosen tab (Greyscale, HSB, RGB,
// CMYK), a Swatches tab listing the colours the document already uses, a two-colour preview
// that also chooses which of the two is edited, and buttons for no colour, white and black.
// CColourPickerLineWidth adds the line width and "Change All...". The dialog edits copies of
// the caller's colours and gives them back only on OK. Also the sliders (CNiceSliderCtrl, which
// jumps to a click, and CColourSliderCtrl, which paints its component's gradient) and the
// swatch list's rows (FillSwatchList). User-interface thread.
#pragma once
#include <cstdint>
#include <string>

#include <wx/control.h>

#include "windows/source/tavi/PickerColour.h"
#include "windows/source/tavi/StyledBases.h"

class CExListCtrl;
class CFillOrLine;
class CNumSpinCtrl;
class wxBookCtrlEvent;
class wxCheckBox;
class wxNotebook;
class wxStaticText;
class wxTextCtrl;
struct IPColour;
struct IPColourEntry;
struct IPDoc;
struct IPPage;

// A horizontal slider drawn by its subclass: a click moves the thumb straight to the clicked
// place, dragging keeps doing so, arrows and Page keys step it; every change sends
// wxEVT_SLIDER with the position, the release of a drag wxEVT_SCROLL_THUMBRELEASE.
class CNiceSliderCtrl : public wxControl {
 public:
  CNiceSliderCtrl(wxWindow* parent, wxWindowID id);
  void SetRange(int minimum, int maximum);
  int GetMin() const { return min_; }
  int GetMax() const { return max_; }
  void SetValue(int value);
  int GetValue() const { return pos_; }
  bool AcceptsFocus() const override { return IsEnabled(); }
  // The position of a client x: the channel is shortened by half a thumb at each end.
  int PositionAt(int x) const;
  static constexpr int kThumb = 11;

 protected:
  virtual void Paint(wxDC& dc) = 0;
  wxSize DoGetBestSize() const override;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event);
  void moveTo(int value);
  int min_ = 0, max_ = 100, pos_ = 0;
  bool dragging_ = false;
};

// A slider of one component of a picker colour in a model, painted with the gradient of the
// colours it would give.
class CColourSliderCtrl : public CNiceSliderCtrl {
 public:
  CColourSliderCtrl(wxWindow* parent, wxWindowID id, int model, int component)
      : CNiceSliderCtrl(parent, id), model_(model), component_(component) {}
  void Bind(PickerColour* colour) { colour_ = colour; }

 protected:
  void Paint(wxDC& dc) override;

 private:
  int model_, component_;
  PickerColour* colour_ = nullptr;
};

// The text of a catalogue colour ("R=255 G=0 B=0 ", "C=0 M=0 Y=100 K=0 ", "Gray=50 ", "Sep (Name) 40"...).
std::string taviSwatchDescription(const IPColour& colour);
// The RGB (0xRRGGBB) a swatch row shows for a catalogue colour.
uint32_t taviSwatchRGB(IPPage* page, const IPColour& colour);
// One row per catalogue entry (text colours only when textOnly), in catalogue order, each
// with its entry's index as item data and its colour in the first column. The catalogue is the
// document's (built once, with a wait cursor); no rows without a document.
void FillSwatchList(CExListCtrl* list, IPDoc* doc, bool textOnly);
// A swatch row chosen: the marked row's description loses its grey and the row's gets it, the
// row's selection is dropped (the mark alone shows it); colour becomes the entry's colour, or
// no colour for an entry without a space, and the preview's front square shows it. The
// entry's catalogue index, or -1 when the row names none. markedRow is updated.
int ChooseSwatchRow(CExListCtrl* list, long row, long* markedRow, IPDoc* doc, PickerColour* colour,
                    CFillOrLine* preview);
// 0xBBGGRR of a picker colour read as RGB (black for no colour).
uint32_t taviPickerBGR(const PickerColour& colour);

class CCorvanTaviView;

// The colours the picker starts from: those the selected objects share (kind -2 where they
// differ, -1 where there is none), else the frame's drawing state (kind -1 for a colour without
// space); the line width likewise (-1 when the objects differ); the spaces' short names ("None"
// for none). engine, when given, receives the two engine colours (fill, stroke) for the sides
// that have one colour, zeroed otherwise. 0 without a view, 1 otherwise.
int ReadCurrentColours(CCorvanTaviView* view, PickerColour* fill, PickerColour* stroke, float* width,
                       std::string* fillName, std::string* strokeName, IPColour* engine = nullptr);

class CColourPicker : public CBCGPDialogStyled {
 public:
  // Edits copies of stroke and fill; the stroke first when editStroke. swatchesAllowed adds the
  // Swatches tab; startSwatches opens on it. doc gives the swatches (may be null). A subclass
  // with rows of its own passes build false and calls Build itself.
  CColourPicker(wxWindow* parent, IPDoc* doc, const PickerColour& stroke, const PickerColour& fill,
                bool startSwatches, bool editStroke, bool swatchesAllowed, int templateId = 4048, bool build = true);
  // The colours after OK.
  const PickerColour& GetFill() const { return fill_; }
  const PickerColour& GetStroke() const { return stroke_; }
  // Whether a colour was last taken from the swatch list, and its catalogue index; the caller
  // applies that entry's engine colour unchanged.
  bool FillFromSwatch() const { return fillFromSwatch_; }
  bool StrokeFromSwatch() const { return strokeFromSwatch_; }
  int FillSwatchIndex() const { return fillSwatch_; }
  int StrokeSwatchIndex() const { return strokeSwatch_; }
  const IPColour* GetSwatchColour(int index) const;
  float GetLineWidth() const { return lineWidth_; }
  void SetLineWidth(float width) { lineWidth_ = width; }
  // Space names shown by the line-width variant ("None" when unknown).
  void SetSpaceNames(const std::string& fill, const std::string& stroke);
  // The OK step: refused (message 2368) when both colours are none.
  virtual bool AcceptColours();
  // Sets the edited colour's components in the current model as typed (kind -3) and updates
  // the controls, as typing into the fields does; for tests and the find dialogs.
  void TypeComponents(const float values[4]);
  int GetCurrentModel() const { return model_; }
  bool IsEditingStroke() const { return current_ == &stroke_; }

 protected:
  // Lays the dialog out; the line-width variant adds its row before the buttons.
  void Build();
  virtual void AddExtraRows(wxSizer* sizer) { (void)sizer; }
  // Logs the screen places of the quick buttons, the preview's back square and OK.
  void OnFirstShown() override;
  std::string fillSpace_ = "None", strokeSpace_ = "None";
  float lineWidth_ = -1;

 private:
  struct Row {
    CColourSliderCtrl* slider = nullptr;
    wxTextCtrl* edit = nullptr;
  };
  void refresh();
  void updateControls();
  void setFromSliders();
  void onSlider(int model, int component);
  void onEdit(int model, int component);
  void onTab(wxBookCtrlEvent& event);
  void onPreview();
  void onSwatchChosen(long row);
  void fillList();
  void setCurrentOnPreview();

  IPDoc* doc_;
  PickerColour fill_, stroke_, savedFill_, savedStroke_;
  PickerColour* current_;
  bool swatchesAllowed_, openOnSwatches_;
  bool listFilled_ = false, textOnly_ = false, filling_ = false;
  long markedRow_ = -1;
  int fillSwatch_ = -1, strokeSwatch_ = -1;
  bool fillFromSwatch_ = false, strokeFromSwatch_ = false;
  int model_ = PICKER_MODEL_RGB;
  int grabbed_ = -1;
  int grabStart_[4] = {0, 0, 0, 0};
  bool updating_ = false;
  wxNotebook* tabs_ = nullptr;
  Row rows_[4][4];
  CFillOrLine* preview_ = nullptr;
  CExListCtrl* list_ = nullptr;
  wxCheckBox* textOnlyBox_ = nullptr;
};

// The picker with the line width (points, one decimal, spin 0..100) and "Change All...", as the
// frame's fill-and-stroke command opens it.
class CColourPickerLineWidth : public CColourPicker {
 public:
  // startSwatches: opened on the Swatches tab (the swatch mode of the commands).
  CColourPickerLineWidth(wxWindow* parent, IPDoc* doc, const PickerColour& stroke, const PickerColour& fill,
                         float lineWidth, bool startSwatches = false);
  bool ChangeAll() const { return changeAll_; }

 protected:
  void AddExtraRows(wxSizer* sizer) override;

 private:
  void onWidth();
  wxTextCtrl* width_ = nullptr;
  CNumSpinCtrl* spin_ = nullptr;
  bool initialising_ = true, changeAll_ = false;
};
