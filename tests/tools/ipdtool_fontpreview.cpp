// ipdtool fontpreview: the font browser's preview of a font file, rendered to PNG.
//   ipdtool fontpreview [--size PT] [--text TEXT] [--width W] [--height H] [--example]
//                       [--centred] [--sample] [--family] FONTFILE OUTDIR
// A one-page document of W x H points (default 400 x 60) receives the sample text (TEXT, or
// a pangram) in the file's font; the page is rendered to OUTDIR/NAME.png (NAME-example.png
// with --example; with --family, one file per face of the family, NAME-STYLE.png). Prints
// "preview: PATH" per file and, with --example, "missing: CHARS" (characters of the text the
// font lacks). Exit 0; 2 with one line on stderr when the font cannot be read or the preview
// cannot be made.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontembed.h"
#include "ipd/ipsettings.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "tests/support/blankpdf.h"
#include "tests/tools/ipdtool.h"

namespace {

bool number(const char* text, double* out) {
  char* end = nullptr;
  *out = strtod(text, &end);
  return end != text && *end == 0 && *out > 0 && *out < 14400;
}

int preview(const ipdtool::CommandLine& line) {
  double size = 20, width = 400, height = 60;
  for (auto [name, value] : {std::pair<const char*, double*>{"size", &size}, {"width", &width}, {"height", &height}}) {
    const char* v = line.value(name);
    if (v && !number(v, value)) {
      fprintf(stderr, "ipdtool: fontpreview: --%s %s: not a positive number of points\n", name, v);
      return 2;
    }
  }
  const char* fontFile = line.operands[0];
  const char* folder = line.operands[1];
  // The face list of the font file's folder holds the file's faces (family lookups need them).
  std::string dir = fontFile;
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  const char* paths[] = {dir.c_str()};
  if (ipSetSystemFontPath(paths, 1) != 0) {
    ipdtool::printError("fontpreview");
    return 2;
  }
  ipSetFontCachePath("");
  int32_t count = 0;
  FontListEntry* list = ipGetInstalledFontList(nullptr, &count);
  int32_t index = -1;
  for (int32_t i = 0; i < count && index < 0; i++)
    if (list[i].filePath && strcmp(list[i].filePath, fontFile) == 0) index = i;
  if (index < 0) {
    fprintf(stderr, "ipdtool: fontpreview: %s: not a font file the engine reads\n", fontFile);
    ipFontListFree(list, count);
    return 2;
  }
  // The preview document: one empty page of the size, read from a temporary file.
  const char* tmp = getenv("TMPDIR");
  std::string blank = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/tarvo-previewXXXXXX";
  int fd = mkstemp(blank.data());
  std::string bytes = tarvotest::blankPagePdf(width, height);
  bool written = fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0) close(fd);
  Runway* runway = written ? runwayCreate(nullptr) : nullptr;
  IPDoc* ip = runway ? ipDocOpen(blank.c_str()) : nullptr;
  if (fd >= 0) unlink(blank.c_str());
  int status = 0;
  if (!ip) {
    ipdtool::printError("fontpreview");
    status = 2;
  }
  KVODoc* doc = status ? nullptr : kvoDocCreateFromIPDoc(runway, ip, 0);
  if (!status && !doc) {
    ipdtool::printError("fontpreview");
    status = 2;
  }
  ichar* text = line.value("text") ? utf8toistrAlloc(line.value("text")) : nullptr;
  if (doc) {
    kvoDocSetOwnsIPDoc(doc, 1);
    ip = nullptr;
    KVOFontPreview r{};
    r.doc = doc;
    r.list = list;
    r.count = count;
    r.index = index;
    r.pageWidth = static_cast<float>(width);
    r.pageHeight = static_cast<float>(height);
    r.folder = folder;
    r.sample = text;
    r.size = static_cast<int32_t>(size);
    r.example = line.has("example");
    r.family = line.has("family");
    r.centred = line.has("centred");
    r.sampleFlag = line.has("sample");
    r.collectMissing = r.example;
    if (kvoFontPreview(&r) != 0) {
      ipdtool::printError("fontpreview");
      status = 2;
    } else {
      printf("preview: %s\n", r.path);
      if (r.example) printf("missing: %s\n", r.missing ? r.missing : "");
    }
    free(r.missing);
  }
  free(text);
  kvoDocFree(doc);
  ipDocFree(ip);
  runwayFree(runway);
  ipFontListFree(list, count);
  return status;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"size", 1}, {"text", 1}, {"width", 1}, {"height", 1}, {"example", 0},
                                  {"centred", 0}, {"sample", 0}, {"family", 0}},
                                 &line))
    return 2;
  if (line.operands.size() != 2) {
    fprintf(stderr,
            "ipdtool: fontpreview: usage: ipdtool fontpreview [--size PT] [--text TEXT] [--width W] [--height H] "
            "[--example] [--centred] [--sample] [--family] FONTFILE OUTDIR\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  ipSetMakeTextLines(1);
  int status = preview(line);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("fontpreview", run,
                "ipdtool fontpreview [--size PT] [--text TEXT] [--width W] [--height H] [--example] [--centred] "
                "[--sample] [--family] FONTFILE OUTDIR   a font's preview rendered to PNG");
