// Add Header and Footer: up to six texts (left, centre and right at the top and the bottom of
// the page) with the placeholders "[BATES]", "[PAGENUM]" and "[DATE]", their font, colours,
// margins, page range, number and date formats and Bates settings, handed to the engine,
// which stamps them on every page of the target files and writes the results into the output
// folder. Every setting is remembered in the profile section "HeaderFooterDlg". Opened by the
// Bates file dialog; its result code tells what happened (31 nothing done, 0 done, else the
// engine's code).
#pragma once
#include <string>
#include <vector>

#include "ipd/ipheaderfooter.h"
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class CXHyperLink;
class wxButton;

class HeaderFooterDlg : public CBCGPDialogStyled {
 public:
  explicit HeaderFooterDlg(wxWindow* parent);
  ~HeaderFooterDlg() override;
  void SetTargets(CCorvanTaviView* view, const std::vector<std::string>& paths, const std::string& outFolder);
  int resultCode = 31;

  // The placeholder the caret of the active box is in: 0 none, 1 "[BATES]", 2 "[PAGENUM]",
  // 3 "[DATE]"; a selection answers the one placeholder it holds (0 for none or several).
  int PlaceholderAtCaret() const;
  // Puts the placeholder (1 to 3) into the active box, or selects it when it is there.
  void InsertPlaceholder(int kind);
  void OnOptions();
  void OnLinkClicked(int id);
  void ShowMargins();
  void ShowFont();
  void ShowPageRange();

 private:
  void OnInitDialog();
  void OnOK();
  void OnCancel();
  void OnFirstShown() override;
  void UpdateOptions();
  void StoreBox(int box);
  void WriteProfile();
  void CopyBates(HFDefinition* record) const;

  CCorvanTaviView* view_ = nullptr;
  std::vector<std::string> paths_;
  std::string outFolder_;
  HFDefinition records_[6] = {};
  float margins_[4] = {10, 10, 10, 10};  // top, left, bottom, right, points
  std::string fontName_ = "Arial";
  float fontSize_ = 12;
  int hasStroke_ = 0, hasFill_ = 1;
  float fill_[3] = {0, 0, 0}, stroke_[3] = {0, 0, 0};
  int rangeFlag_ = 0, fromPage_ = 1, toPage_ = 1, evenOdd_ = 0;
  int startPage_ = 1, pageIndex_ = 0, dateIndex_ = 0;
  std::string prefix_, suffix_;
  int digits_ = 6, startNumber_ = 1;
  int activeBox_ = 0;
  wxTextCtrl* boxes_[6] = {};
  CXHyperLink* marginsLink_ = nullptr;
  CXHyperLink* fontLink_ = nullptr;
  CXHyperLink* rangeLink_ = nullptr;
  wxButton* options_ = nullptr;
};

// Item n of text 935, the page-number formats ("%d", "%d of %d", "%d/%d", "Page %d",
// "Page %d of %d"); "%d" for an item that is not there.
std::string PageNumberFormatText(int n);
// The date format shown at index n and its strftime pattern (the fifteen formats, "mm/dd" to
// "yyyy-mm-dd"); index 0's for another n.
const char* headerDateFormatShown(int n);
const char* headerDateFormatPattern(int n);
constexpr int kHeaderDateFormats = 15;
