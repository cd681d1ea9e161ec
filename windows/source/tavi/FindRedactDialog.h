// The frame's "Find & Redact Text" dialog: the text dialog (CFindRepDialog) in redaction mode,
// with the text to redact and its history, "Whole words" and "Use wildcards" (never match
// case, never hyperlinks), "Redact Next", "Redact All" and "Style...". Each hit becomes a
// redaction: its characters are blanked in the page content and a box of the redaction colour
// with the redaction label (the preferences "Redact Colour" and "Redact Label", set in the
// style dialog CRedactStyle) is drawn in their place; the redacted text is also taken out of
// the strings the document saves (title, bookmarks, form values). Redact Next shows the next
// hit, then redacts the shown hit and goes on to the one after; Redact All redacts every hit
// in one undo step "Redact All" and reports "Redacted N occurrences".
#pragma once
#include "windows/source/tavi/FindDialogs.h"

class CFindRedactDialog : public CFindRepDialog {
 public:
  explicit CFindRedactDialog(CMainFrame* frame);

  // Shows the window with the controls redaction uses (the find box focused).
  void ShowRedactMode();
  void UpdateButtons() override;
  // Enables or disables "Style..." with the other controls as a run starts and ends.
  void EnableExtra(bool on) override;
  // "Style...": the redaction style dialog for the preferences record.
  void ChooseStyle();
  // Redact Next: the shown hit redacted (in an undo step "Redact"), then the next one shown;
  // true when a hit is shown.
  bool RedactNext();

 protected:
  void OnFindNext(wxCommandEvent& event) override;
  void OnReplaceButton(wxCommandEvent& event) override;
  void OnReplaceAllButton(wxCommandEvent& event) override;
  void HideWindow() override;
  void LogPlaces() override;

 private:
  // Redaction mode's title, captions and the controls it does not use hidden.
  void SetRedactControls();
  // Forgets the shown hit and its search.
  void DropHit();
  bool hitShown_ = false;  // the live search's last match is marked in the view
};
