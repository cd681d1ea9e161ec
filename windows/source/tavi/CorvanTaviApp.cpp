// Application object and program entry (see CorvanTaviApp.h). The crash guard is installed
// before the toolkit starts, so a fault anywhere in the run is reported.
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/TextEditor.h"

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
#include <wx/dataobj.h>
#include <wx/modalhook.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "global/appshell.h"
#include "global/diag.h"
#include "global/file.h"
#include "global/global.h"
#include "global/gstr.h"
#include "global/kvoColor.h"
#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocapp.h"
#include "ipd/ipsettings.h"
#include "platform/singleinstance.h"
#include "platform/subpixeltext.h"
#include "platform/ui/ui.h"
#include "rip/rip.h"
#include "windows/source/tavi/ActiveDocument.h"
#include "windows/source/tavi/AppServices.h"
#include "windows/source/tavi/Panes.h"
#include "ipd/ipacroform.h"
#include "ipd/ipannot.h"
#include "runway2/kvoLinks.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MainFrm.h"
#include "ipd/ippage.h"
#include "runway2/kvoAnnotItem.h"
#include "runway2/kvoDoc.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/GUILangDlg.h"
#include "windows/source/tavi/InterfaceLanguages.h"
#include "global/kvoMachineId.h"
#include "windows/source/CWebAccess/CWebAccess.h"
#include "windows/source/tavi/SignatureTrustWin.h"
#include "windows/source/tavi/InstantTrans.h"
#include "windows/source/tavi/UpdateCheck.h"
#include "windows/source/utils/launch.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/ExportDialogs.h"
#include "windows/source/tavi/ExportSolidFormatDlg.h"
#include "windows/source/tavi/MainFrm_translate_online.h"
#include "global/icharconv.h"
#include "global/kvoProgress.h"
#include "ipd/ipsecurity.h"
#include "windows/source/tavi/Plumex.h"
#include "windows/source/tavi/TaskDialogs.h"
#include "windows/source/tavi/TaviCommands.h"
#include "windows/source/utils/KestuWinUtils.h"
#include "windows/source/utils/crashReport.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

wxIMPLEMENT_APP_NO_MAIN(CCorvanTaviApp);

namespace {
// The request went to the program already running: this one ends with 0.
bool g_handedOver = false;

// Counts the dialogs shown modally (the toolkit's own file and colour dialogs among them).
class ModalDialogCount : public wxModalDialogHook {
 public:
  int open = 0;

 protected:
  int Enter(wxDialog*) override {
    open++;
    return wxID_NONE;
  }
  void Exit(wxDialog*) override { open--; }
};
ModalDialogCount g_modalDialogs;
}  // namespace

// ---- application services ----

void CCorvanTaviApp::MarkClipboardOwner(wxDataObjectComposite* data) {
  if (!data) return;
  const std::string& token = appClipboardOwnerToken();
  auto* mark = new wxCustomDataObject(wxDataFormat(TAVI_CLIPBOARD_OWNER_FORMAT));
  if (!mark->SetData(token.size(), token.data())) {
    delete mark;
    return;
  }
  data->Add(mark);
}

bool CCorvanTaviApp::IsClipboardFromThisProcess() {
  if (!wxTheClipboard->Open()) return true;
  bool own = false;
  wxDataFormat format(TAVI_CLIPBOARD_OWNER_FORMAT);
  if (wxTheClipboard->IsSupported(format)) {
    wxCustomDataObject mark(format);
    if (wxTheClipboard->GetData(mark)) own = appClipboardIsOwnMark(mark.GetData(), mark.GetSize());
  }
  wxTheClipboard->Close();
  return own;
}

bool clipboardHasData(const wxDataFormat& format) {
  if (format.GetType() == wxDF_INVALID) return false;
  if (!wxTheClipboard->Open()) return false;
  bool has;
  if (wxTheClipboard->IsSupported(format)) {
    has = true;
    if (format == wxDataFormat(TAVI_CLIPBOARD_FILE_FORMAT)) {
      wxCustomDataObject file(format);
      has = wxTheClipboard->GetData(file) && appClipboardFileUsable(file.GetData(), file.GetSize());
    }
  } else {
    has = wxTheClipboard->IsSupported(wxDataFormat(wxDF_BITMAP));
  }
  wxTheClipboard->Close();
  return has;
}

void CCorvanTaviApp::SaveComboHistory(wxComboBox* combo, const char* key, int dialogId) {
  std::vector<std::string> items;
  if (combo)
    for (unsigned i = 0; i < combo->GetCount(); i++) items.emplace_back(combo->GetString(i).utf8_str());
  profileWriteString(comboHistorySection(dialogId), key, comboHistoryJoin(items).c_str());
}

void CCorvanTaviApp::LoadComboHistory(wxComboBox* combo, const char* key, int dialogId) {
  if (!combo) return;
  for (const std::string& item : comboHistorySplit(profileGetString(comboHistorySection(dialogId), key)))
    combo->Append(wxString::FromUTF8(item.c_str()));
}

KVOAnnotItem* CCorvanTaviApp::GetAnnotItems() { return getCorvanPreferences()->annotItems; }

void CCorvanTaviApp::SetAnnotItems(KVOAnnotItem* head) { getCorvanPreferences()->annotItems = head; }

void CCorvanTaviApp::ClearAnnotItems() { getCorvanPreferences()->annotItems = nullptr; }

