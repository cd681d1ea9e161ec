// ipdtool render: draws pages of a PDF into image files through the renderer, as an export
// does (printing and anti-aliasing on, JPEG quality 85), with the annotations a reader shows
// (all but Hidden and NoView ones); --print draws those marked for print instead. The size is the crop box turned by
// /Rotate times DPI/72, rounded up; the file records the DPI. OUT is a file, or a pattern
// with %d (the page number) for several pages; several pages without %d go into one
// multi-page TIFF. Device 15 is the screen path: the command fills a bitmap with the screen
// background, copies in every area the renderer reports, and writes raw B G R A rows or an
// RGBA PNG. Exit 0; 3 when a page was drawn but its content or an image failed (a line per
// page on stderr); 2 with one line when nothing could be drawn or a file not written whole
// (a full disk names its cause), and then no file of the run stays and no page line is printed.
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoImageStream.h"
#include "global/range.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfont.h"
#include "ipd/ippage.h"
#include "ipd/ipsettings.h"
#include "rip/rip.h"
#include "tests/tools/ipdtool.h"

namespace {

// Largest resolution and budget the command takes: far past any use, small enough that the
// size arithmetic cannot overflow.
constexpr long kMaxDpi = 9600;
constexpr long long kMaxBudget = 1ll << 40;

int usageRender() {
  fprintf(stderr,
          "usage: ipdtool render [--password PW] [--dpi N] [--page N|--pages RANGE] [--format png|tiff|jpeg|bmp|raw]\n"
          "                      [--device 5|15|39|99|100|101|211] [--band-budget BYTES] [--print] IN OUT\n");
  return 2;
}

int fail(const char* what) {
  ipdtool::printError(what);
  return 2;
}

bool parseLong(const char* text, long long low, long long high, long long* out) {
  char* end = nullptr;
  long long v = strtoll(text, &end, 10);
  if (!*text || *end || v < low || v > high) return false;
  *out = v;
  return true;
}

// Removes a file this run wrote; never anything but a regular file.
void removeFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
}

// The file name of a page: the pattern with its %d replaced by the page number.
std::string pageFile(const std::string& pattern, int page) {
  size_t at = pattern.find("%d");
  if (at == std::string::npos) return pattern;
  return pattern.substr(0, at) + std::to_string(page) + pattern.substr(at + 2);
}

// The screen path's target: the whole page, filled with the screen background.
struct ScreenTarget {
  std::vector<uint8_t> pixels;  // B G R A
  int width = 0, height = 0;
};

int copyArea(void* user, void* source, uint8_t* band, int x, int y, int width, int height, int columns, int bandEnd) {
  auto* t = static_cast<ScreenTarget*>(user);
  int bandStart = 0, bandRows = 0;
  ripAreaBand(source, &bandStart, &bandRows);
  (void)bandEnd;
  for (int row = y; row < y + height; row++) {
    int out = bandStart + row;
    if (out < 0 || out >= t->height || row < 0 || row >= bandRows) continue;
    for (int col = x; col < x + width; col++) {
      if (col < 0 || col >= t->width || col >= columns) continue;
      memcpy(&t->pixels[(static_cast<size_t>(out) * t->width + col) * 4],
             band + (static_cast<size_t>(row) * columns + col) * 4, 4);
    }
  }
  return 0;
}

// Writes the screen target as raw B G R A rows or as an RGBA PNG.
int writeScreen(const ScreenTarget& t, const std::string& path, bool png, int dpi) {
  if (!png) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
      KVO_SET_ERROR(16, "cannot create %s: %s", path.c_str(), strerror(errno));
      return 16;
    }
    bool ok = fwrite(t.pixels.data(), 1, t.pixels.size(), f) == t.pixels.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) {
      KVO_SET_ERROR(16, "cannot write %s", path.c_str());
      return 16;
    }
    return 0;
  }
  KVOImageStream* s = kvoImageStreamCreate(KVO_IMAGE_PNG, path.c_str());
  if (!s) return kvoErrorCode();
  int rc = s->open(s, t.width, t.height, dpi, nullptr, nullptr, KVO_KIND_RGBA);
  std::vector<uint8_t> row(static_cast<size_t>(t.width) * 4);
  for (int y = 0; !rc && y < t.height; y++) {
    const uint8_t* p = &t.pixels[static_cast<size_t>(y) * t.width * 4];
    for (int x = 0; x < t.width; x++) {
      row[x * 4] = p[x * 4 + 2];
      row[x * 4 + 1] = p[x * 4 + 1];
      row[x * 4 + 2] = p[x * 4];
      row[x * 4 + 3] = p[x * 4 + 3];
    }
    rc = s->writeLine(s, row.data());
  }
  int closeRc = kvoImageStreamClose(s);
  return rc ? rc : closeRc;
}

