// PDF/A saving: the conversion a PDF/A save runs on the document in memory before it is
// written (colours outside DeviceGray and DeviceRGB converted, marked content dropped,
// transparent objects and shadings rendered to images through the application's callback,
// annotations given PDF/A flags without actions or transparency, forbidden annotations,
// JavaScript and embedded files removed), the sRGB output intent with its ICC profile, the
// trailer ID, and the XMP metadata stream written during the save. Objects drawn to images
// take the image's place in the display list. Fonts are not converted here: a text or widget
// appearance whose font is not embedded stops the save with 26. One thread per document.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPDict;
struct IPPage;
struct IPVis;

// The application's renderer: writes the object as a PNG file at path; 0 when written.
typedef int (*IPRenderToPNG)(void* userData, IPVis* object, const char* path, IPPage* page);
// The application's image converter: turns an inline image's samples into RGB; 0 when done.
typedef int (*IPConvertImageColours)(IPPage* page, IPVis* object, void* userData);

// Annotation flags used by the conversion.
constexpr int32_t IP_ANNOT_INVISIBLE = 1;
constexpr int32_t IP_ANNOT_HIDDEN = 2;
constexpr int32_t IP_ANNOT_PRINT = 4;
constexpr int32_t IP_ANNOT_NOZOOM = 8;
constexpr int32_t IP_ANNOT_NOROTATE = 16;
constexpr int32_t IP_ANNOT_NOVIEW = 32;
constexpr int32_t IP_ANNOT_TOGGLENOVIEW = 256;

// The whole conversion. 0 or the error code (35 for an encrypted document, 26 for what cannot
// be converted here); what was converted before a failure stays.
int ipDocConvertToPDFA(IPDoc* doc, IPRenderToPNG renderToPNG, IPConvertImageColours convertImageColours,
                       void* userData);
// The annotation pass of one page. 0 or the error (10 without a page).
int ensureAnnotsArePDFACompatible(IPPage* page);
// Puts the image file in the object's place, fitted over the object's area (below) with the
// object's picture alignments, without the object's graphics states; the new object, or null
// with the error (10 for a missing argument, or the image insertion's).
IPVis* replaceVisWithImage(IPPage* page, const char* imagePath, IPVis* object);
// The same with the given alignments ('T'/'M'/'B', 'L'/'C'/'R'): 0 or the error; the new object
// into *result when result is not null.
int ipPDFAPutImageOver(IPPage* page, const char* imagePath, IPVis* object, uint8_t alignV, uint8_t alignH,
                       IPVis** result);
// The part of the page an object to be rendered covers: its box within the crop box. 1, or 0
// when nothing of it lies on the page.
struct KVORect;
int ipPDFAObjectArea(IPPage* page, const IPVis* object, KVORect* out);
// Queries of the form layer while it writes widget appearances; each is 0 outside PDF/A mode.
// Needs: the record's kind is neither text (2) nor 10, its rectangle is not empty and it has
// no normal appearance stream. Lacks: the widget's AP N is not a stream. Rewrite: the widget
// dictionary carries the run-time mark RewriteAppearance.
struct IPAcroForm;
int ipWidgetNeedsPDFAAppearance(IPPage* page, IPAcroForm* record);
int ipWidgetLacksPDFAAppearance(IPPage* page, IPAcroForm* record);
int ipWidgetRewritePDFAAppearance(IPAcroForm* record);

// The PDF/A part a PDF/A mode saves (1 unless the mode names part 2 or 3). Part 1 files are
// PDF 1.4: a 1.4 header and a classic cross-reference table.
int ipPDFAPart(int32_t mode);
// ---- output intent, identifier and metadata ----
// True when the Catalog's OutputIntents holds a dictionary whose S name contains "PDFA"
// (any case).
int ipDocIsPDFA(IPDoc* doc);
// OutputIntents := a new indirect array holding the sRGB intent (GTS_PDFA1) whose profile is
// the resource "outputintent.txt". 0 or the error.
int ipDocAddPDFAOutputIntent(IPDoc* doc);
// The DestOutputProfile stream of the intent. 0 or the error (10 when the resource is missing).
int addOutputProfileStream(IPDoc* doc, IPDict* intent);
// Gives the trailer an ID (from the path and the current date) when it has none. 0 or error.
int ipDocEnsureID(IPDoc* doc);
// Builds the XMP packet from Info (cleaning Info's texts and dates so that both agree) and sets
// the Catalog's Metadata to a new uncompressed stream holding it. 0 or the error.
int ipDocAddPDFAMetaData(IPDoc* doc);
// A new copy of the UTF-8 text with "&", "<" and ">" written as entities (caller frees). 0, or
// 1 when the result would not fit in five times the input plus one.
int escapeApersandsInString(const char* text, char** out);
// The XMP packet of the document as new UTF-8 text with LF line ends (caller frees); Info is
// cleaned as for the metadata. Null with the error.
char* ipDocBuildPDFAXMP(IPDoc* doc);
