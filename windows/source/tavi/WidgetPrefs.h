// The form-field properties sheet (CWidgetPrefsSheet, "Field Preferences") over one widget:
// the General and Appearance pages for every field, then by kind the text options, the
// options of a choice field, the check style of a check box or radio button, or the label and
// action of a push button. Each page loads its values from the field when it is made and, on
// OK, writes what changed through the engine's form-field setters and remembers the choices
// in the profile section "WidgetPrefs" (the defaults of the next new field). The first engine
// refusal is shown ("Unable to update form elements properties") and ends the apply.
#pragma once
#include <string>
#include <vector>

#include <wx/panel.h>
#include <wx/propdlg.h>
#include <wx/timer.h>

#include "ipd/ipformaction.h"
#include "windows/source/tavi/StyledBases.h"

class CAnnotWidget;
class wxCheckBox;
class wxChoice;
class CColourButton;
class wxComboBox;
class wxSpinCtrl;
class wxTextCtrl;
class wxButton;
class wxFlexGridSizer;
struct IPDoc;
struct IPAcroForm;

// What every page has: the document, the widget, and its apply step.
class CWidgetPrefsPage : public wxPanel {
 public:
  CWidgetPrefsPage(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget);
  // Writes the page's values; false after an engine refusal (shown).
  virtual bool Apply(bool* changed) = 0;

 protected:
  // Shows the refusal with the engine's error and clears it; false.
  bool Refused();
  // A two-column grid of labelled controls, and one row of it.
  wxFlexGridSizer* NewGrid();
  void AddRow(wxFlexGridSizer* grid, const char* label, wxWindow* control);
  IPDoc* doc_;
  CAnnotWidget* widget_;
  IPAcroForm* record_;
};

class CWidgetPrefsGeneral : public CWidgetPrefsPage {
 public:
  CWidgetPrefsGeneral(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget);
  bool Apply(bool* changed) override;

 private:
  wxTextCtrl* name_;
  wxTextCtrl* tooltip_;
  wxChoice* visibility_;
  wxCheckBox* readOnly_;
  wxCheckBox* required_;
};

class CWidgetPrefsAppear : public CWidgetPrefsPage {
 public:
  CWidgetPrefsAppear(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget);
  bool Apply(bool* changed) override;

 private:
  void UpdateStates();
  bool hadFill_ = false, hadBorder_ = false, textGroup_ = false;
  int loadedFill_[3] = {255, 255, 255}, loadedBorder_[3] = {0, 0, 0}, loadedText_[3] = {0, 0, 0};
  int loadedClass_ = 0, loadedSize_ = 4;
  wxCheckBox* fill_;
  CColourButton* fillColour_;
  wxCheckBox* line_;
  CColourButton* lineColour_;
  wxChoice* thickness_;
  wxChoice* size_;
  CColourButton* textColour_;
  wxChoice* font_;
};

class CWidgetPrefsTextOptions : public CWidgetPrefsPage {
 public:
  CWidgetPrefsTextOptions(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget);
  bool Apply(bool* changed) override;

 private:
  wxChoice* align_;
  wxTextCtrl* defaultValue_;
  wxCheckBox* multiLine_;
  wxCheckBox* scroll_;
  wxCheckBox* limit_;
  wxSpinCtrl* maxLen_;
  wxCheckBox* password_;
  wxCheckBox* fileSelect_;
  wxCheckBox* spelling_;
};

// A choice field's options: rows (display text, export value) added, changed, moved and
// deleted, the default item, and the Sort, custom text, multiple selection and spelling flags.
class CWidgetPrefsComboOptions : public CWidgetPrefsPage {
 public:
  CWidgetPrefsComboOptions(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget);
  bool Apply(bool* changed) override;

 private:
  int RowOf(const wxString& label) const;
  void UpdateButtons();
  void Move(int by);
  class wxListCtrl* items_;
  wxTextCtrl* label_;
  wxTextCtrl* export_;
  wxButton* add_;
  wxButton* up_;
  wxButton* down_;
  wxButton* delete_;
  wxTextCtrl* defaultItem_;
  wxButton* set_;
  wxCheckBox* sort_;
  wxCheckBox* custom_;
  wxCheckBox* multiple_;
  wxCheckBox* spelling_;
};

// A push button's label (MK CA).
class CWidgetPrefsButtonOptions : public CWidgetPrefsPage {
 public:
  CWidgetPrefsButtonOptions(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget);
  bool Apply(bool* changed) override;

 private:
  std::string loaded_;
  wxTextCtrl* caption_;
};

// A check box's or radio button's check style (the ZapfDingbats character of MK CA).
class CWidgetPrefsRadioOptions : public CWidgetPrefsPage {
 public:
  CWidgetPrefsRadioOptions(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget);
  bool Apply(bool* changed) override;

 private:
  wxChoice* style_;
};

class CWidgetPrefsAction : public CWidgetPrefsPage {
 public:
  CWidgetPrefsAction(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget);
  bool Apply(bool* changed) override;

 private:
  void OnProperties();
  int kind_ = 0;  // actionKind when the page opened
  wxChoice* action_;
  wxButton* properties_;
  bool submitConfirmed_ = false, resetChosen_ = false;
  std::vector<ResetFieldEntry> submitFields_, resetFields_;
  bool submitExclude_ = false;
  std::string url_;
  int format_ = 1;
  std::string importFile_;
};

class CWidgetPrefsSheet : public wxPropertySheetDialog {
 public:
  CWidgetPrefsSheet(wxWindow* parent, IPDoc* doc, CAnnotWidget* widget);
  ~CWidgetPrefsSheet() override;
  // Runs the sheet; OK applies every page in order. True when OK changed the document.
  bool Run();

 private:
  std::vector<CWidgetPrefsPage*> pages_;
  int lastPage_ = 0;
  wxTimer focusTimer_;  // the event log's focus lines
  TaviShownTimer shown_{this, "WidgetPrefs"};
};
