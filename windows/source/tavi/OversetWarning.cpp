// The overset warning (see OversetWarning.h).
#include "windows/source/tavi/OversetWarning.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "platform/ui/ui.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/XHyperLink.h"
#include "windows/source/utils/profile.h"

namespace {
// DontAskAgain reads and OnOK writes under this section and key; both must use the same pair or
// the stored answer is not found.
constexpr const char* kSection = "OversetWarning";
constexpr const char* kKey = "DontAskAgain";
// Control ids of the links. The click handler compares against them to pick the help topic.
constexpr int kBigger = 770, kSmaller = 744, kFitting = 745;
}  // namespace

// A missing entry counts as 0, so the warning is shown until the user opts out. The constructor
// does not test this; the caller asks before creating the dialog.
bool OversetWarning::DontAskAgain() { return profileGetInt(kSection, kKey, 0) != 0; }

OversetWarning::OversetWarning(wxWindow* parent, bool showFittingLink)
    : CBCGPDialogStyled(4746, parent, "Just to let you know...") {
  LogWhenShown("OversetWarning");
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* heading = new wxStaticText(this, 1514, "There is too much text for this text box");
  wxFont bold = heading->GetFont();
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  bold.SetPointSize(12);
  heading->SetFont(bold);
  auto* head = new wxBoxSizer(wxHORIZONTAL);
  head->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX)), 0,
            wxALIGN_CENTER_VERTICAL | wxRIGHT, 2 * gap);
  head->Add(heading, 1, wxALIGN_CENTER_VERTICAL);
  top->Add(head, 0, wxEXPAND | wxALL, 2 * gap);
  struct Link {
    int id;
    const char* text;
    const char* topic;
  } links[] = {{kBigger, "How to make the box bigger", "Oversettext"},
               {kSmaller, "How to make the text smaller", "Oversettext"},
               {kFitting, "How to use text-fitting to do it automatically", "TextFitting"}};
  for (const Link& l : links) {
    // Without the fitting link the loop creates two links instead of three.
    if (l.id == kFitting && !showFittingLink) continue;
    auto* link = new CXHyperLink(this, l.id, l.text);
    link->EnableURL(false);
    link->SetNotifyParent(true);
    top->Add(link, 0, wxLEFT | wxRIGHT | wxBOTTOM, 2 * gap);
  }
  Bind(wxEVT_XHYPERLINK_CLICKED, [](wxCommandEvent& e) {
    // The event's integer is compared with the link ids: 745 opens the fitting topic, while 770
    // and 744 share the other one.
    const char* topic = e.GetInt() == kFitting ? "TextFitting" : "Oversettext";
    uiEventLog("help topic=%s", topic);
    ShowHelpTopic(topic);
  });
  dontAsk_ = new wxCheckBox(this, 1654, "&Don't tell me again");
  // Starts checked, so closing the notice without touching the box stores the opt-out.
  dontAsk_->SetValue(true);
  top->Add(dontAsk_, 0, wxLEFT | wxRIGHT | wxTOP, 2 * gap);
  auto* buttons = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(this, wxID_OK);
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxALL, 2 * gap);
  SetSizerAndFit(top);
  // The notice closes only through OK, Escape included, so the check box is always honoured.
  SetEscapeId(wxID_OK);
  SetAffirmativeId(wxID_OK);
  // This handler and the close handler do not skip the event, so the default handling does not end
  // the dialog a second time.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnOK(); });
  CentreOnParent();
  ok->SetFocus();
}

// The common exit for the button and the window's close box. Only 1 is ever written: an unchecked
// box leaves the profile as it was.
void OversetWarning::OnOK() {
  const bool never = dontAsk_->GetValue();
  if (never) profileWriteInt(kSection, kKey, 1);
  uiEventLog("overset-warning dont-ask=%d", never ? 1 : 0);
  EndModal(wxID_OK);
}
