// ipdtool export: the analysed pages of a document written through an output style.
//   ipdtool export --format text [--password PW] [--flags HEX[:HEX]] [--style TEMPLATE]
//                  [--no-dehyphen] IN OUT [PAGES]
// With --flags, --style or --no-dehyphen, each page goes through kvoPageOutputText with a built-in plain style (UTF-8, paragraphs
// ending in a line feed, a form feed after each page) or the style read from TEMPLATE.
// --flags sets the two analysis-flag words (default 740401:7); --no-dehyphen keeps words
// hyphenated at line ends. Exit 0; 3 when a page failed, the other pages written ("page N:
// error CODE: MESSAGE" on stderr); 2 with one line when the file, the options or PAGES are
// not usable (OUT is then not written).
//   ipdtool export --format text|html1|html2|html3|html4|epub|epub-css|rtf|doc|lxd|pdb
//                  [--password PW] [--settings FILE] [--set KEY=VALUE]... [--summary]
//                  [--threads all|PAGE] IN OUT [PAGES]
// The content exporter: the export settings start from their defaults, then the "PREFS"
// keys of FILE, then each --set; OUT names the single output file in its folder, which also
// receives the side files; with "File Per Page" the page files are named OUT-01, OUT-02, ...
// (OUT without its extension, then the format's). Prints "summary: " and the option summary with
// --summary, then NAME<TAB>BYTES of every file written (sorted). Exit 0; 2 with "error CODE:
// MESSAGE" when the export failed (11: the document withholds extraction, nothing written);
// 3 when nothing was written. --threads writes the article threads instead of the pages: all of
// them, or those that start on PAGE.
//   ipdtool export --table-box PAGE X0 Y0 X1 Y1 [--box-pages N] --format text|html1|html2|html3|rtf|sylk
//                  IN OUT
//   ipdtool export --image-box PAGE X0 Y0 X1 Y1 [--snapshot] IN OUT
// The table (or the rendered area; its picture format from OUT's extension) of a box drawn on
// PAGE (PDF points), written into OUT; prints OUT<TAB>BYTES.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <strings.h>
#include <string>
#include <vector>

#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "corvan3/corvanBox.h"
#include "corvan3/corvanExtract.h"
#include "corvan3/corvanPage.h"
#include "corvan3/corvanThread.h"
#include "global/kvoError.h"
#include "global/kvoOutputMap.h"
#include "global/prefs.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_runway.h"

namespace {

const char kUsage[] =
    "ipdtool export --format text [--password PW] [--flags HEX[:HEX]] [--style TEMPLATE] [--no-dehyphen] IN OUT "
    "[PAGES]";

bool parseFlags(const char* text, uint32_t* f1, uint32_t* f2) {
  char* end = nullptr;
  unsigned long a = strtoul(text, &end, 16);
  if (end == text || (*end && *end != ':')) return false;
  *f1 = static_cast<uint32_t>(a);
  if (*end == ':') {
    const char* second = end + 1;
    unsigned long b = strtoul(second, &end, 16);
    if (end == second || *end) return false;
    *f2 = static_cast<uint32_t>(b);
  }
  return true;
}

struct Style {
  KVOStyle* style = nullptr;
  OutputMap* map = nullptr;
  ~Style() {
    kvoStyleFree(style);
    kvoOutputMapFree(map);
  }
};

int exportText(const ipdtool::CommandLine& line) {
  uint32_t flags1 = kvoDefaultDocFlags, flags2 = kvoDefaultDocFlags2;
  if (line.has("flags") && !parseFlags(line.value("flags"), &flags1, &flags2)) {
    fprintf(stderr, "ipdtool: export: --flags wants HEX or HEX:HEX, not %s\n", line.value("flags"));
    return 2;
  }
  if (line.has("no-dehyphen")) flags1 &= ~0x1u;
  ipdtool::RunwayDoc rd;
  if (!rd.open("export", line.operands[0], line.value("password"))) return 2;
  Style st;
  st.style = kvoStyleCreate(rd.runway);
  st.map = kvoOutputMapCreate();
  if (!st.style || !st.map) {
    ipdtool::printError("export");
    return 2;
  }
  kvoStyleSetOutputMap(st.style, st.map);
  if (line.has("style")) {
    prefs* settings = nullptr;
    if (prefsReadFile(&settings, line.value("style"), nullptr, nullptr) || !settings) {
      fprintf(stderr, "ipdtool: export: cannot read style %s: %s\n", line.value("style"), kvoErrorMessage());
      return 2;
    }
    int rc = kvoStyleRead(st.style, rd.runway, settings);
    prefsFree(settings);
    if (rc) {
      ipdtool::printError("export");
      return 2;
    }
  }
  kvoDocSetFlags(rd.doc, flags1, flags2);
  std::vector<int32_t> wanted;
  if (!ipdtool::pageRangeIndexes("export", line.operands.size() == 3 ? line.operands[2] : "1-#",
                                 kvoDocGetNumPages(rd.doc), &wanted))
    return 2;
  std::string out;
  int status = 0;
  for (int32_t index : wanted) {
    kvoClearError();
    KVOPage* page = kvoDocGetPage(rd.doc, index);
    int32_t units = 0;
    istr text = page ? kvoPageOutputText(page, st.style, &units) : nullptr;
    if (!text) {
      int rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL;
      fprintf(stderr, "page %d: error %d: %s\n", index + 1, rc,
              kvoErrorMessage()[0] ? kvoErrorMessage() : kvoErrorText(rc));
      status = 3;
    } else {
      out += ipdtool::utf8Of(text, units);
      free(text);
    }
    out += '\f';
    kvoPageFree(page);
    kvoDocFreePages(rd.doc);  // a page's analysis is not needed again
  }
  FILE* f = fopen(line.operands[1], "wb");
  if (!f || fwrite(out.data(), 1, out.size(), f) != out.size()) {
    if (f) fclose(f);
    fprintf(stderr, "ipdtool: export: cannot write %s\n", line.operands[1]);
    return 2;
  }
  if (fclose(f) != 0) {
    fprintf(stderr, "ipdtool: export: cannot write %s\n", line.operands[1]);
    return 2;
  }
  return status;
}


struct FileState {
  long long size;
  long long modified;  // nanoseconds
};

// Files of a folder (and of its "images" and "OPS" subfolders) with size and modification time.
std::map<std::string, FileState> listFolder(const std::string& folder, const std::string& prefix = "") {
  std::map<std::string, FileState> files;
  DIR* d = opendir(folder.c_str());
  if (!d) return files;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    struct stat st;
    std::string path = folder + "/" + e->d_name;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      files[prefix + e->d_name] = {static_cast<long long>(st.st_size),
                                   static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    } else if (S_ISDIR(st.st_mode) && prefix.empty()) {
      for (const auto& [name, state] : listFolder(path, std::string(e->d_name) + "/")) files[name] = state;
    }
  }
  closedir(d);
  return files;
}

