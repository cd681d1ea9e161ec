// The view's annotation manager and its view-side annotations: one object per annotation of
// the pages in view (a note for each markup annotation the page's list holds, a widget for each
// form field that is not hidden), newest first, so that the newest is drawn first and takes a
// click first. The manager runs the comment tools (sticky note, square, circle, polygon,
// scribble, line, stamp) and the form-field tools with the drawing trackers, holds the one
// annotation selection, the tools' default styles (the highlight colour from the profile
// section "Highlight", the new-field defaults from "WidgetPrefs"), the copied widget and the
// records of its undo steps. Notes mirror their engine record (AnnotItem): they keep the texts,
// own their popup window and write every edit back to the engine. GUI-free: the view is reached
// through its tool view (conversions, repaints, the XOR layer, accelerators) and the program's
// dialogs, popups, comments pane and undo steps through an annotation host (CAnnotHost); the
// headless host answers Cancel and keeps popup texts in memory. Engine failures are returned
// as the engine's codes, with its message left as the thread's error.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "windows/source/tavi/TaviTrackers.h"

struct AnnotItem;
struct IPAcroForm;
struct IPDict;
struct IPDoc;
struct IPPage;
struct IPVis;
class CAnnot;
class CAnnotNote;
class CAnnotMaster;
class CAnnotWidget;
class CWidgetControl;
class CCloneBitmap;
struct AnnotAppearance;

// Mouse modes of the comment and form-field tools.
enum : int {
  kAnnotModeNote = 22, kAnnotModeSquare = 31, kAnnotModeCircle = 32, kAnnotModePolygon = 33,
  kAnnotModeScribble = 34, kAnnotModeLine = 35, kAnnotModeStamp = 36,
  kAnnotModeFieldFirst = 24, kAnnotModeFieldSignature = 30,
};

// The subtype a comment tool gives its note (0 for other modes): 22 sticky note 1, 31 square
// 4, 32 circle 6, 33 polygon 8, 34 scribble 5, 35 line 7, 36 stamp 13.
uint8_t annotToolSubtype(int mode);
// The widget kind a form-field tool gives its field (0 for other modes) and whether its band
// is square: 24 text 2, 25 button 1, 26 check box 8 (square), 27 combo box 3, 28 radio button
// 9 (square), 29 list box 10, 30 signature 5.
uint8_t annotToolWidgetKind(int mode, bool* squareBand);
// The undo label of deleting a note of the subtype ("delete sticky note", ...; "delete
// annotation" for others).
const char* annotDeleteLabel(uint8_t subtype);
// The sticky-note icon kind of an icon name ("Note" 1 ... "Paragraph" 7; others 1) and its
// pixel size.
int annotIconKind(const char* name);
void annotIconSize(int kind, int* width, int* height);
// The icon name of a kind ("Note" for kinds out of range).
const char* annotIconName(int kind);
// A stamp name as shown ("AsIs" "As Is", "TopSecret" "Top Secret", ...; others unchanged).
std::string annotStampDisplayName(const std::string& name);
// The name of row n of the stamp table (0 "Approved" ... 22 "Rejected"), or null.
const char* annotStampName(int index);
// Subtypes 4-8 and 10-17 have a shape that is moved and resized with a selection rectangle.
bool annotIsResizableShape(uint8_t subtype);

// The note's popup window as the note sees it: the program's CNoteWnd, a text holder in tests.
class CNotePopup {
 public:
  virtual ~CNotePopup() = default;
  // The edit text with CR line ends.
  virtual std::u16string GetText() const = 0;
  virtual void SetText(const std::u16string& text) = 0;
  // The modification time becomes now (shown in the title bar).
  virtual void Touch() = 0;
  virtual void SetShown(bool shown) = 0;
  virtual bool IsShown() const = 0;
  // Moved to the rectangle {top, left, bottom, right} in client pixels.
  virtual void Place(const KVORect& client) = 0;
  // The window's rectangle in client pixels of the view; false without a window.
  virtual bool GetWindowRect(KVORect* client) const { (void)client; return false; }
  // The creation drag of a new note from the client point; its end (commit: the popup takes
  // its new place and the note is saved).
  virtual void StartCreateDrag(const KVOPoint& client) { (void)client; }
  virtual void EndDrag(bool commit) { (void)commit; }
};

