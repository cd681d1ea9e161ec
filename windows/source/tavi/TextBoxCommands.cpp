// The text editor's commands on lines and whole text boxes: the ruler's line ends, line snap,
// the font panel, a text box rebuilt from its text (or from the text of a marked area), an
// area analysed into a text box, and the redaction of the selected text.
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "ipd/ipgroup.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptlmaint.h"
#include "ipd/iptlselpara.h"
#include "ipd/iptlselquery.h"
#include "ipd/iptlundo.h"
#include "ipd/ipundo.h"
#include "ipd/ipvisual.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/TextEditor.h"

namespace {

// The redaction colours the preferences choose from ("Redact Colour" is the index).
constexpr uint8_t kRedactColours[11][3] = {
    {255, 0, 0},     {0, 255, 0},     {0, 0, 255},   {255, 200, 200}, {200, 255, 200}, {200, 200, 255},
    {255, 255, 0},   {255, 128, 0},   {128, 0, 255}, {0, 0, 0},       {255, 255, 255}};

// The engine's last error message, else the fallback.
std::string lastError(const char* fallback) {
  const char* m = kvoErrorMessage();
  std::string text = m && *m ? m : fallback;
  kvoClearError();
  return text;
}


galley* boxReleasedText(IPPage* ip, IPVis* released, const KVORect& area) {
  std::vector<std::vector<IPVis*>> lines;
  float baseline = 0;
  for (IPVis* v = released; v; v = v->next) {
    if (v->type != IP_VIS_TEXT || v->parent) continue;
    const float y = v->u.text.matrix.f;
    const float size = std::max(1.0f, std::fabs(v->fontSize));
    if (lines.empty() || std::fabs(y - baseline) > size / 2) {
      lines.emplace_back();
      baseline = y;
    }
    lines.back().push_back(v);
  }
  if (lines.empty()) return nullptr;
  KVORect box = area;
  for (const auto& l : lines)
    for (IPVis* v : l) ipRectAddBox(&box, &v->bbox);
  galley* gal = ipTLGalleyNew(ip, &box);
  if (!gal) return nullptr;
  tline* last = nullptr;
  for (auto& objects : lines) {
    tline* tl = ipTLCreateFromObjects(ip, objects.data(), static_cast<int32_t>(objects.size()), nullptr);
    if (!tl) return nullptr;
    // The chars move into the box's group.
    for (int32_t c = 0; c < tl->count; c++) {
      ipVisUnlink(ip, tl->chars[c]);
      ipGroupAppendChild(&gal->group, tl->chars[c]);
    }
    tl->gal = gal;
    if (last) {
      // Each line the page showed ends its own paragraph.
      if (last->count > 0 && !ipTLEndsWithBreak(last)) (void)ipTLEndWithMarker(last, IP_TL_MARK_PARA);
      ipTLLink(last, tl);
    } else {
      gal->first = tl;
    }
    last = tl;
  }
  if (last && last->count > 0 && !ipTLEndsWithBreak(last)) (void)ipTLEndWithMarker(last, IP_TL_MARK_PARA);
  return gal;
}
}  // namespace

bool taviRedactColour(int index, int rgb[3]) {
  if (index < 0 || index >= 11) return false;
  for (int i = 0; i < 3; i++) rgb[i] = kRedactColours[index][i];
  return true;
}

int TextEditor::CurrentPage() const {
  if (view_) return view_->GetCurrentPage();
  return pageIndex_;
}

int TextEditor::SetLinePosition(float left, float right, int kind) {
  problem_.clear();
  if ((kind != 1 && kind != 2) || !caretLine_) return 0;
  if (!(rights_ & 8)) {
    problem_ = "The permissions set for this document do not allow editing";
    return 0;
  }
  if (right - left < 10) {
    problem_ = "Please make the line wider.";
    if (view_) view_->ShowMessage(problem_);
    return 0;
  }
  return ChangeLines("line position", "Change line position", [&](IPTLSelection* lines) {
    if (lines) return kind == 1 ? ipTLSelectSetLeftExtent(lines, left) : ipTLSelectSetRightExtent(lines, right);
    int rc = ipTLRecordExtents(caretLine_);
    if (!rc) ipTLSetExtents(caretLine_, left, right);
    return rc;
  });
}

int TextEditor::SetManualLineWidth(int manual) {
  problem_.clear();
  if (!caretLine_) return 0;
  if (!(rights_ & 8)) {
    problem_ = "The permissions set for this document do not allow editing";
    return 0;
  }
  return ChangeLines("line width", "Line width", [&](IPTLSelection* lines) {
    // Without a selection the caret's line (an empty one by itself).
    IPVis* c0 = caretLine_->count > 0 ? caretLine_->chars[0] : nullptr;
    IPTLSelection line{caretLine_, c0, c0, c0 ? 1 : 0};
    return ipTLSelectSetRunaround(lines ? lines : &line, manual ? 1 : 0);
  });
}

