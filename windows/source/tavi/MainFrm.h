// The main frame: the window that hosts the page view with the menu bar, the status bar and
// the accelerator table of the keyboard context in force; it routes every command id to its
// handler and update handler through its event table, and answers the document's questions
// (TaviDocUi). One frame per program; a process-wide pointer to it backs the free frame
// services (null before it exists and after it is gone).
#pragma once
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "global/kvoThreads.h"
#include "ipd/iptlautofit.h"
#include "windows/source/tavi/CommandStates.h"
#include "windows/source/tavi/ContextMenus.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/FrameState.h"
#include "windows/source/tavi/MouseTools.h"
#include "windows/source/tavi/OCR.h"
#include "windows/source/tavi/OEMMainFrame.h"
#include "windows/source/tavi/ToolbarLayout.h"

class CCorvanTaviView;
class CToolbarLabel;
class OnlineSession;
struct OnlineLanguage;
struct IPDoc;
struct KVOAnnotItem;
class CFindRepDialog;
class CFlightCheckDialog;
class CFindRepFileDialog;
class CFindRepHyperlinkDlg;
class CFindResults;
class CFindRedactDialog;
class CFindRepAnnotDlg;
class CFindRepBookmarkDlg;
class FindRepFontDlg;
class FindRepFontSizeDlg;
class PickerColour;
struct IPFlightCheck;
class TransformDlg;
class CProgressDialog;
class TaviPane;
class CAnnotView;
class ThumbnailPane;
class CRulerBar;
class CVRulerBar;
class wxAuiManager;
class wxAuiToolBar;
class wxComboBox;
class wxStaticBitmap;
class wxTextCtrl;
class wxTextEntry;
class wxTreeCtrl;
class wxSplitterWindow;
class CComparisonView;
class CComparisonSplitterWnd;
struct KVOBuffer;
struct KVOCompare;

// Options of a comparison (the compare dialog's, or the profile section "Compare"): text only
// (no differences document), and what the appearance or text comparison leaves out.
struct TaviCompareOptions {
  int textOnly = 0;
  bool ignoreImages = false, ignoreText = false, ignoreStyle = false;
};
// The options stored in the profile section "Compare".
TaviCompareOptions compareOptionsFromProfile();
struct IPGState;
class OEMMainFrameOD;
struct TaviPaletteButton;
class Plumex;
struct PopupEntry;
struct SignatureEntry;

struct CorvanPreferences;

class CKestuBCGRibbonBar;
class TextToolBar;
class FontDlg;
class FontReportDialog;
class FontEncodingDlg;
class InsertCharDialog;
class TextSpacingDlg;
struct IPFont;
struct IPColour;

class CMainFrame : public COEMMainFrame, public TaviDocUi, public PopupMenuPreparer {
 public:
  // lookRequest: the look command the command line asked for, or -1.
  explicit CMainFrame(Plumex* plumex, int lookRequest = -1);
  ~CMainFrame() override;

  // The set-up start-up runs once after the frame was made: the toolbar-reset flag of the
  // profile (read, then cleared; the shown toolbars of the last run come back when it was 0),
  // the find dialog and the vertical ruler made hidden, the tool of an open document, the
  // product title. -1 on failure, else the flag read (nonzero: the toolbars keep their
  // defaults).
  int SetUpAfterCreate(int placedByCommandLine);
  // Start-up sets the gate once the program is ready to show its window; until then every
  // activation keeps the window hidden.
  void SetShowGate(bool ready) { showGate_ = ready; }
  void ActivateFrame(bool show);
  // The document of the frame (there is one document object for the whole run).
  CCorvanTaviDoc* GetActiveDocument() const { return doc_.get(); }
  // The visual-style command (4402-4408) chosen at start; the toolkit's own look is kept.
  int GetApplicationLook() const { return look_; }
  // The title: the branding library's hook first, else the UTF-8 text is the frame's title.
  void SetFrameTitle(const char* utf8);
  // A document was opened, closed or saved: the signatures pane is hidden and the view takes
  // the focus.
  void ActivateView(CCorvanTaviView* view);
  // The user restrictions were changed: the no-system-fonts switch follows them.
  void ApplyUserRestrictions();
  // The text spacing dialog follows the view while it is shown.
  void RefreshTextSpacing(CCorvanTaviView* view);
  // The settings new underlines (kind 0), strike-throughs (1) and the third kind (2) take:
  // null until set; Set keeps a copy (other kinds ignored).
  const IPTextDecoration* GetDecorationSettings(int kind) const;
  void SetDecorationSettings(int kind, const IPTextDecoration* settings) {
    if (settings) decorations_.Set(kind, *settings);
  }
  // The autofit settings new text boxes take (the engine's defaults).
  const IPAutoFit& GetAutoFitSettings() const { return autoFit_; }
  // F1: the help button of the dialog that has the focus is pressed (the first of the help
  // controls it carries); nothing without a dialog or such a control.
  void WinHelp();
  // Requests of other windows to end the program: with discardChanges the document is marked
  // unmodified first (no question), else the exit command runs as from the menu.
  void PostCloseRequest(bool discardChanges);

  // The View menu's toolbar list: one check item per toolbar of the toolbar table.
  static constexpr int kToolbarListFirst = 59424;
  // False when a bar of the frame could not be made: start-up ends.
  bool IsCreated() const { return created_; }
  CCorvanTaviView* GetTaviView() const { return view_; }
  // Text recognition and scanning: one for the program's run, its engine made on first use.
  Ocr& GetOcr() { return ocr_; }
  // The mouse mode a tool command selects (the tool table, then the drawing tools), or -1.
  static int MouseModeOfCommand(int id);
  static bool IsToolCommand(int id);
  // The window's making: the branding library's consent (false: no window), the view as the
  // client area, the smallest size the user may drag the window to (400 x 350).
  // Builds the window's parts (bars, view, panes, drawing states, signature, stamps): 0, or -1
  // at the first failing step (nothing undone).
  int OnCreate();
  // With the flag set the event goes on to the toolkit's own handling (1); 0 otherwise.
  virtual int DefaultIfSet(int flag, wxEvent& event);
  bool PreCreateWindow();
  bool OnCreateClient();
  void GetMinTrackSize();
  // First-run choice of the preferences' language: shown only when "Language" is missing or
  // the placeholder "KESTU"; the choice is saved at once (Escape leaves the placeholder).
  void ShowLanguageDialog(CorvanPreferences* prefs);
  OEMMainFrameOD* Hooks() const;

  // Loads the accelerator table of the keyboard context; returns the previous one.
  int SetAcceleratorMode(int table);
  int GetAcceleratorMode() const { return accelMode_; }
  // Status text with the 250 ms rule (StatusTextGate): a text within 250 ms of the last
  // update is shown when that time is up (the last one wins), so a final "Ready" is never lost.
  bool ShowStatusText(const std::string& text);
  // While frozen (long operations of the document and the view) the status text stays.
  void FreezeStatusText(bool frozen) { statusGate_.SetFrozen(frozen); }
  const std::string& GetLastStatusText() const { return statusGate_.Last(); }
  int GetMouseMode() const;
  // The document's user restrictions (false without a document).
  bool GetDocRestriction(const char* name) const;
  bool NoSystemFonts() const { return GetDocRestriction("NoSystemFonts"); }
  bool RestrictColours() const { return GetDocRestriction("RestrictColours"); }
  bool LockTopLeft() const { return GetDocRestriction("LockTopLeft"); }
  bool LockLeft() const { return GetDocRestriction("LockLeft"); }
  bool NoTextResize() const { return GetDocRestriction("NoTextResize"); }
  bool PreserveAspectRatio() const { return GetDocRestriction("PreserveAspectRatio"); }
  bool FlightCheckDocs() const { return GetDocRestriction("FlightCheckDocs"); }
  bool ApprovalRequired() const { return GetDocRestriction("ApprovalRequired"); }
  void ApplyNoSystemFonts();
  void ApplyNoSystemFontsIf(IPDoc* doc) {
    if (doc) ApplyNoSystemFonts();
  }
  void UpdatePageNumber(int index, int count);
  // Status pane 4509 (and the ribbon status bar's element): the label of page index, or "Page N
  // of M" when no label range covers it; empty without a current page (index -1).
  void OnUpdatePageLabelPane(int index, int count);
  // The navigation toolbar's page box (null while the toolbar is not made).
  wxTextCtrl* GetPageNumberBox() const { return pageBox_; }
  void UpdateSizePanes();
  // Carries out a command (menus, accelerators, posted commands); value is its argument. It
  // goes the frame's route (OnCommand, OnCmdMsg); the event log names the target that took it.
  void ExecuteCommand(int id, int value);
  // The route: passed unchanged to the toolkit frame's (the active view, its document, the
  // frame's own handlers, the application).
  bool OnCmdMsg(int id, int code, int extra, wxUpdateUIEvent* state, TaviHandlerInfo* info) override;
  // Copy, cut and paste (and select all, undo) go to a box of the bars that has the keyboard
  // focus; every other command takes the route.
  bool OnCommand(int id, int extra, bool accelerator) override;
  // The mouse wheel, while nothing has captured the mouse, goes to the pane list or the view
  // under the pointer (whatever has the focus).
  bool PreTranslateMessage(wxMouseEvent& event) override;
  void UpdateFrameTitle();
  // Mouse tools: a tool of the tool table switches the view's mode with its side effects
  // (pen shape finished, selection cleared or kept, text and object keys); SelectMouseMode
  // selects a mode's first tool (nothing for a mode without one); SelectToolMode is the
  // switch of the drawing tools. The last tool command is remembered.
  bool SetMouseTool(int command);
  bool SelectMouseMode(int mode);
  bool SelectToolMode(int id);
  // Checks the tools of a mode in the menus and on the toolbars (the view's mode changed).
  void ShowToolChecks(int mode);
  // Puts an accelerator table in place of the frame's; false when the table does not exist
  // (999): the frame is then without accelerators.
  bool LoadAccelTable(int table);
  // The command a key the view received gives in the table in force: keys without Ctrl or Alt
  // (letters, arrows, Enter, ...) are not toolkit accelerators, so that boxes in the bars
  // keep their typing; 0 when none.
  int ViewKeyCommand(int mods, int wxKey) const;
  // Whether the command's update handler leaves it enabled (keys the view passes on).
  bool IsCommandEnabled(int id);
  // Saves the user's key changes when the normal table is in force.
  void SaveKeyboardState() { keyboard_.SaveState(); }
  // The tools shown checked, for the event log: "menu=ID,... bar=ID,...".
  std::string CheckedToolsText();
  // The folder a file dialog starts in (FileDialogs.h: the remembered one, the document's, Documents).
  wxString FileDialogFolder() const;
  // A folder chosen in a file dialog becomes where the next one starts.
  void RememberFolder(const wxString& folder);
  int GetLastToolCommand() const { return lastToolCommand_; }
  // The work mode (0 viewing, 1 commenting, 2 editing); editing at start.
  int GetWorkMode() const { return workMode_; }

