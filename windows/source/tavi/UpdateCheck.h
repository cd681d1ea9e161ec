// The update check and the first-run notice: two worker threads that start-up may launch. The
// update check posts the program's version facts to the installation's update address and
// keeps the reply (a newer version's text) as the update notice that idle processing shows;
// the first-run notice sends the same facts once to the installation-notice address. Both
// talk only to addresses the installation configures ("UpdateAddress" and
// "InstallNoticeAddress" machine settings): with none, nothing is sent, and an address that is
// not https is refused. Each thread attaches to the application's utility record, ends within
// the reply limit and time-out of its conversation, and can be stopped at exit.
// Settings are read on the user-interface thread before a thread starts.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct KVOGlobal;

// The version facts sent by both requests.
struct UpdateFacts {
  int major = 0, minor = 0, build = 0;
  std::string product;      // the product name
  int primaryLanguage = 0;  // of the interface language (low 10 bits of its language id)
  int subLanguage = 0;      // (the next 6 bits)
  std::string type = "Unknown", platform = "Unknown";
  int featureLevel = -1;
  std::string buildText = "Unknown";
  std::string language;    // ISO code of the interface language
  std::string machineId;   // first-run notice only
};

// The update check's form text ("major=..&minor=..&...", values escaped).
std::string updateCheckForm(const UpdateFacts& facts);
// The first-run notice's query ("version=..&build=..&...&mac=..").
std::string firstRunQuery(const UpdateFacts& facts);

// What a conversation of the two threads needs besides the facts.
struct WebJob {
  std::string address;  // full address (update check) or base address (first-run notice)
  std::string caFile;   // trusted certificates instead of the system's ("" for the system's)
  long timeoutSeconds = 20;
  size_t replyLimit = 16 * 1024;
};

// The configured update address: "" when none is set or the setting is "None" or "disable".
std::string updateCheckAddress(void);
// The configured installation-notice base address ("" when none).
std::string firstRunAddress(void);

// One update check: posts the form to the address. Returns the CWebAccess result (1 for a
// reply with status 200, 87 for an address that is not https, 0 when there is no address);
// notice receives the first line of a reply other than "OK", trimmed, without control
// characters and cut to 63 bytes ("" otherwise).
int updateCheckRun(const WebJob& job, const std::string& form, const std::atomic<bool>* stop, std::string* notice);
// One first-run notice: GETs base address + "/php/tarvoInstalled.php?" + query; the reply is
// ignored. The CWebAccess result (0 without an address).
int firstRunNoticeRun(const WebJob& job, const std::string& query, const std::atomic<bool>* stop);

// The two worker threads of the application and the notice they leave.
class TaviBackgroundChecks {
 public:
  ~TaviBackgroundChecks() { Stop(); }
  void StartUpdateCheck(KVOGlobal* global, const WebJob& job, const std::string& form);
  void StartFirstRunNotice(KVOGlobal* global, const WebJob& job, const std::string& query);
  // The notice the update check found, handed out once ("" when none or already taken).
  std::string TakeNotice();
  // Waits for the threads to finish their conversations.
  void Wait();
  // Ends the conversations under way and waits for the threads.
  void Stop();

 private:
  std::mutex mutex_;
  std::string notice_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};
