// GUI framework layer (see ui.h). The prompt is a plain wxDialog of our own, the same on every
// toolkit, so that its keys (Return for the default button, Escape for the cancelling one)
// behave alike everywhere.
#include "platform/ui/ui.h"
#include <dlfcn.h>

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/collpane.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/evtloop.h>
#include <wx/fontutil.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// An empty value counts as unset, the same test uiEventLog makes before it writes. The variable is
// read at each call, so nothing is cached between the two.
bool uiEventLogOn() {
  const char* path = getenv("TARVO_EVENT_LOG");
  return path && *path;
}

// Opens, appends and closes the file for each line, so another process can read it while the
// program sits in a modal dialog. A file that can't be opened drops the line silently. The format
// needs no line feed of its own: one is added here.
void uiEventLog(const char* format, ...) {
  const char* path = getenv("TARVO_EVENT_LOG");
  if (!path || !*path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

namespace {

// Keeps a logged text on one line, since readers of the log take it line by line. Each CR or LF
// becomes its own space: "a\r\nb" gives "a", two spaces, "b".
std::string oneLine(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

// The dialog behind uiTaskDialog and uiMessageBox. Each way out ends in EndModal with an id of the
// caller's, which ShowModal then returns. Callers keep it on the stack, so it must not destroy
// itself on closing.
class PromptDialog : public wxDialog {
 public:
  PromptDialog(wxWindow* parent, const UiTaskDialogSpec& spec)
      : wxDialog(parent, wxID_ANY, wxString::FromUTF8(spec.caption.c_str()), wxDefaultPosition, wxDefaultSize,
                 wxDEFAULT_DIALOG_STYLE),
        cancelId_(spec.cancelId) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // An icon value not listed here, 0 included, shows the information icon.
    wxArtID art = spec.icon == UI_MB_ICONERROR     ? wxART_ERROR
                  : spec.icon == UI_MB_ICONWARNING ? wxART_WARNING
                  : spec.icon == UI_MB_ICONQUESTION ? wxART_QUESTION
                                                    : wxART_INFORMATION;
    row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX)), 0, wxALL, 10);
    auto* texts = new wxBoxSizer(wxVERTICAL);
    if (!spec.instruction.empty()) {
      auto* main = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(spec.instruction.c_str()));
      wxFont font = main->GetFont();
      font.MakeBold();
      main->SetFont(font);
      // Wrapped only after the bold font is set: the line breaks are measured with the font in
      // force at the call.
      main->Wrap(480);
      texts->Add(main, 0, wxBOTTOM, 8);
    }
    if (!spec.content.empty()) {
      auto* body = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(spec.content.c_str()));
      body->Wrap(480);
      texts->Add(body, 0);
    }
    row->Add(texts, 1, wxALL | wxEXPAND, 10);
    top->Add(row, 1, wxEXPAND);
    if (!spec.expanded.empty()) {
      std::string label = spec.expandLabel.empty() ? "Details" : spec.expandLabel;
      auto* pane = new wxCollapsiblePane(this, wxID_ANY, wxString::FromUTF8(label.c_str()));
      auto* inner = new wxBoxSizer(wxVERTICAL);
      auto* details = new wxStaticText(pane->GetPane(), wxID_ANY, wxString::FromUTF8(spec.expanded.c_str()));
      details->Wrap(480);
      inner->Add(details, 0, wxALL, 5);
      pane->GetPane()->SetSizer(inner);
      // The handler below runs long after this block is left, so it holds its own copies of both
      // labels. Without a collapse label the text stays the same in both states.
      std::string expandLabel = label, collapseLabel = spec.collapseLabel.empty() ? label : spec.collapseLabel;
      pane->Bind(wxEVT_COLLAPSIBLEPANE_CHANGED, [this, pane, expandLabel, collapseLabel](wxCollapsiblePaneEvent&) {
        pane->SetLabel(wxString::FromUTF8((pane->IsExpanded() ? collapseLabel : expandLabel).c_str()));
        // Without this the dialog would keep its old size when the pane opens or closes.
        Fit();
      });
      top->Add(pane, 0, wxLEFT | wxRIGHT | wxEXPAND, 10);
    }
    if (!spec.verification.empty()) {
      check_ = new wxCheckBox(this, wxID_ANY, wxString::FromUTF8(spec.verification.c_str()));
      check_->SetValue(spec.verificationChecked);
      top->Add(check_, 0, wxALL, 10);
    }
    if (!spec.footer.empty()) {
      auto* footer = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(spec.footer.c_str()));
      footer->Wrap(520);
      top->Add(footer, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
    }
    auto* bar = new wxBoxSizer(wxHORIZONTAL);
    bar->AddStretchSpacer();
    wxButton* chosen = nullptr;
    for (const UiPromptButton& b : spec.buttons) {
      auto* button = new wxButton(this, wxID_ANY, wxString::FromUTF8(b.label.c_str()));
      int id = b.id;
      // The button's window id is left to the toolkit; the caller's id travels only in this
      // handler, copied by value because b is gone once the loop ends.
      button->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { EndModal(id); });
      bar->Add(button, 0, wxLEFT, 6);
      // The first button stands until one matches defaultId. With ids 6 and 7, defaultId 7 picks
      // the second; defaultId 0 matches neither and leaves the first.
      if (!chosen || id == spec.defaultId) chosen = button;
    }
    top->Add(bar, 0, wxALL | wxEXPAND, 10);
    // Comes after every child is in the sizers, and before CentreOnParent, which needs the final
    // size.
    SetSizerAndFit(top);
    if (chosen) {
      chosen->SetDefault();
      chosen->SetFocus();
    }
    // Turns off the toolkit's own Escape handling, so the key hook below alone decides what Escape
    // does.
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
      if (e.GetKeyCode() == WXK_ESCAPE) {
        if (cancelId_ != -1) EndModal(cancelId_);
      } else {
        // Passes other keys on; without it Return, Tab and typing would stop at this hook.
        e.Skip();
      }
    });
    // The close box follows the same rule as Escape: it answers cancelId_, or is refused when that
    // is -1.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
      if (cancelId_ != -1) EndModal(cancelId_);
      else e.Veto();
    });
    CentreOnParent();
  }
  bool Checked() const { return check_ && check_->GetValue(); }

 private:
  int cancelId_;
  wxCheckBox* check_ = nullptr;
};

}  // namespace

