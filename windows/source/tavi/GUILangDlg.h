// The dialog that asks once, at the first start with several interface languages installed,
// which one the program's texts are shown in. It lists the native names it is given and
// answers the code of the chosen one; Escape and the close box cancel. It reads and writes no
// profile value: start-up stores the choice.
#pragma once
#include <string>
#include <utility>
#include <vector>

class wxWindow;

// Shows the dialog modally over parent (may be null) with the (code, native name) pairs, the
// first selected. True with the chosen code on OK; false when cancelled or with no languages.
// The title and prompt default to the interface-language question; the first-run choice of the
// preferences' language passes its own.
bool runGUILangDlg(wxWindow* parent, const std::vector<std::pair<std::string, std::string>>& languages,
                   std::string* chosen, const char* title = "Select User Interface Language",
                   const char* prompt = "Please select the user interface language:");
