// The view's text operations: the text clipboard, typing, splitting and rebuilding text
// boxes, the formats of selected text objects, the ruler's paragraph settings and the OCR
// document. Members of CCorvanTaviView (CorvanTaviView.h).
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/DictAttributesDlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipfont.h"
#include "ipd/ipsettings.h"
#include "ipd/iptlshape.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdictattributes.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipimage.h"
#include "ipd/ipstyle.h"
#include "ipd/iptlfield.h"
#include "ipd/ipvisual.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipselect.h"
#include "ipd/ipselgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlselect.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptlattr.h"
#include "ipd/iptltab.h"
#include "ipd/iptlchain.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptllink.h"
#include "ipd/iptlmaint.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/ListCtrls.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/RulerModel.h"
#include "windows/source/tavi/TaskDialogs.h"
#include "windows/source/tavi/TaviSelect.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/TextToolBar.h"
#include "windows/source/utils/strTable.h"

// The object selection is passed on only while objects are selected; otherwise taviTextAlignment
// gets null for it and works from the text selection, line and index.
int CCorvanTaviView::GetTextAlignment(IPTLSelection* selection, tline* line, int index) {
  IPSelect* select = HasSelectedObjects() ? objectTool_->GetIPSelect() : nullptr;
  return taviTextAlignment(select, GetCurrentPage(), selection, line, index);
}

KVODoc* CCorvanTaviView::GetOcrDocument() { return doc_ ? doc_->GetKvoDoc() : nullptr; }

int CCorvanTaviView::AskOcrTextLoss(bool first, int32_t page) { return showOcrTaskDlg(this, first, page); }

// Returns 0 on success and also when there is no document or path; any other value is OpenFile's
// error. The document becomes untitled and modified only after a successful open.
int CCorvanTaviView::OpenOcrDocument(const char* path) {
  if (!doc_ || !path) return 0;
  int rc = doc_->OpenFile(path);
  if (rc) return rc;
  doc_->MakeUntitled();
  doc_->SetModifiedFlag(true);
  return 0;
}

// Returns 0 with a cleared state when no text box is active. With one it returns 1, even if the
// line has no usable extents; the offsets then keep their initial values.
int CCorvanTaviView::GetRulerState(RulerState* out) {
  *out = RulerState{};
  if (!HasActiveTextBox()) return 0;
  out->textBox = true;
  // The caret line's ends within the text box (twips from its left and right edges).
  tline* line = textEditor_->GetCaretLine();
  KVORect box{};
  // Both start at 0, so a line whose extents are not filled in fails the right > left test below
  // and no offsets are computed.
  float left = 0, right = 0;
  ipTLGetExtents(line, &left, &right);
  if (line && right > left && textEditor_->GetTextBox(&box)) {
    box = ipRectNormalised(box);
    // There are 20 twips to a point: a line starting 36 points inside the box gives 720. A line
    // end outside the box would give a negative offset and is held at 0.
    out->left = std::max(0, static_cast<int>(std::lround((left - box.left) * 20)));
    out->right = std::max(0, static_cast<int>(std::lround((box.right - right) * 20)));
  }
  return 1;
}

// The reverse of GetRulerState: twips from the box edges become page positions in points. With the
// box from 100 to 500, a left of 720 and a right of 200 put the line ends at 136 and 490. Values
// of which other than 1 and 2 are turned down before anything is touched.
bool CCorvanTaviView::SetRulerState(const RulerState& state, int which) {
  // The indent pairs move the line ends (the selection's lines, else the caret's); the engine
  // keeps no first-line offset of its own, so the first-line marker changes nothing.
  if ((which != 1 && which != 2) || !HasActiveTextBox() || !CheckPermission(TAVI_PERM_MODIFY)) return false;
  KVORect box{};
  if (!textEditor_->GetTextBox(&box)) return false;
  box = ipRectNormalised(box);
  const float left = box.left + state.left / 20.0f;
  const float right = box.right - state.right / 20.0f;
  // Read before the edit, so PageEdited is told the page the lines were on when the change began.
  const int page = textEditor_->GetPage();
  if (!textEditor_->SetLinePosition(left, right, which)) {
    uiEventLog("ruler refused %s", textEditor_->GetLastProblem().c_str());
    // Repaints the view although the lines were refused, so that it shows the text as it stands.
    Refresh();
    return false;
  }
  PageEdited("line-position", page);
  return true;
}

// Measures the caret's galley against the page box, in twips. A negative page means the current
// one. Without a caret line, a galley box or a page box the default insets come back, with no
// error left pending.
RulerInsets CCorvanTaviView::GetTextBoxOffsets(int page) {
  RulerInsets out;
  KVORect box{}, pageBox{};
  tline* line = HasActiveTextBox() ? textEditor_->GetCaretLine() : nullptr;
  if (!line || !line->gal || ipTLGalleyGetPageBBox(line->gal, &box)) {
    kvoClearError();
    return out;
  }
  if (!GetPageBox(page < 0 ? GetCurrentPage() : page, &pageBox)) return out;
  box = ipRectNormalised(box);
  pageBox = ipRectNormalised(pageBox);
  // Unlike GetRulerState, which rounds, this drops the fraction: 10.99 points are 219.8 twips and
  // give 219 here, 220 there.
  auto twips = [](float points) { return static_cast<int>(points * 20); };  // truncated
  out.left = twips(box.left - pageBox.left);
  // Page coordinates grow upwards, so the top inset is the page's top less the box's. On a page
  // 792 points high a box top at 720 gives 72 points, or 1440 twips.
  out.top = twips(pageBox.top - box.top);
  out.right = twips(pageBox.right - box.right);
  out.bottom = twips(box.bottom - pageBox.bottom);
  return out;
}