int TextEditor::ChangeLines(const char* label, const char* what, const std::function<int(IPTLSelection*)>& change) {
  // The selection is let go while the lines change and taken up again afterwards.
  IPTLSelection kept{};
  const bool hadSelection = selection_ != nullptr;
  if (hadSelection) kept = *selection_;
  selection_ = nullptr;
  HideCaret();
  EraseOverlay(1);
  InvalidateRunaround(pageIndex_);
  if (UndoBegin(label)) {
    problem_ = lastError("the change could not be recorded");
    if (hadSelection) selection_ = &selectionStore_;
    ShowCaret();
    return 0;
  }
  int rc = change(hadSelection ? &kept : nullptr);
  if (rc) {
    problem_ = std::string(what) + ": " + lastError("the lines could not be changed");
    if (view_) view_->ShowMessage(problem_);
  } else {
    Edited();
  }
  if (ReflowText(2)) kvoClearError();
  UndoEnd();
  if (hadSelection) {
    selectionStore_ = kept;
    selection_ = &selectionStore_;
    SetCaretFromSelection(selection_);
  } else {
    ClearSelection();
  }
  if (formatBar_) UpdateStyleUI();
  DrawOverlay(1);
  ShowCaret();
  if (view_ && !rc) view_->MarkModified();
  return rc ? 0 : 1;
}

int TextEditor::SetLineSnap(int on) {
  problem_.clear();
  if (!caretLine_) return 0;
  HideCaret();
  EraseOverlay(1);
  // The selection's lines, else the caret's line.
  IPTLSelection* made = nullptr;
  IPTLSelection* lines = selection_;
  if (!lines && caretLine_->count > 0) lines = made = ipTLSelectRange(caretLine_, 0, caretLine_, caretLine_->count - 1);
  int rc = 0;
  if (lines) {
    rc = ipTLSetLineSnap(lines, on);
  } else {
    // An empty line: its own switch.
    caretLine_->reference = caretLine_->baseline;
    caretLine_->snap = on ? 1 : 0;
    ipTLSetChanged(caretLine_);
  }
  free(made);
  if (rc) problem_ = lastError("line snap could not be set");
  if (formatBar_) UpdateStyleUI();
  if (ReflowText(2)) kvoClearError();
  ShowCaret();
  return rc ? 0 : 1;
}

int TextEditor::ShowFontPanel() {
  problem_.clear();
  if (view_ && pageIndex_ >= 0) {
    if (int rc = view_->AnalysePage(pageIndex_)) {
      (void)rc;
      view_->ShowMessage(lastError(""));
      return 0;
    }
  }
  IPFont* font = nullptr;
  float size = -1;
  std::string name;
  if (selection_) {
    font = ipTLSelectGetCommonFont(selection_, &size);
    if (char* common = ipTLSelectGetCommonFontName(selection_, nullptr)) {
      name = common;
      free(common);
    }
    kvoClearError();
  }
  if (!view_) return 0;
  view_->ShowFontPanel(selection_, font, name, size);
  return 1;
}

galley* TextEditor::AnalyseReleasedText(int page, IPVis* released, const KVORect& area) {
  // The released chars (top-level text objects from the first one on, in reading order) are
  // set into lines by their baselines, and the lines into a new box over the area.
  IPPage* ip = doc_ && released ? ipDocGetPage(doc_, page) : nullptr;
  if (!ip) return nullptr;
  galley* made = boxReleasedText(ip, released, area);
  ipPageRelease(ip);
  return made;
}