void CCorvanTaviApp::AddAnnotItem(KVOAnnotItem* item) {
  if (item) SetAnnotItems(kvoAnnotItemsPush(GetAnnotItems(), item));
}

int CCorvanTaviApp::DeleteAnnotItem(KVOAnnotItem* item) {
  if (!item) return 0;
  CCorvanTaviDoc* document = getActiveDocument();
  IPDoc* pd = document ? document->GetPDDoc() : nullptr;
  IPDict* annot = kvoAnnotGetIPAnnot(item);
  if (!pd || !annot) {
    SetAnnotItems(kvoAnnotItemsRemove(GetAnnotItems(), item));
    return 0;
  }
  int32_t index = ipDocFindAnnotPage(pd, annot);
  kvoClearError();
  IPPage* page = index >= 0 ? ipDocGetPage(pd, index) : nullptr;
  if (!page) {
    int code = kvoErrorCode();
    return code ? code : 3;
  }
  int result = 0;
  int32_t at = ipPageFindAnnotIndex(page, annot);
  if (at >= 0) {
    result = ipPageDeleteAnnot(page, at, 0);
    KVODoc* kvo = document->GetKvoDoc();
    kvoDocRemoveLinkAnnot(kvo, index, annot);
    SetAnnotItems(kvoAnnotItemsRemove(GetAnnotItems(), item));
    kvoDocUnlinkAnnotItem(kvo, item);
  }
  ipPageRelease(page);
  return result;
}

int CCorvanTaviApp::AddAnnotToCurrentPage(AnnotItem* item) {
  CCorvanTaviView* view = getActiveView();
  IPPage* page = view ? view->GetCurrentIPPage() : nullptr;
  if (!item || !page) return 0;
  if (int rc = ipPageAppendAnnotItem(page, item)) return rc;
  return ipAnnotItemWriteDict(ipPageGetDoc(page), item, item->kind, nullptr, 0);
}

int deleteAnnotOnActivePage(void* itemOrWidget, int freeIt, bool isWidget) {
  CCorvanTaviView* view = getActiveView();
  IPPage* page = view ? view->GetCurrentIPPage() : nullptr;
  if (!page || !itemOrWidget) return 0;
  if (!isWidget) {
    auto* item = static_cast<AnnotItem*>(itemOrWidget);
    if (ipPageDeleteItemAnnot(page, item) == KVO_ERR_NO_SUCH_OBJECT) kvoClearError();
    return ipPageUnlinkAnnotItem(page, item, freeIt);
  }
  auto* widget = static_cast<IPAcroForm*>(itemOrWidget);
  int32_t at = ipPageFindAnnotIndex(page, ipAcroFormGetWidgetDict(widget));
  if (at >= 0) {
    if (int rc = ipPageDeleteAnnot(page, at, 0)) return rc;
  }
  return ipPageRemoveAcroForm(page, widget, freeIt);
}

void showLinkEditor(KVOAnnotItem* item, const wxPoint& first, const wxPoint& second) {
  CMainFrame* frame = GetMainFrame();
  if (frame && getActiveDocument()) frame->ShowLinkEditor(item, first, second);
}

CorvanPreferences* CCorvanTaviApp::GetPreferences() { return getCorvanPreferences(); }

const char* CCorvanTaviApp::GetBuiltInFontsDir() { return getCorvanPreferences()->fontFolder.c_str(); }

bool documentForbidsExport(KVODoc* doc) {
  IPDoc* pd = nullptr;
  if (doc) {
    pd = kvoDocGetIPDoc(doc);
  } else if (CCorvanTaviDoc* active = getActiveDocument()) {
    pd = active->GetPDDoc();
  }
  return !pd || !ipDocCanExtract(pd);
}

bool isDocumentOpen(void) {
  CCorvanTaviDoc* doc = getActiveDocument();
  return doc && doc->GetPDDoc() != nullptr;
}

const char* getProductName(void) {
  // The tests run a branded edition by naming its product (letters and digits only, so the
  // branding library is looked for in the installation folder alone).
  static const std::string name = [] {
    const char* test = getenv("TARVO_TEST_PRODUCT");
    if (!test || !*test || strlen(test) > 64) return std::string("Tarvo");
    for (const char* p = test; *p; p++)
      if (!isalnum(static_cast<unsigned char>(*p))) return std::string("Tarvo");
    return std::string(test);
  }();
  return name.c_str();
}

