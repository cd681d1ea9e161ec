// The colour replacement dialog ("Find/Replace Colour"): one fill or stroke colour of the page
// objects (text, graphics or both) replaced by another over a page range, page by page with a
// progress bar and Stop. Objects match when each of their red, green and blue bytes lies within
// 12 of the colour to find. A range longer than the preference "Num Batch Pages" is done in
// batches, the document saved under the next unused numbered name between them; such a run
// cannot be undone, the user is warned first, and nothing is recorded for undo. Otherwise the
// run is one undo step "find/replace colour". Modal, made on the stack for each use.
// User-interface thread.
#pragma once
#include <cstdint>
#include <string>

#include "windows/source/tavi/PageRangeDialog.h"
#include "windows/source/tavi/PickerColour.h"

class CColourButton;
class wxButton;
class wxCheckBox;
class wxGauge;
struct IPColour;
struct IPDoc;

class FindRepColourDlg : public PageRangeDialog {
 public:
  // find: the caller's colour to find (null: the selection's); replace: the new colour (null:
  // the colour to find); replaceNone: the new colour is "none"; stroke: the stroke colour was
  // being edited ("&Fill" starts unchecked).
  FindRepColourDlg(wxWindow* parent, CCorvanTaviView* view, IPDoc* doc, const IPColour* find = nullptr,
                   const PickerColour* replace = nullptr, bool replaceNone = false, bool stroke = false);
  // The changes of the last run.
  int Changes() const { return changes_; }

 protected:
  void OnFirstShown() override;

 private:
  void SetUpColours(const IPColour* find);
  void LoadControls();
  void SetBusyState(bool busy);
  void ChooseFind();
  void ChooseReplace();
  // Keeps one box of the pair checked: the other when the clicked one was the last.
  void KeepOne(wxCheckBox* clicked, wxCheckBox* other);
  void OnReplaceAll();
  void OnCancel();
  void SavePlace();
  // The run over the chosen pages; false when it was stopped or a save failed.
  bool Run(const std::vector<int32_t>& pages, bool* renamed);

  IPDoc* doc_;
  PickerColour find_{PICKER_MODEL_RGB, PICKER_KIND_COLOUR, 0, 0, 0};
  PickerColour replace_{PICKER_MODEL_RGB, PICKER_KIND_COLOUR, 0, 0, 0};
  PickerColour callerReplace_;
  bool hasCallerReplace_ = false;
  bool callerNone_ = false;
  bool replaceNone_ = false;
  bool strokeStart_ = false;
  int changes_ = 0;
  bool ran_ = false;  // the last Replace All went past its questions to the pages
  CColourButton* findSwatch_ = nullptr;     // 4721
  CColourButton* replaceSwatch_ = nullptr;  // 4725
  wxCheckBox* fill_ = nullptr;              // 4722
  wxCheckBox* stroke_ = nullptr;            // 4723
  wxCheckBox* text_ = nullptr;              // 1547
  wxCheckBox* graphics_ = nullptr;          // 1548
  wxGauge* gauge_ = nullptr;                // 4466
  wxButton* run_ = nullptr;                 // 1
  wxButton* stop_ = nullptr;                // 1130
  wxButton* close_ = nullptr;               // 2
};
