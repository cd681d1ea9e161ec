// ipdtool replace: find and replace over a document's text (edited in place, each match one
// undo step) or over its hyperlink targets, then a save.
//   ipdtool replace [--password PW] [--case] [--word] [--wildcards] [--pages R]
//                   [--fit none|line|reflow] [--links] [--undo] IN OUT PATTERN TEXT
// Without --case the case of each found text carries over ("the" -> "teh" turns "The" into
// "Teh"). --fit: nothing per match, the line on its own, or the text box reflowed (default).
// --links replaces inside link targets (URIs and launched files) instead of the text; "%20"
// in a target reads as a space and spaces are written back as "%20".
// --undo takes every replacement back again through the engine's undo (each step's text laid
// out again from its line, as the editor does) before the save.
// Prints "replaced: N overset: M" (M: text boxes that ended overset), then for each of those
// boxes "overset<TAB>page P<TAB>text box ID". Exit 0; 3 when a match
// was skipped because its font lacks a character (each named on stderr); 2 with one line on
// stderr when the file cannot be read or saved or an option is bad (OUT untouched).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlselquery.h"
#include "ipd/ipselect.h"
#include "runway2/kvoEditFind.h"
#include "runway2/kvoReplace.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_runway.h"

namespace {

struct Skips {
  long count = 0;
};

// A match whose font lacks a character is left as it is and named on stderr.
int skipMissing(int32_t kind, IPTLSelection* sel, IPFont* font, void* user) {
  (void)font;
  auto* skips = static_cast<Skips*>(user);
  if (kind != KVO_REPLACE_ASK_MISSING) return 0;
  istr text = ipTLSelectGetStr(sel);
  std::string found = ipdtool::utf8Of(text);
  free(text);
  fprintf(stderr, "ipdtool: replace: warning: \"%s\" left: its font lacks a character\n", found.c_str());
  skips->count++;
  return 0;
}

// Text boxes of the loaded pages that ended overset; with lines set, each is printed as
// "overset<TAB>page P<TAB>text box ID".
long countOverset(IPDoc* doc, bool lines) {
  long n = 0;
  for (int32_t i = 0; doc && doc->pages && i < doc->pageCount; i++)
    for (galley* g = ipTLPageGetGalleys(doc->pages[i]); g; g = g->next)
      if (ipTLGalleyGetOverset(g)) {
        n++;
        if (lines) printf("overset\tpage %d\ttext box %d\n", i + 1, g->id);
      }
  return n;
}

// Undoes the last COUNT steps as the editor does: a step that asks for a layout has its text
// laid out again from the line the undo left the caret on. 0 or the error.
int undoSteps(IPDoc* doc, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    kvoClearError();
    IPUndoInfo* undone = ipSelectUndo(ipDocGetSelect(doc));
    if (!undone) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_STACK_UNDERFLOW;
    int rc = undone->reflow && undone->caret.tline ? ipTLReflow(undone->caret.tline, nullptr) : 0;
    ipUndoInfoFree(undone);
    if (rc) return rc;
  }
  return 0;
}

// Every chain is freed before any page goes: a chain may run across pages.
void freeChains(IPDoc* doc) {
  for (int32_t i = 0; doc && doc->pages && i < doc->pageCount; i++)
    for (galley* g = ipTLPageGetGalleys(doc->pages[i]); g; g = g->next)
      if (g->first && !g->first->prev) ipTLChainFreeChars(g->first);
}

int replace(const ipdtool::CommandLine& line) {
  const char* in = line.operands[0];
  const char* out = line.operands[1];
  int32_t fit = KVO_REPLACE_FIT_REFLOW;
  if (const char* v = line.value("fit")) {
    if (strcmp(v, "none") == 0) {
      fit = KVO_REPLACE_FIT_NONE;
    } else if (strcmp(v, "line") == 0) {
      fit = KVO_REPLACE_FIT_LINE;
    } else if (strcmp(v, "reflow") != 0) {
      fprintf(stderr, "ipdtool: replace: --fit %s: not none, line or reflow\n", v);
      return 2;
    }
  }
  if (!ipdtool::outputFolderExists("replace", out)) return 2;
  ipdtool::RunwayDoc rd;
  if (!rd.open("replace", in, line.value("password"))) return 2;
  int32_t pages = kvoDocGetNumPages(rd.doc);
  std::vector<int32_t> wanted;
  if (const char* r = line.value("pages")) {
    if (!ipdtool::pageRangeIndexes("replace", r, pages, &wanted)) return 2;
  }
  ichar* pattern = utf8toistrAlloc(line.operands[2]);
  ichar* text = utf8toistrAlloc(line.operands[3]);
  KVOFind* search = pattern && text ? kvoFindCreate(rd.doc, pattern, line.has("case"), line.has("word")) : nullptr;
  KVOReplaceInfo* info = search ? kvoReplaceInfoCreate() : nullptr;
  free(pattern);
  if (!info) {
    free(text);
    kvoFindFree(search);
    ipdtool::printError("replace");
    return 2;
  }
  if (line.has("wildcards")) kvoFindSetWildcards(search, 1);
  Skips skips;
  info->text = text;
  info->fitMode = fit;
  info->questionFn = skipMissing;
  info->user = &skips;
  IPDoc* ip = kvoDocGetIPDoc(rd.doc);
  int rc = 0;
  int32_t links = 0;
  // Each run of consecutive pages is one page-range pass; no range is the whole document.
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (size_t i = 0; i < wanted.size();) {
    size_t j = i;
    while (j + 1 < wanted.size() && wanted[j + 1] == wanted[j] + 1) j++;
    runs.push_back({wanted[i], wanted[j]});
    i = j + 1;
  }
  if (runs.empty()) runs.push_back({0, pages - 1});
  for (const auto& run : runs) {
    if (rc) break;
    kvoFindSetStart(search, run.first, run.second);
    rc = line.has("links") ? kvoReplaceAllLinks(search, info, &links, nullptr) : kvoReplaceAll(search, info);
  }
  if (!rc && line.has("undo")) rc = undoSteps(ip, info->count);
  int status = 0;
  if (rc) {
    fprintf(stderr, "ipdtool: replace: error %d %s\n", rc, kvoErrorMessage() ? kvoErrorMessage() : "");
    status = 2;
  } else {
    printf("replaced: %d overset: %ld\n", info->count, countOverset(ip, false));
    countOverset(ip, true);
    int32_t level = ipGetLayoutInfoLevel();
    ipSetLayoutInfoLevel(1);
    if (ipdtool::saveDocument(ip, out, {}) != 0) status = 2;
    ipSetLayoutInfoLevel(level);
    if (status == 0 && skips.count) status = 3;
  }
  kvoFindFree(search);
  kvoReplaceInfoFree(info);
  free(text);
  freeChains(ip);
  return status;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1}, {"case", 0}, {"word", 0}, {"wildcards", 0}, {"pages", 1},
                                  {"fit", 1}, {"links", 0}, {"undo", 0}},
                                 &line))
    return 2;
  if (line.operands.size() != 4) {
    fprintf(stderr,
            "ipdtool: replace: usage: ipdtool replace [--password PW] [--case] [--word] [--wildcards] [--pages R] "
            "[--fit none|line|reflow] [--links] [--undo] IN OUT PATTERN TEXT\n");
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  ipSetMakeTextLines(1);
  ipdtool::useSystemFonts();
  int status = replace(line);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("replace", run,
                "ipdtool replace [--password PW] [--case] [--word] [--wildcards] [--pages R] [--fit none|line|reflow] "
                "[--links] [--undo] IN OUT PATTERN TEXT   find and replace text (or link targets) in place");
