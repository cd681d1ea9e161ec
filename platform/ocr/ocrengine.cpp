// The OCR engine over the text recognition library (its C interface) and the image library
// it uses, both opened with dlopen on first use: nothing here is linked, so programs that
// never recognise text do not load them.
#include "platform/ocr/ocrengine.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <leptonica/allheaders.h>
#include <tesseract/capi.h>

#include "global/icharconv.h"

#include "platform/scan/sanescan.h"
#include <algorithm>

#ifndef TARVO_TESSERACT_SONAME
#define TARVO_TESSERACT_SONAME "libtesseract.so.5"
#endif
#ifndef TARVO_LEPTONICA_SONAME
#define TARVO_LEPTONICA_SONAME "liblept.so.5"
#endif
#ifndef TARVO_TESSDATA_DIR
#define TARVO_TESSDATA_DIR ""
#endif

// Runs in step with kOcrLanguageCodes, as prepareApi uses one index for both: entry 10, "German",
// must stand beside entry 10, "deu". The spelling also matters to the options, which are looked up
// as "Languages/German".
const char* const kOcrLanguageNames[OCR_LANGUAGE_COUNT] = {
    "Bulgarian", "Catalan",   "Croatian", "Czech",     "Danish",   "Dutch",      "English", "Estonian", "Finnish",
    "French",    "German",    "Hungarian", "Indonesian", "Italian", "Latvian",   "Lithuanian", "Norwegian",
    "Polish",    "Portuguese", "Romanian", "Russian",   "Slovak",   "Slovenian", "Spanish", "Swedish",  "Turkish"};
const char* const kOcrLanguageCodes[OCR_LANGUAGE_COUNT] = {
    "bul", "cat", "hrv", "ces", "dan", "nld", "eng", "est", "fin", "fra", "deu", "hun", "ind",
    "ita", "lav", "lit", "nor", "pol", "por", "ron", "rus", "slk", "slv", "spa", "swe", "tur"};

// ---- the libraries
#define OCR_FUNCTIONS(X)                                                                                 \
  X(TessBaseAPICreate) X(TessBaseAPIDelete) X(TessBaseAPIInit3) X(TessBaseAPIEnd) X(TessBaseAPISetImage2) \
  X(TessBaseAPISetSourceResolution) X(TessBaseAPISetInputName) X(TessBaseAPIRecognize)                    \
  X(TessBaseAPIGetIterator) X(TessBaseAPIClear) X(TessBaseAPISetVariable) X(TessResultIteratorDelete)      \
  X(TessResultIteratorNext) X(TessResultIteratorGetUTF8Text) X(TessResultIteratorGetPageIterator)          \
  X(TessPageIteratorBoundingBox) X(TessPageIteratorBaseline) X(TessPageIteratorIsAtBeginningOf)            \
  X(TessDeleteText) X(TessPDFRendererCreate) X(TessDeleteResultRenderer) X(TessResultRendererBeginDocument) \
  X(TessResultRendererAddImage) X(TessResultRendererEndDocument) X(TessMonitorCreate) X(TessMonitorDelete) \
  X(TessMonitorSetCancelFunc) X(TessMonitorSetCancelThis) X(TessMonitorGetCancelThis)                       \
  X(TessMonitorSetProgressFunc) X(TessMonitorGetProgress) X(TessBaseAPISetPageSegMode)                     \
  X(TessResultIteratorConfidence)
// A name added here or to the list above becomes a member of OcrLib and must then be found by
// dlsym, else the whole engine counts as not loaded. Memory that the image library hands out goes
// back through its own lept_free.
#define LEPT_FUNCTIONS(X)                                                                           \
  X(pixRead) X(pixReadTiff) X(tiffGetCount) X(findFileFormat) X(pixDestroy) X(pixGetWidth) X(pixGetHeight) \
  X(pixGetXRes) X(pixGetYRes) X(pixWriteMemPdf) X(lept_free)

