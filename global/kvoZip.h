// ZIP archive writer: builds an archive on disk from files, each added under a name inside the
// archive, stored or compressed with raw deflate, and writes the central directory when the
// archive is closed. Entries are written one after the other (local header, data, local header
// rewritten with the final CRC-32 and sizes); only the central directory waits in memory. The
// archive never holds encryption, data descriptors, extra fields or ZIP64 records. Failures
// are returned as the ZIP error codes below and are not recorded in the thread's error slot
// (the caller reports them); only an exhausted allocator records error 4. A writer belongs to
// one thread; writers share nothing.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>

// Error codes of the writer (0 is success).
enum ZipError : uint32_t {
  ZIP_OK = 0,
  ZIP_ERR_OPEN = 0x200,           // a file could not be opened or created
  ZIP_ERR_WRITE = 0x400,          // writing the archive failed, or the entry's data could not be produced
  ZIP_ERR_ARGS = 0x10000,         // no handle, an empty name, no source path or an unknown method
  ZIP_ERR_FAILED = 0x40000,       // the writer failed earlier; nothing more is added
  ZIP_ERR_CLOSED = 0x50000,       // the archive is already closed
  ZIP_ERR_HANDLE = 0x80000,       // the handle is not one for writing an archive
  ZIP_ERR_NO_OUTPUT = 0x1000000,  // the writer has no output file, or is already open
  ZIP_ERR_SEEK = 0x2000000,       // the output could not be positioned back to rewrite a header
};

// Compression methods.
constexpr int ZIP_STORE = 0;
constexpr int ZIP_DEFLATE = 8;

// Longest name inside the archive, in bytes; longer names are cut.
constexpr int ZIP_MAX_NAME = 1023;

// The fields of one entry's local header and central directory record.
struct ZipEntry {
  uint16_t versionMadeBy;  // 0x0B17
  uint16_t versionNeeded;  // 20
  uint16_t flags;          // general-purpose flags, central and local alike
  uint16_t method;
  uint32_t dosTime;        // date in the upper half, time in the lower
  uint32_t crc;
  uint32_t compressedSize;
  uint32_t uncompressedSize;
  uint16_t nameLength;
  uint16_t internalAttributes;
  uint32_t externalAttributes;
  uint32_t offset;  // of the local header
  char name[ZIP_MAX_NAME + 1];
};

struct ZipDeflate;
struct KVOSaveTarget;

// One archive being written.
struct ZipWriter {
  FILE* out;
  bool ownsOut;
  KVOSaveTarget* save;  // an archive made by zipCreate: put in place over its path on close
  uint64_t written;  // bytes written so far; the archive starts at the start of the file
  uint32_t error;    // error of the output itself (0 while none); once set every add fails
  bool closed;
  ZipEntry* entries;
  uint32_t entryCount;
  uint32_t entryCapacity;
  // source of the entry being added
  FILE* source;
  int64_t sourceSize;  // -1 when unknown
  uint64_t sourceRead;
  uint32_t sourceCrc;
  uint32_t sourceAttributes;
  uint32_t sourceDosTime;
  uint64_t compressedSize;  // of the entry being added
  ZipDeflate* deflate;      // made on first use, kept for the following entries

  // Adds the file at sourcePath (UTF-8) under name with method 0 or 8; 0 or a ZipError.
  uint32_t add(const char* name, const char* sourcePath, int method);
  // Writes the central directory and the end record and closes an owned output; 0 or 0x400.
  uint32_t close();
};

// Handle kinds.
constexpr int32_t ZIP_HANDLE_WRITE = 1;

// What zipCreate hands out: the kind of handle and the writer it holds.
struct ZipHandle {
  int32_t kind;
  ZipWriter* writer;
};

// Creates the archive file at path (UTF-8) and a writer for it. Null when the file cannot be
// created (or memory runs out). The caller ends it with zipClose.
ZipHandle* zipCreate(const char* path);
// Adds the file at sourcePath under name (backslashes become slashes) with method ZIP_STORE or
// ZIP_DEFLATE; names ending in an archive extension (.zip, .gz, ...) are always stored.
// 0, or 0x10000 for a null handle or bad arguments, 0x80000 for a handle of another kind, or
// an error of the writer (0x200, 0x400, 0x40000, 0x50000, 0x1000000, 0x2000000).
uint32_t zipAdd(ZipHandle* handle, const char* name, const char* sourcePath, int method);
// Writes the central directory, closes the file and frees the writer and the handle (also
// when the directory cannot be written). 0, 0x400, 0x10000 (null) or 0x80000 (other kind;
// that handle is left alone).
uint32_t zipClose(ZipHandle* handle);

// The record writers, each 0 or 0x400; they add nothing to the byte count.
uint32_t zipPutLocal(ZipWriter* writer, const ZipEntry* entry);
uint32_t zipPutCentral(ZipWriter* writer, const ZipEntry* entry);
uint32_t zipPutEnd(ZipWriter* writer, uint32_t entries, uint32_t directorySize, uint32_t directoryOffset);

// The MS-DOS time stamp of a time (taken in UTC): date << 16 | time. Times before 1980 give
// 1 January 1980 00:00:00, times after 2107 the last second of 2107.
uint32_t zipDosTime(time_t when);
// CRC-32 of the ZIP format, continued from crc (0 to start) over n bytes.
uint32_t zipCRC32(uint32_t crc, const void* data, size_t n);
