// The styled bases and small shared controls (see StyledBases.h).
#include "windows/source/tavi/StyledBases.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/filefn.h>
#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dnd.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/time.h>

#include "global/appshell.h"
#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontembed.h"
#include "windows/source/tavi/ColourButtons.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/utils/profile.h"

namespace {

// Packs red into the lowest byte, so red 255, green 128, blue 0 gives 0x0080FF. The top byte stays
// 0, which leaves -1 free to mean "no colour" in getSolidBrushColour.
uint32_t bgr(const wxColour& c) {
  return static_cast<uint32_t>(c.Red()) | static_cast<uint32_t>(c.Green()) << 8 | static_cast<uint32_t>(c.Blue()) << 16;
}

std::u16string toU16(const char* utf8) { return taviToUtf16(wxString::FromUTF8(utf8)); }

// The buffer starts zeroed, so the result is an empty name if the call writes nothing. The
// conversion goes through UTF-8, because the engine call takes and fills byte strings.
std::u16string displayName(const std::u16string& name) {
  std::string utf8 = taviFromUtf16(name).ToStdString(wxConvUTF8);
  char out[256] = {0};
  ipFontMakeDisplayName(nullptr, out, sizeof out, utf8.c_str(), nullptr, 0, 1, nullptr);
  return toU16(out);
}

}  // namespace

// Answers wxNullBitmap for a null name, an install folder that can't be had, an absent file or an
// SVG that doesn't load, so callers test IsOk. The file is looked for first, so a missing icon
// never reaches the SVG loader.
wxBitmap taviOwnIcon(const char* name, int size) {
  char folder[512];
  if (!name || getInstallFolder(folder, sizeof folder) != 0) return wxNullBitmap;
  wxString path = wxString::FromUTF8(folder) + "/icons/" + wxString::FromUTF8(name) + ".svg";
  if (!wxFileExists(path)) return wxNullBitmap;
  wxBitmapBundle bundle = wxBitmapBundle::FromSVGFile(path, wxSize(size, size));
  return bundle.IsOk() ? bundle.GetBitmap(wxSize(size, size)) : wxNullBitmap;
}

wxString taviFromUtf16(const std::u16string& s) {
  wxString out;
  for (size_t i = 0; i < s.size(); i++) {
    uint32_t c = s[i];
    // Joins a surrogate pair into one character and steps past its second half: D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate that ends the string has no
    // partner and is added as it stands.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    out += wxUniChar(c);
  }
  return out;
}

// Maps the number to a slot first and then asks the system for that slot's current colour, so the
// answer follows the user's theme. A slot without a case is logged and answers 0, which can't be
// told from black.
uint32_t GetVisualManagerColour(int number) {
  wxSystemColour which;
  switch (taviVisualColourSlot(number)) {
    case 1: which = wxSYS_COLOUR_DESKTOP; break;
    case 2: which = wxSYS_COLOUR_ACTIVECAPTION; break;
    case 3: which = wxSYS_COLOUR_GRAYTEXT; break;
    case 5: which = wxSYS_COLOUR_WINDOW; break;
    case 8: which = wxSYS_COLOUR_WINDOWTEXT; break;
    case 13: which = wxSYS_COLOUR_HIGHLIGHT; break;
    case 14: which = wxSYS_COLOUR_HIGHLIGHTTEXT; break;
    case 15: which = wxSYS_COLOUR_BTNFACE; break;
    case 16: which = wxSYS_COLOUR_BTNSHADOW; break;
    case 20: which = wxSYS_COLOUR_BTNHIGHLIGHT; break;
    case 21: which = wxSYS_COLOUR_3DDKSHADOW; break;
    case 22: which = wxSYS_COLOUR_3DLIGHT; break;
    default:
      wxLogDebug("Missing colour id value: %d", number);
      return 0;
  }
  return bgr(wxSystemSettings::GetColour(which));
}

// Answers -1 for an invalid or patterned brush. A real colour lies between 0 and 0xFFFFFF, so the
// two can't be confused.
long getSolidBrushColour(const wxBrush& brush) {
  if (!brush.IsOk() || brush.GetStyle() != wxBRUSHSTYLE_SOLID) return -1;
  return static_cast<long>(bgr(brush.GetColour()));
}

