// Page export (see corvanPage.h).
#include "corvan3/corvanPage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corvan3/corvanExtract.h"
#include "corvan3/corvanStyle.h"
#include "corvan3/corvanStyleEPUB.h"
#include "global/file.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoFileNozzle.h"
#include "global/kvoProgress.h"
#include "global/nozzle.h"
#include "global/range.h"
#include "global/utils.h"
#include "corvan3/palmdoc.h"
#include "corvan3/rtfImageInsert.h"
#include "runway2/epub.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/griddedText.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoStyle.h"
#include "runway2/runway.h"
#include "runway2/tree.h"

// Exports a range of document pages to text, HTML, RTF, Palm or EPUB files, with pictures and
// bookmarks. corvanExportPages opens the export, runs corvanExportPagesBody and closes it again;
// the body analyses the range, writes bookmarks, sends each page through corvanExportPage and then
// does the merging and packaging that need finished files. Output goes either into one shared
// nozzle or into a file per page. The ExportSettings object carries the document, style, current
// page and progress shares between the steps. The flag below is set once a non-empty bookmark list
// is about to be written and decides whether a frameset follows.
bool bookmarkPageWritten = false;

// Index is zero-based and a negative one asks for the name of the whole document's file. The path
// buffer must hold 512 bytes. With stem "out" and extension ".html", index 0 gives "out-01.html";
// without a stem the name comes from document macros and the number follows it without a hyphen.
int corvanPageFileName(char* path, int32_t index, ExportSettings* s) {
  if (!s->pageFileStem.empty()) {
    if (index < 0) snprintf(path, 512, "%s", s->outputName.c_str());
    else snprintf(path, 512, "%s-%02d%s", s->pageFileStem.c_str(), index + 1, s->extension.c_str());
    kvoLimitFileName(path);
    return 0;
  }
  std::string name;
  if (!corvanExpandDocText(s, index < 0 ? "[HTTP_SAFE [FILENAME]]" : "[HTTP_SAFE [CLEAN_FILENAME]]", &name))
    return corvanCurrentCode(KVO_ERR_INTERNAL);
  // Stays empty for a negative index, so one format string serves both cases.
  char number[16] = "";
  if (index >= 0) snprintf(number, sizeof number, "%02d", index + 1);
  snprintf(path, 512, "%s%s%s", name.c_str(), number, s->extension.c_str());
  kvoLimitFileName(path);
  return 0;
}

// Needs s->page to be loaded, since the opening markup of the layout variant is expanded against
// that page. The top argument only changes that opening markup.
int corvanWriteNavigationBar(nozzle* n, int32_t i, ExportSettings* s, int top) {
  bool div = s->outputFormat == CORVAN_HTML4_CSS && s->retainLayout;
  std::string bar;
  if (div) {
    int32_t units = 0;
    istr t = kvoPageExpandTextC(s->page, s->style,
                                top ? "<DIV ALIGN=\"center\">\n<H5>" : "<DIV ALIGN=\"center\" ID=\"navSel\">\n<H5>", &units);
    if (!t) return corvanCurrentCode(KVO_ERR_INTERNAL);
    char* u = istrtoUTF8Alloc(t);
    free(t);
    bar = u ? u : "";
    free(u);
  } else {
    bar = "<CENTER><SMALL>";
  }
  // Puts file name and label into the pattern, expands the macros in the result and appends it to
  // bar. On failure bar stays as it was, and the ok flag keeps the later links from being tried.
  auto link = [&](int32_t page, const std::u16string& text, const char* pattern) -> bool {
    char name[512];
    if (corvanPageFileName(name, page, s)) return false;
    char* label = istrtoUTF8Alloc(text.c_str());
    char buffer[2048];
    snprintf(buffer, sizeof buffer, pattern, name, label ? label : "");
    free(label);
    std::string expanded;
    if (!corvanExpandDocText(s, buffer, &expanded)) return false;
    bar += expanded;
    return true;
  };
  bool ok = true;
  // For pages 0 to 2, page 0 gets no previous link and page 2 no next link, while the link to the
  // first page appears on all three. An empty label switches its link off.
  if (i > s->firstPage && !s->linkPrevious.empty())
    ok = link(i - 1, s->linkPrevious, "<A HREF=\"[HTTP_SAFE '%s']\">%s</a> &nbsp; \n");
  if (ok && !s->linkFirst.empty()) ok = link(s->firstPage, s->linkFirst, "<A HREF=\"[HTTP_SAFE '%s']\">%s</a>\n");
  if (ok && i < s->lastPage && !s->linkNext.empty())
    ok = link(i + 1, s->linkNext, " &nbsp; <A HREF=\"[HTTP_SAFE '%s']\">%s</a>\n");
  if (ok) bar += div ? "</H5>\n</DIV>\n" : "</SMALL></CENTER>\n";
  return corvanPutUtf8(n, bar);
}