// Gives the caret paragraph's own tab stops when no text is selected, else the stops shared by the
// selected paragraphs, and fromSelection tells which. The selection's answer is cached under its
// first, last and count. Null is a possible answer in both cases.
IPArray* CCorvanTaviView::GetParagraphFormat(bool* fromSelection) {
  if (fromSelection) *fromSelection = false;
  if (!HasActiveTextBox()) return nullptr;
  IPTLSelection* selection = textEditor_->GetSelection();
  if (!selection) {
    // A caret line without a paragraph style or tabs is an ordinary case, so an error from the
    // lookup is not left for later code to find.
    IPArray* tabs = ipTLStyleGetTabs(ipTLGetParaStyle(textEditor_->GetCaretLine(), nullptr));
    kvoClearError();
    return tabs;
  }
  // Another selection is another set of paragraphs.
  if (selection->first != tabCacheFirst_ || selection->last != tabCacheLast_ || selection->count != tabCacheCount_)
    ClearTabCache();
  // A flag and not the pointer marks the cache as filled, so a null answer is kept as well and not
  // worked out again on each call.
  if (!tabCacheValid_) {
    // The stops every selected paragraph has (a new array of the document, kept until a change).
    tabCache_ = ipTLSelectGetTabs(selection);
    kvoClearError();
    tabCacheValid_ = true;
    tabCacheFirst_ = selection->first;
    tabCacheLast_ = selection->last;
    tabCacheCount_ = selection->count;
  }
  if (fromSelection) *fromSelection = true;
  return tabCache_;
}

// Has to be called before each tab change: the change leaves the selection's first, last and count
// as they were, so the comparison in GetParagraphFormat would not notice it. Only the flag is
// dropped; the array itself is not freed here.
void CCorvanTaviView::ClearTabCache() { tabCacheValid_ = false; }

namespace {

// A tab change over the editor's selection, else the caret's paragraph, in one undo step and
// laid out again; false when the editor refused it (the reason is logged).
bool changeTabs(TextEditor* editor, const char* label, const std::function<int(IPTLSelection*)>& change) {
  // The change callback returns 0 for success and an error code otherwise. The label names the
  // undo step. The tab commands and SetIndents all go through here.
  TextEditor::TextCommand record;
  record.label = label;
  record.caretChar = true;
  record.editOnly = true;
  int done = editor->ApplyToSelection(nullptr, [&](IPDoc*, IPTLSelection* sel, TextEditor::TextCommand*) {
    return change(sel);
  }, &record);
  if (done != 1) uiEventLog("tab refused %s", editor->GetLastProblem().c_str());
  return done == 1;
}

}  // namespace

// Returns the stop as found in the caret's paragraph, or null when none was made. Position is in
// points and must be above 0. The type is a character code, as the log line shows.
IPDict* CCorvanTaviView::AddTab(int type, float position) {
  if (!HasActiveTextBox() || position <= 0) return nullptr;
  ClearTabCache();
  IPDict* made = nullptr;
  // Noted before the edit, so the decision below rests on what was selected when the command was
  // given.
  const bool selected = textEditor_->GetSelection() != nullptr;
  changeTabs(textEditor_.get(), "Add Tab", [&](IPTLSelection* sel) -> int {
    made = ipTLSelectAddTab(sel, type, position);
    // A null stop must not pass as success. If the engine left no error code, a general one is
    // returned so that the editor sees the change as failed.
    if (!made) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
    return 0;
  });
  if (!made) return nullptr;
  IPDict* style = ipTLGetParaStyle(textEditor_->GetCaretLine(), nullptr);
  // Looked up again by position after the edit, in the caret's paragraph, and not taken from the
  // pointer the engine returned for the selection.
  IPDict* stop = ipTLTabFind(style, position);
  // A stop set by hand is the paragraph's own, not one a form field hands down.
  if (!selected && style) ipTLTabSetInheritsFID(style, false);
  kvoClearError();
  uiEventLog("tab added %c %.2f", static_cast<char>(type), static_cast<double>(position));
  PageEdited("tab", textEditor_->GetPage());
  return stop;
}

// A type of -1 and a leader of 0xffff mean leave it unchanged. The position has no such value: the
// move always runs, so a caller who changes only the type must pass the stop's present position.
void CCorvanTaviView::ModifyTab(float position, IPDict* tab, int type, uint16_t leader) {
  if (!HasActiveTextBox() || !doc_ || !tab) return;
  ClearTabCache();
  // The first error ends the change, so a refused type leaves the leader and the position untried.
  const bool done = changeTabs(textEditor_.get(), "Modify Tab", [&](IPTLSelection* sel) -> int {
    if (type != -1)
      if (int rc = ipTLSelectSetTabType(sel, tab, type)) return rc;
    if (leader != 0xffff)
      if (int rc = ipTLSelectSetTabLeader(sel, tab, leader)) return rc;
    return ipTLSelectMoveTab(sel, tab, position);
  });
  if (!done) return;
  uiEventLog("tab modified %c %.2f", static_cast<char>(ipTLTabGetType(tab)), static_cast<double>(position));
  PageEdited("tab", textEditor_->GetPage());
}

// The caret's line must have a paragraph style; otherwise nothing is removed and the error from
// the lookup is cleared. The removal covers all selected paragraphs when there is a selection.
void CCorvanTaviView::RemoveTab(IPDict* tab) {
  if (!HasActiveTextBox() || !tab || !ipTLGetParaStyle(textEditor_->GetCaretLine(), nullptr)) {
    kvoClearError();
    return;
  }
  ClearTabCache();
  if (!changeTabs(textEditor_.get(), "Remove Tab", [&](IPTLSelection* sel) { return ipTLSelectRemoveTab(sel, tab); }))
    return;
  uiEventLog("tab removed");
  PageEdited("tab", textEditor_->GetPage());
}

bool CCorvanTaviView::SetIndents(const RulerInsets& values, int option) {
  (void)option;
  if (!doc_ || !HasActiveTextBox()) return false;
  // values: left the start indent, right the end indent, top the first-line indent (twips).
  const bool done = changeTabs(textEditor_.get(), "margin", [&](IPTLSelection* sel) -> int {
    // Twips to points again: a first-line indent of 360 becomes 18. The three values are set in
    // one undo step, and the first failure stops the rest. The bottom value is not used.
    if (int rc = ipTLSelectSetParaReal(sel, "TextIndent", values.top / 20.0f)) return rc;
    if (int rc = ipTLSelectSetParaReal(sel, "StartIndent", values.left / 20.0f)) return rc;
    return ipTLSelectSetParaReal(sel, "EndIndent", values.right / 20.0f);
  });
  if (done) PageEdited("indents", textEditor_->GetPage());
  return done;
}

