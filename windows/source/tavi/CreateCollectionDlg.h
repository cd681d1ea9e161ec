// New > Portfolio: the multi-file dialog that builds a new PDF portfolio whose members are the
// listed files (PDFs, pictures, media and office files of the kinds portfolios hold), saved
// where the user says; on success the dialog closes and offers to open the portfolio.
#pragma once
#include "windows/source/tavi/MultiFileDialog.h"

class CreateCollectionDlg : public CMultiFileDialog {
 public:
  explicit CreateCollectionDlg(wxWindow* parent);
  // Files whose extension a portfolio can hold.
  bool AcceptFile(const std::string& name, const std::string& path) override;
  void SetSearchPattern() override { searchPattern_ = "*.*"; }

 protected:
  void OnInitDialog() override;
  void OnOK() override;
};
