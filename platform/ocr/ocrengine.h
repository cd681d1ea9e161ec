// The OCR engine's call surface: configuration, recogniser, image, saver and scanner objects
// addressed by handles, every call answering 0 or an engine answer above 0x70000000 (an
// error). Recognition runs through the system's text recognition library, loaded on first
// use (dlopen); when it cannot be loaded every call answers OCR_ANSWER_NOT_LOADED. The image
// object loads an image file (every page of a TIFF), recognises its current page on a thread
// of its own that the caller polls, and the PDF saver writes recognised pages as a PDF: with
// the option "Saver/PDF/ImageLayer" = "1" the page image with the text laid over it
// invisibly, with "0" the recognised words drawn visibly at their places without the image.
// Recognition data (<code>.traineddata) come from TESSDATA_PREFIX, else from the folder found
// at build time. One engine object per process; calls come from one thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Engine answers.
constexpr uint32_t OCR_ANSWER_ERROR = 0x70000000;            // answers above it are errors
constexpr uint32_t OCR_ANSWER_FAILED = 0x70000001;           // the call failed
constexpr uint32_t OCR_ANSWER_BAD_HANDLE = 0x70000002;       // no such object
constexpr uint32_t OCR_ANSWER_IO = 0x70000003;               // a file could not be read or written
constexpr uint32_t OCR_ANSWER_NO_IMAGE = 0x70000004;         // the image object holds no page
constexpr uint32_t OCR_ANSWER_NO_LANGUAGE = 0x70000005;      // recognition data missing
constexpr uint32_t OCR_ANSWER_CANCELLED = 0x7000000A;        // scanning cancelled
constexpr uint32_t OCR_ANSWER_BAD_NAME = 0x70000010;         // a device name cannot be used
constexpr uint32_t OCR_ANSWER_NO_DEFAULT = 0x70000018;       // no default scanning device
constexpr uint32_t OCR_ANSWER_RUNNING = 0x7000001B;          // a background recognition still runs
constexpr uint32_t OCR_ANSWER_NOT_LOADED = 0x70010002;       // the recognition library is not loaded

inline bool ocrAnswerFailed(uint32_t answer) { return answer > OCR_ANSWER_ERROR; }

// Img_OCR flags.
constexpr int OCR_RUN_WAIT = 0;        // recognise now
constexpr int OCR_RUN_START = 1;       // start recognising on the engine's thread
constexpr int OCR_RUN_RESULT = 2;      // the background result, OCR_ANSWER_RUNNING while it runs
constexpr int OCR_RUN_PERCENT = 3;     // percent done of the background run
constexpr int OCR_RUN_CANCEL = 4;      // stop the background run and wait for it
// Svr_Create formats.
constexpr int OCR_SAVER_PDF = 1;

// The recognition languages in the order of the option lists, with the data code of each.
constexpr int OCR_LANGUAGE_COUNT = 26;
extern const char* const kOcrLanguageNames[OCR_LANGUAGE_COUNT];
extern const char* const kOcrLanguageCodes[OCR_LANGUAGE_COUNT];

struct OcrImage;
struct OcrSaver;
struct OcrConfig;
struct OcrScanner;
struct OcrLib;

class OcrEngine {
 public:
  // Loads the recognition library, by default the one found at build time (not an error when
  // it is missing: see Loaded).
  explicit OcrEngine(const char* library = nullptr);
  ~OcrEngine();
  OcrEngine(const OcrEngine&) = delete;
  OcrEngine& operator=(const OcrEngine&) = delete;
  bool Loaded() const;
  // The text of the last failure (a missing language names its package); empty when none.
  const std::string& LastErrorText() const { return lastError_; }

