// Which commands the program carries out, and the state (enabled, checked) of the ones this
// module answers for, from a snapshot of the frame's situation; the work mode's commands. No
// window code: the frame fills the snapshot and applies the answer. Commands of the table that
// nothing carries out yet are shown greyed.
#pragma once
#include <cstdint>
#include <string>

struct TaviCommandContext {
  bool document = false;             // an engine document is open
  bool view = false;                 // the frame has a view
  bool untitled = false;             // the document is new and has never been saved
  bool problemReportRunning = false;
  bool statusBarShown = true;
  int workMode = 2;                  // 0 viewing, 1 commenting, 2 editing
  bool pageShown = false;            // the view has a current page
  bool findIdle = true;              // no find dialog is busy searching
  bool findCriteria = false;         // the find dialog holds a search text
  bool findResultsShown = false;     // the find results window is visible
  bool objectSelection = false;      // the object tool has objects selected (no tag-order display)
  bool lockLeft = false;             // the document's user restriction "LockLeft"
  bool noTextResize = false;         // the document's user restriction "NoTextResize"
  // What the named conditions read besides the fields above.
  bool linkEditorShown = false;      // the frame's link editor is shown
  bool ownerRights = false;          // the document was opened with owner rights
  bool mayChangePages = false;       // the document's user restrictions allow page changes
  bool mayAnnotate = false;          // they allow comments and form fields
  bool textEditMode = false;         // the view is in text-edit mode
  bool textBox = false;              // its text editor has a text box
  bool textSelection = false;        // and a text selection
  bool commentsAllowed = false;      // the view may add comments (work mode and change level)
  bool imageProperties = false;      // the view can show the selected image's properties
  bool watermark = false;            // the current page (read already) holds a watermark
  int32_t permissions = 0;           // the document's P, before the work mode removes bits
  int pageCount = 0;                 // pages of the open document
  bool formFields = false;           // the document has form fields
  bool portfolioEntries = false;     // the document's portfolio (or the document) has members
  bool textEditor = false;           // the view has a text editor
  bool textObjects = false;          // the object selection holds text objects
};

// The questions the update handlers of the command families ask. Each is false without a
// document (and, where it needs one, a view); FindDialogsIdle is also false then.
enum class TaviCondition {
  DocumentOpen,        // an engine document is open
  PageShown,           // the view has a current page
  DocumentChangeable,  // view and document, no link editor, owner rights or page changes allowed
  LinkEditorShown,
  FindDialogsIdle,     // no find dialog busy and no link editor
  EditingMode,         // work mode 2
  TextBoxActive,       // text-edit mode with a text box
  TextSelected,        // TextBoxActive with a text selection
  ObjectsSelected,
  CanModify,           // permission 0x8
  CanModifyOrFill,     // 0x8 or 0x100
  CanCopy,             // 0x10
  CanAssemble,         // 0x400
  MayAnnotate,         // the user restrictions allow comments and form fields
  CommentsAllowed,     // the view may add comments
};
bool taviCondition(TaviCondition condition, const TaviCommandContext& context);

// The permission test of the commands: false without a document; in editing mode owner
// rights grant every bit; otherwise every requested bit must be in P once the work mode has
// removed its bits (viewing 0x528, commenting 0x408).
bool taviPermissionGranted(int32_t bits, int workMode, bool ownerRights, int32_t permissions);
// Whether comments may be added: never in viewing mode; always with owner rights; else by the
// document's change level (0 to 5): encryption kind 2 allows levels 4 and 5 only, any other
// kind every level but 0, 2 and 3.
bool taviCommentsAllowed(int workMode, bool ownerRights, int encryptionKind, int changeLevel);

struct TaviCommandState {
  bool enable = false;
  int check = -1;  // -1: no check mark handled, else 0 or 1
};

// The work modes and their commands (a radio group).
constexpr int TAVI_WORKMODE_FIRST = 4745;
constexpr int TAVI_WORKMODE_LAST = 4747;
// The work mode a command selects, or -1.
int taviWorkModeOfCommand(int id);

// True for the commands this module answers for; *out gets their state.
bool taviCommandState(int id, const TaviCommandContext& context, TaviCommandState* out);
// True for every command the program carries out (here or in the frame); commands of the
// table and the menus that are not among them are greyed.
bool taviCommandBuilt(int id);
// Items that stay enabled in every situation.
bool taviCommandAlwaysEnabled(int id);

// A size typed or chosen (a font size, a page side): a number above 0, blanks around it
// allowed; false for anything else (empty, zero, negative, trailing text).
bool taviParsePositiveNumber(const std::string& text, float* size);
// The line-spacing kind of selected text objects from their common "LeadingMode" (null when
// absent) and "Leading" (-1 when absent): 0 single, 1 one and a half, 2 double, -1 another
// automatic spacing, 3 not automatic.
int taviLineSpacingKind(const char* mode, float leading);
// The ribbon's context category of an object selection from what it holds (onlyKnown: nothing
// but images, text boxes and invisible helper paths): 4 images and text boxes, 2 images, 3 text
// boxes, 1 none of them; with other objects 5 when it holds neither (drawings), else 1 (mixed).
int taviSelectionCategory(bool onlyKnown, bool hasImage, bool hasTextBox);

// The line widths and border widths of the object commands. Widths are points; two widths are
// the same within 0.0005.
// The item of the line-width list (1, 2, 4, 6, 8 points, Custom) a common width checks: 0 to 4
// for 1, 2, 4, 6 and 8 points (the whole points of the width; 6 only when it is exactly 6),
// 5 for Custom, -1 for mixed widths (a width below 0), -2 for none (a width of 6 and a bit).
int taviLineWidthItem(float width);
// Whether choosing the item (0 to 4) changes nothing for that common width.
bool taviLineWidthUnchanged(int item, float width);
// The item of the border list (1, 2, 3 points, Other..., None) a common border width checks: 0
// to 2 for 1, 2 and 3 points, 3 for Other...; without a border (-1) 4 when the selection has
// none, else -1 (no item).
int taviBorderWidthItem(float width, bool noBorders);
