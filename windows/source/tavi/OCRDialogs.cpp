// The OCR and scanner dialogs and the commands that run them (see OCRDialogs.h and OCR.h).
#include "windows/source/tavi/OCRDialogs.h"
#include "windows/source/tavi/CPageRange.h"
#include "windows/source/tavi/ColourPicker.h"
#include "windows/source/tavi/SimpleColourDlg.h"
#include "windows/source/tavi/Swatches.h"
#include "windows/source/tavi/GridSpacing.h"
#include "windows/source/tavi/OpacityDialog.h"
#include "windows/source/tavi/RenderImageDlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/time.h>

#include <algorithm>
#include <cstdlib>

#include "global/appshell.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipdoc.h"
#include "platform/ocr/ocrengine.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/MsgBox.h"
#include "windows/source/tavi/OCR.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/TaskDialogs.h"
#include "windows/source/tavi/TaviCommands.h"
#include "runway2/runway.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {
// Collects the options for text recognition and scanning in dialogs, keeps them in the profile and
// runs Ocr with them. The base dialog builds the language and style rows, derived dialogs insert
// their own rows above these, and FinishLayout then adds the buttons and loads the stored options.
// On OK, TransferDataFromWindow checks and stores the values; the Ocr commands copy them into
// Ocr's fields, turning shown 1-based page numbers into 0-based ones. The run goes through
// COCRProgDialog, which the view points to while it lasts so that page numbers can reach it. The
// frame's handlers at the end start these commands and raise an alert on a nonzero answer.
const char* const kResolutions[] = {"100", "150", "200", "300", "400", "600"};
}  // namespace

// ---- COCRDlg