// Table of the two libraries' functions, filled once by the constructor. ok turns true when both
// libraries opened and every listed function was found; the engine's entry points test it through
// Loaded before they call a pointer, since after a failure some pointers are null.
struct OcrLib {
  void* tess = nullptr;
  void* lept = nullptr;
#define DECLARE(name) decltype(&::name) name = nullptr;
  OCR_FUNCTIONS(DECLARE)
  LEPT_FUNCTIONS(DECLARE)
#undef DECLARE
  bool ok = false;
  explicit OcrLib(const char* soname) {
    // One recognition thread: several threads a page cost far more processor time than they
    // save, and more so on a busy machine. A limit the user set is kept.
    setenv("OMP_THREAD_LIMIT", "1", 0);
    // RTLD_NOW makes an unresolved symbol fail here, where the return leaves ok false, instead of
    // at a later call. The open follows the setenv because an OpenMP runtime may read its limits
    // as soon as it is loaded.
    tess = dlopen(soname ? soname : TARVO_TESSERACT_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!tess) return;
    // Pix objects made through this handle are passed to TessBaseAPISetImage2, so the soname must
    // be that of the image library which the recognition library itself uses.
    lept = dlopen(TARVO_LEPTONICA_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lept) return;
    bool all = true;
#define BIND(name) \
  name = reinterpret_cast<decltype(name)>(dlsym(tess, #name)); \
  if (!name) all = false;
    OCR_FUNCTIONS(BIND)
#undef BIND
#define BIND(name) \
  name = reinterpret_cast<decltype(name)>(dlsym(lept, #name)); \
  if (!name) all = false;
    LEPT_FUNCTIONS(BIND)
#undef BIND
    ok = all;
  }
  ~OcrLib() {
    // The libraries stay mapped: their static destructors may still run at exit.
  }
};

// ---- objects
struct OcrConfig {
  std::map<std::string, std::string> options;
};

// One image file, its current page and that page's recognition. The recogniser, the Pix and the
// monitor are raw pointers freed by the engine's methods, not by a destructor. While worker is
// joinable the thread may be using all three, so methods that change them refuse with
// OCR_ANSWER_RUNNING or join it first. A finished worker stays joinable until its result is
// fetched, the run is cancelled or the image is unloaded.
struct OcrImage {
  // A number and not a pointer: when the configuration is destroyed first, config() returns null
  // and the defaults apply.
  int cfg = 0;
  TessBaseAPI* api = nullptr;
  std::string apiLanguages;  // the languages the recogniser was made for
  std::string path;
  int pages = 0;
  int page = -1;
  Pix* pix = nullptr;
  int resolution = 300;
  bool noText = false;       // an empty block: the page is kept as an image only
  bool recognised = false;   // the current page holds a recognition result
  bool ownsFile = false;     // the file is the engine's own scan, removed when unloaded
  // The recognised characters of the current page with their confidences (percent), read
  // from the result on first request.
  bool symbolsRead = false;
  std::u16string symbols;
  // One entry for each UTF-16 unit of symbols, so the same index serves both.
  std::vector<int> symbolConfidence;
  // The background recognition.
  std::thread worker;
  std::atomic<bool> running{false};
  std::atomic<bool> cancel{false};
  std::atomic<int> percent{0};
  std::atomic<int> result{0};
  ETEXT_DESC* monitor = nullptr;
};

// One document being written. Svr_NewDocument opens it, Svr_AddPage adds pages as an image alone,
// through the library's renderer or as words collected in editablePages, and Svr_SaveToFile moves
// the finished file to its target. Until then the file lies in folder, so a document that fails
// earlier does not touch the target.
struct OcrSaver {
  int cfg = 0;
  int format = 0;
  bool open = false;
  std::string folder;     // private temporary folder of the saver's files
  std::string rendered;   // the file written, moved to its place by Svr_SaveToFile
  int pagesAdded = 0;
  bool imageLayer = true;
  TessResultRenderer* renderer = nullptr;
  std::vector<std::string> editablePages;  // page objects' content of the words-only PDF
  std::vector<std::pair<double, double>> editableSizes;
};

struct OcrScanner {
  int cfg = 0;
};

namespace {

std::string utf8Of(const char16_t* s) {
  std::string out;
  if (!s) return out;
  for (size_t i = 0; s[i]; i++) {
    uint32_t c = s[i];
    // Reading one unit ahead meets the terminator at worst. The pair D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600; a surrogate without its partner goes on as it is.
    if (c >= 0xD800 && c < 0xDC00 && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      i++;
    }
    char bytes[5];
    int n = iUTF8EncodePoint(c, bytes);
    out.append(bytes, static_cast<size_t>(n));
  }
  return out;
}

std::u16string utf16Of(const char* utf8) {
  ichar* text = utf8toistrAlloc(utf8);
  std::u16string out = text ? std::u16string(text) : std::u16string();
  free(text);
  return out;
}

std::string tessdataDir() {
  const char* prefix = getenv("TESSDATA_PREFIX");
  if (prefix && *prefix) return prefix;
  return TARVO_TESSDATA_DIR;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Helvetica advance widths (thousandths of the size) of the codes 32 to 126; other codes
// take 556.
constexpr int16_t kHelveticaWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778,
    722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278,
    278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};

// A UTF-8 word in the WinAnsi encoding ('?' for what it lacks).
std::string winAnsiOf(const char* utf8) {
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p) {
    uint32_t c = *p++;
    // The lead byte tells how many bytes follow, and the mask strips its length bits. For E2 82
    // AC, extra is 2 and E2 & 0F leaves 2; the loop makes 0x82, then 0x20AC, which is written as
    // code 0x80.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra) c &= (0x3F >> extra);
    // The test for a continuation byte fails at the terminating zero too, so a word cut within a
    // character is not read past its end.
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; i++) c = (c << 6) | (*p++ & 0x3F);
    switch (c) {
      case 0x2018: out += '\x91'; break;
      case 0x2019: out += '\x92'; break;
      case 0x201C: out += '\x93'; break;
      case 0x201D: out += '\x94'; break;
      case 0x2022: out += '\x95'; break;
      case 0x2013: out += '\x96'; break;
      case 0x2014: out += '\x97'; break;
      case 0x2026: out += '\x85'; break;
      case 0x20AC: out += '\x80'; break;
      case 0xFB01: out += "fi"; break;
      case 0xFB02: out += "fl"; break;
      default:
        // From A0 to FF the encoding agrees with Unicode, so the code is its own byte; 80 to 9F do
        // not agree and are reached through the cases above.
        if ((c >= 32 && c < 127) || (c >= 0xA0 && c <= 0xFF)) out += static_cast<char>(c);
        else out += '?';
    }
  }
  return out;
}

// Width of a WinAnsi text at size 1; times the font size it is in points. "Hi" gives (722 + 222) /
// 1000 = 0.944, thus about 11.3 points at size 12.
double helveticaWidth(const std::string& text) {
  double w = 0;
  for (unsigned char c : text) w += (c >= 32 && c < 127) ? kHelveticaWidths[c - 32] : 556;
  return w / 1000.0;
}

std::string pdfString(const std::string& text) {
  std::string out = "(";
  for (unsigned char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += static_cast<char>(c);
  }
  return out + ")";
}

// Writes a PDF of pages with the given content streams and sizes (points) and one Helvetica
// font /F1; false when the file could not be written whole.
bool writeWordsPdf(const std::string& path, const std::vector<std::string>& contents,
                   const std::vector<std::pair<double, double>>& sizes) {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    // The offset is taken before the object is appended, as the cross-reference table needs the
    // place where it begins. The number is the count of objects so far, so the order of the calls
    // below fixes the references written in the texts: 1 catalog, 2 page tree, 3 font.
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  size_t n = contents.size();
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  // Page i is object 4 + 2i and its content 5 + 2i, so the second page is object 6 with content 7.
  for (size_t i = 0; i < n; i++) kids += std::to_string(4 + 2 * i) + " 0 R ";
  object("<< /Type /Pages /Count " + std::to_string(n) + " /Kids [ " + kids + "] >>");
  object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (size_t i = 0; i < n; i++) {
    char box[96];
    snprintf(box, sizeof box, "[0 0 %.2f %.2f]", sizes[i].first, sizes[i].second);
    object(std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + box + " /Resources << /Font << /F1 3 0 R >> >> /Contents " +
           std::to_string(5 + 2 * i) + " 0 R >>");
    object("<< /Length " + std::to_string(contents[i].size()) + " >>\nstream\n" + contents[i] + "\nendstream");
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[24];
    // An entry must be exactly 20 bytes, which the blank before the line break makes up, because
    // readers find entry n by multiplication.
    snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  // Buffered bytes may be written only at fclose, so its failure counts as a failed write, and the
  // partial file is removed.
  if (fclose(f) != 0) ok = false;
  if (!ok) unlink(path.c_str());
  return ok;
}

bool writeBytes(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  if (fclose(f) != 0) ok = false;
  if (!ok) unlink(path.c_str());
  return ok;
}

// Moves a file into place: rename, or a copy across file systems.
bool moveFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return false;
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  out.flush();
  // The flush comes first so that a write error shows while the source still exists; a failed copy
  // removes the target and keeps the source. An empty source fails as well, because << sets the
  // failbit when it inserts nothing.
  bool ok = in && out.good();
  out.close();
  if (!ok) {
    unlink(to.c_str());
    return false;
  }
  unlink(from.c_str());
  return true;
}

// The library asks this during its work, on the thread that recognises, with the image given to
// TessMonitorSetCancelThis; true ends the recognition. The flag is atomic because another thread
// may set it.
bool cancelRecognition(void* data, int) {
  return static_cast<OcrImage*>(data)->cancel.load();
}

bool progressOfRecognition(ETEXT_DESC*, int, int, int, int);
// The library's progress callback receives nothing that leads to the function table, so Img_OCR
// leaves it here before a recognition starts.
OcrLib* gProgressLib = nullptr;

}  // namespace

OcrEngine::OcrEngine(const char* library) : lib_(std::make_unique<OcrLib>(library)) {}

OcrEngine::~OcrEngine() {
  for (auto& [id, im] : images_) {
    // Destroying a std::thread that is still joinable ends the program, and the thread uses the
    // image, so it is joined before the images go.
    if (im->worker.joinable()) {
      im->cancel = true;
      im->worker.join();
    }
  }
  images_.clear();
  Engine_Uninitialize();
}

bool OcrEngine::Loaded() const { return lib_ && lib_->ok; }

// Keeps the message and hands the code back, so a failing path is one return statement. Returns
// that bypass it, such as those for a bad handle, leave the previous message in place.
uint32_t OcrEngine::fail(uint32_t answer, const std::string& text) {
  lastError_ = text;
  return answer;
}

uint32_t OcrEngine::Engine_Initialize() {
  if (!Loaded()) return fail(OCR_ANSWER_NOT_LOADED, "the text recognition library " TARVO_TESSERACT_SONAME " is not installed");
  initialised_ = true;
  return 0;
}

uint32_t OcrEngine::Engine_Uninitialize() {
  // Unloading changes the image but not the map, so the loop may call it by number. It joins the
  // workers, which has to come before their recognisers are deleted.
  for (auto& [id, im] : images_) Img_Unload(id);
  for (auto& [id, im] : images_) {
    if (im->api && Loaded()) lib_->TessBaseAPIDelete(im->api);
    im->api = nullptr;
  }
  for (auto& [id, s] : savers_) {
    // The renderer goes first as it holds the file open, then the file, then the folder, since
    // rmdir takes only an empty one.
    if (s->renderer && Loaded()) lib_->TessDeleteResultRenderer(s->renderer);
    s->renderer = nullptr;
    if (!s->rendered.empty()) unlink(s->rendered.c_str());
    if (!s->folder.empty()) rmdir(s->folder.c_str());
  }
  images_.clear();
  savers_.clear();
  scanners_.clear();
  recognisers_.clear();
  configs_.clear();
  initialised_ = false;
  return Loaded() ? 0 : OCR_ANSWER_NOT_LOADED;
}

OcrConfig* OcrEngine::config(int cfg) {
  auto it = configs_.find(cfg);
  return it == configs_.end() ? nullptr : it->second.get();
}

OcrImage* OcrEngine::image(int img) {
  auto it = images_.find(img);
  return it == images_.end() ? nullptr : it->second.get();
}

uint32_t OcrEngine::Cfg_Create(int* cfg) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  if (!cfg) return OCR_ANSWER_FAILED;
  *cfg = next_++;
  // One counter numbers the objects of every kind, so a handle of one kind is not found in the map
  // of another.
  configs_[*cfg] = std::make_unique<OcrConfig>();
  return 0;
}

uint32_t OcrEngine::Cfg_Destroy(int cfg) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  // Recognisers, images and savers keep only the number, so the configuration may go before them:
  // they then fall back to English and to the image layer.
  return configs_.erase(cfg) ? 0 : OCR_ANSWER_BAD_HANDLE;
}

