// The main frame (see MainFrm.h). Commands arrive through one event-table range and are
// carried out by ExecuteCommand along the frame's route (view, document, frame, application);
// update handlers enable them by the document's state.
// Accelerator table 1001 holds the normal keys of the commands the program carries out; the
// other keyboard contexts (text editing, object tool, form field) select tables of their own
// once those tools exist, and 999 leaves the frame without accelerators.
#include "windows/source/tavi/MainFrm.h"

#include <signal.h>

#include <functional>

#include "windows/source/utils/crashReport.h"
#include "windows/source/tavi/OnlineService.h"

#include <wx/accel.h>
#include <wx/aui/auibar.h>
#include <wx/combobox.h>
#include <wx/aui/framemanager.h>
#include <wx/display.h>
#include <wx/eventfilter.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/numdlg.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/time.h>

#include <algorithm>
#include <vector>

#include "global/appshell.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/iprestrictions.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipgstate.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/FontExamples.h"
#include "windows/source/tavi/CommandTable.h"
#include "windows/source/tavi/ContextMenus.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FontNameReplacements.h"
#include "windows/source/tavi/FrameState.h"
#include "windows/source/tavi/GUILangDlg.h"
#include "windows/source/tavi/InterfaceLanguages.h"
#include "windows/source/tavi/MainMenu.h"
#include "windows/source/tavi/Panes.h"
#include "windows/source/tavi/SignatureTrustWin.h"
#include "windows/source/tavi/ThumbnailPane.h"
#include "windows/source/tavi/BookmarkPane.h"
#include "ipd/ipbookmarks.h"
#include "windows/source/tavi/CollectionDlg.h"
#include "windows/source/tavi/CollectionPane.h"
#include "windows/source/tavi/StyledBases.h"
#include "runway2/kvoComparePDFs.h"
#include "ipd/ipdocmerge.h"
#include "windows/source/tavi/ComparisonView.h"
#include "windows/source/tavi/LanguageDialog.h"
#include "global/file.h"
#include "ipd/ipdigsig.h"
#include "windows/source/tavi/RulerBar.h"
#include "ipd/ipdocinfo.h"
#include "windows/source/tavi/Plumex.h"
#include "windows/source/tavi/ProgressDialog.h"
#include "windows/source/tavi/TaviCommandLineInfo.h"
#include "windows/source/tavi/TaviCommands.h"
#include "windows/source/tavi/ToolbarLabel.h"
#include "windows/source/tavi/TaviDialogs.h"
#include "windows/source/tavi/UserNameDlg.h"
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/FontDlg.h"
#include "windows/source/tavi/FontEncodingDlg.h"
#include "windows/source/tavi/FontReportDialog.h"
#include "windows/source/tavi/InsertCharDialog.h"
#include "windows/source/tavi/JuxGoToPage.h"
#include "windows/source/tavi/TextToolBar.h"
#include "windows/source/utils/launch.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

CMainFrame* g_frame = nullptr;
constexpr int kFirstCommand = 1000;
constexpr int kLastCommand = 32766;
constexpr long long kStatusInterval = 250;  // milliseconds between status updates

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

// The toolkit's ids stop below 32767: the framework's own commands (57344 and up) are moved
// into the free range 27344 and up, the commands 40000 to 40999 into 11500 to 12499, and back.
constexpr int kHighCommands = 57344;
constexpr int kHighShift = 30000;
constexpr int kFortyFirst = 40000, kFortyLast = 40999, kFortyShift = 28500;
int toWx(int id) {
  if (id >= kHighCommands) return id - kHighShift;
  if (id >= kFortyFirst && id <= kFortyLast) return id - kFortyShift;
  return id;
}
int fromWx(int id) {
  if (id >= kHighCommands - kHighShift && id < 30000) return id + kHighShift;
  if (id >= kFortyFirst - kFortyShift && id <= kFortyLast - kFortyShift) return id + kFortyShift;
  return id;
}

// The docking panes: names (in the layout and the event log) and captions.
const char* const kPaneNames[] = {"bookmarks", "layers", "thumbnails", "portfolio", "comments", "differences", "signatures"};
// Captions: string-table texts, in the order of the kinds.
const int kPaneCaptions[] = {145, 146, 40335, 610, 147, 913, 876};

// Status-bar prompt of a command: the part of its text before the line feed.
wxString prompt(int id) {
  std::string t = getCorvanString(id);
  return wxString::FromUTF8(t.substr(0, t.find('\n')).c_str());
}

}  // namespace

int toWxCommand(int id) { return toWx(id); }
int fromWxCommand(int id) { return fromWx(id); }

wxBEGIN_EVENT_TABLE(CMainFrame, wxFrame)
  EVT_MENU_RANGE(kFirstCommand, kLastCommand, CMainFrame::OnMenuCommand)
  EVT_UPDATE_UI_RANGE(kFirstCommand, kLastCommand, CMainFrame::OnUpdateCommand)
  EVT_UPDATE_UI_RANGE(49000, 49999, CMainFrame::OnUpdatePermissionButtons)
  EVT_CLOSE(CMainFrame::OnClose)
  EVT_IDLE(CMainFrame::OnIdle)
wxEND_EVENT_TABLE()

CMainFrame* GetMainFrame(void) { return g_frame; }

CCorvanTaviView* getActiveView(void) { return g_frame ? g_frame->GetTaviView() : nullptr; }

int taviToolkitId(int id) { return toWx(id); }

int SetAcceleratorMode(int table) { return g_frame ? g_frame->SetAcceleratorMode(table) : 0; }

namespace {
bool g_showLockedObjects = false;
}  // namespace

bool restoreWindowPosition(const char* name, wxWindow* window) {
  int left = 0, top = 0, width = 0, height = 0, state = 0;
  if (!window || !readWindowPosition(name, &left, &top, &width, &height, &state)) return false;
  std::vector<ProfileRect> monitors, work;
  for (unsigned i = 0; i < wxDisplay::GetCount(); i++) {
    wxDisplay display(i);
    wxRect g = display.GetGeometry(), a = display.GetClientArea();
    monitors.push_back({g.GetLeft(), g.GetTop(), g.GetRight() + 1, g.GetBottom() + 1});
    work.push_back({a.GetLeft(), a.GetTop(), a.GetRight() + 1, a.GetBottom() + 1});
  }
  // The window keeps its size; only its place is moved onto a monitor.
  wxSize size = window->GetSize();
  if (placeOnMonitors(&left, &top, size.GetWidth(), size.GetHeight(), monitors, work)) window->Move(left, top);
  return true;
}

bool SetStatusText(const char* text) { return g_frame ? g_frame->ShowStatusText(text ? text : " ") : false; }

const char* getStatusText(void) { return g_frame ? g_frame->GetLastStatusText().c_str() : nullptr; }

int getMouseMode(void) { return g_frame ? g_frame->GetMouseMode() : -1; }

void selectMouseMode(int mode) {
  if (g_frame) g_frame->SelectMouseMode(mode);
}

void selectDefaultTool(int preference) {
  switch (preference) {
    case 1: selectMouseMode(0); break;
    case 2: selectMouseMode(12); break;
    case 3: selectMouseMode(11); break;
    default: selectMouseMode(10); break;
  }
}

void setShowLockedObjects(bool show) { g_showLockedObjects = show; }
bool getShowLockedObjects(void) { return g_showLockedObjects; }

const char* getTemplateSuffix(void) { return ""; }
const char* getTemplateExtension(void) { return "pdf"; }

int SetHyphenationDictionary(void) {
  // The user's downloaded patterns first, else the installed ones.
  std::string path;
  const LanguageRow* row = nullptr;
  CorvanPreferences* prefs = getCorvanPreferences();
  if (prefs) {
    if (prefsGetLanguage(prefs, &row) < 0) row = &kSpellLanguages[0];
    if (row) path = taviHyphenationPath(row->patternFile);
  }
  if (path.size() >= 512 || (!path.empty() && !kvoFileExists(path.c_str()))) path.clear();
  return ipSetHyphenationDict(path.empty() ? nullptr : path.c_str());
}

int CMainFrame::GetMouseMode() const { return view_ ? view_->GetMouseMode() : -1; }

bool CMainFrame::GetDocRestriction(const char* name) const {
  IPDoc* doc = doc_ ? doc_->GetPDDoc() : nullptr;
  return doc && ipDocGetUserRestriction(doc, name) != 0;
}

void CMainFrame::ApplyNoSystemFonts() { ipSetNoSystemFonts(NoSystemFonts() ? 1 : 0); }

bool SetStatusTextById(int id) { return g_frame ? g_frame->ShowStatusText(getCorvanString(id)) : false; }

