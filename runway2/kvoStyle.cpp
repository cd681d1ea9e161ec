// Output styles: one cleared block per style; the output map is borrowed and never freed here.
#include "runway2/kvoStyle.h"

#include <cstdlib>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"

KVOStyle* kvoStyleCreate(Runway* runway) {
  KVOStyle* style = static_cast<KVOStyle*>(kvoCalloc(sizeof(KVOStyle), "Style Object"));
  if (!style) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "Style Object");
    return nullptr;
  }
  style->resetOn = 0xFFFFFFFFu;
  style->markupSwitch = 1;
  style->sectionSwitch = 1;
  style->highlightSwitch = 1;
  style->currentFont = -1;
  style->genSetIndex = -1;
  return style;
}

void kvoStyleFree(KVOStyle* style) { free(style); }

void kvoStyleSetOutputMap(KVOStyle* style, OutputMap* map) {
  if (style) style->outputMap = map;
}

OutputMap* kvoStyleGetOutputMap(const KVOStyle* style) { return style ? style->outputMap : nullptr; }

void kvoStyleSetMarkupFlag(KVOStyle* style, uint8_t flag) {
  if (style) style->markupFlag = flag;
}

uint8_t kvoStyleGetMarkupFlag(const KVOStyle* style) { return style ? style->markupFlag : 0; }

void kvoStyleSetOutputSwitch(KVOStyle* style, int32_t on) {
  if (style) style->sectionSwitch = on;
}

void kvoStyleSetCurrentMarkup(KVOStyle* style, int32_t on) {
  if (style) style->markupSwitch = on;
}

void kvoStyleSetHighlightSwitch(KVOStyle* style, uint8_t on) {
  if (style) style->highlightSwitch = on;
}
