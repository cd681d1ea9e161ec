// The program's document: holds at most one open PDF as a KVODoc of the document engine and
// opens, saves, backs up, autosaves, recovers and closes it. It knows nothing of windows: every
// question, message and view change goes through the TaviDocUi the frame gives it, so the
// whole open/save/autosave behaviour runs in tests without a display. One document per
// program; user-interface thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "windows/source/tavi/CmdTarget.h"
#include "global/kvoGeom.h"

struct KVODoc;
struct IPDoc;
struct CorvanPreferences;
struct ViewDest;
struct HistoryNode;
struct ProgBar;
class ipDocDigitalSigs;
class SignatureTrust;

// Message-box flags and answers of the document's questions.
enum : int {
  TAVI_MB_OK = 0,
  TAVI_MB_OKCANCEL = 1,
  TAVI_MB_YESNO = 4,
  TAVI_MB_ICONERROR = 0x10,
  TAVI_MB_ICONQUESTION = 0x20,
  TAVI_MB_ICONWARNING = 0x30,
  TAVI_IDOK = 1,
  TAVI_IDCANCEL = 2,
  TAVI_IDYES = 6,
  TAVI_IDNO = 7,
};

// Where the view stands; kept across the reload of a save.
struct TaviViewState {
  int page = 0;
  float zoom = 0;
  int zoomKind = 1;
  int scrollX = 0, scrollY = 0;
};

// What the document asks of the window side. Every answer that cannot be shown must be the
// cancelling one.
class CCorvanTaviView;

class TaviDocUi {
 public:
  virtual ~TaviDocUi() = default;
  // A message box with the TAVI_MB_* flags; the TAVI_ID* answer.
  virtual int MessageBox(const std::string& text, int flags) = 0;
  // The password for a protected file after failedTries wrong ones; false for Cancel.
  virtual bool AskPassword(int failedTries, std::u16string* password) = 0;
  // The user's name for the documents saved; false for Cancel.
  virtual bool AskUserName(std::string* name) = 0;
  // A path to save to (title, proposed file name, filter text); "" for Cancel.
  virtual std::string ChooseSavePath(const std::string& title, const std::string& proposed,
                                     const std::string& filter) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  // A document was loaded (or reloaded after a save): the view starts over on it.
  virtual void DocumentLoaded() = 0;
  // Right before DocumentLoaded when the document was read from its file again (opened, or
  // reloaded after a save): what was taken from the file before no longer holds.
  virtual void DocumentReadFromFile() {}
  // The document is going: the view drops everything that refers to it.
  virtual void DocumentClosing() = 0;
  // A command for the frame once the current one has finished (start page, zoom, ...).
  virtual void PostCommand(int id, int value) = 0;
  virtual TaviViewState GetViewState() = 0;
  virtual void SetViewState(const TaviViewState& state) = 0;
  virtual void Repaint() = 0;

