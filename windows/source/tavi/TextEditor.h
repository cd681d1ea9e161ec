// The in-place text editor of the view's text modes (10 text edit, 11 typewriter).
//
// In the text-edit mode it works on the page's text boxes (galleys of the text layout engine):
// a press on a box opens its chain of linked boxes (the page's text is made editable once, the
// page kept loaded while the chain is open) with the caret at the nearest character; typed
// characters go in at the caret (a selection is replaced), Backspace and Delete remove one (or
// the selection), and every change is one undo step of the document's selection followed by a
// reflow of the chain, the caret following its character through the new line breaks. A char
// whose glyph no font at the caret has stays selected and is reported (GetLastProblem).
//
// The typewriter keeps the single-text form below: it edits one text object (a run of
// characters in one font on one line) at a time. A
// press on a text object opens it with the caret at the character boundary nearest the press;
// typed characters go in at the caret in the text's own font; a character that font lacks goes
// into a new text in an installed font like it (the edited text splits at the caret, typing goes
// on in the new text), a ligature into its parts, and one no font has is refused with the
// reason; Backspace and Delete remove one, the arrows, Home and End move the caret.
// In typewriter mode a press away from text starts a new text at the point, in the typing font
// and size, made by the first typed character. Every change is one undo step of the
// document's selection ("edit", "delete"): the edited object is replaced by a changed copy, so
// that undo puts the old one back. Characters keep their places (kerning and spacing are not
// reflowed): those after the caret move by the inserted or removed advance. Positions are page
// points (the page's unrotated user space) on a 0-based page. GUI-free: tests run it without a
// display. Texts it does not edit: locked, in a form, split into pieces, vertical or Type 3.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptlselect.h"
#include "windows/source/tavi/TaviToolView.h"

struct IPDoc;
struct IPColour;
struct IPTextDecoration;
struct IPInsertCharInfo;
struct KVODoc;
struct galley;
struct tline;
struct IPFont;
struct IPGState;
struct IPPage;
struct IPVis;
struct IPTLClip;
class UiClipboard;
class TaviToolView;
class GalleyFrameRect;
class TextToolBar;

// The "HTML Format" block of a UTF-8 fragment: the header with its byte offsets, then the
// fragment framed by <html><body> and its markers.
std::string taviHtmlFormatBlock(const std::string& fragment);
// The name of a clipboard format number (the standard names; "Unknown" for others).
const char* ClipboardFormatName(int format);
// Whether some format's name holds "Rich" or "RTF" / "HTML" (any case).
bool ClipboardHasRichText(UiClipboard* clipboard);
bool ClipboardHasHTML(UiClipboard* clipboard);

// The next size of the size ladder from a size (grow or shrink).
float taviStepFontSize(float size, bool grow);
// The red, green and blue (0-255) of a redaction colour index of the preferences (0-10);
// false for any other index.
bool taviRedactColour(int index, int rgb[3]);

class TextEditor {
 public:
  // Keys the editor takes (virtual-key numbers).
  enum Key {
    kBackspace = 8, kTab = 9, kReturn = 13, kShift = 16, kCtrl = 17, kEscape = 27, kPageUp = 33, kPageDown = 34,
    kEnd = 35, kHome = 36, kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kDelete = 46
  };
  // Key flags of the mouse handlers.
  enum KeyFlag { kFlagShift = 4, kFlagCtrl = 8 };

  explicit TextEditor(IPDoc* doc = nullptr);
  ~TextEditor();
  TextEditor(const TextEditor&) = delete;
  TextEditor& operator=(const TextEditor&) = delete;

  void SetDocument(IPDoc* doc);
  // The document engine's form of the document: its pages' text is made editable through it
  // (without one the text-edit mode opens nothing).
  void SetRunwayDocument(KVODoc* doc);
  // Mouse mode 11 (on) or not: the typewriter edits only its own boxes, so entering it closes
  // an open chain of another box; leaving it stops the marching ants.
  void SetTypewriterMode(int on);
  int GetTypewriterMode() const;
  // The typing font's name (a standard font name; others give "Times-Roman") and size (points;
  // 0 or above 100 leaves the size to the last edited text, else 8).
  void SetTypingDefaults(const std::string& fontName, float size);
  // The state whose fill colour new texts take (black without one or without a fill colour);
  // it stays its owner's.
  void SetDrawingState(const IPGState* state) { drawingState_ = state; }

  // A press at a page point: 1 when the editor took it (a text opened, or in typewriter mode a
  // new text started), 0 when there is no editable text there (the view clicks through or
  // treats it as a click on the background).
  int OnButtonDown(int page, const KVOPoint& point);
  // Whether an editable text lies at the point (the hit test of the view's cursor).
  int HitTest(int page, const KVOPoint& point) const;
  // Types one character at the caret: 1 typed; 0 without a caret or when neither the font nor
  // an installed font like it has the character (nothing changes; the reason is in
  // GetLastProblem).
  int TypeChar(uint32_t unicode);
  // A key: 1 when taken (the caret moved or a character went), 0 otherwise.
  int OnKeyDown(int key);