std::string getBuildText(void) {
  char install[512] = "";
  getInstallFolder(install, sizeof install);
  FILE* f = install[0] ? fopen((std::string(install) + "/build.txt").c_str(), "r") : nullptr;
  if (!f) return "Unknown";
  char line[64] = "";
  if (!fgets(line, sizeof line, f)) line[0] = 0;
  fclose(f);
  std::string text(line);
  size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.erase(end);
  size_t first = text.find_first_not_of(" \t");
  size_t last = text.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

const char* getPlatformName(void) { return "Linux"; }

const char* getActiveDocPath(void) {
  CMainFrame* frame = GetMainFrame();
  IPDoc* doc = frame ? frame->GetActiveDocument()->GetPDDoc() : nullptr;
  return doc ? ipDocGetPath(doc) : nullptr;
}

std::string loadBrandedString(int id) { return getCorvanString(id); }

int isClearTypeOn(void) {
  // Asked once: the answer of the first call is kept.
  static std::atomic<int> cached{-1};
  int on = cached.load();
  if (on < 0) {
    on = platformSubPixelText(0) ? 1 : 0;
    cached.store(on);
  }
  return on;
}

CCorvanTaviApp::~CCorvanTaviApp() = default;

int CCorvanTaviApp::SelectInterfaceLanguage(const std::string& name) {
  char install[512] = "";
  getInstallFolder(install, sizeof install);
  return selectInterfaceLanguage(install, name, [](const auto& languages, std::string* chosen) {
    CGUILangDlg dialog(nullptr);
    for (const auto& language : languages) {
      dialog.codes.push_back(language.first);
      dialog.names.push_back(language.second);
    }
    if (dialog.ShowModal() != wxID_OK) return false;
    *chosen = dialog.chosenCode;
    return true;
  });
}

void loadProductName(void) { (void)getProductName(); }

Plumex* getPlumex(void) {
  CCorvanTaviApp* app = wxTheApp ? dynamic_cast<CCorvanTaviApp*>(wxTheApp) : nullptr;
  return app ? app->GetPlumex() : nullptr;
}

// The application profile and interface language as the branding library reaches them: C
// functions it finds by name (the program exports exactly these, see windows/CMakeLists.txt).
// Each answers 0 without the application object.
extern "C" __attribute__((visibility("default"))) int tarvoAppProfileGetInt(const char* section, const char* key,
                                                                            int def, int* value) {
  if (!wxTheApp || !dynamic_cast<CCorvanTaviApp*>(wxTheApp) || !section || !key || !value) return 0;
  *value = profileGetInt(section, key, def);
  return 1;
}

extern "C" __attribute__((visibility("default"))) int tarvoAppProfileWriteInt(const char* section, const char* key,
                                                                              int value) {
  if (!wxTheApp || !dynamic_cast<CCorvanTaviApp*>(wxTheApp) || !section || !key) return 0;
  return profileWriteInt(section, key, value) == 0 ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) int tarvoAppInterfaceLocale(void) {
  CCorvanTaviApp* app = wxTheApp ? dynamic_cast<CCorvanTaviApp*>(wxTheApp) : nullptr;
  return app && languageRow(app->GetLanguageRow()) ? languageRowLocale(app->GetLanguageRow()) : 0;
}

namespace {

// The folder of the running program ("" when unknown).
std::string programFolder() {
  char exe[1024];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return std::string();
  exe[n] = 0;
  std::string path(exe);
  return path.substr(0, path.rfind('/'));
}

// After a crash, once the report is written: the open document's unsaved edits go to its
// autosave copy (in the temporary folder, never over the user's file), which the next opening
// of the file offers.
void saveRecoveryCopies() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = frame ? frame->GetActiveDocument() : nullptr;
  IPDoc* pd = doc ? doc->GetPDDoc() : nullptr;
  if (!pd || doc->GetPathName().empty()) return;
  if (!doc->IsModified() && !ipDocIsModified(pd)) return;
  ipDocAutosave(pd, doc->GetPathName().c_str(), 0, nullptr);
}

void installCrashGuard(const char* argv0) {
  char data[512] = "";
  getSharedDataFolder(data, sizeof data);
  const char* reporter = getenv("TARVO_CRASH_REPORTER");
  std::string fallback = programFolder() + "/tarvo-crashreport";
  if (!reporter || !*reporter) reporter = kvoFileExists(fallback.c_str()) ? fallback.c_str() : "";
  const char* slash = argv0 ? strrchr(argv0, '/') : nullptr;
  const char* program = slash ? slash + 1 : (argv0 ? argv0 : "tarvo");
  crashGuardInstall(program, data[0] ? data : "/tmp", reporter);
  crashSetRecovery(saveRecoveryCopies);
}

// Task-dialog prompts through the program's own prompt dialog.
int32_t presentTaskDialog(void* parent, const TaskDialogConfig& c, int* button, bool* ticked) {
  UiTaskDialogSpec spec;
  spec.caption = c.windowTitle;
  spec.instruction = c.heading;
  spec.content = c.content;
  spec.expanded = c.details;
  spec.expandLabel = c.expandLabel;
  spec.collapseLabel = c.collapseLabel;
  spec.footer = c.footer;
  spec.verification = c.verification;
  spec.verificationChecked = (c.flags & TDF_VERIFICATION_FLAG_CHECKED) != 0;
  for (const TaskDialogButton& b : c.buttons) spec.buttons.push_back({b.id, b.text});
  if (c.commonOk) spec.buttons.push_back({TD_IDOK, "OK"});
  spec.defaultId = c.defaultButton;
  spec.cancelId = (c.flags & TDF_ALLOW_DIALOG_CANCELLATION) ? 2 : -1;
  spec.icon = c.mainIcon == TD_WARNING_ICON ? UI_MB_ICONWARNING
              : c.mainIcon == TD_ERROR_ICON ? UI_MB_ICONERROR
                                            : UI_MB_ICONINFORMATION;
  int answer = uiTaskDialog(static_cast<wxWindow*>(parent), spec, ticked);
  if (answer == -1) return TD_ERR_NO_DIALOG;
  *button = answer;
  return 0;
}

}  // namespace

void CCorvanTaviApp::FailStart(const std::string& message) {
  startFailed_ = true;
  fprintf(stderr, "tarvo: %s\n", message.c_str());
  AlertWarning(message);
}

