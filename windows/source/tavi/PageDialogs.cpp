// The page dialogs of the Pages menu (see PageDialogs.h).
#include "windows/source/tavi/PageDialogs.h"
#include "windows/source/tavi/StyledBases.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/strTable.h"

// Waits for an idle event with the dialog on screen, so that the controls are measured at their
// final size. The handler stays bound after that; the flag is shared through a pointer so that it
// outlives this call and the line is written once.
void logDialogFit(wxDialog* dialog) {
  auto logged = std::make_shared<bool>(false);
  dialog->Bind(wxEVT_IDLE, [dialog, logged](wxIdleEvent& event) {
    // Skipped first, before the early return, so that other idle handlers still run on each event.
    event.Skip();
    if (*logged || !dialog->IsShownOnScreen()) return;
    *logged = true;
    std::string names;
    int cut = taviCountCutControls(dialog, &names);
    // The count is reduced to 0 or 1: three cut controls still log cut=1, and the names tell which
    // they are.
    uiEventLog("dialog %s cut=%d%s", static_cast<const char*>(dialog->GetTitle().utf8_str()), cut ? 1 : 0,
               names.c_str());
  });
}

namespace {

// The range the dialogs start with: the thumbnails pane's selection, else the current page.
void startRange(int currentPage, int* first, int* last) {
  // Both ends are 0-based, so a caller adds 1 before showing them.
  CMainFrame* frame = GetMainFrame();
  if (!frame || !frame->GetThumbnailSelection(first, last)) *first = *last = currentPage;
}

// A page box limited to 1..count. A count below 1 is taken as 1, which keeps the range and the
// clamp valid: count 0 with value 5 gives a box that holds only 1, and count 12 with value 13
// starts at 12.
wxSpinCtrl* pageSpin(wxWindow* parent, int count, int value) {
  auto* spin = new wxSpinCtrl(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                              std::max(count, 1), std::clamp(value, 1, std::max(count, 1)));
  // Measured with one digit more than the largest page needs: for 120 pages the width is that of
  // "1200".
  spin->SetMinSize(spin->GetSizeFromTextSize(spin->GetTextExtent(wxString::Format("%d", std::max(count, 1) * 10)).x));
  return spin;
}

// "Page N": a label, the page box and the before and after choices in one row.
wxSizer* placeRow(wxWindow* parent, const wxString& label, wxSpinCtrl* target, wxRadioButton* before,
                  wxRadioButton* after) {
  // The radio buttons go in first, so the row reads Before, After, label, page box. The caller
  // creates those three controls; only the label is made here.
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(before, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  row->Add(after, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  row->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  row->Add(target, 0, wxALIGN_CENTER_VERTICAL);
  return row;
}

}  // namespace

// ---- delete ----

DeletePageDialog::DeletePageDialog(wxWindow* parent, CCorvanTaviView* view) : PageRangeDialog(parent, "Delete Pages") {
  // Has to come before AddRangeControls, which puts the page count and current page stored here
  // into its controls.
  SetDocument(view);
  auto* top = new wxBoxSizer(wxVERTICAL);
  AddRangeControls(top);
  FinishLayout(top);
  Bind(wxEVT_BUTTON, &DeletePageDialog::OnOK, this, wxID_OK);
  logDialogFit(this);
}

// The event is not skipped, so the dialog's default OK handling does not close it: each early
// return leaves it open for another choice.
void DeletePageDialog::OnOK(wxCommandEvent&) {
  std::vector<int32_t> pages;
  // GetPages has already told the user why when it returns false.
  if (!GetPages(&pages)) return;
  // Counts the pages left after any even or odd restriction: in a document of 5 pages, 5 are
  // refused and 4 go through. A one-page document is refused whatever is chosen.
  if (static_cast<int>(pages.size()) >= pageCount_) {
    uiMessageBox(this, "A document keeps at least one page: all its pages cannot be deleted.", getCorvanString(2002),
                 UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  // EndModal only asks the modal loop to end; the rest of this handler still runs before ShowModal
  // returns to the opener.
  EndModal(wxID_OK);
  if (view_) view_->DeletePages(pages.data(), static_cast<int32_t>(pages.size()));
}

// ---- rotate ----

RotatePageDialog::RotatePageDialog(wxWindow* parent, CCorvanTaviView* view, CMainFrame* frame)
    : PageRangeDialog(parent, "Rotate Pages"), frame_(frame) {
  SetDocument(view);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* turns = new wxStaticBoxSizer(wxVERTICAL, this, "Direction");
  wxWindow* box = turns->GetStaticBox();
  // wxRB_GROUP starts the group, and the next two buttons join it because they are created after
  // it without the flag.
  clockwise_ = new wxRadioButton(box, wxID_ANY, "&Clockwise 90", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  anticlockwise_ = new wxRadioButton(box, 1486, "&Anti-Clockwise 90");
  half_ = new wxRadioButton(box, wxID_ANY, "&180");
  for (wxRadioButton* r : {clockwise_, anticlockwise_, half_}) turns->Add(r, 0, wxALL, 4);
  clockwise_->SetValue(true);
  top->Add(turns, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  AddRangeControls(top);
  FinishLayout(top);
  Bind(wxEVT_BUTTON, &RotatePageDialog::OnOK, this, wxID_OK);
  logDialogFit(this);
}

// A value other than 0 and 2 picks clockwise.
void RotatePageDialog::SetDirection(int direction) {
  (direction == 0 ? anticlockwise_ : direction == 2 ? half_ : clockwise_)->SetValue(true);
}

void RotatePageDialog::OnOK(wxCommandEvent&) {
  std::vector<int32_t> pages;
  if (!GetPages(&pages)) return;
  EndModal(wxID_OK);
  // The same numbers as SetDirection takes: 0 anticlockwise, 2 half turn, 1 for the remaining
  // button.
  const int direction = anticlockwise_->GetValue() ? 0 : half_->GetValue() ? 2 : 1;
  // The turn goes through the frame to its active view, not through the view given to the
  // constructor.
  if (frame_) frame_->RotatePagesOfActiveView(pages, direction);
}

// ---- re-order ----

ReorderPageDialog::ReorderPageDialog(wxWindow* parent, CCorvanTaviView* view, IPDoc* doc, int pageCount,
                                     int currentPage)
    : wxDialog(parent, wxID_ANY, "Re-order Pages"), view_(view), doc_(doc), pageCount_(pageCount) {
  int first = 0, last = 0;
  // The range comes back 0-based and the boxes are 1-based: a selection of 2..4 is shown as 3 to
  // 5.
  startRange(currentPage, &first, &last);
  from_ = pageSpin(this, pageCount, first + 1);
  to_ = pageSpin(this, pageCount, last + 1);
  target_ = pageSpin(this, pageCount, 1);
  before_ = new wxRadioButton(this, wxID_ANY, "&Before", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  after_ = new wxRadioButton(this, wxID_ANY, "A&fter");
  before_->SetValue(true);
  auto* pages = new wxBoxSizer(wxHORIZONTAL);
  pages->Add(new wxStaticText(this, wxID_ANY, "&Move pages"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  pages->Add(from_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  pages->Add(new wxStaticText(this, wxID_ANY, "&to"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  pages->Add(to_, 0, wxALIGN_CENTER_VERTICAL);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(pages, 0, wxALL, 10);
  top->Add(placeRow(this, "&page", target_, before_, after_), 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  top->Add(new wxStaticText(this, wxID_ANY, wxString::Format("of %d pages", pageCount)), 0, wxLEFT | wxRIGHT, 10);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &ReorderPageDialog::OnOK, this, wxID_OK);
  logDialogFit(this);
}

void ReorderPageDialog::OnOK(wxCommandEvent&) {
  // The boxes already keep each number within the document, so only their relation is checked.
  // With 10 pages, moving 3 to 5 next to 8 passes; next to 4 is refused because 4 is among the
  // moved pages, and 1 to 10 because no page would be left to move next to.
  const int first = from_->GetValue(), last = to_->GetValue(), target = target_->GetValue();
  // The pages cannot move next to themselves, nor all of them.
  if (first > last || (target >= first && target <= last) || last - first + 1 >= pageCount_) {
    uiMessageBox(this, getCorvanString(2534), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  EndModal(wxID_OK);
  // Passed as a 0-based start, a count and a 0-based target: 3 to 5 after page 8 becomes 2, 3, 7,
  // true.
  if (view_) view_->ReorderPages(doc_, first - 1, last - first + 1, target - 1, after_->GetValue());
}

// ---- insert from a file ----

InsertPagesDialog::InsertPagesDialog(wxWindow* parent, CCorvanTaviView* view, IPDoc* doc, const std::string& path,
                                     int sourcePages, int currentPage)
    : wxDialog(parent, wxID_ANY, "Insert Pages"), view_(view), doc_(doc), path_(path),
      sourcePages_(std::max(sourcePages, 1)) {
  // Without a view the target box offers page 1 only.
  const int count = view ? view->GetPageCount() : 1;
  all_ = new wxRadioButton(this, wxID_ANY, wxString::Format("&All %d pages of the file", sourcePages_),
                           wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  some_ = new wxRadioButton(this, wxID_ANY, "&Pages");
  first_ = pageSpin(this, sourcePages_, 1);
  last_ = pageSpin(this, sourcePages_, sourcePages_);
  all_->SetValue(true);
  target_ = pageSpin(this, count, currentPage + 1);
  // A second wxRB_GROUP, so that choosing before or after does not clear the choice between all
  // and some pages.
  before_ = new wxRadioButton(this, wxID_ANY, "&Before", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  after_ = new wxRadioButton(this, wxID_ANY, "A&fter");
  after_->SetValue(true);
  auto* some = new wxBoxSizer(wxHORIZONTAL);
  some->Add(some_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  some->Add(first_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  some->Add(new wxStaticText(this, wxID_ANY, "&to"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  some->Add(last_, 0, wxALIGN_CENTER_VERTICAL);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(path.c_str())), 0, wxALL, 10);
  top->Add(all_, 0, wxLEFT | wxRIGHT, 10);
  top->Add(some, 0, wxALL, 10);
  top->Add(placeRow(this, "pa&ge", target_, before_, after_), 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  // Changing a page box also picks "Pages"; otherwise OK would still insert the whole file and
  // ignore the numbers just set. Skipping lets the event go on to other handlers.
  auto pickSome = [this](wxCommandEvent& event) {
    some_->SetValue(true);
    event.Skip();
  };
  first_->Bind(wxEVT_SPINCTRL, pickSome);
  last_->Bind(wxEVT_SPINCTRL, pickSome);
  Bind(wxEVT_BUTTON, &InsertPagesDialog::OnOK, this, wxID_OK);
  logDialogFit(this);
}

void InsertPagesDialog::OnOK(wxCommandEvent&) {
  // Both stay -1 when all pages are wanted, and are passed on like that.
  int first = -1, last = -1;
  if (some_->GetValue()) {
    first = first_->GetValue() - 1;
    last = last_->GetValue() - 1;
    // Only the order can be wrong here, as both boxes are limited to the pages of the file.
    if (first > last) {
      uiMessageBox(this, getCorvanString(2534), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
      return;
    }
  }
  EndModal(wxID_OK);
  // Here last is an inclusive 0-based index, not a count as in ReorderPages: pages 2 to 4 are
  // passed as 1 and 3.
  if (view_) view_->InsertPages(doc_, path_.c_str(), target_->GetValue() - 1, after_->GetValue(), first, last);
}

// ---- a new blank page ----

namespace {
// One choice of the page size group; its place in the table also decides the id of its radio
// button.
struct PaperSize {
  const char* label;
  float width, height;  // points; 0: the current page's
};
// The zero entry has to stay first, since OnOK falls back to index 0. Sizes are portrait, at 72
// points to the inch: A4's 210 mm is 210 / 25.4 * 72 = 595.28.
const PaperSize kPaperSizes[] = {{"Same as the &current page", 0, 0}, {"&Letter", 612, 792}, {"Le&gal", 612, 1008},
                                 {"A&4", 595.28f, 841.89f},           {"A&3", 841.89f, 1190.55f}, {"A&5", 419.53f, 595.28f}};
}  // namespace

InsertNewPageDialog::InsertNewPageDialog(wxWindow* parent, CCorvanTaviView* view)
    : wxDialog(parent, wxID_ANY, "Insert New Page"), view_(view) {
  const int count = view ? view->GetPageCount() : 1;
  // A negative current page is taken as the first one.
  const int current = view ? std::max(view->GetCurrentPage(), 0) : 0;
  auto* sizes = new wxStaticBoxSizer(wxVERTICAL, this, "Page size");
  for (size_t i = 0; i < sizeof kPaperSizes / sizeof kPaperSizes[0]; i++) {
    // No pointers to these buttons are kept: OnOK finds them again by this id, so the formula must
    // be the same in both places.
    auto* r = new wxRadioButton(sizes->GetStaticBox(), static_cast<int>(wxID_HIGHEST + 1 + i),
                                wxString::FromUTF8(kPaperSizes[i].label), wxDefaultPosition, wxDefaultSize,
                                i == 0 ? static_cast<long>(wxRB_GROUP) : 0L);
    if (i == 0) r->SetValue(true);
    sizes->Add(r, 0, wxALL, 3);
  }
  target_ = pageSpin(this, count, current + 1);
  before_ = new wxRadioButton(this, wxID_ANY, "&Before", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  after_ = new wxRadioButton(this, wxID_ANY, "A&fter");
  after_->SetValue(true);
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(sizes, 0, wxEXPAND | wxALL, 10);
  top->Add(placeRow(this, "&page", target_, before_, after_), 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(top);
  Bind(wxEVT_BUTTON, &InsertNewPageDialog::OnOK, this, wxID_OK);
  logDialogFit(this);
}

void InsertNewPageDialog::OnOK(wxCommandEvent&) {
  // Index 0, the current page's size, holds if no button is found chosen.
  size_t chosen = 0;
  // FindWindow searches nested children too, which is needed because the buttons belong to the
  // static box and not directly to the dialog.
  for (size_t i = 0; i < sizeof kPaperSizes / sizeof kPaperSizes[0]; i++)
    if (auto* r = dynamic_cast<wxRadioButton*>(FindWindow(static_cast<int>(wxID_HIGHEST + 1 + i))); r && r->GetValue())
      chosen = i;
  float width = kPaperSizes[chosen].width, height = kPaperSizes[chosen].height;
  const int target = target_->GetValue() - 1;
  CMainFrame* frame = GetMainFrame();
  IPDoc* doc = frame && frame->GetDocument() ? frame->GetDocument()->GetPDDoc() : nullptr;
  // Only the first table entry has width 0, so a fixed paper size never opens a page.
  if (width == 0 && doc) {
    // The media box of the page the new one goes next to.
    IPPage* page = ipDocGetPage(doc, target);
    KVORect media{};
    if (page) {
      ipPageGetMediaBox(page, &media);
      media = ipRectNormalised(media);
      // PDF's y axis points up, so the height is top minus bottom: a box of 0 0 612 792 gives 612
      // by 792.
      width = media.right - media.left;
      height = media.top - media.bottom;
    }
    if (page) ipPageRelease(page);
    // A page or box that could not be read is not reported; the fallback below takes over, so no
    // error is left behind for later code.
    kvoClearError();
  }
  // Reached with no document, no page or an empty box. Both values are replaced together, even if
  // only one is unusable.
  if (width <= 0 || height <= 0) width = height = -1;  // the engine's template size
  EndModal(wxID_OK);
  if (view_ && doc) view_->InsertBlankPages(doc, target, after_->GetValue(), false, width, height);
}
