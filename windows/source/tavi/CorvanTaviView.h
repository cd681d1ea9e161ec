// The page view: all pages of the open document stacked vertically in a scroll area, each a
// white sheet with a shadow on the workspace background, centred when narrower than the
// window. It keeps the current page (the one nearest the window's centre after each drawing
// pass), the zoom (factor in device pixels per point, and its kind: 0 actual size, 1 fit page,
// 2 fit width, 3 custom, 4 fit visible, within 0.0833 and 32), the per-page tables of
// displayed page boxes and layout tops, and converts between client pixels, scroll-area
// pixels and page points. Drawing goes to one off-screen pixel sheet of the region to repaint,
// copied to the window once; each visible page is rendered there. User-interface thread.
// The view's operations live beside it by concern: ViewPages.cpp, ViewObjects.cpp,
// ViewText.cpp, ViewExtract.cpp, ViewLinks.cpp and ViewPrint.cpp.
#pragma once
#include <wx/cursor.h>
#include <wx/dcclient.h>
#include <wx/overlay.h>
#include <wx/timer.h>
#include <wx/scrolwin.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "windows/source/tavi/CmdTarget.h"
#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "platform/ui/pixelsheet.h"
#include "platform/ui/printers.h"
#include "windows/source/common/kvoOffScreenClass.h"
#include "windows/source/utils/KestuWinUtils.h"
#include "windows/source/tavi/CorvanRect.h"
#include "windows/source/tavi/OCR.h"
#include "windows/source/tavi/ViewModes.h"

struct ezxml;

class CMainFrame;
class wxUpdateUIEvent;
struct IPColour;
class wxWindowDC;
class CCorvanTaviDoc;
class CropBoxTracker;
class PlacementTracker;
class TaviSelect;
class TaviMouseTracker;
struct TaviShapeResult;
class TaviSelectObj;
class TextEditor;
struct IPDoc;
struct KVOAnnotItem;
struct KVODoc;
struct KVOPage;
struct KVORange;
struct IPSelect;
struct IPTLSelection;
struct IPAcroForm;
struct AnnotItem;
class CAnnot;
class CAnnotMaster;
class CAnnotNote;
class CAnnotHost;
class wxDC;
struct tline;
struct IPPage;
struct IPArray;
struct IPFontProblem;
struct galley;
struct IPDict;
struct IPFont;
struct IPVis;
struct RulerState;
struct TaviResampleSettings;
struct PlacePageInfo;
struct RulerTabStop;
struct RulerInsets;

// The engine document of the open document; null when none is open.
IPDoc* getActivePDDoc();

class COCRProgDialog;
class CComparisonView;
class CWindowTip;
class wxDC;

// One print job as the view's print steps see it: the page range (1-based), the page being
// printed, the printable area and resolution of the printer's page, the options of the print
// dialog and whether the job goes on.
struct TaviPrintInfo {
  int minPage = 1, maxPage = 1;
  int fromPage = 1, toPage = 1;
  int currentPage = 1;
  wxRect rectDraw;             // printable area, device pixels
  int ppiX = 72, ppiY = 72;    // printer resolution
  bool continuePrinting = true;
  bool direct = false;         // no dialog ("/p", "/pt"): all pages on the named or default printer
  std::string printer;         // the queue; "" for the default
  int copies = 1;
  bool fitToPage = false, greyscale = false, printAnnots = true;
};

class CCorvanTaviView : public wxScrolledCanvas, public OcrPageTarget, public CorvanRectHost, public CCmdTarget {
 public:
  static constexpr float kZoomMin = 0.0833f;
  static constexpr float kZoomMax = 32.0f;
  static constexpr int kTopMargin = 15;
  static constexpr int kPageGap = 30;
  static constexpr int kShadow = 4;
  // The page frame: shadow and border around a page rectangle r, drawn into the sheet.
  void DrawPageFrame(const wxRect& r);

  CCorvanTaviView(wxWindow* parent, CMainFrame* frame, CCorvanTaviDoc* doc);
  ~CCorvanTaviView() override;

  // ---- mouse modes ----
  // Mode numbers (the frame selects them by tool command).
  enum MouseMode : int {
    kModeHand = 0, kModeZoom = 1, kModeArticle = 2, kModeTableBox = 3, kModeInfoBox = 4, kModeImageBox = 5,
    kModeLink = 6, kModeSnapshot = 7, kModeCrop = 8, kModeChain = 9, kModeText = 10, kModeTypewriter = 11,
    kModeObject = 12, kModeRotate = 13, kModeColour = 14, kModePencil = 16, kModeRect = 17, kModeLine = 18,
    kModeEllipse = 19, kModePen = 20, kModePlace = 21, kModeNote = 22, kModePipette = 23, kModeFieldText = 24,
    kModeFieldSignature = 30, kModeNoteSquare = 31, kModeStamp = 36, kModeRedactImage = 37,
  };
  // The system's sizing cursors (handles of the selection and of the crop box).
  // Timer ids of the auto-scroll while a drag holds the pointer near the edge.
  enum AutoScrollTimer : int {
    kAutoScrollVertical = 1, kAutoScrollHorizontal = 2, kPageBoxTimer = 3, kCaretTimer = 4, kHoldTimer = 550463,
    kTypingTimer = 550462
  };
  // One tick of an auto-scroll timer (axis 0 vertical, 1 horizontal) with the pointer at a
  // client point: scrolls a line when the cadence asks and the tool of the drag follows the
  // pointer held at the edge. True when it scrolled.
  bool AutoScrollStep(int axis, int tick, const wxPoint& cursor, bool shift);
  enum SizingCursor : int { kCursorSizeNWSE = 32642, kCursorSizeNESW = 32643, kCursorSizeWE = 32644, kCursorSizeNS = 32645 };
  static bool IsNoteToolMode(int mode) { return mode == 22 || (mode >= 31 && mode <= 36); }
  static bool IsFieldToolMode(int mode) { return mode >= 24 && mode <= 30; }
  bool IsSelectOrDrawMode(int mode) const {
    return mode == 12 || (mode >= 16 && mode <= 20) || mode == 37;
  }
  int GetMouseMode() const { return mouseMode_; }
  // The mode change of commands and tools: an argument with a bit of its top byte set
  // reselects the frame's last tool instead. Returns the frame's answer.
  bool SetMouseMode(unsigned mode, bool redraw);
  bool SetHandMode() { return SetMouseMode(kModeHand, true); }
  bool SetLinkMode() { return SetMouseMode(kModeLink, true); }
  bool SetObjectSelectMode() { return SetMouseMode(kModeObject, true); }
  // The file (a picture or a one-page PDF: a stored signature's copy) placed on the current
  // page as new objects through the object tool, fitted to the crop box, as one paste step, and
  // selected. False when it could not be placed.
  bool InsertSignatureFile(const char* path);
  // The first selected object, a group, becomes a signature group of the identifier, placed by
  // the placement (a, b, c, d) and fitted into the visible part of the page; *placed gets its
  // box (page space). False without such a group or when the engine failed (told).
  bool PlaceSignature(const char* identifier, const float* placement, KVORect* placed);
  // Hands the object selection of the current page to the frame, which keeps the turn or
  // scale an inserted signature received as its placement (after an edit of the page).
  void UpdateSignaturePlacement();
  bool SetTextEditMode() { return SetMouseMode(kModeText, true); }
  // The switch itself: ends the old mode's state (drawing, crop box, text editing, object
  // selection where the new mode does not work on it), redraws as the modes need, makes the text
  // editor for 10 and 11. To the current mode only the editor's typewriter setting follows.
  void ChangeMouseMode(int mode, bool redraw);

  // ---- state queries (false, 0 or null when the tool they need is missing) ----
  // Text editing: the editor exists and the mode is 10 or 11, or the Ctrl override holds (the
  // preferences' mark-for-export mode with Ctrl down and Shift up).
  bool IsTextEditMode() const;
  // The text boxes' "Split Paragraphs" (3229) and "Disconnect" (4761) commands: on the chain
  // tool's chain in mode 9, else on the open text's chain. CanSplitOrDisconnect: one applies;
  // SplitOrDisconnect: true when it ran.
  bool CanSplitOrDisconnect() const;
  bool SplitOrDisconnect(int id);
  // "Split Paragraphs" on whatever holds text blocks: the picked chain or the open text (as
  // SplitOrDisconnect), else the selected text blocks, each split into one block per line
  // (the object tool's step "Split Text Blocks"). CanSplitTextBlocks: a chain picked, a text box
  // open or objects selected.
  bool CanSplitTextBlocks() const;
  bool SplitTextBlocks();
  // "Merge vertically" (3230): the picked chain (undo mode 9), the open text's chain (mode 10) or
  // the selected text boxes, linked into one chain first (mode 12), joined into as few boxes as
  // can be (JoinGalleys), the rest disconnected and the selection cleared, in one undo step.
  // CanJoinTextBlocks: a chain picked, a text box open or more than one object selected.
  bool CanJoinTextBlocks() const;
  bool JoinSelectedTextBlocks();
  // Joins the chain of line in an undo step "Join Text Blocks" recorded with the mouse mode:
  // overset text or another failure is shown; clipped text then asks whether to remove the
  // clips (the remembered answer). The document's engine selection; null without a line.
  IPSelect* JoinGalleys(tline* line, int mode);
  // "Rebuild" (3383: the open text box, when it is the first of a chain on one page) and
  // "Rebuild with selected text" (3504: the selected text of the editor's box).
  // CanRebuildTextBox: the command applies; RebuildTextBox: true when it ran.
  bool CanRebuildTextBox(int id) const;
  bool RebuildTextBox(int id);
  bool IsCtrlTextOverride() const;
  bool IsCtrlShiftTextOverride() const;
  // Modes 12, 13, 16 to 20 and 37.
  bool IsObjectMode() const;
  bool HasTextSelection() const;
  bool HasSelectedObjects() const;
  // Mode 9 with a chain picked.
  bool IsLinkingTextBoxes() const;
  TaviSelectObj* GetObjectSelection() const { return objectTool_.get(); }
  // The temporary marks the tools draw over the pages (painted after the pages; a tool that
  // changes them refreshes the view).
  ViewMarkList& GetViewMarks() { return marks_; }
  // The engine selection of the document (the object tool's; undo steps of the dialogs), or null.
  IPSelect* GetSelectContext() const;
  int GetSelectionGuideFlags() const;
  bool SelectionHasTextObjects() const;
  // Keyboard context of the object tool: 1003 while it holds objects; clearing or releasing
  // the selection gives 1001 back.
  void ActivateObjectKeys();
  // Releases the object selection (redrawn); in text editing without objects, drops the text
  // selection. 1 when something was cleared.
  int ClearSelection();
  void ReleaseObjectSelection();
  // Resamples and re-encodes the images of the record's pages, or the object tool's selected
  // images of the current page, under a progress dialog; a message then tells how many images
  // were resampled and why others were left alone.
  void ResampleImages(const TaviResampleSettings& settings);
  // Ends a pen shape in progress (mode 20).
  void FinishPenShape();
  // The drawing tools of modes 16 to 20: each starts at a press on the page (the pen with its
  // first point); each finish adds its shape to the page as an undo step of its own, frees
  // the tool and is false when nothing was added.
  void StartRectangle(int page, const KVOPoint& point);
  void StartLine(int page, const KVOPoint& point);
  void StartPen(int page, const KVOPoint& point);
  void StartPencil(int page, const KVOPoint& point);
  void StartEllipse(int page, const KVOPoint& point);
  bool FinishRectangle(bool redaction);
  bool FinishLine();
  bool FinishPencil();
  bool FinishEllipse();
  // The pipette (mode 23): the colours of the topmost object under the point (none for a side
  // it does not paint) and its line width go to the drawing state and, as one step "pipette",
  // to the selected objects. False when no object that may be read lies there.
  bool PickColour(const wxPoint& point);
  // The document's user restrictions that affect object handling.
  bool RestrictLockTopLeft() const;
  bool RestrictLockLeft() const;
  bool RestrictNoTextResize() const;
  bool RestrictFlightCheckDocs() const;
  bool KeepsAspectRatio() const;
  // Resizes keep the proportions (the "PreserveAspectRatio" restriction, as KeepsAspectRatio).
  bool KeepsProportions() const;
  // The object tool takes the current "LockLeft" value again (the user configuration changed).
  void RefreshLockLeft();
  // The cursor of the mode at the current mouse position; the cursor number it chose.
  int SetCursorForMode(int mode);
  void SetTextCursor();
  void ShowModeStatusText();

