// Where the program's file dialogs start: the folder the user last chose a file in (while it
// still exists), else the open document's folder, else the user's Documents folder as the
// desktop's user-dirs file names it ($XDG_CONFIG_HOME/user-dirs.dirs, XDG_DOCUMENTS_DIR),
// else the home folder. Pure look-ups of the file system; no state of its own.
#pragma once
#include <string>

// The user's Documents folder: XDG_DOCUMENTS_DIR of the user-dirs file ("$HOME/..." or an
// absolute path) when that folder exists, else $HOME, else "/".
std::string uiDocumentsFolder(void);
// The start folder by the rule above; last and documentPath may be empty.
std::string uiFileDialogFolder(const std::string& last, const std::string& documentPath);
