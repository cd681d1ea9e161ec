// The comparison view: beside the document view in the frame's split, it shows the comparison
// document attached to the open document page under page, at the document view's zoom, or
// (show linked) the document of the differences the comparison produced. Pages are rendered
// on the user-interface thread into an in-memory image file and kept until the zoom or the
// document changes; the view scrolls with the document view. The comparison's split is the
// frame's (CMainFrame::ShowComparison).
#pragma once
#include <wx/bitmap.h>
#include <wx/scrolwin.h>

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

 private:
  void OnPaint(wxPaintEvent& event);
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
