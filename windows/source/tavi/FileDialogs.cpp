// File open and save dialogs and the folder chooser (see FileDialogs.h).
#include "windows/source/tavi/FileDialogs.h"

#include <wx/dirdlg.h>

#include "global/file.h"
#include "platform/ui/folders.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ActiveDocument.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Runs the toolkit's file and folder choosers around one remembered folder, kept in the profile
// under this section and key. A file dialog picks its start folder when constructed, and its
// ShowModal repeats until the user cancels or the chosen paths pass the existence check. Accepted
// choices from either chooser update the remembered folder, which later dialogs start from.
constexpr const char* kSection = "Settings";
constexpr const char* kKey = "FileDialogFolder";

wxString wxText(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// OFN_FILEMUSTEXIST has no toolkit style here, since MissingPath does that check. Multiple
// selection counts only for opening and the overwrite prompt only for saving; other bits are
// ignored.
long toolkitStyle(bool open, long flags) {
  long style = open ? wxFD_OPEN : wxFD_SAVE;
  if (open && (flags & OFN_ALLOWMULTISELECT)) style |= wxFD_MULTIPLE;
  if (!open && (flags & OFN_OVERWRITEPROMPT)) style |= wxFD_OVERWRITE_PROMPT;
  return style;
}

// Gives "/a" for "/a/b.pdf", "/" for "/b.pdf" and an empty string for a bare "b.pdf", which
// callers read as no folder given.
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int getOpenFileNameSize(void) { return 0; }

std::string fileDialogFolder(void) {
  CCorvanTaviDoc* doc = getActiveDocument();
  return uiFileDialogFolder(profileGetString(kSection, kKey), doc ? doc->GetPathName() : std::string());
}

void rememberFileDialogFolder(const std::string& folder) {
  // An unchanged folder is not written again. A failed write is only logged, so the user's choice
  // still stands.
  if (folder.empty() || folder == profileGetString(kSection, kKey)) return;
  if (profileWriteString(kSection, kKey, folder.c_str()) != 0) uiEventLog("profile-write-failed %s", kKey);
}

// Turns "PDF|*.pdf; *.fdf||" into "PDF|*.pdf;*.fdf". Blanks after a semicolon are dropped in the
// descriptions as well as in the patterns.
wxString fileDialogWildcard(const std::string& text) {
  std::string filter = text;
  while (!filter.empty() && filter.back() == '|') filter.pop_back();
  std::string out;
  for (size_t i = 0; i < filter.size(); i++) {
    out += filter[i];
    if (filter[i] == ';')
      while (i + 1 < filter.size() && filter[i + 1] == ' ') i++;
  }
  return wxText(out);
}

CBCGPFileDialogExFPath::CBCGPFileDialogExFPath(bool open, const std::string& defaultExt, const std::string& fileName,
                                               long flags, const std::string& filter, wxWindow* parent, int)
    : wxFileDialog(parent, wxFileSelectorPromptStr, wxString(), wxString(), fileDialogWildcard(filter),
                   toolkitStyle(open, flags)),
      defaultExt_(defaultExt),
      proposed_(fileName),
      mustExist_(open && (flags & OFN_FILEMUSTEXIST) != 0) {
  useAppFolder = !open && fileName.find('/') == std::string::npos && fileName.find('\\') == std::string::npos;
  std::string folder = folderOf(fileName);
  // A bare name leaves folderOf empty, so an open dialog given one also starts in the remembered
  // folder.
  SetDirectory(wxText(folder.empty() || useAppFolder ? fileDialogFolder() : folder));
  if (!open) SetFilename(wxText(nameOf(fileName)));
}

// Each pass logs the folder, shows the chooser and checks the result. Cancel returns at once and
// leaves the remembered folder alone.
int CBCGPFileDialogExFPath::ShowModal() {
  for (;;) {
    std::string folder(GetDirectory().utf8_str());
    if (HasFlag(wxFD_SAVE)) uiEventLog("save-dialog %s folder=%s", nameOf(proposed_).c_str(), folder.c_str());
    else uiEventLog("open-dialog folder=%s", folder.c_str());
    int answer = wxFileDialog::ShowModal();
    if (answer != wxID_OK) return answer;
    std::string missing = MissingPath();
    if (missing.empty()) {
      // With several files chosen, the folder of the first one is remembered.
      rememberFileDialogFolder(folderOf(GetPathName()));
      return answer;
    }
    // The toolkit's own refusal names no file: the missing one is told here, and the
    // chooser shown again where it was.
    taviTellFileNotFound(GetParent(), missing, std::string(GetTitle().utf8_str()));
    std::string last = folderOf(missing);
    // A typed path may name a folder that does not exist either; the chooser's directory is then
    // left as it is.
    if (kvoIsDirectory(last.c_str())) SetDirectory(wxText(last));
  }
}

// An empty result means nothing is missing, or that the dialog was not asked to check.
std::string CBCGPFileDialogExFPath::MissingPath() const {
  if (!mustExist_) return std::string();
  for (const std::string& path : GetPathNames())
    if (!kvoFileExists(path.c_str())) return path;
  return std::string();
}

// ShowModal, MissingPath and GetPathName all read the choice through here, so they agree on the
// final name. With default extension "pdf", a save of "report" yields "report.pdf", while
// "report.v2" already has a dot and stays unchanged. A default extension containing "*" is never
// appended.
std::vector<std::string> CBCGPFileDialogExFPath::GetPathNames() const {
  std::vector<std::string> out;
  if (HasFlag(wxFD_MULTIPLE)) {
    wxArrayString paths;
    GetPaths(paths);
    for (const wxString& p : paths) out.emplace_back(p.utf8_str());
  } else if (!GetPath().empty()) {
    out.emplace_back(GetPath().utf8_str());
  }
  // A save adds the default extension to a name chosen without one.
  if (HasFlag(wxFD_SAVE) && !defaultExt_.empty() && defaultExt_.find('*') == std::string::npos)
    for (std::string& path : out)
      if (nameOf(path).find('.') == std::string::npos) path += "." + defaultExt_;
  return out;
}

std::string CBCGPFileDialogExFPath::GetPathName() const {
  std::vector<std::string> paths = GetPathNames();
  return paths.empty() ? std::string() : paths.front();
}

bool BrowseForFolder(wxWindow* owner, int titleId, std::string* folder, const std::string& initial) {
  std::string start = initial.empty() ? fileDialogFolder() : initial;
  std::string chosen;
  // Each pass builds a new dialog, and the loop ends only with a non-empty folder or a cancel,
  // which returns before the caller's string is touched.
  while (chosen.empty()) {
    // Asked for as a list: the toolkit takes a single folder as the last of the chooser's
    // names, and reads past the end of that list when Select gave none.
    wxDirDialog dialog(owner, wxText(getCorvanString(titleId)), wxText(start), wxDD_DEFAULT_STYLE | wxDD_MULTIPLE);
    uiEventLog("folder-dialog folder=%s", start.c_str());
    if (dialog.ShowModal() != wxID_OK) return false;
    wxArrayString paths;
    dialog.GetPaths(paths);
    // A Select that took no folder (a typed name not yet taken up) asks again where it was.
    if (!paths.empty()) chosen = std::string(paths[0].utf8_str());
  }
  *folder = chosen;
  // The chosen folder itself is remembered, not its parent as with a file.
  rememberFileDialogFolder(chosen);
  return true;
}
