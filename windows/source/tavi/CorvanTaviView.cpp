// The page view (see CorvanTaviView.h). Layout: page n's top is the previous page's bottom
// plus a 30-pixel gap (15 pixels above the first); a page narrower than the window is
// centred, a wider one is placed by the widest page with a 15-pixel margin. The scroll area is
// the widest page plus 30 by the last page's bottom plus 15; an axis whose pages fit the
// window gets half its size, so no scroll bar shows there.
#include "windows/source/tavi/CorvanTaviView.h"

#include <wx/dnd.h>
#include "windows/source/tavi/TaskDialogs.h"
#include "windows/source/tavi/Alerts.h"
#include "windows/source/tavi/DropFileDialog.h"
#include "windows/source/tavi/DropFileMultiDialog.h"
#include "global/kvoError.h"
#include "ipd/iptlshape.h"

#include <wx/app.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dnd.h>
#include <wx/overlay.h>
#include <wx/dcscreen.h>
#include <wx/graphics.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include <wx/image.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <climits>
#include <cstring>
#include <strings.h>
#include <vector>
#include <cstdio>
#include <cstdlib>

#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "global/kvoQuad.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ipgstate.h"
#include "ipd/ipselectedit.h"
#include "ipd/ipguides.h"
#include "ipd/ipselect.h"
#include "ipd/ipimage.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ipsecurity.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "rip/rip.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/keypeek.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/DownloadDialog.h"
#include "windows/source/tavi/OCRDialogs.h"
#include "windows/source/tavi/FontSubs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/Panes.h"
#include "windows/source/tavi/RulerModel.h"
#include "windows/source/tavi/Plumex.h"
#include "windows/source/tavi/TaviCommands.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TextToolBar.h"
#include "windows/source/tavi/TaviToolView.h"
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/ComparisonView.h"
#include "windows/source/tavi/TaviTrackers.h"
#include "windows/source/tavi/TaviSelect.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/FindRepFontDlg.h"
#include "ipd/ipfontclassify.h"
#include "ipd/iptlselquery.h"
#include "windows/source/tavi/ViewModes.h"
#include "windows/source/tavi/ArticleDialogs.h"
#include "windows/source/tavi/TaviZipArchive.h"
#include "windows/source/CWebAccess/CWebAccess.h"
#include "ipd/ipflightcheck.h"
#include "ipd/ipacroform.h"
#include "ipd/ipannot.h"
#include "ipd/ipundo.h"
#include "ipd/ipthread.h"
#include "runway2/kvoAnnotItem.h"
#include "ipd/ipselectquery.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "windows/source/tavi/ControlModels.h"
#include "runway2/kvoEdit.h"
#include "runway2/analyse.h"
#include "ipd/iptline.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlmaint.h"
#include "ipd/ippageops.h"
#include "global/file.h"
#include "global/appshell.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

wxBEGIN_EVENT_TABLE(CCorvanTaviView, wxScrolledCanvas)
  EVT_PAINT(CCorvanTaviView::OnPaint)
  EVT_SIZE(CCorvanTaviView::OnSize)
  EVT_MOUSEWHEEL(CCorvanTaviView::OnMouseWheel)
  EVT_SCROLLWIN(CCorvanTaviView::OnScrollBar)
  EVT_ERASE_BACKGROUND(CCorvanTaviView::OnEraseBackground)
  EVT_LEFT_DOWN(CCorvanTaviView::OnLeftDown)
  EVT_LEFT_UP(CCorvanTaviView::OnLeftUp)
  EVT_LEFT_DCLICK(CCorvanTaviView::OnLeftDoubleClick)
  EVT_CONTEXT_MENU(CCorvanTaviView::OnContextMenu)
  EVT_MOTION(CCorvanTaviView::OnMotion)
  EVT_RIGHT_UP(CCorvanTaviView::OnRightUp)
  EVT_SET_CURSOR(CCorvanTaviView::OnSetCursorEvent)
  EVT_MOUSE_CAPTURE_LOST(CCorvanTaviView::OnCaptureLost)
  EVT_KEY_DOWN(CCorvanTaviView::OnKeyDown)
  EVT_KEY_UP(CCorvanTaviView::OnKeyUp)
  EVT_CHAR(CCorvanTaviView::OnChar)
  EVT_TIMER(wxID_ANY, CCorvanTaviView::OnTimer)
wxEND_EVENT_TABLE()

namespace {
bool sameZoom(float a, float b) { return std::fabs(a - b) < 0.0005f; }

// Paints in progress (every window paints on the one GUI thread). The status bar repaints
// itself at once when its text changes; inside a paint that nested repaint is refused by the
// toolkit only for paints it runs itself, not for one it delivers as a queued event (as after
// a clipboard wait), where it crashes. So a status text set during a paint is shown once the
// paint is over.
int paintsInProgress = 0;

struct PaintScope {
  PaintScope() { paintsInProgress++; }
  ~PaintScope() { paintsInProgress--; }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
};

void showStatusText(wxEvtHandler* owner, CMainFrame* frame, const std::string& text) {
  if (!frame) return;
  if (paintsInProgress == 0) frame->ShowStatusText(text);
  else owner->CallAfter([frame, text] { frame->ShowStatusText(text); });
}

// The program's cursor numbers and the toolkit's stock cursors that stand for them.
wxStockCursor stockCursor(int id) {
  switch (id) {
    case 1003: return wxCURSOR_HAND;            // open hand
    case 1004: case 1010: return wxCURSOR_SIZING;  // dragging the page
    case 1009: return wxCURSOR_POINT_LEFT;      // over a link or box
    case 1679: case 1677: return wxCURSOR_MAGNIFIER;
    case 1008: return wxCURSOR_NO_ENTRY;        // zoom limit
    case 1006: case 1007: case 1060: case 4841: return wxCURSOR_CROSS;
    case 1011: return wxCURSOR_SIZING;
    case 1012: return wxCURSOR_BULLSEYE;
    case 1014: case 1623: return wxCURSOR_IBEAM;
    case 1054: case 1057: return wxCURSOR_PENCIL;
    case 1063: return wxCURSOR_PAINT_BRUSH;
    case 1614: case 1615: case 1616: case 1617: case 1618: case 1619: case 1620: case 1621: return wxCURSOR_SIZING;
    case CCorvanTaviView::kCursorSizeNWSE: return wxCURSOR_SIZENWSE;
    case CCorvanTaviView::kCursorSizeNESW: return wxCURSOR_SIZENESW;
    case CCorvanTaviView::kCursorSizeWE: return wxCURSOR_SIZEWE;
    case CCorvanTaviView::kCursorSizeNS: return wxCURSOR_SIZENS;
    default: return wxCURSOR_ARROW;
  }
}

// The cursor of a mode without a tool at the point (modes whose tools are not built yet
// show the cursor of their empty state).
int modeCursor(int mode) {
  switch (mode) {
    case 0: return 1003;
    case 2: case 3: case 4: case 5: case 6: case 7: case 17: case 18: case 19: case 37: return 1006;
    case 8: return 1007;
    case 9: return 1012;
    case 10: return 1014;
    case 11: return 1623;
    case 12: case 13: return 1052;
    case 16: return 1057;
    case 20: return 1054;
    case 22: case 24: case 25: case 26: case 27: case 28: case 29: case 31: case 32: case 33: case 34: case 35: case 36:
      return 1060;
    case 23: return 1063;
    case 30: return 4841;
    default: return 0;  // the arrow
  }
}
}  // namespace

// The mouse tools' view: conversions through the view's page layout, the XOR layer drawn over
// the pages by DrawToolOverlays, and the crop dialog of the frame.
class CCorvanTaviView::ToolView : public TaviToolView {
 public:
  explicit ToolView(CCorvanTaviView* view) : view_(view) {}
  IPDoc* GetDocument() override { return view_->Doc(); }
  int GetCurrentPage() override { return view_->GetCurrentPage(); }
  int PageAtPoint(const KVOPoint& client) override {
    return view_->GetPageAtPoint(view_->ClientToDocPoint(toPixel(client)));
  }
  bool ClientToPage(int page, const KVOPoint& client, KVOPoint* out) override {
    return view_->ClientToPagePoint(toPixel(client), page, out, false) >= 0;
  }
  KVOPoint PageToClient(int page, const KVOPoint& point) override {
    wxPoint p = view_->PagePointToClient(page, point);
    return KVOPoint{static_cast<float>(p.x), static_cast<float>(p.y)};
  }
  KVORect VisibleClientRect() override {
    wxSize s = view_->GetClientSize();
    return KVORect{0, 0, static_cast<float>(s.GetHeight()), static_cast<float>(s.GetWidth())};
  }
  float GetZoom() override { return view_->zoom_; }
  std::vector<int> ShownPages() override { return view_->visible_; }
  int AnalysePage(int page) override {
    // The view's drawing keeps its pages loaded: their objects are read here.
    IPPage* p = view_->Doc() ? ipDocGetPage(view_->Doc(), page) : nullptr;
    if (!p) return kvoErrorCode();
    int code = 0;
    ipPageGetFirstVisObject(p, &code);
    ipPageRelease(p);
    return code;
  }
  void StartAutoScroll() override { view_->StartAutoScroll(true); }
  void StopAutoScroll() override { view_->StopAutoScroll(); }
  void Invalidate(int page, const KVORect& area) override {
    // A page area: its rectangle on the window (an empty area: the whole window).
    if (area.left == area.right && area.top == area.bottom) {
      view_->Refresh();
      return;
    }
    wxPoint a = view_->PagePointToClient(page, KVOPoint{area.left, area.top});
    wxPoint b = view_->PagePointToClient(page, KVOPoint{area.right, area.bottom});
    view_->RefreshRect(wxRect(wxPoint(std::min(a.x, b.x), std::min(a.y, b.y)), wxPoint(std::max(a.x, b.x), std::max(a.y, b.y))).Inflate(1),
                       false);
  }
  void EnsureVisible(int page, const KVORect& area) override { CentreArea(page, area, 0); }
  void CentreArea(int page, const KVORect& area, int exact) override {
    if (std::find(view_->visible_.begin(), view_->visible_.end(), page) == view_->visible_.end())
      view_->GoToPageIndex(page, true);
    wxPoint a = view_->PagePointToClient(page, KVOPoint{area.left, area.top});
    wxPoint b = view_->PagePointToClient(page, KVOPoint{area.right, area.bottom});
    wxRect client(wxPoint(std::min(a.x, b.x), std::min(a.y, b.y)), wxPoint(std::max(a.x, b.x), std::max(a.y, b.y)));
    if (!exact && wxRect(view_->GetClientSize()).Contains(client)) return;
    const wxRect doc(view_->ClientToDocPoint(client.GetTopLeft()), view_->ClientToDocPoint(client.GetBottomRight()));
    if (exact) view_->CentreOnDocRectExactly(doc);
    else view_->CentreOnDocRect(doc);
  }
  void SetZoom(int kind, float factor) override { view_->SetZoom(factor, kind, nullptr, true); }
  void MarkModified() override {
    if (view_->doc_) view_->doc_->SetModifiedFlag(true);
  }
  void CropToBox(int page, const KVORect* box) override {
    CMainFrame* frame = view_->frame_;
    IPDoc* doc = view_->Doc();
    KVORect before{}, after{};
    cropBoxOf(doc, page, &before);
    if (frame && view_->CheckPermission(TAVI_PERM_MODIFY)) frame->OpenCropDialog(1, box, page);
    if (cropBoxOf(doc, page, &after) && std::memcmp(&before, &after, sizeof before) != 0)
      uiEventLog("cropped page=%d box=%.1f,%.1f,%.1f,%.1f", page + 1, after.left, after.bottom, after.right, after.top);
    view_->SetMouseMode(kModeHand, true);
    view_->Refresh();
  }
  void SetAcceleratorMode(int table) override {
    if (!view_->frame_) return;
    if (table == 1003) view_->frame_->SetAcceleratorMode(ACCEL_OBJECT);
    else view_->UpdateObjectKeys();
  }
  void ShowCropTip() override {
    // After the release: the tip is a modal window.
    view_->CallAfter([this] { showCropTaskDlg(view_->frame_); });
  }
  void ShowOversetNotice(const KVOPoint& client) override {
    view_->ShowOversetNotice(wxPoint(static_cast<int>(std::lround(client.x)), static_cast<int>(std::lround(client.y))));
  }
  void ShowMessage(const std::string& text) override { wxMessageBox(wxString::FromUTF8(text), "Tarvo"); }
  void ShowStatus(const std::string& text) override {
    showStatusText(view_, view_->frame_, text);
  }
  int RulerUnitIndex() override {
    CorvanPreferences* prefs = getCorvanPreferences();
    return prefs ? prefsGetUnitIndex(prefs, 0) : 1;
  }
  bool AskYesNo(const std::string& text) override {
    return wxMessageBox(wxString::FromUTF8(text), "Tarvo", wxYES_NO | wxICON_QUESTION) == wxYES;
  }
  void PostCommand(int id) override {
    if (view_->frame_) wxQueueEvent(view_->frame_, new wxCommandEvent(wxEVT_MENU, id));
  }
  bool HasRestriction(const char* name) override {
    return view_->frame_ && name && view_->frame_->GetDocRestriction(name);
  }
  bool HasRight(int right) override { return view_->CheckPermission(right); }
  bool InObjectSubMode() override { return view_->IsImageOrderShown() || view_->IsFieldOrderShown(); }
  bool IsMarkingTextBlocks() override { return view_->IsCtrlShiftTextOverride(); }
  TextToolBar* GetFormatBar() override { return view_->frame_ ? view_->frame_->GetTextToolBar() : nullptr; }
  int AskMissingChars(IPTLSelection* selection, const std::string& fontName, bool noIgnore, IPFont** chosen) override {
    uiEventLog("missing-chars font=%s", fontName.c_str());
    MissingCharsDlg dialog(view_, view_->Doc(), selection, fontName, noIgnore);
    int answer = dialog.DoModal();
    if (answer == 1) *chosen = dialog.GetFont();
    uiEventLog("missing-chars answer=%d", answer);
    return answer;
  }
  bool painting_ = false;

 protected:
  void XorChanged() override {
    if (!painting_) view_->Refresh(false);
  }

 private:
  static wxPoint toPixel(const KVOPoint& p) {
    return wxPoint(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
  }
  static bool cropBoxOf(IPDoc* doc, int index, KVORect* out) {
    IPPage* p = doc ? ipDocGetPage(doc, index) : nullptr;
    if (!p) {
      kvoClearError();
      return false;
    }
    ipPageGetCropBox(p, out);
    ipPageRelease(p);
    return true;
  }
  CCorvanTaviView* view_;
};

CCorvanTaviView::~CCorvanTaviView() {
  kvoProgressFree(progress_);
  FreeAnnotations();
  if (annotMaster_) annotMaster_->SetView(nullptr);  // the frame may be gone: no accelerator change
  if (annotMaster_) annotMaster_->SetHost(nullptr);
  annotMaster_.reset();
  annotHost_.reset();
  if (objectTool_) objectTool_->SetView(nullptr);  // the frame may be gone: no accelerator change
  if (cropTool_) cropTool_->SetView(nullptr);  // the frame may be gone: no accelerator change
  cropTool_.reset();
  if (placeTool_) placeTool_->SetView(nullptr);
  placeTool_.reset();
  chainTool_.reset();
  if (textEditor_) textEditor_->SetToolView(nullptr);  // its frames leave the layer first
  toolView_.reset();
}

CCorvanTaviView::CCorvanTaviView(wxWindow* parent, CMainFrame* frame, CCorvanTaviDoc* doc) : frame_(frame), doc_(doc) {
  const char* exitFlag = getenv("TARVO_EXIT_AFTER_FIRST_PAGE");
  exitAfterFirstPage_ = exitFlag && exitFlag[0] == '1';
  long style = wxHSCROLL | wxVSCROLL | wxWANTS_CHARS;
  if (PreCreateWindow(&style) && Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, style)) OnCreate();
}

bool CCorvanTaviView::PreCreateWindow(long* style) {
  // The cursors of the mouse modes and handles, made once for the view's life.
  for (int id : {0, 1003, 1006, 1007, 1009, 1012, 1014, 1052, 1054, 1057, 1060, 1063, 1623, 4841,
                 static_cast<int>(kCursorSizeNWSE), static_cast<int>(kCursorSizeNESW),
                 static_cast<int>(kCursorSizeWE), static_cast<int>(kCursorSizeNS)})
    cursors_.emplace(id, wxCursor(stockCursor(id)));
  // The branding library may ask for a view without its sunken edge.
  if (frame_ && frame_->Hooks()->HideViewBorder()) *style = (*style & ~wxBORDER_MASK) | wxBORDER_NONE;
  return true;
}

int CCorvanTaviView::OnCreate() {
  // The drawing pass paints the whole client area: nothing is erased before it.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  UseCursor(modeCursor(mouseMode_));
  SetScrollRate(1, 1);
  zoomRect_.SetView(this);
  boxRect_.SetView(this);
  articleRect_.SetView(this);
  toolView_ = std::make_unique<ToolView>(this);
  annotMaster_ = std::make_unique<CAnnotMaster>(toolView_.get());
  annotHost_ = MakeAnnotHost();
  annotMaster_->SetHost(annotHost_.get());
  return 0;
}

namespace {
// Files dragged from the file manager onto the view.
class ViewDropTarget : public wxFileDropTarget {
 public:
  explicit ViewDropTarget(CCorvanTaviView* view) : view_(view) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
    std::vector<std::string> names;
    for (const wxString& f : files) names.emplace_back(f.utf8_str().data());
    uiEventLog("files-dropped count=%zu", names.size());
    // Handled once the drop is over: the handling may show dialogs.
    view_->CallAfter([view = view_, names] { view->OnDropFiles(names); });
    return true;
  }

 private:
  CCorvanTaviView* view_;
};
}  // namespace

void CCorvanTaviView::OnInitialUpdate() {
  SetDropTarget(new ViewDropTarget(this));
  // The scroll area of an open document (twice: the first may add a scroll bar that narrows
  // the window the second one measures).
  if (Doc()) {
    UpdateScrollSizes();
    UpdateScrollSizes();
  }
  Refresh();
}

IPDoc* CCorvanTaviView::Doc() const { return doc_ ? doc_->GetPDDoc() : nullptr; }

IPDoc* getActivePDDoc() {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviDoc* doc = frame ? frame->GetActiveDocument() : nullptr;
  return doc ? doc->GetPDDoc() : nullptr;
}

// ---- document ----

void CCorvanTaviView::OnDocumentLoaded(int page, int mode) {
  foundPage_ = -1;
  found_.clear();
  FreeTools(false);
  EnsureTextEditor();
  ReleaseHeldPages();
  ReleaseCurrentPage();
  holdPages_ = true;
  FreePageScrollRects();
  visible_.clear();
  currentPage_ = -1;
  UpdateScrollSizes();
  IPDoc* doc = Doc();
  bool mayModify = doc && CheckPermission(TAVI_PERM_MODIFY);
  if (doc && doc_->GetPageCount() > 0) {
    if (page < 0 || page >= doc_->GetPageCount()) {
      // The first page from the origin (the document's start requests move on from there).
      SetCurrentPage(0);
      ScrollToDevicePosition(0, 0);
    } else {
      GoToPageIndex(page, true);
    }
  }
  objectTool_.reset();
  if (!toolView_) toolView_ = std::make_unique<ToolView>(this);
  // The object tool reaches the view (current page, page reading, messages) through its
  // tool view, as the other mouse tools do.
  if (doc) {
    objectTool_ = std::make_unique<TaviSelectObj>(doc);
    objectTool_->SetView(toolView_.get());
    objectTool_->SetTextEditor(textEditor_.get());
  }
  cropTool_.reset();
  placeTool_.reset();
  chainTool_.reset();
  toolView_->ClearXor();
  if (doc) {
    cropTool_ = std::make_unique<CropBoxTracker>(toolView_.get());
    cropTool_->CreateHandles();
  }
  wheelAccumulator_ = 0;
  // The first mode: hand when the window was placed by the command line or the document may
  // be neither changed nor filled, else the mode asked for, else the preference "Default Tool".
  if (doc) {
    InitialModeInputs in;
    auto* app = dynamic_cast<CCorvanTaviApp*>(wxTheApp);
    in.placedByCommandLine = app && app->PlacedByCommandLine();
    in.mayModify = mayModify;
    in.mayExtract = CheckPermission(TAVI_PERM_FILL_FORMS);
    in.givenMode = mode;
    CorvanPreferences* prefs = getCorvanPreferences();
    in.defaultTool = prefs ? prefs->defaultTool : 0;
    int first = chooseInitialMouseMode(in);
    if (mode != 0 && !mayModify) first = 0;  // a mode asked for needs the right to change the document
    ChangeMouseMode(first, false);
    if (frame_) frame_->SelectMouseMode(first);
  }
  // The question about clipped text deleted in the text tool is asked again for this document.
  if (doc) resetDelTextClipTaskDlg(doc_->GetPathName());
  if (CorvanPreferences* prefs = getCorvanPreferences()) prefs->clippedTextAnswer = 0;
  Refresh();
}

bool CCorvanTaviView::CheckPermission(int32_t bits) {
  return checkDocPermission(Doc(), frame_ ? frame_->GetWorkMode() : TAVI_WORK_EDITING, bits);
}

bool CCorvanTaviView::CanAddComments() {
  return docAllowsComments(Doc(), frame_ ? frame_->GetWorkMode() : TAVI_WORK_EDITING);
}

int CCorvanTaviView::BeginUndoGroup(const char16_t* name) {
  IPSelect* select = GetSelectContext();
  return select ? ipSelectUndoBeginICharPage(select, name, mouseMode_) : 0;
}

int CCorvanTaviView::EndUndoGroup() {
  IPSelect* select = GetSelectContext();
  return select ? ipSelectUndoEnd(select) : 0;
}

void CCorvanTaviView::RollbackUndoGroup() {
  if (IPSelect* select = GetSelectContext()) ipSelectUndoRollback(select);
  Refresh();
}

bool CCorvanTaviView::FlightCheckBeforeSave(IPDoc* doc) {
  static const char saving = 1;
  return FlightCheck(doc, true, &saving, 0, "Preparing to Save");
}

int CCorvanTaviView::AnalysePage(KVOPage* page, int* found, bool full) {
  if (found) *found = 0;
  if (!page) return 0;
  wxBusyCursor wait;
  CorvanPreferences* prefs = getCorvanPreferences();
  int32_t made = 0;
  int rc = full ? kvoEditAnalysePage(page, &made) : kvoEditBegin(page, &made);
  if (!full && rc == 0 && made > 0 && prefs && prefs->showTextBoxes) Refresh();
  ReportFontProblems(frame_, ipGetFontProblems());
  if (rc == KVO_ERR_STORY_ACCURACY) kvoPageResetAnalysis(page, 1);  // analysed again next time
  if (rc) return rc;
  IPPage* ip = page->ippage;
  if (!ip || !CheckPermission(TAVI_PERM_MODIFY) || !ipTLPageGetGalleys(ip) || !ipPageHasHiddenText(ip)) return 0;
  Refresh();
  int answer = showDelTextClipTaskDlg(frame_);
  if (prefs && answer == 7) prefs->clippedTextAnswer = 0;
  if (prefs && answer == 6) prefs->clippedTextAnswer = 1;
  // A failure leaves the clips as they were: the page is still editable.
  if ((prefs && prefs->clippedTextAnswer == 1 ? ipPageDeleteGalleyClips(ip) : ipPageAllowGalleyClips(ip)) != 0)
    kvoClearError();
  if (prefs && prefs->clippedTextAnswer == 1) {
    if (doc_) doc_->SetModifiedFlag(true);
    Refresh();
  }
  if (found) *found = 1;
  return 0;
}

void CCorvanTaviView::ReloadUserStamps() {
  if (frame_) frame_->LoadUserStamps();
}

bool CCorvanTaviView::FlightCheckForReport(IPDoc* doc, const void* target, int option) {
  return FlightCheck(doc, false, target, option, "Preparing Problem Report");
}

