// Update check and first-run notice (see UpdateCheck.h). The reply of the update server is
// outside input: only a short single line of printable text is kept from it, and the threads
// never touch a window; the user-interface thread takes the notice at idle time.
#include "windows/source/tavi/UpdateCheck.h"

#include <cstdio>

#include "global/diag.h"
#include "global/global.h"
#include "global/kvoError.h"
#include "windows/source/CWebAccess/CWebAccess.h"
#include "windows/source/utils/profile.h"

namespace {

// Builds the two requests from the version facts, sends each on a worker thread of its own and
// keeps the answer of the update check until it is fetched. The Start methods launch a thread only
// when the job has an address; the thread runs updateCheckRun or firstRunNoticeRun, which share
// the set-up in configure. A notice passes to the caller of TakeNotice through notice_ under
// mutex_. Stop raises stop_, which both conversations are given as their stop flag, and then joins
// the threads.
constexpr size_t kNoticeLimit = 63;  // the crash reporter keeps a pending version of this size

// "None" and "disable" count as not set. The empty result is what later keeps a thread from
// starting.
std::string address(const char* setting) {
  std::string a = readProductRegValue(setting, "");
  if (a == "None" || a == "disable") return std::string();
  return a;
}

// The limits and trust of a job's conversation.
void configure(CWebAccess* web, const WebJob& job, const std::atomic<bool>* stop) {
  web->SetCAFile(job.caFile);
  web->SetTimeout(job.timeoutSeconds);
  web->SetReplyLimit(job.replyLimit);
  web->SetStopFlag(stop);
}

// A worker's use of the utility library: attached to the application's record for its run.
struct WorkerScope {
  explicit WorkerScope(KVOGlobal* global) : attached(global != nullptr) {
    if (attached) kvoGlobalAttach(global);
  }
  // The error state is cleared while the thread is still attached, then the thread detaches. With
  // a null record neither is done.
  ~WorkerScope() {
    if (!attached) return;
    kvoClearError();
    kvoGlobalThreadDetach();
  }
  bool attached;
};

}  // namespace

std::string updateCheckForm(const UpdateFacts& f) {
  char numbers[160];
  // The fixed text has 20 characters and three ints need at most 11 each, so 53 characters fit
  // easily.
  snprintf(numbers, sizeof numbers, "major=%d&minor=%d&build=%d", f.major, f.minor, f.build);
  return std::string(numbers) + "&product=" + webAccessEscape(f.product) +
         "&plang=" + std::to_string(f.primaryLanguage) + "&slang=" + std::to_string(f.subLanguage) +
         "&type=" + webAccessEscape(f.type) + "&featureLevel=" + std::to_string(f.featureLevel) +
         "&buildTxt=" + webAccessEscape(f.buildText) + "&lang=" + webAccessEscape(f.language) +
         "&platform=" + webAccessEscape(f.platform);
}

std::string firstRunQuery(const UpdateFacts& f) {
  char version[64];
  snprintf(version, sizeof version, "%d.%d.%d", f.major, f.minor, f.build);
  return "version=" + webAccessEscape(version) + "&build=" + webAccessEscape(f.buildText) +
         "&product=" + webAccessEscape(f.product) + "&plang=" + std::to_string(f.primaryLanguage) +
         "&slang=" + std::to_string(f.subLanguage) + "&type=" + webAccessEscape(f.type) +
         "&platform=" + webAccessEscape(f.platform) + "&mac=" + webAccessEscape(f.machineId);
}

std::string updateCheckAddress(void) { return address("UpdateAddress"); }
std::string firstRunAddress(void) { return address("InstallNoticeAddress"); }

int updateCheckRun(const WebJob& job, const std::string& form, const std::atomic<bool>* stop, std::string* notice) {
  // Cleared first, so that the returns for no address, a failed request or an "OK" reply all leave
  // it empty.
  notice->clear();
  if (job.address.empty()) return 0;
  CWebAccess web;
  configure(&web, job, stop);
  std::string reply;
  int rc = web.PostForm(job.address.c_str(), form.c_str(), &reply);
  if (rc != WEB_OK) {
    kvoDiagPrintf(__FILE__, __LINE__, __func__, "update check: %s", webAccessErrorText(rc));
    return rc;
  }
  std::string line = reply.substr(0, reply.find_first_of("\r"));
  size_t first = line.find_first_not_of(" \t"), last = line.find_last_not_of(" \t");
  // For two spaces, "7.2" and a tab, first is 2 and last is 4, so three characters are kept. A
  // blank line gives an empty string, since there is no first position to cut from.
  line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
  if (line == "OK") return rc;
  for (char c : line) {
    if (notice->size() >= kNoticeLimit) break;
    // Without the cast, a byte such as 0xC3 is negative where char is signed and would be dropped
    // as a control character, taking UTF-8 letters with it.
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) *notice += c;
  }
  // A cut that split a UTF-8 sequence drops its start bytes.
  while (!notice->empty() && (static_cast<unsigned char>(notice->back()) & 0xC0) == 0x80) notice->pop_back();
  if (!notice->empty() && (static_cast<unsigned char>(notice->back()) & 0xC0) == 0xC0) notice->pop_back();
  return rc;
}

int firstRunNoticeRun(const WebJob& job, const std::string& query, const std::atomic<bool>* stop) {
  if (job.address.empty()) return 0;
  CWebAccess web;
  configure(&web, job, stop);
  std::string base = job.address;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string reply;
  return web.Get((base + "/php/tarvoInstalled.php?" + query).c_str(), &reply);
}

void TaviBackgroundChecks::StartUpdateCheck(KVOGlobal* global, const WebJob& job, const std::string& form) {
  if (job.address.empty()) return;
  // job and form are copied into the thread, so the caller's may go away. this and stop_ are used
  // in place, so the object must outlive the thread; its destructor sees to that through Stop.
  threads_.emplace_back([this, global, job, form] {
    WorkerScope scope(global);
    kvoDiagPrintf(__FILE__, __LINE__, "TCheckForUpdate", "IN");
    std::string notice;
    updateCheckRun(job, form, &stop_, &notice);
    if (!notice.empty()) {
      // The lock is taken only after the conversation, so TakeNotice does not wait for the
      // network.
      std::lock_guard<std::mutex> lock(mutex_);
      notice_ = notice;
    }
    kvoDiagPrintf(__FILE__, __LINE__, "TCheckForUpdate", "OUT");
  });
}

void TaviBackgroundChecks::StartFirstRunNotice(KVOGlobal* global, const WebJob& job, const std::string& query) {
  if (job.address.empty()) return;
  threads_.emplace_back([this, global, job, query] {
    WorkerScope scope(global);
    firstRunNoticeRun(job, query, &stop_);
  });
}

std::string TaviBackgroundChecks::TakeNotice() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string n;
  n.swap(notice_);
  return n;
}

void TaviBackgroundChecks::Stop() {
  // Nothing sets the flag back, so a check started after Stop would run with it already raised.
  stop_ = true;
  Wait();
}

// Joins without raising stop_, so a conversation may run to its own end. mutex_ guards only
// notice_, so threads_ must be used from one thread.
void TaviBackgroundChecks::Wait() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}