  // ---- mouse input ----
  // Key flags of the mouse handlers.
  enum MouseFlags : int { kMkLButton = 1, kMkRButton = 2, kMkShift = 4, kMkControl = 8 };
  // The hit-test code of the client area (the cursor handler).
  static constexpr int kHitClient = 1;
  // Mouse messages at client points: a press goes to the mode's tool when the view has a
  // current page; a move at the position seen last does nothing; a release ends the drag (the
  // revert-to-object setting then returns to object selection after a shape, rotation or zoom
  // band); a double click ends the pen, edits the crop margins, or in the object tool edits
  // the text under it. The right press does nothing (the context menu has its own message).
  void OnLButtonDown(int flags, const wxPoint& point);
  void OnLButtonUp(int flags, const wxPoint& point);
  void OnMouseMove(int flags, const wxPoint& point);
  void OnLButtonDblClk(int flags, const wxPoint& point);
  void OnRButtonUp(int flags, const wxPoint& point);
  // The cursor of the mode over the view's client area with a current page; false otherwise.
  bool OnSetCursor(wxWindow* window, int hitTest, int message);
  // The press and move of the mouse modes (see above).
  void HandleButtonDown(int flags, const wxPoint& point);
  void HandleMouseMove(int flags, const wxPoint& point);
  // A press in text mode on an object that is not editable text: it is selected and picked
  // up in the object tool, and the release returns to text editing.
  void ClickThrough(int flags, const wxPoint& point);
  // A release in text mode where no text box is open: the object selection and the crop box
  // go, the text editor is made when missing.
  void ClickTextBackground(const wxPoint& point);
  // The edges a client point is within 20 pixels of: 8 left, 2 right, 1 top, 4 bottom.
  int GetEdgeFlags(const wxPoint& client) const;
  // The edge scroll of a drag at a client point (at most every 0.1 s): the drag frame (when
  // given) is erased and the view scrolls 35 pixels towards the near edges. The scroll, or
  // (0, 0) when it did not scroll.
  wxPoint EdgeScrollDuringDrag(const wxPoint& client, CCorvanRect* dragFrame);

  // ---- what the dragged rectangles see of the view ----
  bool RectPageLayout(int page, CorvanEdges* out) override;
  bool RectUserToDoc(int page, const KVORect& rect, CorvanEdges* out) override;
  CorvanEdges RectDocToClient(const CorvanEdges& doc) override;
  std::vector<int> RectVisiblePages() override { return visible_; }
  int RectCurrentPage() override { return currentPage_; }
  int RectPageCount() override;
  // The marks over the pages while the window is shown; releasing shows them on the overlay
  // (no page is drawn again).
  ViewMarkList* GetViewDC() override;
  void ReleaseViewDC() override;
  void RectInvalidate(const CorvanEdges& client) override;
  KVODoc* RectDocument() override;
  IPDoc* RectPDDoc() override { return Doc(); }
  int RectChoosePageRange(int kind, int* count, int* visible, int* ignoreBorders) override;
  void RectGoToPage(int page) override { GoToPageIndex(page, true); }
  void RectCentreOn(const CorvanEdges& doc) override {
    CentreOnDocRectExactly(wxRect(wxPoint(doc.left, doc.top), wxPoint(doc.right - 1, doc.bottom - 1)));
  }
  int RectMouseMode() override { return mouseMode_; }
  bool RectDocToUser(int page, const CorvanEdges& doc, KVORect* out) override;
  int RectLinkViewKind() override;
  bool RectVisibleUserArea(KVOPoint* topLeft, KVORect* visible, float* zoom) override;
  int RectExportBox(int kind, const KVORect& rect, int number, int pageCount) override;
  void RectWarning(const std::string& text) override;

  // ---- the box tools (modes 3 to 7) ----
  // A press: on a corner of the attached box a resize, on a box a move (the box attached),
  // elsewhere a new box's drag.
  void BoxButtonDown(const wxPoint& doc);
  // A move with the button down: the attached box moves or its corner follows.
  void DragBoxRect(const wxPoint& doc);
  // The box or link of the mode's kind (any kind for modes without one) under a scroll-area
  // point, with its scroll-area rectangle; null when none.
  KVOAnnotItem* GetBoxItemAtPoint(const wxPoint& doc, int mode, wxRect* out);
  // A box of the mode's kind for the range from two scroll-area corners: written to the
  // document, put in front of its items and attached to the box rectangle; null when none
  // was made (the engine's error is then the calling thread's).
  KVOAnnotItem* CreateBoxItem(int mode, const KVORange* range, const wxPoint& start, const wxPoint& end, int flag);
  // The link editor's OK: the box rectangle reset, an edited item replaced, and a new item of
  // the mode (6 a link of linkKind 2 to 5, else a box) made over pages first..last from two
  // scroll-area points of the first page; the page's links refreshed and the document marked
  // modified. The item, or null with the engine's error.
  KVOAnnotItem* MakeEditedLink(KVOAnnotItem* replaced, int mode, int linkKind, int first, int last,
                               const wxPoint& start, const wxPoint& end);
  // The document's page count (0 without one).
  int GetPageCount() const;
  // A box or link item deleted: its annotation from its page, the item from the lists, freed.
  void DeleteBoxItem(KVOAnnotItem* item);
  // A rectangle's tracked corners from two points.
  void SetBoxCorners(const wxPoint& start, const wxPoint& end, CCorvanRect* rect);
  // The snapshot box of the current page from two scroll-area points.
  void FinishSnapshot(const wxPoint& start, const wxPoint& end);

  // ---- the article tool (mode 2) ----
  // The bead under a scroll-area point, with its scroll-area rectangle; null when none.
  IPDict* GetBeadAtPoint(const wxPoint& doc, wxRect* out);
  // The dragged bead made on the current page (from two scroll-area corners): 0, or the error.
  int FinishArticleBead(const wxPoint& start, const wxPoint& end);
  // Continuing a thread ends (the attached bead let go): true when it did.
  bool EndThreadMode();
  // The attached bead's thread properties, edited; the document marked when changed.
  void EditArticleProperties();
  // The attached bead deleted (the thread with its only bead); the document marked.
  void DeleteArticleBead();
  CArticleRect& GetArticleRect() { return articleRect_; }
  // The link editor's OK: the box rectangle counts as changed.
  void MarkBoxRectChanged() { boxRect_.MarkChanged(); }