  // ---- document commands (DocCommands.cpp) ----
  // Carries out close, revert, reload, the work modes, the status bar, the problem report,
  // the PDF/A save and the comparison: true when the id is one of them.
  bool RunDocumentCommand(int id);
  // The update of every command the frame's own update handler does not answer: the state of
  // the commands above, greyed for the commands nothing carries out yet.
  void UpdateDocumentCommand(int id, wxUpdateUIEvent& event);
  // Asks to save changes and closes the document; false when the user cancelled.
  bool closeFile();
  // Revert to Saved (3212): asks first, then OnReloadDocument. OnReloadDocument (59394): reloads
  // the document's file (a portfolio member's whole portfolio) without asking; the changes and
  // the autosave copy are given up. OnClosePDF (3128): a comparison split is closed, then
  // closeFile.
  void OnRevertToSaved();
  void OnReloadDocument();
  void OnClosePDF();
  // Go To Page (3195): a page number pending from the command line (above 0) is shown, else
  // the go-to-page dialog asks for one.
  void OnGoToPage(int pending);
  // Go To Next Field (3298, Ctrl+Tab): the next text field after the one being edited is opened
  // for editing, on this page or a later one; "There are no text fields in this document."
  // without one.
  void OnGoToNextField();
  void OnProblemReport();
  // Document > User Restrictions... (3006): the restrictions the shown document carries (the
  // view goes to the hand tool and the text editor drops its state first).
  void OnUserConfig();
  // Document > Update Fields (4156): every computed text field of the document (page numbers,
  // Bates numbers, dates) recalculated; enabled with a page shown and a text editor.
  void OnUpdateFields();
  // Tag... (3299): the tag of the object tool's selected image.
  void OnTagAttributes();
  // Attributes... (3026): the current page's attributes (DictAttributesDlg).
  void OnPageAttributes();
  // The problem report's results window, made (hidden) when make is set.
  CFlightCheckDialog* GetResultsWindow(bool make);
  // The modeless results window of a document check shows the items (it takes them).
  void ShowFlightCheckResults(IPFlightCheck* items, const void* target, int option);
  void OnSaveAsPDFA();
  void OnComparePDFs();
  // Document > Security...: the security dialog on the open document.
  void OnSecurity();
  // Export form values... and Import form values... (40156, 40157): the view's form-data
  // extraction and import; enabled with a document whose fields the user may fill.
  void OnFormExport();
  void OnFormImport();
  void OnUpdateFormData(wxUpdateUIEvent& event);
  // The security dialog on the document (the open one, or its portfolio) over parent; true
  // when OK applied changes (the document is then marked modified).
  bool RunSecurityDialog(IPDoc* doc, wxWindow* parent);
  // Document > Properties...: the properties of the open document (or its portfolio).
  void OnDocProperties();
  // File > Join..., File > Bates Numbering... and the new portfolio (40005): the multi-file
  // dialogs (files dropped on a view come as initial files); a joined document or a new
  // portfolio the user wants is opened.
  void OnJoinPDFs();
  void OnAddBatesNumbering(const std::vector<std::string>& initialFiles = {});
  void OnCreateCollection();
  // The join and new-portfolio dialogs with a start kind and start files (dropped files); the
  // file made is opened in place of the open document.
  void RunJoinDialog(int startKind, const std::vector<std::string>& startList);
  void RunCreateCollectionDialog(int startKind, const std::vector<std::string>& startList);
  // Export items from portfolio (40004): the chosen members of the portfolio written out as
  // files, then every member's save flag back to its default (set for PDF members).
  void OnExportCollectionItems();
  // File > New... (40110): what kind of document; the answer's command is posted.
  void OnFileNewChoice();
  // Text recognition of the document's pages and pages from a scanner (the commands' menu
  // entries come with the program's operations): a failure shows its string with the error.
  void OnDocOCR();
  void OnFileCreateFromScanner();
  void OnInsertFromScanner();
  // OCR Corrections: Start... (3315) asks, then hides the document's text and takes the text
  // tool; Finish (3316) shows it again; Hide All Text (4697) hides every page's text objects
  // from the view under a progress dialog with Stop. RunOcrCommand/UpdateOcrCommand route the
  // recognition, scanner and correction commands (false for another id).
  void OnStartOCRCorrection();
  void OnEndOCRCorrection();
  void OnHideAllText();
  bool RunOcrCommand(int id);
  bool UpdateOcrCommand(int id, wxUpdateUIEvent& event);
  // The tests' way to these dialogs and to the conversion dialog until menu entries reach
  // them: "ocr", "scan-create", "scan-insert", "convert" or "search-range" runs that command
  // (the variable TARVO_TEST_DIALOG names it at start); logs "test-dialog NAME" before and "test-dialog-done
  // NAME" after. False for another name.
  bool RunTestDialog(const std::string& name);
  // Compares two files page by page: when they differ the first is shown with the second
  // beside it in a split and the differences in their pane, else "The files are the same."
  // 0 or the engine's error.
  int RunComparison(const std::string& first, const std::string& second, const TaviCompareOptions& options);
  // The open document for a comparison: a modified one is saved under a new name first when
  // the user wants; null when that save failed (it was reported).
  IPDoc* GetDocumentForComparison();
  // Save as for the comparison: 1 saved, 2 cancelled, 0 failed (reported).
  int SaveActiveDocumentAs();
  // The shared engine of the comparison (made on first use); false after "Unable to start
  // processing".
  bool EnsureComparisonEngine();
  // Attaches the file at path (with the differences document and records) to the open
  // document and splits the frame side by side or one above the other; the orientation shown
  // closes the split instead.
  void ShowComparison(bool sideBySide, const char* path, const char* differencesPath, KVOBuffer* differences);
  void CreateComparisonSplit(bool sideBySide, bool linked);
  void CloseComparisonSplit();
  void CloseComparison();
  CComparisonView* GetComparisonView() const { return comparisonView_; }
  // The comparison commands: compare again with the attached file and the profile's options;
  // switch the comparison view between the compared file and the differences; show the
  // comparison side by side or one above the other (the orientation shown closes it), and
  // their update (enabled with an attached comparison, checked by the split shown).
  void OnRefreshComparison();
  void OnToggleDifferences();
  void OnCompareSideBySide();
  void OnCompareTopBottom();
  void OnUpdateCompareLayout(wxUpdateUIEvent& event, bool sideBySide);
  void CompareLayout(bool sideBySide);
  // Shows the differences pane filled with a visual comparison's page differences (percent,
  // index 0 for page 1).
  void ShowDifferences(const float* values, int count);
  // Switches to the hand tool outside editing and stores the mode in the profile.
  void ApplyWorkMode();
  // The work-mode commands (4745-4747): the mode is id - 4745, then applied; their update
  // puts the radio mark on the current mode and always enables.
  void OnWorkMode(int id);
  void OnUpdateWorkMode(wxUpdateUIEvent& cmd);
  // Enables the item (the object-size pane, the manual, exit, the partner menu).
  void OnUpdateAlwaysEnabled(wxUpdateUIEvent& cmd);

