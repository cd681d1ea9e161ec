// The object tool of the view's modes 12 (select, move) and 13 (rotate) over the document's
// engine selection. Positions are page points (the page's unrotated user space) on a 0-based
// page; the view converts mouse positions and draws the band, the selection frame and its
// handles from what the tool reports. A click selects the topmost object under the point
// (Shift keeps the selection and toggles), a dragged band selects what it touches, a drag that
// starts on the selection moves it as one undo step "move", a drag of one of the eight handles
// scales it about the opposite corner or edge as the step "scale", a drag in the rotation mode
// turns it about its centre as the step "rotate". GUI-free: tests run it without a display.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "global/kvoGeom.h"
#include "global/kvoQuad.h"

#include <memory>

struct IPColour;
struct IPDict;
struct IPDoc;
struct IPGState;
struct IPPage;
struct IPSelect;
struct IPUndoEntry;
struct IPVis;
class CTaviSelectRect;
class TextEditor;
struct IPFont;
struct IPTLSelection;
struct galley;
struct tline;
class TaviToolView;
class UiClipboard;

class TaviSelectObj {
 public:
  // What the press started.
  enum Operation { kNone = 0, kBand = 1, kMove = 2, kRotate = 3, kResize = 4 };
  // Handles of the selection's box: 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right,
  // 5 left, 6 right, 7 bottom, 8 top (the middles of the edges).
  static KVOPoint HandlePoint(const KVORect& box, int handle);

  // Keys of the view-driven operations (virtual-key numbers).
  enum Key { kBack = 8, kShift = 16, kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kDelete = 46 };

  explicit TaviSelectObj(IPDoc* doc);
  ~TaviSelectObj();
  TaviSelectObj(const TaviSelectObj&) = delete;
  TaviSelectObj& operator=(const TaviSelectObj&) = delete;

  // ---- driven by a view: client pixels, key flags (4 Shift, 8 Ctrl) ----
  // The view the tool draws its handles in (null: the page-point operations below only);
  // reads the "LockLeft" restriction.
  void SetView(TaviToolView* view);
  // Mode 12. A press on a handle starts a resize (none of several objects under lock-left), on
  // a selected object a move (Shift: a band instead), elsewhere a band; a click without Shift
  // away from the selection clears it.
  void ButtonDown(int keyFlags, const KVOPoint& client);
  // The handles follow a move or resize (Shift or the "PreserveAspectRatio" restriction keeps
  // the proportions), the band the pointer.
  void Move(int keyFlags, const KVOPoint& client);
  // Ends the press: a click selects the object under it, a band what it touches (Shift adds),
  // a move moves the selection as one step "move" (to another page when released on one), a
  // resize scales it about the fixed corner or edge as one step "scale" ("reposition line"
  // for a line's end). 0 or the engine's error.
  int ButtonUp(int keyFlags, const KVOPoint& client);
  // 1 when the point is on text (the view opens the text editor there), else 0.
  int DoubleClick(const KVOPoint& client);
  // Delete and Backspace delete the selection; arrows nudge its handles (1 unit, 10 with
  // Shift; Left and Right not under lock-left; another arrow held meanwhile is ignored).
  void KeyDown(int key);
  // The nudge's arrow released: the objects move once by the whole nudge (one step "move").
  int KeyUp(int key);
  // An auto-scroll tick: a handle operation follows the visible edge (0 left, 1 right, 2 top,
  // 3 bottom).
  void AutoScroll(int edge);
  // The handle the cursor shows at the point (0 none): the one being resized, else the one hit
  // whose edges lock-left leaves free, corners answering the box's turned cursor code.
  int HitCode(const KVOPoint& client);
  // Rebuilds the handles from the engine selection and draws them.
  void UpdateHandles();
  // Mode 13: a press starts a turn; the release turns the selection about the origin by the
  // angle (45-degree steps near them with Shift), or places the origin when it was a click.
  void RotateButtonDown(int keyFlags, const KVOPoint& client);
  void RotateMove(int keyFlags, const KVOPoint& client);
  int RotateButtonUp(int keyFlags, const KVOPoint& client);
  // Every selectable object of the view's current page; 0 or the engine's error.
  int SelectAll();
  void Deselect();
  // Clears the selection and the handles.
  void ClearAll();
  void Clear();
  // The selection's box grown by 8 units, in the page's shown orientation; false for none.
  bool GetSelectionRect(KVORect* out, int* page) const;
  IPSelect* GetIPSelect() const { return Select(); }
  void SetSelectionActive(int on) { selectionActive_ = on != 0; }
  void RefreshLockLeft();
  int IsLockLeft() const;
  int PreserveProportions() const;
  // The next object below the selected one at the last press point; 0 or the error.
  int SelectBelow();
  CTaviSelectRect* GetHandles() const { return handles_.get(); }

