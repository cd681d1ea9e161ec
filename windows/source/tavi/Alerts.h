// Alert boxes of the program: messages in our prompt dialog, owned by the main window when
// there is one and titled with the product name, optionally with the calling thread's last
// engine error. The last error is read when the alert is made, so no engine call may come
// between the failure and the alert. Each returns true for OK or Yes.
#pragma once
#include <string>

void AlertLastError(void);
bool AlertStringId(int id, bool ask, bool withError);
bool AlertWithCode(const std::string& text, bool ask, bool withError);
bool AlertMessage(const std::string& text, bool ask, bool withError);
void AlertWarning(const std::string& text);
