// The resample dialog ("Resample Images"): how the images of a page range, or the selected
// images, are reduced: per class (colour, greyscale, monochrome) whether to treat it, a
// resolution limit and the format to re-encode with, plus greyscale conversion and removing
// image data hidden by clipping. In apply-now mode OK resamples at once; for the reduced-size
// save the dialog stays open while the save-as runs, and the document's save runs the
// resample step before it writes. The settings are kept in profile section "Downsample
// dialog". The resampling itself is the view's.
#pragma once
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/PageRangeDialog.h"

class CCorvanTaviView;
class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxStaticBoxSizer;
class wxStaticText;
class wxTextCtrl;

class DownsampleImgDlg : public PageRangeDialog {
 public:
  explicit DownsampleImgDlg(wxWindow* parent);
  // The view whose document is resampled; with selectedOnly only the object tool's selected
  // images are treated (the range controls are hidden). Call before ShowModal.
  void SetDocument(CCorvanTaviView* view, bool selectedOnly);
  // 1 (the default): OK resamples at once. 0: the reduced-size save (OK starts the save-as).
  int applyNow = 1;
  // The resample step: reads the fields (a refusal is shown and the dialog stays), stores them,
  // closes the dialog with OK and has the view resample. False when the fields were refused.
  bool Resample();
  // The fields as the controls hold them now (for the reduced-size save's checks).
  TaviResampleFields ReadFields() const;

 protected:
  void OnFirstShown() override;

 private:
  struct ClassControls {
    wxCheckBox* treat = nullptr;
    wxCheckBox* limit = nullptr;
    wxTextCtrl* dpi = nullptr;
    wxChoice* format = nullptr;
    wxTextCtrl* quality = nullptr;  // none for monochrome
    wxStaticText* labels[4] = {};   // labels enabled with the class
  };
  void Load();
  void Save();
  void UpdateClass(const ClassControls& c);
  void OnOk();
  void OnCancel();
  void SavePosition();

  bool selectedOnly_ = false;
  ClassControls colour_, grey_, mono_;
  wxCheckBox* toGrey_ = nullptr;
  wxCheckBox* removeHidden_ = nullptr;
  wxStaticBoxSizer* rangeGroup_ = nullptr;  // "Page Range" with the base's range controls
};