// The undo group makes whatever the editor changes for the new spacing a single step for the user.
void CCorvanTaviView::SetLetterSpacing(float value) {
  if (!textEditor_) return;
  BeginUndoGroup(u"Letter Spacing");
  textEditor_->SetLetterSpacing(value);
  EndUndoGroup();
}

// The caller frees the returned array, but not the galleys in it. The caret's text box comes
// before selected objects. When there is neither, count is left untouched, so callers must start
// it at 0.
galley** CCorvanTaviView::getSelectedTextBlocks(int32_t* count) {
  tline* line = HasActiveTextBox() ? textEditor_->GetCaretLine() : nullptr;
  if (line && line->gal) {
    auto** blocks = static_cast<galley**>(kvoMalloc(sizeof(galley*), "getSelectedTextBlocks"));
    if (!blocks) return nullptr;
    blocks[0] = line->gal;
    *count = 1;
    return blocks;
  }
  if (mouseMode_ == kModeObject && objectTool_ && objectTool_->GetIPSelect())
    return ipSelectGetGalleys(objectTool_->GetIPSelect(), count);
  return nullptr;
}

// Repaints only the area of one text box. A null galley, or one without a box on its page, is
// passed over quietly.
void CCorvanTaviView::InvalidateTextBlock(galley* gal) {
  KVORect box{};
  if (!gal || ipTLGalleyGetPageBBox(gal, &box)) {
    kvoClearError();
    return;
  }
  box = ipRectNormalised(box);
  // A galley not tied to a page is taken to lie on the current one.
  const int page = gal->page ? ipPageGetIndex(gal->page) : GetCurrentPage();
  // The box grown by 10 points, then by 10 pixels on screen.
  wxPoint a = PagePointToClient(page, KVOPoint{box.left - 10, box.bottom - 10});
  // This corner is the upper one on screen although its page y is larger, because client
  // coordinates grow downwards. The two-point wxRect sorts the corners, so their order does not
  // matter.
  wxPoint b = PagePointToClient(page, KVOPoint{box.right + 10, box.top + 10});
  wxRect r(a, b);
  RefreshRect(r.Inflate(10), true);
}

// Sets the alignment on each selected box, then lays the text out again, all in one undo group.
// Every path after BeginUndoGroup must reach EndUndoGroup, so an added early return has to close
// the group first.
void CCorvanTaviView::SetTextBlockAlignment(int alignment) {
  int32_t count = 0;
  galley** blocks = doc_ ? getSelectedTextBlocks(&count) : nullptr;
  if (!blocks) {
    kvoClearError();
    return;
  }
  BeginUndoGroup(u"Text Box Alignment");
  for (int32_t i = 0; i < count; i++) {
    // A box that refuses the alignment does not stop the others; its error is dropped and the loop
    // goes on.
    if (ipTLGalleySetVAlign(blocks[i], alignment)) kvoClearError();
    InvalidateTextBlock(blocks[i]);
  }
  free(blocks);
  // The new alignment is laid out as it stands: no overset remedy meanwhile.
  const int32_t remedy = ipGetOversetRemedy();
  ipSetOversetRemedy(0);
  if (textEditor_) textEditor_->ReflowText(2);
  ipSetOversetRemedy(remedy);
  EndUndoGroup();
  if (doc_) doc_->SetModifiedFlag(true);
  uiEventLog("text-box-align %c count=%d", static_cast<char>(alignment), count);
}

// Code 1 gets the full explanation about character shaping; other codes get a short heading, such
// as "No Error" for 0, above the list.
std::string CCorvanTaviView::FormatFontProblems(int code, const std::string& list) {
  if (code == 1)
    return "Some fonts in this PDF cannot be used for character shaping.\nPlease choose alternative fonts for editing "
           "bi-directional text.\n\n" + list;
  const char* name = code == 0 ? "No Error" : code == 1 ? "Cannot shape font" : "Error in font";
  return std::string(name) + "\n" + list;
}

// Shows one message for each run of problems with the same status. Statuses 1, 1, 2 give a message
// listing items 1 and 2, then a second one whose numbering starts again at 1. Problems already
// reported are passed over, and if none are left nothing is shown.
void CCorvanTaviView::ReportFontProblems(wxWindow* window, IPFontProblem* problems) {
  std::string list;
  int previous = 0, number = 0;
  // The bound also ends a list whose next pointers lead back into itself. Entries already marked
  // as reported are skipped, but skipping alone would never leave such a loop.
  const int32_t limit = 100000;  // a list longer than this is a broken one
  int32_t guard = 0;
  for (IPFontProblem* p = problems; p && guard < limit; p = p->next, guard++) {
    if (ipFontProblemIsReported(p)) continue;
    // The list is empty before the first item, so the starting value of previous cannot set off an
    // empty message.
    if (p->status != previous && !list.empty()) {
      uiMessageBox(window, FormatFontProblems(previous, list), "Font Problems", UI_MB_OK);
      list.clear();
      number = 0;
    }
    // A font without a readable name is still listed, with the name left blank.
    char name[129] = "";
    if (p->font && ipFontGetName(p->font, name, sizeof name) < 0) kvoClearError();
    // Large enough for the longest item: two spaces, a number of up to six digits, a dot and a
    // space, 128 bytes of name and the line end make 139, plus the closing null.
    char item[160];
    std::snprintf(item, sizeof item, "  %d. %s\n", ++number, name);
    list += item;
    previous = p->status;
    // Marks the problem on the list itself, so a later call with the same list does not tell the
    // user again.
    ipFontProblemSetReported(p);
  }
  // The loop shows a group only when the next one begins, so the last group is still waiting here.
  if (!list.empty()) {
    uiEventLog("font-problems code=%d count=%d", previous, number);
    uiMessageBox(window, FormatFontProblems(previous, list), "Font Problems", UI_MB_OK | UI_MB_ICONWARNING);
  }
}

