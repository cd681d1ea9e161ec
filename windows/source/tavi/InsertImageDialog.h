// The open-file dialog of the commands that take a picture or a page file (place, insert):
// the program's file dialog that also tells its caller which file type (filter entry) the
// user chose last, so that the caller can start with it next time.
#pragma once
#include <string>

#include "windows/source/tavi/FileDialogs.h"

class InsertImageDialog : public CBCGPFileDialogExFPath {
 public:
  InsertImageDialog(bool open, const std::string& defaultExt, const std::string& fileName, long flags,
                    const std::string& filter, wxWindow* parent, int structSize = 0);
  // Runs the dialog; afterwards (OK or not) the remembered type is the entry shown last.
  int ShowModal() override;
  // The position of the file-type entry the user chose last; 0 until the type is changed.
  int fileType = 0;
};

// An existing file chosen with this dialog (the filter, the title as its message): a path that
// does not exist is named in a warning under caption (string 2422) and the dialog opens again.
// "" when the user cancels.
std::string chooseExistingFile(wxWindow* parent, const std::string& filter, const std::string& title,
                               const std::string& caption);
