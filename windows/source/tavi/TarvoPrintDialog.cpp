// The print dialog (see TarvoPrintDialog.h).
#include "windows/source/tavi/TarvoPrintDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <algorithm>

#include "windows/source/tavi/StyledBases.h"

namespace {
// Builds the print dialog from the caller's starting options and, when OK is pressed, copies the
// state of the controls into the public fields the caller reads afterwards. The constructor
// creates the controls and keeps plain pointers to those OnOK needs; their wxWidgets parents own
// and destroy them. OnOK reduces the three range choices to one fromPage and toPage pair. The
// entries of printerList_ and printers_ share one order, which lets a list position name a queue.
constexpr int kPrintDialogTemplate = 4025;

// A high below low is raised to low, since std::clamp needs ordered bounds: low 1, high 0, value 0
// gives a box limited to 1..1 that shows 1.
wxSpinCtrl* numberBox(wxWindow* parent, int id, int low, int high, int value) {
  auto* spin = new wxSpinCtrl(parent, id, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, low, std::max(low, high),
                              std::clamp(value, low, std::max(low, high)));
  // The minimum width leaves room for one digit more than the largest number: 250 is measured as
  // 2500.
  spin->SetMinSize(spin->GetSizeFromTextSize(spin->GetTextExtent(wxString::Format("%d", std::max(high, 1) * 10)).x));
  return spin;
}
}  // namespace

CTarvoPrintDialog::CTarvoPrintDialog(wxWindow* parent, bool fit, bool grey, bool annots, int minPage, int maxPage,
                                     int currentPageNumber, const std::vector<std::string>& printers,
                                     const std::string& defaultPrinter)
    : CBCGPDialogStyled(kPrintDialogTemplate, parent, "Print"), current_(currentPageNumber), printers_(printers) {
  auto* top = new wxBoxSizer(wxVERTICAL);

  auto* printerBox = new wxStaticBoxSizer(wxHORIZONTAL, this, "Printer");
  printerBox->Add(new wxStaticText(printerBox->GetStaticBox(), wxID_ANY, "&Name:"), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  printerList_ = new wxChoice(printerBox->GetStaticBox(), 1139);
  for (const std::string& p : printers_) printerList_->Append(wxString::FromUTF8(p.c_str()));
  // A default queue that is not in the list falls back to the first one. With no queues nothing is
  // selected, and OnOK then leaves printer empty.
  auto chosen = std::find(printers_.begin(), printers_.end(), defaultPrinter);
  if (!printers_.empty()) printerList_->SetSelection(chosen == printers_.end() ? 0 : static_cast<int>(chosen - printers_.begin()));
  else printerList_->Disable();
  printerBox->Add(printerList_, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  top->Add(printerBox, 0, wxEXPAND | wxALL, 10);

  auto* options = new wxStaticBoxSizer(wxVERTICAL, this, "Options");
  fit_ = new wxCheckBox(options->GetStaticBox(), 1111, "Fit to pag&e");
  grey_ = new wxCheckBox(options->GetStaticBox(), 1042, "&Greyscale");
  annots_ = new wxCheckBox(options->GetStaticBox(), 1043, "&Print annotations");
  fit_->SetValue(fit);
  grey_->SetValue(grey);
  annots_->SetValue(annots);
  for (wxCheckBox* box : {fit_, grey_, annots_}) options->Add(box, 0, wxALL, 4);

  auto* range = new wxStaticBoxSizer(wxVERTICAL, this, "Print range");
  wxWindow* rangeBox = range->GetStaticBox();
  // wxRB_GROUP opens the group; the two radio buttons created next join it, so their creation
  // order matters.
  all_ = new wxRadioButton(rangeBox, 1056, "&All", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  currentChoice_ = new wxRadioButton(rangeBox, 1057, "C&urrent page");
  range_ = new wxRadioButton(rangeBox, 1058, "Pa&ges:");
  from_ = numberBox(rangeBox, 1152, minPage, maxPage, minPage);
  to_ = numberBox(rangeBox, 1153, minPage, maxPage, maxPage);
  range->Add(all_, 0, wxALL, 4);
  range->Add(currentChoice_, 0, wxALL, 4);
  auto* pages = new wxBoxSizer(wxHORIZONTAL);
  pages->Add(range_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  pages->Add(from_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  pages->Add(new wxStaticText(rangeBox, wxID_ANY, "to"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
  pages->Add(to_, 0, wxALIGN_CENTER_VERTICAL);
  range->Add(pages, 0, wxALL, 4);
  all_->SetValue(true);
  // Entering either page box picks the Pages choice. Skip lets the control's own focus handling
  // run as well.
  auto selectRange = [this](wxFocusEvent& event) {
    event.Skip();
    range_->SetValue(true);
  };
  from_->Bind(wxEVT_SET_FOCUS, selectRange);
  to_->Bind(wxEVT_SET_FOCUS, selectRange);

  auto* copiesRow = new wxBoxSizer(wxHORIZONTAL);
  copiesRow->Add(new wxStaticText(this, wxID_ANY, "Number of c&opies:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  copies_ = numberBox(this, 1154, 1, 999, 1);
  copiesRow->Add(copies_, 0, wxALIGN_CENTER_VERTICAL);

  auto* middle = new wxBoxSizer(wxHORIZONTAL);
  middle->Add(options, 1, wxEXPAND | wxRIGHT, 10);
  middle->Add(range, 1, wxEXPAND);
  top->Add(middle, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  top->Add(copiesRow, 0, wxALL, 10);

  FinishWithOkCancel(top, "&Print");
  Bind(wxEVT_BUTTON, &CTarvoPrintDialog::OnOK, this, wxID_OK);
  logDialogFit(this);
}

void CTarvoPrintDialog::OnOK(wxCommandEvent& event) {
  // Every value is read here, once, before the dialog closes.
  fitToPage = fit_->GetValue();
  greyscale = grey_->GetValue();
  printAnnots = annots_->GetValue();
  currentPage = currentChoice_->GetValue();
  if (currentPage) {
    fromPage = toPage = current_;
  } else if (range_->GetValue()) {
    // Numbers entered in reverse are swapped: 9 to 4 gives 4 to 9.
    fromPage = std::min(from_->GetValue(), to_->GetValue());
    toPage = std::max(from_->GetValue(), to_->GetValue());
  } else {
    // The limits of the boxes are taken, not their values, so numbers typed there earlier have no
    // effect.
    fromPage = from_->GetMin();
    toPage = to_->GetMax();
  }
  copies = copies_->GetValue();
  int sel = printerList_->GetSelection();
  printer = sel >= 0 && sel < static_cast<int>(printers_.size()) ? printers_[static_cast<size_t>(sel)] : std::string();
  // Skip passes the event on to the dialog's standard OK handling, which closes it; this handler
  // alone would leave it open.
  event.Skip();
}
