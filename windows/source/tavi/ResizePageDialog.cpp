// The resize-pages dialog (see ResizePageDialog.h).
#include "windows/source/tavi/ResizePageDialog.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/uilocale.h>
#include <wx/utils.h>

#include <cmath>
#include <string>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/PageRangeDialog.h"
#include "windows/source/tavi/PageSizeControls.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {
constexpr const char* kSection = "ResizePageDialog";
// The locale's size default, as the new-document dialog takes it.
int localeSizeIndex() {
  const wxLanguageInfo* info = wxUILocale::FindLanguageInfo(wxUILocale::GetCurrent().GetName());
  std::string description = info ? std::string(info->Description.utf8_str()) : std::string();
  // The description is split at its bracket: "German (Germany)" has " (" at 6, so the language is
  // "German" and the country is the 16 - 6 - 3 = 7 characters from 8 on. Without a bracket the
  // whole text is the language and the country is empty.
  size_t open = description.find(" (");
  std::string country = open == std::string::npos ? "" : description.substr(open + 2, description.size() - open - 3);
  return taviDefaultSizeIndex(description.substr(0, open), country);
}
}  // namespace

ResizePageDialog::ResizePageDialog(wxWindow* parent) : CBCGPDialogStyled(4065, parent, "Resize Pages") {
  LogWhenShown("ResizePages");
}

// The size controls object is made with new in SetView and is deleted here; the dialog's child
// windows are destroyed by wxWidgets with their parent.
ResizePageDialog::~ResizePageDialog() { delete size_; }

// Builds the controls as well as storing the view, so it has to be called once before the dialog
// is shown: TransferDataToWindow uses the boxes without testing them for null, and a second call
// would add a second set.
void ResizePageDialog::SetView(CCorvanTaviView* view, CMainFrame* frame, CCorvanTaviView*) {
  view_ = view;
  frame_ = frame;
  doc_ = view ? view->Doc() : nullptr;
  page_ = view ? view->GetCurrentIPPage() : nullptr;
  kvoClearError();
  pageCount_ = view ? view->GetPageCount() : 0;
  currentPage_ = view ? std::max(view->GetCurrentPage(), 0) : 0;
  // Constraining stays off while the boxes are built; TransferDataToWindow sets the remembered
  // state afterwards.
  constrain_ = false;
  lastEdited_ = 0;

  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* range = new wxStaticBoxSizer(wxVERTICAL, this, "Page range");
  all_ = new wxRadioButton(this, 1015, "&All", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  some_ = new wxRadioButton(this, 1016, "&Pages:");
  from_ = taviPageBox(this, 1020);
  to_ = taviPageBox(this, 1021);

  range->Add(all_, 0, wxALL, gap);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(some_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(from_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, wxID_ANY, "&to"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(to_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, wxID_ANY, "of"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row->Add(new wxStaticText(this, 1504, wxString::Format("%d", pageCount_)), 0, wxALIGN_CENTER_VERTICAL);
  range->Add(row, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
  top->Add(range, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);

  auto* sizeBox = new wxStaticBoxSizer(wxVERTICAL, this, "Page size");
  size_ = new TaviPageSizeControls(this, TaviPageSizeControls::kPercent, "&Standard:", "Cus&tom:", page_);
  auto* sizeRow = new wxBoxSizer(wxHORIZONTAL);
  sizeRow->Add(size_->GetSizer(), 1, wxEXPAND);
  // The constrain button: a link picture, its state in its tooltip and accessible name.
  wxBitmap link = wxArtProvider::GetBitmap("insert-link", wxART_BUTTON);
  if (!link.IsOk()) link = wxArtProvider::GetBitmap(wxART_COPY, wxART_BUTTON);
  constrainButton_ = new wxBitmapToggleButton(this, 1701, link);
  constrainButton_->SetToolTip("Constrain proportions");
  constrainButton_->SetName("Constrain proportions");
  // The button is created after the size controls but is reached by Tab directly after the height
  // box, the control it belongs to.
  constrainButton_->MoveAfterInTabOrder(size_->HeightBox());
  sizeRow->Add(constrainButton_, 0, wxALIGN_BOTTOM | wxLEFT, gap);
  sizeBox->Add(sizeRow, 0, wxEXPAND | wxALL, gap);
  top->Add(sizeBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  contents_ = new wxCheckBox(this, 1089, "A&pply to page contents");
  top->Add(contents_, 0, wxALL, 2 * gap);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, gap);
  SetSizerAndFit(top);

  all_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
    from_->Disable();
    to_->Disable();
  });
  some_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
    from_->Enable();
    to_->Enable();
    from_->SetFocus();
  });
  size_->WidthBox()->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnBoxChanged(true); });
  size_->HeightBox()->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnBoxChanged(false); });
  // Turning the button on in percent makes both boxes equal at once, as equal percentages keep the
  // proportions: 50 and 80 with the width edited last become 50 and 50. In other units nothing
  // changes until the next edit, which works from width_ and height_.
  constrainButton_->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) {
    constrain_ = constrainButton_->GetValue();
    if (constrain_ && size_->GetUnit() == 0) {
      // In percent the box edited last gives the other one its value.
      wxTextCtrl* from = lastEdited_ == 0 ? size_->WidthBox() : size_->HeightBox();
      wxTextCtrl* to = lastEdited_ == 0 ? size_->HeightBox() : size_->WidthBox();
      // While updating is set OnBoxChanged returns at once, so the value written here is not taken
      // for an edit of the user's.
      size_->updating = true;
      to->ChangeValue(from->GetValue());
      size_->updating = false;
      size_->ShownSize(&width_, &height_);
    }
    ShowConstrain();
  });
  Bind(wxEVT_BUTTON, &ResizePageDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_BUTTON, &ResizePageDialog::OnCancel, this, wxID_CANCEL);
  restoreWindowPosition(kSection, this);
}