int uiPrompt(wxWindow* parent, const std::string& caption, const std::string& instruction, const std::string& content,
             const std::vector<UiPromptButton>& buttons, int cancelId, const std::string& expanded,
             const std::string& verification, bool* checked) {
  if (checked) *checked = false;
  UiTaskDialogSpec spec;
  spec.caption = caption;
  spec.instruction = instruction;
  spec.content = content;
  spec.buttons = buttons;
  spec.cancelId = cancelId;
  spec.expanded = expanded;
  spec.verification = verification;
  int answer = uiTaskDialog(parent, spec, checked);
  // Turns "could not be shown" into the cancelling answer: with cancelId 2 and no application, the
  // result is 2.
  return answer == -1 ? cancelId : answer;
}

int uiTaskDialog(wxWindow* parent, const UiTaskDialogSpec& spec, bool* checked) {
  // Logged before the dialog blocks and before the checks below, so a prompt that can't be shown
  // still leaves this line, but no "prompt-answer".
  uiEventLog("prompt %s %s", oneLine(spec.instruction).c_str(), oneLine(spec.content).c_str());
  if (checked) *checked = false;
  if (!wxTheApp || spec.buttons.empty()) return -1;
  PromptDialog dialog(parent, spec);
  int answer = dialog.ShowModal();
  if (checked) *checked = dialog.Checked();
  uiEventLog("prompt-answer %d", answer);
  return answer;
}