  // ---- the view's part of going to a destination (a window-less side does nothing) ----
  // Current page index, -1 without one.
  virtual int ViewCurrentPage() { return -1; }
  virtual void ViewGoToPage(int number) { (void)number; }
  // Zoom factor (device pixels per point; ignored by the fit kinds) and kind (Part of the
  // view: 0 actual, 1 fit page, 2 fit width, 3 custom, 4 fit visible).
  virtual void ViewSetZoom(float factor, int kind) { (void)factor, (void)kind; }
  // Zoom relative to actual size -> factor.
  virtual float ViewDisplayZoomToFactor(float zoom) { return zoom; }
  // Scrolls the PDF point of the page (user space) to the window's top-left.
  virtual void ViewScrollToPDFPoint(int page, float x, float y) { (void)page, (void)x, (void)y; }
  // Zooms and scrolls to the PDF rectangle of the page (user space).
  virtual void ViewScrollToPageRect(int page, const KVORect& rect) { (void)page, (void)rect; }
  // Where the view stands for the history: page, zoom kind, zoom relative to actual size and
  // the visible part of the page in user space; false without a current page.
  virtual bool ViewGetHistoryState(int* page, int* zoomKind, float* displayZoom, KVORect* visible) {
    (void)page, (void)zoomKind, (void)displayZoom, (void)visible;
    return false;
  }
  // Asks to save a modified document first; false when the user cancelled.
  virtual bool SaveModified() { return true; }
  // The check before a save (overset text, or the full check the document's restrictions ask
  // for); false when the user chose to look at the problems, which stops the save.
  virtual bool CheckBeforeSave(IPDoc* doc) { (void)doc; return true; }
  // Hands a web address or a file to the desktop; its result (above 32 when it went).
  virtual int OpenWithDesktop(const std::string& target) { (void)target; return 0; }
  // Opens the PDF in a second program instance.
  virtual void OpenInNewWindow(const std::string& path) { (void)path; }
  // The frame's work mode (0 viewing, 1 commenting, 2 editing).
  virtual int WorkMode() { return 2; }
  // A find operation of the frame is still searching the document.
  virtual bool FindRunning() { return false; }
  // A short-lived notice ("Opening Link...").
  virtual void ShowNotice(const std::string& text) { (void)text; }
  // The frame's answer whether the document is a preview that may not be changed (it has a
  // comparison document attached or came from the online translation service, and the view
  // does not grant changes); false without a frame.
  virtual bool IsPreviewDocument(IPDoc* doc) { (void)doc; return false; }
  // The program's signature trust store the document's signatures are checked against; null
  // without one (signatures are then checked for their contents alone).
  virtual SignatureTrust* GetSignatureTrust() { return nullptr; }

  // ---- progress of long operations ----
  // A progress record that drives a progress dialog with the title until EndProgress; null
  // when there is nothing to show it.
  virtual ProgBar* BeginProgress(const std::string& title) { (void)title; return nullptr; }
  virtual void EndProgress(ProgBar* bar) { (void)bar; }
  // A wait cursor around work without a progress dialog.
  virtual void BeginWait() {}
  virtual void EndWait() {}
};

// The link that led to a destination, when there is one: its target file or address and
// whether it asks for a new window.
struct TaviLinkNode {
  std::string target;
  bool newWindow = false;
};

// Command the document posts to carry out its open action once the view is ready.
constexpr int TAVI_CMD_OPEN_ACTION = 32001;

class CCorvanTaviDoc : public CCmdTarget {
 public:
  explicit CCorvanTaviDoc(TaviDocUi* ui);
  // The document's commands on the frame's route: its open action.
  bool OnCmdMsg(int id, int code, int extra, wxUpdateUIEvent* state) override;
  const char* CommandTargetName() const override { return "document"; }
  ~CCorvanTaviDoc();
  CCorvanTaviDoc(const CCorvanTaviDoc&) = delete;
  CCorvanTaviDoc& operator=(const CCorvanTaviDoc&) = delete;

  // ---- state ----
  KVODoc* GetKvoDoc() const;
  IPDoc* GetPDDoc() const;
  // The view showing the document (the frame's, while this is its active document), or null.
  CCorvanTaviView* GetView() const;
  int GetPageCount() const { return pageCount_; }
  const std::string& GetPathName() const { return pathName_; }
  const std::string& GetTitle() const { return title_; }
  // The document keeps no path: title "Untitled", its first save asks for a name.
  void MakeUntitled();
  // Builds the engine document's per-page link lists: 0 (also when cancelled), an error
  // code, or 0 without a document.
  int LoadLinks();
  // Changes to save: one that no undo takes back since the last save or open (SetModifiedFlag),
  // or edits made as undo steps (MarkEdited) while the undo stack is not back where it stood
  // at the save, or the engine saw a change outside its undo steps since.
  bool IsModified() const;
  // true: modified until the next save, whatever is undone; false: as saved (the undo stack's
  // place becomes the saved one). The first change of a document with valid signatures asks
  // first (see AskBeforeFirstEdit).
  void SetModifiedFlag(bool modified);
  // A page edit: modified until the undo stack stands where it stood at the last save. An edit
  // that left the stack as it was has nothing to take it back: as SetModifiedFlag(true).
  void MarkEdited();

