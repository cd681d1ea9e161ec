// The page-size controls that the new-document, blank-pages and resize dialogs share: a
// standard size (the list of standard sizes with portrait or landscape), a custom width and
// height in a unit (optionally percent of the current page), or, for blank pages, the size of
// the page they go beside. Changing the size list shows its size in the unit and picks the
// standard choice; changing the unit converts the shown size and picks the custom choice;
// leaving a box below 0.01 sets 0.01 and says so. ReadSize is the one check on OK: a text
// that is not a number names its box, and a side outside 3 to 14,400 points is refused, the
// dialog staying open. Owned by its dialog (the controls are the dialog's children).
#pragma once
#include <string>

class wxBoxSizer;
class wxChoice;
class wxRadioButton;
class wxSizer;
class wxTextCtrl;
class wxWindow;
struct IPPage;

class TaviPageSizeControls {
 public:
  enum Flags { kPercent = 1, kCurrentSize = 2 };
  enum Choice { kStandard = 0, kCustom = 1, kCurrent = 2 };
  // page (borrowed, may be null): the page percentages refer to.
  TaviPageSizeControls(wxWindow* parent, int flags, const char* standardLabel, const char* customLabel,
                       IPPage* page = nullptr);
  // The controls laid out, for the dialog's sizer.
  wxSizer* GetSizer() const { return sizer_; }

  // The unit list's index (with kPercent: 0 percent, 1 inches ... 5 picas; else 0 inches ...).
  void SetUnit(int index);
  int GetUnit() const;
  // The unit index as the conversion kind of pageUnitsToPoints.
  int GetUnitKind() const;
  void SetSizeIndex(int index);
  int GetSizeIndex() const;
  void SetPortrait(bool portrait);
  bool IsPortrait() const;
  void SetChoice(int choice);
  int GetChoice() const;
  // Shows a size given in the unit.
  void ShowSize(float width, float height);
  // Shows a size given in points (converted into the unit).
  void ShowSizePoints(float width, float height);
  // The standard size chosen, in points (landscape swapped).
  void StandardSize(float* width, float* height) const;
  // The shown size in the unit, leniently (an empty box gives -1).
  void ShownSize(float* width, float* height) const;
  // The size chosen: standard (points, landscape swapped) or custom (in points when
  // inPoints, else in the unit); false with the box named or the bounds told (the dialog
  // stays open). The current-size choice gives -1, -1.
  bool ReadSize(float* width, float* height, bool inPoints);
  // The boxes themselves (the resize dialog follows their edits).
  wxTextCtrl* WidthBox() const { return width_; }
  wxTextCtrl* HeightBox() const { return height_; }
  // Set while the controls write the boxes themselves.
  bool updating = false;

 private:
  void ApplyChoice();
  void OnSizeList();
  void OnUnit();
  void OnLeaveBox(wxTextCtrl* box);
  void PointsToUnit(int kind, float* x, float* y) const;
  void UnitToPoints(int kind, float* x, float* y) const;

  wxWindow* parent_;
  int flags_;
  IPPage* page_;
  int unitShown_ = 0;  // the unit the boxes hold
  wxBoxSizer* sizer_ = nullptr;
  wxRadioButton* standard_ = nullptr;  // 1611 / 1493
  wxRadioButton* custom_ = nullptr;    // 1491
  wxRadioButton* current_ = nullptr;   // 1482
  wxChoice* sizes_ = nullptr;          // 1137
  wxRadioButton* portrait_ = nullptr;  // 1330
  wxRadioButton* landscape_ = nullptr; // 1613
  wxTextCtrl* width_ = nullptr;        // 1046
  wxTextCtrl* height_ = nullptr;       // 1050
  wxChoice* units_ = nullptr;          // 1511
};
