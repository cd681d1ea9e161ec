// Article threads for output: thread lists of a page, information entries and the thread
// macros.
#include "runway2/kvoThread.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/srep.h"
#include "ipd/ipd.h"
#include "ipd/ipthread.h"
#include "runway2/kvoDoc.h"
#include "runway2/macros.h"
#include "runway2/runway.h"

namespace {

struct InfoName {
  const char* macro;
  const char* key;
};

constexpr InfoName kInfo[] = {{"THREAD", "Title"},
                              {"THREAD_TITLE", "Title"},
                              {"THREAD_SUBJECT", "Subject"},
                              {"THREAD_AUTHOR", "Author"},
                              {"THREAD_KEY", "Keywords"}};

struct ThreadInfoData {
  Runway* runway;
  int32_t row;  // the name last matched
};

int matchInfo(const ichar* name, void* data) {
  auto* d = static_cast<ThreadInfoData*>(data);
  char narrow[100];
  if (istrtoc(narrow, sizeof narrow, name)) return 0;
  for (int32_t i = 0; i < static_cast<int32_t>(sizeof kInfo / sizeof kInfo[0]); i++) {
    if (strcmp(narrow, kInfo[i].macro) == 0) {
      d->row = i;
      return 1;
    }
  }
  return 0;
}

int expandInfo(ichar** cursor, ichar* end, void* data) {
  auto* d = static_cast<ThreadInfoData*>(data);
  const InfoName& row = kInfo[d->row];
  if (macroCheckDocument(d->runway, row.macro)) return KVO_ERR_NOT_IN_SCOPE;
  KVODoc* doc = runwayGetCurrentDoc(d->runway);
  if (doc->currentThread < 0) return 0;
  ichar text[THREAD_INFO_UNITS + 1];
  if (threadInfo(doc, doc->currentThread, text, row.key) <= 0) {
    kvoClearError();
    return 0;
  }
  if (srepWrite(cursor, end, text)) {
    KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s macro", row.key);
    return KVO_ERR_BUFFER_TOO_SMALL;
  }
  return 0;
}

int matchId(const ichar* name, void*) { return istrcmpc(name, "THREAD_ID") == 0; }

int writeId(ichar** cursor, ichar* end, int count, ichar** args, Runway* runway) {
  if (count > 1) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "Too many arguments for THREAD_ID macro");
    return KVO_ERR_TOO_MANY_ARGS;
  }
  if (macroCheckDocument(runway, "THREAD_ID")) return KVO_ERR_NOT_IN_SCOPE;
  KVODoc* doc = runwayGetCurrentDoc(runway);
  if (doc->currentThread < 0) {
    KVO_SET_ERROR(KVO_ERR_NOT_IN_SCOPE, "No Currently Active Thread!");
    return KVO_ERR_NOT_IN_SCOPE;
  }
  int64_t value = static_cast<int64_t>(doc->currentThread) + 1;
  if (count == 1) {
    int64_t sum = static_cast<int64_t>(doc->currentThread) + srepArgInt(args[0]);
    value = sum < 0 || sum >= INT_MAX ? 1 : sum + 1;
  }
  char text[24];
  snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
  return srepWriteC(cursor, end, text);
}

int expandId(ichar** cursor, ichar* end, void* data) {
  return writeId(cursor, end, 0, nullptr, static_cast<Runway*>(data));
}

int expandIdArgs(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  return writeId(cursor, end, count, args, static_cast<Runway*>(data));
}

}  // namespace

int32_t* threadsOfPage(IPDoc* doc, int32_t pageIndex, int32_t* count) {
  *count = 0;
  int32_t threads = ipDocGetThreadCount(doc);
  auto startsHere = [&](int32_t t) {
    IPDict* thread = ipDocGetThread(doc, t);
    IPDict* first = thread ? ipThreadGetFirstBead(thread) : nullptr;
    bool here = first && ipBeadGetPageIndex(doc, first) == pageIndex;
    kvoClearError();
    return here;
  };
  int32_t n = 0;
  for (int32_t t = 0; t < threads; t++) n += startsHere(t);
  if (n == 0) return nullptr;
  auto* list = static_cast<int32_t*>(kvoMalloc(sizeof(int32_t) * static_cast<size_t>(n), "Thread list"));
  if (!list) {
    KVO_SET_ERROR(KVO_ERR_MEMORY, "No room for thread list");
    return nullptr;
  }
  for (int32_t t = 0; t < threads && *count < n; t++)
    if (startsHere(t)) list[(*count)++] = t;
  return list;
}

int32_t threadInfo(KVODoc* doc, int32_t thread, ichar* buffer, const char* key) {
  buffer[0] = 0;
  IPDict* t = doc ? ipDocGetThread(kvoDocGetIPDoc(doc), thread) : nullptr;
  if (!t) {
    kvoClearError();
    return 0;
  }
  int32_t n = ipThreadGetiInfo(t, key, buffer, THREAD_INFO_UNITS + 1);
  if (n < 0) {
    buffer[0] = 0;
    kvoClearError();
    return 0;
  }
  return n;
}

int32_t threadTitle(KVODoc* doc, int32_t thread, ichar* buffer) { return threadInfo(doc, thread, buffer, "Title"); }

void threadMacrosRegister(Runway* runway) {
  auto* d = static_cast<ThreadInfoData*>(kvoCalloc(sizeof(ThreadInfoData), "Thread macro"));
  if (d) {
    d->runway = runway;
    SrepTarget* t = srepCreateTarget(matchInfo, expandInfo, nullptr, d);
    if (!t) free(d);
    macroAddTarget(runway, t);
  }
  macroAddRunwayTarget(runway, matchId, expandId, expandIdArgs);
}