// In a file of its own, the page text is framed by document start and end, with the navigation
// bars inside them. In a shared file only the text is written here; corvanExportPagesBody writes
// start and end once around all pages.
int corvanWritePageText(nozzle* n, int32_t i, ExportSettings* s) {
  bool perPage = corvanFilePerPage(s);
  int rc = 0;
  if (perPage && (rc = corvanPutPageDocumentStart(n, s)) != 0) return rc;
  bool bars = s->addPageLinks && corvanIsHtmlFormat(s->outputFormat) && perPage;
  if (bars && (rc = corvanWriteNavigationBar(n, i, s, 1)) != 0) return rc;
  int32_t units = 0;
  // plain text and simple HTML keep the page's layout as gridded text
  bool grid = s->retainLayout && (s->outputFormat == CORVAN_TEXT || s->outputFormat == CORVAN_HTML_SIMPLE);
  istr text = grid ? griddedTextPage(s->page, s->style, nullptr, &units) : kvoPageOutputText(s->page, s->style, &units);
  if (!text) return corvanCurrentCode(KVO_ERR_INTERNAL);
  // A page without text has zero units and writes nothing, which is not an error.
  if (units > 0 && kvoNozzlePut(n, text) < 0) {
    int code = corvanCurrentCode(KVO_ERR_WRITE);
    // The old message is copied before the new error is set, because the new text is built from
    // it.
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

// The nozzle n and path describe the shared output file; with a file per page they go unused for
// text, as the page opens its own. s->page is valid only while this call runs.
int corvanExportPage(ExportSettings* s, nozzle* n, int32_t i, const char* path) {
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
  // Stays empty when the page goes into the shared file.
  std::string pagePath;  // the page's own file
  if (s->outputText) {
    nozzle* own = nullptr;
    if (corvanFilePerPage(s)) {
      char name[512];
      rc = corvanPageFileName(name, i, s);
      if (!rc) {
        pagePath = corvanJoinPath(s->outputFolder, name);
        own = corvanCreateFileNozzle(s, pagePath.c_str(), "Failed to create '%s'");
        if (!own) rc = KVO_ERR_CREATE;
      }
    }
    if (!rc) rc = corvanWritePageText(own ? own : n, i, s);
    // The close is checked as well, since it can fail on its own, but an earlier error keeps
    // precedence. The Palm conversion works from the path and therefore has to wait until the file
    // is closed.
    if (own && kvoNozzleClose(own) && !rc) rc = corvanCurrentCode(KVO_ERR_WRITE);
    if (own && !rc && corvanIsPalmFormat(s->outputFormat)) rc = corvanMakePalmDoc(s->doc, pagePath.c_str(), nullptr);
  }
  float rest = 0.9f * share;
  // Pictures get nothing when they are off, 40% of the rest beside text, and all of it alone. With
  // a share of 100, the rest is 90 and pictures beside text get 36.
  float pictureShare = !s->outputImages ? 0 : s->outputText ? 0.4f * rest : rest;
  // RTF pages in files of their own take their pictures in when the page is done
  float merge = 0;
  if (corvanIsRtfFamily(s->outputFormat) && s->outputImages && s->outputText && corvanFilePerPage(s)) {
    // Writing and merging each take half, so the 36 of that example become 18 and 18.
    merge = pictureShare / 2;
    pictureShare -= merge;
  }
  if (!rc && s->outputImages) {
    int32_t count = 0;
    DItemPicture** pictures = kvoPageGetImages(s->page, 0, &count, s->picStyle);
    // Only null together with a negative count is a failure. A count of zero is a page without
    // pictures, whose share is stepped at once so that progress still moves.
    if (!pictures && count < 0) {
      rc = corvanCurrentCode(KVO_ERR_INTERNAL);
    } else if (count == 0) {
      kvoProgressStep(s->progress, pictureShare);
    } else {
      rc = corvanWritePictures(s, pictures, pictureShare, count);
    }
    free(pictures);
  }
  if (!rc && merge > 0) {
    kvoProgressMessage(s->progress, 0, "Merging images...");
    rc = corvanInsertRtfImages(s, pagePath.empty() ? path : pagePath.c_str(), merge, i);
  }
  // Reached on success and failure alike once the page is loaded, so no error path above may
  // return early.
  kvoPageFree(s->page);
  s->page = nullptr;
  kvoDocFreePages(s->doc);  // the page's analysis is not needed again
  return rc;
}

// With fewer than two bands, or without text output, only the export range is analysed. Otherwise
// the whole document is, starting at page 0.
int corvanAnalyseRange(ExportSettings* s, float share) {
  if (kvoStyleGetBandCount(s->style) < 2 || !s->outputText)
    return kvoDocAnalysePages(s->doc, s->firstPage, s->lastPage, s->progress,
                              share / static_cast<float>(s->lastPage - s->firstPage + 1));
  int32_t pages = kvoDocGetNumPages(s->doc);
  // The share shrinks with the range's part of the document: a share of 10 for 5 of 20 pages gives
  // 2.5, or 0.125 for each page analysed. The tests for zero pages avoid a division by zero.
  float scaled = share * static_cast<float>(s->lastPage - s->firstPage + 1) / static_cast<float>(pages > 0 ? pages : 1);
  return kvoDocAnalysePages(s->doc, 0, pages - 1, s->progress, scaled / static_cast<float>(pages > 0 ? pages : 1));
}

// Pass null for a name that is not wanted; each other buffer must hold 512 bytes. The base
// "report" with extension ".html" gives "report-Index.html", "report-Cover.html" and
// "report-BkMrk.html".
int corvanSideFileNames(ExportSettings* s, char* indexName, char* coverName, char* bookmarkName) {
  std::string base;
  if (!corvanExpandDocText(s, "[HTTP_SAFE [CLEAN_FILENAME]]", &base)) return corvanCurrentCode(KVO_ERR_INTERNAL);
  struct {
    char* out;
    const char* suffix;
  } names[3] = {{indexName, "-Index"}, {coverName, "-Cover"}, {bookmarkName, "-BkMrk"}};
  for (auto& n : names) {
    if (!n.out) continue;
    snprintf(n.out, 512, "%s%s%s", base.c_str(), n.suffix, s->extension.c_str());
    kvoLimitFileName(n.out);
  }
  return 0;
}

// The result is macro text that still has to be expanded, not a finished name. The stem "out"
// gives "[HTTP_SAFE 'out-']", the hyphen matching the one corvanPageFileName puts before the page
// number.
std::string corvanPageLinkBase(const ExportSettings* s) {
  // The stem is the tool's output name: its quote and bracket characters are never macro text.
  if (!s->pageFileStem.empty()) return "[HTTP_SAFE '" + s->pageFileStem + "-']";
  return "[HTTP_SAFE [CLEAN_FILENAME]]";
}

// A link must name the file its target ends up in: the numbered page file with a file per page,
// the default document name without a stem, and outputName otherwise.
int corvanSetBookmarkLinkMarkup(ExportSettings* s) {
  const char* target = s->useFrames ? " target=\"right\"" : "";
  std::string start = corvanFilePerPage(s)         ? "<a href=\"" + corvanPageLinkBase(s) + "[PAGEREF].html#[TARGET]\""
                      : s->pageFileStem.empty() ? "<a href=\"[HTTP_SAFE [FILENAME]].html#[TARGET]\""
                                                  : "<a href=\"[HTTP_SAFE '" + s->outputName + "']#[TARGET]\"";
  start += target;
  start += ">";
  istr a = utf8toistrAlloc(start.c_str());
  int rc = a ? kvoStyleSetLinkMarkup(s->style, KVO_LINK_SOURCE, a, u"</a>", 9) : corvanCurrentCode(KVO_ERR_MEMORY);
  free(a);
  return rc;
}

// Generates the list with the style's link markup temporarily replaced, then restores it. Formats
// without HTML text and empty lists write nothing and return 0.
int corvanPutBookmarks(nozzle* n, ExportSettings* s, int automatic) {
  if (!corvanHasHtmlText(s)) return 0;
  istr savedStart = nullptr, savedEnd = nullptr;
  if (int rc = kvoStyleGetLinkMarkup(s->style, KVO_LINK_SOURCE, &savedStart, &savedEnd)) return rc;
  // If setting the markup fails, the list is skipped but control still runs on to the restore
  // below.
  int rc = corvanUsesPageLinks(s) ? corvanSetBookmarkLinkMarkup(s) : 0;
  int32_t units = 0;
  istr list = rc ? nullptr : kvoDocOutputText(s->doc, s->style, &units, automatic);
  // The saved markup goes back as it was (at most 1,024 units, level 9).
  if (savedStart && istrlen(savedStart) > 1024) savedStart[1024] = 0;
  if (savedEnd && istrlen(savedEnd) > 1024) savedEnd[1024] = 0;
  // Restoring comes before any error check, so a failed list does not leave the bookmark links in
  // the style for the pages that follow.
  int back = kvoStyleSetLinkMarkup(s->style, KVO_LINK_SOURCE, savedStart, savedEnd, 9);
  free(savedStart);
  free(savedEnd);
  if (rc) return rc;
  if (!list) return corvanCurrentCode(KVO_ERR_INTERNAL);
  if (back) {
    free(list);
    return back;
  }
  if (units == 0) {
    free(list);
    return 0;  // an empty list writes nothing
  }
  bookmarkPageWritten = true;
  rc = corvanPutUtf8(n, "<h2><a name=\"toc\">Bookmarks</a></h2>\n<small>\n");
  if (!rc && kvoNozzlePut(n, list) < 0) rc = corvanCurrentCode(KVO_ERR_WRITE);
  if (!rc) rc = corvanPutUtf8(n, "\n</small>\n");
  free(list);
  return rc;
}

// Generates the whole list just to see whether it has any text, then drops it. A failure counts as
// having no bookmarks, so its error is cleared.
bool corvanHasBookmarks(ExportSettings* s, int automatic) {
  int32_t units = 0;
  istr list = kvoDocOutputText(s->doc, s->style, &units, automatic);
  bool has = list && units > 0;
  free(list);
  kvoClearError();
  return has;
}

// The list is tried out before the file is created, so a document without bookmarks leaves no
// empty file behind. Once the nozzle is open, errors travel in rc down to the single close at the
// end.
int corvanWriteBookmarkFile(ExportSettings* s, int automatic) {
  if (!corvanHasHtmlText(s) || !corvanHasBookmarks(s, automatic)) return 0;
  char name[512];
  if (int rc = corvanSideFileNames(s, nullptr, nullptr, name)) return rc;
  std::string path = corvanJoinPath(s->outputFolder, name);
  nozzle* n = corvanCreateFileNozzle(s, path.c_str(), "Failed to create '%s'. %s");
  if (!n) return KVO_ERR_CREATE;
  kvoFileNozzleSetType(n, 0x54455854);
  std::string head;
  std::string charset = corvanCharsetMeta(s);
  int rc = 0;
  if (charset.empty()) {
    head = "<HTML>\n<BODY>\n";
  } else {
    head = "<HTML>\n<HEAD>" + charset + "\n</HEAD>\n<BODY>\n";
  }
  std::string expanded;
  if (!corvanExpandDocText(s, head.c_str(), &expanded)) rc = corvanCurrentCode(KVO_ERR_INTERNAL);
  if (!rc) rc = corvanPutUtf8(n, expanded);
  if (!rc) rc = corvanPutBookmarks(n, s, automatic);
  if (!rc) {
    // No cover page is written: its link leads to the first page's file.
    char first[512];
    if (s->outputFormat == CORVAN_HTML_SIMPLE && !s->useFrames && !(rc = corvanPageFileName(first, s->firstPage, s)))
      rc = corvanPutUtf8(n, std::string("<br><p><br><a href=\"") + first + "\">Cover Page</p>\n");
    else
      rc = corvanPutUtf8(n, "</body></html>\n");
  }
  if (kvoNozzleClose(n) && !rc) rc = corvanCurrentCode(KVO_ERR_WRITE);
  return rc;
}

// Runs after the page loop and writes just the case corvanWriteBookmarks leaves out: a generated
// list in a file of its own.
int corvanWriteAutoBookmarkFile(ExportSettings* s, int automatic) {
  if (corvanIsEpubFormat(s->outputFormat)) return 0;
  if (corvanUsesPageLinks(s) && automatic) return corvanWriteBookmarkFile(s, 1);
  return 0;
}

int corvanWriteBookmarks(ExportSettings* s, int automatic, float share, int32_t count, nozzle* n) {
  (void)count;
  if (corvanIsPalmFormat(s->outputFormat) || corvanIsEpubFormat(s->outputFormat)) return 0;
  // The document's own bookmarks are written now, while a generated list for page files waits for
  // corvanWriteAutoBookmarkFile.
  if (corvanUsesPageLinks(s)) return automatic ? 0 : corvanWriteBookmarkFile(s, 0);
  if (automatic) {
    // The heading tree needs every page of the range analysed first.
    float step = share / static_cast<float>(s->lastPage - s->firstPage + 1);
    for (int32_t i = s->firstPage; i <= s->lastPage; i++) {
      kvoProgressMessage(s->progress, 0, "Generating Bookmarks, page...%d", i + 1);
      float before = kvoProgressGetDone(s->progress);
      KVOPage* page = kvoDocGetPage(s->doc, i);
      int rc = page ? kvoPageAnalyse(page) : corvanCurrentCode(KVO_ERR_INTERNAL);
      kvoPageFree(page);
      if (rc) return rc;
      // Steps only when the analysis has not moved the progress itself, so a page is not counted
      // twice.
      if (kvoProgressGetDone(s->progress) == before) kvoProgressStep(s->progress, step);
      if (kvoProgressCheckCancel(s->progress)) return KVO_ERR_CANCEL;
    }
  }
  // Without a nozzle there is no shared text file to hold the list.
  return n ? corvanPutBookmarks(n, s, automatic) : 0;
}

// Writes an index page with the bookmark file in the left frame and the first page in the right
// one, or the whole document's file when pages share one.
int corvanWriteFrameset(ExportSettings* s) {
  if (!s->useFrames || s->outputFormat < 2 || s->outputFormat > 4) return 0;
  char indexName[512], bookmarkName[512];
  if (int rc = corvanSideFileNames(s, indexName, nullptr, bookmarkName)) return rc;
  std::string indexPath = corvanJoinPath(s->outputFolder, indexName);
  char first[512];
  if (int rc = corvanPageFileName(first, corvanFilePerPage(s) ? s->firstPage : -1, s)) return rc;
  std::string bookmarks = bookmarkName;
  char text[4096];
  // The doubled percent signs come out single, giving "30%, 70%". File names go in first and the
  // macros around them are expanded afterwards.
  snprintf(text, sizeof text,
           "<HTML>\n<TITLE>[TITLE]</TITLE>\n<FRAMESET COLS=\"30%%, 70%%\">\n\t<FRAME NAME=\"left\" SRC=\"[HTTP_SAFE "
           "'%s']\">\n\t<FRAME NAME=\"right\" SRC=\"[HTTP_SAFE '%s']\">\n</FRAMESET>\n</HTML>",
           bookmarks.c_str(), first);
  std::string expanded;
  if (!corvanExpandDocText(s, text, &expanded)) return corvanCurrentCode(KVO_ERR_INTERNAL);
  FILE* f = fopen(indexPath.c_str(), "wb");
  if (!f) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Cannot create index file '%s'", indexPath.c_str());
    return KVO_ERR_OPEN;
  }
  bool ok = fwrite(expanded.data(), 1, expanded.size(), f) == expanded.size();
  // fclose runs even after a short write, so the file is closed either way. Its result matters
  // because buffered data may only reach the disk at that point.
  if (fclose(f) != 0 || !ok) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Cannot create index file '%s'", indexPath.c_str());
    return KVO_ERR_OPEN;
  }
  return 0;
}