  // ---- text boxes (text-edit mode) ----
  // A press at a page point: opens the chain of the text box there (closing another open one)
  // with the caret at the nearest char and begins editing; 1 when a box took the press.
  int OpenChainAt(int page, const KVOPoint& point);
  // The open chain's boxes split into one box a paragraph and then disconnected, in one undo
  // step "Split Text Blocks" ("Error splitting text blocks" shown when the split fails); 1 done.
  int SplitTextBlocks();
  // Every box of the open chain disconnected from its neighbours in one undo step "Disconnect
  // text blocks"; the caret stays in its box. 1 done, 0 without a chain.
  int DisconnectTextBlocks();
  // Opens the chain of the line (the chain tool's, when the text mode starts) with the caret
  // and the anchor at its first line's start, and begins editing; 1 when opened.
  int OpenChain(tline* line);
  // The way into editing from outside (a found text, a field, a problem's text box): opens
  // the chain of the selection's first line, begins editing and makes the selection the
  // editor's (anchor at its start, caret at its end). 1 when taken; 0 without a selection, in
  // the typewriter, or when its text is not on a page.
  int TakeSelection(const IPTLSelection* selection);
  // The part of a selection that is centred when it is brought into view: its line boxes
  // (page space, in order) joined from the first while the union still fits a window of
  // maxWidth x maxHeight points, the line that makes it too large being still added.
  static KVORect CentreArea(const std::vector<KVORect>& lines, float maxWidth, float maxHeight);
  // Goes to the selection's page (null: the editor's) and centres CentreArea of its line boxes
  // in the view's window (exact: even when it is in view already).
  void CentreSelection(IPTLSelection* selection, int exact);

  // ---- mouse and keys of the text-edit mode (page points on a 0-based page; the view turns
  // its client points into them and calls these while the left button is held) ----
  // A press: on the open chain it places the caret (Shift extends the selection from the
  // anchor), a third click soon after a double click selects the line; elsewhere the chain
  // under the point opens. 1 when handled; 0 when no text is there (a drag then pulls a band
  // that the release makes a new text box of).
  int OnLButtonDown(int flags, int page, const KVOPoint& point);
  // A move with the button held: drags the selection or the band (a held press is no longer
  // held). 0.
  int OnMouseMove(int page, const KVOPoint& point);
  // A press on the open chain's text after editing started is held (the view runs its 400 ms
  // hold timer) until a move or the release.
  bool IsHoldArmed() const { return holdArmed_; }
  // The hold timer fired: 1 when a press was held (the view then picks the text object up with
  // the object tool, replaying the press), its key flags, page and point given; else 0.
  int OnHoldTimer(int* flags = nullptr, int* page = nullptr, KVOPoint* point = nullptr);
  // 1 when a band ended here (a new text box made from it). The release of a click that found
  // no text reports a page without editable text (ReportNoEditableText).
  int OnLButtonUp(int flags, int page, const KVOPoint& point);
  void EndRubberBand();
  // Selects the word under the point; a second double click soon after selects the paragraph.
  int OnLButtonDblClk(int flags, int page, const KVOPoint& point);
  // Shift's release ends the extension: 1; else 0.
  int OnKeyUp(int key);
  // A typed character: Return is a paragraph break (13 with Shift: a line break), Backspace
  // deletes, control codes other than 9, 10 and 13 are ignored. 1 when typed.
  int OnChar(uint32_t code, int flags = 0);
  // Ctrl+arrows and Ctrl+Home/End: previous or next word, chain start or end (extend: Shift).
  int MoveByCommand(int key, int extend);
  int LineUp();
  int LineDown();
  int SelectAll();
  int SelectLine();
  int SelectParagraph();
  // A new one-char selection naming the char the position follows (line and paragraph marks
  // stepped over, staying in the paragraph); null for an empty line. Freed with free().
  static IPTLSelection* SelectWordAt(tline* line, int index);
  // An empty selection at the position; the paragraph's selection through paragraph (freed
  // with free()). Null without a line.
  static IPTLSelection* SelectParagraphAt(tline* line, int index, IPTLSelection** paragraph);
  // A new text box from the band (flag 1: a band lower than 1.4 x the typing size is raised to
  // it); 0, or the engine's error; nothing for a band narrower than 5 points.
  int CreateTextBox(int flag);
  // The band of a new typewriter box widened to the page's right margin (upright pages).
  void WidenToPageMargin(int page);
  // The typewriter's press on an empty writing area or a tick box (page point on the page,
  // client point, key flags): a text box in the area found there (none: from the point to the
  // page's right margin, at least 72 points, growing down); a tick box gets a centred "X" sized
  // to its height. Ctrl alone skips the search, Ctrl+Shift insists on an area and types the "X".
  int CreateAtWritingArea(int page, const KVOPoint& point, const KVOPoint& client, int flags);
  // Typewriter hover (client point of the view): the writing area under the cursor gets the
  // marching ants (not the area of the text being edited); leaving it stops them.
  void TrackHover(const KVOPoint& client);
  // After a repaint: the hover at the cursor's client point (the ants drawn again).
  void TrackHoverAtCursor(const KVOPoint& client);
  void StartMarchingAnts(int page);
  void StopMarchingAnts();
  // Timer 550461 in mode 11: the ants step on (in another mode the timer stops).
  void OnAntsTimer();
  void KillAntsTimer();
  // The dashed two-colour frame round a pixel rectangle at the phase, on the view's layer
  // (drawing it twice erases it).
  void DrawAntsFrame(const KVORect& pixels, int phase);
  bool AntsRunning() const { return antsRunning_ != 0; }
  const KVORect& GetHoverRect() const { return hoverRect_; }
  galley* GetHoverGalley() const { return hoverGalley_; }
  bool HoverIsTickBox() const { return hoverIsTickBox_ != 0; }
  // The band of a drag on no text (page space), while one is pulled.
  bool GetRubberBand(KVORect* band, int* page) const;
  // The clock of click counting (milliseconds); tests set their own.
  void SetClock(std::function<long long()> nowMs) { clock_ = std::move(nowMs); }
  // The open chain's line under the point on the page, or null.
  tline* ChainLineAt(int page, const KVOPoint& point) const;

