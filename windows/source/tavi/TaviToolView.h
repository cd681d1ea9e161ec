// What the view's mouse tools need of the view that shows the pages: point conversions
// between client pixels and page points (the page's unrotated user space), the page under a
// point, the current page, auto-scroll, the XOR feedback layer, repaint requests and the few
// frame services the tools call (the crop dialog, the accelerator table, messages, the
// first-use tip). The feedback layer is kept here: every XOR drawing toggles a shape in a
// list (drawing the same shape twice removes it, as on a screen), and the view paints the
// list over its cached page picture after each change. TaviHeadlessView is the view without
// a window: pages stacked top to bottom at 72 dpi (one client pixel per point) in their
// displayed orientation, used by the tests and by `ipdtool tools`. GUI-free.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "global/kvoGeom.h"

struct IPDoc;
struct IPPage;
struct IPVis;
struct IPFont;
struct IPTLSelection;
class TextToolBar;

// One XOR shape of the feedback layer, client pixels: a polygon (closed) or polyline, or an
// ellipse in the box of points 0 and 1.
struct TaviXorShape {
  enum Kind { kPolyline = 0, kPolygon = 1, kEllipse = 2 };
  int kind = kPolygon;
  uint32_t rgb = 0;  // 0xRRGGBB
  bool filled = false;  // a polygon filled with the colour (else its outline)
  enum Style { kSolid = 0, kDotted = 1, kHatched = 2 };
  int style = kSolid;  // a dotted outline, or a fill of back-diagonal hatching
  std::vector<KVOPoint> points;
  bool operator==(const TaviXorShape& o) const;
};

// A label over an object (an image's name, a field's tab number): white text on RGB(200, 0,
// 0) in "Arial" of the height, centred on the object's client rectangle {top, left, bottom,
// right} (top < bottom), its top a fifth of the rectangle's height down.
struct TaviLabel {
  KVORect client;
  std::string text;
  int height = 16;
};

class TaviToolView {
 public:
  virtual ~TaviToolView() = default;

  virtual IPDoc* GetDocument() = 0;
  // The 0-based page the view shows as current (-1 without a document).
  virtual int GetCurrentPage() = 0;
  // The page under a client point (the nearest one between pages), -1 without pages.
  virtual int PageAtPoint(const KVOPoint& client) = 0;
  // A client point as a page point on the page (unrotated page space); false without it.
  virtual bool ClientToPage(int page, const KVOPoint& client, KVOPoint* out) = 0;
  // A page point of the page in client pixels.
  virtual KVOPoint PageToClient(int page, const KVOPoint& point) = 0;
  // The window's client rectangle {top, left, bottom, right} (pixels grow down), for
  // auto-scroll.
  virtual KVORect VisibleClientRect() = 0;
  // Client pixels per point.
  virtual float GetZoom() = 0;
  // The pages the window shows (the current one without a window).
  virtual std::vector<int> ShownPages() { return std::vector<int>{GetCurrentPage()}; }
  // The point put on an edge of the window's client rectangle, inset pixels inside it (0 left,
  // 1 right, 2 top, 3 bottom), its other coordinate kept; false for another edge.
  bool PointToEdge(int edge, float inset, KVOPoint* point);
  // Reads the page's objects for editing and keeps the page loaded while the view shows it;
  // 0 or the engine's error.
  virtual int AnalysePage(int page) = 0;

  // Places the content of a file on the page as new objects after its last one: an image
  // file (JPEG, PNG, TIFF, BMP) as an image, a PDF's page sourcePage (0-based) as its content;
  // fitted, proportions kept, into the target (page space), or into the crop box without one.
  // No undo step (the caller records it). 0 or the engine's error.
  virtual int PlaceFile(const char* path, int sourcePage, int page, const KVORect* target);
  // New objects were added to the page after `after`: the view brings the page up to date.
  virtual void AfterPaste(int page, IPVis* after) { (void)page, (void)after; }
  // The colour of the object selection's box (0xRRGGBB).
  virtual uint32_t SelectRectColour() { return 0x50C8DC; }

