// The view's annotations: the manager's host (the user-name and property dialogs, the note
// popups, the comments pane, the undo steps, the save of a new signature), the drawing of the
// annotations over the painted pages, and the routing of presses, moves and releases of the
// comment and form-field tools to the manager. User-interface thread.
#include <wx/dc.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "ipd/ipsettings.h"
#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ipdigsig.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipdoc.h"
#include "ipd/ipselect.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/AnnotWidget.h"
#include "windows/source/tavi/CloneBitmap.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/DigitalSigDialog.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/NoteDialog.h"
#include "windows/source/tavi/NoteShapeDialog.h"
#include "windows/source/tavi/NoteWnd.h"
#include "windows/source/tavi/Panes.h"
#include "windows/source/tavi/StampDialog.h"
#include "windows/source/tavi/TaskDialogs.h"
#include "windows/source/tavi/TaviDialogs.h"
#include "windows/source/tavi/WidgetFields.h"
#include "windows/source/tavi/WidgetPrefs.h"
#include "windows/source/tavi/UserNameDlg.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

KVOPoint toPoint(const wxPoint& p) { return KVOPoint{static_cast<float>(p.x), static_cast<float>(p.y)}; }

// A sticky note's icon as the clone made it.
class ViewNoteIcon : public CAnnotIcon {
 public:
  // Takes over the icon, which is deleted together with this object.
  explicit ViewNoteIcon(wxIcon* made) : icon(made) {}
  std::unique_ptr<wxIcon> icon;
};

// The 32 x 32 picture of a note icon kind (selected: its "Down" look) at the top left, as top-down
// R G B bytes: the white around the drawing (reached from its edges) and the rest of the square
// red, the marker of transparent pixels. Drawn once per kind and look; empty when the icon's
// file cannot be drawn.
const std::vector<unsigned char>& noteIconPixels(int kind, bool selected) {
  // The cache has no lock and relies on the one user-interface thread. References to its entries
  // stay valid while others are added, because a std::map does not move them.
  static std::map<std::pair<int, bool>, std::vector<unsigned char>> drawn;
  auto found = drawn.find({kind, selected});
  if (found != drawn.end()) return found->second;
  // The entry is made before the picture is loaded, so a picture that cannot be drawn is
  // remembered as empty and not tried again.
  std::vector<unsigned char>& rgb = drawn[{kind, selected}];
  wxImage image = noteIconImage((std::string(annotIconName(kind)) + (selected ? "Down" : "")).c_str());
  if (!image.IsOk()) return rgb;
  constexpr int side = CCloneBitmap::kIconSide;
  // A larger picture is cropped to the square; a smaller one leaves red to its right and below.
  const int w = std::min(side, image.GetWidth()), h = std::min(side, image.GetHeight());
  rgb.assign(static_cast<size_t>(side) * side * 3, 0);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 255;
  // A flood fill from the four edges marks the surrounding white here. White that the drawing
  // encloses is not reached and stays white in the result.
  std::vector<char> outside(static_cast<size_t>(w) * h, 0);
  std::vector<std::pair<int, int>> todo;
  auto white = [&](int x, int y) {
    return image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 255 && image.GetBlue(x, y) == 255;
  };
  // The bounds are tested first, since the later conditions read the mark and the picture at that
  // place. A pixel is marked before it is put on the list, so it gets there once at most.
  auto reach = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h || outside[static_cast<size_t>(y) * w + x] || !white(x, y)) return;
    outside[static_cast<size_t>(y) * w + x] = 1;
    todo.emplace_back(x, y);
  };
  for (int x = 0; x < w; x++) reach(x, 0), reach(x, h - 1);
  for (int y = 0; y < h; y++) reach(0, y), reach(w - 1, y);
  // A list instead of recursion keeps the stack flat. Only the four direct neighbours are tried,
  // so the fill does not slip through a diagonal line of the drawing.
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    reach(x + 1, y), reach(x - 1, y), reach(x, y + 1), reach(x, y - 1);
  }
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // The two arrays have different row lengths, w here and side in rgb. In a picture 20 wide,
      // pixel (3, 2) has its mark at 2 * 20 + 3 = 43 and its red byte at (2 * 32 + 3) * 3 = 201.
      if (outside[static_cast<size_t>(y) * w + x]) continue;
      unsigned char* p = &rgb[(static_cast<size_t>(y) * side + x) * 3];
      p[0] = image.GetRed(x, y);
      p[1] = image.GetGreen(x, y);
      p[2] = image.GetBlue(x, y);
    }
  return rgb;
}