// Where the views draw their annotations (the view's paint sheet).
// A sticky note's icon as the program made it (CAnnotHost::MakeNoteIcon); owned by its note.
class CAnnotIcon {
 public:
  virtual ~CAnnotIcon() = default;
};

class CAnnotDC {
 public:
  virtual ~CAnnotDC() = default;
  // The sticky-note icon with its top-left at the client point; without a made icon, a sheet
  // of the kind's size in the colour 0xRRGGBB (selected: its selected look).
  virtual void DrawNoteIcon(const KVOPoint& client, const CAnnotIcon* icon, int kind, uint32_t rgb,
                            bool selected) = 0;
  // A one-pixel frame around the client rectangle {top, left, bottom, right}.
  virtual void DrawFrame(const KVORect& client, uint32_t rgb) = 0;
};

// One item of a popup menu: command and text ("" for a separator).
struct AnnotMenuItem {
  int command;
  std::string text;
};

// New-field defaults of the form-field tools (profile section "WidgetPrefs").
struct WidgetPrefs {
  int background[3] = {192, 192, 192};
  int border[3] = {0, 0, 0};
  int borderStyle = -1;
  std::string fontName = "Helvetica";
  std::string baseFont = "Helvetica";
  int fontSize = 12;
  int text[3] = {0, 0, 0};
  int flags = 4;
  int readOnly = -1, required = -1, align = -1, maxLen = -1, textFlags = -1, choiceFlags = -1;
  std::string caption;
  bool captionFlag = false;
  std::string appearanceFile;  // a signature field's appearance (a one-page PDF), set by SignField
};
// Reads the defaults from the profile.
void readWidgetPrefs(WidgetPrefs* prefs);
struct IPColour;
// A style colour as DeviceRGB; the optional form gives no colour (space 0) with fill off.
void makeRGBColour(IPColour* out, const float* rgb);
void makeOptionalRGBColour(IPColour* out, const float* rgb, bool fillOn);

// What the annotations need of the program: its dialogs, the note popups, the comments pane,
// the undo steps and the save. The defaults are the headless answers (Cancel, nothing shown).
class CAnnotHost {
 public:
  virtual ~CAnnotHost() = default;
  // The user-name dialog; true when a name was stored.
  virtual bool AskUserName() { return false; }
  // A popup window for the note (created hidden), or null.
  virtual CNotePopup* CreateNotePopup(CAnnotNote* note);
  // The properties dialog of the note's subtype (modal).
  virtual void ShowProperties(CAnnotNote* note) { (void)note; }
  // The picture of a sticky-note icon kind (selected: its selected look) copied into the clone,
  // its top-left pixel the icon's: 0xFFFF00 where the note's colour goes, 0xFF0000 where it is
  // transparent. False when there is none (nothing is drawn from it then).
  virtual bool LoadNoteIcon(int kind, bool selected, CCloneBitmap* clone) {
    (void)kind, (void)selected, (void)clone;
    return false;
  }
  // The icon of the clone with every pixel equal to transparent masked out; the caller owns it;
  // null on failure.
  virtual CAnnotIcon* MakeNoteIcon(const CCloneBitmap& clone, uint32_t transparent) {
    (void)clone, (void)transparent;
    return nullptr;
  }
  // The form-field properties sheet of the widget (modal); true when its OK changed the field.
  virtual bool EditWidgetProperties(CAnnotWidget* widget) { (void)widget; return false; }
  // The live control of the widget over the view (null: the field is not filled in place).
  virtual CWidgetControl* CreateWidgetControl(CAnnotWidget* widget) { (void)widget; return nullptr; }
  // A push button's submission ended (status: the HTTP status, 0 without one; code 0 success).
  virtual void FormSubmitted(const std::string& url, long status, int code) { (void)url, (void)status, (void)code; }
  // The comments pane opens its contents dialog for the annotation (after the gesture).
  virtual void OpenContents(IPDict* annot) { (void)annot; }
  // The comments pane selects the annotation's item (null: none).
  virtual void SelectInPane(IPDict* annot) { (void)annot; }
  // The comments pane shows the annotation's items again / takes them out.
  virtual void RefreshInPane(IPDict* annot) { (void)annot; }
  virtual void RemoveFromPane(IPDict* annot) { (void)annot; }
  // A popup menu at the client point; the command chosen, 0 for none.
  virtual int TrackMenu(const std::vector<AnnotMenuItem>& items, const KVOPoint& client) {
    (void)items, (void)client;
    return 0;
  }
  // Copy (0), cut (1) or paste (2) in the note popup's edit that has the focus.
  virtual void EditCommand(void* editor, int command) { (void)editor, (void)command; }
  // An error box with the text.
  virtual void ShowError(const std::string& text) { errors.push_back(text); }
  // The tip of a closed note's contents at the client point.
  virtual void ShowTip(const std::u16string& text, const KVOPoint& client) { (void)text, (void)client; }
  // One undo step of the document (the record is the manager's, handed back at undo).
  virtual int RecordUndo(int page, void* record, const char* label) {
    (void)page, (void)record, (void)label;
    return 0;
  }
  // The digital signature dialog of a new signature field: true with a signature attached.
  virtual bool SignField(int page, WidgetPrefs* prefs) { (void)page, (void)prefs; return false; }
  // The signature SignField attached is taken off the document again.
  virtual void DropSignature() {}
  // The "save now" notice after a signature field was added (false: the user declined).
  virtual bool AskSaveSignature() { return false; }
  // Saves the document to its file; false when the save failed (the user was told).
  virtual bool SaveDocument() { return false; }
  // Whether the first change of a signed document asks before it is made (false holds the
  // question off); the previous setting.
  virtual bool SetAskBeforeFirstEdit(bool ask) { (void)ask; return false; }
  std::vector<std::string> errors;
};

