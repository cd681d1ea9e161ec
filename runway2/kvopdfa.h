// PDF/A pictures: the application's side of a PDF/A save. The save's page conversion hands
// objects that PDF/A cannot hold (transparent objects, shadings) to kvoRenderForPDFA, which
// draws the object's area of the page as it looks (everything drawn before it and the object
// itself, on white paper) into an opaque PNG file, and inline images in other colour spaces to
// kvoReplaceObjectByPicture, which puts such a picture in the image's place. After the pages,
// kvoMakeImagesPDFACompatible turns the document's image XObjects whose colour space or
// compression PDF/A does not take into RGB or grey pictures (the image's own stream gets the
// new samples, so every page and form that draws it draws the picture) and removes transfer
// functions and halftone phases from graphics states and Interpolate from images. The two
// callbacks match the save's IPRenderToPNG and IPConvertImageColours (user data: the Runway
// document, which they do not need); the hook matches its IPPDFAHook. Failures record the
// code for the calling thread and return it. One thread per document.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct IPDoc;
struct IPPage;
struct IPStream;
struct IPVis;

// Resolution of the pictures drawn for PDF/A, in dots per inch.
constexpr float KVO_PDFA_DPI = 300.0f;
// Most pixels of one picture; a larger area is drawn at a lower resolution.
constexpr double KVO_PDFA_MAX_PIXELS = 25e6;

// Draws the object's area (its box within the crop box) as the page shows it into an RGB PNG
// at path, upright as the page is displayed. 0, 10 "arguments missing for kvoRenderForPDFA",
// 19 when nothing of the object lies on the page, or the renderer's or the writer's error.
int kvoRenderForPDFA(void* kvoDoc, IPVis* object, const char* path, IPPage* page);
// Replaces the object by a picture of its area, fitted and centred over its box. 0 or the
// error.
int kvoReplaceObjectByPicture(IPPage* page, IPVis* object, void* kvoDoc);
// The document hook (see the module comment). 0, 24 "IPDoc NULL for
// kvoMakeImagesPDFACompatible", or the first error.
int kvoMakeImagesPDFACompatible(IPDoc* doc);
// What the last kvoMakeImagesPDFACompatible of this thread did with each image XObject that
// PDF/A does not take as it is: converted into a picture, or kept (an image with a colour-key
// mask, whose key values belong to its own colour space), with the reason ("JPXDecode",
// "JBIG2Decode", "colour space NAME", "colour-key mask, ..."). Object 0 for a direct object.
struct KVOPDFAImageNote {
  uint32_t objNum, gen;
  bool converted;
  std::string reason;
};
std::vector<KVOPDFAImageNote> kvoPDFAImageNotes();
// A new image XObject of the document made from the image file, marked as made for PDF/A.
// Null with the error (10 "Arguments missing for importImageIntoPDF").
IPStream* importImageIntoPDF(IPDoc* doc, IPPage* page, const char* path);
