// "Reset a Form" (ResetOptions): the fields of a reset action, a ticked row per field name of
// the document; in mode 1 it is the submit options' "Field Selection" (push buttons listed
// too). Its result is a field list for the action page; none stands for all fields.
#pragma once
#include <vector>

#include "ipd/ipformaction.h"
#include "windows/source/tavi/StyledBases.h"

class wxCheckListBox;

class ResetOptions : public CBCGPDialogStyled {
 public:
  // given (may be empty) ticks its names, or with exclude every name but them.
  ResetOptions(wxWindow* parent, IPDoc* doc, IPAcroForm* record, const std::vector<ResetFieldEntry>& given,
               bool exclude, int mode);
  // After OK: the ticked fields; empty when none or all were ticked (all fields).
  std::vector<ResetFieldEntry> GetFields() const;

 private:
  void OnOK(wxCommandEvent& event);
  std::vector<ResetFieldEntry> all_;   // one record per widget of the document, by name
  std::vector<size_t> rowRecord_;      // the record of each row (a field's first widget)
  std::vector<ResetFieldEntry> chosen_;
  wxCheckListBox* fields_ = nullptr;
};
