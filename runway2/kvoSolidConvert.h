// The conversion driver: a PDF file turned into another format through the conversion kit
// (platform/convert): Word (DOCX, DOC, RTF, text), spreadsheets, CSV, presentations, HTML,
// PDF/A, an editable or searchable PDF made by OCR, page images and the images the pages
// contain. The converter is chosen from a format keyword; the request's pages are handed over
// (PDF/A and OCR convert the whole document); kit failures, a failure status and a missing or
// empty output become error 32, a cancel in the progress record error 31. The module sits with
// the document engine rather than the core utilities: it takes the calling thread's progress
// record from the object engine and makes PDF/A, page renders and image files itself.
#pragma once
#include <cstdint>
#include <vector>

#include "global/ichar.h"

struct ProgBar;
namespace SolidFramework {
struct ProgressEventArgs;
namespace Converters {
class Converter;
}  // namespace Converters
}  // namespace SolidFramework

// One conversion request; the caller owns the texts.
struct KVOSolidJob {
  istr outputPath;    // the file or folder chosen for the result
  istr source;        // the PDF file to convert
  istr target;        // the path the converter writes (set to outputPath by Convert)
  char keyword[20];   // format keyword
  char extension[20]; // extension of the chosen format (the application side's)
  uint8_t toFolder;   // the result is a folder of images
  int32_t firstPage;  // 1-based
  int32_t lastPage;   // 1-based, inclusive
  int32_t parity;     // 0 every page, 1 even pages only, 2 odd pages only
  uint8_t allPages;   // the whole document: no page range given to the kit

  // Runs the request; true when no error is pending afterwards.
  bool Convert();
  // Gives the request's pages to the converter unless allPages is set.
  void SetPageRange(SolidFramework::Converters::Converter& converter);
  bool ToHtml();
  bool ToExcel();
  bool ToCsv();
  bool ToPowerPoint();
  bool ToPdfA();
  bool RenderPages();
  bool ExtractImages();
  bool ToOcrPdf();
  bool ToWord();
};

// Readies the kit: its programs' folder (empty: PATH) and the OCR data folder. False with
// error 27 "Couldn't initialize SolidFramework @ '%s'" when the folder is not there.
bool kvoSolidInit(const ichar* libraryFolder, const ichar* ocrFolder);
// Adds the source, installs the progress handler bound to the calling thread's progress
// record, gives it the page extractor and the table export (an encrypted source is handed to
// the kit as a plain copy), reports "Processing", and runs the converter: into target, or with an empty target
// into its output folder (every result status 0). True on success; a failure status records
// error 32. Kit exceptions pass through to the caller (Convert records them).
bool kvoSolidRun(SolidFramework::Converters::Converter& converter, const ichar* source, const ichar* target);
// The kit's progress event: the status as the wide message of line 1, the percentage, and a
// cancel in the record (error 31) cancels the event.
void kvoSolidProgress(ProgBar* progress, SolidFramework::ProgressEventArgs& event);
// The OCR behind the keywords "e-ocr" and "s-ocr": the PDF at source recognised into a new PDF
// at target (editable: text only; else the page images kept under the text), with progress
// and cancel through the record. 0, 31 or an error code (recorded). The program and ipdtool
// install their OCR here; without one the OCR keywords fail with 32 "OCR engine not
// available".
using KVOSolidOcrFn = int (*)(const char* source, const char* target, int editable, ProgBar* progress);
void kvoSolidSetOcr(KVOSolidOcrFn ocr);
// The table export behind the keywords "xlsx" and "csv": the tables of every page of the PDF
// at source written as one SYLK table at target. 0 or an error code (recorded). The program
// and ipdtool install the content exporter's here; without one those keywords fail with 32.
using KVOSolidTablesFn = int (*)(const char* source, const char* target);
void kvoSolidSetTables(KVOSolidTablesFn tables);
// Page numbers first..last, only even numbers with parity 1, only odd ones with parity 2.
std::vector<int32_t> kvoSolidPageList(int32_t first, int32_t last, int32_t parity);
// Word output code of a keyword: "rtf" 1, "txt" 2, "doc" 3, "docx" 4, anything else 0.
int kvoSolidWordFormat(const char* keyword);
