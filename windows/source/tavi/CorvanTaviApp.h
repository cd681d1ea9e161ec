// The application object: starts the program inside its crash guard, brings up the engine for
// the user-interface thread, binds the branding library, loads the interface language and the
// preferences, applies the command line, creates the frame with its view and document and
// opens the first document. A start-up step that fails shows its alert, writes the same line
// to standard error and ends the program with exit code 1.
#pragma once
#include <wx/app.h>
#include <wx/timer.h>

#include <memory>
#include <string>
#include <vector>

#include "windows/source/tavi/CmdTarget.h"
#include "platform/singleinstance.h"
#include "windows/source/tavi/TaviCommandLineInfo.h"

class wxWindow;
// Runs the open dialog (title, a filter text of the string table, starting folder) until it
// gives an existing file, telling "File not found" for another; the path, or "" when cancelled.
std::string chooseExistingFile(wxWindow* parent, const std::string& title, const std::string& filter,
                               const wxString& folder);
// The warning that a chosen path does not exist (string 2422 naming it), under caption.
void taviTellFileNotFound(wxWindow* parent, const std::string& path, const std::string& caption);

class Plumex;
class CMainFrame;
class SignatureTrustWin;
class TaviBackgroundChecks;
class wxIdleEvent;
class wxComboBox;
class wxDataFormat;
class wxDataObjectComposite;
struct AnnotItem;
struct CorvanPreferences;
struct IPDict;
struct KVOAnnotItem;
struct KVODoc;
struct UpdateFacts;

