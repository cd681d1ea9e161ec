// Short texts with a small subset of HTML markup, as the HTML-text tree and its drawer show
// them: the drawing state of one item (HtmlDrawState), colours written as names, "#rrggbb"
// or "r,g,b" (CXNamedColors), the markup split into runs of one style (xhtmlParseRuns) and
// laid out along a line with a measurer (xhtmlLayoutRuns), the plain text of a marked-up text
// (CXHtmlDraw::StripMarkup), and links (CXHtmlDrawLink::OpenLink: only web and mail targets,
// through the desktop's opener). No window code: the drawing onto a device context is
// CXHtmlDraw::Draw (XHtmlTree.cpp). Colours are 0xBBGGRR (red in the low byte), -1 for the
// system colour.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The drawing state of one marked-up text (one per tree item).
struct HtmlDrawState {
  int32_t textColour = -1;          // -1: the window-text colour
  int32_t linkColour = 0xFF0000;    // blue
  int32_t backColour = -1;          // -1: the window colour; filled unless transparent
  int32_t textBackColour = -1;      // -1: text drawn transparent
  bool ignoreColourAttributes = false;
  bool transparent = false;
  int bold = 0, italic = 0, underline = 0, strikeOut = 0;  // starting counts
  bool endEllipsis = false;
  bool ownFont = false;             // the face and height below instead of the context's font
  bool linkSeen = false;            // a link was drawn
  bool linkUnderline = false;       // links underlined (the item is under the mouse)
  int drawFlags = 0;
  std::string linkTarget;           // HREF of the last link
  int rightEdge = 0;                // x reached by the last layout
  std::string faceName;             // the own font
  int fontHeight = 0;
  int linkLeft = 0, linkRight = 0;  // the last link's extent
};

// A colour given as text. The system colours are kept by index and resolved when read.
class CXNamedColors {
 public:
  explicit CXNamedColors(const char* text);
  // 0xBBGGRR; a system colour through systemColour (index -> 0xBBGGRR), black without one.
  int32_t GetRGB(int32_t (*systemColour)(int index) = nullptr) const;
  bool IsSystemColour() const { return (value_ & 0x80000000u) != 0; }

 private:
  uint32_t value_ = 0;
};

// One run of text in one style, as xhtmlParseRuns makes them.
struct XHtmlRun {
  std::string text;            // UTF-8, entities already turned into their characters
  bool bold = false, italic = false, underline = false, strikeOut = false;
  int sizeChange = 0;          // added to the font's height (BIG, SMALL, FONT SIZE)
  int script = 0;              // above 0 superscript, below 0 subscript
  std::string face;            // FONT FACE, else empty
  int32_t colour = -1;         // -1: the base text colour
  int32_t background = -1;     // -1: the base background
  bool link = false;
  bool plainRest = false;      // the text from an unknown '<' on, drawn as it stands
  int x = 0, width = 0;        // set by xhtmlLayoutRuns
};

// The runs of the marked-up text from the state's starting counts: tags compared without
// regard to case, entities decoded (so "&lt;B&gt;" shows "<B>"), a '<' that starts no known
// tag makes the rest of the text one plain run. A link's target lands in state->linkTarget.
std::vector<XHtmlRun> xhtmlParseRuns(const std::string& text, HtmlDrawState* state);

// Widths of runs in the drawer's fonts.
class XHtmlMeasurer {
 public:
  virtual ~XHtmlMeasurer() = default;
  virtual int RunWidth(const XHtmlRun& run) = 0;
};
// Places the runs from x = left on: each run's x and width, the state's right edge and the
// last link's left and right. Returns the right edge.
int xhtmlLayoutRuns(std::vector<XHtmlRun>* runs, XHtmlMeasurer* measurer, int left, HtmlDrawState* state);

// The drawer of one line of marked-up text (its drawing: XHtmlTree.cpp).
class wxDC;
struct XHtmlRect {
  int left, top, right, bottom;
};
class CXHtmlDraw {
 public:
  // Draws the text into the rectangle of the context with the state (links underlined when
  // linkUnderline); the state's right edge and link extent are then measured from the
  // rectangle's left edge. 0.
  int Draw(wxDC* dc, const char* text, HtmlDrawState* state, const XHtmlRect& rect, bool linkUnderline);
  // The text with entities turned into their characters and every tag removed, copied into
  // buffer (size bytes, always terminated); its length.
  static size_t StripMarkup(const char* text, char* buffer, size_t size);
  static std::string StripMarkup(const std::string& text);
  // Plain text as markup that shows it literally (&, < and > as entities): names that come
  // from a document never become tags or links.
  static std::string EscapeText(const std::string& text);

 private:
  int word0_ = 0, word1_ = 1000;
};

// Opens link targets of marked-up text.
class CXHtmlDrawLink {
 public:
  // True when the desktop's opener was started for it: only http, https and mailto targets
  // (surrounding quotes taken off) are opened, as one argument; "APP:" targets name program
  // commands, of which there are none, and everything else is refused.
  bool OpenLink(const std::string& target, void* item);
  // The starter of the opener (a test puts a recorder here); 42 when started.
  int (*launch)(const std::string& target) = nullptr;
};
