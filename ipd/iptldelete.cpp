// Edit adjustments of text lines: spacing cleared for justification and spacing added over a
// chain.
#include "ipd/iptldelete.h"

#include "ipd/iptext.h"
#include "ipd/iptline.h"
#include "ipd/ipvisual.h"

namespace {
constexpr int32_t kMaxChainSteps = 1 << 22;
}  // namespace

void ipTLClearSpacing(int32_t flags, tline* end, tline* start) {
  (void)flags;
  int32_t steps = 0;
  for (tline* l = start; l && l != end && ++steps < kMaxChainSteps; l = l->next) {
    for (int32_t k = 0; k < l->count; k++) {
      IPText& t = l->chars[k]->u.text;
      t.charSpacing = t.wordSpacing = t.setCharSpacing = t.setWordSpacing = 0;
    }
    l->squeezed = 0;
  }
}

void ipTLAddSpacing(tline* start, float wordDelta, float charDelta) {
  int32_t steps = 0;
  for (tline* l = start; l && ++steps < kMaxChainSteps; l = l->next)
    for (int32_t k = 0; k < l->count; k++) {
      IPText& t = l->chars[k]->u.text;
      t.charSpacing += charDelta / 1000.0f;
      t.wordSpacing += wordDelta / 1000.0f;
    }
}