COCRDlg::COCRDlg(wxWindow* parent, const std::string& title, const std::string& defaultLanguage, bool withResolution)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(title.c_str())) {
  // FindLanguage compares whole names, so a variant such as "English (UK)" is reduced to plain
  // "English" before it is looked up.
  defaultLanguage_ = defaultLanguage.find("English") != std::string::npos ? "English" : defaultLanguage;
  body_ = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  languageLabel_ = new wxStaticText(this, 4661, "Lan&guage:");
  language_ = new wxChoice(this, 4658);
  for (const char* name : kOcrLanguageNames) language_->Append(name);
  grid->Add(languageLabel_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(language_, 1, wxEXPAND);
  styleLabel_ = new wxStaticText(this, 4662, "PDF &Style:");
  style_ = new wxChoice(this, 1154);
  style_->Append("Searchable Image");
  style_->Append("Editable Text");
  grid->Add(styleLabel_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(style_, 1, wxEXPAND);
  // Dialogs made without this row have no resolution control, which is why LoadOptions,
  // StoreOptions and ApplyRecognise test the pointer before using it.
  if (withResolution) {
    resolutionLabel_ = new wxStaticText(this, 4663, "Resolution (dpi):");
    resolution_ = new wxComboBox(this, 1155);
    for (const char* r : kResolutions) resolution_->Append(r);
    grid->Add(resolutionLabel_, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(resolution_, 1, wxEXPAND);
  }
  body_->Add(grid, 0, wxALL | wxEXPAND, 10);
}

// Must come after every row has been inserted, because the buttons go to the bottom of body_ and
// the window is sized to what it holds at that moment. COCRPDFDlg calls it at the end of its
// constructor; for the scanner dialogs the caller does, since CInsertFromScannerDlg adds rows
// after its base constructor has finished.
void COCRDlg::FinishLayout() {
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, 3153, "&Help"), 0, wxRIGHT, 20);
  buttons->AddStretchSpacer();
  auto* ok = new wxButton(this, wxID_OK, "OK");
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
  body_->Add(buttons, 0, wxALL | wxEXPAND, 10);
  SetSizerAndFit(body_);
  LoadOptions();
  // OK is the default button and has the focus at first: Return starts the command with the
  // options shown (a radio button with the focus would take the key itself).
  ok->SetDefault();
  ok->SetFocus();
}

// Exact, case-sensitive search. An unknown name gives 0, the same answer as for the first entry,
// so the caller cannot tell the two apart.
int COCRDlg::FindLanguage(const std::string& name) {
  for (int i = 0; i < OCR_LANGUAGE_COUNT; i++) {
    if (name == kOcrLanguageNames[i]) return i;
  }
  return 0;
}

// An index outside the table, such as the -1 of a choice with nothing selected, gives the first
// language instead of reading past the array.
std::string COCRDlg::GetLanguageName() const {
  return languageIndex >= 0 && languageIndex < OCR_LANGUAGE_COUNT ? kOcrLanguageNames[languageIndex] : kOcrLanguageNames[0];
}

// Fills the controls from the profile. A stored language wins over the default one, which counts
// only when nothing valid is stored.
void COCRDlg::LoadOptions() {
  // The language is stored as its position in kOcrLanguageNames, so reordering that table changes
  // what existing profiles mean. The -1 for a missing entry fails the range test below and leads
  // to the default language.
  languageIndex = profileGetInt("OCRDlg", "OCR Language", -1);
  if (languageIndex < 0 || languageIndex >= OCR_LANGUAGE_COUNT) languageIndex = FindLanguage(defaultLanguage_);
  pdfStyle = std::clamp(profileGetInt("OCRDlg", "PDF Output Style", 0), 0, 1);
  language_->SetSelection(languageIndex);
  // Only the control is moved here; languageIndex follows when StoreOptions reads the selection
  // back.
  if (language_->GetStringSelection().empty()) language_->SetSelection(6);
  style_->SetSelection(pdfStyle);
  if (resolution_) {
    // The stored number is shown unchecked; the limits are applied in StoreOptions.
    resolution = profileGetInt("OCRDlg", "Downsample To", 600);
    resolution_->SetValue(std::to_string(resolution));
  }
}

// Reads the controls back and writes the profile. The resolution is tested first, so a refused
// value leaves both the profile and the other fields as they were. False is passed on by
// TransferDataFromWindow and keeps the dialog open.
bool COCRDlg::StoreOptions() {
  if (resolution_) {
    long value = 0;
    // ToLong succeeds only when the whole text is a number: "300 dpi" is refused, as is 99, while
    // 100 and 1000 are both accepted.
    if (!resolution_->GetValue().ToLong(&value) || value < 100 || value > 1000) {
      wxMessageBox("Please enter a resolution between 100 and 1000.", GetTitle(), wxOK | wxICON_WARNING, this);
      return false;
    }
    resolution = static_cast<int>(value);
    profileWriteInt("OCRDlg", "Downsample To", resolution);
  }
  languageIndex = language_->GetSelection();
  pdfStyle = style_->GetSelection();
  profileWriteInt("OCRDlg", "OCR Language", languageIndex);
  profileWriteInt("OCRDlg", "PDF Output Style", pdfStyle);
  return true;
}

// ---- COCRPDFDlg

COCRPDFDlg::COCRPDFDlg(wxWindow* parent, int currentPage, int count, const std::string& defaultLanguage)
    : COCRDlg(parent, "Recognise Text (OCR)", defaultLanguage, true), firstPage(currentPage + 1), lastPage(count),
      pageCount(count) {
  // Four columns: the spacers fill the rest of the first two rows, so that each radio button
  // starts a row of its own.
  auto* pages = new wxFlexGridSizer(4, 6, 6);
  radios_[0] = new wxRadioButton(this, 1452, "&Current page", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  radios_[1] = new wxRadioButton(this, 1485, "&All pages");
  radios_[2] = new wxRadioButton(this, 1564, "&Page:");
  // The upper limit is at least 1, so the spin range stays valid for a count of 0. The fields show
  // 1-based numbers: a currentPage of 4 starts the first field at 5.
  first_ = new wxSpinCtrl(this, 1573, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, std::max(count, 1), firstPage);
  last_ = new wxSpinCtrl(this, 1574, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, std::max(count, 1), lastPage);
  pages->Add(radios_[0]);
  pages->AddSpacer(0);
  pages->AddSpacer(0);
  pages->AddSpacer(0);
  pages->Add(radios_[1]);
  pages->AddSpacer(0);
  pages->AddSpacer(0);
  pages->AddSpacer(0);
  pages->Add(radios_[2]);
  pages->Add(first_);
  pages->Add(new wxStaticText(this, wxID_ANY, "to"), 0, wxALIGN_CENTER_VERTICAL);
  pages->Add(last_);
  pages->Add(new wxStaticText(this, 1504, "of " + std::to_string(count)));
  // Position 0 puts the page rows above the language and style grid that the base constructor has
  // already added.
  body()->Insert(0, pages, 0, wxALL, 10);
  // 0 is the current page, 1 all pages and 2 the typed range. The clamp matters because the value
  // indexes radios_ on the next line.
  range = std::clamp(profileGetInt("OCRPDFDlg", "Range", 1), 0, 2);
  radios_[range]->SetValue(true);
  // Entering either number field selects the "Page" button, so a typed range is not ignored
  // because another button was still chosen. Skip lets the control go on with its own focus
  // handling.
  for (wxSpinCtrl* field : {first_, last_}) {
    field->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
      radios_[2]->SetValue(true);
      e.Skip();
    });
  }
  // The row is hidden, not left out: LoadOptions still fills it and StoreOptions still reads it
  // into resolution, which RecognisePdf copies to the run.
  resolution_->Hide();
  resolutionLabel_->Hide();
  FinishLayout();
}

