// "Find & Replace Hyperlinks": the find and replace dialog over the targets of the document's
// link annotations (web addresses and launched files) instead of its text. Find Next shows the
// next link whose target holds the find text (marked in the view); in replace mode Replace
// changes the current link's target and finds the next, and Replace All changes every matching
// link of the range (never in page batches). User-interface thread only; a modeless window
// the frame keeps hidden between uses.
#pragma once
#include "windows/source/tavi/FindDialogs.h"

struct HyperSrc;

class CFindRepHyperlinkDlg : public CFindRepDialog {
 public:
  explicit CFindRepHyperlinkDlg(CMainFrame* frame);

  // Replace mode (the frame's command): the find text from a short text selection when
  // takeSelection is set; the focus in the replace box when the find text came from it.
  void ShowReplace(bool takeSelection);
  // Find mode (at initialisation).
  void HideReplace();
  // The next matching link made current and shown; false when none is left (said so).
  bool FindNextLink();
  // The current link's target changed, then the next link found.
  void ReplaceCurrent();
  void UpdateButtons() override;

 protected:
  void OnFindNext(wxCommandEvent& event) override;
  void OnReplaceButton(wxCommandEvent& event) override;
  void OnFirstShown() override;

 private:
  HyperSrc* current_ = nullptr;  // the link found last
  int currentPage_ = -1;
  bool fresh_ = false;           // the search was made by the last step
};
