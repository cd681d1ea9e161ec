// The open-file dialog of the commands that take a picture or a page file (place, insert):
// the program's file dialog that also tells its caller which file type (filter entry) the
// user chose last, so that the caller can start with it next time.
#pragma once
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