bool CCorvanTaviView::FlightCheck(IPDoc* doc, bool errorsOnly, const void* target, int option,
                                  const std::string& title) {
  bool saving = target != nullptr;
  // A document the user may not change is saved without looking.
  if (!doc || (saving && !CheckPermission(TAVI_PERM_MODIFY))) return true;
  if (flightCheckBusy_) return true;
  flightCheckBusy_ = true;
  wxBeginBusyCursor();
  if (frame_) frame_->ShowStatusText(getCorvanString(9163));
  uiEventLog("flight-check %s", title.c_str());
  // The report asked for looks at pictures too (colour and resolution); the check on saving
  // at text boxes only.
  IPFlightCheck* items = nullptr;
  if (saving) {
    items = ipFlightCheckRun(doc, option, nullptr);
  } else if ((items = ipFlightCheckCreate()) != nullptr) {
    // A check that failed keeps its empty list: the failure is told below.
    int rc = ipFlightCheckDoc(items, doc, option);
    if (rc == 0 && items->count == 0) {
      ipFlightCheckFree(items);
      items = nullptr;
    }
  }
  wxEndBusyCursor();
  uiEventLog("flight-check-items %d", items ? items->count : 0);
  if (items && items->count == 0) {
    // The check failed before it found anything: said, and the save goes on.
    int code = kvoErrorCode();
    std::string why = code ? loadEngineErrorTextC(code) : std::string();
    ipFlightCheckFree(items);
    kvoClearError();
    flightCheckBusy_ = false;
    if (!why.empty()) uiMessageBox(frame_, why, getCorvanString(2002), UI_MB_OK | UI_MB_ICONWARNING);
    return true;
  }
  bool hasError = false;
  for (int32_t i = 0; items && i < items->count; i++)
    if (items->list[i].type == IP_FC_OVERSET) hasError = true;
  if (items && (!errorsOnly || hasError)) {
    int answer = saving ? showTextProblemsTaskDlg(frame_) : 7;
    if (answer == 7 && frame_) {
      // The problems are shown; a save stops so that the user can see them.
      flightCheckBusy_ = false;
      frame_->ShowFlightCheckResults(items, target, option);
      return !saving;
    }
    ipFlightCheckFree(items);
    flightCheckBusy_ = false;
    return true;
  }
  if (items) ipFlightCheckFree(items);
  flightCheckBusy_ = false;
  if (!saving && frame_)
    uiMessageBox(frame_, getCorvanString(9164), getCorvanString(2002), UI_MB_OK | UI_MB_ICONINFORMATION);
  return true;
}

int CCorvanTaviView::DownloadFile(const char* target, const char* url, const char* caption) {
  if (!target || !url) return 0;
  std::string temp = std::string(target) + ".t";
  kvoUnlink(temp.c_str());
  int major = 0, minor = 0, build = 0;
  getProductVersion(&major, &minor, &build);
  std::string address;
  if (downloadAddress(url, "tarvo", major, &address)) {
    KVO_SET_ERROR(1, "URL too long");
    return 1;
  }
  if (frame_) frame_->ShowStatusText(caption && *caption ? caption : "Download file...");
  uiEventLog("download %s", address.c_str());
  // Only secure addresses are fetched (the download refuses others), the certificates being
  // those the machine settings trust for every request of the program.
  ProgBar* bar = GetProgress();
  auto* dialog = new CDownloadDialog(temp, address, bar, frame_ ? static_cast<wxWindow*>(frame_) : this);
  if (caption && *caption) dialog->caption = caption;
  activeDownload_ = dialog;
  dialog->RunModal();
  int rc = dialog->result;
  activeDownload_ = nullptr;
  dialog->End();
  if (rc != 0) {
    // Nothing of a stopped or failed download stays.
    if (rc == 31) KVO_SET_ERROR(31, "User cancelled operation");
    kvoUnlink(temp.c_str());
    return rc;
  }
  // An archive is unpacked beside it; any other file takes the target's name.
  bool extracted = false;
  openZipArchive(nullptr, temp.c_str(), &extracted);
  if (!extracted && kvoRename(target, temp.c_str()) != 0) {
    int code = kvoErrorCode();
    kvoUnlink(temp.c_str());
    return code ? code : 16;
  }
  kvoUnlink(temp.c_str());
  return 0;
}

ProgBar* CCorvanTaviView::GetProgress() {
  if (!progress_) {
    progress_ = kvoProgressCreate(100);
    if (!progress_) return nullptr;
    kvoProgressSetCallbacks(progress_, &CCorvanTaviView::ViewProgressMessage, &CCorvanTaviView::ViewProgressPercent,
                            &CCorvanTaviView::ViewProgressCancel, nullptr, this);
  }
  kvoProgressReset(progress_);
  kvoProgressSetTotal(progress_, 100);
  return progress_;
}

void CCorvanTaviView::ViewProgressMessage(void* data, int, const char* text) {
  auto* view = static_cast<CCorvanTaviView*>(data);
  if (view->frame_ && text) view->frame_->ShowStatusText(text);
}

void CCorvanTaviView::ViewProgressPercent(void* data, int percent) {
  auto* view = static_cast<CCorvanTaviView*>(data);
  if (view->activeDownload_) view->activeDownload_->SetPercent(percent);
  if (view->progressDialog) {
    view->progressDialog->SetPercent(percent);
    view->progressDialog->Pump();
  }
}

int CCorvanTaviView::ViewProgressCancel(void* data) {
  auto* view = static_cast<CCorvanTaviView*>(data);
  if (view->activeDownload_) {
    view->activeDownload_->PumpWhenDue();
    if (view->activeDownload_->IsStopRequested()) return 1;
  }
  if (view->progressDialog && view->progressDialog->IsStopped()) return 1;
  if (!view->activeDownload_ && !view->progressDialog && uiTakeEscapeKeyDown()) {
    if (view->frame_) view->frame_->ShowStatusText("Operation cancelled");
    uiEventLog("progress-cancel escape");
    return 1;
  }
  return 0;
}

ViewCommandInputs CCorvanTaviView::CommandInputs(int id) {
  ViewCommandInputs in;
  in.document = Doc() != nullptr;
  in.mode = mouseMode_;
  in.workMode = frame_ ? frame_->GetWorkMode() : TAVI_WORK_EDITING;
  in.mayModify = CheckPermission(TAVI_PERM_MODIFY);
  in.mayExtract = CheckPermission(TAVI_PERM_FILL_FORMS);
  in.mayCopy = CheckPermission(TAVI_PERM_COPY) || in.mayExtract;
  in.objectTool = objectTool_ != nullptr;
  IPSelect* select = objectTool_ ? objectTool_->GetIPSelect() : nullptr;
  if (select) {
    in.selected = objectTool_->GetSelectedCount();
    // Counting walks the whole undo stack (a Replace All leaves thousands of entries), and
    // the frame asks for dozens of commands on every idle turn: only Undo reads the count.
    if (id == 57643) {
      in.undoSteps = ipSelectUndoCount(select);
      const char* label = in.undoSteps > 0 ? ipSelectUndoGetTopLabel(select) : nullptr;
      in.undoLabel = label ? label : "";
    }
  }
  if (select && in.selected > 0) {
    int page = objectTool_->GetPage();
    in.guides = ipSelectGetGuideFlags(select) != 0;
    in.atTop = ipSelectIsAtFront(select, page) != 0;
    in.atBottom = ipSelectIsAtBack(select, page) != 0;
    int isGroup = 0;
    in.group = ipSelectIsSingle(select, &isGroup) && isGroup;
    in.canMakeClip = ipSelectCanMakeClip(select, page) != 0;
    int hasImage = 0, hasGalley = 0;
    in.image = ipSelectIsImagesOnly(select, &hasImage, &hasGalley) && hasImage;
    in.attributes = in.image;
    kvoClearError();
  }
  in.orderShown = IsImageOrderShown() || IsFieldOrderShown();
  if (IPPage* page = (id == 3029 || id == 3249) ? GetCurrentIPPage() : nullptr) {
    in.lockedOnPage = ipPageHasLockedObjects(page) != 0;
    in.pageHasFields = ipPageHasFields(page) != 0;
  }
  in.textEdit = IsTextEditMode();
  in.textBox = HasActiveTextBox();
  in.textSelection = HasTextSelection();
  in.textChangeable = in.mayModify;
  in.chainSelected = IsLinkingTextBoxes();
  // The clipboard is asked only for Paste, through the cache kept by the clipboard's change
  // notice: idle updates never ask the window system again while the clipboard stays the same.
  if (id == 57637) {
    in.clipboardObjects = HasPasteableObjects();
    if (HasActiveTextBox()) {
      textEditor_->SetClipboard(uiCachedSystemClipboard());
      in.textCanPaste = textEditor_->CanPaste();
      textEditor_->SetClipboard(uiSystemClipboard());
    }
  }
  in.lockTopLeft = RestrictLockTopLeft();
  in.lockLeft = RestrictLockLeft();
  in.noTextResize = RestrictNoTextResize();
  in.pageCount = doc_ ? doc_->GetPageCount() : 0;
  return in;
}

bool CCorvanTaviView::GetCommandState(wxUpdateUIEvent& update) {
  int id = fromWxCommand(update.GetId());
  std::string label;
  bool on = viewCommandState(id, CommandInputs(id), &label);
  if (id == 57643) {
    // "&Undo" and the next step's label; the key stays as the menu gives it.
    std::string text = label.empty() ? getCorvanString(265) : getCorvanString(266);
    if (!label.empty()) {
      char buffer[128];
      snprintf(buffer, sizeof buffer, text.c_str(), label.c_str());
      text = buffer;
    }
    std::string item = getCorvanString(9136);
    size_t tab = item.find('\t');
    if (tab != std::string::npos) text += item.substr(tab);
    update.SetText(wxString::FromUTF8(text));
  }
  // The ordering commands show their mode checked.
  if (id == 3238) update.Check(IsImageOrderShown());
  else if (id == 3249) update.Check(IsFieldOrderShown());
  update.Enable(on);
  return on;
}

void CCorvanTaviView::ReloadBookmarks(CCorvanTaviDoc* document) {
  if (!frame_ || document != doc_) return;
  if (TaviPane* pane = frame_->GetPane(CMainFrame::kPaneBookmarks, false)) pane->Load();
}

namespace {

int recordAnnotUndo(IPSelect* select, int page, uint16_t type, void* item, void* annotation, const KVORect* rect,
                    const char* label) {
  if (!select || !item) return 0;
  return ipSelectUndoSaveAnnot(select, page, type, item, annotation, rect, label ? label : "");
}

}  // namespace

int CCorvanTaviView::RecordFieldUndo(IPAcroForm* widget, const char* label) {
  return recordAnnotUndo(GetSelectContext(), 0, IP_UNDO_WIDGET, widget, nullptr, widget ? ipAcroFormGetRect(widget) : nullptr, label);
}

int CCorvanTaviView::RecordFieldChangeUndo(IPAcroForm* widget, const char* label) {
  return recordAnnotUndo(GetSelectContext(), 0, IP_UNDO_WIDGET + 1, widget, nullptr,
                         widget ? ipAcroFormGetRect(widget) : nullptr, label);
}

int CCorvanTaviView::RecordNoteUndo(AnnotItem* note, void* annotation, const char* label) {
  KVORect rect{};
  if (note) ipAnnotItemGetRect(note, &rect);
  // The annotation manager's steps carry their own record in place of a note.
  void* item = note ? static_cast<void*>(note) : annotation;
  return recordAnnotUndo(GetSelectContext(), currentPage_, IP_UNDO_ANNOT, item, annotation, &rect, label);
}

int CCorvanTaviView::RecordNoteChangeUndo(AnnotItem* note, const char* label) {
  KVORect rect{};
  if (note) ipAnnotItemGetRect(note, &rect);
  return recordAnnotUndo(GetSelectContext(), currentPage_, IP_UNDO_ANNOT + 1, note, nullptr, &rect, label);
}

void CCorvanTaviView::ResetForNewDocument() {
  // The box rectangle's item belongs to the document that goes.
  boxRect_.SetPage(nullptr);
  boxRect_.Reset();
  articleRect_.SetBead(nullptr);
  articleRect_.Reset();
  zoomRect_.Reset();
  marks_.Clear();
  foundPage_ = -1;
  found_.clear();
  FreeTools(true);
  UpdateObjectKeys();
  ReleaseHeldPages();
  ReleaseCurrentPage();
  FreePageScrollRects();
  visible_.clear();
  currentPage_ = -1;
  // The layout is forgotten: the next document starts from the origin at zoom 1.
  ScrollToDevicePosition(0, 0);
  zoom_ = 1.0f;
  SetVirtualSize(0, 0);
  Refresh();
}

// ---- tables ----

void CCorvanTaviView::EnsurePageTables() {
  size_t count = Doc() ? static_cast<size_t>(doc_->GetPageCount()) : 0;
  if (pages_.size() != count) {
    pages_.assign(count, PageEntry());
    layout_.assign(count, LayoutEntry());
    widestPage_ = -1;
  }
}

void CCorvanTaviView::FreePageScrollRects() {
  pages_.clear();
  layout_.clear();
  widestPage_ = -1;
}

void CCorvanTaviView::ClearLayoutTable() {
  for (LayoutEntry& e : layout_) e = LayoutEntry();
}

bool CCorvanTaviView::GetPageBox(int page, KVORect* out) {
  *out = KVORect{};
  IPDoc* doc = Doc();
  if (!doc) return false;
  if (page == -1) page = currentPage_;
  EnsurePageTables();
  if (page < 0 || page >= static_cast<int>(pages_.size())) return false;
  if (pages_[page].valid) {
    *out = pages_[page].box;
    return true;
  }
  IPPage* p = ipDocGetPage(doc, page);
  if (!p) return false;
  QuadSpace qs;
  ipDocGetPageQuadSpace(doc, page, &qs);
  KVORect box;
  ipPageGetCropBox(p, &box);
  kvoRectRotate(&qs, &box);
  ipPageRelease(p);
  pages_[page].box = box;
  pages_[page].valid = true;
  *out = box;
  return true;
}

int CCorvanTaviView::GetWidestPageWidth() {
  if (!Doc()) return 0;
  EnsurePageTables();
  if (widestPage_ < 0) {
    int best = -1;
    int widest = -1;
    for (int i = 0; i < static_cast<int>(pages_.size()); i++) {
      KVORect b;
      GetPageBox(i, &b);
      int w = static_cast<int>(b.right - b.left);
      if (w > widest) {
        widest = w;
        best = i;
      }
    }
    widestPage_ = best;
  }
  if (widestPage_ < 0) return 0;
  KVORect b;
  GetPageBox(widestPage_, &b);
  return static_cast<int>(static_cast<int>(b.right - b.left) * zoom_);
}

wxRect CCorvanTaviView::GetPageLayoutRect(int page) {
  if (!Doc() || page < 0) return wxRect();
  EnsurePageTables();
  if (page >= static_cast<int>(pages_.size())) return wxRect();
  int clientW = GetClientSize().GetWidth();
  int k = 0;
  float y = kTopMargin;
  if (page > 0 && layout_[page - 1].valid) {
    k = page;
    y = layout_[page - 1].nextTop;
  }
  int widest = GetWidestPageWidth();
  float x = 0, w = 0, h = 0, top = y;
  for (; k <= page; k++) {
    KVORect b;
    GetPageBox(k, &b);
    w = (b.right - b.left) * zoom_;
    h = (b.top - b.bottom) * zoom_;
    int pw = static_cast<int>(w + 0.5f);
    x = pw < clientW ? static_cast<float>((clientW - pw) / 2) : (widest - pw) * 0.5f + kTopMargin;
    top = y;
    layout_[k].nextTop = y + h + kPageGap;
    layout_[k].valid = true;
    y = y + h + kPageGap;
  }
  int left = static_cast<int>(x), topI = static_cast<int>(top);
  return wxRect(wxPoint(left, topI), wxPoint(static_cast<int>(x + w) - 1, static_cast<int>(top + h) - 1));
}

int CCorvanTaviView::GetPageAtPoint(const wxPoint& pt) {
  if (currentPage_ < 0 || !Doc()) return -1;
  return pageAtPointY(pt.y, doc_->GetPageCount(), [this](int i, int* top, int* bottom) {
    wxRect r = GetPageLayoutRect(i);
    *top = r.GetTop();
    *bottom = r.GetBottom() + 1;
  });
}

wxPoint CCorvanTaviView::GetScrollPositionLogical() const {
  int x = 0, y = 0;
  GetViewStart(&x, &y);
  return wxPoint(x, y);
}

wxPoint CCorvanTaviView::ClientToDocPoint(const wxPoint& p) const { return p + GetScrollPositionLogical(); }
wxPoint CCorvanTaviView::DocToClientPoint(const wxPoint& p) const { return p - GetScrollPositionLogical(); }

namespace {
// A scroll-area rectangle as {left, top, right, bottom} (right and bottom exclusive), and back.
void edgesOf(const wxRect& r, int out[4]) {
  out[0] = r.GetLeft();
  out[1] = r.GetTop();
  out[2] = r.GetLeft() + r.GetWidth();
  out[3] = r.GetTop() + r.GetHeight();
}
wxRect rectOfEdges(const int e[4]) {
  return wxRect(wxPoint(std::min(e[0], e[2]), std::min(e[1], e[3])), wxSize(std::abs(e[2] - e[0]), std::abs(e[3] - e[1])));
}
}  // namespace

wxRect CCorvanTaviView::ClientToDocRect(const wxRect& r) const { return wxRect(ClientToDocPoint(r.GetPosition()), r.GetSize()); }
wxRect CCorvanTaviView::DocToClientRect(const wxRect& r) const { return wxRect(DocToClientPoint(r.GetPosition()), r.GetSize()); }
wxPoint CCorvanTaviView::ViewToScreenPoint(const wxPoint& p) const { return p + GetScreenPosition(); }

int CCorvanTaviView::DocPointToPDFOnPage(int page, const wxPoint& doc, KVOPoint* out) {
  if (!Doc()) return -1;
  int layout[4];
  edgesOf(GetPageLayoutRect(page), layout);
  KVORect b;
  GetPageBox(page, &b);
  *out = layoutPointToPage(b, layout, doc.x, doc.y);
  return page;
}

int CCorvanTaviView::DocPointToPDF(const wxPoint& doc, KVOPoint* out) {
  int page = GetPageAtPoint(doc);
  if (page < 0) return -1;
  return DocPointToPDFOnPage(page, doc, out);
}

void CCorvanTaviView::DocRectToPDFOnPage(int page, const wxRect& r, KVORect* out) {
  KVOPoint lb{0, 0}, rt{0, 0};
  DocPointToPDFOnPage(page, wxPoint(r.GetLeft(), r.GetTop() + r.GetHeight()), &lb);
  DocPointToPDFOnPage(page, wxPoint(r.GetLeft() + r.GetWidth(), r.GetTop()), &rt);
  *out = KVORect{rt.y, lb.x, lb.y, rt.x};
}

