// Document information macros over the Info dictionary. The Info dictionary is only read: a
// document without one answers every macro with nothing.
#include "runway2/docinfo.h"

#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/srep.h"
#include "global/utils.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipstring.h"
#include "ipd/ipxref.h"
#include "runway2/kvoDoc.h"
#include "runway2/macros.h"
#include "runway2/runway.h"

namespace {

// Expands document information macros into text through two targets on the macro engine. The first
// matches a fixed table of names and remembers the matched row in DocInfoData, so an expansion
// relies on the match that came just before it; the second answers KEY with the entry named by its
// argument. Both find the current document at expansion time and read its Info dictionary through
// existingInfo. Dates are fetched raw and reformatted, while text entries are written as converted
// strings. Absent entries expand to nothing, with the error state cleared so that they do not
// count as failures.
struct InfoRow {
  const char* macro;
  const char* key;
  bool date;
};

constexpr InfoRow kRows[] = {{"AUTHOR", "Author", false},   {"CREATED", "CreationDate", true},
                             {"CREATOR", "Creator", false}, {"PRODUCER", "Producer", false},
                             {"TITLE", "Title", false},     {"SUBJECT", "Subject", false},
                             {"KEYWORDS", "Keywords", false}, {"MODIFIED", "ModDate", true}};

// The document information target's data.
struct DocInfoData {
  int32_t row;  // the row last matched, -1 when none
  Runway* runway;
};

// The Info dictionary as stored; null without one (nothing is made).
IPDict* existingInfo(IPDoc* doc) {
  if (!doc || !ipXRefGetInfoRef(doc)) return nullptr;
  return ipDocGetInfoDict(doc);
}

// Leaves the index of the matching row in the shared data for writeInfo; a miss resets it to -1 so
// that no row from an earlier match stays behind.
int matchInfo(const ichar* name, void* data) {
  DocInfoData* d = static_cast<DocInfoData*>(data);
  for (int32_t i = 0; i < static_cast<int32_t>(sizeof kRows / sizeof kRows[0]); i++) {
    if (istrcmpc(name, kRows[i].macro) == 0) {
      d->row = i;
      return 1;
    }
  }
  d->row = -1;
  return 0;
}

// Shared by the bare and the argument form of the macros; the bare form passes a count of 0, which
// selects the default date format.
int writeInfo(ichar** cursor, ichar* end, int count, ichar** args, DocInfoData* d) {
  if (d->row < 0) return KVO_ERR_UNKNOWN_MACRO;
  const InfoRow& row = kRows[d->row];
  if (macroCheckDocument(d->runway, row.macro)) return KVO_ERR_NOT_IN_SCOPE;
  IPDoc* doc = kvoDocGetIPDoc(runwayGetCurrentDoc(d->runway));
  if (row.date) {
    char raw[100];
    // Covers a missing dictionary (0), a missing or non-string entry (-1) and an empty string (0):
    // each expands to nothing.
    if (docInfoGetRaw(doc, row.key, raw, sizeof raw) <= 0) {
      kvoClearError();
      return 0;
    }
    char format[101] = "%c";
    if (count >= 1 && args[0]) {
      // A nonzero result from the plain conversion makes the UTF-8 conversion fill the format
      // instead.
      if (istrtoc(format, sizeof format, args[0])) istrtoUTF8(format, sizeof format, args[0]);
    }
    char formatted[100];
    // A date that cannot be read stays as stored.
    if (pdDate2Str(formatted, sizeof formatted, format, raw) == 0) {
      // The formatted date replaces the raw one, so the single write below serves both outcomes;
      // strncpy may leave no terminator, hence the explicit one.
      strncpy(raw, formatted, sizeof raw - 1);
      raw[sizeof raw - 1] = 0;
    }
    kvoClearError();
    return srepWriteC(cursor, end, raw);
  }
  if (!existingInfo(doc)) {
    kvoClearError();
    return 0;
  }
  ichar* text = ipDocGetInfoStr(doc, row.key);
  if (!text) {
    kvoClearError();
    return 0;
  }
  int rc = srepWrite(cursor, end, text);
  // The text returned by ipDocGetInfoStr is released here, after it has been written.
  free(text);
  if (rc) KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "Get Info buffer to small");
  return rc;
}