// The manager's drawing target over the view's window.
class ViewAnnotDC : public CAnnotDC {
 public:
  explicit ViewAnnotDC(wxDC& dc) : dc_(dc) {}
  void DrawNoteIcon(const KVOPoint& at, const CAnnotIcon* icon, int kind, uint32_t rgb, bool selected) override {
    // This size holds unless annotIconSize writes another one for the kind.
    int w = 18, h = 20;
    annotIconSize(kind, &w, &h);
    int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
    // A null icon or one of another class fails the cast and gets the plain sheet drawn below. For
    // a made icon the colour and the selected look are not applied again, as they went in when it
    // was made.
    if (const auto* made = dynamic_cast<const ViewNoteIcon*>(icon); made && made->icon && made->icon->IsOk()) {
      dc_.DrawIcon(*made->icon, x, y);
      return;
    }
    // The colour is packed as 0xRRGGBB: 0xFFCC00 gives 255, 204, 0.
    wxColour fill((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    // A sheet with a folded corner and three lines of text, in the note's colour.
    wxPoint sheet[] = {{x, y}, {x + w - 5, y}, {x + w - 1, y + 4}, {x + w - 1, y + h - 1}, {x, y + h - 1}};
    dc_.SetPen(wxPen(selected ? wxColour(0, 0, 160) : *wxBLACK, selected ? 2 : 1));
    dc_.SetBrush(wxBrush(fill));
    dc_.DrawPolygon(5, sheet);
    dc_.DrawLine(x + w - 5, y, x + w - 5, y + 4);
    dc_.DrawLine(x + w - 5, y + 4, x + w - 1, y + 4);
    dc_.SetPen(*wxBLACK_PEN);
    for (int line = 1; line <= 3; line++) {
      // With h = 20 the lines lie 6, 10 and 14 below the top; the test drops a line that would
      // touch the lower edge of a low icon.
      int ly = y + line * h / 5 + 2;
      if (ly < y + h - 2) dc_.DrawLine(x + 3, ly, x + w - 4, ly);
    }
  }
  void DrawFrame(const KVORect& c, uint32_t rgb) override {
    dc_.SetPen(wxPen(wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF), 1));
    dc_.SetBrush(*wxTRANSPARENT_BRUSH);
    // Both edges belong to the frame, hence the added 1: left 10 and right 19 give a width of 10.
    dc_.DrawRectangle(static_cast<int>(c.left), static_cast<int>(c.top), static_cast<int>(c.right - c.left + 1),
                      static_cast<int>(c.bottom - c.top + 1));
  }

 private:
  wxDC& dc_;
};

}  // namespace

// The program's side of the annotation manager.
class ViewAnnotHost : public CAnnotHost {
 public:
  // Keeps a plain pointer, so the view has to outlive its host.
  explicit ViewAnnotHost(CCorvanTaviView* view) : view_(view) {}