  // ---- command states: the named conditions of the update handlers (DocCommands.cpp) ----
  // The situation the conditions read, filled from the document, the view and the frame.
  // watermark: whether the current page holds a watermark is looked up (a walk of the page's
  // objects, for the one command that needs it; update handlers of other commands pass false).
  // Within a command round the situation is read once, by the round's first handler, and the
  // others get that copy (the watermark still looked up where asked).
  void FillCommandContext(TaviCommandContext* context, bool watermark = true);
  // The named condition of the situation now (no watermark lookup: no condition reads it).
  bool Condition(TaviCondition condition);
  // A command round: the update handlers of one toolbar's buttons asked in turn at idle time,
  // none of which changes what the command context reads. Rounds may nest; the context read
  // in a round is dropped when the outermost one ends.
  class CommandRound {
   public:
    explicit CommandRound(CMainFrame* frame);
    ~CommandRound();
    CommandRound(const CommandRound&) = delete;
    CommandRound& operator=(const CommandRound&) = delete;

   private:
    CMainFrame* frame_;
  };
  // Enables the item when an engine document is open.
  void EnableIfDocumentOpen(wxUpdateUIEvent& cmd);
  // The view has a current page.
  bool HasPageView();
  // View and document, no link editor shown, and owner rights or page changes allowed.
  bool CanChangeDocument();
  bool IsLinkEditorShown() const;
  // The modeless link editor for the link item, or for a new link between two scroll-area
  // points of the view's current page (item null).
  void ShowLinkEditor(KVOAnnotItem* item, const wxPoint& first, const wxPoint& second);
  // The link editor's view kind for a new "Go To View" link (1 when it was never made).
  int GetLinkViewKind() const;
  // Enabled when a page is shown and the view's command state allows the command.
  void UpdateFromView(wxUpdateUIEvent& cmd);

  // ---- local translation commands (MainFrm_translate.cpp) ----
  // Export, import, refresh story, font substitutions, mark for export, unmark all and word
  // count: Run and Update answer true for those ids.
  static bool IsTranslateCommand(int id);
  bool RunTranslateCommand(int id);
  bool UpdateTranslateCommand(int id, wxUpdateUIEvent& event);
  // The export and import routines are transExport and transImport (MainFrm_translate.h).
  void OnTransExport();
  void OnTransImport();
  void OnTransRefreshStory();
  void OnFontSubstitutions();
  void OnMarkForExport();
  void OnUnmarkAll();
  void OnWordCount();
  // Auto-translate (40358): the current page through the machine-translation service.
  void OnAutoTranslate();

  // ---- online translation service (MainFrm_translate_online.cpp) ----
  // Export/Import XLIFF, Download Final PDF, the account and font-problem pages (4803-4806,
  // 4809): Run and Update answer true for those ids.
  static bool IsOnlineCommand(int id);
  bool RunOnlineCommand(int id);
  bool UpdateOnlineCommand(int id, wxUpdateUIEvent& event);
  // Compare Horizontal/Vertical (4807, 4808; 40360, 40361 in automatic-translation mode) on a
  // document that came from the service: its source document is fetched and attached for
  // comparison (without a side-by-side view the document stays in the normal view).
  bool IsServiceComparison(int id);
  void OnCompareServiceDocument(int id);
  // The session, made on first use with the frame's windows as its hooks.
  OnlineSession* GetOnlineSession();
  void getOnlineServer(std::string* out);
  bool loginOnline(const char* serverOverride);
  OnlineLanguage* GetTranslateOnlineLanguages(int32_t* count);
  int getOnlineUserDetails();
  int getOnlineFinalFee(int* feePages, int* credit, int targetId, std::string* fileName, int* issues,
                        std::string* details);
  int getOnlineOcrFee(int* feePages, int* credit, int* ocrsUsed, int* ocrCredit, int targetId);
  int getOnlineOldest(bool* success, std::string* document);
  int deleteOnlineOldest(bool* success, std::string* message);
  bool validateOnlineUid(IPDoc* doc, bool forComparison, bool showMessage);
  int getOnlineTargetHistory(int targetId);
  // The shared engine exists (made now when not): 0 or the error, shown.
  int ensureSharedRunway();
  void OnTranslateExportXLIFF();
  // One pass of the XLIFF export; true when it must run again (the oldest document was deleted).
  bool translateExportXLIFFBase();
  void downloadOnlineXliff(int targetId, const std::string& targetLang, const std::string& baseName);
  int uploadXliffOnline(const char* path);
  void OnTranslateImportXLIFF();
  void importDroppedXliff(const char* path);
  void downloadTranslatedPdf(int targetId, bool final, bool sideBySide);
  void OnTranslateBuyFinal();
  void OnUpdateTranslateBuyFinal(wxUpdateUIEvent& event);
  void OnTranslateGoToAccount();
  void OnTranslateFontIssues();
  void OnUpdateTranslateExportXLIFF(wxUpdateUIEvent& event);
  void OnUpdateTranslateOnline(wxUpdateUIEvent& event);
  void OnUpdateAutoTranslate(wxUpdateUIEvent& event);
  int downloadOnlineOriginal(IPDoc* doc);

  // ---- frame services (FrameServices.cpp) ----
  // The find dialog and the transform panel, made hidden on first use when make is set.
  CFindRepDialog* GetFindDialog(bool make);
  TransformDlg* GetTransformDialog(bool make);
  // Find (57636): shows the find dialog in find mode. Find again (57640, F3): its next step,
  // the focus back to the frame.
  void OnFind();
  void OnFindAgain();
  // Edit > Find & Replace > Replace...: the find dialog in replace mode, when the document's
  // permissions allow editing.
  void OnReplace();
  // Edit > Find & Replace > In Files... (Ctrl+Shift+H): the replace-in-files dialog.
  CFindRepFileDialog* GetFindFileDialog(bool make);
  void OnTextReplaceInFiles();
  // Edit > Find & Replace > Hyperlinks...: the hyperlink dialog in replace mode, when the
  // document's permissions allow editing.
  CFindRepHyperlinkDlg* GetHyperlinkDialog(bool make);
  void OnFindRepHyperlinks();
  // View > Find Results... (F4): the find results window, shown when hidden, hidden when shown;
  // made hidden on first use when make is set.
  CFindResults* GetFindResults(bool make);
  void OnShowFindResults();
  // Edit > Find & Redact... (Ctrl+Alt+R): the find-and-redact dialog, made on first use.
  CFindRedactDialog* GetFindRedactDialog(bool make);
  void OnFindRedact();
  // Find and replace in bookmarks (40008; replace mode in the editing work mode) and in
  // comments (40011, replace mode): their dialogs, made on first use.
  CFindRepBookmarkDlg* GetBookmarkFindDialog(bool make);
  CFindRepAnnotDlg* GetAnnotFindDialog(bool make);
  void OnFindRepBookmarks();
  void OnFindRepAnnots();
  // Edit > Find & Replace > Colours... (40143): the colour replacement dialog, modal, with an
  // optional colour to find, new colour (none when replaceNone) and stroke flag (the colour
  // picker's preset); the permissions alert when the document may not be changed.
  void OnFindRepColours(const IPColour* find = nullptr, const PickerColour* replace = nullptr, bool replaceNone = false,
                        bool stroke = false);
  // Fonts... (3250) and Font Size... (40147): the view's font replacement and the text editor's
  // size replacement; their dialogs, made on first use.
  FindRepFontDlg* GetFindFontDialog(bool make);
  FindRepFontSizeDlg* GetFindFontSizeDialog(bool make);
  void OnFindRepFont();
  void OnFindRepFontSize();
  // The text and redaction find dialogs that are shown and idle take the text selection again.
  void RefreshFindDialogs();
  // No find dialog is busy searching.
  bool FindDialogsIdle() const;
  // The find dialog holds a search text.
  bool FindHasCriteria() const;
  // The find dialogs drop their current search (after a save, on close and reload).
  void ResetFindDialogs();
  // Transform (4712): shows the transform panel, refreshed.
  void OnTransform();
  // Rotate... (3021) and Scale... (3023): the rotate and scale dialogs, modal, with the view.
  void OnRotateObject();
  void OnScaleObject();
  // The font-example thread started once (FontExamples.h): nothing while it runs, after it
  // has finished, or while the window is hidden (a later call starts it).
  void StartFontExamples();
  // Grid Spacing... (4485): the grid spacing dialog in the ruler unit; OK stores spacing and
  // divisions in the document's grid settings and redraws the view.
  void OnGridSpacing();
  // The view's image properties dialog for the selected image.
  void OnImageProps();
  // The image commands (ImageCommands.cpp): resampling (the selection's images when the object
  // tool holds images), editing the selected images in the desktop's editor or a program the
  // user picks, writing them to files. RunImageCommand/UpdateImageCommand: false for another id.
  void OnDownsampleImages();
  void OnEditImage();
  void OnEditWithImage();
  void OnUpdateEditImage(wxUpdateUIEvent& event);
  void OnExtractImages();
  // Ctrl+Alt+A in the object context (4760): the replacement tag of the selected image.
  void OnImageAttributes();
  bool RunImageCommand(int id);
  // Copy across pages (4157) and Delete across pages (4158): the dialog's copy or delete
  // variant over the object tool's selection.
  void OnDuplicateAcrossPages();
  void OnDeleteAcrossPages();
  // The hide-all-text caption: the menu item's text without "&" once the menu showed it.
  std::string hideAllTextCaption_;
  bool UpdateImageCommand(int id, wxUpdateUIEvent& event);
  // The image and field ordering commands: each ends its mode when on, else starts it (image
  // names through the name-images dialog).
  void OnImageTagOrdering();
  void OnTextTagOrdering();
  // The note editing window has finished: the view closes the note being edited.
  void OnCloseNoteEditing();
  // The selection changed: the transform panel, when shown, follows it.
  bool OnSelectionChanged(CCorvanTaviView* view);
  // With a branding library's ribbon: the context category of what is selected or edited goes
  // to the library when it changed (0 none, 1 mixed, 2 images, 3 text boxes, 4 both, 5 drawings).
  void UpdateContextCategory();
  // Idle check: tells OnSelectionChanged when the object selection is not what it was.
  void CheckSelectionChanged();

