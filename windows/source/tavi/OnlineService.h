// The client side of the online translation service: the session (who is logged in to which
// server), the request frame every form request goes through, and the queries that only ask
// the service (languages, fees, user details, oldest document, document identity, import
// history). Addresses and the API key are machine settings ("OnlineServer", "OnlineApiKey",
// the automatic account "AutoTransServer"/"AutoTransUser"/"AutoTransPassword", trusted
// certificates "WebCAFile"): none is built in, and only https addresses are contacted. Form
// values are percent-encoded; a login reply is a session only when it is one printable token;
// remembered credentials go only to the server they were remembered for. The login window and
// the alerts are the caller's (hooks), so that this runs without a display.
// User-interface thread only.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

struct IPDoc;

struct OnlineLanguage {
  char lang_name[100];
  char language[100];  // English name, the sort key
  char lang_code[20];
  char variation[20];
  char nativeName[100];
  int32_t lang_id;
};

// Credentials and the server they belong to (UTF-8).
struct OnlineCredentials {
  std::string user, password, server;
};

// Error codes of the service's requests.
enum : int {
  ONLINE_ERR_DATA = 42,      // "Returned data from server invalid"
  ONLINE_ERR_LOGIN = 61,     // "Invalid Username or Password"
  ONLINE_ERR_PROCESS = 62,   // "Unable to process XLIFF" / "Unable to get document list"
  ONLINE_ERR_REQUEST = 64,   // "Error occured trying to ..."
};

class OnlineSession {
 public:
  OnlineSession() = default;
  ~OnlineSession();
  OnlineSession(const OnlineSession&) = delete;
  OnlineSession& operator=(const OnlineSession&) = delete;

  // ---- the session ----
  std::string sessionId;  // empty: nobody is logged in
  std::string userName, password, server;
  int forceLoginDialog = 0;
  uint8_t autoTransMode = 0;
  int targetId = -1;
  int taskId = 0;
  std::string docFileName;     // at most 511 bytes
  std::string targetLangText;  // at most 99 bytes
  OnlineLanguage* languages = nullptr;
  int32_t languageCount = 0;
  char* importSummary = nullptr;

  // ---- hooks of the caller ----
  // The remembered credentials (none by default).
  std::function<OnlineCredentials()> remembered;
  // The login window: shown with the prefilled credentials (and whether the server may be
  // edited); true after a successful login in it, with the session id and credentials filled.
  std::function<bool(OnlineCredentials* credentials, bool serverEditable, std::string* sessionId)> loginDialog;
  // An error for the user: the thread's last error (AlertLastError) or a text.
  std::function<void(const std::string& text)> alert;

  // The server's base address (no trailing white space or "/"): the automatic account's, the
  // frame's, the remembered one, else the default setting.
  std::string getOnlineServer();
  // Makes sure a session exists for the server (serverOverride: a server a file names, or
  // null). True when logged in.
  bool loginOnline(const char* serverOverride);
  // The login request with these credentials (server "" for getOnlineServer). True with the
  // session id in *reply; false with error 61 and the service's text in *reply.
  bool remoteLogin(const OnlineCredentials& credentials, std::string* reply);

  // ---- queries ----
  OnlineLanguage* GetTranslateOnlineLanguages(int32_t* count);
  int getOnlineUserDetails();
  int getOnlineFinalFee(int* feePages, int* credit, int targetId, std::string* fileName, int* issues,
                        std::string* details);
  int getOnlineOcrFee(int* feePages, int* credit, int* ocrsUsed, int* ocrCredit, int targetId);
  int getOnlineOldest(bool* success, std::string* document);
  int deleteOnlineOldest(bool* success, std::string* message);
  bool validateOnlineUid(IPDoc* doc, bool forComparison, bool showMessage);
  int getOnlineTargetHistory(int targetId);

  // The request frame: the form posted to the server's path; the reply body in *reply. The
  // CWebAccess result (1: status 200).
  int post(const std::string& path, const std::string& form, std::string* reply);

 private:
  void fillCredentials(OnlineCredentials* local);
  int oldestRequest(const char* path, const char* failure, const char* key, bool* success, std::string* text);
  void showError();
};

// The document carries the service's document id ("DocUid").
bool isOnlineServiceDocument(IPDoc* doc);
// The form text of name/value pairs, values percent-encoded.
std::string onlineForm(std::initializer_list<std::pair<const char*, std::string>> fields);