uint32_t OcrEngine::Cfg_LoadOptions(int cfg, const char* fileName) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  OcrConfig* c = config(cfg);
  if (!c) return OCR_ANSWER_BAD_HANDLE;
  std::ifstream in(fileName ? fileName : "");
  std::string line;
  while (std::getline(in, line)) {
    // Split at the first equals sign, so a=b=c stores b=c under a; blanks around it are kept.
    size_t eq = line.find('=');
    if (eq == std::string::npos || line[0] == '#') continue;
    c->options[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return 0;
}

uint32_t OcrEngine::Cfg_SetOption(int cfg, int, const char16_t* path, const char16_t* value) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  OcrConfig* c = config(cfg);
  if (!c || !path) return c ? OCR_ANSWER_FAILED : OCR_ANSWER_BAD_HANDLE;
  c->options[utf8Of(path)] = utf8Of(value);
  return 0;
}

uint32_t OcrEngine::Ocr_Create(int cfg, int* ocr) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  if (!config(cfg) || !ocr) return OCR_ANSWER_BAD_HANDLE;
  *ocr = next_++;
  // A recogniser handle only ties images to a configuration; the library's recogniser is made for
  // each image by prepareApi.
  recognisers_[*ocr] = cfg;
  return 0;
}

uint32_t OcrEngine::Ocr_Destroy(int ocr) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  return recognisers_.erase(ocr) ? 0 : OCR_ANSWER_BAD_HANDLE;
}

