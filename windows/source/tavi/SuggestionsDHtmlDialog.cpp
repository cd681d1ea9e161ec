// The feedback dialog (see SuggestionsDHtmlDialog.h).
#include "windows/source/tavi/SuggestionsDHtmlDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "platform/ui/ui.h"
#include "windows/source/CWebAccess/CWebAccess.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/InterfaceLanguages.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/utils/profile.h"

// Collects a suggestion and an optional e-mail address and posts them as one form when the user
// submits. The constructor settles the product name, language code and server address once, and
// OnSubmit combines them with the two text boxes through FormBody. The dialog ends with OK only
// after the post has succeeded; any other result shows a message and leaves it open.
CSuggestionsDHtmlDialog::CSuggestionsDHtmlDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Feedback", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
  const char* product = getProductName();
  // A null or empty product name gets the fallback, and a missing language row or code becomes
  // "en", so neither form value is built from a null pointer.
  product_ = product && *product ? product : "Tarvo";
  const InterfaceLanguage* row = languageRow(wxGetApp().GetLanguageRow());
  lang_ = row && row->code ? row->code : "en";
  url_ = readProductRegValue("FeedbackServer", "");

  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* intro = new wxStaticText(this, wxID_ANY,
                                 "Please write any suggestions for improving the software below, then press Submit to "
                                 "send them anonymously.");
  top->Add(intro, 0, wxALL | wxEXPAND, 10);
  suggestion_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE);
  suggestion_->SetName("Suggestion");
  // Eight rows of seventy characters.
  wxSize cell = suggestion_->GetTextExtent("M");
  // "M" is a wide letter, so half its width stands for an average character. With an "M" 10 pixels
  // wide and 16 high the box is at least 10 * 70 / 2 + 20 = 370 by 16 * 8 + 12 = 140 pixels.
  suggestion_->SetMinSize(wxSize(cell.GetWidth() * 70 / 2 + 20, cell.GetHeight() * 8 + 12));
  top->Add(suggestion_, 1, wxLEFT | wxRIGHT | wxEXPAND, 10);
  auto* note = new wxStaticText(this, wxID_ANY,
                                "Your e-mail address (optional) is only used to contact you about your suggestion:");
  top->Add(note, 0, wxALL | wxEXPAND, 10);
  email_ = new wxTextCtrl(this, wxID_ANY);
  email_->SetName("email");
  email_->SetMinSize(wxSize(cell.GetWidth() * 40 / 2 + 20, -1));
  top->Add(email_, 0, wxLEFT | wxRIGHT, 10);
  auto* buttons = new wxStdDialogButtonSizer();
  auto* submit = new wxButton(this, wxID_OK, "&Submit");
  submit->SetDefault();
  buttons->AddButton(submit);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  top->Add(buttons, 0, wxALL | wxEXPAND, 10);
  SetSizerAndFit(top);
  // The texts can be wrapped only once the first fit has given the dialog a width; the 20 pixels
  // are the 10-pixel borders on both sides. Wrapping changes their heights, so the size hints are
  // set again afterwards.
  intro->Wrap(GetClientSize().GetWidth() - 20);
  note->Wrap(GetClientSize().GetWidth() - 20);
  GetSizer()->SetSizeHints(this);
  SetEscapeId(wxID_CANCEL);
  Bind(wxEVT_BUTTON, &CSuggestionsDHtmlDialog::OnSubmit, this, wxID_OK);
  suggestion_->SetFocus();
  CentreOnParent();
  logDialogFit(this);
}

std::string CSuggestionsDHtmlDialog::FormBody(const std::string& suggestion, const std::string& email,
                                              const std::string& product, const std::string& lang) {
  // Each variable value is escaped on its own, before joining, so a suggestion such as "a&b" stays
  // one value and does not start a new field.
  return "Suggestion=" + webAccessEscape(suggestion) + "&email=" + webAccessEscape(email) + "&Submit=Submit" +
         "&Product=" + webAccessEscape(product) + "&lang=" + webAccessEscape(lang);
}

void CSuggestionsDHtmlDialog::OnSubmit(wxCommandEvent&) {
  std::string body = FormBody(suggestion_->GetValue().utf8_string(), email_->GetValue().utf8_string(), product_, lang_);
  std::string reply;
  // This starting value stands when no address is configured: no post is tried, and the check
  // below still takes the failure branch.
  int rc = WEB_NOT_SECURE;
  {
    // The inner block ends the busy cursor and the connection object before a message box can
    // appear.
    wxBusyCursor wait;
    CWebAccess web;
    if (!url_.empty()) rc = web.PostForm(url_.c_str(), body.c_str(), &reply);
  }
  uiEventLog("feedback url=%s rc=%d", url_.c_str(), rc);
  if (rc != WEB_OK) {
    std::string text = url_.empty() ? std::string("No feedback address is set up for this installation.")
                                    : "Your suggestion could not be sent to " + url_ + ":\n" + webAccessErrorText(rc);
    uiMessageBox(this, text, "Feedback", UI_MB_OK | UI_MB_ICONWARNING);
    return;  // the text stays for another try
  }
  EndModal(wxID_OK);
}