  // ---- TaviDocUi ----
  int MessageBox(const std::string& text, int flags) override;
  bool AskPassword(int failedTries, std::u16string* password) override;
  bool AskUserName(std::string* name) override;
  std::string ChooseSavePath(const std::string& title, const std::string& proposed, const std::string& filter) override;
  void SetStatusText(const std::string& text) override { ShowStatusText(text); }
  void DocumentLoaded() override;
  void DocumentReadFromFile() override;
  // The panes read the document again after pages were inserted or deleted.
  void ReloadPanes();
  void DocumentClosing() override;
  void PostCommand(int id, int value) override;
  // Runs the posted commands now (they would run once the loop gets to them); a command they
  // post in turn waits for the loop.
  void RunPostedCommands();
  TaviViewState GetViewState() override;
  void SetViewState(const TaviViewState& state) override;
  void Repaint() override;
  int ViewCurrentPage() override;
  void ViewGoToPage(int number) override;
  void ViewSetZoom(float factor, int kind) override;
  float ViewDisplayZoomToFactor(float zoom) override;
  void ViewScrollToPDFPoint(int page, float x, float y) override;
  void ViewScrollToPageRect(int page, const KVORect& rect) override;
  bool ViewGetHistoryState(int* page, int* zoomKind, float* displayZoom, KVORect* visible) override;
  bool SaveModified() override { return SaveModifiedDocument(); }
  bool CheckBeforeSave(IPDoc* doc) override;
  bool FindRunning() override { return !FindDialogsIdle(); }
  int WorkMode() override { return workMode_; }
  int OpenWithDesktop(const std::string& target) override;
  void OpenInNewWindow(const std::string& path) override;
  void ShowNotice(const std::string& text) override { ShowStatusText(text); }
  // A read-only document of the online service or with a comparison (isReadOnlyServiceDocument).
  bool IsPreviewDocument(IPDoc* doc) override;
  // The program's signature trust store.
  SignatureTrust* GetSignatureTrust() override;
  ProgBar* BeginProgress(const std::string& title) override;
  // A long operation of the engine is under way: nothing may call into the engine meanwhile.
  bool InLongOperation() const { return progress_ != nullptr; }
  void EndProgress(ProgBar* bar) override;
  void BeginWait() override { wxBeginBusyCursor(); }
  void EndWait() override { wxEndBusyCursor(); }

  // The user-defined stamps of the preferences' folder go to the engine; false with none.
  bool LoadUserStamps();
  // The entry at the current index of the signature list becomes the signature in use
  // (none for index -1); false when its file is missing.
  bool SelectCurrentSignature();
  // Called by the view after objects were moved, scaled or turned and after an undo: the turn
  // or scale an inserted copy of the current signature (in select, on page) received goes
  // into the signature's placement and its info file (SignatureCommands.cpp).
  void UpdateSignaturePlacement(IPSelect* select, IPPage* page);
  // A stored signature (item id - 15000 of the list) inserted on the current page: a copy of
  // its appearance file placed as a selected signature group in the visible part of the page
  // with its placement applied (SignatureCommands.cpp). Enabled with stored signatures, a page
  // shown and the right to modify.
  void OnInsertSignature(int id);
  void OnUpdateInsertSignature(wxUpdateUIEvent& event);
  // The trusted-certificates dialog on the application's trust store (SignatureCommands.cpp).
  void OnManageTrustedCertificates();
  // Define...: the view makes a stored signature, then it becomes the current one.
  void OnCreateSignature();
  // The delete-signatures dialog; enabled with stored signatures and a view (the list is read
  // first when it never was).
  void OnSignature();
  void OnUpdateDeleteSignatures(wxUpdateUIEvent& event);
  const CurrentSignature& GetCurrentSignature() const { return currentSignature_; }

  // ---- popup menus (PopupMenus.cpp) ----
  // Every popup menu passes through here before it is shown: the branding library may refuse
  // it, the user stamps, defined signatures and font names are filled in and unusable entries
  // are removed. menuId names a context-menu table; false: not shown.
  bool OnShowPopupMenu(int menuId, std::vector<PopupEntry>* entries);
  // The popup of a context-menu table, prepared; null when it is not to be shown.
  wxMenu* MakePopupMenu(int menuId);
  // Reads the defined signatures from the user's "signatures" folder; false when none.
  bool LoadSignatureList();
  // The run-time submenus of popups: the engine's user stamps (20000 + i), the defined
  // signatures (15000 + i; the list is read first when it is not loaded). True.
  bool FillStampsMenu(PopupMenuLevel* menu) override;
  bool FillSignaturesMenu(PopupMenuLevel* menu) override;

 protected:
  // The run-time entries of popups (ContextMenus.h).
  bool PopupFontNames(std::vector<std::string>* names) override;

 public:

  // ---- the ribbon a branding library asks for (RibbonBar.cpp) ----
  wxWindow* CreateRibbonBar() override;
  wxWindow* CreateRibbonStatusBar() override;
  // The ribbon bar, null without one.
  CKestuBCGRibbonBar* GetKestuRibbonBar() const;
  // A ribbon definition was loaded: the status bar takes its panes.
  void OnRibbonLoaded(CKestuBCGRibbonBar* ribbon);
  // The status bar's zoom slider moved: the view takes the zoom of its position.
  void OnZoomSlider();
  // The document's swatches (building them first, under a progress dialog that may stop it).
  int GetDocumentSwatches(unsigned** colours, unsigned char** spot) override;
  // A colour button asks for the document's colours: they are appended to the list; 0.
  int OnGetDocumentColors(std::vector<unsigned>* list);
  // The ribbon's active tab changed: the branding library's hook is told.
  void OnChangeRibbonCategory();
  // A branding library's requests: a command posted to the frame, a string-table text.
  void PostFrameCommand(int id) override;
  std::string GetString(int id) override;
  // Commands 30000-30200: the branding library's partner menu; 50000-55000: its ribbon's own
  // commands, carried out and judged by its hooks.
  void OnPartnerMenuItem(int id);
  void OnBrandingCommand(int id);
  void OnUpdateBrandingCommand(wxUpdateUIEvent& event);

  // ---- the tool commands (ToolCommands.cpp) ----
  // The tool of a tool command, by the command's own handler; false for other commands.
  bool RunToolCommand(int id);
  void OnMouseHand();
  void OnMouseZoom();
  void OnMouseCrop();
  void OnMouseNote();
  void OnMouseLink();
  void OnMouseSnapshot();
  void OnArticles();
  void OnMouseSelect();
  void OnMouseRotate();
  void OnPipette();
  void OnMouseTextSel();
  void OnTextPlus(int id);  // the Text Plus tool (3318) and the typewriter (4766)
  void OnMouseChain();
  void OnDrawTools(int id);         // 3403-3407
  void OnRedact(int id);            // 4720, 4775
  void OnAnnotationTool(int id);    // 3426-3432 (not 3428), 40149-40154
  void OnSignatureAddTool(int id);  // 40415
  // The tools' update handlers: enabled by each family's rule, checked while the view's mouse
  // mode is the tool's (unchecked without a page). UpdateToolCommand is the table from command
  // to handler; false for other commands.
  bool UpdateToolCommand(int id, wxUpdateUIEvent& event);
  void OnUpdateMouseTool(wxUpdateUIEvent& event, int id);
  void OnUpdateTextPlus(wxUpdateUIEvent& event, int id);  // 3318, 4766
  void OnUpdateDrawTool(wxUpdateUIEvent& event, int id);
  void OnUpdateRedactImageTool(wxUpdateUIEvent& event, int id);
  void OnUpdateAnnotationTool(wxUpdateUIEvent& event, int id);
  void OnUpdateFormFieldTool(wxUpdateUIEvent& event, int id);
  void OnUpdateSignatureAddTool(wxUpdateUIEvent& event, int id);
  // The branding library's switch of this thread's rectangle selection: nonzero takes only
  // the objects inside a dragged band, 0 those touching it.
  void SetEngineThreadFlag(int flag) override;
  // The active document's user restrictions allow comments and form fields.
  bool MayEditForms() const;
  // The stamp tool's stamp: a built-in one (4600-4622) or a user-defined one (20000-21000, a
  // stamp of the user-stamps folder read again when none is known yet; nothing changes without
  // one), then the stamp tool. The update handler, always enabled, checks the stamp of the
  // selected stamp comment, else the chosen one.
  void OnStamp(int id);
  void OnUpdateStamp(wxUpdateUIEvent& event, int id);
  // Edit > Article Thread: the properties of the article tool's bead (4464) and its deletion
  // (4465), both enabled while the tool has a bead.
  void OnArticleProperties();
  void OnDeleteArticle();
  void OnUpdateArticleBead(wxUpdateUIEvent& event);