uint32_t OcrEngine::Img_Create(int ocr, int* img) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  auto it = recognisers_.find(ocr);
  if (it == recognisers_.end() || !img) return OCR_ANSWER_BAD_HANDLE;
  auto im = std::make_unique<OcrImage>();
  im->cfg = it->second;
  *img = next_++;
  images_[*img] = std::move(im);
  return 0;
}

uint32_t OcrEngine::Img_Destroy(int img) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  OcrImage* im = image(img);
  if (!im) return OCR_ANSWER_BAD_HANDLE;
  Img_Unload(img);
  if (im->api) lib_->TessBaseAPIDelete(im->api);
  images_.erase(img);
  return 0;
}

uint32_t OcrEngine::Img_LoadFile(int img, const char16_t* path) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  OcrImage* im = image(img);
  if (!im) return OCR_ANSWER_BAD_HANDLE;
  Img_Unload(img);
  std::string p = utf8Of(path);
  l_int32 format = 0;
  if (p.empty() || !fileExists(p) || lib_->findFileFormat(p.c_str(), &format) != 0) {
    return fail(OCR_ANSWER_IO, "cannot read the image file " + p);
  }
  int count = 1;
  if (L_FORMAT_IS_TIFF(format)) {
    FILE* f = fopen(p.c_str(), "rb");
    l_int32 n = 0;
    if (!f || lib_->tiffGetCount(f, &n) != 0 || n < 1) {
      if (f) fclose(f);
      return fail(OCR_ANSWER_IO, "cannot read the TIFF file " + p);
    }
    fclose(f);
    count = n;
  }
  // Img_SetPage reads both fields, so they are set before it runs and taken back when the first
  // page cannot be read.
  im->path = p;
  im->pages = count;
  uint32_t rc = Img_SetPage(img, 0);
  if (rc) {
    im->path.clear();
    im->pages = 0;
  }
  return rc;
}

uint32_t OcrEngine::Img_Unload(int img) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  OcrImage* im = image(img);
  if (!im) return OCR_ANSWER_BAD_HANDLE;
  // The thread uses the monitor, the recogniser and the Pix, so none of them may be freed before
  // it has ended.
  if (im->worker.joinable()) {
    im->cancel = true;
    im->worker.join();
  }
  if (im->monitor) {
    lib_->TessMonitorDelete(im->monitor);
    im->monitor = nullptr;
  }
  // Clear drops the page's results but keeps the language data, so the next file needs no new
  // load. The recogniser itself lives until Img_Destroy.
  if (im->api) lib_->TessBaseAPIClear(im->api);
  if (im->pix) lib_->pixDestroy(&im->pix);
  im->pix = nullptr;
  if (im->ownsFile && !im->path.empty()) unlink(im->path.c_str());
  im->ownsFile = false;
  im->path.clear();
  im->pages = 0;
  im->page = -1;
  im->noText = false;
  im->recognised = false;
  im->symbolsRead = false;
  return 0;
}

uint32_t OcrEngine::Img_GetPageCount(int img) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  OcrImage* im = image(img);
  if (!im) return OCR_ANSWER_BAD_HANDLE;
  return static_cast<uint32_t>(im->pages);
}

uint32_t OcrEngine::Img_SetPage(int img, int page) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  OcrImage* im = image(img);
  if (!im) return OCR_ANSWER_BAD_HANDLE;
  // Joinable, not running: a finished run whose result has not been fetched blocks the page change
  // too.
  if (im->worker.joinable()) return OCR_ANSWER_RUNNING;
  if (page < 0 || page >= im->pages) return fail(OCR_ANSWER_NO_IMAGE, "no image page " + std::to_string(page));
  if (im->api) lib_->TessBaseAPIClear(im->api);
  if (im->pix) lib_->pixDestroy(&im->pix);
  im->pix = nullptr;
  l_int32 format = 0;
  lib_->findFileFormat(im->path.c_str(), &format);
  im->pix = L_FORMAT_IS_TIFF(format) ? lib_->pixReadTiff(im->path.c_str(), page) : lib_->pixRead(im->path.c_str());
  if (!im->pix) return fail(OCR_ANSWER_IO, "cannot read page " + std::to_string(page + 1) + " of " + im->path);
  int res = lib_->pixGetXRes(im->pix);
  // A file may carry no resolution (0) or an absurd one; both become 300, while 72 or 600 is kept.
  im->resolution = res >= 30 && res <= 4800 ? res : 300;
  im->page = page;
  im->noText = false;
  im->recognised = false;
  im->symbolsRead = false;
  return 0;
}

uint32_t OcrEngine::Img_AddBlock(int img, int, int, int width, int height) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  OcrImage* im = image(img);
  if (!im) return OCR_ANSWER_BAD_HANDLE;
  if (!im->pix) return OCR_ANSWER_NO_IMAGE;
  // Recognition looks at the whole page; an empty block says there is nothing to find.
  if (width <= 0 || height <= 0) im->noText = true;
  return 0;
}

