// The comparison dialog: the two PDF files to compare (typed, dropped or browsed for) and the
// options of the comparison, remembered in the profile section "Compare" ("File1", "File2",
// "CompareAppearance", "IgnoreImages", "IgnoreText", "IgnoreStyle"). OK refuses a path that
// does not exist, naming it, and the dialog stays.
#pragma once
#include <cstddef>
#include <string>

#include "windows/source/tavi/StyledBases.h"

class wxCheckBox;
class wxRadioButton;
struct TaviCompareOptions;

class CCompareDialog : public CBCGPDialogStyled {
 public:
  // The initial paths (UTF-8); an empty one is taken from the profile.
  CCompareDialog(wxWindow* parent, const std::string& firstPath, const std::string& secondPath);
  // Enables the appearance options (ignore images, ignore text) when appearance is set, the
  // text option (ignore text style) when it is not.
  void EnableOptions(bool appearance);
  // The path of the edit (UTF-8) into buffer, cut to size - 1 bytes (at most 511).
  void GetFirstPath(char* buffer, size_t size) const;
  void GetSecondPath(char* buffer, size_t size) const;
  std::string FirstPath() const;
  std::string SecondPath() const;
  void GetOptions(TaviCompareOptions* options) const;

 private:
  bool TransferDataToWindow() override;
  void OnBrowse(CDropPDFEdit* edit);
  void OnOK(wxCommandEvent& event);
  // Whether the path exists; when not, the "File not found" message under caption.
  bool CheckExists(const std::string& path, const std::string& caption);

  std::string firstInit_, secondInit_;
  CDropPDFEdit* first_ = nullptr;
  CDropPDFEdit* second_ = nullptr;
  wxRadioButton* appearance_ = nullptr;
  wxRadioButton* text_ = nullptr;
  wxCheckBox* ignoreImages_ = nullptr;
  wxCheckBox* ignoreText_ = nullptr;
  wxCheckBox* ignoreStyle_ = nullptr;
  int mode_ = 0;
  bool optImages_ = false, optText_ = false, optStyle_ = false;
};

// The path a drop-enabled path edit holds: the dropped or given path while its text is that
// path's shown name, else the text typed (UTF-8).
std::string taviEditPath(const CDropFileEdit* edit);