// What a note is made from.
struct NoteCreateInfo {
  KVORect rect{};
  KVOQuad quad{};
  CAnnotMaster* master = nullptr;
  const char16_t* title = nullptr;
  const char16_t* author = nullptr;
  const char16_t* modified = nullptr;
  const char16_t* contents = nullptr;
  bool popupOpen = false;
  KVORect popupRect{};
  TaviToolView* view = nullptr;
  AnnotItem* item = nullptr;  // null for a new annotation (the note creates it)
  uint8_t subtype = 0;
  int page = -1;
};

// One annotation on screen. Points are client pixels of the view.
class CAnnot {
 public:
  enum Kind { kNote = 1, kWidget = 2 };
  // A note is shown on its page (1) or open for editing (2); 0 hidden.
  enum State { kHidden = 0, kShown = 1, kEditing = 2 };
  virtual ~CAnnot() = default;

  CAnnot* next = nullptr;  // the manager's list
  CAnnotMaster* master = nullptr;
  IPDict* object = nullptr;  // the annotation dictionary (the document's)
  int page = -1;             // 0-based
  TaviToolView* view = nullptr;
  int kind = kNote;
  int state = kShown;
  uint8_t subtype = 0;           // a note's annotation kind (13 a stamp)
  AnnotItem* item = nullptr;     // a note's record (the page's)
  IPAcroForm* widget = nullptr;  // a widget's record (the page's)

  virtual bool Draw(CAnnotDC* dc) = 0;
  virtual bool OnMouseMove(int mode, const KVOPoint& point) = 0;
  virtual bool OnContextMenu(int mode, const KVOPoint& point) = 0;
  virtual bool OnLButtonDblClk(int mode, const KVOPoint& point) = 0;
  virtual bool OnLButtonDown(int mode, const KVOPoint& point) = 0;
  virtual bool OnLButtonUp() = 0;
  virtual void Invalidate(int flag) = 0;
  virtual void HideTracker() = 0;
  virtual bool HitTest(const KVOPoint& point) = 0;
  virtual int Save() = 0;
  virtual void OnMoved() {}
  // Whether a drag of this annotation has begun to move it (its drag rectangle is up).
  virtual bool HasDragged() const { return false; }
  virtual void SetShape(IPVis* shape, float lineWidth) { (void)shape, (void)lineWidth; }
};