  // ---- the Help menu, update check and exit without saving (HelpCommands.cpp) ----
  // Help pages: ShowHelpTopic of "BasicTextEditing" and "Introduction".
  void OnQuickStartGuide();
  void OnUserManual();
  // The support, tutorials and questions addresses of the machine settings ("SupportAddress",
  // "TutorialsAddress", "FAQAddress"), or the maker's built-in pages when a setting is empty.
  void OnTechnicalSupport();
  void OnTutorials();
  void OnFrequentlyAskedQuestions();
  // On the "Mac" platform word the check runs at once; elsewhere the background check is
  // started again and its notice, if any, offered at idle time.
  void OnCheckForUpdatesCommand();
  void OnCheckForUpdates(wxUpdateUIEvent& event);
  // The keyboard-shortcut list, modal (command 3012, no menu item).
  void OnShortcuts();
  // Help > Suggestions...: the feedback dialog (3120).
  void OnSuggestions();
  void OnUpdateShortcuts(wxUpdateUIEvent& event);
  // View > Customise... (3325): the toolbar customisation window, modeless, with the normal
  // accelerator table in force until it closes.
  void OnCustomise();
  // Marks the active document unmodified and posts the exit command: the program closes
  // without the save question. Reached only from inside the program (ID_EXIT_WITHOUT_SAVING);
  // no other process can send it.
  int OnExitWithoutSaving();
  // The Preferences sheet (product sheet set) or the export preferences sheet (whose Text
  // page takes the two flags: opened from an article export, from a page export), modal
  // over the active view; then the size indicators follow the unit of measurement.
  void ShowPreferences(bool productSheet, bool articles, bool pages);
  // Carries out the Help commands above; false for any other id.
  bool RunHelpCommand(int id);
  // The text format bar's font name label (null before the bar is made).
  CToolbarLabel* GetFontNameLabel() const { return fontNameLabel_; }
  bool UpdateHelpCommand(int id, wxUpdateUIEvent& event);

  // ---- pages, history, zoom and scrolling keys (NavigationCommands.cpp) ----
  // First, previous, next, last page (3397-3400); the view takes the focus.
  void OnNavigatePage(int id);
  void OnUpdateNavigatePage(wxUpdateUIEvent& event, int id);
  void OnHistoryBack();
  void OnHistoryForward();
  void OnUpdateHistoryBack(wxUpdateUIEvent& event);
  void OnUpdateHistoryForward(wxUpdateUIEvent& event);
  // Actual size, fit page, fit width, fit visible (3394-3396, 3020): the view's zoom kind,
  // checked while it holds.
  void OnZoomMode(int id);
  void SetViewZoomMode(int id);
  void OnUpdateZoomMode(wxUpdateUIEvent& event, int id);
  void OnZoomIn();
  void OnZoomOut();
  void OnUpdateZoomInOut(wxUpdateUIEvent& event);
  void OnLineDown();
  void OnLineUp();
  void OnPageDownKey();
  void OnPageUpKey();
  void OnPageKey(bool down);
  // Buttons 49000-49999: enabled when any item's command is, checked while one of the items'
  // mouse tools is current; disabled and unchecked when the ribbon has no such button.
  void OnUpdatePermissionButtons(wxUpdateUIEvent& event);
  // The ribbon's button of the state's id, when there is one, is checked exactly when it is
  // the group's current member (baseId + index); *handled becomes 1 then.
  void UpdatePaletteGallery(wxUpdateUIEvent& state, int* handled, int baseId, int index);
  // The user stamps' names and the signature list's names (read when not read yet).
  static std::vector<std::string> UserStampNames();
  std::vector<std::string> SignatureNames();
  // A swatch colour as 0xRRGGBB (-1 without a colour).
  static long SwatchToRGB(const IPColour& colour);

  // ---- the text format bar's commands (TextFormatCommands.cpp) ----
  // The alignment letter of a command 1720-1726 ("L" for any other id).
  static char AlignCodeForCommand(int id);
  // The alignment code of the text being edited or of the selected text objects (0 none).
  int CurrentAlignment();
  // The text format bar's state and operations (attached to the view on first use).
  TextToolBar* GetTextToolBar();
  // The font browser (its font lists and loading by name).
  FontDlg* GetFontDlg();
  // The font browser for the edited text's selection (its text as the sample, its font chosen).
  void OnFonts();
  // An item (10000-11000) of the font-name list: its font applied to the selected text objects
  // or the edited text's selection; a name no font matches stays pending on the list.
  void OnFontListItem(int id);
  void OnUpdateFontListItem(wxUpdateUIEvent& event);
  // The character palette (3127, 4708) over the view's text editor, modal.
  void OnCharacterPalette();
  // The glyph remapping dialog: for the edited text's selection, else the document's fonts
  // (3050); for one font (the palette's and the document fonts' Remap); modal.
  void OnRemapSelection();
  void OnUpdateRemapSelection(wxUpdateUIEvent& event);
  void EditCharacterMap(const std::u16string& fontName);
  // The palette and the remapping dialog, made at their first use and kept for the next (the
  // clock of their showing restarted).
  InsertCharDialog& KeptCharacterPalette();
  FontEncodingDlg& KeptRemapDialog();
  // Document > Fonts... (3009): the document's fonts, from which Remap opens the remapping.
  void OnDocumentFonts();
  // File > Font Report... (3244): the font problem report over the document.
  void OnFontReport();
  // Document > Change Log... (3141).
  void OnViewChangeLog();
  // The font of the name loaded for the active document by the font browser; null without a
  // view or document.
  IPFont* FindFontByName(const std::u16string& name);
  // A text is being edited (text-editing mode with an edited box); text objects are selected
  // and may be changed.
  bool IsEditingText() const;
  bool TextObjectsSelected() const;
  // Runs or updates a text format command; false for other commands.
  bool RunTextFormatCommand(int id);
  // Disconnect: the picked chain of the text-chain tool, else the open text box, unlinked.
  void OnDisconnectTextBoxes();
  // The overset warning (command 40142, posted when text became overset), unless stored as
  // not to be shown again.
  void OnTextBlockAlignFull();
  bool UpdateTextFormatCommand(int id, wxUpdateUIEvent& event);
  void OnBold();
  void OnItalic();
  void OnUnderline();
  void OnStrikeThrough();
  void OnTextHighlight();
  void OnUpdateTextHighlight(wxUpdateUIEvent& event);
  void OnScript(int id);
  void OnParagraphAlign(int id);
  void OnBulletList();
  void OnNumberedList();
  void OnIndent();
  void OnOutdent();
  void OnLineSpacingSingle();
  void OnLineSpacingOneAndHalf();
  void OnLineSpacingDouble();
  // 3090-3106: the size list's entry; 3107: a size asked for (above 0 only).
  void OnFontSizeItem(int id);
  // The font-size box's text (the ribbon's when there is one) goes to the bar; sizes above 0 only.
  void OnFontSizeBox();
  void OnUpdateTextStyle(wxUpdateUIEvent& event);
  void OnUpdateParagraphAlign(wxUpdateUIEvent& event);
  void OnUpdateLineSpacing(wxUpdateUIEvent& event);
  void OnUpdateFontSizeBox(wxUpdateUIEvent& event);
  void OnUpdateFontSizeItem(wxUpdateUIEvent& event);
  // The spacing windows of the edited text: the modeless spacing panel (4800, 3080), the letter
  // and word spacing (3125), space after (3126), horizontal scale (3285) and rise (4473).
  void OnTextSpacing();
  void OnLetterSpacing();
  void OnSpaceAfter();
  void OnHorizScale();
  void OnTextRise();
  // Underline Options... (3139, kind 0) and Strikethrough Options... (3140, kind 1): the
  // decoration dialog while text is edited; OK keeps its record as the kind's settings.
  void OnDecorationOptions(int kind);
  // Redact selected text (4686, Edit > Redact > Selected Text 4709): the edited text's
  // selection redacted in one step "Redact".
  void OnRedactSelectedText();
  // Redact Style (4729, Edit > Redact > Style... 4772): the redaction style dialog on the
  // preferences; on OK the edited text's selection is redacted in that style.
  void OnRedactStyle();
  // 4729 while text is edited and may change; 4772 also needs a text selection.
  void OnUpdateRedactStyle(wxUpdateUIEvent& event);
  // Disable Hyphenation (4792): the edited text box's NoHyphenate turned over.
  void OnToggleNoHyphenate();
  // Edit > Check Spelling... over the active document's text.
  void OnSpellCheck();
  // Text > Change Case (40374 upper, 40375 lower, 40376 title) on the edited text's selection.
  void OnChangeTextCase(int id);

