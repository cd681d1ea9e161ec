// The comparison view: beside the document view in the frame's split, it shows the comparison
// document attached to the open document page under page, at the document view's zoom, or
// (show linked) the document of the differences the comparison produced. Pages are rendered
// on the user-interface thread into an in-memory image file and kept until the zoom or the
// document changes; the view scrolls with the document view and the document view with it.
// The split holding both is a CComparisonSplitterWnd (the frame's CMainFrame::ShowComparison).
#pragma once
#include <wx/bitmap.h>
#include <wx/scrolwin.h>
#include <wx/splitter.h>

#include <map>

class CCorvanTaviDoc;
class CCorvanTaviView;
struct IPDoc;

class CComparisonView : public wxScrolledCanvas {
 public:
  CComparisonView(wxWindow* parent, CCorvanTaviDoc* doc, CCorvanTaviView* view);
  ~CComparisonView() override;
  // Draws the comparison document's pages (false) or the differences document's (true);
  // repaints only when the choice changes.
  void SetShowLinked(bool linked);
  bool IsShowingLinked() const { return showLinked_; }
  // The document drawn: the comparison document, or with show linked the differences
  // document when there is one; null without a comparison.
  IPDoc* ShownDocument() const;
  // Draws page index of doc into the rectangle (scroll-area pixels) of the prepared dc: the
  // page rendered at the zoom, when it can be; false when nothing was drawn.
  bool DrawPage(wxDC& dc, IPDoc* doc, int index, const wxRect& rect, float zoom);
  // Repaints the whole view and scrolls it to the position (pixels); the document view calls
  // it before it scrolls itself there.
  void ScrollToPosition(int x, int y);
  // Scrolls this view by the amount (pixels) the document view scrolled by.
  void ScrollWith(int dx, int dy);
  // Scrolls this view by the amount, then the document view follows
  // (CCorvanTaviView::FollowScroll).
  void OnScrollBy(int dx, int dy);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnScrollWin(wxScrollWinEvent& event);
  void OnMouseWheel(wxMouseEvent& event);
  void OnIdle(wxIdleEvent& event);
  // The page rendered at the zoom (cached); an empty bitmap when it cannot be drawn.
  const wxBitmap& PageBitmap(IPDoc* doc, int index, float zoom);
  void Relayout();

  CCorvanTaviDoc* doc_;
  CCorvanTaviView* view_;
  bool showLinked_ = false;
  std::map<int, wxBitmap> pages_;
  IPDoc* cachedDoc_ = nullptr;
  float cachedZoom_ = 0;
  wxPoint followed_{-1, -1};  // the document view's scroll position last followed
};

// The split of the frame during a comparison: the comparison view as the first pane and the
// document view as the second, side by side (one row, two columns) or stacked (two rows, one
// column). The panes stay equal: the bar between them cannot be dragged and every size change
// shares the space out again (each pane at least 50 pixels).
class CComparisonSplitterWnd : public wxSplitterWindow {
 public:
  explicit CComparisonSplitterWnd(wxWindow* frame);
  // Place the two windows (made as children of this splitter or re-parented into it) and split
  // the frame's client area in halves; the document view becomes the active pane.
  void CreateSideBySide(wxWindow* frame, wxWindow* comparisonView, wxWindow* documentView);
  void CreateStacked(wxWindow* frame, wxWindow* comparisonView, wxWindow* documentView);
  // Pane (0, 0), the comparison view, once created; else null.
  wxWindow* GetFirstPane() const;
  // The second pane, the document view, once created; else null.
  wxWindow* GetSecondPane() const;
  // 0 not created, 1 side by side, 2 stacked.
  int GetOrientation() const { return orientation_; }
  // The pane's row and column ((0, 1) side by side, (1, 0) stacked; -1, -1 before).
  int SecondRow() const { return secondRow_; }
  int SecondColumn() const { return secondColumn_; }
  // Gives the document view back to the frame with the control id it had before the split.
  void ReleaseDocumentView(wxWindow* frame);

 private:
  void Create(wxWindow* frame, wxWindow* comparisonView, wxWindow* documentView);
  void OnSize(wxSizeEvent& event);
  bool OnSashPositionChange(int newSashPosition) override;
  // Both panes equal (the sash in the middle, each pane at least 50 pixels).
  void Equalise();

  int comparisonId_ = 0, documentId_ = 0;
  int orientation_ = 0;
  int secondRow_ = -1, secondColumn_ = -1;
};
