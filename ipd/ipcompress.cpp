// Deflate of content into a temporary file or into memory, and the stream object made over the
// result: from a file read whole into memory, or from text in memory, written straight into the
// file or kept with the stream. Each thread reuses one deflate state (thread-local, freed with
// the thread).
#include "ipd/ipcompress.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipdoc.h"
#include "ipd/iperror.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfilefeed.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipd/ipstring.h"

namespace {

constexpr size_t kPathSize = 512;
constexpr size_t kChunk = 64 * 1024;  // compressed bytes written to the file at a time

// Each thread keeps one deflate state (reset for every stream instead of set up anew: its
// 256 KiB of tables and window stay mapped) and one output chunk; both go when the thread
// ends.
struct Deflater {
  z_stream z{};
  bool ready = false;
  unsigned char* chunk = nullptr;
  ~Deflater() {
    if (ready) deflateEnd(&z);
    free(chunk);
  }
};

thread_local Deflater tDeflater;

// The thread's deflate state, reset for a new stream; null with 5 "deflate init error".
Deflater* deflaterFor() {
  Deflater& d = tDeflater;
  if (d.ready && deflateReset(&d.z) != Z_OK) {
    deflateEnd(&d.z);
    d.ready = false;
  }
  if (!d.ready) {
    memset(&d.z, 0, sizeof d.z);
    if (deflateInit(&d.z, Z_DEFAULT_COMPRESSION) != Z_OK) {
      IP_ERR(KVO_ERR_OPEN, "deflate init error");
      return nullptr;
    }
    d.ready = true;
  }
  if (!d.chunk && !(d.chunk = static_cast<unsigned char*>(kvoMalloc(kChunk, "deflate output chunk")))) return nullptr;
  return &d;
}

// Deflates size bytes a chunk at a time, each chunk handed to put (bytes, count; false when
// it could not take them). The loop ends: every call either takes input or gives output, and
// one that does neither is an error.
template <typename Put>
int deflateInto(const void* data, size_t size, Put put, int64_t* written) {
  Deflater* d = deflaterFor();
  if (!d) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  z_stream& z = d->z;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  z.avail_in = static_cast<uInt>(size);
  for (;;) {
    z.next_out = d->chunk;
    z.avail_out = static_cast<uInt>(kChunk);
    uInt before = z.avail_in;
    int r = deflate(&z, Z_FINISH);
    size_t made = kChunk - z.avail_out;
    if (made && !put(d->chunk, made)) {
      kvoSetError(__FILE__, __LINE__, KVO_ERR_READ, "%s", "deflate write error");
      return KVO_ERR_READ;
    }
    if (r == Z_STREAM_END) {
      if (written) *written = static_cast<int64_t>(z.total_out);
      return 0;
    }
    if ((r != Z_OK && r != Z_BUF_ERROR) || (made == 0 && z.avail_in == before)) {
      IP_ERR(KVO_ERR_OPEN, "deflate error");
      return KVO_ERR_OPEN;
    }
  }
}

// Deflates size bytes into the file at path (created or truncated) and gives the bytes
// written. 0 or the error.
int deflateToFile(const void* data, size_t size, const char* path, int64_t* written) {
  if (size > 0x7fffffffu) {
    IP_ERR(KVO_ERR_LIMIT, "deflate input too large");
    return KVO_ERR_LIMIT;
  }
  FILE* out = kvoFOpen(path, "wb");
  if (!out) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
  int rc = deflateInto(
      data, size, [out](const unsigned char* bytes, size_t n) { return fwrite(bytes, 1, n, out) == n; }, written);
  if (fclose(out) != 0 && rc == 0) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_READ, "%s", "deflate write error");
    rc = KVO_ERR_READ;
  }
  return rc;
}

}  // namespace

int deflateFileNew2(const char* sourcePath, const char* destinationPath) {
  int64_t size = kvoFileSize(sourcePath);
  if (size <= 0) {
    kvoClearError();
    return 0;
  }
  if (static_cast<uint64_t>(size) > 0x7fffffffu) {
    IP_ERR(KVO_ERR_LIMIT, "deflate input too large");
    return KVO_ERR_LIMIT;
  }
  FILE* in = kvoFOpen(sourcePath, "rb");
  if (!in) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
  uint8_t* input = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(size), "deflateFileNew2 input buffer"));
  if (!input) {
    fclose(in);
    return KVO_ERR_MEMORY;
  }
  size_t got = fread(input, 1, static_cast<size_t>(size), in);
  fclose(in);
  if (got != static_cast<size_t>(size)) {
    free(input);
    kvoSetError(__FILE__, __LINE__, KVO_ERR_READ, "%s", "deflate read error");
    return KVO_ERR_READ;
  }
  int rc = deflateToFile(input, static_cast<size_t>(size), destinationPath, nullptr);
  free(input);
  return rc;
}