// The mouse mode decides who is asked: the chain tool in chain mode, otherwise the text editor,
// and that only while text is being edited.
bool CCorvanTaviView::CanSplitOrDisconnect() const {
  if (mouseMode_ == kModeChain) return chainTool_ && chainTool_->HasChain();
  return IsTextEditMode() && textEditor_ && textEditor_->HasChain();
}

// Id 3229 splits and any other id disconnects. CanSplitOrDisconnect has already established that
// the tool for the current mode exists, so the pointers are used below without another test; keep
// that call first.
bool CCorvanTaviView::SplitOrDisconnect(int id) {
  if (!CanSplitOrDisconnect() || !CheckPermission(TAVI_PERM_MODIFY)) return false;
  const bool split = id == 3229;
  int done = 0;
  if (mouseMode_ == kModeChain) done = split ? chainTool_->Split() : chainTool_->Disconnect();
  else done = split ? textEditor_->SplitTextBlocks() : textEditor_->DisconnectTextBlocks();
  if (!done) return false;
  uiEventLog("%s", split ? "split" : "disconnect");
  if (doc_) doc_->SetModifiedFlag(true);
  Refresh();
  return true;
}

// Id 3383 needs an active text box whose galley can be rebuilt. Any other id only needs selected
// text, besides the document and the caret line required of both.
bool CCorvanTaviView::CanRebuildTextBox(int id) const {
  if (!doc_ || !doc_->GetKvoDoc() || !textEditor_) return false;
  tline* line = textEditor_->GetCaretLine();
  if (!line || !line->gal) return false;
  if (id == 3383) return IsTextEditMode() && HasActiveTextBox() && ipGalleyCanRebuild(line->gal);
  return textEditor_->HasSelection();
}

// The id matters only for the test of whether the command is possible; the editor's rebuild is the
// same for all of them. A refusal puts the editor's reason in the status bar.
bool CCorvanTaviView::RebuildTextBox(int id) {
  if (!CanRebuildTextBox(id) || !CheckPermission(TAVI_PERM_MODIFY)) return false;
  const int page = textEditor_->GetPage();
  if (!textEditor_->RebuildTextBox()) {
    const std::string& problem = textEditor_->GetLastProblem();
    uiEventLog("rebuild refused %s", problem.c_str());
    if (frame_ && !problem.empty()) frame_->ShowStatusText(problem);
    Refresh();
    return false;
  }
  PageEdited("rebuild", page);
  LogTextEditor("text-caret");
  return true;
}

// A true answer from TypeChar does not mean there is nothing to report: the editor's last problem
// is read after success as well as after refusal.
void CCorvanTaviView::InsertChar(uint32_t code) {
  if (!HasActiveTextBox() || !CheckPermission(TAVI_PERM_MODIFY)) return;
  int page = textEditor_->GetPage();
  if (textEditor_->TypeChar(code)) {
    typedSincePaint_++;
    // While the editor holds back part of a typing run, a one-shot timer of 500 ms is set going.
    if (textEditor_->IsTypingRunPending()) typingTimer_.StartOnce(500);
    PageEdited("typed", page);
    LogTextEditor("text-caret");
    // Typed, but a character has no glyph in its font: it stays selected and the user is told.
    if (!textEditor_->GetLastProblem().empty()) {
      uiEventLog("text-missing %s", textEditor_->GetLastProblem().c_str());
      if (frame_) frame_->ShowStatusText(textEditor_->GetLastProblem());
    }
  } else {
    uiEventLog("text-refused %s", textEditor_->GetLastProblem().c_str());
    // The user sees why nothing appeared.
    if (frame_ && !textEditor_->GetLastProblem().empty()) frame_->ShowStatusText(textEditor_->GetLastProblem());
  }
}

// Pages count from 0 inside the program and from 1 in the log, so page 0 is written as page=1. The
// second line is left out when the caret has no box.
void CCorvanTaviView::LogTextEditor(const char* what) {
  if (!textEditor_ || !textEditor_->HasTextBox()) return;
  uiEventLog("%s page=%d index=%d text=%s", what, textEditor_->GetPage() + 1, textEditor_->GetCaretIndex(),
             textEditor_->GetTextUtf8().c_str());
  KVORect box{};
  if (textEditor_->GetCaretBoxRect(&box))
    uiEventLog("text-frame page=%d box=%.1f,%.1f,%.1f,%.1f", textEditor_->GetPage() + 1, box.left, box.bottom,
               box.right, box.top);
}

// Handles only the execute code, and only with a document open. Requests for a command's state
// return false here.
bool CCorvanTaviView::OnCmdMsg(int id, int code, int /*extra*/, wxUpdateUIEvent* /*state*/) {
  return code == kCmdExecute && doc_ && doc_->GetKvoDoc() && TextClipboardCommand(id);
}

// Returns true when the id was one of its commands, whether or not the command did anything; false
// means no active text box or an unknown id. What was done is held apart, in done.
bool CCorvanTaviView::TextClipboardCommand(int id) {
  if (!HasActiveTextBox()) return false;
  TextEditor* editor = textEditor_.get();
  int page = editor->GetPage();
  int done = 0;
  switch (id) {
    case 57634: done = editor->Copy(); break;
    case 57635: done = editor->Cut(); break;
    case 57637: done = editor->Paste(); break;
    case 4723: {
      // Paste as plain text: the setting off for this paste.
      const CorvanPreferences* prefs = getCorvanPreferences();
      // The switch belongs to the editor and would outlast this paste. Afterwards it is set from
      // the preferences, or to true without them, and not from the value it had before.
      editor->SetPasteWithFormatting(false);
      done = editor->Paste();
      editor->SetPasteWithFormatting(prefs ? prefs->pasteWithFormatting != 0 : true);
      break;
    }
    case 3203: done = editor->SelectAll(); break;
    default: return false;
  }
  if (!editor->GetLastProblem().empty()) {
    uiEventLog("text-error %s", editor->GetLastProblem().c_str());
    if (frame_) frame_->ShowStatusText(editor->GetLastProblem());
  }
  // Only commands that did something count as an edit. Copying is just logged, since it leaves the
  // page as it was.
  if (done && (id == 57637 || id == 4723)) {
    uiEventLog("paste kind=%s", editor->GetLastPasteKind());
    PageEdited("pasted", page);
  } else if (done && id == 57635) {
    PageEdited("text-deleted", page);
  } else if (done && id == 57634) {
    uiEventLog("copied");
  }
  LogTextEditor("text-caret");
  Refresh();
  return true;
}

