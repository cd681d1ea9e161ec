// ipdtool headers: adds headers, footers and Bates numbers to PDF files in place, keeping each
// file as it was in "NAME backup.pdf" beside it (as the program's save does), or into a folder
// or an output file (--out; its folder must exist; a file only for one input). Each --header or
// --footer gives one line; several make a text of several lines (a line feed in TEXT breaks the
// line too). TEXT may hold [PAGENUM], [BATES] and [DATE]. The font is any installed family
// (Arial by default; a missing Arial, Times New Roman or Courier New is its metric twin);
// colours are "#RRGGBB" or "R,G,B" (0-255). FORMAT fills [PAGENUM] with the page number and the
// page count ("%d" at most twice, "%%"). Bates numbers run on over the files in the order given.
//   ipdtool headers FILE... [--header TEXT]... [--footer TEXT]... [--align left|centre|right]
//       [--font NAME] [--size POINTS] [--fill COLOUR] [--stroke COLOUR] [--format FORMAT]
//       [--date STRFTIME] [--start N] [--bates-start N] [--bates-digits N] [--bates-prefix T]
//       [--bates-suffix T] [--pages FIRST-LAST] [--parity all|odd|even] [--margin POINTS]
//       [--out PATH]
// Prints "pages: N" for each file written; exit 0, or 2 with one line naming the failure.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/file.h"
#include "global/icharconv.h"
#include "global/ichar.h"
#include "ipd/ipdoc.h"
#include "ipd/ipheaderfooter.h"
#include "ipd/ipsettings.h"
#include "tests/tools/ipdtool.h"