  // ---- frames of the open chain's boxes (client points of the view) ----
  // The view the frames are drawn on and client points come from (null: no frames); it stays
  // its owner's. A press on a frame's edge handle drags it, and the release gives the box its
  // new size as one undo step "resize" (the box then no longer grows with its text).
  void SetToolView(TaviToolView* view);
  // 1 when the press hits a handle of a frame (the user may edit): its kind is kept, and for the
  // link square (9) its box becomes the link source.
  int HitHandle(const KVOPoint& client);
  // The kind of the handle being dragged, else of the first one under the point; 0 none.
  int HandleKindAtPoint(const KVOPoint& client);
  // During auto-scroll: the dragged handle goes to the window's edge (0 left, 1 right, 2 top,
  // 3 bottom), the drag point keeping its other coordinate.
  void TrackHandleToEdge(int edge);
  int GetHandleKind() const { return handleKind_; }
  galley* GetLinkSource() const { return linkSource_; }
  // One frame per box of the open chain on its page, each set from its box.
  void BuildGalleyRects();
  void FreeGalleyRects();
  // A frame set from its box's current place on the page.
  void UpdateGalleyRect(GalleyFrameRect* frame);
  size_t GetHandleCount() const { return handles_.size(); }
  bool IsDraggingHandle() const { return TrackedHandle() != nullptr; }
  // Draws the overlay on the view's feedback layer once: the boxes' frames (with "Show Text
  // Boxes", or the mark-for-export display), and with the handles flag the open chain's frames
  // on its page with their edge handles and, on the chain's last box, the link square.
  void DrawOverlay(int handles);
  // Erases what DrawOverlay drew; with all = 0 a frame being dragged stays.
  void EraseOverlay(int all);
  // The view painted its pages afresh (its layer is empty): the overlay is drawn again.
  void RepaintOverlay();
  // The next overlay builds the frames anew.
  void InvalidateHandles();
  // The dotted frames of the boxes on the view's shown pages (with the handles flag only the
  // open chain's), an overset box with its red mark; drawing one again erases it.
  void DrawGalleyFrames(int handles);
  void EraseGalleyFrames();
  void DrawGalleyFrame(galley* gal, int page, bool markDisplay);
  const std::vector<TaviXorShape>& GetDrawnFrames() const { return frames_; }
  // After a press that hit no handle: a page whose text is partly invisible warns once per
  // document (a scanned page); a page without text or boxes asks whether to recognise its
  // text, and Yes posts the command 4726.
  void ReportNoEditableText();

