// DCT decoder feed over libjpeg-turbo's version-62 interface. Owns IPDCTFeed: the
// decompression record with its error manager and progress monitor, the data source reading
// the base feed (32 KiB at a time, or 1 byte for inline images) and a row buffer of
// width x components bytes. Invariants: the library is called only from the small functions
// below that set the error jump first and keep nothing but plain values in their frames (the
// library's error exit leaves them by longjmp, which no C++ destructor may be skipped by);
// `left` bytes from `next` lie inside the row buffer. Failures: error 32 "JPEG Engine error:
// %s" from the library; data that ends early is completed with an end-of-image marker, as
// the library expects, and sets the truncated flag. One thread per feed.
#include "ipd/ipdctdecode.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

constexpr int kSourceSize = 32 * 1024;

struct IPDCTFeed;

struct DCTError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

struct DCTSource {
  jpeg_source_mgr pub;
  IPDCTFeed* feed;
  JOCTET* buffer;
  int size;
};

struct IPDCTFeed : IPFeed {
  jpeg_decompress_struct cinfo;
  DCTError err;
  jpeg_progress_mgr progress;
  DCTSource* src;
  uint8_t created;  // jpeg_create_decompress done
  uint8_t active;   // decompression started
  uint8_t failed;   // a library error ended this run
  uint8_t* scan;
  size_t scanLength;
  size_t left;
  uint8_t* next;
};

void dctErrorExit(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  KVO_SET_ERROR(KVO_ERR_SYSTEM, ipGStrTranslate("JPEG Engine error: %s"), text);
  longjmp(reinterpret_cast<DCTError*>(cinfo->err)->jump, 1);
}

// Warnings of damaged data are the library's own recoveries: nothing is printed.
void dctOutputMessage(j_common_ptr) {}

void dctProgress(j_common_ptr cinfo) {
  j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > IP_DCT_MAX_SCANS) {
    KVO_SET_ERROR(KVO_ERR_SYSTEM, ipGStrTranslate("JPEG Engine error: %s"), "too many scans");
    longjmp(reinterpret_cast<DCTError*>(cinfo->err)->jump, 1);
  }
}

void srcInit(j_decompress_ptr) {}

boolean srcFill(j_decompress_ptr cinfo) {
  DCTSource* s = reinterpret_cast<DCTSource*>(cinfo->src);
  int got = ipFeedRead(s->feed->base, s->buffer, s->size);
  if (got <= 0) {
    // No more data: warn and end the image, so the rows decoded so far are kept.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s->feed->truncated = 1;
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    got = 2;
  }
  s->pub.next_input_byte = s->buffer;
  s->pub.bytes_in_buffer = static_cast<size_t>(got);
  return TRUE;
}

void srcSkip(j_decompress_ptr cinfo, long count) {
  DCTSource* s = reinterpret_cast<DCTSource*>(cinfo->src);
  if (count <= 0) return;
  size_t n = static_cast<size_t>(count);
  while (n > s->pub.bytes_in_buffer) {
    n -= s->pub.bytes_in_buffer;
    srcFill(cinfo);
  }
  s->pub.next_input_byte += n;
  s->pub.bytes_in_buffer -= n;
}

void srcTerm(j_decompress_ptr) {}

// Destroys the library's record (any state) and frees the buffers of the run.
void dctRelease(IPDCTFeed* f) {
  if (f->created) jpeg_destroy_decompress(&f->cinfo);
  f->created = 0;
  f->active = 0;
  if (f->src) free(f->src->buffer);
  free(f->src);
  f->src = nullptr;
  free(f->scan);
  f->scan = nullptr;
  f->left = 0;
}

// Creates the decompressor, reads the header and starts decompression. 0 or the error.
int dctStart(IPDCTFeed* f) {
  f->cinfo.err = jpeg_std_error(&f->err.pub);
  f->err.pub.error_exit = dctErrorExit;
  f->err.pub.output_message = dctOutputMessage;
  if (setjmp(f->err.jump)) return KVO_ERR_SYSTEM;
  jpeg_create_decompress(&f->cinfo);
  f->created = 1;
  f->cinfo.mem->max_memory_to_use = IP_DCT_MAX_MEMORY;
  f->progress.progress_monitor = dctProgress;
  f->cinfo.progress = &f->progress;
  f->cinfo.src = &f->src->pub;
  jpeg_read_header(&f->cinfo, TRUE);
  jpeg_start_decompress(&f->cinfo);
  return 0;
}