namespace {

const char kUsage[] =
    "ipdtool: headers: usage: ipdtool headers FILE... [--header TEXT]... [--footer TEXT]... "
    "[--align left|centre|right] [--font NAME] [--size POINTS] [--fill COLOUR] [--stroke COLOUR] "
    "[--format FORMAT] [--date STRFTIME] [--start N] [--bates-start N] [--bates-digits N] "
    "[--bates-prefix T] [--bates-suffix T] [--pages FIRST-LAST] [--parity all|odd|even] "
    "[--margin POINTS] [--out PATH]\n";

int usage() {
  fprintf(stderr, "%s", kUsage);
  return 2;
}

// "#RRGGBB" or "R,G,B" (0-255) into 0-1 components.
bool parseColour(const char* text, float* rgb) {
  unsigned r = 0, g = 0, b = 0;
  char end = 0;
  if (text[0] == '#' && strlen(text) == 7 && sscanf(text + 1, "%2x%2x%2x%c", &r, &g, &b, &end) == 3) {
  } else if (sscanf(text, "%u,%u,%u%c", &r, &g, &b, &end) != 3 || r > 255 || g > 255 || b > 255) {
    return false;
  }
  rgb[0] = static_cast<float>(r) / 255;
  rgb[1] = static_cast<float>(g) / 255;
  rgb[2] = static_cast<float>(b) / 255;
  return true;
}

bool parseInt(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (!*text || *end || v < low || v > high) return false;
  *out = v;
  return true;
}

// Copies UTF-8 text into a 16-bit field of n units (cut to fit).
void copy16(char16_t* field, size_t n, const char* utf8) {
  char16_t* t = utf8toistrAlloc(utf8);
  size_t len = t ? istrlen(t) : 0;
  if (len >= n) len = n - 1;
  if (t) memcpy(field, t, len * sizeof(char16_t));
  field[len] = 0;
  free(t);
}

// Keeps the file as it was beside it, as a save over itself does. False on failure.
bool keepBackup(const char* file) {
  std::string path = file;
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  std::string backup = folder + (dot == std::string::npos || dot == 0 ? name + " backup"
                                                                       : name.substr(0, dot) + " backup" + name.substr(dot));
  unlink(backup.c_str());
  if (kvoCopyFile(file, backup.c_str(), nullptr) != 0) return false;
  printf("backup: %s\n", backup.c_str());
  return true;
}

int run(int argc, char** argv) {
  std::vector<const char*> files;
  std::string header, footer;
  const char *format = nullptr, *font = nullptr, *out = nullptr, *date = nullptr, *prefix = nullptr,
             *suffix = nullptr;
  float size = 10, margin = 36, fill[3] = {0, 0, 0}, stroke[3] = {0, 0, 0};
  bool hasStroke = false;
  long start = 1, batesStart = 1, batesDigits = 0, first = 0, last = -1, parity = 0;
  char align = 'C';
  for (int i = 2; i < argc; i++) {
    const char* a = argv[i];
    if (strncmp(a, "--", 2) != 0) {
      files.push_back(a);
      continue;
    }
    const char* v = i + 1 < argc ? argv[++i] : nullptr;
    if (!v) return usage();
    bool ok = true;
    if (!strcmp(a, "--header")) header += (header.empty() ? "" : "\n") + std::string(v);
    else if (!strcmp(a, "--footer")) footer += (footer.empty() ? "" : "\n") + std::string(v);
    else if (!strcmp(a, "--format")) format = v;
    else if (!strcmp(a, "--font")) font = v;
    else if (!strcmp(a, "--date")) date = v;
    else if (!strcmp(a, "--out")) out = v;
    else if (!strcmp(a, "--bates-prefix")) prefix = v;
    else if (!strcmp(a, "--bates-suffix")) suffix = v;
    else if (!strcmp(a, "--size")) ok = (size = static_cast<float>(atof(v))) > 0 && size <= 1000;
    else if (!strcmp(a, "--margin")) ok = (margin = static_cast<float>(atof(v))) >= 0;
    else if (!strcmp(a, "--fill")) ok = parseColour(v, fill);
    else if (!strcmp(a, "--stroke")) ok = hasStroke = parseColour(v, stroke);
    else if (!strcmp(a, "--start")) ok = parseInt(v, -1000000, 1000000, &start);
    else if (!strcmp(a, "--bates-start")) ok = parseInt(v, 0, 2000000000, &batesStart);
    else if (!strcmp(a, "--bates-digits")) ok = parseInt(v, 0, 40, &batesDigits);
    else if (!strcmp(a, "--pages")) {
      long f = 0, l = 0;
      char end = 0;
      ok = sscanf(v, "%ld-%ld%c", &f, &l, &end) == 2 && f >= 1 && l >= f;
      first = f - 1;
      last = l - 1;
    } else if (!strcmp(a, "--parity")) {
      parity = !strcmp(v, "all") ? 0 : !strcmp(v, "even") ? 1 : !strcmp(v, "odd") ? 2 : -1;
      ok = parity >= 0;
    } else if (!strcmp(a, "--align")) {
      align = !strcmp(v, "left") ? 'L' : !strcmp(v, "right") ? 'R' : !strcmp(v, "centre") ? 'C' : 0;
      ok = align != 0;
    } else {
      return usage();
    }
    if (!ok) {
      fprintf(stderr, "ipdtool: headers: %s: %s: not a valid value\n", a, v);
      return 2;
    }
  }
  if (files.empty()) return usage();
  if (header.empty() && footer.empty()) {
    fprintf(stderr, "ipdtool: headers: give --header or --footer\n");
    return 2;
  }
  if (out && !ipdtool::outputFolderExists("headers", out)) return 2;
  size_t outLen = out ? strlen(out) : 0;
  if (files.size() > 1 && outLen >= 4 && strcasecmp(out + outLen - 4, ".pdf") == 0) {
    fprintf(stderr, "ipdtool: headers: --out %s: several files need an output folder\n", out);
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  if (!out)
    for (const char* f : files)
      if (!keepBackup(f)) {
        ipdtool::printError("headers: cannot keep a backup");
        ipdtool::engineEnd();
        return 2;
      }
  // The header font comes from the installed fonts.
  int32_t folders = 0;
  if (!ipGetSystemFontPaths(&folders) || folders == 0) {
    const char* system[] = {"/usr/share/fonts"};
    ipSetSystemFontPath(system, 1);
  }
  std::vector<HFDefinition> defs;
  for (int k = 0; k < 2; k++) {
    const std::string& text = k == 0 ? header : footer;
    if (text.empty()) continue;
    HFDefinition d{};
    d.text = utf8toistrAlloc(text.c_str());
    uint8_t base = k == 0 ? IP_HF_HEADER_LEFT : IP_HF_FOOTER_LEFT;
    d.position = static_cast<uint8_t>(base + (align == 'R' ? 1 : align == 'C' ? 2 : 0));
    d.marginTop = d.marginBottom = d.marginLeft = d.marginRight = margin;
    d.fontSize = size;
    memcpy(d.fill, fill, sizeof fill);
    d.hasStroke = hasStroke;
    memcpy(d.stroke, stroke, sizeof stroke);
    d.firstPage = static_cast<int32_t>(first);
    d.lastPage = static_cast<int32_t>(last);
    d.parity = static_cast<int32_t>(parity);
    d.startNumber = static_cast<int32_t>(start);
    d.batesStart = static_cast<int32_t>(batesStart);
    d.batesDigits = static_cast<int32_t>(batesDigits);
    if (prefix) copy16(d.batesPrefix, sizeof d.batesPrefix / sizeof(char16_t), prefix);
    if (suffix) copy16(d.batesSuffix, sizeof d.batesSuffix / sizeof(char16_t), suffix);
    if (font) snprintf(d.fontName, sizeof d.fontName, "%s", font);
    if (date) snprintf(d.dateFormat, sizeof d.dateFormat, "%s", date);
    if (format) copy16(d.numberFormat, sizeof d.numberFormat / sizeof(char16_t), format);
    defs.push_back(d);
  }
  int rc = ipHFApply(nullptr, defs.data(), static_cast<int32_t>(defs.size()), files.data(),
                     static_cast<int32_t>(files.size()), out, 0);
  for (HFDefinition& d : defs) ipHFDefinitionFree(&d);
  int status = 0;
  if (rc) {
    ipdtool::printError("headers");
    status = 2;
  } else {
    for (const char* f : files) {
      std::string written = f;
      if (out && outLen >= 4 && strcasecmp(out + outLen - 4, ".pdf") == 0) {
        written = out;
      } else if (out) {
        const char* name = strrchr(f, '/');
        written = std::string(out) + "/" + (name ? name + 1 : f);
      }
      IPDoc* doc = ipdtool::openDocument(written.c_str(), nullptr);
      if (doc) printf("pages: %d\n", ipDocGetPageCount(doc));
      ipDocFree(doc);
    }
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("headers", run,
                "ipdtool headers FILE... [--header T]... [--footer T]... [--align A] [--font NAME] [--size POINTS]\n"
                "                [--fill C] [--stroke C] [--format F] [--date F] [--start N] [--bates-start N]\n"
                "                [--bates-digits N] [--bates-prefix T] [--bates-suffix T] [--pages A-B]\n"
                "                [--parity all|odd|even] [--margin POINTS] [--out PATH]\n"
                "                add headers/footers (in place, keeping \"FILE backup.pdf\", without --out)");