  // ---- text clipboard ----
  // The clipboard copies go to and pastes come from (null: none; the view gives the system's).
  void SetClipboard(UiClipboard* clipboard) { clipboard_ = clipboard; }
  // "Paste With Formatting": rich text and HTML of other programs keep their styles.
  void SetPasteWithFormatting(bool on) { pasteWithFormatting_ = on; }
  // The selection as plain text, "HTML Format" and the ownership stamp; the engine's copy kept
  // for a paste in this process. 1 when copied; 0 (problem set) without the copy right (16 or
  // 256), without a selection or when the engine fails.
  int Copy();
  // Copy, then the selection deleted in one undo step "cut" (needs the edit right). 1 when cut.
  int Cut();
  // At the caret or over the selection: this process's own copy with every attribute while the
  // clipboard still carries our stamp, else PasteFromSystem. 1 when something was pasted.
  int Paste();
  // The text of other programs: with "Paste With Formatting" its rich text or HTML records,
  // else (or when they cannot be read) the plain text. 1 when something was pasted.
  int PasteFromSystem();
  // 1 with a caret and either our own copy or text on the clipboard.
  int CanPaste();
  // The clipboard's plain text (UTF-16); empty when it has none.
  std::u16string GetClipboardText();
  // Writes the "HTML Format" block of a UTF-8 fragment (with the plain text and our stamp).
  int PutHTMLOnClipboard(const std::string& fragment, const std::u16string& text = std::u16string());
  // The records of the clipboard's rich text / HTML (ended by code 0); empty when it has none
  // or they cannot be read.
  std::vector<IPInsertCharInfo> ReadRichText();
  std::vector<IPInsertCharInfo> ReadHTML();
  // HTML cleaned by tidy-html5 into XHTML; empty on failure.
  static std::string CleanHTML(const std::string& html);
  // The records of RTF / HTML text (for tests and the readers above); the document's fonts by
  // face name.
  std::vector<IPInsertCharInfo> RichTextRecords(const std::string& rtf);
  std::vector<IPInsertCharInfo> HtmlRecords(const std::string& html);
  // How the last paste went: "clip", "rtf", "html", "plain" or "" (nothing pasted).
  const char* GetLastPasteKind() const { return lastPasteKind_; }
  // Starts editing the caret's chain (an undo step "Begin Editing" tidies its paragraph
  // marks); returns the editing-started flag.
  int BeginEditing();
  // Closes the open chain: caret hidden, selection dropped, invisibles hidden; the page stays
  // in the page buffer (its changes stay).
  void LeaveTextMode();
  // At the end of the view: the page buffer let go and every state dropped.
  void ReleaseResources();
  bool HasSelection() const { return selection_ != nullptr; }
  IPTLSelection* GetSelection() const { return selection_; }
  // The format bar: the main frame's (through the tool view) is taken and refreshed from the
  // caret; disabled it is cleared; enabled (with the edit right) it is refreshed.
  void AttachFormatBar();
  void DisableFormatBar();
  void EnableFormatBar();
  // Refreshes the format bar from the selection or the char at the caret (without a caret the
  // bar is disabled).
  void UpdateStyleUI();
  TextToolBar* GetFormatBar() const { return formatBar_; }
  // Caret and anchor at the position, no selection (the format bar's word toggles).
  void SetCaretAt(tline* line, int index);
  bool HasChain() const { return caretLine_ != nullptr; }
  int SetCaretAllowed(int allowed);
  void ShowCaret();
  int HideCaret();
  bool IsCaretShown() const { return caretShown_ != 0; }
  void ClearCaret();
  void SetAnchorAtCaret();
  // Selects from the anchor to the caret (a Shift move or a drag).
  void HighlightFromAnchor();
  void ClearHighlight();
  void ClearSelection();
  // anchor := selection start, caret := selection end (the start when the end is gone; the
  // old caret when neither is found); returns the caret index.
  int SetCaretFromSelection(IPTLSelection* selection);
  // The selection's quads on the page (page space), one per line run; none without one.
  std::vector<KVOQuad> SelectionQuads(int page) const;
  // ---- repaint and scrolling (the view's areas, page space) ----
  // Every line of the chain the engine marks as changed is repainted (the mark cleared).
  void RedrawChangedLines(tline* chain);
  // A line's box (the given one, else its own), grown by 7 pixels (its right edge 3 more).
  void InvalidateLine(tline* line, const KVORect* box);
  // A page area (page space) grown as a line's is.
  void InvalidateArea(int page, const KVORect& area);
  // With the caret allowed: the changed lines and the lines flowing round objects.
  void RedrawChangedAndRunaround();
  // The chain's lines that flow round objects on the page.
  void InvalidateRunaround(int page);
  // Every box of the current page (with "Show Text Boxes"), else the open chain's.
  void InvalidatePageGalleys();
  void ScrollCaretIntoView();
  // The union of the selection's boxes on the caret's page (null: the editor's).
  void ScrollSelectionIntoView(IPTLSelection* selection, int exact);
  // The line's box (null: the caret's) after its box grown by 130 points.
  void ScrollGalleyIntoView(tline* line);
  // A zoom at which the caret line is readable: above 50 pixels the page width, at most 24
  // pixels the factor that makes it 25.
  void ZoomForEditing();
  // Reflows the caret's chain (mode 1 without autofit, else with it), the caret kept on its
  // char, and repaints its changed lines; 0 or the engine's error.
  int ReflowText(int mode);
  // Runs the command with the editor pointed at the selection (a text block's whole text, as
  // the object tool's text commands take it); the caret, anchor, selection and page are put
  // back afterwards. The command's answer.
  int RunOnSelection(IPTLSelection* selection, const std::function<int(TextEditor&)>& command);
  // Types one character at the caret as one "edit" step (10 is a paragraph break); 1 typed.
  int insertChar(uint32_t code);
  // The style bits of a typed character: the format bar's toggles (bold 1, italic 2,
  // strike-through 4, subscript 8, superscript 16, underline 32), without a bar the caret's.
  uint16_t TypingStyle() const;
  // Replaces the selection by, or inserts at the caret, the string or the records (an array
  // ended by a record of code 0); the caret lands behind the new text. 0, or the engine's
  // error code (shown through GetLastProblem). The undo step is named by label.
  int InsertText(const char16_t* text, const IPInsertCharInfo* records, const char* label = "edit");
  // Deletes the char before the caret (or the selection).
  void Backspace();
  // Deletes the char at the caret (or the selection) as one "delete" step.
  void DeleteForward();
  // Deletes the selected text; the caret goes to its start (inside the caller's step).
  void DeleteSelection();
  void DeleteSelectionCommand();
  // Types one character code of the given font (the font's own code, stored unchanged) at the
  // caret as one "insert" step (the character palette); 0 or the engine's error.
  int InsertSymbol(uint32_t code, IPFont* font);
  // 1 when a caret exists and the code is a control code, or a font shows it: the font at the
  // caret or an installed one like it.
  int CanTypeChar(uint32_t code);
  // The font itself when it shows the code (or the code is 32 or below), else an installed
  // font like it that does; null when none does.
  static IPFont* EnsureFontForChar(IPDoc* doc, uint32_t code, IPFont* font);
  // 1 when the selection is the one seen at the last call, else 0 (and it is remembered).
  int SelectionChanged();
  tline* GetCaretLine() const { return caretLine_; }