  // ---- signatures ----
  // Drops the document's signature verifier and, when ipdoc is signed, makes a new one over it.
  void LoadSignatures(IPDoc* ipdoc);
  // The loaded document carries signatures, has a verifier, and they verify against the
  // program's trust store with the overall status 0 (all trusted) or 1 (intact, some signer
  // not trusted). The verification runs once per verifier; later calls give its result.
  bool SignaturesValid();
  // Whether the first change of a signed document still asks (set at each load); the previous
  // setting. Adding a signature field holds the question off: an appended signature keeps the
  // others valid.
  bool SetAskBeforeFirstEdit(bool ask);
  bool PasswordUsed() const { return passwordUsed_; }
  // The passwords the next save encrypts with and reopens the written file by (after the
  // security settings changed them).
  void SetPasswords(const std::u16string& user, const std::u16string& owner) {
    userPassword_ = user;
    ownerPassword_ = owner;
  }
  // A preview that may not be changed: the frame's answer for the loaded document.
  bool IsPreview();
  // The user chose to show the document's PDF form instead of its XML form.
  bool IgnoresXFA() const { return ignoreXFA_; }
  // Set for a printer project named on the command line: the next load stamps the document
  // information with the PDF printer as its creator.
  bool untitledProject = false;

  // A different count makes the view drop its page tables (it is told the document changed).
  void SetPageCount(int count);
  // A new engine document over ipdoc (owning it) with the shared Runway, kept as the loaded
  // document; false when it cannot be made.
  bool AttachKvoDoc(IPDoc* ipdoc);
  // Frees the engine document but keeps its IPDoc (returned; the caller takes it).
  IPDoc* ReleaseKvoDoc();
  // Both, over the same IPDoc: after a change of the page structure.
  bool RebuildKvoDoc();
  // Deletes the 0-based pages (ascending; the last goes first) with the engine document
  // released meanwhile and a new one attached after. Nothing is shown on the way (a message
  // box's event loop would let the view paint the released document); deleting(d) runs before
  // page d goes. 0, or the failure that ended the run (the pages before it stay deleted) with
  // the engine's text in *error; *deleted counts the pages that went.
  int DeletePages(const int32_t* pages, int32_t count, const std::function<void(int32_t)>& deleting,
                  int32_t* deleted, std::string* error);

  // ---- engine ----
  // First use of the engine: makes the shared Runway and hands the preferences to the
  // engine's per-thread switches. 0 or the error.
  int InitEngine();
  void FreeEngine();

  // ---- opening ----
  // Opens the file and shows it; false when nothing new is shown (the failure was reported,
  // a cancel silently). Trailing blanks and control characters are cut from the path.
  bool OnOpenDocument(const char* path);
  // 0 or an error code (5 "File does not exist", 29 wrong password, 61 password prompt
  // cancelled, 31 cancelled, or the engine's).
  int OpenFile(const char* path);
  // A new untitled document of count blank pages of width x height points (594 x 828 when
  // not given); false (string 2344 shown) when it cannot be made.
  bool NewDocument(float width, float height, int count);
  // A new untitled document with one 594 x 828 point page per picture file, the picture
  // fitted into it; false when nothing was made.
  bool NewPictureDocument(const std::vector<std::string>& pictures);
  // A new untitled document of the files joined in order (PDFs, portfolios, pictures; the
  // template starts it when the first is a picture or a portfolio); false (the file that
  // failed named) when nothing was made.
  bool NewJoinedDocument(const std::vector<std::string>& files, const std::string& templatePath);
  // Where new documents are made before they are shown (the user data folder).
  static std::string NewDocumentTemplatePath();
  // Start requests the program applies after the first open.
  int startPage = -1, startCommand = -1, startView = -1;

