// fuzz-lib: tarvo_ocrscan
// The scanner layer's page writer fed by a fake device: the input describes up to three
// frames (format, last-frame flag, line bytes, pixels, lines, depth) and then gives their
// bytes, more or fewer than announced and in reads of varying size, some failing; the page
// goes into a TIFF stream as a scan would.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "global/global.h"
#include "global/kvoImageStream.h"
#include "platform/scan/sanescan.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
};

struct FuzzFrames : ScanFrameSource {
  std::vector<ScanFrameFormat> formats;
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<uint8_t> chunk;     // read size of each frame
  std::vector<uint8_t> failAt;    // a read fails at this read number (0: never)
  size_t frame = 0, offset = 0, reads = 0;
  bool StartFrame(ScanFrameFormat* f, std::string* error) override {
    if (frame >= formats.size()) {
      *error = "no more frames";
      return false;
    }
    *f = formats[frame++];
    offset = 0;
    reads = 0;
    return true;
  }
  long Read(uint8_t* buffer, long size) override {
    size_t i = frame - 1;
    if (failAt[i] && ++reads == failAt[i]) return -1;
    const std::vector<uint8_t>& d = bytes[i];
    long n = std::min<long>({size, static_cast<long>(chunk[i]) * 64 + 1, static_cast<long>(d.size() - offset)});
    if (n > 0) memcpy(buffer, d.data() + offset, static_cast<size_t>(n));
    offset += static_cast<size_t>(std::max<long>(n, 0));
    return n;
  }
};

std::string tiffPath() {
  static std::string path = [] {
    char name[] = "/tmp/tarvo-scan-fuzz-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    kvoGlobalKeysCreate();
    kvoGlobalInit();
    return true;
  }();
  (void)started;
  Input in{data, size};
  FuzzFrames frames;
  int count = 1 + in.byte() % 3;
  static const int kDepths[] = {1, 8, 16, 4};
  for (int i = 0; i < count; i++) {
    ScanFrameFormat f{};
    f.format = in.byte() % 6;
    f.lastFrame = in.byte() & 1;
    f.bytesPerLine = static_cast<int>(in.word() % 600) - 1;
    f.pixelsPerLine = static_cast<int>(in.word() % 1200) - 1;
    f.lines = static_cast<int>(in.byte()) - 1;
    f.depth = kDepths[in.byte() % 4];
    int delta = static_cast<int8_t>(in.byte());
    frames.chunk.push_back(in.byte());
    frames.failAt.push_back(in.byte() % 16 == 0 ? 1 + in.byte() % 4 : 0);
    int64_t want = f.lines > 0 && f.bytesPerLine > 0 ? int64_t{f.lines} * f.bytesPerLine : in.word();
    want = std::clamp<int64_t>(want + delta, 0, 1 << 18);
    std::vector<uint8_t> bytes(static_cast<size_t>(want));
    for (uint8_t& b : bytes) b = in.at < in.size ? in.byte() : static_cast<uint8_t>(bytes.size());
    frames.formats.push_back(f);
    frames.bytes.push_back(std::move(bytes));
  }
  std::string path = tiffPath();
  KVOImageStream* tiff = kvoImageStreamCreate(KVO_IMAGE_TIFF, path.c_str());
  if (!tiff) return 0;
  std::string error;
  int rc = scanWritePage(&frames, tiff, 75, &error);
  if ((rc == SCAN_OK) != error.empty()) abort();  // a failure always says why, a success never
  kvoImageStreamClose(tiff);
  return 0;
}
