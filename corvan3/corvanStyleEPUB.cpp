// EPUB styles and the navigation file (see corvanStyleEPUB.h).
#include "corvan3/corvanStyleEPUB.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// The recorded error code wins; the fallback is used only when a failed call left none, so a
// failure never comes back as 0.
int currentCode(int fallback) { return kvoErrorCode() ? kvoErrorCode() : fallback; }

// Reading systems take playOrder as the position of a navigation point's target in the
// reading order: points with the same target must share it and points with different targets
// must not. Bookmarks may name one place twice (and the style's counter counts entries), so
// the numbers are given again here: each new target in the order of the file takes the next.
void numberPlayOrder(std::string& ncx) {
  static const char kOrder[] = "playOrder=\"", kSource[] = "<content src=\"";
  // A target's index in this list plus one is its number, so targets a, b, a get 1, 2, 1.
  std::vector<std::string> targets;
  for (size_t at = ncx.find(kOrder); at != std::string::npos; at = ncx.find(kOrder, at)) {
    size_t value = at + sizeof kOrder - 1, valueEnd = ncx.find('"', value);
    if (valueEnd == std::string::npos) return;
    // The search starts after the number, so each playOrder is paired with the next content
    // element that follows it in the text.
    size_t src = ncx.find(kSource, valueEnd), srcEnd = std::string::npos;
    if (src != std::string::npos) srcEnd = ncx.find('"', src + sizeof kSource - 1);
    // Without a complete src the target is the empty string, and points in that state share one
    // number.
    std::string target =
        srcEnd == std::string::npos ? std::string() : ncx.substr(src + sizeof kSource - 1, srcEnd - src - sizeof kSource + 1);
    size_t order = std::find(targets.begin(), targets.end(), target) - targets.begin();
    if (order == targets.size()) targets.push_back(target);
    std::string number = std::to_string(order + 1);
    ncx.replace(value, valueEnd - value, number);
    // Resumes from the new number's length, since the replacement may change it: "12" replaced by
    // "3" moves the closing quote one place back.
    at = value + number.size();
  }
}

// Frees the old text first, so the slot is null after a failed conversion and text must not point
// into the slot's old value.
bool setText(istr* slot, const char* text) {
  free(*slot);
  *slot = utf8toistrAlloc(text);
  return *slot != nullptr;
}

}  // namespace

KVOStyle* corvanStyleEpub(ExportSettings* s, OutputMap** outputMap) {
  *outputMap = nullptr;
  char folder[512] = "";
  // A folder in the settings takes precedence; the installation is asked only when that is empty,
  // and a nonzero result there ends the call.
  if (!s->installFolder.empty())
    snprintf(folder, sizeof folder, "%s", s->installFolder.c_str());
  else if (getInstallFolder(folder, sizeof folder))
    return nullptr;
  std::string path = std::string(folder) + "/export/" + (s->outputFormat == CORVAN_EPUB_CSS ? "epubcss.cfg" : "epub.cfg");
  prefs* settings = nullptr;
  if (prefsReadFile(&settings, path.c_str(), nullptr, nullptr) || !settings) return nullptr;
  KVOStyle* style = kvoStyleCreate(s->runway);
  OutputMap* map = style ? kvoOutputMapCreate() : nullptr;
  // From here rc keeps the first failure and each later load runs only while it is 0.
  int rc = style && map ? 0 : currentCode(KVO_ERR_MEMORY);
  if (!rc) rc = kvoStyleRead(style, s->runway, settings);
  if (!rc) rc = cssStyleLoad(style, settings);
  if (!rc) rc = kvoOutputMapLoad(map, settings);
  // Released before rc is tested, so the success and failure paths share this one call.
  prefsFree(settings);
  if (rc) {
    kvoStyleFree(style);
    kvoOutputMapFree(map);
    return nullptr;
  }
  kvoStyleSetOutputMap(style, map);
  corvanFreeSectionTexts(s);
  // Without page breaks both slots still get allocated empty texts, because a null slot counts as
  // failure here.
  bool ok = setText(&s->pageStart, s->pageBreaks ? "\n" : "") &&
            setText(&s->pageEnd, s->pageBreaks ? ipGStrTranslate("<hr />\n") : "");
  if (ok && s->threadCount != 0)
    ok = setText(&s->threadStart,
                 ipGStrTranslate("<hr />\n<h3><a id=\"article_[THREAD_ID]\">Article [THREAD_ID]: [THREAD]</a></h3>\n")) &&
         setText(&s->threadEnd, "\n");
  // *outputMap is still null at this point, so the caller never sees the freed map.
  if (!ok) {
    kvoStyleFree(style);
    kvoOutputMapFree(map);
    return nullptr;
  }
  *outputMap = map;
  return style;
}

int corvanWriteNcx(ExportSettings* s, int32_t count, const int32_t* threads) {
  // Only a null list with a count of 0 or less goes on.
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
  // Taken before the start bookmark is added, so the output call below still gets 1 for a document
  // without an outline.
  bool automatic = n <= 0;
  if (automatic && kvoDocCountSyntheticBookmarks(s->doc) == 0) kvoDocAddStartBookmark(s->doc);
  istr text = kvoDocOutputText(s->doc, s->style, &units, automatic ? 1 : 0);
  if (!text) return currentCode(KVO_ERR_INTERNAL);
  // The file declares UTF-8.
  char* utf8 = istrtoUTF8Alloc(text);
  free(text);
  if (!utf8) return currentCode(KVO_ERR_MEMORY);
  std::string ncx = utf8;
  free(utf8);
  // Must run after the conversion and before the write, as it edits the UTF-8 bytes in place.
  numberPlayOrder(ncx);
  FILE* f = kvoFOpen(path, "wb");
  if (!f) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "Failed to open %s", path);
    return KVO_ERR_OPEN;
  }
  int rc = fwrite(ncx.data(), 1, ncx.size(), f) != ncx.size() ? KVO_ERR_WRITE : 0;
  // Closing flushes buffered data, so a write error may first show here; an earlier write error is
  // kept.
  if (fclose(f) != 0 && !rc) rc = KVO_ERR_WRITE;
  if (rc) KVO_SET_ERROR(rc, "Failed to write %s", path);
  return rc;
}