int TextEditor::RebuildTextBox() {
  problem_.clear();
  if (!caretLine_ || !caretLine_->gal) return 0;
  if (!(rights_ & 8)) {
    problem_ = "The permissions set for this document do not allow editing";
    return 0;
  }
  galley* gal = caretLine_->gal;
  IPPage* page = ipTLGetPage(caretLine_);
  const int pageIndex = page ? page->index : pageIndex_;
  IPTLSelection part{};
  const bool hasPart = selection_ != nullptr;
  if (hasPart) part = *selection_;
  ClearSelection();
  HideCaret();
  EraseOverlay(1);
  FreeGalleyRects();
  ipTLHideInvisibles(caretLine_);
  if (!page || UndoBegin("Rebuild Text Box")) {
    problem_ = lastError("the change could not be recorded");
    return 0;
  }
  const KVORect area = ipRectNormalised(gal->group.bbox);
  // The box is put back where it stood in the page's stacking order.
  IPVis* before = gal->group.prev;
  IPVis* first = nullptr;
  IPVis* last = nullptr;
  int rc = ipTLGalleyDissolve(gal, hasPart ? &part : nullptr, &first, &last);
  if (rc || !first) {
    problem_ = lastError("the text box could not be taken apart");
    UndoEnd();
    return 0;
  }
  // The chain is gone: the editor lets it go before the boxes are made again.
  caretLine_ = nullptr;
  anchorLine_ = nullptr;
  caretIndex_ = -1;
  editingStarted_ = 0;
  galley* rebuilt = AnalyseReleasedText(pageIndex, first, area);
  if (!rebuilt) problem_ = lastError("the text box could not be made again");
  // Undo takes the new box away before the released chars go back to their boxes.
  if (rebuilt && rebuilt->first && ipTLRecordCharPos(IP_TLREC_REBUILD_GALLEY, rebuilt->first, 0, &rebuilt->group))
    problem_ = lastError("the change could not be recorded");
  if (rebuilt && before && before != &rebuilt->group && ipVisIsLinked(page, before) && !before->parent)
    ipTLGalleyMoveAfter(page, rebuilt->first, before);
  Edited();
  ipPageSetModified(page);
  UndoEnd();
  if (rebuilt && rebuilt->first) {
    caretLine_ = rebuilt->first;
    caretIndex_ = 0;
    pageIndex_ = pageIndex;
    SetAnchorAtCaret();
    ipTLShowInvisibles(caretLine_);
  }
  if (view_) {
    view_->Invalidate(pageIndex, KVORect{});
    view_->MarkModified();
  }
  return rebuilt ? 1 : 0;
}

int TextEditor::RebuildMarkedTextBox(const KVORect& rect) {
  problem_.clear();
  const int page = CurrentPage();
  if (page < 0 || !(rights_ & 8)) return 0;
  if (UndoBegin("Rebuild Text Box")) {
    problem_ = lastError("the change could not be recorded");
    return 0;
  }
  band_ = rect;
  bandPage_ = page;
  int done = 0;
  if (CreateTextBox(1) == 0 && caretLine_ && RebuildTextBox() && caretLine_ && caretLine_->gal) {
    done = ipTLGalleySetStamp(caretLine_->gal, "MarkForExport", 1) == 0 ? 1 : 0;
    if (!done) problem_ = lastError("the text box could not be marked");
  }
  bandPage_ = -1;
  UndoEnd();
  return done;
}

int TextEditor::ReanalyseArea(const KVORect& rect) {
  problem_.clear();
  const int page = CurrentPage();
  if (page < 0 || !kdoc_ || !(rights_ & 8)) return 0;
  // A box over the area takes the page text there (as a rebuilt box does); the editor lets
  // the new chain go and the object selection is emptied.
  band_ = rect;
  bandPage_ = page;
  const int done = CreateTextBox(1) == 0 && caretLine_ && RebuildTextBox() ? 1 : 0;
  bandPage_ = -1;
  ClearSelection();
  HideCaret();
  EraseOverlay(1);
  FreeGalleyRects();
  if (caretLine_) ipTLHideInvisibles(caretLine_);
  caretLine_ = nullptr;
  anchorLine_ = nullptr;
  caretIndex_ = -1;
  editingStarted_ = 0;
  if (doc_) ipSelectClear(ipDocGetSelect(doc_));
  if (!done) {
    if (problem_.empty()) problem_ = "no text box could be made there";
    return 0;
  }
  return 1;
}

int TextEditor::Redact() {
  problem_.clear();
  if (!doc_ || !selection_) return 0;
  if (!(rights_ & 8)) {
    problem_ = "The permissions set for this document do not allow editing";
    return 0;
  }
  IPSelect* select = ipDocGetSelect(doc_);
  IPTLSelection sel = *selection_;
  selection_ = nullptr;
  HideCaret();
  EraseOverlay(1);
  if (UndoBegin("Redact")) {
    problem_ = lastError("the change could not be recorded");
    return 0;
  }
  // The preferences' redaction colour and label.
  if (CorvanPreferences* prefs = getCorvanPreferences()) {
    int rgb[3];
    if (taviRedactColour(prefs->redactColour, rgb)) (void)ipSetRedactCol(rgb[0], rgb[1], rgb[2]);
    if (prefs->hasRedactLabel) ipSetRedactText(prefs->redactLabel.c_str());
  }
  int rc = ipRedactSelection(select, &sel);
  if (rc) problem_ = lastError("the text could not be redacted");
  else Edited();
  ClearSelection();
  anchorLine_ = nullptr;
  // The chain is laid out again with its redaction bars.
  if (ReflowText(2)) kvoClearError();
  UndoEnd();
  DrawOverlay(1);
  ShowCaret();
  if (doc_ && !rc) ipDocSetModified(doc_);
  if (view_ && !rc) view_->MarkModified();
  return rc ? 0 : 1;
}