// The order of steps is fixed by their inputs: analysis before bookmarks, bookmarks before pages,
// and merging or packaging only after the text file is closed. Any early return has to close the
// shared nozzle first.
int corvanExportPagesBody(ExportSettings* s) {
  float endTarget = kvoProgressGetDone(s->progress) + s->progressTotal;
  int32_t count = kvoDocGetBookmarkCount(s->doc);
  // Bookmarks are generated from headings only when they are wanted and the document has none of
  // its own.
  int automatic = s->bookmarks && count < 1;
  bool epub = corvanIsEpubFormat(s->outputFormat);
  s->packageShare = 0;
  if (epub) {
    // Packaging an EPUB takes 20% of the total, so every page gives up the same fraction of its
    // share.
    s->packageShare = s->progressTotal * 0.2f;
    s->pageShare *= 0.8f;
  }
  // A page share of 10 splits into 1 for bookmarks and 9 for the page itself.
  float bookmarkShare = s->pageShare * 0.1f;
  s->pageShare *= 0.9f;
  s->mergeShare = 0;
  if (corvanIsRtfFamily(s->outputFormat) && !corvanFilePerPage(s) && s->outputImages && s->outputText) {
    // Each page gives up a fifth for the merge at the end: 9 becomes 7.2 plus 1.8. For a range of
    // several pages the 1.8 is multiplied by last minus first, so pages 0 to 4 give 7.2.
    s->mergeShare = s->pageShare * 0.2f;
    s->pageShare -= s->mergeShare;
    if (s->lastPage > s->firstPage) s->mergeShare *= static_cast<float>(s->lastPage - s->firstPage);
  }
  // Halved because the share is spent twice here: once by the analysis just below and once more by
  // the page loop in corvanWriteBookmarks.
  if (s->bookmarks && automatic && !corvanUsesPageLinks(s) && !corvanIsEpubFormat(s->outputFormat))
    bookmarkShare *= 0.5f;
  if (int rc = corvanAnalyseRange(s, bookmarkShare)) return rc;
  // That pass read each page with the statistics of the pages before it alone: the heading
  // bookmarks come from the passes after it, which read the whole document's.
  if (automatic) kvoDocFreeSyntheticBookmarks(s->doc);
  nozzle* single = nullptr;
  std::string path;
  if (s->outputText && !corvanFilePerPage(s)) {
    if (corvanIsEpubFormat(s->outputFormat)) {
      std::string name;
      // The folder has to exist before the text file can be created inside it.
      if (int rc = kvoMkdirs((s->outputFolder + "/OPS").c_str())) return rc;
      if (!corvanExpandDocText(s, "[CLEAN_FILENAME].html", &name)) return corvanCurrentCode(KVO_ERR_INTERNAL);
      path = corvanJoinPath(s->outputFolder, ("OPS/" + name).c_str());
    } else {
      path = corvanJoinPath(s->outputFolder, s->outputName.c_str());
    }
    single = corvanCreateFileNozzle(s, path.c_str(), "'%s'. %s");
    if (!single) return KVO_ERR_CREATE;
    if (int rc = corvanPutDocumentStart(single, s)) {
      kvoNozzleClose(single);
      return rc;
    }
  }
  // The list goes into the shared file ahead of the page text, so it has to be written before the
  // page loop.
  if (s->outputText && s->bookmarks)
    if (int rc = corvanWriteBookmarks(s, automatic, bookmarkShare, count, single)) {
      kvoNozzleClose(single);
      return rc;
    }
  // A document with bookmarks of its own gets its EPUB navigation before the pages; one without
  // gets it after the loop, further down.
  if (corvanIsEpubFormat(s->outputFormat) && count > 0) {
    kvoProgressMessage(s->progress, 0, "Generating Epub bookmarks...");
    if (int rc = corvanWriteNcx(s, 0, nullptr)) {
      kvoNozzleClose(single);
      return rc;
    }
  }
  // The bookmark list written above links to the targets its pass filed: the pages' anchors
  // are written on those, so the output pass does not make the headings' bookmarks again.
  bool listWritten = s->outputText && s->bookmarks && automatic && !corvanIsPalmFormat(s->outputFormat) &&
                     !corvanIsEpubFormat(s->outputFormat) && !corvanUsesPageLinks(s);
  // Puts the flags back on any early return from the page loop. With a null doc the destructor
  // does nothing.
  struct TreeFlagOff {
    KVODoc* doc;
    uint32_t saved;
    ~TreeFlagOff() {
      if (doc) doc->flags1 = saved;
    }
  } treeOff{listWritten ? s->doc : nullptr, s->doc->flags1};
  // Must come after the guard is built, as the guard saves the flags with this bit still as it
  // was.
  if (listWritten) s->doc->flags1 &= ~ANALYSE_HEADING_TREE;
  for (int32_t i = s->firstPage; i <= s->lastPage; i++) {
    kvoProgressMessage(s->progress, 0, "Outputting page...%d", i + 1);
    float done = kvoProgressGetDone(s->progress);
    int rc = corvanExportPage(s, single, i, path.c_str());
    if (!rc && kvoProgressCheckCancel(s->progress)) rc = KVO_ERR_CANCEL;
    if (rc) {
      kvoNozzleClose(single);
      return rc;
    }
    // Sets the position instead of stepping it, so each page ends exactly one share further
    // however much its own steps reported.
    kvoProgressSetDone(s->progress, done + s->pageShare);
  }
  if (treeOff.doc) s->doc->flags1 = treeOff.saved;
  // The flags are restored already; clearing doc keeps the destructor from writing them a second
  // time when the function ends.
  treeOff.doc = nullptr;
  if (single) {
    int rc = corvanPutDocumentEnd(single, s);
    // The nozzle is closed even if the document end could not be written, and the first error is
    // the one reported.
    if (kvoNozzleClose(single) && !rc) rc = corvanCurrentCode(KVO_ERR_WRITE);
    if (!rc && corvanIsPalmFormat(s->outputFormat)) rc = corvanMakePalmDoc(s->doc, path.c_str(), nullptr);
    if (rc) return rc;
  }
  if (s->outputText && s->bookmarks)
    if (int rc = corvanWriteAutoBookmarkFile(s, automatic)) return rc;
  if (s->mergeShare > 0) {
    kvoProgressMessage(s->progress, 0, "Merging images...");
    // The merge opens the finished text file by its path, so it follows the close above. The index
    // -1 stands for the whole document, where corvanExportPage passes a page number.
    if (int rc = corvanInsertRtfImages(s, path.c_str(), s->mergeShare, -1)) return rc;
  } else if (s->outputImages && s->imageFormat == 3 && s->renderPage) {
    if (int rc = corvanFinishMultipageTiff(s)) return rc;
  }
  if (s->outputText)
    if (int rc = corvanWriteCss(s)) return rc;
  if (corvanIsEpubFormat(s->outputFormat) && count == 0) {
    kvoProgressMessage(s->progress, 0, "Generating Epub bookmarks...");
    if (int rc = corvanWriteNcx(s, 0, nullptr)) return rc;
  }
  // Packs what the steps above left in outputFolder into a file under epubTarget, so it has to
  // come after text, pictures, style sheet and navigation.
  if (epub) {
    KVORange range{};
    if (int rc = kvoRangeAdd(&range, s->firstPage, s->lastPage)) return rc;
    kvoProgressMessage(s->progress, 0, "Making Epub package...");
    std::string package = corvanJoinPath(s->epubTarget, s->outputName.c_str());
    if (int rc = epubMake(s->doc, s->style, s->picStyle, package.c_str(),
                          "OPS/images/[FTRUNC image[PAGENUM]-[PIC_NUM]][PIC_EXT]", s->outputFolder.c_str(), 0, &range,
                          0, nullptr, s->progress, s->packageShare))
      return rc;
  }
  // Makes up for shares that were never used, such as those of skipped steps, and does not move
  // the progress back if it is already further.
  if (kvoProgressGetDone(s->progress) < endTarget) kvoProgressSetDone(s->progress, endTarget);
  return 0;
}

// corvanExportClose is called on every path, even when opening failed, and comes last because the
// steps before it still use the settings.
int corvanExportPages(ExportSettings* s) {
  // The flag outlives a call, so a list written by an earlier export would otherwise trigger a
  // frameset in this one.
  bookmarkPageWritten = false;
  if (s->progressMode == 0) s->progressMode = 2;
  IPDoc* ipdoc = s->doc ? kvoDocGetIPDoc(s->doc) : nullptr;
  int rc = corvanExportOpen(s, ipdoc, 2);
  if (rc) {
    corvanExportClose(s);
    return rc;
  }
  rc = corvanExportPagesBody(s);
  // The left frame loads the bookmark file, so a frameset makes sense only if a list was written.
  if (!rc && s->bookmarks && s->useFrames && bookmarkPageWritten) rc = corvanWriteFrameset(s);
  // A failed or cancelled RTF export leaves no picture files behind (they only exist to be
  // merged into the text); other formats keep what was written.
  if (rc) corvanDeleteWrittenImages(s);
  corvanExportClose(s);
  return rc;
}