  bool HasTextBox() const { return pageIndex_ >= 0; }
  // Ends editing: the open text is let go (its changes stay).
  void EndEditing();
  // Drops the editor's state without touching the page (after an undo or a reload).
  void Reset() { EndEditing(); }
  // Records whether the edited text box overflows; becoming set also tells the program (the
  // notice given to SetOversetNotice: the overset warning posted once at idle time).
  void SetOverset(bool on);
  bool IsOverset() const { return overset_; }
  static void SetOversetNotice(void (*notice)());

  int GetPage() const { return pageIndex_; }
  int GetCaretIndex() const { return caretLine_ ? caretIndex_ : caret_; }
  // The edited text object (null for a new text not typed yet).
  IPVis* GetText() const { return text_; }
  // The caret as a segment across the line (page space); false without a caret.
  bool GetCaret(KVOPoint* bottom, KVOPoint* top) const;
  // The edited text's box (page space); false without a text on the page.
  bool GetTextBox(KVORect* box) const;
  // The box of the caret's text box (page space); false without an open chain.
  bool GetCaretBoxRect(KVORect* box) const;
  // The edited text's characters as UTF-8 (tests and the event log).
  std::string GetTextUtf8() const;
  const std::string& GetLastProblem() const { return problem_; }

  // ---- formatting (text-edit mode) ----
  // The user's document rights (8 edit, 256 fill forms); the formatting commands need one.
  void SetRights(int rights) { rights_ = rights; }
  // What a formatting command carries: its undo label (null: no step), whether it works on the
  // char before the caret when nothing is selected, and the callback's result (1 until the
  // callback clears it).
  struct TextCommand {
    const char* label = nullptr;
    bool caretChar = false;
    int result = 1;
    bool editOnly = false;  // needs the edit right itself (8), not only form filling
    bool reflow = true;     // the chain is laid out again afterwards
  };
  using TextCommandFn = std::function<int(IPDoc* doc, IPTLSelection* selection, TextCommand* record)>;
  // Runs the callback on the selection (null: the editor's) inside one undo step of the
  // record's label, then reflows the chain with the caret kept; the callback answers 0 or the
  // engine's error. 1 done (the record's result tells what the callback made of it); 0 without
  // the rights (the user is told: GetLastProblem), without a chain or without a selection
  // (unless the record takes the caret's char); or the engine's error code.
  int ApplyToSelection(IPTLSelection* selection, const TextCommandFn& callback, TextCommand* record);
  // The font of the selection (null: the editor's) in one step "font change". When the font
  // cannot show every selected char the missing-characters dialog asks first: OK takes its
  // font, Cancel changes nothing (no step), Ignore keeps the font and the chars it cannot show
  // keep theirs (as flags bit 1 does).
  int ChangeFont(IPFont* font, IPTLSelection* selection, int flags);
  // The typing run ends (the typing timer, or a press or key before it): when a char typed in
  // it has no glyph in its font, the run is selected and the missing-characters dialog offers
  // a font for it (OK: the run takes it). 0 when the dialog was shown, else 1.
  int CheckTypingRun();
  bool IsTypingRunPending() const { return typingRunPending_ != 0; }
  // The selection (null: the editor's) checked as a typing run (after a change of the
  // character set); the selection stays. 0 when the dialog was shown, else 1.
  int CheckRunFromSelection(IPTLSelection* selection);
  // The size of every selected char ("font size").
  int SetFontSize(float size);
  // SetFontSize only when the selection's common size (to 0.1) differs by 0.0005 or more.
  int SetFontSizeIfChanged(float size);
  // What the font size replacement looks for: the selection's common font (display name) and
  // size to 0.1 ("" and 0 where the selection has none in common, or there is no selection).
  void FindReplaceFontSize(std::string* fontName, float* size) const;
  // Each selected char one step up (grow) or down the size ladder ("font size").
  int StepFontSize(int grow);
  // 1 superscript, 0 subscript: toggles it ("super script", "sub script", "plain text").
  int SetScript(IPTLSelection* selection, int superscript);
  // Bold (italic) on every selected char unless all are, then off ("font weight"); the result
  // is 1 when every char could be changed.
  int ToggleBold(IPTLSelection* selection);
  int ToggleItalic(IPTLSelection* selection);
  // One paragraph attribute of the selection's paragraphs (the undo label follows the key).
  int SetParagraphAttribute(const char* key, const IPObj* value);
  // A real paragraph attribute on the selection's paragraphs or the caret's (no step of its own).
  int SetParagraphNumber(float value, const char* key);
  // "Single", "Double", "1.5 Line" or a number of points (at least, or exactly) ("leading").
  int SetLeadingByName(const std::string& name, bool exact = false);
  // The list type of the selection's paragraphs, 0 none ("list").
  int SetListType(IPTLSelection* selection, int type);
  // Underline (kind 0) or strikethrough (1) switched to the opposite of the selection's state.
  int ToggleDecoration(IPTLSelection* selection, int kind);
  // The decoration record's half of the kind applied to the selection (null: the editor's)
  // in one undo step of the label; fields the record marks as mixed stay as each char has them.
  int SetDecoration(IPTLSelection* selection, const IPTextDecoration* record, int kind, const char* label);
  // Fill and stroke colours and the outline width of the selected chars (no reflow).
  int SetFillColour(const IPColour* colour, int option);
  int SetStrokeColour(const IPColour* colour, int option);
  int RemoveFillColour();
  int RemoveStrokeColour();
  int SetLineWidth(float width);
  // The selection's common fill and stroke colours (each copied only when its state is -3, one
  // colour; -1 none, -2 mixed) and outline width (-1 when they differ). 0 or the engine's
  // error (35 without a selection).
  int GetSelectionColours(IPColour* fill, IPColour* stroke, int32_t states[2], float* width);
  // Letter spacing in thousandths of each char's size: set, or stepped by 5 (wider) or -5.
  int SetLetterSpacing(float value);
  int StepLetterSpacing(int wider);
  int SetWordSpacing(float value);
  int SetHorizontalScale(IPTLSelection* selection, float percent);
  int SetRise(IPTLSelection* selection, float value);
  // The leading of the selection's paragraphs (or the caret's) one step: 1 point more or
  // less for "AtLeast" and "Exactly", times 1.1 or 0.9 for "Auto" ("leading").
  int StepLeading(int more);
  // A text box attribute held by its paragraphs' styles (NoHyphenate): the key set to the value
  // on every paragraph of the edited box, in one undo step named by the key; the box reflowed.
  // 1 done, 0 refused or failed (GetLastProblem names why).
  int SetGalleyAttribute(const char* key, const IPObj* value);
  // A background of the colour behind the caret's box ("add Background"), or the box's
  // background removed; 1 done.
  int AddBackground(const IPColour* colour);
  int RemoveBackground();
  // The caret's box stamped "MarkForExport" (the view's export area); 1 done.
  int MarkForExport();
  // The indent (a list: its level) of the selection's paragraphs by an amount in points.
  int ChangeIndent(float amount, IPTLSelection* selection);
  // The leading value in the mode ("Auto": a factor of the single spacing, stored times 1.2;
  // "Exactly", "AtLeast": points; null: the paragraph's mode kept); 1000000 only reflows.
  int SetLeading(float value, const char* mode);