namespace {

// What the frame sees before the window an event is sent to: F1 anywhere in the program
// presses the help button of the dialog that has the focus; the mouse wheel passes the
// frame's PreTranslateMessage.
class FrameMessageFilter : public wxEventFilter {
 public:
  explicit FrameMessageFilter(CMainFrame* frame) : frame_(frame) {}
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_MOUSEWHEEL && !redirecting_) {
      redirecting_ = true;
      bool taken = frame_->PreTranslateMessage(static_cast<wxMouseEvent&>(event));
      redirecting_ = false;
      return taken ? Event_Processed : Event_Skip;
    }
    if (event.GetEventType() == wxEVT_KEY_DOWN && static_cast<wxKeyEvent&>(event).GetKeyCode() == WXK_F1 &&
        !static_cast<wxKeyEvent&>(event).HasAnyModifiers()) {
      frame_->WinHelp();
      return Event_Processed;
    }
    return Event_Skip;
  }

 private:
  CMainFrame* frame_;
  bool redirecting_ = false;  // the redirected event passes the filter again
};

}  // namespace

bool CMainFrame::PreTranslateMessage(wxMouseEvent& event) {
  if (event.GetEventType() == wxEVT_MOUSEWHEEL && !wxWindow::GetCapture()) {
    // The window under the pointer, when it lies in the view or one of the panes' lists.
    wxPoint screen = wxGetMousePosition();
    wxWindow* under = wxFindWindowAtPoint(screen);
    bool listed = false;
    for (wxWindow* w = under; w && !listed && w != this; w = w->GetParent()) {
      listed = w == view_;
      for (TaviPane* pane : panes_)
        if (pane && w == pane) listed = true;
    }
    // An event passed up from the window under the pointer to a parent is not sent again.
    auto* sentTo = dynamic_cast<wxWindow*>(event.GetEventObject());
    bool passedUp = false;
    for (wxWindow* w = under; w && !passedUp; w = w->GetParent()) passedUp = w == sentTo;
    if (listed && !passedUp) {
      wxMouseEvent moved(event);
      moved.SetEventObject(under);
      moved.SetId(under->GetId());
      wxPoint local = under->ScreenToClient(screen);
      moved.SetPosition(local);
      uiEventLog("wheel-redirected to=%s", under == view_ ? "view" : under->GetName().utf8_str().data());
      under->GetEventHandler()->ProcessEvent(moved);
      return true;
    }
  }
  return COEMMainFrame::PreTranslateMessage(event);
}

CMainFrame::CMainFrame(Plumex* plumex, int lookRequest)
    : COEMMainFrame(nullptr, wxID_ANY, text(2002), wxDefaultPosition, wxSize(1000, 920)), plumex_(plumex), statusTimer_(this) {
  g_frame = this;
  // The look asked for on the command line, else the one of the last run (4408 at the first).
  int major = 0, minor = 0, build = 0;
  getProductVersion(&major, &minor, &build);
  look_ = chooseApplicationLook(lookRequest, workspaceSection(major).c_str());
  fontExamplesLock_ = kvoLockCreate("FontExamples");
  setEngineStartedHook(startFontExamples);
  ipTLAutoFitInit(&autoFit_);
  // The installation's font-name replacements rewrite the names of the engine's font lists.
  char folder[512] = "";
  getInstallFolder(folder, sizeof folder);
  FontNameReplacementList replacements;
  if (folder[0] && readFontNameReplacements((std::string(folder) + "/fontnames.txt").c_str(), &replacements) &&
      !replacements.empty())
    installFontNameReplacements(replacements);
  GetMinTrackSize();
  doc_ = std::make_unique<CCorvanTaviDoc>(this);
  created_ = OnCreate() == 0;
  Bind(wxEVT_TIMER, &CMainFrame::OnStatusTimer, this, statusTimer_.GetId());
  Bind(wxEVT_KEY_DOWN, &CMainFrame::OnKeyDown, this);
  int left, top, width, height, state;
  if (readWindowPosition("MainFrame", &left, &top, &width, &height, &state)) {
    SetSize(left, top, width, height);
    restoreWindowPosition("MainFrame", this);
    if (state == 1) Maximize();
  }
  UpdateFrameTitle();
  helpKeys_ = std::make_unique<FrameMessageFilter>(this);
  wxEvtHandler::AddFilter(helpKeys_.get());
}

int CMainFrame::OnCreate() {
  // The window's parts in order: the menu bar and status bar, the view, the toolbars and
  // panes (the branding library may refuse the window first); -1 at the first failure.
  CreateMenuBar(true);
  CreateStatusBar();
  OnCreateClient();
  if (!PreCreateWindow() || !CreateToolBars()) return -1;
  // New objects are drawn with the drawing state (the engine's defaults); the second state
  // draws black lines one point wide.
  drawingState_ = ipvGStateCreate();
  outlineState_ = ipvGStateCreate();
  if (!drawingState_ || !outlineState_) return -1;
  ipvGStateReset(drawingState_);
  ipvGStateReset(outlineState_);
  ipColourSetGray(&outlineState_->stroke, 0);
  outlineState_->lineWidth = 1.0f;
  // The signature in use (none at start) and the user-defined stamps for the engine.
  SelectCurrentSignature();
  LoadUserStamps();
  return 0;
}

int CMainFrame::DefaultIfSet(int flag, wxEvent& event) {
  if (!flag) return 0;
  event.Skip();  // the toolkit's own handling of the event follows
  return 1;
}

bool CMainFrame::PreCreateWindow() {
  // The branding library may refuse the window (its creation hook answers 1).
  return Hooks()->PreCreateWindow(this, nullptr) != 1;
}

bool CMainFrame::OnCreateClient() {
  // The client area is the document's view.
  view_ = new CCorvanTaviView(this, this, doc_.get());
  return view_ != nullptr;
}

void CMainFrame::GetMinTrackSize() { SetMinSize(FromDIP(wxSize(400, 350))); }

const IPTextDecoration* CMainFrame::GetDecorationSettings(int kind) const { return decorations_.Get(kind); }

CMainFrame::~CMainFrame() {
  if (lastComparison_) kvoCompareClear(lastComparison_.get());
  // The text format bar's font name and size become the typing defaults (boxes left empty
  // keep the preferences' own values).
  if (CorvanPreferences* prefs = getCorvanPreferences()) {
    if (fontNameLabel_ && !fontNameLabel_->GetFullText().empty())
      prefs->fontName = fontNameLabel_->GetFullText().utf8_str().data();
    if (fontSizeBox_ && !fontSizeBox_->GetValue().empty()) prefs->fontSize = fontSizeBox_->GetValue().utf8_str().data();
  }
  if (helpKeys_) wxEvtHandler::RemoveFilter(helpKeys_.get());
  // A running font-example worker is told to stop and waited for.
  if (fontExamplesRunning_) {
    fontExamplesStop_ = true;
    while (fontExamplesRunning_) wxSleep(1);
  }
  setEngineStartedHook(nullptr);
  fontExamplesLock_ = kvoLockDestroy(fontExamplesLock_);
  statusTimer_.Stop();
  if (aui_) aui_->UnInit();
  doc_.reset();
  g_frame = nullptr;
  free(drawingState_);
  free(outlineState_);
}

int CMainFrame::SetUpAfterCreate(int placedByCommandLine) {
  // The toolbar-reset flag of the profile is read once and cleared; without it the toolbars
  // the user had shown come back.
  int reset = profileGetInt("FirstBoot", "RestToolbars", 1);
  profileWriteInt("FirstBoot", "RestToolbars", 0);
  if (CorvanPreferences* prefs = getCorvanPreferences()) prefs->toolbarReset = reset;
  if (!reset) RestoreToolBarState();
  // The vertical ruler is made now. The frame's modeless windows (results, transform panel,
  // find and find-in-files) are made when first asked for: made hidden here they held some
  // 3 MB of widgets from the start that most runs never show.
  MakeRulers();
  if (!vruler_) return -1;
  view_->OnInitialUpdate();
  // The tool of an open document: the hand when the window was placed by the command line,
  // else the preference's tool where the document may be changed.
  if (doc_->GetKvoDoc()) {
    CorvanPreferences* prefs = getCorvanPreferences();
    if (placedByCommandLine) selectMouseMode(0);
    else if (view_->CheckPermission(0x8)) selectDefaultTool(prefs ? prefs->defaultTool : 0);
    else selectMouseMode(0);
  }
  // A configured product title names the window, unless the branding library sets its own.
  std::string title = readProductRegValue("ProductTitle", "");
  if (!title.empty() && plumex_->SetAppName() == 0) SetFrameTitle(title.c_str());
  return reset;
}

void CMainFrame::ActivateFrame(bool show) {
  // Until start-up opens the gate the window stays hidden, whatever is asked.
  if (!showGate_) {
    Hide();
    return;
  }
  Show(show);
  if (show) Raise();
}

void CMainFrame::PostCloseRequest(bool discardChanges) {
  if (discardChanges) {
    doc_->SetModifiedFlag(false);
    Close(true);
    return;
  }
  PostCommand(ID_APP_EXIT, 0);
}

wxTextEntry* CMainFrame::FocusedBarEntry() const {
  wxWindow* focus = FindFocus();
  if (!focus || focus == view_ || wxGetTopLevelParent(focus) != this) return nullptr;
  if (auto* entry = dynamic_cast<wxTextEntry*>(focus)) return entry;
  return focus->GetParent() ? dynamic_cast<wxTextEntry*>(focus->GetParent()) : nullptr;
}