struct Options {
  const char* password = nullptr;
  int dpi = 72;
  const char* pages = nullptr;
  int format = RIP_OUTPUT_PNG;
  int device = RIP_DEVICE_RGB;
  int budgetKiB = 20000;
  bool print = false;  // annotations by their Print flag
};

int runRender(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1}, {"dpi", 1}, {"page", 1}, {"pages", 1}, {"format", 1}, {"device", 1},
                                  {"band-budget", 1}, {"print", 0}},
                                 &line) ||
      line.operands.size() != 2)
    return usageRender();
  Options o;
  o.password = line.value("password");
  o.print = line.has("print");
  long long v = 0;
  if (line.has("dpi")) {
    if (!parseLong(line.value("dpi"), 1, kMaxDpi, &v)) return usageRender();
    o.dpi = static_cast<int>(v);
  }
  if (line.has("page") && line.has("pages")) return usageRender();
  if (line.has("page")) {
    if (!parseLong(line.value("page"), 1, 1000000, &v)) return usageRender();
    o.pages = line.value("page");
  } else if (line.has("pages")) {
    o.pages = line.value("pages");
  }
  if (line.has("format")) {
    std::string f = line.value("format");
    if (f == "png") o.format = RIP_OUTPUT_PNG;
    else if (f == "tiff") o.format = RIP_OUTPUT_TIFF;
    else if (f == "jpeg") o.format = RIP_OUTPUT_JPEG;
    else if (f == "bmp") o.format = RIP_OUTPUT_BMP;
    else if (f == "raw") o.format = RIP_OUTPUT_RAW;
    else return usageRender();
  }
  if (line.has("device")) {
    if (!parseLong(line.value("device"), 0, 255, &v)) return usageRender();
    o.device = static_cast<int>(v);
    if (v != 5 && v != 15 && v != 39 && v != 99 && v != 100 && v != 101 && v != 211) {
      fprintf(stderr, "ipdtool: render: no colour device %lld\n", v);
      return 2;
    }
  }
  if (line.has("band-budget")) {
    if (!parseLong(line.value("band-budget"), 1, kMaxBudget, &v)) return usageRender();
    long long kib = (v + 1023) / 1024;
    if (kib > 0x7fffffff) kib = 0x7fffffff;
    o.budgetKiB = static_cast<int>(kib);
  }
  const char* in = line.operands[0];
  std::string out = line.operands[1];
  bool screen = o.device == RIP_DEVICE_BGRA;
  if (screen && o.format != RIP_OUTPUT_PNG && o.format != RIP_OUTPUT_RAW) {
    fprintf(stderr, "ipdtool: render: the screen device writes only png or raw\n");
    return 2;
  }
  // Refused combinations fail before anything is opened or written.
  if (!screen) {
    int rc = ripCheckOutput(o.format, o.device);
    if (rc) return fail("render");
  }
  if (!ipdtool::outputFolderExists("render", out.c_str())) return 2;
  int code = ipdtool::engineStart();
  if (code) return code;
  ichar* units = o.password ? utf8toistrAlloc(o.password) : nullptr;
  int32_t length = 0;
  while (units && units[length]) length++;
  ipSetUserPassword(units, length);
  ipSetOwnerPassword(nullptr, 0);
  int result = 0;
  IPDoc* doc = ipDocOpen(in);
  std::vector<int32_t> indexes;
  bool pattern = out.find("%d") != std::string::npos;
  KVOImageStream* tiff = nullptr;
  std::vector<std::string> written;
  std::vector<std::string> report;  // the "page N" lines, printed once every page is written
  bool partly = false;
  if (!doc) {
    result = fail(in);
    goto done;
  }
  if (!ipdtool::pageRangeIndexes("render", o.pages ? o.pages : "1", ipDocGetPageCount(doc), &indexes)) {
    result = 2;
    goto done;
  }
  if (indexes.size() > 1 && !pattern && o.format != RIP_OUTPUT_TIFF) {
    fprintf(stderr, "ipdtool: render: several pages need %%d in OUT unless the format is tiff\n");
    result = 2;
    goto done;
  }
  if (indexes.size() > 1 && !pattern) {
    tiff = kvoImageStreamCreate(KVO_IMAGE_TIFF, out.c_str());
    if (!tiff) {
      result = fail("render");
      goto done;
    }
  }
  for (int32_t index : indexes) {
    std::string file = pageFile(out, index + 1);
    IPPage* page = ipDocGetPage(doc, index);
    if (!page) {
      result = fail("render");
      break;
    }
    int width = 0, height = 0;
    KVORect area;
    ripPageOutputSize(page, static_cast<float>(o.dpi), 0, &width, &height, &area);
    RipJob job{};
    job.doc = doc;
    job.page = page;
    snprintf(job.outputPath, sizeof job.outputPath, "%s", file.c_str());
    job.outputFormat = tiff ? RIP_OUTPUT_TIFF_STREAM : o.format;
    job.colourDevice = static_cast<uint8_t>(o.device);
    job.quality = 85;
    job.imageStream = tiff;
    job.area = &area;
    job.width = static_cast<float>(width);
    job.height = static_cast<float>(height);
    job.resolution = o.dpi;
    job.bandBudget = o.budgetKiB;
    job.glyphBitmapLimit = 60;
    job.printing = 1;
    job.viewAnnotations = o.print ? 0 : 1;
    job.antiAlias = 1;
    int rc;
    if (screen) {
      ScreenTarget target;
      target.width = width;
      target.height = height;
      size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
      target.pixels.resize(pixels * 4);
      for (size_t i = 0; i < pixels; i++) {
        target.pixels[i * 4] = 0xFF;
        target.pixels[i * 4 + 1] = 0xFF;
        target.pixels[i * 4 + 2] = 0xFF;
        target.pixels[i * 4 + 3] = 0x00;
      }
      job.areaUpdateUser = &target;
      job.areaUpdateCallback = copyArea;
      rc = ripCorvanRender(&job);
      if (job.completed) {
        int wrc = writeScreen(target, file, o.format == RIP_OUTPUT_PNG, o.dpi);
        if (wrc) {
          removeFile(file);
          ipPageRelease(page);
          result = fail("render");
          break;
        }
      }
    } else {
      rc = ripRender(&job);
    }
    // A font whose program is damaged was drawn with a substitute: the page is not what its
    // file describes.
    if (IPFont* damaged = ipPageGetDamagedFont(page)) {
      const char* name = ipdm::probeName(ipFontGetDict(damaged), "BaseFont");
      fprintf(stderr, "ipdtool: render: page %d: the program of font %s is damaged: drawn with a substitute\n",
              index + 1, name ? name : "?");
      partly = true;
    }
    ipPageRelease(page);
    if (rc && !job.completed) {
      result = fail("render");
      break;
    }
    if (rc) {
      fprintf(stderr, "ipdtool: render: page %d: %s\n", index + 1, kvoErrorMessage() ? kvoErrorMessage() : "");
      partly = true;
    }
    if (!tiff) written.push_back(file);
    report.push_back("page " + std::to_string(index + 1) + ": " + std::to_string(width) + "x" +
                     std::to_string(height) + " " + file);
  }
  if (tiff) {
    int rc = kvoImageStreamClose(tiff);
    tiff = nullptr;
    if (rc && !result) result = fail("render");
    if (result) removeFile(out);
  }
  if (result) {
    // Nothing half-done stays: the pages of this run are removed with the failing one.
    for (const std::string& f : written) removeFile(f);
  } else {
    for (const std::string& l : report) printf("%s\n", l.c_str());
    if (partly) result = 3;
  }
done:
  ipdtool::noteRepaired(doc, in);
  if (tiff) {
    kvoImageStreamClose(tiff);
    removeFile(out);
  }
  ipDocFree(doc);
  free(units);
  ipdtool::engineEnd();
  return result;
}

}  // namespace

IPDTOOL_COMMAND("render", runRender,
                "ipdtool render [--password PW] [--dpi N] [--page N|--pages RANGE] [--format png|tiff|jpeg|bmp|raw]\n"
                "               [--device N] [--band-budget BYTES] [--print] IN OUT");