  // ---- lines and whole text boxes ----
  // The ruler's line ends (page points, kind 1 left, 2 right; needs the edit right): the
  // selection's lines take the edge, without a selection the caret's line takes both, in one
  // step "line position" and a reflow. Lines narrower than 10 points are refused ("Please make
  // the line wider."). 1 done.
  int SetLinePosition(float left, float right, int kind);
  // The line width of the selection's lines (else the caret's) for text running around other
  // objects: manual (1) holds each line at its own ends, taken from where its text stands now
  // and then set with the ruler; automatic (0) gives the lines back to the box's width. One
  // step "line width" (needs the edit right) and a reflow. 1 done.
  int SetManualLineWidth(int manual);
  // Line snap on the selection's lines (else the caret's): each keeps its current baseline
  // while the chain reflows, unless the layout moves it less than 0.25 points. No undo step.
  int SetLineSnap(int on);
  // The view's font panel with the selection's common font, its name and common size (null,
  // "" and -1 where mixed or without a selection). 1 when shown.
  int ShowFontPanel();
  // The caret's text box (with a selection: the selected part) taken apart into page text and
  // made a text box again by the page's analysis, in its old stacking place, in one step
  // "Rebuild Text Box"; the caret at the new box's start. 1 done.
  int RebuildTextBox();
  // A text box made of the page text in the rectangle (current page), stamped
  // "MarkForExport", in one step "Rebuild Text Box". 1 done.
  int RebuildMarkedTextBox(const KVORect& rect);
  // The page text in the rectangle (current page) taken out of its boxes and analysed into a
  // text box; the editor's chain is let go. 1 done.
  int ReanalyseArea(const KVORect& rect);
  // The selected text redacted in one step "Redact" with the preferences' redaction colour and
  // label; the text is recorded so that the save redacts it in the document's strings too.
  int Redact();