bool CMainFrame::FontSizeBoxHasFocus() const {
  wxWindow* focus = FindFocus();
  return fontSizeBox_ && focus && (focus == fontSizeBox_ || focus->GetParent() == fontSizeBox_);
}

IPGState* getDefaultGState(void) { return g_frame ? g_frame->GetDrawingGState() : nullptr; }

void setDefaultGState(const IPGState* state) {
  IPGState* own = getDefaultGState();
  if (own && state && own != state) *own = *state;
}

int CMainFrame::ApplyFontNameReplacements(char* name) const {
  // The engine's hook applies the list the constructor installed; the frame answers the same.
  IPFontNameHook hook = ipFontNameHook.load();
  return hook && name ? hook(name) : 0;
}

OEMMainFrameOD* CMainFrame::Hooks() const { return plumex_->GetMainFrameHooks(); }

void CMainFrame::BuildMenus() {
  // Hand and zoom stay at the end of the View menu; the other tools are on the toolbars and keys.
  std::vector<std::pair<int, std::string>> viewTools = {{ID_MOUSE_HAND, getCorvanString(9124)},
                                                        {ID_VIEW_ZOOMCUSTOM, getCorvanString(9125)}};
  CMFCKestuMenuBar* bar = BuildMainMenuBar(toWx, viewTools, {});
  SetMenuBar(bar);
  bar->OnDefaultMenuLoaded(plumex_);
}

namespace {

// Virtual-key codes of the tables and the toolkit's key codes.
const std::pair<uint16_t, int> kVirtualKeys[] = {
    {VKEY_BACK, WXK_BACK},       {VKEY_TAB, WXK_TAB},           {VKEY_RETURN, WXK_RETURN},
    {VKEY_ESCAPE, WXK_ESCAPE},   {VKEY_SPACE, WXK_SPACE},       {VKEY_PRIOR, WXK_PAGEUP},
    {VKEY_NEXT, WXK_PAGEDOWN},   {VKEY_END, WXK_END},           {VKEY_HOME, WXK_HOME},
    {VKEY_LEFT, WXK_LEFT},       {VKEY_UP, WXK_UP},             {VKEY_RIGHT, WXK_RIGHT},
    {VKEY_DOWN, WXK_DOWN},       {VKEY_INSERT, WXK_INSERT},     {VKEY_DELETE, WXK_DELETE},
    {VKEY_ADD, WXK_NUMPAD_ADD},  {VKEY_SUBTRACT, WXK_NUMPAD_SUBTRACT}, {VKEY_OEM_1, ';'},
    {VKEY_OEM_PLUS, '='},        {VKEY_OEM_COMMA, ','},         {VKEY_OEM_MINUS, '-'},
    {VKEY_OEM_PERIOD, '.'},      {VKEY_OEM_4, '['},             {VKEY_OEM_6, ']'},
    {VKEY_OEM_7, '\''},
};

int wxKeyOf(uint16_t vk) {
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
  if (vk >= VKEY_F1 && vk <= VKEY_F24) return WXK_F1 + (vk - VKEY_F1);
  if (vk >= VKEY_NUMPAD0 && vk <= VKEY_NUMPAD0 + 9) return WXK_NUMPAD0 + (vk - VKEY_NUMPAD0);
  for (const auto& k : kVirtualKeys)
    if (k.first == vk) return k.second;
  return 0;
}

uint16_t virtualKeyOf(int key) {
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return static_cast<uint16_t>(key);
  if (key >= WXK_F1 && key <= WXK_F24) return static_cast<uint16_t>(VKEY_F1 + (key - WXK_F1));
  if (key >= WXK_NUMPAD0 && key <= WXK_NUMPAD9) return static_cast<uint16_t>(VKEY_NUMPAD0 + (key - WXK_NUMPAD0));
  if (key == WXK_NUMPAD_ENTER) return VKEY_RETURN;
  if (key == '+') return VKEY_OEM_PLUS;
  for (const auto& k : kVirtualKeys)
    if (k.second == key) return k.first;
  return 0;
}

// Keys the toolkit takes as accelerators: those with Ctrl or Alt, and the function keys (the
// toolkit refuses Ctrl+Tab: the view passes it on).
bool isToolkitAccelerator(const AccelKey& k) {
  if (k.vk == VKEY_TAB) return false;
  return (k.mods & (ACCEL_MOD_CTRL | ACCEL_MOD_ALT)) || (k.vk >= VKEY_F1 && k.vk <= VKEY_F24);
}

int toolkitFlags(uint8_t mods) {
  return (mods & ACCEL_MOD_CTRL ? wxACCEL_CTRL : 0) | (mods & ACCEL_MOD_SHIFT ? wxACCEL_SHIFT : 0) |
         (mods & ACCEL_MOD_ALT ? wxACCEL_ALT : 0);
}

}  // namespace

int CMainFrame::SetAcceleratorMode(int table) {
  int previous = keyboard_.Switch(table);
  accelMode_ = keyboard_.Current();
  uiEventLog("accel %d", table);
  return previous;
}

bool CMainFrame::LoadAccelTable(int table) { return InstallKeys(table, nullptr); }

bool CMainFrame::InstallKeys(int table, const std::vector<AccelKey>* keys) {
  std::vector<AccelKey> loaded;
  if (!keys) {
    if (!loadAccelTable(table, &loaded)) {
      SetAcceleratorTable(wxNullAcceleratorTable);
      return false;
    }
    keys = &loaded;
  }
  std::vector<wxAcceleratorEntry> entries;
  std::vector<std::pair<uint16_t, uint8_t>> seen;
  for (const AccelKey& k : *keys) {
    if (!isToolkitAccelerator(k)) continue;
    // The first entry of a key is the one used.
    if (std::find(seen.begin(), seen.end(), std::make_pair(k.vk, k.mods)) != seen.end()) continue;
    seen.emplace_back(k.vk, k.mods);
    int code = wxKeyOf(k.vk);
    if (code) entries.emplace_back(toolkitFlags(k.mods), code, toWx(k.command));
  }
  SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
  // The menus show the keys of the normal table: the first key of a command that has Ctrl, Alt
  // or a function key.
  if (wxMenuBar* menus = GetMenuBar(); menus && table == ACCEL_NORMAL && !menuKeysShown_) {
    menuKeysShown_ = true;
    int shown = 0;
    std::vector<int> done;
    for (const AccelKey& k : *keys) {
      if (std::find(done.begin(), done.end(), k.command) != done.end()) continue;
      done.push_back(k.command);
      int code = wxKeyOf(k.vk);
      if (!isToolkitAccelerator(k) || !code) continue;
      wxMenuItem* item = menus->FindItem(toWx(k.command));
      if (!item || item->GetItemLabel().Contains("\t")) continue;
      item->SetItemLabel(item->GetItemLabel() + "\t" + wxAcceleratorEntry(toolkitFlags(k.mods), code, toWx(k.command)).ToString());
      shown++;
    }
    uiEventLog("menu-keys shown=%d", shown);
  }
  return true;
}

int CMainFrame::ViewKeyCommand(int mods, int wxKey) const {
  uint16_t vk = virtualKeyOf(wxKey);
  if (!vk) return 0;
  uint8_t m = static_cast<uint8_t>((mods & wxMOD_CONTROL ? ACCEL_MOD_CTRL : 0) | (mods & wxMOD_SHIFT ? ACCEL_MOD_SHIFT : 0) |
                                   (mods & wxMOD_ALT ? ACCEL_MOD_ALT : 0));
  AccelKey key{m, vk, 0};
  if (isToolkitAccelerator(key)) return 0;  // the toolkit's table has it
  return accelCommand(keyboard_.Keys(), m, vk);
}

bool CMainFrame::IsCommandEnabled(int id) {
  wxUpdateUIEvent event(toWx(id));
  event.SetEventObject(this);
  OnUpdateCommand(event);
  return !event.GetSetEnabled() || event.GetEnabled();
}

void saveKeyboardState(void) {
  if (g_frame) g_frame->SaveKeyboardState();
}

bool CMainFrame::ShowStatusText(const std::string& text) {
  return ApplyStatus(statusGate_.Offer(text, wxGetLocalTimeMillis().GetValue()));
}

bool CMainFrame::ApplyStatus(const StatusTextGate::Result& r) {
  switch (r.action) {
    case StatusTextGate::kBlank: {
      // A blank goes up at once (the diagnostic mode names itself there).
      statusTimer_.Stop();
      CorvanPreferences* prefs = getCorvanPreferences();
      std::string shown = prefs && prefs->diagnosticMode ? getCorvanString(214) : r.text;
      wxFrame::SetStatusText(wxString::FromUTF8(shown.c_str()), std::max(StatusPaneIndex(0), 0));
      return false;
    }
    case StatusTextGate::kLater:
      // Shown when the interval is up, unless a newer text comes first.
      if (!statusTimer_.IsRunning()) statusTimer_.StartOnce(r.delayMs);
      return false;
    case StatusTextGate::kShow:
      statusTimer_.Stop();
      // The message pane is not always the first: the security icon may stand before it.
      wxFrame::SetStatusText(wxString::FromUTF8(r.text.c_str()), std::max(StatusPaneIndex(0), 0));
      uiEventLog("status %s", r.text.c_str());
      UpdateSecurityPanes();
      if (wxStatusBar* bar = GetStatusBar(); bar && StatusPaneIndex(0) >= 0)
        uiEventLog("status-bar message=%s", bar->GetStatusText(StatusPaneIndex(0)).utf8_str().data());
      return true;
    default:
      if (!statusGate_.HasPending()) statusTimer_.Stop();
      return false;
  }
}