  // ---- command state ----
  // The update handlers' question for a command: enabled or not (set on the update object); the
  // Undo item's text becomes "&Undo" and the next step's label.
  bool GetCommandState(wxUpdateUIEvent& update);
  bool CanCopy();
  bool CanModifySelectedObjects();
  bool CanBringForward();
  bool CanSendBackward();
  bool CanDistribute();
  // *count (when given) gets the number of selected objects.
  bool CanAlign(int* count);
  // A form-field tool mode (24 to 30) and the annotation manager's current annotation is a
  // widget.
  bool IsFieldSelected() const;
  // Cut, copy and paste go to the annotation manager (a note's text has the keyboard focus).
  bool IsAnnotClipboardTarget() const;
  // In a form-field tool mode the annotation becomes the manager's current one.
  void SelectFieldAnnotation(CAnnot* annot);
  // The annotation manager opens the note that shows the annotation object (a shown note) for
  // editing; false when there is none.
  bool ActivateNoteByObject(IPDict* object);
  // The annotation being edited is a stamp shown on its page: its place among the built-in
  // stamps (menu 4464's, item id - 4600); -1 otherwise, with *userIndex its place in the user
  // stamp list or -1.
  int GetSelectedStampIndex(int* userIndex);
  // The manager's current annotation open for editing is deselected and closed, the live
  // form-field controls disabled and the focus given back to the view.
  void CloseNoteEditing();
  // The annotation objects of a page (notes and shown widgets) for the annotation manager.
  void CreatePageAnnotations(int page, IPPage* pdfPage);
  // Selects the view-side annotation of a PDF object (the annotation pane's choice); false when
  // its page is not in view yet: it is selected once its page is drawn.
  bool SelectAnnotByObject(IPDict* object);
  // The annotation objects: all dropped (ResetAnnotations, FreeAnnotations: also the pending
  // choice), or those of one page.
  void ResetAnnotations();
  void ReleasePageAnnotations(int page);
  void FreeAnnotations();
  // The pages of a new visible list that leave the view (held now, not in the list) and that
  // enter it (in the list, not held now).
  std::vector<int> PagesLeavingView(const std::vector<int>& list) const;
  std::vector<int> PagesEnteringView(const std::vector<int>& list) const;
  CAnnotMaster* GetAnnotMaster() { return annotMaster_.get(); }
  // ---- annotations (ViewAnnots.cpp) ----
  // The comment and form-field tools and the notes under the pointer: the press, the release
  // and the drag go to the annotation manager; true when it took them.
  bool AnnotButtonDown(const wxPoint& p);
  bool AnnotButtonUp(const wxPoint& p);
  bool AnnotMouseMove(int flags, const wxPoint& p);
  // The annotations of the drawn pages over them (sticky-note icons, the selection's frame).
  void DrawAnnotations(wxDC& dc, const std::vector<int>& pages);
  // The comments pane's edits: the annotation's contents (a note on the screen saves them
  // through its record), its properties dialog, and deleting annotations as one undo step.
  // The text goes to the annotation manager's current note when useCurrent is set and there is
  // one, else to the note showing the annotation (off screen, its dictionary takes it).
  bool SetNoteText(const std::u16string& text, IPDict* annot, bool useCurrent);
  // The properties of the note showing the annotation (null: the current note); false when no
  // note shows it.
  bool EditSelectedNoteColour(IPDict* annot);
  // The note (kind 1) on the screen that shows the annotation, or null.
  CAnnotNote* FindNote(IPDict* annot) const;
  // ---- text highlights (ViewHighlights.cpp; the text editor with a caret) ----
  // A highlight annotation over the selected text (the word at the caret without a
  // selection), one quad per line, in the manager's highlight colour and opacity, its text
  // the selected text; one undo step "add highlight". Without a user name the user-name
  // dialog is shown instead; a selection with no quads on the current page is told ("Cannot
  // create text highlight").
  void AddHighlight();
  // Whether a highlight of the current page holds the centre of a selected character;
  // *shown (when given) is set to 1 when such a highlight has its popup closed.
  bool SelectionHasHighlights(int* shown);
  // Those highlights (a new array the caller frees, count in *count), or null.
  CAnnotNote** GetSelectionHighlights(int* count);
  // Deletes each of them (one undo step each), opens their popups, or shows their properties.
  void RemoveHighlight();
  void EditHighlightColour();
  void EditHighlightProperties();
  bool DeleteAnnotations(const std::vector<IPDict*>& annots);
  // Page objects copied by the object tool are there to paste.
  bool HasPasteableObjects();
  // The object tool's selection accepts attributes (it is made of images).
  bool CanCarryAttributes() const;
  // The attribute definitions of the application's configuration: the "Attributes" section
  // of the product description "product.xml" in the engine's resource folder, read once;
  // null when the file or the section is missing. Owned by the program.
  static ezxml* GetAttributeDefinitions();
  // The image properties dialog can show the selection: the object tool, a selection that
  // accepts attributes and holds an image.
  bool CanShowImageProperties() const;
  // The first selected image's properties, shown modally.
  void ShowImageProperties();
  // The tag (name and fit mode) of the first selected image (ShowImageAttributesDialog).
  void ShowImageAttributes();
  // The image attributes dialog (ImageAttributesDialog) over the image object, modal; the view
  // is redrawn after OK.
  void ShowImageAttributesDialog(IPVis* image);
  // Takes the replacement tag off an image that has a name: every key of the document's image
  // attribute set and the picture keys; the document is marked modified.
  void RemoveImageAttributes(IPVis* image);
  // An image file placed on a page (see InsertImage).
  struct InsertImageRequest {
    std::string path;       // the image file
    IPVis* anchor = nullptr;  // the object the image replaces or is placed at, or null
    bool replace = false;   // the image takes the anchor's place
    int page = -1;          // 0-based target page (-1: the current page)
    bool cropToImage = false;  // the page is cropped to the new image
    IPVis* result = nullptr;   // out: the new image object
  };
  // Places the image: on the anchor's place, else fitted into the visible part of the page
  // (the crop box when the page is not the current one or not drawn yet). On the current page
  // the new object is selected in object-select mode. 0; after a failure the message asks OK
  // (0) or Cancel (31).
  int InsertImage(InsertImageRequest& request);
  // The edit-image commands apply: a current page, modify permission, the object tool with a
  // selection that holds images.
  bool CanEditImages();
  // The selected images of the current page written to files that another program edits: the
  // desktop's opener for them, or (openWith) a program the user chooses. The files are watched
  // (ReloadEditedImages).
  void EditImagesExternally(bool openWith);
  // The current page's images edited outside: a file changed since last seen is offered for
  // reloading (No stops the check); Yes puts its picture in place of the image (a picture of
  // other dimensions is inserted in its place), selected. Called from idle processing.
  void ReloadEditedImages();
  // Before a save: the pending image redactions of the loaded pages burnt into their images
  // (the redaction boxes then leave the pages); a failure is told and the save goes on.
  void BurnInImageRedactions();
  // The current page, when it is read already (nothing is loaded for the question), holds a
  // watermark.
  bool HasWatermark();
  // The paragraph alignment the format bar shows, as its letter code: with selected objects
  // their common "TextAlign" on the current page (0 when absent or differing); else that of the
  // given text selection, or of the word at (line, index) (-1 when there is no such word).
  int GetTextAlignment(IPTLSelection* selection, tline* line, int index);

  // Whether the document grants every permission bit (P with the frame's work mode).
  bool CheckPermission(int32_t bits);
  // Whether comments may be added (the work mode and the document's change level).
  bool CanAddComments();
  // Undo groups of the dialogs on the engine selection: a named step opened with the mouse
  // mode as its tool, closed, or undone and dropped (a cancelled dialog's previews).
  int BeginUndoGroup(const char16_t* name);
  int EndUndoGroup();
  void RollbackUndoGroup();
  // The document check before a save (errors only: overset text) and for the problem report.
  // A save with problems asks whether to view them; viewing them shows the results window and
  // stops the save (false). A document the user may not change is saved unchecked.
  bool FlightCheckBeforeSave(IPDoc* doc);
  bool FlightCheckForReport(IPDoc* doc, const void* target, int option);
  bool FlightCheck(IPDoc* doc, bool errorsOnly, const void* target, int option, const std::string& title);
  // The text analysis before a page is edited: full analyses the page whole, else its text is
  // opened for editing. When the user may change the page and text of its boxes is hidden by a
  // clip, the clipped-text question decides (the answer kept while the program runs): the
  // clips are removed in one undo step, or the boxes are marked to keep them; found is then 1.
  // 0 or the engine's error (39 leaves the page unanalysed for another attempt).
  int AnalysePage(KVOPage* page, int* found, bool full);
  // The frame reads the user-defined stamps again.
  void ReloadUserStamps();
  // The frame's bookmarks pane is emptied and filled again from the document.
  void ReloadBookmarks(CCorvanTaviDoc* document);
  // Undo steps of form widgets (added, changed) and of comments on the current page (added
  // with their annotation dictionary, changed), each with its rectangle as the area to
  // repaint; 0 or the engine's error.
  int RecordFieldUndo(IPAcroForm* widget, const char* label);
  int RecordFieldChangeUndo(IPAcroForm* widget, const char* label);
  int RecordNoteUndo(AnnotItem* note, void* annotation, const char* label);
  int RecordNoteChangeUndo(AnnotItem* note, const char* label);
  // Downloads an https address (the program's name and major version appended as a query)
  // into target: an archive is unpacked beside it instead. 0, or the error (also recorded as
  // the thread's engine error): 1 "URL too long" for 512 characters or more.
  // The download runs under a download dialog (progress, Stop); a stopped or failed download
  // leaves no file (31 when stopped).
  int DownloadFile(const char* target, const char* url, const char* caption);
  // The view's progress record (a total of 100), made on first request and reset on every
  // request: its messages go to the status bar, its percentages to the running download or
  // processing dialog, and it is cancelled by their Stop or by an Escape waiting for the view
  // (taken from the queue, so that it stops this operation only).
  ProgBar* GetProgress();

