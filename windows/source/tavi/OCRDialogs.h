// The dialogs of text recognition and scanning: the common options (language, PDF style,
// resolution), the page range of a PDF's recognition, the progress dialog every recognition
// and scan runs in, and the scanner dialogs (device, paper source, recognition on or off and,
// for insertion, where the pages go). Choices live on in the profile. User-interface thread.
#pragma once
#include <wx/dialog.h>

#include <string>
#include <vector>

#include "windows/source/tavi/ProgressDialog.h"

class Ocr;
class wxChoice;
class wxCheckBox;
class wxComboBox;
class wxRadioButton;
class wxSpinCtrl;
class wxStaticText;
class wxBoxSizer;
struct ProgBar;

// The common recognition options.
class COCRDlg : public wxDialog {
 public:
  // The language names are those of the engine's table; a default name that contains
  // "English" becomes "English".
  COCRDlg(wxWindow* parent, const std::string& title, const std::string& defaultLanguage, bool withResolution);
  // The chosen language's name (entry 0 outside the table); the index of a name, 0 when absent.
  std::string GetLanguageName() const;
  static int FindLanguage(const std::string& name);
  // Reads the profile section "OCRDlg" into the controls; OK writes them back.
  void LoadOptions();
  bool StoreOptions();  // false (dialog stays) when the resolution is outside 100 to 1000
  // Adds the buttons, lays the dialog out and loads the options (after the subclass's controls).
  void FinishLayout();

  int languageIndex = -1;
  int pdfStyle = 0;        // 0 "Searchable Image", 1 "Editable Text"
  int resolution = 600;    // dpi, 100 to 1000

 protected:
  // The sizer the subclasses add their controls to, before the buttons.
  wxBoxSizer* body() const { return body_; }
  wxChoice* language_ = nullptr;
  wxChoice* style_ = nullptr;
  wxComboBox* resolution_ = nullptr;
  wxStaticText* languageLabel_ = nullptr;
  wxStaticText* styleLabel_ = nullptr;
  wxStaticText* resolutionLabel_ = nullptr;
  std::string defaultLanguage_;
  wxBoxSizer* body_ = nullptr;
};

// Recognise Text (OCR): the options and the pages.
class COCRPDFDlg : public COCRDlg {
 public:
  COCRPDFDlg(wxWindow* parent, int currentPage, int pageCount, const std::string& defaultLanguage);
  int range = 1;         // 0 current page, 1 all pages, 2 the pages typed
  int firstPage = 1;     // 1-based
  int lastPage = 1;
  int pageCount = 1;
  bool TransferDataFromWindow() override;

 private:
  wxRadioButton* radios_[3] = {};
  wxSpinCtrl* first_ = nullptr;
  wxSpinCtrl* last_ = nullptr;
};

// The progress dialog of a recognition or scan run: runs Ocr::Run once, Stop cancels.
class COCRProgDialog : public CProgressDialog {
 public:
  COCRProgDialog(Ocr* ocr, ProgBar* progress, wxWindow* parent);
  ~COCRProgDialog() override;
  int Run() override;
  void OnUpdateProgress() override;
  void SetPageNumber(int number);
  ProgBar* Progress() const { return progress_; }
  bool running = false;

 private:
  Ocr* ocr_;
  ProgBar* progress_;
  bool ownsProgress_ = false;
  int page_ = 0;
  long long lastPump_ = 0;
};

// Create PDF From Scanner; with insertion, Insert From Scanner.
class CCreateFromScannerDlg : public COCRDlg {
 public:
  CCreateFromScannerDlg(wxWindow* parent, const std::string& title, const std::vector<std::string>& devices,
                        int defaultDevice, const std::string& defaultLanguage);
  int deviceIndex = 0;
  int sourceIndex = 0;     // 0 flatbed, 1 automatic document feeder, 2 auto
  bool recognise = true;
  bool TransferDataFromWindow() override;
  // The recognition controls follow the check box.
  void ApplyRecognise();

 protected:
  wxChoice* device_ = nullptr;
  wxChoice* source_ = nullptr;
  wxCheckBox* recogniseBox_ = nullptr;
};

class CInsertFromScannerDlg : public CCreateFromScannerDlg {
 public:
  CInsertFromScannerDlg(wxWindow* parent, const std::vector<std::string>& devices, int defaultDevice,
                        const std::string& defaultLanguage, int currentPage, int pageCount);
  int placement = 0;       // 0 after, 1 before
  int where = 1;           // 0 first page, 1 last page, 2 the page typed
  int pageNumber = 1;      // 1-based
  int pageCount = 1;
  bool TransferDataFromWindow() override;
  // insertAfter for the Ocr: the chosen page (0-based) less one when "Before" is chosen.
  int InsertAfter() const;

 private:
  wxChoice* placement_ = nullptr;
  wxRadioButton* radios_[3] = {};
  wxSpinCtrl* page_ = nullptr;
};
