// The frame's tool commands: one small handler per command of the tools the frame selects
// through SetMouseTool (each passes its own id), and the shared handlers of the tool families
// the view selects directly (SelectToolMode). RunToolCommand is the table from command to
// handler; a tool command it does not list takes the way its mouse mode gives.
#include "windows/source/tavi/MainFrm.h"

#include "ipd/ipsecurity.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/CommandStates.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/MouseTools.h"
#include "windows/source/tavi/TaviCommands.h"

namespace {

// These ids are matched by number alongside the named ID_ commands. The First and Last pairs are
// inclusive ranges, and RunToolCommand and UpdateToolCommand both test them, so a changed bound
// alters which handler runs a command and which one enables it.
constexpr int kTypewriter = 4766;
constexpr int kRedactImageMenu = 4775, kRedactImage = 4720;
constexpr int kAnnotFirst = 3426, kAnnotLast = 3432;
constexpr int kFormFieldFirst = 40149, kFormFieldLast = 40154;
constexpr int kSignatureAdd = 40415;
// Equal to kAnnotLast, so the stamp tool lies in the comment range and gets its enabled and
// checked state from OnUpdateAnnotationTool.
constexpr int kStampTool = 3432;

}  // namespace

void CMainFrame::OnMouseHand() { SetMouseTool(ID_MOUSE_HAND); }
void CMainFrame::OnMouseZoom() { SetMouseTool(ID_VIEW_ZOOMCUSTOM); }
void CMainFrame::OnMouseCrop() { SetMouseTool(ID_MOUSE_CROP); }
void CMainFrame::OnMouseNote() { SetMouseTool(ID_NOTETOOL); }
void CMainFrame::OnMouseLink() { SetMouseTool(ID_LINKTOOL); }
void CMainFrame::OnMouseSnapshot() { SetMouseTool(ID_SNAPSHOT); }
void CMainFrame::OnArticles() { SetMouseTool(ID_ARTICLES); }
void CMainFrame::OnMouseSelect() { SetMouseTool(ID_OBJECTSELECT); }
void CMainFrame::OnMouseRotate() { SetMouseTool(ID_OBJECTROTATE); }
void CMainFrame::OnPipette() { SetMouseTool(ID_PIPETTE); }
void CMainFrame::OnMouseTextSel() { SetMouseTool(ID_MOUSE_TEXT); }
void CMainFrame::OnTextPlus(int id) { SetMouseTool(id); }
void CMainFrame::OnMouseChain() { SetMouseTool(ID_MOUSE_CHAIN); }
void CMainFrame::OnDrawTools(int id) { SelectToolMode(id); }
void CMainFrame::OnRedact(int id) { SelectToolMode(id); }
// The comment and form-field tools have mouse modes of their own: the frame selects them as
// mouse tools.
void CMainFrame::OnAnnotationTool(int id) {
  // A negative mode means the tool has no mouse mode, and the view's tool mode is selected
  // instead.
  if (mouseModeForTool(id) >= 0) SetMouseTool(id);
  else SelectToolMode(id);
}
void CMainFrame::OnSignatureAddTool(int id) { SelectToolMode(id); }

// False means the id is no tool command and nothing was done. True means it was handed to a
// handler, not that the tool was really selected: the handlers return nothing.
bool CMainFrame::RunToolCommand(int id) {
  if (!IsToolCommand(id)) return false;
  switch (id) {
    case ID_MOUSE_HAND: OnMouseHand(); break;
    case ID_VIEW_ZOOMCUSTOM: OnMouseZoom(); break;
    case ID_MOUSE_CROP: OnMouseCrop(); break;
    // The sticky note lies in the comment tools' range but is a mouse tool of its own.
    case ID_NOTETOOL: OnMouseNote(); break;
    case ID_LINKTOOL: OnMouseLink(); break;
    case ID_SNAPSHOT: OnMouseSnapshot(); break;
    case ID_ARTICLES: OnArticles(); break;
    case ID_OBJECTSELECT: OnMouseSelect(); break;
    case ID_OBJECTROTATE: OnMouseRotate(); break;
    case ID_PIPETTE: OnPipette(); break;
    case ID_MOUSE_TEXT: OnMouseTextSel(); break;
    // Both text commands share a handler but keep their own id, which OnUpdateTextPlus also needs
    // to find the mode to check.
    case ID_TEXT_PLUS:
    case kTypewriter: OnTextPlus(id); break;
    case ID_MOUSE_CHAIN: OnMouseChain(); break;
    // The case labels win over the ranges here. The redaction ids go to SelectToolMode without a
    // look at their mouse mode, while 40150, inside the form-field range, goes to
    // OnAnnotationTool, which does look. The last two branches make the same choice for every id
    // left over.
    default:
      if (id >= ID_DRAWPENCIL && id <= ID_DRAWPEN) OnDrawTools(id);
      else if (id == kRedactImage || id == kRedactImageMenu) OnRedact(id);
      else if ((id >= kAnnotFirst && id <= kAnnotLast) || (id >= kFormFieldFirst && id <= kFormFieldLast)) OnAnnotationTool(id);
      else if (id == kSignatureAdd) OnSignatureAddTool(id);
      else if (mouseModeForTool(id) >= 0) SetMouseTool(id);
      else SelectToolMode(id);
      break;
  }
  return true;
}