void CMainFrame::OnStatusTimer(wxTimerEvent&) { ApplyStatus(statusGate_.TakePending(wxGetLocalTimeMillis().GetValue())); }

void CMainFrame::UpdatePageNumber(int index, int count) {
  // The thumbnails follow the page shown (a selection holding it stays).
  if (ThumbnailPane* thumbnails = GetThumbnailPane(); thumbnails && IsPaneVisible(kPaneThumbnails))
    thumbnails->FollowPage(index);
  OnUpdatePageLabelPane(index, count);
}

void CMainFrame::OnUpdatePageLabelPane(int index, int count) {
  // The current page's label, or its number in a document without page labels; nothing
  // without a current page.
  wxString text;
  if (doc_->GetPDDoc() && view_ && index >= 0 && index < count) {
    const std::string label = taviPageLabelText(doc_->GetPDDoc(), index);
    text = wxString::FromUTF8(
        (label.empty() ? strFormat(getCorvanString(9119), {std::to_string(index + 1), std::to_string(count)}) : label)
            .c_str());
  }
  int pane = StatusPaneIndex(4509);
  if (pane < 0 || !GetStatusBar() || GetStatusBar()->GetStatusText(pane) == text) return;
  SetStatusPaneText(4509, text);
  SetPageLabelText(text);
  uiEventLog("status-page %s", text.utf8_str().data());
}

namespace {
// A size in the ruler unit: "%.2f" without trailing zeros (and no minus zero).
std::string sizeText(float width, float height, const UnitRow& unit) {
  auto one = [](double v) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%.2f", v);
    std::string t = buffer;
    if (t.find('.') != std::string::npos) {
      while (t.back() == '0') t.pop_back();
      if (t.back() == '.') t.pop_back();
    }
    return t == "-0" ? std::string("0") : t;
  };
  return one(width / unit.pointsPerUnit) + " x " + one(height / unit.pointsPerUnit) + " " + unit.abbreviation;
}
}  // namespace

void CMainFrame::UpdateSizePanes() {
  if (!GetStatusBar()) return;
  if (!doc_->GetKvoDoc()) {
    SetStatusPaneText(4510, "");
    SetStatusPaneText(4511, "");
    return;
  }
  if (!view_ || !doc_->GetPDDoc() || view_->GetCurrentPage() < 0) return;
  CorvanPreferences* prefs = getCorvanPreferences();
  const UnitRow& unit = kUnits[prefs ? prefsGetUnitIndex(prefs, 0) : 1];
  // The selected objects' box (upright) and the current page's displayed box.
  TaviSelectObj* tool = view_->GetObjectTool();
  KVORect box{};
  int page = -1;
  if (tool && tool->GetSelectedCount() > 0) {
    if (tool->GetSelectionBBox(&box, &page))
      SetStatusPaneText(4510, wxString::FromUTF8(sizeText(box.right - box.left, box.top - box.bottom, unit).c_str()));
  } else {
    SetStatusPaneText(4510, "");
  }
  SetStatusPaneText(4511, wxString::FromUTF8(sizeText(view_->GetCurrentPageWidth(), view_->GetCurrentPageHeight(), unit).c_str()));
}

void CMainFrame::UpdateFrameTitle() {
  // The document's name before the product title (the configured one, else the program's).
  std::string product = productTitle_.empty() ? getCorvanString(2002) : productTitle_;
  std::string title = product;
  if (doc_ && !doc_->GetTitle().empty()) title = doc_->GetTitle() + " - " + product;
  if (Hooks()->OnUpdateFrameTitle(this, 1) != 0) return;
  SetTitle(wxString::FromUTF8(title.c_str()));
}

void CMainFrame::SetFrameTitle(const char* utf8) {
  if (!utf8 || Hooks()->SetFrameTitle(this, utf8) != 0) return;
  productTitle_ = utf8;
  UpdateFrameTitle();
}

// ---- commands ----

// A menu item, a button and a key of the frame's tables all arrive as menu events.
void CMainFrame::OnMenuCommand(wxCommandEvent& event) { ExecuteCommand(fromWx(event.GetId()), 0); }

void CMainFrame::PostCommand(int id, int value) {
  // Commands posted together run together, before the window paints again.
  bool first = posted_.empty();
  posted_.emplace_back(id, value);
  if (first) CallAfter([this] { RunPostedCommands(); });
}

void CMainFrame::RunPostedCommands() {
  if (posted_.empty()) return;
  std::vector<std::pair<int, int>> queue;
  queue.swap(posted_);
  for (const auto& c : queue) ExecuteCommand(c.first, c.second);
  // A document's pages are drawn once the commands posted with its load have run.
  if (view_) view_->ReleasePages();
}

namespace {
// The test switch's crash: a write to an unmapped page ("segv"), abort ("abrt") or a signal
// ("fpe", "bus", "ill").
void raiseTestCrash(const char* kind) {
  if (!kind) return;
  std::string k = kind;
  if (k == "segv") {
    volatile int* bad = reinterpret_cast<int*>(16);
    *bad = 1;
  } else if (k == "abrt") {
    abort();
  } else if (k == "fpe") {
    raise(SIGFPE);
  } else if (k == "bus") {
    raise(SIGBUS);
  } else if (k == "ill") {
    raise(SIGILL);
  }
}
}  // namespace

void CMainFrame::ExecuteCommand(int id, int value) {
  // The command being carried out is named in a crash report.
  struct CommandMark {
    int previous;
    explicit CommandMark(int id) : previous(crashCurrentCommand()) { crashSetCommand(id); }
    ~CommandMark() { crashSetCommand(previous); }
  } mark(id);
  if (id == ID_TEST_CRASH) {
    raiseTestCrash(getenv("TARVO_TEST_CRASH"));
    return;
  }
  if (id == ID_TEST_MENU_CENSUS) {
    LogMenuCensus();
    return;
  }
  if (id == 0) return;  // the marker posted after a load's commands
  if (!OnCommand(id, value, true)) uiEventLog("command id=%d target=none", id);
}

bool CMainFrame::OnCommand(int id, int extra, bool accelerator) {
  // Copy, cut, paste, select all and undo belong to a box of the bars (font size, zoom, page
  // number) while it has the keyboard focus: their keys are the frame's accelerators too.
  if (id == 57634 || id == 57635 || id == 57637 || id == 3203 || id == 57643) {
    if (wxTextEntry* entry = FocusedBarEntry()) {
      if (id == 57634) entry->Copy();
      else if (id == 57635) entry->Cut();
      else if (id == 57637) entry->Paste();
      else if (id == 3203) entry->SelectAll();
      else entry->Undo();
      uiEventLog("command id=%d target=focus", id);
      return true;
    }
  }
  return COEMMainFrame::OnCommand(id, extra, accelerator);
}

void CMainFrame::LogMenuCensus() {
  wxMenuBar* bar = GetMenuBar();
  if (!bar) return;
  int items = 0, greyed = 0;
  std::function<void(wxMenu*, const std::string&)> walk = [&](wxMenu* menu, const std::string& title) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
      if (item->IsSeparator()) continue;
      if (wxMenu* sub = item->GetSubMenu()) {
        walk(sub, title);
        continue;
      }
      int id = fromWx(item->GetId());
      wxUpdateUIEvent state(item->GetId());
      state.SetEventObject(this);
      OnUpdateCommand(state);
      bool enabled = !state.GetSetEnabled() || state.GetEnabled();
      items++;
      if (!enabled) greyed++;
      uiEventLog("census menu=%s id=%d enabled=%d listed=%d", title.c_str(), id, enabled ? 1 : 0,
                 taviFindCommand(id) ? 1 : 0);
      // A mark set on a plain item is a toolkit assertion each time its menu opens.
      if (state.GetSetChecked() && !item->IsCheckable()) uiEventLog("census-unmarkable id=%d", id);
    }
  };
  for (size_t i = 0; i < bar->GetMenuCount(); i++)
    walk(bar->GetMenu(i), std::string(wxMenuItem::GetLabelText(bar->GetMenuLabel(i)).utf8_str()));
  uiEventLog("menu-census items=%d greyed=%d", items, greyed);
}