 private:
  // A change of the selection's lines (given them, or null for the caret's line) as one undo
  // step under the label: the selection let go meanwhile and taken up again, a reflow, the
  // overlay drawn again; a failure shown as "what: cause". 1 done.
  int ChangeLines(const char* label, const char* what, const std::function<int(IPTLSelection*)>& change);
  // The chain opened for editing overflows already (a box read so from its file, or laid out
  // so before): the view's notice beside the box's overset mark, the first time its editing
  // begins while the editor lives (a box told of by the warning gets none).
  void TellOversetBox();
  bool OpenText(IPPage* page, int pageIndex, IPVis* text, const KVOPoint& point);
  bool StartNewText(IPPage* page, int pageIndex, const KVOPoint& point);
  IPFont* GetTypingFont();
  float DefaultFontSize() const;
  // Replaces the edited text by a copy with code `code` (standing for `unicode`) inserted at
  // `insertAt` (code >= 0) or the character at `removeAt` removed, as one undo step under the
  // label; the caret follows. 0 or the error.
  int Change(int insertAt, int32_t code, uint32_t unicode, int removeAt, const char* label);
  bool TextAlive() const;
  bool Alive(const IPVis* vis) const;
  // A character the edited text's font lacks, in another font: a new text at the caret holds
  // it (and what is typed after it); the edited text splits there, its rest moving on.
  int InsertInFont(IPFont* font, int32_t code, uint32_t unicode);
  // Inside an open undo step: a moved copy of the split-off rest (in *moved, put on the page
  // and recorded); none when there is no rest or no shift.
  int MoveTail(KVOPoint shift, const char* label, IPVis** moved);
  void SwapTail(IPVis* moved);
  // Clears the last problem; false without an open text (one gone from its page is let go).
  bool Ready();
  int Count() const;
  // Galley forms of the key, the caret segment, the box and the text.
  int ChainKey(int key);
  // Lets the typewriter's single text go (the page use it held).
  void EndEditingSingleText();
  bool ChainCaret(KVOPoint* bottom, KVOPoint* top) const;
  void ReleasePageBuffer();
  // Opens or closes an undo step of the document's selection; 0 or the error.
  int UndoBegin(const char* label);
  void UndoEnd();
  void Edited();
  // The end of a step over the caret's paragraphs (the caret hidden, a step open): the problem
  // kept on failure (failure when the engine names none), the text reflowed, the step closed,
  // caret and format bar shown again. 1 done, 0 failed.
  int EndParagraphStep(int rc, const char* failure);

