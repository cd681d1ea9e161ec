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
#include <utility>
#include <vector>

struct IPDoc;
struct ProgBar;
class CWebAccess;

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

// The remembered credentials: user name and server from the profile, the password from the
// desktop's secret store (none without one).
OnlineCredentials onlineRememberedCredentials();
// Remembers them: the password only in the secret store, never in the profile; empty values
// forget them. False when a password was given and no secret store took it.
bool onlineRememberCredentials(const OnlineCredentials& credentials);

// Error codes of the service's requests.
enum : int {
  ONLINE_ERR_DATA = 42,      // "Returned data from server invalid"
  ONLINE_ERR_LOGIN = 61,     // "Invalid Username or Password"
  ONLINE_ERR_PROCESS = 62,   // "Unable to process XLIFF" / "Unable to get document list"
  ONLINE_ERR_DOWNLOAD = 63,  // "Unable to download XLIFF" / "Unable to process XLIFF"
  ONLINE_ERR_REQUEST = 64,   // "Error occured trying to ..."
  ONLINE_TASK_FAILED = 32,   // a task ended in error, or its status could not be had
  ONLINE_TOLD_USER = 51,     // the worker stopped after telling the user why
  ONLINE_CANCELLED = 31,     // "User cancelled operation"
};

// Message kinds of the session's message hook.
enum OnlineMessageKind { ONLINE_MSG_ERROR, ONLINE_MSG_WARNING, ONLINE_MSG_QUESTION };

// A task whose status has not changed for this long is given up (error 32).
constexpr int64_t kOnlineTaskGiveUpMs = 30LL * 60 * 1000;
// Time between two status requests of a task.
constexpr int kOnlineTaskPollMs = 2000;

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
  // A message box with a title; for ONLINE_MSG_QUESTION (Yes/No) true means Yes.
  std::function<bool(const std::string& text, const std::string& title, OnlineMessageKind kind)> message;
  // The Buy Final window: true when the user buys (mode 0 OCR fee, 2 final fee).
  std::function<bool(int credit, int cost, int targetId, int mode, int ocrsUsed, int ocrCredit,
                     const std::string& details)>
      buyFinal;
  // A Save dialog: the chosen path, or "" when cancelled.
  std::function<std::string(const std::string& title, const std::string& proposed, const std::string& filter)>
      chooseSavePath;
  // The clock of task polling (milliseconds) and its wait; the defaults are the steady clock
  // and a sleep in short slices that ends early when the progress record is cancelled.
  std::function<int64_t()> nowMs;
  std::function<void(int ms, ProgBar* progress)> wait;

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
  // A web session for this service: its trusted certificates and reply limit.
  void prepare(CWebAccess* web) const;
  // Shows a message through the hook (nothing without one); the answer of a question.
  bool say(const std::string& text, const std::string& title, OnlineMessageKind kind);

 private:
  void fillCredentials(OnlineCredentials* local);
  int oldestRequest(const char* path, const char* failure, const char* key, bool* success, std::string* text);
  void showError();
};

// The record of one service worker (document upload, translated-PDF download, XLIFF import).
struct OnlineJob {
  ProgBar* progress = nullptr;  // bound to the progress dialog (createOnlineProgress)
  void* dialog = nullptr;       // the progress dialog that runs the worker
  OnlineSession* session = nullptr;
  std::string path;  // UTF-8: the file to upload, or the file a download wrote
  int sourceLangId = 0;
  std::string sourceLangCode;
  int target = 0;  // the target language's id, then the service's target id
  std::string targetLangCode, targetLangText;
  int taskId = 0;
  int finalFlag = 0;  // 0 preview, 2 final
  bool sideBySide = false;
  int docId = 0;
  std::string existingXlf;  // at most 511 bytes
  int error = 0;            // 0, or 32 when a task failed or its status was not had
};

// ---- uploads and tasks ----
// One form field of a multipart body: "--boundary", the Content-Disposition line, an empty
// line and the value, each line ending in CR LF.
std::string formDataField(const char* boundary, const char* name, const std::string& value);
// The preamble of a PDF upload: the six fields, then the file part's header lines.
void buildPdfUploadHeader(std::string* out, const char* boundary, const std::string& fileName,
                          const std::string& sessionId, const OnlineJob& job, bool autoTrans);
// The worker of a document upload: 0, 51 (the user was told and the upload stopped), 62, 42
// or the job's error code (32) after the export and XLIFF tasks.
int uploadDocumentOnline(OnlineJob* job);
// Reads "task_id" from a task-starting reply and waits for the task.
int startOnlineTask(const std::string& reply, OnlineJob* job, bool readIds);
// Polls the task every 2 s until it ends, fails, is stopped or has made no change for 30
// minutes (then error 32).
int waitForTaskCompletionID(OnlineJob* job, bool readIds);
void exportOnline(OnlineJob* job);
void buildOnlineXliff(OnlineJob* job);
int generateOnlineComparison(OnlineJob* job, bool final);

// ---- XLIFF exchange ----
// The server address a service-made XLIFF names ("server-url=" in its first 1,024 bytes), or
// "" for none.
std::string getServerFromXLIFF(const char* path);
void buildXliffUploadHeader(std::string* out, const char* boundary, const std::string& fileName,
                            const std::string& sessionId);
// The XLIFF upload step: 0, 15 (file missing), 62, or 42 (also with the service's refusal).
int TranslateOnlineUploadXLIFF(OnlineJob* job);
// The worker of an XLIFF import: upload, then the import task and its summary.
int TProcessXLF(OnlineJob* job);
// Downloads the XLIFF of a target into path: 0, or 63 "Unable to download XLIFF".
int downloadOnlineXliffTo(OnlineSession* session, int targetId, const char* path);
// The proposed XLIFF name "%s_(%s).xlf" (base name of the uploaded PDF, target language).
std::string onlineXliffName(const std::string& baseName, const std::string& targetLang);

// ---- translated PDFs ----
// The worker of a translated PDF: builds it on the service, downloads it, lets the user
// choose where it goes (job->path on success). 0, 31 (stopped, declined or the download
// failed after telling the user) or an error code.
int translateOnlinePdf(OnlineJob* job);
// The proposed output file "%s-%s-final.pdf" / "...-preview.pdf" chosen through the session's
// Save hook; 0 with the path (".pdf" ensured) or 31.
int chooseTranslatedPdfName(OnlineSession* session, std::string* path, bool automatic, bool final,
                            const std::string& docFileName, const std::string& targetLang);

// The items of the export window's language lists: the text shown and the row it stands for
// (-1 for the empty items that set a language's regional variants apart).
std::vector<std::pair<std::string, int>> onlineLanguageItems(const OnlineLanguage* table, int count);

// The document carries the service's document id ("DocUid").
bool isOnlineServiceDocument(IPDoc* doc);
// The form text of name/value pairs, values percent-encoded.
std::string onlineForm(std::initializer_list<std::pair<const char*, std::string>> fields);