bool CMainFrame::OnCmdMsg(int id, int code, int extra, wxUpdateUIEvent* state, TaviHandlerInfo* info) {
  TaviHandlerInfo taken;
  bool done = COEMMainFrame::OnCmdMsg(id, code, extra, state, info ? info : &taken);
  if (done && code == kCmdExecute) uiEventLog("command id=%d target=%s", id, (info ? info : &taken)->target);
  return done;
}

std::vector<CCmdTarget*> CMainFrame::GetActiveCommandTargets() {
  CCorvanTaviView* view = GetTaviView();
  return {view, view ? view->GetDocument() : nullptr};
}

CCmdTarget* CMainFrame::GetApplicationTarget() { return &wxGetApp(); }

SignatureTrust* CMainFrame::GetSignatureTrust() { return wxGetApp().GetSignatureTrust(); }

bool CMainFrame::OnFrameCmdMsg(int id, int code, int extra, wxUpdateUIEvent* state) {
  if (code == kCmdExecute) return RunFrameCommand(id, extra);
  if (code != kCmdUpdateUI || !state) return false;
  UpdateFrameCommand(*state);
  return true;
}

bool CMainFrame::RunFrameCommand(int id, int value) {
  if (id >= kToolbarListFirst && id < kToolbarListFirst + 64) {
    ToggleToolBar(id - kToolbarListFirst);
    return true;
  }
  if (id >= 50000 && id <= 55000) {
    OnBrandingCommand(id);
    return true;
  }
  if (id >= 30000 && id <= 30200) {
    OnPartnerMenuItem(id);
    return true;
  }
  bool hasDoc = doc_->GetKvoDoc() != nullptr;
  if (id >= TAVI_MENU_SIGNATURES && id < TAVI_MENU_SIGNATURES + 1000) {
    if (hasDoc) OnInsertSignature(id);
    return true;
  }
  if (RunTextFormatCommand(id)) return true;
  if (RunToolCommand(id)) return true;
  if (RunHelpCommand(id)) return true;
  // The comments: the stamp tool's stamp (a row of the stamp table) and the pane's delete.
  if ((id >= 4600 && id <= 4622) || (id >= 20000 && id <= 21000)) {
    if (hasDoc) OnStamp(id);
    return true;
  }
  if (id == 40015) {
    if (CAnnotView* pane = GetAnnotationsPane()) pane->DeleteSelected();
    return true;
  }
  switch (id) {
    case ID_FILE_OPEN: wxGetApp().OnFileOpen(); break;
    case ID_FILE_SAVE:
      if (hasDoc) {
        if (doc_->GetPathName().empty()) OnFileSaveAs();
        else if (doc_->DoSave(nullptr)) uiEventLog("saved %s", doc_->GetPathName().c_str());
        UpdateFrameTitle();
      }
      break;
    case ID_FILE_SAVE_AS: OnFileSaveAs(); break;
    case ID_FILE_PRINT: OnFilePrint(value); break;
    case ID_APP_EXIT: Close(false); break;
    case ID_ZOOM_PAGEACTUAL:
    case ID_ZOOM_PAGEFIT:
    case ID_ZOOM_PAGEWIDTH:
    case ID_VIEW_FITVISIBLE: OnZoomMode(id); break;
    case ID_ZOOM_IN: OnZoomIn(); break;
    case ID_ZOOM_OUT: OnZoomOut(); break;
    case ID_GOTO_PAGE:
      if (hasDoc) OnGoToPage(value);
      break;
    case ID_NAV_GO_PAGE_FIRST:
    case ID_NAV_GO_PAGE_PREV:
    case ID_NAV_GO_PAGE_NEXT:
    case ID_NAV_GO_PAGE_LAST: OnNavigatePage(id); break;
    case ID_PAGE_UP: OnPageUpKey(); break;
    case ID_PAGE_DOWN: OnPageDownKey(); break;
    case ID_NAV_HIST_BACK: OnHistoryBack(); break;
    case ID_NAV_HIST_FORWD: OnHistoryForward(); break;
    case ID_EDIT_UNDO:
      if (hasDoc) view_->Undo();
      break;
    case 3203:  // select all, on the current page analysed for editing (its text boxes made)
      if (hasDoc) {
        const int current = view_->GetCurrentPage();
        KVOPage* page = current >= 0 ? kvoDocGetPage(doc_->GetKvoDoc(), current) : nullptr;
        int found = 0;
        if (page && view_->AnalysePage(page, &found, false)) {
          uiEventLog("select-all-analysis code=%d", kvoErrorCode());
          kvoClearError();
        }
        view_->SelectAll();
        kvoPageFree(page);
      }
      break;
    case 3059:  // select none: a picked chain of the text-chain tool is unlinked, else the selection dropped
      if (wxUpdateUIEvent state(toWxCommand(3059)); hasDoc && view_->GetCommandState(state)) {
        if (view_->IsLinkingTextBoxes()) view_->SplitOrDisconnect(4761);
        else view_->ClearSelection();
      }
      break;
    // Text went to the editor above; page objects go to the view.
    case 57634: if (hasDoc) view_->Copy(); break;
    case 57635: if (hasDoc) view_->Cut(); break;
    case 57637: OnPaste(); break;
    case ID_LINE_UP: OnLineUp(); break;
    case 4672: OnLineLeft(); break;
    case 4464: OnArticleProperties(); break;
    case 4465: OnDeleteArticle(); break;
    case 4673: OnLineRight(); break;
    case ID_LINE_DOWN: OnLineDown(); break;
    case ID_VIEW_BOOKMARKS:
      ShowPane(kPaneBookmarks, !IsPaneVisible(kPaneBookmarks));
      if (!IsPaneVisible(kPaneBookmarks)) view_->SetFocus();
      break;
    case ID_VIEW_LAYERS: ShowPane(kPaneLayers, !IsPaneVisible(kPaneLayers)); break;
    case ID_VIEW_THUMBNAILS: ShowPane(kPaneThumbnails, !IsPaneVisible(kPaneThumbnails)); break;
    case ID_VIEW_COLLECTIONS:
      if (hasDoc && doc_->IsPortfolio()) ShowPane(kPanePortfolio, !IsPaneVisible(kPanePortfolio));
      break;
    case ID_VIEW_ANNOTATIONS: OnViewAnnotations(); break;
    case ID_VIEW_RULERS: OnToggleRulers(); break;
    case ID_VIEW_SIGNATURES: ShowPane(kPaneSignatures, !IsPaneVisible(kPaneSignatures)); break;
    case ID_MANAGETRUSTEDCERTS: OnManageTrustedCertificates(); break;
    case ID_SIGNATURE_DELETE: OnSignature(); break;
    case ID_CREATESIGNATURE: OnCreateSignature(); break;
    default:
      // The application's own commands come after the frame's on the route.
      return RunColourCommand(id) || RunObjectCommand(id) || RunDocumentCommand(id);
  }
  return true;
}

void CMainFrame::OnUpdateCommand(wxUpdateUIEvent& event) {
  OnCmdMsg(fromWx(event.GetId()), kCmdUpdateUI, 0, &event, nullptr);
}