void ResizePageDialog::ShowConstrain() {
  constrainButton_->SetValue(constrain_);
  constrainButton_->SetToolTip(constrain_ ? "Constrain proportions: on" : "Constrain proportions: off");
}

// Runs when the dialog is initialised and puts the remembered choice into the controls. The unit
// is set before the size, because width_ and height_ are numbers in that unit; the saved 10000
// stands for 100.00.
bool ResizePageDialog::TransferDataToWindow() {
  int first = -1, last = -1;
  // Page indices count from 0 and the boxes from 1: selected thumbnails 2 to 4 are shown as 3 to
  // 5. Without a frame or a selection the range is the current page alone.
  if (!frame_ || !frame_->GetSelectedThumbnails(&first, &last)) first = last = currentPage_;
  from_->ChangeValue(wxString::Format("%d", first + 1));
  to_->ChangeValue(wxString::Format("%d", last + 1));
  some_->SetValue(true);
  size_->SetUnit(profileGetInt(kSection, "initUnitIndex", 0));
  width_ = profileGetInt(kSection, "initWidth", 10000) / 100.0f;
  height_ = profileGetInt(kSection, "initHeight", 10000) / 100.0f;
  size_->ShowSize(width_, height_);
  constrain_ = profileGetInt(kSection, "initConstrain", 1) != 0;
  ShowConstrain();
  contents_->SetValue(profileGetInt(kSection, "initPageContents", 1) != 0);
  size_->SetPortrait(profileGetInt(kSection, "initPortrait", 1) != 0);
  size_->SetSizeIndex(profileGetInt(kSection, "initSizeIndex", localeSizeIndex()));
  const bool custom = profileGetInt(kSection, "initCustomSize", 0) != 0;
  size_->SetChoice(custom ? TaviPageSizeControls::kCustom : TaviPageSizeControls::kStandard);
  // A standard size replaces the remembered numbers. Reading the boxes back puts what they now
  // show into width_ and height_, which are the base of the proportions for the next edit.
  if (!custom) {
    float w, h;
    size_->StandardSize(&w, &h);
    size_->ShowSizePoints(w, h);
    size_->ShownSize(&width_, &height_);
  }
  from_->SetFocus();
  from_->SelectAll();
  return true;
}