bool CCorvanTaviApp::OnInit() {
  // The utility library's record and the engine for this thread, then the diagnostic log.
  kvoGlobalKeysCreate();
  kvoGlobalInit();
  // Command line; a file for a program already running in this session is handed to it.
  std::vector<std::string> args;
  for (int i = 0; i < argc; i++) args.emplace_back(argv[i].utf8_str());
  std::vector<const char*> raw;
  for (const std::string& a : args) raw.push_back(a.c_str());
  cmdInfo_.Parse(static_cast<int>(raw.size()), raw.data());
  if (HandOverToRunningProgram(args)) {
    g_handedOver = true;
    kvoGlobalTerm();
    kvoGlobalKeysDelete();
    return false;
  }
  if (ipdInit() != 0) {
    FailStart(getCorvanString(2357) + ": " + loadEngineErrorTextC(kvoErrorCode()));
    return false;
  }
  engineUp_ = true;
  // A text box that comes to overflow posts the overset warning at the next idle time.
  TextEditor::SetOversetNotice([] { wxGetApp().SetOversetPending(); });
  // This thread's engine: no object ids are stamped into the documents the program saves.
  (void)ipSetAssignUIDs(0);
  // Screen text per colour channel only when the program's setting asks for it.
  ripSetSubPixelTextHook([](int) { return isClearTypeOn(); });
  char data[512] = "", install[512] = "";
  getUserDataFolder(data, sizeof data);
  getInstallFolder(install, sizeof install);
  if (data[0]) kvoDiagSetPath(data, static_cast<unsigned>(getpid()));

  // Branding library: a Tarvo edition expects none.
  plumex_ = std::make_unique<Plumex>(install, getProductName());
  if (plumex_->IsExpected() && !plumex_->IsLoaded()) {
    FailStart("Cannot run! required component is missing or invalid");
    return false;
  }

  // Interface language: the stored one (the machine setting by default); at a first start with
  // several installed the user chooses. English is built in.
  strTableInit();
  std::string stored = profileGetString("GUILang", "Name", readProductRegValue("GUILangName", "").c_str());
  languageRow_ = SelectInterfaceLanguage(stored);
  if (languageRow_ < 0) {
    // No alert: the user closed the question.
    startFailed_ = true;
    fprintf(stderr, "tarvo: no interface language chosen\n");
    return false;
  }
  const char* code = languageRowCode(languageRow_);
  if (stored != code) {
    profileWriteString("GUILang", "Name", code);
    profileWriteInt("GUILang", "Changed", 1);
  }
  kvoGlobalSetLanguage(code);
  // The engine's messages in the interface language, when the installation translates them.
  if (install[0] && languageRow_ > 0) {
    std::string messages = std::string(install) + "/gstr-" + code + ".txt";
    KVOGlobal* global = kvoGlobalGet();
    GStrTable* table = kvoFileExists(messages.c_str()) ? ipGStrInit(messages.c_str()) : nullptr;
    if (table && global && !global->messages) global->messages = table;
    else if (table) gstrFree(table);
    kvoClearError();
  }

  if (!initCorvanPreferences()) {
    std::string message = getCorvanString(2357) + "\n\n'" + loadEngineErrorTextC(kvoErrorCode()) + "'\n" +
                          (kvoErrorMessage() ? kvoErrorMessage() : "");
    FailStart(message);
    return false;
  }
  CorvanPreferences* prefs = getCorvanPreferences();
  ipSetShowInvisibles(prefs->showInvisibles);
  ipSetSavePDF14(prefs->savePDF14);
  ipSetDocColourScan(0);
  rulerUnitIndex_ = prefsGetUnitIndex(prefs, 0);
  // The theme chosen in the preferences: "Dark" asks for the desktop theme's dark variant
  // ("White" its light one; "Colourful", the default, leaves the desktop's choice).
  if (int theme = profileGetInt("AppearancePrefs", "Theme", 25); theme == 27 || theme == 28) uiSetDarkTheme(theme == 28);


  setTaskDialogPresenter(presentTaskDialog, [](void* parent, const std::string& text) {
    uiMessageBox(static_cast<wxWindow*>(parent), text, getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
  });
  frame_ = new CMainFrame(plumex_.get(), lookSwitchCommand(cmdInfo_.look.c_str()));
  if (!frame_->IsCreated() || frame_->SetUpAfterCreate(cmdInfo_.positionGiven ? 1 : 0) < 0) {
    frame_->Destroy();
    frame_ = nullptr;
    FailStart(getCorvanString(2357));
    return false;
  }
  SetTopWindow(frame_);
  installActiveDocumentShell();
  installBoxDialogs(frame_);
  // A run that prints a file and ends keeps its window hidden: nothing of it is drawn.
  frame_->SetShowGate(!ShellPrinting());
  frame_->ActivateFrame(true);
  if (cmdInfo_.action == "manual") frame_->Move(frame_->GetPosition() + wxPoint(50, 50));
  else if (cmdInfo_.action.empty() && cmdInfo_.positionGiven) frame_->Move(cmdInfo_.wleft + 50, cmdInfo_.wtop + 50);
  SetAcceleratorMode(ACCEL_NORMAL);
  ready_ = true;
  if (data[0]) ipSetFontCachePath((std::string(data) + "/fontcache").c_str());
  // The signature trust store of the shared data folder (loaded when first needed).
  if (data[0]) trust_ = std::make_unique<SignatureTrustWin>((std::string(data) + "/signaturetrust.xml").c_str());

  crashSetLastOpened("");
  char summary[2048];
  crashSystemSummary(summary, sizeof summary);
  kvoDiagWrite(summary);
  ipSetShowGuides(1);
  showCheckForUpdates_ = readProductRegValue("RemoveCheckForUpdates", "false") != "true";

  OpenCommandLine(cmdInfo_);
  // First run: the preferences name no language yet.
  frame_->ShowLanguageDialog(getCorvanPreferences());
  StartBackgroundChecks();
  Bind(wxEVT_IDLE, &CCorvanTaviApp::OnAppIdle, this);
  uiEventLog("ready");
  ListenForLaterStarts();
  ShowCrashNotice();
  // Tests crash the program through this variable ("segv", "abrt", "fpe", or "unsaved-exit"
  // for the exit without saving): once the document
  // has unsaved edits, the hidden crash command is carried out.
  // The edits have settled when the document's change count has stood still for a second.
  if (getenv("TARVO_TEST_CRASH")) {
    testCrashTimer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      CCorvanTaviDoc* doc = frame_ ? frame_->GetActiveDocument() : nullptr;
      IPDoc* pd = doc ? doc->GetPDDoc() : nullptr;
      if (!pd || !(doc->IsModified() || ipDocIsModified(pd)) || frame_->InLongOperation()) return;
      int32_t count = ipDocGetUndoChangeCount(pd);
      if (count != testCrashCount_) {
        testCrashCount_ = count;
        testCrashQuiet_ = 0;
      } else if (++testCrashQuiet_ >= 4) {
        testCrashTimer_.Stop();
        // "unsaved-exit" ends the program through the frame's exit without saving instead.
        const char* kind = getenv("TARVO_TEST_CRASH");
        frame_->PostCommand(kind && strcmp(kind, "unsaved-exit") == 0 ? ID_EXIT_WITHOUT_SAVING : ID_TEST_CRASH, 0);
      }
    });
    testCrashTimer_.Start(250);
  }
  // Tests send commands through this variable: ids separated by commas, posted to the frame in
  // order once start-up is done (as if chosen from the menus).
  if (const char* commands = getenv("TARVO_TEST_COMMANDS")) {
    std::vector<int> ids;
    for (const char* c = commands; *c;) {
      char* end = nullptr;
      long id = strtol(c, &end, 10);
      if (end == c) break;
      if (id > 0 && id < 65536) ids.push_back(static_cast<int>(id));
      c = *end == ',' ? end + 1 : end;
    }
    CallAfter([this, ids] {
      for (int id : ids)
        if (frame_) frame_->PostCommand(id, 0);
    });
  }
