// The frame's tool commands: one small handler per command of the tools the frame selects
// through SetMouseTool (each passes its own id), and the shared handlers of the tool families
// the view selects directly (SelectToolMode). RunToolCommand is the table from command to
// handler; a tool command it does not list takes the way its mouse mode gives.
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/MouseTools.h"
#include "windows/source/tavi/TaviCommands.h"

namespace {

constexpr int kTypewriter = 4766;
constexpr int kRedactImageMenu = 4775, kRedactImage = 4720;
constexpr int kAnnotFirst = 3426, kAnnotLast = 3432;
constexpr int kFormFieldFirst = 40149, kFormFieldLast = 40154;
constexpr int kSignatureAdd = 40415;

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
  if (mouseModeForTool(id) >= 0) SetMouseTool(id);
  else SelectToolMode(id);
}
void CMainFrame::OnSignatureAddTool(int id) { SelectToolMode(id); }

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
    case ID_TEXT_PLUS:
    case kTypewriter: OnTextPlus(id); break;
    case ID_MOUSE_CHAIN: OnMouseChain(); break;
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
