// The file dialog with a remembered file type (see InsertImageDialog.h). The toolkit's chooser
// tells of no change of its type list while it runs; the entry it shows when it closes is the
// one the user picked last, so it is read then.
#include "windows/source/tavi/InsertImageDialog.h"

#include "platform/ui/ui.h"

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
