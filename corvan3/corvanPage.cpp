// Page export (see corvanPage.h).
#include "corvan3/corvanPage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corvan3/corvanExtract.h"
#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoFileNozzle.h"
#include "global/kvoProgress.h"
#include "global/nozzle.h"
#include "global/utils.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"

bool bookmarkPageWritten = false;

namespace {

int currentCode(int fallback) { return kvoErrorCode() ? kvoErrorCode() : fallback; }

// A text expanded for the document, as UTF-8 (empty on failure, the error set).
bool expandDoc(ExportSettings* s, const char* text, std::string* out) {
  int32_t units = 0;
  istr t = kvoDocExpandTextC(s->style, s->doc, text, &units);
  if (!t) return false;
  char* u = istrtoUTF8Alloc(t);
  free(t);
  if (!u) return false;
  *out = u;
  free(u);
  return true;
}

std::string joinPath(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

nozzle* createNozzle(ExportSettings* s, const char* path, const char* message) {
  nozzle* n = kvoFileNozzleCreate(path);
  if (!n) {
    KVO_SET_ERROR(KVO_ERR_CREATE, message, path, strerror(errno));
    return nullptr;
  }
  // File types of the platform's file records: "RTF " and "TEXT".
  kvoFileNozzleSetType(n, corvanIsRtfFamily(s->outputFormat) ? 0x52544620 : 0x54455854);
  return n;
}

int putUtf8(nozzle* n, const std::string& text) {
  istr t = utf8toistrAlloc(text.c_str());
  if (!t) return currentCode(KVO_ERR_MEMORY);
  int rc = kvoNozzlePut(n, t);
  free(t);
  return rc;
}

}  // namespace

int corvanPageFileName(char* path, int32_t index, ExportSettings* s) {
  std::string name;
  if (!expandDoc(s, index < 0 ? "[HTTP_SAFE [FILENAME]]" : "[HTTP_SAFE [CLEAN_FILENAME]]", &name))
    return currentCode(KVO_ERR_INTERNAL);
  char number[16] = "";
  if (index >= 0) snprintf(number, sizeof number, "%02d", index + 1);
  snprintf(path, 512, "%s%s%s", name.c_str(), number, s->extension.c_str());
  kvoLimitFileName(path);
  return 0;
}

int corvanWriteNavigationBar(nozzle* n, int32_t i, ExportSettings* s, int top) {
  bool div = s->outputFormat == CORVAN_HTML4_CSS && s->retainLayout;
  std::string bar;
  if (div) {
    int32_t units = 0;
    istr t = kvoPageExpandTextC(s->page, s->style,
                                top ? "<DIV ALIGN=\"center\">\n<H5>" : "<DIV ALIGN=\"center\" ID=\"navSel\">\n<H5>", &units);
    if (!t) return currentCode(KVO_ERR_INTERNAL);
    char* u = istrtoUTF8Alloc(t);
    free(t);
    bar = u ? u : "";
    free(u);
  } else {
    bar = "<CENTER><SMALL>";
  }
  auto link = [&](int32_t page, const std::u16string& text, const char* pattern) -> bool {
    char name[512];
    if (corvanPageFileName(name, page, s)) return false;
    char* label = istrtoUTF8Alloc(text.c_str());
    char buffer[2048];
    snprintf(buffer, sizeof buffer, pattern, name, label ? label : "");
    free(label);
    std::string expanded;
    if (!expandDoc(s, buffer, &expanded)) return false;
    bar += expanded;
    return true;
  };
  bool ok = true;
  if (i > s->firstPage && !s->linkPrevious.empty())
    ok = link(i - 1, s->linkPrevious, "<A HREF=\"[HTTP_SAFE '%s']\">%s</a> &nbsp; \n");
  if (ok && !s->linkFirst.empty()) ok = link(s->firstPage, s->linkFirst, "<A HREF=\"[HTTP_SAFE '%s']\">%s</a>\n");
  if (ok && i < s->lastPage && !s->linkNext.empty())
    ok = link(i + 1, s->linkNext, " &nbsp; <A HREF=\"[HTTP_SAFE '%s']\">%s</a>\n");
  if (ok) bar += div ? "</H5>\n</DIV>\n" : "</SMALL></CENTER>\n";
  return putUtf8(n, bar);
}

int corvanWritePageText(nozzle* n, int32_t i, ExportSettings* s) {
  bool perPage = corvanFilePerPage(s);
  int rc = 0;
  if (perPage && (rc = corvanPutPageDocumentStart(n, s)) != 0) return rc;
  bool bars = s->addPageLinks && corvanIsHtmlFormat(s->outputFormat) && perPage;
  if (bars && (rc = corvanWriteNavigationBar(n, i, s, 1)) != 0) return rc;
  int32_t units = 0;
  istr text = kvoPageOutputText(s->page, s->style, &units);
  if (!text) return currentCode(KVO_ERR_INTERNAL);
  if (units > 0 && kvoNozzlePut(n, text)) {
    int code = currentCode(KVO_ERR_WRITE);
    char message[512];
    snprintf(message, sizeof message, "%s", kvoErrorMessage());
    free(text);
    KVO_SET_ERROR(KVO_ERR_WRITE, "Problem writing text: %d, %s", code, message);
    return KVO_ERR_WRITE;
  }
  free(text);
  if (bars && (rc = corvanWriteNavigationBar(n, i, s, 0)) != 0) return rc;
  if (perPage) rc = corvanPutPageDocumentEnd(n, s);
  return rc;
}

int corvanExportPage(ExportSettings* s, nozzle* n, int32_t i, const char* path) {
  (void)path;
  float share = s->pageShare;
  float analysis = 0.1f * share;
  s->page = kvoDocGetPage(s->doc, i);
  if (!s->page) {
    KVO_SET_ERROR(KVO_ERR_INTERNAL, "Page %d not found", i + 1);
    return KVO_ERR_INTERNAL;
  }
  float before = kvoProgressGetDone(s->progress);
  if (kvoProgressGetDone(s->progress) == before) kvoProgressStep(s->progress, analysis);
  int rc = 0;
  if (s->outputText) {
    nozzle* own = nullptr;
    if (corvanFilePerPage(s)) {
      char name[512];
      rc = corvanPageFileName(name, i, s);
      if (!rc) {
        std::string full = joinPath(s->outputFolder, name);
        own = createNozzle(s, full.c_str(), "Failed to create '%s'");
        if (!own) rc = KVO_ERR_CREATE;
      }
    }
    if (!rc) rc = corvanWritePageText(own ? own : n, i, s);
    if (own && kvoNozzleClose(own) && !rc) rc = currentCode(KVO_ERR_WRITE);
  }
  kvoPageFree(s->page);
  s->page = nullptr;
  kvoDocFreePages(s->doc);  // the page's analysis is not needed again
  return rc;
}

int corvanAnalyseRange(ExportSettings* s, float share) {
  if (kvoStyleGetBandCount(s->style) < 2 || !s->outputText)
    return kvoDocAnalysePages(s->doc, s->firstPage, s->lastPage, s->progress,
                              share / static_cast<float>(s->lastPage - s->firstPage + 1));
  int32_t pages = kvoDocGetNumPages(s->doc);
  float scaled = share * static_cast<float>(s->lastPage - s->firstPage + 1) / static_cast<float>(pages > 0 ? pages : 1);
  return kvoDocAnalysePages(s->doc, 0, pages - 1, s->progress, scaled / static_cast<float>(pages > 0 ? pages : 1));
}

int corvanWriteFrameset(ExportSettings* s) {
  if (!s->useFrames || s->outputFormat < 2 || s->outputFormat > 4) return 0;
  std::string base;
  if (!expandDoc(s, "[HTTP_SAFE [CLEAN_FILENAME]]", &base)) return currentCode(KVO_ERR_INTERNAL);
  std::string indexPath = joinPath(s->outputFolder, (base + "-Index" + s->extension).c_str());
  char first[512];
  if (int rc = corvanPageFileName(first, corvanFilePerPage(s) ? s->firstPage : -1, s)) return rc;
  std::string bookmarks = base + "-BkMrk" + s->extension;
  char text[4096];
  snprintf(text, sizeof text,
           "<HTML>\n<TITLE>[TITLE]</TITLE>\n<FRAMESET COLS=\"30%%, 70%%\">\n\t<FRAME NAME=\"left\" SRC=\"[HTTP_SAFE "
           "'%s']\">\n\t<FRAME NAME=\"right\" SRC=\"[HTTP_SAFE '%s']\">\n</FRAMESET>\n</HTML>",
           bookmarks.c_str(), first);
  std::string expanded;
  if (!expandDoc(s, text, &expanded)) return currentCode(KVO_ERR_INTERNAL);
  FILE* f = fopen(indexPath.c_str(), "wb");
  if (!f) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Cannot create index file '%s'", indexPath.c_str());
    return KVO_ERR_OPEN;
  }
  bool ok = fwrite(expanded.data(), 1, expanded.size(), f) == expanded.size();
  if (fclose(f) != 0 || !ok) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Cannot create index file '%s'", indexPath.c_str());
    return KVO_ERR_OPEN;
  }
  return 0;
}