  // ---- tools ----
  // The object tool (modes 12 and 13; it holds the object selection in every mode), the text
  // editor of modes 10 and 11, and the crop tool of mode 8: made when a document is loaded,
  // freed when it is closed. Drawing tools (modes 16 to 19) live from press to release.
  TaviSelectObj* GetObjectTool() const { return objectTool_.get(); }
  // The two ordering modes of the object tool: image naming (each image the user picks gets
  // the next name of the prefix and the replace mode, 1 crop to fit or 2 fit inside) and field
  // ordering (each text field clicked gets the next tab number). Starting one selects the
  // object tool; selecting a mouse tool ends both. Without an object tool nothing happens and
  // the queries answer false.
  void StartImageTagOrdering(const std::string& name, int mode);
  // Ends the image naming (the object tool's selection dropped); nothing when off.
  void EndImageOrder();
  void ShowImageOrder(bool on, bool redraw);
  bool IsImageOrderShown() const;
  void StartFieldOrdering();
  void ShowFieldOrder(bool on, bool redraw);
  // Ends the field tab-order display (the object tool's selection dropped); nothing when off.
  void EndFieldOrder();
  bool IsFieldOrderShown() const;
  // The object tool when text blocks are selected in object mode (the text editor it formats
  // them with made first), else null: the format bar's changes then go to the text editor.
  TaviSelectObj* TextBlockTool();
  TextEditor* GetTextEditor() const { return textEditor_.get(); }
  // The idle processing's caret blink: while a text box is edited the caret is shown and
  // hidden in turn, at most every 0.25 s; without one it is marked hidden. The profile value
  // "Settings", "CaretBlink" 0 holds the caret shown (screen comparisons need it still).
  void BlinkCaret();
  // Types one character into the open text (with edit permission), logged and repainted; a
  // character that could not be typed, or has no glyph, is named in the status bar.
  void InsertChar(uint32_t code);
  CropBoxTracker* GetCropTool() const { return cropTool_.get(); }
  // Mode 21: the file (an image, or page sourcePage of a PDF, 0-based) the next band places;
  // switches to mode 21. False without a document or with an empty path.
  bool StartPlacement(const std::string& path, int sourcePage = 0);
  PlacementTracker* GetPlacementTool() const { return placeTool_.get(); }
  // Mode 21 entered without a file: asks for one (back to the hand mode without one).
  void ChoosePlacementFile();
  // Stored signatures: Create Signature (the dialog with objects selected, else a file), from a
  // picture or PDF file, from the selected objects; each asks for the name.
  void CreateSignature();
  void SignatureFromFile();
  void SignatureFromSelection();
  // The picture on a one-page PDF at pdfPath; false after the "Unable to define signature" box.
  static bool MakeImageDocument(const char* pdfPath, const char* imagePath);
  bool HasActiveTextBox() const;
  // Copy (57634), cut (57635), paste (57637), paste as plain text (4723) and select all (3203)
  // of the open text box; false when no text box is open (the command is someone else's).
  bool TextClipboardCommand(int id);
  // The view's commands on the frame's route: the edited text's clipboard commands.
  bool OnCmdMsg(int id, int code, int extra, wxUpdateUIEvent* state) override;
  const char* CommandTargetName() const override { return "view"; }
  // Mode 23 with nothing picked up yet.
  bool IsPipetteWaiting() const;
  // Whether a tool works on the page (the object tool's selection, the edited text): such a
  // page stays loaded when it leaves the view.
  bool IsPageHeldByTools(int page) const;
  // Whether the view works with the page: the current page, a page on the screen, or one a
  // tool holds. Such a page keeps its edit-layer record when a long operation is done with it.
  bool HoldsPage(int page) const;
  // Frees the tools (and the text editor when asked).
  bool FreeTools(bool deleteEditor);
  bool EndTextEditing();
  // The way into text editing from outside (a field, a problem's text box, a found text): the
  // text tool is chosen and the editor takes the selection's chain with the selection (caret
  // at its end); with select the zoom makes the text readable and the selection is centred.
  // 1 when editing began on it, else 0.
  int EnterTextEdit(IPTLSelection* selection, bool select);
  // Undoes the last page edit (the Undo command); false when nothing was undone.
  bool Undo();
  // Select All: every object of the current page in the object tool (mode 12); false when
  // nothing was selected. The editor's text is not selected as a whole yet.
  bool SelectAll();
  // The edit commands for whichever tool holds the selection: the object tool's selected
  // objects (in the object and drawing tools), else the edited text. Cut deletes only what was
  // copied. Paste gives the edited text the clipboard's text, else pastes page objects of this
  // program (the object tool then chosen).
  void Cut();
  void Copy();
  void Paste();
  // The clipboard left with only this process's mark; the copied-objects file deleted and the
  // object tool's copy dropped.
  void ClearOwnClipboard();
  // Deletes the selected objects as one undo step ("Delete"), else the edited text's selection
  // in text-edit mode ("delete"); false when nothing was selected.
  bool DeleteSelection();
  // Whether objects are selected (the keyboard context 1003).
  bool HasObjectSelection() const;
  // Attributes of the selected objects: the fill or line colour (one undo step "object
  // attributes"), the line width (step "change line width"). False when nothing selected took
  // it; the engine's error is then the calling thread's.
  // The crop tool's box edited in the margins dialog (the dialog crops the pages), then the
  // hand tool.
  void EditCropMargins();
  // The crop tool's key for a key code (0 for keys it does not take), and the box's log line.
  static int cropKey(int wxKey);
  void LogCropBox();
  // Pages first..last were cropped: their layout, the log line and the modified mark.
  void PagesCropped(int first, int last);
  // The crop-pages dialog for the document, modal: its remove-crop kind (each page's crop box
  // back to its media box) or its automatic kind (each page cropped to what it paints).
  void RemoveCrop();
  void AutoCrop();
  // Crops the listed pages (0-based) as one undo step (see taviCropPages) after the crop
  // tool's box and the object selection are let go, naming each page in the status bar; a
  // failure is shown ("Unable To Crop Page/s") and the pages cropped before it stay. True when
  // a page was cropped. Nothing without the crop tool.
  // With margins (left, bottom, right, top points as shown) each page is cropped to its own
  // media box made smaller by them (taviCropPagesToMargins) instead.
  bool CropPages(const std::vector<int32_t>& pages, const KVORect* box, bool withMedia, bool automatic,
                 const float* margins = nullptr);
  // The colours and line width the colour commands start from: the selected objects' (state
  // -2 where they differ, -1 where there is none), else the edited text selection's, else the
  // frame's drawing state (state -1 for a colour without space; strokeFlag then 0 when the
  // stroke has none). States start as -3 (one colour). Always true.
  bool GetCurrentColours(IPColour* fill, IPColour* stroke, int32_t* fillState, int32_t* strokeState, float* width,
                         int* strokeFlag);
  // ---- object operations (ViewObjects.cpp) ----
  // Each hands the work to the object tool, whose engine operation on the selection's page
  // records its own undo step (the names in the tool's header) and repaints the area before and
  // after; the view then marks the document modified and logs the edit. False when nothing was
  // done (no object tool, no selection, refused, or the engine's error, shown where the
  // operation names a message).
  // Colours and line width: the selected objects (the tool's "object attributes"), else the
  // edited text's selection in text-edit mode ("change colour", "stroke colour"); option is
  // handed to the text editor. Remove: no fill or no line.
  bool SetFillColour(const IPColour& colour, bool option);
  bool SetStrokeColour(const IPColour& colour, bool option);
  bool RemoveFill();
  bool RemoveStroke();
  bool SetLineWidth(float width);
  // The selected objects of the current page turned by the angle (degrees, positive
  // anticlockwise) or skewed about the centre of their bounding box, as the undo step "rotate"
  // ("skew"); scaled by the factors about that centre, as the step "scale"; moved by an offset
  // in page units. Scaling and moving refresh the transform panel when it is shown. Nothing
  // without a selection (false).
  bool RotateSelection(double degrees);
  bool SkewSelection(double degrees);
  bool ScaleSelection(double sx, double sy);
  bool MoveSelectionBy(float dx, float dy);
  // The frame's transform panel reads the selection again (when it is shown).
  void RefreshTransformDialog();
  // Hidden (whole view repainted; no edit right needed) and every hidden object of the current
  // page shown again.
  bool HideSelectedObjects();
  bool ShowAllObjects();
  // One select group of the selection (the group then selected; properties pane refreshed), or
  // its select groups dissolved. A wait cursor meanwhile.
  bool GroupSelection();
  bool UngroupSelection();
  // Onto an optional-content layer (null: none).
  bool SetSelectionLayer(IPDict* layer);
  bool BringForward();
  bool SendBackward();
  bool SendToBack();
  bool BringToFront();
  // Aligned by letter code ('L', 'C', 'R', 'T', 'M', 'B'; one object: to the page), spread
  // evenly (1 across, 2 down).
  bool AlignSelection(int kind);
  bool DistributeSelection(int kind);
  bool SetSelectionOpacity(float value);
  // Arrow heads (-1 keeps a side, 0 none, 1 to 10); the whole view repainted.
  bool SetLineArrows(int start, int end);
  // The dash of the selected stroked paths (count 0 removes it).
  bool SetLineDash(const int32_t* dash, int count);
  // A border of the state's line width and stroke colour round every selected object; toggled
  // (removed when every selected object is bordered, else set); removed.
  bool SetBorder(const IPGState* state);
  bool ToggleBorder(const IPGState* state);
  bool RemoveBorder();
  // Locks the selected objects (owner rights or a document that allows locking, else the user
  // is told; a failure shows "Error locking selection"): one step "Lock Selection". The text
  // editor lets its box go and the format bar follows the selection.
  bool LockSelection();
  // Every locked object of the current page unlocked ("Unlock All"; the same rule).
  bool UnlockAll();
  // Clipping masks: made from the path drawn last, released, one object added, the selected
  // objects taken out ("Unable to ... clipping mask, " and the engine's text on failure).
  bool MakeClipMask();
  bool ReleaseClipMask();
  bool AddToClipMask();
  bool RemoveFromClipMask();
  // Backgrounds: in text-edit mode behind the edited text box ("add Background"), else behind
  // the selected objects (white 1, black 0). Removal: the text box's, else the selected
  // objects' ("Unable to remove border"); 1 when one was removed.
  bool AddBackground(int white);
  int RemoveBackground();
  // The background colour the selected objects share (false when none or they differ);
  // *textBoxes (when given): the selection holds text blocks or bordered ones.
  bool GetSelectionBackground(IPColour* out, bool* textBoxes);
  // The background colour of the edited text box; false without one.
  bool GetTextBoxBackground(IPColour* out);
  // The border queries of the border buttons: every selected object bordered; none is; the
  // common border width (-1 when none or mixed).
  bool SelectionIsAllBorders() const;
  bool SelectionHasNoBorders() const;
  float GetSelectionBorderWidth() const;
  // The arrow styles of the selected paths: the first path's, each -1 where another differs;
  // 0 and 0 without paths or beyond 1,000 objects.
  void GetLineArrows(int* start, int* end);
  // The first object of the tool's selection (null when none is active).
  IPVis* GetFirstSelectedObject() const;
  // The frame's object panes follow the selection (the transform panel, the size panes).
  void UpdatePropertiesPane();
  // The rotation tool's centre marker: hidden and shown again (each acts only in the other
  // state, with objects selected and a marker placed), or marked as not shown without drawing.
  void HideRotationCentre();
  void ShowRotationCentre();
  void ForgetRotationCentre();
  bool IsRotationCentreShown() const { return !rotationCentreHidden_; }
  // The frame's text format bar follows the selected text blocks (or the edited text).
  void UpdateTextToolBarFromSelection();

  // ---- field and image tips (ViewText.cpp) ----
  // At idle time: the text field or named image under the resting pointer described in the
  // tip window (preference "Show Text Popups" on) or the status bar; the tip goes when the
  // pointer leaves what it describes. Nothing while a button is held, the pointer is over
  // another window or outside the view.
  void UpdateHoverFeedback();
  // The field's entries at a client point: in the tip window (tooltip), else on the status line.
  void ShowFieldTip(IPDict* field, const wxPoint& client, bool tooltip);
  // A named image's attributes (the "ImageAttributes" set of the definitions) at a client point.
  void ShowImageTip(IPVis* image, IPDict* dict, const wxPoint& client, bool tooltip);
  void HideHoverTip();
  // A text box opened for editing while it overflowed already (the editor says when, once per
  // box): "There is too much text for this text box" beside its overset mark, in the tip window
  // or, with "Show Text Popups" off, on the status line. The tip goes when the pointer moves.
  void ShowOversetNotice(const wxPoint& client);

  // ---- formats of selected text objects (ViewText.cpp) ----
  // Each runs through the object tool as one undo step and does nothing without it: bold
  // toggled ("font weight"; with the edit right, or without the test for the Text form),
  // underline (strike false) or strike-through, superscript or subscript (toggled off where
  // on), the font ("font change"), the size ("font size"; nothing when the common size,
  // rounded to one decimal, is already it), the paragraphs' "TextAlign" and leading. True when
  // the change applied.
  bool ToggleObjectBold();
  bool ToggleObjectBoldText();
  bool SetObjectDecoration(bool strike);
  bool ToggleObjectSuperscript(bool superscript);
  bool SetObjectFont(IPFont* font);
  bool SetObjectFontSize(float size);
  bool SetObjectTextAlign(const char* value);
  bool SetObjectLeading(const std::string& leading);
  // Object select with a selection that accepts attributes.
  bool CanSetFieldAttributes() const;
  // The current page, if already loaded (none is loaded for the question), has form fields.
  bool CurrentPageHasFormFields();
  // The view scrolls the selected objects' box to its centre.
  void CentreOnSelection();
  // The selection's bounding quad in display orientation; false without one.
  bool GetSelectionQuad(KVOQuad* out);
  // The frame's size panes, and its text spacing dialog when shown, follow the view.
  void UpdateSizePanes();
  void RefreshTextSpacingDialog();
  // A quad of the current page as "Left:%.2f Bottom:%.2f Width:%.2f, Height:%.2f %s" in the
  // ruler units: left and distance from the crop box's top, width and height of its edges.
  void FormatObjectPosition(std::string* out, const KVOQuad& quad);
  // The document's open view: page, view kind, zoom (kind 2 only) and page mode; 0, 0, 1, 0
  // without an open action.
  void GetDocumentOpenView(int32_t* page, int32_t* kind, float* zoom, int32_t* pageMode);
  // A form-field tool mode with annotations selected in the annotation manager.
  bool IsFieldModeWithSelection() const;
  // The live form-field controls of the widget annotations enabled or disabled.
  void EnableFormFieldControls(bool enable);
  // The portfolio entry opened, the mouse mode chosen again afterwards.
  void OpenPortfolioItem(int index);
  // Portfolio edits (ViewPortfolio.cpp). Deletes the members at the ascending indexes; the
  // view then shows the member that took the shown one's place (none when none is left).
  void DeletePortfolioDocs(const int* indexes, int count);
  // Adds the files to the shown document's portfolio (nothing when it is none); the pane
  // reloads.
  void AddPortfolioFiles(const std::vector<std::string>& paths);
  // Moves member `from` next to member `to` (before it when `before` is set); the pane's record
  // follows only when the member moved. 0 or the engine's error.
  int ReorderPortfolio(IPDoc* portfolio, int from, int to, int before);
  // A new portfolio of the files, through the create-portfolio dialog.
  void CreatePortfolio(const std::vector<std::string>& items, int option);
  // Writes the portfolio's marked members (save flags) out as files: one to a chosen name,
  // several into a chosen folder under their member names.
  void ExtractPortfolioDocs(IPDoc* portfolio);
  // The document's user restrictions ask for uniform scaling only ("PreserveAspectRatio").
  bool IsUniformScaleOnly() const;
  // Duplicates the selected objects of the current page on that page (above every object);
  // the copies become the selection. An undo record goes into the step the caller has open.
  // False when nothing was copied (the engine's error is then the calling thread's).
  bool PasteObjectsAtCursor();