// ---- formats of selected text objects ----

bool CCorvanTaviView::FormatObjects(const std::string& what, const std::function<int(TaviSelectObj&)>& step) {
  // Common path of the object format commands below. True means that the tool ran, even if its
  // answer was 0; a caller that needs the answer itself must keep it, as ToggleObjectBoldText
  // does.
  TaviSelectObj* tool = TextBlockTool();
  if (!tool) return false;
  // The tool answers 0 or 1 when it ran; an error is cleared.
  const int rc = step(*tool);
  if (rc < 0 || rc > 1) kvoClearError();
  if (rc < 0 || rc > 1) return false;
  uiEventLog("object-format %s", what.c_str());
  Refresh();
  return true;
}

// Makes the permission check that ToggleObjectBoldText does not make itself.
bool CCorvanTaviView::ToggleObjectBold() {
  if (!objectTool_ || !CheckPermission(TAVI_PERM_MODIFY)) return false;
  return ToggleObjectBoldText();
}

bool CCorvanTaviView::ToggleObjectBoldText() {
  // True only when every char could be made bold.
  int all = 0;
  // The lambda stores the tool's answer in all while returning it. FormatObjects accepts 0 as well
  // as 1, so all is compared afterwards; the order of the two operands matters, because all is set
  // by the first.
  return FormatObjects("bold", [&all](TaviSelectObj& t) { return all = t.ToggleBold(); }) && all == 1;
}

bool CCorvanTaviView::SetObjectDecoration(bool strike) {
  return FormatObjects(strike ? "strikethrough" : "underline",
                       [strike](TaviSelectObj& t) { return t.SetLineStyle(strike ? 1 : 0); });
}

bool CCorvanTaviView::ToggleObjectSuperscript(bool superscript) {
  return FormatObjects(superscript ? "superscript" : "subscript",
                       [superscript](TaviSelectObj& t) { return t.SetScript(superscript ? 1 : 0); });
}

bool CCorvanTaviView::SetObjectFont(IPFont* font) {
  return font && FormatObjects("font", [font](TaviSelectObj& t) { return t.ChangeFont(font); });
}

// Returns false for an unchanged size too, so that choosing the size already shown changes
// nothing. A common size of 11.96 is shown as 12.0, so asking for 12 is no change. A negative
// common size skips the comparison.
bool CCorvanTaviView::SetObjectFontSize(float size) {
  TaviSelectObj* tool = TextBlockTool();
  if (!tool) return false;
  // The common size as the format bar shows it (one decimal).
  const float common = ipSelectGetCommonFontSize(GetSelectContext(), tool->GetPage());
  kvoClearError();
  if (common >= 0 && std::fabs(std::round(common * 10) / 10 - size) < 0.0005f) return false;
  char what[32];
  snprintf(what, sizeof what, "size=%.1f", size);
  return FormatObjects(what, [size](TaviSelectObj& t) { return t.SetFontSize(size); });
}

bool CCorvanTaviView::SetObjectTextAlign(const char* value) {
  return value && FormatObjects(std::string("align=") + value, [value](TaviSelectObj& t) { return t.SetTextAlign(value); });
}

bool CCorvanTaviView::SetObjectLeading(const std::string& leading) {
  return FormatObjects("leading=" + leading, [&leading](TaviSelectObj& t) { return t.SetLeading(leading); });
}

bool CCorvanTaviView::CanSetFieldAttributes() const {
  return mouseMode_ == kModeObject && HasObjectSelection() && objectTool_->CanCarryAttributes();
}

// Looks only at a page that is already loaded; one that is not counts as having no form fields.
bool CCorvanTaviView::CurrentPageHasFormFields() {
  IPPage* page = Doc() && currentPage_ >= 0 ? ipDocGetLoadedPage(Doc(), currentPage_) : nullptr;
  const bool has = page && ipPageGetAcroFormList(page);
  kvoClearError();
  return has;
}

void CCorvanTaviView::CentreOnSelection() {
  KVORect box{};
  int page = -1;
  if (!HasObjectSelection() || !objectTool_->GetSelectionBBox(&box, &page) || page < 0) return;
  wxRect doc;
  PDFRectToDocOnPage(page, box, &doc);
  CentreOnDocRect(doc);
}

// Writes to out only on success. The quad is turned by the page's quad space before it is handed
// over, so callers do not get the raw coordinates of the selection.
bool CCorvanTaviView::GetSelectionQuad(KVOQuad* out) {
  IPSelect* select = HasObjectSelection() ? GetSelectContext() : nullptr;
  if (!select || !out) return false;
  KVOQuad quad{};
  int32_t page = -1;
  if (ipSelectGetQuad(select, &quad, &page) || page < 0) {
    kvoClearError();
    return false;
  }
  QuadSpace space;
  ipDocGetPageQuadSpace(Doc(), page, &space);
  kvoQuadRotate(&space, &quad);
  *out = quad;
  return true;
}

void CCorvanTaviView::UpdateSizePanes() {
  if (frame_) frame_->UpdateSizePanes();
}

void CCorvanTaviView::RefreshTextSpacingDialog() {
  if (frame_) frame_->RefreshTextSpacing(this);
}

bool CCorvanTaviView::CanSplitTextBlocks() const {
  return IsLinkingTextBoxes() || (IsTextEditMode() && HasActiveTextBox()) || HasObjectSelection();
}