void CMainFrame::UpdateFrameCommand(wxUpdateUIEvent& event) {
  bool hasDoc = doc_->GetKvoDoc() != nullptr;
  int id = fromWx(event.GetId());
  if (id >= kToolbarListFirst && id < kToolbarListFirst + 64) return;  // checked at idle time
  if (id == 1678 || id == 1680) return;  // the zoom list and page box follow the view at idle time
  if (id == 4830) {
    // The ribbon status bar's zoom slider works on a shown document.
    event.Enable(hasDoc);
    return;
  }
  if (id >= 50000 && id <= 55000) {
    OnUpdateBrandingCommand(event);
    return;
  }
  if (id >= TAVI_MENU_SIGNATURES && id < TAVI_MENU_SIGNATURES + 1000) {
    OnUpdateInsertSignature(event);
    return;
  }
  if (UpdateTextFormatCommand(id, event)) return;
  if (UpdateHelpCommand(id, event)) return;
  if ((id >= 4600 && id <= 4622) || (id >= 20000 && id <= 21000)) {
    OnUpdateStamp(event, id);
    return;
  }
  // The toolbars press the button of the view's mode.
  if (UpdateToolCommand(id, event)) return;
  switch (id) {
    case ID_FILE_SAVE:
    case ID_FILE_SAVE_AS:
    case ID_FILE_PRINT:
    case ID_GOTO_PAGE: event.Enable(hasDoc); break;
    case ID_ZOOM_PAGEACTUAL:
    case ID_ZOOM_PAGEFIT:
    case ID_ZOOM_PAGEWIDTH:
    case ID_VIEW_FITVISIBLE: OnUpdateZoomMode(event, id); break;
    case ID_ZOOM_IN:
    case ID_ZOOM_OUT: OnUpdateZoomInOut(event); break;
    case 57634:  // copy, cut and paste: a box of the bars with the focus takes its own keys
    case 57635:
    case 57637:
      if (FocusedBarEntry()) event.Enable(true);
      else if (hasDoc && view_) view_->GetCommandState(event);
      else event.Enable(false);
      break;
    case ID_EDIT_UNDO:
    case 3059:  // select none
    case 3203:  // select all
      // The view answers (and names the next undo step).
      if (hasDoc && view_) view_->GetCommandState(event);
      else event.Enable(false);
      break;
    case ID_NAV_GO_PAGE_FIRST:
    case ID_NAV_GO_PAGE_PREV:
    case ID_NAV_GO_PAGE_NEXT:
    case ID_NAV_GO_PAGE_LAST: OnUpdateNavigatePage(event, id); break;
    case kCmdComparisonRefresh: event.Enable(hasDoc && view_ && view_->FindComparisonView() != nullptr); break;
    case kCmdToggleDiffs: {
      bool shown = hasDoc && comparisonSplit_ && ipDocGetComparisonDoc(doc_->GetPDDoc());
      event.Enable(shown);
      event.Check(shown && comparisonView_ && comparisonView_->IsShowingLinked());
      break;
    }
    case kCmdToggleComparisonPane: {
      bool shown = hasDoc && comparisonSplit_ && ipDocGetComparisonDoc(doc_->GetPDDoc());
      if (!shown && IsPaneVisible(kPaneDifferences)) ShowPane(kPaneDifferences, false);
      event.Enable(shown);
      event.Check(shown && IsPaneVisible(kPaneDifferences));
      break;
    }
    case kCmdCompareSideBySide: OnUpdateCompareLayout(event, true); break;
    case kCmdCompareTopBottom: OnUpdateCompareLayout(event, false); break;
    case ID_NAV_HIST_BACK: OnUpdateHistoryBack(event); break;
    case ID_NAV_HIST_FORWD: OnUpdateHistoryForward(event); break;
    case ID_VIEW_BOOKMARKS: event.Check(IsPaneVisible(kPaneBookmarks)); break;
    case 4464:
    case 4465: OnUpdateArticleBead(event); break;
    case ID_VIEW_LAYERS: event.Check(IsPaneVisible(kPaneLayers)); break;
    case ID_VIEW_THUMBNAILS: event.Check(IsPaneVisible(kPaneThumbnails)); break;
    case ID_VIEW_ANNOTATIONS: event.Check(IsPaneVisible(kPaneComments)); break;
    case 40015: {
      CAnnotView* pane = GetAnnotationsPane();
      event.Enable(hasDoc && workMode_ == 2 && pane && IsPaneVisible(kPaneComments) && pane->HasSelectedComment());
      break;
    }
    case ID_VIEW_SIGNATURES: {
      // Only for a document that carries signatures (an open pane stays open).
      bool has = hasDoc && ipDocHasSignatures(doc_->GetPDDoc(), nullptr);
      event.Enable(has);
      event.Check(has && IsPaneVisible(kPaneSignatures));
      break;
    }
    case ID_VIEW_RULERS: {
      CorvanPreferences* prefs = getCorvanPreferences();
      event.Check(prefs && prefs->rulerVisible);
      break;
    }
    case ID_SIGNATURE_DELETE: OnUpdateDeleteSignatures(event); break;
    case ID_CREATESIGNATURE: event.Enable(true); break;
    case ID_VIEW_COLLECTIONS:
      event.Enable(hasDoc && doc_->IsPortfolio());
      event.Check(hasDoc && doc_->IsPortfolio() && IsPaneVisible(kPanePortfolio));
      break;
    default:
      if (!IsToolCommand(id) && !UpdateColourCommand(id, event) && !UpdateObjectCommand(id, event))
        UpdateDocumentCommand(id, event);
      break;
  }
}

void CMainFrame::OnFilePrint(int value) {
  if (!doc_->GetKvoDoc() || !view_) return;
  bool shell = value != 0;
  bool printed = view_->OnFilePrint(shell, shell ? wxGetApp().ShellPrinterName() : std::string());
  if (shell) wxGetApp().EndShellPrint(printed);
}

void CMainFrame::OnFileSaveAs() {
  if (!doc_->GetKvoDoc()) return;
  // A document without a file of its own (a new one, a project) proposes "Untitled.pdf".
  std::string proposed = doc_->GetPathName().empty() ? "Untitled.pdf" : doc_->GetTitle();
  std::string path = ChooseSavePath(std::string(prompt(ID_FILE_SAVE_AS).utf8_str()), proposed, getCorvanString(2323));
  if (path.empty()) return;
  if (doc_->DoSave(path.c_str())) uiEventLog("saved %s", path.c_str());
  UpdateFrameTitle();
}

bool CMainFrame::CheckBeforeSave(IPDoc* doc) {
  if (!view_) return true;
  // A form field's text still being typed goes into the document first.
  view_->GetAnnotMaster()->CommitWidgetControls();
  // A portfolio with changed members asks which of them are saved with it (a long run's batch
  // save, silent, keeps them all unasked); the thumbnails' worker is done before the file is
  // written.
  IPDoc* portfolio = doc && ipDocGetCollectionParent(doc) ? ipDocGetCollectionParent(doc) : doc;
  if (portfolio && ipDocIsCollection(portfolio)) {
    if (ipDocCollectionIsModified(portfolio) && ipIsSilentSave()) {
      int32_t count = 0;
      IPCollectionEntry* entries = ipDocGetCollectionEntries(portfolio, &count);
      for (int32_t i = 0; entries && i < count; i++)
        if (entries[i].member && ipDocIsModified(entries[i].member)) entries[i].writeBack = 1;
    } else if (ipDocCollectionIsModified(portfolio)) {
      CollectionDlg dialog(this, portfolio, 0, doc);
      if (!dialog.GetRows().empty() && dialog.ShowModal() != wxID_OK) return false;
    }
    if (auto* pane = static_cast<CollectionPane*>(panes_[kPanePortfolio])) {
      pane->StopThumbnailThread();
      pane->ReleaseLock();
    }
  }
  // A document restricted so asks for the full check; else overset text when the preference
  // asks for it.
  static const int saving = 1;
  bool go = view_->RestrictFlightCheckDocs() ? view_->FlightCheckForReport(doc, &saving, 0) : true;
  if (go && !view_->RestrictFlightCheckDocs()) {
    CorvanPreferences* prefs = getCorvanPreferences();
    go = !(prefs && prefs->checkForOverset) || view_->FlightCheckBeforeSave(doc);
  }
  // The thumbnail worker reads the file being written: it stops first (the reload after the
  // save starts it again).
  if (go) {
    if (ThumbnailPane* thumbnails = GetThumbnailPane()) {
      thumbnails->WaitForRenderThread();
      thumbnails->ReleaseRenderLock();
    }
    // Image redactions are burnt into the pictures before the file is written.
    view_->BurnInImageRedactions();
  }
  return go;
}

// Asks to save a modified document; false when the user cancelled.
bool CMainFrame::SaveModifiedDocument() {
  if (!doc_->GetKvoDoc() || !doc_->IsModified()) return true;
  std::string question = strFormat(getCorvanString(9121), {doc_->GetTitle()});
  int answer = uiMessageBox(this, question, getCorvanString(2002), UI_MB_YESNOCANCEL | UI_MB_ICONQUESTION);
  if (answer == UI_IDCANCEL) return false;
  if (answer == UI_IDYES) return doc_->DoSave(nullptr);
  return true;
}

void CMainFrame::OnClose(wxCloseEvent& event) {
  // The branding library hears of the close first (its answer changes nothing); the kit's
  // close always follows.
  Hooks()->OnClose(this);
  CBCGPFrameWnd::OnClose(event);
}

bool CMainFrame::CanCloseFrame() { return SaveModifiedDocument(); }

void CMainFrame::SaveWorkspace() {
  // A run that prints a file and ends never shows its window: the placement, bars and keys of
  // the last run that did stay as they were.
  if (wxGetApp().ShellPrinting()) return;
  wxRect r = GetRect();
  saveWindowPosition("MainFrame", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), IsMaximized());
  SaveToolBarState();
  SaveKeyboardState();
}

void CMainFrame::CloseDocuments() { doc_->OnCloseDocument(); }

void CMainFrame::OnIdle(wxIdleEvent& event) {
  // The timed autosave is the application's idle work.
  if (!InLongOperation()) CheckSelectionChanged();
  if (!InLongOperation()) UpdateRulers();
  UpdateBarsOnIdle();
  event.Skip();
}

// ---- the document's questions ----

int CMainFrame::MessageBox(const std::string& message, int flags) {
  // A question's fit is logged once it shows, like the program's dialogs.
  if ((flags & 0xF) == TAVI_MB_YESNO)
    CallAfter([] {
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* dialog = dynamic_cast<wxDialog*>(w); dialog && dialog->IsModal()) {
          logDialogFit(dialog);
          break;
        }
    });
  return uiMessageBox(this, message, getCorvanString(2002), flags);
}

bool CMainFrame::AskPassword(int failedTries, std::u16string* password) {
  PasswordDlg dialog(this, failedTries);
  bool ok = dialog.ShowModal() == wxID_OK;
  if (ok) *password = dialog.GetPassword();
  uiEventLog("password-answer %s", ok ? "ok" : "cancel");
  return ok;
}