bool CCorvanTaviView::DocRectToPDF(const wxRect& r, KVORect* out) {
  *out = KVORect{};
  wxPoint centre(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
  int page = Doc() ? GetPageAtPoint(centre) : -1;
  if (page < 0) return false;
  DocRectToPDFOnPage(page, r, out);
  return true;
}

bool CCorvanTaviView::PDFRectToEdges(int page, const KVORect& rect, int e[4]) {
  KVORect b;
  if (!GetPageBox(page, &b)) {
    kvoClearError();
    return false;
  }
  int layout[4];
  edgesOf(GetPageLayoutRect(page), layout);
  pageRectToLayout(b, layout, rect, e);
  return true;
}

void CCorvanTaviView::PDFRectToDocOnPage(int page, const KVORect& rect, wxRect* out) {
  int e[4];
  if (PDFRectToEdges(page, rect, e)) *out = rectOfEdges(e);
}

void CCorvanTaviView::PDFRectToDoc(const KVORect& rect, wxRect* out) { PDFRectToDocOnPage(currentPage_, rect, out); }

void CCorvanTaviView::PDFPointToDocOnPage(int page, const KVOPoint& pt, wxPoint* out) {
  int e[4];
  if (PDFRectToEdges(page, KVORect{pt.y, pt.x, pt.y, pt.x}, e)) *out = wxPoint(e[0], e[1]);
}

void CCorvanTaviView::PDFPointToDoc(const KVOPoint& pt, wxPoint* out) { PDFPointToDocOnPage(currentPage_, pt, out); }

void CCorvanTaviView::PDFQuadToDocOnPage(int page, const KVOQuad& q, wxPoint out[4]) {
  // Each corner on its own, in the quad's order (the pixels of two rectangle mappings).
  for (int i = 0; i < 4; i++) PDFPointToDocOnPage(page, q.p[i], &out[i]);
}

void CCorvanTaviView::PDFQuadToDoc(const KVOQuad& q, wxPoint out[4]) { PDFQuadToDocOnPage(currentPage_, q, out); }

void CCorvanTaviView::GetPageSizeTwips(int out[2], int page) {
  out[0] = out[1] = 0;
  KVORect b;
  if (!Doc() || (page == -1 && currentPage_ < 0) || !GetPageBox(page, &b)) {
    kvoClearError();
    return;
  }
  out[0] = static_cast<int>((b.right - b.left) * 20);
  out[1] = static_cast<int>((b.top - b.bottom) * 20);
}

void CCorvanTaviView::GetPageDrawOrigin(float* x, float* y, int page) {
  *x = *y = 0;
  if (page == -1) page = currentPage_;
  if (page < 0 || page >= static_cast<int>(pages_.size()) || !pages_[page].valid) return;
  *x = pages_[page].originX;
  *y = pages_[page].originY;
}

void CCorvanTaviView::InvalidateAll() {
  // The tools' drag feedback lives on the overlay: it goes with the repaint.
  overlay_.Reset();
  Refresh(true);
}

bool CCorvanTaviView::CentreOnRect(const wxRect& doc, bool exactly) {
  int e[4], dx = 0, dy = 0;
  edgesOf(DocToClientRect(doc), e);
  wxSize c = GetClientSize();
  if (!centreOnRectScroll(e, c.GetWidth(), c.GetHeight(), exactly, &dx, &dy)) return false;
  OnScrollBy(wxSize(dx, dy), true);
  Refresh();
  return true;
}

bool CCorvanTaviView::CentreOnDocRect(const wxRect& doc) { return CentreOnRect(doc, false); }
bool CCorvanTaviView::CentreOnDocRectExactly(const wxRect& doc) { return CentreOnRect(doc, true); }

void CCorvanTaviView::ScrollToDevicePosition(int x, int y) { ScrollToDocPosition(x, y); }

int CCorvanTaviView::GetPageNearestCentre() {
  if (!Doc()) return -1;
  // The page the reader is on: the one that takes the most of the window's height; of pages
  // shown equally (at a small zoom several whole pages) the upper one, so that the first page
  // is current while it fills the top of the window. Only pages near the window are looked
  // at: the walk starts at the window's top and stops below its bottom.
  wxSize c = GetClientSize();
  wxPoint s = GetScrollPositionLogical();
  const int top = s.y, bottom = s.y + c.GetHeight();
  int result = -1, best = -1;
  for (int i = 0; i < doc_->GetPageCount(); i++) {
    wxRect r = GetPageLayoutRect(i);
    if (r.IsEmpty()) continue;
    if (r.GetTop() >= bottom) break;
    int shown = std::min(r.GetBottom() + 1, bottom) - std::max(r.GetTop(), top);
    if (shown > best + 1) {
      best = shown;
      result = i;
    }
  }
  // Scrolled past the last page's bottom (a short last page): the last page.
  if (result < 0 && doc_->GetPageCount() > 0) result = doc_->GetPageCount() - 1;
  return result;
}

// ---- navigation ----

bool CCorvanTaviView::SetCurrentPage(int index) {
  IPDoc* doc = Doc();
  if (!doc || index < 0 || index >= doc_->GetPageCount()) return false;
  if (index == currentPage_ && currentPageRecord_) return true;
  // The view holds one use of the current page: given back for the old page, taken for the new.
  ReleaseCurrentPage();
  currentPage_ = index;
  currentPageRecord_ = ipDocGetPage(doc, index);
  if (!currentPageRecord_) kvoClearError();
  // The field tab order shown is that of the page that was current.
  EndFieldOrder();
  wheelAccumulator_ = 0;
  UpdatePageNumberBox(index, nullptr, true);
  return true;
}

bool CCorvanTaviView::UpdatePageNumberBox(int index, bool* shown, bool force) {
  long long now = wxGetLocalTimeMillis().GetValue();
  bool result = true;
  if (index != -1 && Doc() && frame_) {
    wxTextCtrl* box = frame_->GetPageNumberBox();
    if (box && shown) *shown = true;
    int count = doc_->GetPageCount();
    if (index < 0 || index >= count) return false;
    // While the user types into the page box the status bar's page follows at idle time.
    if (box && box->HasFocus()) return false;
    frame_->UpdatePageNumber(index, count);
    if (force || now - pageBoxTime_ > 100) {
      wxString text = wxString::Format("%d / %d", index + 1, count);
      if (box && box->GetValue() != text) box->ChangeValue(text);
      pageBoxTimer_.Stop();
    } else if (!pageBoxTimer_.IsRunning()) {
      // Held back within the interval: the latest page still goes up, when the interval ends.
      pageBoxTimer_.StartOnce(150);
    }
  }
  pageBoxTime_ = now;
  return result;
}

IPPage* CCorvanTaviView::GetCurrentIPPage() {
  if (!Doc() || currentPage_ < 0) return nullptr;
  if (!currentPageRecord_) {
    currentPageRecord_ = ipDocGetPage(Doc(), currentPage_);
    if (!currentPageRecord_) kvoClearError();
  }
  return currentPageRecord_;
}

void CCorvanTaviView::ReleaseCurrentPage() {
  if (currentPageRecord_) ipPageRelease(currentPageRecord_);
  currentPageRecord_ = nullptr;
}

bool CCorvanTaviView::IsPageHeldByTools(int page) const {
  if (page < 0) return false;
  if (objectTool_ && objectTool_->GetSelectedCount() > 0 && objectTool_->GetPage() == page) return true;
  return textEditor_ && textEditor_->HasTextBox() && textEditor_->GetPage() == page;
}

bool CCorvanTaviView::HoldsPage(int page) const {
  return page >= 0 && (page == currentPage_ || held_.count(page) > 0 || IsPageHeldByTools(page));
}

int taviReleasePageDone(KVODoc* doc, int32_t index) {
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  if (view && view->HoldsPage(index)) {
    KVOEditHooks runway{};
    kvoDocGetEditHooks(doc, &runway);
    return runway.releasePage(doc, index);
  }
  return kvoDocReleasePageWhole(doc, index);
}

int taviLoadedPageCount(IPDoc* doc) {
  int n = 0;
  for (int32_t i = 0; doc && i < doc->pageCount; i++)
    if (ipDocGetLoadedPage(doc, i)) n++;
  return n;
}

bool CCorvanTaviView::IsPipetteWaiting() const {
  return mouseMode_ == kModePipette && (!objectTool_ || objectTool_->GetSelectedCount() == 0);
}

void CCorvanTaviView::GoToPageIndex(int index, bool redraw) {
  if (pageChanging_ > 0 || !Doc() || index < 0 || index >= doc_->GetPageCount()) return;
  if (redraw) Refresh();
  pageChanging_++;
  SetCurrentPage(index);
  if (zoomKind_ == 4) {
    FitPage();
    FitVisible();
    zoomKind_ = 4;
  } else {
    ScrollToPageTop(index);
  }
  // Recorded where the view now stands (the page's top), so going back returns here.
  if (redraw && doc_) doc_->PushViewHistory();
  pageChanging_--;
}

void CCorvanTaviView::GoToObject(IPVis* object, int page) {
  if (!Doc() || !object || page < 0 || page >= doc_->GetPageCount()) return;
  if (objectTool_) objectTool_->ClearSelection();
  if (page != currentPage_ || zoomKind_ == 1) GoToPage(page + 1, true);
  if (page != currentPage_ || zoomKind_ != 1) SetZoom(zoom_, 1, nullptr, true);
  Refresh();
  SelectObject(object, page);
}

void CCorvanTaviView::SelectObject(IPVis* object, int page) {
  IPDoc* doc = Doc();
  if (!doc || !object) return;
  if (mouseMode_ != kModeObject && mouseMode_ != kModeRotate) SetObjectSelectMode();
  if (!objectTool_) return;
  IPPage* p = ipDocGetPage(doc, page);
  if (!p) {
    kvoClearError();
    return;
  }
  if (objectTool_->SelectObject(p, object)) kvoClearError();
  ipPageRelease(p);
  LogSelection();
  Refresh();
}

void CCorvanTaviView::ScrollToPageTop(int page) {
  wxRect l = GetPageLayoutRect(page);
  int x = l.GetWidth() < GetClientSize().GetWidth() ? 0 : l.GetLeft();
  ScrollToDocPosition(x, l.GetTop() - kTopMargin);
}

void CCorvanTaviView::FirstPage() { GoToPageIndex(0, true); }

void CCorvanTaviView::LastPage() {
  if (Doc() && currentPage_ != doc_->GetPageCount() - 1) GoToPageIndex(doc_->GetPageCount() - 1, true);
}

void CCorvanTaviView::NextPage() {
  if (Doc() && currentPage_ < doc_->GetPageCount() - 1) GoToPageIndex(currentPage_ + 1, true);
}

bool CCorvanTaviView::PrevPage() {
  if (currentPage_ <= 0) return false;
  GoToPageIndex(currentPage_ - 1, true);
  return true;
}

// ---- zoom ----

float CCorvanTaviView::ScreenDpiFactor() const {
  wxScreenDC dc;
  int dpi = dc.GetPPI().GetWidth();
  return (dpi > 0 ? dpi : 96) / 72.0f;
}

float CCorvanTaviView::GetDisplayZoom() const {
  float dpi = ScreenDpiFactor() * 72.0f;
  return static_cast<int>((72.0f / dpi * zoom_ + 0.005f) * 100) / 100.0f;
}

void CCorvanTaviView::GetZoom(float* factor, int* kind) const {
  if (factor) *factor = zoom_;
  if (kind) *kind = zoomKind_;
}

float CCorvanTaviView::GetCurrentPageWidth() {
  KVORect b;
  GetPageBox(-1, &b);
  return b.right - b.left;
}

float CCorvanTaviView::GetCurrentPageHeight() {
  KVORect b;
  GetPageBox(-1, &b);
  return b.top - b.bottom;
}

int CCorvanTaviView::SetZoom(float factor, int kind, const wxPoint* anchor, bool notify) {
  if (!(factor >= kZoomMin)) factor = kZoomMin;
  if (factor > kZoomMax) factor = kZoomMax;
  if ((kind == 1 || kind == 2) && kind == zoomKind_ && std::fabs(GetCurrentPageWidth() - fitReference_) >= 0.0005f)
    zoomKind_ = 3;  // the page changed since the fit was computed
  if (kind == zoomKind_ && sameZoom(factor, zoom_)) return 1;
  ApplyZoom(factor, kind, anchor);
  if (notify && doc_) doc_->PushViewHistory();
  return 1;
}

void CCorvanTaviView::ApplyZoom(float factor, int kind, const wxPoint* anchor) {
  zooming_++;
  switch (kind) {
    case 0: ZoomToPoint(ScreenDpiFactor(), anchor); break;
    case 1: FitPage(); break;
    case 2: FitWidth(anchor); break;
    case 4:
      FitPage();
      FitVisible();
      break;
    default: ZoomToPoint(factor, anchor); break;
  }
  zooming_--;
  zoomKind_ = kind;
  if (frame_) frame_->UpdateSizePanes();
  Refresh();
}

void CCorvanTaviView::ZoomToPoint(float factor, const wxPoint* anchor) {
  ClearLayoutTable();
  KVOPoint pt{0, 0};
  int page = currentPage_;
  if (!anchor) {
    wxSize c = GetClientSize();
    wxPoint centre = ClientToDocPoint(wxPoint(c.GetWidth() / 2, c.GetHeight() / 2));
    if (zoom_ == 0) zoom_ = factor;
    if (page >= 0) DocPointToPDFOnPage(page, centre, &pt);
  } else if (page >= 0) {
    page = GetPageAtPoint(*anchor);
    if (page >= 0) DocPointToPDFOnPage(page, *anchor, &pt);
  }
  zoom_ = factor;
  zoomKind_ = 3;
  ClearLayoutTable();
  UpdateScrollSizes();
  if (!anchor && holdPages_ && page >= 0) {
    // A document's start zoom, before anything is shown: there is no reading position to keep
    // (the centre would be that of the zoom the view had before), so the page is shown from
    // its top.
    ScrollToPageTop(page);
  } else if (page >= 0) {
    wxPoint doc(0, 0);
    PDFPointToDocOnPage(page, pt, &doc);
    wxSize c = GetClientSize();
    ScrollToDocPosition(std::max(0, doc.x - c.GetWidth() / 2), std::max(0, doc.y - c.GetHeight() / 2));
  }
}

void CCorvanTaviView::FitWidth(const wxPoint* anchor) {
  float w = GetCurrentPageWidth();
  fitReference_ = w;
  if (w <= 0) return;
  ZoomToPoint(GetClientSize().GetWidth() / w * 0.95f, anchor);
}

void CCorvanTaviView::FitPage() {
  float w = GetCurrentPageWidth(), h = GetCurrentPageHeight();
  wxSize c = GetClientSize();
  if (w <= 0 || h <= 0) {
    w = static_cast<float>(c.GetWidth());
    h = static_cast<float>(c.GetHeight());
  }
  if (w <= 0 || h <= 0) return;
  bool widthLimited = c.GetWidth() / w <= c.GetHeight() / h;
  float factor = (widthLimited ? c.GetWidth() / w : c.GetHeight() / h) * 0.95f;
  fitReference_ = w;
  ZoomToPoint(factor, nullptr);
}

bool CCorvanTaviView::GetVisibleContentBox(int page, KVORect* out) {
  IPDoc* doc = Doc();
  *out = KVORect{};
  if (!doc) return false;
  IPPage* p = ipDocGetPage(doc, page);
  if (!p) {
    kvoClearError();
    return false;
  }
  int code = 0;
  KVORect acc{};
  bool any = false;
  for (IPVis* v = ipPageGetFirstVisObject(p, &code); v; v = ipVisGetNext(v)) {
    if (v->hidden || v->clip || (v->type == IP_VIS_PATH && v->paint == IP_PAINT_NONE)) continue;
    KVORect b;
    ipVisGetBBox(v, &b);
    b = ipRectNormalised(b);
    if (b.right <= b.left && b.top <= b.bottom) continue;
    if (!any) acc = b;
    else ipRectAddBox(&acc, &b);
    any = true;
  }
  kvoClearError();
  if (any) {
    KVORect crop, inside;
    ipPageGetCropBox(p, &crop);
    crop = ipRectNormalised(crop);
    if (kvoRectIntersection(&inside, &acc, &crop)) acc = inside;
    else any = false;
  }
  if (any) {
    QuadSpace qs;
    ipDocGetPageQuadSpace(doc, page, &qs);
    kvoRectRotate(&qs, &acc);
    *out = acc;
  }
  ipPageRelease(p);
  return any && (out->right - out->left > 0 || out->top - out->bottom > 0);
}

void CCorvanTaviView::FitVisible() {
  KVORect box;
  if (currentPage_ < 0 || !GetVisibleContentBox(currentPage_, &box)) return;
  ScrollToPageRect(currentPage_, box, 0);
}

void CCorvanTaviView::ZoomToDocRect(float maxFactor, const wxRect& rect) {
  if (rect.GetWidth() < 3 || rect.GetHeight() < 3) return;
  wxSize c = GetClientSize();
  wxPoint anchor(rect.GetLeft() + rect.GetWidth() / 2, rect.GetTop() + rect.GetHeight() / 2);
  float factor = zoom_ * std::min(static_cast<float>(c.GetWidth()) / rect.GetWidth(),
                                  static_cast<float>(c.GetHeight()) / rect.GetHeight());
  if (maxFactor > 0 && maxFactor < factor) factor = maxFactor;
  factor = std::max(kZoomMin, std::min(kZoomMax, factor));
  ZoomToPoint(factor, &anchor);
}

void CCorvanTaviView::ScrollToPageRect(int page, const KVORect& rect, float maxFactor) {
  KVORect grown = ipRectNormalised(rect);
  grown.left -= 10;
  grown.bottom -= 10;
  grown.right += 10;
  grown.top += 10;
  wxRect r;
  PDFRectToDocOnPage(page, grown, &r);
  ZoomToDocRect(maxFactor, r);
  PDFRectToDocOnPage(page, grown, &r);
  wxPoint s = GetScrollPositionLogical();
  if (r.GetTop() < s.y) ScrollToDocPosition(s.x, r.GetTop());
}

namespace {
// User space of the page -> its displayed (turned) box, and back.
KVORect userToDisplayed(IPDoc* doc, int page, KVORect r) {
  QuadSpace qs;
  ipDocGetPageQuadSpace(doc, page, &qs);
  kvoRectRotate(&qs, &r);
  return r;
}
}  // namespace

void CCorvanTaviView::ScrollToPDFPoint(int page, float x, float y) {
  if (!Doc()) return;
  KVORect r = userToDisplayed(Doc(), page, KVORect{y, x, y, x});
  wxPoint doc(0, 0);
  PDFPointToDocOnPage(page, KVOPoint{r.left, r.top}, &doc);
  ScrollToDocPosition(doc.x, doc.y);
  Refresh();
}

void CCorvanTaviView::RefreshAnnotationPane(IPDict* annot) {
  if (CAnnotView* pane = frame_ ? frame_->GetAnnotationsPane() : nullptr) pane->RefreshAnnotation(annot, Doc());
}

void CCorvanTaviView::ScrollToUserRect(int page, const KVORect& rect, float maxFactor) {
  if (!Doc()) return;
  ScrollToPageRect(page, userToDisplayed(Doc(), page, rect), maxFactor);
  Refresh();
}

bool CCorvanTaviView::GetHistoryState(int* page, int* kind, float* displayZoom, KVORect* visible) {
  if (!Doc() || currentPage_ < 0) return false;
  *page = currentPage_;
  *kind = zoomKind_;
  *displayZoom = zoom_ / ScreenDpiFactor();  // unrounded, so that going back restores it
  wxSize c = GetClientSize();
  KVOPoint a{0, 0}, b{0, 0};
  DocPointToPDFOnPage(currentPage_, ClientToDocPoint(wxPoint(0, 0)), &a);
  DocPointToPDFOnPage(currentPage_, ClientToDocPoint(wxPoint(c.GetWidth(), c.GetHeight())), &b);
  KVORect box;
  GetPageBox(currentPage_, &box);
  // Displayed box units back to user space: the page's rotation undone.
  QuadSpace qs;
  ipDocGetPageQuadSpace(Doc(), currentPage_, &qs);
  KVORect shown{std::max(a.y, b.y), std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x)};
  kvoRectUnrotate(&qs, &shown);
  *visible = shown;
  return true;
}

float CCorvanTaviView::DisplayZoomToFactor(float value) const { return value / (72.0f / (ScreenDpiFactor() * 72.0f)); }

void CCorvanTaviView::ZoomIn(const wxPoint* anchor) {
  float next = std::min(kZoomMax, zoom_ * 1.5f);
  if (sameZoom(next, kZoomMax)) return;
  SetZoom(next, 3, anchor, true);
  Refresh();
}

void CCorvanTaviView::ZoomOut(const wxPoint* anchor) {
  float next = std::max(kZoomMin, zoom_ / 1.5f);
  if (sameZoom(next, kZoomMin)) return;
  SetZoom(next, 3, anchor, true);
  Refresh();
}

// ---- scrolling ----

void CCorvanTaviView::UpdateScrollSizes() {
  if (scrollUpdating_ > 0 || !Doc() || doc_->GetPageCount() <= 0) return;
  scrollUpdating_++;
  ClearLayoutTable();
  wxRect last = GetPageLayoutRect(doc_->GetPageCount() - 1);
  int h = last.GetBottom() + 1;
  int w = GetWidestPageWidth();
  w += 30;
  h += 15;
  totalWidth_ = w;
  totalHeight_ = h;
  wxSize c = GetClientSize();
  int sw = w > c.GetWidth() ? w : w / 2;
  int sh = h > c.GetHeight() ? h : h / 2;
  SetScrollSizesWithCompanion(wxSize(sw, sh), wxSize(c.GetWidth(), c.GetHeight() / 3 * 2));
  scrollUpdating_--;
}

void CCorvanTaviView::ScrollToDocPosition(int x, int y) {
  wxSize v = GetVirtualSize();
  wxSize c = GetClientSize();
  int maxX = std::max(0, v.GetWidth() - c.GetWidth());
  int maxY = std::max(0, v.GetHeight() - c.GetHeight());
  x = std::max(0, std::min(x, maxX));
  y = std::max(0, std::min(y, maxY));
  if (CComparisonView* other = FindComparisonView()) other->ScrollToPosition(x, y);
  Scroll(x, y);
}

void CCorvanTaviView::FollowScroll(int x, int y) {
  // The comparison view beside this view scrolled itself: this view goes to the same place
  // without moving it again.
  wxSize v = GetVirtualSize(), c = GetClientSize();
  x = std::max(0, std::min(x, std::max(0, v.GetWidth() - c.GetWidth())));
  y = std::max(0, std::min(y, std::max(0, v.GetHeight() - c.GetHeight())));
  if (GetScrollPositionLogical() == wxPoint(x, y)) return;
  Scroll(x, y);
  Refresh(false);
}

bool CCorvanTaviView::ScrollByKind(int kind, int count) {
  int line = std::max(1, GetClientSize().GetHeight() / 3 * 2 / 10);
  int pageHeight = GetClientSize().GetHeight() / 3 * 2;
  wxPoint s = GetScrollPositionLogical();
  int dy;
  switch (kind) {
    case 0: dy = -count * line; break;
    case 1: dy = count * line; break;
    case 2: dy = -pageHeight; break;
    case 3: dy = pageHeight; break;
    case 6: dy = -s.y; break;
    case 7: dy = totalHeight_ - s.y; break;
    default: return false;
  }
  OnScrollBy(wxSize(0, dy), true);
  Refresh();
  return true;
}

// ---- events ----

void CCorvanTaviView::OnSize(wxSizeEvent& event) {
  event.Skip();
  // A layout pass that leaves the window's size as it was changes nothing on the screen.
  wxSize size = GetClientSize();
  if (size == sizeSeen_) return;
  sizeSeen_ = size;
  if (currentPage_ < 0) return;
  wxPoint s = GetScrollPositionLogical();
  double fx = totalWidth_ ? static_cast<double>(s.x) / totalWidth_ : 0;
  double fy = totalHeight_ ? static_cast<double>(s.y) / totalHeight_ : 0;
  UpdateScrollSizes();
  if (zooming_ == 0 && (zoomKind_ == 1 || zoomKind_ == 2 || zoomKind_ == 0 || zoomKind_ == 4)) {
    int kind = zoomKind_;
    zoomKind_ = -1;  // force the fit to be computed again
    ApplyZoom(zoom_, kind, nullptr);
    UpdateScrollSizes();
    if (kind == 2) ScrollToDocPosition(static_cast<int>(totalWidth_ * fx + 0.5), static_cast<int>(totalHeight_ * fy + 0.5));
  }
  Refresh();
}

void CCorvanTaviView::OnScrollBar(wxScrollWinEvent& event) {
  if (event.GetOrientation() == wxVERTICAL) OnVScroll(event);
  else OnHScroll(event);
}

namespace {
// A line up (left) scroll of a scroll bar event, for the direction the tools are told.
bool scrollsBack(const wxScrollWinEvent& event) {
  return event.GetEventType() == wxEVT_SCROLLWIN_LINEUP || event.GetEventType() == wxEVT_SCROLLWIN_PAGEUP ||
         event.GetEventType() == wxEVT_SCROLLWIN_TOP;
}
}  // namespace

void CCorvanTaviView::OnVScroll(wxScrollWinEvent& event) {
  // The typewriter's preview is wiped before the pages move under it.
  if (textEditor_ && mouseMode_ == kModeTypewriter) textEditor_->EraseOverlay(1);
  // The toolkit scrolls (the event goes on to it); a comparison view beside the view follows.
  event.Skip();
  CallAfter([this] {
    if (CComparisonView* other = FindComparisonView())
      other->ScrollToPosition(other->GetViewStart().x, GetScrollPositionLogical().y);
  });
  ToolsScrolled(scrollsBack(event) ? 2 : 3);
}

void CCorvanTaviView::OnHScroll(wxScrollWinEvent& event) {
  if (textEditor_ && mouseMode_ == kModeTypewriter) textEditor_->EraseOverlay(1);
  event.Skip();
  CallAfter([this] {
    if (CComparisonView* other = FindComparisonView())
      other->ScrollToPosition(GetScrollPositionLogical().x, other->GetViewStart().y);
  });
  ToolsScrolled(scrollsBack(event) ? 0 : 1);
}

void CCorvanTaviView::ToolsScrolled(int direction) {
  // A drag in progress (object, crop, drawing tools, a text selection) follows the pointer over
  // the page that moved under it, once the toolkit has scrolled.
  if (!leftDown_) return;
  uiEventLog("tools-scrolled direction=%d mode=%d", direction, mouseMode_);
  CallAfter([this] {
    if (leftDown_ && Doc()) DragTo(lastMouse_, wxGetKeyState(WXK_SHIFT));
  });
}

bool CCorvanTaviView::OnScrollBy(const wxSize& by, bool doScroll) {
  wxPoint s = GetScrollPositionLogical();
  wxSize v = GetVirtualSize(), c = GetClientSize();
  int x = std::max(0, std::min(s.x + by.GetWidth(), std::max(0, v.GetWidth() - c.GetWidth())));
  int y = std::max(0, std::min(s.y + by.GetHeight(), std::max(0, v.GetHeight() - c.GetHeight())));
  bool possible = x != s.x || y != s.y;
  if (!doScroll || !possible) return possible;
  // (The annotations and form fields are drawn with the pages: nothing of theirs moves.)
  Scroll(x, y);
  if (CComparisonView* other = FindComparisonView()) other->ScrollWith(x - s.x, y - s.y);
  return true;
}

void CCorvanTaviView::OnPrepareDC(wxDC* dc, TaviPrintInfo* info) {
  if (!info) {
    // The scroll position becomes the DC's origin: drawing uses scroll-area coordinates.
    if (dc) DoPrepareDC(*dc);
    return;
  }
  // A print run stops at the page after a failure.
  if (printFailed_) info->continuePrinting = false;
}

std::unique_ptr<wxClientDC> CCorvanTaviView::GetPreparedWindowDC() {
  auto dc = std::make_unique<wxClientDC>(this);
  OnPrepareDC(dc.get(), nullptr);
  return dc;
}

void CCorvanTaviView::OnTimer(wxTimerEvent& event) {
  switch (event.GetId()) {
    case kHoldTimer: OnHoldTimer(event); break;
    case kTypingTimer: OnTypingTimer(event); break;
    case kAutoScrollVertical:
    case kAutoScrollHorizontal: OnAutoScrollTimer(event); break;
    case kPageBoxTimer: OnPageBoxTimer(event); break;
    case kCaretTimer: OnCaretTimer(event); break;
    default: event.Skip(); break;
  }
}

void CCorvanTaviView::OnMouseWheel(wxMouseEvent& event) {
  // Horizontal wheels and tilts are the toolkit's own scrolling.
  if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) {
    event.Skip();
    return;
  }
  WheelTurn turn = wheelTurn(&wheelAccumulator_, event.GetWheelRotation(), event.GetLinesPerAction(), event.ControlDown());
  uiEventLog("wheel delta=%d lines=%d scroll=%d zoom=%d", event.GetWheelRotation(), event.GetLinesPerAction(),
             turn.scrollLines, turn.zoomSteps);
  if (turn.scrollLines) {
    ScrollByKind(turn.scrollLines > 0 ? 1 : 0, std::abs(turn.scrollLines));
    return;
  }
  if (!turn.zoomSteps) return;
  float z = zoom_;
  for (int i = 0; i < std::abs(turn.zoomSteps); i++) z *= turn.zoomSteps < 0 ? 0.9f : 1.1f;
  z = std::max(kZoomMin, std::min(kZoomMax, z));
  // Zoomed to the point under the mouse: it comes to the window's centre where the scroll
  // range allows.
  wxPoint anchor = ClientToDocPoint(event.GetPosition());
  SetZoom(z, 3, &anchor, true);
  Refresh();
}

void CCorvanTaviView::OnPaint(wxPaintEvent&) {
  wxPaintDC paint(this);
  OnDraw(paint);
}

