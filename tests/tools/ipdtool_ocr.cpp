// ipdtool ocr and ipdtool scan: text recognition of PDF pages in place, image files and scans
// made into pages, through the program's Ocr with the tool standing in for the document view.
//   ipdtool ocr [OCR options] [--pages RANGE] [--dpi N] [--yes] [--cancel-after N] IN OUT
//   ipdtool ocr --images FILE [OCR options] [--after N] [IN] OUT
//   ipdtool scan --list
//   ipdtool scan --device NAME [--source flatbed|adf|auto] [--passes K] [--after N] [OCR options] [IN] OUT
// OCR options: --lang NAME (a language name such as "German", or its data code "deu"),
// --style searchable|editable, --no-text (image pages only). All take --password PW.
// A page that holds text is recognised only with --yes (else skipped). --after N puts the
// new pages after page N (0: before the first page); without IN they make a new document.
// --cancel-after N cancels the run once N pages are done. Lines "page N: recognised",
// "page N: skipped", "page N: inserted" (N the page's number in OUT). Exit 0; 3 when pages
// were skipped; 2 with one line "CODE MESSAGE" on stderr: OUT keeps the pages done.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinsert.h"
#include "platform/ocr/ocrengine.h"
#include "runway2/kvoDoc.h"
#include "runway2/runway.h"
#include "tests/tools/ipdtool.h"
#include "windows/source/tavi/OCR.h"

