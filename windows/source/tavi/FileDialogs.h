// The program's file open and save dialog, the folder chooser of batch operations and the
// folder they start in. Both dialogs are the toolkit's (GTK's chooser); they start in the
// folder the user last chose a file or folder in, kept across runs in the profile
// ("Settings"/"FileDialogFolder"), else the open document's folder, else the user's
// Documents folder. User-interface thread only.
#pragma once
#include <string>
#include <vector>

#include <wx/filedlg.h>

// Flags of the open and save dialogs as the callers give them (the values the program's
// callers have always used). With OFN_FILEMUSTEXIST the open dialog takes only files that exist:
// a chosen path that does not (a typed name, a dangling link) is told as "File not found" with
// the path, and the chooser is shown again (the toolkit's own check is not used: it names no
// file). Callers that tell the user themselves and ask again may leave it out.
enum : long {
  OFN_OVERWRITEPROMPT = 0x2,
  OFN_HIDEREADONLY = 0x4,
  OFN_ALLOWMULTISELECT = 0x200,
  OFN_FILEMUSTEXIST = 0x1000,
  OFN_EXPLORER = 0x80000,
};

// The size callers pass for the structure of the open dialog; the toolkit's dialog needs
// none, so any value is accepted.
int getOpenFileNameSize(void);

// The folder the next file dialog starts in (see above).
std::string fileDialogFolder(void);
// Remembers the folder (kept in the profile); an empty one is ignored.
void rememberFileDialogFolder(const std::string& folder);

// A filter text of the string table ("name|pattern|...||") as the toolkit takes it: no empty
// last entries, no blank after a ';' between patterns.
wxString fileDialogWildcard(const std::string& filter);

class CBCGPFileDialogExFPath : public wxFileDialog {
 public:
  // open: an open dialog, else a save dialog. defaultExt ("*.*", "pdf", or empty) is the
  // extension a save adds to a name typed without one; fileName the proposed name (a name
  // with a folder starts the dialog in that folder); flags the OFN_* above; filter a string
  // table filter text. structSize is accepted and ignored.
  CBCGPFileDialogExFPath(bool open, const std::string& defaultExt, const std::string& fileName, long flags,
                         const std::string& filter, wxWindow* parent, int structSize = 0);
  // Logs "open-dialog folder=F" or "save-dialog NAME folder=F" and runs the dialog, again
  // after telling a missing file (OFN_FILEMUSTEXIST); on OK remembers its folder.
  int ShowModal() override;
  // The chosen paths (UTF-8), in the toolkit's order; the first for GetPathName.
  std::vector<std::string> GetPathNames() const;
  std::string GetPathName() const;

  // True for a save dialog whose proposed name has no folder: it starts in the application's
  // folder (fileDialogFolder).
  bool useAppFolder = false;

 private:
  // The first chosen path that does not exist when the dialog must take existing files, else "".
  std::string MissingPath() const;

  std::string defaultExt_;
  std::string proposed_;
  bool mustExist_;
};

// The folder chooser: titled with the string id, starting in initial (empty: the remembered
// folder); true with the chosen folder in *folder, false (folder unchanged) when cancelled.
bool BrowseForFolder(wxWindow* owner, int titleId, std::string* folder, const std::string& initial);