void CCorvanTaviView::OnDraw(wxWindowDC& paint) {
  PaintScope scope;
  if (drawing_) return;
  const auto paintStart = std::chrono::steady_clock::now();
  wxRect clip = GetUpdateRegion().GetBox();
  if (clip.IsEmpty()) clip = wxRect(GetClientSize());
  if (!PagesDrawable()) {
    // Nothing but the background: filled on the window itself, without an off-screen sheet
    // (whose upload to the display costs more than the fill).
    paint.SetPen(*wxTRANSPARENT_PEN);
    paint.SetBrush(wxBrush(BackgroundColour()));
    paint.DrawRectangle(clip);
    return;
  }
  // One off-screen sheet for the region to repaint, put on the window in one copy; overlays
  // are drawn over it later.
  wxPoint scroll = GetScrollPositionLogical();
  wxRect clipDoc(clip.GetPosition() + scroll, clip.GetSize());
  sheet_.Reset(clip.GetWidth(), clip.GetHeight());
  sheetOrigin_ = clipDoc.GetPosition();
  std::vector<int> list;
  drawLog_.clear();
  drawing_ = true;
  DrawPages(clipDoc, list);
  drawing_ = false;
  // Guides and the grid catch a point within eight screen pixels at this zoom.
  ipSetDrawScale(zoom_);
  sheet_.PaintTo(paint, clip.GetX(), clip.GetY());
  if (!holdPages_) DrawPageOverlays(paint, list);
  if (!holdPages_) DrawAnnotations(paint, list);
  if (!holdPages_) DrawToolOverlays(paint);
  if (!holdPages_) DrawFoundText(paint);
  // Logged once the pixels are on the window, so a test reading the screen after the line
  // finds them there.
  for (const std::string& line : drawLog_) uiEventLog("%s", line.c_str());
  if (typedSincePaint_ > 0) {
    // The paint that shows typed characters (the typing benchmark reads it).
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - paintStart;
    uiEventLog("paint ms=%.2f keys=%d", took.count(), typedSincePaint_);
    typedSincePaint_ = 0;
    // The typing run ends half a second after the typed text is shown: a slow paint must not
    // end it while the next keys wait in the queue.
    if (textEditor_ && textEditor_->IsTypingRunPending()) typingTimer_.StartOnce(500);
  }
  bool drewPage = !drawLog_.empty();
  drawLog_.clear();
  if (holdPages_ || (frame_ && frame_->InLongOperation())) return;
  // The live form-field controls follow the pages: made again at a new zoom (those of pages
  // entering the view are made at it), else moved.
  if (widgetZoom_ != zoom_) {
    widgetZoom_ = zoom_;
    annotMaster_->RebuildWidgetControls();
  }
  UpdateHeldPages(list);
  visible_ = list;
  UpdateHitWindows(list);
  annotMaster_->PlaceWidgetControls();
  if (Doc()) {
    SetCurrentPage(GetPageNearestCentre());
    if (frame_) frame_->UpdateSizePanes();
  }
  if (drewPage && exitAfterFirstPage_) {
    exitAfterFirstPage_ = false;
    CallAfter([] { wxTheApp->ExitMainLoop(); });
  }
}

void CCorvanTaviView::ReleasePages() {
  if (!holdPages_) return;
  holdPages_ = false;
  Refresh();
}

void CCorvanTaviView::UpdateHeldPages(const std::vector<int>& list) {
  IPDoc* doc = Doc();
  if (!doc) {
    ReleaseHeldPages();
    return;
  }
  // Leaving pages first, so that a long document holds only what is on the screen (and what
  // a tool works on: the object tool's selection, the edited text).
  std::vector<int> released;
  for (int page : PagesLeavingView(list)) {
    if (IsPageHeldByTools(page)) continue;
    released.push_back(page);
  }
  // Their annotation objects go before the pages (they point at the pages' records).
  if (!released.empty()) annotMaster_->RemovePages(released.data(), static_cast<int>(released.size()));
  for (int page : released) {
    ipPageRelease(held_[page]);
    held_.erase(page);
  }
  for (int i : PagesEnteringView(list)) {
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) {
      kvoClearError();
      continue;
    }
    held_[i] = page;
    // The annotation manager knows the notes and form fields of every page on the screen.
    CreatePageAnnotations(i, page);
  }
}

std::vector<int> CCorvanTaviView::HeldPageList() const {
  std::vector<int> held;
  for (const auto& entry : held_) held.push_back(entry.first);
  return held;
}

std::vector<int> CCorvanTaviView::PagesLeavingView(const std::vector<int>& list) const {
  return pagesMissingFrom(HeldPageList(), list);
}

std::vector<int> CCorvanTaviView::PagesEnteringView(const std::vector<int>& list) const {
  return pagesMissingFrom(list, HeldPageList());
}

void CCorvanTaviView::CreatePageAnnotations(int page, IPPage* pdfPage) {
  annotMaster_->AddPage(page, pdfPage);
  kvoClearError();
  // The annotation the panes asked for is selected once its page is drawn.
  if (pendingAnnotObject_) SelectAnnotByObject(pendingAnnotObject_);
  annotMaster_->LoadWidgetSiblings();
  // Outside the hand tool the form fields are not filled in.
  annotMaster_->EnableWidgets(mouseMode_ == kModeHand);
}

bool CCorvanTaviView::SelectAnnotByObject(IPDict* object) {
  if (!annotMaster_) return false;
  if (annotMaster_->SelectByObject(object)) {
    pendingAnnotObject_ = nullptr;
    return true;
  }
  pendingAnnotObject_ = object;
  return false;
}

void CCorvanTaviView::ResetAnnotations() {
  annotMaster_->RemoveAll();
  pendingAnnotObject_ = nullptr;
}

void CCorvanTaviView::ReleasePageAnnotations(int page) { annotMaster_->RemovePages(&page, 1); }

void CCorvanTaviView::FreeAnnotations() {
  // The view is going (the frame may be gone with it): no repaint or accelerator change.
  if (!annotMaster_) return;
  annotMaster_->SetView(nullptr);
  annotMaster_->RemoveAll();
  pendingAnnotObject_ = nullptr;
}

void CCorvanTaviView::ReleaseHeldPages() {
  ResetAnnotations();
  for (auto& entry : held_) ipPageRelease(entry.second);
  held_.clear();
  hitWindows_.clear();
  boxItems_.clear();
  ReleaseHitWindow();
}

wxColour CCorvanTaviView::BackgroundColour() {
  wxColour background = wxSystemSettings::GetColour(wxSYS_COLOUR_APPWORKSPACE);
  // Desktops whose workspace colour is (nearly) the pages' white get the light grey canvas of
  // desktop document viewers: the white pages stand out by their border and soft shadow.
  if (background.Red() + background.Green() + background.Blue() > 3 * 230) background.Set(0xDE, 0xDE, 0xDE);
  unsigned colour = background.GetRGB();
  if (frame_ && frame_->Hooks()->GetViewBackground(&colour, Doc() != nullptr)) background.SetRGB(colour);
  return background;
}

// Pages wait while a document's start commands are pending and while a long engine operation
// (load, save) runs under its progress dialog.
bool CCorvanTaviView::PagesDrawable() { return Doc() && !holdPages_ && !(frame_ && frame_->InLongOperation()); }

void CCorvanTaviView::SheetFill(const wxRect& doc, uint32_t rgb) {
  sheet_.Fill(doc.GetX() - sheetOrigin_.x, doc.GetY() - sheetOrigin_.y, doc.GetWidth(), doc.GetHeight(), rgb);
}

void CCorvanTaviView::DrawPages(const wxRect& clipDoc, std::vector<int>& list) {
  SheetFill(clipDoc, BackgroundColour().GetRGB());
  IPDoc* doc = Doc();
  if (!PagesDrawable()) return;
  wxSize client = GetClientSize();
  wxRect visibleDoc(ClientToDocPoint(wxPoint(0, 0)), client);
  int count = doc_->GetPageCount();
  EnsurePageTables();
  for (int i = 0; i < count; i++) {
    wxRect r = GetPageLayoutRect(i);
    if (r.IsEmpty()) continue;  // a page that cannot be loaded is neither drawn nor listed
    // The page with its one-pixel border and its shadow to the right and the bottom.
    wxRect shadowed(r.GetPosition() - wxPoint(1, 1), wxSize(r.GetWidth() + kShadow + 1, r.GetHeight() + kShadow + 1));
    pages_[i].originX = static_cast<float>(r.GetWidth() < client.GetWidth() ? (client.GetWidth() - r.GetWidth()) / 2u
                                                                            : r.GetLeft());
    pages_[i].originY = static_cast<float>(r.GetTop());
    if (shadowed.Intersects(clipDoc)) {
      bool loadedHere = false;
      IPPage* page = ipDocGetLoadedPage(doc, i);
      if (!page) {
        kvoClearError();
        page = ipDocGetPage(doc, i);
        loadedHere = page != nullptr;
      }
      if (!page) {
        kvoClearError();
        continue;  // neither drawn nor listed; the walk goes on without the bottom test
      }
      DrawPageFrame(r);
      wxRect inter = r * clipDoc;  // Intersect() would change r itself
      if (!inter.IsEmpty()) {
        SheetFill(r, 0xFFFFFF);
        RenderPage(page, i, r, inter);
      }
      if (loadedHere) ipPageRelease(page);
      list.push_back(i);
    } else if (r.Intersects(visibleDoc)) {
      list.push_back(i);
    }
    if (r.GetBottom() + 1 + kPageGap > visibleDoc.GetBottom()) break;
  }
}

void CCorvanTaviView::DrawPageFrame(const wxRect& r) {
  // A soft shadow right of and below the page: kShadow lines, darkest next to the page; then a
  // thin grey border just outside the page. Nothing is drawn inside the page.
  wxColour canvas = BackgroundColour();
  // Each line of the shadow is half as dark as the one before it: it fades into the canvas.
  const double kShadowDark[] = {0.30, 0.16, 0.08, 0.04};
  for (int j = 0; j < kShadow && j < 4; j++) {
    double dark = kShadowDark[j];
    auto mix = [dark](unsigned char c) { return static_cast<uint32_t>(c * (1.0 - dark)); };
    uint32_t rgb = (mix(canvas.Red()) << 16) | (mix(canvas.Green()) << 8) | mix(canvas.Blue());
    SheetFill(wxRect(r.GetRight() + 1 + j, r.GetTop() + 1 + j, 1, r.GetHeight()), rgb);
    SheetFill(wxRect(r.GetLeft() + 1 + j, r.GetBottom() + 1 + j, r.GetWidth(), 1), rgb);
  }
  const uint32_t border = 0x9C9C9C;
  SheetFill(wxRect(r.GetLeft() - 1, r.GetTop() - 1, r.GetWidth() + 2, 1), border);
  SheetFill(wxRect(r.GetLeft() - 1, r.GetBottom() + 1, r.GetWidth() + 2, 1), border);
  SheetFill(wxRect(r.GetLeft() - 1, r.GetTop(), 1, r.GetHeight()), border);
  SheetFill(wxRect(r.GetRight() + 1, r.GetTop(), 1, r.GetHeight()), border);
}

bool CCorvanTaviView::RenderAreaOfRect(int page, const wxRect& pageRect, const wxRect& part, KVORect* out) {
  KVORect box;
  if (!GetPageBox(page, &box) || pageRect.IsEmpty() || part.IsEmpty() || zoom_ <= 0) return false;
  float height = box.top - box.bottom;
  float x0 = static_cast<float>(part.GetLeft() - pageRect.GetLeft());
  float y0 = static_cast<float>(part.GetTop() - pageRect.GetTop());
  out->left = x0 / zoom_;
  out->right = (x0 + part.GetWidth()) / zoom_;
  out->top = height - y0 / zoom_;
  out->bottom = height - (y0 + part.GetHeight()) / zoom_;
  return out->right > out->left && out->top > out->bottom;
}

int CCorvanTaviView::BandBlit(void* user, void* source, uint8_t* band, int x, int y, int width, int height,
                              int columns, int) {
  // The job carries the view's offscreen target; a render without one copies nothing.
  auto* target = static_cast<const OffScreenTarget*>(user);
  if (!target || width <= 0 || height <= 0) return 0;
  int bandStart = 0, bandRows = 0;
  ripAreaBand(source, &bandStart, &bandRows);
  if (y < 0 || y + height > bandRows || x < 0 || x + width > columns) return 0;
  // The renderer's B G R A rows are the sheet's own layout: copied as they are.
  target->BlitStrip(x, bandStart + y, band + (static_cast<size_t>(y) * columns + x) * 4, width, height,
                    static_cast<size_t>(columns) * 4);
  return 0;
}

int CCorvanTaviView::KeyboardCancelQuery(void* data) {
  auto* view = static_cast<CCorvanTaviView*>(data);
  // The renderer asks after every object: the keyboard is looked at every 50 ms at most.
  long long now = wxGetLocalTimeMillis().GetValue();
  if (now - view->lastKeyPeek_ < 50) return 0;
  view->lastKeyPeek_ = now;
  int key = uiPeekNextKeyDown();
  int count = view->doc_ ? view->doc_->GetPageCount() : 0;
  bool busy = view->HasActiveTextBox() || view->HasObjectSelection();
  if (!keyboardCancelsRendering(key, busy, view->currentPage_, count)) return 0;
  uiEventLog("render-cancel key=%d", key);
  return 1;
}

int CCorvanTaviView::RenderPage(IPPage* page, int index, const wxRect& pageRect, const wxRect& rect) {
  if (rect.GetWidth() <= 0 || rect.GetHeight() <= 0) return 0;
  KVORect area;
  if (!RenderAreaOfRect(index, pageRect, rect, &area)) return 0;
  if (offscreen_) {
    KVO_SET_ERROR(16, "%s", "Offscreen still active");
    return 16;
  }
  wxBusyCursor wait;
  // Strips reach the sheet only during a paint pass: outside one the target has no sheet.
  offscreen_ = (new OffScreenTarget)->Clear();
  offscreen_->Set(drawing_ ? &sheet_ : nullptr, rect.GetLeft() - sheetOrigin_.x, rect.GetTop() - sheetOrigin_.y);
  CorvanPreferences* prefs = getCorvanPreferences();
  IPDoc* doc = Doc();
  ipDocSetChangeHighlightRange(doc, prefs->showChanges ? 100000 : 0);
  ipSetShowFields(prefs->showFields);
  ipSetOutlinePreview(prefs->showOutlines);
  showStatusText(this, frame_, getCorvanString(prefs->showOutlines ? 1003 : 2532));

  RipJob job{};
  job.doc = doc;
  job.page = page;
  job.area = &area;
  job.width = static_cast<float>(rect.GetWidth());
  job.height = static_cast<float>(rect.GetHeight());
  job.scale = zoom_;
  job.resolution = 72;
  double budget = static_cast<double>(rect.GetWidth()) * rect.GetHeight() * 4 / 1024 + 1;
  job.bandBudget = std::max(1, static_cast<int>(std::min(budget, 2e9)));
  job.resourceFolder = prefs->fontFolder.c_str();
  job.areaUpdateUser = offscreen_;
  job.areaUpdateCallback = &CCorvanTaviView::BandBlit;
  job.antiAlias = 1;
  job.notesByCaller = 1;  // the annotation manager draws their icons at their pixel size
  job.glyphBitmapLimit = 60;  // glyphs up to 60 pixels high from the glyph cache
  // Locked objects faded while the View command "Locked Objects" is on; the renderer's notice
  // of a fill it cannot draw goes to the user once the pass is over.
  job.lockView = getShowLockedObjects() ? 1 : 0;
  job.messageCallback = &CCorvanTaviView::RendererMessage;
  job.callbackUser = this;
  // Keys pressed while the page renders: Escape (and the arrows that would leave the page)
  // stop it; the key stays queued and is handled as usual afterwards.
  ProgBar* bar = kvoProgressCreate(100);
  if (bar) kvoProgressSetCallbacks(bar, nullptr, nullptr, &CCorvanTaviView::KeyboardCancelQuery, nullptr, this);
  job.progress = bar;
  lastKeyPeek_ = 0;
  uiEventLog("render page=%d", index + 1);
  int rc = ripCorvanRender(&job);
  kvoProgressFree(bar);
  std::string text, message;
  if (rc) {
    text = loadEngineErrorTextC(rc);
    message = kvoErrorMessage() ? kvoErrorMessage() : "";
    kvoClearError();
  }
  delete offscreen_;
  offscreen_ = nullptr;

  wxPoint screen = ClientToScreen(DocToClientPoint(pageRect.GetPosition()));
  wxPoint client = ClientToScreen(wxPoint(0, 0));
  wxSize clientSize = GetClientSize();
  char line[200];
  snprintf(line, sizeof line, "draw page=%d x=%d y=%d w=%d h=%d zoom=%.4f view=%d,%d,%d,%d rc=%d", index + 1,
           screen.x, screen.y, pageRect.GetWidth(), pageRect.GetHeight(), zoom_, client.x, client.y,
           clientSize.GetWidth(), clientSize.GetHeight(), rc);
  drawLog_.emplace_back(line);
  ShowModeStatusText();
  // A font whose embedded program is damaged is drawn with a substitute: the user is told.
  if (IPFont* damaged = ipPageGetDamagedFont(page)) {
    const char* name = ipdm::probeName(ipFontGetDict(damaged), "BaseFont");
    uiEventLog("font-damaged page=%d font=%s", index + 1, name ? name : "");
    showStatusText(this, frame_,
                   std::string("The font ") + (name ? name : "") + " of page " + std::to_string(index + 1) +
                       " is damaged: it is drawn with a substitute");
  }
  // A page stopped from the keyboard is no problem to report: it is drawn again on the next
  // pass (the renderer marks nothing for it).
  if (rc && rc != RIP_ERR_CANCELLED) ReportRenderError(index, rc, text, message);
  return rc;
}

void CCorvanTaviView::RendererMessage(void* user, const char* text) {
  auto* view = static_cast<CCorvanTaviView*>(user);
  std::string shown = strFormat(getCorvanString(4455), {text ? text : ""});
  uiEventLog("render-notice %s", text ? text : "");
  view->CallAfter([view, shown] { uiMessageBox(view, shown, getCorvanString(2002), UI_MB_OK | UI_MB_ICONINFORMATION); });
}

void CCorvanTaviView::ReportRenderError(int index, int code, const std::string& text, const std::string& message) {
  IPPage* page = ipDocGetLoadedPage(Doc(), index);
  if (!page) kvoClearError();
  if (code == RIP_ERR_PAGE_PARTLY) {
    // A page drawn with parts missing is reported once until it is modified.
    if (ipPageRenderFailed(page, RIP_ERR_PAGE_PARTLY)) return;
    ipPageMarkRenderFailed(page, RIP_ERR_PAGE_PARTLY);
  }
  uiEventLog("render-error page=%d code=%d", index + 1, code);
  std::string shown = strFormat(getCorvanString(2156), {text, message});
  // Shown once the drawing pass is over: a dialog cannot run inside the paint.
  CallAfter([this, shown] { uiMessageBox(this, shown, getCorvanString(2002), UI_MB_OK | UI_MB_ICONERROR); });
}

// ---- mouse modes ----

bool CCorvanTaviView::SetMouseMode(unsigned mode, bool redraw) {
  if (frame_) frame_->UpdateSizePanes();
  // Selecting a tool ends the ordering modes.
  ShowImageOrder(false, true);
  ShowFieldOrder(false, true);
  bool answer = true;
  if (mode & 0xFF000000u) {
    if (frame_) answer = frame_->SetMouseTool(frame_->GetLastToolCommand());
  } else {
    int m = static_cast<int>(mode & 0xFFFFFFu);
    ChangeMouseMode(m, redraw);
    if (frame_) answer = frame_->SelectMouseMode(m);
  }
  modeToReturn_ = -2;
  return answer;
}

void CCorvanTaviView::ChangeMouseMode(int mode, bool redraw) {
  int old = mouseMode_;
  if (mode == old) {
    if (textEditor_) textEditor_->SetTypewriterMode(mode == kModeTypewriter ? 1 : 0);
    return;
  }
  StopAutoScroll();
  EndThreadMode();
  annotMaster_->ClearSelection();
  boxRect_.EraseDragRect();
  boxRect_.Detach();
  boxRect_.Reset();
  ClearArticleRect();
  if (leftDown_) {
    zoomRect_.EraseDragRect();
    zoomRect_.Reset();
    leftDown_ = false;
    if (HasCapture()) ReleaseMouse();
  }
  // The box and link tools frame every box of the page, and the hyperlink tool its links.
  bool invalidate = old == kModeLink || mode == kModeLink || old == kModeTableBox || old == kModeInfoBox ||
                    old == kModeSnapshot;
  if (redraw) {
    bool objectPair = (old == kModeObject || old == kModeRotate) && (mode == kModeObject || mode == kModeRotate);
    if ((old == kModeObject || old == kModeRotate || mode == kModeObject || mode == kModeRotate) && !objectPair)
      invalidate = true;
    if (old == kModeText || old == kModeTypewriter) invalidate = true;
  }
  // A drag or shape in progress ends with its mode (the pen's shape so far is kept).
  if (drawToolMode_ == kModePen) FinishDrawTool();
  drawTool_.reset();
  drawToolMode_ = -1;
  if (objectTool_) objectTool_->Cancel();
  if (mode != kModeCrop && cropTool_ && (cropTool_->HasBox() || cropTool_->IsActive())) {
    cropTool_->Cancel();
    invalidate = true;
  }
  // The text tool opens the chain the chain tool held.
  tline* heldChain = chainTool_ && chainTool_->HasChain() ? chainTool_->GetChain() : nullptr;
  if (mode != kModeChain && chainTool_ && chainTool_->HasChain()) {
    chainTool_->Clear();
    invalidate = true;
  }
  if (mode != kModePlace && placeTool_) {
    placeTool_->Cancel();
    placeTool_.reset();
    invalidate = true;
  }
  mouseMode_ = mode;
  // The form fields are filled in with the hand tool; the other tools work on the page under
  // them.
  annotMaster_->EnableWidgets(mode == kModeHand);
  SetCursorForMode(mode);
  if (mode == kModeText || mode == kModeTypewriter) {
    EnsureTextEditor();
    ReleaseObjectSelection();
    // A text that is not typewriter text is let go when the typewriter starts, and back.
    if (textEditor_->GetTypewriterMode() != (mode == kModeTypewriter ? 1 : 0)) EndTextEditing();
    if (mode == kModeText && heldChain && textEditor_->OpenChain(heldChain)) LogTextEditor("text-open");
  } else {
    EndTextEditing();
    if (old == kModeText) ReleaseObjectSelection();
  }
  ctrlDown_ = false;
  nudgeKey_ = 0;
  // The placement tool without a file asks for one once the switch is done.
  if (mode == kModePlace && !placeTool_) CallAfter([this] { ChoosePlacementFile(); });
  // The article tool shows the page's beads.
  if (old == kModeArticle || mode == kModeArticle) invalidate = true;
  if (textEditor_) textEditor_->SetTypewriterMode(mode == kModeTypewriter ? 1 : 0);
  UpdateObjectKeys();
  ShowModeStatusText();
  uiEventLog("mode %d", mode);
  if (frame_) frame_->ShowToolChecks(mode);
  if (invalidate) Refresh();
}

bool CCorvanTaviView::IsCtrlTextOverride() const {
  CorvanPreferences* prefs = getCorvanPreferences();
  return textEditor_ && prefs && prefs->markForExport && wxGetKeyState(WXK_CONTROL) && !wxGetKeyState(WXK_SHIFT);
}

bool CCorvanTaviView::IsCtrlShiftTextOverride() const {
  CorvanPreferences* prefs = getCorvanPreferences();
  return textEditor_ && prefs && prefs->markForExport && wxGetKeyState(WXK_CONTROL) && wxGetKeyState(WXK_SHIFT);
}

bool CCorvanTaviView::IsTextEditMode() const {
  return textEditor_ && (mouseMode_ == kModeText || mouseMode_ == kModeTypewriter || IsCtrlTextOverride());
}

bool CCorvanTaviView::IsObjectMode() const {
  return mouseMode_ == kModeObject || mouseMode_ == kModeRotate || (mouseMode_ >= kModePencil && mouseMode_ <= kModePen) ||
         mouseMode_ == kModeRedactImage;
}

bool CCorvanTaviView::HasTextSelection() const { return IsTextEditMode() && textEditor_->HasSelection(); }

bool CCorvanTaviView::HasSelectedObjects() const { return objectTool_ && objectTool_->GetSelectedCount() > 0; }

bool CCorvanTaviView::IsLinkingTextBoxes() const { return mouseMode_ == kModeChain && chainTool_ && chainTool_->HasChain(); }

int CCorvanTaviView::GetSelectionGuideFlags() const {
  IPSelect* select = GetSelectContext();
  return select ? ipSelectGetGuideFlags(select) : 0;
}

TaviSelectObj* CCorvanTaviView::TextBlockTool() {
  if (!objectTool_ || !IsObjectMode() || IsTextEditMode() || !SelectionHasTextObjects()) return nullptr;
  EnsureTextEditor();
  return objectTool_.get();
}

bool CCorvanTaviView::SelectionHasTextObjects() const {
  if (!frame_ || !HasSelectedObjects()) return false;
  return ipSelectHasGalleys(GetSelectContext(), 0) != 0;
}