  // The handle of the selection at a page point (within 4 pixels at the zoom), 0 none.
  int HitHandle(int page, const KVOPoint& point, float zoom) const;
  // Button down at a page point; `rotate` in mode 13. zoom: device pixels per point (the hit
  // tolerance is a few pixels). Returns the operation started.
  Operation ButtonDown(int page, const KVOPoint& point, bool shift, bool rotate, float zoom);
  // The pointer moved with the button held (a point on the press's page); with Shift a
  // rotation turns in steps of 45 degrees.
  void Drag(const KVOPoint& point, bool shift = false);
  // Button up: the click, band, move or rotation takes effect. Returns the engine's result
  // (0 on success or when nothing was to be done); *changed tells whether the page changed.
  int ButtonUp(const KVOPoint& point, bool shift, bool* changed);
  // A move whose release lies on another page (releasePoint in that page's space): the
  // selection goes to that page, the grabbed point landing at the release point, as one undo
  // step "move" (copied there, deleted here). Returns like ButtonUp.
  int ButtonUpOnPage(int releasePage, const KVOPoint& releasePoint, bool* changed);
  // Moves the selection to another page, offset by d there, as one undo step "move"; the
  // copies become the selection. 0 or the engine's error (nothing changes then).
  int MoveToPage(int target, const KVOPoint& d);
  // Drops a press in progress (capture lost, mode change).
  void Cancel() { op_ = kNone; }

  Operation GetOperation() const { return op_; }
  int GetPage() const;
  int GetSelectedCount() const;
  // The union of the selected objects' boxes, page space; false without a selection.
  bool GetSelectionBBox(KVORect* out, int* page) const;
  // The band in page space while one is dragged (corners in any order).
  KVORect GetBand() const { return KVORect{press_.y, press_.x, current_.y, current_.x}; }
  // The move offset, or the rotation angle in radians (counter-clockwise), of the drag so far.
  KVOPoint GetMoveOffset() const { return KVOPoint{current_.x - press_.x, current_.y - press_.y}; }
  double GetRotation() const;
  // The status text of the rotation so far (its sense is fixed by the first non-zero angle).
  std::string GetRotationText();
  // The status text of a rotation by an angle in whole degrees (anticlockwise, any range):
  // sense -1 undetermined (set by the first non-zero angle: 1 anticlockwise up to 180, else 0).
  static std::string RotationText(int degrees, int* sense);
  // The selection's box as the handle drag so far leaves it (page space).
  KVORect GetResizedBox() const;
  KVOPoint GetRotationCentre() const { return centre_; }
  // The rotation origin set by a click in the rotation mode (rotations turn about it instead of
  // the selection's centre until the selection changes); false when none is set.
  bool GetRotationOrigin(KVOPoint* origin, int* page) const;
  void ForgetRotationOrigin() { hasOrigin_ = false; }