// A chain in the chain tool or text editor comes first, and its answer is final: if that split is
// refused, the selected objects are not tried. Only when there is no such chain does the object
// tool split its selection, answering 1 for success.
bool CCorvanTaviView::SplitTextBlocks() {
  if (CanSplitOrDisconnect()) return SplitOrDisconnect(3229);
  if (!HasObjectSelection() || !CheckPermission(TAVI_PERM_MODIFY)) return false;
  const int page = objectTool_->GetPage();
  if (objectTool_->SplitTextBlocks() != 1) {
    kvoClearError();
    return false;
  }
  PageEdited("split", page);
  return true;
}

bool CCorvanTaviView::CanJoinTextBlocks() const {
  return IsLinkingTextBoxes() || (IsTextEditMode() && HasActiveTextBox()) ||
         (HasObjectSelection() && objectTool_->GetSelectedCount() > 1);
}

// Takes the text to join from the chain tool, the caret or the object selection, in that order.
// The first two share the ending at the bottom; objects have their own, because they must be
// linked before they can be joined and unlinked afterwards.
bool CCorvanTaviView::JoinSelectedTextBlocks() {
  if (!CheckPermission(TAVI_PERM_MODIFY)) return false;
  if (mouseMode_ == kModeChain && chainTool_ && chainTool_->HasChain()) {
    // JoinGalleys answers with the select context and not with the join's outcome, so false here
    // means there was no context. A failed join has already been shown to the user.
    if (!JoinGalleys(chainTool_->GetChain(), kModeChain)) return false;
  } else if (IsTextEditMode() && textEditor_ && textEditor_->GetCaretLine()) {
    if (!JoinGalleys(textEditor_->GetCaretLine(), kModeText)) return false;
  } else if (HasObjectSelection() && objectTool_->GetSelectedCount() > 1) {
    IPSelect* select = GetSelectContext();
    // Taken before joining, because the selection is cleared before PageEdited needs the page.
    const int page = objectTool_->GetPage();
    // Linking, joining and disconnecting what did not join are one step for the user.
    if (!select || ipSelectUndoBeginICharPage(select, u"Join Text Blocks", kModeObject)) {
      kvoClearError();
      return false;
    }
    tline* chain = objectTool_->JoinTextBlocks();
    if (chain) {
      (void)JoinGalleys(chain, kModeObject);
      ipTLUnlinkGalleys(chain);
    }
    // Reached with or without a chain, so the group opened above is closed on both paths.
    ipSelectUndoEnd(select);
    kvoClearError();
    ClearSelection();
    if (!chain) return false;
    PageEdited("join", page);
    return true;
  } else {
    return false;
  }
  uiEventLog("join");
  if (doc_) doc_->SetModifiedFlag(true);
  Refresh();
  return true;
}

// Joins the chain that line belongs to, offers to deal with clipped text, and returns the view's
// select context, whatever the result of the join.
IPSelect* CCorvanTaviView::JoinGalleys(tline* line, int mode) {
  IPSelect* select = GetSelectContext();
  if (!line) return select;
  wxBusyCursor wait;
  // The join goes ahead even if no undo group could be opened; the flag then keeps the end call
  // below from closing a group that was not begun here.
  const bool grouped = select && ipSelectUndoBeginICharPage(select, u"Join Text Blocks", mode) == 0;
  if (!grouped) kvoClearError();
  const int rc = ipTLChainJoin(line);
  kvoClearError();
  uiEventLog("join-galleys mode=%d rc=%d", mode, rc);
  if (rc != 0) {
    // Code 75 has its own message, for a join that managed only some of the galleys. Both messages
    // have a built-in wording in case the string table lacks the id.
    const int id = rc == 75 ? 728 : 430;
    bool found = false;
    std::string text = getCorvanString(id, &found);
    if (!found) text = rc == 75 ? "Unable to join some galleys in the selection" : "Error joining text blocks";
    uiMessageBox(frame_, text, "Tarvo", UI_MB_OK | UI_MB_ICONERROR);
  }
  // Checked after a failed join as well, because a join that stopped part-way can also leave
  // clipped text.
  if (ipTLHasClippedText(ipTLGetFirst(line))) {
    Refresh();
    CorvanPreferences* prefs = getCorvanPreferences();
    const int answer = showDelTextClipTaskDlg(frame_);
    // Answers 7 and 6 are stored as 0 and 1. Any other answer leaves the stored preference alone,
    // and that earlier choice is then what decides below.
    if (prefs && answer == 7) prefs->clippedTextAnswer = 0;
    if (prefs && answer == 6) prefs->clippedTextAnswer = 1;
    if (IPPage* page = GetCurrentIPPage()) {
      const bool remove = prefs && prefs->clippedTextAnswer == 1;
      // Acts on the whole current page and not just on the joined chain. Without preferences the
      // clips are allowed, not deleted.
      const int done = remove ? ipPageDeleteGalleyClips(page) : ipPageAllowGalleyClips(page);
      if (done != 0) kvoClearError();
    }
  }
  // A join that stopped half-way is still closed, so undo takes back what it did.
  if (grouped) ipSelectUndoEnd(select);
  kvoClearError();
  SetHyphenationDictionary();
  return select;
}

bool CCorvanTaviView::IsFieldModeWithSelection() const {
  return IsFieldToolMode(mouseMode_) && annotMaster_ && annotMaster_->HasSelection();
}

void CCorvanTaviView::EnableFormFieldControls(bool enable) {
  if (!annotMaster_) return;
  annotMaster_->EnableWidgets(enable);
  Refresh();
}

void CCorvanTaviView::OpenPortfolioItem(int index) {
  if (!doc_) return;
  // Opening the item may change the mouse mode, so the mode is noted first and chosen again
  // through the frame.
  const int mode = mouseMode_;
  doc_->OpenCollectionItem(index);
  if (frame_) frame_->SelectMouseMode(mode);
}

