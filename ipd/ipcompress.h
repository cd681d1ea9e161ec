// Content compression: a written content file becomes the Flate-compressed data of a stream
// object of the document. The compressed file stays on disk as the stream's data until the
// document is freed (it joins the document's temporary files).
#pragma once
#include <cstddef>

struct IPDoc;
struct IPStream;

// Deflates the source file into the destination file in memory. An empty source writes
// nothing and gives 0. 0, 11 "deflate read error", 5 "deflate init error", 5 "deflate error",
// 11 "deflate write error", or the open's error.
int deflateFileNew2(const char* sourcePath, const char* destinationPath);
// Compresses the file at path (a buffer of at least 512 bytes) and makes or updates the
// stream (the existing one's dictionary is reused) whose data is the compressed file, with
// Length and Filter /FlateDecode; a new stream becomes an indirect object of the document.
// The source is replaced only once the compressed file is complete; the rename is tried a
// bounded number of times. The stream, or null with the error recorded (an empty file gives
// null and its file is removed).
IPStream* _compressFile(IPDoc* doc, char* path, IPStream* existing, const char* caller);
// Deflates size bytes held in memory straight into a new temporary file, whose name goes to
// path (a buffer of at least 512 bytes; empty on failure), and makes or updates the stream over
// it as _compressFile does. A null path keeps the deflated bytes in memory with the stream (no
// file: for the many small streams of a run over pages). The thread's deflate state is reused.
// The stream, or null with the error recorded (the file is removed).
IPStream* ipCompressData(IPDoc* doc, const void* data, size_t size, char* path, IPStream* existing,
                         const char* caller);
