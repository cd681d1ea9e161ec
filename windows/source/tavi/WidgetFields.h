// The live controls of form fields (the WidgetField family): a small window that a form-field
// widget (CAnnotWidget) lays over its rectangle on the page, owning one inner control with the
// field's colours, border and font, so that the field is filled in place: a push button
// (WidgetButtonField), a check box or radio button (WidgetRadioField), a one-line or multi-line
// text box (WidgetTextField), a combo box (WidgetComboField) and a list box
// (WidgetListBoxField). Every change of value goes straight into the document through the
// widget's writes (a refused or failed write is told, naming the field, and the control shows
// the field's value again); Tab moves through the page's tab order; the field's tooltip shows
// over the control. The widget creates, places, shows and destroys its control.
// User-interface thread.
#pragma once
#include <wx/font.h>
#include <wx/window.h>

#include <cstdint>
#include <string>

#include "windows/source/tavi/AnnotWidget.h"

class CCheckSK;
class CColouredButton;
class CColourCombo;
class CColourListBox;
class wxTextCtrl;

class WidgetField : public wxWindow, public CWidgetControl {
 public:
  static constexpr int kWindowId = 1294;
  explicit WidgetField(CAnnotWidget* widget);
  ~WidgetField() override;
  // The window as a child of the view (hidden until the widget shows it), then the inner
  // control.
  virtual bool Create(wxWindow* view);
  // Shows the tip text (null: the field's tip) at the screen point.
  virtual void ShowTip(const wxPoint& screen, const wxString* text);
  // Shows or hides the inner control (when asked) and the window.
  virtual void ShowControl(bool show, bool inner);
  void ShowControl(bool show) override { ShowControl(show, true); }
  void Place(const KVORect& client) override;
  bool TakesPoint(const KVOPoint& client) const override;
  void FocusAndReveal() override;
  void Reload() override {}
  bool IsEditing() const override { return editing_; }
  // The mouse moved over the inner control, at a screen point: the tip shows.
  virtual void OnControlMouseMove(const wxPoint& screen, int flags);
  CAnnotWidget* GetWidget() const { return widget_; }
  wxWindow* GetInner() const { return inner_; }

 protected:
  // Makes the inner control (on the window's client area).
  virtual bool CreateInner() = 0;
  // The inner control's rectangle for the window's client size.
  virtual wxRect InnerRect() const;
  // Whether the tip shows now (text, combo and list boxes: only while not editing).
  virtual bool TipAllowed() const { return true; }
  // The font from the field's size and name at the view's zoom, sent to the inner control.
  void MakeFont();
  // The inner control gained or lost the keyboard focus.
  void FocusGained();
  void FocusLost();
  // Tab and Shift+Tab go to the next or previous field of the page's tab order; true when
  // the key was taken.
  bool HandleTab(const wxKeyEvent& event);
  // Tab is about to move the focus on.
  virtual void BeforeTab() {}
  // The view's zoom (client pixels per point).
  double Zoom() const;
  // Logs the outcome of a write.
  void LogWrite(bool ok) const;

  CAnnotWidget* widget_;
  wxWindow* inner_ = nullptr;
  wxFont font_;
  bool editing_ = false;
  bool closing_ = false;  // being destroyed: focus changes write nothing
  int savedAccel_ = -1;
  std::string tip_;
};

// A push button: its action runs when it is clicked or Enter is pressed on it.
class WidgetButtonField : public WidgetField {
 public:
  explicit WidgetButtonField(CAnnotWidget* widget) : WidgetField(widget) {}
  void OnClicked();

 protected:
  bool CreateInner() override;
  wxRect InnerRect() const override;
  CColouredButton* button_ = nullptr;
};

// A check box (mode 1) or radio button (mode 0): a check box toggles; a radio button turned
// on turns the others of its group off first and stays on; every click writes the state.
class WidgetRadioField : public WidgetField {
 public:
  WidgetRadioField(CAnnotWidget* widget, int mode) : WidgetField(widget), mode_(mode) {}
  ~WidgetRadioField() override;
  void Reload() override;
  // The sibling lists are the widget's (loaded lazily, dropped when the group changes).
  void LoadSiblings();
  void ReloadSiblings();
  void ClearSiblings();
  // The siblings that are on are turned off, their states written.
  void ClearCheckedSiblings();
  // The inner control's state is written into the document.
  void WriteState();
  // The widget leaves its field for the group of the name (a new field when create is set);
  // 0 or the engine's code.
  int MoveToGroup(const char* name, bool create);

 protected:
  bool CreateInner() override;
  wxRect InnerRect() const override;
  int mode_;
  CCheckSK* check_ = nullptr;
};

// A text box: the value is written when the box loses the focus (Commit).
class WidgetTextField : public WidgetField {
 public:
  explicit WidgetTextField(CAnnotWidget* widget) : WidgetField(widget) {}
  ~WidgetTextField() override;
  void Reload() override;
  // The box's text written when it differs from the field's; the focus goes back to the view
  // unless Tab moved it on.
  void Commit();
  void CommitEdit() override { WriteValue(); }

 protected:
  // The box's text written when it differs from the field's.
  void WriteValue();
  bool CreateInner() override;
  bool TipAllowed() const override;
  void BeforeTab() override;
  wxTextCtrl* edit_ = nullptr;
  bool pendingTab_ = false;
};

class WidgetComboField : public WidgetField {
 public:
  explicit WidgetComboField(CAnnotWidget* widget) : WidgetField(widget) {}
  void Reload() override;

 protected:
  bool CreateInner() override;
  bool TipAllowed() const override;
  CColourCombo* combo_ = nullptr;
};

class WidgetListBoxField : public WidgetField {
 public:
  explicit WidgetListBoxField(CAnnotWidget* widget) : WidgetField(widget) {}
  void Reload() override;

 protected:
  bool CreateInner() override;
  bool TipAllowed() const override;
  wxRect InnerRect() const override;
  CColourListBox* list_ = nullptr;
  bool multiple_ = false;
};

// The live control of the widget's field kind on the view (null for kinds without one).
WidgetField* createWidgetField(CAnnotWidget* widget, wxWindow* view);
