// The application side of conversion through the kit. The format dialog keeps its last format
// and radio in the profile section "ExportSolid"; the worker runs inside the progress dialog
// with the export's progress record current, so the driver's cancel checks see Stop.
#include "windows/source/tavi/ExportSolidFormatDlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "corvan3/corvanBox.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/OCR.h"
#include "windows/source/tavi/ProgressDialog.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Control ids of dialog 4867.
constexpr int kRadioFormat = 1479, kRadioImages = 1480, kRadioPages = 1481;
constexpr int kFormatList = 1135, kRestrictList = 1153;
constexpr int kRadioCurrent = 1452, kRadioAll = 1485, kRadioRange = 1564;
constexpr int kFirstPage = 1573, kLastPage = 1574;
constexpr int kMaxEntries = 100;

// The keyword or the extension stays empty when the entry has too few colons.
struct FormatEntry {
  std::string description, keyword, extension;
};

// Splits string 943 afresh on each call, taking at most kMaxEntries entries.
// "Web:html:htm|Text:txt" gives two entries, the second without an extension. An empty entry ends
// the reading, so anything after "||" is ignored.
std::vector<FormatEntry> formatTable() {
  std::vector<FormatEntry> out;
  std::string table = getCorvanString(943);
  size_t at = 0;
  // A trailing bar leaves at equal to the table's size, which substr accepts and answers with an
  // empty entry; a larger position would make it throw.
  while (out.size() < kMaxEntries && at <= table.size()) {
    size_t bar = table.find('|', at);
    std::string entry = table.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    if (entry.empty()) break;
    FormatEntry e;
    // Without a first colon the second search is skipped, since npos + 1 wraps to 0 and would
    // search from the start.
    size_t c1 = entry.find(':'), c2 = c1 == std::string::npos ? c1 : entry.find(':', c1 + 1);
    e.description = entry.substr(0, c1);
    // For "A:bc:d" the colons are at 1 and 4, so the length is 2. Without a second colon, npos as
    // the length takes the rest.
    if (c1 != std::string::npos) e.keyword = entry.substr(c1 + 1, c2 == std::string::npos ? c2 : c2 - c1 - 1);
    if (c2 != std::string::npos) e.extension = entry.substr(c2 + 1);
    out.push_back(e);
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  return out;
}

// Cuts the folder first, so a dot in a folder name does not count, and then drops only the last
// extension: "/a.b/c.d.pdf" gives "c.d".
std::string fileBase(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// A path without a slash gives an empty folder.
std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// out must have room for 512 units: at most 511 are copied, and the terminator follows the last
// one.
void copyUnits(ichar* out, const std::string& text) {
  std::u16string u = utf8ToU16(text);
  size_t n = std::min<size_t>(u.size(), 511);
  for (size_t i = 0; i < n; i++) out[i] = u[i];
  out[n] = 0;
}

}  // namespace

std::string solidFormatDescription(const std::string& keyword) {
  for (const FormatEntry& e : formatTable())
    if (e.keyword == keyword) return e.description;
  return {};
}

// The format list shows only descriptions, so the dialog uses this to get back to the keyword. The
// first match wins, so descriptions in the table need to be unique.
std::string solidFormatKeyword(const std::string& description) {
  for (const FormatEntry& e : formatTable())
    if (e.description == description) return e.keyword;
  return {};
}

std::string solidFormatExtension(const std::string& keyword) {
  for (const FormatEntry& e : formatTable())
    if (e.keyword == keyword) return e.extension;
  return {};
}

// For "/docs/report.pdf" with allPages 0, pages 3 to 12 give "report-003-012" and page 3 alone
// gives "report-003". The extension is not part of the result.
std::string solidDefaultName(const KVOSolidJob& job, const std::string& documentPath) {
  std::string name = fileBase(documentPath);
  char pages[32] = "";
  if (!job.allPages) {
    if (job.firstPage == job.lastPage)
      snprintf(pages, sizeof pages, "-%03d", job.firstPage);
    else
      snprintf(pages, sizeof pages, "-%03d-%03d", job.firstPage, job.lastPage);
  }
  name += pages;
  // The keyword keeps a PDF made from all pages of report.pdf from being proposed under the name
  // of its source.
  if (!strcmp(job.extension, "pdf")) name += std::string("-") + job.keyword;
  return name;
}

std::string solidWithExtension(const std::string& path, const std::string& extension) {
  if (path.find("." + extension) != std::string::npos) return path;
  return path + "." + extension;
}

ExportSolidFormatDlg::ExportSolidFormatDlg(wxWindow* parent, const std::string& documentPath, int pageCount,
                                           int currentPage)
    : wxDialog(parent, 4867, "Export PDF"), documentPath_(documentPath), pageCount_(pageCount),
      currentPage_(currentPage) {
  auto* top = new wxBoxSizer(wxVERTICAL);
  // wxRB_GROUP starts a radio group here and again at current_. Without the second one, picking a
  // page choice would clear the format choice.
  format_ = new wxRadioButton(this, kRadioFormat, "Format:", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  // The list is sorted, so positions in it do not match the format table; entries are therefore
  // found by their text.
  list_ = new wxChoice(this, kFormatList, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_SORT);
  images_ = new wxRadioButton(this, kRadioImages, "Export Images");
  pages_ = new wxRadioButton(this, kRadioPages, "Export Pages As Images");
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(format_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(list_, 1);
  top->Add(row, 0, wxEXPAND | wxALL, 8);
  top->Add(images_, 0, wxLEFT | wxRIGHT, 8);
  top->Add(pages_, 0, wxALL, 8);
  current_ = new wxRadioButton(this, kRadioCurrent, "Current Page", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  all_ = new wxRadioButton(this, kRadioAll, "&All Pages");
  range_ = new wxRadioButton(this, kRadioRange, "&Page:");
  first_ = new wxTextCtrl(this, kFirstPage, "1");
  last_ = new wxTextCtrl(this, kLastPage, std::to_string(pageCount));
  auto* pagesRow = new wxBoxSizer(wxHORIZONTAL);
  pagesRow->Add(range_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  pagesRow->Add(first_, 0, wxRIGHT, 6);
  pagesRow->Add(new wxStaticText(this, wxID_ANY, "&to"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  pagesRow->Add(last_, 0, wxRIGHT, 6);
  pagesRow->Add(new wxStaticText(this, 1504, "of " + std::to_string(pageCount)), 0, wxALIGN_CENTER_VERTICAL);
  top->Add(current_, 0, wxLEFT | wxRIGHT, 8);
  top->Add(all_, 0, wxLEFT | wxRIGHT, 8);
  top->Add(pagesRow, 0, wxALL, 8);
  auto* restrictRow = new wxBoxSizer(wxHORIZONTAL);
  restrictRow->Add(new wxStaticText(this, 4865, "&Restrict to:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  restrict_ = new wxChoice(this, kRestrictList);
  // The position in this list becomes job_.parity in OnOK: 0 for both, 1 for even, 2 for odd. Keep
  // the order.
  restrict_->Append("Even and Odd pages");
  restrict_->Append("Even pages only");
  restrict_->Append("Odd pages only");
  restrict_->SetSelection(0);
  restrictRow->Add(restrict_, 1);
  top->Add(restrictRow, 0, wxEXPAND | wxALL, 8);
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  all_->SetValue(true);
  list_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnFormatChange(); });
  for (wxRadioButton* r : {format_, images_, pages_})
    r->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnFormatChange(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  // Has to come last, as it fills and reads controls created above.
  OnInitDialog();
}

void ExportSolidFormatDlg::OnInitDialog() {
  // Formats with the keyword "pdfa", or with "ocr" anywhere in it, are not offered in the list.
  // The lookups still find them, so SelectFormat can choose them.
  for (const FormatEntry& e : formatTable())
    if (e.keyword != "pdfa" && e.keyword.find("ocr") == std::string::npos)
      list_->Append(wxString::FromUTF8(e.description.c_str()));
  std::string stored = profileGetString("ExportSolid", "ExportFormatCode", "html");
  // The profile keeps the keyword, so it is turned into the description before the search. A
  // format that is unknown or not listed selects the first entry.
  int at = list_->FindString(wxString::FromUTF8(solidFormatDescription(stored).c_str()));
  list_->SetSelection(at == wxNOT_FOUND ? 0 : at);
  // The stored value is the control id of a radio button; anything but the two image ids selects
  // "Format:".
  int radio = profileGetInt("ExportSolid", "RadioSelection", kRadioFormat);
  (radio == kRadioImages ? images_ : radio == kRadioPages ? pages_ : format_)->SetValue(true);
  job_.keyword[0] = 0;
  // Setting a radio button or a list from code sends no event, so the dependent controls are
  // brought up to date by hand.
  OnFormatChange();
}

// Enables the current page choice and the even/odd restriction for formats whose keyword holds
// neither "ocr" nor "pdfa". While an image choice is selected it returns early, and these controls
// keep their last state.
void ExportSolidFormatDlg::OnFormatChange() {
  if (!format_->GetValue()) return;
  std::string keyword = solidFormatKeyword(std::string(list_->GetStringSelection().utf8_str()));
  bool ranged = keyword.find("ocr") == std::string::npos && keyword.find("pdfa") == std::string::npos;
  current_->Enable(ranged);
  restrict_->Enable(ranged);
  if (wxWindow* label = FindWindow(4865)) label->Enable(ranged);
}

// Works out the page range, fills job_ and closes the dialog. With "All Pages" neither branch
// applies and the range stays 1 to pageCount_.
void ExportSolidFormatDlg::OnOK() {
  int first = 1, last = pageCount_;
  if (current_->GetValue()) {
    // currentPage_ is 0-based while the job's pages are 1-based, so page index 4 becomes page 5.
    first = last = currentPage_ + 1;
  } else if (range_->GetValue()) {
    long a = 0, b = 0;
    // Refuses text that is not a number, a start below 1, a reversed range and an end past the
    // document. In a document of 10 pages, 3 to 12 is refused and the dialog stays open. After
    // these checks both numbers fit an int.
    if (!first_->GetValue().ToLong(&a) || !last_->GetValue().ToLong(&b) || a < 1 || b < a || b > pageCount_) {
      uiMessageBox(this, "Please enter a valid page range", "Export PDF", UI_MB_OK | UI_MB_ICONWARNING);
      return;
    }
    first = static_cast<int>(a);
    last = static_cast<int>(b);
  }
  job_.firstPage = first;
  job_.lastPage = last;
  // A disabled restriction list counts as no restriction, whatever it still shows.
  job_.parity = restrict_->IsEnabled() ? restrict_->GetSelection() : 0;
  job_.allPages = first == 1 && last == pageCount_ && job_.parity == 0 && !all_->GetValue() ? 1 : 0;
  // Has to run before the image choices are applied, because it resets toFolder and writes the
  // keyword. For images, the keyword is then replaced by "render" or "images", while the extension
  // and the stored format remain those of the list.
  SelectFormat(solidFormatKeyword(std::string(list_->GetStringSelection().utf8_str())).c_str());
  if (images_->GetValue() || pages_->GetValue()) {
    job_.toFolder = 1;
    snprintf(job_.keyword, sizeof job_.keyword, "%s", pages_->GetValue() ? "render" : "images");
  }
  EndModal(wxID_OK);
}

// Fills the description, extension and keyword from the format table and records the format in the
// profile. The page fields of job_ are not touched. An unknown keyword is still stored, but with
// an empty description and extension. The snprintf calls cut each text to the size of its field.
void ExportSolidFormatDlg::SelectFormat(const char* keyword) {
  profileWriteInt("ExportSolid", "RadioSelection", kRadioFormat);
  description_ = solidFormatDescription(keyword);
  snprintf(job_.extension, sizeof job_.extension, "%s", solidFormatExtension(keyword).c_str());
  snprintf(job_.keyword, sizeof job_.keyword, "%s", keyword);
  profileWriteString("ExportSolid", "ExportFormatCode", keyword);
  job_.toFolder = 0;
}

istr chooseSolidOutput(wxWindow* parent, KVOSolidJob* job, const std::string& documentPath,
                       const std::string& description) {
  std::string chosen;
  // toFolder, set by the dialog for image output, decides between the folder picker and the save
  // dialog. Both start in the source document's folder.
  if (job->toFolder) {
    wxDirDialog dialog(parent, wxString::FromUTF8(getCorvanString(552).c_str()),
                       wxString::FromUTF8(folderOf(documentPath).c_str()));
    if (dialog.ShowModal() != wxID_OK) return nullptr;
    chosen = std::string(dialog.GetPath().utf8_str());
  } else {
    // The description labels the only filter, for example "Web page|*.html".
    std::string filter = description + "|*." + job->extension;
    wxFileDialog dialog(parent, wxString::FromUTF8(getCorvanString(208).c_str()),
                        wxString::FromUTF8(folderOf(documentPath).c_str()),
                        wxString::FromUTF8(solidDefaultName(*job, documentPath).c_str()),
                        wxString::FromUTF8(filter.c_str()), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return nullptr;
    chosen = solidWithExtension(std::string(dialog.GetPath().utf8_str()), job->extension);
  }
  return utf8toistrAlloc(chosen.c_str());
}

void solidKitFolders(ichar* libraryFolder, ichar* ocrFolder) {
  copyUnits(libraryFolder, profileGetString("Settings", "Conversion Kit Folder", ""));
  const char* resources = ipGetResourceFolder();
  // The OCR data is expected in "tessdata" below the resource folder; without a resource folder
  // the result is an empty string.
  copyUnits(ocrFolder, resources && *resources ? std::string(resources) + "/tessdata" : std::string());
}

namespace {

// Without a dialog the text goes to the current progress record, and with neither it is dropped.
// The text is passed as an argument, so a percent sign in it is not read as a format.
void status(CProgressDialog* dialog, const char* text) {
  if (dialog)
    dialog->SetStatusText(0, text);
  else if (ProgBar* bar = ipGetProgress())
    kvoProgressMessage(bar, 0, "%hs", text);
}

}  // namespace

int exportSolidWorker(CProgressDialog* dialog, KVOSolidJob* job) {
  status(dialog, "Initialising export...");
  ichar library[512], ocr[512];
  solidKitFolders(library, ocr);
  // Clears any earlier error, so that a failure below does not report a stale code.
  kvoClearError();
  // A failure without a recorded code still returns a nonzero value, as 0 would mean success to
  // the caller. The same holds for the conversion below.
  if (!kvoSolidInit(library, ocr)) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NOT_READY;
  // The OCR and table callbacks are set once the kit is ready and before Convert, so that they are
  // in place when the pages are processed.
  kvoSolidSetOcr(ocrConvertForKit);
  kvoSolidSetTables(corvanSylkTables);
  status(dialog, "Exporting pages...");
  if (job->Convert()) return 0;
  return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_SYSTEM;
}

// Compares the whole text with the known keys, ignoring case, and shows the matching program
// string; other text is shown as it came. dialog must have been passed as a CProgressDialog
// pointer, because the cast from void* is not checked. A null text clears the line, and a null
// dialog shows nothing.
void exportSolidMessage(void* dialog, int line, const char16_t* text) {
  static const struct {
    const char* key;
    int id;
  } keys[] = {{"PDFPreScanInfoText", 944},
              {"PDFLoadingInfoText", 945},
              {"PDFConvertingInfoText", 946},
              {"WritingFileMessage", 947},
              {"PDFA_LOG_MSG_Root_Processing", 948}};
  char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
  std::string shown = utf8 ? utf8 : "";
  // The converted text is already copied into shown, so it can be released here; free accepts
  // null.
  free(utf8);
  for (const auto& k : keys)
    if (!strcasecmp(shown.c_str(), k.key)) {
      shown = getCorvanString(k.id);
      break;
    }
  if (dialog) static_cast<CProgressDialog*>(dialog)->SetStatusText(line, shown);
}
