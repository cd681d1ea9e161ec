// ipdtool convert: converts a PDF through the conversion driver by a format keyword (html,
// xlsx, csv, pptx, pdfa, render, images, e-ocr, s-ocr, rtf, docx, txt ...). --pages F-L (with
// --parity even|odd) converts those pages; --kit names the kit's program folder (PATH
// without it), --tessdata the OCR data folder. render and images write into OUT, a folder
// that must exist. Prints NAME<TAB>BYTES for every file written. SIGINT or SIGTERM cancels the
// conversion (31). Exit 0, or 2 with one line "CODE MESSAGE".
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corvan3/corvanBox.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipsettings.h"
#include "runway2/kvoSolidConvert.h"
#include "tests/tools/ipdtool.h"
#include "windows/source/tavi/OCR.h"

namespace {

const char kUsage[] =
    "ipdtool convert --to KEYWORD [--password PW] [--pages F-L [--parity even|odd]] [--kit DIR] [--tessdata DIR]\n"
    "                IN OUT\n";

// Set by the signal handler and polled through cancelQuery. Nothing sets it back to false, so
// after one signal each later poll in this process answers 1.
std::atomic<bool> gStop{false};

void onSignal(int) { gStop = true; }

// The handler only raises the flag; the conversion learns of it when the progress record installed
// in runConvert calls this.
int cancelQuery(void*) { return gStop ? 1 : 0; }

int usage() {
  fprintf(stderr, "usage: %s", kUsage);
  return 2;
}

// Gives -1 when stat fails, and the listing then prints that in the byte column.
int64_t sizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

int runConvert(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"to", 1}, {"password", 1}, {"pages", 1}, {"parity", 1}, {"kit", 1}, {"tessdata", 1}},
                                 &line) ||
      line.operands.size() != 2 || !line.has("to") || strlen(line.value("to")) >= 20)
    return usage();
  int first = 0, last = 0, parity = 0;
  if (line.has("pages")) {
    char tail = 0;
    // The trailing %c catches leftovers: "2-5" converts two items and passes, "2-5x" converts
    // three and is refused. "5-2" and "0-3" fail the range checks.
    if (sscanf(line.value("pages"), "%d-%d%c", &first, &last, &tail) != 2 || first < 1 || last < first) return usage();
  }
  if (line.has("parity")) {
    std::string p = line.value("parity");
    if (!line.has("pages") || (p != "even" && p != "odd")) return usage();
    // 0 stays for no parity filter, 1 is even, 2 is odd; --parity without --pages was refused
    // above.
    parity = p == "even" ? 1 : 2;
  }
  const char* keyword = line.value("to");
  // A substring test, so a keyword that merely contains either word also takes OUT as an existing
  // folder.
  bool toFolder = strstr(keyword, "render") || strstr(keyword, "images");
  std::string out = line.operands[1];
  if (toFolder) {
    struct stat st;
    if (stat(out.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      fprintf(stderr, "ipdtool: convert: %s: no such folder\n", out.c_str());
      return 2;
    }
  } else if (!ipdtool::outputFolderExists("convert", out.c_str())) {
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  if (const char* pw = line.value("password")) {
    ichar* units = utf8toistrAlloc(pw);
    // The length passed on counts ichar units, not UTF-8 bytes; a failed conversion leaves it 0.
    int32_t n = 0;
    while (units && units[n]) n++;
    ipSetUserPassword(units, n);
    free(units);
  }
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  ProgBar* bar = kvoProgressCreate(100);
  kvoProgressSetCallbacks(bar, nullptr, nullptr, cancelQuery, nullptr, nullptr);
  // Must be read before the new record goes in, or there would be nothing to restore at the end.
  ProgBar* previous = ipGetProgress();  // ipSetProgress answers the record it installs
  ipSetProgress(bar);
  ichar* kit = utf8toistrAlloc(line.value("kit", ""));
  ichar* tessdata = utf8toistrAlloc(line.value("tessdata", ""));
  ichar* source = utf8toistrAlloc(line.operands[0]);
  ichar* output = utf8toistrAlloc(out.c_str());
  int result = 0;
  KVOSolidJob job{};
  snprintf(job.keyword, sizeof job.keyword, "%s", keyword);
  job.toFolder = toFolder;
  job.source = source;
  job.outputPath = output;
  // Without --pages, first and last stay 0 and this flag selects the whole document.
  job.allPages = line.has("pages") ? 0 : 1;
  job.firstPage = first;
  job.lastPage = last;
  job.parity = parity;
  // Drops errors left by the set-up, so the code and message printed on failure belong to the
  // conversion.
  kvoClearError();
  kvoSolidSetOcr(ocrConvertForKit);
  kvoSolidSetTables(corvanSylkTables);
  // Convert runs only once the initialisation has succeeded; a failure of either ends in the same
  // line and exit code 2.
  if (!kvoSolidInit(kit, tessdata) || !job.Convert()) {
    fprintf(stderr, "%d %s\n", kvoErrorCode(), kvoErrorMessage());
    result = 2;
  } else if (!toFolder) {
    printf("%s\t%lld\n", out.c_str(), static_cast<long long>(sizeOf(out)));
  } else {
    std::vector<std::string> names;
    if (DIR* d = opendir(out.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    // readdir gives no fixed order, so sorting keeps the output repeatable.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names)
      printf("%s\t%lld\n", (out + "/" + n).c_str(), static_cast<long long>(sizeOf(out + "/" + n)));
  }
  // The old record goes back before bar is freed, so the engine is not left holding a freed one.
  // The job borrows source and output, so they too are freed only after Convert.
  ipSetProgress(previous);
  kvoProgressFree(bar);
  free(kit);
  free(tessdata);
  free(source);
  free(output);
  ipdtool::engineEnd();
  return result;
}

}  // namespace

IPDTOOL_COMMAND("convert", runConvert, kUsage);
