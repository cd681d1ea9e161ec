// Article thread export (see corvanThread.h).
#include "corvan3/corvanThread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corvan3/corvanExtract.h"
#include "corvan3/corvanStyleEPUB.h"
#include "corvan3/palmdoc.h"
#include "corvan3/rtfImageInsert.h"
#include "global/icharconv.h"
#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoFileNozzle.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "global/nozzle.h"
#include "global/range.h"
#include "global/utils.h"
#include "ipd/ipdocapp.h"
#include "runway2/bookmarks.h"
#include "runway2/ditem.h"
#include "runway2/epub.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoStyle.h"
#include "runway2/kvoThread.h"
#include "runway2/runway.h"

namespace {

// The thread index file's path: the article files' navigation bars link to it.
char threadIndexPath[512];
// The document whose titles the running sort compares.
KVODoc* sortDoc = nullptr;

// The thread's title as UTF-8 (at most 511 bytes), "No Title" when it has none.
std::string titleOf(KVODoc* doc, int32_t thread) {
  ichar title[THREAD_INFO_UNITS + 1];
  if (threadTitle(doc, thread, title) <= 0) return "No Title";
  char bytes[512];
  if (istrtoUTF8(bytes, sizeof bytes, title)) return "No Title";
  return bytes;
}

// Text written through the Runway into its top nozzle, expanded for the document.
int putRunway(ExportSettings* s, const ichar* text) {
  // Markup goes to whichever nozzle is on top of the stack, so an output file must be pushed with
  // corvanCreateThreadFile before any of the put functions run.
  nozzle* top = runwayGetNozzle(s->runway);
  if (!top) {
    KVO_SET_ERROR(KVO_ERR_STACK_UNDERFLOW, "Nozzle stack");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  return corvanPutDocumentText(top, s, text);
}

int putRunwayC(ExportSettings* s, const std::string& text) {
  istr t = utf8toistrAlloc(text.c_str());
  if (!t) return corvanCurrentCode(KVO_ERR_MEMORY);
  int rc = putRunway(s, t);
  free(t);
  return rc;
}

// File name without its folder.
const char* leafName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The thread progress shares of one article.
void threadShares(ExportSettings* s, float* text, float* picture, float* merge) {
  // The package step keeps a fifth of the whole progress, and the page share shrinks in place to
  // match, so this must run once per export. With a total of 100 and 4 articles, pageShare goes
  // from 25 to 20, and 4 * 20 plus the package's 20 is 100 again.
  if (corvanIsEpubFormat(s->outputFormat)) {
    s->packageShare = s->progressTotal * 0.2f;
    s->pageShare *= 0.8f;
  }
  *merge = 0;
  if (!s->outputText) {
    *text = 0;
    *picture = s->pageShare;
  } else if (!s->outputImages) {
    *text = s->pageShare;
    *picture = 0;
  } else {
    *picture = s->pageShare * 0.4f;
    *text = s->pageShare * 0.6f;
    // The RTF merge takes its part out of the text share, so the three still add up to pageShare.
    // A share of 10 gives pictures 4, text 4.5 and merge 1.5.
    if (corvanIsRtfFamily(s->outputFormat)) {
      *merge = *text * 0.25f;
      *text -= *merge;
    }
  }
}

// The pop's code is handed back so that callers can report it when nothing failed earlier.
int closeTop(ExportSettings* s) {
  return runwayPopNozzle(s->runway);
}

}  // namespace

int corvanCompareThreadTitles(const void* a, const void* b) {
  // The sort passes no context to its comparator, so sortDoc must be set for as long as the sort
  // runs. Lower-casing is done in these local buffers and leaves the document's titles alone.
  ichar ta[THREAD_INFO_UNITS + 2], tb[THREAD_INFO_UNITS + 2];
  threadTitle(sortDoc, *static_cast<const int32_t*>(a), ta);
  threadTitle(sortDoc, *static_cast<const int32_t*>(b), tb);
  istrlwr(ta);
  istrlwr(tb);
  return istrcmp(ta, tb);
}

nozzle* corvanCreateThreadFile(ExportSettings* s, const char* path) {
  nozzle* n = corvanCreateFileNozzle(s, path, "Failed to create '%s'. %s");
  if (!n) return nullptr;
  // Once pushed, the nozzle is reached through the Runway's stack and ends when it is popped.
  // After a failed push nobody else holds it, so it is closed here.
  if (runwayPushNozzle(s->runway, n)) {
    kvoNozzleClose(n);
    return nullptr;
  }
  return n;
}

int corvanPutDocumentMarkup(ExportSettings* s, int start) {
  return putRunway(s, s->style ? kvoStyleGetSectionText(s->style, KVO_SECTION_DOCUMENT, start) : nullptr);
}

int corvanPutThreadMarkup(ExportSettings* s, int start) {
  return putRunway(s, start ? s->threadStart : s->threadEnd);
}

int corvanPutPageBreak(ExportSettings* s) {
  if (!s->pageBreaks) return 0;
  if (s->pageBreakText.empty()) return putRunwayC(s, "<HR>\n");
  // The unescape works in place, so it gets a copy. The setting keeps its escapes for the next
  // page break.
  std::u16string text = s->pageBreakText;
  istrUnescape(text.data());
  return putRunway(s, text.c_str());
}

int corvanThreadFileName(char* path, int32_t number, ExportSettings* s) {
  std::string base;
  if (!corvanExpandDocText(s, "[HTTP_SAFE [CLEAN_FILENAME]]", &base)) return corvanCurrentCode(KVO_ERR_INTERNAL);
  char name[600];
  // The number has at least two digits: with the base "Report" and the extension ".html", thread 7
  // becomes "Report_T07.html" and thread 123 "Report_T123.html". The index and the navigation bars
  // build their links with this same function, so a change here keeps links and files in step.
  snprintf(name, sizeof name, "%.512s_T%02d%s", base.c_str(), number, s->extension.c_str());
  kvoSpacesToUnderscores(name);
  snprintf(path, 512, "%s", corvanJoinPath(s->outputFolder, name).c_str());
  kvoLimitFileName(path);
  return 0;
}

int corvanWriteThreadIndex(nozzle* n, ExportSettings* s, int32_t count, const int32_t* list) {
  // These formats get no HTML list; for EPUB the articles are listed by corvanWriteNcx instead.
  if (corvanIsPalmFormat(s->outputFormat) || corvanIsEpubFormat(s->outputFormat)) return 0;
  istr treeStart = nullptr, treeEnd = nullptr, entryStart = nullptr, entryEnd = nullptr;
  kvoStyleGetLinkMarkup(s->style, KVO_LINK_BOOKMARK_TREE, &treeStart, &treeEnd);
  kvoStyleGetLinkMarkup(s->style, KVO_LINK_BOOKMARK_ENTRY, &entryStart, &entryEnd);
  // Takes ownership of its argument: both the style's text and the converted copy are freed here,
  // and a null text becomes an empty string.
  auto utf8 = [](istr t) {
    char* u = t ? istrtoUTF8Alloc(t) : nullptr;
    std::string out = u ? u : "";
    free(u);
    free(t);
    return out;
  };
  struct {
    std::string start, end;
  } tree{utf8(treeStart), utf8(treeEnd)}, entry{utf8(entryStart), utf8(entryEnd)};
  // Missing link markup simply counts as empty, so an error left by the lookups or conversions
  // above is dropped.
  kvoClearError();
  char piece[1024];
  // The file name and the thread titles are the document's text: written as text, never markup.
  snprintf(piece, sizeof piece, "<h2><a name=\"toc\">Extracted %d threads from ", count);
  std::string text = piece + htmlEscaped(kvoDocGetFileName(s->doc)) + "</a></h2>\n";
  text += tree.start + "\n";
  for (int32_t i = 0; i < count; i++) {
    text += entry.start;
    // Links use the thread index stored in the list, not the position i, so a sorted list still
    // leads each title to its own article: a stored 6 gives "#article_07" or a file name with
    // "_T07". File links carry only the leaf name because the index and the articles share a
    // folder.
    if (s->filePerPage) {
      char path[512];
      if (int rc = corvanThreadFileName(path, list[i] + 1, s)) return rc;
      snprintf(piece, sizeof piece, "<a href=\"%s\">", leafName(path));
    } else {
      snprintf(piece, sizeof piece, "<a href=\"#article_%02d\">", list[i] + 1);
    }
    text += piece;
    text += htmlEscaped(titleOf(s->doc, list[i]).c_str()) + "</a>" + entry.end + "\n";
  }
  text += tree.end + "\n";
  return kvoNozzlePutC(n, text.c_str()) < 0 ? corvanCurrentCode(KVO_ERR_WRITE) : 0;
}

int corvanWriteThreadIndexFile(ExportSettings* s, int32_t count, const int32_t* list) {
  if (!corvanHasHtmlText(s)) return 0;
  std::string base;
  if (!corvanExpandDocText(s, "[HTTP_SAFE [CLEAN_FILENAME]]", &base)) return corvanCurrentCode(KVO_ERR_INTERNAL);
  char name[600];
  snprintf(name, sizeof name, "%.512s-Index%s", base.c_str(), s->extension.c_str());
  // The path is kept beyond this call because every navigation bar links to it. The index file
  // must therefore be written before the first article, as corvanExportThreadsBody does.
  snprintf(threadIndexPath, sizeof threadIndexPath, "%s", corvanJoinPath(s->outputFolder, name).c_str());
  kvoLimitFileName(threadIndexPath);
  nozzle* n = corvanCreateFileNozzle(s, threadIndexPath, "Failed to create '%s'. %s");
  if (!n) return KVO_ERR_CREATE;
  kvoFileNozzleSetType(n, 0x54455854);
  int rc = corvanWriteThreadIndex(n, s, count, list);
  // A failed close counts as a write error, but only when nothing failed before it, so the first
  // code survives.
  if (kvoNozzleClose(n) && !rc) rc = corvanCurrentCode(KVO_ERR_WRITE);
  return rc;
}

int corvanWriteThreadNavigationBar(int32_t pos, const int32_t* list, int32_t count, ExportSettings* s) {
  auto link = [&](const char* path, const std::u16string& label) {
    char* u = istrtoUTF8Alloc(label.c_str());
    char piece[1024];
    snprintf(piece, sizeof piece, "<A HREF=\"%s\">%s</a> &nbsp;\n", leafName(path), u ? u : "");
    free(u);
    return std::string(piece);
  };
  std::string bar = "<CENTER><SMALL>";
  char path[512];
  // Neighbours are taken by position in the list, so the bars follow the same order as the index.
  // With the list {4, 0, 2}, position 1 links back to _T05 and on to _T03. The first article has
  // no previous link and the last has no next link.
  if (pos > 0) {
    if (int rc = corvanThreadFileName(path, list[pos - 1] + 1, s)) return rc;
    bar += link(path, s->linkPrevious);
  }
  bar += link(threadIndexPath, s->linkFirst);
  if (pos < count - 1) {
    if (int rc = corvanThreadFileName(path, list[pos + 1] + 1, s)) return rc;
    bar += link(path, s->linkNext);
  }
  bar += "</SMALL></CENTER>";
  return putRunwayC(s, bar);
}

int corvanExportThread(ExportSettings* s, int32_t pos, const int32_t* list, int32_t count, float textShare,
                       float pictureShare, float mergeShare) {
  int32_t t = list[pos];
  kvoDocSetCurrentThread(s->doc, t);
  std::string title = titleOf(s->doc, t);
  kvoProgressMessage(s->progress, 0, "Outputting article %d '%hs'", t + 1, title.c_str());
  if (int rc = threadLoadPagesByIndex(s->doc, t)) return rc;
  // In per-article mode this function opens, frames and closes the file itself. Otherwise the
  // caller has already pushed the shared file, and only the article's own markup and text are
  // added to it.
  bool perArticle = corvanFilePerPage(s);
  char path[512] = "";
  if (s->outputText) {
    if (perArticle) {
      if (int rc = corvanThreadFileName(path, t + 1, s)) return rc;
      // The new file becomes the top nozzle, so the markup, the bars and threadOutput below all
      // write into it.
      if (!corvanCreateThreadFile(s, path)) return corvanCurrentCode(KVO_ERR_CREATE);
      if (int rc = corvanPutDocumentMarkup(s, 1)) {
        // The file was already pushed, so it has to come off the stack before leaving.
        closeTop(s);
        return rc;
      }
    }
    int rc = corvanPutThreadMarkup(s, 1);
    // Bars make sense only between separate HTML files. One goes above the article and one below
    // it, the lower one after a page break.
    bool bars = perArticle && s->addPageLinks && corvanIsHtmlFormat(s->outputFormat);
    if (!rc && bars) rc = corvanWriteThreadNavigationBar(pos, list, count, s);
    if (!rc) rc = threadOutput(s->doc, s->style, t);
    if (!rc && bars) {
      rc = corvanPutPageBreak(s);
      if (!rc) rc = corvanWriteThreadNavigationBar(pos, list, count, s);
    }
    if (!rc) rc = corvanPutThreadMarkup(s, 0);
    kvoProgressStep(s->progress, textShare);
    // A cancel only sets rc instead of returning, so the per-article file is still popped below.
    if (!rc && kvoProgressCheckCancel(s->progress)) rc = KVO_ERR_CANCEL;
    if (perArticle) {
      if (!rc) rc = corvanPutDocumentMarkup(s, 0);
      int closed = closeTop(s);
      if (!rc) rc = closed;
      // The conversion reads the file from disk and replaces it, so it has to wait until the pop
      // has closed the file.
      if (!rc && corvanIsPalmFormat(s->outputFormat)) rc = corvanMakePalmDoc(s->doc, path, title.c_str());
    }
    if (rc) return rc;
  }
  if (!s->outputImages) return 0;
  int32_t n = 0;
  DItemPicture** pictures = threadImages(s->doc, t, &n);
  int rc = 0;
  // A null array alone is not a failure, since an article may have no pictures. It counts as one
  // only when an error is recorded too; otherwise the last branch just moves the progress on.
  if (!pictures && kvoErrorCode() && n == 0) {
    rc = kvoErrorCode();
  } else if (n > 0) {
    rc = corvanWritePictures(s, pictures, pictureShare, n);
  } else {
    kvoProgressStep(s->progress, pictureShare);
  }
  // This frees the array, not the pictures it points to. Display items and pages are let go only
  // now, after the pictures are written, and rc is tested after the cleanup so that a failed write
  // releases them as well.
  free(pictures);
  runwayResetDisplayItems(s->runway);
  kvoDocFreePages(s->doc);
  if (rc) return rc;
  // Merging needs both the closed RTF file and the picture files on disk, so it comes last. With
  // one shared file, corvanExportThreadsBody merges once after the last article.
  if (perArticle && mergeShare > 0 && s->outputText) {
    kvoProgressMessage(s->progress, 0, "Merging images...");
    return corvanInsertRtfImages(s, path, mergeShare, pos);
  }
  return 0;
}

int corvanExportThreadsBody(ExportSettings* s, int allThreads) {
  int32_t n = kvoDocGetThreadCount(s->doc);
  if (s->hyperlinks)
    if (int rc = kvoDocLoadLinks(s->doc)) return rc;
  int32_t count = 0;
  int32_t* list = nullptr;
  if (allThreads) {
    list = n > 0 ? static_cast<int32_t*>(kvoMalloc(sizeof(int32_t) * static_cast<size_t>(n), "Thread array")) : nullptr;
    if (!list) {
      KVO_SET_ERROR(KVO_ERR_MEMORY, "No memory for thread output");
      return KVO_ERR_MEMORY;
    }
    for (int32_t i = 0; i < n; i++) list[i] = i;
    count = n;
  } else {
    int32_t page = ipAppGetActivePageNum();
    if (page < 0) page = s->firstPage;
    list = threadsOfPage(kvoDocGetIPDoc(s->doc), page, &count);
    // Ends the export with the recorded code, which is 0 if the lookup recorded none. From here on
    // the list belongs to this function, and each exit frees it.
    if (!list) return kvoErrorCode();
  }
  // Every article gets an equal share, which threadShares then divides, so this has to be set
  // first.
  s->pageShare = s->progressTotal / static_cast<float>(count);
  float textShare = 0, pictureShare = 0, mergeShare = 0;
  threadShares(s, &textShare, &pictureShare, &mergeShare);
  std::string single;
  int rc = 0;
  if (s->outputText) {
    if (corvanHasHtmlText(s)) {
      // Sorting reorders the list itself, so the index, the bars and the articles all come out by
      // title. File names and anchors do not change, as they use the stored thread index.
      if (count > 1) {
        sortDoc = s->doc;
        shell_sort(list, static_cast<size_t>(count), sizeof(int32_t), corvanCompareThreadTitles);
        sortDoc = nullptr;
      }
      if (corvanFilePerPage(s)) {
        corvanWriteThreadIndexFile(s, count, list);  // a failure does not stop the export
        // An error left recorded here could later make corvanExportThread take an article without
        // pictures for a failed one.
        kvoClearError();
      }
    }
    if (!corvanFilePerPage(s)) {
      // All articles are loaded before the shared file is created, so a load failure leaves no
      // output file behind.
      for (int32_t i = 0; i < count && !rc; i++) rc = threadLoadPagesByIndex(s->doc, list[i]);
      if (!rc && corvanIsEpubFormat(s->outputFormat)) {
        std::string name;
        // The OPS folder must exist before the text file can be created in it; a document named
        // "Report" gives "OPS/Report.html".
        rc = kvoMkdirs(corvanJoinPath(s->outputFolder, "OPS").c_str());
        if (!rc && !corvanExpandDocText(s, "[CLEAN_FILENAME].html", &name)) rc = corvanCurrentCode(KVO_ERR_INTERNAL);
        if (!rc) single = corvanJoinPath(s->outputFolder, ("OPS/" + name).c_str());
      } else if (!rc) {
        single = corvanJoinPath(s->outputFolder, s->outputName.c_str());
      }
      if (!rc && !corvanCreateThreadFile(s, single.c_str())) rc = corvanCurrentCode(KVO_ERR_CREATE);
      // Nothing is on the stack at this point, so only the list has to be freed.
      if (rc) {
        free(list);
        return rc;
      }
    }
  }
  // A path in single means that the shared file is open and on the stack. It stays empty in
  // per-article mode and when no text is written. While it is open, every way out has to pop it.
  bool open = !single.empty();
  if (open) {
    rc = corvanPutDocumentMarkup(s, 1);
    if (!rc && corvanHasHtmlText(s)) {
      rc = corvanWriteThreadIndex(runwayGetNozzle(s->runway), s, count, list);
      if (!rc) rc = corvanPutPageBreak(s);
    }
  }
  for (int32_t pos = 0; !rc && pos < count; pos++)
    rc = corvanExportThread(s, pos, list, count, textShare, pictureShare, mergeShare);
  if (rc) {
    if (open) closeTop(s);
    free(list);
    return rc;
  }
  if (open) {
    rc = corvanPutDocumentMarkup(s, 0);
    // The shared file is closed even when the end markup failed. The PalmDOC and RTF steps below
    // need it closed, as both read it from disk and replace its contents.
    int closed = closeTop(s);
    if (!rc) rc = closed;
    if (!rc && corvanIsPalmFormat(s->outputFormat)) rc = corvanMakePalmDoc(s->doc, single.c_str(), nullptr);
    if (!rc && mergeShare > 0) rc = corvanInsertRtfImages(s, single.c_str(), mergeShare, -1);
  }
  if (!rc && s->outputImages && s->imageFormat == 3 && s->renderPage) rc = corvanFinishMultipageTiff(s);
  if (!rc && s->outputText) rc = corvanWriteCss(s);
  if (corvanIsEpubFormat(s->outputFormat) && (rc == 0 || s->outputText)) {
    KVORange range{};
    // The package steps chain on their own code, so their result never replaces an earlier failure
    // held in rc.
    int made = kvoRangeAdd(&range, s->firstPage, s->lastPage);
    if (!made) made = corvanWriteNcx(s, count, list);
    if (!made) {
      std::string package = corvanJoinPath(s->epubTarget, s->outputName.c_str());
      made = epubMake(s->doc, s->style, s->picStyle, package.c_str(),
                      "OPS/images/[FTRUNC image[PAGENUM]-[PIC_NUM]][PIC_EXT]", s->outputFolder.c_str(), 1, &range,
                      count, list, s->progress, s->packageShare);
    }
    if (!rc) rc = made;
  }
  runwayResetDisplayItems(s->runway);
  free(list);
  return rc;
}

int corvanExportThreads(ExportSettings* s, int allThreads) {
  if (s->progressMode == 0) s->progressMode = 2;
  IPDoc* ipdoc = s->doc ? kvoDocGetIPDoc(s->doc) : nullptr;
  int rc = corvanExportOpen(s, ipdoc, 1);
  if (rc) {
    corvanExportClose(s);
    return rc;
  }
  rc = corvanExportThreadsBody(s, allThreads);
  if (rc) corvanDeleteWrittenImages(s);
  // Failing paths may leave nozzles on the stack; they are popped before the run is closed.
  runwayPopAllNozzles(s->runway);
  corvanExportClose(s);
  return rc;
}