namespace {

// Makes or updates the stream whose data is the compressed bytes the feed delivers (size
// bytes): Length, Filter /FlateDecode, no DecodeParms, the decoder on top of the feed; a new
// stream becomes an indirect object. The feed is the stream's from here on, freed with it
// when anything fails.
IPStream* streamOverFeed(IPDoc* doc, IPFeed* feed, int64_t size, IPStream* existing) {
  IPStream* stream = existing;
  IPDict* dict = existing ? existing->dict : nullptr;
  if (!stream) {
    stream = ipStreamCreate(doc, ipDocGetArena(doc));
    dict = ipDictCreate(doc);
    if (!stream || !dict) {
      ipFeedFree(feed);
      return nullptr;
    }
    stream->dict = dict;
  }
  if (!dict) {
    dict = ipDictCreate(doc);
    if (!dict) {
      ipFeedFree(feed);
      return nullptr;
    }
    stream->dict = dict;
  }
  ipStreamFreeFeeds(stream);
  ipStreamSetFeed(stream, feed);
  stream->length = size;
  stream->dataOffset = 0;
  IPObj v;
  int rc = ipDictPut(dict, ipNameFromStr("Length"), ipObjSetInt(static_cast<int32_t>(size), &v));
  if (!rc) rc = ipDictPut(dict, ipNameFromStr("Filter"), ipObjSetName("FlateDecode", &v));
  if (!rc) {
    IPName* parms = ipNameFromStr("DecodeParms");
    if (parms && ipDictFindEntry(dict, parms)) ipDictRemove(dict, parms);
  }
  if (rc) return nullptr;
  // The decoder goes on top of the data, as for a stream read from the document: the engine
  // reads the stream back decoded (a page released and read again before the save), the writer
  // takes the encoded data from the feed below.
  if (ipStreamApplyFilters(stream, ipStreamGetFilter(doc, stream))) {
    ipStreamFreeFeeds(stream);
    return nullptr;
  }
  if (!ipDictGetRef(dict)) {
    uint32_t ref = 0;
    if (!ipDocAddObj(doc, ipObjSetStream(stream, &v), &ref)) return nullptr;
    IPObj* stored = ipDocGetObj(doc, ref);
    if (stored && stored->type == IP_STREAM) stream = stored->u.stream;
  }
  ipDocSetModified(doc);
  return stream;
}

// The stream over the compressed file at path (size bytes), as streamOverFeed makes it; the
// file joins the document's temporary files.
IPStream* streamOverFile(IPDoc* doc, const char* path, int64_t size, IPStream* existing) {
  IPFeed* feed = ipFileFeedCreate(path, 0, size);
  if (!feed) return nullptr;
  IPStream* stream = streamOverFeed(doc, feed, size, existing);
  if (stream) ipDocAddTempFile(doc, path);
  return stream;
}

void freeHeapString(IPSTRING* s) { free(s); }

// Deflates size bytes into memory and makes the stream over them (streamOverFeed): the bytes
// live with the stream's feed and go with it.
IPStream* streamOverMemory(IPDoc* doc, const void* data, size_t size, IPStream* existing) {
  std::string packed;
  int64_t written = 0;
  if (deflateInto(
          data, size,
          [&packed](const unsigned char* bytes, size_t n) {
            packed.append(reinterpret_cast<const char*>(bytes), n);
            return true;
          },
          &written))
    return nullptr;
  IPSTRING* text = ipStringCreate(nullptr, packed.data(), static_cast<uint32_t>(packed.size()));
  if (!text) return nullptr;
  IPFeed* feed = ipStringFeedCreate(text, freeHeapString);
  if (!feed) {
    free(text);
    return nullptr;
  }
  return streamOverFeed(doc, feed, written, existing);
}

}  // namespace

IPStream* ipCompressData(IPDoc* doc, const void* data, size_t size, char* path, IPStream* existing,
                         const char* caller) {
  if (path) path[0] = 0;
  if (!doc || (!data && size)) return nullptr;
  if (size > 0x7fffffffu) {
    IP_ERR(KVO_ERR_LIMIT, "deflate input too large");
    return nullptr;
  }
  if (!path) return streamOverMemory(doc, data, size, existing);
  if (kvoTmpName(path, kPathSize)) {
    IP_ERRF(KVO_ERR_CREATE, "unable to create temporary file [%s:%s]", caller ? caller : "", "ipCompressData");
    return nullptr;
  }
  int64_t written = 0;
  if (deflateToFile(data, size, path, &written)) {
    kvoUnlink(path);
    path[0] = 0;
    return nullptr;
  }
  return streamOverFile(doc, path, written, existing);
}

IPStream* _compressFile(IPDoc* doc, char* path, IPStream* existing, const char* caller) {
  if (!doc || !path) return nullptr;
  char tmp[kPathSize];
  if (kvoTmpName(tmp, sizeof tmp)) {
    IP_ERRF(KVO_ERR_CREATE, "unable to create temporary file [%s:%s]", caller ? caller : "", "_compressFile");
    return nullptr;
  }
  if (deflateFileNew2(path, tmp)) {
    kvoUnlink(tmp);
    return nullptr;
  }
  int64_t size = kvoFileSize(tmp);
  if (size <= 0) {
    // Nothing to hold: the empty content file and the unused name go.
    kvoUnlink(tmp);
    kvoUnlink(path);
    return nullptr;
  }
  // The compressed file takes the source's place only now that it is complete: the source
  // goes first, then the name is taken by a plain rename (renaming onto an existing file makes
  // the file system write the data out at once). When the source cannot be deleted or the
  // name cannot be taken, the compressed file keeps its own name, which the caller gets, and
  // the source goes with the document's other temporary files.
  if (kvoUnlink(path) < 0 || kvoRename(path, tmp) != 0) {
    kvoClearError();
    ipDocAddTempFile(doc, path);
    snprintf(path, kPathSize, "%s", tmp);
  }
  return streamOverFile(doc, path, size, existing);
}
