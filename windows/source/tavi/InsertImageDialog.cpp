// The file dialog with a remembered file type (see InsertImageDialog.h). The toolkit's chooser
// tells of no change of its type list while it runs; the entry it shows when it closes is the
// one the user picked last, so it is read then.
#include "windows/source/tavi/InsertImageDialog.h"
#include "windows/source/tavi/CorvanTaviApp.h"

#include "global/file.h"
#include "platform/ui/ui.h"
#include "windows/source/utils/strTable.h"

InsertImageDialog::InsertImageDialog(bool open, const std::string& defaultExt, const std::string& fileName, long flags,
                                     const std::string& filter, wxWindow* parent, int structSize)
    : CBCGPFileDialogExFPath(open, defaultExt, fileName, flags, filter, parent, structSize) {}

int InsertImageDialog::ShowModal() {
  int start = GetFilterIndex();
  int answer = CBCGPFileDialogExFPath::ShowModal();
  int shown = GetFilterIndex();
  if (shown != start && shown >= 0) fileType = shown;
  uiEventLog("file-type %d", fileType);
  return answer;
}

std::string chooseExistingFile(wxWindow* parent, const std::string& filter, const std::string& title,
                               const std::string& caption) {
  for (;;) {
    // A path that does not exist comes back, to be named (see OFN_FILEMUSTEXIST).
    InsertImageDialog dialog(true, "", "", OFN_EXPLORER | OFN_HIDEREADONLY, filter, parent, getOpenFileNameSize());
    dialog.SetMessage(wxString::FromUTF8(title.c_str()));
    if (dialog.ShowModal() != wxID_OK) return std::string();
    std::string path = dialog.GetPathName();
    if (kvoFileExists(path.c_str())) return path;
    taviTellFileNotFound(parent, path, caption);
  }
}