  // The answer is whether a name is stored, not which button closed the dialog: after a cancel it
  // is still true if a name was there before.
  bool AskUserName() override {
    CUserNameDlg dialog(view_);
    dialog.ShowModal();
    view_->SetFocus();
    return hasUserName();
  }
  CNotePopup* CreateNotePopup(CAnnotNote* note) override {
    auto* popup = new CNoteWnd(view_, note);
    TaviToolView* tools = view_->GetAnnotMaster()->GetView();
    KVORect p = note->GetPopupRect();
    // In page coordinates the upper edge has the larger y, so the corner on the screen comes from
    // the smaller x and the larger y. Taking minimum and maximum also copes with a rectangle whose
    // corners are swapped.
    KVOPoint corner = tools ? tools->PageToClient(note->page, {std::min(p.left, p.right), std::max(p.top, p.bottom)})
                            : KVOPoint{};
    // Only the corner is converted to client coordinates; the size is taken over as it is, at
    // least 1 each way.
    float w = std::max(1.0f, std::abs(p.right - p.left)), h = std::max(1.0f, std::abs(p.top - p.bottom));
    // KVORect is filled in the order top, left, bottom, right. If the window cannot be made, the
    // popup is deleted here, because the caller gets only null.
    if (!popup->Create(KVORect{corner.y, corner.x, corner.y + h, corner.x + w})) {
      delete popup;
      return nullptr;
    }
    return popup;
  }
  bool LoadNoteIcon(int kind, bool selected, CCloneBitmap* clone) override {
    const std::vector<unsigned char>& rgb = noteIconPixels(kind, selected);
    // Empty pixels mean the picture could not be drawn, and the clone is then left untouched.
    return !rgb.empty() && clone->CopyFromRgb(rgb.data(), CCloneBitmap::kIconSide, CCloneBitmap::kIconSide);
  }
  CAnnotIcon* MakeNoteIcon(const CCloneBitmap& clone, uint32_t transparent) override {
    wxIcon* icon = clone.MakeIcon(transparent);
    return icon ? new ViewNoteIcon(icon) : nullptr;
  }
  // The subtype selects one of three dialogs. Other subtypes open none, but the view takes the
  // focus back in either case.
  void ShowProperties(CAnnotNote* note) override {
    uiEventLog("note-properties subtype=%d", note->subtype);
    if (note->subtype == ANNOT_TEXT) {
      NoteDialog dialog(4070, view_, note, note->GetPopup());
      dialog.ShowModal();
    } else if (note->subtype == ANNOT_STAMP) {
      StampDialog dialog(view_, note, note->GetPopup());
      dialog.ShowModal();
    } else if ((note->subtype >= 4 && note->subtype <= 8) || note->subtype == 12 || note->subtype == 14) {
      NoteShapeDialog dialog(4109, view_, note, note->GetPopup());
      dialog.ShowModal();
    }
    view_->SetFocus();
  }
  // Without a document or the permission to modify it the sheet does not open and the widget
  // counts as unchanged.
  bool EditWidgetProperties(CAnnotWidget* widget) override {
    IPDoc* doc = view_->GetDocument() ? view_->GetDocument()->GetPDDoc() : nullptr;
    if (!doc || !view_->CheckPermission(TAVI_PERM_MODIFY)) return false;
    uiEventLog("widget-properties page=%d", widget->page + 1);
    CWidgetPrefsSheet sheet(view_, doc, widget);
    bool changed = sheet.Run();
    view_->SetFocus();
    return changed;
  }
  CWidgetControl* CreateWidgetControl(CAnnotWidget* widget) override { return createWidgetField(widget, view_); }
  void FormSubmitted(const std::string& url, long status, int code) override {
    uiEventLog("submit %s status=%ld code=%d", url.c_str(), status, code);
  }
  void OpenContents(IPDict* annot) override {
    // After the gesture that asked for it: the dialog is modal.
    CCorvanTaviView* view = view_;
    // The call runs after this method has returned, so it holds copies of the two pointers, and
    // annot must still exist by then.
    view_->CallAfter([view, annot] { CAnnotView::OpenContentsDialog(view, annot); });
  }
  void SelectInPane(IPDict* annot) override {
    if (CAnnotView* pane = Pane()) pane->SelectAnnotation(annot);
  }
  // A null annot stands for all of them and fills the whole pane again.
  void RefreshInPane(IPDict* annot) override {
    CAnnotView* pane = Pane();
    if (!pane) return;
    if (annot) pane->RefreshAnnotation(annot, view_->GetDocument()->GetPDDoc());
    else pane->Refill(0, view_->GetDocument()->GetPDDoc());
  }
  void RemoveFromPane(IPDict* annot) override {
    if (CAnnotView* pane = Pane()) pane->RemoveNodes(annot);
  }
  // Command 0 marks a separator and is also the answer when nothing was chosen, so no real item
  // may use it.
  int TrackMenu(const std::vector<AnnotMenuItem>& items, const KVOPoint& client) override {
    wxMenu menu;
    for (const AnnotMenuItem& item : items) {
      if (item.command == 0) menu.AppendSeparator();
      else menu.Append(item.command, wxString::FromUTF8(item.text));
    }
    uiEventLog("popup annotation items=%d", static_cast<int>(menu.GetMenuItemCount()));
    int chosen = view_->GetPopupMenuSelectionFromUser(menu, wxPoint(static_cast<int>(client.x), static_cast<int>(client.y)));
    return chosen == wxID_NONE ? 0 : chosen;
  }
  void EditCommand(void* editor, int command) override {
    // The void pointer has to be one made from a CNotePopup, so it is first cast back to that
    // type. Going straight to CNoteWnd could give a wrong address if the base does not lie at its
    // start.
    wxTextCtrl* edit = static_cast<CNoteWnd*>(static_cast<CNotePopup*>(editor))->GetEdit();
    if (!edit) return;
    if (command == 0) edit->Copy();
    else if (command == 1) edit->Cut();
    else edit->Paste();
  }
  void ShowError(const std::string& text) override {
    uiEventLog("annot-error %s", text.c_str());
    uiMessageBox(view_, text, getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR);
  }
  int RecordUndo(int page, void* record, const char* label) override {
    (void)page;
    return view_->RecordNoteUndo(nullptr, record, label);
  }
  // The document gets the identity and prefs the appearance file only after every check has
  // passed, so an early false leaves both as they were.
  bool SignField(int page, WidgetPrefs* prefs) override {
    (void)page;
    CCorvanTaviDoc* doc = view_->GetDocument();
    if (!doc || !doc->GetPDDoc()) return false;
    DigitalSigDialog dialog(view_);
    if (dialog.DoModal() != wxID_OK) {
      // A cancel is no failure, so an error left over from the dialog must not turn up in a later
      // message.
      kvoClearError();
      return false;
    }
    ipDigitalSig* identity = dialog.GetSigningIdentity();
    if (!identity) return false;
    ipDocSetDigitalSig(doc->GetPDDoc(), identity);
    // A document signed before is saved as an appended update, so its signatures stay valid.
    if (ipDocHasSignatures(doc->GetPDDoc(), nullptr)) ipDocSetSignedSave(doc->GetPDDoc(), 1);
    prefs->appearanceFile = dialog.GetAppearanceFile();
    return true;
  }
  // The counterpart of SignField: it frees the identity that was handed to the document there.
  void DropSignature() override {
    CCorvanTaviDoc* doc = view_->GetDocument();
    if (doc && doc->GetPDDoc()) ipDocFreeDigitalSig(doc->GetPDDoc());
  }
  bool AskSaveSignature() override { return true; }
  bool SetAskBeforeFirstEdit(bool ask) override {
    CCorvanTaviDoc* doc = view_->GetDocument();
    return doc && doc->SetAskBeforeFirstEdit(ask);
  }
  // A document that has no path yet is not saved, and the answer is false.
  bool SaveDocument() override {
    CCorvanTaviDoc* doc = view_->GetDocument();
    if (!doc || doc->GetPathName().empty()) return false;
    // Valid signatures there already keep their appearances: the pages are written as they are.
    bool raw = doc->SignaturesValid() && doc->GetPDDoc();
    // The flag is set only around the save and is cleared after a failed one too, so that a later
    // save does not inherit it.
    if (raw) ipDocSetRawCopy(doc->GetPDDoc(), 1);
    bool saved = doc->DoSave(nullptr);
    // A save that worked reads the file again (a new engine document without the flag).
    if (raw && doc->GetPDDoc()) ipDocSetRawCopy(doc->GetPDDoc(), 0);
    return saved;
  }