// An annotation whose rectangle (or its popup's) can be dragged with an XOR drag rectangle.
class CAnnotMovableRect : public CAnnot {
 public:
  CAnnotMovableRect(CAnnotMaster* master, TaviToolView* view, int kind);
  // Starts a drag of the tracked rectangle (the own one, or the popup's) from the point.
  void BeginTrack(const KVOPoint& point, KVORect* tracked, bool unrotated, bool resize);
  virtual bool CanStartTrack(int mode) = 0;
  bool Draw(CAnnotDC* dc) override;
  void HideTracker() override;
  bool HitTest(const KVOPoint& point) override;
  void Invalidate(int flag) override;
  bool OnLButtonDown(int mode, const KVOPoint& point) override;
  bool OnMouseMove(int mode, const KVOPoint& point) override;
  bool OnLButtonUp() override;
  bool HasDragged() const override { return dragShown_; }
  int Save() override { return 0; }
  // The rectangle in client pixels {top, left, bottom, right} (top < bottom).
  KVORect ClientRect() const { return ToClient(rect); }
  // Whether a drag of the own rectangle's bottom-right corner is under way.
  bool IsResizing() const;

  KVORect rect{};          // page units, unrotated page space
  int width = 0, height = 0;  // pixels
  float scale = 1.0f;
  int minWidth = -1, minHeight = -1;
  bool trackingOther = false;

 protected:
  // The page rectangle in client pixels {top, left, bottom, right} (top < bottom).
  KVORect ToClient(const KVORect& r) const;
  KVORect FromClient(const KVORect& client) const;
  void DrawDragRect(const KVORect* rect);

  KVORect* tracked_ = nullptr;
  KVOPoint grab_{};
  KVORect dragRect_{};
  bool dragShown_ = false;
  bool wasSelected_ = false;
  bool hidden_ = false;
  bool resize_ = false;
  bool unrotated_ = false;
};

// A markup annotation: sticky note, free text, shapes, text markup, stamps.
class CAnnotNote : public CAnnotMovableRect {
 public:
  explicit CAnnotNote(const NoteCreateInfo& info);
  ~CAnnotNote() override;
  bool Draw(CAnnotDC* dc) override;
  bool OnContextMenu(int mode, const KVOPoint& point) override;
  bool OnLButtonDblClk(int mode, const KVOPoint& point) override;
  int Save() override;
  void OnMoved() override;
  void SetShape(IPVis* shape, float lineWidth) override;
  // A text highlight takes the look ipPageAddHighlightAnnot made (its QuadPoints, rectangle
  // and colour follow it); the popup is touched and the note saved and repainted.
  void SetAppearance(IPVis* list, IPVis* down);
  bool CanStartTrack(int mode) override;
  bool OnMouseMove(int mode, const KVOPoint& point) override;

  // Creates the engine annotation of a new note on its page; 0 or the engine's error.
  int CreateItem();
  void OpenNote();
  void ShowProperties();
  // Deletes the note from its page (with its undo step unless noUndo); 0 or the error.
  int Delete(bool noUndo);
  void MoveTo(const KVOQuad& quad);
  void ScaleTo(const KVOQuad& quad);
  // Gives the stamp the current stamp's appearance, sized to the rectangle when given.
  void PlaceStamp(const KVORect* rect);
  void ChangeIcon(const char* name);
  void SetStrings(const char16_t* title, const char16_t* author, const char16_t* modified, const char16_t* contents);
  void GetStrings(std::u16string* title, std::u16string* author, std::u16string* modified,
                  std::u16string* contents) const;
  // The contents of this note's annotation (the popup's text too, when it has one); saved.
  bool SetContents(const char16_t* text, IPDict* dict);
  void SetModifiedText(const char16_t* text);
  void SetModDate(const char* date);
  const KVORect& GetPopupRect() const { return popupRect_; }
  void SetPopupRect(const KVORect& r) { popupRect_ = r; }
  // The popup window's place in page units: its corner converted, right = left + window width
  // and bottom = top - window height (pixels taken as units), normalised. False without one.
  bool GetPopupWindowRect(KVORect* out) const;
  // The popup window's edit text (line ends as CR); empty without a popup window.
  std::u16string GetPopupText() const;
  const float* GetColour() const { return colour_; }
  void SetColour(int r, int g, int b);
  void SetFill(bool on, int r, int g, int b);
  void SetInteriorColour(int r, int g, int b);
  void SetStrokeColour(int r, int g, int b);
  void SetLineWidth(float width);
  void SetOpacity(float opacity);
  // After undo: the annotation put back on its page.
  void Restore();
  void RememberIcon(const char* name);
  // The sticky note's icon from the kind's picture, the note's colour in place of its yellow,
  // its red transparent (green stands in for red, and is transparent, for a pure red note);
  // the caller owns it. Null without an appearance, a picture or an icon.
  CAnnotIcon* MakeIcon(const AnnotAppearance* appearance, bool selected);
  const CAnnotIcon* GetIcon(bool selected) const {
    return selected && selectedIcon_ ? selectedIcon_.get() : normalIcon_.get();
  }
  CNotePopup* GetPopup() const { return popup_; }
  // Forgets the popup (its window was destroyed by its owner).
  void DropPopup();
  int IconKind() const { return iconKind_; }