int expandInfo(ichar** cursor, ichar* end, void* data) {
  return writeInfo(cursor, end, 0, nullptr, static_cast<DocInfoData*>(data));
}

int expandInfoArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  return writeInfo(cursor, end, count, args, static_cast<DocInfoData*>(data));
}

int matchKey(const ichar* name, void*) { return istrcmpc(name, "KEY") == 0; }

int expandKey(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  Runway* runway = static_cast<Runway*>(data);
  KVODoc* kdoc = runwayGetCurrentDoc(runway);
  if (!kdoc) {
    KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "KEY macro out of Scope, no Active document");
    return KVO_ERR_NOT_IN_SCOPE;
  }
  IPDict* info = existingInfo(kvoDocGetIPDoc(kdoc));
  if (!info) {
    kvoClearError();
    return 0;
  }
  // Checked only after the dictionary, so KEY without a name gives an error in a document with an
  // Info dictionary but expands to nothing in one without.
  if (count != 1 || !args[0]) {
    KVO_SET_ERROR(KVO_ERR_MISSING_ARGS, "Missing key name for KEY macro");
    return KVO_ERR_MISSING_ARGS;
  }
  char name[101];
  istrtoUTF8(name, sizeof name, args[0]);
  IPObj* v = ipdm::probeType(info, name, IP_STRING);
  kvoClearError();
  if (!v || !v->u.string) return 0;
  const IPSTRING* s = v->u.string;
  // One unit must stay free beyond the string: with 10 units left, 9 bytes fit and 10 are refused.
  // Nothing is written on refusal.
  if (static_cast<size_t>(end - *cursor) <= s->length) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "KEY buffer too small");
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  // Bytes are widened one by one, without decoding, and the cursor ends just past the last one; no
  // terminator is added.
  for (uint32_t i = 0; i < s->length; i++) *(*cursor)++ = static_cast<ichar>(s->bytes[i]);
  return 0;
}

int expandKeyBare(ichar** cursor, ichar* end, void* data) { return expandKey(cursor, end, 0, nullptr, data); }

}  // namespace

int32_t docInfoGetRaw(IPDoc* doc, const char* key, char* buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  buffer[0] = 0;
  IPDict* info = existingInfo(doc);
  if (!info) {
    kvoClearError();
    return 0;
  }
  IPObj* v = key ? ipdm::probeType(info, key, IP_STRING) : nullptr;
  if (!v || !v->u.string) {
    kvoClearError();
    return -1;
  }
  const IPSTRING* s = v->u.string;
  // Cuts to leave room for the terminator: with size 100, a 150-byte string gives 99 bytes and a
  // result of 99, so callers get the copied length, not the stored one.
  size_t n = s->length < size - 1 ? s->length : size - 1;
  memcpy(buffer, s->bytes, n);
  buffer[n] = 0;
  return static_cast<int32_t>(n);
}

void docInfoRegister(Runway* runway) {
  DocInfoData* d = static_cast<DocInfoData*>(kvoCalloc(sizeof(DocInfoData), "Doc info"));
  if (d) {
    d->row = -1;
    d->runway = runway;
    SrepTarget* t = srepCreateTarget(matchInfo, expandInfo, expandInfoArgs, d);
    if (!t) free(d);
    macroAddTarget(runway, t);
  }
  SrepTarget* k = srepCreateTarget(matchKey, expandKeyBare, expandKey, runway);
  // This target's data is the Runway itself, not a block made for the target, so the target must
  // not own it.
  if (k) k->ownsData = 0;
  macroAddTarget(runway, k);
}