  // An annotation of the document changed (made, edited or deleted): the comments pane follows.
  void RefreshAnnotationPane(IPDict* annot);

  // ---- rulers ----
  // The ruler state of the text being edited (1), else a cleared state (0). The editor's texts
  // are single runs: they report a text box without indents.
  int GetRulerState(RulerState* out);
  // Indents moved on the ruler (which: 1 left, 0 first line, 2 right); false when the edited
  // text cannot take them.
  bool SetRulerState(const RulerState& state, int which);
  // The text box's insets from the page box (page -1: the current page) in twips: left, top,
  // right, bottom; all 0 unless a text box is edited.
  RulerInsets GetTextBoxOffsets(int page);
  // The tab stops at the caret (its paragraph style's "Tabs"), or with a text selection those
  // all its paragraphs share (cached until a tab changes; fromSelection then true). Null
  // without an edited text box or stops. The array is the document's.
  IPArray* GetParagraphFormat(bool* fromSelection);
  void ClearTabCache();
  // A stop of the type letter ('L', 'C', 'R', 'D', 'S') at the position (points from the text
  // box's left edge) in the selected paragraphs, else the caret's (a stop already there only
  // takes the type); one undo step, the chain laid out again. The caret paragraph's stop, or
  // null when none was made.
  IPDict* AddTab(int type, float position);
  // Moves the stop to the position and, unless -1 (leader 0xffff), gives it the type and
  // leader, in the selected paragraphs or the caret's; one undo step "Modify Tab".
  void ModifyTab(float position, IPDict* tab, int type, uint16_t leader);
  // Removes the stop from the selected paragraphs or the caret's; one undo step.
  void RemoveTab(IPDict* tab);
  // The start, end and first-line indents (twips) as the paragraph's "StartIndent",
  // "EndIndent" and "TextIndent" (points) in one undo step "margin"; false without a document
  // or edited text.
  bool SetIndents(const RulerInsets& values, int option);
  // The selection's letter spacing in the undo group "Letter Spacing".
  void SetLetterSpacing(float value);
  // The text boxes commands work on: the edited one (a new array of one), else in object mode
  // the selected ones (ipSelectGetGalleys); null for none (count untouched). Caller frees.
  galley** getSelectedTextBlocks(int32_t* count);
  // The tag of a text block: the galley of the caret line while editing text, else the first
  // galley of the selected text objects, in the attributes dialog (EditGalleyAttributes); false
  // when there is none.
  bool EditTextBlockAttributes();
  // The galley's "GalleyAttributes" in the attributes dialog; its page marked modified on OK.
  void EditGalleyAttributes(galley* gal);
  // Repaints the text box's page rectangle grown by 10 points and 10 pixels.
  void InvalidateTextBlock(galley* gal);
  // The vertical alignment letter of those text boxes in the undo group "Text Box Alignment",
  // laid out again with the overset remedy off meanwhile.
  void SetTextBlockAlignment(int alignment);
  // Shows each run of not yet reported font problems of one code in a "Font Problems" message
  // (numbered font names) and marks them reported.
  void ReportFontProblems(wxWindow* window, IPFontProblem* problems);
  static std::string FormatFontProblems(int code, const std::string& list);

  // ---- page guides dragged out of the rulers (while the frame's guide dragging is on) ----
  // A rectangle (client pixels) shown as reversible feedback: its outline and a black hatched
  // inside on the tools' overlay, where a second call with the same rectangle takes it away
  // again (the toolkit's 2D layer has no inverting mix mode). Nothing without a DC or a
  // document; false then.
  bool DrawXorRect(wxDC* dc, const wxRect& rect);
  bool EraseXorRect(wxDC* dc, const wxRect& rect) { return DrawXorRect(dc, rect); }
  // The guide line being dragged, onto the tools' overlay (nothing when none is).
  void DrawHGuideLine(wxDC& dc);
  void DrawVGuideLine(wxDC& dc);
  // The line follows the cursor; the status bar gives its distances to the crop box's edges.
  void TrackHGuide();
  void TrackVGuide();
  // A guide on the page under the line (else the current page), guides then shown; the
  // document is modified.
  void DropHGuide();
  void DropVGuide();

  // ---- found text (the find dialogs) ----
  // Marks the found text (page-space quads on a 0-based page) with a translucent highlight,
  // scrolls it into view when it is not wholly visible (the zoom stays) and repaints; an
  // empty list removes the mark.
  void ShowFoundText(int page, const std::vector<KVOQuad>& quads);
  // The frame's font replacement shown with the text selection's common font (none without
  // one) as the font to replace.
  void ShowFindFontForSelection();

  // ---- document ----
  // A document was loaded: page state reset, tools made, the page (0-based; -1 the first page
  // from the origin) shown and the first mode chosen (mode: one asked for, 0 none).
  // Once the frame has placed the view: files dropped on it are taken (HandleDroppedFiles),
  // an open document's scroll area measured.
  void OnInitialUpdate();
  void OnDocumentLoaded(int page = -1, int mode = 0);
  // The document is closed or saved: tools freed, layout forgotten, no current page, origin,
  // zoom 1.
  void ResetForNewDocument();
  // Files handed to the view as if dropped on it (several files named on the command line):
  // mostly pictures without a document make a new document of them; a translation file goes
  // to the online service's import; a single PDF opens, or with a document open the single-file
  // choice (open, insert, compare) is shown; several files get the several-files choice (join,
  // compare). Placing pictures on an open page is not built: such drops are only logged.
  void HandleDroppedFiles(const std::vector<std::string>& names);
  // Files dropped on the view from the desktop (names over 260 bytes left out): handled as
  // above; false when none was taken.
  bool OnDropFiles(const std::vector<std::string>& names);
  // A new document with one 594 x 828 point page per picture, shown at actual size, then
  // fitted.
  void AddPicturesAsNewDocument(const std::vector<std::string>& pictures);
  // The open document compared side by side with the file (its path at most 511 bytes, else
  // the error is shown).
  void CompareWithFile(const std::string& path);
  // The choice last made for a PDF dropped on this view (DropFileDialog; 0 none yet).
  int GetDropChoice() const { return dropChoice_; }
  void SetDropChoice(int choice) { dropChoice_ = choice; }

  // ---- layout and coordinates ----
  // The displayed page box (crop box turned by the page's rotation), points; false and zeros
  // when the page cannot be loaded.
  bool GetPageBox(int page, KVORect* out);
  // The page's rectangle in scroll-area pixels; empty without a document.
  wxRect GetPageLayoutRect(int page);
  int GetWidestPageWidth();
  int GetPageAtPoint(const wxPoint& doc);
  void ClearLayoutTable();
  void FreePageScrollRects();
  // A page's size or rotation changed: the layout and the scroll sizes are made again.
  void PageGeometryChanged();
  // Before the page sequence changes: the selection, the edited text box, link areas and the
  // held page records are let go.
  void LetPagesGo();
  // After it changed and the application document was built again: the mouse mode that was
  // on, layout, page show (0-based, brought into range and loaded anew), panes, status text and
  // the modified mark.
  void PagesRebuilt(int show, int mode);
  // Client pixels <-> scroll-area pixels (the scroll position added or taken off); client
  // pixels -> screen.
  wxPoint ClientToDocPoint(const wxPoint& p) const;
  wxPoint DocToClientPoint(const wxPoint& p) const;
  wxRect ClientToDocRect(const wxRect& r) const;
  wxRect DocToClientRect(const wxRect& r) const;
  wxPoint ViewToScreenPoint(const wxPoint& p) const;
  // Scroll area -> displayed page box units of the page (extrapolated outside it); the page,
  // or -1 without a document. DocPointToPDF: on the page under the point.
  int DocPointToPDFOnPage(int page, const wxPoint& doc, KVOPoint* out);
  int DocPointToPDF(const wxPoint& doc, KVOPoint* out);
  void DocRectToPDFOnPage(int page, const wxRect& r, KVORect* out);
  // On the page under the rectangle's centre; false and zeros when there is none.
  bool DocRectToPDF(const wxRect& r, KVORect* out);
  // Displayed page box units -> scroll area (nothing when the page cannot be loaded);
  // PDFRectToDoc on the current page.
  void PDFRectToDocOnPage(int page, const KVORect& rect, wxRect* out);
  void PDFRectToDoc(const KVORect& rect, wxRect* out);
  // A point as a rectangle of no size (its left and top); a quad corner by corner, in its
  // order. Without a page: on the current page.
  void PDFPointToDocOnPage(int page, const KVOPoint& pt, wxPoint* out);
  void PDFPointToDoc(const KVOPoint& pt, wxPoint* out);
  void PDFQuadToDocOnPage(int page, const KVOQuad& q, wxPoint out[4]);
  void PDFQuadToDoc(const KVOQuad& q, wxPoint out[4]);
  // The displayed box's size in twentieths of a point (0, 0 when the page is not available).
  void GetPageSizeTwips(int out[2], int page);
  // Where the last drawing pass put the page's top-left (scroll area), 0, 0 when not drawn.
  void GetPageDrawOrigin(float* x, float* y, int page);
  int GetPageNearestCentre();
  // Repaints the whole view (tool feedback on the overlay goes with it).
  void InvalidateAll();

  // ---- watermarks (ViewWatermarks.cpp)
  // Document > Watermark > Add: the watermark dialog over this view, which places on Apply.
  void AddWatermark();
  // Document > Watermark > Remove: asked first, then every page's watermark goes (status text
  // "Processing...N / M"); the document is marked modified.
  void RemoveWatermarks();
  // Removes the page's (0-based) watermark, when it has one, repainting it when it is the
  // current page. 0 or the parse's error.
  int RemovePageWatermark(IPDoc* doc, int32_t page);
  // A watermark is placed by PlacePage (the request's watermark flag and settings record).