// The recogniser for the configuration's languages, made again when they changed.
uint32_t OcrEngine::prepareApi(OcrImage* im) {
  OcrConfig* c = config(im->cfg);
  std::string languages;
  std::string missing;
  std::string dir = tessdataDir();
  for (int i = 0; i < OCR_LANGUAGE_COUNT; i++) {
    // Without a configuration there is no map to search; the empty iterator only satisfies the
    // type, and !c is tested before it is looked at.
    auto it = c ? c->options.find(std::string("Languages/") + kOcrLanguageNames[i]) : std::map<std::string, std::string>::iterator();
    if (!c || it == c->options.end() || it->second != "1") continue;
    // Checked before the library is asked, so that the message can name the language and its
    // package, as in "German (install tesseract-ocr-deu)". The first missing one ends the search.
    if (!fileExists(dir + "/" + kOcrLanguageCodes[i] + ".traineddata")) {
      missing = kOcrLanguageNames[i];
      missing += " (install tesseract-ocr-";
      missing += kOcrLanguageCodes[i];
      missing += ")";
      break;
    }
    // The library takes several languages as one string, here in the order of the table and not of
    // the options: English and German give "eng+deu".
    if (!languages.empty()) languages += "+";
    languages += kOcrLanguageCodes[i];
  }
  if (!missing.empty()) return fail(OCR_ANSWER_NO_LANGUAGE, "no recognition data for " + missing);
  if (languages.empty()) languages = "eng";
  if (im->api && im->apiLanguages == languages) return 0;
  if (!im->api) im->api = lib_->TessBaseAPICreate();
  if (!im->api) return fail(OCR_ANSWER_FAILED, "the recogniser could not be made");
  // Initialising an existing recogniser again replaces its languages. A failed one is deleted, so
  // that the next call starts from a fresh one.
  if (lib_->TessBaseAPIInit3(im->api, dir.c_str(), languages.c_str()) != 0) {
    lib_->TessBaseAPIDelete(im->api);
    im->api = nullptr;
    im->apiLanguages.clear();
    return fail(OCR_ANSWER_NO_LANGUAGE, "the recognition data for " + languages + " in " + dir + " could not be loaded");
  }
  im->apiLanguages = languages;
  return 0;
}

// The configuration's recognition options, when it has them: "Recognition/SingleLine" "1"
// reads the image as one line of text ("0": as a block, the default), "Recognition/Whitelist"
// the only characters to find (empty: any).
void OcrEngine::applyRecognitionOptions(OcrImage* im) {
  OcrConfig* c = config(im->cfg);
  if (!c) return;
  auto line = c->options.find("Recognition/SingleLine");
  if (line != c->options.end())
    lib_->TessBaseAPISetPageSegMode(im->api, line->second == "1" ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_SINGLE_BLOCK);
  auto allowed = c->options.find("Recognition/Whitelist");
  if (allowed != c->options.end()) lib_->TessBaseAPISetVariable(im->api, "tessedit_char_whitelist", allowed->second.c_str());
}

uint32_t OcrEngine::Img_Prepare(int img) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  OcrImage* im = image(img);
  if (!im) return OCR_ANSWER_BAD_HANDLE;
  if (im->worker.joinable()) return OCR_ANSWER_RUNNING;
  // Loading the data ahead needs no image; the next Img_OCR with the same languages then skips it.
  return prepareApi(im);
}

uint32_t OcrEngine::readSymbols(OcrImage* im) {
  if (!im->recognised || !im->api) return fail(OCR_ANSWER_NO_IMAGE, "the page is not recognised");
  if (im->symbolsRead) return 0;
  im->symbols.clear();
  im->symbolConfidence.clear();
  if (!im->noText) {
    // The page iterator asked for below is a view of this iterator, not a copy, so only this one
    // is deleted. A line end counts as a gap between words: it adds a space and no line break.
    TessResultIterator* it = lib_->TessBaseAPIGetIterator(im->api);
    if (it) {
      do {
        // Words after the first are parted by one space, as sure as the text around it.
        TessPageIterator* page = lib_->TessResultIteratorGetPageIterator(it);
        if (!im->symbols.empty() && page && lib_->TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_WORD)) {
          im->symbols += u' ';
          im->symbolConfidence.push_back(100);
        }
        char* text = lib_->TessResultIteratorGetUTF8Text(it, tesseract::RIL_SYMBOL);
        if (text && *text) {
          int confidence = static_cast<int>(std::lround(lib_->TessResultIteratorConfidence(it, tesseract::RIL_SYMBOL)));
          std::u16string units = utf16Of(text);
          im->symbols += units;
          // A symbol may take more than one UTF-16 unit, and each gets its confidence: two units
          // at 92.6 add 93 twice.
          im->symbolConfidence.insert(im->symbolConfidence.end(), units.size(), std::clamp(confidence, 0, 100));
        }
        if (text) lib_->TessDeleteText(text);
      } while (lib_->TessResultIteratorNext(it, tesseract::RIL_SYMBOL));
      lib_->TessResultIteratorDelete(it);
    }
  }
  im->symbolsRead = true;
  return 0;
}

// Returns the full length whatever the buffer holds, so a caller may ask with a null buffer first
// and then pass length + 1 units. With a buffer of 4 and the text hello, "hel" is written and 5
// returned.
uint32_t OcrEngine::Img_GetImgText(int img, char16_t* buffer, int bufferLength, int) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  OcrImage* im = image(img);
  if (!im) return OCR_ANSWER_BAD_HANDLE;
  if (uint32_t rc = readSymbols(im)) return rc;
  if (buffer && bufferLength > 0) {
    size_t n = std::min(im->symbols.size(), static_cast<size_t>(bufferLength - 1));
    // A surrogate pair is not cut in two.
    if (n && n < im->symbols.size() && im->symbols[n - 1] >= 0xD800 && im->symbols[n - 1] < 0xDC00) n--;
    memcpy(buffer, im->symbols.data(), n * sizeof(char16_t));
    buffer[n] = 0;
  }
  return static_cast<uint32_t>(im->symbols.size());
}

uint32_t OcrEngine::Img_GetCharConfidence(int img, int index) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  OcrImage* im = image(img);
  if (!im) return OCR_ANSWER_BAD_HANDLE;
  if (uint32_t rc = readSymbols(im)) return rc;
  if (index < 0 || static_cast<size_t>(index) >= im->symbolConfidence.size()) return OCR_ANSWER_FAILED;
  return static_cast<uint32_t>(im->symbolConfidence[static_cast<size_t>(index)]);
}

