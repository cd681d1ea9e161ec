// File > Bates Numbering...: the multi-file dialog whose OK asks for an output folder and then
// runs the header and footer dialog on the listed PDF files, which stamps them (Bates numbers
// running on across the files) into that folder. The inputs are never changed unless the user
// chooses their own folder and agrees to overwrite them.
#pragma once
#include "windows/source/tavi/MultiFileDialog.h"

class CBatesFileDialog : public CMultiFileDialog {
 public:
  explicit CBatesFileDialog(wxWindow* parent);
  // Names whose first ".pdf" (any case) ends them, of files that open as PDFs.
  bool AcceptFile(const std::string& name, const std::string& path) override;
  void SetSearchPattern() override { searchPattern_ = "*.pdf"; }

 protected:
  void OnInitDialog() override;
  void OnOK() override;
};
