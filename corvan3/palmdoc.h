// PalmDOC writer: turns a finished plain text file into an uncompressed Palm database of
// type "TEXt" and creator "REAd", in place. Numbers are big-endian; the text goes into records
// of 4,096 bytes after control bytes are filtered out.
#pragma once
#include <cstddef>
#include <cstdint>

struct KVODoc;

// Largest number of records a database can hold (a 16-bit count, record 0 included).
constexpr int64_t PALM_MAX_RECORDS = 65535;

// Converts the text file at path into a database named title (null: the document's Info
// title, else the file's name without folder and extension). The database is written to a
// temporary file and renamed over path, so the text stays whole when anything fails. 0 or the
// error code.
int corvanMakePalmDoc(KVODoc* doc, const char* path, const char* title);

// Writes the database of the text file source into target. 0; 5 "%s" with the path of a file
// that cannot be opened; 28 when the text needs more than PALM_MAX_RECORDS records; 22 or 11
// on a write or read failure; 4.
int palmWriteDatabase(const char* title, const char* source, const char* target);

// Filters one block of at most 4,096 bytes: bytes 0 to 8 are dropped, a form feed becomes a
// line feed, CR LF inside the block becomes LF and any other CR becomes LF. *block is
// replaced by a new buffer (the old one is freed) and *length set to the bytes kept. 0 or 4.
int remove_binary(char** block, int32_t* length);
