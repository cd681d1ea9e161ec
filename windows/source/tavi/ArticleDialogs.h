// The article tool's dialogs in plain form: the thread's properties (title, subject, author,
// keywords, and copying the bead onto following pages) and what to delete (this bead, beads by
// number, beads on pages, the whole thread).
#pragma once
#include <wx/dialog.h>

#include <string>

class wxCheckBox;
class wxRadioButton;
class wxTextCtrl;
struct IPDoc;
struct IPDict;

class CJuxArticlePrefs : public wxDialog {
 public:
  explicit CJuxArticlePrefs(wxWindow* parent);
  // The thread's entries read (an empty title reads "Untitled"); 15 without a thread.
  int Load(IPDoc* doc, IPDict* thread, IPDict* bead);
  int ShowModal() override;
  std::string title, subject, author, keywords;

 private:
  void OnOK(wxCommandEvent& event);
  IPDoc* doc_ = nullptr;
  IPDict* thread_ = nullptr;
  IPDict* bead_ = nullptr;
  int beadPage_ = -1;
  wxTextCtrl* edits_[4] = {};
  wxCheckBox* duplicate_ = nullptr;
  wxTextCtrl* toPage_ = nullptr;
};

class CArticleDeleteDialog : public wxDialog {
 public:
  explicit CArticleDeleteDialog(wxWindow* parent);
  void SetThread(IPDoc* doc, IPDict* thread, IPDict* bead);
  int ShowModal() override;
  // The answer: 1 this bead, 2 beads first..last, 3 beads on pages first..last, 4 the thread
  // (ranges 0-based).
  int choice = 1;
  int firstBead = 0, lastBead = 0, firstPage = 0, lastPage = 0;

 private:
  void OnOK(wxCommandEvent& event);
  void Follow();
  IPDoc* doc_ = nullptr;
  IPDict* thread_ = nullptr;
  IPDict* bead_ = nullptr;
  int beadCount_ = 0, pageCount_ = 0;
  wxRadioButton* radios_[4] = {};
  wxTextCtrl* beads_[2] = {};
  wxTextCtrl* pages_[2] = {};
};