long GetDialogBackgroundColour(wxWindow* window) {
  if (!window) return -1;
  wxColour c = window->GetBackgroundColour();
  if (!c.IsOk()) c = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  return getSolidBrushColour(wxBrush(c));
}

CBCGPDialogStyled::CBCGPDialogStyled(int templateId, wxWindow* parent, const wxString& title)
    : wxDialog(parent, templateId, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      made_(wxGetLocalTimeMillis()) {
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
}

// Call this last, once top holds the dialog's contents: the fit takes its size from what the sizer
// has by then, and centring needs that final size. Realize has to follow the setting of both
// buttons, since it lays out those it knows of, in the platform's order.
void CBCGPDialogStyled::FinishWithOkCancel(wxSizer* top, const wxString& okLabel) {
  auto* buttons = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(this, wxID_OK, okLabel);
  buttons->SetAffirmativeButton(ok);
  buttons->SetCancelButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxALL, 10);
  ok->SetDefault();
  SetSizerAndFit(top);
  CentreOnParent();
}

// Skip lets a key through to the text box; a key that isn't skipped is swallowed. Control
// characters such as Backspace and Tab lie below WXK_SPACE, and arrows and function keys start at
// WXK_START, so editing and moving still work, while a letter such as 'a' (97) is dropped.
void taviDigitsOnly(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (event.AltDown() || event.ControlDown() || key < WXK_SPACE || key == WXK_DELETE || key >= WXK_START ||
      (key >= '0' && key <= '9'))
    event.Skip();
}

wxTextCtrl* taviPageBox(wxWindow* parent, int id, const wxString& text) {
  auto* box = new wxTextCtrl(parent, id, text);
  // Nine digits at most keep the number within a 32-bit int: 999999999 is below 2147483647.
  box->SetMaxLength(9);
  box->Bind(wxEVT_CHAR, taviDigitsOnly);
  // The box is made wide enough for six digits in its own font; -1 leaves the height to the
  // control.
  box->SetMinSize(wxSize(box->GetSizeFromTextSize(box->GetTextExtent("000000").x).x, -1));
  return box;
}

void taviSavePosition(wxWindow* window, const char* name) {
  const wxRect r = window->GetRect();
  saveWindowPosition(name, r.x, r.y, r.width, r.height, false);
}

// Counts the shown children that stick out of the parent's client area or are smaller than they
// need, then goes down into panels. A child with both faults counts once. Hidden children are
// passed over with all they hold. When names is given, each hit is appended with a leading space,
// as in " wxButton=60x23<75x23", so the text can follow a log line directly.
int taviCountCutControls(wxWindow* parent, std::string* names) {
  const wxRect client = parent->GetClientRect();
  int cut = 0;
  for (wxWindow* child : parent->GetChildren()) {
    if (!child->IsShown() || child->IsTopLevel()) continue;
    const wxRect r = child->GetRect();
    wxSize best = child->GetBestSize();
    // A text box is set to a width of its own: its text must show in it (a box of several
    // lines wraps its text: only its height counts).
    if (auto* box = dynamic_cast<wxTextCtrl*>(child))
      best.x = box->IsMultiLine() ? 0 : box->GetTextExtent(box->GetValue()).x + 8;
    // The pages of a book are placed by the book, inside its frame: only their size counts. A
    // list scrolls: only its place counts (its rows' window inside it is the list's own).
    bool page = dynamic_cast<wxBookCtrlBase*>(parent) != nullptr;
    bool scrolls = dynamic_cast<wxListCtrl*>(child) != nullptr || dynamic_cast<wxListBox*>(child) != nullptr;
    if ((!page && !client.Contains(r)) || (!scrolls && (r.width < best.x || r.height < best.y))) {
      cut++;
      if (names)
        *names += wxString::Format(" %s=%dx%d<%dx%d", child->GetClassInfo()->GetClassName(), r.width, r.height, best.x,
                                   best.y)
                      .utf8_str();
    }
    // Controls inside panels and pages are measured against their own parent.
    if (!scrolls && (!dynamic_cast<wxControl*>(child) || child->GetChildren().GetCount()))
      cut += taviCountCutControls(child, names);
  }
  return cut;
}