int corvanExportPagesBody(ExportSettings* s) {
  float endTarget = kvoProgressGetDone(s->progress) + s->progressTotal;
  float bookmarkShare = s->pageShare * 0.1f;
  s->pageShare *= 0.9f;
  if (int rc = corvanAnalyseRange(s, bookmarkShare)) return rc;
  nozzle* single = nullptr;
  std::string path;
  if (s->outputText && !corvanFilePerPage(s)) {
    path = joinPath(s->outputFolder, s->outputName.c_str());
    single = createNozzle(s, path.c_str(), "'%s'. %s");
    if (!single) return KVO_ERR_CREATE;
    if (int rc = corvanPutDocumentStart(single, s)) {
      kvoNozzleClose(single);
      return rc;
    }
  }
  for (int32_t i = s->firstPage; i <= s->lastPage; i++) {
    kvoProgressMessage(s->progress, 0, "Outputting page...%d", i + 1);
    float done = kvoProgressGetDone(s->progress);
    int rc = corvanExportPage(s, single, i, path.c_str());
    if (!rc && kvoProgressCheckCancel(s->progress)) rc = KVO_ERR_CANCEL;
    if (rc) {
      kvoNozzleClose(single);
      return rc;
    }
    kvoProgressSetDone(s->progress, done + s->pageShare);
  }
  if (single) {
    int rc = corvanPutDocumentEnd(single, s);
    if (kvoNozzleClose(single) && !rc) rc = currentCode(KVO_ERR_WRITE);
    if (rc) return rc;
  }
  if (s->outputText)
    if (int rc = corvanWriteCss(s)) return rc;
  if (kvoProgressGetDone(s->progress) < endTarget) kvoProgressSetDone(s->progress, endTarget);
  return 0;
}

int corvanExportPages(ExportSettings* s) {
  bookmarkPageWritten = false;
  if (s->progressMode == 0) s->progressMode = 2;
  IPDoc* ipdoc = s->doc ? kvoDocGetIPDoc(s->doc) : nullptr;
  int rc = corvanExportOpen(s, ipdoc, 2);
  if (rc) {
    corvanExportClose(s);
    return rc;
  }
  rc = corvanExportPagesBody(s);
  if (!rc && s->bookmarks && s->useFrames && bookmarkPageWritten) rc = corvanWriteFrameset(s);
  if (rc == KVO_ERR_CANCEL) corvanDeleteWrittenImages(s);
  corvanExportClose(s);
  return rc;
}