  // ---- bars (FrameBars.cpp) ----
  // The toolbars of the dock lists by name; null for names without a bar.
  wxAuiToolBar* GetToolBar(const std::string& name) const override;
  bool IsToolBarShown(const std::string& name) const;
  // Keeps the names of the shown toolbars in the profile for the next start.
  void SaveToolBarState();
  // Shows the toolbars the profile kept from the last run (SaveToolBarState).
  void RestoreToolBarState();
  void ShowToolBar(const std::string& name, bool show);
  // The toolbar shown and reset as when the frame made it (its menu buttons made again).
  void ResetToolBar(const std::string& name);
  // Docks the bars of a dock list's rows at the top or the bottom (each row's first bar
  // docked, each following one left of the one before); hides the bars of a list. Names
  // without a bar are passed over; the texts lose their blanks, tabs and carriage returns.
  void DockBarRows(std::string* text, bool top);
  void HideBars(std::string* text);
  // Status-bar panes of indicator set 0, 1 or 2; nothing when the bar has that set already.
  bool SetStatusIndicators(int set);
  // The security icon and the signature state of the open document in the status bar.
  void UpdateSecurityPanes();
  // The navigation toolbar's zoom list (a typed or chosen percentage) and page box.
  void OnZoomList();
  // A zoom typed or chosen ("150%"): the view takes it.
  void OnZoomText(const wxString& text);
  void SetZoomFactor(float factor) override;
  void OnPageBoxEnter();
  // The zoom list and the page box follow the view (at idle time): the display zoom as
  // "N%" and "page / count" (at most every 0.1 s), never written while the box is typed in;
  // each enabled while a page is shown.
  void OnUpdateZoomList();
  void OnUpdatePageBox();
  // The page box taking the focus shows the current page's number alone, all selected; losing
  // it changes nothing (the next update shows "page / count" again).
  void OnPageBoxSetFocus(wxFocusEvent& event);
  void OnPageBoxKillFocus(wxFocusEvent& event);
  // Commands 4672 and 4673: the view scrolls one line left or right.
  void OnLineLeft();
  void OnLineRight();
  // A key while the frame window itself has the focus: Right goes to the next page (3399),
  // every other key takes the toolkit's way.
  void OnKeyDown(wxKeyEvent& event);
  // The text format bar shows the font size of the text being edited.
  void UpdateTextFormatBar();
  // The frame's drawing state: colours and line width that new objects take.
  IPGState* GetDrawingGState() const { return drawingState_; }
  // Font names as the installation's replacement list rewrites them (a 128-byte buffer).
  int ApplyFontNameReplacements(char* name) const;

  // The margins dialog over page (0-based; -1 the current page): kind 1 crops the pages of a
  // range, each to its own media box made smaller by the margins, starting from the box (page
  // space) the crop tool dragged when given; kind 0 sets the pages' margin guides and shows
  // the guides. On OK the view repaints and the document is marked modified. Nothing without
  // a document.
  void OpenCropDialog(int kind, const KVORect* box, int page);

  // ---- page commands (PageCommands.cpp) ----
  // Carries out the page commands of the Pages menu that the frame handles (rotate, rotate
  // left, re-order, delete, the crop kinds): true when the id is one of them.
  bool RunPageCommand(int id);
  // Rotate... (3147, 856) and its anticlockwise form (855): the rotate dialog with that turn
  // chosen; the pages turn only on OK.
  void OnRotatePages();
  void OnRotatePagesLeft();
  // Re-order... (3168), Delete... (3145): their dialogs over the active view, modal.
  void OnReorderPages();
  void OnDeletePages();
  void OnPageLabels();
  // Crop > Exact... (40410): the margins dialog in its crop kind for the current page.
  void OnCropExact();
  // Resize... (3148), Extract... (3146), Split... (40145), Margins... (4150): their dialogs over
  // the active view, modal.
  void OnResizePages();
  void OnExtractPages();
  void OnSplitDocument();
  void OnMargins();
  // Document > Resource Document > Extract... (3322): the resource pages into a new file; its
  // update: enabled when the document holds resource pages. UpdatePageCommand: true when the
  // id is its.
  void OnExtractResourcePage();
  bool UpdatePageCommand(int id, wxUpdateUIEvent& event);
  // Crop > Remove... (3184) and Automatic... (40021): the crop-pages dialog of that kind.
  void OnRemoveCrop();
  void OnAutoCrop();
  // The rotate dialog's OK: the active view turns the pages (0-based) as one undo step;
  // direction 0 anticlockwise, 1 clockwise, 2 half turn.
  void RotatePagesOfActiveView(const std::vector<int32_t>& pages, int direction);

  // ---- colour and line commands (ColourCommands.cpp) ----
  static bool IsColourCommand(int id);
  // The colour picker, no fill, no line, borders, arrows, dashes and the line widths (and the
  // drawing toolbar's buttons that list them): true when the id is one of them.
  bool RunColourCommand(int id);
  bool UpdateColourCommand(int id, wxUpdateUIEvent& event);
  // The picker on the current colours (on the swatches alone under "RestrictColours"); on
  // the swatches (swatch mode 1).
  void OnFillColour();
  void OnSwatchColours();
  void OpenColourPicker(int swatchMode);
  // No fill and no line: of the selection or the edited text, else of the drawing state; an
  // object keeps a fill or a line ("You must have a stroke colour or a fill colour").
  void OnNoFill();
  void OnNoOutline();
  // Borders of the selected objects with the drawing state's width (4638-4640 1 to 3 points,
  // 4641 asked, 4642 none).
  void OnToggleBorder();
  void OnBorderWidth(int id);
  void OnUpdateBorderWidth(wxUpdateUIEvent& event);
  // Arrow heads (4299-4309 start, 4199-4209 end: none and the ten styles), dash patterns
  // (40365 none, 40366-40367 built in, 40368 asked) and line widths (40378-40382 1, 2, 4, 6, 8
  // points, 40383 asked) of the selected lines; each item checked when the selection has it.
  void OnStartArrow(int id);
  void OnUpdateStartArrow(wxUpdateUIEvent& event);
  void OnEndArrow(int id);
  void OnUpdateEndArrow(wxUpdateUIEvent& event);
  void OnLineDash(int id);
  void OnUpdateLineDash(wxUpdateUIEvent& event);
  void OnLineWidth(int id);
  void OnUpdateLineWidth(wxUpdateUIEvent& event);
  // The branding library's colour buttons show the colours (flags: bit 2 fill, bit 1 line,
  // bit 0 once); RefreshColourButtons shows the current ones.
  void ShowColoursOnButtons(const IPColour* stroke, const IPColour* fill, bool strokeNone, bool fillNone, int flags);
  void RefreshColourButtons();
  // A swatch button's colour (0x00BBGGRR, or none) or the document swatch of the index applied
  // to the selection and the drawing state as fill or line.
  void ApplyColour(unsigned rgb, bool none, bool fill) override;
  void ApplySwatchColour(int swatch, bool fill) override;

  // ---- object and edit commands (ObjectCommands.cpp) ----
  static bool IsObjectCommand(int id);
  // Hide, show, group, order, locks, clips, alignment, distribution, opacity, layers,
  // backgrounds and the paste variants: true when the id is one of them.
  bool RunObjectCommand(int id);
  bool UpdateObjectCommand(int id, wxUpdateUIEvent& event);
  // Paste; as plain text ("Paste With Formatting" off meanwhile); in the original position
  // ("Paste in Original Pos" on meanwhile).
  void OnPaste();
  void OnPastePlainText();
  void OnPasteOriginalPos();
  // The align items: "To Page ..." for one object, else the plain name; enabled as the view says.
  void OnUpdateObjectAlign(wxUpdateUIEvent& event);
  void OnOpacity();
  // Onto the layer selected in the layers pane (without one: the hint); the item names it.
  void OnSendToLayer();
  void OnUpdateSendToLayer(wxUpdateUIEvent& event);
  // The background items (kind 0 none, 1 white, 2 black) of the edited or selected text box.
  void OnUpdateBackground(wxUpdateUIEvent& event, int kind);

  // ---- docking panes ----
  enum PaneKind : int {
    kPaneBookmarks = 0, kPaneLayers, kPaneThumbnails, kPanePortfolio, kPaneComments, kPaneDifferences, kPaneSignatures,
    kPaneCount
  };
  // The pane, made (hidden) on first use when make is set; null otherwise.
  TaviPane* GetPane(int kind, bool make);
  bool IsPaneVisible(int kind) const;
  // Shows (and refills) or hides the pane; nothing when it is in that state already.
  void ShowPane(int kind, bool show);
  // The services of the frame's reverse interface: flag true hides, false shows.
  void ShowBookmarksPane(bool hide) override { ShowPane(kPaneBookmarks, !hide); }
  void ShowLayersPane(bool hide) override { ShowPane(kPaneLayers, !hide); }
  void ShowThumbnailsPane(bool hide) override { ShowPane(kPaneThumbnails, !hide); }
  // Showing refills the comments pane with the engine document (forced) after showing it.
  void ShowAnnotationsPane(bool hide) override;