// Decodes the next scanline into the row buffer. 0 or the error.
int dctReadRow(IPDCTFeed* f) {
  if (setjmp(f->err.jump)) return KVO_ERR_SYSTEM;
  JSAMPROW row = f->scan;
  if (jpeg_read_scanlines(&f->cinfo, &row, 1) != 1) return KVO_ERR_READ;
  return 0;
}

// Ends a run whose rows were all read; an error here only records its message.
void dctFinish(IPDCTFeed* f) {
  if (setjmp(f->err.jump)) return;
  jpeg_finish_decompress(&f->cinfo);
}

void dctClose(IPFeed* feed) {
  IPDCTFeed* f = static_cast<IPDCTFeed*>(feed);
  if (f->active && !f->failed && f->cinfo.output_scanline >= f->cinfo.output_height) dctFinish(f);
  dctRelease(f);
}

int dctReset(IPFeed* feed) {
  IPDCTFeed* f = static_cast<IPDCTFeed*>(feed);
  dctClose(f);
  f->failed = 0;
  f->src = static_cast<DCTSource*>(kvoCalloc(sizeof(DCTSource), "jpeg Data feed"));
  if (!f->src) goto fail;
  f->src->size = f->byteAtATime ? 1 : kSourceSize;
  // Room for the two bytes of the end marker even when reading one byte at a time.
  f->src->buffer = static_cast<JOCTET*>(kvoMalloc(f->src->size < 2 ? 2 : f->src->size, "JPEG low level buffer"));
  if (!f->src->buffer) goto fail;
  f->src->feed = f;
  f->src->pub.init_source = srcInit;
  f->src->pub.fill_input_buffer = srcFill;
  f->src->pub.skip_input_data = srcSkip;
  f->src->pub.resync_to_restart = jpeg_resync_to_restart;
  f->src->pub.term_source = srcTerm;
  if (dctStart(f) != 0) goto fail;
  f->scanLength = static_cast<size_t>(f->cinfo.output_width) * static_cast<size_t>(f->cinfo.output_components);
  f->scan = static_cast<uint8_t*>(kvoMalloc(f->scanLength, "DCT ScanBuff"));
  if (!f->scan) goto fail;
  f->left = 0;
  f->active = 1;
  return 0;
fail:
  int code = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  f->failed = 1;
  dctRelease(f);
  f->ended = 1;
  return code;
}

// Makes sure a decoded byte waits; false at the end of the image or after an error.
bool dctFill(IPDCTFeed* f) {
  if (f->left > 0) return true;
  if (!f->active || f->failed || f->cinfo.output_scanline >= f->cinfo.output_height) return false;
  if (dctReadRow(f) != 0) {
    f->failed = 1;
    dctRelease(f);
    return false;
  }
  f->next = f->scan;
  f->left = f->scanLength;
  return f->left > 0;
}

int dctRead(IPFeed* feed, uint8_t* buffer, int n) {
  IPDCTFeed* f = static_cast<IPDCTFeed*>(feed);
  return ipFeedDrain(f, f->next, f->left, buffer, n, [f] { return dctFill(f); });
}

int dctGetc(IPFeed* feed) {
  uint8_t b;
  return dctRead(feed, &b, 1) == 1 ? b : -1;
}

int dctEof(IPFeed* feed) {
  IPDCTFeed* f = static_cast<IPDCTFeed*>(feed);
  return f->left == 0 && (!f->active || f->failed || f->cinfo.output_scanline >= f->cinfo.output_height);
}

int64_t dctTell(IPFeed*) { return 0; }

int dctSeek(IPFeed*, int64_t, int) { return 0; }

void dctFree(IPFeed* feed) {
  dctClose(feed);
  free(feed);
}

IPFeed* dctDuplicate(IPFeed* feed) {
  IPFeed* base = ipFeedDuplicate(feed->base);
  if (!base) return nullptr;
  IPFeed* d = ipDCTFeed(base, feed->length);
  if (!d) ipFeedFreeChain(base);
  return d;
}

}  // namespace

IPFeed* ipDCTFeed(IPFeed* base, int64_t length) {
  IPDCTFeed* f = static_cast<IPDCTFeed*>(kvoCalloc(sizeof(IPDCTFeed), "DCT Feed"));
  if (!f) return nullptr;
  ipFeedInitHeader(f, IP_FEED_DCT, base, length);
  f->free = dctFree;
  f->duplicate = dctDuplicate;
  f->eof = dctEof;
  f->getc = dctGetc;
  f->read = dctRead;
  f->seek = dctSeek;
  f->tell = dctTell;
  f->reset = dctReset;
  f->close = dctClose;
  return f;
}
