// The page-margins dialog (see Margin.h).
#include "windows/source/tavi/Margin.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipguides.h"
#include "ipd/ippage.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/CropPageDialog.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {
// Lets the user edit four page margins and apply them to a range of pages, either as a crop or as
// the pages' view margins. The constructor reads the current values into margins, in points and in
// the order top, left, bottom, right; SetInitialRect can replace them with a drawn box, which has
// to happen before the text boxes are filled. TransferDataToWindow shows them in the preferred
// unit, Tie copies one box to the others while tying is on, and OnOK converts the texts back to
// points and applies them.
wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }
}  // namespace

Margin::Margin(wxWindow* parent, IPPage* page, bool crop, CCorvanTaviView* view)
    : PageRangeDialog(parent, crop ? text(871) : wxString("Page Margins")), page_(page), crop_(crop) {
  LogWhenShown("Margin");
  SetDocument(view);
  doc_ = view ? view->Doc() : nullptr;
  CorvanPreferences* prefs = getCorvanPreferences();
  // Without preferences, row 1 of the unit table is used.
  const UnitRow& unit = kUnits[prefs ? prefsGetUnitIndex(prefs, 0) : 1];
  // margins stays in points; only the boxes use the unit. At 72 points per unit, 36 points shows
  // as 0.50 and is multiplied back on OK.
  perUnit_ = unit.pointsPerUnit;
  // The margins as shown: the crop box's distances from the media box, or the guides.
  KVORect insets{};
  if (crop) ipPageGetViewCropInsets(page, &insets);
  else ipPageGetViewMargins(page, &insets);
  margins[0] = insets.top;
  margins[1] = insets.left;
  margins[2] = insets.bottom;
  margins[3] = insets.right;

  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* edges = new wxStaticBoxSizer(wxVERTICAL, this, "Margins");
  auto* grid = new wxFlexGridSizer(3, gap, 2 * gap);
  // These three arrays run parallel to margins and boxes_, so a change of order has to be made in
  // all of them.
  const int ids[4] = {4132, 1131, 1304, 1133};
  const int unitIds[4] = {1581, 1588, 1586, 1591};
  const char* labels[4] = {"&Top:", "&Left:", "&Bottom:", "Ri&ght:"};
  for (int i = 0; i < 4; i++) {
    grid->Add(new wxStaticText(this, wxID_ANY, labels[i]), 0, wxALIGN_CENTER_VERTICAL);
    boxes_[i] = new wxTextCtrl(this, ids[i], "0");
    boxes_[i]->SetMaxLength(12);
    // Wide enough for a sample text of seven characters; -1 leaves the height to the control.
    boxes_[i]->SetMinSize(wxSize(boxes_[i]->GetSizeFromTextSize(boxes_[i]->GetTextExtent("0000.00").x).x, -1));
    grid->Add(boxes_[i]);
    grid->Add(new wxStaticText(this, unitIds[i], wxString::FromUTF8(unit.abbreviation)), 0, wxALIGN_CENTER_VERTICAL);
  }
  edges->Add(grid, 0, wxALL, gap);
  tieBox_ = new wxCheckBox(this, 1654, "Tie &values together");
  auto* reset = new wxButton(this, 1186, "Re&set");
  auto* tieRow = new wxBoxSizer(wxHORIZONTAL);
  tieRow->Add(tieBox_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2 * gap);
  tieRow->Add(reset, 0, wxALIGN_CENTER_VERTICAL);
  edges->Add(tieRow, 0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
  top->Add(edges, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  auto* range = new wxStaticBoxSizer(wxVERTICAL, this, "Page range:");
  AddRangeControls(range, kRangeAll | kRangeFromTo | kRangeRestrict);
  range->AddSpacer(gap);
  top->Add(range, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  FinishLayout(top, false);

  tieBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { tie_ = tieBox_->GetValue(); });
  reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    const bool tied = tie_;
    tie_ = false;
    // ChangeValue raises no text event, so the zeros do not pass through Tie. margins keeps its
    // values until OK.
    for (wxTextCtrl* box : boxes_) box->ChangeValue("0");
    tie_ = tied;
  });
  for (wxTextCtrl* box : boxes_) {
    box->Bind(wxEVT_TEXT, [this, box](wxCommandEvent&) { Tie(box); });
    box->Bind(wxEVT_KILL_FOCUS, [this, box](wxFocusEvent& event) {
      // Lets the control's own handling of the focus loss run as well.
      event.Skip();
      Tie(box);
    });
  }
  // OnOK does not skip the event, so the toolkit's default OK handling does not close the dialog,
  // and bad input can keep it open.
  Bind(wxEVT_BUTTON, &Margin::OnOK, this, wxID_OK);
  restoreWindowPosition("Margin", this);
}

