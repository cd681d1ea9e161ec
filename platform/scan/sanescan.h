// Scanning devices through the system's scanner access library, opened with dlopen on first
// use. A scan reads every page the chosen paper source delivers (a flatbed one page, a
// document feeder until it is empty) and writes the pages into one multi-page TIFF through
// the engine's TIFF writer: 1-bit frames as bilevel pages (a set bit is black), 8- and 16-bit
// grey as grey and RGB (one frame or three) as RGB. Frame sizes are computed in 64 bits and a
// frame that ends before its announced size fails the scan. Failures name their cause in the
// error text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// scanToTiff answers.
constexpr int SCAN_OK = 0;
constexpr int SCAN_CANCELLED = 1;     // the device delivered nothing (cancelled or no documents)
constexpr int SCAN_FAILED = 2;        // the library, the device or a frame failed
constexpr int SCAN_NO_DEVICE = 3;     // no such device
constexpr int SCAN_NOT_LOADED = 4;    // the scanner access library is not installed

// Paper sources.
constexpr int SCAN_SOURCE_FLATBED = 0;
constexpr int SCAN_SOURCE_FEEDER = 1;
constexpr int SCAN_SOURCE_AUTO = 2;

// The names of the devices the library finds (local ones included); false with the cause
// when the library cannot be used.
bool scanListDevices(std::vector<std::string>* names, std::string* error);

// Scans the device's pages from the source into a new multi-page TIFF at tiffPath; *pages
// receives the pages written. On a failure no file is left.
int scanToTiff(const char* device, int source, const char* tiffPath, int* pages, std::string* error);

// One frame of a device as the scanner library describes it: the format (0 grey, 1 RGB,
// 2 red, 3 green, 4 blue), last-frame flag, bytes a line, pixels a line, lines (-1 when not
// known) and depth.
struct ScanFrameFormat {
  int format;
  int lastFrame;
  int bytesPerLine;
  int pixelsPerLine;
  int lines;
  int depth;
};

// The reading side of one page, handed over by the device: read answers the bytes read (0 at
// the end of the frame), or -1 for a failure. The page writer below assembles the frames of one
// page and appends it to the TIFF stream; tests drive it with frames of their own.
struct ScanFrameSource {
  virtual ~ScanFrameSource() = default;
  // Begins the next frame of the page; false with the cause when it cannot.
  virtual bool StartFrame(ScanFrameFormat* format, std::string* error) = 0;
  virtual long Read(uint8_t* buffer, long size) = 0;
};
struct KVOImageStream;
// Reads the frames of one page from the source and writes the page to the open TIFF stream at
// the resolution. SCAN_OK or SCAN_FAILED with the cause.
int scanWritePage(ScanFrameSource* source, KVOImageStream* tiff, int resolution, std::string* error);

// ---- the source-manager surface of the scanning dialogs, over the same library
// Loads and starts the library. SCAN_OK, SCAN_NOT_LOADED or SCAN_FAILED.
int twLoadSourceManager();
// The library stays started for the process (its backends keep what they found): SCAN_OK.
int twUnloadSourceManager();
// Records an option value (an integer, fixed-point or text option, given as text) that every
// later scan of the device sets after choosing its source. SCAN_OK.
int twSetOneValue(const char* device, const char* option, const char* value);
// SCAN_OK when the device opens; SCAN_NO_DEVICE, SCAN_NOT_LOADED or SCAN_FAILED with the cause.
int twProbeSource(const char* device, std::string* error);
// One acquisition: the pages the source delivers into a new multi-page TIFF at tiffPath (the
// feeder is emptied in one call, so *morePages becomes 0). As scanToTiff.
int twAcquire(const char* device, int source, const char* tiffPath, int* pages, int* morePages, std::string* error);

