// Image objects made by the page parse: image XObjects (Do) and inline images (BI, ID, EI).
#pragma once
#include <cstdint>

struct IPParseContext;
struct IPVis;
struct IPStream;
struct IPName;
struct IPColour;
struct IPImageData;
struct IPPage;
struct IPDoc;
struct IPObj;

// Fills an image object from its stream with the current graphics state (matrix, size,
// bits, mask flag, fill colour) and the parse's marked-content state. 0 or 17 "Invalid
// image data".
int ipImageLoad(IPParseContext* ctx, IPVis* image, IPStream* stream, IPName* name);
// Do with an image XObject: the image object of ipImageFromXObject appended to the page (with
// the objects chained after it). 0 or the error.
int ipImageAddXObject(IPParseContext* ctx, IPStream* stream, IPName* name);
// The image object of the XObject (not linked) in the page's object arena, with the parse's
// optional-content owner and marked-content state, its description (size, bits, colour space,
// components) and its OPI dictionary (the image's, else the innermost nested form's; its "1.3"
// entry, else "2.0"). Null with the error: 4 "Xobject: Image", 17 "Invalid image data".
IPVis* ipImageFromXObject(IPPage* page, IPStream* stream, IPName* name);
// Decodes the image's samples into memory once (the Decode array read first, unless the filter
// is JPXDecode): rows of (components x bits x width + 7) / 8 bytes; a stream that ends short
// keeps what it gave (between 90 % and 100 % of the size the stated height becomes the rows
// read). Decode [1 0] inversions are applied; with an output colour space a counted image
// XObject that is not Separation, DeviceN or palette-held is converted too. 0 when loaded or
// nothing to do; else the error (the reset's, the read's, 4 "ipImagePreLoad").
int ipImagePreLoad(IPPage* page, IPVis* image, const IPColour* output);
// Reads the Decode array (at most 30 numbers) into the data record, once: 0, or 1 when the
// value is null (no Decode; the record's flag is cleared).
int ipImageReadDecode(IPImageData* data, const IPObj* decode);
// Inverts the samples a Decode of [1 0] asks for (1 bit: every byte; 8 bits: the samples of
// each component whose Decode maximum is 0) over the first byteCount bytes. Returns 0.
int ipImageApplyDecodeInversion(IPVis* image, uint32_t byteCount);
// Whether size more bytes of decoded image data fit under the document's cap of 150 MiB,
// releasing the decoded data of other images of loaded pages until they do: 0 fits, 1 does not,
// 31 for an inline image or one that is not counted.
int ipDocImageMemoryCheck(IPDoc* doc, IPVis* image, uint64_t size);
// The colour of a pixel of the image's decoded data (ipImageDataGetPixelColour).
int ipImageGetPixelColour(IPVis* image, IPColour* out, int32_t x, int32_t y, int32_t rowWidth);
// The colour resolved to a device colour and converted to the target's family (gray, RGB or
// CMYK; calibrated targets count as their device family). 0 or the error of ipColourResolve.
int ipColourConvertToSpace(IPPage* page, const IPColour* target, IPColour* colour);
// Makes the image's converted copy: 8 bits per component in the target colour space (a
// one-component gray image with a three-component target stays gray). Nothing when a copy
// exists or, without force, when the kinds agree at a depth other than 1 or 4, or the memory
// check refuses. 0, 1 "imageConvertToOutputColourSpace image size is zero", or 4.
int ipImageConvertToOutputColourSpace(IPPage* page, IPVis* image, const IPColour* target, int force);
// Frees every block of decoded image data the page holds (its display list is being emptied
// or freed); the document's total shrinks by their size.
void ipPageFreeImageData(IPPage* page);
// Frees an image's decoded data and its converted copy (blocks of the page); the document's
// total shrinks by them and the length becomes 0.
void ipImageReleaseSamples(IPPage* page, IPVis* vis);
// BI and ID (which reads the data up to EI).
int ipfBeginInlineImage(IPParseContext* ctx);
int ipfInlineImage(IPParseContext* ctx);
// An inline image's data for reading: a heap stream over its bytes as read, with the image's
// filters ("Filter", else "F") applied. The caller frees it with ipStreamFreeOverString; the
// image must outlive it. Null with the error: 17 "Inline image has no data" for anything but
// an inline image holding bytes, 4, or the filter chain's error.
IPStream* ipImageOpenInlineData(IPDoc* doc, const IPVis* image);

// Bits per component and components of the samples (0 for none).
int ipImageDataGetBitsPerComponent(const IPImageData* data);
int ipImageDataGetComponentCount(const IPImageData* data);
// The colour of the pixel at x, y of rows rowWidth pixels wide: the data's colour space with
// the sample's components (0..1), or for an Indexed space the palette index as the one
// component. 0, or 19 when the pixel lies outside the data (the components are then 0). A
// colour of more than four components needs room of its own in out first (ipColourUseBuffer
// or out->c.more set to IP_COLOUR_MORE_ROOM floats): 19 without it.
int ipImageDataGetPixelColour(const IPImageData* data, IPColour* out, int32_t x, int32_t y, int32_t rowWidth);
