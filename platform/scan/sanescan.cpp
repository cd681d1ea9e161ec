// Scanning over the system's scanner access library (opened with dlopen, never linked).
#include "platform/scan/sanescan.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <map>
#include <memory>

#include <sane/sane.h>
#include <sane/saneopts.h>

#include "global/kvoImageStream.h"

#ifndef TARVO_SANE_SONAME
// The name sits behind an ifndef, so a build can define another soname before this point, and the
// error texts then show that one as well.
#define TARVO_SANE_SONAME "libsane.so.1"
#endif

namespace {

// Largest frame kept in memory: far beyond a page at scanning resolutions.
constexpr uint64_t kMaxFrameBytes = 1ull << 31;

// The one list of library functions used here. SaneLib expands it twice, first into a pointer per
// name and then into a dlsym lookup per name, so a function added here is declared, bound and
// checked without further edits.
#define SANE_FUNCTIONS(X)                                                                                  \
  X(sane_init) X(sane_exit) X(sane_get_devices) X(sane_open) X(sane_close) X(sane_get_option_descriptor) \
  X(sane_control_option) X(sane_start) X(sane_get_parameters) X(sane_read) X(sane_cancel) X(sane_strstatus)

struct SaneLib {
  void* handle = nullptr;
// decltype takes the signature from the SANE header without evaluating the function, so the
// program needs no link-time reference to the library.
#define DECLARE(name) decltype(&::name) name = nullptr;
  SANE_FUNCTIONS(DECLARE)
#undef DECLARE
  bool ok = false;
  SaneLib() {
    handle = dlopen(TARVO_SANE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    // One missing symbol leaves ok false and saneLib() then answers null, so callers that got a
    // pointer can use each function of the list without testing it.
    bool all = true;
#define BIND(name) \
  name = reinterpret_cast<decltype(name)>(dlsym(handle, #name)); \
  if (!name) all = false;
    SANE_FUNCTIONS(BIND)
#undef BIND
    ok = all;
  }
};

SaneLib* saneLib() {
  // The static is built on the first call, under the language's own lock, and the outcome is kept:
  // if the library was absent then, later calls also answer null until the process restarts.
  static SaneLib lib;  // stays loaded: backends keep their own state
  return lib.ok ? &lib : nullptr;
}

// The library is started once and stays started for the process: its backends keep what
// they found, and stopping unloads them with allocations they never free.
struct SaneSession {
  bool ok = false;
  explicit SaneSession(SaneLib* lib) {
    // The initialiser runs for the first session of the process and its result is reused by later
    // ones, so sane_init is called once. A failed start is remembered in the same way. There is no
    // destructor because a session owns nothing.
    static const bool started = [lib]() {
      SANE_Int version = 0;
      return lib->sane_init(&version, nullptr) == SANE_STATUS_GOOD;
    }();
    ok = lib && started;
  }
};

std::string statusText(SaneLib* lib, SANE_Status status) {
  const char* t = lib->sane_strstatus(status);
  return t ? t : "unknown status";
}

// The index of a named option, or -1.
int findOption(SaneLib* lib, SANE_Handle h, const char* name, const SANE_Option_Descriptor** descriptor) {
  // Option 0 holds the number of options in SANE, so the search begins at 1 and ends at the first
  // index without a descriptor. The descriptor handed back belongs to the library and is not freed
  // here.
  for (int i = 1;; i++) {
    const SANE_Option_Descriptor* d = lib->sane_get_option_descriptor(h, i);
    if (!d) return -1;
    if (d->name && strcmp(d->name, name) == 0) {
      if (descriptor) *descriptor = d;
      return i;
    }
  }
}

bool containsNoCase(const char* text, const char* part) {
  std::string t(text), p(part);
  // The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
  // 127 become where char is signed.
  for (char& c : t) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  for (char& c : p) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return t.find(p) != std::string::npos;
}

// Sets the option "source" to the entry of the paper source; false with the cause when the
// device has no such source.
bool selectSource(SaneLib* lib, SANE_Handle h, int source, std::string* error) {
  const SANE_Option_Descriptor* d = nullptr;
  int index = findOption(lib, h, SANE_NAME_SCAN_SOURCE, &d);
  // Without a list of source names there is nothing to choose. A flatbed or automatic request then
  // goes on with the device as it is and leaves the option untouched, while a feeder request
  // fails.
  if (index < 0 || d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST) {
    if (source == SCAN_SOURCE_FLATBED || source == SCAN_SOURCE_AUTO) return true;  // one source only
    *error = "the device has no document feeder";
    return false;
  }
  const SANE_String_Const* list = d->constraint.string_list;
  const char* chosen = nullptr;
  // Takes the first entry of the device's list that contains one of the parts, so the device's
  // order decides and not the order of the parts. For a feeder request on "Flatbed", "ADF Front",
  // "ADF Duplex" the choice is "ADF Front". The break leaves just the inner loop; the test of
  // chosen ends the outer one.
  auto pick = [&](std::initializer_list<const char*> parts) {
    for (int i = 0; list[i] && !chosen; i++) {
      for (const char* p : parts) {
        if (containsNoCase(list[i], p)) {
          chosen = list[i];
          break;
        }
      }
    }
  };
  // An automatic request falls through three stages: an entry with "auto" in its name, then a
  // feeder, then a flatbed. Each later stage runs for it only while nothing has been chosen.
  if (source == SCAN_SOURCE_AUTO) pick({"auto"});
  if (source == SCAN_SOURCE_FEEDER || (source == SCAN_SOURCE_AUTO && !chosen)) pick({"adf", "feeder"});
  if (source == SCAN_SOURCE_FLATBED || (source == SCAN_SOURCE_AUTO && !chosen)) pick({"flatbed", "normal"});
  if (!chosen) {
    *error = source == SCAN_SOURCE_FEEDER ? "the device has no document feeder" : "the device has no flatbed";
    return false;
  }
  // The backend may read or write back as many bytes as the descriptor's size, so the buffer has
  // at least that length. The added string length plus one keeps the text whole and
  // zero-terminated even when it is longer than that size.
  std::vector<char> value(static_cast<size_t>(std::max<SANE_Int>(d->size, 1)) + strlen(chosen) + 1, 0);
  memcpy(value.data(), chosen, strlen(chosen));
  SANE_Status s = lib->sane_control_option(h, index, SANE_ACTION_SET_VALUE, value.data(), nullptr);
  if (s != SANE_STATUS_GOOD) {
    *error = std::string("cannot choose the source ") + chosen + ": " + statusText(lib, s);
    return false;
  }
  return true;
}

// Option values recorded by twSetOneValue, per device name.
std::mutex optionLock;
// Guarded by optionLock. The entries of a device stay in the order they were first recorded, which
// is the order they are applied in; the empty key serves calls that pass a null device.
std::map<std::string, std::vector<std::pair<std::string, std::string>>> recordedOptions;

// Sets the recorded options of the device; false with the cause of the first that fails.
bool applyRecordedOptions(SaneLib* lib, SANE_Handle h, const char* device, std::string* error) {
  std::vector<std::pair<std::string, std::string>> options;
  {
    // The list is copied out so that the lock is released before the device is spoken to; a slow
    // device then does not hold up twSetOneValue in another thread.
    std::lock_guard<std::mutex> hold(optionLock);
    auto it = recordedOptions.find(device ? device : "");
    if (it != recordedOptions.end()) options = it->second;
  }
  for (const auto& [name, text] : options) {
    const SANE_Option_Descriptor* d = nullptr;
    int index = findOption(lib, h, name.c_str(), &d);
    if (index < 0) {
      *error = "the device has no option " + name;
      return false;
    }
    std::vector<char> value(static_cast<size_t>(std::max<SANE_Int>(d->size, 1)) + text.size() + 1, 0);
    // The recorded text is converted by the type the device declares. For an integer option "300"
    // becomes the word 300; for a fixed-point option, with 16 fraction bits, "297.5" becomes 297.5
    // * 65536 = 19496960. Buttons and groups carry no value and are refused.
    if (d->type == SANE_TYPE_STRING) {
      memcpy(value.data(), text.data(), text.size());
    } else if (d->type == SANE_TYPE_INT || d->type == SANE_TYPE_BOOL) {
      SANE_Word w = static_cast<SANE_Word>(strtol(text.c_str(), nullptr, 10));
      memcpy(value.data(), &w, sizeof w);
    } else if (d->type == SANE_TYPE_FIXED) {
      SANE_Word w = SANE_FIX(strtod(text.c_str(), nullptr));
      memcpy(value.data(), &w, sizeof w);
    } else {
      *error = "the option " + name + " takes no value";
      return false;
    }
    // The null last argument drops the device's note that it adjusted the value, so a rounded
    // setting counts as success. deviceResolution reads the resolution back for this reason,
    // instead of relying on what was asked for.
    SANE_Status s = lib->sane_control_option(h, index, SANE_ACTION_SET_VALUE, value.data(), nullptr);
    if (s != SANE_STATUS_GOOD) {
      *error = "cannot set " + name + " to " + text + ": " + statusText(lib, s);
      return false;
    }
  }
  return true;
}

// Asks the device for its current resolution, which goes into the TIFF. A missing option, a failed
// query or a value outside 1 to 9600 gives 300, so a scan does not fail over this. Fixed-point
// values are rounded to the nearest integer: 299.6 gives 300.
int deviceResolution(SaneLib* lib, SANE_Handle h) {
  const SANE_Option_Descriptor* d = nullptr;
  int index = findOption(lib, h, SANE_NAME_SCAN_RESOLUTION, &d);
  if (index < 0 || d->size < static_cast<SANE_Int>(sizeof(SANE_Word))) return 300;
  SANE_Word value = 0;
  if (lib->sane_control_option(h, index, SANE_ACTION_GET_VALUE, &value, nullptr) != SANE_STATUS_GOOD) return 300;
  int dpi = d->type == SANE_TYPE_FIXED ? static_cast<int>(SANE_UNFIX(value) + 0.5) : value;
  return dpi > 0 && dpi <= 9600 ? dpi : 300;
}

// The frames of the page a device is delivering.
struct DeviceFrames : ScanFrameSource {
  SaneLib* lib;
  SANE_Handle h;
  // scanToTiff has already called sane_start for the page, because that call's status tells
  // whether there is a page at all. Starting again for the first frame would skip past it, so
  // StartFrame calls sane_start from the second frame on.
  bool first = true;
  DeviceFrames(SaneLib* l, SANE_Handle handle) : lib(l), h(handle) {}
  bool StartFrame(ScanFrameFormat* f, std::string* error) override {
    if (!first) {
      SANE_Status s = lib->sane_start(h);
      if (s != SANE_STATUS_GOOD) {
        *error = "the next frame did not start: " + statusText(lib, s);
        return false;
      }
    }
    first = false;
    // The parameters are exact only once the frame has been started; before that SANE gives an
    // estimate. Hence the query follows sane_start.
    SANE_Parameters p{};
    SANE_Status s = lib->sane_get_parameters(h, &p);
    if (s != SANE_STATUS_GOOD) {
      *error = "the frame's layout is not known: " + statusText(lib, s);
      return false;
    }
    f->format = static_cast<int>(p.format);
    f->lastFrame = p.last_frame;
    f->bytesPerLine = p.bytes_per_line;
    f->pixelsPerLine = p.pixels_per_line;
    f->lines = p.lines;
    f->depth = p.depth;
    return true;
  }
  long Read(uint8_t* buffer, long size) override {
    SANE_Int got = 0;
    // The request is capped at 1 MiB, which also keeps a long within the range of SANE_Int.
    SANE_Int want = static_cast<SANE_Int>(std::min<long>(size, 1 << 20));
    SANE_Status s = lib->sane_read(h, buffer, want, &got);
    if (s == SANE_STATUS_EOF) return 0;
    // A count outside 0 to want is treated as a failure, so the caller can use the answer as a
    // length within its buffer.
    if (s != SANE_STATUS_GOOD || got < 0 || got > want) return -1;
    return got;
  }
};

}  // namespace

bool scanListDevices(std::vector<std::string>* names, std::string* error) {
  names->clear();
  SaneLib* lib = saneLib();
  if (!lib) {
    *error = "the scanner access library " TARVO_SANE_SONAME " is not installed (package libsane1)";
    return false;
  }
  SaneSession session(lib);
  if (!session.ok) {
    *error = "the scanner access library could not be started";
    return false;
  }
  const SANE_Device** list = nullptr;
  // SANE_FALSE for the local-only argument lets network devices be listed too.
  SANE_Status s = lib->sane_get_devices(&list, SANE_FALSE);
  if (s != SANE_STATUS_GOOD) {
    *error = "the scanning devices could not be listed: " + statusText(lib, s);
    return false;
  }
  for (int i = 0; list && list[i]; i++) {
    // The list and its strings belong to the library and may change with the next listing, so the
    // names are copied. A null entry ends the list.
    if (list[i]->name) names->push_back(list[i]->name);
  }
  return true;
}

int scanWritePage(ScanFrameSource* source, KVOImageStream* tiff, int resolution, std::string* error) {
  // Frames of one page: grey or RGB at once, or red, green and blue one after another.
  std::vector<uint8_t> planes[3];
  ScanFrameFormat layout{};
  int kind = 0;
  int64_t lines = -1;
  // Three frames at most, one for each colour. Grey and RGB pages leave the loop after the first.
  for (int frame = 0; frame < 3; frame++) {
    ScanFrameFormat f{};
    if (!source->StartFrame(&f, error)) return SCAN_FAILED;
    if (f.pixelsPerLine <= 0 || f.bytesPerLine <= 0 || (f.depth != 1 && f.depth != 8 && f.depth != 16) ||
        f.format < 0 || f.format > 4) {
      *error = "the device delivered a frame of an unknown layout";
      return SCAN_FAILED;
    }
    int samples = f.format == 1 ? 3 : 1;
    // The fewest bytes that hold a line, rounded up: 1001 grey pixels of depth 1 need (1001 + 7) /
    // 8 = 126. A longer line is accepted as padded; a shorter one is refused because the
    // conversion below would read beyond it.
    uint64_t minBytes = (static_cast<uint64_t>(f.pixelsPerLine) * samples * f.depth + 7) / 8;
    if (static_cast<uint64_t>(f.bytesPerLine) < minBytes) {
      *error = "the device's line is shorter than its pixels";
      return SCAN_FAILED;
    }
    if (frame == 0) {
      layout = f;
      // 0 is grey, 1 is RGB in one frame and 2 is a page of separate colour frames. Later frames
      // must match the first in width, line length and depth, since one offset and one sample
      // index are used for the three planes.
      kind = f.format == 0 ? 0 : f.format == 1 ? 1 : 2;
    } else if (f.pixelsPerLine != layout.pixelsPerLine || f.bytesPerLine != layout.bytesPerLine ||
               f.depth != layout.depth || f.format < 2) {
      *error = "the frames of a page differ in layout";
      return SCAN_FAILED;
    }
    // An unknown height (negative lines) gives 0 here, and the read loop then limits the frame by
    // kMaxFrameBytes. With a known height, 3300 lines of 7650 bytes give 25245000.
    uint64_t expected = f.lines >= 0 ? static_cast<uint64_t>(f.lines) * static_cast<uint64_t>(f.bytesPerLine) : 0;
    if (expected > kMaxFrameBytes) {
      *error = "the scanned page is too large";
      return SCAN_FAILED;
    }
    // Formats 2, 3 and 4 go to planes 0, 1 and 2, so the colours may arrive in any order. A colour
    // sent twice replaces its earlier data, and the plane left empty is caught after the loop.
    std::vector<uint8_t>& data = planes[kind == 2 ? f.format - 2 : 0];
    data.clear();
    if (f.lines >= 0) data.reserve(expected);
    std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
      long got = source->Read(buffer.data(), static_cast<long>(buffer.size()));
      if (got < 0) {
        *error = "reading from the device failed";
        return SCAN_FAILED;
      }
      if (got == 0) break;
      // Checked before the bytes are added, so a device that keeps sending cannot grow the frame
      // past its announced size or the general limit.
      if (data.size() + static_cast<uint64_t>(got) > (f.lines >= 0 ? expected : kMaxFrameBytes)) {
        *error = "the device delivered more than the frame holds";
        return SCAN_FAILED;
      }
      data.insert(data.end(), buffer.begin(), buffer.begin() + got);
    }
    if (f.lines >= 0 && data.size() != expected) {
      *error = "the frame ended early: " + std::to_string(data.size()) + " of " + std::to_string(expected) + " bytes";
      return SCAN_FAILED;
    }
    if (data.size() % static_cast<uint64_t>(f.bytesPerLine) != 0) {
      *error = "the frame ended inside a line";
      return SCAN_FAILED;
    }
    // The height comes from the bytes received, not from the announcement, so pages of unknown
    // height get their real line count here.
    int64_t frameLines = static_cast<int64_t>(data.size() / static_cast<uint64_t>(f.bytesPerLine));
    if (lines >= 0 && frameLines != lines) {
      *error = "the frames of a page differ in height";
      return SCAN_FAILED;
    }
    lines = frameLines;
    if (kind != 2 || f.lastFrame) break;
  }
  if (kind == 2 && (planes[0].empty() || planes[1].empty() || planes[2].empty())) {
    *error = "a colour frame of the page is missing";
    return SCAN_FAILED;
  }
  // The writer takes the height as a 32-bit value, so it must fit before the cast below.
  if (lines <= 0 || lines > INT32_MAX) {
    *error = "the device delivered an empty page";
    return SCAN_FAILED;
  }
  int width = layout.pixelsPerLine;
  bool bilevel = kind == 0 && layout.depth == 1;
  int imageKind = bilevel ? KVO_KIND_BILEVEL : kind == 0 ? KVO_KIND_GREY : KVO_KIND_RGB;
  // Called once for each page on the same stream, which is how the pages gather in one file. The
  // stream is neither created nor closed here; that is the caller's part.
  int rc = tiff->open(tiff, width, static_cast<int32_t>(lines), resolution, nullptr, nullptr, imageKind);
  if (rc) {
    *error = "the TIFF page could not be begun";
    return SCAN_FAILED;
  }
  int outSamples = imageKind == KVO_KIND_RGB ? 3 : 1;
  // One packed line without the device's padding. A bilevel line of 1001 pixels takes 126 bytes,
  // an RGB line of 1001 pixels 3003.
  std::vector<uint8_t> row(bilevel ? (static_cast<size_t>(width) + 7) / 8 : static_cast<size_t>(width) * outSamples);
  // One sample of a line: depth 1 as 0 or 255, 16 by its high byte (native order).
  auto sample = [&](const uint8_t* line, int64_t index) -> uint8_t {
    if (layout.depth == 8) return line[index];
    // The 16-bit value is copied with memcpy because the line may not be aligned for it. The shift
    // keeps the upper half: 0x1234 becomes 0x12.
    if (layout.depth == 16) {
      uint16_t v;
      memcpy(&v, line + index * 2, 2);
      return static_cast<uint8_t>(v >> 8);
    }
    // The leftmost pixel is the highest bit of a byte: index 10 reads byte 1, shifted right by 5.
    return (line[index / 8] >> (7 - index % 8)) & 1 ? 255 : 0;
  };
  for (int64_t y = 0; y < lines; y++) {
    size_t offset = static_cast<size_t>(y) * static_cast<size_t>(layout.bytesPerLine);
    if (bilevel) {
      // A set bit is black, as the bilevel rows of the writer take it.
      memcpy(row.data(), planes[0].data() + offset, row.size());
    } else if (kind == 2) {
      for (int x = 0; x < width; x++) {
        // Interleaves the separate planes: pixel 2 fills row bytes 6, 7 and 8 with its red, green
        // and blue.
        for (int c = 0; c < 3; c++) row[static_cast<size_t>(x) * 3 + c] = sample(planes[c].data() + offset, x);
      }
    } else {
      const uint8_t* line = planes[0].data() + offset;
      for (int64_t i = 0; i < static_cast<int64_t>(width) * outSamples; i++) {
        uint8_t v = sample(line, i);
        // Grey of depth 1 only reaches here for colour; 1-bit colour samples are full intensity.
        row[static_cast<size_t>(i)] = v;
      }
    }
    rc = tiff->writeLine(tiff, row.data());
    if (rc) {
      *error = "the TIFF page could not be written";
      return SCAN_FAILED;
    }
  }
  return SCAN_OK;
}

int scanToTiff(const char* device, int source, const char* tiffPath, int* pages, std::string* error) {
  *pages = 0;
  SaneLib* lib = saneLib();
  if (!lib) {
    *error = "the scanner access library " TARVO_SANE_SONAME " is not installed (package libsane1)";
    return SCAN_NOT_LOADED;
  }
  SaneSession session(lib);
  if (!session.ok) {
    *error = "the scanner access library could not be started";
    return SCAN_FAILED;
  }
  SANE_Handle h = nullptr;
  SANE_Status s = lib->sane_open(device ? device : "", &h);
  if (s != SANE_STATUS_GOOD || !h) {
    *error = std::string("cannot open the scanning device ") + (device ? device : "") + ": " + statusText(lib, s);
    // SANE answers INVAL for a device name it does not know, so this status is told apart from a
    // device that is busy or fails.
    return s == SANE_STATUS_INVAL ? SCAN_NO_DEVICE : SCAN_FAILED;
  }
  int result = SCAN_OK;
  KVOImageStream* tiff = nullptr;
  // The order counts: the source is chosen first, then the recorded options are set, and the
  // resolution is read after both, so the TIFF carries the value in force for the scan.
  if (!selectSource(lib, h, source, error) || !applyRecordedOptions(lib, h, device, error)) {
    result = SCAN_FAILED;
  } else {
    int dpi = deviceResolution(lib, h);
    tiff = kvoImageStreamCreate(KVO_IMAGE_TIFF, tiffPath);
    if (!tiff) {
      *error = "cannot create the scan's TIFF file";
      result = SCAN_FAILED;
    }
    // A flatbed gives one page a pass; a feeder every page it holds.
    while (!result) {
      s = lib->sane_start(h);
      // An empty feeder is the normal end of the loop. If it was empty from the start, the page
      // count is still 0 and the end of the function turns that into SCAN_CANCELLED.
      if (s == SANE_STATUS_NO_DOCS) break;
      if (s == SANE_STATUS_CANCELLED) {
        // A cancel after at least one finished page keeps those pages and the scan counts as
        // successful.
        if (!*pages) result = SCAN_CANCELLED;
        break;
      }
      if (s != SANE_STATUS_GOOD) {
        *error = "the scan did not start: " + statusText(lib, s);
        result = SCAN_FAILED;
        break;
      }
      DeviceFrames frames(lib, h);
      if (scanWritePage(&frames, tiff, dpi, error) != SCAN_OK) {
        result = SCAN_FAILED;
        break;
      }
      ++*pages;
      // Another start on a flatbed would scan the same sheet again.
      if (source == SCAN_SOURCE_FLATBED) break;
    }
    // SANE wants the scan ended with a cancel even after the last page was read normally. The
    // failures inside the loop break out to this point too, so the device is idle before it is
    // closed.
    lib->sane_cancel(h);
  }
  lib->sane_close(h);
  if (tiff) {
    // The stream is closed in each case, since the call stands first in the condition. Its failure
    // is reported only when pages were written and nothing failed before, so an earlier cause is
    // not overwritten.
    if (kvoImageStreamClose(tiff) && !result && *pages) {
      *error = "the scan's TIFF file could not be finished";
      result = SCAN_FAILED;
    }
  }
  // A failure on the third page discards the first two as well: the file is removed and the count
  // returns to 0. A run without error or pages becomes SCAN_CANCELLED, with a text supplied only
  // if error is still empty.
  if (result || *pages == 0) {
    unlink(tiffPath);
    if (!result) result = SCAN_CANCELLED;
    if (result == SCAN_CANCELLED && error->empty()) *error = "nothing was scanned";
    if (result != SCAN_OK) *pages = 0;
  }
  return result;
}

int twLoadSourceManager() {
  SaneLib* lib = saneLib();
  if (!lib) return SCAN_NOT_LOADED;
  // A temporary session is enough, as the started state lives in the static inside its
  // constructor.
  return SaneSession(lib).ok ? SCAN_OK : SCAN_FAILED;
}

int twUnloadSourceManager() { return SCAN_OK; }

int twSetOneValue(const char* device, const char* option, const char* value) {
  std::lock_guard<std::mutex> hold(optionLock);
  // Only records; the device is not consulted, so an unknown option name shows up as a failure of
  // the next scan. Entries last for the life of the process.
  auto& list = recordedOptions[device ? device : ""];
  for (auto& entry : list)
    if (entry.first == option) {
      // Setting an option again replaces the value in place, so it keeps its position in the order
      // of application. A null value is stored as empty text.
      entry.second = value ? value : "";
      return SCAN_OK;
    }
  list.emplace_back(option ? option : "", value ? value : "");
  return SCAN_OK;
}

int twProbeSource(const char* device, std::string* error) {
  SaneLib* lib = saneLib();
  if (!lib) {
    *error = "the scanner access library " TARVO_SANE_SONAME " is not installed (package libsane1)";
    return SCAN_NOT_LOADED;
  }
  if (!SaneSession(lib).ok) {
    *error = "the scanner access library could not be started";
    return SCAN_FAILED;
  }
  SANE_Handle h = nullptr;
  SANE_Status s = lib->sane_open(device ? device : "", &h);
  if (s != SANE_STATUS_GOOD || !h) {
    *error = std::string("cannot open the scanning device ") + (device ? device : "") + ": " + statusText(lib, s);
    return s == SANE_STATUS_INVAL ? SCAN_NO_DEVICE : SCAN_FAILED;
  }
  // Opening is the whole test: no option is set and no scan started, so the handle is closed
  // without a cancel.
  lib->sane_close(h);
  return SCAN_OK;
}

int twAcquire(const char* device, int source, const char* tiffPath, int* pages, int* morePages, std::string* error) {
  // Set before the scan, so the caller finds 0 there on failure as well. A null pointer is allowed
  // for callers that do not need it.
  if (morePages) *morePages = 0;
  return scanToTiff(device, source, tiffPath, pages, error);
}

