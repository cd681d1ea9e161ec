// The GUI framework layer over wxWidgets 3.2 (GTK3): our own prompt dialog (message boxes and
// task dialogs with buttons, an expander text and a "don't show again" box), the test event
// log and the toolkit's assertion handling. Every prompt is logged to the event log, so GUI
// tests can wait for it; a prompt that cannot be shown (no application, no display) answers
// with its cancelling button. User-interface thread only.
#pragma once
#include <string>
#include <vector>

class wxFont;
class wxTextCtrl;
class wxWindow;

// Message-box flags and answers, with the values the program's callers use.
enum : int {
  UI_MB_OK = 0,
  UI_MB_OKCANCEL = 1,
  UI_MB_YESNOCANCEL = 3,
  UI_MB_YESNO = 4,
  UI_MB_ICONERROR = 0x10,
  UI_MB_ICONQUESTION = 0x20,
  UI_MB_ICONWARNING = 0x30,
  UI_MB_ICONINFORMATION = 0x40,
  UI_IDOK = 1,
  UI_IDCANCEL = 2,
  UI_IDYES = 6,
  UI_IDNO = 7,
};

// Appends one line to the file named by $TARVO_EVENT_LOG (nothing when unset): what tests
// wait for ("ready", "alert ...", "draw ...", "saved ..."). Each line is flushed at once.
void uiEventLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Whether those lines are written: work done only to report (polling a dialog's focus) is
// skipped otherwise.
bool uiEventLogOn();

// A message box owned by parent (may be null) with the caption; the UI_ID* answer.
int uiMessageBox(wxWindow* parent, const std::string& text, const std::string& caption, int flags);

struct UiPromptButton {
  int id;             // returned when chosen
  std::string label;  // "&" marks the mnemonic
};

// A task dialog in full: heading, content, details behind an expander (with its two labels),
// footer, buttons (a line feed in a label adds a note line), the default button (0: the
// first), the id that Escape and the close box answer (-1: they do nothing), an optional
// verification box and its first state, and the icon (UI_MB_ICON*).
struct UiTaskDialogSpec {
  std::string caption, instruction, content, expanded, expandLabel, collapseLabel, footer, verification;
  bool verificationChecked = false;
  std::vector<UiPromptButton> buttons;
  int defaultId = 0;
  int cancelId = -1;
  int icon = UI_MB_ICONINFORMATION;
};
// The id of the button that closed it (state of the box in checked); -1 when it cannot be
// shown (no application or display, no button).
int uiTaskDialog(wxWindow* parent, const UiTaskDialogSpec& spec, bool* checked);

// A task dialog: main instruction, content, buttons (the first is the default), the id the
// window's close button and Escape answer, an optional expander text and an optional
// verification box ("don't show again") whose state is returned through checked.
int uiPrompt(wxWindow* parent, const std::string& caption, const std::string& instruction, const std::string& content,
             const std::vector<UiPromptButton>& buttons, int cancelId, const std::string& expanded = "",
             const std::string& verification = "", bool* checked = nullptr);

// The desktop theme's dark or light variant for the program's windows (GTK's
// "gtk-application-prefer-dark-theme"); takes effect at once.
void uiSetDarkTheme(bool dark);

// Gives a one-line text box its font as its text's own attributes rather than as a style of
// the box (SetFont): the toolkit keeps what it loads for each box given a style of its own,
// so boxes made one after another (the form fields of pages paged through) grew the program
// by some 200 KB each. A multi-line box, or a toolkit without the functions, gets SetFont.
void uiSetTextBoxFont(wxTextCtrl* box, const wxFont& font);

// One bounded step of waiting code that keeps the interface alive: dispatches the queued
// events other than user input (paint, timers, events posted by workers) for at most about a
// second, then returns. `unused` is ignored. 0, or -1 when the application is ending.
int PumpMessagesBriefly(wxWindow* window, int unused);