void CCorvanTaviView::ActivateObjectKeys() {
  if (!objectTool_) return;
  if (frame_) frame_->SetAcceleratorMode(ACCEL_OBJECT);
  objectKeys_ = true;
}

int CCorvanTaviView::ClearSelection() {
  if (HasSelectedObjects()) {
    objectTool_->ClearAll();
    Refresh();
    LeaveObjectKeys();
    UpdateObjectKeys();
    return 1;
  }
  if (HasTextSelection()) {
    textEditor_->ClearSelection();
    Refresh();
    return 1;
  }
  return 0;
}

void CCorvanTaviView::ReleaseObjectSelection() {
  if (!objectTool_) return;
  if (HasSelectedObjects()) {
    objectTool_->ClearSelection();
    Refresh();
  }
  LeaveObjectKeys();
}

void CCorvanTaviView::LeaveObjectKeys() {
  if (!objectKeys_) return;
  if (frame_) frame_->SetAcceleratorMode(ACCEL_NORMAL);
  objectKeys_ = false;
}

void CCorvanTaviView::FinishPenShape() {
  if (drawToolMode_ == kModePen && drawTool_) FinishDrawTool();
}

bool CCorvanTaviView::RestrictLockTopLeft() const { return frame_ && frame_->LockTopLeft(); }
bool CCorvanTaviView::RestrictLockLeft() const { return frame_ && frame_->LockLeft(); }
bool CCorvanTaviView::RestrictNoTextResize() const { return frame_ && frame_->NoTextResize(); }
bool CCorvanTaviView::RestrictFlightCheckDocs() const { return frame_ && frame_->FlightCheckDocs(); }
bool CCorvanTaviView::KeepsAspectRatio() const { return frame_ && frame_->PreserveAspectRatio(); }
bool CCorvanTaviView::KeepsProportions() const { return KeepsAspectRatio(); }

void CCorvanTaviView::RefreshLockLeft() {
  if (objectTool_) objectTool_->RefreshLockLeft();
}

bool CCorvanTaviView::HasActiveTextBox() const {
  return (mouseMode_ == kModeText || mouseMode_ == kModeTypewriter) && textEditor_ && textEditor_->HasTextBox();
}

bool CCorvanTaviView::HasObjectSelection() const { return objectTool_ && objectTool_->GetSelectedCount() > 0; }

bool CCorvanTaviView::EndTextEditing() {
  if (textEditor_ && textEditor_->HasTextBox()) {
    textEditor_->EndEditing();
    UpdateObjectKeys();
    Refresh();
  }
  return true;
}

int CCorvanTaviView::EnterTextEdit(IPTLSelection* selection, bool select) {
  if (!Doc() || !selection) return 0;
  EnsureTextEditor();
  SetMouseMode(kModeText, true);
  TextEditor* editor = textEditor_.get();
  editor->EraseOverlay(1);
  editor->FreeGalleyRects();
  if (!editor->TakeSelection(selection)) {
    uiEventLog("text-enter-refused");
    return 0;
  }
  if (select) {
    // Readable, and the selection centred in the window.
    editor->ZoomForEditing();
    editor->CentreSelection(nullptr, 1);
  }
  editor->DrawOverlay(1);
  editor->ShowCaret();
  editor->UpdateStyleUI();
  UpdateObjectKeys();
  LogTextEditor("text-enter");
  Refresh();
  return 1;
}

void CCorvanTaviView::EnsureTextEditor() {
  if (!textEditor_) textEditor_ = std::make_unique<TextEditor>(Doc());
  else if (!textEditor_->HasTextBox()) textEditor_->SetDocument(Doc());
  textEditor_->SetClipboard(uiSystemClipboard());
  textEditor_->SetRights((CheckPermission(8) ? 8 : 0) | (CheckPermission(16) ? 16 : 0) |
                         (CheckPermission(256) ? 256 : 0));
  CorvanPreferences* prefs = getCorvanPreferences();
  if (prefs) textEditor_->SetTypingDefaults(prefs->fontName, static_cast<float>(std::atof(prefs->fontSize.c_str())));
  if (prefs) textEditor_->SetPasteWithFormatting(prefs->pasteWithFormatting != 0);
  textEditor_->SetRunwayDocument(doc_ ? doc_->GetKvoDoc() : nullptr);
  textEditor_->SetDrawingState(getDefaultGState());
  if (!toolView_) toolView_ = std::make_unique<ToolView>(this);
  textEditor_->SetToolView(toolView_.get());
  // The object tool formats selected text blocks through the editor's steps.
  if (objectTool_) objectTool_->SetTextEditor(textEditor_.get());
}

bool CCorvanTaviView::FreeTools(bool deleteEditor) {
  if (textEditor_) {
    if (deleteEditor) textEditor_.reset();
    else textEditor_->Reset();
  }
  EndTextEditing();
  objectTool_.reset();
  cropTool_.reset();
  placeTool_.reset();
  chainTool_.reset();
  drawTool_.reset();
  drawToolMode_ = -1;
  return true;
}

void CCorvanTaviView::UseCursor(int id) {
  if (id == cursorId_) return;
  cursorId_ = id;
  auto made = cursors_.find(id);
  SetCursor(made != cursors_.end() ? made->second : wxCursor(stockCursor(id)));
  uiEventLog("cursor %d", id);
}

namespace {
// The sizing cursors of the handle codes 1 to 8 (corners, then edges).
using View = CCorvanTaviView;
const int kHandleCursors[] = {0, View::kCursorSizeNWSE, View::kCursorSizeNESW, View::kCursorSizeNESW,
                              View::kCursorSizeNWSE, View::kCursorSizeWE, View::kCursorSizeWE, View::kCursorSizeNS,
                              View::kCursorSizeNS};
}  // namespace

int CCorvanTaviView::SetCursorForMode(int mode) {
  int id = modeCursor(mode);
  switch (mode) {
    case kModeZoom:
      if (ctrlDown_) id = (zoom_ / 1.5f < kZoomMin || sameZoom(zoom_ / 1.5f, kZoomMin)) ? 1008 : 1677;
      else id = (zoom_ * 1.5f >= kZoomMax || sameZoom(zoom_ * 1.5f, kZoomMax)) ? 1008 : 1679;
      break;
    case kModeHand:
      if (CapturedHitWindow()) {
        id = 1010;  // a link held pressed
      } else if (leftDown_) {
        id = 1004;
      } else if (HitWindowAtClient(lastMouse_)) {
        id = 1009;  // over a link
      } else {
        // Over one of the page's boxes: 1009, the open hand over a crop box.
        KVOPoint at;
        int page = ClientToPagePoint(lastMouse_, -1, &at, false);
        auto it = page >= 0 ? boxItems_.find(page) : boxItems_.end();
        if (it != boxItems_.end() && GetPageLayoutRect(page).Contains(ClientToDocPoint(lastMouse_))) {
          for (const TaviBoxItem& item : it->second)
            if (item.subtype != "Link" && at.x >= item.rect.left && at.x <= item.rect.right &&
                at.y >= item.rect.bottom && at.y <= item.rect.top)
              id = item.subtype == "Kestu Crop Box" ? 1003 : 1009;
        }
      }
      break;
    case kModeTypewriter:
      if (!leftDown_ && wxGetKeyState(WXK_SHIFT) && wxGetKeyState(WXK_CONTROL)) id = 1009;
      break;
    case kModeText:
      if (textEditor_) {
        // Over a handle of a text box's frame, or dragging one: the sizing cursor of its edge;
        // over the link square the hand.
        int kind = textEditor_->HandleKindAtPoint(
            KVOPoint{static_cast<float>(lastMouse_.x), static_cast<float>(lastMouse_.y)});
        if (kind >= 5 && kind <= 8) id = kHandleCursors[kind];
        else if (kind == 9) id = 1009;
      }
      break;
    case kModeObject:
      if (!leftDown_ && objectTool_) {
        // Over a handle of the selection: the sizing cursor of its direction.
        const int* sizing = kHandleCursors;
        KVOPoint pt;
        int page = ClientToPagePoint(lastMouse_, -1, &pt, false);
        int handle = page >= 0 ? objectTool_->HitHandle(page, pt, zoom_) : 0;
        if (handle) id = sizing[handle];
      }
      break;
    default: break;
  }
  UseCursor(id);
  return id;
}

void CCorvanTaviView::SetTextCursor() { UseCursor(1014); }

void CCorvanTaviView::ShowModeStatusText() {
  // A box held in the crop tool can be edited by a double click (the margins dialog); the table,
  // info and image box tools (modes 3 to 5) hold no box yet.
  bool box = mouseMode_ == kModeCrop && cropTool_ && cropTool_->HasBox();
  showStatusText(this, frame_, getCorvanString(box ? 2531 : 57345));
}

bool CCorvanTaviView::RectPageLayout(int page, CorvanEdges* out) {
  wxRect r = GetPageLayoutRect(page);
  if (r.IsEmpty()) return false;
  *out = CorvanEdges{r.GetLeft(), r.GetTop(), r.GetRight() + 1, r.GetBottom() + 1};
  return true;
}

bool CCorvanTaviView::RectUserToDoc(int page, const KVORect& rect, CorvanEdges* out) {
  // User space turned into the displayed page box.
  KVORect shown = rect, box;
  if (!Doc() || !GetPageBox(page, &box)) return false;
  QuadSpace qs;
  ipDocGetPageQuadSpace(Doc(), page, &qs);
  kvoRectRotate(&qs, &shown);
  wxRect r;
  PDFRectToDocOnPage(page, shown, &r);
  *out = CorvanEdges{r.GetLeft(), r.GetTop(), r.GetRight() + 1, r.GetBottom() + 1};
  return true;
}

CorvanEdges CCorvanTaviView::RectDocToClient(const CorvanEdges& doc) {
  wxPoint s = GetScrollPositionLogical();
  return CorvanEdges{doc.left - s.x, doc.top - s.y, doc.right - s.x, doc.bottom - s.y};
}

int CCorvanTaviView::RectPageCount() { return doc_ ? doc_->GetPageCount() : 0; }

ViewMarkList* CCorvanTaviView::GetViewDC() { return IsShownOnScreen() ? &marks_ : nullptr; }

void CCorvanTaviView::ReleaseViewDC() {
  // The marks go on the overlay over the drawn pages: nothing is rendered again.
  wxClientDC dc(this);
  {
    wxDCOverlay overlayDc(overlay_, &dc);
    overlayDc.Clear();
    DrawViewMarks(dc);
  }
  if (marks_.Marks().empty()) overlay_.Reset();
}

KVODoc* CCorvanTaviView::RectDocument() { return doc_ ? doc_->GetKvoDoc() : nullptr; }

bool CCorvanTaviView::RectDocToUser(int page, const CorvanEdges& doc, KVORect* out) {
  KVORect box;
  if (!Doc() || !GetPageBox(page, &box)) return false;
  DocRectToPDFOnPage(page, wxRect(wxPoint(doc.left, doc.top), wxPoint(doc.right - 1, doc.bottom - 1)), out);
  // Displayed page box units back into the page's user space.
  QuadSpace qs;
  ipDocGetPageQuadSpace(Doc(), page, &qs);
  kvoRectUnrotate(&qs, out);
  kvoRectNormalise(out);
  return true;
}

void CCorvanTaviView::ClearDragMarks() {
  marks_.Clear();
  overlay_.Reset();
  Refresh();
}

int CCorvanTaviView::GetPageCount() const { return doc_ ? doc_->GetPageCount() : 0; }

bool CCorvanTaviView::RectVisibleUserArea(KVOPoint* topLeft, KVORect* visible, float* zoom) {
  wxSize size = GetClientSize();
  KVOPoint a, b;
  if (currentPage_ < 0 || ClientToPagePoint(wxPoint(0, 0), currentPage_, &a, false) < 0 ||
      ClientToPagePoint(wxPoint(size.GetWidth(), size.GetHeight()), currentPage_, &b, false) < 0)
    return false;
  if (topLeft) *topLeft = a;
  if (visible) {
    *visible = KVORect{std::max(a.y, b.y), std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x)};
  }
  if (zoom) *zoom = zoom_;
  return true;
}

void CCorvanTaviView::RectWarning(const std::string& text) {
  uiEventLog("alert %s", text.c_str());
  wxMessageBox(wxString::FromUTF8(text.c_str()), wxString::FromUTF8(getCorvanString(2002).c_str()),
               wxOK | wxICON_WARNING, frame_ ? static_cast<wxWindow*>(frame_) : this);
}

void CCorvanTaviView::DragRect(CCorvanRect* rect, const wxPoint& p) {
  if (rect->IsMoving()) {
    wxPoint before = ClientToDocPoint(previousClient_);
    rect->MoveBy(p.x - before.x, p.y - before.y);
  } else if (rect->IsResizing() || rect->IsCreating()) {
    rect->TrackTo(p.x, p.y);
  }
}

void CCorvanTaviView::RectInvalidate(const CorvanEdges& client) {
  RefreshRect(wxRect(wxPoint(client.left, client.top), wxPoint(client.right - 1, client.bottom - 1)), true);
}

// ---- tool coordinates and drawing ----

int CCorvanTaviView::ClientToPagePoint(const wxPoint& client, int page, KVOPoint* out, bool snap) {
  IPDoc* doc = Doc();
  if (!doc) return -1;
  wxPoint at = ClientToDocPoint(client);
  if (page < 0) page = GetPageAtPoint(at);
  if (page < 0) return -1;
  DocPointToPDFOnPage(page, at, out);
  if (snap && ipDocSnapPoint(doc, page, out) < 0) kvoClearError();
  QuadSpace qs;
  ipDocGetPageQuadSpace(doc, page, &qs);
  kvoPointUnrotate(&qs, out);
  return page;
}

wxPoint CCorvanTaviView::PagePointToClient(int page, const KVOPoint& pt) {
  KVOPoint p = pt;
  QuadSpace qs;
  ipDocGetPageQuadSpace(Doc(), page, &qs);
  kvoPointRotate(&qs, &p);
  wxPoint doc;
  PDFPointToDocOnPage(page, p, &doc);
  return DocToClientPoint(doc);
}

namespace {
// The four corners of a page rectangle (anticlockwise from bottom-left).
void rectCorners(const KVORect& r, KVOPoint out[4]) {
  out[0] = {r.left, r.bottom};
  out[1] = {r.left, r.top};
  out[2] = {r.right, r.top};
  out[3] = {r.right, r.bottom};
}
}  // namespace

void CCorvanTaviView::DrawToolFeedback() {
  wxClientDC dc(this);
  wxDCOverlay overlayDc(overlay_, &dc);
  overlayDc.Clear();
  dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  auto polygon = [&](int page, const KVOPoint* pts, int n, bool closed) {
    std::vector<wxPoint> c;
    for (int i = 0; i < n; i++) c.push_back(PagePointToClient(page, pts[i]));
    if (closed) dc.DrawPolygon(static_cast<int>(c.size()), c.data());
    else dc.DrawLines(static_cast<int>(c.size()), c.data());
  };
  if (objectTool_ && (mouseMode_ == kModeObject || mouseMode_ == kModeRotate)) {
    KVORect box;
    int page = -1;
    KVOPoint corners[4];
    switch (objectTool_->GetOperation()) {
      case TaviSelectObj::kBand:
        rectCorners(ipRectNormalised(objectTool_->GetBand()), corners);
        polygon(objectTool_->GetPage(), corners, 4, true);
        break;
      case TaviSelectObj::kMove:
        if (objectTool_->GetSelectionBBox(&box, &page)) {
          KVOPoint d = objectTool_->GetMoveOffset();
          rectCorners(KVORect{box.top + d.y, box.left + d.x, box.bottom + d.y, box.right + d.x}, corners);
          polygon(page, corners, 4, true);
        }
        break;
      case TaviSelectObj::kResize:
        if (objectTool_->GetSelectionBBox(&box, &page)) {
          rectCorners(objectTool_->GetResizedBox(), corners);
          polygon(page, corners, 4, true);
        }
        break;
      case TaviSelectObj::kRotate:
        if (objectTool_->GetSelectionBBox(&box, &page)) {
          rectCorners(box, corners);
          KVOPoint c = objectTool_->GetRotationCentre();
          double a = objectTool_->GetRotation(), ca = std::cos(a), sa = std::sin(a);
          for (KVOPoint& p : corners) {
            float x = p.x - c.x, y = p.y - c.y;
            p = {static_cast<float>(c.x + x * ca - y * sa), static_cast<float>(c.y + x * sa + y * ca)};
          }
          polygon(page, corners, 4, true);
        }
        break;
      default: break;
    }
    return;
  }
  TaviMouseTracker* t = drawTool_.get();
  if (!t || t->GetPage() < 0) return;
  int page = t->GetPage();
  if (drawToolMode_ == kModeLine) {
    KVOPoint ends[2] = {t->GetAnchor(), t->GetCurrent()};
    polygon(page, ends, 2, false);
  } else if (drawToolMode_ == kModePencil) {
    const auto& pts = static_cast<FreehandTracker*>(t)->GetPoints();
    if (pts.size() >= 2) polygon(page, pts.data(), static_cast<int>(pts.size()), false);
  } else if (drawToolMode_ == kModePen) {
    // The vertices so far and the rubber segment to the pointer.
    std::vector<KVOPoint> pts = static_cast<PolygonTracker*>(t)->GetPoints();
    pts.push_back(t->GetCurrent());
    polygon(page, pts.data(), static_cast<int>(pts.size()), false);
  } else {
    KVOPoint corners[4];
    rectCorners(t->GetBand(), corners);
    if (drawToolMode_ == kModeEllipse) {
      wxPoint a = PagePointToClient(page, corners[0]), b = PagePointToClient(page, corners[2]);
      dc.DrawEllipse(wxRect(a, b));
    } else {
      polygon(page, corners, 4, true);
    }
  }
}

void CCorvanTaviView::PageRectToClient(int page, const KVORect& r, wxPoint out[4]) {
  KVOPoint corners[4];
  rectCorners(r, corners);
  for (int i = 0; i < 4; i++) out[i] = PagePointToClient(page, corners[i]);
}

void CCorvanTaviView::DrawPageOverlays(wxDC& dc, const std::vector<int>& pages) {
  if (!Doc()) return;
  for (int page : pages) {
    DrawBoxFrames(dc, page);
    DrawArticleBeads(dc, page);
  }
  const CCorvanHitWnd* pressed = CapturedHitWindow();
  if (pressed && pressed->IsPressed() && std::find(pages.begin(), pages.end(), pressed->page) != pages.end()) {
    // The pressed link darkened (drawn over the sheet, gone with the next paint).
    wxPoint c[4];
    PageRectToClient(pressed->page, pressed->GetLinkRect(), c);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(wxColour(0, 0, 0, 96)));
    dc.DrawPolygon(4, c);
  }
  DrawViewMarks(dc);
}

void CCorvanTaviView::DrawViewMarks(wxDC& dc) {
  // The temporary marks, over the pages in client pixels. An inverting mark takes its colour's
  // complement over the white page, which is where these marks are drawn.
  for (const ViewMark& m : marks_.Marks()) {
    wxColour colour(m.rgb[0], m.rgb[1], m.rgb[2]);
    if (m.inverting && m.pen == ViewMark::kPenContext) colour = *wxBLACK;
    std::vector<wxPoint> points;
    for (const MarkPoint& p : m.points) points.emplace_back(p.x, p.y);
    if (points.empty()) continue;
    switch (m.shape) {
      case ViewMark::kHatchedRect:
        if (points.size() < 2) break;
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(colour, wxBRUSHSTYLE_BDIAGONAL_HATCH));
        dc.DrawRectangle(wxRect(points[0], points[1]));
        break;
      case ViewMark::kPolygon:
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(m.pen == ViewMark::kPenNone ? wxColour(0, 60, 255, 110) : colour));
        dc.DrawPolygon(static_cast<int>(points.size()), points.data());
        break;
      default:
        dc.SetPen(wxPen(colour, 1, m.pen == ViewMark::kPenDotted ? wxPENSTYLE_DOT : wxPENSTYLE_SOLID));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawLines(static_cast<int>(points.size()), points.data());
        break;
    }
  }
}

namespace {
// A label centred on the top edge of a frame (given in client pixels), white on the frame's
// colour over a white margin; nothing when it is wider than the frame less 20 pixels and
// may not overflow.
void drawFrameLabel(wxDC& dc, const wxRect& frame, const std::string& text, const wxColour& colour, bool overflow) {
  wxString label = wxString::FromUTF8(text.c_str());
  wxSize size = dc.GetTextExtent(label);
  if (!overflow && size.GetWidth() >= frame.GetWidth() - 20) return;
  int x = frame.GetLeft() + (frame.GetWidth() - size.GetWidth()) / 2;
  int y = frame.GetTop() + size.GetHeight() / 2;  // the text's bottom: the label straddles the edge
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.DrawRectangle(x - 1, y - size.GetHeight() - 1, size.GetWidth() + 2, size.GetHeight() + 2);
  dc.SetBrush(wxBrush(colour));
  dc.DrawRectangle(x, y - size.GetHeight(), size.GetWidth(), size.GetHeight());
  dc.SetTextForeground(*wxWHITE);
  dc.DrawText(label, x, y - size.GetHeight());
}

wxRect boundsOf(const wxPoint c[4]) {
  int l = c[0].x, r = c[0].x, t = c[0].y, b = c[0].y;
  for (int i = 1; i < 4; i++) {
    l = std::min(l, c[i].x);
    r = std::max(r, c[i].x);
    t = std::min(t, c[i].y);
    b = std::max(b, c[i].y);
  }
  return wxRect(wxPoint(l, t), wxPoint(r, b));
}
}  // namespace

void CCorvanTaviView::DrawBoxFrames(wxDC& dc, int page) {
  // Boxes and links: every one in the box tools, with their labels; elsewhere those with a
  // border, as a plain frame.
  bool boxTool = mouseMode_ >= kModeTableBox && mouseMode_ <= kModeLink;
  // The attached box shows red corner squares in the box tools.
  KVORect active{};
  const KVORange* activeRange = nullptr;
  bool hasActive = boxTool && boxRect_.GetItem() && boxRect_.GetPDFRect(&active, &activeRange, nullptr) == 0 &&
                   activeRange && activeRange->count > 0 && kvoRangePartFirst(activeRange, 0) == page;
  if (hasActive) kvoRectNormalise(&active);
  for (const TaviBoxItem& item : pageBoxItems(Doc(), page)) {
    if (!boxFrameShown(mouseMode_, item.borderWidth)) continue;
    unsigned char rgb[3];
    boxFrameColour(item.subtype, rgb);
    wxColour colour(rgb[0], rgb[1], rgb[2]);
    wxPoint c[4];
    PageRectToClient(page, item.rect, c);
    dc.SetPen(wxPen(colour, 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawPolygon(4, c);
    if (boxTool) drawFrameLabel(dc, boundsOf(c), item.label, colour, false);
    if (!hasActive || std::fabs(item.rect.left - active.left) > 0.5f || std::fabs(item.rect.right - active.right) > 0.5f ||
        std::fabs(item.rect.top - active.top) > 0.5f || std::fabs(item.rect.bottom - active.bottom) > 0.5f)
      continue;
    wxRect frame = boundsOf(c);
    CorvanEdges squares[4];
    GetCornerSquares(frame.GetLeft(), frame.GetTop(), frame.GetRight() + 1, frame.GetBottom() + 1, squares);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxRED_BRUSH);
    for (const CorvanEdges& q : squares) dc.DrawRectangle(q.left, q.top, q.right - q.left, q.bottom - q.top);
  }
}

void CCorvanTaviView::DrawArticleBeads(wxDC& dc, int page) {
  if (mouseMode_ != kModeArticle) return;
  wxColour colour(kBeadFrameColour[0], kBeadFrameColour[1], kBeadFrameColour[2]);
  // The attached bead shows its corner squares and the "+" that continues its thread.
  int activeThread = -1, activeBead = -1;
  if (IPDict* attached = articleRect_.GetBead()) {
    activeThread = ipDocGetThreadIndex(Doc(), articleRect_.GetThread());
    activeBead = ipBeadGetIndex(attached);
    kvoClearError();
  }
  for (const TaviBead& bead : pageBeads(Doc(), page)) {
    wxPoint c[4];
    PageRectToClient(page, bead.rect, c);
    dc.SetPen(wxPen(colour, 1, wxPENSTYLE_SHORT_DASH));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawPolygon(4, c);
    wxRect frame = boundsOf(c);
    std::string label = beadLabel(bead, false);
    if (dc.GetTextExtent(wxString::FromUTF8(label.c_str())).GetWidth() > frame.GetWidth() - 20)
      label = beadLabel(bead, true);
    drawFrameLabel(dc, frame, label, colour, true);
    if (bead.thread != activeThread || bead.bead != activeBead) continue;
    CorvanEdges squares[4];
    GetCornerSquares(frame.GetLeft(), frame.GetTop(), frame.GetRight() + 1, frame.GetBottom() + 1, squares);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(colour));
    for (const CorvanEdges& q : squares) dc.DrawRectangle(q.left, q.top, q.right - q.left, q.bottom - q.top);
    int px = frame.GetRight() + 1 - 20, py = frame.GetBottom() + 1 - 10;
    dc.SetPen(wxPen(colour, 2));
    dc.DrawLine(px - 5, py, px + 6, py);
    dc.DrawLine(px, py - 5, px, py + 6);
  }
}