  // ---- the branding library's calls into the frame (FrameBars.cpp) ----
  // The menu bar of menu 999 and the status bar.
  bool CreateMenuBar(bool dockable) override;
  bool CreateStatusBar() override;
  // One toolbar of the toolbar table each (false when it cannot be made).
  bool CreateAlignBar(bool, int) override { return CreateNamedToolBar("AlignBar"); }
  bool CreateTransBar(bool, int) override { return CreateNamedToolBar("TransBar"); }
  bool CreateCompareBar(bool, int) override { return CreateNamedToolBar("CompareBar"); }
  bool CreateEditBar(bool, int) override { return CreateNamedToolBar("ToolBar"); }
  bool CreateNavBar(bool, int) override { return CreateNamedToolBar("NavBar"); }
  bool CreateTextFormatBar(bool, int) override { return CreateNamedToolBar("TextFormatBar"); }
  bool CreateBulletBar(bool, int) override { return CreateNamedToolBar("BulletBar"); }
  bool CreateDrawBar(bool, int) override { return CreateNamedToolBar("DrawBar"); }
  bool CreateStdBar(bool, int) override { return CreateNamedToolBar("StdBar"); }
  bool CreateRedactBar(bool, int) override { return CreateNamedToolBar("RedactBar"); }
  bool CreateAnnotBar(bool, int) override { return CreateNamedToolBar("AnnotBar"); }
  bool CreateFormBar(bool, int) override { return CreateNamedToolBar("FormBar"); }
  bool CreatePagesBar(bool, int) override { return CreateNamedToolBar("PagesBar"); }
  // Both rulers (hidden).
  bool CreateRulerBar() override;
  // A document is loaded with its engine document.
  bool HasOpenDocument() override;
  bool GetDocumentPath(std::u16string* path) override;
  std::u16string GetProductName() override;
  // The annotations changed wholesale: the comments pane clears and refills itself for the
  // document (while shown) and remembers the caller's key.
  void RefreshAnnotationPane(int key, IPDoc* doc);
  // Comments (Ctrl+F9): a hidden pane is filled first, then the pane is toggled.
  void OnViewAnnotations();
  CAnnotView* GetAnnotationsPane() const;

  // ---- rulers ----
  // Rulers (3019): flips "Ruler Visible" and shows or hides both rulers by it.
  void OnToggleRulers();
  // View > Text > Boundaries (3309): the preference "Show Text Boxes" flipped; checked by it,
  // and checked and disabled while text boxes are marked for translation.
  void OnToggleTextFrames();
  // The attributes of an area box (its annotation's "AreaAttributes"), titled "Area Attributes".
  void ShowAreaAttributes(KVOAnnotItem* box);
  // Tag (3299, 3300): enabled with a text selection or a form-field character at the caret of
  // the edited text, with selected text objects or objects that take field attributes, or with
  // the image whose tag the command opens otherwise.
  void OnUpdateFieldAttributes(wxUpdateUIEvent& event);
  void OnUpdateToggleTextFrames(wxUpdateUIEvent& event);
  // Text box alignment Top, Middle, Bottom (3264-3266): enabled with an active text box, the
  // item of its galley's alignment checked.
  void OnUpdateTextBlockAlign(wxUpdateUIEvent& event);
  // Shows or hides the horizontal and the vertical ruler (made on first use).
  void ShowRulers(bool show);
  // Makes both rulers (hidden) unless they exist.
  void MakeRulers();
  bool AreRulersShown() const;
  CRulerBar* GetRulerBar() const { return hruler_; }
  // On while a ruler drags a new page guide into the view.
  bool IsGuideDragging() const { return guideDragging_; }
  void SetGuideDragging(bool on) { guideDragging_ = on; }
  // The bookmarks pane's tree, null while the pane has no window.
  wxTreeCtrl* GetBookmarkTree() const;
  // The thumbnails pane's selected page range while it is visible; else -1, -1 and false.
  bool GetSelectedThumbnails(int* first, int* last) const;
  // Find and replace in bookmarks (40008): a shown document with bookmarks, in the editing
  // work mode.
  void OnUpdateFindRepBookmarks(wxUpdateUIEvent& cmd);
  // The thumbnails pane (null until it is first shown).
  ThumbnailPane* GetThumbnailPane() const;
  // The picture of a command's tool button (the desktop's icon or the program's own).
  static wxBitmap ToolImage(int id);

 private:
  // The comparison's split (null when the view is alone), its orientation (1 side by side,
  // 2 one above the other), its comparison view, and the records of the last comparison the
  // differences pane shows.
  CComparisonSplitterWnd* comparisonSplit_ = nullptr;
  int comparisonOrientation_ = 0;
  CComparisonView* comparisonView_ = nullptr;
  std::unique_ptr<KVOCompare> lastComparison_;
  void BuildMenus();
  // Builds the toolbars (unless the branding library builds its own bars), places them by
  // the dock lists and fills the View menu's toolbar list. False when a bar cannot be made.
  bool CreateToolBars();
  // Makes the toolbar of the table by its name and docks it; false when it cannot be made.
  bool CreateNamedToolBar(const char* name);
  // A toolbar (by its resource id) was made or reset: the buttons a plain button list cannot
  // describe are put in (the palette menu buttons), then the branding library's hook runs.
  void OnToolbarReset(int toolbarId);
  // The text format bar's line-spacing and alignment buttons become palette menu buttons.
  void SetupTextFormatMenuButtons();
  // A palette menu button over menu resource menu (its items as check items in rows, torn off
  // as tearOff when not 0), with the text of string textId and the picture of imageCommand;
  // null when the menu has no items.
  std::unique_ptr<CBCGPToolbarMenuButton> MakePaletteMenuButton(int menu, int textId, int imageCommand, int tearOff,
                                                                int rows);
  // The stamps menu button: the stamp tool's command and picture opening the "Stamps" menu
  // (user-defined and built-in stamps); null when the menu has no submenu.
  std::unique_ptr<CBCGPToolbarMenuButton> MakeStampsMenuButton();
  // The button of command id on the bar becomes that palette menu button (a drop-down showing
  // the text and the picture of the image command).
  void ReplaceWithPaletteButton(wxAuiToolBar* bar, int id, int menu, int textId, int imageCommand, int tearOff, int rows);
  // The button of command id on the bar becomes a copy of the menu button: its arrow opens the
  // menu; a button with a command of its own still carries that command out when clicked.
  void PutMenuButton(wxAuiToolBar* bar, int id, const CBCGPToolbarMenuButton& button);
  // The width of the bar's menu-button arrows, in pixels.
  static int DropDownWidth(wxAuiToolBar* bar);
  // The menu of the menu button of the command, under the button from its arrow, else at the
  // pointer: a palette's from the button or its arrow, any other's from its arrow only. False
  // when the command has no such button.
  bool ShowPaletteMenu(int command, bool fromArrow = false);
  // A line item of a list (arrows, dashes, widths): checked when its place is the style.
  void UpdateLineItem(wxUpdateUIEvent& event, int baseId, bool enabled, int style);
  // No fill (fill) or no line: the common run of OnNoFill and OnNoOutline.
  void RemovePaint(bool fill);
  // A paste with a preference set to value for its time (set back afterwards).
  void PasteWithPreference(int CorvanPreferences::*preference, int value);
  // The alignment palette button shows the picture of the alignment command id when it is one
  // of its commands.
  void UpdateAlignButtonImage(wxAuiToolBar* bar, int id);
  // The menu button of the toolbar shows the picture of command id when the id is one of its
  // menu's commands (redrawn only when the picture changes).
  void ShowMenuButtonImage(wxAuiToolBar* bar, const CBCGPToolbarMenuButton* button, int id);
  friend const CBCGPToolbarMenuButton* findMenuButton(wxAuiToolBar* toolbar, int id);
  std::map<int, CBCGPToolbarMenuButton> menuButtons_;       // the toolbars' menu buttons by command
  std::map<int, int> paletteImages_;                        // the command each one shows
  std::map<int, wxAuiToolBar*> paletteBars_;                // the toolbar of each
  int barImageSources_[4] = {};  // where the toolbar buttons' pictures came from
  wxAuiManager* Docking();
  void ToggleToolBar(int index);
  void UpdateBarsOnIdle();
  void OnStatusBarSize(wxSizeEvent& event);
  void PlaceStatusWindows();
  int StatusPaneIndex(int id) const;
  void SetStatusPaneText(int id, const wxString& text);
  bool FontSizeBoxHasFocus() const;
  // Editing text, or objects selected: a character style command has a target.
  bool StyleTargetPresent() const;
  // The common size of the selected text objects, or the bar's size while editing; 0 unknown.
  float CurrentTextSize();
  std::unique_ptr<TextToolBar> textBar_;
  std::unique_ptr<FontDlg> fontDlg_;
  TextSpacingDlg* textSpacing_ = nullptr;  // the spacing panel, a hidden child once made
  std::unique_ptr<FontReportDialog> fontReport_;  // made at its first use, kept with its results
  std::unique_ptr<InsertCharDialog> palette_;      // KeptCharacterPalette
  std::unique_ptr<FontEncodingDlg> remapDialog_;   // KeptRemapDialog
  int contextCategory_ = 0;  // the ribbon context category last reported
  bool SetRibbonStatusText(int id, const wxString& text) override;
  // Idle: the ribbon status bar's slider place is logged whenever it changes.
  void UpdateRibbonOnIdle();
  wxRect ribbonSliderShown_;
  wxPoint ribbonZoomBoxShown_{-1, -1};
  void ShowRibbonZoom(const wxString& text, float zoom) override;
  // The text box of a bar that has the keyboard focus, or null.
  wxTextEntry* FocusedBarEntry() const;
  void OnMenuCommand(wxCommandEvent& event);
  // The menu bar's census: every item (run-time ones too) in the event log, with its menu,
  // whether its update handler enables it and whether the command table lists it; then the
  // counts of items and of greyed ones.
  void LogMenuCensus();
  void OnUpdateCommand(wxUpdateUIEvent& event);
  // The frame's own handlers on the route (commands and update events).
  bool OnFrameCmdMsg(int id, int code, int extra, wxUpdateUIEvent* state) override;
  bool RunFrameCommand(int id, int value);
  void UpdateFrameCommand(wxUpdateUIEvent& event);
  std::vector<CCmdTarget*> GetActiveCommandTargets() override;
  CCmdTarget* GetApplicationTarget() override;
  void OnClose(wxCloseEvent& event) override;
  bool CanCloseFrame() override;
  void SaveWorkspace() override;
  void CloseDocuments() override;
  void OnStatusTimer(wxTimerEvent& event);
  void OnIdle(wxIdleEvent& event);
  void OnFileSaveAs();
  // The print command (57607); value 1 prints the command line's "/p" or "/pt" request without
  // the dialog and ends the program after it.
  void OnFilePrint(int value);
  bool SaveModifiedDocument();