// Leaves the text empty when there is no current page. The position is measured from the crop
// box's left and top to the quad's lowest corner: with the crop top at 792, a corner at 720 and 72
// points per unit, the vertical value is 1.
void CCorvanTaviView::FormatObjectPosition(std::string* out, const KVOQuad& quad) {
  if (!out) return;
  out->clear();
  IPPage* page = GetCurrentIPPage();
  if (!page) return;
  KVORect crop{};
  ipPageGetCropBox(page, &crop);
  CorvanPreferences* prefs = getCorvanPreferences();
  const int unit = prefs ? prefsGetUnitIndex(prefs, 0) : 1;
  const double per = kUnits[unit].pointsPerUnit;
  // Corners bottom-left, top-left, top-right, bottom-right: the top edge 1-2, the left 0-1.
  double left = quad.p[0].x, bottom = quad.p[0].y;
  // In a rotated quad any corner can be the leftmost or the lowest, so all four are compared.
  for (const KVOPoint& p : quad.p) {
    left = std::min(left, static_cast<double>(p.x));
    bottom = std::min(bottom, static_cast<double>(p.y));
  }
  // The length of the edge and not the difference in x, so rotation does not change the size: a
  // top edge from 0,0 to 30,40 is 50 wide.
  const double width = std::hypot(quad.p[2].x - quad.p[1].x, quad.p[2].y - quad.p[1].y);
  const double height = std::hypot(quad.p[1].x - quad.p[0].x, quad.p[1].y - quad.p[0].y);
  char text[256];
  // The format comes from the string table and must take four floating-point values and then a
  // string, in this order.
  snprintf(text, sizeof text, getCorvanString(144).c_str(), (left - crop.left) / per,
           (std::max(crop.top, crop.bottom) - bottom) / per, width / per, height / per, kUnits[unit].abbreviation);
  *out = text;
}

void CCorvanTaviView::GetDocumentOpenView(int32_t* page, int32_t* kind, float* zoom, int32_t* pageMode) {
  *page = 0, *kind = 0, *zoom = 1.0f, *pageMode = 0;
  if (IPDoc* doc = Doc()) ipDocGetOpenView(doc, page, kind, zoom, pageMode);
  // The zoom counts only for kind 2; for other kinds a value read from the document is replaced by
  // 1.
  if (*kind != 2) *zoom = 1.0f;
}

// In text mode the caret's galley is edited; in object mode only the first of the selected ones.
// Returns whether there was a galley to edit, not whether the user confirmed the dialog.
bool CCorvanTaviView::EditTextBlockAttributes() {
  galley* gal = nullptr;
  galley** selected = nullptr;
  if (IsTextEditMode() && textEditor_ && textEditor_->GetCaretLine()) {
    gal = ipTLGetGalley(textEditor_->GetCaretLine());
  } else if (SelectionHasTextObjects() && mouseMode_ == kModeObject && objectTool_ && objectTool_->GetIPSelect()) {
    int32_t count = 0;
    selected = ipSelectGetGalleys(objectTool_->GetIPSelect(), &count);
    if (selected && count > 0) gal = selected[0];
  }
  if (gal) EditGalleyAttributes(gal);
  // Frees only the array, which is null in text mode; free accepts that. The galley stays in the
  // document.
  free(selected);
  kvoClearError();
  return gal != nullptr;
}

void CCorvanTaviView::EditGalleyAttributes(galley* gal) {
  IPDoc* doc = Doc();
  if (!doc || !gal) return;
  DictAttributesDlg dialog(doc, ipTLGalleyGetDict(gal), nullptr, "GalleyAttributes",
                           wxString::FromUTF8(getCorvanString(345).c_str()), this, frame_ ? static_cast<wxWindow*>(frame_) : this);
  // Cancel leaves the page unmarked, and so does a galley that is not tied to a page.
  if (dialog.ShowModal() == wxID_OK && gal->page) ipPageSetModified(gal->page);
  kvoClearError();
}

// ---- field and image tips ----

void CCorvanTaviView::HideHoverTip() {
  if (hoverTip_) hoverTip_->HideTip();
  // A status line of ours gives way; any other text stays.
  if (hoverStatusShown_ && frame_) frame_->SetStatusText(std::string());
  hoverStatusShown_ = false;
  // Forgetting the item lets the next pointer move over the same field or image start a new tip.
  // The tip window itself is kept for reuse.
  hoverItem_ = nullptr;
}

// Compares what lies under the pointer with hoverItem_, the thing the current tip describes. The
// same item keeps its tip; a different one, or none, takes the old tip away before a new one is
// asked for.
void CCorvanTaviView::UpdateHoverFeedback() {
  IPDoc* doc = Doc();
  if (!doc || !IsShownOnScreen()) {
    if (hoverItem_) HideHoverTip();
    return;
  }
  const wxPoint screen = wxGetMousePosition();
  const wxPoint client = ScreenToClient(screen);
  const wxMouseState mouse = wxGetMouseState();
  const bool pressed = mouse.LeftIsDown() || mouse.RightIsDown() || mouse.MiddleIsDown();
  // The pointer rests: the tip window's own delay shows the tip.
  if (client == hoverAt_ && !(pressed && hoverItem_)) return;
  // Reached by a moved pointer, or by a resting one when a button is pressed while a tip is held,
  // so that the press takes the tip away.
  hoverAt_ = client;
  // The last test rules out another window lying over the view: the pointer can be inside the
  // client rectangle and still not be on this view.
  const bool over = !pressed && GetClientRect().Contains(client) && wxFindWindowAtPoint(screen) == this;
  KVOPoint point{};
  const int page = over ? ClientToPagePoint(client, -1, &point, false) : -1;
  // Only a page the view holds already: hovering never loads one.
  IPPage* ip = page >= 0 ? ipDocGetLoadedPage(doc, page) : nullptr;
  IPDict* field = ip ? ipTLPageGetFieldAt(ip, &point) : nullptr;
  // A field wins over an image beneath it; the image is searched for only where there is no field.
  IPVis* image = ip && !field ? ipPageFindImageAt(ip, point.x, point.y) : nullptr;
  IPDict* dict = image ? ipImageGetDict(image) : nullptr;
  kvoClearError();
  // An image without a dictionary counts as nothing. The pointer serves only to tell items apart
  // and is not followed.
  const void* item = field ? static_cast<const void*>(field) : dict ? static_cast<const void*>(image) : nullptr;
  if (item == hoverItem_) {
    // Still over what the tip describes; a tip not shown yet waits from the new point.
    if (item && hoverTip_ && !hoverTip_->GetState().shown && !hoverTip_->GetText().empty())
      hoverTip_->ShowTip(hoverTip_->GetText(), hoverTip_->GetState().pendingItem, client);
    return;
  }
  if (hoverItem_) HideHoverTip();
  if (!item) return;
  CorvanPreferences* prefs = getCorvanPreferences();
  // Without preferences, tips are shown as popups. With popups turned off, the same information
  // goes to the status bar.
  const bool tooltip = !prefs || prefs->showTextPopups;
  if (field) ShowFieldTip(field, client, tooltip);
  else ShowImageTip(image, dict, client, tooltip);
}