// Waits for the first idle event with the dialog on screen, when it has its real size. The flag is
// shared because it has to outlive this function; it keeps later idle events from logging again.
// Only whether something is cut is told here, as 0 or 1, not the number.
void logDialogFit(wxDialog* dialog) {
  auto logged = std::make_shared<bool>(false);
  dialog->Bind(wxEVT_IDLE, [dialog, logged](wxIdleEvent& event) {
    event.Skip();
    if (*logged || !dialog->IsShownOnScreen()) return;
    *logged = true;
    std::string names;
    int cut = taviCountCutControls(dialog, &names);
    uiEventLog("dialog %s cut=%d%s", static_cast<const char*>(dialog->GetTitle().utf8_str()), cut ? 1 : 0,
               names.c_str());
  });
}

// The handler is bound with this object as its target, so the object must still exist whenever the
// window sends an idle event.
TaviShownTimer::TaviShownTimer(wxWindow* window, const char* name)
    : window_(window), name_(name), start_(wxGetLocalTimeMillis()) {
  window_->Bind(wxEVT_IDLE, &TaviShownTimer::OnIdle, this);
}

// A second call before the window has appeared is ignored, so the time runs from the first
// request.
void TaviShownTimer::Start() {
  if (pending_) return;
  pending_ = true;
  start_ = wxGetLocalTimeMillis();
}

void TaviShownTimer::OnIdle(wxIdleEvent& event) {
  event.Skip();
  if (!pending_ || !window_->IsShownOnScreen()) return;
  // Cleared before the log is asked, so a showing ends the measurement even with logging off and
  // the next Start begins afresh.
  pending_ = false;
  if (!uiEventLogOn()) return;
  // The time is taken before the controls are measured for the log.
  const long ms = static_cast<long>((wxGetLocalTimeMillis() - start_).GetValue());
  std::string names;
  int cut = taviCountCutControls(window_, &names);
  uiEventLog("dialog-shown %s ms=%ld cut=%d%s", name_.c_str(), ms, cut, names.c_str());
}

// Does nothing with the log off. Otherwise the caller's timer is handed to the dialog and polls
// the focus every 40 ms, so the timer must stay alive as long as it runs.
void taviLogFocusChanges(wxDialog* dialog, const char* name, wxTimer* timer) {
  if (!uiEventLogOn()) return;
  auto seen = std::make_shared<wxWindow*>(nullptr);
  std::string title = name;
  timer->SetOwner(dialog);
  dialog->Bind(wxEVT_TIMER, [seen, title](wxTimerEvent&) {
    wxWindow* w = wxWindow::FindFocus();
    while (w && w->GetParent() && !dynamic_cast<wxControl*>(w)) w = w->GetParent();
    // The focus may sit in an inner window of a compound control, so the climb above stops at the
    // nearest wxControl, or else at the topmost window. Only a change is logged; losing the focus
    // altogether is logged as id 0.
    if (w != *seen) uiEventLog("dialog-focus %s id=%d", title.c_str(), w ? w->GetId() : 0);
    *seen = w;
  }, timer->GetId());
  timer->Start(40);
}

