// Image objects made by the page parse: image XObjects (Do) and inline images (BI, ID, EI).
#pragma once

struct IPParseContext;
struct IPVis;
struct IPStream;
struct IPName;

// Fills an image object from its stream with the current graphics state (matrix, size,
// bits, mask flag, fill colour) and the parse's marked-content state. 0 or 17 "Invalid
// image data".
int ipImageLoad(IPParseContext* ctx, IPVis* image, IPStream* stream, IPName* name);
// An image object for the XObject, appended to the page.
int ipImageAddXObject(IPParseContext* ctx, IPStream* stream, IPName* name);
// BI and ID (which reads the data up to EI).
int ipfBeginInlineImage(IPParseContext* ctx);
int ipfInlineImage(IPParseContext* ctx);