void Margin::SetInitialRect(const KVORect& rect) {
  // The box was drawn on the dialog's page: that page is the range it starts with.
  if (page_) ShowRange(ipPageGetIndex(page_) + 1, ipPageGetIndex(page_) + 1);
  KVORect insets{};
  ipPageRectToMargins(page_, &rect, &insets);
  margins[0] = insets.top;
  margins[1] = insets.left;
  margins[2] = insets.bottom;
  margins[3] = insets.right;
}

bool Margin::TransferDataToWindow() {
  const bool tied = tie_;
  tie_ = false;
  for (int i = 0; i < 4; i++) boxes_[i]->ChangeValue(wxString::Format("%.2f", margins[i] / perUnit_));
  // Tying starts switched on when the other three margins match the top one: 36, 36, 36, 36 ticks
  // the box, 36, 36, 36, 40 does not. The small tolerance absorbs float rounding.
  tie_ = std::fabs(margins[0] - margins[1]) < 0.0005f && std::fabs(margins[0] - margins[2]) < 0.0005f &&
         std::fabs(margins[0] - margins[3]) < 0.0005f;
  (void)tied;
  tieBox_->SetValue(tie_);
  boxes_[0]->SetFocus();
  boxes_[0]->SelectAll();
  return true;
}

// Copies the text as typed, even when it is not a valid number yet; OnOK does the checking.
void Margin::Tie(wxTextCtrl* from) {
  if (!tie_) return;
  // The copies do not tie again.
  tie_ = false;
  for (wxTextCtrl* box : boxes_)
    if (box != from && box->GetValue() != from->GetValue()) box->ChangeValue(from->GetValue());
  tie_ = true;
}

void Margin::OnFirstShown() {
  // The tests' line of the crop kind: whether everything fits and where the first page box is.
  std::string cut;
  int n = taviCountCutControls(this, &cut);
  // Stays all zeros in the log when the dialog has no control 1573.
  wxRect spin;
  if (wxWindow* box = FindWindow(1573)) spin = box->GetScreenRect();
  uiEventLog("crop-dialog shown cut=%d spin=%d,%d,%d,%d%s", n ? 1 : 0, spin.x, spin.y, spin.width, spin.height,
             cut.c_str());
}

void Margin::OnOK(wxCommandEvent&) {
  // Values are collected here first, so a bad box or a refused range leaves margins unchanged.
  float read[4];
  for (int i = 0; i < 4; i++) {
    std::string t(boxes_[i]->GetValue().utf8_str());
    char* end = nullptr;
    double v = strtod(t.c_str(), &end);
    while (end && *end == ' ') end++;
    // Written as !(v >= 0) so that NaN is refused along with negatives. The upper limit applies in
    // points: at 72 points per unit, 200 gives exactly 14400 and passes, 200.01 is refused. Text
    // left after the number, other than spaces, is refused too.
    if (t.empty() || !end || *end || !(v >= 0) || !std::isfinite(v) || v * perUnit_ > 14400) {
      uiMessageBox(this, getCorvanString(9489), getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
      boxes_[i]->SetFocus();
      return;
    }
    read[i] = static_cast<float>(v * perUnit_);
  }
  int first = 0, last = 0, restriction = 0;
  if (!GetRange(&first, &last, &restriction)) return;
  for (int i = 0; i < 4; i++) margins[i] = read[i];
  taviSavePosition(this, "Margin");
  // The crop call takes another edge order than margins: top 36, left 10, bottom 20, right 15 is
  // passed as 10, 20, 15, 36.
  if (crop_) {
    // Left, bottom, right, top: each page of the range within its own media box.
    const float insets[4] = {margins[1], margins[2], margins[3], margins[0]};
    EndModal(wxID_OK);
    cropPageRange(view_, nullptr, first, last, restriction, false, false, false, insets);
    return;
  }
  if (!doc_) return;
  {
    wxBusyCursor wait;
    const KVORect insets{margins[0], margins[1], margins[2], margins[3]};
    CMainFrame* frame = GetMainFrame();
    for (int32_t index : getPages(first, last, restriction)) {
      if (frame) frame->SetStatusText(getCorvanString(2561) + std::to_string(index + 1));
      IPPage* page = ipDocGetPage(doc_, index);
      if (!page) {
        // A page that cannot be loaded is skipped and its error dropped, so the remaining pages
        // still get their margins.
        kvoClearError();
        continue;
      }
      ipPageSetViewMargins(page, &insets);
      // Gives back the page obtained from ipDocGetPage in this pass.
      ipPageRelease(page);
    }
    if (frame) frame->SetStatusText("");
  }
  uiEventLog("margins-set pages=%d-%d restriction=%d", first, last, restriction);
  EndModal(wxID_OK);
}