// The report is made from the first idle event at which the dialog is on screen. OnFirstShown is
// called on each path, with or without the log, and after the measuring, so its work doesn't count
// in the logged time.
void CBCGPDialogStyled::LogWhenShown(const char* name) {
  name_ = name;
  Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
    event.Skip();
    if (logged_ || !IsShownOnScreen()) return;
    logged_ = true;
    // What follows is only reported (cut controls, tab stops, focus changes).
    if (!uiEventLogOn()) {
      OnFirstShown();
      return;
    }
    // The time is taken before the controls are measured for the log.
    const long ms = static_cast<long>((wxGetLocalTimeMillis() - made_).GetValue());
    std::string names;
    int cut = taviCountCutControls(this, &names);
    uiEventLog("dialog-shown %s ms=%ld cut=%d%s", name_.c_str(), ms, cut, names.c_str());
    // The controls Tab should reach (of a radio group the chosen one), and later each control
    // that takes the focus: the tests walk the dialog with Tab against this list.
    std::string stops;
    int count = 0;
    // A std::function, since the lambda has to call itself. A hidden or disabled child is left out
    // with everything inside it. Three stops with ids 5100, 5101 and 5102 are logged as count=3
    // ids=5100,5101,5102.
    std::function<void(wxWindow*)> walk = [&](wxWindow* parent) {
      for (wxWindow* child : parent->GetChildren()) {
        if (!child->IsShownOnScreen() || !child->IsEnabled() || child->IsTopLevel()) continue;
        auto* radio = dynamic_cast<wxRadioButton*>(child);
        if (dynamic_cast<wxControl*>(child) && child->AcceptsFocusFromKeyboard() && (!radio || radio->GetValue())) {
          stops += (count++ ? "," : "") + std::to_string(child->GetId());
        }
        // A notebook's shown page holds controls of its own.
        if (!dynamic_cast<wxControl*>(child) || dynamic_cast<wxBookCtrlBase*>(child)) walk(child);
      }
    };
    walk(this);
    uiEventLog("dialog-tabstops %s count=%d ids=%s", name_.c_str(), count, stops.c_str());
    focusSeen_ = nullptr;
    focusTimer_.Start(40);
    // The handlers below stay bound for the dialog's life. After RestartShownClock this code runs
    // again, and binding them twice would log each focus change and Tab twice.
    if (watching_) {
      OnFirstShown();
      return;
    }
    watching_ = true;
    // Polled, not heard: the toolkit tells no focus change for some controls (drop-down lists).
    focusTimer_.SetOwner(this);
    // The id is read after SetOwner, which gives the timer its id; read earlier, it might not
    // match the events that arrive.
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      wxWindow* w = wxWindow::FindFocus();
      while (w && w->GetParent() && w->GetParent() != this && !dynamic_cast<wxControl*>(w)) w = w->GetParent();
      // Having no focus isn't logged here, but it is remembered, so a control that gets the focus
      // back is told again.
      if (w && w != focusSeen_) uiEventLog("dialog-focus %s id=%d", name_.c_str(), w->GetId());
      focusSeen_ = w;
    }, focusTimer_.GetId());
    // A kept dialog, hidden, watches no focus (the main window's is none of its own); shown
    // again, the control that takes the focus is told.
    Bind(wxEVT_SHOW, [this](wxShowEvent& show) {
      focusSeen_ = nullptr;
      if (show.IsShown()) focusTimer_.Start(40);
      else focusTimer_.Stop();
      show.Skip();
    });
    // Each Tab pressed: a control whose focus is not told (a drop-down list) shows as a press
    // followed by no focus line.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& key) {
      if (key.GetKeyCode() == WXK_TAB) uiEventLog("dialog-tab %s", name_.c_str());
      key.Skip();
    });
    OnFirstShown();
  });
}

// For a dialog that is kept and shown again: call it just before showing. Clearing logged_ lets
// the idle handler bound by LogWhenShown report once more and call OnFirstShown again, with the
// time counted from here.
void CBCGPDialogStyled::RestartShownClock() {
  made_ = wxGetLocalTimeMillis();
  logged_ = false;
}

CBCGPListCtrlStyled::CBCGPListCtrlStyled(wxWindow* parent, wxWindowID id, long style)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, style) {
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
}

// ---- drop edits ----

namespace {
// Takes only the first of several dropped files. The limit of 260 counts UTF-8 bytes, not
// characters. Answering false tells the drag source that the drop was refused.
class DropTarget : public wxFileDropTarget {
 public:
  explicit DropTarget(CDropFileEdit* edit) : edit_(edit) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
    if (files.empty()) return false;
    std::string path = files[0].ToStdString(wxConvUTF8);
    if (path.size() > 260) return false;
    return edit_->DropFile(path);
  }

 private:
  CDropFileEdit* edit_;
};
}  // namespace

CDropFileEdit::CDropFileEdit(wxWindow* parent, wxWindowID id) : wxTextCtrl(parent, id) {
  // The window takes ownership of the target and deletes it, so the target's pointer back to the
  // edit needs no clearing.
  SetDropTarget(new DropTarget(this));
}

// The full path is kept in path_ while the box shows only the part after the last slash or
// backslash: "docs/a.pdf" shows "a.pdf". ChangeValue, unlike SetValue, sends no text event, so
// handlers don't take this for typing.
void CDropFileEdit::SetPath(const std::string& path) {
  path_ = path;
  size_t cut = path.find_last_of("\\/");
  ChangeValue(wxString::FromUTF8(cut == std::string::npos ? path : path.substr(cut + 1)));
}