  // Deletes the selection as the undo step "Delete"; the deleted area goes to *area.
  int DeleteSelection(KVORect* area);
  void ClearSelection();
  // Adds an object of the page to the selection (promoted to its outermost selectable group);
  // 0 or the engine's error.
  int SelectObject(IPPage* page, IPVis* object);
  // Undoes the last step of the document's selection: the page to repaint (-1 none); geometry
  // (when given) tells whether a page's size or rotation changed back.
  // *annotRecord (when given) gets the record of an annotation step the undo handed back (its
  // owner takes the step back), else null.
  int Undo(int* page, bool* geometry = nullptr, void** annotRecord = nullptr);

  // ---- the object clipboard ----
  // The clipboard copies go to (null: the engine keeps its copy only).
  void SetClipboard(UiClipboard* clipboard) { clipboard_ = clipboard; }
  // The page's selection copied: the engine keeps a copy and writes the clipboard file, whose
  // path goes on the clipboard with this process's owner mark. 0 or the error.
  int Copy(int mode, int page);
  // Copy, then, only when it succeeded, the selection deleted as the undo step "Cut"; the
  // deleted area in *area. 0 or the error.
  int Cut(int mode, int page, KVORect* area = nullptr);
  // This process's own copy (its mark on the clipboard and the engine holding the copy), else
  // the clipboard file, else its picture (PasteBitmap), pasted onto the page (-1: the current
  // page): centred in the target area, or at the source's place when atCursor is 0; what was
  // pasted is selected and *source names where it came from ("engine", "file" or "bitmap"). 0 (nothing to paste too), 70 when it lies
  // off the visible page, or the error.
  int Paste(int atCursor, int page, const KVORect* target, KVORect* pasted, const char** source);
  // Whether there is something to paste: this process's own copy, a clipboard file or a
  // picture ("image/png").
  bool CanPaste();
  // The clipboard's picture ("image/png", another program's copy) inserted on the page as an
  // image filling the target (page space; the crop box without one) and selected, as one undo
  // step; 1 when a picture was there (a failure is shown: "Unable to insert image into
  // document."), 0 when there was none.
  int PasteBitmap(int page, const KVORect* target);
  // The file's content (a picture, or a PDF's first page) placed on the page, fitted into the
  // target (page space; the crop box without one), as one paste step, and selected. 0 or the
  // engine's error.
  int PlaceFileSelected(const char* path, int page, const KVORect* target);
  static constexpr const char* kPictureFormat = "image/png";
  // The clipboard emptied but for the owner mark; the engine's copy dropped.
  void ClearClipboard();