// Carries an edit over to the other box when the proportions are constrained, then keeps both
// values as the base for the next edit. As both are stored together, each keystroke works from the
// ratio the one before it left.
void ResizePageDialog::OnBoxChanged(bool widthBox) {
  if (size_->updating) return;
  float w = -1, h = -1;
  size_->ShownSize(&w, &h);
  const float edited = widthBox ? w : h;
  // A box that is empty or still reads as about zero is not carried over, as when the user has
  // just begun to type a number.
  if (edited >= 0.009f && constrain_) {
    wxTextCtrl* other = widthBox ? size_->HeightBox() : size_->WidthBox();
    wxTextCtrl* box = widthBox ? size_->WidthBox() : size_->HeightBox();
    size_->updating = true;
    if (size_->GetUnit() == 0) {
      other->ChangeValue(box->GetValue());
      (widthBox ? h : w) = edited;
    } else if (widthBox && width_ > 0) {
      h = w / width_ * height_;
      other->ChangeValue(wxString::FromUTF8(taviSizeText(h, true).c_str()));
    } else if (!widthBox && height_ > 0) {
      w = h / height_ * width_;
      other->ChangeValue(wxString::FromUTF8(taviSizeText(w, true).c_str()));
    }
    size_->updating = false;
  }
  lastEdited_ = widthBox ? 0 : 1;
  width_ = w;
  height_ = h;
}

void ResizePageDialog::SavePosition() {
  taviSavePosition(this, kSection);
}

void ResizePageDialog::OnCancel(wxCommandEvent& event) {
  SavePosition();
  event.Skip();
}

// Checks the range and then the size before anything is saved; a refusal of either returns with
// the dialog still open. There is no Skip, since EndModal below does the closing.
void ResizePageDialog::OnOK(wxCommandEvent&) {
  // These values stand for the choice of all pages: from page 1 for pageCount_ pages.
  int first = 1, count = pageCount_;
  if (some_->GetValue()) {
    int last = 0;
    if (!taviReadPageRange(2, taviToUtf16(from_->GetValue()), taviToUtf16(to_->GetValue()), currentPage_, pageCount_, &first, &last)) {
      taviRefusePageRange(this, from_->GetValue(), to_->GetValue());
      return;
    }
    // Both ends belong to the range: pages 3 to 5 give a count of 3.
    count = last - first + 1;
  }
  const bool standard = size_->GetChoice() == TaviPageSizeControls::kStandard;
  float w = 0, h = 0;
  if (!size_->ReadSize(&w, &h, false)) return;
  // A standard size goes in points.
  const int unit = standard ? 4 : size_->GetUnitKind();
  // The unit is switched before its index is saved, so that the unit and the width and height
  // saved below belong together when the dialog opens again.
  if (standard) size_->SetUnit(4);
  profileWriteInt(kSection, "initPageContents", contents_->GetValue() ? 1 : 0);
  profileWriteInt(kSection, "initUnitIndex", size_->GetUnit());
  if (standard) size_->ShowSize(w, h);
  // Sizes are kept as whole hundredths, cut off and not rounded: 210.5 is saved as 21050 and read
  // back as 210.5.
  profileWriteInt(kSection, "initWidth", static_cast<int>(w * 100));
  profileWriteInt(kSection, "initHeight", static_cast<int>(h * 100));
  profileWriteInt(kSection, "initConstrain", constrain_ ? 1 : 0);
  profileWriteInt(kSection, "initPortrait", size_->IsPortrait() ? 1 : 0);
  profileWriteInt(kSection, "initSizeIndex", size_->GetSizeIndex());
  profileWriteInt(kSection, "initCustomSize", standard ? 0 : 1);
  SavePosition();
  // EndModal ends the modal loop but this method runs on, so the controls can still be read for
  // the resize. The busy cursor lasts until the method returns.
  EndModal(wxID_OK);
  wxBusyCursor wait;
  if (view_) view_->ResizePages(w, doc_, unit, h, first, count, true, contents_->GetValue());
}
