// fuzz-lib: tarvo_tavicore
// Fuzzes the ribbon definition's reader (the program's own format and the toolkit's format of
// the branding library's definitions) and the program's preparation of what it read.
// Oracle: a text that reads gives categories of panels only, at most 16 levels deep, context
// categories with a context id, a main menu and tab row no deeper either, a status bar of
// panes, sliders and buttons only, and the preparation numbers at most 1000 buttons.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "windows/source/tavi/RibbonModel.h"

namespace {

int depthOf(const RibbonElement& e) {
  int deepest = 0;
  for (const RibbonElement& c : e.children) {
    int d = depthOf(c);
    if (d > deepest) deepest = d;
  }
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RibbonDefinition ribbon;
  if (!ribbonRead(std::string(reinterpret_cast<const char*>(data), size), &ribbon)) {
    if (!ribbon.categories.empty() || !ribbon.status.empty()) abort();
    return 0;
  }
  for (const RibbonElement& category : ribbon.categories) {
    if (category.kind != RibbonElement::kCategory || depthOf(category) > 17) abort();
    if (category.context < 0 || category.context > 65535 || (!category.context && !category.contextText.empty())) abort();
    for (const RibbonElement& panel : category.children)
      if (panel.kind != RibbonElement::kPanel) abort();
  }
  for (const std::vector<RibbonElement>* list : {&ribbon.main, &ribbon.tabs})
    for (const RibbonElement& e : *list)
      if (depthOf(e) > 17) abort();
  for (const RibbonElement& e : ribbon.status)
    if ((e.kind != RibbonElement::kPane && e.kind != RibbonElement::kSlider && e.kind != RibbonElement::kButton) ||
        !e.children.empty())
      abort();
  if (ribbonPrepare(&ribbon) > 1000) abort();
  return 0;
}