  // ---- commands on the selection ----
  // Each needs the edit right (else the user is told and kRefused comes back), runs one
  // engine operation on the selection's page, which records it as one undo step, repaints the
  // selection's area before and after (grown by 2 units and 6 pixels) and marks the document
  // modified. 0 (also with nothing selected) or the engine's error.
  static constexpr int kRefused = -1;
  int SetLineWidth(float width);
  int SetFillColour(const IPColour* colour);
  int SetStrokeColour(const IPColour* colour);
  int RemoveFill();
  int RemoveStroke();
  // Arrow heads at the start and end of stroked paths (-1 keep, 0 none, 1 to 10).
  int SetArrows(int start, int end);
  int SetOpacity(float value);
  // A border of the state's line width and stroke colour ("Unable to Insert border"), a white
  // (1) or black (0) background ("Unable to Insert background"), or either removed (1 the
  // border, 2 the background: "Unable to remove border").
  int AddBorder(const IPGState* state);
  int AddBackground(int white);
  int RemoveBorder(int which);
  // The dash of stroked paths (count 0 removes it).
  int SetDash(const int32_t* dash, int count);
  // Moved on its page (-1: the selection's) by the offset.
  int MoveBy(int page, float dx, float dy);
  // Turned or skewed by degrees about the origin (null: the selection's centre); scaled by
  // the factors about its centre.
  int Rotate(const KVOPoint* origin, double degrees);
  int Skew(const KVOPoint* origin, double degrees);
  int ScaleBy(double sx, double sy);
  // Aligned on the selection's box ('L', 'C', 'R', 'T', 'M', 'B'; one object: the crop box),
  // spread evenly (1 across, 2 down).
  int Align(int how);
  int Distribute(int how);
  // Every selected object on the optional-content layer (null: none).
  int SetLayer(IPDict* layer);
  // Structure and drawing order: the selection made one select group ("group selection"; the
  // group becomes the selection), its select groups dissolved ("ungroup selection"; their
  // members selected), moved one place or all the way forward or back ("bring forward", "send
  // backward", "bring to front", "send to back").
  int Group();
  int Ungroup();
  int BringForward();
  int SendBackward();
  int BringToFront();
  int SendToBack();
  // Clipping masks: the path drawn last clips the other selected objects ("convert to clipping
  // mask"), selected clip paths release what they clip ("convert from clipping mask"), one
  // object goes into the selected clip's group ("add to clipping mask") or the selected objects
  // leave the clips that hold them ("remove from clipping mask"). A failure is shown with the
  // engine's text ("Unable to create clipping mask, ...").
  int MakeClipMask();
  int ReleaseClipMask();
  int AddToClipMask();
  int RemoveFromClipMask();
  // The selected objects locked as the step "Lock Selection" (the engine's "lock selection"
  // inside it); the rule of locking as for unlocking below (kRefused). The selection is cleared.
  int LockSelection();
  // The selected objects hidden (no edit right needed), then deselected; every hidden object
  // of the page shown again.
  int HideSelection();
  int ShowAll(int page);
  // Unlocking needs owner rights or a document that allows locking (else "This document's
  // security settings do not allow \nobjects to be locked or unlocked" and kRefused): the
  // object as the step "unlock selection", which selects it; every locked object of the page
  // as "Unlock All". OfferUnlock, after a click that selected nothing: when a locked object
  // lies at the press point the user is asked whether to unlock it.
  int UnlockObject(int page, IPVis* object);
  int UnlockAll(int page);
  int OfferUnlock(int page);
  // Every selected image that has no name holding the prefix is named "PREFIX-N" with the
  // first N from the counter that no image of the page has; every selected image gets the fit
  // mode (1 crop to fit, 2 fit inside); the selection is cleared. The images named.
  int NameImagesInSelection(const std::string& prefix, int fit);
  void SetNameCounter(int n) { nameCounter_ = n; }
  // Naming mode: each click or band selection then names the images it selected (the prefix
  // and fit mode above, the counter from 0). Switching deselects and repaints the view.
  void SetNamingMode(int on, const std::string& prefix = std::string(), int fit = 1);
  int IsNamingImages() const { return namingImages_ ? 1 : 0; }
  // In naming mode, each named image of the current page shows its name as a label (height 16).
  void DrawImageNames();
  // Tab-order mode: clicks number the text fields of the current page from 1. Switching it on
  // takes "TabOrder" off every field of the page, saves the preferences' show-fields setting
  // and sets it; switching it off puts the setting back. Both deselect.
  void SetTabOrderMode(int on);
  int IsTabOrderMode() const { return tabOrderMode_ ? 1 : 0; }
  // The field of the char under the point (current page) gets the next number as its
  // "TabOrder" unless it has one; 1 when numbered.
  int TabOrderClick(const KVOPoint& point);
  // In tab-order mode, each numbered field of the current page shows its number as a label
  // (height 20) over the union of its chars' boxes.
  void DrawTabOrder();
  // Each selected text block stamped "MarkForExport" drawn with a hatched frame, each other
  // selected group marked by the view.
  void DrawExportMarks();
  // Export-marking mode (the preferences' mark-for-export switch): a click or band flips the
  // "MarkForExport" stamp of the text blocks it selects (with Shift it adds to the selection
  // and flips only what it adds); Ctrl and Shift with a band make a marked text box there.
  bool MarkingExports() const;
  // The selected text blocks' "MarkForExport" stamps flipped, their boxes repainted and the
  // document marked modified; the number of blocks flipped.
  int ToggleExportMarks();
  // The selected text blocks of the selection's page: each split into one block per line in
  // the step "Split Text Blocks" ("Error splitting text blocks" when a split fails), the
  // selection cleared and the last block's chain disconnected (DisconnectBlocks: the step
  // "Disconnect text blocks"). 1 done, 0 without blocks or on failure.
  int SplitTextBlocks();
  int DisconnectBlocks(tline* chain);
  // With two or more selected blocks, each further block appended to the first one's chain in
  // the step "Join Text Blocks". The first block's first line (also for one block, without a
  // step); null without blocks.
  tline* JoinTextBlocks();

