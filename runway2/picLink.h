// Picture output and the picture macros. A picture display item is written through the
// output style's picture template (section markup KVO_SECTION_PIC) with the picture as the
// page's current display item, so that the macros PIC_COUNT, PIC_NUM, PIC_DISP_NUM, PIC_EXT,
// PIC_REZ, PIX_WIDTH, PIX_HEIGHT, PIC_DEPTH, BYTES_PER_LINE, NUM_BYTES, PIC_SPACE, PICLAYER,
// PICLAYERVIS, OPI, OPINAME and CAPTION can describe it. The macros are page scope and fail
// with 25 when the page has no current picture.
#pragma once

struct DItemPicture;
struct KVOStyle;
struct Runway;

// Writes one picture: skipped (0) when already written, when it waits for the "Illustrations"
// feature (flag 4 without flag 0x10), when it lies outside the crop rectangle or is smaller
// than the picture style's minimum (2 x 2 without a picture style). The covering hyperlink's
// markup (when the style has it) and the entity's markup (unless insideEntity) go around the
// template; a link target anchored there follows it. The result is the template's; on the
// normal path the picture is marked written.
int picOutput(DItemPicture* picture, KVOStyle* style, int insideEntity);
// Registers the picture macros.
void picMacrosRegister(Runway* runway);
