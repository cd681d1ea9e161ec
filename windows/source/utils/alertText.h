// Texts of the program's alert boxes: the message with the calling thread's last engine error
// added in the two forms the alerts use. Kept apart from the boxes so they can be checked
// without a display.
#pragma once
#include <string>

// AlertMessage form: with the error, "TEXT\n\n'CODE TEXT'\nMESSAGE" (code text from the
// engine's table); without, the text alone.
std::string alertMessageText(const std::string& text, bool withError);
// AlertWithCode form: with the error, "TEXT\nCODE TEXT, MESSAGE" (code text from the string
// table at code + 2087); without, the text alone.
std::string alertWithCodeText(const std::string& text, bool withError);
// AlertLastError form: "CODE TEXT:\nMESSAGE".
std::string alertLastErrorText(void);