  // ---- character and paragraph formats of the selected text blocks ----
  // The text editor whose per-selection steps format each selected text block (its own caret
  // and selection are kept).
  void SetTextEditor(TextEditor* editor) { editor_ = editor; }
  // Runs the step on the whole text of every selected text block of the selection's page, in
  // one undo step under the label (none: each step opens its own); the edit right is needed.
  // 0, kRefused, or the first error.
  int ApplyToTextBlocks(const char* label, const std::function<int(TextEditor&, IPTLSelection*)>& step);
  int SetFontSize(float size);
  // Underline (0) or strike-through (1) switched over the blocks.
  int SetLineStyle(int strike);
  int SetScript(int superscript);
  int ChangeFont(IPFont* font);
  // "TextAlign" of every paragraph ("Start", "Center", "End", "Justify").
  int SetTextAlign(const char* value);
  // "Single", "1.5 Line", "Double" or a leading.
  int SetLeading(const std::string& text);
  // 1 when every char of every block could be made bold (italic), 0 when some could not.
  int ToggleBold();
  int ToggleItalic();

  // The selection's objects written as a one-page document to the path (the page's boxes
  // kept). 0, 26 with nothing selected, or the error.
  int ExtractSelection(const std::string& path, int flag);
  // The view scrolls the selection into sight.
  void ScrollToSelection();
  // After images were dropped at a page point: the first selected image moved so that its
  // top-left corner (as the page is shown) lands 10 units right of and below the point, wrapped
  // to the crop box's left (top) edge when that lies within 70 units of its right (bottom) edge.
  // No repaint. 0 or the engine's error.
  int PlaceImageAt(const KVOPoint& point);
  // Undo entries prepared by the view (pages turned, ...) added to the selection's undo list.
  // 0 or the engine's error.
  int PushUndoEntries(IPUndoEntry* const* entries, int count);
  // The engine's own copy of objects dropped.
  void ForgetCopy();
  // The union of the selection's box and the rectangle (page space) repainted, grown by 2
  // units and 6 pixels.
  void RepaintWith(const KVORect& area);

  // ---- queries for toolbars and command states ----
  // The selection's undo steps are not all undone.
  bool HasUndo() const;
  // Flag 0: a text block is selected; 1: every selected text block is a typewriter's.
  int HasText(int flag) const;
  int HasImage() const;
  // The selection accepts attributes: objects are selected and all of them are images.
  bool CanCarryAttributes() const;
  // The selected images, members of groups included (caller frees); null for none.
  IPVis** GetImages(int32_t* count, int withPatterns) const;
  // The common fill and stroke (states: 0 common, -1 none, -2 differing) and line width.
  int GetColours(IPColour* fill, IPColour* stroke, int32_t states[2], float* width);
  IPVis* GetFirstSelected() const;
  int GetSelectionPage() const;
  // 1 and 1 without a selection or where the objects differ.
  void GetScaleFactors(float* x, float* y);
  // One object's rotation (degrees) and skew (whole degrees modulo 180); else 0.
  double GetSelectionRotation() const;
  int GetSkew() const;
  int IsSingleNonClip() const;
  // One object: nothing visible behind (in front of) it; 1 without a selection, 0 with several.
  int IsAtBack();
  int IsAtFront();
  int CountImages() const;
  // The engine selection's object count (whether or not the selection is shown as active).
  int GetCount() const;
  // A selected group of the select or form kind.
  int HasSelectOrFormGroup() const;
  // A selected clipping path that paints nothing.
  int HasPureClipPath() const;
  // A selected object inside a clipping group (not its clip path), or a group that begins with
  // a clip path.
  int HasClippedObject() const;
  // No guides selected and the top-most selected object is a path that does not clip.
  int TopObjectIsPlainPath();
  // HasImage, or an image-redaction box lying over an image of the page.
  int HasImageOrRedactBox();
  int AllHaveBorder() const;
  int NoneHasBorder() const;
  // The common border width of bordered groups (-1 when not all bordered or they differ).
  float GetBorderWidth() const;
  // True with one border colour common to the bordered groups; found: any was seen.
  bool GetBorderColour(IPColour* colour, bool* found) const;

