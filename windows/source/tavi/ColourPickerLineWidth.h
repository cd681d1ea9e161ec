// The colour picker of the colour command: the fill and line colours (each may be none) and
// the line width. With objects selected it edits them; otherwise the drawing state that new
// objects take. Its least form: a colour button and a "none" box per colour and a width box.
#pragma once
#include <wx/dialog.h>

class wxCheckBox;
class wxColourPickerCtrl;
class wxSpinCtrlDouble;

class CColourPickerLineWidth : public wxDialog {
 public:
  // Colours as 0xRRGGBB, -1 for none; width in points, -1 for no width box (selection mode).
  CColourPickerLineWidth(wxWindow* parent, long fill, long line, double width);
  long GetFill() const;
  long GetLine() const;
  double GetLineWidth() const;
  // Whether the user chose a colour or changed its "none" box.
  bool FillChanged() const { return fillChanged_; }
  bool LineChanged() const { return lineChanged_; }

 private:
  wxColourPickerCtrl* fill_ = nullptr;
  wxColourPickerCtrl* line_ = nullptr;
  wxCheckBox* noFill_ = nullptr;
  wxCheckBox* noLine_ = nullptr;
  wxSpinCtrlDouble* width_ = nullptr;
  bool fillChanged_ = false, lineChanged_ = false;
  bool placesLogged_ = false;
};