  // ---- pages in and out (ViewPages.cpp)
  // Each changes the engine document, builds its application document again, lays the pages
  // out anew, shows a sensible page, reloads the panes and marks the document modified; a
  // failure is shown ("Unable To ... Page/s" and the engine's text) once the document is whole
  // again, the pages done before it staying done. 0 or the engine's error.
  // Pages first..last (0-based; -1, -1 all) of the PDF file before or after page at.
  int InsertPages(IPDoc* doc, const char* path, int32_t at, bool after, int32_t first, int32_t last) override;
  // The insert dialog for the PDF file (its pages counted first; a file that does not open is
  // told), which inserts on OK.
  void InsertPagesFromFile(const std::string& path);
  // The replace dialog for the PDF file (told as above), which replaces a page on OK.
  void ReplacePagesFromFile(const std::string& path);
  // A page of the PDF file placed on the current page: a one-page file at once, else the page
  // asked for in the place dialog; a file that does not open: "Unable to place page".
  void PlacePageFromFile(const std::string& path);
  // A page of a PDF file to place on a page of the document.
  struct PlacementRequest {
    IPDoc* targetDoc = nullptr;
    std::string sourcePath;
    int sourcePage = 0;           // 0-based
    IPDoc* sourceDoc = nullptr;   // already open, or none
    int engineOption = 0;
    int placementKind = 0;        // 0: the placed objects are selected afterwards
    int placementMode = 2;        // the engine's placement kind (2 fitted to the page)
    int targetPage = 0;           // 0-based
    IPVis* placed = nullptr;      // out: the first placed object
    // In/out: the engine's placement record carried between repeated placements (a watermark
    // run: its source, kind, opacity, background flag and form), or none. With it the fields
    // above name only the target.
    PlacePageInfo* settings = nullptr;
    bool watermark = false;       // a marked copy of the source (one a page), unselected, no undo;
                                  // the run repaints the view once at its end
  };
  // Places the page on the target page: through the page's objects as one undo step when the
  // kind is not 0, the target is the current page or its objects are read already (kind 0: the
  // object tool selects what was placed), else written into the page's content as a form
  // without reading it. A watermark is placed
  // the same way, marked, neither selected nor recorded for undo. The document is marked
  // modified. False after a failure (told: "Unable To Insert Page/s into Document"; for a
  // watermark the error stays for the caller to tell).
  bool PlacePage(PlacementRequest& request);
  // PlacePage, then (kind 0) the object-select mode.
  bool PlacePageAndSelect(PlacementRequest& request);
  // Resizes count pages from firstPage (1-based) to width x height in the unit (the codes of
  // pageUnitsToPoints: 0 percent of each page ... 5 picas), scaling their contents with them or
  // keeping the contents centred, as one undo step "Resize Page/s" when undoable. More pages
  // than "Num Batch Pages" are done in batches, asked first (no undo then) and saved after each
  // batch under the next free part name ("-NN.pdf" beside the file, never over a file). 0, 31
  // when not confirmed, or the engine's error (told; the pages done before it stay done).
  int ResizePages(float width, IPDoc* doc, int unit, float height, int firstPage, int count, bool undoable,
                  bool scaleContent);
  // ---- extraction (ViewExtract.cpp)
  // Pages first..first+count-1 (0-based) of the active document into a new PDF file chosen in
  // a save dialog, or with filePerPage and more than one page into "NAME-NNN.pdf" files of a
  // chosen folder (files already there are named and replaced only when the user agrees); a
  // count of 0 writes the resource pages. The document stays unchanged; a single file written
  // opens in a new window.
  static void ExtractPages(int first, int count, bool filePerPage);
  // The current page into path (an empty path: a new temporary file's name is put there).
  // 0 or the engine's error.
  int ExtractCurrentPage(char path[512]);
  // The document split into files of pagesPerFile pages ("NAME-FFF-LLL.pdf" in a chosen folder,
  // the last file taking what is left) under a progress dialog with Stop; told at the end ("%d
  // new files created from split"). A number below 1 does nothing.
  void SplitDocument(int pagesPerFile);
  // The values of the document's form fields into an FDF or XML file chosen in a save dialog
  // (the filter index kept as "Extract Form Data Dialog"/"Extract Form Format").
  void ExtractFormData();
  // Values from an FDF file chosen in an open dialog (asked again while the file is missing)
  // into the document's fields; the view shows them and the hand tool is taken.
  void ImportFormData();
  // The object tool's selection as a new PDF file chosen in a save dialog (".pdf" added unless
  // the name ends so); the file opens in a new window.
  void ExtractSelection();
  // The selected images of the object tool to files (ExtractImages).
  void ExtractSelectedImages();
  // The images to picture files: a save dialog (the writer from its filter, kept as "Image
  // Dialog"/"Image Format") names one file, or the prefix of "PREFIX N" files for several.
  // A failed image is told and the others still written.
  void ExtractImages(IPVis* const* images, int count);
  // All text of the document turned into outlines and the document saved under a new name
  // chosen in a save dialog.
  void CreateTextOutlines();
  // View > Interactive Form Fields: the engine's show-widgets setting and the view's flag
  // flipped, the live controls of the form fields shown or hidden with it, the view redrawn.
  void ToggleShowWidgets();
  bool IsShowingWidgets() const { return showWidgets_; }
  // The engine document shown (null without one).
  IPDoc* Doc() const;
  // One new page of width x height points before or after page at; the view shows it unless
  // keepCurrent.
  int InsertBlankPages(IPDoc* doc, int32_t at, bool after, bool keepCurrent, float width, float height);
  // Moves pages first..first+number-1 before (or after) page destination; the page that was
  // current stays in view.
  int ReorderPages(IPDoc* doc, int32_t first, int32_t number, int32_t destination, bool after);
  // Moves the listed pages (0-based, in that order) one at a time through ReorderPages to the
  // page destination: the first before it (after it when moving towards the end), each next
  // one after the one moved before it. 0 or the first failure's error (the moves before it
  // stay done).
  int MoveThumbnails(const int32_t* pages, int32_t count, int32_t destination);
  // The document's resource pages: the pages of a PDF file (one that does not open: "Unable to
  // add resource page"), added under a wait cursor ("Error: unable to add resource page"), or
  // removed ("Error: unable to remove resource page"); the document is marked modified.
  void AddResourcePageFromFile(const std::string& path);
  void AddResourcePage(IPDoc* doc, const std::string& path);
  void RemoveResourcePage();
  // After pages or a placed object came in: the object's fonts (when given) join the document's
  // font list, and the frame's font lists are read again.
  static void AfterPagesInserted(IPPage* page, IPVis* object);
  // Deletes the 0-based pages (ascending; the last goes first). The page shown after: the one
  // that followed a deleted current page (the one before it when that was the second to last,
  // the new last page when it was the last), else the current page where it now lies.
  int DeletePages(const int32_t* pages, int32_t count) override;
  // Turns the pages: direction 0 a quarter anticlockwise, 1 clockwise, 2 a half turn.
  // Interactive (the rotate dialog): one undo step "Rotate Page" and the modified mark; printing
  // turns pages without them. False after a failure (shown).
  bool RotatePages(const int32_t* pages, int32_t count, int direction, bool interactive);
  // After an undo of page changes: the loaded application pages take the engine pages'
  // rotation (withBoxes: always set again).
  void SyncPageRotation(const int32_t* pages, int32_t count, bool withBoxes);
  // ---- printing (ViewPrint.cpp)
  // The print command: the print dialog (unless direct), then every page of the range through
  // the toolkit's print job. True when the job was printed whole; a refused, cancelled or
  // failed job gives false (a failure ends the job there, nothing of it printed).
  bool OnFilePrint(bool direct, const std::string& printer);
  // The print steps of a job, in the order the job calls them.
  bool OnPreparePrinting(TaviPrintInfo* info);
  void OnBeginPrinting(wxDC* dc, TaviPrintInfo* info);
  // Prepares a DC: on screen (no print info) for drawing in scroll-area coordinates; in a
  // print run a failed page stops the run.
  void OnPrepareDC(wxDC* dc, TaviPrintInfo* info);
  void OnPrint(wxDC* dc, TaviPrintInfo* info);
  void OnEndPrinting(wxDC* dc, TaviPrintInfo* info);
  // Prints page info->currentPage in stripes rendered through the document engine.
  void PrintPage(wxDC* dc, TaviPrintInfo* info);
  // Text recognition's view of the document.
  KVODoc* GetOcrDocument() override;
  int AskOcrTextLoss(bool first, int32_t page) override;
  int OpenOcrDocument(const char* path) override;
  void AttachOcrProgress(bool attach) override;
  void ShowOcrPage(int32_t number) override;
  // The progress dialog of a running long operation (set and cleared by its caller).
  COCRProgDialog* progressDialog = nullptr;
  // Link hit windows: those of a page (-1: all pages) dropped, their number returned; a page's
  // links read again after they changed (kept only while the page is in view).
  int DestroyHitWindows(int page);
  void RefreshPageLinks(int page);
  // After a replacement or a link change on the page: its links and text box items read again
  // and the view drawn again.
  void RefreshPage(int page);
  // Puts every hit window over its link again (after a zoom, a scroll or a new layout) and
  // clears the flag that they must move.
  void MoveHitWindows();
  // Scrolls a scroll-area rectangle to the window's centre: an axis already within half a
  // window of it stays (CentreOnDocRectExactly: only when the centres agree). True when it
  // scrolled.
  bool CentreOnDocRect(const wxRect& doc);
  bool CentreOnDocRectExactly(const wxRect& doc);
  // Scrolls by a size in pixels, each axis kept within the scroll area (and the comparison
  // view beside the view with it); true when a scroll by it is possible. Without doScroll only
  // asks.
  bool OnScrollBy(const wxSize& by, bool doScroll);
  // A window DC of the view prepared for scroll-area coordinates (the caller owns it).
  std::unique_ptr<wxClientDC> GetPreparedWindowDC();