namespace {
// A bead's frame on the screen with room for its label and corner squares.
wxRect beadScreenRect(const wxPoint c[4]) {
  wxRect r(c[0], c[0]);
  for (int i = 1; i < 4; i++) r.Union(wxRect(c[i], c[i]));
  return r.Inflate(12);
}
}  // namespace

void CCorvanTaviView::InvalidateArticleBeads() {
  if (!Doc() || currentPage_ < 0) return;
  for (const TaviBead& bead : pageBeads(Doc(), currentPage_)) {
    wxPoint c[4];
    PageRectToClient(currentPage_, bead.rect, c);
    RefreshRect(beadScreenRect(c), false);
  }
  kvoClearError();
}

void CCorvanTaviView::DrawThreadBeads(int thread) {
  // The beads are drawn over the pages in each drawing pass: those of the thread on the pages
  // in view are drawn again.
  if (!Doc() || mouseMode_ != kModeArticle) return;
  for (int page : visible_)
    for (const TaviBead& bead : pageBeads(Doc(), page)) {
      if (bead.thread != thread) continue;
      wxPoint c[4];
      PageRectToClient(page, bead.rect, c);
      RefreshRect(beadScreenRect(c), false);
    }
  kvoClearError();
}

void CCorvanTaviView::ClearArticleRect() {
  articleRect_.EraseDragRect();
  articleRect_.SetBead(nullptr);
  articleRect_.Reset();
}

void CCorvanTaviView::EndFieldOrder() {
  if (!IsFieldOrderShown()) return;
  ShowFieldOrder(false, true);
  if (objectTool_) objectTool_->ClearSelection();
}

bool CCorvanTaviView::DrawXorRect(wxDC* dc, const wxRect& rect) {
  if (!dc || !toolView_ || !Doc()) return false;
  TaviXorShape shape;
  shape.kind = TaviXorShape::kPolygon;
  shape.filled = true;
  shape.style = TaviXorShape::kHatched;
  const float l = static_cast<float>(rect.GetLeft()), t = static_cast<float>(rect.GetTop());
  const float r = static_cast<float>(rect.GetRight()), b = static_cast<float>(rect.GetBottom());
  shape.points = {{l, t}, {r, t}, {r, b}, {l, b}};
  return toolView_->XorDraw(shape);
}