  IPDoc* doc_;
  const IPGState* drawingState_ = nullptr;
  IPPage* page_held_ = nullptr;  // the page of the edited text, one use held
  int pageIndex_ = -1;           // open (a text, or a new text pending) on this page
  IPVis* text_ = nullptr;        // on the page; null while a new text waits for its first char
  IPVis* pending_ = nullptr;     // the detached template of a new text
  IPVis* tail_ = nullptr;        // the rest of a text split by a character in another font
  int caret_ = 0;
  bool typewriter_ = false;
  std::string typingFontName_ = "Times-Roman";
  float typingSize_ = 0;
  float lastSize_ = 0;
  IPFont* typingFont_ = nullptr;
  std::vector<IPFont*> installedFonts_;  // installed fonts taken for characters others lack
  std::string problem_;

  // The open chain (text-edit mode).
  KVODoc* kdoc_ = nullptr;
  IPPage* pageBuffer_ = nullptr;  // the page opened for editing (its galleys), one use held
  tline* caretLine_ = nullptr;
  int caretIndex_ = -1;
  tline* anchorLine_ = nullptr;
  int anchorIndex_ = 0;
  IPTLSelection selectionStore_{};
  IPTLSelection* selection_ = nullptr;  // null or &selectionStore_
  tline* runStartLine_ = nullptr;
  int runStartIndex_ = 0;
  int typingRunPending_ = 0;
  bool runMissing_ = false;  // a char typed in the pending run has no glyph in its font
  int editingStarted_ = 0;
  int caretAllowed_ = 1;
  int caretShown_ = 0;
  bool reflowSuppressed_ = false;
  bool overset_ = false;  // the edited chain's text overflows its boxes
  std::set<int32_t> oversetTold_;  // the chains (by first box id) told of their overflow
  IPTLSelection lastSelection_{};
  int rights_ = 8 | 16 | 256;  // edit, copy, fill in forms
  UiClipboard* clipboard_ = nullptr;
  bool pasteWithFormatting_ = true;
  IPTLClip* copiedClip_ = nullptr;
  const char* lastPasteKind_ = "";
  int InsertRecords(const std::vector<IPInsertCharInfo>& records, const std::u16string& plain);
  int extend_ = 0;
  int pressed_ = 0;          // the left button is held after a press the editor saw
  int rubberBand_ = 0;       // a band is pulled on page bandPage_
  int bandPage_ = -1;
  KVORect band_{};           // left, bottom: the press; right, top: the moving corner
  long long lastWordClick_ = 0;  // when the last double click selected a word (0: none)
  std::function<long long()> clock_;
  long long NowMs() const;
  void SetSelectionFrom(IPTLSelection* made);
  // Selects what the engine's selector makes of the caret line (anchor and caret from it).
  int SelectWith(IPTLSelection* (*select)(tline* line));
  void MoveCaretTo(tline* line, int32_t index);
  int CharIndexAt(tline* line, const KVOPoint& point) const;
  // The page with its text made editable, one use held for the caller; null (problem set).
  IPPage* EditablePage(int page);

  int ToggleStyle(IPTLSelection* selection, int bit);
  // The view's current page (without a view the editor's).
  int CurrentPage() const;
  // After text was released on the page: its analysis made afresh; the box now holding the
  // released char (else the one covering most of the area), or null.
  galley* AnalyseReleasedText(int page, IPVis* released, const KVORect& area);

  // The frames (text-edit mode).
  TaviToolView* view_ = nullptr;
  TextToolBar* formatBar_ = nullptr;
  std::vector<std::unique_ptr<GalleyFrameRect>> handles_;
  int handlesPage_ = -1;
  int handleKind_ = 0;
  galley* linkSource_ = nullptr;
  KVOPoint dragPoint_{};
  KVOPoint handlePress_{};
  bool invisibleWarned_ = false;  // the document's invisible-text warning was shown
  bool pressFoundNoText_ = false;  // the last press of the text mode opened no text
  KVOPoint pressPoint_{};   // the last press (page space)
  bool holdArmed_ = false;  // a press waits for the hold timer
  int heldFlags_ = 0;
  int heldPage_ = -1;
  KVOPoint heldPoint_{};
  // The typewriter's hover and its marching ants.
  KVORect hoverRect_{};
  galley* hoverGalley_ = nullptr;
  int antsRunning_ = 0;
  int hoverIsTickBox_ = 0;
  int hoverPage_ = 0;
  int antsPhase_ = 0;
  KVORect antsPixels_{};  // the frame drawn (client pixels)
  bool antsDrawn_ = false;
  KVORect HoverPixels() const;
  // The tick box's char toggles between "X" and "." as one "edit" step.
  void ToggleTick(tline* first);
  bool overlayDrawn_ = false;      // the frames of the open chain are on the view's layer
  std::vector<TaviXorShape> frames_;  // the box frames drawn (DrawGalleyFrames)
  GalleyFrameRect* TrackedHandle() const;
  // The release of a handle drag: the new box applied (1), or none when it did not move.
  int EndHandleDrag();
};