// The file is judged before anything changes, so a refused one leaves the old path and text in
// place.
bool CDropFileEdit::DropFile(const std::string& path) {
  if (!AcceptFile(path)) return false;
  SetPath(path);
  return true;
}

// The first ".pdf", in either case, must be the end of the name: "A.PDF" passes, while "a.pdf.bak"
// and "a.pdf.pdf" don't.
bool taviFirstPdfEndsName(const std::string& name) {
  std::string lower = name;
  // The cast keeps bytes above 127, as in UTF-8 names, from reaching tolower as negative values,
  // for which it is undefined.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t at = lower.find(".pdf");
  return at != std::string::npos && at + 4 == lower.size();
}

// Opens the document only to see whether it can be opened and frees it at once. A failure is an
// ordinary answer here, so the engine's error is cleared rather than left for later code to find.
bool taviOpensAsPdf(const std::string& path) {
  // The engine's paths are at most 511 bytes.
  IPDoc* doc = path.size() <= 511 ? ipDocOpen(path.c_str()) : nullptr;
  if (!doc) {
    kvoClearError();
    return false;
  }
  ipDocFree(doc);
  return true;
}

// An empty help or cancel label leaves that button out. The row is only returned: the caller adds
// it to its own sizer and does the fitting. Pass ok to get hold of the accepting button, for
// instance to disable it, or null.
wxSizer* taviButtonRow(wxDialog* dialog, const wxString& okLabel, const wxString& cancelLabel,
                       const wxString& helpLabel, wxButton** ok) {
  auto* buttons = new wxStdDialogButtonSizer();
  if (!helpLabel.empty()) buttons->AddButton(new wxButton(dialog, wxID_HELP, helpLabel));
  auto* accept = new wxButton(dialog, wxID_OK, okLabel);
  accept->SetDefault();
  buttons->AddButton(accept);
  if (!cancelLabel.empty()) buttons->AddButton(new wxButton(dialog, wxID_CANCEL, cancelLabel));
  buttons->Realize();
  if (ok) *ok = accept;
  return buttons;
}

// The name is checked first, so a file with another ending is never opened.
bool CDropPDFEdit::AcceptFile(const std::string& path) { return taviFirstPdfEndsName(path) && taviOpensAsPdf(path); }

// ---- the file-name caption ----

CFileNameWindow::CFileNameWindow(wxWindow* owner, wxWindow* second, const std::string& utf8Path)
    : owner_(owner), second_(second) {
  size_t cut = utf8Path.find_last_of("\\/");
  name_ = wxString::FromUTF8(cut == std::string::npos ? utf8Path : utf8Path.substr(cut + 1));
}

// The window must exist before its font is set and the text measured, so it is made 20 wide and
// then resized. The 20 added to the text's width are the margins of 10 on each side that OnPaint
// leaves. False means no owner or a failed creation.
bool CFileNameWindow::Create() {
  if (!owner_) return false;
  font_ = wxFont(wxFontInfo(wxSize(0, 12)).FaceName("Arial"));
  if (!font_.IsOk()) font_ = wxFont(wxFontInfo(wxSize(0, 12)).FaceName("Helvetica"));
  wxSize client = owner_->GetClientSize();
  if (!wxWindow::Create(owner_, 4851, wxPoint(20, client.y - 40), wxSize(20, 20), wxBORDER_NONE)) return false;
  SetFont(font_);
  SetSize(wxSize(GetTextExtent(name_).x + 20, 20));
  // A disabled window takes neither clicks nor the focus; this one only shows text.
  Disable();
  Bind(wxEVT_PAINT, &CFileNameWindow::OnPaint, this);
  owner_->Bind(wxEVT_SIZE, &CFileNameWindow::OnOwnerSize, this);
  return true;
}

bool CFileNameWindow::Show(bool show) { return wxWindow::Show(show); }

void CFileNameWindow::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWFRAME)));
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
  wxSize size = GetClientSize();
  dc.DrawRectangle(0, 0, size.x, size.y);
  dc.SetFont(font_);
  dc.SetTextForeground(*wxBLACK);
  dc.DrawText(name_, 10, (size.y - dc.GetCharHeight()) / 2);
}