 private:
  // Null as long as there is no main frame, so callers test the result.
  CAnnotView* Pane() {
    CMainFrame* frame = GetMainFrame();
    return frame ? frame->GetAnnotationsPane() : nullptr;
  }
  CCorvanTaviView* view_;
};

std::unique_ptr<CAnnotHost> CCorvanTaviView::MakeAnnotHost() { return std::make_unique<ViewAnnotHost>(this); }

// False leaves the press to the caller. A comment or field tool needs the right to add comments;
// in hand mode the manager is asked without that check, and in other modes not at all.
bool CCorvanTaviView::AnnotButtonDown(const wxPoint& p) {
  if (!Doc()) return false;
  bool tool = IsNoteToolMode(mouseMode_) || IsFieldToolMode(mouseMode_);
  if (tool && !CanAddComments()) return false;
  if (!tool && mouseMode_ != kModeHand) return false;
  bool taken = annotMaster_->OnLButtonDown(mouseMode_, toPoint(p));
  if (taken) {
    uiEventLog("annot-press mode=%d tracking=%d", mouseMode_, annotMaster_->IsTracking() ? 1 : 0);
    // The capture keeps moves and the release coming when the pointer leaves the window.
    // HasCapture is asked first so that the mouse is not captured twice.
    if (annotMaster_->IsTracking() && !HasCapture()) CaptureMouse();
    // A press that asked for the user name or made nothing holds no button.
    if (!annotMaster_->IsTracking()) leftDown_ = false;
    Refresh(false);
  }
  return taken;
}

