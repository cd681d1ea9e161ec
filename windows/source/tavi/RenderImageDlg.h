// "Render Image Box" (dialog 4456; "Save Snapshot" for a snapshot): the resolution, picture
// format (PNG, JPEG, TIFF), colour depth (bitmap, dithered, greyscale, RGB), whether
// transparency is kept and whether the area is obscured after the export. The values start
// from the box's own settings ("Format", "Depth", "Rez", "Transparent" of its dictionary),
// else from the profile section "CRenderImageDlg"; OK writes them to both. Transparency is
// offered only for PNG in RGB.
#pragma once
#include "windows/source/tavi/StyledBases.h"

class wxCheckBox;
class wxChoice;
class wxRadioButton;
struct IPDict;

class CRenderImageDlg : public CBCGPDialogStyled {
 public:
  // object: the box's dictionary, or null (the profile's values, written only there).
  CRenderImageDlg(IPDict* object, wxWindow* parent, bool snapshot);
  int GetFormat() const { return format_; }     // 5 PNG, 0 JPEG, 2 TIFF
  int GetDepth() const { return depth_; }       // 1 bitmap, 2 dithered, 3 greyscale, 4 RGB
  int GetResolutionIndex() const { return rez_; }
  bool GetTransparency() const { return transparent_; }
  bool GetObscureArea() const { return remove_; }

 private:
  void OnFormat(wxCommandEvent& event);
  void OnDepth(wxCommandEvent& event);
  void OnOK(wxCommandEvent& event);
  // Transparency off and not offered.
  void NoTransparency();

  IPDict* object_;
  int format_ = 5, depth_ = 4, rez_ = 2;
  bool transparent_ = false, remove_ = false;
  wxChoice* resolution_ = nullptr;
  wxChoice* formatList_ = nullptr;
  wxRadioButton* depths_[4] = {};
  wxCheckBox* transparency_ = nullptr;
  wxCheckBox* obscure_ = nullptr;
};

// The resolutions of the list (dots per inch), by index.
constexpr int kRenderResolutions[] = {72, 100, 150, 300, 400, 600, 720, 800, 1200};
// The format code of a list row (PNG 5, JPEG 0, TIFF 2) and the row of a code (any other code
// the PNG row).
int renderFormatCode(int row);
int renderFormatRow(int code);
