// ZIP archive writer. Owns ZipHandle, ZipWriter (the output file, the byte count, the list of
// complete entries) and the deflate state (zlib raw deflate, level 8, 32 KiB window), made on
// the first deflated entry and reset for each following one. Invariants: `written` is the
// offset in the output at which the next record goes and the output is positioned there
// between entries; every entry in the list is complete in the file (header, data and final
// header). Failures are ZIP error codes returned to the caller; errors of the output itself
// (no output, a failed write, a failed reposition) are kept in `error` and refuse every later
// add, while a failed source concerns only its own entry. A writer is used by one thread.
#include "global/kvoZip.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"

struct ZipDeflate {
  z_stream zs;
};

namespace {

constexpr size_t kStoreBlock = 16 * 1024;    // copy block of stored entries
constexpr size_t kDeflateIn = 64 * 1024;     // source block fed to the encoder
constexpr size_t kDeflateOut = 16 * 1024;    // encoder output block
constexpr int kDeflateLevel = 8;             // the level whose flag bit 1 the entries carry
constexpr uint16_t kFlagSizesFollow = 8;     // the first writing of a local header
constexpr uint16_t kFlagMaxCompression = 2;  // set by the encoder at level 8
constexpr uint32_t kMaxEntries = 0xFFFF;     // no ZIP64 end record: the count is 16-bit
constexpr uint64_t kMax32 = 0xFFFFFFFFu;     // no ZIP64 records: sizes and offsets are 32-bit
constexpr size_t kLocalSize = 30;
constexpr size_t kCentralSize = 46;
constexpr size_t kEndSize = 22;

// Archive extensions always stored: compressing them again gains nothing.
constexpr const char* kStoredExtensions[] = {".Z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"};

struct CrcTable {
  uint32_t t[256];
};

constexpr CrcTable makeCrcTable() {
  CrcTable c{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t v = n;
    for (int k = 0; k < 8; k++) v = (v & 1) ? 0xEDB88320u ^ (v >> 1) : v >> 1;
    c.t[n] = v;
  }
  return c;
}

constexpr CrcTable kCrc = makeCrcTable();

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

bool isArchiveName(const char* name) {
  const char* dot = strrchr(name, '.');
  if (!dot) return false;
  for (const char* ext : kStoredExtensions)
    if (kvoStricmp(dot, ext) == 0) return true;
  return false;
}

// Writes to the output; a short write is an error of the output and is kept.
uint32_t writeOut(ZipWriter* w, const void* data, size_t n) {
  if (n && fwrite(data, 1, n, w->out) != n) {
    w->error = ZIP_ERR_WRITE;
    return ZIP_ERR_WRITE;
  }
  return 0;
}

// Reads the next block of the source, updating the CRC-32 and the count read. Returns the
// bytes read; a read error makes *failed true.
size_t readSource(ZipWriter* w, uint8_t* buf, size_t size, bool* failed) {
  size_t n = fread(buf, 1, size, w->source);
  if (n < size && ferror(w->source)) *failed = true;
  w->sourceCrc = zipCRC32(w->sourceCrc, buf, n);
  w->sourceRead += n;
  return n;
}

uint32_t copyStored(ZipWriter* w) {
  uint8_t* buf = static_cast<uint8_t*>(kvoMalloc(kStoreBlock, "ZIP copy buffer"));
  if (!buf) return ZIP_ERR_WRITE;
  uint32_t rc = 0;
  bool failed = false;
  for (;;) {
    size_t n = readSource(w, buf, kStoreBlock, &failed);
    if (failed) {
      rc = ZIP_ERR_WRITE;
      break;
    }
    if (n == 0) break;
    if ((rc = writeOut(w, buf, n))) break;
    w->written += n;
    w->compressedSize += n;
  }
  free(buf);
  return rc;
}

uint32_t deflateEntry(ZipWriter* w, uint16_t* flags) {
  if (!w->deflate) {
    ZipDeflate* d = static_cast<ZipDeflate*>(kvoCalloc(sizeof(ZipDeflate), "ZIP deflate state"));
    if (!d) return ZIP_ERR_WRITE;
    // Raw deflate (negative window bits), 32 KiB window, default memory level.
    if (deflateInit2(&d->zs, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      free(d);
      return ZIP_ERR_WRITE;
    }
    w->deflate = d;
  } else if (deflateReset(&w->deflate->zs) != Z_OK) {
    return ZIP_ERR_WRITE;
  }
  z_stream* zs = &w->deflate->zs;
  uint8_t* in = static_cast<uint8_t*>(kvoMalloc(kDeflateIn + kDeflateOut, "ZIP deflate buffers"));
  if (!in) return ZIP_ERR_WRITE;
  uint8_t* out = in + kDeflateIn;
  uint32_t rc = 0;
  bool failed = false;
  int zr = Z_OK;
  do {
    size_t n = readSource(w, in, kDeflateIn, &failed);
    if (failed) {
      rc = ZIP_ERR_WRITE;
      break;
    }
    int flush = n < kDeflateIn ? Z_FINISH : Z_NO_FLUSH;
    zs->next_in = in;
    zs->avail_in = static_cast<uInt>(n);
    do {
      zs->next_out = out;
      zs->avail_out = static_cast<uInt>(kDeflateOut);
      zr = deflate(zs, flush);
      if (zr == Z_STREAM_ERROR) {
        rc = ZIP_ERR_WRITE;
        break;
      }
      size_t produced = kDeflateOut - zs->avail_out;
      if ((rc = writeOut(w, out, produced))) break;
      w->written += produced;
      w->compressedSize += produced;
    } while (zs->avail_out == 0);
    if (rc) break;
    if (flush == Z_FINISH && zr != Z_STREAM_END) rc = ZIP_ERR_WRITE;
    if (flush == Z_FINISH) break;
  } while (true);
  free(in);
  if (!rc) *flags |= kFlagMaxCompression;
  return rc;
}

// Copies name into the entry (cut at ZIP_MAX_NAME bytes) with every backslash a slash.
void setName(ZipEntry* e, const char* name) {
  size_t n = strnlen(name, ZIP_MAX_NAME);
  memcpy(e->name, name, n);
  e->name[n] = 0;
  for (size_t i = 0; i < n; i++)
    if (e->name[i] == '\\') e->name[i] = '/';
  e->nameLength = static_cast<uint16_t>(n);
}

uint32_t appendEntry(ZipWriter* w, const ZipEntry* e) {
  if (w->entryCount == w->entryCapacity) {
    uint32_t cap = w->entryCapacity ? w->entryCapacity * 2 : 16;
    size_t bytes;
    if (!kvoSizeMul(cap, sizeof(ZipEntry), &bytes)) return ZIP_ERR_WRITE;
    ZipEntry* grown = static_cast<ZipEntry*>(kvoRealloc(w->entries, bytes, "ZIP entry list"));
    if (!grown) return ZIP_ERR_WRITE;
    w->entries = grown;
    w->entryCapacity = cap;
  }
  w->entries[w->entryCount++] = *e;
  return 0;
}

void closeSource(ZipWriter* w) {
  kvoFClose(w->source);
  w->source = nullptr;
}

void freeWriter(ZipWriter* w) {
  if (!w) return;
  if (w->deflate) {
    deflateEnd(&w->deflate->zs);
    free(w->deflate);
  }
  closeSource(w);
  if (w->save) {
    kvoSaveAbandon(w->save);  // nothing left to do once the archive was put in place
    free(w->save);
  } else if (w->ownsOut) {
    kvoFClose(w->out);
  }
  free(w->entries);
  free(w);
}

}  // namespace

uint32_t zipCRC32(uint32_t crc, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t c = crc ^ 0xFFFFFFFFu;
#define ZIP_CRC_STEP c = kCrc.t[(c ^ *p++) & 0xFF] ^ (c >> 8)
  while (n >= 8) {
    ZIP_CRC_STEP; ZIP_CRC_STEP; ZIP_CRC_STEP; ZIP_CRC_STEP;
    ZIP_CRC_STEP; ZIP_CRC_STEP; ZIP_CRC_STEP; ZIP_CRC_STEP;
    n -= 8;
  }
  while (n--) ZIP_CRC_STEP;
#undef ZIP_CRC_STEP
  return c ^ 0xFFFFFFFFu;
}

uint32_t zipDosTime(time_t when) {
  struct tm t;
  if (!gmtime_r(&when, &t) || t.tm_year < 80) return (1u << 5 | 1u) << 16;  // 1 January 1980
  if (t.tm_year > 207) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  uint32_t date = static_cast<uint32_t>((t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday);
  uint32_t tod = static_cast<uint32_t>(t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2);
  return date << 16 | tod;
}

uint32_t zipPutLocal(ZipWriter* w, const ZipEntry* e) {
  uint8_t h[kLocalSize];
  memcpy(h, "PK\3\4", 4);
  put16(h + 4, e->versionNeeded);
  put16(h + 6, e->flags);
  put16(h + 8, e->method);
  put32(h + 10, e->dosTime);  // time then date, both little-endian
  put32(h + 14, e->crc);
  put32(h + 18, e->compressedSize);
  put32(h + 22, e->uncompressedSize);
  put16(h + 26, e->nameLength);
  put16(h + 28, 0);
  if (uint32_t rc = writeOut(w, h, sizeof h)) return rc;
  return writeOut(w, e->name, e->nameLength);
}

uint32_t zipPutCentral(ZipWriter* w, const ZipEntry* e) {
  uint8_t h[kCentralSize];
  memcpy(h, "PK\1\2", 4);
  put16(h + 4, e->versionMadeBy);
  put16(h + 6, e->versionNeeded);
  put16(h + 8, e->flags);
  put16(h + 10, e->method);
  put32(h + 12, e->dosTime);
  put32(h + 16, e->crc);
  put32(h + 20, e->compressedSize);
  put32(h + 24, e->uncompressedSize);
  put16(h + 28, e->nameLength);
  put16(h + 30, 0);  // extra field
  put16(h + 32, 0);  // comment
  put16(h + 34, 0);  // disk number start
  put16(h + 36, e->internalAttributes);
  put32(h + 38, e->externalAttributes);
  put32(h + 42, e->offset);
  if (uint32_t rc = writeOut(w, h, sizeof h)) return rc;
  return writeOut(w, e->name, e->nameLength);
}

uint32_t zipPutEnd(ZipWriter* w, uint32_t entries, uint32_t directorySize, uint32_t directoryOffset) {
  uint8_t h[kEndSize];
  memcpy(h, "PK\5\6", 4);
  put16(h + 4, 0);
  put16(h + 6, 0);
  put16(h + 8, entries);
  put16(h + 10, entries);
  put32(h + 12, directorySize);
  put32(h + 16, directoryOffset);
  put16(h + 20, 0);
  return writeOut(w, h, sizeof h);
}

uint32_t ZipWriter::add(const char* name, const char* sourcePath, int method) {
  if (error) return ZIP_ERR_FAILED;
  if (closed) return ZIP_ERR_CLOSED;
  if (!out) {
    error = ZIP_ERR_NO_OUTPUT;
    return ZIP_ERR_NO_OUTPUT;
  }
  if (!name || !*name || (method != ZIP_STORE && method != ZIP_DEFLATE)) return ZIP_ERR_ARGS;
  // Past these limits the entry could not be described without ZIP64 records.
  if (entryCount >= kMaxEntries || written > kMax32) return ZIP_ERR_WRITE;

  ZipEntry e;
  memset(&e, 0, sizeof e);
  setName(&e, name);
  if (isArchiveName(e.name)) method = ZIP_STORE;

  if (!sourcePath) return ZIP_ERR_ARGS;
  source = kvoFOpen(sourcePath, "rb");
  if (!source) return ZIP_ERR_OPEN;
  struct stat st;
  if (fstat(fileno(source), &st) == 0 && S_ISREG(st.st_mode)) {
    sourceSize = st.st_size;
    sourceAttributes = static_cast<uint32_t>(st.st_mode & 0xFFFF) << 16 | ((st.st_mode & S_IWUSR) ? 0u : 1u);
    sourceDosTime = zipDosTime(st.st_mtime);
  } else {
    sourceSize = -1;
    sourceAttributes = 0x80000000u;
    sourceDosTime = zipDosTime(time(nullptr));
  }
  sourceRead = 0;
  sourceCrc = 0;
  compressedSize = 0;

  uint32_t knownSize = sourceSize >= 0 && static_cast<uint64_t>(sourceSize) <= kMax32 ? static_cast<uint32_t>(sourceSize) : 0;
  e.versionMadeBy = 0x0B17;
  e.versionNeeded = 20;
  e.flags = kFlagSizesFollow;
  e.method = static_cast<uint16_t>(method);
  e.dosTime = sourceDosTime;
  e.crc = 0;
  e.compressedSize = method == ZIP_STORE ? knownSize : 0;
  e.uncompressedSize = knownSize;
  e.internalAttributes = 0;
  e.externalAttributes = sourceAttributes;
  e.offset = static_cast<uint32_t>(written);

  if (zipPutLocal(this, &e)) {
    closeSource(this);
    return ZIP_ERR_WRITE;
  }
  written += kLocalSize + e.nameLength;

  uint32_t rc = method == ZIP_STORE ? copyStored(this) : deflateEntry(this, &e.flags);
  closeSource(this);
  if (rc) return rc;
  if (sourceRead > kMax32 || compressedSize > kMax32) return ZIP_ERR_WRITE;

  e.crc = sourceCrc;
  e.compressedSize = static_cast<uint32_t>(compressedSize);
  e.uncompressedSize = static_cast<uint32_t>(sourceRead);
  e.flags &= static_cast<uint16_t>(~kFlagSizesFollow);
  if (fseeko(out, static_cast<off_t>(e.offset), SEEK_SET) != 0) {
    error = ZIP_ERR_SEEK;
    return ZIP_ERR_SEEK;
  }
  if (zipPutLocal(this, &e)) return ZIP_ERR_WRITE;
  if (fseeko(out, static_cast<off_t>(written), SEEK_SET) != 0) {
    error = ZIP_ERR_SEEK;
    return ZIP_ERR_SEEK;
  }
  return appendEntry(this, &e);
}

uint32_t ZipWriter::close() {
  uint32_t rc = 0;
  if (!closed && out) {
    // After a failed write the file position is unknown: the directory goes where the
    // count of bytes written says it belongs.
    if (error && fseeko(out, static_cast<off_t>(written), SEEK_SET) != 0) rc = ZIP_ERR_WRITE;
    uint64_t start = written;
    for (uint32_t i = 0; i < entryCount && !rc; i++) {
      if (zipPutCentral(this, &entries[i])) rc = ZIP_ERR_WRITE;
      else written += kCentralSize + entries[i].nameLength;
    }
    uint64_t size = written - start;
    if (!rc && (start > kMax32 || size > kMax32)) rc = ZIP_ERR_WRITE;
    if (!rc && zipPutEnd(this, entryCount, static_cast<uint32_t>(size), static_cast<uint32_t>(start))) rc = ZIP_ERR_WRITE;
    if (!rc) written += kEndSize;
    if (fflush(out) != 0 && !rc) rc = ZIP_ERR_WRITE;
  }
  closed = true;
  if (save && out) {
    // The archive replaces its file only once it is complete.
    out = nullptr;
    if (rc) kvoSaveAbandon(save);
    else if (kvoSaveCommit(save) != 0) rc = ZIP_ERR_WRITE;
  } else if (ownsOut && out) {
    if (kvoFClose(out) != 0 && !rc) rc = ZIP_ERR_WRITE;
    out = nullptr;
  }
  return rc;
}

ZipHandle* zipCreate(const char* path) {
  if (!path) return nullptr;
  ZipWriter* w = static_cast<ZipWriter*>(kvoCalloc(sizeof(ZipWriter), "ZipWriter"));
  if (!w) return nullptr;
  w->save = static_cast<KVOSaveTarget*>(kvoMalloc(sizeof(KVOSaveTarget), "ZipWriter"));
  if (!w->save || kvoSaveOpen(w->save, path, 0) != 0) {
    free(w->save);
    w->save = nullptr;
    freeWriter(w);
    return nullptr;
  }
  w->out = w->save->file;
  w->ownsOut = true;
  w->sourceSize = -1;
  ZipHandle* h = static_cast<ZipHandle*>(kvoCalloc(sizeof(ZipHandle), "ZipHandle"));
  if (!h) {
    freeWriter(w);
    return nullptr;
  }
  h->kind = ZIP_HANDLE_WRITE;
  h->writer = w;
  return h;
}

uint32_t zipAdd(ZipHandle* handle, const char* name, const char* sourcePath, int method) {
  if (!handle) return ZIP_ERR_ARGS;
  if (handle->kind != ZIP_HANDLE_WRITE || !handle->writer) return ZIP_ERR_HANDLE;
  return handle->writer->add(name, sourcePath, method);
}

uint32_t zipClose(ZipHandle* handle) {
  if (!handle) return ZIP_ERR_ARGS;
  if (handle->kind != ZIP_HANDLE_WRITE || !handle->writer) return ZIP_ERR_HANDLE;
  uint32_t rc = handle->writer->close();
  freeWriter(handle->writer);
  free(handle);
  return rc;
}