// ---- update handlers ----

namespace {
// The preferences' diagnostic editing mode is on.
bool diagnosticEditing() {
  // Without preferences the mode counts as off.
  const CorvanPreferences* prefs = getCorvanPreferences();
  return prefs && prefs->diagnosticMode != 0;
}
}  // namespace

// The answer is the document's annotation right, and false without a document. The comment,
// form-field and signature tools are all enabled by it through OnUpdateAnnotationTool.
bool CMainFrame::MayEditForms() const {
  IPDoc* pd = doc_ ? doc_->GetPDDoc() : nullptr;
  return pd && ipDocUserMayAnnotate(pd) != 0;
}

bool CMainFrame::UpdateToolCommand(int id, wxUpdateUIEvent& event) {
  if (!IsToolCommand(id)) return false;
  // The order mirrors RunToolCommand. ID_NOTETOOL is kept out of the comment range so that it
  // reaches OnUpdateMouseTool, which has its own rule for it.
  if (id == ID_TEXT_PLUS || id == kTypewriter) OnUpdateTextPlus(event, id);
  else if (id >= ID_DRAWPENCIL && id <= ID_DRAWPEN) OnUpdateDrawTool(event, id);
  else if (id == kRedactImage || id == kRedactImageMenu) OnUpdateRedactImageTool(event, id);
  else if (id >= kAnnotFirst && id <= kAnnotLast && id != ID_NOTETOOL) OnUpdateAnnotationTool(event, id);
  else if (id >= kFormFieldFirst && id <= kFormFieldLast) OnUpdateFormFieldTool(event, id);
  else if (id == kSignatureAdd) OnUpdateSignatureAddTool(event, id);
  else OnUpdateMouseTool(event, id);
  return true;
}

void CMainFrame::OnUpdateMouseTool(wxUpdateUIEvent& event, int id) {
  TaviCommandContext c;
  FillCommandContext(&c, false);
  // Returning here also protects the use of view_ at the end, where the current mouse mode is
  // read.
  if (!c.document || !view_ || !c.pageShown) {
    event.Enable(false);
    event.Check(false);
    return;
  }
  auto is = [&c](TaviCondition condition) { return taviCondition(condition, c); };
  bool enable = true;  // the hand and zoom tools: a page is shown
  // An id without a case keeps enable true, so a new tool that needs a permission must be given a
  // case here.
  switch (id) {
    case ID_MOUSE_CROP:
    case ID_LINKTOOL:
    case ID_ARTICLES:
    case ID_OBJECTSELECT:
    case ID_PIPETTE: enable = is(TaviCondition::CanModify); break;
    case ID_NOTETOOL: enable = is(TaviCondition::CommentsAllowed); break;
    case ID_SNAPSHOT: enable = is(TaviCondition::CanAssemble); break;
    case ID_OBJECTROTATE: enable = is(TaviCondition::ObjectsSelected) && is(TaviCondition::CanModify); break;
    case ID_MOUSE_TEXT:
      // Being allowed to comment is enough only from work mode 1 on. In work mode 0 with comments
      // allowed but no right to modify, the text tool is disabled; in work mode 1 it is enabled.
      // Diagnostic editing disables it in both.
      enable = !diagnosticEditing() &&
               ((c.workMode >= 1 && is(TaviCondition::CommentsAllowed)) || is(TaviCondition::CanModify));
      break;
    case ID_MOUSE_CHAIN: enable = !diagnosticEditing() && is(TaviCondition::CanModify); break;
    default: break;
  }
  event.Enable(enable);
  // The check mark follows the view's mode alone, so a tool that is disabled while active still
  // shows as checked.
  event.Check(view_->GetMouseMode() == MouseModeOfCommand(id));
}

