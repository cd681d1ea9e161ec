// Picture styles: creation with the defaults, the setters, and the release of an attached
// output stream. Caption templates are 16-bit texts of at most 99 characters.
#include "runway2/kvoPicStyle.h"

#include <cstdlib>

#include "global/kvoError.h"
#include "global/icharconv.h"
#include "global/kvoImageStream.h"
#include "global/kvoMalloc.h"

namespace {

void setTemplate(char16_t* out, const char* text) {
  // ASCII and Latin-1 as given; longer UTF-8 sequences become one character each.
  size_t n = 0;
  // Stopping at 99 leaves the last of the array's 100 units for the terminator; longer text is cut
  // without an error.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && n < 99;) {
    char32_t c = *p++;
    if (c >= 0xC0) {
      // The lead byte tells how many continuation bytes follow, and the mask keeps its payload
      // bits: for C3 A9, more is 1, the mask 0x1F leaves 3, and (3 << 6) | 0x29 gives 0xE9.
      int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      c &= 0x3F >> more;
      // Ends early at a byte that is no continuation, the terminator included, so a cut sequence
      // does not run past the text.
      for (; more && (*p & 0xC0) == 0x80; more--) c = (c << 6) | (*p++ & 0x3F);
    }
    // One unit per character: a code above 0xFFFF would need a surrogate pair and becomes a
    // question mark.
    out[n++] = c > 0xFFFF ? u'?' : static_cast<char16_t>(c);
  }
  out[n] = 0;
}

}  // namespace

KVOPicStyle* kvoPicStyleCreate(void) {
  auto* style = static_cast<KVOPicStyle*>(kvoCalloc(sizeof(KVOPicStyle), "PicStyle"));
  if (!style) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "KVOPicStyle object");
    return nullptr;
  }
  style->flags = 0x3001;
  style->colourFormat = 4;
  style->quality = 85;
  style->quality2 = 60;
  style->renderOption = 4;
  style->minWidth = style->minHeight = 2;
  setTemplate(style->caption, "Taken from page [PAGENUM] of [TITLE]");
  setTemplate(style->credit, "[AUTHOR]");
  return style;
}

void kvoPicStyleFreeOutput(KVOPicStyle* style) {
  if (!style || !style->output) return;
  kvoImageStreamClose(style->output);
  // Cleared so that a later release, such as the one in kvoPicStyleFree, does not close the stream
  // twice.
  style->output = nullptr;
}

void kvoPicStyleFree(KVOPicStyle* style) {
  if (!style) return;
  kvoPicStyleFreeOutput(style);
  free(style);
}

KVOImageStream* kvoPicStyleGetOutput(const KVOPicStyle* style) { return style ? style->output : nullptr; }
void kvoPicStyleSetFlags(KVOPicStyle* style, uint32_t flags) { style->flags = flags; }
void kvoPicStyleSetQuality(KVOPicStyle* style, int32_t quality) {
  style->quality = quality > 100 ? 100 : quality < 6 ? 5 : quality;
}
void kvoPicStyleSetValue(KVOPicStyle* style, int32_t value) { style->value = value; }
void kvoPicStyleSetScaling(KVOPicStyle* style, int mode, int32_t value1, int32_t value2) {
  // Kept in one byte, so a mode must fit 0 to 255; 256 would be stored as 0.
  style->scalingMode = static_cast<uint8_t>(mode);
  style->scaling[0] = value1;
  style->scaling[1] = value2;
}
int kvoPicStyleSetColourFormat(KVOPicStyle* style, int32_t format) {
  style->colourFormat = format;
  if (format < 1 || format > 5) {
    KVO_SET_ERROR(KVO_ERR_RANGE, "Render colour format");
    return KVO_ERR_RANGE;
  }
  return 0;
}
// The -1 for a null style lies outside the valid formats 1 to 5.
int32_t kvoPicStyleGetColourFormat(const KVOPicStyle* style) { return style ? style->colourFormat : -1; }
void kvoPicStyleSetOption(KVOPicStyle* style, int32_t option) { style->renderOption = option; }
void kvoPicStyleSetCaptions(KVOPicStyle* style, const char* caption, const char* credit) {
  if (caption) setTemplate(style->caption, caption);
  if (credit) setTemplate(style->credit, credit);
}

void kvoPicStyleSetTextFilter(KVOPicStyle* style, int32_t filter) {
  if (style) style->textFilter = filter;
}
int kvoPicStyleGetCaptions(const KVOPicStyle* style, char** caption, char** credit) {
  if (caption) *caption = nullptr;
  if (credit) *credit = nullptr;
  if (!style) return KVO_ERR_INVALID_ARG;
  // Both copies are made before either is handed out, so when one fails the other is freed and
  // both outs stay null.
  char* a = caption ? istrtoUTF8Alloc(style->caption) : nullptr;
  char* b = credit ? istrtoUTF8Alloc(style->credit) : nullptr;
  // A null copy is a failure only where that text was asked for.
  if ((caption && !a) || (credit && !b)) {
    free(a);
    free(b);
    return KVO_ERR_MEMORY;
  }
  if (caption) *caption = a;
  if (credit) *credit = b;
  return 0;
}
