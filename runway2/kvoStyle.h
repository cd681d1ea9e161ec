// Output styles: how analysed content is written as text. This record holds what the macro
// modules read and switch while a template is expanded: the character-markup switch (MARKUP),
// the section-output switch (SECTION), the markup flag of styles that write font tags, the
// highlight switch, the output map (not owned) and the cursor fields of the current font,
// colour and markup set. The section and character markup tables, font bands and link markup
// of full output styles belong to the export and are added with it. Failures are recorded for
// the calling thread: 4 "Style Object".
#pragma once
#include <cstdint>

struct KVOPicStyle;
struct OutputMap;
struct Runway;

struct KVOStyle {
  uint32_t resetOn;        // bit n: the end of the n-th section kind resets the output state
  int32_t markupSwitch;    // character markup on (1 at creation; MARKUP)
  int32_t sectionSwitch;   // section output on (1 at creation; SECTION)
  uint8_t oneSizePerWord;
  uint8_t markupFlag;      // the style writes font tags
  uint8_t highlightSwitch; // 1: HIGHLIGHT may set the paragraph-intro highlight
  OutputMap* outputMap;    // not owned
  int32_t currentFont;     // index into the document's font statistics; -1 none
  uint32_t currentColour;  // 0xRRGGBB of the text being written
  int32_t genSetIndex;     // -1 none
  int32_t footnoteIds[2];
  KVOPicStyle* picStyle;   // picture style of rendered zones and pictures (not owned); may be null
};

// New plain style (markup and section output on, no output map). Null with error 4
// "Style Object".
KVOStyle* kvoStyleCreate(Runway* runway);
// Frees the style (not its output map). Null is ignored.
void kvoStyleFree(KVOStyle* style);
void kvoStyleSetOutputMap(KVOStyle* style, OutputMap* map);
OutputMap* kvoStyleGetOutputMap(const KVOStyle* style);
void kvoStyleSetMarkupFlag(KVOStyle* style, uint8_t flag);
uint8_t kvoStyleGetMarkupFlag(const KVOStyle* style);
// The section-output switch (SECTION).
void kvoStyleSetOutputSwitch(KVOStyle* style, int32_t on);
// The character-markup switch (MARKUP).
void kvoStyleSetCurrentMarkup(KVOStyle* style, int32_t on);
void kvoStyleSetHighlightSwitch(KVOStyle* style, uint8_t on);