void CMainFrame::OnUpdateTextPlus(wxUpdateUIEvent& event, int id) {
  if (!doc_->GetPDDoc() || !view_) {
    event.Enable(false);
    event.Check(false);
    return;
  }
  TaviCommandContext c;
  FillCommandContext(&c, false);
  event.Enable(!diagnosticEditing() && taviCondition(TaviCondition::CanModifyOrFill, c));
  // The shown page is tested here for the check mark only; the line above does not test it itself.
  event.Check(c.pageShown && view_->GetMouseMode() == MouseModeOfCommand(id));
}

void CMainFrame::OnUpdateDrawTool(wxUpdateUIEvent& event, int id) {
  TaviCommandContext c;
  FillCommandContext(&c, false);
  // Includes the test of view_, so the check below reads the mouse mode only when there is a view.
  bool shown = c.document && view_ && c.pageShown;
  event.Enable(shown && taviCondition(TaviCondition::CanModify, c));
  event.Check(shown && view_->GetMouseMode() == MouseModeOfCommand(id));
}

void CMainFrame::OnUpdateRedactImageTool(wxUpdateUIEvent& event, int id) { OnUpdateDrawTool(event, id); }

void CMainFrame::OnUpdateAnnotationTool(wxUpdateUIEvent& event, int id) {
  bool open = doc_->GetPDDoc() != nullptr;
  // Enabling needs no current page, whereas the check mark does.
  event.Enable(open && MayEditForms());
  event.Check(open && view_ && view_->GetCurrentIPPage() && view_->GetMouseMode() == MouseModeOfCommand(id));
}

void CMainFrame::OnUpdateFormFieldTool(wxUpdateUIEvent& event, int id) { OnUpdateAnnotationTool(event, id); }

void CMainFrame::OnUpdateSignatureAddTool(wxUpdateUIEvent& event, int id) { OnUpdateAnnotationTool(event, id); }

// ---- stamps ----

void CMainFrame::OnStamp(int id) {
  // Ids below 20000 are built-in stamps counted from 4600, so 4605 gives index 5; ids from 20000
  // on are user stamps, so 20003 gives index 3. Whichever field is not chosen is set to -1, so the
  // two never both name a stamp.
  if (!view_ || !view_->GetAnnotMaster()) return;
  CAnnotMaster* master = view_->GetAnnotMaster();
  if (id < 20000) {
    master->currentStamp = id - 4600;
    master->userStamp = -1;
  } else {
    int32_t count = 0;
    ipGetUserStamps(&count);
    if (count == 0) {
      // The folder may have been filled since the frame read it.
      LoadUserStamps();
      // The count is read again because the first one was taken before loading.
      ipGetUserStamps(&count);
    }
    // Valid indexes run from 0 to count - 1: with 3 user stamps, 20002 passes and 20003 stops
    // here, leaving the earlier stamp and the current tool as they were.
    if (id - 20000 >= count) {
      uiEventLog("stamp user-none id=%d", id);
      return;
    }
    master->currentStamp = -1;
    master->userStamp = id - 20000;
  }
  uiEventLog("stamp current=%d user=%d", master->currentStamp, master->userStamp);
  OnAnnotationTool(kStampTool);
}

void CMainFrame::OnUpdateStamp(wxUpdateUIEvent& event, int id) {
  event.Enable(true);
  // The selected stamp comment's stamp, else the chosen one.
  int builtIn = -1, user = -1;
  // Without a view or document both stay -1, which leads to the fallback below.
  if (view_ && doc_->GetPDDoc()) builtIn = view_->GetSelectedStampIndex(&user);
  if (builtIn < 0 && user < 0 && view_ && view_->GetAnnotMaster()) {
    builtIn = view_->GetAnnotMaster()->currentStamp;
    user = view_->GetAnnotMaster()->userStamp;
  }
  // A built-in index takes precedence: a user stamp is checked only while builtIn is negative.
  // With builtIn 5 and user -1, only 4605 is checked.
  event.Check(id < 20000 ? id - 4600 == builtIn : builtIn < 0 && id - 20000 == user);
}

// Sets the engine's rectangle selection mode, any nonzero flag counting as 1.
void CMainFrame::SetEngineThreadFlag(int flag) { ipSetRectSelectMode(flag != 0 ? 1 : 0); }

// ---- article beads ----

void CMainFrame::OnArticleProperties() {
  if (doc_->GetPDDoc() && view_) view_->EditArticleProperties();
}

void CMainFrame::OnDeleteArticle() {
  if (doc_->GetPDDoc() && view_) view_->DeleteArticleBead();
}

void CMainFrame::OnUpdateArticleBead(wxUpdateUIEvent& event) {
  // Besides the document and view that the two handlers above test, this asks for a valid article
  // rectangle.
  event.Enable(doc_->GetPDDoc() && view_ && view_->GetArticleRect().IsValid());
}