  // ---- destinations and history ----
  // Carries out a destination (kind 2 this document, 3 and 5 another file, 4 the desktop);
  // the records are copied first. 0.
  int DoLinkAction(const ViewDest* dest, const TaviLinkNode* link, bool pushHistory);
  // A target that leaves the program: a program is refused (string 9701), anything else is
  // asked about by name (string 9700); true when it may go to the desktop.
  bool ConfirmLinkTarget(const std::string& target);
  // The loaded document's open action (posted by the open as TAVI_CMD_OPEN_ACTION).
  void DoOpenAction();
  // Goes to the first bookmark titled name; type must be "bookmark" or empty. 0.
  int GoToTarget(const char* name, const char* type);
  // Adds where the view stands to the history (nothing without a current page or while a
  // destination of the history itself is being shown).
  void PushViewHistory();
  bool HistoryBack();
  bool HistoryForward();
  bool CanGoBack() const;
  bool CanGoForward() const;

  // ---- portfolios ----
  // The shown document is a portfolio or one of its members.
  bool IsPortfolio() const;
  // Shows the portfolio's member at index instead of the shown document (nothing for an index
  // outside the portfolio); the member keeps the portfolio's path and is titled by its name.
  void OpenCollectionItem(int index);

  // ---- saving ----
  // Save (newPath null: to the document's own path) with the checks before it; true when saved.
  bool DoSave(const char* newPath);
  // The save itself (see the module's paragraph in the source). True on success.
  bool OnSaveDocument(const char* path);
  // A step the next save runs before it writes (the reduced-size save's resampling), dropped
  // once run; an empty function removes it.
  void SetResampleStep(std::function<void()> step) { resampleStep_ = std::move(step); }
  // Backup "<folder>/<name> backup.<ext>" of the file before a save over it. 0 or an error.
  int MakeBackup(const char* path, int* systemError);
  // Called from idle processing: writes the autosave copy when the document has unsaved edits
  // that are older than the autosave interval.
  void AutoSave();
  // Starts the autosave interval again now: long editing runs (replace all, colour changes)
  // call it so that their end does not trigger an autosave at once.
  void ResetAutosaveTimer();
  // Test hooks: the clock (seconds) and a byte limit for the next save's write (-1 none).
  std::function<int64_t()> clock;
  int64_t saveWriteLimit = -1;
  // Test hook: writes the document in place of the engine's writer (0 or an error).
  std::function<int(const char* path, KVODoc* doc)> writer;
  // Test hook: copies the file for the backup in place of kvoCopyFile (0 or an error).
  std::function<int(const char* from, const char* to)> backupCopy;

  // ---- closing ----
  // Closes the open PDF; false (string 594 shown) while a find operation still searches it.
  bool ClosePDF(bool keep);
  void OnCloseDocument();

  // Find Next's invisible-text warnings given on this document's pages.
  int invisibleTextWarnings_ = 0;

 private:
  // A new engine document over ipdoc with the page count taken from it; without one the
  // document closes (false).
  bool ReattachKvoDoc(IPDoc* ipdoc);
  int loadPDFutf8(const char* path);
  void UpdateTitle();
  // Gives up the engine document (the pages' windows told first): with keep its IPDoc stays
  // for the caller, else it is freed too.
  void ReleaseDocument(bool keep);
  // Closes the open PDF without asking anything.
  void CloseNow(bool keep);
  bool MakeNewDocument(float width, float height, int count, const std::vector<std::string>& pictures);
  // Writes the made document (freed here) to the new-document file and shows it untitled;
  // rc is the making's result. False (string 2344 shown) when it cannot be shown.
  bool ShowMadeDocument(IPDoc* made, int rc);
  // The XML-form question and the script warning of a newly loaded document.
  void WarnAboutContent();
  // The string's alert, with the last engine error when withError is set.
  void Alert(int stringId, bool withError, int flags);
  std::string FormatOpenError(const char* path);
  void StartHistory();
  void EndHistory();
  bool StepHistory(bool back);

