// The conversion kit (namespace SolidFramework): converters that turn a PDF file into office,
// web and image formats. Word and PowerPoint output come from the office suite's PDF import
// run headless with a private profile; spreadsheet and CSV output from the office suite's
// spreadsheet reading the document's tables, written as SYLK by the table writer the caller
// gives; HTML from poppler's pdftohtml. Programs are
// taken from the kit folder given at set-up, else from PATH, and run through posix_spawn with
// an argument vector (never a shell) under a time-out. The converters that the program makes itself (PDF/A, page
// renders, contained images, OCR) derive from Converter and do their work in Run.
//
// A converter takes one source file, its options (name and value), an optional page list
// (handed over as a temporary PDF of those pages, made by the page extractor the caller
// gives; an encrypted source, which the programs cannot open, is handed over the same way as
// a plain copy of every page), an optional output folder, and a progress handler that may
// cancel. ConvertTo writes one file, Convert writes into the output folder and lists a result
// per file (a converter that finds nothing to write, such as the images of a document without
// any, lists none and succeeds). Failures throw std::runtime_error with a message; a status
// other than 0 is a failure too.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace SolidFramework {

// Set-up of the kit's programs: a folder that must exist (empty: programs from PATH). False
// when the folder is not there.
bool Setup(const std::string& folder);
const std::string& Folder();
// Seconds a program may run before it is killed (600 by default).
void SetTimeout(int seconds);

namespace Platform {
struct Platform {
  // Paths are POSIX paths already: accepted and kept.
  static void SupportPlatformIndependentPaths(bool on);
};
}  // namespace Platform

namespace Imaging {
struct Ocr {
  // The OCR data folder handed to the OCR converter (empty: its own default).
  static void SetTesseractDataDirectoryLocation(const std::string& folder);
  static const std::string& TesseractDataDirectory();
};
}  // namespace Imaging

// Pages to convert, 1-based.
class PageRange {
 public:
  explicit PageRange(std::vector<int32_t> pages) : pages_(std::move(pages)) {}
  const std::vector<int32_t>& Pages() const { return pages_; }

 private:
  std::vector<int32_t> pages_;
};

// Progress event: a status text, the part done of the whole; Cancel asks the converter to stop.
struct ProgressEventArgs {
  std::u16string statusDescription;
  int64_t Progress = 0;
  int64_t MaxProgress = 100;
  bool cancelled = false;
  const std::u16string& GetStatusDescription() const { return statusDescription; }
  void Cancel() { cancelled = true; }
};
using ProgressHandler = std::function<void(ProgressEventArgs&)>;
// Writes pages (1-based; empty: every page) of source into a new, unencrypted PDF at path; 0
// or an error code with message.
using PageExtractor = std::function<int(const std::string& source, const std::vector<int32_t>& pages,
                                        const std::string& path, std::string* message)>;
// Writes the tables of every page of source as one SYLK table at path; 0 or an error code with
// message.
using TableWriter = std::function<int(const std::string& source, const std::string& path, std::string* message)>;

// The result of one file of a conversion into a folder.
struct ConversionResult {
  int status = 0;
  std::string path;
  int GetStatus() const { return status; }
};

namespace Converters {

// Converter kinds.
enum class Kind { Word, Html, Excel, Data, PowerPoint, PdfA, Image, Pdf };

class Converter {
 public:
  explicit Converter(Kind kind) : kind_(kind) {}
  virtual ~Converter() = default;
  Kind kind() const { return kind_; }
  void AddSourceFile(const std::string& path) { sources_.push_back(path); }
  void SetOption(const std::string& name, int value) { options_[name] = value; }
  int Option(const std::string& name, int fallback) const;
  bool HasOption(const std::string& name) const { return options_.count(name) != 0; }
  void SetPageRange(const PageRange& range) { pages_ = range.Pages(); }
  const std::vector<int32_t>& PageRange() const { return pages_; }
  void SetOutputDirectory(const std::string& folder) { outputDirectory_ = folder; }
  const std::string& OutputDirectory() const { return outputDirectory_; }
  void SetProgressHandler(ProgressHandler handler) { progress_ = std::move(handler); }
  void SetPageExtractor(PageExtractor extractor) { extractor_ = std::move(extractor); }
  void SetTableWriter(TableWriter writer) { tables_ = std::move(writer); }
  // The source is encrypted: hand over a plain copy (made by the page extractor).
  void SetPlainSource(bool on) { plainSource_ = on; }
  // One output file; 0 when written. overwrite: an existing target is replaced.
  int ConvertTo(const std::string& target, bool overwrite);
  // Into the output folder; the results list a status per file written.
  int Convert();
  const std::vector<ConversionResult>& GetResults() const { return results_; }
  // Reports progress; true when the handler asked to cancel.
  bool Report(const std::u16string& status, int64_t done, int64_t whole);

 protected:
  // The work: source (a temporary PDF of the page range when one is set), and the target file
  // or, for Convert, the output folder (target empty). Files made in a folder are added to
  // results. Throws on failure.
  virtual void Run(const std::string& source, const std::string& target);
  void AddResult(const std::string& path, int status) { results_.push_back({status, path}); }

 private:
  std::string prepareSource(std::string* temporary);
  Kind kind_;
  std::vector<std::string> sources_;
  std::map<std::string, int> options_;
  std::vector<int32_t> pages_;
  std::string outputDirectory_;
  ProgressHandler progress_;
  PageExtractor extractor_;
  TableWriter tables_;
  bool plainSource_ = false;
  std::vector<ConversionResult> results_;
};

// The converters by the names the driver uses.
struct PdfToWordConverter : Converter { PdfToWordConverter() : Converter(Kind::Word) {} };
struct PdfToHtmlConverter : Converter { PdfToHtmlConverter() : Converter(Kind::Html) {} };
struct PdfToExcelConverter : Converter { PdfToExcelConverter() : Converter(Kind::Excel) {} };
struct PdfToDataConverter : Converter { PdfToDataConverter() : Converter(Kind::Data) {} };
struct PdfToPowerPointConverter : Converter { PdfToPowerPointConverter() : Converter(Kind::PowerPoint) {} };

}  // namespace Converters

// Runs the program (found in the kit folder, else PATH) with the arguments until it ends, the
// time-out passes or the converter's progress handler cancels. Returns the last line the
// program wrote to its standard error (empty when none). Throws: "PROGRAM not found: install
// PACKAGE", "PROGRAM exited with status N", "PROGRAM was killed by signal N", "PROGRAM timed
// out", "cancelled".
std::string RunProgram(Converters::Converter* converter, const std::string& program, const std::string& package,
                const std::vector<std::string>& args);

// Thrown when the progress handler cancelled.
struct Cancelled : std::runtime_error {
  Cancelled() : std::runtime_error("cancelled") {}
};

}  // namespace SolidFramework