#ifdef TARVO_OCR_DIALOGS
  // Tests reach the recognition, scanning and conversion dialogs through this variable: one
  // name, or several separated by commas, shown one after the other.
  if (const char* dialog = getenv("TARVO_TEST_DIALOG")) {
    std::string names = dialog;
    CallAfter([this, names] {
      size_t start = 0;
      while (frame_ && start <= names.size()) {
        size_t end = names.find(',', start);
        if (end == std::string::npos) end = names.size();
        const std::string name = names.substr(start, end - start);
        if (!frame_->RunTestDialog(name)) uiEventLog("test-dialog unknown %s", name.c_str());
        start = end + 1;
      }
    });
  }
#endif
  return true;
}

void CCorvanTaviApp::OpenCommandLine(const CTaviCommandLineInfo& info) {
  StartRequest request = splitStartRequest(info.joined);
  // The file named (several files start empty and reach the view as a drop of those files),
  // or a new document when the command line asks for one.
  std::string file = info.files.size() > 1 ? std::string() : request.file;
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  doc->untitledProject = !file.empty() && file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".ini") == 0;
  if (info.newDoc != 0 && info.files.size() <= 1) {
    doc->NewDocument(static_cast<float>(info.width), static_cast<float>(info.height), info.numNewPages);
    frame_->UpdateFrameTitle();
    frame_->RunPostedCommands();
  } else if (info.files.size() > 1) {
    // Handled once start-up is done: the choice they ask for is a dialog.
    CCorvanTaviView* view = frame_->GetTaviView();
    std::vector<std::string> files = info.files;
    view->CallAfter([view, files] { view->HandleDroppedFiles(files); });
  } else if (!file.empty()) {
    if (request.startPage >= 0) doc->startPage = request.startPage;
    if (info.page != -1) doc->startPage = info.page;
    if (request.startCommand != -1) doc->startCommand = request.startCommand;
    if (info.command == "FindReplace") doc->startCommand = 3071;
    if (info.command == "FindRedact") doc->startCommand = 4700;
    int view = viewSwitchCommand(info.view.c_str());
    if (view) doc->startView = view;
    // Opened now, while the display maps the new window: the first drawing of the view is
    // then the document's.
    doc->OnOpenDocument(file.c_str());
    frame_->UpdateFrameTitle();
    // The shown frame has laid out the view: the start commands (zoom, start page, open
    // action) run now, so the window's first drawing already shows the page (a later resize
    // fits again before it paints).
    frame_->RunPostedCommands();
    if (!info.topic.empty() && doc->GetKvoDoc()) doc->GoToTarget(info.topic.c_str(), info.target.c_str());
    // "/p" and "/pt": the opened file goes to the print command (57607), which prints it
    // without the dialog and ends the program.
    if (info.shellPrint != CTaviCommandLineInfo::kNoPrint && doc->GetKvoDoc()) {
      uiEventLog("print-request file=%s printer=%s driver=%s port=%s", file.c_str(), info.printerName.c_str(),
                 info.printerDriver.c_str(), info.printerPort.c_str());
      frame_->PostCommand(57607, 1);
    }
  }
}