  // Read by the properties dialogs.
  std::u16string title, author, modified, contents;
  char modDate[100] = "";

 private:
  float colour_[3] = {1, 1, 0};
  int iconKind_ = 1;
  // Sticky notes: the icons drawn when shown and when selected (the normal one serves when the
  // selected one cannot be made).
  void MakeIcons();
  std::unique_ptr<CAnnotIcon> normalIcon_, selectedIcon_;
  float stampScale_ = 1.0f;
  bool scaled_ = false;
  CNotePopup* popup_ = nullptr;
  bool popupOpen_ = false;
  KVOQuad quad_{};
  KVORect popupRect_{};
};

// CAnnotWidget and TaviFieldTracker: AnnotWidget.h.
class CAnnotWidget;

// The record of one annotation undo step: the annotations added or deleted (dictionary and its
// popup, their places in the page's Annots), handed back by the engine at undo.
struct CAnnotUndo {
  bool added = false;  // undo takes them away; otherwise it puts them back
  struct Entry {
    int page = -1;
    IPDict* dict = nullptr;
    IPDict* popup = nullptr;
    int32_t index = -1, popupIndex = -1;
    bool widget = false;
  };
  std::vector<Entry> entries;
};

class CAnnotMaster {
 public:
  explicit CAnnotMaster(TaviToolView* view);
  ~CAnnotMaster();
  // The view gone (the frame may be gone with it): no repaint or accelerator change.
  void SetView(TaviToolView* view) { view_ = view; }
  TaviToolView* GetView() const { return view_; }
  // The program's dialogs and panes (null: the headless host).
  void SetHost(CAnnotHost* host);
  CAnnotHost* GetHost() const { return host_; }
  CAnnotMaster(const CAnnotMaster&) = delete;
  CAnnotMaster& operator=(const CAnnotMaster&) = delete;

  // The annotations of a page entering the view put at the head of the list: its notes (the
  // page's annotation records, a hidden one in state 0) and its widgets that are not hidden.
  // The number made.
  int AddPage(int page, IPPage* pdfPage);
  // Destroys the annotations of the listed pages (pages that left the view); a removed
  // selection is cleared first. The number destroyed.
  int RemovePages(const int* pages, int count);
  // Clears the selection, destroys every annotation and forgets the copied widget.
  void RemoveAll();
  // As RemoveAll for one page (the page read again).
  int RemovePage(int page);
  CAnnot* GetFirst() const { return first_; }
  // Draws the annotations of the page (all but the one under creation); false without a
  // drawing target or when one fails.
  bool Draw(CAnnotDC* dc, int page);

  // The selection: the old one repainted, the new one becomes it (and the last selection),
  // then the frame takes the box tools' accelerators. Null deselects.
  void Select(CAnnot* annot);
  void ClearSelection() { Select(nullptr); }
  CAnnot* GetSelection() const { return selection_; }
  bool HasSelection() const { return selection_ != nullptr; }
  bool IsSelected(const CAnnot* annot) const { return annot && annot == selection_; }
  IPDict* GetSelectionObject() const { return selection_ ? selection_->object : nullptr; }
  CAnnot* GetLastSelection() const { return lastSelection_; }
  // The current annotation is the selection.
  CAnnot* GetCurrent() const { return selection_; }
  void SetCurrent(CAnnot* annot) { Select(annot); }
  // Selects the annotation of the PDF object; false when none shows it.
  bool SelectByObject(IPDict* object);
  // The note (kind 1) showing the annotation dictionary, or null.
  CAnnot* FindNote(IPDict* object) const;
  // The view-side widget of a widget record, or null.
  CAnnot* FindWidget(const IPAcroForm* widget) const;