// Removes a folder with everything in it (the tool's own temporary folder).
void removeTree(const std::string& folder) {
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      std::string path = folder + "/" + e->d_name;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        removeTree(path);
      else
        unlink(path.c_str());
    }
    closedir(d);
  }
  rmdir(folder.c_str());
}

// Formats written by the content exporter: name -> code.
const struct {
  const char* name;
  int32_t code;
} kFormats[] = {{"text", 0}, {"html1", 1}, {"html2", 2}, {"html3", 3}, {"html4", 4}, {"epub", 5}, {"epub-css", 6},
                {"rtf", 7},   {"doc", 8},   {"lxd", 9},   {"pdb", 10}};

int exportFormat(const ipdtool::CommandLine& line, int32_t code) {
  ipdtool::RunwayDoc rd;
  if (!rd.open("export", line.operands[0], line.value("password"))) return 2;
  ExportSettings s;
  if (line.has("settings")) {
    prefs* file = nullptr;
    if (prefsReadFile(&file, line.value("settings"), nullptr, nullptr) || !file) {
      fprintf(stderr, "ipdtool: export: cannot read settings %s: %s\n", line.value("settings"), kvoErrorMessage());
      return 2;
    }
    std::map<std::string, std::string> values;
    for (const char* key : {"Output Format", "Output Text", "Output Images", "File Per Page", "Include Captions",
                            "Preserve Line Breaks", "Complex", "Right2Left Reading", "RenderPage", "Character Encoding",
                            "Interpret as a book", "Illustrations", "Render Rez", "Ignore Text", "Image Format", "XScale",
                            "YScale", "Scale Mode", "Render Depth", "Page Header", "Page Footer", "Page Header File",
                            "Page Footer File", "Hyperlinks", "Bookmarks", "OPI Names", "Link text for previous",
                            "Link text for first", "Link text for next", "Image borders in HTML",
                            "Background color in HTML", "Background image in HTML", "Page Breaks", "PageBreakText",
                            "Dehyphenation", "Use Frames", "Add Page links", "Font Size Limit", "Retain Layout",
                            "ImageSubfolder", "JPEG Quality"}) {
      char* v = prefsGetStr(file, "PREFS", key);
      if (v) values[key] = v;
      free(v);
    }
    prefsFree(file);
    corvanSettingsFromValues(&s, values);
  }
  for (const ipdtool::Option& o : line.options) {
    if (strcmp(o.name, "set") != 0) continue;
    std::string assignment = o.values[0];
    size_t eq = assignment.find('=');
    if (eq == std::string::npos || corvanSettingSet(&s, assignment.substr(0, eq).c_str(), assignment.c_str() + eq + 1)) {
      fprintf(stderr, "ipdtool: export: --set wants a known KEY=VALUE, not %s\n", assignment.c_str());
      return 2;
    }
  }
  s.outputFormat = code;
  s.extension = corvanFormatExtension(code);
  std::string out = line.operands[1];
  size_t slash = out.rfind('/');
  s.outputFolder = slash == std::string::npos ? "." : out.substr(0, slash);
  s.outputName = slash == std::string::npos ? out : out.substr(slash + 1);
  // Page files are named after OUT too: "OUT-01" with the format's extension (OUT's own
  // extension left off); the links between them follow.
  s.pageFileStem = s.outputName.substr(0, s.outputName.rfind('.') == 0 ? std::string::npos : s.outputName.rfind('.'));
  for (char& c : s.pageFileStem)
    if (c == '\'' || c == '[' || c == ']') c = '_';
  s.epubTarget = s.outputFolder;
  // EPUB content is written into a new temporary folder, from which the package is made in
  // the folder of OUT; the temporary folder goes afterwards.
  std::string temporary;
  if (corvanIsEpubFormat(code)) {
    char pattern[] = "/tmp/tarvo-epub-XXXXXX";
    if (!mkdtemp(pattern)) {
      fprintf(stderr, "ipdtool: export: cannot make a temporary folder\n");
      return 2;
    }
    temporary = pattern;
    s.outputFolder = temporary;
  }
  std::vector<int32_t> wanted;
  if (!ipdtool::pageRangeIndexes("export", line.operands.size() == 3 ? line.operands[2] : "1-#",
                                 kvoDocGetNumPages(rd.doc), &wanted) ||
      wanted.empty())
    return 2;
  s.firstPage = wanted.front();
  s.lastPage = wanted.back();
  s.doc = rd.doc;
  s.progressMode = 0;  // no callbacks in the tool
  // --threads all, or the threads that start on PAGE (1-based)
  int threads = -1;
  if (line.has("threads")) {
    const char* which = line.value("threads");
    if (strcmp(which, "all") == 0) {
      threads = 1;
    } else {
      char* end = nullptr;
      long page = strtol(which, &end, 10);
      if (end == which || *end || page < 1 || page > kvoDocGetNumPages(rd.doc)) {
        fprintf(stderr, "ipdtool: export: --threads wants all or a page number, not %s\n", which);
        return 2;
      }
      threads = 0;
      s.firstPage = static_cast<int32_t>(page - 1);
    }
  }
  std::map<std::string, FileState> before = listFolder(s.epubTarget);
  if (line.has("summary")) printf("summary: %s\n", corvanOptionSummary(&s, 0));
  int rc = threads >= 0 ? corvanExportThreads(&s, threads) : corvanExportPages(&s);
  if (s.runway && s.ownsRunway) runwayFree(s.runway);
  s.runway = nullptr;
  if (!temporary.empty()) removeTree(temporary);
  std::map<std::string, FileState> after = listFolder(s.epubTarget);
  int written = 0;
  for (const auto& [name, state] : after) {
    auto it = before.find(name);
    if (it != before.end() && it->second.size == state.size && it->second.modified == state.modified) continue;
    printf("%s\t%lld\n", name.c_str(), state.size);
    written++;
  }
  if (rc) {
    fprintf(stderr, "ipdtool: export: error %d: %s\n", rc, kvoErrorMessage()[0] ? kvoErrorMessage() : kvoErrorText(rc));
    return 2;
  }
  return written ? 0 : 3;  // nothing written
}