bool CMainFrame::AskUserName(std::string* name) {
  CUserNameDlg dialog(this);
  if (dialog.ShowModal() != wxID_OK) return false;
  *name = dialog.GetUserName();
  return !name->empty();
}

std::string CMainFrame::ChooseSavePath(const std::string& title, const std::string& proposed, const std::string& filter) {
  return CDocManagerEx::PromptSave(title, proposed, filter);
}

wxString CMainFrame::FileDialogFolder() const {
  // The last folder chosen (kept across runs), else the open document's, else Documents.
  return wxString::FromUTF8(fileDialogFolder().c_str());
}

void CMainFrame::RememberFolder(const wxString& folder) { rememberFileDialogFolder(std::string(folder.utf8_str())); }

void CMainFrame::ReloadPanes() {
  for (int kind = 0; kind < kPaneCount; kind++)
    if (panes_[kind] && IsPaneVisible(kind)) panes_[kind]->Load();
  UpdateFrameTitle();
}

void CMainFrame::DocumentReadFromFile() {
  // The thumbnails are made again from the file as it now is.
  if (ThumbnailPane* thumbnails = GetThumbnailPane()) thumbnails->ClearThumbnails(false);
}

void CMainFrame::DocumentLoaded() {
  ResetFindDialogs();
  ApplyNoSystemFontsIf(doc_->GetPDDoc());
  SetHyphenationDictionary();
  view_->OnDocumentLoaded();
  // The panes take the new document; a portfolio (or a member) shows its pane, anything else
  // hides it; the document's page mode shows the bookmarks, thumbnails or layers pane.
  for (int kind = 0; kind < kPaneCount; kind++)
    if (panes_[kind] && kind != kPanePortfolio) panes_[kind]->Load();
  if (doc_->IsPortfolio()) {
    if (IsPaneVisible(kPanePortfolio)) panes_[kPanePortfolio]->Load();
    else ShowPane(kPanePortfolio, true);
  } else {
    ShowPane(kPanePortfolio, false);
  }
  switch (ipDocGetPageModeCode(doc_->GetPDDoc())) {
    case IP_PAGEMODE_OUTLINES: ShowBookmarksPane(false); break;
    case IP_PAGEMODE_THUMBS: ShowThumbnailsPane(false); break;
    case IP_PAGEMODE_OC: ShowLayersPane(false); break;
    default: break;
  }
  ActivateView(view_);
  PostCommand(0, 0);  // releases the view's pages after whatever the load posts
  UpdateFrameTitle();
  uiEventLog("loaded %s pages=%d", doc_->GetPathName().c_str(), doc_->GetPageCount());
  crashSetLastOpened(doc_->GetPathName().c_str());
  // A file whose cross-reference had to be rebuilt opened, but the user should know it is damaged.
  if (doc_->GetPDDoc() && doc_->GetPDDoc()->rebuilt) {
    uiEventLog("document-repaired");
    ShowStatusText("The file is damaged: it was repaired while opening; save it to keep the repair");
  }
}

void CMainFrame::DocumentClosing() {
  ResetFindDialogs();
  for (TaviPane* pane : panes_)
    if (pane) pane->Empty();
  view_->ResetForNewDocument();
  ActivateView(view_);
}

TaviViewState CMainFrame::GetViewState() {
  TaviViewState s;
  s.page = view_->GetCurrentPage();
  view_->GetZoom(&s.zoom, &s.zoomKind);
  wxPoint p = view_->GetScrollPositionLogical();
  s.scrollX = p.x;
  s.scrollY = p.y;
  return s;
}

void CMainFrame::SetViewState(const TaviViewState& s) {
  view_->SetZoom(s.zoom, s.zoomKind == 1 || s.zoomKind == 2 || s.zoomKind == 0 || s.zoomKind == 4 ? s.zoomKind : 3,
                 nullptr, false);
  view_->SetCurrentPage(s.page);
  view_->ScrollToDocPosition(s.scrollX, s.scrollY);
  view_->Refresh();
}

void CMainFrame::Repaint() { view_->Refresh(); }

ProgBar* CMainFrame::BeginProgress(const std::string& title) {
  if (progress_) return nullptr;  // one long operation at a time
  progress_ = new CProgressDialog(this, title);
  progress_->SetRange(100);
  progress_->Begin();
  ProgBar* bar = progressCreateForDialog(progress_, 100);
  if (!bar) {
    progress_->End();
    progress_ = nullptr;
  }
  return bar;
}

void CMainFrame::EndProgress(ProgBar* bar) {
  if (!bar || !progress_) return;
  kvoProgressFree(bar);
  progress_->Finish();
  progress_->End();
  progress_ = nullptr;
  view_->Refresh();  // pages painted blank while the operation ran
}

// ---- panes ----

TaviPane* CMainFrame::GetPane(int kind, bool make) {
  if (kind < 0 || kind >= kPaneCount) return nullptr;
  if (!panes_[kind] && make) {
    // The docking layout is made with the first pane (a start without panes costs nothing).
    Docking();
    TaviPane* pane = nullptr;
    switch (kind) {
      case kPaneBookmarks: pane = new CCorvanSplitterWnd(this, doc_.get()); break;
      case kPaneLayers: pane = new CClassViewBar(this, doc_.get()); break;
      case kPaneThumbnails: pane = new ThumbnailPane(this, doc_.get()); break;
      case kPaneComments: pane = new CAnnotView(this, doc_.get()); break;
      case kPaneDifferences: pane = new CDifferenceView(this, doc_.get()); break;
      case kPaneSignatures: pane = new CSignatureView(this, doc_.get()); break;
      default: pane = new CollectionPane(this, doc_.get()); break;
    }
    aui_->AddPane(pane, wxAuiPaneInfo()
                            .Name(kPaneNames[kind])
                            .Caption(text(kPaneCaptions[kind]))
                            .Left()
                            .Layer(1)
                            .BestSize(220, 400)
                            .Hide());
    panes_[kind] = pane;
  }
  return panes_[kind];
}

bool CMainFrame::IsPaneVisible(int kind) const {
  return kind >= 0 && kind < kPaneCount && panes_[kind] && aui_->GetPane(panes_[kind]).IsShown();
}

void CMainFrame::ShowPane(int kind, bool show) {
  if (kind < 0 || kind >= kPaneCount || IsPaneVisible(kind) == show) return;
  if (!show && !panes_[kind]) return;
  const wxLongLong asked = wxGetLocalTimeMillis();
  TaviPane* pane = GetPane(kind, true);
  if (show) pane->NoteShowAsked(asked);
  // A pane shown is painted first: the view, narrowed, draws its pages again after it (the
  // layout would otherwise render them before the pane appears).
  const bool freeze = show && view_ && !view_->IsFrozen();
  if (freeze) view_->Freeze();
  aui_->GetPane(pane).Show(show);
  aui_->Update();
  uiEventLog("pane %s %s", kPaneNames[kind], show ? "shown" : "hidden");
  if (show) {
    pane->Load();
    pane->Update();
  }
  if (freeze) view_->Thaw();
}

void CMainFrame::ShowAnnotationsPane(bool hide) {
  // Showing loads the pane: it refills itself for the document.
  ShowPane(kPaneComments, !hide);
}

void CMainFrame::RefreshAnnotationPane(int key, IPDoc* doc) {
  if (auto* pane = static_cast<CAnnotView*>(panes_[kPaneComments])) pane->Refill(key, doc);
}

void CMainFrame::OnViewAnnotations() {
  if (!IsPaneVisible(kPaneComments)) {
    ShowPane(kPaneComments, true);  // filled as it is shown
  } else {
    ShowPane(kPaneComments, false);
    view_->SetFocus();
  }
}

CAnnotView* CMainFrame::GetAnnotationsPane() const { return static_cast<CAnnotView*>(panes_[kPaneComments]); }

// ---- rulers ----

void CMainFrame::OnToggleRulers() {
  CorvanPreferences* prefs = getCorvanPreferences();
  if (!prefs) return;
  prefs->rulerVisible = prefs->rulerVisible ? 0 : 1;
  ShowRulers(prefs->rulerVisible != 0);
}

bool CMainFrame::AreRulersShown() const { return hruler_ && aui_->GetPane(hruler_).IsShown(); }

void CMainFrame::ShowRulers(bool show) {
  if (show == AreRulersShown() || (!show && !hruler_)) return;
  MakeRulers();
  aui_->GetPane(hruler_).Show(show);
  aui_->GetPane(vruler_).Show(show);
  aui_->Update();
  uiEventLog("rulers %s", show ? "shown" : "hidden");
}