// The low four bits of flags choose the buttons, the next four the icon: 0x34 is Yes/No with the
// warning icon. It logs "alert" lines and opens the dialog itself rather than through
// uiTaskDialog, which would log a "prompt" as well.
int uiMessageBox(wxWindow* parent, const std::string& text, const std::string& caption, int flags) {
  uiEventLog("alert %s", oneLine(text).c_str());
  std::vector<UiPromptButton> buttons;
  int cancelId = UI_IDCANCEL;
  switch (flags & 0xF) {
    case UI_MB_OKCANCEL: buttons = {{UI_IDOK, "OK"}, {UI_IDCANCEL, "Cancel"}}; break;
    // With no Cancel button here, Escape and the close box answer No.
    case UI_MB_YESNO: buttons = {{UI_IDYES, "&Yes"}, {UI_IDNO, "&No"}}; cancelId = UI_IDNO; break;
    case UI_MB_YESNOCANCEL: buttons = {{UI_IDYES, "&Yes"}, {UI_IDNO, "&No"}, {UI_IDCANCEL, "Cancel"}}; break;
    default: buttons = {{UI_IDOK, "OK"}}; cancelId = UI_IDOK; break;
  }
  if (!wxTheApp) return cancelId;
  UiTaskDialogSpec spec;
  spec.caption = caption;
  spec.content = text;
  spec.buttons = buttons;
  spec.cancelId = cancelId;
  spec.icon = flags & 0xF0;
  PromptDialog dialog(parent, spec);
  int answer = dialog.ShowModal();
  uiEventLog("alert-answer %d", answer);
  return answer;
}

int PumpMessagesBriefly(wxWindow* window, int) {
  (void)window;
  if (!wxTheApp) return -1;
  // User input waits: a click must not start a second change while the first one waits.
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_TIMER | wxEVT_CATEGORY_THREAD | wxEVT_CATEGORY_SOCKET);
  // Keeps a caller that loops on this function from using a full processor while nothing is
  // queued.
  wxMilliSleep(10);
  return 0;
}

void uiSetTextBoxFont(wxTextCtrl* box, const wxFont& font) {
  if (!box || !font.IsOk()) return;
  using ListNew = void* (*)();
  using FontAttr = void* (*)(const void*);
  using ListInsert = void (*)(void*, void*);
  using ListUnref = void (*)(void*);
  using EntrySet = void (*)(void*, void*);
  // Looked up once; a function missing at the first use stays null, and each later call then falls
  // back to SetFont.
  static auto listNew = reinterpret_cast<ListNew>(dlsym(RTLD_DEFAULT, "pango_attr_list_new"));
  static auto fontAttr = reinterpret_cast<FontAttr>(dlsym(RTLD_DEFAULT, "pango_attr_font_desc_new"));
  static auto listInsert = reinterpret_cast<ListInsert>(dlsym(RTLD_DEFAULT, "pango_attr_list_insert"));
  static auto listUnref = reinterpret_cast<ListUnref>(dlsym(RTLD_DEFAULT, "pango_attr_list_unref"));
  static auto entrySet = reinterpret_cast<EntrySet>(dlsym(RTLD_DEFAULT, "gtk_entry_set_attributes"));
  const wxNativeFontInfo* info = font.GetNativeFontInfo();
  // The attributes call is for GTK's one-line entry only, hence the test for a multi-line box.
  if (box->IsMultiLine() || !listNew || !fontAttr || !listInsert || !listUnref || !entrySet || !info ||
      !info->description || !box->GetHandle()) {
    box->SetFont(font);
    return;
  }
  void* list = listNew();
  listInsert(list, fontAttr(info->description));
  entrySet(box->GetHandle(), list);
  // The list owns the inserted attribute and the entry holds its own reference to the list, so
  // only the reference from listNew is given up here.
  listUnref(list);
}

void uiSetDarkTheme(bool dark) {
  using SettingsDefault = void* (*)();
  using ObjectSet = void (*)(void*, const char*, ...);
  auto settingsDefault = reinterpret_cast<SettingsDefault>(dlsym(RTLD_DEFAULT, "gtk_settings_get_default"));
  auto objectSet = reinterpret_cast<ObjectSet>(dlsym(RTLD_DEFAULT, "g_object_set"));
  if (!settingsDefault || !objectSet) return;
  // The settings object is borrowed, so it isn't released. The final nullptr ends the variable
  // argument list and must stay.
  if (void* settings = settingsDefault()) objectSet(settings, "gtk-application-prefer-dark-theme", dark ? 1 : 0, nullptr);
}
