// The frame's "Find & Replace Text" dialog for the open document: a modeless window (made
// hidden with the frame's first find command, shown and hidden after) in find mode or replace
// mode. Find mode has the text to find and its history, "Whole words", "Match case" and
// "Use wildcards", the search range and Find Next over the engine's search: each step goes on
// from the match before (a new search, after the text, an option, the direction or the range
// changed, starts at the text editor's caret when it is on the view's current page, else at
// the top of that page, at its end for Find Previous; so does a step after the user moved the
// selection off the match) over the edited text: the match
// goes into the text editor, selected with the caret at it, zoomed onto its line ("Zoom-in on
// results") or scrolled into view, clear of the dialog; a search that finds nothing says so,
// and one that comes back to its start says that and ends.
// Replace mode adds the replacement text and its history, Replace (the selected match, or a
// selection the search from its start finds again, becomes the replacement, then Find Next)
// and Replace All (FindRepBaseDlg: page batches saved under a
// new name in a long document) with the engine's replacement of the matches in place, the
// line refitted as the reflow choice says.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ipd/iptlselect.h"
#include "windows/source/tavi/FindRepBaseDlg.h"
#include "windows/source/tavi/FindSteps.h"

class CCorvanTaviView;
class CMainFrame;
class CPageRange;
class CRepFormatDialog;
class CXHyperLink;
class wxCheckBox;
class wxChoice;
class wxComboBox;
class wxStaticText;
class wxStdDialogButtonSizer;
struct IPFont;

class CFindRepDialog : public FindRepBaseDlg {
 public:
  explicit CFindRepDialog(CMainFrame* frame);
  ~CFindRepDialog() override;

  // Shows the window in find mode with the find box selected.
  void ShowFindMode();
  // Shows it in replace mode (the find box focused, or the replace box when it holds text).
  void ShowReplaceMode();
  bool IsReplaceMode() const { return replaceMode_ != 0; }
  // One search step (backwards for Find Previous); true when text was found. Quiet: no message
  // when nothing was found.
  bool FindNext(bool backwards, bool quiet = false);
  // Find All: every match of the range (links in hyperlink mode) listed in the find results,
  // with the status line and Stop; the number of rows listed.
  int FindAll();
  // "Show Results": the find results window shown when hidden, hidden when shown.
  void ToggleResults();
  // The "Show Results" button's caption as the results window is shown or hidden.
  void ShowResultsCaption(bool shown);
  // A search text is entered.
  bool HasCriteria() const;
  // Replace mode and editing allowed, with a replacement to make.
  bool CanReplace() const;
  virtual void UpdateButtons();
  // Enables the subclass's own controls with the common ones as a run starts and ends.
  virtual void EnableExtra(bool on) { (void)on; }
  // "Whole words" is offered only for a text of letters and digits (and, with wildcards, *+?).
  void UpdateWholeWords(const wxString& text);
  // Drops the live search (the next step starts afresh).
  void ResetSearch();
  // Drops the search and what it kept of the document (after a save, a close or a release
  // of the document); the found text's mark goes too.
  void Reset();
  // A text selection of the view on one line becomes the find text (the search starts over);
  // nothing changes without one.
  void PickUpSelection();
  // The search range dialog; the range label shows its description.
  void ChooseRange();

  // ---- the base's operations ----
  void AddToHistory(int control, const wxString& text) override;
  bool NeedsBackupWarning() override;
  void GetPageSpan(int* first, int* last) override;
  KVOFind* CreateSearch(bool fromSelectionStart, bool batched) override;
  void populateReplaceInfo(bool countCallback, bool noCollisionCallback) override;
  void RestartSearchOnDoc(bool fromSelectionStart, bool keepStart) override;

  // The engine's collision callback: 0 to go on (the occurrence stays as it was), 31 to stop.
  int OnReplaceProblem(int kind, IPTLSelection* match);
  // The replace format dialog; the replace format label shows its summary.
  void ChooseReplaceFormat();
  // The summary of the replace format ("reflow line, align auto"); true when it sets a font,
  // a size or a colour.
  bool UpdateReplaceFormatLabel();

 protected:
  // A dialog of the same controls under another template, options section (the four check
  // boxes), history section ("Find Save", "Replace Save"), title and event-log name.
  CFindRepDialog(CMainFrame* frame, int templateId, const char* section, const char* historySection, int titleId,
                 const char* logName);
  // The find and replace boxes' histories (one entry a line, newest first).
  void LoadHistories();
  void SaveHistories();
  // The replace mode's title, captions and controls shown (on) or hidden.
  void ShowReplaceControls(bool on);