namespace {
// The session a program serves: the display and the settings folder.
std::string instanceKey() {
  const char* display = getenv("WAYLAND_DISPLAY");
  if (!display || !*display) display = getenv("DISPLAY");
  char config[512] = "";
  getUserDataFolder(config, sizeof config);
  return std::string(display ? display : "") + "\n" + config;
}

// Absolute form of a path given relative to the working folder.
std::string absolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}
}  // namespace

bool CCorvanTaviApp::HandOverToRunningProgram(const std::vector<std::string>& args) {
  // Only a request to open files goes over: new documents and placed windows (the commands
  // that open a second window ask for those) start a program of their own.
  if (cmdInfo_.joined.empty() || cmdInfo_.newDoc != 0 || cmdInfo_.positionGiven || !cmdInfo_.action.empty() ||
      cmdInfo_.shellPrint != CTaviCommandLineInfo::kNoPrint)
    return false;
  std::string socketPath = platformInstanceSocketPath(instanceKey());
  if (socketPath.empty()) return false;
  // The request in the running program's terms: the files with absolute paths, the switches
  // as given.
  std::vector<std::string> texts = {"tarvo"};
  if (cmdInfo_.files.size() > 1) {
    for (const std::string& f : cmdInfo_.files) texts.push_back(absolutePath(f));
  } else {
    size_t star = cmdInfo_.joined.find('*');
    std::string file = cmdInfo_.joined.substr(0, star);
    texts.push_back(absolutePath(file) + (star == std::string::npos ? std::string() : cmdInfo_.joined.substr(star)));
  }
  for (size_t i = 1; i < args.size(); i++) {
    const std::string& a = args[i];
    if ((a[0] == '-' || a[0] == '/') && a.find('=') != std::string::npos && !kvoFileExists(a.c_str())) texts.push_back(a);
  }
  if (platformInstanceForward(socketPath, texts)) {
    fprintf(stderr, "tarvo: handed to the program already running\n");
    return true;
  }
  // None runs: this program serves the later starts.
  instanceSocket_ = socketPath;
  return false;
}

void CCorvanTaviApp::ListenForLaterStarts() {
  g_modalDialogs.Register();
  std::string socketPath = instanceSocket_.empty() ? platformInstanceSocketPath(instanceKey()) : instanceSocket_;
  if (socketPath.empty()) return;
  instance_ = PlatformInstanceListener::Start(socketPath, [this](std::vector<std::string> texts) {
    CallAfter([this, texts] { OpenHandedOver(texts); });
  });
}

void CCorvanTaviApp::OpenHandedOver(const std::vector<std::string>& texts) {
  if (!frame_ || texts.size() < 2) return;
  // Not while a dialog holds the window: the request waits for the idle time after it.
  if (g_modalDialogs.open > 0 || frame_->InLongOperation()) {
    handOvers_.push_back(texts);
    return;
  }
  std::vector<const char*> raw;
  for (const std::string& t : texts) raw.push_back(t.c_str());
  CTaviCommandLineInfo info;
  info.Parse(static_cast<int>(raw.size()), raw.data());
  uiEventLog("handed-over %s", info.joined.c_str());
  frame_->Raise();
  // The open document is given up as on any other opening: its edits asked about first.
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  if (info.files.size() <= 1 && doc->GetKvoDoc() && !frame_->SaveModified()) return;
  OpenCommandLine(info);
}

UpdateFacts CCorvanTaviApp::GetUpdateFacts() {
  UpdateFacts facts;
  getProductVersion(&facts.major, &facts.minor, &facts.build);
  facts.product = getProductName();
  const InterfaceLanguage* row = languageRow(languageRow_);
  int locale = languageRowLocale(languageRow_);
  facts.primaryLanguage = locale & 0x3ff;
  facts.subLanguage = (locale >> 10) & 0x3f;
  facts.language = row ? row->isoCode : "en";
  facts.platform = getPlatformName();
  facts.buildText = getBuildText();
  return facts;
}

std::string CCorvanTaviApp::TCheckForUpdate() {
  WebJob job;
  job.address = updateCheckAddress();
  job.caFile = readProductRegValue("WebCAFile", "");
  std::string notice;
  if (!job.address.empty()) updateCheckRun(job, updateCheckForm(GetUpdateFacts()), nullptr, &notice);
  return notice;
}

void CCorvanTaviApp::StartBackgroundChecks() {
  UpdateFacts facts = GetUpdateFacts();
  instantTransSetFacts(facts);
  checks_ = std::make_unique<TaviBackgroundChecks>();
  if (readProductRegValue("CheckForUpdates", "true") == "true") {
    WebJob job;
    job.address = updateCheckAddress();
    if (!job.address.empty() && !webAccessIsSecureUrl(job.address.c_str()))
      kvoDiagPrintf(__FILE__, __LINE__, __func__, "update address refused: not https");
    else
      checks_->StartUpdateCheck(kvoGlobalGet(), job, updateCheckForm(facts));
  }
  if (profileGetInt("FirstBoot", "Notified", 0) == 0 && profileGetString("Window Positions", "FindReplaceDialog").empty()) {
    WebJob job;
    job.address = firstRunAddress();
    if (!job.address.empty() && webAccessIsSecureUrl(job.address.c_str())) {
      char id[KVO_MACHINE_ID_SIZE];
      kvoMachineId(id);
      facts.machineId = id;
      checks_->StartFirstRunNotice(kvoGlobalGet(), job, firstRunQuery(facts));
    }
    profileWriteInt("FirstBoot", "Notified", 1);
  }
}