namespace {
bool progressOfRecognition(ETEXT_DESC* monitor, int, int, int, int) {
  if (!gProgressLib) return false;
  OcrImage* im = static_cast<OcrImage*>(gProgressLib->TessMonitorGetCancelThis(monitor));
  if (im) im->percent = gProgressLib->TessMonitorGetProgress(monitor);
  return true;
}
}  // namespace

// Several requests in one, chosen by flags. OCR_RUN_WAIT recognises in the calling thread.
// OCR_RUN_START launches a worker; the caller then polls OCR_RUN_PERCENT and ends with
// OCR_RUN_RESULT, which marks the page as recognised, or with OCR_RUN_CANCEL. Until the worker has
// been joined, a new start answers OCR_ANSWER_RUNNING.
uint32_t OcrEngine::Img_OCR(int img, int, int, int flags) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  OcrImage* im = image(img);
  if (!im) return OCR_ANSWER_BAD_HANDLE;
  switch (flags) {
    case OCR_RUN_RESULT: {
      if (im->running) return OCR_ANSWER_RUNNING;
      if (im->worker.joinable()) im->worker.join();
      int r = im->result;
      if (r) return fail(OCR_ANSWER_FAILED, im->cancel ? "recognition cancelled" : "recognition failed");
      im->recognised = true;
      return 0;
    }
    case OCR_RUN_PERCENT:
      return static_cast<uint32_t>(im->running ? im->percent.load() : 100);
    case OCR_RUN_CANCEL:
      im->cancel = true;
      // Blocks until the recognition has noticed the flag. The thread leaves result behind, so a
      // later OCR_RUN_RESULT can report the cancellation.
      if (im->worker.joinable()) im->worker.join();
      return 0;
    case OCR_RUN_WAIT:
    case OCR_RUN_START:
      break;
    default:
      return OCR_ANSWER_FAILED;
  }
  if (im->worker.joinable()) return OCR_ANSWER_RUNNING;
  if (!im->pix) return fail(OCR_ANSWER_NO_IMAGE, "no image loaded");
  uint32_t rc = prepareApi(im);
  if (rc) return rc;
  // The results of the last run go before the new image comes. The resolution applies to the image
  // set before it, hence the order.
  lib_->TessBaseAPIClear(im->api);
  lib_->TessBaseAPISetImage2(im->api, im->pix);
  lib_->TessBaseAPISetSourceResolution(im->api, im->resolution);
  // The PDF renderer in Svr_AddPage asks the recogniser for this name and may take the image data
  // from the file, so the file has to stay until the page is added.
  lib_->TessBaseAPISetInputName(im->api, im->path.c_str());
  applyRecognitionOptions(im);
  im->recognised = false;
  im->symbolsRead = false;
  im->cancel = false;
  im->percent = 0;
  im->result = 0;
  if (im->noText) {
    // Nothing to recognise: the page is kept as its image.
    im->percent = 100;
    // A background start ends here without a thread; its OCR_RUN_RESULT finds result 0 and sets
    // the mark itself.
    if (flags == OCR_RUN_WAIT) im->recognised = true;
    return 0;
  }
  if (!im->monitor) im->monitor = lib_->TessMonitorCreate();
  gProgressLib = lib_.get();
  lib_->TessMonitorSetCancelFunc(im->monitor, cancelRecognition);
  lib_->TessMonitorSetCancelThis(im->monitor, im);
  lib_->TessMonitorSetProgressFunc(im->monitor, progressOfRecognition);
  OcrLib* lib = lib_.get();
  if (flags == OCR_RUN_WAIT) {
    int r = lib->TessBaseAPIRecognize(im->api, im->monitor);
    if (r != 0 || im->cancel) return fail(OCR_ANSWER_FAILED, "recognition failed");
    im->recognised = true;
    return 0;
  }
  // Set before the thread exists: set inside it, an early OCR_RUN_PERCENT could read 100 before
  // the work began.
  im->running = true;
  // The thread holds plain pointers to the library table and the image, so both have to outlive
  // it; Img_Unload joins it for that reason.
  im->worker = std::thread([lib, im]() {
    int r = lib->TessBaseAPIRecognize(im->api, im->monitor);
    im->result = (r != 0 || im->cancel) ? 1 : 0;
    im->running = false;
  });
  return 0;
}

uint32_t OcrEngine::Svr_Create(int cfg, int format, int* svr) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  if (!config(cfg) || !svr) return OCR_ANSWER_BAD_HANDLE;
  if (format != OCR_SAVER_PDF) return fail(OCR_ANSWER_FAILED, "only PDF is saved");
  auto s = std::make_unique<OcrSaver>();
  s->cfg = cfg;
  s->format = format;
  *svr = next_++;
  savers_[*svr] = std::move(s);
  return 0;
}

uint32_t OcrEngine::Svr_Destroy(int svr) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  auto it = savers_.find(svr);
  if (it == savers_.end()) return OCR_ANSWER_BAD_HANDLE;
  OcrSaver* s = it->second.get();
  if (s->renderer) lib_->TessDeleteResultRenderer(s->renderer);
  if (!s->rendered.empty()) unlink(s->rendered.c_str());
  if (!s->folder.empty()) rmdir(s->folder.c_str());
  savers_.erase(it);
  return 0;
}

uint32_t OcrEngine::Svr_NewDocument(int svr) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  auto it = savers_.find(svr);
  if (it == savers_.end()) return OCR_ANSWER_BAD_HANDLE;
  OcrSaver* s = it->second.get();
  if (s->renderer) lib_->TessDeleteResultRenderer(s->renderer);
  s->renderer = nullptr;
  if (!s->rendered.empty()) unlink(s->rendered.c_str());
  s->rendered.clear();
  s->editablePages.clear();
  s->editableSizes.clear();
  s->pagesAdded = 0;
  OcrConfig* c = config(s->cfg);
  auto layer = c ? c->options.find("Saver/PDF/ImageLayer") : std::map<std::string, std::string>::iterator();
  // On unless the option is exactly "0". Read once here, so a changed option takes effect with the
  // next document.
  s->imageLayer = !c || layer == c->options.end() || layer->second != "0";
  if (s->folder.empty()) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvo-ocr-XXXXXX";
    // mkdtemp writes the name into its argument, so it needs a terminated buffer that may be
    // changed.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) return fail(OCR_ANSWER_IO, "cannot make a temporary folder");
    s->folder = buf.data();
  }
  s->open = true;
  return 0;
}