  virtual void StartAutoScroll() {}
  virtual void StopAutoScroll() {}
  // The page area (page space) is to be painted again.
  virtual void Invalidate(int page, const KVORect& area) = 0;
  virtual void MarkModified() = 0;
  // Opens the crop-margins dialog for the page, preset with the box (page space) when one is
  // given, then puts the view in the hand tool.
  virtual void CropToBox(int page, const KVORect* box) = 0;
  // The frame's accelerator table (999 none, 1003 the box tools' arrows and Return).
  virtual void SetAcceleratorMode(int table) = 0;
  // The first-use tip of the crop tool (once, unless the user turned it off).
  virtual void ShowCropTip() {}
  // A text box that overflowed already when its editing began: the notice that says so,
  // beside its overset mark (client pixels). The editor decides when (once per box).
  virtual void ShowOversetNotice(const KVOPoint& client) { (void)client; }
  virtual void ShowMessage(const std::string& text) = 0;
  // The text in the main frame's status bar (a drag's position or size).
  virtual void ShowStatus(const std::string& text) { (void)text; }
  // The user's ruler unit: 0 inches, 1 centimetres, 2 millimetres, 3 points, 4 picas.
  virtual int RulerUnitIndex() { return 1; }
  // A question with Yes and No: true for Yes (without a window: No).
  virtual bool AskYesNo(const std::string& text) {
    (void)text;
    return false;
  }
  // Posts a command to the main window (the command ids of the frame).
  virtual void PostCommand(int id) { (void)id; }
  // Whether the user restriction of the name is set ("NoTextResize", ...).
  virtual bool HasRestriction(const char* name) { (void)name; return false; }
  // Whether the user has the document right (8: edit).
  virtual bool HasRight(int right) { (void)right; return true; }
  // Whether the object tool is naming images or setting the tab order (no handles then).
  virtual bool InObjectSubMode() { return false; }
  // Whether a band drawn now in export-marking mode becomes a marked text box (Ctrl and Shift
  // held).
  virtual bool IsMarkingTextBlocks() { return false; }
  // Scrolls the page area (page space) into the window, going to its page first when the
  // window does not show it.
  virtual void EnsureVisible(int page, const KVORect& area) { (void)page, (void)area; }
  // Centres the page area (page space) in the window, going to its page first; without exact
  // an area in view already stays where it is.
  virtual void CentreArea(int page, const KVORect& area, int exact) {
    (void)exact;
    EnsureVisible(page, area);
  }
  // The zoom: kind 2 fits the page width, kind 3 takes the factor (client pixels per point).
  virtual void SetZoom(int kind, float factor) { (void)kind, (void)factor; }
  // A repeating timer of the view's window (550461: the typewriter's marching ants) started
  // with its period, or stopped; the view calls the tool when it fires.
  virtual void StartToolTimer(int id, int ms) { (void)id, (void)ms; }
  virtual void StopToolTimer(int id) { (void)id; }
  // A clock in milliseconds (the pencil samples the pointer by it).
  virtual int64_t ClockMs();
  // The main frame's text format bar (null without one).
  virtual TextToolBar* GetFormatBar() { return nullptr; }
  // The main frame's font window filled with the selection, its common font, name and size
  // (null, "" and -1 where mixed), and shown.
  virtual void ShowFontPanel(IPTLSelection* selection, IPFont* font, const std::string& name, float size) {
    (void)selection, (void)font, (void)name, (void)size;
  }
  // The missing-characters dialog: the user picks a font that shows every char of the
  // selection (fontName: the current font's, may be empty; noIgnore: "Ignore" disabled).
  // 1 OK (*chosen: the font), 2 Cancel, 5 Ignore. Without a window: Ignore.
  virtual int AskMissingChars(IPTLSelection* selection, const std::string& fontName, bool noIgnore, IPFont** chosen) {
    (void)selection, (void)fontName, (void)noIgnore, (void)chosen;
    return 5;
  }

  // ---- the XOR feedback layer ----
  // Draws a shape by XOR: it appears, or disappears when it is shown already. False when the
  // view has nothing to draw on.
  bool XorDraw(const TaviXorShape& shape);
  const std::vector<TaviXorShape>& GetXorShapes() const { return xor_; }
  // Forgets the layer (the page was painted afresh).
  void ClearXor();

  // ---- labels and export marks, drawn while the view paints ----
  // The label joins the list the view paints after the tools' drawing; EraseLabel repaints
  // the object's area (grown by 20 units across, for the label's width).
  void DrawLabel(int page, const KVORect& pageRect, const std::string& text, int height);
  void EraseLabel(int page, const KVORect& pageRect);
  const std::vector<TaviLabel>& GetLabels() const { return labels_; }
  // An object marked for export: its client box joins the list the view paints hatched.
  virtual void DrawExportMark(int page, const KVORect& pageRect);
  const std::vector<KVORect>& GetExportMarks() const { return marks_; }
  // Forgets the labels and export marks (before the tools draw them again).
  void ClearLabels() {
    labels_.clear();
    marks_.clear();
  }

 protected:
  // The layer changed; a window paints it now.
  virtual void XorChanged() {}
  virtual bool CanDraw() { return true; }

 private:
  std::vector<TaviXorShape> xor_;
  std::vector<TaviLabel> labels_;
  std::vector<KVORect> marks_;
};

// The view without a window.
class TaviHeadlessView : public TaviToolView {
 public:
  explicit TaviHeadlessView(IPDoc* doc) : doc_(doc) {}