  uint32_t Engine_Initialize();
  uint32_t Engine_Uninitialize();
  uint32_t Cfg_Create(int* cfg);
  uint32_t Cfg_Destroy(int cfg);
  // Reads "path=value" lines of an options file; a missing file is no error.
  uint32_t Cfg_LoadOptions(int cfg, const char* fileName);
  // Options: "Languages/<name>" "0" or "1" (the languages set to "1" are recognised;
  // English when none), "Saver/PDF/ImageLayer" "0" or "1" (default "1").
  uint32_t Cfg_SetOption(int cfg, int blockType, const char16_t* path, const char16_t* value);
  uint32_t Ocr_Create(int cfg, int* ocr);
  uint32_t Ocr_Destroy(int ocr);
  uint32_t Img_Create(int ocr, int* img);
  uint32_t Img_Destroy(int img);
  // Loads every page of the image file; page 0 becomes current.
  uint32_t Img_LoadFile(int img, const char16_t* path);
  uint32_t Img_Unload(int img);
  // The number of pages (an answer below the error range), or the error.
  uint32_t Img_GetPageCount(int img);
  uint32_t Img_SetPage(int img, int page);
  // A block of width or height 0 keeps the page from being recognised (image only).
  uint32_t Img_AddBlock(int img, int x, int y, int width, int height);
  // Steps are not used (0 to 255 recognises the whole page); flags OCR_RUN_*.
  uint32_t Img_OCR(int img, int firstStep, int lastStep, int flags);
  // Makes the recogniser for the configuration's languages now (OCR_ANSWER_NO_LANGUAGE, naming
  // the package, when their data are missing), so that a run can be refused before it starts.
  uint32_t Img_Prepare(int img);
  // The recognised text of the current page as UTF-16 into the buffer (at most bufferLength - 1
  // units and a final 0; the buffer may be null), its words parted by single spaces; the answer
  // is the text's whole length. Flags
  // are not used. Options "Recognition/SingleLine" "1" (the image is one line of text) and
  // "Recognition/Whitelist" (the only characters looked for) apply to the next Img_OCR.
  uint32_t Img_GetImgText(int img, char16_t* buffer, int bufferLength, int flags);
  // The confidence (0 to 100) of the recognised text's unit at index, or an error.
  uint32_t Img_GetCharConfidence(int img, int index);
  uint32_t Svr_Create(int cfg, int format, int* svr);
  uint32_t Svr_Destroy(int svr);
  uint32_t Svr_NewDocument(int svr);
  uint32_t Svr_AddPage(int svr, int img, int flags);
  uint32_t Svr_SaveToFile(int svr, const char16_t* path);
  // Scanner object: Part of the scanning layer (platform/scan).
  uint32_t Scan_Create(int cfg, int* scan);
  uint32_t Scan_Destroy(int scan);
  // flags 0: the device names separated by "," into the buffer (length with the final 0)
  // and the text's length as the answer (buffer may be null); flags 1: the default device's
  // index, or OCR_ANSWER_NO_DEFAULT.
  uint32_t Scan_Enumerate(int scan, char16_t* buffer, int bufferLength, int flags);
  // Scans the device's pages into the image object (flags: 0 flatbed, 2 feeder, 4 auto);
  // OCR_ANSWER_CANCELLED when nothing was delivered.
  uint32_t Scan_ScanToImg(int scan, int img, int deviceIndex, int flags);

 private:
  uint32_t fail(uint32_t answer, const std::string& text);
  OcrConfig* config(int cfg);
  OcrImage* image(int img);
  uint32_t prepareApi(OcrImage* im);
  void applyRecognitionOptions(OcrImage* im);
  uint32_t readSymbols(OcrImage* im);
  std::unique_ptr<OcrLib> lib_;
  bool initialised_ = false;
  int next_ = 1;
  std::map<int, std::unique_ptr<OcrConfig>> configs_;
  std::map<int, int> recognisers_;  // recogniser -> configuration
  std::map<int, std::unique_ptr<OcrImage>> images_;
  std::map<int, std::unique_ptr<OcrSaver>> savers_;
  std::map<int, std::unique_ptr<OcrScanner>> scanners_;
  std::string lastError_;
};