  // ---- navigation, zoom, scrolling ----
  int GetCurrentPage() const { return currentPage_; }
  // The current page's record (the view holds one use of it while it is current); null
  // without a document or when it cannot be loaded.
  IPPage* GetCurrentIPPage();
  bool SetCurrentPage(int index);
  // The page box shows "page / count" (and the status bar's page pane): not while the box has
  // the keyboard focus (false), and unless forced only when the last call is over 0.1 s ago.
  // *shown (when given) becomes true when there is a page box. False also for a page outside
  // the document.
  bool UpdatePageNumberBox(int index, bool* shown, bool force);
  void GoToPage(int number, bool redraw) { GoToPageIndex(number - 1, redraw); }
  void GoToPageIndex(int index, bool redraw);
  // Shows a page object: the selection is let go, the page shown at fit page, the object
  // selected in the object tool (object-select mode). SelectObject: selected in the object
  // tool, the mode switched to object select unless an object mode is on. The object belongs
  // to the 0-based page.
  void GoToObject(IPVis* object, int page);
  void SelectObject(IPVis* object, int page);
  void FirstPage();
  void LastPage();
  void NextPage();
  bool PrevPage();
  void GetZoom(float* factor, int* kind) const;
  int SetZoom(float factor, int kind, const wxPoint* anchor, bool notify);
  void ZoomIn(const wxPoint* anchor);
  void ZoomOut(const wxPoint* anchor);
  void UpdateScrollSizes();
  // Zooms so that the page rectangle (displayed page box units) with a 10-point margin fills
  // the window (at most maxFactor when above 0) and scrolls its top into view.
  void ScrollToPageRect(int page, const KVORect& rect, float maxFactor);
  void ZoomToDocRect(float maxFactor, const wxRect& rect);
  // The bounds of what the page paints (clipping paths and invisible paths left out), within
  // the crop box, in displayed page box units; false when the page paints nothing.
  bool GetVisibleContentBox(int page, KVORect* out);
  // Zoom relative to actual size -> factor.
  float DisplayZoomToFactor(float value) const;
  // Destinations in the page's user space: the point to the window's top-left; the
  // rectangle zoomed and scrolled into view (zoomed in no further than maxFactor when above 0).
  void ScrollToPDFPoint(int page, float x, float y);
  void ScrollToUserRect(int page, const KVORect& rect, float maxFactor = 0);
  // Where the view stands, for the navigation history: page, zoom kind, zoom relative to
  // actual size, the visible part of the page in user space. False without a current page.
  bool GetHistoryState(int* page, int* kind, float* displayZoom, KVORect* visible);
  // 0 line up, 1 line down, 2 page up, 3 page down, 6 top, 7 bottom.
  bool ScrollByKind(int kind, int count);
  void ScrollToDocPosition(int x, int y);
  void ScrollToDevicePosition(int x, int y);
  wxPoint GetScrollPositionLogical() const;
  float GetCurrentPageWidth();
  // The page width the last fit was made for.
  float GetFitReference() const { return fitReference_; }
  float GetCurrentPageHeight();
  // Zoom relative to actual size, two decimals.
  float GetDisplayZoom() const;
  // The program's document the view shows.
  CCorvanTaviDoc* GetDocument() const { return doc_; }
  // The comparison view beside this view in the frame's split, or null.
  CComparisonView* FindComparisonView() const;
  // Scrolls to the position (pixels) the comparison view beside this view scrolled to.
  void FollowScroll(int x, int y);
  // Repaints the comparison view beside this view, when there is one.
  void InvalidateCompanion();
  // The scroll extent (pixels) and page steps of this view and of the comparison view beside
  // it, when there is one: that one at least as large as it needs for its own pages, with the
  // same steps, so that the two scroll together.
  void SetScrollSizesWithCompanion(const wxSize& total, const wxSize& page);
  // The zoom factor (device pixels per point).
  float GetZoom() const { return zoom_; }

  // ---- drawing ----
  // Pages stay unpainted (the workspace and nothing else) from a document's load until the
  // commands posted with it (start zoom, start page) have run, so the first page drawn is
  // drawn at its start view.
  void HoldPages() { holdPages_ = true; }
  void ReleasePages();
  // The part of the page inside a scroll-area rectangle, in units of the turned page with its
  // lower-left corner at the origin (the renderer's page area); false when empty.
  bool RenderAreaOfRect(int page, const wxRect& pageRect, const wxRect& part, KVORect* out);
  // Renders the part of the page inside rect (scroll-area pixels, within pageRect) into the
  // paint sheet; 0, or the renderer's error after it has been reported.
  int RenderPage(IPPage* page, int index, const wxRect& pageRect, const wxRect& rect);

 private:
  struct PageEntry {
    KVORect box{};
    float originX = 0, originY = 0;
    bool valid = false;
  };
  struct LayoutEntry {
    float nextTop = 0;  // top of the following page
    bool valid = false;
  };

  bool CentreOnRect(const wxRect& doc, bool exactly);
  // A page-space rectangle as scroll-area edges {left, top, right, bottom}; false when the
  // page cannot be loaded.
  bool PDFRectToEdges(int page, const KVORect& rect, int e[4]);
  void EnsurePageTables();
  void ApplyZoom(float factor, int kind, const wxPoint* anchor);
  void ZoomToPoint(float factor, const wxPoint* anchor);
  // The page's top 15 pixels below the window's top (its left edge at the window's when it is
  // wider than the window).
  void ScrollToPageTop(int page);
  void FitWidth(const wxPoint* anchor);
  void FitPage();
  void FitVisible();
  float ScreenDpiFactor() const;
  void DrawPages(const wxRect& clipDoc, std::vector<int>& list);
  // Fills a scroll-area rectangle of the paint sheet with 0xRRGGBB.
  void SheetFill(const wxRect& doc, uint32_t rgb);
  wxColour BackgroundColour();
  bool PagesDrawable();
  // Pages entering the visible list get a use held by the view (their parsed content stays
  // for the next pass); leaving pages give it back.
  void UpdateHeldPages(const std::vector<int>& list);
  void ReleaseHeldPages();
  void ReleaseCurrentPage();
  void ReportRenderError(int page, int code, const std::string& text, const std::string& message);
  // The progress record's cancel query while a page renders (data: the view).
  static int KeyboardCancelQuery(void* data);
  // The renderer's notice (string 4455 with its text), shown after the drawing pass.
  static void RendererMessage(void* user, const char* text);
  static int BandBlit(void* user, void* source, uint8_t* band, int x, int y, int width, int height, int columns,
                      int bandEnd);

