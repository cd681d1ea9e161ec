// EPUB styles and the navigation file (see corvanStyleEPUB.h).
#include "corvan3/corvanStyleEPUB.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "corvan3/corvanExtract.h"
#include "global/appshell.h"
#include "global/file.h"
#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoOutputMap.h"
#include "global/prefsRead.h"
#include "global/prefsWrite.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoStyle.h"
#include "runway2/styleMacros.h"
#include "runway2/tree.h"

namespace {

int currentCode(int fallback) { return kvoErrorCode() ? kvoErrorCode() : fallback; }

bool setText(istr* slot, const char* text) {
  free(*slot);
  *slot = utf8toistrAlloc(text);
  return *slot != nullptr;
}

}  // namespace

KVOStyle* corvanStyleEpub(ExportSettings* s, OutputMap** outputMap) {
  *outputMap = nullptr;
  char folder[512] = "";
  if (!s->installFolder.empty())
    snprintf(folder, sizeof folder, "%s", s->installFolder.c_str());
  else if (getInstallFolder(folder, sizeof folder))
    return nullptr;
  std::string path = std::string(folder) + "/export/" + (s->outputFormat == CORVAN_EPUB_CSS ? "epubcss.cfg" : "epub.cfg");
  prefs* settings = nullptr;
  if (prefsReadFile(&settings, path.c_str(), nullptr, nullptr) || !settings) return nullptr;
  KVOStyle* style = kvoStyleCreate(s->runway);
  OutputMap* map = style ? kvoOutputMapCreate() : nullptr;
  int rc = style && map ? 0 : currentCode(KVO_ERR_MEMORY);
  if (!rc) rc = kvoStyleRead(style, s->runway, settings);
  if (!rc) rc = cssStyleLoad(style, settings);
  if (!rc) rc = kvoOutputMapLoad(map, settings);
  prefsFree(settings);
  if (rc) {
    kvoStyleFree(style);
    kvoOutputMapFree(map);
    return nullptr;
  }
  kvoStyleSetOutputMap(style, map);
  corvanFreeSectionTexts(s);
  bool ok = setText(&s->pageStart, s->pageBreaks ? "\n" : "") &&
            setText(&s->pageEnd, s->pageBreaks ? ipGStrTranslate("<hr />\n") : "");
  if (ok && s->threadCount != 0)
    ok = setText(&s->threadStart,
                 ipGStrTranslate("<hr />\n<h3><a id=\"article_[THREAD_ID]\">Article [THREAD_ID]: [THREAD]</a></h3>\n")) &&
         setText(&s->threadEnd, "\n");
  if (!ok) {
    kvoStyleFree(style);
    kvoOutputMapFree(map);
    return nullptr;
  }
  *outputMap = map;
  return style;
}

int corvanWriteNcx(ExportSettings* s, int32_t count, const int32_t* threads) {
  if (threads || count > 0) {
    // The article index of a thread export is made by the EPUB container's writer.
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "Thread navigation files are made with the package");
    return KVO_ERR_INVALID_ARG;
  }
  int32_t units = 0;
  istr name = kvoDocExpandTextC(s->style, s->doc, "[CLEAN_FILENAME].ncx", &units);
  if (!name) return currentCode(KVO_ERR_INTERNAL);
  char* base = istrtoUTF8Alloc(name);
  free(name);
  if (!base) return currentCode(KVO_ERR_MEMORY);
  char path[512];
  snprintf(path, sizeof path, "%s/OPS/%s", s->outputFolder.c_str(), base);
  free(base);
  if (int rc = kvoMkdirs((s->outputFolder + "/OPS").c_str())) return rc;
  int32_t n = kvoDocGetBookmarkCount(s->doc);
  bool automatic = n <= 0;
  if (automatic && kvoDocCountSyntheticBookmarks(s->doc) == 0) kvoDocAddStartBookmark(s->doc);
  istr text = kvoDocOutputText(s->doc, s->style, &units, automatic ? 1 : 0);
  if (!text) return currentCode(KVO_ERR_INTERNAL);
  FILE* f = kvoFOpen(path, "wb");
  if (!f) {
    free(text);
    KVO_SET_ERROR(KVO_ERR_OPEN, "Failed to open %s", path);
    return KVO_ERR_OPEN;
  }
  int rc = istrfputs(text, f) < 0 ? KVO_ERR_WRITE : 0;
  if (fclose(f) != 0 && !rc) rc = KVO_ERR_WRITE;
  free(text);
  if (rc) KVO_SET_ERROR(rc, "Failed to write %s", path);
  return rc;
}
