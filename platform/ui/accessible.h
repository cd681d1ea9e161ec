// Accessible names and roles of self-drawn controls: the toolkit gives a control it does not
// draw itself no name for screen readers and the accessibility tree, so a custom-painted
// button or check box states its own. User-interface thread.
#pragma once
#include <string>

class wxWindow;

// Gives the window's widget the name (UTF-8; a "&" access-key marker dropped) and the role by
// the toolkit's role name ("push button", "check box", "radio button"). Nothing when the
// toolkit's accessibility layer is absent.
void uiSetAccessible(wxWindow* window, const std::string& name, const char* role);