  Plumex* plumex_;
  std::unique_ptr<CCorvanTaviDoc> doc_;
  std::unique_ptr<OnlineSession> online_;  // the online service's session (made on first use)
  void importXliff(const char* path);  // log in to its server, import, open the preview
  CCorvanTaviView* view_ = nullptr;
  int accelMode_ = 0;
  KeyboardContext keyboard_{[this](int table, const std::vector<AccelKey>* keys) { return InstallKeys(table, keys); }};
  bool InstallKeys(int table, const std::vector<AccelKey>* keys);
  bool menuKeysShown_ = false;  // the menus show the commands' keys
  wxTimer statusTimer_;
  StatusTextGate statusGate_;
  // Puts what the gate decided into the message pane; true when a text was shown.
  bool ApplyStatus(const StatusTextGate::Result& r);
  bool showGate_ = false;
  std::string productTitle_;  // the title set by SetFrameTitle ("": the program's own)
  int look_ = 4408;
  IPAutoFit autoFit_{};
  DecorationSettings decorations_;
  // The font-example worker's lock and flags (the worker polls stop; the destructor waits
  // while it runs).
  KVOLock* fontExamplesLock_ = nullptr;
  std::atomic<bool> fontExamplesRunning_{false}, fontExamplesStop_{false}, fontExamplesDone_{false};
  std::unique_ptr<wxEventFilter> helpKeys_;
  std::vector<std::pair<int, int>> posted_;
  int lastToolCommand_ = 3155;
  CProgressDialog* progress_ = nullptr;  // the dialog of the long operation under way
  std::unique_ptr<wxAuiManager> aui_;    // the docking layout, made with the first pane
  TaviPane* panes_[kPaneCount] = {};
  Ocr ocr_;
  // Idle: the rulers are shown by "Ruler Visible" when editing a text begins; they follow the
  // view and take the enabled look while a text is edited.
  void UpdateRulers();
  CRulerBar* hruler_ = nullptr;
  CVRulerBar* vruler_ = nullptr;
  bool guideDragging_ = false;
  bool editingSeen_ = false;
  int workMode_ = 2;
  bool problemReportRunning_ = false;
  // FillCommandContext's reading of the situation, outside any round's copy.
  void ReadCommandContext(TaviCommandContext* context, bool watermark);
  // The command rounds running, and the context read in them (valid while roundContextRead_).
  int commandRounds_ = 0;
  bool roundContextRead_ = false;
  TaviCommandContext roundContext_;
  CFlightCheckDialog* results_ = nullptr;  // the problem report's window, made on first use
  CFindRepDialog* findDialog_ = nullptr;    // frame services' modeless windows, made on first use
  CFindRepFileDialog* findFileDialog_ = nullptr;  // the replace-in-files dialog
  CFindRepHyperlinkDlg* hyperlinkDialog_ = nullptr;  // the hyperlink find dialog
  CFindResults* findResults_ = nullptr;  // the list the Find All runs fill
  CFindRedactDialog* findRedactDialog_ = nullptr;    // the find-and-redact dialog
  CFindRepBookmarkDlg* bookmarkFindDialog_ = nullptr;  // find and replace in bookmarks
  CFindRepAnnotDlg* annotFindDialog_ = nullptr;        // find and replace in comments
  FindRepFontDlg* findFontDialog_ = nullptr;           // font replacement
  FindRepFontSizeDlg* findFontSizeDialog_ = nullptr;   // font size replacement
  wxWindow* linkEditor_ = nullptr;          // the link editor while it exists
  TransformDlg* transformDlg_ = nullptr;
  std::string selectionSeen_;               // the object selection at the last idle check
  std::string textSelectionSeen_;           // the text selection at the last idle check
  std::unique_ptr<std::vector<SignatureEntry>> signatures_;  // the signature list
  bool signaturesLoaded_ = false;
  int signatureIndex_ = -1;           // the current entry of the signature list
  CurrentSignature currentSignature_;
  std::map<std::string, wxAuiToolBar*> toolbars_;  // the toolbars of the dock lists by name
  wxComboBox* zoomList_ = nullptr;          // the navigation toolbar's zoom list and page box
  wxTextCtrl* pageBox_ = nullptr;
  std::string pendingFontName_;  // a font-list name no font matched (shown checked)
  int fontListIndex_ = -1;       // the font-list item last applied
  wxComboBox* fontSizeBox_ = nullptr;       // the text format bar's font size and name
  CToolbarLabel* fontNameLabel_ = nullptr;
  long long pageBoxTime_ = 0;               // last refresh of the page box (milliseconds)
  bool controlsLogged_ = false;
  std::vector<int> statusPanes_;            // the status bar's pane ids in order
  wxStaticBitmap* securityIcon_ = nullptr;  // the security icon pane's picture
  int securityBitmap_ = 0;
  IPDoc* securityDoc_ = nullptr;            // the document the security panes show
  IPGState* drawingState_ = nullptr;        // colours and width of new objects
  IPGState* outlineState_ = nullptr;        // black one-point lines
  bool created_ = false;

  wxDECLARE_EVENT_TABLE();
};

// Command ids as the toolkit's event tables hold them (its ids stop below 32767), and back.
int toWxCommand(int id);
int fromWxCommand(int id);
// The frame, or null when there is none.
CMainFrame* GetMainFrame(void);
// The view of the frame's document, or null.
CCorvanTaviView* getActiveView(void);
// The combo box of a command on the shown toolbars (the first one), or null.
wxComboBox* findToolbarComboBox(int id);
// The first menu button of the toolbar (in button order) whose menu's first command is the id;
// null when it has none.
const CBCGPToolbarMenuButton* findMenuButton(wxAuiToolBar* toolbar, int id);
// The toolkit's id of a command id (menus built outside the frame use it).
int taviToolkitId(int id);
// Moves the window to its place stored under the name, pulled onto a monitor when it no longer
// lies wholly on one; its size stays. False when nothing is stored.
bool restoreWindowPosition(const char* name, wxWindow* window);
// Frame services through the frame; without a frame they do nothing and answer false, null
// or -1.
bool SetStatusText(const char* text);
const char* getStatusText(void);
int getMouseMode(void);
void selectMouseMode(int mode);
// The tool of the preference "Default Tool": 1 hand, 2 object, 3 typewriter, else text.
void selectDefaultTool(int preference);
// The process's show-locked-objects display flag.
void setShowLockedObjects(bool show);
bool getShowLockedObjects(void);
// Template names of this program: no suffix, extension "pdf".
const char* getTemplateSuffix(void);
const char* getTemplateExtension(void);
// Loads the hyphenation patterns of the preference "Language" from the installation's
// "hyphenation" folder for the calling thread (none for a language without patterns).
// 0 or the engine's error.
int SetHyphenationDictionary(void);
// The frame's find dialogs drop their current search; nothing without a frame.
void resetFindDialogs(void);
// The frame's drawing state (colours and line width of new objects); null without a frame.
IPGState* getDefaultGState(void);
// Copies the record into the frame's drawing state (nothing without a frame).
void setDefaultGState(const IPGState* state);
// Opens the help page of topic (UTF-8; nothing when null or empty): the help site's page when
// it answers, else the installed page when there is one, else the help site's page anyway.
void ShowHelpTopic(const char* topic);
// The help site's address of topic for a product name and major version, as ShowHelpTopic
// tries it.
std::string helpTopicAddress(const std::string& base, const std::string& product, int major, const char* topic);
// Frame services for every window; without a frame they do nothing and give 0.
int SetAcceleratorMode(int table);
// Saves the user's key changes when the normal table is in force (document close, toolbar
// customisation).
void saveKeyboardState(void);
bool SetStatusTextById(int id);