  // The window's making: PreCreateWindow makes the cursors and sets the window style (no
  // border when the branding library asks); OnCreate (0) sets the window up once it exists.
  bool PreCreateWindow(long* style);
  int OnCreate();
  std::map<int, wxCursor> cursors_;
  // The paint event: the drawing pass (OnDraw) on the paint DC.
  void OnPaint(wxPaintEvent& event);
  // The drawing pass: the pages that meet the region to repaint, drawn off-screen and put on
  // the window in one copy, then the overlays; pages entering and leaving the view are taken
  // and given back, the current page follows. A pass asked for during a pass draws nothing.
  void OnDraw(wxWindowDC& dc);
  void OnSize(wxSizeEvent& event);
  void OnMouseWheel(wxMouseEvent& event);
  // Scroll bar events, by orientation to OnVScroll and OnHScroll: the toolkit scrolls, the
  // comparison view follows, the typewriter's preview is wiped and a drag in progress follows
  // the pointer (ToolsScrolled: direction 0 left, 1 right, 2 up, 3 down).
  void OnScrollBar(wxScrollWinEvent& event);
  void OnVScroll(wxScrollWinEvent& event);
  void OnHScroll(wxScrollWinEvent& event);
  void ToolsScrolled(int direction);
  // Every timer of the view, by its id.
  void OnTimer(wxTimerEvent& event);
  void OnEraseBackground(wxEraseEvent&) {}
  // The toolkit's mouse events, handed to the handlers below with their key flags.
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnRightUp(wxMouseEvent& event);
  void OnSetCursorEvent(wxSetCursorEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnKeyChange(wxKeyEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnKeyUp(wxKeyEvent& event);
  // A key released with Alt held: keypad digits add to the Alt code, other keys clear it.
  void OnSysKeyUp(int key);
  // Types a character into the open text (the Alt code is cleared); true when it was typed.
  bool OnUniChar(uint32_t code);
  // Characters typed while a text is edited go into it.
  void OnChar(wxKeyEvent& event);
  // A key of the text editor (caret moves, Backspace, Delete, Escape); false when not its.
  bool TextEditorKey(int key, bool shift);
  void LogTextEditor(const char* what);
  // Makes the text editor when missing (with the document and the typing defaults).
  void EnsureTextEditor();
  // Whether a selectable object lies at the page point (the click-through test).
  bool HasObjectAt(int page, const KVOPoint& at);
  // The revert-to-object setting (profile "Settings", "RevertToObject"), read on first use.
  int RevertToObjectSetting();
  // The drag's handling of a pointer position (client pixels), also when auto-scroll moves
  // the view under a pointer held at its edge.
  void DragTo(const wxPoint& p, bool shift);
  // Auto-scroll while a drag holds the pointer near the edge: timers 1 (vertical) and 2
  // (horizontal), 50 ms; each starts only when not running (one view at a time owns them).
  void StartAutoScroll(bool capture);
  void StopAutoScroll();
  void OnAutoScrollTimer(wxTimerEvent& event);
  void OnPageBoxTimer(wxTimerEvent& event);
  void OnCaretTimer(wxTimerEvent& event);
  // The text tool's hold: a press held 400 ms on text picks the text object up for moving.
  void OnHoldTimer(wxTimerEvent& event);
  wxTimer holdTimer_{this, kHoldTimer};
  // Half a second after the last typed char the typing run is examined (missing glyphs).
  void OnTypingTimer(wxTimerEvent& event);
  wxTimer typingTimer_{this, kTypingTimer};
  // Characters typed since the last paint: the paint that shows them logs its time.
  int typedSincePaint_ = 0;
  void OnLeftDoubleClick(wxMouseEvent& event);
  bool penClosed_ = false;
  // What the command state depends on (the clipboard only for Paste).
  ViewCommandInputs CommandInputs(int id);
  bool flightCheckBusy_ = false;
  // The caret's blink: time of the last toggle (milliseconds), the setting (-1 unread) and the
  // timer that wakes the idle processing while a text is edited.
  long long caretBlinkTime_ = 0;
  int caretBlinks_ = -1;
  wxTimer caretTimer_{this, kCaretTimer};
  // The caret's client rectangle (empty when it is not drawn).
  wxRect CaretClientRect();  // the pen's polygon was closed by the press; the release ends it
  // Right click: the popup menu of the mouse mode (PopupMenus.cpp).
  void OnContextMenu(wxContextMenuEvent& event);

 public:
  // Shows the context menu menuId at the screen point over the view; false when nothing was
  // shown.
  bool ShowPopupMenu(int menuId, const wxPoint& screen);
  // A page-space point in client pixels.
  wxPoint PagePointToClient(int page, const KVOPoint& pt);

 private:
  // Ends the drawing tool of the press in progress through its mode's finish: its shape is
  // added (the pen's polygon as far as it goes); false when nothing was added.
  bool FinishDrawTool();
  // Makes the tool of a drawing mode current and begins it at the point.
  void StartDrawTool(std::unique_ptr<TaviMouseTracker> tool, int mode, int page, const KVOPoint& point);
  // The common end of the finishes: the shape the tool's end made is shown as a page edit.
  bool EndDrawTool(const TaviShapeResult& result);
  // A finish of the tool of that mode (false when another tool is current).
  template <class Tool>
  bool FinishShape(int mode);
  // The keyboard context follows the editing: 1002 while a text is edited, 1003 while objects
  // are selected (arrows nudge them), 1001 otherwise.
  void UpdateObjectKeys();
  void UseCursor(int id);
  bool TrackGuide(bool horizontal);
  void DropGuide(bool horizontal);
  // The page under a client point and the point in that page's unrotated user space (snapped
  // to guides in the displayed orientation when asked); -1 without a page.
  int ClientToPagePoint(const wxPoint& client, int page, KVOPoint* out, bool snap);
  // The tools' feedback while the button is held, drawn on the overlay (never inverted).
  void DrawToolFeedback();
  // The selection frame and handles and the crop box, over the painted pages.
  void DrawToolOverlays(wxDC& dc);
  // Over each drawn page: the frames of its boxes and links, its article beads (article tool)
  // and the pressed link.
  void DrawPageOverlays(wxDC& dc, const std::vector<int>& pages);
  void DrawBoxFrames(wxDC& dc, int page);
  void DrawViewMarks(wxDC& dc);
  // The normal keys again when ActivateObjectKeys put the object tool's in force.
  void LeaveObjectKeys();
  void DrawArticleBeads(wxDC& dc, int page);
  // The current page's beads repainted; the beads of one thread (0-based) on the pages in
  // view repainted; the article rectangle let go of its bead.
  void InvalidateArticleBeads();
  void DrawThreadBeads(int thread);
  void ClearArticleRect();
  // Link areas follow the visible pages: made for pages that come into view, dropped for
  // those that leave it.
  void UpdateHitWindows(const std::vector<int>& pages);
  // The link areas and boxes of a page read (again).
  void CreateHitWindows(int page);
  // The hit window under a client point (the topmost), or null; the windows are moved first
  // when the view scrolled, zoomed or changed its size since they were placed.
  CCorvanHitWnd* HitWindowAtClient(const wxPoint& client);
  // The client rectangle over a hit window's link at the layout of the moment; false when its
  // page is not there.
  bool HitWindowPlace(const CCorvanHitWnd& window, CorvanEdges* out);
  // The hit window that holds the mouse while its link is pressed (null for none): taken and
  // given back by the window.
  CCorvanHitWnd* CapturedHitWindow();
  void CaptureHitWindow(CCorvanHitWnd* window);
  void ReleaseHitWindow();
  // The hand over a link: the window under the pointer shows its status text; leaving links
  // shows "Ready" again.
  void ShowLinkStatus(const wxPoint& client);
  void ShowLinkText(const std::string& text);
  friend class CCorvanHitWnd;
  // The four corners of a page rectangle in client pixels.
  void PageRectToClient(int page, const KVORect& r, wxPoint out[4]);
  void DrawFoundText(wxWindowDC& dc);
  // After a page edit: the document is marked, the view repainted and the edit logged.
  void PageEdited(const char* what, int page);
  // The common run of the object operations: the tool's operation on the selection's page;
  // 0 from it shows the edit (logged as what). False without a tool or selection, or when it
  // failed (the engine's error then cleared).
  bool RunObjectOperation(const char* what, const std::function<int(TaviSelectObj&)>& operation, bool needsSelection = true);
  // The colour and line operations: on the selected objects (the edit right needed), else on
  // the edited text's selection in text-edit mode.
  bool ObjectsOrText(const char* what, const std::function<int(TaviSelectObj&)>& objects,
                     const std::function<int(TextEditor&)>& text);
  // The formats of selected text objects: the tool's step on the text blocks, logged as what.
  bool FormatObjects(const std::string& what, const std::function<int(TaviSelectObj&)>& step);
  bool rotationCentreHidden_ = false;
  void LogSelection();

  CMainFrame* frame_;
  CCorvanTaviDoc* doc_;
  std::vector<PageEntry> pages_;
  std::vector<LayoutEntry> layout_;
  int widestPage_ = -1;
  int currentPage_ = -1;
  int dropChoice_ = 0;
  IPPage* currentPageRecord_ = nullptr;  // the use of the current page the view holds
  float zoom_ = 2.0f;
  float widgetZoom_ = 0;  // the zoom the live form-field controls were made for
  int zoomKind_ = 3;
  float fitReference_ = 0;
  int zooming_ = 0;
  int pageChanging_ = 0;
  long long pageBoxTime_ = 0;  // milliseconds of the last page-box update request
  int scrollUpdating_ = 0;
  bool drawing_ = false;
  // Printing: the job failed (it stops there), and the in-memory file its stripes pass
  // through ("/proc/self/fd/N" of an anonymous memory file; -1 while no job runs).
  bool printFailed_ = false;
  int printFile_ = -1;
  // The stripes drawn on the page being printed, kept until it has gone out.
  UiPrintImages printImages_;
  int wheelAccumulator_ = 0;
  int totalWidth_ = 0, totalHeight_ = 0;
  wxSize sizeSeen_;  // the client size of the last size event
  std::vector<int> visible_;
  std::map<int, IPPage*> held_;
  std::vector<int> HeldPageList() const;
  IPDict* pendingAnnotObject_ = nullptr;  // chosen in the annotation pane, its page not yet drawn
  bool exitAfterFirstPage_ = false;
  bool holdPages_ = false;
  // The paint pass's off-screen sheet and the scroll-area point of its top-left pixel.
  UiPixelSheet sheet_;
  wxPoint sheetOrigin_;
  // The offscreen target of the rendering in progress (the sheet and the rendered rectangle's
  // top-left in it); only one exists at a time, null while no page is rendering.
  OffScreenTarget* offscreen_ = nullptr;
  std::vector<std::string> drawLog_;
  long long lastKeyPeek_ = 0;  // milliseconds of the last look at the keyboard
  // The progress record of GetProgress and the download dialog running under it.
  ProgBar* progress_ = nullptr;
  class CDownloadDialog* activeDownload_ = nullptr;
  static void ViewProgressMessage(void* view, int flag, const char* text);
  static void ViewProgressPercent(void* view, int percent);
  static int ViewProgressCancel(void* view);
  // Mouse state.
  int mouseMode_ = kModeHand;
  bool reloadingImages_ = false;  // ReloadEditedImages asks (idle processing must not ask again)
  // Wakes idle processing each second while images are out for editing, so that a change
  // made in the other program is seen without an event of this one.
  wxTimer editWatch_;
  bool editWatchBound_ = false;
  bool objectKeys_ = false;
  ViewMarkList marks_;         // temporary marks of the tools over the pages
  int altCode_ = 0;            // decimal code typed with Alt and the keypad
  bool escapePressed_ = false;  // the last key press the view saw was Escape
  bool escapeTaken_ = false;   // the last Escape pressed closed a text  // ActivateObjectKeys put the object tool's keys in force
  int modeToReturn_ = -2;
  bool modeReturn_ = false;
  wxTimer autoScrollTimer_[2] = {wxTimer(this, kAutoScrollVertical), wxTimer(this, kAutoScrollHorizontal)};
  // A page number held back by the page box's interval goes up when the interval ends.
  wxTimer pageBoxTimer_{this, kPageBoxTimer};
  int autoScrollTicks_[2] = {0, 0};
  static int autoScrollStarted_[2];
  long long lastEdgeScroll_ = 0;  // milliseconds of the zoom band's last edge scroll  // the next release returns to modeToReturn_ (after a click-through)
  bool ctrlDown_ = false;
  bool leftDown_ = false;
  wxPoint pressDoc_, previousClient_;
  wxPoint lastMouse_;  // client position of the last mouse move
  CZoomRect zoomRect_;  // the zoom tool's band (scroll-area pixels) while it is dragged
  CAnnotRect boxRect_;  // the box tools' rectangle
  CArticleRect articleRect_;  // the article tool's bead
  void CutOrCopy(bool cut);
  void ArticleButtonDown(const wxPoint& doc);
  void DragArticleRect(const wxPoint& client);
  // A drag of a rectangle: moved by the pointer's step, or its free corner following.
  void DragRect(CCorvanRect* rect, const wxPoint& doc);
  void ArticleButtonUp(const wxPoint& doc);
  // The event log's line of a bead: thread and bead (1-based), page and rectangle.
  void LogBead(IPDict* bead);
  // The release of a box tool's drag: a new box, or the attached one moved or resized.
  void BoxButtonUp(const wxPoint& doc);
  // A double click in the box tools: the box under the point gets a new page range.
  void BoxDoubleClick(const wxPoint& doc);
  // The marks of a finished drag go; the pages show what the document holds.
  void ClearDragMarks();
  wxOverlay overlay_;
  int cursorId_ = 0;
  // The hover tips: the tip window (made on first use), what it describes and where the
  // pointer last stood.
  CWindowTip* hoverTip_ = nullptr;  // a child of the view
  const void* hoverItem_ = nullptr;
  wxPoint hoverAt_{-1, -1};
  bool hoverStatusShown_ = false;
  // The tip window (made on first use) asked to show the text for the item at a client point.
  void RequestHoverTip(const std::string& text, int item, const wxPoint& client);
  std::unique_ptr<TaviSelectObj> objectTool_;
  std::unique_ptr<TextEditor> textEditor_;
  int guideX_ = -1, guideY_ = -1;  // client pixels of the guide being dragged; -1 none
  IPArray* tabCache_ = nullptr;  // the stops the selected paragraphs share (the document's)
  bool tabCacheValid_ = false;
  const void* tabCacheFirst_ = nullptr;  // the selection the cache was made for
  const void* tabCacheLast_ = nullptr;
  int32_t tabCacheCount_ = 0;
  // What the mouse tools see of the view (conversions, the XOR layer, the crop dialog).
  class ToolView;
  std::unique_ptr<ToolView> toolView_;
  std::unique_ptr<CAnnotHost> annotHost_;      // the manager's dialogs and panes
  std::unique_ptr<CAnnotMaster> annotMaster_;  // made with the view
  bool showWidgets_ = true;  // the live controls of form fields shown (ToggleShowWidgets)
  std::unique_ptr<CAnnotHost> MakeAnnotHost();
  std::unique_ptr<CropBoxTracker> cropTool_;
  std::unique_ptr<PlacementTracker> placeTool_;  // mode 21, with the file it places
  std::unique_ptr<TaviSelect> chainTool_;        // mode 9, made on its first press
  int cropKeyDown_ = 0;  // the crop key whose press the view saw (acted on when it comes up)
  std::unique_ptr<TaviMouseTracker> drawTool_;  // the drawing tool of the press in progress
  int drawToolMode_ = -1;
  int revertToObject_ = -1;  // profile Settings/RevertToObject, read on first use
  // Arrow-key nudge of the selection in progress: the key held and the offset so far (page
  // units); the objects move once, when the key is released.
  int nudgeKey_ = 0;
  KVOPoint nudge_{};
  // The found text of the find dialogs: its page and quads (page space).
  int foundPage_ = -1;
  std::vector<KVOQuad> found_;
  // Hit windows of the visible pages' links, the one pressed with the hand (page -1: none),
  // whether they must move and where the view stood when they were placed, and whether the
  // status bar shows a link's text.
  std::map<int, std::vector<CCorvanHitWnd>> hitWindows_;
  std::map<int, std::vector<TaviBoxItem>> boxItems_;  // the boxes of the visible pages (cursor of the hand)
  int capturedHitPage_ = -1;
  size_t capturedHitIndex_ = 0;
  bool hitWindowsMove_ = true;
  wxPoint hitPlacedScroll_;
  wxSize hitPlacedSize_;
  float hitPlacedZoom_ = 0;
  bool linkStatusShown_ = false;

  wxDECLARE_EVENT_TABLE();
};

// Headers and footers added to the files (ipHFApply, outFolder as there), the shared engine
// instance made first when there is none ("Unable to start processing" when it cannot be).
// 0, 31 when cancelled, or the error code.
struct HFDefinition;
int applyHeaderFooterToFiles(HFDefinition* defs, int32_t count, const char* const* files, int32_t fileCount,
                             const char* outFolder);

// The page-finished callback of a long run over the pages (export, word count): a page done
// with goes whole, its text boxes included, unless the view works with it, which keeps its
// record (one use given back).
int taviReleasePageDone(KVODoc* doc, int32_t index);
// The number of the document's pages that are loaded.
int taviLoadedPageCount(IPDoc* doc);