void CCorvanTaviApp::OnAppIdle(wxIdleEvent& event) {
  event.Skip();
  if (OnIdle(0)) event.RequestMore();
}

bool CCorvanTaviApp::OnIdle(long) {
  bool more = false;
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = getActiveDocument();
  IPDoc* pd = doc ? doc->GetPDDoc() : nullptr;
  // The text caret blinks on its own clock (held still by a setting).
  if (frame)
    if (CCorvanTaviView* view = frame->GetTaviView()) view->BlinkCaret();
  // Nothing may call into the engine while a long operation of it is under way.
  if (pd && !(frame && frame->InLongOperation())) {
    // The comments pane refills itself when it is shown and empty.
    if (frame)
      if (CAnnotView* pane = frame->GetAnnotationsPane()) pane->Fill(pd, false);
    // Images edited in another program are offered back (one question at a time).
    if (frame && g_modalDialogs.open == 0)
      if (CCorvanTaviView* view = frame->GetTaviView()) {
        view->ReloadEditedImages();
        // What the resting pointer is over: a text field or a named image.
        view->UpdateHoverFeedback();
      }
    try {
      doc->AutoSave();
    } catch (...) {
      AlertWarning("Problem during auto-save");
    }
  }
  ShowUpdateNotice();
  if (!handOvers_.empty() && frame && g_modalDialogs.open == 0 && !frame->InLongOperation()) {
    std::vector<std::string> texts = handOvers_.front();
    handOvers_.erase(handOvers_.begin());
    OpenHandedOver(texts);
  }
  if (oversetPending_) {
    if (frame) frame->PostCommand(40142, 0);
    oversetPending_ = false;
  }
  return more;
}