namespace {
std::string styleText(IPDict* dict, const char* key) {
  // The string handed back belongs to the caller, so it is copied and then freed; free does
  // nothing when it is null.
  char* text = ipStyleGetStr(dict, key);
  std::string out = text ? text : "";
  free(text);
  return out;
}
// Unlike styleText, the name is only borrowed and must not be freed here.
std::string styleName(IPDict* dict, const char* key) {
  const char* name = ipStyleGetName(dict, key);
  return name ? name : "";
}
}  // namespace

void CCorvanTaviView::ShowFieldTip(IPDict* field, const wxPoint& client, bool tooltip) {
  if (!field) return;
  hoverItem_ = field;  // the tip goes when the pointer leaves the field
  TaviFieldTip tip;
  tip.id = ipTLFieldGetID(field);
  tip.calloutName = styleText(field, "CalloutName");
  tip.description = styleText(field, "Description");
  // The mode's presence decides whether the four names that describe the reflow are read at all.
  tip.hasReflow = ipStyleGetName(field, "ReflowMode") != nullptr;
  if (tip.hasReflow) {
    tip.reflow = styleName(field, "ReflowMode");
    tip.align = styleName(field, "Align");
    tip.control = styleName(field, "Control");
    tip.lines = styleName(field, "EditType");
  }
  tip.repeatable = ipStyleGetInt(field, "Repeatable");
  kvoClearError();
  bool isField = false;
  const std::string text = taviFieldTipText(tip, tooltip, &isField);
  // The field is already noted as the hover item, so moving about inside a field without tip text
  // does not build the text again.
  if (text.empty()) return;
  uiEventLog("hover-tip field=%d tooltip=%d", tip.id, tooltip ? 1 : 0);
  if (tooltip) {
    RequestHoverTip(text, isField ? tip.id : -1, client);
  } else if (frame_) {
    frame_->SetStatusText(taviTipStatusText(text, true));
    hoverStatusShown_ = true;
  }
}

void CCorvanTaviView::ShowImageTip(IPVis* image, IPDict* dict, const wxPoint& client, bool tooltip) {
  const char* name = image ? ipImageGetName(image) : nullptr;
  // Returns before the image is noted, so an unnamed image never becomes the hover item.
  if (!name || !name[0] || !dict || !Doc()) return;
  hoverItem_ = image;
  std::vector<TaviImageTipRow> rows;
  int32_t count = 0;
  if (ipDictAttrib* attribs =
          ipDictGetAttribsArray(Doc(), dict, &count, GetAttributeDefinitions(), "ImageAttributes", nullptr, nullptr)) {
    for (int32_t i = 0; i < count; i++) {
      TaviImageTipRow row;
      row.name = attribs[i].key && attribs[i].name ? attribs[i].name : "";
      // Kept apart from the value itself, so an attribute with no value can be told from one whose
      // value is empty.
      row.hasValue = attribs[i].value != nullptr;
      if (row.hasValue) row.value = attribs[i].value;
      rows.push_back(row);
    }
    ipDictAttribsFree(attribs, count);
  }
  kvoClearError();
  const std::string text = taviImageTipText(name, rows, tooltip);
  if (text.empty()) return;
  uiEventLog("hover-tip image=%s tooltip=%d", name, tooltip ? 1 : 0);
  if (tooltip) {
    RequestHoverTip(text, -1, client);
  } else if (frame_) {
    frame_->SetStatusText(taviTipStatusText(text, false));
    hoverStatusShown_ = true;
  }
}

void CCorvanTaviView::RequestHoverTip(const std::string& text, int item, const wxPoint& client) {
  // The tip window is made on first use, as a child of this view, and reused for later tips.
  if (!hoverTip_) {
    hoverTip_ = new CWindowTip();
    if (!hoverTip_->Create(this)) return;
  }
  // The texts here are UTF-8, while the tip window takes UTF-16.
  hoverTip_->ShowTip(utf8ToU16(text), item, client);
}

void CCorvanTaviView::ShowOversetNotice(const wxPoint& client) {
  // The overset mark's own tip, given once unasked; the warning's "Don't tell me again" is
  // about the warning.
  CorvanPreferences* prefs = getCorvanPreferences();
  const bool tooltip = !prefs || prefs->showTextPopups;
  const std::string text = getCorvanString(579);
  uiEventLog("overset-notice tooltip=%d at=%d,%d", tooltip ? 1 : 0, client.x, client.y);
  if (tooltip) {
    if (hoverItem_) HideHoverTip();
    RequestHoverTip(text, -1, client);
    // Held like a hover tip over the notice's own item: the pointer's next move takes it away.
    hoverItem_ = hoverTip_;
    // Takes the pointer's present position as already seen; otherwise the next check could count
    // as a move and remove the notice at once.
    hoverAt_ = ScreenToClient(wxGetMousePosition());
  } else if (frame_) {
    std::string line = text;
    // The status bar shows a single line, so the notice's line breaks become spaces.
    std::replace(line.begin(), line.end(), '\n', ' ');
    frame_->SetStatusText(line);
  }
}
