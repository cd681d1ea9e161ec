// The Preferences sheet (CTarvoPrefsSheet, "Preferences"): six pages, Appearance, Spelling,
// Editing, Saving, Loading and Advanced, over the preferences record and a few profile values
// (interface language, theme, user name, the last page shown). OK stores every page that was
// shown, in page order, and hands the per-thread engine settings (smart quotes, change colour,
// text detection, layout information, PDF 1.4 saving, smooth lines) to the engine at once;
// the record reaches the settings file at exit. The Loading page also edits the open
// document's opening view and page mode. A page's controls are made when it is first shown;
// the sheet takes the size of its largest page from the profile (measured with every page
// made, at the same text metrics) and grows if a page made later needs more.
#pragma once
#include <string>
#include <vector>

#include <wx/panel.h>
#include <wx/propdlg.h>
#include <wx/timer.h>

#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class wxCheckBox;
class wxChoice;
class wxTextCtrl;
class wxButton;
class wxStaticText;
struct CorvanPreferences;

// What every page holds: the record (never null) and the active view (may be null).
class CTarvoPrefsPageBase : public wxPanel {
 public:
  CTarvoPrefsPageBase(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view);
  // Makes the page's controls from the record, once: a page is empty until it is first shown
  // (or the sheet measures every page).
  void EnsureBuilt();
  bool IsBuilt() const { return built_; }
  // Stores the page's controls; false refuses the OK (the sheet stays open).
  virtual bool OnOK() = 0;
  // The help topic of the page.
  virtual const char* HelpTopic() const { return "Spelling"; }
  bool displayed = false;  // shown at least once (and so built): only such pages store anything

 protected:
  // Makes the controls (EnsureBuilt's work).
  virtual void Build() = 0;
  // A check box loaded from a field (checked when non-zero).
  wxCheckBox* Check(int id, const char* label, int value);
  // A drop-down list of the items with the selection.
  wxChoice* List(int id, const std::vector<std::string>& items, int selection);
  CorvanPreferences* prefs_;
  CCorvanTaviView* view_;

 private:
  bool built_ = false;
};

// The Spelling page; the Appearance page derives from it and shares its OK handler, which
// skips every control a page lacks.
class CTarvoPrefsPage1 : public CTarvoPrefsPageBase {
 public:
  CTarvoPrefsPage1(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view, bool appearance = false);
  bool OnOK() override;

 protected:
  void Build() override;
  // The spelling language's acceptance: true when its dictionary opens; otherwise the user is
  // told which package holds it, the list goes back to the last accepted language and the OK
  // is refused.
  bool AcceptSpellingLanguage();
  bool appearance_ = false;  // the Appearance page's controls instead of the Spelling page's
  int lastLanguage_ = 0;
  wxChoice* language_ = nullptr;  // 1275
  wxCheckBox* ignoreUpper_ = nullptr;
  wxCheckBox* ignoreNumbers_ = nullptr;
  wxCheckBox* ignoreNonLatin_ = nullptr;
  wxCheckBox* hyphenate_ = nullptr;
  wxChoice* uiLanguage_ = nullptr;  // 1276
  wxChoice* theme_ = nullptr;       // 1277
};

// The Appearance page: the interface language and the theme.
class CTarvoPrefsPage0 : public CTarvoPrefsPage1 {
 public:
  CTarvoPrefsPage0(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view);
};

// The Editing page.
class CTarvoPrefsPage2 : public CTarvoPrefsPageBase {
 public:
  CTarvoPrefsPage2(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view);
  bool OnOK() override;
  const char* HelpTopic() const override { return "Editing"; }

 private:
  void Build() override;
  wxChoice* units_;
  wxChoice* tool_;
  wxCheckBox* showChanges_;
  wxChoice* colour_;
  wxCheckBox* pasteFormatted_;
  wxCheckBox* popups_;
  wxCheckBox* smartQuotes_;
  wxCheckBox* smoothLines_;
  wxTextCtrl* stamps_;
};

// The Saving page.
class CTarvoPrefsPage3 : public CTarvoPrefsPageBase {
 public:
  CTarvoPrefsPage3(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view);
  bool OnOK() override;
  const char* HelpTopic() const override { return "Saving"; }

 private:
  void Build() override;
  wxTextCtrl* userName_;
  wxCheckBox* backup_;
  wxCheckBox* autoSave_;
  wxTextCtrl* interval_;
  wxCheckBox* overset_;
  wxCheckBox* pdf14_;
  wxTextCtrl* batch_;
  wxChoice* layoutInfo_;
};

// The Loading page: the default zoom, its override, and the open document's opening view.
class CTarvoPrefsPage4 : public CTarvoPrefsPageBase {
 public:
  CTarvoPrefsPage4(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view);
  bool OnOK() override;
  const char* HelpTopic() const override { return "Loading"; }

 private:
  void Build() override;
  wxChoice* defaultZoom_;
  wxCheckBox* override_;
  wxChoice* pageMode_;
  wxChoice* zoom_;
  wxTextCtrl* page_;
};

// The Advanced page: text detection and the diagnostic editing mode.
class CTarvoPrefsAdvanced : public CTarvoPrefsPageBase {
 public:
  CTarvoPrefsAdvanced(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view);
  bool OnOK() override;

 private:
  void Build() override;
  void UpdateControls();
  wxCheckBox* bold_;
  wxCheckBox* tabs_;
  wxCheckBox* underlines_;
  wxCheckBox* cropped_;
  wxCheckBox* diagnostic_;
  wxButton* showLog_;
};

class CTarvoPrefsSheet : public wxPropertySheetDialog {
 public:
  CTarvoPrefsSheet(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view);
  ~CTarvoPrefsSheet() override;
  // Runs the sheet modally; true after OK.
  bool Run();

 private:
  void PageShown(int index);
  // Makes page index if it is not yet made, the sheet grown when it needs more room.
  void BuildPage(int index);
  // The sheet's text metrics and interface language: the stored page size holds while they do.
  std::string TextMetrics();
  std::vector<CTarvoPrefsPageBase*> pages_;
  int lastPage_ = 0;
  // The control with the keyboard focus, noted in the event log as it changes (tests).
  wxTimer focusTimer_;
  TaviShownTimer shown_{this, "Preferences"};  // the sheet's making to its showing
};