  // The note is selected and opened for editing; false unless it is a shown note.
  bool OpenNote(CAnnot* note);
  // A note open for editing goes back to shown (its editing closed); false for any other.
  bool CloseNote(CAnnot* note);

  // ---- the mouse (client points) ----
  // A press in a comment or form-field tool (or the hand tool): true when it was taken.
  bool OnLButtonDown(int mode, const KVOPoint& point);
  // The release; true when the view is to stop its own handling.
  bool OnLButtonUp(int mode, const KVOPoint& point);
  bool OnMouseMove(int mode, int keyFlags, const KVOPoint& point);
  bool OnHover(int mode, const KVOPoint& point);
  bool OnLButtonDblClk(const KVOPoint& point);
  bool OnContextMenu(const KVOPoint& point);
  bool HitTest(const KVOPoint& point);
  void OnDeleteKey(int mode);
  void HideTracker();
  // Ends the polygon under way.
  void FinishPolygon();
  // Whether a gesture of a tool is under way (a tracker, a stamp or a tracked annotation).
  bool IsTracking() const;

  // ---- called by the notes, widgets and dialogs ----
  void Add(CAnnot* annot);
  void Detach(CAnnot* annot, bool destroy);
  void Reattach(CAnnot* annot);
  void BeginTracking(CAnnot* annot);
  void EndTracking();
  CAnnot* GetTracking() const { return tracking_; }
  // The note with its undo step, from its dictionary; false when no note shows it.
  bool DeleteNote(IPDict* object);
  // Undo of an added note: the note of the record deleted without an undo step, else the
  // record taken off the current page.
  void DeleteByItem(AnnotItem* item);
  // Arrow keys (0x25-0x28) move the selected note one unit (ten with Shift), one step each,
  // with the modify right.
  void OnArrowKey(int key, bool shift);
  void NudgeSelection(int direction, bool shift);
  // Copy, cut and paste in the focused note popup (copy and cut need the copy right: else
  // "The permissions set for this document do not allow copying").
  void CopyNoteText();
  void CutNoteText();
  void PasteNoteText();
  // Whether a highlight of the page holds one of the page points (*closedPopup set to 1 when
  // one of them has its popup closed); and the highlights holding any of them (new array,
  // each once, count in *found; null and 0 without).
  bool HasHighlightAt(int page, const KVOPoint* points, int count, int* closedPopup);
  CAnnotNote** GetHighlightsThatIntersectWithPts(int page, const KVOPoint* points, int count, int* found);
  // A note made outside the tools (a text highlight) recorded as one added-annotation undo step.
  void RecordAdded(CAnnotNote* note, const char* label);
  // The copied widget deleted as "cut form element"; a paste of the copied widget into the
  // view's area of the page ("paste form element"), the clipboard then naming the pasted one.
  bool CutWidget(int page);
  bool PasteWidget(IPDoc* doc, int page, const KVORect* area);
  // A widget record on screen with its undo step, selected, the page marked modified.
  CAnnot* AddWidget(IPAcroForm* record, int page, const KVORect& rect, const char* label);
  // Deletes annotations (their dictionaries, each from its own page, with their popups) as
  // one undo step; false when none could be deleted. Used by the comments pane.
  bool DeleteAnnotations(const std::vector<IPDict*>& annots, const char* label);
  // A new widget of the field kind on the page in the band (page space); true when made.
  bool AddField(int page, uint8_t fieldKind, const KVORect& band);
  // Takes back what the undo record did (the engine handed it back); true when it was one of
  // this manager's.
  bool Undo(void* record);
  // The records of the undo steps are forgotten (a new document).
  void ForgetUndo() { undo_.clear(); }

  // The tools' defaults.
  void SetSquareStyle(const float* stroke, const float* fill, bool fillOn, float lineWidth);
  void SetEllipseStyle(const float* stroke, const float* fill, bool fillOn, float lineWidth);
  void SetPolygonStyle(const float* stroke, const float* fill, bool fillOn, float lineWidth);
  void SetScribbleStyle(const float* stroke, const float* fill, bool fillOn, float lineWidth);
  void SetLineStyle(float lineWidth, const float* stroke);
  void SetHighlightColour(float opacity, const float* colour);
  float lastOpacity = 1.0f;
  float lineWidth = 3.0f;
  float highlight[4] = {1, 1, 0, 1};  // red, green, blue, opacity
  float lastNoteColour[3] = {1, 1, 0};
  std::string lastIcon;  // empty: "Note"
  // The frame's current stamp: a row of the stamp table, or -1 for the user stamp userStamp.
  int currentStamp = 0;
  int userStamp = -1;
  struct ShapeStyle {
    float fill[3] = {1, 1, 1};
    float stroke[3] = {1, 0, 0};
    bool fillOn = false;
  };
  ShapeStyle squareStyle, circleStyle, polygonStyle, scribbleStyle, lineStyle;

