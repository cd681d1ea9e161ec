// PalmDOC writer. The database is written to a temporary file first and then renamed over the
// text file, so a failure at any step leaves the text file as it was.
#include "corvan3/palmdoc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"
#include "runway2/docinfo.h"
#include "runway2/kvoDoc.h"

namespace {

// Used for the size of each read, the record count and the size field in record 0, which must all
// agree.
constexpr int32_t kRecordSize = 4096;
constexpr int32_t kHeaderSize = 78;
constexpr int32_t kEntrySize = 8;
constexpr int32_t kRecord0Size = 16;

// Only the low 16 bits are stored, high byte first: 0x1234 becomes 12 34. Larger values lose their
// upper bits, so callers check the range beforehand.
void put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

void put32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

int writeFailed(const char* path) {
  KVO_SET_ERROR(KVO_ERR_WRITE, "Cannot write '%s'", path);
  return KVO_ERR_WRITE;
}

}  // namespace

int remove_binary(char** block, int32_t* length) {
  int32_t n = *length;
  // Each input byte yields at most one output byte, so a buffer of the input's size is enough. If
  // this allocation fails, the caller's block and length are unchanged.
  char* out = static_cast<char*>(kvoMalloc(n > 0 ? static_cast<size_t>(n) : 1, "remove_binary"));
  if (!out) return KVO_ERR_MEMORY;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(*block);
  int32_t kept = 0;
  for (int32_t i = 0; i < n; i++) {
    unsigned char b = in[i];
    if (b <= 8) continue;
    if (b == 12) {
      out[kept++] = '\n';
    } else if (b == 13) {
      // The CR is skipped and the LF after it is copied on the next turn, so "A\r\nB\r" becomes
      // "A\nB\n", 4 bytes instead of 5.
      if (i + 1 < n && in[i + 1] == 10) continue;
      out[kept++] = '\n';
    } else {
      out[kept++] = static_cast<char>(b);
    }
  }
  free(*block);
  *block = out;
  *length = kept;
  return 0;
}