bool CCorvanTaviView::AnnotButtonUp(const wxPoint& p) {
  bool tool = IsNoteToolMode(mouseMode_) || IsFieldToolMode(mouseMode_);
  if (!tool && !annotMaster_->IsTracking()) return false;
  // The manager's answer does not tell whether something was made, so the undo steps are counted
  // before and after: 3 before and 4 after means a change, and the document is marked as modified.
  int steps = Doc() ? ipSelectUndoCount(ipDocGetSelect(Doc())) : 0;
  bool stop = annotMaster_->OnLButtonUp(mouseMode_, toPoint(p));
  int after = Doc() ? ipSelectUndoCount(ipDocGetSelect(Doc())) : 0;
  if (after != steps) {
    uiEventLog("annot-made mode=%d", mouseMode_);
    if (doc_) doc_->SetModifiedFlag(true);
  }
  Refresh(false);
  // With a comment or field tool the release is used up even when the manager made nothing of it.
  return stop || tool;
}

bool CCorvanTaviView::AnnotMouseMove(int flags, const wxPoint& p) {
  if (!annotMaster_->IsTracking()) return false;
  // A held Shift reaches the manager as the value 4.
  annotMaster_->OnMouseMove(mouseMode_, (flags & kMkShift) ? 4 : 0, toPoint(p));
  return true;
}

void CCorvanTaviView::DrawAnnotations(wxDC& dc, const std::vector<int>& pages) {
  // The target keeps a reference to dc, so it must not live longer than this call.
  ViewAnnotDC target(dc);
  for (int page : pages) annotMaster_->Draw(&target, page);
}

CAnnotNote* CCorvanTaviView::FindNote(IPDict* annot) const {
  CAnnot* found = annot && annotMaster_ ? annotMaster_->FindNote(annot) : nullptr;
  // The manager can return annotations of other kinds as well, so the kind is checked before the
  // cast.
  return found && found->kind == CAnnot::kNote ? static_cast<CAnnotNote*>(found) : nullptr;
}

// Tries three ways in turn: the current note if useCurrent is set, the note the manager has for
// annot, and last the annotation's dictionary. When the first applies, annot is not looked at.
bool CCorvanTaviView::SetNoteText(const std::u16string& text, IPDict* annot, bool useCurrent) {
  IPDoc* doc = Doc();
  CAnnot* current = useCurrent && annotMaster_ ? annotMaster_->GetCurrent() : nullptr;
  if (current && current->kind == CAnnot::kNote) {
    auto* note = static_cast<CAnnotNote*>(current);
    bool done = note->SetContents(text.c_str(), note->object);
    if (done) uiEventLog("annot-contents page=%d", note->page + 1);
    return done;
  }
  if (!doc || !annot) return false;
  if (CAnnotNote* note = FindNote(annot)) {
    bool done = note->SetContents(text.c_str(), annot);
    if (done) uiEventLog("annot-contents page=%d", note->page + 1);
    return done;
  }
  // Not on the screen: the dictionary takes the text directly.
  if (ipAnnotSetString(doc, annot, nullptr, text.c_str(), "Contents")) {
    kvoClearError();
    return false;
  }
  ipDocSetModified(doc);
  if (doc_) doc_->SetModifiedFlag(true);
  uiEventLog("annot-contents page=%d", static_cast<int>(ipDocFindAnnotPage(doc, annot)) + 1);
  return true;
}

// A null annot means the manager's current annotation, which counts only if it is a note.
bool CCorvanTaviView::EditSelectedNoteColour(IPDict* annot) {
  CAnnot* current = !annot && annotMaster_ ? annotMaster_->GetCurrent() : nullptr;
  CAnnotNote* note = annot ? FindNote(annot)
                           : current && current->kind == CAnnot::kNote ? static_cast<CAnnotNote*>(current) : nullptr;
  if (!note) return false;
  note->ShowProperties();
  return true;
}

bool CCorvanTaviView::DeleteAnnotations(const std::vector<IPDict*>& annots) {
  // The undo step is named after the number of annotations asked for, one or several.
  bool done = annotMaster_->DeleteAnnotations(annots, annots.size() == 1 ? "delete annotation" : "delete comments");
  if (done) {
    if (doc_) doc_->SetModifiedFlag(true);
    uiEventLog("annot-deleted n=%zu", annots.size());
    Refresh();
  }
  return done;
}

void CCorvanTaviView::ToggleShowWidgets() {
  const int32_t was = ipGetShowWidgets();
  // Set from the engine's state instead of being flipped itself, so the two agree afterwards even
  // if they differed before.
  showWidgets_ = !was;
  ipSetShowWidgets(was ? 0 : 1);
  // Shown widgets take input only in hand mode; with another tool they are merely drawn.
  if (annotMaster_) annotMaster_->EnableWidgets(!was && mouseMode_ == kModeHand);
  Refresh();
  uiEventLog("show-widgets %d", was ? 0 : 1);
}