namespace {

// The tool's document in place of the view, counting the pages done for --cancel-after.
struct ToolTarget : OcrDocumentTarget {
  int32_t done = 0;          // pages recognised or inserted, all runs
  int32_t cancelAfter = -1;  // cancel once this many pages are done
  std::vector<std::string> lines;
};

int cancelQuery(void* user) {
  auto* t = static_cast<ToolTarget*>(user);
  return t->cancelAfter >= 0 && t->done >= t->cancelAfter;
}

// A language name or data code of the table; null when unknown.
const char* languageName(const char* text) {
  for (int i = 0; i < OCR_LANGUAGE_COUNT; i++) {
    if (strcasecmp(text, kOcrLanguageNames[i]) == 0 || strcasecmp(text, kOcrLanguageCodes[i]) == 0) {
      return kOcrLanguageNames[i];
    }
  }
  return nullptr;
}

bool number(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (!text[0] || *end || v < low || v > high) return false;
  *out = v;
  return true;
}

int failWith(int code) {
  const char* message = kvoErrorMessage();
  fprintf(stderr, "%d %s\n", code, message && *message ? message : "");
  return 2;
}

struct Common {
  const char* language = "English";
  int style = 0;
  bool noText = false;
  const char* password = nullptr;
};

bool readCommon(const char* what, const ipdtool::CommandLine& line, Common* c) {
  c->password = line.value("password");
  if (const char* l = line.value("lang")) {
    c->language = languageName(l);
    if (!c->language) {
      fprintf(stderr, "ipdtool: %s: %s: not a recognition language\n", what, l);
      return false;
    }
  }
  if (const char* s = line.value("style")) {
    if (strcmp(s, "searchable") == 0) c->style = 0;
    else if (strcmp(s, "editable") == 0) c->style = 1;
    else {
      fprintf(stderr, "ipdtool: %s: --style %s: searchable or editable\n", what, s);
      return false;
    }
  }
  c->noText = line.has("no-text");
  return true;
}

// Opens IN into the target (or leaves it without a document); false after one line.
bool openInput(ToolTarget* t, const char* in, const char* password) {
  t->runway = runwayCreate(nullptr);
  if (!t->runway) {
    ipdtool::printError("runway");
    return false;
  }
  if (!in) return true;
  t->ipdoc = ipdtool::openDocument(in, password);
  if (!t->ipdoc) return false;
  if (!t->Rebuild()) {
    ipdtool::printError(in);
    return false;
  }
  return true;
}

// Saves what the run made (also after a failure: the pages done stay); 0 or 2.
int finish(ToolTarget* t, const char* out, int rc, int skipped) {
  int code = rc ? kvoErrorCode() : 0;
  std::string message = rc && kvoErrorMessage() ? kvoErrorMessage() : "";
  for (const std::string& l : t->lines) printf("%s\n", l.c_str());
  fflush(stdout);
  if (t->ipdoc) {
    if (t->kdoc) {
      kvoDocFreeKeepIPDoc(t->kdoc);
      t->kdoc = nullptr;
    }
    if (ipdtool::saveDocument(t->ipdoc, out, {}) != 0) return 2;
  } else if (!rc) {
    fprintf(stderr, "ipdtool: no page was made\n");
    return 2;
  }
  if (rc) {
    fprintf(stderr, "%d %s\n", code ? code : rc, message.c_str());
    return 2;
  }
  return skipped ? 3 : 0;
}

// Places the image pages the Ocr's image holds; lines "page N: inserted".
int placeImages(Ocr* ocr, ToolTarget* t, ProgBar* bar) {
  ocr->imageMode = true;
  int32_t before = t->ipdoc ? ipDocGetPageCount(t->ipdoc) : 0;
  int32_t start = ocr->insertAfter;
  int rc = ocr->Run(bar);
  int32_t placed = ocr->pagesDone;
  t->done += placed;
  for (int32_t k = 0; k < placed; k++) {
    int32_t number = t->ipdoc && before > 0 ? start + k + 2 : k + 1;
    if (number < 1) number = 1;
    t->lines.push_back("page " + std::to_string(number) + ": inserted");
  }
  ocr->UnloadImages();
  return rc;
}

int runOcr(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1}, {"lang", 1}, {"style", 1}, {"no-text", 0}, {"pages", 1}, {"dpi", 1},
                                  {"yes", 0}, {"cancel-after", 1}, {"images", 1}, {"after", 1}},
                                 &line))
    return 2;
  Common c;
  if (!readCommon("ocr", line, &c)) return 2;
  const char* images = line.value("images");
  size_t want = images ? 1 : 2;
  if (line.operands.size() != want && !(images && line.operands.size() == 2)) {
    fprintf(stderr, "ipdtool: ocr: usage: ipdtool ocr [options] IN OUT | ipdtool ocr --images FILE [options] [IN] OUT\n");
    return 2;
  }
  const char* in = line.operands.size() == 2 ? line.operands[0] : nullptr;
  const char* out = line.operands.back();
  long dpi = 300, cancelAfter = -1, after = -1;
  if (line.has("dpi") && !number(line.value("dpi"), 50, 1200, &dpi)) {
    fprintf(stderr, "ipdtool: ocr: --dpi %s: 50 to 1200\n", line.value("dpi"));
    return 2;
  }
  if (line.has("cancel-after") && !number(line.value("cancel-after"), 0, 1000000, &cancelAfter)) {
    fprintf(stderr, "ipdtool: ocr: --cancel-after %s: not a count\n", line.value("cancel-after"));
    return 2;
  }
  if (line.has("after") && !number(line.value("after"), 0, 1000000, &after)) {
    fprintf(stderr, "ipdtool: ocr: --after %s: not a page number\n", line.value("after"));
    return 2;
  }
  if (!ipdtool::outputFolderExists("ocr", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  int result = 2;
  {
    ToolTarget t;
    t.yes = line.has("yes");
    t.cancelAfter = static_cast<int32_t>(cancelAfter);
    ProgBar* bar = kvoProgressCreate(101);
    kvoProgressSetCallbacks(bar, nullptr, nullptr, cancelQuery, nullptr, &t);
    Ocr ocr;
    ocr.view = &t;
    ocr.resolution = static_cast<int32_t>(dpi);
    int rc = 0;
    int skipped = 0;
    if (!openInput(&t, in, c.password)) goto done;
    rc = ocr.Init();
    if (!rc) {
      if (c.noText) ocr.SetImageOnly();
      else ocr.SetLanguages(c.language, c.style);
    }
    if (!rc && images) {
      int32_t count = t.ipdoc ? ipDocGetPageCount(t.ipdoc) : 0;
      if (after > count) {
        fprintf(stderr, "ipdtool: ocr: --after %ld: the document has %d pages\n", after, count);
        kvoProgressFree(bar);
        goto done;
      }
      ocr.insertAfter = t.ipdoc ? static_cast<int32_t>(after < 0 ? count : after) - 1 : -1;
      rc = ocr.LoadImages(images);
      if (!rc) rc = placeImages(&ocr, &t, bar);
    } else if (!rc) {
      std::vector<int32_t> indexes;
      if (!ipdtool::pageRangeIndexes("ocr", line.value("pages", "1-#"), ipDocGetPageCount(t.ipdoc), &indexes)) {
        kvoProgressFree(bar);
        goto done;
      }
      for (int32_t index : indexes) {
        ocr.imageMode = false;
        ocr.firstPage = ocr.lastPage = index;
        rc = ocr.Run(bar);
        t.done += ocr.pagesDone;
        if (ocr.pagesDone) t.lines.push_back("page " + std::to_string(index + 1) + ": recognised");
        if (ocr.pagesSkipped) {
          skipped++;
          t.lines.push_back("page " + std::to_string(index + 1) + ": skipped");
        }
        if (rc) break;
      }
    }
    kvoProgressFree(bar);
    result = finish(&t, out, rc, skipped);
  }
done:
  ipdtool::engineEnd();
  return result;
}

int runScan(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1}, {"lang", 1}, {"style", 1}, {"no-text", 0}, {"list", 0}, {"device", 1},
                                  {"source", 1}, {"passes", 1}, {"after", 1}},
                                 &line))
    return 2;
  if (ipdtool::engineStart()) return 2;
  int result = 2;
  {
    Ocr ocr;
    if (line.has("list")) {
      std::string text;
      int32_t def = -1;
      int rc = ocr.EnumerateScanners(&text, &def);
      if (rc) {
        result = failWith(rc);
      } else {
        for (size_t i = 0; i < ocr.devices.size(); i++) printf("%zu\t%s\n", i, ocr.devices[i].c_str());
        printf("default: %d\n", def);
        result = 0;
      }
      ipdtool::engineEnd();
      return result;
    }
    Common c;
    const char* device = line.value("device");
    long passes = 1, after = -1;
    int source = 0;
    if (const char* s = line.value("source")) {
      source = strcmp(s, "flatbed") == 0 ? 0 : strcmp(s, "adf") == 0 ? 1 : strcmp(s, "auto") == 0 ? 2 : -1;
      if (source < 0) {
        fprintf(stderr, "ipdtool: scan: --source %s: flatbed, adf or auto\n", s);
        ipdtool::engineEnd();
        return 2;
      }
    }
    bool ok = readCommon("scan", line, &c) && device && (line.operands.size() == 1 || line.operands.size() == 2);
    if (ok && line.has("passes") && !number(line.value("passes"), 1, 1000, &passes)) ok = false;
    if (ok && line.has("after") && !number(line.value("after"), 0, 1000000, &after)) ok = false;
    const char* in = line.operands.size() == 2 ? line.operands[0] : nullptr;
    const char* out = ok ? line.operands.back() : nullptr;
    if (!ok) {
      fprintf(stderr, "ipdtool: scan: usage: ipdtool scan --list | ipdtool scan --device NAME [options] [IN] OUT\n");
    } else if (ipdtool::outputFolderExists("scan", out)) {
      ToolTarget t;
      ocr.view = &t;
      ProgBar* bar = kvoProgressCreate(101);
      int rc = 0;
      if (openInput(&t, in, c.password)) {
        rc = ocr.EnumerateScanners(nullptr, nullptr);
        int32_t index = -1;
        for (size_t i = 0; !rc && i < ocr.devices.size(); i++) {
          if (ocr.devices[i] == device) index = static_cast<int32_t>(i);
        }
        if (!rc && index < 0) {
          KVO_SET_ERROR(KVO_ERR_SYSTEM, "No scanning device %s", device);
          rc = KVO_ERR_SYSTEM;
        }
        int32_t count = t.ipdoc ? ipDocGetPageCount(t.ipdoc) : 0;
        if (!rc && after > count) {
          KVO_SET_ERROR(KVO_ERR_RANGE, "--after %ld: the document has %d pages", after, count);
          rc = KVO_ERR_RANGE;
        }
        if (!rc) {
          if (c.noText) ocr.SetImageOnly();
          else ocr.SetLanguages(c.language, c.style);
          ocr.insertAfter = t.ipdoc ? static_cast<int32_t>(after < 0 ? count : after) - 1 : -1;
        }
        // Each pass is one more "Continue Scanning?" answered yes.
        for (long pass = 0; !rc && pass < passes; pass++) {
          rc = ocr.ScanPages(index, source);
          if (!rc) rc = placeImages(&ocr, &t, bar);
        }
        result = finish(&t, out, rc, 0);
      }
      kvoProgressFree(bar);
    }
  }
  ipdtool::engineEnd();
  return result;
}

}  // namespace

IPDTOOL_COMMAND("ocr", runOcr,
                "ipdtool ocr [--lang NAME] [--style searchable|editable] [--no-text] [--pages RANGE] [--dpi N] [--yes]\n"
                "            [--cancel-after N] [--password PW] IN OUT\n"
                "ipdtool ocr --images FILE [--lang NAME] [--style S] [--no-text] [--after N] [IN] OUT");
IPDTOOL_COMMAND("scan", runScan,
                "ipdtool scan --list\n"
                "ipdtool scan --device NAME [--source flatbed|adf|auto] [--passes K] [--after N] [--lang NAME]\n"
                "            [--style S] [--no-text] [--password PW] [IN] OUT");
