// "Submit Form Options" (SubmitOptions): the address, the data format (submitFormat: 1 FDF,
// 2 XFDF, 3 HTML, 4 PDF) and the fields of a submit action; the fields come from the field
// chooser (ResetOptions in mode 1). The action page writes the action from the choices.
#pragma once
#include <string>
#include <vector>

#include "ipd/ipformaction.h"
#include "windows/source/tavi/StyledBases.h"

class wxRadioButton;
class wxTextCtrl;
class wxButton;

class SubmitOptions : public CBCGPDialogStyled {
 public:
  SubmitOptions(wxWindow* parent, IPDoc* doc, IPAcroForm* record, const std::vector<ResetFieldEntry>& given,
                bool exclude);
  std::string GetURL() const { return url_; }
  bool GetAll() const { return all_; }
  int GetFormat() const { return format_; }
  // After OK with "Only:": the fields chosen, or the list the dialog was given when the
  // chooser was not used (a restricted list is kept, not widened to all fields); empty with
  // "All".
  std::vector<ResetFieldEntry> GetFields() const;
  bool GetExclude() const { return chosenByUser_ ? false : exclude_; }

 private:
  void UpdateStates();
  void OnChoose(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  IPDoc* doc_;
  IPAcroForm* record_;
  std::vector<ResetFieldEntry> given_, chosen_;
  bool exclude_ = false;
  bool chosenByUser_ = false;
  std::string url_;
  bool all_ = true;
  int format_ = 1;
  wxTextCtrl* address_ = nullptr;
  wxRadioButton* fdf_ = nullptr;
  wxRadioButton* html_ = nullptr;
  wxRadioButton* xfdf_ = nullptr;
  wxRadioButton* pdf_ = nullptr;
  wxRadioButton* allFields_ = nullptr;
  wxRadioButton* onlyFields_ = nullptr;
  wxButton* choose_ = nullptr;
};