uint32_t OcrEngine::Svr_AddPage(int svr, int img, int) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  auto it = savers_.find(svr);
  OcrImage* im = image(img);
  if (it == savers_.end() || !im) return OCR_ANSWER_BAD_HANDLE;
  OcrSaver* s = it->second.get();
  if (!s->open) return fail(OCR_ANSWER_FAILED, "no document begun");
  // An image page needs the recogniser too, so Img_OCR or Img_Prepare must come first even when
  // there is no text.
  if (!im->pix || !im->api) return fail(OCR_ANSWER_NO_IMAGE, "no recognised page");
  if (im->worker.joinable()) return OCR_ANSWER_RUNNING;
  // Pixels to points of 1/72 inch: 2480 pixels at 300 dpi are 595.2 points.
  double pageWidth = lib_->pixGetWidth(im->pix) * 72.0 / im->resolution;
  double pageHeight = lib_->pixGetHeight(im->pix) * 72.0 / im->resolution;
  if (im->noText || !im->recognised) {
    if (im->noText && s->imageLayer) {
      // The image alone: one page a document.
      if (s->pagesAdded) return fail(OCR_ANSWER_FAILED, "an image page takes a document of its own");
      l_uint8* data = nullptr;
      size_t size = 0;
      if (lib_->pixWriteMemPdf(&data, &size, im->pix, im->resolution, nullptr) != 0 || !data) {
        return fail(OCR_ANSWER_FAILED, "the page image could not be written as PDF");
      }
      s->rendered = s->folder + "/page.pdf";
      bool ok = writeBytes(s->rendered, data, size);
      lib_->lept_free(data);
      if (!ok) return fail(OCR_ANSWER_IO, "cannot write " + s->rendered);
      s->pagesAdded++;
      return 0;
    }
    // An empty page without the image layer passes on from here and becomes a page with no words.
    if (!im->noText) return fail(OCR_ANSWER_NO_IMAGE, "the page is not recognised");
  }
  if (s->imageLayer) {
    if (!s->editablePages.empty()) return fail(OCR_ANSWER_FAILED, "one kind of page a document");
    if (!s->renderer) {
      // The renderer appends .pdf to the base name itself, so rendered is made up in the same way.
      // It is created with the first page and takes the later ones; the 0 keeps the page image
      // along with the text.
      std::string base = s->folder + "/pages";
      s->rendered = base + ".pdf";
      s->renderer = lib_->TessPDFRendererCreate(base.c_str(), tessdataDir().c_str(), 0);
      if (!s->renderer || !lib_->TessResultRendererBeginDocument(s->renderer, "")) {
        return fail(OCR_ANSWER_IO, "the PDF of the recognised pages could not be begun");
      }
    }
    // Takes image and results from the recogniser, so the page has to be added before Img_SetPage
    // or a new run clears them.
    if (!lib_->TessResultRendererAddImage(s->renderer, im->api)) return fail(OCR_ANSWER_FAILED, "the page could not be added");
    s->pagesAdded++;
    return 0;
  }
  // The recognised words, visible at their places, without the image.
  std::string content = "0 g\n";
  double k = 72.0 / im->resolution;
  if (!im->noText) {
    TessResultIterator* words = lib_->TessBaseAPIGetIterator(im->api);
    if (words) {
      double lineSize = 0;
      do {
        TessPageIterator* page = lib_->TessResultIteratorGetPageIterator(words);
        char* text = lib_->TessResultIteratorGetUTF8Text(words, tesseract::RIL_WORD);
        int l = 0, t = 0, r = 0, b = 0;
        if (text && *text && lib_->TessPageIteratorBoundingBox(page, tesseract::RIL_WORD, &l, &t, &r, &b) && r > l && b > t) {
          // The height of the whole line sets the size for its words, so that "sun" does not come
          // out smaller than "high" beside it. When the line gives none, the word's own height
          // serves.
          if (lib_->TessPageIteratorIsAtBeginningOf(page, tesseract::RIL_TEXTLINE) || lineSize <= 0) {
            int ll = 0, lt = 0, lr = 0, lb = 0;
            if (lib_->TessPageIteratorBoundingBox(page, tesseract::RIL_TEXTLINE, &ll, &lt, &lr, &lb)) lineSize = (lb - lt) * k;
            if (lineSize <= 0) lineSize = (b - t) * k;
          }
          int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
          double baseline = lib_->TessPageIteratorBaseline(page, tesseract::RIL_WORD, &x1, &y1, &x2, &y2) ? y1 + (y2 - y1) * 0.0 : b - (b - t) * 0.2;
          std::string word = winAnsiOf(text);
          double size = std::max(1.0, lineSize * 0.95);
          double natural = helveticaWidth(word) * size;
          // Tz stretches Helvetica to the width of the scanned word. For "Hi" at size 11.4,
          // natural is 0.944 * 11.4 = 10.76 points; a box of 40 pixels at 300 dpi is 9.6 points,
          // so scale is 89.2.
          double scale = natural > 0 ? (r - l) * k / natural * 100.0 : 100.0;
          scale = std::clamp(scale, 20.0, 500.0);
          char ops[160];
          // Each word has a matrix of its own, so errors do not add up along the line. Image rows
          // count down from the top and PDF heights up from the bottom: a baseline at row 500 of
          // 3508 at 300 dpi lies at 841.92 - 120 = 721.92.
          snprintf(ops, sizeof ops, "BT /F1 %.2f Tf %.1f Tz 1 0 0 1 %.2f %.2f Tm ", size, scale, l * k,
                   pageHeight - baseline * k);
          content += ops + pdfString(word) + " Tj ET\n";
        }
        if (text) lib_->TessDeleteText(text);
      } while (lib_->TessResultIteratorNext(words, tesseract::RIL_WORD));
      lib_->TessResultIteratorDelete(words);
    }
  }
  s->editablePages.push_back(content);
  s->editableSizes.emplace_back(pageWidth, pageHeight);
  s->pagesAdded++;
  return 0;
}

