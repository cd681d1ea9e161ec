// Images handed to other programs for editing (see kvoPicEdit.h).
#include "runway2/kvoPicEdit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/kvoPic.h"

// The document's list: its private folder and the records.
struct KVOEditedImageList {
  // Empty until the first export creates the directory; kvoDocFreeEditedImages removes a directory
  // only when this is set.
  char folder[KVO_PATH_SIZE] = "";
  // Raised before use and shared by all pages and exports of the list, so the first file is image1
  // and no two names meet.
  int32_t next = 0;  // number of the next file name
  std::vector<KVOEditedImage> records;
};

namespace {
bool isImage(const IPVis* v) { return v && (v->type == IP_VIS_IMAGE || v->type == IP_VIS_INLINE_IMAGE); }
}  // namespace

int64_t kvoPicEditedFileTime(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return -1;
  // Widened before the multiplication so the product is 64-bit: 2 s and 5 ns give 2000000005.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int kvoPicExportForEditing(KVOPage* page, IPVis* const* images, int32_t count, int32_t* written) {
  if (written) *written = 0;
  if (!page || !page->doc || !page->ippage || !images || count < 1) {
    KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "kvoPicExportForEditing");
    return KVO_ERR_MISSING_ARGS;
  }
  KVODoc* doc = page->doc;
  if (!doc->editedImages) doc->editedImages = new KVOEditedImageList;
  KVOEditedImageList* list = doc->editedImages;
  if (!list->folder[0]) {
    if (int rc = kvoTmpDirCreate(list->folder, sizeof list->folder)) {
      // Cleared so that the next export tries again instead of taking a folder that was not made.
      list->folder[0] = 0;
      return rc;
    }
  }
  for (int32_t i = 0; i < count; i++) {
    if (!isImage(images[i])) continue;
    KVOEditedImage record{};
    // snprintf returns the length it wanted, so a result equal to the buffer size already means a
    // cut name.
    if (snprintf(record.path, sizeof record.path, "%s/page%d-image%d.png", list->folder, page->index + 1,
                 ++list->next) >= static_cast<int>(sizeof record.path)) {
      KVO_SET_ERROR(KVO_ERR_NAME_TOO_LONG, "%s", list->folder);
      return KVO_ERR_NAME_TOO_LONG;
    }
    int rc = kvoImageExtract(page, images[i], nullptr, record.path, KVO_PIC_PNG, nullptr, doc->fileName, 0, 0);
    // The writer also returns 0 when it had nothing to write, so success counts only once the file
    // can be found.
    if (!rc && kvoPicEditedFileTime(record.path) < 0) {
      KVO_SET_ERROR(KVO_ERR_NOT_EXIST, "%s", record.path);
      rc = KVO_ERR_NOT_EXIST;
    }
    if (rc) return rc;
    record.page = page->index;
    record.serial = images[i]->serial;
    record.modified = kvoPicEditedFileTime(record.path);
    list->records.push_back(record);
    if (written) (*written)++;
  }
  return 0;
}

KVOEditedImage* kvoDocGetEditedImages(KVODoc* doc, int32_t* count) {
  KVOEditedImageList* list = doc ? doc->editedImages : nullptr;
  if (count) *count = list ? static_cast<int32_t>(list->records.size()) : 0;
  // An empty vector may still give a non-null data(), hence the separate test.
  return list && !list->records.empty() ? list->records.data() : nullptr;
}

IPVis* kvoPageFindImageBySerial(IPPage* page, uint32_t serial) {
  int code = 0;
  for (IPVis* v = page ? ipPageGetFirstVisObject(page, &code) : nullptr; v; v = ipVisNextInOrder(v))
    if (isImage(v) && v->serial == serial) return v;
  return nullptr;
}

void kvoDocFreeEditedImages(KVODoc* doc) {
  if (!doc || !doc->editedImages) return;
  KVOEditedImageList* list = doc->editedImages;
  // Files go first because rmdir removes only an empty directory.
  for (const KVOEditedImage& record : list->records) unlink(record.path);
  if (list->folder[0]) rmdir(list->folder);
  delete list;
  // Lets a second call return at once and a later export start a new list.
  doc->editedImages = nullptr;
}
