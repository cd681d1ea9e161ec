// "Spelling" (dialog 4013): checks the words of the document's text boxes with the spelling
// checker, one suspect at a time shown selected in the page through the view's text editing.
// It starts with the edited selection, else at the caret, else with the first text box of the
// current page, and may go on through the other text boxes of the document, page by page,
// wrapping round after the last page until it is back where it began. Changes are undo steps
// "Spelling" of the text editor. Modal; user-interface thread only. The dialog owns the word
// walk, the suspect and the pages it holds, and one use of the cached checker.
#pragma once
#include <set>
#include <string>

#include "global/ichar.h"
#include "windows/source/tavi/StyledBases.h"

class CCorvanTaviView;
class CXHyperLink;
class wxListBox;
class wxStaticText;
class wxTextCtrl;
class wxButton;
struct IPTLWordEnum;
struct KVOPage;
struct KVOSpellChecker;
struct OutputMap;
struct galley;
struct tline;

class CSpellCheckDialog : public CBCGPDialogStyled {
 public:
  explicit CSpellCheckDialog(CCorvanTaviView* view);
  ~CSpellCheckDialog() override;
  // Creates the checker, sets up the walk's start and looks for the first suspect: true when
  // one is shown (then run the dialog modally); false when the check ended before (its
  // messages shown) or the checker could not be made (the error shown).
  bool Start();

  // Scope states of the walk.
  enum { kSelection = 0, kCaretToEnd = 1, kStartToCaret = 2, kOtherBoxes = 3, kFinished = 4 };

 private:
  // Releases the checker, the suspect, the walk and the held pages.
  void Reset();
  // Walks on until a suspect word is shown (true), or the walk ends (false; the dialog has
  // been closed or is finished).
  bool NextWord();
  // The end of a range by scope state: true when a new range was set up.
  bool EndOfRange();
  // The next text box after the current galley (the page's earlier galleys, then the pages
  // that follow, wrapping round), its chain not checked yet; null when the walk is back where
  // it began. Holds the page it lies on.
  galley* NextTextBox();
  // Starts a walk over the chain of the line (its start to its end).
  bool WalkChain(tline* line);
  // Whether every character of the text can be shown at the caret (string 2329 asks when not:
  // *stop is set for No).
  bool CanShowText(const std::u16string& text, bool* stop);
  // Replaces the selected suspect by the text in one undo step "Spelling"; true when done.
  bool ReplaceSuspect(const std::u16string& text);
  void ShowSuspect(const char16_t* word, struct AspellStringEnumeration* suggestions);
  void Finish(int code);
  void HoldPage(int index);
  void OnIgnore(wxCommandEvent& event);
  void OnIgnoreAll(wxCommandEvent& event);
  void OnAdd(wxCommandEvent& event);
  void OnChange(wxCommandEvent& event);
  void OnChangeAll(wxCommandEvent& event);
  void OnSuggestion(wxCommandEvent& event);
  void OnLanguage(wxCommandEvent& event);

  CCorvanTaviView* view_;
  KVOSpellChecker* checker_ = nullptr;  // one use held
  IPTLWordEnum* words_ = nullptr;       // owned
  OutputMap* outputMap_ = nullptr;      // owned: ligatures split, typographic quotes plain
  std::u16string suspect_;
  int scope_ = kFinished;
  int currentPage_ = -1;
  int startPage_ = -1;
  galley* currentGalley_ = nullptr;
  tline* startChain_ = nullptr;  // first line of the chain where the check began
  tline* startLine_ = nullptr;   // caret or selection start where the pass began
  int startIndex_ = 0;
  tline* selectionEnd_ = nullptr;  // where a selection pass ends (the walk goes on from there)
  int selectionEndIndex_ = 0;
  std::set<tline*> checkedChains_;  // first lines of the chains walked whole
  KVOPage* heldPage_ = nullptr;     // the page being checked
  KVOPage* heldStart_ = nullptr;    // the page where the check began
  bool mayEdit_ = true;
  bool ended_ = false;

  wxStaticText* suspectText_ = nullptr;  // 1242
  wxStaticText* status_ = nullptr;       // 1083
  wxTextCtrl* changeTo_ = nullptr;       // 1241
  wxListBox* suggestions_ = nullptr;     // 1205
  CXHyperLink* language_ = nullptr;      // 1362
  wxButton* ignore_ = nullptr;           // 1230
  wxButton* change_ = nullptr;           // 1233
  wxButton* changeAll_ = nullptr;        // 1239
};
