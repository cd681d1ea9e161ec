// The watermark dialog (see WatermarkDialog.h).
#include "windows/source/tavi/WatermarkDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "global/appshell.h"
#include "global/file.h"
#include "global/global.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Load and SaveSettings share this section and spell the keys out separately; a key renamed in one
// must change in the other, or the setting falls back to its default.
const char kSection[] = "Watermark dialog";
const char kHistoryKey[] = "History";
constexpr int kTemplate = 4129;
// Browse and OnApply both hold the file list to this length by dropping its last entry before they
// insert at the top.
constexpr size_t kHistoryMax = 20;

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }
// atoi stops at the first character that is no digit: "12x" gives 12, and an empty or wordy field
// gives 0, which the range checks on page numbers then catch.
int intOf(const wxString& value) { return atoi(value.utf8_str()); }

}  // namespace

WatermarkDialog::WatermarkDialog(wxWindow* parent) : PageRangeDialog(parent, "Add Watermark") {}

// Deletes the converted picture unless Run has handed it to the document, which leaves tempPdf_
// empty.
WatermarkDialog::~WatermarkDialog() { DropTempPdf(); }

// Forgetting the name after the unlink makes a second call harmless, so callers need not know
// whether a temporary file exists.
void WatermarkDialog::DropTempPdf() {
  if (tempPdf_.empty()) return;
  unlink(tempPdf_.c_str());
  tempPdf_.clear();
}

