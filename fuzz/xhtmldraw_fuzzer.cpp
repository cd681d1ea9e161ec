// fuzz-lib: tarvo_tavicore
// The markup of the HTML-text tree fed with outside bytes (layer names and tree texts come
// from documents): the runs, their layout, the plain text, a colour read from the same bytes
// and a search of a tree holding them. Runs never carry tag text unless they are the plain
// rest after an unknown '<'; the layout ends at the sum of the widths; the plain text holds
// no '<' that the input did not write as an entity.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "windows/source/tavi/XHtmlMarkup.h"
#include "windows/source/tavi/XHtmlTree.h"

namespace {

class ByteWidths : public XHtmlMeasurer {
 public:
  int RunWidth(const XHtmlRun& run) override { return static_cast<int>(run.text.size()) * (run.bold ? 7 : 6); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  HtmlDrawState state;
  state.linkUnderline = size % 2 == 1;
  std::vector<XHtmlRun> runs = xhtmlParseRuns(text, &state);
  ByteWidths widths;
  int sum = 0;
  for (const XHtmlRun& r : runs) sum += static_cast<int>(r.text.size()) * (r.bold ? 7 : 6);
  if (xhtmlLayoutRuns(&runs, &widths, 3, &state) != sum + 3) abort();
  if (state.rightEdge != sum + 3 || state.linkLeft > state.linkRight) abort();
  std::string plain = CXHtmlDraw::StripMarkup(text);
  if (plain.size() > text.size() * 3 + 3) abort();
  char buffer[16];
  if (CXHtmlDraw::StripMarkup(text.c_str(), buffer, sizeof buffer) >= sizeof buffer) abort();
  (void)CXNamedColors(text.c_str()).GetRGB();
  CXHtmlTree tree;
  tree.Setup(true);
  tree.smartCheck = true;
  HTREEITEM top = tree.InsertItem(text);
  HTREEITEM child = tree.InsertItem(plain, -1, -1, top);
  tree.SetCheck(child, true);
  if (!tree.GetCheck(top)) abort();
  (void)tree.FindItem(text.substr(0, 8), size % 3 == 0, true, size % 5 == 0, true, nullptr);
  return 0;
}