void CMainFrame::MakeRulers() {
  if (!hruler_) {
    wxAuiManager* aui = Docking();
    hruler_ = new CRulerBar();
    vruler_ = new CVRulerBar();
    hruler_->Create(this, 0, wxID_ANY);
    vruler_->Create(this, 0, wxID_ANY);
    // Hidden until their panes are shown: a shown window of a hidden pane stays in the
    // frame's corner over the first toolbar.
    hruler_->Hide();
    vruler_->Hide();
    auto bar = [](const char* name) {
      return wxAuiPaneInfo().Name(name).CaptionVisible(false).PaneBorder(false).Floatable(false).Movable(false)
          .Dockable(false).Resizable(false).Layer(0).Hide();
    };
    aui->AddPane(hruler_, bar("ruler").Top().MinSize(hruler_->CalcFixedLayout()).BestSize(hruler_->CalcFixedLayout()));
    aui->AddPane(vruler_, bar("vruler").Left().MinSize(vruler_->CalcFixedLayout()).BestSize(vruler_->CalcFixedLayout()));
  }
}

void CMainFrame::UpdateRulers() {
  // Editing a text begins: the rulers are shown or hidden by "Ruler Visible"; they stay when
  // it ends, in their disabled look.
  bool editing = view_->HasActiveTextBox();
  if (editing && !editingSeen_) {
    CorvanPreferences* prefs = getCorvanPreferences();
    ShowRulers(prefs && prefs->rulerVisible);
  }
  editingSeen_ = editing;
  if (!AreRulersShown()) return;
  hruler_->SetEnabledLook(editing);
  hruler_->OnUpdateCmdUI();
  vruler_->OnUpdateCmdUI();
}

wxTreeCtrl* CMainFrame::GetBookmarkTree() const {
  auto* pane = static_cast<CCorvanSplitterWnd*>(panes_[kPaneBookmarks]);
  return pane ? pane->GetTree() : nullptr;
}

void CMainFrame::OnUpdateFindRepBookmarks(wxUpdateUIEvent& cmd) {
  IPDoc* doc = doc_->GetPDDoc();
  IPObj* outlines = doc ? ipDocGetOutlines(doc) : nullptr;
  cmd.Enable(workMode_ == 2 && outlines && outlines->type != IP_NULL && ipBookmarkGetFirst(outlines));
  kvoClearError();
}

ThumbnailPane* CMainFrame::GetThumbnailPane() const { return static_cast<ThumbnailPane*>(panes_[kPaneThumbnails]); }

bool CMainFrame::GetSelectedThumbnails(int* first, int* last) const {
  *first = *last = -1;
  if (!IsPaneVisible(kPaneThumbnails)) return false;
  return static_cast<ThumbnailPane*>(panes_[kPaneThumbnails])->GetSelectedRange(first, last);
}

// ---- mouse tools ----

namespace {
// Tool commands that select their mode through the view directly, not through the tool table.
const std::pair<int, int> kDrawingTools[] = {
    {ID_DRAWPENCIL, 16}, {ID_DRAWSQUARE, 17}, {ID_DRAWLINE, 18}, {ID_DRAWCIRCLE, 19}, {ID_DRAWPEN, 20}};
// The colour command shares its id with the tool of mode 14: it stays the colour command.
constexpr int kColourCommand = 3206;
}  // namespace

int CMainFrame::MouseModeOfCommand(int id) {
  for (const auto& t : kDrawingTools)
    if (t.first == id) return t.second;
  return mouseModeForTool(id);
}

bool CMainFrame::IsToolCommand(int id) { return id != kColourCommand && MouseModeOfCommand(id) >= 0; }

bool CMainFrame::SelectToolMode(int id) {
  if (!doc_->GetKvoDoc() || !view_) return false;
  int mode = MouseModeOfCommand(id);
  if (mode < 0) return false;
  view_->ClearSelection();
  view_->FinishPenShape();
  view_->ChangeMouseMode(mode, true);
  return true;
}

bool CMainFrame::SetMouseTool(int command) {
  if (!doc_->GetKvoDoc() || !view_) return false;
  bool boxFrames = false;
  if (command == ID_OBJECTSELECT) {
    view_->FinishPenShape();
  } else {
    view_->FinishPenShape();
    // The pipette takes its colour from the selected objects and rotation works on them: both
    // keep the selection; every other tool starts without one.
    if (command != ID_OBJECTROTATE && command != ID_PIPETTE) {
      view_->ClearSelection();
      boxFrames = command == ID_LINKTOOL || command == ID_TABLEBOX || command == ID_INFOBOX;
    }
  }
  uiEventLog("box-frames %d", boxFrames ? 1 : 0);
  int mode = mouseModeForTool(command);
  if (mode >= 0) {
    lastToolCommand_ = command;
    view_->ChangeMouseMode(mode, true);
  }
  if ((command == ID_MOUSE_TEXT || command == ID_TEXT_PLUS) && view_->IsTextEditMode() && view_->HasActiveTextBox())
    SetAcceleratorMode(ACCEL_TEXT);
  if (command == ID_OBJECTSELECT && view_->HasSelectedObjects()) view_->ActivateObjectKeys();
  RefreshTextSpacing(view_);
  return mode >= 0;
}

bool CMainFrame::SelectMouseMode(int mode) {
  int command = toolForMouseMode(mode);
  return command ? SetMouseTool(command) : false;
}

void CMainFrame::ShowToolChecks(int mode) {
  // One current tool: its items are checked, every other tool's cleared, in the menus and on
  // the toolbars alike.
  bool known = false;
  auto each = [&](int id) {
    bool current = MouseModeOfCommand(id) == mode;
    known = known || current;
    if (wxMenuItem* item = GetMenuBar() ? GetMenuBar()->FindItem(toWx(id)) : nullptr)
      if (item->IsCheckable()) item->Check(current);
    for (const auto& bar : toolbars_)
      if (wxAuiToolBarItem* button = bar.second->FindTool(toWx(id)); button && button->GetKind() == wxITEM_CHECK)
        bar.second->ToggleTool(toWx(id), current);
      else if (button && menuButtons_.count(id))
        bar.second->SetToolSticky(toWx(id), current);  // a menu button (its arrow) stays lit instead
  };
  for (const MouseToolRow* row = mouseToolTable(); row->mode != -1; row++)
    if (row->command != kColourCommand) each(row->command);
  for (const auto& t : kDrawingTools) each(t.first);
  if (known) {
    for (const auto& bar : toolbars_) bar.second->Refresh(false);
    uiEventLog("tool-checks mode=%d %s", mode, CheckedToolsText().c_str());
  }
}

std::string CMainFrame::CheckedToolsText() {
  // The tools shown checked: "menu=" the menu items, "bar=" the toolbar buttons (ids).
  std::string menus, bars;
  auto each = [&](int id) {
    wxMenuItem* item = GetMenuBar() ? GetMenuBar()->FindItem(toWx(id)) : nullptr;
    if (item && item->IsCheckable() && item->IsChecked()) menus += (menus.empty() ? "" : ",") + std::to_string(id);
    for (const auto& bar : toolbars_)
      if (wxAuiToolBarItem* button = bar.second->FindTool(toWx(id));
          button && ((button->GetKind() == wxITEM_CHECK && bar.second->GetToolToggled(toWx(id))) ||
                     (button->GetKind() == wxITEM_NORMAL && bar.second->GetToolSticky(toWx(id)))))
        bars += (bars.empty() ? "" : ",") + std::to_string(id);
  };
  for (const MouseToolRow* row = mouseToolTable(); row->mode != -1; row++)
    if (row->command != kColourCommand) each(row->command);
  for (const auto& t : kDrawingTools) each(t.first);
  return "menu=" + menus + " bar=" + bars;
}

// ---- the view's part of destinations ----

int CMainFrame::ViewCurrentPage() { return view_->GetCurrentPage(); }

void CMainFrame::ViewGoToPage(int number) { view_->GoToPage(number, true); }

void CMainFrame::ViewSetZoom(float factor, int kind) { view_->SetZoom(factor, kind, nullptr, true); }

float CMainFrame::ViewDisplayZoomToFactor(float zoom) { return view_->DisplayZoomToFactor(zoom); }

void CMainFrame::ViewScrollToPDFPoint(int page, float x, float y) { view_->ScrollToPDFPoint(page, x, y); }

void CMainFrame::ViewScrollToPageRect(int page, const KVORect& rect) { view_->ScrollToUserRect(page, rect); }

bool CMainFrame::ViewGetHistoryState(int* page, int* zoomKind, float* displayZoom, KVORect* visible) {
  return view_->GetHistoryState(page, zoomKind, displayZoom, visible);
}

int CMainFrame::OpenWithDesktop(const std::string& target) {
  uiEventLog("launch %s", target.c_str());
  return launchDesktopOpen(target);
}

void CMainFrame::ShowLanguageDialog(CorvanPreferences* prefs) {
  if (!prefs || (!prefs->language.empty() && prefs->language != "KESTU")) return;
  LanguageDialog dialog(this);
  dialog.SetTargets(view_, this, prefs);
  if (dialog.ShowModal() != wxID_OK) return;
  if (prefs->Save() != 0) kvoClearError();
  SetHyphenationDictionary();
}

void CMainFrame::OpenInNewWindow(const std::string& path) {
  // The second window opens beside this one (its start-up moves it 50 pixels on).
  wxPoint at = GetPosition();
  launchProgramInstanceWith(newWindowArguments(path, at.y, at.x, 0, 0, 0, 0, 0));
}