uint32_t OcrEngine::Svr_SaveToFile(int svr, const char16_t* path) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  auto it = savers_.find(svr);
  if (it == savers_.end()) return OCR_ANSWER_BAD_HANDLE;
  OcrSaver* s = it->second.get();
  std::string target = utf8Of(path);
  if (!s->open || !s->pagesAdded) return fail(OCR_ANSWER_FAILED, "no page to save");
  if (target.empty()) return fail(OCR_ANSWER_IO, "no file name");
  if (s->renderer) {
    // Ending the document writes the closing part of the PDF, and deleting the renderer closes the
    // file, so both come before the move.
    bool ended = lib_->TessResultRendererEndDocument(s->renderer);
    lib_->TessDeleteResultRenderer(s->renderer);
    s->renderer = nullptr;
    if (!ended) return fail(OCR_ANSWER_IO, "the PDF of the recognised pages could not be finished");
  } else if (!s->editablePages.empty()) {
    s->rendered = s->folder + "/words.pdf";
    if (!writeWordsPdf(s->rendered, s->editablePages, s->editableSizes)) return fail(OCR_ANSWER_IO, "cannot write " + s->rendered);
  }
  // A page kept as its image alone was written by Svr_AddPage already and comes straight here.
  if (!fileExists(s->rendered) || !moveFile(s->rendered, target)) return fail(OCR_ANSWER_IO, "cannot write " + target);
  s->rendered.clear();
  s->open = false;
  s->pagesAdded = 0;
  s->editablePages.clear();
  s->editableSizes.clear();
  return 0;
}

// ---- scanning (platform/scan)
uint32_t OcrEngine::Scan_Create(int cfg, int* scan) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  if (!config(cfg) || !scan) return OCR_ANSWER_BAD_HANDLE;
  auto s = std::make_unique<OcrScanner>();
  s->cfg = cfg;
  *scan = next_++;
  scanners_[*scan] = std::move(s);
  return 0;
}

uint32_t OcrEngine::Scan_Destroy(int scan) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  return scanners_.erase(scan) ? 0 : OCR_ANSWER_BAD_HANDLE;
}

// Returns the whole length of the comma-separated names, so a null buffer asks for the size. With
// flags 1 it only tells whether there is a device. A name's place in the list, from 0, is the
// deviceIndex of Scan_ScanToImg.
uint32_t OcrEngine::Scan_Enumerate(int scan, char16_t* buffer, int bufferLength, int flags) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  auto it = scanners_.find(scan);
  if (it == scanners_.end()) return OCR_ANSWER_BAD_HANDLE;
  std::vector<std::string> names;
  std::string error;
  if (!scanListDevices(&names, &error)) return fail(OCR_ANSWER_FAILED, error);
  if (flags == 1) return names.empty() ? OCR_ANSWER_NO_DEFAULT : 0;
  std::u16string text;
  for (size_t i = 0; i < names.size(); i++) {
    if (i) text += u',';
    for (unsigned char ch : names[i]) text += static_cast<char16_t>(ch);  // device names are ASCII
  }
  if (buffer && bufferLength > 0) {
    size_t n = std::min(text.size(), static_cast<size_t>(bufferLength - 1));
    memcpy(buffer, text.data(), n * sizeof(char16_t));
    buffer[n] = 0;
  }
  return static_cast<uint32_t>(text.size());
}

uint32_t OcrEngine::Scan_ScanToImg(int scan, int img, int deviceIndex, int flags) {
  if (!Loaded()) return OCR_ANSWER_NOT_LOADED;
  auto it = scanners_.find(scan);
  OcrImage* im = image(img);
  if (it == scanners_.end() || !im) return OCR_ANSWER_BAD_HANDLE;
  std::vector<std::string> names;
  std::string error;
  // The list is fetched afresh, so an index is good only while the devices have not changed since
  // Scan_Enumerate.
  if (!scanListDevices(&names, &error)) return fail(OCR_ANSWER_FAILED, error);
  if (deviceIndex < 0 || static_cast<size_t>(deviceIndex) >= names.size()) return fail(OCR_ANSWER_BAD_NAME, "no scanning device " + std::to_string(deviceIndex));
  // Flag 2 picks source 1 and flag 4 source 2; with both set, 2 is tested first and gives 1.
  int source = flags & 2 ? 1 : flags & 4 ? 2 : 0;
  char tiff[512];
  const char* tmp = getenv("TMPDIR");
  snprintf(tiff, sizeof tiff, "%s/tarvo-scan-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  int fd = mkstemp(tiff);
  if (fd < 0) return fail(OCR_ANSWER_IO, "cannot make a temporary file");
  close(fd);
  int pages = 0;
  int rc = scanToTiff(names[deviceIndex].c_str(), source, tiff, &pages, &error);
  if (rc || pages == 0) {
    unlink(tiff);
    // A scan that ends without pages is answered like a cancelled one, with a text of its own when
    // there is none.
    if (rc == 0 || rc == SCAN_CANCELLED) return fail(OCR_ANSWER_CANCELLED, error.empty() ? "nothing scanned" : error);
    return fail(OCR_ANSWER_FAILED, error);
  }
  std::u16string wide;
  for (unsigned char ch : std::string(tiff)) wide += static_cast<char16_t>(ch);
  // Loading drops the image's earlier file, and with it an earlier scan, before the new one is
  // read.
  uint32_t loaded = Img_LoadFile(img, wide.c_str());
  // The image object reads pages from the file on demand: it is removed when the image is
  // unloaded.
  if (loaded) unlink(tiff);
  else im->ownsFile = true;
  return loaded;
}