void CFileNameWindow::OnOwnerSize(wxSizeEvent& event) {
  // Skipped so that the owner's own size handling, such as its sizer layout, still runs.
  event.Skip();
  wxSize client = owner_->GetClientSize();
  // Keeps the caption at the lower left: in a client area 600 high it goes to y 560 and, being 20
  // high, leaves 20 free beneath it.
  Move(20, client.y - 40);
}

// ---- the font list ----

CCustFontComboBox::~CCustFontComboBox() {
  // Only a list fetched by FillWithInstalledFonts is freed; one passed to Initialise stays the
  // caller's.
  if (ownsList_) ipFontListFree(installed_, installedCount_);
}

// Both font lists are kept as pointers, not copied, so they must outlive their use here. The rows
// are the selected name (if not empty), the document's fonts, the separator, then the installed
// fonts. With a selected name, two document fonts and three installed ones, row 0 is the name, 1
// and 2 the document's, 3 the separator and 4 to 6 the installed.
void CCustFontComboBox::Initialise(FontListEntry* documentFonts, int documentCount, FontListEntry* installed,
                                   int installedCount, const std::u16string& selectedName, int flags) {
  (void)flags;
  if (ownsList_) ipFontListFree(installed_, installedCount_);
  ownsList_ = false;
  documentFonts_ = documentFonts, documentCount_ = documentCount;
  installed_ = installed, installedCount_ = installedCount;
  entries_ = TaviFontEntries{};
  if (!selectedName.empty()) {
    entries_.entries.push_back(selectedName);
    entries_.hasCurrent = true;
  }
  for (int i = 0; i < documentCount; i++) entries_.entries.push_back(toU16(documentFonts[i].name));
  Refill();
  SelectFontByName(selectedName);
}

bool CCustFontComboBox::FillWithInstalledFonts(IPDoc* doc) {
  int32_t count = 0;
  FontListEntry* list = ipGetInstalledFontList(doc, &count);
  if (!list || count <= 0) {
    kvoClearError();
    return false;
  }
  // The old list is given up only once a new one is in hand, so a failed fetch leaves the box as
  // it was.
  if (ownsList_) ipFontListFree(installed_, installedCount_);
  installed_ = list, installedCount_ = count;
  ownsList_ = true;
  Refill();
  return true;
}

void CCustFontComboBox::Refill() {
  // Entries before the separator stay; the installed fonts follow it.
  std::vector<std::u16string> head;
  // A negative separator means none has been placed yet, and then all entries so far are the head.
  // With the separator at 3, entries 0 to 2 are kept and the rest is built anew.
  const int before = entries_.separator >= 0 ? entries_.separator : static_cast<int>(entries_.entries.size());
  head.assign(entries_.entries.begin(), entries_.entries.begin() + before);
  entries_.entries = head;
  entries_.separator = static_cast<int>(head.size());
  entries_.entries.push_back(taviFontSeparator());
  for (int i = 0; i < installedCount_; i++) entries_.entries.push_back(toU16(installed_[i].name));
  // The control's rows must match entries_ one for one, because the selection's number is used as
  // an index into it. Clearing also drops the selection, so it has to be set again afterwards, as
  // Initialise does.
  Clear();
  for (const std::u16string& e : entries_.entries) Append(taviFromUtf16(e));
}

FontListEntry* CCustFontComboBox::GetSelectedFont() const { return GetFontEntry(GetSelection()); }

// Turns a row into a record of one of the two lists. With a selected name and the separator at 3,
// row 2 is documentFonts_[1] and row 5 is installed_[1]. No selection, the separator and the
// selected name's own row answer null. The pointer is good only as long as its list.
FontListEntry* CCustFontComboBox::GetFontEntry(int index) const {
  if (index < 0 || index == entries_.separator) return nullptr;
  int documentStart = entries_.hasCurrent ? 1 : 0;
  if (index >= documentStart && index < entries_.separator) return &documentFonts_[index - documentStart];
  if (index > entries_.separator && index - entries_.separator - 1 < installedCount_)
    return &installed_[index - entries_.separator - 1];
  return nullptr;
}

// Gives the name in its display form, which can differ from the text of the row; an empty name is
// passed on unconverted.
void CCustFontComboBox::GetSelectedFontName(std::u16string* out) const {
  std::u16string name = entries_.NameAt(GetSelection());
  *out = name.empty() ? name : displayName(name);
}

