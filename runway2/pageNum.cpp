// Page macros: PAGEOID, PAGENUM, PAGECOUNT and PAGELABEL, over the Runway's current document
// and page. None maps its output.
#include <cstdio>
#include <cstdlib>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/srep.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ippagelabel.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/macros.h"
#include "runway2/runway.h"

namespace {

Runway* runwayOf(void* data) { return static_cast<Runway*>(data); }
bool isName(const ichar* name, const char* want) { return istrcmpc(name, want) == 0; }

int matchPageCount(const ichar* name, void*) { return isName(name, "PAGECOUNT"); }
int matchPageNum(const ichar* name, void*) { return isName(name, "PAGENUM"); }
int matchPageOid(const ichar* name, void*) { return isName(name, "PAGEOID"); }
int matchPageLabel(const ichar* name, void*) { return isName(name, "PAGELABEL"); }

int pageCount(ichar** cursor, ichar* end, void* data) {
  Runway* r = runwayOf(data);
  int rc = macroCheckDocument(r, "PAGECOUNT");
  if (rc) return rc;
  char text[16];
  snprintf(text, sizeof text, "%d", kvoDocGetNumPages(runwayGetCurrentDoc(r)));
  return srepWriteC(cursor, end, text);
}

// The stored page index counts from 0, so 1 is added before the offset. In a 12-page document at
// index 4, offset 2 and width 4 give 4 + 1 + 2 = 7, written "0007"; an offset of 100 is held at
// 12.
int pageNumber(ichar** cursor, ichar* end, int32_t offset, int32_t width, Runway* r) {
  int rc = macroCheckPage(r, "PAGENUM");
  if (rc) return rc;
  KVODoc* doc = runwayGetCurrentDoc(r);
  // The sum is formed in 64 bits, so a huge offset cannot overflow before the clamps bring it into
  // range.
  int64_t n = static_cast<int64_t>(kvoDocGetCurrentPage(doc)) + 1 + offset;
  if (n > kvoDocGetNumPages(doc)) n = kvoDocGetNumPages(doc);
  // This bound comes last and so wins over the page count: the result is at least 1 even for a
  // count of 0.
  if (n < 1) n = 1;
  if (width < 0) width = 0;
  // The cap keeps the padded number inside text; width 0 gives a plain unpadded number.
  if (width > 20) width = 20;
  char format[16], text[32];
  snprintf(format, sizeof format, "%%0%dd", width);
  snprintf(text, sizeof text, format, static_cast<int>(n));
  return srepWriteC(cursor, end, text);
}

int pageNum(ichar** cursor, ichar* end, void* data) { return pageNumber(cursor, end, 0, 4, runwayOf(data)); }

int pageNumArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  if (count > 2) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for PAGENUM macro");
    return KVO_ERR_TOO_MANY_ARGS;
  }
  // Left-out arguments fall back to offset 0 and width 4, the values pageNum uses, so both forms
  // print the same number.
  int32_t offset = count >= 1 ? srepArgInt(args[0]) : 0;
  int32_t width = count == 2 ? srepArgInt(args[1]) : 4;
  return pageNumber(cursor, end, offset, width, runwayOf(data));
}

int pageOid(ichar** cursor, ichar* end, void* data) {
  Runway* r = runwayOf(data);
  int rc = macroCheckPage(r, "PAGEOID");
  if (rc) return rc;
  KVODoc* doc = runwayGetCurrentDoc(r);
  IPPage* page = ipDocGetPage(kvoDocGetIPDoc(doc), kvoDocGetCurrentPage(doc));
  // The error already recorded is preferred; the general code stands in when none was set, so a
  // failed load cannot return 0.
  if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
  char id[IP_KSOID_SIZE + 1] = "";
  ipPageGetKSOID(page, id);
  // The page can be released before writing because the identifier now sits in the local array.
  ipPageRelease(page);
  return srepWriteC(cursor, end, id);
}

int pageLabel(ichar** cursor, ichar* end, void* data) {
  Runway* r = runwayOf(data);
  int rc = macroCheckPage(r, "PAGELABEL");
  if (rc) return rc;
  KVODoc* doc = runwayGetCurrentDoc(r);
  int32_t index = kvoDocGetCurrentPage(doc);
  KVOPage* page = kvoDocGetPage(doc, index);
  if (!page) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_NO_SUCH_OBJECT;
  // rc is still 0 here, so a page without a label dictionary writes nothing and succeeds.
  int32_t first = 0;
  IPDict* label = ipDocGetPageLabelDict(kvoDocGetIPDoc(doc), index, &first);
  if (label) {
    char16_t* text = ipPageLabelGetStr(label, first, index);
    // The result is kept in rc, not returned at once, so that the text, the page and the current
    // index are dealt with on failure too.
    rc = text ? srepWrite(cursor, end, text) : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY);
    free(text);
  }
  kvoPageFree(page);
  kvoDocSetCurrentPage(doc, index);  // giving the page back leaves the document without one
  return rc;
}

}  // namespace

// PAGENUM alone gets a second handler, the one that takes arguments.
void pageMacrosRegister(Runway* runway) {
  macroAddRunwayTarget(runway, matchPageOid, pageOid, nullptr);
  macroAddRunwayTarget(runway, matchPageNum, pageNum, pageNumArgs);
  macroAddRunwayTarget(runway, matchPageCount, pageCount, nullptr);
  macroAddRunwayTarget(runway, matchPageLabel, pageLabel, nullptr);
}