int palmWriteDatabase(const char* title, const char* source, const char* target) {
  FILE* in = kvoFOpen(source, "rb");
  if (!in) {
    KVO_SET_ERROR(KVO_ERR_OPEN, "%s", source);
    return KVO_ERR_OPEN;
  }
  if (fseeko(in, 0, SEEK_END) != 0) {
    fclose(in);
    KVO_SET_ERROR(KVO_ERR_READ, "Cannot read '%s'", source);
    return KVO_ERR_READ;
  }
  int64_t size = ftello(in);
  rewind(in);
  // Rounds up to whole records: 10,000 bytes need 3, an empty file none.
  int64_t records = (size + kRecordSize - 1) / kRecordSize;
  // The record count is a 16-bit field: a longer text cannot be stored whole.
  if (size < 0 || records + 1 > PALM_MAX_RECORDS) {
    fclose(in);
    KVO_SET_ERROR(KVO_ERR_LIMIT, "Text too long for a PalmDOC database (%lld bytes)", static_cast<long long>(size));
    return KVO_ERR_LIMIT;
  }
  FILE* out = kvoFOpen(target, "wb");
  if (!out) {
    fclose(in);
    KVO_SET_ERROR(KVO_ERR_OPEN, "%s", target);
    return KVO_ERR_OPEN;
  }
  // The limit check above keeps this at 65,534 or less, so n + 1 still fits the 16-bit count.
  int32_t n = static_cast<int32_t>(records);

  unsigned char header[kHeaderSize] = {};
  const char* name = title ? title : "";
  size_t titleLen = strlen(name);
  // The name field has 32 bytes and needs a closing zero, which the cleared header supplies. A
  // 40-byte title keeps 28 bytes plus "...", 31 in all, while a 31-byte title fits whole.
  if (titleLen >= 32) {
    memcpy(header, name, 28);
    memcpy(header + 28, "...", 3);
  } else {
    memcpy(header, name, titleLen);
  }
  static const unsigned char kDate[4] = {0x06, 0xD1, 0x44, 0xAE};
  memcpy(header + 36, kDate, 4);
  memcpy(header + 40, kDate, 4);
  memcpy(header + 60, "TEXt", 4);
  memcpy(header + 64, "REAd", 4);
  put16(header + 76, static_cast<uint32_t>(n + 1));

  // The record list: record 0 right behind it, the text records' offsets filled in later.
  size_t listSize = static_cast<size_t>(n + 1) * kEntrySize;
  unsigned char* list = static_cast<unsigned char*>(kvoCalloc(listSize, "Palm record list"));
  char* buffer = static_cast<char*>(kvoMalloc(6000, "Palm buffer"));
  if (!list || !buffer) {
    free(list);
    free(buffer);
    fclose(in);
    fclose(out);
    return KVO_ERR_MEMORY;
  }
  for (int32_t i = 0; i <= n; i++) {
    unsigned char* e = list + static_cast<size_t>(i) * kEntrySize;
    e[4] = 0x40;
    // The unique id is 0x6F8000 + i over three bytes.
    uint32_t id = 0x6F8000u + static_cast<uint32_t>(i);
    e[5] = static_cast<unsigned char>(id >> 16);
    e[6] = static_cast<unsigned char>(id >> 8);
    e[7] = static_cast<unsigned char>(id);
  }
  // Record 0 starts right after the 78-byte header and n + 1 entries of 8 bytes, which comes to 86
  // + 8n: 110 for three text records.
  put32(list, static_cast<uint32_t>(86 + 8 * n));

  unsigned char record0[kRecord0Size] = {};
  // 1 marks the text as uncompressed.
  put16(record0, 1);
  put32(record0 + 4, static_cast<uint32_t>(size));
  put16(record0 + 8, static_cast<uint32_t>(n));
  put16(record0 + 10, kRecordSize);

  int rc = 0;
  // The list goes out here mainly to hold its place, with the text offsets still zero. It is
  // written again once they are known.
  if (fwrite(header, 1, kHeaderSize, out) != kHeaderSize || fwrite(list, 1, listSize, out) != listSize ||
      fwrite(record0, 1, kRecord0Size, out) != kRecord0Size)
    rc = writeFailed(target);
  // The first text record follows record 0; with three text records it starts at 78 + 32 + 16 =
  // 126.
  uint32_t offset = static_cast<uint32_t>(kHeaderSize + listSize + kRecord0Size);
  for (int32_t i = 1; i <= n && rc == 0; i++) {
    size_t got = fread(buffer, 1, kRecordSize, in);
    if (got == 0) {
      if (ferror(in)) {
        KVO_SET_ERROR(KVO_ERR_READ, "Cannot read '%s'", source);
        rc = KVO_ERR_READ;
      }
      break;
    }
    put32(list + static_cast<size_t>(i) * kEntrySize, offset);
    int32_t kept = static_cast<int32_t>(got);
    rc = remove_binary(&buffer, &kept);
    if (rc) break;
    if (kept > 0 && fwrite(buffer, 1, static_cast<size_t>(kept), out) != static_cast<size_t>(kept)) {
      rc = writeFailed(target);
      break;
    }
    // Offsets advance by the bytes kept, not by 4,096, because filtering shortens records. If the
    // first block loses 10 bytes, the second record starts at 126 + 4,086 = 4,212.
    offset += static_cast<uint32_t>(kept);
    // The filtered block is smaller; the read buffer is made again for the next block.
    free(buffer);
    buffer = static_cast<char*>(kvoMalloc(6000, "Palm buffer"));
    if (!buffer) rc = KVO_ERR_MEMORY;
  }
  // Goes back to just behind the header and overwrites the list with the final offsets.
  if (rc == 0 && (fseeko(out, kHeaderSize, SEEK_SET) != 0 || fwrite(list, 1, listSize, out) != listSize))
    rc = writeFailed(target);
  free(list);
  free(buffer);
  fclose(in);
  // Buffered data may reach the disk only at the close, so a failure here counts as a write error
  // unless an earlier one is already held.
  if (kvoFClose(out) != 0 && rc == 0) rc = writeFailed(target);
  return rc;
}

int corvanMakePalmDoc(KVODoc* doc, const char* path, const char* title) {
  char name[256] = "";
  if (title) {
    snprintf(name, sizeof name, "%s", title);
  } else {
    if (doc) docInfoGetRaw(kvoDocGetIPDoc(doc), "Title", name, sizeof name);
    // A missing Info title is no failure; clearing the error keeps it from being returned as the
    // cause of a later one.
    kvoClearError();
    if (!name[0]) {
      char base[KVO_PATH_SIZE];
      kvoBaseName(base, path);
      snprintf(name, sizeof name, "%s", base);
    }
  }
  char temporary[KVO_PATH_SIZE];
  if (kvoTmpName(temporary, sizeof temporary)) return kvoErrorCode();
  int rc = palmWriteDatabase(name, path, temporary);
  // The destination is the first argument: the finished database takes the place of the text file.
  if (rc == 0 && kvoRename(path, temporary) != 0) rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
  // The text file is replaced only by a finished database; a failed attempt leaves it as it was.
  if (rc) kvoUnlink(temporary);
  return rc;
}