// The box exports: the save dialogs are answered by OUT and the format.
struct BoxAnswer {
  std::string path;
  int32_t format;
  int32_t page;
  std::string fileName;
};

int answerSave(void* context, const char*, const char*, int32_t* format, std::string* path) {
  auto* a = static_cast<BoxAnswer*>(context);
  *path = a->path;
  if (a->format >= 0) *format = a->format;
  return 0;
}

void printWarning(void*, const char* text) { fprintf(stderr, "ipdtool: export: %s\n", text); }
int32_t answerPage(void* context) { return static_cast<BoxAnswer*>(context)->page; }
std::string answerFileName(void* context) { return static_cast<BoxAnswer*>(context)->fileName; }

// Picture format code of a file name's extension, or -1.
int32_t imageFormatOf(const std::string& path) {
  size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot);
  for (int32_t code = 0; code <= 6; code++)
    if (strcasecmp(ext.c_str(), corvanImageExtension(code)) == 0) return code;
  if (strcasecmp(ext.c_str(), ".jpeg") == 0) return 0;
  return -1;
}

int exportBox(const ipdtool::CommandLine& line, int32_t code) {
  bool table = line.has("table-box");
  const ipdtool::Option* box = nullptr;
  for (const ipdtool::Option& o : line.options)
    if (strcmp(o.name, table ? "table-box" : "image-box") == 0) box = &o;
  double v[5];
  for (int i = 0; i < 5; i++) {
    char* end = nullptr;
    v[i] = strtod(box->values[static_cast<size_t>(i)], &end);
    if (end == box->values[static_cast<size_t>(i)] || *end) {
      fprintf(stderr, "ipdtool: export: a box wants PAGE X0 Y0 X1 Y1 as numbers\n");
      return 2;
    }
  }
  if (table && !(code == 0 || code == 1 || code == 2 || code == 3 || code == 7 || code == 11)) {
    fprintf(stderr, "ipdtool: export: a table box is written as text, html1, html2, html3, rtf or sylk\n");
    return 2;
  }
  ipdtool::RunwayDoc rd;
  if (!rd.open("export", line.operands[0], line.value("password"))) return 2;
  int32_t pages = kvoDocGetNumPages(rd.doc);
  if (v[0] < 1 || v[0] > pages) {
    fprintf(stderr, "ipdtool: export: page %g is not in the document (1-%d)\n", v[0], pages);
    return 2;
  }
  BoxAnswer answer{line.operands[1], table ? code : imageFormatOf(line.operands[1]), static_cast<int32_t>(v[0]) - 1,
                   line.operands[0]};
  if (!table && answer.format < 0) {
    fprintf(stderr, "ipdtool: export: no picture format for %s\n", line.operands[1]);
    return 2;
  }
  CorvanBoxDialogs dialogs{answerSave, answerSave, printWarning, answerPage, answerFileName, &answer};
  corvanSetBoxDialogs(&dialogs);
  ExportSettings s;
  s.doc = rd.doc;
  s.progressMode = 0;
  s.outputImages = 0;
  KVORect rect{static_cast<float>(std::max(v[2], v[4])), static_cast<float>(std::min(v[1], v[3])),
               static_cast<float>(std::min(v[2], v[4])), static_cast<float>(std::max(v[1], v[3]))};
  int32_t boxPages = 1;
  if (line.has("box-pages")) boxPages = atoi(line.value("box-pages"));
  unlink(line.operands[1]);
  int rc = table ? corvanExportTableBox(&s, &rect, 1, boxPages, kvoDocGetIPDoc(rd.doc))
                 : corvanExportImageBox(&s, &rect, 1, kvoDocGetIPDoc(rd.doc), line.has("snapshot"));
  corvanSetBoxDialogs(nullptr);
  if (s.runway && s.ownsRunway) runwayFree(s.runway);
  s.runway = nullptr;
  if (rc) {
    fprintf(stderr, "ipdtool: export: error %d: %s\n", rc, kvoErrorMessage()[0] ? kvoErrorMessage() : kvoErrorText(rc));
    return 2;
  }
  struct stat st;
  if (stat(line.operands[1], &st) != 0) return 3;
  printf("%s\t%lld\n", line.operands[1], static_cast<long long>(st.st_size));
  return 0;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"format", 1}, {"password", 1}, {"flags", 1}, {"style", 1}, {"no-dehyphen", 0},
                                  {"settings", 1}, {"set", 1}, {"summary", 0}, {"threads", 1}, {"table-box", 5},
                                  {"image-box", 5}, {"box-pages", 1}, {"snapshot", 0}},
                                 &line))
    return 2;
  if (line.operands.size() < 2 || line.operands.size() > 3) {
    fprintf(stderr, "ipdtool: export: usage: %s\n", kUsage);
    return 2;
  }
  const char* format = line.value("format", "text");
  int32_t code = -1;
  for (const auto& f : kFormats)
    if (strcmp(format, f.name) == 0) code = f.code;
  if (strcmp(format, "sylk") == 0 && line.has("table-box")) code = CORVAN_SYLK;
  if (code < 0) {
    fprintf(stderr, "ipdtool: export: unknown format %s (text, html1-html4, epub, epub-css, rtf, doc, lxd, pdb)\n", format);
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  // The page analysis's own text export keeps its switches.
  bool analysisText = code == 0 && (line.has("flags") || line.has("style") || line.has("no-dehyphen"));
  int status = line.has("table-box") || line.has("image-box") ? exportBox(line, code)
               : analysisText                                   ? exportText(line)
                                                                : exportFormat(line, code);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("export", run, "ipdtool export --format F [--password PW] [--flags HEX[:HEX]] [--style TEMPLATE] [--no-dehyphen] [--settings FILE] [--set KEY=VALUE]... [--summary] [--threads all|PAGE] IN OUT [PAGES]   analysed pages as text, HTML or RTF");