// Each call creates a full set of controls, so a dialog takes one call.
void WatermarkDialog::SetTarget(CMainFrame* owner, CCorvanTaviView* view, IPDoc* doc) {
  owner_ = owner;
  target_ = doc;
  DropTempPdf();
  SetDocument(view);

  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
  fileRow->Add(new wxStaticText(this, wxID_ANY, "Watermark F&ile:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  file_ = new wxComboBox(this, 1509, "", wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_DROPDOWN);
  file_->SetMinSize(wxSize(file_->GetTextExtent("M").x * 30, -1));
  fileRow->Add(file_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  browse_ = new wxButton(this, 4121, "Bro&wse...");
  builtIn_ = new wxButton(this, 4122, "B&uilt in...");
  fileRow->Add(browse_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  fileRow->Add(builtIn_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(fileRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

  auto* placeRow = new wxBoxSizer(wxHORIZONTAL);
  // wxRB_GROUP opens a new radio group, which foreground_ joins by following directly; a radio
  // button created between the two would join it as well.
  background_ = new wxRadioButton(this, 1406, "&Background", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  foreground_ = new wxRadioButton(this, 4125, "&Foreground");
  fit_ = new wxCheckBox(this, 4126, "&Scale to fit");
  placeRow->Add(background_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
  placeRow->Add(foreground_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 16);
  placeRow->Add(fit_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(placeRow, 0, wxLEFT | wxRIGHT | wxTOP, 10);

  auto* opacityRow = new wxBoxSizer(wxHORIZONTAL);
  opacityRow->Add(new wxStaticText(this, wxID_ANY, "&Opacity:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  opacity_ = new wxChoice(this, 1154);
  // The order and wording both matter: the profile stores the index 0 to 3, and NewRecord reads
  // the percentage from the start of the text.
  for (const char* o : {"100% - Solid", "75%", "50%", "25% - Faint"}) opacity_->Append(o);
  opacityRow->Add(opacity_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(opacityRow, 0, wxLEFT | wxRIGHT | wxTOP, 10);

  AddRangeControls(top);
  // The page of the watermark file: kept hidden, the first page serving.
  sourcePage_ = new wxTextCtrl(this, 1508, "1");
  sourcePage_->Hide();
  sourcePage_->Disable();

  RunControls run = AddRunControls(top, "&Apply");
  gauge_ = run.gauge;
  close_ = run.close;
  stop_ = run.stop;
  apply_ = run.run;
  SetSizer(top);

  // Load writes to the controls, so all of them must exist by now. SetRunning(false) then hides
  // Stop before the window is measured, since a sizer leaves hidden controls out of its size.
  Load();
  SetRunning(false);
  top->SetSizeHints(this);
  Fit();
  restoreWindowPosition("WatermarkDialog", this);
  file_->SetFocus();

  browse_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Browse(false); });
  builtIn_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Browse(true); });
  apply_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnApply(); });
  // Only raises the flag; Run tests it before each page, so the page in hand is finished first.
  stop_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancelled = true; });
  close_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClose(); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnClose(); });
  // Escape while a run goes on stops it (ShowProgress sees it too); when idle it closes.
  StopOrCloseOnEscape([this] { OnClose(); });
  LogWhenShown("WatermarkDialog");
}

// Restores the controls from the profile. The stored values may come from a document of another
// length or an older file list, so each index and page number is checked before it is used.
void WatermarkDialog::Load() {
  wxGetApp().LoadComboHistory(file_, kHistoryKey, kTemplate);
  int selected = profileGetInt(kSection, "initFileSel", -1);
  if (selected >= 0 && selected < static_cast<int>(file_->GetCount())) {
    file_->SetSelection(selected);
    // The remembered file may have gone or changed since; a failure here must not leave an error
    // behind for later calls to find.
    if (!CheckWatermarkFile()) kvoClearError();
  }
  sourcePage_->ChangeValue(wxString::FromUTF8(profileGetString(kSection, "initInsertPageNum", "1").c_str()));
  (profileGetInt(kSection, "initAtBack", 1) ? background_ : foreground_)->SetValue(true);
  fit_->SetValue(profileGetInt(kSection, "initFitPage", 0) != 0);
  int choice = profileGetInt(kSection, "initPageRangeRadio", 1);
  int from = profileGetInt(kSection, "initFrom", 1), to = profileGetInt(kSection, "initTo", 1);
  // Fits the stored range to this document. With 10 pages, 8 to 20 becomes 8 to 10, and 12 to 20
  // becomes 1 to 10, because a start beyond the end goes back to 1.
  if (from < 1 || from > pageCount_) from = 1;
  if (to > pageCount_) to = pageCount_;
  if (to < from) to = from;
  // The stored choice is 0 for the current page, 2 for a from-to range and anything else for all
  // pages; SaveSettings writes the same codes. currentPage_ is 0-based, the fields 1-based.
  if (choice == 0) ShowRange(currentPage_ + 1, currentPage_ + 1);
  else if (choice == 2) ShowRange(from, to);
  else ShowRange(1, pageCount_);
  // The range controls have no members here, so they are found by window id; a missing one is
  // skipped.
  if (auto* restriction = dynamic_cast<wxChoice*>(FindWindow(1153))) {
    int evenOdd = profileGetInt(kSection, "initEvenOdd", 0);
    restriction->SetSelection(evenOdd >= 0 && evenOdd <= 2 ? evenOdd : 0);
  }
  int opacity = profileGetInt(kSection, "tranny", 0);
  opacity_->SetSelection(opacity >= 0 && opacity <= 3 ? opacity : 0);
}

// Called by OnApply once the input has passed its checks, so closing the dialog without applying
// keeps the earlier settings.
void WatermarkDialog::SaveSettings() {
  wxGetApp().SaveComboHistory(file_, kHistoryKey, kTemplate);
  profileWriteInt(kSection, "initFileSel", file_->GetSelection());
  profileWriteString(kSection, "initInsertPageNum", sourcePage_->GetValue().utf8_str());
  // watermarkPages_ is -1 when no file has been checked; at least 1 is written.
  profileWriteString(kSection, "initInsertNumPages", std::to_string(watermarkPages_ < 1 ? 1 : watermarkPages_).c_str());
  profileWriteInt(kSection, "initAtBack", background_->GetValue() ? 1 : 0);
  profileWriteInt(kSection, "initFitPage", fit_->GetValue() ? 1 : 0);
  auto* current = dynamic_cast<wxRadioButton*>(FindWindow(1452));
  auto* range = dynamic_cast<wxRadioButton*>(FindWindow(1564));
  profileWriteInt(kSection, "initPageRangeRadio", current && current->GetValue() ? 0 : range && range->GetValue() ? 2 : 1);
  if (auto* from = dynamic_cast<wxTextCtrl*>(FindWindow(1573))) profileWriteInt(kSection, "initFrom", intOf(from->GetValue()));
  if (auto* to = dynamic_cast<wxTextCtrl*>(FindWindow(1574))) profileWriteInt(kSection, "initTo", intOf(to->GetValue()));
  if (auto* restriction = dynamic_cast<wxChoice*>(FindWindow(1153)))
    profileWriteInt(kSection, "initEvenOdd", restriction->GetSelection());
  profileWriteInt(kSection, "tranny", opacity_->GetSelection());
  wxRect r = GetRect();
  saveWindowPosition("WatermarkDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
}

// Switches the dialog between idle and running. Apply and Stop take turns being visible, hence the
// Layout at the end, and the placement controls are disabled during a run so that NewRecord reads
// the same values after each batch.
void WatermarkDialog::SetRunning(bool running) {
  busy = running;
  apply_->Show(!running);
  stop_->Show(running);
  stop_->Enable(running);
  for (wxWindow* w : std::initializer_list<wxWindow*>{close_, browse_, builtIn_, file_, background_, foreground_, fit_, opacity_})
    w->Enable(!running);
  EnableRangeChoice(!running);
  if (!running) {
    // Enabling the range choice is not enough: the fields that belong to the selected choice are
    // set again, and a document of one page gets its own restriction last.
    ReapplyRangeChoice();
    if (pageCount_ <= 1) EnableRangeControls(pageCount_);
  }
  Layout();
}

// Sets watermarkPages_ and, for a picture, tempPdf_; Run later takes tempPdf_ as its source
// whenever it is not empty. The previous temporary file is dropped first, or a newly chosen PDF
// would be passed over for the old picture.
bool WatermarkDialog::CheckWatermarkFile() {
  DropTempPdf();
  wxString chosen = file_->GetValue();
  chosen.Trim(true).Trim(false);
  if (chosen.empty()) {
    watermarkPages_ = -1;
    return false;
  }
  std::string path(chosen.utf8_str());
  // Cleared so that the code tested after the open can only come from this open.
  kvoClearError();
  if (IPDoc* doc = ipDocOpen(path.c_str())) {
    watermarkPages_ = ipDocGetPageCount(doc);
    ipDocFree(doc);
    return true;
  }
  // Only a format error leads to the picture conversion; other failures, such as a file that
  // cannot be read, go straight to the alert.
  if (kvoErrorCode() == KVO_ERR_FORMAT) {
    kvoClearError();
    char made[KVO_PATH_SIZE];
    if (ipConvertImageToPDF(path.c_str(), made, sizeof made) == 0) {
      // The converted file is opened once as a test and for its page count; tempPdf_ takes it over
      // only if that works, otherwise it is deleted here.
      if (IPDoc* doc = ipDocOpen(made)) {
        tempPdf_ = made;
        watermarkPages_ = ipDocGetPageCount(doc);
        ipDocFree(doc);
        uiEventLog("watermark-picture %s pdf=%s", path.c_str(), made);
        return true;
      }
      unlink(made);
    }
  }
  watermarkPages_ = -1;
  // The log and the alert both need the pending error, so it is cleared after them.
  uiEventLog("watermark-refused %s code=%d", path.c_str(), kvoErrorCode());
  AlertLastError();
  kvoClearError();
  return false;
}

// Lets the user pick a file and puts it at the top of the list. The file itself is not opened
// here; OnApply does that.
void WatermarkDialog::Browse(bool builtIn) {
  CMainFrame* frame = GetMainFrame();
  wxString folder = frame ? frame->FileDialogFolder() : wxString();
  if (builtIn) {
    char install[512] = "";
    std::string builtInFolder;
    // Gives a folder such as "<install>/watermarks-EN", with EN standing in when no language is
    // set.
    if (getInstallFolder(install, sizeof install) == 0)
      builtInFolder = std::string(install) + "/watermarks-" + (kvoGlobalGetLanguage() ? kvoGlobalGetLanguage() : "EN");
    if (builtInFolder.empty() || !wxDirExists(wxString::FromUTF8(builtInFolder.c_str()))) {
      uiMessageBox(this, getCorvanString(40352), getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR);
      // Without a built-in folder the chooser still opens, with the ordinary folder and file
      // filter.
      builtIn = false;
    } else {
      folder = wxString::FromUTF8(builtInFolder.c_str());
    }
  }
  std::string path = chooseExistingFile(this, getCorvanString(231), getCorvanString(builtIn ? 318 : 316), folder);
  if (path.empty()) return;
  profileWriteString("Image Dialog", "Image Format", "0");
  wxString chosen = wxString::FromUTF8(path.c_str());
  // The duplicate goes first, so choosing a known file in a full list of 20 leaves 19 and pushes
  // nothing out; a new file removes the last entry instead.
  int equal = file_->FindString(chosen, true);
  if (equal != wxNOT_FOUND) file_->Delete(equal);
  if (file_->GetCount() >= kHistoryMax) file_->Delete(file_->GetCount() - 1);
  file_->Insert(chosen, 0);
  file_->SetSelection(0);
}

// Checks the input from cheap to costly: name, existence, page range, then opening the file. Each
// refusal leaves the dialog open for correction.
void WatermarkDialog::OnApply() {
  if (busy) return;
  wxString chosen = file_->GetValue();
  chosen.Trim(true).Trim(false);
  std::string path(chosen.utf8_str());
  if (path.empty()) {
    uiMessageBox(this, getCorvanString(40353), getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR);
    file_->SetFocus();
    return;
  }
  if (!kvoFileExists(path.c_str())) {
    uiMessageBox(this, strFormat(getCorvanString(40354), {path}), getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR);
    file_->SetFocus();
    file_->SelectAll();
    return;
  }
  int first = 0, last = 0, restriction = 0;
  if (!GetRange(&first, &last, &restriction)) return;
  // A typed name joins the history, so that it is the one checked and remembered.
  if (file_->GetSelection() == wxNOT_FOUND || file_->GetStringSelection() != chosen) {
    int equal = file_->FindString(chosen, true);
    if (equal != wxNOT_FOUND) file_->Delete(equal);
    if (file_->GetCount() >= kHistoryMax) file_->Delete(file_->GetCount() - 1);
    file_->Insert(chosen, 0);
    file_->SetSelection(0);
  }
  // Checked again at every Apply: the file may have changed since Load, and an earlier run may
  // have given its temporary PDF to the document, so a picture needs converting anew.
  if (!CheckWatermarkFile()) {
    // The file named is the one to mend.
    file_->SetFocus();
    file_->SelectAll();
    return;
  }
  int sourcePage = intOf(sourcePage_->GetValue());
  if (sourcePage < 1 || sourcePage > watermarkPages_) {
    uiMessageBox(this, getCorvanString(2534), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    kvoClearError();
    return;
  }
  SaveSettings();
  // The field counts from 1 and the record from 0, so page 1 becomes index 0. The record must be
  // ready before Run, which adds only the source path.
  NewRecord(sourcePage - 1);
  // A stopped or failed run keeps the dialog open, so the user can try again.
  if (Run(first, last, restriction)) EndModal(wxID_OK);
}

// Walks the range page by page, removing the old watermark and placing the new one, and saves
// between batches when the range is long. first and last are 1-based and inclusive; the loop index
// is 0-based.
bool WatermarkDialog::Run(int first, int last, int restriction) {
  CCorvanTaviDoc* doc = owner_ ? owner_->GetActiveDocument() : nullptr;
  if (!view_ || !doc || !target_) return false;
  // The watermark file: the temporary PDF of a picture stays with the document, which reads
  // its page while it lives and deletes it when it goes.
  std::string source = tempPdf_.empty() ? std::string(file_->GetValue().Trim(true).Trim(false).utf8_str()) : tempPdf_;
  const int total = static_cast<int>(getPages(first, last, restriction).size());
  gauge_->SetRange(total > 0 ? total : 1);
  gauge_->SetValue(0);
  // Reset before the run, or a Stop left from the previous one would end this one before its first
  // page.
  cancelled = false;
  SetRunning(true);

  int batch = getCorvanPreferences()->numBatchPages;
  if (batch <= 0) batch = 150;
  std::string batchName;
  // The whole span counts, even if only odd or even pages are wanted: 1 to 200 exceeds a batch of
  // 150. A document without a path is never split, as the batch name is derived from it.
  if (last - first + 1 > batch && !doc->GetPathName().empty()) {
    batchName = taviBatchSaveName(doc->GetPathName());
    if (batchName.empty() ||
        uiMessageBox(this, getCorvanString(2480), getCorvanString(2002), UI_MB_OKCANCEL | UI_MB_ICONQUESTION) != UI_IDOK) {
      SetRunning(false);
      return false;
    }
  }
  // The record borrows the characters of the local string source, which therefore has to outlive
  // every placement.
  record_.sourcePath = source.c_str();
  uiEventLog("watermark-run first=%d last=%d restriction=%d opacity=%.2f back=%d batch=%s", first, last, restriction,
             record_.opacity, record_.atBack, batchName.c_str());
  bool saved = false, failed = false;
  int done = 0, walked = 0;
  {
    // The enclosing block ends the busy cursor before the closing message box appears.
    wxBusyCursor wait;
    for (int p = first - 1; p < last && !cancelled && !failed; p++) {
      walked++;
      const int number = p + 1;
      // Restriction 0 takes every page, 1 the even ones and 2 the odd ones. Page 4 under 2
      // compares false with true and is skipped.
      if (restriction == 0 || (restriction == 1) == (number % 2 == 0)) {
        if (ShowProgress(strFormat(getCorvanString(108), {std::to_string(number)}))) break;
        done++;
        gauge_->SetValue(done);
        CCorvanTaviView::PlacementRequest request;
        request.targetDoc = target_;
        request.targetPage = p;
        request.settings = &record_;
        request.watermark = true;
        // The two calls report failure in opposite ways, non-zero against false. Removal comes
        // first, and if it fails nothing is placed.
        if (view_->RemovePageWatermark(target_, p) || !view_->PlacePage(request)) {
          uiEventLog("watermark-failed page=%d code=%d", number, kvoErrorCode());
          AlertMessage("Unable to place the watermark on page " + std::to_string(number) + "\n", false, true);
          kvoClearError();
          failed = true;
          break;
        }
      }
      // A batch done and pages left: the document goes to the batch file and is read back.
      if (!batchName.empty() && walked % batch == 0 && p + 1 < last) {
        std::string saving = getCorvanString(509);
        if (owner_) owner_->SetStatusText(saving);
        ShowProgress(saving);
        // Silent mode is switched off straight after the save, whatever its result, so later saves
        // are not affected.
        ipSetSilentSave(1);
        bool ok = doc->DoSave(batchName.c_str());
        ipSetSilentSave(0);
        uiEventLog("watermark-batch-saved %s ok=%d pages=%d", batchName.c_str(), ok ? 1 : 0, done);
        if (!ok) {
          failed = true;
          break;
        }
        saved = true;
        // The saved file is the document now: its engine document and what it reads anew.
        target_ = doc->GetPDDoc();
        // The index is passed by value, so it survives the reset of record_ inside NewRecord; the
        // source path does not and is set again on the next line.
        NewRecord(record_.sourceIndex);
        record_.sourcePath = source.c_str();
      }
    }
  }
  uiEventLog("watermark-done pages=%d cancelled=%d failed=%d", done, cancelled ? 1 : 0, failed ? 1 : 0);
  if (saved) uiMessageBox(this, getCorvanString(2479), getCorvanString(2002), UI_MB_OK | UI_MB_ICONINFORMATION);
  if (done > 0) doc->SetModifiedFlag(true);
  if (owner_) owner_->SetStatusText("");
  // The document reads the placed page from the temporary file while it lives.
  if (!tempPdf_.empty() && done > 0 && target_) {
    if (ipDocAddTempFile(target_, tempPdf_.c_str()) == 0) tempPdf_.clear();
    else kvoClearError();
  }
  // source ends with this method, so the pointer to it must not stay in the record.
  record_.sourcePath = nullptr;
  SetRunning(false);
  view_->InvalidateAll();
  return !cancelled && !failed;
}

// Starts from an empty record so that nothing from an earlier run or batch carries over; this also
// clears sourcePath, which the caller has to set afterwards.
void WatermarkDialog::NewRecord(int sourcePage) {
  record_ = PlacePageInfo{};
  record_.targetDoc = target_;
  record_.sourceIndex = sourcePage;
  record_.atBack = background_->GetValue() ? 1 : 0;
  record_.kind = fit_->GetValue() ? IP_PLACE_FIT : IP_PLACE_AS_IS;
  // The leading number of "50%" and the like.
  record_.opacity = static_cast<float>(atoi(opacity_->GetStringSelection().utf8_str())) / 100.0f;
}

// During a run this only asks for a stop, because ending the dialog would pull the controls from
// under the loop; the user closes it again once Run has returned. When idle, just the window
// position is saved.
void WatermarkDialog::OnClose() {
  if (busy) {
    cancelled = true;
    return;
  }
  wxRect r = GetRect();
  saveWindowPosition("WatermarkDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
  EndModal(wxID_CANCEL);
}
