// File > Join...: the multi-file dialog that joins the listed PDF files and pictures, in list
// order, into one new PDF document saved where the user says. The output may not be one of
// the listed files (it would be overwritten while it is read). The dialog stays open after a
// join unless the user opens the new document (result path).
#pragma once
#include "windows/source/tavi/MultiFileDialog.h"

class CJoinFilesDialog : public CMultiFileDialog {
 public:
  explicit CJoinFilesDialog(wxWindow* parent);
  // PDF files that open, and pictures (jpg, jpeg, png, tif, tiff, bmp).
  bool AcceptFile(const std::string& name, const std::string& path) override;
  void SetSearchPattern() override { searchPattern_ = "*.*"; }

 protected:
  void OnInitDialog() override;
  void OnOK() override;
};