  IPDoc* GetDocument() override { return doc_; }
  int GetCurrentPage() override { return currentPage_; }
  void SetCurrentPage(int page) { currentPage_ = page; }
  int PageAtPoint(const KVOPoint& client) override;
  bool ClientToPage(int page, const KVOPoint& client, KVOPoint* out) override;
  KVOPoint PageToClient(int page, const KVOPoint& point) override;
  // The current page's area.
  KVORect VisibleClientRect() override;
  // Pixels per point as the tools read it (the headless pages stay at 72 dpi); SetZoom records
  // the request and takes its factor (fit width: 1).
  float GetZoom() override { return zoom_; }
  void SetZoom(int kind, float factor) override {
    zoomRequests_.push_back({kind, factor});
    zoom_ = kind == 2 ? 1 : factor;
  }
  float zoom_ = 1;
  std::vector<std::pair<int, float>> zoomRequests_;
  void EnsureVisible(int page, const KVORect& area) override { ensuredVisible_.push_back({page, area}); }
  std::vector<std::pair<int, KVORect>> ensuredVisible_;
  int AnalysePage(int page) override;
  ~TaviHeadlessView() override;
  void Invalidate(int page, const KVORect& area) override;
  void MarkModified() override { modified_++; }
  // Records the request; with acceptCrop_ (the dialog's OK) a box given becomes the page's
  // crop box as one undo step.
  void CropToBox(int page, const KVORect* box) override;
  void SetAcceleratorMode(int table) override { accelerators_ = table; }
  void ShowCropTip() override { cropTips_++; }
  void ShowOversetNotice(const KVOPoint& client) override { oversetNotices_.push_back(client); }
  std::vector<KVOPoint> oversetNotices_;
  void ShowMessage(const std::string& text) override { messages_.push_back(text); }
  void ShowStatus(const std::string& text) override { status_ = text; }
  std::string status_;
  // Questions are recorded and answered with answerYes_.
  bool AskYesNo(const std::string& text) override {
    questions_.push_back(text);
    return answerYes_;
  }
  void PostCommand(int id) override { commands_.push_back(id); }
  bool answerYes_ = false;
  std::vector<std::string> questions_;
  std::vector<int> commands_;
  bool HasRestriction(const char* name) override;
  // The document rights the tests grant (all by default).
  bool HasRight(int right) override { return (rights_ & right) == right; }
  int rights_ = ~0;
  TextToolBar* GetFormatBar() override { return formatBar_; }
  TextToolBar* formatBar_ = nullptr;  // the tests' bar (it stays theirs)
  // The font panels asked for: the font name and size of each.
  void ShowFontPanel(IPTLSelection*, IPFont*, const std::string& name, float size) override {
    fontPanels_.push_back({name, size});
  }
  std::vector<std::pair<std::string, float>> fontPanels_;
  // The tool timers running (id: period).
  void StartToolTimer(int id, int ms) override { timers_[id] = ms; }
  void StopToolTimer(int id) override { timers_.erase(id); }
  std::map<int, int> timers_;
  // The clock moves on by clockStep_ at each reading.
  int64_t ClockMs() override { return clockMs_ += clockStep_; }
  int64_t clockMs_ = 0, clockStep_ = 10;
  // Changes of the XOR layer (a shape drawn or removed, the layer forgotten).
  void XorChanged() override { xorChanges_++; }
  int xorChanges_ = 0;
  // The missing-characters questions are recorded (the font names asked with) and answered
  // with missingCharsAnswer_ (and missingCharsFont_ for OK).
  int AskMissingChars(IPTLSelection* selection, const std::string& fontName, bool noIgnore, IPFont** chosen) override {
    (void)selection, (void)noIgnore;
    missingCharsAsked_.push_back(fontName);
    if (missingCharsAnswer_ == 1) *chosen = missingCharsFont_;
    return missingCharsAnswer_;
  }
  int missingCharsAnswer_ = 5;
  IPFont* missingCharsFont_ = nullptr;
  std::vector<std::string> missingCharsAsked_;
  void SetRestriction(const std::string& name) { restrictions_.push_back(name); }

  // What the tools asked of the view (tests and the tools driver read them).
  int modified_ = 0;
  int accelerators_ = 999;
  int cropTips_ = 0;
  int cropDialogs_ = 0;       // CropToBox calls
  bool cropPreset_ = false;   // the last one had a box
  int cropPage_ = -1;
  bool acceptCrop_ = false;
  int cropResult_ = 0;        // the engine's answer to the accepted crop
  KVORect cropBox_{};
  std::vector<std::string> messages_;
  std::vector<KVORect> invalidated_;

 private:
  // The page's displayed box (its crop box turned by its rotation) and its top in client
  // pixels; false for a page out of range.
  bool PageLayout(int page, KVORect* shown, float* top);

  IPDoc* doc_;
  int currentPage_ = 0;
  std::vector<IPPage*> held_;  // pages analysed, one use each
  std::vector<std::string> restrictions_;
};