void CCorvanTaviApp::ShowCrashNotice() {
  char data[512] = "";
  getSharedDataFolder(data, sizeof data);
  if (!data[0]) return;
  std::string report = std::string(data) + "/ERRORLOG.TXT";
  struct stat st;
  if (kvoStat(report.c_str(), &st) != 0) return;
  // Each report is told once.
  std::string stamp = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  if (profileGetString("Crash", "Told") == stamp) return;
  profileWriteString("Crash", "Told", stamp.c_str());
  // The document that was open: the report's "Last PDF Opened" line; its recovery copy is the
  // autosave copy newer than the file.
  std::string last;
  if (char* text = loadFileStr(report.c_str())) {
    const char* line = strstr(text, "Last PDF Opened - ");
    if (line) {
      line += strlen("Last PDF Opened - ");
      last.assign(line, strcspn(line, "\r\n"));
    }
    free(text);
  }
  char autosave[512] = "";
  bool recovered = !last.empty() && ipDocHasNewerAutosave(autosave, last.c_str());
  kvoClearError();
  uiEventLog("crash-notice report=%s recovered=%s", report.c_str(), recovered ? last.c_str() : "");
  std::string message = "Tarvo closed unexpectedly the last time it ran. A report of the problem was saved as\n" +
                        report + "\nand " + std::string(data) + "/CRASH.DMP.";
  if (!recovered) {
    uiMessageBox(frame_, message, "Tarvo", UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  message += "\n\nA recovery copy of \"" + last + "\" with the changes that were not saved was kept. Open it now?";
  if (uiMessageBox(frame_, message, "Tarvo", UI_MB_YESNO | UI_MB_ICONWARNING) != UI_IDYES) return;
  // Opening the file offers its recovery copy and saves it under a name of its own.
  CCorvanTaviDoc* doc = frame_->GetActiveDocument();
  if (doc->GetKvoDoc() && !frame_->SaveModified()) return;
  doc->OnOpenDocument(last.c_str());
  frame_->UpdateFrameTitle();
  frame_->RunPostedCommands();
}

void CCorvanTaviApp::ShowUpdateNotice(std::string version) {
  if (version.empty()) version = checks_ ? checks_->TakeNotice() : std::string();
  if (version.empty()) return;
  crashSetPendingVersion(version.c_str());
  if (profileGetString("Update", "Ignore") == version) return;  // the user skipped this one
  uiEventLog("update-notice version=%s", version.c_str());
  int answer = showNewVersionTaskDlg(frame_, version.c_str(), 0.0f, "Linux");
  if (answer == 601) {
    // The installation's download page, when it has one that is https.
    std::string page = readProductRegValue("UpdateDownloadAddress", "");
    if (webAccessIsSecureUrl(page.c_str())) launchDesktopOpen(page);
  } else if (answer == 603) {
    profileWriteString("Update", "Ignore", version.c_str());
  }
}

int CCorvanTaviApp::OnExit() { return ExitInstance(); }

int CCorvanTaviApp::OnRun() {
  int rc = wxApp::OnRun();
  return shellPrintFailed_ ? 1 : rc;
}

void CCorvanTaviApp::EndShellPrint(bool printed) {
  shellPrintFailed_ = !printed;
  uiEventLog("shell-print %s", printed ? "printed" : "failed");
  if (frame_) frame_->Close(true);
  else ExitMainLoop();
}

int CCorvanTaviApp::ExitInstance() {
  instance_.reset();
  installBoxDialogs(nullptr);
  // A frame still alive (the loop was ended without closing it) gives its document back
  // while the engine is up: its fonts hold faces of the engine's font library.
  if (CMainFrame* frame = GetMainFrame()) frame->GetActiveDocument()->OnCloseDocument();
  // The worker threads end (their conversations are stopped) before the records they use go.
  if (checks_) checks_->Stop();
  checks_.reset();
  ClearAnnotItems();
  RemoveMailCopies();
  if (ready_) getCorvanPreferences()->Free();
  // The trust store saves what the user changed.
  trust_.reset();
  if (engineUp_) ipdTerminate();
  kvoColorTerm();
  kvoDiagWrite("Goodbye");
  kvoDiagClose();
  kvoGlobalThreadEnd();
  kvoGlobalTerm();
  kvoGlobalKeysDelete();
  return wxApp::OnExit();
}

void CCorvanTaviApp::OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                                     const wxChar* msg) {
  // Toolkit assertions are logged, never shown.
  wxString text = wxString::Format("%s:%d %s: %s %s", file, line, func, cond, msg ? msg : wxT(""));
  uiEventLog("assert %s", static_cast<const char*>(text.utf8_str()));
  fprintf(stderr, "tarvo: toolkit assertion %s\n", static_cast<const char*>(text.utf8_str()));
}

int main(int argc, char** argv) {
  installCrashGuard(argc > 0 ? argv[0] : nullptr);
  // The program draws through its own renderer and never through OpenGL: the toolkit need
  // not load a GL driver at start (a quarter of a second with a software driver). A value the
  // user set stays.
  setenv("GDK_GL", "disable", 0);
  // Scroll bars that take their room, as the view's layout expects: overlay bars fade in and
  // out over the pages, and every step of that fade repaints (and so renders) the pages
  // under them.
  setenv("GTK_OVERLAY_SCROLLING", "0", 0);
  int rc = wxEntry(argc, argv);
  return rc == 0 || g_handedOver ? 0 : 1;
}

// ---- conversion through the kit ----

void CCorvanTaviApp::OnSolidExport() { OnExportSolid(nullptr); }

void CCorvanTaviApp::OnSolidOcr() {
  int answer = showOcrKindTaskDlg(frame_);
  if (answer == 40146) return;
  OnExportSolid(answer == 1 ? "e-ocr" : "s-ocr");
}

void CCorvanTaviApp::SaveAsPdfA() {
  IPDoc* doc = frame_ ? frame_->GetActiveDocument()->GetPDDoc() : nullptr;
  if (!doc) return;
  int revision = 0;
  if (ipDocGetEncryption(doc, &revision) > 0) {
    kvoClearError();
    uiMessageBox(frame_, getCorvanString(870), getCorvanString(868), UI_MB_OK | UI_MB_ICONWARNING);
    return;
  }
  kvoClearError();
  OnExportSolid("pdfa");
}

void CCorvanTaviApp::OnExportSolid(const char* keyword) {
  if (!frame_) return;
  CCorvanTaviDoc* document = frame_->GetActiveDocument();
  IPDoc* doc = document ? document->GetPDDoc() : nullptr;
  if (!doc) return;
  CCorvanTaviView* view = frame_->GetTaviView();
  // 1. The hand tool, no text editing.
  if (view) {
    view->SetHandMode();
    view->EndTextEditing();
  }
  // 2. An edited document is saved first.
  if (ipDocIsModified(doc) || document->IsModified()) {
    if (uiMessageBox(frame_, getCorvanString(811), "Tarvo", UI_MB_YESNO | UI_MB_ICONWARNING) != UI_IDYES) return;
    if (!saveDocumentBeforeUpload(frame_)) return;
  }
  // 3.-4. The format: preselected for every page, or chosen in the dialog.
  std::string path = document->GetPathName();
  ExportSolidFormatDlg dialog(frame_, path, document->GetPageCount(), view ? view->GetCurrentPage() : 0);
  if (keyword) {
    dialog.SelectFormat(keyword);
    dialog.Job().allPages = 1;
  } else if (dialog.ShowModal() != wxID_OK) {
    return;
  }
  // 5.-6. The output and the source.
  KVOSolidJob job = dialog.Job();
  istr output = chooseSolidOutput(frame_, &job, path, dialog.Description());
  if (!output) return;
  istr source = utf8toistrAlloc(path.c_str());
  job.outputPath = output;
  job.source = source;
  // 7.-9. The worker under the progress dialog, with the export's record current.
  std::string title = strFormat(getCorvanString(936), {dialog.Description()});
  ProgBar* bar = frame_->BeginProgress(title);
  int result = KVO_ERR_MEMORY;
  if (bar) {
    kvoProgressSetWideMessageFn(bar, exportSolidMessage);
    ProgBar* previous = ipGetProgress();  // ipSetProgress answers the record it installs
    ipSetProgress(bar);
    result = exportSolidWorker(nullptr, &job);
    ipSetProgress(previous);
    frame_->EndProgress(bar);
  }
  // 10. The outcome.
  if (result) {
    AlertLastError();
  } else if (strstr(job.keyword, "ocr")) {
    char* made = istrtoUTF8Alloc(output);
    if (made) document->OnOpenDocument(made);
    free(made);
  }
  free(source);
  free(output);
}
