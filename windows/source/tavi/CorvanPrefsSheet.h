// The export preferences sheet (CCorvanPrefsSheet, "Export Format"): the General, Text, Image
// and HTML pages over the export settings of the preferences record (text and image output,
// their formats, text layout, image scaling and rendering, HTML decorations). OK copies every
// page that was shown into the record; the exporters read it when they run. The pages follow
// one another's choices: the text format decides what the Text page offers, converting pages
// to images turns text output off, and the two outputs are never off together.
#pragma once
#include <string>
#include <vector>

#include <wx/panel.h>
#include <wx/propdlg.h>
#include <wx/timer.h>

class CCorvanTaviView;
class CCorvanPrefsSheet;
class wxBoxSizer;
class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;
struct CorvanPreferences;

// What every page holds: the record, the view (may be null) and the sheet.
class CCorvanPrefsPage : public wxPanel {
 public:
  CCorvanPrefsPage(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view, CCorvanPrefsSheet* sheet);
  virtual void OnOK() = 0;
  virtual void OnShown() {}
  bool displayed = false;

 protected:
  wxCheckBox* Check(wxWindow* parent, int id, const char* label, const char* key);
  int Value(const char* key) const;
  void Store(const char* key, int value);
  CorvanPreferences* prefs_;
  CCorvanTaviView* view_;
  CCorvanPrefsSheet* sheet_;
  wxBoxSizer* top_;  // the page's column of rows
};

// General: which outputs and their formats.
class CTarvoPrefsPage5 : public CCorvanPrefsPage {
 public:
  CTarvoPrefsPage5(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view, CCorvanPrefsSheet* sheet);
  void OnOK() override;
  // The text format code chosen now, and whether pages become images.
  int TextFormat() const;
  bool ConvertsPages() const;
  // The text-output rule (also run by the Text page).
  void TextOutputRule();

 private:
  void FormatRule(int code);
  void ImageOutputRule();
  wxCheckBox* textOut_;
  wxStaticText* formatLabel_;
  wxChoice* format_;
  wxCheckBox* rightToLeft_;
  wxCheckBox* imageOut_;
  wxStaticText* imageFormatLabel_;
  wxChoice* imageFormat_;
  wxCheckBox* renderPage_;
  wxCheckBox* subfolders_;
};

// Text: flow and appearance of exported text.
class CTarvoPrefsPage6 : public CCorvanPrefsPage {
 public:
  CTarvoPrefsPage6(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view, CCorvanPrefsSheet* sheet);
  void OnOK() override;
  void OnShown() override;
  bool RetainsLayout() const;

 private:
  void Rules();
  int format_ = 0;
  wxCheckBox *captions_, *layout_, *vectorText_, *speech_, *lineBreaks_, *dehyphenate_, *filePerPage_;
  wxCheckBox *hyperlinks_, *bookmarks_, *pageBreaks_, *utf8_;
  wxTextCtrl* pageBreakText_;
};

// Image: artwork detection, scaling and rendering of exported images.
class CTarvoPrefsPage7 : public CCorvanPrefsPage {
 public:
  CTarvoPrefsPage7(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view, CCorvanPrefsSheet* sheet);
  void OnOK() override;

 private:
  void Enabling();
  void UnitLabels();
  wxCheckBox *illustrations_, *opi_, *scaling_;
  wxRadioButton *fixed_, *sized_;
  wxChoice *resolution_, *mode_, *depth_;
  wxTextCtrl *width_, *height_;
  wxStaticText *widthLabel_, *heightLabel_, *widthUnit_, *heightUnit_;
};

// HTML: background, header and footer files, page navigation.
class CTarvoPrefsPage8 : public CCorvanPrefsPage {
 public:
  CTarvoPrefsPage8(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view, CCorvanPrefsSheet* sheet);
  void OnOK() override;

 private:
  bool ChooseFile(bool header);
  void Labels();
  void Navigation();
  wxTextCtrl *colour_, *image_;
  wxCheckBox *header_, *footer_, *navigation_, *borders_, *frames_;
  wxStaticText *headerName_, *footerName_;
  wxStaticText* linkLabels_[3];
  wxTextCtrl* links_[3];
  std::string headerFile_, footerFile_;
};

class CCorvanPrefsSheet : public wxPropertySheetDialog {
 public:
  // articles: opened from the article export ("Try to preserve layout" is then fixed); pages:
  // from the page export.
  CCorvanPrefsSheet(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view, bool articles, bool pages);
  ~CCorvanPrefsSheet() override;
  bool Run();
  bool articles = false;
  CTarvoPrefsPage5* generalPage = nullptr;
  CTarvoPrefsPage6* textPage = nullptr;

 private:
  std::vector<CCorvanPrefsPage*> pages_;
  int lastPage_ = 0;
  wxTimer focusTimer_;  // the focus noted in the event log
};