class CCorvanTaviApp : public wxApp, public CCmdTarget {
 public:
  ~CCorvanTaviApp() override;
  // The application's commands, last on the frame's route (OnAppCommand).
  bool OnCmdMsg(int id, int code, int extra, wxUpdateUIEvent* state) override;
  const char* CommandTargetName() const override { return "application"; }
  bool OnInit() override;
  int OnExit() override;
  // The main loop; 1 when a print request of the command line failed.
  int OnRun() override;
  void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                       const wxChar* msg) override;
  bool OnCmdLineParsed(wxCmdLineParser&) override { return true; }
  void OnInitCmdLine(wxCmdLineParser&) override {}

  Plumex* GetPlumex() const { return plumex_.get(); }
  // The start-up failed (exit code 1).
  bool StartFailed() const { return startFailed_; }
  bool IsReady() const { return ready_; }
  // The printer the command line's "/pt" names ("" for "/p": the default printer).
  std::string ShellPrinterName() const { return cmdInfo_.printerName; }
  // The command line asks for a print and the end of the program ("/p", "/pt").
  bool ShellPrinting() const { return cmdInfo_.shellPrint != CTaviCommandLineInfo::kNoPrint; }
  // The command line's print request is done: the program ends, with exit code 1 when it was
  // not printed.
  void EndShellPrint(bool printed);
  // The window was placed by the command line (its action "manual").
  bool PlacedByCommandLine() const { return cmdInfo_.action == "manual"; }
  // The signature trust store (made once the frame exists; null before).
  SignatureTrustWin* GetSignatureTrust() const { return trust_.get(); }
  // The row of the interface-language table in use.
  int GetLanguageRow() const { return languageRow_; }
  // The interface language's row in use: the name's (any installed one when empty; with
  // several installed the user chooses), English when none loads; -1 when the user cancelled.
  int SelectInterfaceLanguage(const std::string& name);
  // Index of the ruler units in the units table (from the preferences at start).
  int GetRulerUnitIndex() const { return rulerUnitIndex_; }
  // The check-for-updates command is offered ("RemoveCheckForUpdates" is not "true").
  bool ShowsCheckForUpdates() const { return showCheckForUpdates_; }
  // Offers a newer version that the update check found (once per check).
  // Offers the update notice version, or the background check's notice when version is "".
  void ShowUpdateNotice(std::string version = std::string());
  // The update check run at once (the update address of the machine settings): the notice's
  // version, "" when there is none or the check failed.
  std::string TCheckForUpdate();
  // The product, version, language and platform facts the update check sends.
  UpdateFacts GetUpdateFacts();
  // After a crash, once per report: the notice naming the report, and the open document's
  // recovery copy offered.
  void ShowCrashNotice();
  // Opens what a command line asks for (at start, and for a later start's request).
  void OpenCommandLine(const CTaviCommandLineInfo& info);
  // A request to open files goes to the program already running in this session: true when
  // it took it (this start then ends).
  bool HandOverToRunningProgram(const std::vector<std::string>& args);
  // Takes the requests of later starts (see HandOverToRunningProgram).
  void ListenForLaterStarts();
  void OpenHandedOver(const std::vector<std::string>& texts);
  // Idle work while the queue is empty: the view's caret and hover tips, the panes' refill
  // and selection notices, the timed autosave, the update notice, edited images and the
  // overset warning. True when more idle calls are wanted.
  bool OnIdle(long count);
  // The text editor found a text box that overflows: the warning command is posted at idle.
  void SetOversetPending() { oversetPending_ = true; }
  // Releases the engine resources of the run; the exit code.
  int ExitInstance();

  // ---- file commands (AppCommands.cpp) ----
  // The application's commands, asked after the view, the document and the frame: true when
  // the id is one of them (carried out), or, for the update, when it answers for the id.
  bool OnAppCommand(int id);
  // The Preferences sheet, opening at the page (0-5; -1 the page last shown).
  void ShowPreferences(int page);
  // Pages > Insert From Document... (3144): a PDF file chosen, then the view's insert dialog for
  // it; Pages > Insert New... (3180): the new-page dialog over the view, modal.
  void OnInsertPages();
  void OnInsertNewPage();
  // Pages > Replace... (40050) and File > Place PDF... (3176): a PDF chosen, then the view's
  // replace or place operation for it.
  void OnReplacePages();
  void OnPlacePage();
  // Object > Image > Insert... (3056, 4713; replace null) and Replace Existing... (3114: the
  // object tool's first selected object): an image file chosen (its file type kept as "Image
  // Dialog"/"Image Format") is placed on the current page, or in the object's place, selected.
  void InsertImageFromFile(IPVis* replace);
  bool OnUpdateAppCommand(int id, bool* enable);
  // Opens the file in this window; false when nothing new is shown.
  bool OpenDocumentFile(const std::string& path);
  // Picks one existing PDF file (purpose 0 to edit, 1 to compare): 1 and the path, or 0.
  int ChoosePdfFile(std::string* path, int purpose);
  void OnFileNew();
  void OnFileOpen();
  void OnOpenInNewWindow();
  // Compares the document with a file of the same page count.
  void OnCompareFile();
  void OnSaveAsTemplate();
  void OnSaveFinal();
  // Reduced size: the resample dialog for the whole document, its resampling run by the
  // save-as it starts.
  void OnSaveReducedSize();
  // Sends a copy of the document with the desktop's mail composer; the copy is kept until
  // the program ends.
  void OnAttachToEmail();
  // The document's load made a recovered copy: command 40438 opens it.
  void SetRecoveredPath(const std::string& path) { recoveredPath_ = path; }

  // ---- application services ----
  // The clipboard's owner mark: the caller builds the clipboard's data (the view's copy) and
  // the mark goes with it (the toolkit takes the clipboard's content as one object).
  void MarkClipboardOwner(wxDataObjectComposite* data);
  // True when the clipboard cannot be opened or holds this process's owner mark; false when
  // the mark is missing or another instance's.
  bool IsClipboardFromThisProcess();
  // Combo-box histories in the profile (section by the owning dialog's resource id).
  void SaveComboHistory(wxComboBox* combo, const char* key, int dialogId);
  void LoadComboHistory(wxComboBox* combo, const char* key, int dialogId);
  // The application's list of annotation items (the preferences record holds its head).
  KVOAnnotItem* GetAnnotItems();
  void SetAnnotItems(KVOAnnotItem* head);
  void ClearAnnotItems();
  void AddAnnotItem(KVOAnnotItem* item);
  // Deletes the item's annotation from its page and unlinks the item from the application's
  // and the document's lists; 0, or the engine's error of loading the page (the item then
  // stays listed). Without a document or an annotation the item is only unlinked.
  int DeleteAnnotItem(KVOAnnotItem* item);
  // Appends the annotation record to the current page's list and writes its dictionary; 0 or
  // the engine's error (0 for no record or no page).
  int AddAnnotToCurrentPage(AnnotItem* item);
  CorvanPreferences* GetPreferences();
  // The built-in fonts folder (it holds the new-document template too).
  const char* GetBuiltInFontsDir();
  // The file the export and translation-file dialogs start from.
  const std::u16string& GetLastFilePath() const { return lastFilePath_; }
  void SetLastFilePath(const std::u16string& path) { lastFilePath_ = path; }

  // Conversion through the kit: "Pages As (Solid)..." (the format dialog), "Recognise Text
  // (Solid OCR)..." (the OCR-mode question), "PDF/A (Solid)..." (refused for an encrypted
  // document), and the run they share (a keyword converts every page without the dialog).
  void OnSolidExport();
  // Export > Pages As... and Articles As...: the hand tool in place of the article tool, the
  // document's permission checked, then the export driver.
  void OnExportPages();
  void OnExportArticles();
  // Document > Resource Document > Add... and Remove (an edited document saved first, when
  // the user agrees: SaveBeforeResourceChange); Text > Create Outlines... after its question.
  void OnAddResourcePage();
  void OnRemoveResourcePage();
  void OnCreateTextOutlines();
  // True when the document may take a resource change now: unedited, or saved on Yes.
  bool SaveBeforeResourceChange();
  void OnSolidOcr();
  void SaveAsPdfA();
  void OnExportSolid(const char* keyword);

 private:
  void FailStart(const std::string& message);
  void StartBackgroundChecks();
  void OnAppIdle(wxIdleEvent& event);

  std::unique_ptr<Plumex> plumex_;
  CTaviCommandLineInfo cmdInfo_;
  CMainFrame* frame_ = nullptr;
  bool ready_ = false;
  bool startFailed_ = false;
  bool shellPrintFailed_ = false;
  bool engineUp_ = false;
  int languageRow_ = 0;
  int rulerUnitIndex_ = 1;
  bool showCheckForUpdates_ = true;
  std::unique_ptr<SignatureTrustWin> trust_;
  std::unique_ptr<TaviBackgroundChecks> checks_;
  bool oversetPending_ = false;
  IPDict* lastAnnotSelection_ = nullptr;  // the selection key last sent to the panes
  std::u16string lastFilePath_;
  std::string recoveredPath_;
  std::string instanceSocket_;
  std::unique_ptr<PlatformInstanceListener> instance_;
  std::vector<std::vector<std::string>> handOvers_;  // requests waiting for a dialog to close
  // The test switch TARVO_TEST_CRASH: once the document has unsaved edits that have settled,
  // the hidden crash command is posted.
  wxTimer testCrashTimer_;
  int32_t testCrashCount_ = -1;
  int testCrashQuiet_ = 0;
  std::string mailFolder_;                // this run's folder of e-mail copies
  std::vector<std::string> mailCopies_;   // deleted at exit
  void RemoveMailCopies();
};