// wxWidgets calls this on OK, and false keeps the dialog open. The range choice is written last,
// once both the pages and the shared options have been accepted.
bool COCRPDFDlg::TransferDataFromWindow() {
  range = radios_[0]->GetValue() ? 0 : radios_[1]->GetValue() ? 1 : 2;
  firstPage = first_->GetValue();
  lastPage = last_->GetValue();
  // The numbers count only when the typed range is chosen. With 10 pages, 3 to 3 is accepted,
  // while 5 to 4 and 8 to 11 are refused.
  if (range == 2 && (firstPage < 1 || lastPage > pageCount || lastPage < firstPage)) {
    wxMessageBox("Please enter pages between 1 and " + std::to_string(pageCount) + ".", GetTitle(),
                 wxOK | wxICON_WARNING, this);
    return false;
  }
  if (!StoreOptions()) return false;
  profileWriteInt("OCRPDFDlg", "Range", range);
  return true;
}

// ---- COCRProgDialog

namespace {
void ocrProgressMessage(void* data, int line, const char* text) {
  static_cast<COCRProgDialog*>(data)->SetStatusText(line > 2 ? 0 : line, text ? text : "");
}
// The run occupies the calling thread, so the dialog's events are handled from inside these
// callbacks; without the Pump it would neither repaint nor notice a click on Cancel.
void ocrProgressPercent(void* data, int percent) {
  auto* d = static_cast<COCRProgDialog*>(data);
  d->SetPercent(percent);
  d->Pump();
}
// Pumps first, so a click still waiting in the event queue is seen by this very query. 1 asks the
// run to stop.
int ocrProgressCancel(void* data) { return static_cast<COCRProgDialog*>(data)->Pump() ? 1 : 0; }
}  // namespace

COCRProgDialog::COCRProgDialog(Ocr* ocr, ProgBar* progress, wxWindow* parent)
    : CProgressDialog(parent, getCorvanString(583)), ocr_(ocr), progress_(progress) {
  // A bar passed in stays the caller's; one made here is marked as owned and freed in the
  // destructor.
  if (!progress_) {
    progress_ = kvoProgressCreate(101);
    ownsProgress_ = true;
  }
  // The bar keeps this dialog's address as the callback data, so the dialog has to outlive the run
  // that reports through it.
  kvoProgressSetCallbacks(progress_, ocrProgressMessage, ocrProgressPercent, ocrProgressCancel, nullptr, this);
  SetRange(100);
  SetStatusText(2, "0%");
}

COCRProgDialog::~COCRProgDialog() {
  if (ownsProgress_) kvoProgressFree(progress_);
}

// Runs the whole job on the calling thread and returns its code; without an Ocr the answer is 0.
int COCRProgDialog::Run() {
  running = true;
  result_ = ocr_ ? ocr_->Run(progress_) : 0;
  // A stop that the run did not report itself, for instance one pressed as the last page finished,
  // still counts as cancelled. An error code from the run is kept in preference to it.
  if (IsStopped() && !result_) result_ = KVO_ERR_CANCEL;
  running = false;
  return result_;
}

void COCRProgDialog::SetPageNumber(int number) {
  page_ = number;
  OnUpdateProgress();
}

// Page 3 at 42 percent gives "Processing Page: 3    Progress: 42%"; the page part is left out
// until a page number above 0 has been set.
void COCRProgDialog::OnUpdateProgress() {
  std::string line = page_ > 0 ? "Processing Page: " + std::to_string(page_) + "    " : std::string();
  line += "Progress: " + std::to_string(percent()) + "%";
  // The text is set only when it has changed, which spares the label needless repaints.
  if (statusText(2) != line) SetStatusText(2, line);
  long long now = wxGetLocalTimeMillis().GetValue();
  // Pumps at most once in three seconds from here. The time is noted before the call, so if Pump
  // leads back into this method it does not pump again.
  if (now - lastPump_ > 3000) {
    lastPump_ = now;
    Pump();
  }
}

// ---- the view's side of a run

void CCorvanTaviView::AttachOcrProgress(bool attach) {
  (void)attach;  // the dialog stays pointed to while the run lasts; the document changes repaint the view
  if (progressDialog) progressDialog->Pump();
}