 private:
  // The common run of the commands above (no failure message when failure is null).
  int ApplyToSelection(const std::function<int(IPSelect*, int)>& change, const char* failure = nullptr,
                       bool needsRight = true);
  // The same for an operation without state (a plain function: "+[](IPSelect*, int) {...}").
  int ApplyToSelection(int (*change)(IPSelect*, int), const char* failure = nullptr, bool needsRight = true);
  int SetPaint(const IPColour* colour, int which);
  void RepaintArea(int page, const KVORect& area);
  // After a change of the selected objects: the area before (when had) and the selection's
  // area now repainted, the document marked modified, the handles rebuilt.
  void RepaintAfter(int page, bool had, const KVORect& before);
  bool MayEdit();
  bool MayLock();
  // The unlock steps' common run: the area before repainted, the selection cleared, the
  // engine's unlock inside the undo step, the new selection shown.
  int Unlock(int page, const char* label, const KVORect& before, const std::function<int(IPSelect*, IPPage*)>& unlock);
  int ToggleFace(int bit);
  int nameCounter_ = 0;
  bool namingImages_ = false;
  std::string namePrefix_;
  int fitMode_ = 1;
  bool tabOrderMode_ = false;
  int nextTab_ = 1;
  int savedShowFields_ = 0;
  // The current page: the last press's, else the view's.
  int CurrentPage() const;
  // The selected text blocks of the selection's page, in selection order.
  std::vector<galley*> SelectedGalleys(int* page) const;
  TextEditor* editor_ = nullptr;
  // The clipboard file's path when the clipboard has one ("" otherwise); own tells whether it
  // carries this process's mark.
  std::string ClipboardFile(bool* own);
  UiClipboard* clipboard_ = nullptr;
  IPSelect* Select() const;
  KVOPoint ToPage(int page, const KVOPoint& client) const;
  void EndHandles();

  IPDoc* doc_;
  Operation op_ = kNone;
  int page_ = -1;
  KVOPoint press_{}, current_{}, centre_{};
  int handle_ = 0;
  int rotationSense_ = -1;
  bool shift_ = false;
  bool hasOrigin_ = false;
  int originPage_ = -1;
  KVOPoint origin_{};
  KVORect startBox_{};
  float tolerance_ = 3;
  // View-driven state.
  TaviToolView* view_ = nullptr;
  std::unique_ptr<CTaviSelectRect> handles_;
  bool lockLeft_ = false;
  bool selectionActive_ = false;
  int shiftDown_ = 0;
  int nudgeDirection_ = 0;  // 0 none, 1 left, 2 right, 3 up, 4 down
  KVOPoint anchor_{};       // page point of the last press
  KVOPoint lastMouse_{};    // client point of the last handle drag
  KVOPoint pressClient_{};
  KVOQuad pressQuad_{};     // the handles' quad when a handle operation started
  bool handleOp_ = false;   // the press started an operation of the handles
  bool accelerators_ = false;
};
