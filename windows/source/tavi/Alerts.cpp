// Alert boxes (see Alerts.h).
#include "windows/source/tavi/Alerts.h"

#include <wx/app.h>

#include "platform/ui/ui.h"
#include "windows/source/utils/alertText.h"
#include "windows/source/utils/strTable.h"

namespace {
wxWindow* owner() { return wxTheApp ? wxTheApp->GetTopWindow() : nullptr; }
// Read from the string table at each alert instead of being kept.
std::string caption() { return getCorvanString(2002); }
}  // namespace

void AlertLastError(void) { uiMessageBox(owner(), alertLastErrorText(), caption(), UI_MB_OK | UI_MB_ICONERROR); }

// With ask the buttons are Yes and No, otherwise a single OK; the test of both answers below
// serves either set, so a plain alert that is confirmed also returns true.
bool AlertWithCode(const std::string& text, bool ask, bool withError) {
  int flags = (ask ? UI_MB_YESNO : UI_MB_OK) | (withError ? UI_MB_ICONERROR : UI_MB_ICONWARNING);
  int answer = uiMessageBox(owner(), alertWithCodeText(text, withError), caption(), flags);
  return answer == UI_IDYES || answer == UI_IDOK;
}

// An id without a text falls back to a general sentence, so the box is not empty.
bool AlertStringId(int id, bool ask, bool withError) {
  bool found = false;
  std::string text = getCorvanString(id, &found);
  return AlertWithCode(found ? text : "There has been an error", ask, withError);
}

bool AlertMessage(const std::string& text, bool ask, bool withError) {
  // Unlike AlertWithCode, a question about an error offers OK and Cancel here, and other questions
  // offer Yes and No. Without ask there is just OK.
  int buttons = !ask ? UI_MB_OK : withError ? UI_MB_OKCANCEL : UI_MB_YESNO;
  int answer = uiMessageBox(owner(), alertMessageText(text, withError), caption(),
                            buttons | (withError ? UI_MB_ICONERROR : UI_MB_ICONWARNING));
  return answer == UI_IDOK || answer == UI_IDYES;
}

void AlertWarning(const std::string& text) { uiMessageBox(owner(), text, caption(), UI_MB_OK | UI_MB_ICONWARNING); }