// progressDialog is null outside a run, and the number is then dropped.
void CCorvanTaviView::ShowOcrPage(int32_t number) {
  if (progressDialog) progressDialog->SetPageNumber(number);
}

// ---- the OCR command

int Ocr::RecognisePdf(CCorvanTaviView* target, KVODoc* doc, const char* fontsFolder, int32_t currentPage) {
  int32_t count = kvoDocGetNumPages(doc);
  COCRPDFDlg dialog(target, currentPage, count, ocrDefaultLanguage());
  // Dismissing the dialog answers 0 like a finished run, so the frame shows no alert. The engine
  // is made only after OK, and costs nothing when the user backs out.
  if (dialog.ShowModal() != wxID_OK) return 0;
  int rc = Init();
  if (rc) return rc;
  SetLanguages(dialog.GetLanguageName().c_str(), dialog.pdfStyle);
  if (!doc) return 0;
  // Turns the choice into 0-based inclusive pages. In a document of 10 pages, "all" gives 0 to 9,
  // and a typed 2 to 5 gives 1 to 4.
  if (dialog.range == 0) firstPage = lastPage = currentPage;
  else if (dialog.range == 1) firstPage = 0, lastPage = count - 1;
  else firstPage = dialog.firstPage - 1, lastPage = dialog.lastPage - 1;
  fontsDir = fontsFolder ? fontsFolder : "";
  view = target;
  resolution = dialog.resolution;
  // The same Ocr serves every command and keeps its fields in between. Scan leaves imageMode set,
  // so it has to be reset here or Run would look for scanned images instead of the PDF's pages.
  imageMode = false;
  recognise = 1;
  auto* progress = new COCRProgDialog(this, nullptr, target);
  // Through this pointer the view's ShowOcrPage and AttachOcrProgress find the dialog during the
  // run. It is cleared before End, so that the view never holds a dialog that has been ended.
  target->progressDialog = progress;
  rc = progress->RunModal();
  target->progressDialog = nullptr;
  progress->End();
  return rc;
}

// ---- scanning

CCreateFromScannerDlg::CCreateFromScannerDlg(wxWindow* parent, const std::string& title,
                                             const std::vector<std::string>& devices, int defaultDevice,
                                             const std::string& defaultLanguage)
    : COCRDlg(parent, title, defaultLanguage, false) {
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  device_ = new wxChoice(this, 4659);
  for (const std::string& d : devices) device_->Append(wxString::FromUTF8(d.c_str()));
  source_ = new wxChoice(this, 4660);
  // The order of the entries is the source number that ScanPages takes: 0 flatbed, 1 feeder, 2
  // automatic.
  source_->Append("Flatbed");
  source_->Append("Automatic Document Feeder");
  source_->Append("Auto");
  grid->Add(new wxStaticText(this, wxID_ANY, "&Device:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(device_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Source:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(source_, 1, wxEXPAND);
  // This grid and the check box take positions 0 and 1, above the language rows.
  // CInsertFromScannerDlg relies on that when it inserts its own rows at position 2.
  body()->Insert(0, grid, 0, wxALL | wxEXPAND, 10);
  recogniseBox_ = new wxCheckBox(this, 1654, "&Recognise Text (OCR)");
  body()->Insert(1, recogniseBox_, 0, wxLEFT | wxRIGHT, 10);
  deviceIndex = profileGetInt("CreateFromScannerDlg", "Device Index", defaultDevice < 0 ? 0 : defaultDevice);
  // The device is remembered by its position in the list, and the list may have become shorter. A
  // stored 2 with only two devices present falls back to 0.
  if (deviceIndex < 0 || deviceIndex >= static_cast<int>(devices.size())) deviceIndex = 0;
  sourceIndex = std::clamp(profileGetInt("CreateFromScannerDlg", "Source Index", 0), 0, 2);
  recognise = profileGetInt("CreateFromScannerDlg", "OCR Recognise Text", 1) != 0;
  if (!devices.empty()) device_->SetSelection(deviceIndex);
  source_->SetSelection(sourceIndex);
  recogniseBox_->SetValue(recognise);
  // The handler runs only for the user's clicks; SetValue above sends no event. That is why the
  // callers invoke ApplyRecognise once themselves before showing the dialog.
  recogniseBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ApplyRecognise(); });
}

// Greys out the language and style rows when pages are to be kept as images. The resolution
// pointers are in the list for the base class's sake and are skipped when null.
void CCreateFromScannerDlg::ApplyRecognise() {
  bool on = recogniseBox_->GetValue();
  for (wxWindow* w : std::initializer_list<wxWindow*>{language_, languageLabel_, style_, styleLabel_, resolution_,
                                                        resolutionLabel_}) {
    if (w) w->Enable(on);
  }
}

