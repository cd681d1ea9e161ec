// "Find & Replace In Files": the find and replace dialog's options applied to a list of PDF
// files instead of the open document. Find All counts the matches of every file (its row's
// comment); Replace All opens each file through the shared engine instance, replaces in page
// batches ("Num Batch Pages"), and after each batch writes a temporary file beside the
// destination and renames it over the destination (in place, or in the processed folder);
// a file that fails is copied unchanged into the error folder. Rows show "Not Processed",
// "Processing...", "Processed", "Error" or "Failed!"; a later run skips the processed rows.
// CFileOptions ("Setup Folders") asks for the two folders before each Replace All.
// User-interface thread only; a modeless window the frame keeps hidden between uses.
#pragma once
#include <set>
#include <string>

#include "windows/source/tavi/FindDialogs.h"

class CKestuListCtrl;
class wxButton;
class wxCheckBox;
class wxListEvent;
class wxStaticText;
class wxTextCtrl;
struct KVODoc;
struct KVOFind;

class CFileOptions : public CBCGPDialogStyled {
 public:
  explicit CFileOptions(wxWindow* parent);
  // The boxes from the folders and the profile section "Batch", then the dialog.
  int ShowModal() override;
  // An existing folder, or one made after the user agreed; false otherwise (the reason shown).
  bool EnsureFolder(const std::string& path);

  std::string processedFolder;  // "" overwrites the sources
  std::string errorFolder;      // "" keeps no copies of failed files

 private:
  void UpdateEnables();
  void Browse(wxTextCtrl* edit, std::string* folder, int titleId);
  void OnOK(wxCommandEvent& event);
  // The edit's folder taken (stored under the key) and made sure of; false keeps the dialog
  // open (an empty one says the message).
  bool TakeFolder(wxTextCtrl* edit, int emptyMessage, const char* key, std::string* folder);

  wxCheckBox* processedCheck_ = nullptr;
  wxTextCtrl* processedEdit_ = nullptr;
  wxButton* processedBrowse_ = nullptr;
  wxCheckBox* errorCheck_ = nullptr;
  wxTextCtrl* errorEdit_ = nullptr;
  wxButton* errorBrowse_ = nullptr;
};

class CFindRepFileDialog : public CFindRepDialog {
 public:
  explicit CFindRepFileDialog(CMainFrame* frame);
  ~CFindRepFileDialog() override;

  // The frame's command: the dialog shown in replace mode, the find box (or, holding text, the
  // replace box) focused; written PDFs carry no private layout information until it closes.
  void ShowFilesReplaceMode();
  // The controls a run leaves alone follow on; off disables the list's buttons too.
  void EnableFilesControls(bool on);
  void UpdateListButtons();
  // The counters shown, the run buttons following the rows.
  void UpdateCounts();
  void UpdateButtons() override;
  // The file chooser (several PDF files); each through AddFile.
  void AddFiles();
  // The folder chooser; the folder's PDF files and those of its sub-folders through AddFolder.
  void AddFolderFiles();
  // Every PDF file of the folder and its sub-folders (names starting with '.' passed over, a
  // folder reached twice, through a link, searched once).
  void AddFolder(const std::string& folder);
  // A row for the path unless one holds it already.
  void AddFile(const std::string& path);
  void DeleteSelectedFiles();
  // The selected row's file (its result when it has one) opened in the main window.
  void ViewFile();
  // Every row back to "Not Processed" (start of a run).
  void ResetStatuses();
  void FindAllInFiles();
  void ReplaceAllInFiles();
  // Each row not yet processed through FindAllInFile or ReplaceInFile.
  void RunFiles();
  // Counts the matches of the file in hand: 0 or the engine's error.
  int FindAllInFile();
  // Replaces in the file in hand, saved in batches: 0 or the error (54 for overset text, after
  // the save).
  int ReplaceInFile(const std::string& processedFolder, const std::string& errorFolder);
  // The source file copied into the folder (the processed path becomes the copy); an empty
  // folder leaves the processed path at the source.
  void CopyToFolder(const std::string& folder, const std::string& fileName);

  int RowCount() const;
  // The rows' texts by column (tests and the event log).
  std::string RowText(int row, int column) const;
  int processedCount = 0, unprocessedCount = 0, failedCount = 0, skippedCount = 0;

 protected:
  void OnFindNext(wxCommandEvent& event) override;
  void OnReplaceAllButton(wxCommandEvent& event) override;
  void OnFindAllButton() override;
  void HideWindow() override;
  void OnFirstShown() override;

 private:
  void SetRowStatus(int row, int statusId);
  void ColourRow(int row);
  void ShowCounters();
  // The engine's error in words: its message, or the code's text.
  std::string ErrorText(int rc) const;
  // Searches of the file in hand: over the whole document.
  KVOFind* CreateFileSearch(KVODoc* doc);
  // One batch of the document in hand replaced over pages start..end: the changes counted, an
  // overset mark noted; 0 or the error (its text in the last error text).
  int ReplaceBatch(KVODoc* doc, int start, int end, int* changed, bool* overset);
  // A written batch: the document saved (or, unchanged, its file copied) to a temporary file
  // beside the destination and renamed over it. 0 or the error (the document is freed).
  int SaveBatchFile(KVODoc** doc, const std::string& opened, const std::string& destination, bool modified,
                    const std::string& errorFolder);

  CKestuListCtrl* list_ = nullptr;
  wxCheckBox* ignoreErrors_ = nullptr;
  wxCheckBox* hyperlinks_ = nullptr;
  wxStaticText* counters_[4] = {};
  std::unique_ptr<CFileOptions> folderOptions_;
  std::string lastErrorText_;
  std::string processedPath_;
  std::string currentPath_;  // the file in hand
  int matchCount_ = 0;
  std::set<std::string> seenFolders_;
  int savedLayoutLevel_ = -1;  // the level before the dialog was shown, -1 when not changed
};