  // With a stamp note (subtype 13) selected: its name's index in the built-in stamp table; -1
  // otherwise, and then *userIndex (when given) is the name's index in the user stamp list, or
  // -1.
  int GetSelectedStampIndex(int* userIndex) const;

  // The live controls of the widgets enabled (hand tool) or not.
  void EnableWidgets(bool enable);
  bool WidgetsEnabled() const { return widgetsEnabled_; }
  // Whether a widget's live control takes the client point.
  bool HitWidget(const KVOPoint& point) const;
  // Every widget takes the state (CAnnot::State).
  void SetWidgetsState(int value);
  // Every widget loads its radio siblings (after the widgets of a page were made).
  void LoadWidgetSiblings();
  // Every widget but the one given (shown or detached) forgets its radio siblings.
  void DropWidgetSiblings(const CAnnot* except);
  // The live controls of the fields remade at the view's scale (not those of push buttons,
  // signature and image fields), their areas repainted.
  void RebuildWidgetControls();
  // The live controls follow their widgets on the screen (after a scroll or zoom).
  void PlaceWidgetControls();
  // Every live control shows its field's value again (after a reset or an import).
  void ReloadWidgetControls();
  // The text being typed into a live control is written (before the document is saved).
  void CommitWidgetControls();
  // The handle of the selected annotation's rectangle under the client point for the cursor:
  // 0 none, 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right, 5 left, 6 right, 7
  // bottom, 8 top; while the selection is being resized, the handle dragged.
  int GetSelectionRectHit(const KVOPoint& point) const;

  // The note popup whose text has the keyboard focus (set and cleared by that popup): while
  // there is one, cut, copy and paste go to it.
  void SetFocusedNoteEditor(void* editor) { focusedEditor_ = editor; }
  bool IsClipboardTarget() const { return focusedEditor_ != nullptr; }

  // Form widgets on the clipboard: with a selected widget, its field kind, object and page are
  // remembered (true); the caller empties the system clipboard so that the next paste pastes it.
  bool CopyWidget(int page);
  IPDict* GetCopiedWidget(uint8_t* kind, int* page) const;

 private:
  void Destroy(CAnnot* annot);
  void Repaint(const CAnnot* annot);
  // The page record of a page (held by the caller's use), or null.
  IPPage* PageRecord(int page);
  void FreeTrackers();
  bool FinishShape(TaviMouseTracker* tracker, int mode);
  CAnnotUndo* NewUndo(bool added);
  NoteCreateInfo InfoOf(AnnotItem* item, int page);
  // The record of the dictionary taken off the page's list (its view object destroyed).
  void DropItem(IPPage* page, IPDict* dict);
  // A record made for the dictionary put back on the page (shown: with its view object).
  void AddItem(int pageIndex, IPPage* page, IPDict* dict, bool shown);

  TaviToolView* view_;
  CAnnotHost* host_;
  std::unique_ptr<CAnnotHost> headless_;
  CAnnot* first_ = nullptr;
  CAnnot* detached_ = nullptr;
  CAnnot* selection_ = nullptr;
  CAnnot* lastSelection_ = nullptr;
  CAnnot* tracking_ = nullptr;
  CAnnotNote* underCreation_ = nullptr;
  CAnnotNote* stampUnderPlacement_ = nullptr;
  std::unique_ptr<TaviMouseTracker> tracker_;  // the shape tool's tracker of the gesture
  int trackerMode_ = -1;
  std::unique_ptr<TaviMouseTracker> fieldTracker_;  // the form-field tool's band
  int fieldKind_ = 0;
  void* focusedEditor_ = nullptr;
  bool widgetsEnabled_ = true;
  IPDict* copiedWidget_ = nullptr;
  uint8_t copiedKind_ = 0;
  int copiedPage_ = -1;
  std::list<CAnnotUndo> undo_;
};