bool CCreateFromScannerDlg::TransferDataFromWindow() {
  if (!StoreOptions()) return false;
  // An empty choice reports -1, which becomes 0 here. With no devices at all that index is still
  // out of range, and Scan tests for it.
  deviceIndex = std::max(device_->GetSelection(), 0);
  sourceIndex = std::max(source_->GetSelection(), 0);
  recognise = recogniseBox_->GetValue();
  profileWriteInt("CreateFromScannerDlg", "Device Index", deviceIndex);
  profileWriteInt("CreateFromScannerDlg", "Source Index", sourceIndex);
  profileWriteInt("CreateFromScannerDlg", "OCR Recognise Text", recognise ? 1 : 0);
  return true;
}

CInsertFromScannerDlg::CInsertFromScannerDlg(wxWindow* parent, const std::vector<std::string>& devices,
                                             int defaultDevice, const std::string& defaultLanguage, int currentPage,
                                             int count)
    : CCreateFromScannerDlg(parent, "Insert From Scanner", devices, defaultDevice, defaultLanguage),
      pageNumber(currentPage + 1), pageCount(count) {
  auto* grid = new wxFlexGridSizer(3, 6, 6);
  placement_ = new wxChoice(this, 1145);
  placement_->Append("After");
  placement_->Append("Before");
  placement_->SetSelection(0);
  radios_[0] = new wxRadioButton(this, 1253, "&First page", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  radios_[1] = new wxRadioButton(this, 1505, "&Last page");
  radios_[2] = new wxRadioButton(this, 1508, "&Page:");
  // "After" and "Last page" are preset, so pressing OK straight away appends the scan. Neither
  // choice is kept in the profile.
  radios_[1]->SetValue(true);
  page_ = new wxSpinCtrl(this, 1032, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, std::max(count, 1),
                         pageNumber);
  // As in the page range dialog, entering the number field selects the button it belongs to.
  page_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
    radios_[2]->SetValue(true);
    e.Skip();
  });
  grid->Add(new wxStaticText(this, wxID_ANY, "&Placement:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(placement_);
  grid->AddSpacer(0);
  grid->Add(radios_[0]);
  grid->Add(radios_[1]);
  grid->AddSpacer(0);
  grid->Add(radios_[2]);
  grid->Add(page_);
  grid->Add(new wxStaticText(this, 1504, "of " + std::to_string(count)), 0, wxALIGN_CENTER_VERTICAL);
  body()->Insert(2, grid, 0, wxALL, 10);
}

// The page is checked before the base class is called, so a wrong number leaves the stored scanner
// and OCR options untouched.
bool CInsertFromScannerDlg::TransferDataFromWindow() {
  placement = placement_->GetSelection() == 1 ? 1 : 0;
  where = radios_[0]->GetValue() ? 0 : radios_[1]->GetValue() ? 1 : 2;
  pageNumber = page_->GetValue();
  if (where == 2 && (pageNumber < 1 || pageNumber > pageCount)) {
    wxMessageBox("Please enter a page between 1 and " + std::to_string(pageCount) + ".", GetTitle(),
                 wxOK | wxICON_WARNING, this);
    return false;
  }
  return CCreateFromScannerDlg::TransferDataFromWindow();
}

// Gives the 0-based page that the new pages follow; "before" a page is expressed as after the one
// preceding it. With 10 pages, after the last gives 9, after page 4 gives 3, before page 4 gives
// 2, and before the first gives -1, meaning in front of everything.
int CInsertFromScannerDlg::InsertAfter() const {
  int page = where == 0 ? 0 : where == 1 ? pageCount - 1 : pageNumber - 1;
  return page - (placement == 1 ? 1 : 0);
}

// Repeats scan, recognise and unload until the user wants no more pages or a step fails. 0 means
// the user ended it; the first nonzero code ends the loop and is returned.
int Ocr::Scan(CCorvanTaviView* target, CCreateFromScannerDlg* dialog) {
  // The index comes from a dialog filled from this same devices list; one outside it ends the
  // command quietly with 0.
  if (dialog->deviceIndex < 0 || dialog->deviceIndex >= static_cast<int>(devices.size())) return 0;
  if (dialog->recognise) {
    recognise = 1;
    SetLanguages(dialog->GetLanguageName().c_str(), dialog->pdfStyle);
  } else {
    SetImageOnly();
  }
  view = target;
  for (;;) {
    // A scan that delivers nothing also answers with an error, so the progress dialog below opens
    // only when there are pages to work on.
    int rc = ScanPages(dialog->deviceIndex, dialog->sourceIndex);
    if (rc) return rc;
    auto* progress = new COCRProgDialog(this, nullptr, target);
    if (!recognise) progress->SetTitle(getCorvanString(586));
    target->progressDialog = progress;
    // Makes Run take the engine's scanned pages instead of pages of the PDF.
    imageMode = true;
    rc = progress->RunModal();
    target->progressDialog = nullptr;
    progress->End();
    // Comes before the test of rc, so a cancelled or failed run also empties the engine's image
    // and removes the scan's file.
    UnloadImages();
    if (rc) return rc;
    if (wxMessageBox(wxString::FromUTF8(getCorvanString(589).c_str()), "Tarvo", wxYES_NO | wxICON_QUESTION, target) !=
        wxYES)
      return 0;
  }
}

int Ocr::CreateFromScanner(CCorvanTaviView* target) {
  std::string text;
  int32_t def = -1;
  int rc = EnumerateScanners(&text, &def);
  if (rc) return rc;
  // Having no scanner is not treated as a failure: the user is told here, and the 0 keeps the
  // frame from adding its own alert.
  if (devices.empty()) {
    wxMessageBox(wxString::FromUTF8(getCorvanString(585).c_str()), "Tarvo", wxOK | wxICON_INFORMATION, target);
    return 0;
  }
  CCreateFromScannerDlg dialog(target, "Create PDF From Scanner", devices, def, ocrDefaultLanguage());
  // FinishLayout has to wait until all rows exist, and ApplyRecognise then brings the rows into
  // line with the stored state of the check box.
  dialog.FinishLayout();
  dialog.ApplyRecognise();
  // There is no page to insert after; -1 is also what InsertAfter gives for a place before the
  // first page.
  insertAfter = -1;
  if (dialog.ShowModal() != wxID_OK) return 0;
  return Scan(target, &dialog);
}

int Ocr::InsertFromScanner(CCorvanTaviView* target) {
  std::string text;
  int32_t def = -1;
  int rc = EnumerateScanners(&text, &def);
  if (rc) return rc;
  if (devices.empty()) {
    wxMessageBox(wxString::FromUTF8(getCorvanString(585).c_str()), "Tarvo", wxOK | wxICON_INFORMATION, target);
    return 0;
  }
  KVODoc* doc = target->GetOcrDocument();
  CInsertFromScannerDlg dialog(target, devices, def, ocrDefaultLanguage(), target->GetCurrentPage(),
                               kvoDocGetNumPages(doc));
  dialog.FinishLayout();
  dialog.ApplyRecognise();
  if (dialog.ShowModal() != wxID_OK) return 0;
  // Read only after OK, because the dialog's placement fields are filled by
  // TransferDataFromWindow.
  insertAfter = dialog.InsertAfter();
  return Scan(target, &dialog);
}

// ---- the frame's commands

void CMainFrame::OnDocOCR() {
  if (!doc_ || !doc_->GetKvoDoc()) return;
  char folder[512];
  // When the install folder cannot be found, the fonts folder is passed on as an empty string and
  // the command still runs.
  std::string fonts = getInstallFolder(folder, sizeof folder) == 0 ? std::string(folder) + "/fonts" : std::string();
  // A dismissed dialog answers 0 and stays quiet; every other outcome, a stopped run (31)
  // included, goes to the alert.
  if (ocr_.RecognisePdf(view_, doc_->GetKvoDoc(), fonts.c_str(), view_->GetCurrentPage()) != 0) AlertStringId(580, false, true);
}

void CMainFrame::OnFileCreateFromScanner() {
  // The current document is closed first (its changes saved when the user wants): the first
  // scanned page becomes a new document. Declining keeps it open and scans nothing.
  if (doc_ && doc_->GetKvoDoc() && !closeFile()) return;
  if (ocr_.CreateFromScanner(view_) != 0) AlertStringId(587, false, true);
}

void CMainFrame::OnInsertFromScanner() {
  if (!doc_ || !doc_->GetKvoDoc()) return;
  if (ocr_.InsertFromScanner(view_) != 0) AlertStringId(590, false, true);
}

// Hides the document's text through the flag on the IPDoc and switches the view to text editing.
// That flag is the only state of a correction session: OnEndOCRCorrection clears it, and
// UpdateOcrCommand reads it to decide which of the two commands is available.
void CMainFrame::OnStartOCRCorrection() {
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  if (!doc || !view_) return;
  int answer = showOcrCorrectionTaskDlg(this);
  uiEventLog("ocr-correction answer=%d", answer);
  if (answer != 1) return;
  ipDocSetTextHidden(doc, 1);
  view_->SetTextEditMode();
  view_->InvalidateAll();
}

void CMainFrame::OnEndOCRCorrection() {
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  if (!doc || !view_) return;
  ipDocSetTextHidden(doc, 0);
  uiEventLog("ocr-correction finished");
  view_->InvalidateAll();
}

void CMainFrame::OnHideAllText() {
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  if (!doc || !view_) return;
  wxBusyCursor wait;
  // The selection is released before the page contents are changed underneath it.
  view_->ReleaseObjectSelection();
  Runway* runway = getCorvanPreferences() ? getCorvanPreferences()->runway : nullptr;
  ProgBar* bar = BeginProgress(hideAllTextCaption_);
  if (bar) kvoProgressSetTotal(bar, ipDocGetPageCount(doc));
  // The Runway's own progress bar is exchanged for this one during the work and put back before
  // EndProgress, so the Runway is not left pointing to a bar that has been ended.
  ProgBar* previous = runway ? runwayGetProgress(runway) : nullptr;
  if (bar && runway) runwaySetProgress(runway, bar);
  int rc = ipDocHideAllText(doc, bar);
  if (bar && runway) runwaySetProgress(runway, previous);
  EndProgress(bar);
  // A cancel is the user's own doing and raises no alert. The recorded error is cleared in either
  // case, so that it is not taken for the failure of a later command.
  if (rc && rc != KVO_ERR_CANCEL) AlertMessage("Unable to hide the text of the document\n", false, true);
  kvoClearError();
  uiEventLog("hide-all-text rc=%d", rc);
  // Asks the document itself whether it changed instead of relying on rc, since a cancelled or
  // failed run may already have altered some pages.
  doc_->SetModifiedFlag(ipDocIsModified(doc) != 0);
  view_->InvalidateAll();
}

// True means that the id belongs to this group, even if nothing was done; false lets the caller
// look elsewhere.
bool CMainFrame::RunOcrCommand(int id) {
  switch (id) {
    case ID_DOCUMENT_OCR: OnDocOCR(); return true;
    case ID_FILE_CREATEFROMSCANNER: OnFileCreateFromScanner(); return true;
    case ID_PAGES_INSERTFROMSCANNER:
      // Tested again although UpdateOcrCommand disables the item, so the rule also holds when the
      // command arrives by another way than the menu.
      if (CanChangeDocument()) OnInsertFromScanner();
      return true;
    case ID_OCR_START: OnStartOCRCorrection(); return true;
    case ID_OCR_FINISH: OnEndOCRCorrection(); return true;
    case ID_OCRCORRECTIONS_HIDEALLTEXT: OnHideAllText(); return true;
    default: return false;
  }
}

// Start and finish are enabled in turn by the hidden-text flag, so a correction cannot be started
// twice or finished before it has begun.
bool CMainFrame::UpdateOcrCommand(int id, wxUpdateUIEvent& event) {
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  switch (id) {
    case ID_DOCUMENT_OCR: event.Enable(doc != nullptr); return true;
    case ID_FILE_CREATEFROMSCANNER: event.Enable(true); return true;
    case ID_PAGES_INSERTFROMSCANNER: event.Enable(CanChangeDocument()); return true;
    case ID_OCR_START: event.Enable(doc && !ipDocIsTextHidden(doc)); return true;
    case ID_OCR_FINISH: event.Enable(doc && ipDocIsTextHidden(doc)); return true;
    case ID_OCRCORRECTIONS_HIDEALLTEXT:
      event.Enable(doc && !ipDocIsTextHidden(doc));
      // Takes the progress caption for OnHideAllText from the menu item itself. A label "&Hide All
      // Text\tCtrl+H" becomes "Hide All Text": the ampersands are removed and the text is cut at
      // the tab. Without a tab, find gives npos and substr keeps the whole label.
      if (wxMenu* menu = dynamic_cast<wxMenu*>(event.GetEventObject()))
        if (wxMenuItem* item = menu->FindItem(event.GetId())) {
          std::string text(item->GetItemLabel().utf8_str());
          text.erase(std::remove(text.begin(), text.end(), '&'), text.end());
          size_t tab = text.find('\t');
          hideAllTextCaption_ = text.substr(0, tab);
        }
      return true;
    default: return false;
  }
}

// Opens one dialog by name and logs its outcome; false means that the name is unknown and nothing
// was opened.
bool CMainFrame::RunTestDialog(const std::string& name) {
  // A new dialog needs both an entry here and a branch below. A name missing here is refused, and
  // one listed here without a branch would fall through to the last else and start the export.
  if (name != "ocr" && name != "scan-create" && name != "scan-insert" && name != "convert" && name != "fonts" &&
      name != "export-prefs" && name != "timed-message" && name != "swatches" && name != "simple-colour" && name != "search-range" && name != "colour-picker" &&
      name != "about" && name != "upgrade-check" && name != "render-image" && name != "grid-spacing" && name != "opacity")
    return false;
  uiEventLog("test-dialog %s", name.c_str());
  if (name == "swatches") {
    CSwatches dialog(this, view_, doc_->GetPDDoc());
    int answer = dialog.ShowModal();
    float r = 0, g = 0, b = 0;
    int kind = dialog.GetCurrentColour().Get(PICKER_MODEL_RGB, &r, &g, &b);
    uiEventLog("swatches-dialog answer=%d kind=%d rgb=%.0f,%.0f,%.0f", answer == wxID_OK ? 1 : 0, kind, r, g, b);
  } else if (name == "simple-colour") {
    ZephsPicker dialog(0, PickerColour(PICKER_MODEL_RGB, PICKER_KIND_MIXED, 0), this);
    dialog.lineWidth = 2.5f;
    int answer = dialog.ShowModal();
    PickerColour picked;
    dialog.GetPickerColour(&picked);
    uiEventLog("simple-colour answer=%d kind=%d width=%.1f", answer == wxID_OK ? 1 : 0, picked.GetKind(), dialog.lineWidth);
  } else if (name == "colour-picker") {
    // The picker without the line width, its Swatches tab on the document's colours.
    CColourPicker dialog(this, doc_->GetPDDoc(), PickerColour(PICKER_MODEL_RGB, PICKER_KIND_MIXED, 0),
                         PickerColour(PICKER_MODEL_RGB, PICKER_KIND_MIXED, 0), false, false, true);
    int answer = dialog.ShowModal();
    uiEventLog("colour-picker-dialog answer=%d", answer == wxID_OK ? 1 : 0);
  } else if (name == "search-range") {
    CPageRange dialog(this);
    dialog.pageCount = doc_->GetPageCount();
    int answer = dialog.ShowModal();
    uiEventLog("search-range-dialog answer=%d description=%s", answer == wxID_OK ? 1 : 0, dialog.description.c_str());
  } else if (name == "about") {
    showAboutBox();
  } else if (name == "upgrade-check") {
    OnCheckForUpdatesCommand();
  } else if (name == "render-image") {
    // A snapshot without a box of its own: the profile's values, written back there.
    CRenderImageDlg dialog(nullptr, this, true);
    uiEventLog("render-image answer=%d", dialog.ShowModal() == wxID_OK ? 1 : 0);
  } else if (name == "grid-spacing") {
    CGridSpacing dialog(72, 8, prefsGetUnitIndex(getCorvanPreferences(), 0), this);
    int answer = dialog.ShowModal();
    uiEventLog("grid-spacing answer=%d spacing=%.2f divisions=%d", answer == wxID_OK ? 1 : 0, dialog.GetSpacing(),
               dialog.GetDivisions());
  } else if (name == "opacity") {
    COpacityDialog dialog(this, nullptr);
    uiEventLog("opacity answer=%d percent=%d", dialog.ShowModal() == wxID_OK ? 1 : 0, dialog.GetPercent());
  } else if (name == "fonts") OnFonts();
  else if (name == "export-prefs") ShowPreferences(false, false, false);
  else if (name == "timed-message") {
    // Another window of the box's title stays open while the box closes itself.
    auto* other = new wxDialog(this, wxID_ANY, "Notice");
    other->Show();
    CMsgBox box(this);
    int answer = box.MessageBox("The document was saved automatically.", "Notice", UI_MB_OK, 700, true);
    // other=1 in the log shows that closing the timed box left the second window with the same
    // title open.
    uiEventLog("timed-message answer=%d other=%d", answer, other->IsShown() ? 1 : 0);
    other->Destroy();
  }
  else if (name == "ocr") OnDocOCR();
  else if (name == "scan-create") OnFileCreateFromScanner();
  else if (name == "scan-insert") OnInsertFromScanner();
  else wxGetApp().OnSolidExport();
  // Written once the branch has returned, so a reader of the log can pair it with the first line
  // and know that the outcome lies between them.
  uiEventLog("test-dialog-done %s", name.c_str());
  return true;
}
