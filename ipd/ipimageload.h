// Image objects made by the page parse: image XObjects (Do) and inline images (BI, ID, EI).
#pragma once
#include <cstdint>

struct IPParseContext;
struct IPVis;
struct IPStream;
struct IPName;
struct IPColour;
struct IPImageData;

// Fills an image object from its stream with the current graphics state (matrix, size,
// bits, mask flag, fill colour) and the parse's marked-content state. 0 or 17 "Invalid
// image data".
int ipImageLoad(IPParseContext* ctx, IPVis* image, IPStream* stream, IPName* name);
// An image object for the XObject, appended to the page.
int ipImageAddXObject(IPParseContext* ctx, IPStream* stream, IPName* name);
// BI and ID (which reads the data up to EI).
int ipfBeginInlineImage(IPParseContext* ctx);
int ipfInlineImage(IPParseContext* ctx);

// Bits per component and components of the samples (0 for none).
int ipImageDataGetBitsPerComponent(const IPImageData* data);
int ipImageDataGetComponentCount(const IPImageData* data);
// The colour of the pixel at x, y of rows rowWidth pixels wide: the data's colour space with
// the sample's components (0..1), or for an Indexed space the palette index as the one
// component. 0, or 19 when the pixel lies outside the data (the components are then 0).
int ipImageDataGetPixelColour(const IPImageData* data, IPColour* out, int32_t x, int32_t y, int32_t rowWidth);
