// The watermark dialog ("Add Watermark"): one page of a PDF, or a picture made into a
// temporary PDF, put on every page of a range, behind or in front of the content, scaled to
// fit or at its own size, with an opacity. Each target page loses its previous watermark
// first, so a page carries at most one. The run shows a progress line and bar with Stop
// (Escape too); a range longer than the preference "Num Batch Pages" is saved in batches under
// the next free part name (no existing file is overwritten), and a stopped or failed run keeps
// the pages done. The settings are kept in profile section "Watermark dialog".
// User-interface thread.
#pragma once
#include <string>

#include "ipd/ipplacepage.h"
#include "windows/source/tavi/PageRangeDialog.h"

class CMainFrame;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxGauge;
class wxRadioButton;
class wxTextCtrl;
struct IPDoc;

class WatermarkDialog : public PageRangeDialog {
 public:
  explicit WatermarkDialog(wxWindow* parent);
  ~WatermarkDialog() override;
  // The frame, the view and the engine document the watermark goes on; before ShowModal.
  void SetTarget(CMainFrame* owner, CCorvanTaviView* view, IPDoc* doc);
  // Checks the chosen file: a PDF is counted; a picture (the PDF open fails with "Unexpected
  // format") is converted into a temporary PDF, which the dialog keeps; anything else shows the
  // engine's error. True when the file can serve.
  bool CheckWatermarkFile();

 private:
  void Load();
  void SaveSettings();
  void SetRunning(bool running);
  void OnApply();
  void OnClose();
  void Browse(bool builtIn);
  // Places the watermark on the range's pages; false when the run stopped or failed.
  bool Run(int first, int last, int restriction);
  void DropTempPdf();
  // A fresh placement record for the target from the controls (source page 0-based).
  void NewRecord(int sourcePage);

  CMainFrame* owner_ = nullptr;
  IPDoc* target_ = nullptr;
  std::string tempPdf_;     // the picture made into a PDF, owned
  int watermarkPages_ = -1;  // pages of the checked file, -1 when none is known
  PlacePageInfo record_{};
  wxComboBox* file_ = nullptr;          // 1509
  wxButton* browse_ = nullptr;          // 4121
  wxButton* builtIn_ = nullptr;         // 4122
  wxRadioButton* background_ = nullptr;  // 1406
  wxRadioButton* foreground_ = nullptr;  // 4125
  wxCheckBox* fit_ = nullptr;           // 4126
  wxChoice* opacity_ = nullptr;         // 1154
  wxTextCtrl* sourcePage_ = nullptr;    // 1508 (hidden)
  wxGauge* gauge_ = nullptr;            // 4466
  wxButton* help_ = nullptr;
  wxButton* apply_ = nullptr;
  wxButton* stop_ = nullptr;            // 1130
  wxButton* close_ = nullptr;
};