// The search is given displayName to compare names in their display form. A name that isn't found
// leaves the selection alone.
void CCustFontComboBox::SelectFontByName(const std::u16string& name) {
  int index = entries_.FindByName(name, displayName);
  if (index >= 0) SetSelection(index);
}

void CCustFontComboBox::SelectExactFont(const std::u16string& name) {
  int index = entries_.FindExact(name);
  if (index >= 0) SetSelection(index);
}

void CCustFontComboBox::OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const {
  if (item < 0 || item >= static_cast<int>(entries_.entries.size())) return;
  const bool selected = (flags & wxODCB_PAINTING_SELECTED) != 0;
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_WINDOW)));
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.DrawRectangle(rect);
  dc.SetTextForeground(wxSystemSettings::GetColour(selected ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_WINDOWTEXT));
  wxString text = taviFromUtf16(entries_.entries[item]);
  wxFont own = GetFont().IsOk() ? GetFont() : *wxNORMAL_FONT;
  wxFont font = own;
  wxString sample;
  // Only the installed fonts, below the separator, are shown in their own face; the rows above
  // keep the control's font.
  if (item > entries_.separator && entries_.separator >= 0) {
    wxString lower = text.Lower();
    const bool symbol = lower.Contains("symbol") || lower.Contains("wingdings") || lower.Contains("webdings") ||
                        lower.Contains("dingbats");
    if (symbol) {
      // A symbol font would make its own name unreadable, so the name stays in the control's font
      // and a few characters in the symbol face follow it.
      sample = lower.Contains("wingdings") ? "!\"%$" : "\"QWD";
    } else {
      wxFont face(wxFontInfo(9).FaceName(text.Left(31)));
      if (face.IsOk()) font = face;
    }
  }
  dc.SetFont(font);
  // Worked out after SetFont, since the character height depends on the font now in the dc.
  int y = rect.y + (rect.height - dc.GetCharHeight()) / 2;
  dc.DrawText(text, rect.x + 2, y);
  if (!sample.empty()) {
    // Measured while the dc still has the font the name was drawn in; after the switch to the
    // symbol face the width would be wrong.
    int x = rect.x + 2 + dc.GetTextExtent(text).x + 5;
    wxFont face(wxFontInfo(10).FaceName(text.Left(31)));
    if (face.IsOk()) dc.SetFont(face);
    dc.DrawText(sample, x, y);
  }
}

// ---- the colour toolbar ----

CJuxToolBar::CJuxToolBar(wxWindow* parent, wxWindowID id) : wxToolBar(parent, id) {}

void CJuxToolBar::SetCurrentColours(float fillR, float fillG, float fillB, float strokeR, float strokeG,
                                    float strokeB, bool keepFill, bool keepStroke, bool once) {
  (void)once;
  const float values[6] = {fillR, fillG, fillB, strokeR, strokeG, strokeB};
  // When Update answers false, neither the stored colours nor the picture change. The keep flags
  // come into play only after it, so memory_ has been given all six values even when one of the
  // colours is kept.
  if (!memory_.Update(values)) return;
  updates_++;
  if (!keepFill) fill_[0] = fillR, fill_[1] = fillG, fill_[2] = fillB;
  if (!keepStroke) stroke_[0] = strokeR, stroke_[1] = strokeG, stroke_[2] = strokeB;
  wxToolBarToolBase* tool = FindById(kColourCommand);
  if (!tool) return;
  // The tool's own bitmap is saved once, before it is first replaced below. Taken anew each time,
  // it would already carry the previous colours.
  if (!image_.IsOk()) image_ = tool->GetNormalBitmap();
  // Scales 0..1 to 0..255 and rounds: 0.5 gives 128 and 1 gives 255. A negative red marks a colour
  // as absent and goes to the button as a separate flag.
  auto byte = [](float v) { return static_cast<int>(v * 255 + 0.5f); };
  CColourToolbarButton button;
  button.SetFill(fill_[0] < 0, byte(fill_[0]), byte(fill_[1]), byte(fill_[2]));
  button.SetStroke(stroke_[0] < 0, byte(stroke_[0]), byte(stroke_[1]), byte(stroke_[2]));
  wxBitmap picture = button.Picture(image_.IsOk() ? image_ : wxBitmap(16, 16));
  SetToolNormalBitmap(kColourCommand, picture);
  Refresh();
}