wxDECLARE_APP(CCorvanTaviApp);

// The document manager's file prompts: a save prompt proposes the name (with " - Redacted"
// for a document holding redactions, unless the name has that word) and adds ".pdf" to a
// name chosen without an extension; an open prompt asks until an existing file is chosen.
class CDocManagerEx {
 public:
  // titleId: the string of the dialog's title; true with *fileName for OK.
  static bool DoPromptFileName(std::string* fileName, const std::string& proposed, int titleId, bool open,
                               const std::string& filter);
  // The save prompt with its title text; the chosen path or "".
  static std::string PromptSave(const std::string& title, const std::string& proposed, const std::string& filter);
};

// Starts a second instance of the program on the file (a new document of pageCount pages of
// width x height points with newDocument 1), beside the main window, with the view command's
// view when viewId names one.
void openInNewWindow(const std::string& path, int pageCount, int newDocument, int viewId, int width, int height);

// The About box: the product, its version and the installation's build text.
void showAboutBox(void);

// Whether the clipboard holds data of the format: copied-objects data counts only when its
// file exists; without data of the format, a bitmap counts. False when the clipboard cannot
// be opened or the format is invalid.
bool clipboardHasData(const wxDataFormat& format);
// True without an engine document (null: the active document's) or when its permissions
// forbid content extraction.
bool documentForbidsExport(KVODoc* doc);
// A document with an engine document is open.
bool isDocumentOpen(void);
// On the active view's current page: a comment's annotation deleted from the page and its
// record unlinked, or a form widget's annotation deleted and the widget taken out of the form
// and the page's list; the record freed when freeIt is 1. 0 or the engine's error (a comment
// the page does not hold is not one).
int deleteAnnotOnActivePage(void* itemOrWidget, int freeIt, bool isWidget);
// The frame's link editor for the link item, or for a new link between the two points.
void showLinkEditor(KVOAnnotItem* item, const wxPoint& first, const wxPoint& second);

// The product name of this program.
const char* getProductName(void);
// First line (at most 63 characters, trimmed) of "build.txt" in the installation folder;
// "Unknown" when it cannot be read.
std::string getBuildText(void);
// The file path of the shown document, or null.
const char* getActiveDocPath(void);
// The platform text of the installation.
const char* getPlatformName(void);
// String id of the branding library's resources when it has it, else of the program's own
// (the branding libraries of this platform carry no strings).
std::string loadBrandedString(int id);
// The renderer's font-smoothing query: 1 when screen text is drawn per colour channel, else 0
// (the first answer is kept).
int isClearTypeOn(void);
// Makes sure the product name is known (dialogs call it first).
void loadProductName(void);
// The application's branding-library binder; null without the application.
Plumex* getPlumex(void);
