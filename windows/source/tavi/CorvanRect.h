// What the view draws over its pages besides the editing tools: the frames of the page's
// boxes and links, the beads of its article threads, and the link areas that react to the
// hand tool. Everything here reads the document and computes; the view does the drawing and
// the mouse handling, so this part is tested without a display.
#pragma once
#include <string>
#include <vector>

#include "global/kvoGeom.h"
#include "ipd/viewDest.h"
#include "windows/source/tavi/CorvanTaviDoc.h"

struct IPDoc;

// A framed item of a page: a link annotation or one of the program's own box annotations
// ("Kestu Table Box", "Kestu Area Box", "Kestu Image Box", "Kestu Crop Box", "Snapshot").
struct TaviBoxItem {
  KVORect rect{};       // page user space, normalised
  std::string subtype;  // the annotation's subtype
  float borderWidth = 0;
  std::string label;    // IID, else "Web" / "File" for links with such actions, else the subtype
};

// The page's framed items, in the order of its Annots array (an empty list for a page that
// cannot be had or has none).
std::vector<TaviBoxItem> pageBoxItems(IPDoc* doc, int page);
// Frame colour of a box kind (red, green, blue, 0-255).
void boxFrameColour(const std::string& subtype, unsigned char rgb[3]);
// The box tools (modes 3 to 6) show every box; the other modes only those with a border.
bool boxFrameShown(int mouseMode, float borderWidth);

// An article bead of a page.
struct TaviBead {
  KVORect rect{};     // page user space, normalised
  int thread = 0;     // 0-based index of the thread in the document
  int bead = 0;       // 0-based index of the bead in its thread
  std::string title;  // the thread's Title (UTF-8, at most 80 characters), may be empty
};
constexpr unsigned char kBeadFrameColour[3] = {80, 200, 220};

// The beads of every thread that lie on the page.
std::vector<TaviBead> pageBeads(IPDoc* doc, int page);
// The bead's label: "T-TITLE-B" ("T-Untitled-B" without a title), or the short "T-B" (1-based
// numbers) used when the long one is wider than the bead less 20 pixels.
std::string beadLabel(const TaviBead& bead, bool shortForm);

// A link area of a page that the hand tool reacts to: what it does and where it is.
struct CCorvanHitWnd {
  int page = -1;
  KVORect rect{};     // page user space, normalised
  ViewDest dest{};    // kind: 2 go to a page here, 3 open a file, 4 web address, 5 launch
  TaviLinkNode link;  // target text (address or file) and the new-window wish
};

// The page's link areas: every Link annotation with a rectangle. A go-to link whose
// destination cannot be resolved keeps its area (a click then does nothing).
std::vector<CCorvanHitWnd> pageHitWindows(IPDoc* doc, int page);
// The status text of a link under the hand: "Jump to page N", "Open website ADDRESS" (cut to
// 127 characters), "Open link NAME" for files that are not PDF, "Open file NAME" or "Cannot
// find the file NAME" for PDF files (looked up beside the document when the name is relative);
// empty when there is nothing to say.
std::string hitWindowStatusText(const CCorvanHitWnd& window, const std::string& documentPath);
// The topmost area under a page point (the last one of the list that contains it), or null.
const CCorvanHitWnd* hitWindowAt(const std::vector<CCorvanHitWnd>& windows, const KVOPoint& at);
