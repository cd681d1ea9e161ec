// One-shot deflate of a file held in memory, and the stream object made over the result.
#include "ipd/ipcompress.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

namespace {

constexpr int kDeflateAttempts = 4;
constexpr size_t kPathSize = 512;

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
  uLong bound = compressBound(static_cast<uLong>(size));
  uint8_t* output = static_cast<uint8_t*>(kvoMalloc(bound, "deflateFileNew2 input buffer"));
  if (!output) {
    free(input);
    return KVO_ERR_MEMORY;
  }
  int rc = 0;
  uLong produced = 0;
  // One finishing call with the full bound always reaches the stream end; a few repeats
  // cover a zlib that asks for more, an endless loop none.
  for (int attempt = 0;; attempt++) {
    z_stream z;
    memset(&z, 0, sizeof z);
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) {
      IP_ERR(KVO_ERR_OPEN, "deflate init error");
      rc = KVO_ERR_OPEN;
      break;
    }
    z.next_in = input;
    z.avail_in = static_cast<uInt>(size);
    z.next_out = output;
    z.avail_out = static_cast<uInt>(bound);
    int r = deflate(&z, Z_FINISH);
    produced = z.total_out;
    int end = deflateEnd(&z);
    if (r == Z_STREAM_END) {
      if (end != Z_OK) {
        kvoSetError(__FILE__, __LINE__, KVO_ERR_READ, "%s", "deflate end error");
        rc = KVO_ERR_READ;
      }
      break;
    }
    if ((r == Z_OK || r == Z_BUF_ERROR) && attempt + 1 < kDeflateAttempts) continue;
    IP_ERR(KVO_ERR_OPEN, "deflate error");
    rc = KVO_ERR_OPEN;
    break;
  }
  free(input);
  if (rc == 0) {
    FILE* out = kvoFOpen(destinationPath, "wb");
    if (!out) {
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
    } else {
      size_t put = fwrite(output, 1, produced, out);
      if (fclose(out) != 0 || put != produced) {
        kvoSetError(__FILE__, __LINE__, KVO_ERR_READ, "%s", "deflate write error");
        rc = KVO_ERR_READ;
      }
    }
  }
  free(output);
  return rc;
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
  IPStream* stream = existing;
  IPDict* dict = existing ? existing->dict : nullptr;
  if (!stream) {
    stream = ipStreamCreate(doc, ipDocGetArena(doc));
    dict = ipDictCreate(doc);
    if (!stream || !dict) return nullptr;
    stream->dict = dict;
  }
  if (!dict) {
    dict = ipDictCreate(doc);
    if (!dict) return nullptr;
    stream->dict = dict;
  }
  IPFeed* feed = ipFileFeedCreate(path, 0, size);
  if (!feed) return nullptr;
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
  // The decoder goes on top of the file, as for a stream read from the document: the engine
  // reads the stream back decoded (a page released and read again before the save), the writer
  // takes the encoded data from the file below.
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
  ipDocAddTempFile(doc, path);
  ipDocSetModified(doc);
  return stream;
}
