// Images handed to other programs for editing: the selected image objects of a page written to
// PNG files of their own, and per document a list of those files (the page, the image object's
// serial number, the file's last seen modification time, whether it was taken back) that the
// program checks for changes. The files are deleted with the list (kvoDocFree).
#pragma once
#include <cstdint>

#include "global/file.h"

struct IPPage;
struct IPVis;
struct KVODoc;
struct KVOPage;

struct KVOEditedImage {
  char path[KVO_PATH_SIZE];
  int32_t page;       // 0-based
  uint32_t serial;    // the image object's serial number (a replacement takes the new one)
  int64_t modified;   // the file's modification time in nanoseconds when last seen
  int32_t processed;  // the edited file was taken back into the page
};

// Writes each image of the list (other objects are passed over) of the page to a new PNG file
// of the document's private folder and adds its record to the document's list. The number of
// files written in *written. 0, 10 without page or images, or the first writer's error (the
// files written before it stay listed).
int kvoPicExportForEditing(KVOPage* page, IPVis* const* images, int32_t count, int32_t* written);
// The records of the document (all pages, in the order they were written) and their number;
// null when there are none. Borrowed until the next export or kvoDocFreeEditedImages.
KVOEditedImage* kvoDocGetEditedImages(KVODoc* doc, int32_t* count);
// The file's modification time in nanoseconds; -1 when it cannot be read.
int64_t kvoPicEditedFileTime(const char* path);
// The image object of the page whose serial number is given (searched through groups), or null
// when the page no longer holds it.
IPVis* kvoPageFindImageBySerial(IPPage* page, uint32_t serial);
// Deletes the files and forgets the records (kvoDocFree calls it).
void kvoDocFreeEditedImages(KVODoc* doc);