  std::string historySection_;
  int replaceMode_ = 0;
  wxComboBox* find_ = nullptr;
  wxComboBox* replace_ = nullptr;
  wxStaticText* replaceLabel_ = nullptr;
  wxCheckBox* byText_ = nullptr;       // 1360
  wxCheckBox* replaceText_ = nullptr;  // 1547
  wxCheckBox* wholeWords_ = nullptr;
  wxCheckBox* matchCase_ = nullptr;
  wxCheckBox* wildcards_ = nullptr;
  wxCheckBox* zoom_ = nullptr;
  CXHyperLink* replaceFormatLabel_ = nullptr;  // 1562
  wxStaticText* status_ = nullptr;
  CXHyperLink* rangeLabel_ = nullptr;  // 1575

  // Return in the find box and the replace box.
  virtual void OnFindNext(wxCommandEvent& event);
  virtual void OnReplaceAllButton(wxCommandEvent& event);
  // "Find All" (the files dialog runs it over its files).
  virtual void OnFindAllButton() { FindAll(); }
  // Escape, the close button and the window's close when not busy: the window is hidden.
  virtual void HideWindow() { Hide(); }

  // "&Replace": replace mode outside it.
  virtual void OnReplaceButton(wxCommandEvent& event);
  // The screen places of the controls the tests click, once the window is on screen.
  virtual void LogPlaces();

 private:
  void OnFindPrevious(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnCloseButton(wxCommandEvent& event);
  void OnKey(wxKeyEvent& event);
  // Find mode's title, captions and hidden replace controls.
  void SetFindModeControls();
  bool placesPending_ = false;
  // Scrolls the view so that the dialog does not cover the found text.
  void KeepClearOf(int page, const std::vector<KVOQuad>& quads);
  // Find Next's search of the shown document as the dialog's controls say, from the text
  // editor's caret (the start of its selection) when it lies on the view's current page, else
  // from the top of that page (its end backwards); false when none can be made.
  bool StartFindNext(bool backwards);
  // One step of the live search in its direction.
  bool FindStep(bool backwards, FindStepHit* hit);

  std::unique_ptr<CPageRange> range_;
  std::unique_ptr<CRepFormatDialog> replaceFormat_;
  // What the live Find Next search was made for: a change starts a new one.
  struct FindNextKey {
    std::u16string text;
    bool matchCase = false, wholeWords = false, wildcards = false, backwards = false;
    bool operator==(const FindNextKey&) const = default;
  };
  FindNextKey findNextKey_;
  bool findNextHit_ = false;  // the live search has found something
  FindBackRound backRound_;   // Find Previous's round
  // Over all documents of a portfolio: the index of the member Find Next began in (-1 outside
  // a portfolio); moving on from the member before it ends the round.
  int folioOrigin_ = -1;
  // The search of the shown document found nothing more: the next members in turn, each
  // searched from its first page (its last, backwards), until one holds the text or the round
  // is back in the member it began in.
  bool FindInNextMembers(bool backwards, FindStepHit* hit);
  // The match goes into the text editor: the text tool, the caret at the match with the match
  // selected, zoomed onto its first line ("Zoom-in on results") or scrolled into view; false
  // when the editor could not take it (the found text is marked instead).
  bool ShowInEditor(const FindStepHit& hit);
  // The editor's selection is no longer the match Find Next put there.
  bool MatchLeft(CCorvanTaviView* view) const;
  // A loaded page with invisible text: the warning the first time for the document, a status
  // text naming the page after that.
  void WarnInvisibleText(int page);
  // The editor's selected text (UTF-8) for the event log.
  std::string SelectedText(CCorvanTaviView* view) const;
  // Replace in replace mode: the selected match becomes the replacement through the live
  // search (one undo step), the caret after it, then Find Next; without a selected match only
  // Find Next.
  void ReplaceOne();
  bool caretOnMatch_ = false;  // the editor's selection is the live search's match
  IPTLSelection shownMatch_{};  // the selection Find Next gave the editor
};

// UTF-16 of a toolkit text (characters beyond the first plane as surrogate pairs).
std::u16string taviToUtf16(const wxString& text);