  TaviDocUi* ui_;
  KVODoc* kvodoc_ = nullptr;
  int loadState_ = 0;
  int pageCount_ = 0;
  bool passwordUsed_ = false;
  bool ignoreXFA_ = false;
  bool printerProject_ = false;  // a printer project's PDF was opened (never cleared)
  std::string projectBase_;      // that project's path without ".ini"
  std::function<void()> resampleStep_;
  bool modified_ = false;        // a change no undo takes back
  bool edited_ = false;          // edits the undo stack holds
  int32_t undoTopSeen_ = 0;      // the stack's height at the last mark or save
  // The document as it stands is the saved one (save, open, close).
  void ClearModified();
  // The one gate before a change is marked: while the document asks before its first edit and
  // its signatures are valid, the user is warned that the change invalidates them. "Yes"
  // (revert) posts the reload of the saved file and the change is not marked (false); any
  // other answer stops the asking for this document (true). Until the reload, later changes
  // are neither asked about nor marked.
  bool AskBeforeFirstEdit();
  bool revertPending_ = false;  // the user chose to go back to the signed file
  std::unique_ptr<ipDocDigitalSigs> signatures_;  // the verifier, while the document is signed
  IPDoc* signedDoc_ = nullptr;                     // the IPDoc it reads
  bool askBeforeFirstEdit_ = true;
  std::string pathName_, title_;
  std::u16string userPassword_, ownerPassword_;  // the document's own, for saves and reloads
  HistoryNode* history_ = nullptr;  // current node of the navigation history
  IPDoc* takeOver_ = nullptr;        // portfolio member the next load attaches to
  bool replacingByMember_ = false;   // a portfolio member is replacing the shown document
  std::string memberName_;           // the shown portfolio member's name
  int historyMuted_ = 0;            // pushes are off while a step of the history is shown
  int32_t autosaveUndoCount_ = 0;
  int64_t autosaveTime_ = 0;
  bool firstAutosaveCheck_ = true;
};

// Rows of the change-colour table (0-255 each) chosen by "Change Colour"; an index outside
// the eleven rows gives row 0.
struct TaviChangeColour {
  int r, g, b;
};
const TaviChangeColour& taviChangeColour(int index);

// How dropped files are sorted. A picture name contains ".jpg", ".jpeg", ".png", ".tif" or
// ".bmp" (case ignored); a batch is mostly pictures when twice its pictures are at least its
// count; it is a translation file when its first name contains ".xlf", ".xlif" or ".xliff"
// (case ignored). A single name goes the PDF way when it contains ".pdf" or ".PDF" as written,
// or when its last three characters are the template extension (the first exactly, the
// other two ignoring case).
bool IsPictureName(const char* name);
bool IsMostlyPictures(const std::vector<std::string>& names);
bool IsTranslationFile(const std::vector<std::string>& names);
bool IsDroppedPdfName(const std::string& name, const char* templateExtension);

// The backup file name of a path: "<folder>/<name> backup.<ext>"; with make, an existing one
// is deleted first and, when that fails, "<name> backup01.<ext>" ... "backup10" are tried.
// "" without a path or when no name is free (the error is recorded).
std::string makeBackupName(const char* path, bool make);
// Writes the document to the path as it is (no checks, no change of the document's own path or
// modified mark), at most writeLimit bytes when it is not negative (tests of a full disk):
// 0 or an error code.
int saveKvoDocToFile(const char* path, KVODoc* doc, int64_t writeLimit = -1);
// The engine's resource paths under the installation folder (the CMap and Unicode map folders,
// the obscuring file), the fallback font "Arial", the last-file record's folder (the user data
// folder) and the system's font folders.
void setEngineResourcePaths(const char* install, const char* data);
// Called once the engine has been set up for a document (the main frame starts its font
// examples then); null: nothing.
void setEngineStartedHook(void (*hook)(void));
