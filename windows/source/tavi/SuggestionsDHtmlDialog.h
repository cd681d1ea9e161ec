// The feedback dialog ("Feedback"): the user writes a suggestion and, optionally, an e-mail
// address, and Submit posts them as a form (fields "Suggestion", "email", "Submit", "Product",
// "lang") to the feedback address of the machine settings ("FeedbackServer", https only). A
// failed submission is told naming the address and the cause, and the dialog stays.
#pragma once
#include <string>

#include <wx/dialog.h>

class wxTextCtrl;

class CSuggestionsDHtmlDialog : public wxDialog {
 public:
  explicit CSuggestionsDHtmlDialog(wxWindow* parent);

  // The form as posted: every value percent-encoded, in the page's field order.
  static std::string FormBody(const std::string& suggestion, const std::string& email, const std::string& product,
                              const std::string& lang);

 private:
  void OnSubmit(wxCommandEvent& event);

  wxTextCtrl* suggestion_ = nullptr;
  wxTextCtrl* email_ = nullptr;
  std::string product_, lang_, url_;
};