void CCorvanTaviView::DrawToolOverlays(wxDC& dc) {
  if (!Doc()) return;
  DrawHGuideLine(dc);
  DrawVGuideLine(dc);
  auto frame = [&](int page, const KVORect& r, const wxColour& colour, bool handles) {
    KVOPoint corners[4];
    rectCorners(r, corners);
    wxPoint c[4];
    for (int i = 0; i < 4; i++) c[i] = PagePointToClient(page, corners[i]);
    dc.SetPen(wxPen(colour, 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawPolygon(4, c);
    if (!handles) return;
    // Eight handles: the corners and the middles of the edges.
    dc.SetBrush(wxBrush(colour));
    for (int i = 0; i < 4; i++) {
      wxPoint mid((c[i].x + c[(i + 1) % 4].x) / 2, (c[i].y + c[(i + 1) % 4].y) / 2);
      dc.DrawRectangle(c[i].x - 3, c[i].y - 3, 7, 7);
      dc.DrawRectangle(mid.x - 3, mid.y - 3, 7, 7);
    }
  };
  KVORect box;
  int page = -1;
  if (objectTool_ && objectTool_->GetSelectionBBox(&box, &page) && page >= 0 &&
      std::find(visible_.begin(), visible_.end(), page) != visible_.end())
    frame(page, box, wxColour(0, 0, 255), mouseMode_ == kModeObject || mouseMode_ == kModeRotate);
  const bool textMode = (mouseMode_ == kModeText || mouseMode_ == kModeTypewriter) && textEditor_;
  if (((mouseMode_ == kModeCrop && cropTool_) || (mouseMode_ == kModePlace && placeTool_) || textMode) && toolView_) {
    // The crop or placement tool's band, box or handles, or the text boxes' frames, drawn afresh
    // over the pages just painted.
    toolView_->painting_ = true;
    toolView_->ClearXor();
    if (mouseMode_ == kModeCrop) cropTool_->Paint();
    else if (mouseMode_ == kModePlace) placeTool_->Paint();
    else textEditor_->RepaintOverlay();
    toolView_->painting_ = false;
    for (const TaviXorShape& shape : toolView_->GetXorShapes()) {
      std::vector<wxPoint> pts;
      for (const KVOPoint& q : shape.points) pts.emplace_back(std::lround(q.x), std::lround(q.y));
      const wxColour colour((shape.rgb >> 16) & 255, (shape.rgb >> 8) & 255, shape.rgb & 255);
      dc.SetPen(wxPen(colour, 1, shape.style == TaviXorShape::kDotted ? wxPENSTYLE_DOT : wxPENSTYLE_SOLID));
      dc.SetBrush(!shape.filled                              ? *wxTRANSPARENT_BRUSH
                  : shape.style == TaviXorShape::kHatched ? wxBrush(colour, wxBRUSHSTYLE_BDIAGONAL_HATCH)
                                                          : wxBrush(colour));
      if (shape.kind == TaviXorShape::kPolygon) dc.DrawPolygon(static_cast<int>(pts.size()), pts.data());
      else if (pts.size() >= 2) dc.DrawLines(static_cast<int>(pts.size()), pts.data());
    }
  }
  if (mouseMode_ == kModeObject && objectTool_ && toolView_) {
    // The object tool's export marks (hatched), image names and tab numbers (white on red).
    toolView_->ClearLabels();
    objectTool_->DrawExportMarks();
    objectTool_->DrawImageNames();
    objectTool_->DrawTabOrder();
    dc.SetPen(wxPen(wxColour(110, 230, 255), 1));
    dc.SetBrush(wxBrush(wxColour(110, 230, 255), wxBRUSHSTYLE_BDIAGONAL_HATCH));
    for (const KVORect& m : toolView_->GetExportMarks())
      dc.DrawRectangle(wxRect(wxPoint(std::lround(m.left), std::lround(m.top)),
                              wxPoint(std::lround(m.right), std::lround(m.bottom))));
    for (const TaviLabel& label : toolView_->GetLabels()) {
      dc.SetFont(wxFont(wxFontInfo(label.height).FaceName("Arial")));
      const wxString text = wxString::FromUTF8(label.text);
      const wxSize t = dc.GetTextExtent(text);
      const int x = static_cast<int>(std::lround((label.client.left + label.client.right - t.x) / 2));
      const int y = static_cast<int>(std::lround(label.client.top + (label.client.bottom - label.client.top) / 5));
      dc.SetTextForeground(*wxWHITE);
      dc.SetTextBackground(wxColour(200, 0, 0));
      dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
      dc.DrawText(text, x, y);
      dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    }
  }
  if (mouseMode_ == kModeChain && chainTool_ && chainTool_->HasChain()) {
    // The chain's boxes inverted, each with its number in white on red near its top.
    dc.SetFont(wxFont(wxFontInfo(16).FaceName("Arial")));
    for (int page : visible_)
      for (const TaviSelect::Box& b : chainTool_->ChainBoxes(page)) {
        wxPoint a = PagePointToClient(page, KVOPoint{b.rect.left, b.rect.top});
        wxPoint z = PagePointToClient(page, KVOPoint{b.rect.right, b.rect.bottom});
        wxRect r(wxPoint(std::min(a.x, z.x), std::min(a.y, z.y)), wxPoint(std::max(a.x, z.x), std::max(a.y, z.y)));
        r.Inflate(2);
        dc.SetLogicalFunction(wxINVERT);
        dc.SetBrush(*wxBLACK_BRUSH);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(r);
        dc.SetLogicalFunction(wxCOPY);
        wxString n = wxString::Format("%d", b.number);
        wxSize t = dc.GetTextExtent(n);
        dc.SetBrush(wxBrush(wxColour(255, 0, 0)));
        dc.DrawRectangle(r.x + (r.width - t.x) / 2 - 2, r.y + r.height / 5 - 2, t.x + 4, t.y + 4);
        dc.SetTextForeground(*wxWHITE);
        dc.DrawText(n, r.x + (r.width - t.x) / 2, r.y + r.height / 5);
      }
  }
  KVOPoint origin;
  int originPage = -1;
  if (mouseMode_ == kModeRotate && !rotationCentreHidden_ && objectTool_ && objectTool_->GetRotationOrigin(&origin, &originPage) &&
      std::find(visible_.begin(), visible_.end(), originPage) != visible_.end()) {
    // The rotation origin: a small circle with a cross.
    wxPoint c = PagePointToClient(originPage, origin);
    dc.SetPen(wxPen(wxColour(0, 0, 255), 1));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawCircle(c, 5);
    dc.DrawLine(c.x - 8, c.y, c.x + 9, c.y);
    dc.DrawLine(c.x, c.y - 8, c.x, c.y + 9);
  }
  if (HasActiveTextBox()) {
    // The edited text's frame (dotted) and the caret.
    int tp = textEditor_->GetPage();
    if (std::find(visible_.begin(), visible_.end(), tp) == visible_.end()) return;
    KVORect tb;
    if (textEditor_->GetTextBox(&tb)) {
      KVOPoint corners[4];
      rectCorners(tb, corners);
      wxPoint c[4];
      for (int i = 0; i < 4; i++) c[i] = PagePointToClient(tp, corners[i]);
      dc.SetPen(wxPen(wxColour(140, 140, 190), 1, wxPENSTYLE_DOT));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      dc.DrawPolygon(4, c);
    }
    // The selected text: its line runs framed and tinted.
    for (const KVOQuad& q : textEditor_->SelectionQuads(tp)) {
      wxPoint c[4];
      for (int i = 0; i < 4; i++) c[i] = PagePointToClient(tp, q.p[i]);
      dc.SetPen(wxPen(wxColour(51, 102, 204), 1));
      dc.SetBrush(wxBrush(wxColour(51, 102, 204), wxBRUSHSTYLE_BDIAGONAL_HATCH));
      dc.DrawPolygon(4, c);
    }
    KVOPoint b, t;
    if (textEditor_->GetCaret(&b, &t)) {
      dc.SetPen(wxPen(*wxBLACK, 1));
      dc.DrawLine(PagePointToClient(tp, b), PagePointToClient(tp, t));
    }
  }
}

void CCorvanTaviView::ShowFoundText(int page, const std::vector<KVOQuad>& quads) {
  foundPage_ = quads.empty() || !Doc() ? -1 : page;
  found_ = foundPage_ < 0 ? std::vector<KVOQuad>() : quads;
  if (foundPage_ >= 0) {
    // The found text's box in client pixels; scrolled to the window's middle unless it is
    // wholly visible already.
    wxRect box;
    for (const KVOQuad& q : found_)
      for (const KVOPoint& p : q.p) {
        wxRect r(PagePointToClient(foundPage_, p), wxSize(1, 1));
        box = box.IsEmpty() ? r : box.Union(r);
      }
    wxSize c = GetClientSize();
    if (!wxRect(c).Contains(box)) {
      wxPoint doc = ClientToDocPoint(box.GetPosition());
      ScrollToDocPosition(std::max(0, doc.x + box.GetWidth() / 2 - c.GetWidth() / 2),
                          std::max(0, doc.y + box.GetHeight() / 2 - c.GetHeight() / 2));
    }
    uiEventLog("found page=%d box=%d,%d,%d,%d", foundPage_ + 1, box.GetLeft(), box.GetTop(), box.GetWidth(),
               box.GetHeight());
  }
  Refresh();
}

void CCorvanTaviView::DrawFoundText(wxWindowDC& dc) {
  if (foundPage_ < 0 || found_.empty() || !Doc()) return;
  if (std::find(visible_.begin(), visible_.end(), foundPage_) == visible_.end()) return;
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  if (!gc) return;
  gc->SetPen(*wxTRANSPARENT_PEN);
  gc->SetBrush(wxBrush(wxColour(0, 90, 255, 80)));
  for (const KVOQuad& q : found_) {
    wxGraphicsPath path = gc->CreatePath();
    for (int i = 0; i < 4; i++) {
      wxPoint c = PagePointToClient(foundPage_, q.p[i]);
      if (i == 0) path.MoveToPoint(c.x, c.y);
      else path.AddLineToPoint(c.x, c.y);
    }
    path.CloseSubpath();
    gc->FillPath(path);
  }
}

void CCorvanTaviView::UpdateObjectKeys() {
  if (!frame_) return;
  int want = HasActiveTextBox() ? ACCEL_TEXT : HasObjectSelection() ? ACCEL_OBJECT : ACCEL_NORMAL;
  int now = frame_->GetAcceleratorMode();
  if (now != want && (now == ACCEL_NORMAL || now == ACCEL_OBJECT || now == ACCEL_TEXT))
    frame_->SetAcceleratorMode(want);
}

void CCorvanTaviView::LogSelection() {
  UpdateObjectKeys();
  if (!objectTool_) return;
  KVORect b;
  int page = -1;
  if (objectTool_->GetSelectionBBox(&b, &page))
    uiEventLog("select count=%d page=%d box=%.1f,%.1f,%.1f,%.1f", objectTool_->GetSelectedCount(), page + 1, b.left,
               b.bottom, b.right, b.top);
  else
    uiEventLog("select count=0");
}

int CCorvanTaviView::cropKey(int wxKey) {
  switch (wxKey) {
    case WXK_RETURN: case WXK_NUMPAD_ENTER: return CropBoxTracker::kReturn;
    case WXK_ESCAPE: return CropBoxTracker::kEscape;
    case WXK_DELETE: case WXK_NUMPAD_DELETE: return CropBoxTracker::kDelete;
    case WXK_BACK: return CropBoxTracker::kBack;
    case WXK_SHIFT: return CropBoxTracker::kShift;
    case WXK_LEFT: case WXK_NUMPAD_LEFT: return CropBoxTracker::kLeft;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: return CropBoxTracker::kRight;
    case WXK_UP: case WXK_NUMPAD_UP: return CropBoxTracker::kUp;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: return CropBoxTracker::kDown;
    default: return 0;
  }
}

void CCorvanTaviView::LogCropBox() {
  if (!cropTool_ || !cropTool_->HasBox()) return;
  KVORect b = cropTool_->GetCropRect();
  uiEventLog("crop-box page=%d box=%.1f,%.1f,%.1f,%.1f", cropTool_->GetBoxPage() + 1, b.left, b.bottom, b.right, b.top);
}

IPSelect* CCorvanTaviView::GetSelectContext() const { return Doc() ? ipDocGetSelect(Doc()) : nullptr; }

void CCorvanTaviView::PageEdited(const char* what, int page) {
  UpdateObjectKeys();
  if (doc_) doc_->MarkEdited();
  if (frame_) frame_->UpdateSizePanes();
  KVORect b{};
  int selectionPage = -1;
  if (objectTool_ && objectTool_->GetSelectionBBox(&b, &selectionPage))
    uiEventLog("%s page=%d box=%.1f,%.1f,%.1f,%.1f", what, page + 1, b.left, b.bottom, b.right, b.top);
  else
    uiEventLog("%s page=%d", what, page + 1);
  // A turned or scaled copy of the current signature gives the signature its new placement.
  UpdateSignaturePlacement();
  Refresh();
}

void CCorvanTaviView::ClickTextBackground(const wxPoint&) {
  if (objectTool_ && objectTool_->GetSelectedCount() > 0) {
    objectTool_->ClearSelection();
    Refresh();
  }
  if (cropTool_) cropTool_->Cancel();
  EnsureTextEditor();
}

void CCorvanTaviView::ClickThrough(int flags, const wxPoint& point) {
  // The object is selected as in the object tool, and a second press picks it up; the real
  // release returns to text editing.
  SetMouseMode(kModeObject, false);
  OnLButtonDown(flags, point);
  OnLButtonUp(flags, point);
  modeToReturn_ = kModeText;
  modeReturn_ = true;
  OnLButtonDown(flags, point);
  uiEventLog("click-through");
}

void CCorvanTaviView::PageGeometryChanged() {
  ClearLayoutTable();
  FreePageScrollRects();
  UpdateScrollSizes();
}

bool CCorvanTaviView::IsFieldSelected() const {
  CAnnot* current = annotMaster_->GetCurrent();
  return mouseMode_ >= kModeFieldText && mouseMode_ <= kModeFieldSignature && current &&
         current->kind == CAnnot::kWidget;
}

bool CCorvanTaviView::IsAnnotClipboardTarget() const { return annotMaster_->IsClipboardTarget(); }

void CCorvanTaviView::SelectFieldAnnotation(CAnnot* annot) {
  if (mouseMode_ >= kModeFieldText && mouseMode_ <= kModeFieldSignature) annotMaster_->SetCurrent(annot);
}

bool CCorvanTaviView::ActivateNoteByObject(IPDict* object) {
  CAnnot* note = annotMaster_->FindNote(object);
  if (!annotMaster_->OpenNote(note)) return false;
  uiEventLog("note open page=%d", note->page + 1);
  return true;
}

int CCorvanTaviView::GetSelectedStampIndex(int* userIndex) {
  CAnnot* current = annotMaster_->GetCurrent();
  if (userIndex) *userIndex = -1;
  if (!current || current->kind != CAnnot::kNote || current->state != CAnnot::kShown) return -1;
  return annotMaster_->GetSelectedStampIndex(userIndex);
}

void CCorvanTaviView::CloseNoteEditing() {
  CAnnot* current = annotMaster_->GetCurrent();
  if (!current || current->state != CAnnot::kEditing) return;
  annotMaster_->ClearSelection();
  annotMaster_->CloseNote(current);
  annotMaster_->EnableWidgets(mouseMode_ == kModeHand);
  SetFocus();
  uiEventLog("note closed page=%d", current->page + 1);
}

// ---- mouse ----

namespace {
// The mouse message's key flags: left button, Shift, Ctrl.
int mouseFlagsOf(const wxMouseEvent& event) {
  int flags = 0;
  if (event.LeftIsDown()) flags |= CCorvanTaviView::kMkLButton;
  if (event.RightIsDown()) flags |= CCorvanTaviView::kMkRButton;
  if (event.ShiftDown()) flags |= CCorvanTaviView::kMkShift;
  if (event.ControlDown()) flags |= CCorvanTaviView::kMkControl;
  return flags;
}

const char* shapeName(int mode) {
  switch (mode) {
    case CCorvanTaviView::kModePencil:
    case CCorvanTaviView::kModePen: return "polygon";
    case CCorvanTaviView::kModeRect: return "rectangle";
    case CCorvanTaviView::kModeLine: return "line";
    default: return "ellipse";
  }
}
}  // namespace

namespace {
// A mouse message for a link's hit window, at the point in its own coordinates; true when the
// window dealt with it.
bool giveHitWindow(CCorvanHitWnd* window, bool (CCorvanHitWnd::*message)(int, int, int), int flags,
                   const wxPoint& p) {
  if (!window) return false;
  int ox, oy;
  window->ViewToOwn(p.x, p.y, &ox, &oy);
  return (window->*message)(flags, ox, oy);
}
}  // namespace

// The mouse goes to the link hit window under it (or to the one holding it) first; the view's
// own handler takes what the window leaves.
void CCorvanTaviView::OnLeftDown(wxMouseEvent& event) {
  wxPoint p = event.GetPosition();
  int flags = mouseFlagsOf(event);
  CCorvanHitWnd* under = GetCurrentIPPage() ? HitWindowAtClient(p) : nullptr;
  if (!giveHitWindow(under, &CCorvanHitWnd::OnLButtonDown, flags, p)) OnLButtonDown(flags, p);
}
void CCorvanTaviView::OnLeftUp(wxMouseEvent& event) {
  wxPoint p = event.GetPosition();
  int flags = mouseFlagsOf(event);
  if (!giveHitWindow(CapturedHitWindow(), &CCorvanHitWnd::OnLButtonUp, flags, p)) OnLButtonUp(flags, p);
}
void CCorvanTaviView::OnMotion(wxMouseEvent& event) {
  wxPoint p = event.GetPosition();
  int flags = mouseFlagsOf(event);
  CCorvanHitWnd* w = CapturedHitWindow();
  if (!w && !leftDown_) w = HitWindowAtClient(p);
  if (!giveHitWindow(w, &CCorvanHitWnd::OnMouseMove, flags, p)) OnMouseMove(flags, p);
}
void CCorvanTaviView::OnLeftDoubleClick(wxMouseEvent& event) {
  wxPoint p = event.GetPosition();
  int flags = mouseFlagsOf(event);
  if (!giveHitWindow(HitWindowAtClient(p), &CCorvanHitWnd::OnLButtonDblClk, flags, p)) OnLButtonDblClk(flags, p);
}
void CCorvanTaviView::OnRightUp(wxMouseEvent& event) {
  OnRButtonUp(mouseFlagsOf(event), event.GetPosition());
  event.Skip();  // the context menu follows
}
void CCorvanTaviView::OnSetCursorEvent(wxSetCursorEvent& event) {
  wxPoint p(event.GetX(), event.GetY());
  OnSetCursor(this, wxRect(GetClientSize()).Contains(p) ? kHitClient : 0, 0);
  event.Skip();
}

void CCorvanTaviView::OnLButtonDown(int flags, const wxPoint& point) {
  SetFocus();
  if (GetCurrentIPPage()) HandleButtonDown(flags, point);
}

void CCorvanTaviView::OnRButtonUp(int, const wxPoint&) {
  // The press does nothing; the context menu comes with the menu event.
}

bool CCorvanTaviView::OnSetCursor(wxWindow* window, int hitTest, int) {
  if (!GetCurrentIPPage() || window != this || hitTest != kHitClient) return false;
  SetCursorForMode(mouseMode_);
  return true;
}

int CCorvanTaviView::GetEdgeFlags(const wxPoint& client) const {
  wxSize size = GetClientSize();
  return edgeFlags(client.x, client.y, size.GetWidth(), size.GetHeight());
}

wxPoint CCorvanTaviView::EdgeScrollDuringDrag(const wxPoint& client, CCorvanRect* dragFrame) {
  wxSize size = GetClientSize();
  int dx = 0, dy = 0;
  if (!edgeScrollDuringDrag(client.x, client.y, size.GetWidth(), size.GetHeight(), wxGetLocalTimeMillis().GetValue(),
                            &lastEdgeScroll_, &dx, &dy))
    return wxPoint(0, 0);
  if (dragFrame) {
    // The frame drawn at the old scroll goes first; the caller draws it again.
    dragFrame->EraseDragRect();
    overlay_.Reset();
    wxPoint s = GetScrollPositionLogical();
    ScrollToDocPosition(s.x + dx, s.y + dy);
    Refresh();
    uiEventLog("edge-scroll dx=%d dy=%d", dx, dy);
  }
  return wxPoint(dx, dy);
}

void CCorvanTaviView::HandleButtonDown(int flags, const wxPoint& p) {
  bool shift = flags & kMkShift;
  leftDown_ = true;
  ctrlDown_ = flags & kMkControl;
  previousClient_ = p;
  pressDoc_ = ClientToDocPoint(p);
  int page = GetPageAtPoint(pressDoc_);
  if (page >= 0) SetCurrentPage(page);
  if (mouseMode_ == kModeText || mouseMode_ == kModeTypewriter || IsTextEditMode()) {
    // The editor takes a press on editable text (in the typewriter also one on empty page);
    // a press on another object selects it for moving; otherwise the press ends where the
    // release does (a click on the text background).
    KVOPoint at;
    EnsureTextEditor();
    bool onPage = page >= 0 && ClientToPagePoint(p, page, &at, false) >= 0;
    // The text tool opens the text box under the press; the typewriter its own text box there
    // (a writing area's, a tick box's, or a new one at the point; Ctrl ignores the areas).
    const int textFlags =
        ((flags & kMkShift) ? TextEditor::kFlagShift : 0) | ((flags & kMkControl) ? TextEditor::kFlagCtrl : 0);
    const int steps = Doc() ? ipSelectUndoCount(ipDocGetSelect(Doc())) : 0;
    bool taken = onPage && CheckPermission(TAVI_PERM_MODIFY) && textEditor_->OnLButtonDown(textFlags, page, at);
    if (onPage && mouseMode_ == kModeTypewriter && !taken) {
      // A box made or a tick toggled answers 0 (the caret stays in a new box only).
      const bool edited = Doc() && ipSelectUndoCount(ipDocGetSelect(Doc())) != steps;
      if (edited) PageEdited(textEditor_->HasChain() ? "text-box" : "text-tick", page);
      taken = edited || textEditor_->HasChain();
      if (taken && !textEditor_->HasChain()) {
        Refresh();
        return;
      }
    }
    if (taken) {
      // A drag from here selects text; holding still picks the text object up.
      if (mouseMode_ == kModeText && !HasCapture()) CaptureMouse();
      if (mouseMode_ == kModeText && textEditor_->IsHoldArmed()) holdTimer_.StartOnce(400);
      LogTextEditor("text-open");
      UpdateObjectKeys();
      Refresh();
      return;
    }
    // A drag on no text pulls a band that becomes a new text box.
    if (onPage && mouseMode_ == kModeText && CheckPermission(TAVI_PERM_MODIFY) && !HasObjectAt(page, at)) {
      if (!HasCapture()) CaptureMouse();
      return;
    }
    EndTextEditing();
    if (modeToReturn_ != -2) {
      SetMouseMode(static_cast<unsigned>(modeToReturn_), true);
      return;
    }
    if (onPage && mouseMode_ == kModeText && objectTool_ && HasObjectAt(page, at)) ClickThrough(flags, p);
    return;
  }
  // The annotations take a press in their tools, and one on a note in the hand tool.
  if ((IsNoteToolMode(mouseMode_) || IsFieldToolMode(mouseMode_) || mouseMode_ == kModeHand) && AnnotButtonDown(p)) {
    SetCursorForMode(mouseMode_);
    return;
  }
  if (!HasCapture()) CaptureMouse();
  KVOPoint pt;
  switch (mouseMode_) {
    case kModeHand:
      // (A press on a link went to its hit window.)
      if (KVOAnnotItem* item = GetBoxItemAtPoint(pressDoc_, kModeHand, nullptr)) {
        // A box (not a crop box) is held inverted until the release, which runs it.
        const char* kind = nullptr;
        kvoAnnotGetInfo(item, &kind, nullptr, nullptr, nullptr);
        if (kind && strcmp(kind, KVO_ANNOT_CROP_BOX) != 0 && strcmp(kind, KVO_ANNOT_LINK) != 0) {
          boxRect_.SetPage(item);
          boxRect_.InvertArea(true);
          uiEventLog("box-pressed %d %s", kvoAnnotItemGetPage(item) + 1, kind);
        }
      }
      break;
    case kModeZoom:
      if (!ctrlDown_) zoomRect_.BeginCreate(pressDoc_.x, pressDoc_.y);
      break;
    case kModeArticle: ArticleButtonDown(pressDoc_); break;
    case kModeTableBox:
    case kModeInfoBox:
    case kModeImageBox:
    case kModeLink:
    case kModeSnapshot: BoxButtonDown(pressDoc_); break;
    case kModeObject:
    case kModeRotate:
      if (objectTool_ && ClientToPagePoint(p, page, &pt, false) >= 0)
        objectTool_->ButtonDown(page, pt, shift, mouseMode_ == kModeRotate, zoom_);
      break;
    case kModeCrop:
      if (cropTool_) {
        cropTool_->ButtonDown(KVOPoint{static_cast<float>(p.x), static_cast<float>(p.y)});
        Refresh();
      }
      break;
    case kModeChain:
      if (CheckPermission(TAVI_PERM_MODIFY) && toolView_) {
        if (!chainTool_) chainTool_ = std::make_unique<TaviSelect>(toolView_.get());
        chainTool_->OnLButtonDown((flags & kMkShift) ? 4 : 0, KVOPoint{static_cast<float>(p.x), static_cast<float>(p.y)});
        uiEventLog("chain n=%zu", chainTool_->HasChain() ? chainTool_->ChainBoxes(GetCurrentPage()).size() : 0);
        Refresh();
      }
      break;
    case kModePipette:
      if (PickColour(p) && RevertToObjectSetting() > 0) SetMouseMode(kModeObject, true);
      break;
    case kModePlace:
      if (placeTool_ && CheckPermission(TAVI_PERM_MODIFY)) {
        placeTool_->ButtonDown(KVOPoint{static_cast<float>(p.x), static_cast<float>(p.y)});
        Refresh(false);
      }
      break;
    case kModePen:
      if (drawTool_ && drawToolMode_ == kModePen) {
        // The next vertex, or the first one again: the polygon is closed and ends with the
        // release.
        if (ClientToPagePoint(p, drawTool_->GetPage(), &pt, true) >= 0 &&
            static_cast<PolygonTracker*>(drawTool_.get())->Click(pt))
          penClosed_ = true;
        break;
      }
      if (!CheckPermission(TAVI_PERM_MODIFY) || ClientToPagePoint(p, page, &pt, true) < 0) break;
      StartPen(page, pt);
      break;
    case kModePencil:
    case kModeRect:
    case kModeLine:
    case kModeEllipse:
      if (!CheckPermission(TAVI_PERM_MODIFY) || ClientToPagePoint(p, page, &pt, true) < 0) break;
      if (mouseMode_ == kModePencil) StartPencil(page, pt);
      else if (mouseMode_ == kModeRect) StartRectangle(page, pt);
      else if (mouseMode_ == kModeLine) StartLine(page, pt);
      else StartEllipse(page, pt);
      break;
    default: break;
  }
  // Drags of the object, crop and drawing tools scroll the view when held near its edge.
  bool dragging = (objectTool_ && objectTool_->GetOperation() != TaviSelectObj::kNone &&
                   (mouseMode_ == kModeObject || mouseMode_ == kModeRotate)) ||
                  (mouseMode_ == kModeCrop && cropTool_ && cropTool_->IsActive()) ||
                  (mouseMode_ == kModePlace && placeTool_ && placeTool_->IsActive()) || drawTool_ ||
                  (mouseMode_ == kModeText && textEditor_ && textEditor_->IsDraggingHandle());
  if (dragging) StartAutoScroll(false);
  SetCursorForMode(mouseMode_);
}

void CCorvanTaviView::OnMouseMove(int flags, const wxPoint& p) {
  // Messages for the position seen last (the toolkit repeats them) change nothing.
  if (p == lastMouse_) return;
  HandleMouseMove(flags, p);
  lastMouse_ = p;
}

void CCorvanTaviView::HandleMouseMove(int flags, const wxPoint& p) {
  bool shift = flags & kMkShift;
  lastMouse_ = p;
  if (!leftDown_ || !Doc()) {
    bool ctrl = flags & kMkControl;
    if (ctrlDown_ != ctrl) ctrlDown_ = ctrl;
    SetCursorForMode(mouseMode_);
    if (mouseMode_ == kModeHand) ShowLinkStatus(p);
    KVOPoint pt;
    if (drawTool_ && drawToolMode_ == kModePen && ClientToPagePoint(p, drawTool_->GetPage(), &pt, true) >= 0) {
      // The pen shows the next segment to the pointer.
      drawTool_->TrackTo(pt, shift);
      DrawToolFeedback();
    }
    previousClient_ = p;
    return;
  }
  if (p == previousClient_) return;
  if (AnnotMouseMove(flags, p)) {
    previousClient_ = p;
    return;
  }
  // Positions outside the window are ignored while the button is held (auto-scroll moves the
  // view then).
  if (!wxRect(GetClientSize()).Contains(p)) return;
  DragTo(p, shift);
  previousClient_ = p;
}

void CCorvanTaviView::DragTo(const wxPoint& p, bool shift) {
  KVOPoint pt;
  switch (mouseMode_) {
    case kModeHand: {
      if (CapturedHitWindow() || boxRect_.GetItem()) break;  // a pressed link or box holds the page still
      // The page follows the hand.
      wxPoint s = GetScrollPositionLogical();
      ScrollToDocPosition(s.x + previousClient_.x - p.x, s.y + previousClient_.y - p.y);
      break;
    }
    case kModeZoom:
      if (!ctrlDown_) {
        EdgeScrollDuringDrag(p, &zoomRect_);
        wxPoint now = ClientToDocPoint(p);
        zoomRect_.TrackTo(now.x, now.y);
      }
      break;
    case kModeObject:
    case kModeRotate:
      if (objectTool_ && objectTool_->GetOperation() != TaviSelectObj::kNone &&
          ClientToPagePoint(p, objectTool_->GetPage(), &pt, false) >= 0) {
        objectTool_->Drag(pt, shift);
        DrawToolFeedback();
        if (objectTool_->GetOperation() == TaviSelectObj::kRotate && frame_)
          frame_->ShowStatusText(objectTool_->GetRotationText());
      }
      break;
    case kModeCrop:
      if (cropTool_) cropTool_->Move(shift ? 4 : 0, KVOPoint{static_cast<float>(p.x), static_cast<float>(p.y)});
      break;
    case kModeText:
      holdTimer_.Stop();
      if (textEditor_) {
        KVORect band{};
        int bandPage = -1;
        int page = textEditor_->GetRubberBand(&band, &bandPage) ? bandPage
                   : textEditor_->HasTextBox()                    ? textEditor_->GetPage()
                                                                  : GetPageAtPoint(ClientToDocPoint(p));
        if (page >= 0 && ClientToPagePoint(p, page, &pt, false) >= 0) {
          textEditor_->OnMouseMove(page, pt);
          Refresh(false);
        }
      }
      break;
    case kModePlace:
      if (placeTool_) placeTool_->Move(shift ? 4 : 0, KVOPoint{static_cast<float>(p.x), static_cast<float>(p.y)});
      break;
    case kModeArticle: DragArticleRect(p); break;
    case kModeTableBox:
    case kModeInfoBox:
    case kModeImageBox:
    case kModeLink:
    case kModeSnapshot: DragBoxRect(ClientToDocPoint(p)); break;
    default:
      if (drawTool_ && ClientToPagePoint(p, drawTool_->GetPage(), &pt, true) >= 0) {
        drawTool_->TrackTo(pt, shift);
        DrawToolFeedback();
      }
      break;
  }
}

bool CCorvanTaviView::PickColour(const wxPoint& p) {
  IPPage* ip = GetCurrentIPPage();
  IPGState* state = getDefaultGState();
  KVOPoint pt;
  if (!ip || !state || ClientToPagePoint(p, currentPage_, &pt, true) < 0) return false;
  // The topmost object under the point, within 2 pixels at the current zoom.
  IPVis* v = ipPageHitTest(ip, pt.x, pt.y, 2.0f / (zoom_ > 0 ? zoom_ : 1.0f));
  kvoClearError();
  if (!v || v->locked || v->hidden) return false;
  bool filled, stroked;
  if (v->type == IP_VIS_TEXT) {
    (void)ipTLGalleyFromVis(ip, v);
    // Render modes 0 fill, 1 stroke, 2 both; 4 to 6 the same and clip.
    int mode = v->textRender;
    filled = mode == 0 || mode == 2 || mode == 4 || mode == 6;
    stroked = mode == 1 || mode == 2 || mode == 5 || mode == 6;
  } else {
    filled = v->paint == IP_PAINT_FILL || v->paint == IP_PAINT_FILL_STROKE;
    stroked = v->paint == IP_PAINT_STROKE || v->paint == IP_PAINT_FILL_STROKE;
  }
  IPColour none{};
  none.count = 1;
  state->stroke = stroked ? v->stroke : none;
  if (stroked) ipvGStateSetLineWidth(state, v->lineWidth);
  state->fill = filled ? v->fill : none;
  uiEventLog("pipette fill=%d stroke=%d", filled ? 1 : 0, stroked ? 1 : 0);
  if (!HasObjectSelection() || !CheckPermission(TAVI_PERM_MODIFY)) return true;
  // The selected objects take both sides as one step.
  IPSelect* select = ipDocGetSelect(Doc());
  int page = objectTool_->GetPage();
  if (ipSelectUndoBegin(select, getCorvanString(418).c_str()) != 0) {
    kvoClearError();
    return true;
  }
  int rc = filled ? ipSelectSetPaintColour(select, &state->fill, page, 1, 1) : ipSelectRemoveFill(select, page);
  if (rc == 0 || rc == KVO_ERR_NOT_AVAILABLE) {
    rc = stroked ? ipSelectSetPaintColour(select, &state->stroke, page, 2, 1) : ipSelectRemoveStroke(select, page);
    if (stroked && (rc == 0 || rc == KVO_ERR_NOT_AVAILABLE)) rc = ipSelectSetLineWidth(select, page, state->lineWidth);
  }
  ipSelectUndoEnd(select);
  kvoClearError();
  PageEdited("pipette", page);
  return true;
}

int CCorvanTaviView::RevertToObjectSetting() {
  if (revertToObject_ < 0) revertToObject_ = profileGetInt("Settings", "RevertToObject", 0);
  return revertToObject_;
}

void CCorvanTaviView::OnLButtonUp(int flags, const wxPoint& p) {
  bool shift = flags & kMkShift;
  holdTimer_.Stop();
  RevertToObjectSetting();
  StopAutoScroll();
  if (HasCapture()) ReleaseMouse();
  // A release without the press (the press went to a dialog that closed) is not a click.
  if (!leftDown_) return;
  leftDown_ = false;
  if (!Doc() || currentPage_ < 0) return;
  if (AnnotButtonUp(p)) return;
  wxPoint at = ClientToDocPoint(p);
  if (mouseMode_ == kModeHand && boxRect_.GetItem()) {
    // The pressed box runs when the button comes up over it.
    KVOAnnotItem* pressed = boxRect_.GetItem();
    boxRect_.InvertArea(false);
    int rc = GetBoxItemAtPoint(at, kModeHand, nullptr) == pressed ? boxRect_.Activate() : 31;
    boxRect_.Detach();
    boxRect_.Reset();
    ClearDragMarks();
    if (rc != 0 && rc != 31) uiEventLog("box-export-error code=%d", rc);
    kvoClearError();
    return;
  }
  // The release point ends the drag even when the toolkit merged the moves before it.
  if (mouseMode_ == kModeHand) {
    wxPoint s = GetScrollPositionLogical();
    if (p != previousClient_) ScrollToDocPosition(s.x + previousClient_.x - p.x, s.y + previousClient_.y - p.y);
  } else if (mouseMode_ == kModeZoom && !ctrlDown_ && zoomRect_.IsCreating()) {
    zoomRect_.TrackTo(at.x, at.y);
  }
  KVOPoint pt;
  int revert = -1;
  switch (mouseMode_) {
    case kModeZoom:
      Refresh();
      if (ctrlDown_) {
        zoomRect_.EraseDragRect();
        ZoomOut(&at);
      } else if (zoomRect_.IsComplete(false)) {
        // A band 40 pixels wide or high: the view zooms to it.
        zoomRect_.FinishOnPage(kModeZoom, currentPage_);
        kvoClearError();
        CorvanEdges band = zoomRect_.GetRect();
        band.Order();
        ZoomToDocRect(0, wxRect(wxPoint(band.left, band.top), wxPoint(band.right, band.bottom)));
        if (doc_) doc_->PushViewHistory();
        revert = kModeObject;
      } else {
        zoomRect_.EraseDragRect();
        ZoomIn(&at);
      }
      zoomRect_.Reset();
      break;
    case kModeText:
    case kModeTypewriter:
      if (mouseMode_ == kModeText && textEditor_) {
        KVORect band{};
        int page = -1;
        bool banded = textEditor_->GetRubberBand(&band, &page);
        if (!banded) page = textEditor_->HasTextBox() ? textEditor_->GetPage() : GetPageAtPoint(at);
        if (page >= 0 && ClientToPagePoint(p, page, &pt, false) >= 0 &&
            textEditor_->OnLButtonUp(shift ? TextEditor::kFlagShift : 0, page, pt)) {
          PageEdited("text-box", page);
          LogTextEditor("text-open");
          UpdateObjectKeys();
          break;
        }
        textEditor_->EndRubberBand();
      }
      if (!textEditor_ || !textEditor_->HasTextBox()) ClickTextBackground(p);
      break;
    case kModeArticle: ArticleButtonUp(at); break;
    case kModeTableBox:
    case kModeInfoBox:
    case kModeImageBox:
    case kModeLink:
    case kModeSnapshot: BoxButtonUp(at); break;
    case kModeObject:
    case kModeRotate: {
      if (!objectTool_ || objectTool_->GetOperation() == TaviSelectObj::kNone) break;
      overlay_.Reset();
      int page = objectTool_->GetPage();
      if (ClientToPagePoint(p, page, &pt, false) < 0) {
        objectTool_->Cancel();
        Refresh();
        break;
      }
      TaviSelectObj::Operation op = objectTool_->GetOperation();
      bool moved = false;
      bool edits = op == TaviSelectObj::kMove || op == TaviSelectObj::kRotate;
      if (edits && !CheckPermission(TAVI_PERM_MODIFY)) {
        objectTool_->Cancel();
      } else {
        // A move released on another page takes the selection there.
        int releasePage = GetPageAtPoint(at);
        KVOPoint onRelease;
        bool otherPage = op == TaviSelectObj::kMove && releasePage >= 0 && releasePage != page &&
                         ClientToPagePoint(p, releasePage, &onRelease, false) >= 0;
        int rc = otherPage ? objectTool_->ButtonUpOnPage(releasePage, onRelease, &moved)
                           : objectTool_->ButtonUp(pt, shift, &moved);
        if (otherPage && moved) page = releasePage;
        if (rc) {
          uiEventLog("object-tool-error code=%d", rc);
          kvoClearError();
        }
      }
      KVOPoint origin;
      int originPage = -1;
      if (moved)
        PageEdited(op == TaviSelectObj::kMove ? "moved" : op == TaviSelectObj::kResize ? "scaled" : "rotated", page);
      else if (op == TaviSelectObj::kRotate && objectTool_->GetRotationOrigin(&origin, &originPage))
        uiEventLog("rotation-origin page=%d at=%.1f,%.1f", originPage + 1, origin.x, origin.y);
      else LogSelection();
      if (op == TaviSelectObj::kRotate && moved) revert = kModeObject;
      Refresh();
      break;
    }
    case kModeCrop:
      if (cropTool_) {
        cropTool_->Move(shift ? 4 : 0, KVOPoint{static_cast<float>(p.x), static_cast<float>(p.y)});
        cropTool_->ButtonUp();
        LogCropBox();
        Refresh();
      }
      break;
    case kModePlace:
      if (placeTool_) {
        placeTool_->Move(shift ? 4 : 0, KVOPoint{static_cast<float>(p.x), static_cast<float>(p.y)});
        bool placing = placeTool_->IsActive();
        int placedPage = placeTool_->GetPage();
        int rc = placeTool_->ButtonUp();
        if (placing && (rc == 0 || rc == 70)) PageEdited("placed", placedPage);
        else if (placing) uiEventLog("place-failed code=%d", rc);
        Refresh();
      }
      break;
    case kModePen:
      // The pen goes on until its polygon is closed (or a double click ends it open).
      if (penClosed_ && drawTool_ && drawToolMode_ == kModePen) {
        penClosed_ = false;
        if (FinishDrawTool()) revert = kModeObject;
      }
      break;
    default:
      if (drawTool_) {
        if (ClientToPagePoint(p, drawTool_->GetPage(), &pt, true) >= 0) drawTool_->TrackTo(pt, shift);
        if (FinishDrawTool()) revert = kModeObject;
      }
      break;
  }
  // After a shape, a rotation or a zoom band the view returns to object selection when the
  // setting asks for it.
  if (modeReturn_) {
    // The release after a click-through goes back to the text mode.
    modeReturn_ = false;
    SetMouseMode(static_cast<unsigned>(modeToReturn_), true);
  } else if (revert >= 0 && revertToObject_ > 0 && mouseMode_ != revert) {
    SetMouseMode(static_cast<unsigned>(revert), true);
  } else {
    SetCursorForMode(mouseMode_);
  }
  ShowModeStatusText();
}

void CCorvanTaviView::StartDrawTool(std::unique_ptr<TaviMouseTracker> tool, int mode, int page, const KVOPoint& point) {
  drawTool_ = std::move(tool);
  drawToolMode_ = mode;
  penClosed_ = false;
  drawTool_->Begin(page, point);
}

void CCorvanTaviView::StartRectangle(int page, const KVOPoint& point) {
  StartDrawTool(std::make_unique<RectTracker>(), kModeRect, page, point);
}
void CCorvanTaviView::StartLine(int page, const KVOPoint& point) {
  StartDrawTool(std::make_unique<LineTracker>(), kModeLine, page, point);
}
void CCorvanTaviView::StartPen(int page, const KVOPoint& point) {
  StartDrawTool(std::make_unique<PolygonTracker>(), kModePen, page, point);
}
void CCorvanTaviView::StartPencil(int page, const KVOPoint& point) {
  StartDrawTool(std::make_unique<FreehandTracker>(), kModePencil, page, point);
}
void CCorvanTaviView::StartEllipse(int page, const KVOPoint& point) {
  StartDrawTool(std::make_unique<EllipseTracker>(), kModeEllipse, page, point);
}

namespace {

// New shapes take the frame's drawing state (colours and line width).
IPGState drawingStyle() {
  IPGState style;
  ipvGStateReset(&style);
  if (const IPGState* state = getDefaultGState()) style = *state;
  return style;
}

}  // namespace

template <class Tool>
bool CCorvanTaviView::FinishShape(int mode) {
  IPGState style = drawingStyle();
  auto* tool = drawToolMode_ == mode ? static_cast<Tool*>(drawTool_.get()) : nullptr;
  return tool && EndDrawTool(tool->End(Doc(), &style));
}

// The rectangle tool has no redaction form: a redaction rectangle is drawn as a rectangle.
bool CCorvanTaviView::FinishRectangle(bool) { return FinishShape<RectTracker>(kModeRect); }
bool CCorvanTaviView::FinishLine() { return FinishShape<LineTracker>(kModeLine); }
bool CCorvanTaviView::FinishPencil() { return FinishShape<FreehandTracker>(kModePencil); }
bool CCorvanTaviView::FinishEllipse() { return FinishShape<EllipseTracker>(kModeEllipse); }

bool CCorvanTaviView::FinishDrawTool() {
  if (!drawTool_) return false;
  overlay_.Reset();
  switch (drawToolMode_) {
    case kModePencil: return FinishPencil();
    case kModeRect: return FinishRectangle(false);
    case kModeLine: return FinishLine();
    case kModeEllipse: return FinishEllipse();
    case kModePen: {
      IPGState style = drawingStyle();
      return EndDrawTool(static_cast<PolygonTracker*>(drawTool_.get())->Finish(Doc(), &style));
    }
    default:
      drawTool_.reset();
      drawToolMode_ = -1;
      return false;
  }
}

bool CCorvanTaviView::EndDrawTool(const TaviShapeResult& r) {
  int page = drawTool_->GetPage();
  const char* name = shapeName(drawToolMode_);
  drawTool_.reset();
  drawToolMode_ = -1;
  penClosed_ = false;
  if (!r.object) {
    kvoClearError();
    Refresh();
    return false;
  }
  char what[40];
  snprintf(what, sizeof what, "shape %s", name);
  PageEdited(what, page);
  return true;
}

void CCorvanTaviView::OnLButtonDblClk(int flags, const wxPoint& p) {
  if (!GetCurrentIPPage()) return;
  // In the text mode a double click selects the word, a second one soon after the paragraph.
  if (mouseMode_ == kModeText && textEditor_ && Doc() && CheckPermission(TAVI_PERM_MODIFY)) {
    int page = GetPageAtPoint(ClientToDocPoint(p));
    KVOPoint at;
    if (page >= 0 && ClientToPagePoint(p, page, &at, false) >= 0 &&
        textEditor_->OnLButtonDblClk((flags & kMkShift) ? TextEditor::kFlagShift : 0, page, at)) {
      LogTextEditor("text-select");
      UpdateObjectKeys();
      Refresh();
      return;
    }
  }
  // Elsewhere in a text a double click is a press again (the caret goes there).
  if (mouseMode_ == kModeText || mouseMode_ == kModeTypewriter || IsTextEditMode()) {
    HandleButtonDown(flags, p);
    return;
  }
  if ((mouseMode_ == kModeHand || IsNoteToolMode(mouseMode_) || IsFieldToolMode(mouseMode_)) &&
      annotMaster_->OnLButtonDblClk(KVOPoint{static_cast<float>(p.x), static_cast<float>(p.y)})) {
    Refresh(false);
    return;
  }
  KVOPoint client{static_cast<float>(p.x), static_cast<float>(p.y)};
  switch (mouseMode_) {
    case kModeCrop:
      // A double click on the crop box edits its margins.
      if (cropTool_) {
        cropTool_->DoubleClick(client);
        Refresh();
      }
      break;
    case kModePen:
      // A double click ends the pen's polygon open.
      if (drawTool_ && drawToolMode_ == kModePen) {
        FinishPenShape();
        if (RevertToObjectSetting() > 0) SetMouseMode(kModeObject, true);
      }
      break;
    case kModeTableBox:
    case kModeInfoBox:
    case kModeImageBox:
    case kModeLink:
    case kModeSnapshot:
    case kModeChain: BoxDoubleClick(ClientToDocPoint(p)); break;
    case kModeArticle: {
      // A double click on the attached bead edits its thread's properties.
      IPDict* bead = GetBeadAtPoint(ClientToDocPoint(p), nullptr);
      if (bead && bead == articleRect_.GetBead()) EditArticleProperties();
      break;
    }
    case kModeObject:
      // A double click on text edits the text there.
      if (objectTool_ && objectTool_->DoubleClick(client) == 1 && CheckPermission(TAVI_PERM_MODIFY)) {
        SetMouseMode(kModeText, true);
        HandleButtonDown(flags, p);
      }
      break;
    default: break;
  }
}

int CCorvanTaviView::autoScrollStarted_[2] = {0, 0};

void CCorvanTaviView::StartAutoScroll(bool capture) {
  // Horizontal, then vertical; a timer that runs already is left as it is.
  for (int i : {1, 0}) {
    if (autoScrollStarted_[i]) continue;
    autoScrollTicks_[i] = 0;
    if (capture && !HasCapture()) CaptureMouse();
    autoScrollTimer_[i].Start(50);
    autoScrollStarted_[i]++;
  }
}

void CCorvanTaviView::StopAutoScroll() {
  for (int i : {1, 0}) {
    if (autoScrollStarted_[i] < 1) continue;
    autoScrollTimer_[i].Stop();
    if (HasCapture()) ReleaseMouse();
    autoScrollStarted_[i]--;
  }
}

void CCorvanTaviView::OnPageBoxTimer(wxTimerEvent&) {
  if (Doc() && currentPage_ >= 0) UpdatePageNumberBox(currentPage_, nullptr, true);
}

void CCorvanTaviView::OnAutoScrollTimer(wxTimerEvent& event) {
  int i = event.GetId() == kAutoScrollVertical ? 0 : 1;
  AutoScrollStep(i, ++autoScrollTicks_[i], ScreenToClient(wxGetMousePosition()), wxGetKeyState(WXK_SHIFT));
}

bool CCorvanTaviView::AutoScrollStep(int axis, int tick, const wxPoint& cursor, bool shift) {
  if (!leftDown_ || !Doc()) return false;
  wxSize size = GetClientSize();
  int lines = axis == 0 ? autoScrollLines(cursor.y, 0, size.GetHeight(), tick)
                        : autoScrollLines(cursor.x, 0, size.GetWidth(), tick);
  if (!lines) return false;
  wxPoint before = GetScrollPositionLogical();
  if (axis == 0) {
    ScrollByKind(lines < 0 ? 0 : 1, 1);
  } else {
    int line = std::max(1, size.GetWidth() / 10);  // a tenth of the horizontal page size
    ScrollToDocPosition(before.x + lines * line, before.y);
    Refresh();
  }
  wxPoint after = GetScrollPositionLogical();
  if (after == before) return false;  // at the end already
  uiEventLog("auto-scroll axis=%s dir=%d", axis == 0 ? "v" : "h", lines);
  // The tool follows the pointer held at the window's edge.
  wxPoint inside(std::clamp(cursor.x, 0, std::max(0, size.GetWidth() - 1)),
                 std::clamp(cursor.y, 0, std::max(0, size.GetHeight() - 1)));
  if (mouseMode_ == kModeText && textEditor_ && textEditor_->IsDraggingHandle()) {
    // A text box's dragged handle goes to the window's edge the view scrolls past.
    textEditor_->TrackHandleToEdge(axis == 0 ? (lines < 0 ? 2 : 3) : (lines < 0 ? 0 : 1));
    Refresh(false);
  } else {
    DragTo(inside, shift);
  }
  previousClient_ = inside;
  return true;
}

void CCorvanTaviView::OnCaptureLost(wxMouseCaptureLostEvent&) {
  StopAutoScroll();
  if (placeTool_ && placeTool_->IsActive()) placeTool_->Cancel();
  zoomRect_.EraseDragRect();
  zoomRect_.Reset();
  leftDown_ = false;
  if (CCorvanHitWnd* link = CapturedHitWindow()) link->ClearPress();
  capturedHitPage_ = -1;
  if (objectTool_) objectTool_->Cancel();
  drawTool_.reset();
  drawToolMode_ = -1;
  Refresh();
}

namespace {
// The digit of a keypad key, with Num Lock on or off; -1 for other keys.
int keypadDigit(int key) {
  if (key >= WXK_NUMPAD0 && key <= WXK_NUMPAD9) return key - WXK_NUMPAD0;
  switch (key) {
    case WXK_NUMPAD_INSERT: return 0;
    case WXK_NUMPAD_END: return 1;
    case WXK_NUMPAD_DOWN: return 2;
    case WXK_NUMPAD_PAGEDOWN: return 3;
    case WXK_NUMPAD_LEFT: return 4;
    case WXK_NUMPAD_BEGIN: return 5;
    case WXK_NUMPAD_RIGHT: return 6;
    case WXK_NUMPAD_HOME: return 7;
    case WXK_NUMPAD_UP: return 8;
    case WXK_NUMPAD_PAGEUP: return 9;
    default: return -1;
  }
}

// Shift, Ctrl, Alt and the lock keys: they neither add to an Alt code nor end it.
bool isModifierKey(int key) {
  return key == WXK_ALT || key == WXK_SHIFT || key == WXK_CONTROL || key == WXK_RAW_CONTROL || key == WXK_NUMLOCK ||
         key == WXK_CAPITAL || key == WXK_SCROLL || key == WXK_WINDOWS_LEFT || key == WXK_WINDOWS_RIGHT;
}
}  // namespace

void CCorvanTaviView::OnKeyDown(wxKeyEvent& event) {
  int key = event.GetKeyCode();
  if (key == WXK_CONTROL) {
    OnKeyChange(event);
    return;
  }
  // Keypad digits with Alt build a character code; any other key but Alt itself ends one.
  bool digit = keypadDigit(key) >= 0;
  if (!(digit && event.AltDown()) && !isModifierKey(key)) altCode_ = 0;
  if (digit && event.AltDown()) return;
  escapeTaken_ = false;
  escapePressed_ = key == WXK_ESCAPE;
  if (HasActiveTextBox() && !event.ControlDown() && !event.AltDown() && TextEditorKey(key, event.ShiftDown())) {
    escapeTaken_ = key == WXK_ESCAPE;
    return;
  }
  if ((key == WXK_DELETE || key == WXK_BACK || key == WXK_NUMPAD_DELETE) && annotMaster_->HasSelection() &&
      (mouseMode_ == kModeHand || IsNoteToolMode(mouseMode_) || IsFieldToolMode(mouseMode_))) {
    if (CheckPermission(TAVI_PERM_MODIFY)) annotMaster_->OnDeleteKey(mouseMode_);
    Refresh();
    return;
  }
  if ((mouseMode_ == kModeObject || mouseMode_ == kModeRotate) && (key == WXK_DELETE || key == WXK_BACK) &&
      HasObjectSelection()) {
    if (CheckPermission(TAVI_PERM_MODIFY)) DeleteSelection();
    return;
  }
  bool arrow = key == WXK_LEFT || key == WXK_RIGHT || key == WXK_UP || key == WXK_DOWN;
  if (arrow && annotMaster_->HasSelection() && (mouseMode_ == kModeHand || IsNoteToolMode(mouseMode_)) &&
      (event.GetModifiers() & ~wxMOD_SHIFT) == 0) {
    // The selected note moves one unit (ten with Shift) a press.
    static const int kVirtualKey[] = {0x25, 0x26, 0x27, 0x28};
    int index = key == WXK_LEFT ? 0 : key == WXK_UP ? 1 : key == WXK_RIGHT ? 2 : 3;
    if (CheckPermission(TAVI_PERM_MODIFY)) annotMaster_->OnArrowKey(kVirtualKey[index], event.ShiftDown());
    Refresh(false);
    return;
  }
  if (arrow && HasObjectSelection() && (event.GetModifiers() & ~wxMOD_SHIFT) == 0) {
    // A nudge: one unit (ten with Shift) per press or repeat; another arrow waits until the
    // first is released. The frame shows where the objects go.
    if (!CheckPermission(TAVI_PERM_MODIFY) || (nudgeKey_ && nudgeKey_ != key)) return;
    float step = event.ShiftDown() ? 10.0f : 1.0f;
    nudgeKey_ = key;
    nudge_.x += key == WXK_LEFT ? -step : key == WXK_RIGHT ? step : 0;
    nudge_.y += key == WXK_DOWN ? -step : key == WXK_UP ? step : 0;
    KVORect box;
    int page = -1;
    if (objectTool_->GetSelectionBBox(&box, &page)) {
      KVOPoint corners[4];
      rectCorners(KVORect{box.top + nudge_.y, box.left + nudge_.x, box.bottom + nudge_.y, box.right + nudge_.x},
                  corners);
      wxClientDC dc(this);
      wxDCOverlay overlayDc(overlay_, &dc);
      overlayDc.Clear();
      dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
      dc.SetBrush(*wxTRANSPARENT_BRUSH);
      wxPoint c[4];
      for (int i = 0; i < 4; i++) c[i] = PagePointToClient(page, corners[i]);
      dc.DrawPolygon(4, c);
    }
    return;
  }
  if (mouseMode_ == kModeArticle && (key == WXK_DELETE || key == WXK_NUMPAD_DELETE) && articleRect_.IsValid()) {
    DeleteArticleBead();
    return;
  }
  if (mouseMode_ == kModeChain && chainTool_ && (key == WXK_DELETE || key == WXK_NUMPAD_DELETE)) {
    // Delete drops the chain (the boxes stay linked).
    chainTool_->OnKeyDown(TaviSelect::kDelete);
    uiEventLog("chain n=0");
    Refresh();
    return;
  }
  if (mouseMode_ == kModeCrop && cropTool_) {
    // Shift and the arrows act as they go down (a held arrow repeats its nudge); Return,
    // Escape, Delete and Backspace as they come up.
    int k = cropKey(key);
    if (k == CropBoxTracker::kShift || ((k >= CropBoxTracker::kLeft && k <= CropBoxTracker::kDown) && cropTool_->HasBox())) {
      cropTool_->KeyDown(k);
      if (k != CropBoxTracker::kShift) return;
    } else if (k) {
      cropKeyDown_ = k;
      return;
    }
  }
  // Keys of the table in force that the toolkit does not take (letters, arrows, Enter, ...),
  // unless a text is being typed.
  if (frame_ && !HasActiveTextBox() && !event.MetaDown()) {
    int mods = event.GetModifiers() & (wxMOD_CONTROL | wxMOD_SHIFT | wxMOD_ALT);
    if (int command = frame_->ViewKeyCommand(mods, key)) {
      if (frame_->IsCommandEnabled(command)) frame_->ExecuteCommand(command, 0);
      return;
    }
  }
  event.Skip();
}

void CCorvanTaviView::OnSysKeyUp(int key) {
  int digit = keypadDigit(key);
  altCode_ = digit >= 0 ? altCodeAddDigit(altCode_, digit) : 0;
}

bool CCorvanTaviView::OnUniChar(uint32_t code) {
  altCode_ = 0;
  if (!IsTextEditMode() || !HasActiveTextBox()) return false;
  InsertChar(code);
  return true;
}

bool CCorvanTaviView::TextEditorKey(int key, bool shift) {
  int k = 0;
  switch (key) {
    case WXK_BACK: k = TextEditor::kBackspace; break;
    case WXK_DELETE: case WXK_NUMPAD_DELETE: k = TextEditor::kDelete; break;
    case WXK_LEFT: case WXK_NUMPAD_LEFT: k = TextEditor::kLeft; break;
    case WXK_RIGHT: case WXK_NUMPAD_RIGHT: k = TextEditor::kRight; break;
    case WXK_HOME: case WXK_NUMPAD_HOME: k = TextEditor::kHome; break;
    case WXK_END: case WXK_NUMPAD_END: k = TextEditor::kEnd; break;
    case WXK_UP: case WXK_NUMPAD_UP: k = TextEditor::kUp; break;
    case WXK_DOWN: case WXK_NUMPAD_DOWN: k = TextEditor::kDown; break;
    case WXK_ESCAPE: k = TextEditor::kEscape; break;
    default: return false;
  }
  // Shift held with the key (as the key event says: the keyboard's state when the event is
  // handled may already be another): the move extends the selection from the anchor.
  if (shift) textEditor_->OnKeyDown(TextEditor::kShift);
  bool edits = k == TextEditor::kBackspace || k == TextEditor::kDelete;
  if (edits && !CheckPermission(TAVI_PERM_MODIFY)) return true;
  int page = textEditor_->GetPage();
  int changes = ipSelectUndoCount(ipDocGetSelect(Doc()));
  const int taken = textEditor_->OnKeyDown(k);
  if (shift) textEditor_->OnKeyUp(TextEditor::kShift);
  if (!taken) return false;
  if (!textEditor_->GetLastProblem().empty()) uiEventLog("text-error %s", textEditor_->GetLastProblem().c_str());
  if (k == TextEditor::kEscape) {
    UpdateObjectKeys();
    Refresh();
    return true;
  }
  if (ipSelectUndoCount(ipDocGetSelect(Doc())) != changes) PageEdited("text-deleted", page);
  LogTextEditor("text-caret");
  Refresh();
  return true;
}

void CCorvanTaviView::OnChar(wxKeyEvent& event) {
  wxChar code = event.GetUnicodeKey();
  // Characters with Ctrl or Alt are commands and menu keys, not text; a plain Tab is a tab in
  // the text (to the paragraph's next stop) while a text is edited.
  const bool tab = code == WXK_TAB && !event.ShiftDown();
  if (!HasActiveTextBox() || code == WXK_NONE || (code < 32 && !tab) || code == 127 || event.ControlDown() ||
      event.AltDown() || event.MetaDown()) {
    event.Skip();
    return;
  }
  InsertChar(static_cast<uint32_t>(code));
}

wxRect CCorvanTaviView::CaretClientRect() {
  KVOPoint b, t;
  if (!HasActiveTextBox() || !textEditor_->GetCaret(&b, &t)) return wxRect();
  int page = textEditor_->GetPage();
  wxPoint p = PagePointToClient(page, b), q = PagePointToClient(page, t);
  return wxRect(p, q).Inflate(2);
}

void CCorvanTaviView::BlinkCaret() {
  if (caretBlinks_ < 0) caretBlinks_ = profileGetInt("Settings", "CaretBlink", 1) != 0;
  bool editing = IsTextEditMode() && HasActiveTextBox();
  int step = caretBlinkStep(editing, caretBlinks_ > 0, wxGetLocalTimeMillis().GetValue(), &caretBlinkTime_);
  if (step < 0) {
    if (textEditor_) textEditor_->HideCaret();
    caretTimer_.Stop();
    return;
  }
  if (editing && caretBlinks_ > 0 && !caretTimer_.IsRunning()) caretTimer_.Start(250);
  if (step == 0) return;
  wxRect area = CaretClientRect();
  if (textEditor_->IsCaretShown()) {
    textEditor_->HideCaret();
  } else {
    textEditor_->ShowCaret();
    area = CaretClientRect();
  }
  if (!area.IsEmpty()) RefreshRect(area, false);
}

void CCorvanTaviView::OnCaretTimer(wxTimerEvent&) { wxWakeUpIdle(); }

void CCorvanTaviView::OnHoldTimer(wxTimerEvent&) {
  int flags = 0, page = -1;
  KVOPoint at{};
  if (mouseMode_ != kModeText || !textEditor_ || !leftDown_ || !textEditor_->OnHoldTimer(&flags, &page, &at)) return;
  // The held press goes to the object tool, which picks up the text object under it; the
  // release returns to text editing.
  uiEventLog("text-hold");
  ClickThrough((flags & TextEditor::kFlagShift) ? kMkShift : 0, PagePointToClient(page, at));
}

void CCorvanTaviView::OnTypingTimer(wxTimerEvent&) {
  if (!textEditor_ || !textEditor_->IsTypingRunPending()) return;
  textEditor_->CheckTypingRun();
  Refresh();
}

bool CCorvanTaviView::HasObjectAt(int page, const KVOPoint& at) {
  IPPage* p = Doc() ? ipDocGetPage(Doc(), page) : nullptr;
  if (!p) {
    kvoClearError();
    return false;
  }
  float tolerance = zoom_ > 0 ? 3 / zoom_ : 3;
  bool hit = ipPageHitTest(p, at.x, at.y, tolerance) || ipPageFindImageAt(p, at.x, at.y);
  ipPageRelease(p);
  return hit;
}

void CCorvanTaviView::OnKeyUp(wxKeyEvent& event) {
  int key = event.GetKeyCode();
  if (event.AltDown() && !isModifierKey(key)) {
    OnSysKeyUp(key);
    return;
  }
  if (key == WXK_ALT) {
    // Releasing Alt ends the code: a character is typed into the open text.
    int code = altCode_;
    altCode_ = 0;
    if (code != 0) {
      uiEventLog("alt-code %d", code);
      if (altCodeIsCharacter(code)) OnUniChar(static_cast<uint32_t>(code));
      return;
    }
  }
  if (key == WXK_BACK && mouseMode_ == kModeArticle && articleRect_.IsValid()) {
    DeleteArticleBead();
    return;
  }
  if (key == WXK_ESCAPE && !HasActiveTextBox() && mouseMode_ != kModeCrop) {
    // Escape leaves the tool: a continued article thread ends (the tool stays), the pen's
    // shape ends, otherwise the default tool is chosen. The Escape that closed a text is not
    // one, nor one whose press the view did not see (it closed a dialog).
    const bool pressedHere = escapePressed_;
    escapePressed_ = false;
    if (escapeTaken_ || !pressedHere) {
      escapeTaken_ = false;
    } else if (EndThreadMode()) {
      Refresh();
    } else if (mouseMode_ == kModePen && drawTool_) {
      FinishPenShape();
    } else if (frame_) {
      CorvanPreferences* prefs = getCorvanPreferences();
      frame_->SelectMouseMode(defaultToolMode(prefs ? prefs->defaultTool : 0));
    }
    ShowModeStatusText();
    return;
  }
  if (mouseMode_ == kModeCrop && cropTool_) {
    int k = cropKey(event.GetKeyCode());
    bool arrow = k >= CropBoxTracker::kLeft && k <= CropBoxTracker::kDown;
    // Only a key whose press the view saw: the Return that closes a dialog is not one.
    if (k && (k == CropBoxTracker::kShift || arrow || k == cropKeyDown_)) {
      cropKeyDown_ = 0;
      cropTool_->KeyUp(k);
      if (arrow) LogCropBox();
      Refresh();
      if (k != CropBoxTracker::kShift) return;
    }
  }
  if (nudgeKey_ && event.GetKeyCode() == nudgeKey_) {
    // The nudge is committed: the objects move by its offset as one step.
    KVOPoint d = nudge_;
    nudgeKey_ = 0;
    nudge_ = KVOPoint{};
    overlay_.Reset();
    if (HasObjectSelection() && (d.x != 0 || d.y != 0)) {
      int page = objectTool_->GetPage();
      if (ipSelectMove(ipDocGetSelect(Doc()), d.x, d.y, page) == 0) {
        PageEdited("moved", page);
      } else {
        uiEventLog("object-tool-error code=%d", kvoErrorCode());
        kvoClearError();
      }
    }
    Refresh();
    return;
  }
  OnKeyChange(event);
}

void CCorvanTaviView::OnKeyChange(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_CONTROL) {
    ctrlDown_ = event.GetEventType() == wxEVT_KEY_DOWN;
    SetCursorForMode(mouseMode_);
  }
  event.Skip();
}

void CCorvanTaviView::HandleDroppedFiles(const std::vector<std::string>& names) {
  size_t pictures = 0;
  for (const std::string& n : names) pictures += IsPictureName(n.c_str()) ? 1 : 0;
  uiEventLog("dropped count=%zu pictures=%zu", names.size(), pictures);
  if (names.empty()) return;
  if (IsMostlyPictures(names)) {
    if (!doc_->GetKvoDoc()) AddPicturesAsNewDocument(names);
    // Pictures placed on the open page wait for the image insertion of the view.
    return;
  }
  if (IsTranslationFile(names)) {
    frame_->importDroppedXliff(names[0].c_str());
    return;
  }
  if (names.size() < 2) {
    const std::string& n = names[0];
    if (n.size() >= 4 && n[n.size() - 4] == '.' && strcasecmp(n.c_str() + n.size() - 3, "rbz") == 0) {
      if (doc_->OnOpenDocument(n.c_str())) InvalidateAll();
      return;
    }
    if (!IsDroppedPdfName(n, getTemplateExtension())) return;  // any other single name is ignored
    if (doc_->GetKvoDoc()) {
      DropFileDialog dialog(frame_);
      dialog.SetDroppedFile(this, this, n, dropChoice_);
      dialog.Run();
      return;
    }
    doc_->OnOpenDocument(n.c_str());
    frame_->UpdateFrameTitle();
    frame_->RunPostedCommands();
    Refresh();
    return;
  }
  DropFileMultiDialog dialog(frame_);
  dialog.SetDrop(this, this, static_cast<int>(names.size()), names);
  dialog.Run();
}

void CCorvanTaviView::AddPicturesAsNewDocument(const std::vector<std::string>& pictures) {
  // One 594 x 828 point page per picture; shown at actual size, then fitted.
  if (!doc_->NewPictureDocument(pictures)) return;
  frame_->PostCommand(3394, 0);
  frame_->PostCommand(3395, 0);
  frame_->UpdateFrameTitle();
  frame_->RunPostedCommands();
}

void CCorvanTaviView::CompareWithFile(const std::string& path) {
  // The open document beside the file, side by side.
  if (path.empty() || path.size() > 511) {
    KVO_SET_ERROR(KVO_ERR_BAD_FILENAME, "Compare with '%s'", path.c_str());
    AlertLastError();
    return;
  }
  frame_->ShowComparison(true, path.c_str(), nullptr, nullptr);
}

bool CCorvanTaviView::OnDropFiles(const std::vector<std::string>& names) {
  // Names longer than the design's 260 characters are not taken.
  std::vector<std::string> taken;
  for (const std::string& n : names)
    if (!n.empty() && n.size() <= 260) taken.push_back(n);
  if (taken.empty()) return false;
  HandleDroppedFiles(taken);
  return true;
}

bool CCorvanTaviView::StartPlacement(const std::string& path, int sourcePage) {
  if (!Doc() || path.empty() || !toolView_) return false;
  if (placeTool_) placeTool_->Cancel();
  placeTool_ = std::make_unique<PlacementTracker>(toolView_.get(), path, sourcePage);
  uiEventLog("place-file %s", path.c_str());
  if (mouseMode_ != kModePlace) SetMouseMode(kModePlace, true);
  Refresh(false);
  return true;
}

void CCorvanTaviView::InvalidateCompanion() {
  if (wxScrolledCanvas* other = FindComparisonView()) other->Refresh(true);
}

void CCorvanTaviView::ShowFindFontForSelection() {
  CMainFrame* frame = GetMainFrame();
  FindRepFontDlg* dialog = frame ? frame->GetFindFontDialog(true) : nullptr;
  if (!dialog) return;
  std::string name;
  IPTLSelection* selection = textEditor_ ? textEditor_->GetSelection() : nullptr;
  float size = 0;
  if (IPFont* font = selection ? ipTLSelectGetCommonFont(selection, &size) : nullptr) {
    char display[128] = {0};
    ipFontGetDisplayName(font, display, sizeof display);
    name = display;
  }
  kvoClearError();
  dialog->Show(name);
}
