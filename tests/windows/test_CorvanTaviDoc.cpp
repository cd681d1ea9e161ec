// The program's document without a window: opening (passwords, autosave recovery), saving
// (backup, safety copy, failed writes, encryption kept), autosave with an injected clock.
// Reference tools (qpdf, pdfinfo, pdftotext) judge the files written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <utime.h>

#include <deque>
#include <filesystem>

#include "global/file.h"
#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "ipd/dmtest.h"
#include "ipd/ipcatalog.h"
#include "ipd/ipd.h"
#include "ipd/ipdigsig.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdoccollection.h"
#include "ipd/ipdocinsert.h"
#include "ipd/ipformadd.h"
#include "ipd/ipserialise.h"
#include "ipd/ippage.h"
#include "ipd/ippageops.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "ipd/viewDest.h"
#include "support/testsupport.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/TaskDialogs.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Answers the document's questions from scripted lists and records what it was shown.
struct FakeUi : TaviDocUi {
  std::vector<std::string> messages;
  std::deque<int> answers;              // message-box answers; OK/No when empty
  std::deque<std::u16string> passwords;  // entries; Cancel when empty
  int passwordPrompts = 0;
  std::string savePath;                 // answer of the save chooser
  std::string proposed;
  int loaded = 0;
  std::vector<int> posted, postedValues;
  // A view without a window: the current page, zoom kind and zoom, and what it was asked.
  CCorvanTaviDoc* doc = nullptr;
  int current = 0, kind = 1;
  float zoom = 1;
  std::vector<std::string> viewCalls;
  std::vector<std::string> opened;  // desktop and new-window requests
  int desktopResult = 42;

  int MessageBox(const std::string& text, int flags) override {
    messages.push_back(text);
    if (!answers.empty()) {
      int a = answers.front();
      answers.pop_front();
      return a;
    }
    return (flags & 0xF) == TAVI_MB_YESNO ? TAVI_IDNO : TAVI_IDOK;
  }
  bool AskPassword(int, std::u16string* password) override {
    passwordPrompts++;
    if (passwords.empty()) return false;
    *password = passwords.front();
    passwords.pop_front();
    return true;
  }
  bool AskUserName(std::string* name) override {
    *name = "Tester";
    return true;
  }
  std::string ChooseSavePath(const std::string&, const std::string& p, const std::string&) override {
    proposed = p;
    return savePath;
  }
  void SetStatusText(const std::string&) override {}
  void DocumentLoaded() override { loaded++; }
  void DocumentClosing() override {}
  void PostCommand(int id, int value) override {
    posted.push_back(id);
    postedValues.push_back(value);
  }
  TaviViewState GetViewState() override { return {}; }
  void SetViewState(const TaviViewState&) override {}
  void Repaint() override {}
  int ViewCurrentPage() override { return current; }
  // Like the window's view: a page change records itself in the history.
  void ViewGoToPage(int number) override {
    current = number - 1;
    viewCalls.push_back("page " + std::to_string(number));
    if (doc) doc->PushViewHistory();
  }
  void ViewSetZoom(float factor, int k) override {
    kind = k;
    if (k == 3) zoom = factor;
    viewCalls.push_back("zoom " + std::to_string(k) + (k == 3 ? " " + std::to_string(factor) : ""));
    if (doc) doc->PushViewHistory();
  }
  float ViewDisplayZoomToFactor(float z) override { return z * 2; }  // a 144 dpi screen
  void ViewScrollToPDFPoint(int page, float x, float y) override {
    viewCalls.push_back("point " + std::to_string(page) + " " + std::to_string(static_cast<int>(x)) + " " +
                        std::to_string(static_cast<int>(y)));
  }
  void ViewScrollToPageRect(int page, const KVORect& r) override {
    viewCalls.push_back("rect " + std::to_string(page) + " " + std::to_string(static_cast<int>(r.left)) + " " +
                        std::to_string(static_cast<int>(r.top)));
  }
  bool ViewGetHistoryState(int* page, int* k, float* z, KVORect* visible) override {
    *page = current;
    *k = kind;
    *z = zoom;
    *visible = KVORect{700, static_cast<float>(current * 10), 100, 500};
    return true;
  }
  int OpenWithDesktop(const std::string& target) override {
    opened.push_back("desktop " + target);
    return desktopResult;
  }
  void OpenInNewWindow(const std::string& path) override { opened.push_back("window " + path); }
  bool findRunning = false;
  bool FindRunning() override { return findRunning; }
  // The frame's preview answer, and the document it was asked about.
  bool preview = false;
  IPDoc* previewAsked = nullptr;
  bool IsPreviewDocument(IPDoc* d) override {
    previewAsked = d;
    return preview;
  }

  // Progress of loads and saves: the titles asked for, the messages reported, and a Stop
  // pressed once the operation has asked this many times whether to go on (-1: never).
  std::vector<std::string> progressTitles, progressMessages;
  int open = 0, stopAfterQueries = -1, queries = 0;
  ProgBar* BeginProgress(const std::string& title) override {
    progressTitles.push_back(title);
    ProgBar* bar = kvoProgressCreate(100);
    kvoProgressSetCallbacks(
        bar, [](void* ui, int, const char* text) { static_cast<FakeUi*>(ui)->progressMessages.push_back(text); },
        nullptr,
        [](void* data) {
          auto* ui = static_cast<FakeUi*>(data);
          return ui->stopAfterQueries >= 0 && ++ui->queries > ui->stopAfterQueries ? 1 : 0;
        },
        nullptr, this);
    open++;
    return bar;
  }
  void EndProgress(ProgBar* bar) override {
    kvoProgressFree(bar);
    open--;
  }
};

struct DocTest : ::testing::Test {
  tarvotest::GlobalScope global;
  tarvotest::TempDir dir;
  FakeUi ui;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    profileSetPath(dir.file("profile.ini").c_str());
    setUserName("Tester");
    ASSERT_NE(initCorvanPreferencesAt(dir.file("Tarvo.cfg").c_str(), dir.path.c_str()), nullptr);
  }
  void TearDown() override {
    getCorvanPreferences()->Free();
    profileSetPath("");
    ipdTerminate();
  }
  std::string sample(const char* name) {
    std::string to = dir.file(name);
    std::filesystem::copy_file(tarvotest::corpusDir() + "/samples/" + name, to,
                               std::filesystem::copy_options::overwrite_existing);
    return to;
  }
  std::string pdfinfoPages(const std::string& path, const std::string& password = "", const char* option = "-upw") {
    std::vector<std::string> argv = {"pdfinfo"};
    if (!password.empty()) argv.insert(argv.end(), {option, password});
    argv.push_back(path);
    std::string out = tarvotest::runProgram(argv).out;
    size_t at = out.find("Pages:");
    return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
  }
};

const char kFourPages[] = "004-pdflatex-4-pages_pdflatex-4-pages.pdf";

// Three pages (objects 3, 4, 5); an open action to page 3 at a point and twice the size, and
// one bookmark "Chapter" to page 2.
std::string destinationsPdf() {
  return dmtest::makePdf(dmtest::pagesDoc(
      3, "/OpenAction [5 0 R /XYZ 100 700 2] /Outlines 6 0 R",
      {"<< /Type /Outlines /First 7 0 R /Last 7 0 R /Count 1 >>",
       "<< /Title (Chapter) /Parent 6 0 R /Dest [4 0 R /XYZ 0 500 0] >>"}));
}

}  // namespace

TEST_F(DocTest, OpenShowsThePagesAndPostsTheStartCommands) {
  CCorvanTaviDoc doc(&ui);
  doc.startPage = 3;
  doc.startView = 3396;
  ASSERT_TRUE(doc.OnOpenDocument((sample(kFourPages) + "  \n").c_str()));  // trailing blanks are cut
  EXPECT_EQ(doc.GetPageCount(), 4);
  EXPECT_EQ(doc.GetTitle(), kFourPages);
  EXPECT_EQ(ui.loaded, 1);
  EXPECT_EQ(ui.posted, (std::vector<int>{3395, 3396, 3195}));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DocTest, MissingOrDamagedFilesAreReported) {
  CCorvanTaviDoc doc(&ui);
  EXPECT_FALSE(doc.OnOpenDocument(dir.file("none.pdf").c_str()));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].rfind("Cannot open PDF file:\n\"" + dir.file("none.pdf") + "\"", 0), 0u);
  tarvotest::writeFile(dir.file("junk.pdf"), "not a pdf at all");
  EXPECT_FALSE(doc.OnOpenDocument(dir.file("junk.pdf").c_str()));
  EXPECT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(doc.GetKvoDoc(), nullptr);
}

TEST_F(DocTest, PasswordsAreAskedUntilCancelled) {
  if (!tarvotest::haveProgram("qpdf")) GTEST_SKIP();
  std::string plain = sample(kFourPages);
  std::string locked = dir.file("locked.pdf");
  ASSERT_EQ(tarvotest::runProgram({"qpdf", "--encrypt", "user", "owner", "256", "--", plain, locked}).status, 0);
  {
    CCorvanTaviDoc doc(&ui);
    ui.passwords = {u"a", u"b", u"c"};
    EXPECT_FALSE(doc.OnOpenDocument(locked.c_str()));
    EXPECT_EQ(ui.passwordPrompts, 4);  // three wrong ones, then Cancel
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].rfind("Cannot open PDF file:", 0), 0u);
    EXPECT_EQ(doc.GetKvoDoc(), nullptr);
  }
  for (const char16_t* password : {u"user", u"owner"}) {
    CCorvanTaviDoc doc(&ui);
    ui.passwords = {password};
    ASSERT_TRUE(doc.OnOpenDocument(locked.c_str()));
    EXPECT_EQ(doc.GetPageCount(), 4);
  }
  // Save As keeps the AES-256 encryption; the copy opens with either password.
  CCorvanTaviDoc doc(&ui);
  ui.passwords = {u"user"};
  ASSERT_TRUE(doc.OnOpenDocument(locked.c_str()));
  std::string copy = dir.file("copy.pdf");
  ASSERT_TRUE(doc.DoSave(copy.c_str()));
  std::string shown = tarvotest::runProgram({"qpdf", "--show-encryption", "--password=user", copy}).out;
  EXPECT_NE(shown.find("R = 6"), std::string::npos) << shown;
  EXPECT_NE(shown.find("AESv3"), std::string::npos) << shown;
  EXPECT_EQ(pdfinfoPages(copy, "user"), "Pages:           4");
  EXPECT_EQ(pdfinfoPages(copy, "owner", "-opw"), "Pages:           4");
}

TEST_F(DocTest, SaveAsWritesACleanCopyAndReloadsIt) {
  std::string source = sample(kFourPages);
  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(source.c_str()));
  std::string before = tarvotest::readFile(source);
  // The view has read every page's boxes, as it does when it lays the pages out.
  for (int i = 0; i < doc.GetPageCount(); i++) ipPageRelease(ipDocGetPage(doc.GetPDDoc(), i));
  std::string target = dir.file("new name.pdf");
  ASSERT_TRUE(doc.DoSave(target.c_str()));
  EXPECT_EQ(doc.GetPathName(), target);
  EXPECT_EQ(doc.GetTitle(), "new name.pdf");
  EXPECT_EQ(doc.GetPageCount(), 4);
  EXPECT_EQ(tarvotest::readFile(source), before);
  EXPECT_FALSE(std::filesystem::exists(dir.file(std::string(kFourPages).substr(0, strlen(kFourPages) - 4) + " backup.pdf")));
  if (tarvotest::haveProgram("qpdf")) {
    EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", target}).status, 0);
  }
  if (tarvotest::haveProgram("pdftotext")) {
    EXPECT_EQ(pdfinfoPages(target), pdfinfoPages(source));
    EXPECT_EQ(tarvotest::runProgram({"pdftotext", target, "-"}).out,
              tarvotest::runProgram({"pdftotext", source, "-"}).out);
  }
}

// Loads and saves report through a progress record (narrow texts arrive whole); Stop during a
// save over the file itself leaves the file as it was, the document open and no error shown.
TEST_F(DocTest, ProgressIsReportedAndStopCancelsTheSave) {
  std::string source = sample(kFourPages);
  std::string before = tarvotest::readFile(source);
  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(source.c_str()));
  ASSERT_EQ(ui.progressTitles.size(), 1u);
  EXPECT_EQ(ui.progressTitles[0], "Loading...");
  ASSERT_TRUE(doc.DoSave(dir.file("copy.pdf").c_str()));
  EXPECT_EQ(ui.open, 0);
  ASSERT_GE(ui.progressTitles.size(), 2u);
  EXPECT_EQ(ui.progressTitles[1], "Saving document");
  EXPECT_NE(std::find(ui.progressMessages.begin(), ui.progressMessages.end(), "Tidying font resources..."),
            ui.progressMessages.end());

  ASSERT_TRUE(doc.OnOpenDocument(source.c_str()));
  doc.SetModifiedFlag(true);
  ui.stopAfterQueries = 0;
  ui.queries = 0;
  EXPECT_FALSE(doc.DoSave(nullptr));
  EXPECT_GT(ui.queries, 0);
  EXPECT_EQ(ui.open, 0);
  EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];
  EXPECT_EQ(tarvotest::readFile(source), before);
  EXPECT_NE(doc.GetKvoDoc(), nullptr);
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(DocTest, SaveOverItselfKeepsABackupOfThePreviousFile) {
  std::string source = sample(kFourPages);
  std::string before = tarvotest::readFile(source);
  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(source.c_str()));
  ASSERT_TRUE(doc.DoSave(nullptr));  // unmodified files are saved too
  std::string backup = dir.file("004-pdflatex-4-pages_pdflatex-4-pages backup.pdf");
  ASSERT_TRUE(std::filesystem::exists(backup));
  EXPECT_EQ(tarvotest::readFile(backup), before);
  // A second save replaces the backup with the file as the first save left it.
  std::string afterFirst = tarvotest::readFile(source);
  ASSERT_TRUE(doc.DoSave(nullptr));
  EXPECT_EQ(tarvotest::readFile(backup), afterFirst);
  EXPECT_TRUE(ui.messages.empty());
}

// Backup names: beside the file, a stale backup deleted; one that cannot go (here a folder of
// that name) gives way to the numbered names, and after the tenth the name is refused.
TEST(BackupName, BesideTheFileThenNumberedWhileOnesCannotGo) {
  tarvotest::TempDir dir;
  std::string file = dir.file("report.pdf");
  EXPECT_EQ(makeBackupName(nullptr, true), "");
  EXPECT_EQ(makeBackupName("", true), "");
  EXPECT_EQ(makeBackupName(file.c_str(), false), dir.file("report backup.pdf"));
  // A stale backup is deleted so that the copy can take the name.
  tarvotest::writeFile(dir.file("report backup.pdf"), "old");
  EXPECT_EQ(makeBackupName(file.c_str(), true), dir.file("report backup.pdf"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("report backup.pdf")));
  // Names that cannot be deleted are passed over.
  auto blocked = [&](const std::string& name) {
    std::filesystem::create_directories(dir.file(name + "/inside"));
  };
  blocked("report backup.pdf");
  blocked("report backup01.pdf");
  EXPECT_EQ(makeBackupName(file.c_str(), true), dir.file("report backup02.pdf"));
  for (int i = 2; i <= 10; i++) {
    char name[40];
    snprintf(name, sizeof name, "report backup%02d.pdf", i);
    blocked(name);
  }
  kvoClearError();
  EXPECT_EQ(makeBackupName(file.c_str(), true), "");
  EXPECT_EQ(kvoErrorCode(), 22);
  kvoClearError();
  // The folder is made when it is missing; a name without an extension keeps none.
  std::string deeper = dir.file("sub/notes");
  EXPECT_EQ(makeBackupName(deeper.c_str(), true), dir.file("sub/notes backup"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("sub")));
}

TEST_F(DocTest, FailedWriteLeavesTheFileAndTheDocument) {
  std::string source = sample(kFourPages);
  std::string before = tarvotest::readFile(source);
  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(source.c_str()));
  doc.SetModifiedFlag(true);
  doc.saveWriteLimit = 200;  // the disk "fills up" after 200 bytes
  EXPECT_FALSE(doc.DoSave(nullptr));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].rfind("Error while saving", 0), 0u) << ui.messages[0];
  EXPECT_EQ(tarvotest::readFile(source), before);
  EXPECT_NE(doc.GetKvoDoc(), nullptr);
  EXPECT_TRUE(doc.IsModified());
  // Nothing is left behind beside the file but the backup.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.path().extension() == ".pdf";
  EXPECT_EQ(files, 2);
}

// A full disk: the backup copy stops part-way (the file size limit stands in for the disk) and
// so does the write. No backup is left half written, the file is as it was, and one message
// names the cause.
TEST_F(DocTest, FullDiskLeavesNoHalfWrittenBackupAndOneMessage) {
  std::string source = sample(kFourPages);
  std::string before = tarvotest::readFile(source);
  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(source.c_str()));
  doc.SetModifiedFlag(true);
  doc.backupCopy = [](const char* from, const char* to) {
    tarvotest::FileSizeLimit full(1000);
    return kvoCopyFile(from, to, nullptr);
  };
  doc.saveWriteLimit = 200;  // the write fails as on a full disk
  EXPECT_FALSE(doc.DoSave(nullptr));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].rfind("Error while saving", 0), 0u) << ui.messages[0];
  EXPECT_NE(ui.messages[0].find(strerror(ENOSPC)), std::string::npos) << ui.messages[0];
  EXPECT_EQ(ui.messages[0].find("write-protected"), std::string::npos) << ui.messages[0];
  EXPECT_EQ(tarvotest::readFile(source), before);
  EXPECT_TRUE(doc.IsModified());
  for (auto& e : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(e.path().filename().string().find("backup"), std::string::npos) << e.path();

  // A backup that fails before a save that works: its warning, once, after the save.
  ui.messages.clear();
  doc.backupCopy = [](const char*, const char*) {
    errno = ENOSPC;
    KVO_SET_ERROR(22, "Write failed");
    return 22;
  };
  EXPECT_TRUE(doc.DoSave(nullptr));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].rfind("Error saving document", 0), 0u) << ui.messages[0];
}

// The close question follows the undo stack: edits made as undo steps and undone again leave
// the document unchanged; a change with nothing to take it back keeps it modified until saved.
TEST_F(DocTest, EditsUndoneToTheSavedPlaceLeaveTheDocumentUnchanged) {
  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(sample(kFourPages).c_str()));
  IPDoc* pd = doc.GetPDDoc();
  IPSelect* select = ipDocGetSelect(pd);
  IPPage* page = ipDocGetPage(pd, 0);
  ASSERT_NE(page, nullptr);
  int code = 0;
  ASSERT_NE(ipPageGetFirstVisObject(page, &code), nullptr);
  // An object deleted as one step and the view told, as its edits do; an undo the same way.
  auto edit = [&] {
    ASSERT_EQ(ipSelectUndoBegin(select, "edit"), 0);
    ASSERT_EQ(ipPageDeleteObject(page, ipPageGetFirstVisObject(page, &code)), 0);
    ipPageSetModified(page);
    ASSERT_EQ(ipSelectUndoEnd(select), 0);
    doc.MarkEdited();
  };
  auto undo = [&] {
    ipUndoInfoFree(ipSelectUndo(select));
    doc.MarkEdited();
  };
  EXPECT_FALSE(doc.IsModified());
  edit();
  edit();
  undo();
  EXPECT_TRUE(doc.IsModified());
  undo();
  EXPECT_FALSE(doc.IsModified());
  // An edit that left the stack as it was: nothing takes it back.
  doc.MarkEdited();
  edit();
  undo();
  EXPECT_TRUE(doc.IsModified());
  doc.SetModifiedFlag(false);
  EXPECT_FALSE(doc.IsModified());
  edit();
  doc.SetModifiedFlag(true);
  undo();
  EXPECT_TRUE(doc.IsModified());
  // Saved: the reloaded document stands at its saved place.
  ipPageRelease(page);
  ASSERT_TRUE(doc.DoSave(nullptr));
  EXPECT_FALSE(doc.IsModified());
  doc.MarkEdited();
  EXPECT_TRUE(doc.IsModified());
}

// A document signed by the document's own save (a signature field and a signer's identity)
// asks once, at its first change, whether to go back to the signed file: Yes leaves the
// change (and the rest of its command) unmarked and posts the reload of the file, No lets it
// (and every later change) through; the reloaded file asks again. Adding a signature holds
// the question off; an unsigned file and a copy changed after signing ask nothing.
TEST_F(DocTest, SignedDocumentAsksBeforeItsFirstChange) {
  if (!tarvotest::haveProgram("openssl")) GTEST_SKIP() << "openssl is not available";
  const std::string key = dir.file("signer.key"), cert = dir.file("signer.pem"), id = dir.file("signer.p12");
  ASSERT_EQ(tarvotest::runProgram({"openssl", "req", "-batch", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                   "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=Doc Signer"})
                .status,
            0);
  ASSERT_EQ(tarvotest::runProgram({"openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", id, "-passout", "pass:pw"})
                .status,
            0);
  strTableInit();
  std::vector<std::string> asked;
  int answer = TAVI_IDYES;
  setTaskDialogPresenter(
      [&](void*, const TaskDialogConfig& c, int* button, bool*) {
        asked.push_back(c.heading);
        *button = answer;
        return 0;
      },
      nullptr);
  struct PresenterReset {
    ~PresenterReset() { setTaskDialogPresenter(nullptr, nullptr); }
  } reset;

  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(sample(kFourPages).c_str()));
  EXPECT_FALSE(doc.SignaturesValid());
  doc.SetModifiedFlag(true);
  EXPECT_TRUE(asked.empty());
  IPDoc* pd = doc.GetPDDoc();
  ipDocSetDigitalSig(pd, new ipDigitalSigPfx(id.c_str(), "pw"));
  IPPage* page = ipDocGetPage(pd, 0);
  ASSERT_NE(page, nullptr);
  FieldProperties props;
  ipFieldPropertiesInit(&props);
  KVORect rect{150, 100, 100, 300};
  ASSERT_NE(ipAcroFormAddField(page, &props, IP_ADD_SIGNATURE, &rect, nullptr), nullptr) << kvoErrorMessage();
  ipPageRelease(page);
  const std::string signedPath = dir.file("signed.pdf");
  EXPECT_TRUE(doc.SetAskBeforeFirstEdit(false));  // as while a signature field is added
  doc.SetModifiedFlag(true);
  EXPECT_FALSE(doc.SetAskBeforeFirstEdit(true));
  ASSERT_TRUE(doc.DoSave(signedPath.c_str()));
  if (tarvotest::haveProgram("pdfsig")) {
    std::string verdict = tarvotest::runProgram({"pdfsig", signedPath}).out;
    EXPECT_NE(verdict.find("Signature is Valid"), std::string::npos) << verdict;
  }
  // Intact, its signer trusted by no store: valid (status 1).
  EXPECT_TRUE(doc.SignaturesValid());
  EXPECT_TRUE(asked.empty());

  ui.posted.clear();
  doc.SetModifiedFlag(true);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Signature Invalidated");
  doc.MarkEdited();  // the rest of that command: neither asked again nor marked
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_EQ(ui.posted, std::vector<int>{59394});
  // A revert that cannot go (a find still searches the document) keeps the changes to save.
  ui.findRunning = true;
  EXPECT_FALSE(doc.ClosePDF(false));
  EXPECT_TRUE(doc.IsModified());
  ui.findRunning = false;
  // The reload: asked again; No lets the change and every later one through.
  ASSERT_TRUE(doc.OnOpenDocument(signedPath.c_str()));
  answer = TAVI_IDNO;
  doc.MarkEdited();
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(doc.IsModified());
  doc.SetModifiedFlag(true);
  doc.MarkEdited();
  EXPECT_EQ(asked.size(), 2u);

  // One byte of the signed range changed: the signature no longer verifies.
  std::string bytes = tarvotest::readFile(signedPath);
  size_t at = bytes.find("/Producer");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 2] ^= 1;
  tarvotest::writeFile(dir.file("changed.pdf"), bytes);
  ASSERT_TRUE(doc.OnOpenDocument(dir.file("changed.pdf").c_str()));
  EXPECT_FALSE(doc.SignaturesValid());
  doc.SetModifiedFlag(true);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(DocTest, AutosaveWritesOneIntervalAfterTheFirstCheck) {
  CorvanPreferences* prefs = getCorvanPreferences();
  prefs->doAutoSave = 1;
  prefs->autoSaveInterval = 1;
  std::string source = sample(kFourPages);
  CCorvanTaviDoc doc(&ui);
  int64_t now = 1000;
  doc.clock = [&now] { return now; };
  ASSERT_TRUE(doc.OnOpenDocument(source.c_str()));
  char autosave[512];
  ipDocAutosavePath(autosave, source.c_str());
  doc.AutoSave();  // nothing edited: nothing written
  EXPECT_FALSE(std::filesystem::exists(autosave));
  doc.SetModifiedFlag(true);
  ipDocGetSelect(doc.GetPDDoc())->undoChangeCount++;  // an edit
  now = 2000;
  doc.AutoSave();  // the first check that sees it starts the interval
  now = 2059;
  doc.AutoSave();
  EXPECT_FALSE(std::filesystem::exists(autosave));
  now = 2060;
  doc.AutoSave();
  ASSERT_TRUE(std::filesystem::exists(autosave));
  if (tarvotest::haveProgram("qpdf")) {
    EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", autosave}).status, 0);
  }
  // No further edit: no further copy, however long the document stays modified.
  std::filesystem::remove(autosave);
  now = 9000;
  doc.AutoSave();
  EXPECT_FALSE(std::filesystem::exists(autosave));
  // A further edit, then the timer started again (a replace-all run ending): the copy waits a
  // whole interval from then, not from the last check.
  ipDocGetSelect(doc.GetPDDoc())->undoChangeCount++;
  now = 9030;
  doc.ResetAutosaveTimer();
  now = 9070;
  doc.AutoSave();
  EXPECT_FALSE(std::filesystem::exists(autosave));
  now = 9090;
  doc.AutoSave();
  EXPECT_TRUE(std::filesystem::exists(autosave));
}

TEST_F(DocTest, NewerAutosaveIsOfferedAndRecovered) {
  std::string source = sample(kFourPages);
  char autosave[512];
  ipDocAutosavePath(autosave, source.c_str());
  std::filesystem::copy_file(tarvotest::corpusDir() + "/samples/001-trivial_minimal-document.pdf", autosave,
                             std::filesystem::copy_options::overwrite_existing);
  std::string copyBytes = tarvotest::readFile(autosave);
  struct utimbuf old = {1000000000, 1000000000};
  // An older copy is not offered.
  ASSERT_EQ(utime(autosave, &old), 0);
  {
    CCorvanTaviDoc doc(&ui);
    ASSERT_TRUE(doc.OnOpenDocument(source.c_str()));
    EXPECT_TRUE(ui.messages.empty());
  }
  ASSERT_EQ(utime(source.c_str(), &old), 0);
  struct utimbuf newer = {1000000100, 1000000100};
  ASSERT_EQ(utime(autosave, &newer), 0);
  CCorvanTaviDoc doc(&ui);
  ui.answers = {TAVI_IDYES};
  ui.savePath = dir.file("004 (recovered).pdf");
  ASSERT_TRUE(doc.OnOpenDocument(source.c_str()));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].rfind("An 'autosave' backup of this file exists", 0), 0u);
  EXPECT_EQ(ui.proposed, std::filesystem::path(source).parent_path().string() +
                             "/004-pdflatex-4-pages_pdflatex-4-pages (recovered).pdf");
  EXPECT_EQ(doc.GetPathName(), ui.savePath);
  EXPECT_EQ(tarvotest::readFile(ui.savePath), copyBytes);
  EXPECT_FALSE(std::filesystem::exists(autosave));
}

TEST_F(DocTest, OpenActionShowsItsPlaceUnlessOverridden) {
  std::string path = dir.file("dest.pdf");
  tarvotest::writeFile(path, destinationsPdf());
  {
    CCorvanTaviDoc doc(&ui);
    ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
    // The action runs once the view is ready; its page is the start page; no default zoom.
    EXPECT_EQ(ui.posted, (std::vector<int>{TAVI_CMD_OPEN_ACTION, 3195}));
    EXPECT_EQ(ui.postedValues.back(), 3);
    doc.DoOpenAction();
    EXPECT_EQ(ui.viewCalls, (std::vector<std::string>{"page 3", "zoom 3 4.000000", "point 2 100 700"}));
  }
  getCorvanPreferences()->overrideOpenAction = 1;
  ui.posted.clear();
  ui.postedValues.clear();
  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  EXPECT_EQ(ui.posted, (std::vector<int>{3395, 3195}));
  EXPECT_EQ(ui.postedValues.back(), 1);
}

TEST_F(DocTest, HistoryGoesBackAndForwardWithoutRecordingItsOwnSteps) {
  std::string path = dir.file("dest.pdf");
  tarvotest::writeFile(path, destinationsPdf());
  CCorvanTaviDoc doc(&ui);
  ui.doc = &doc;
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  EXPECT_FALSE(doc.CanGoBack());
  for (int page : {1, 3, 2}) ui.ViewGoToPage(page);  // the user visits pages 1, 3, 2 at fit page
  ui.viewCalls.clear();
  ASSERT_TRUE(doc.CanGoBack());
  EXPECT_FALSE(doc.CanGoForward());
  EXPECT_TRUE(doc.HistoryBack());
  EXPECT_TRUE(doc.HistoryBack());
  EXPECT_FALSE(doc.CanGoBack());
  EXPECT_TRUE(doc.HistoryForward());
  EXPECT_TRUE(doc.HistoryForward());
  EXPECT_FALSE(doc.CanGoForward());  // the steps themselves left no new entries
  EXPECT_EQ(ui.viewCalls, (std::vector<std::string>{"page 3", "zoom 1", "page 1", "zoom 1", "page 3", "zoom 1",
                                                    "page 2", "zoom 1"}));
  // A custom zoom is kept as the visible rectangle.
  ui.kind = 3;
  ui.ViewSetZoom(1.5f, 3);
  ui.ViewGoToPage(1);
  ui.viewCalls.clear();
  EXPECT_TRUE(doc.HistoryBack());
  EXPECT_EQ(ui.viewCalls, (std::vector<std::string>{"page 2", "rect 1 10 700"}));
}

TEST_F(DocTest, NamedTargetsAndLinksToOtherFiles) {
  std::string path = dir.file("dest.pdf");
  tarvotest::writeFile(path, destinationsPdf());
  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  ui.posted.clear();
  doc.GoToTarget("chapter", "");  // titles compare ignoring case
  EXPECT_EQ(ui.viewCalls.front(), "page 2");
  EXPECT_EQ(ui.posted, (std::vector<int>{3020}));
  doc.GoToTarget("Chapter", "Bookmark");  // only the lower-case type is known
  doc.GoToTarget("Appendix", "bookmark");
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0], "Unsupported target type 'Bookmark'");
  EXPECT_EQ(ui.messages[1], "Help topic 'Appendix' not found");

  tarvotest::writeFile(dir.file("other.pdf"), destinationsPdf());
  tarvotest::writeFile(dir.file("notes.txt"), "notes");
  tarvotest::writeFile(dir.file("tool"), "#!/bin/sh\necho started\n");
  tarvotest::writeFile(dir.file("plain"), "\x7f" "ELF");
  // Links that leave the program name their target and go only on Yes; a program is never
  // started, whatever the answer.
  struct Case {
    int kind;
    const char* target;
    bool newWindow;
    int answer;        // to the question, 0 when none may be asked
    int desktop;
    std::string opened;  // "" nothing
    const char* said;    // start of the first message, "" none
  } cases[] = {
      {3, "missing.pdf", false, 0, 42, "", ""},                         // a missing PDF is ignored
      {3, "notes.txt", false, TAVI_IDNO, 42, "", "This link opens '"},   // No: nothing starts
      {3, "notes.txt", false, TAVI_IDYES, 42, "desktop " + dir.file("notes.txt"), "This link opens '"},
      {3, "notes.txt", false, TAVI_IDYES, 2, "desktop " + dir.file("notes.txt"), "This link opens '"},
      {3, "OTHER.PDF", true, 0, 42, "", ""},  // names are case-sensitive here
      {3, "other.pdf", true, 0, 42, "window other.pdf", ""},
      {4, "https://example.org/a?b=1", false, TAVI_IDNO, 42, "", "This link opens 'https://example.org/a?b=1' "},
      {4, "https://example.org/a?b=1", false, TAVI_IDYES, 42, "desktop https://example.org/a?b=1", "This link"},
      {5, "tool", false, TAVI_IDYES, 42, "", "The link '"},  // a script with its #! line
      {5, "plain", false, TAVI_IDYES, 42, "", "The link '"},  // a binary
      {5, "setup.EXE", false, TAVI_IDYES, 42, "", "The link '"},  // by its name, even missing
      {5, "/bin/sh", false, TAVI_IDYES, 42, "", "The link '/bin/sh' starts a program"},
      {4, "file:///bin/sh", false, TAVI_IDYES, 42, "", "The link 'file:///bin/sh' starts a program"},
  };
  for (const Case& c : cases) {
    ui.opened.clear();
    ui.messages.clear();
    ui.answers.clear();
    if (c.answer) ui.answers = {c.answer};
    ui.desktopResult = c.desktop;
    ViewDest file{};
    file.kind = static_cast<uint8_t>(c.kind);
    TaviLinkNode link{c.target, c.newWindow};
    doc.DoLinkAction(&file, &link, false);
    std::string got = ui.opened.empty() ? "" : ui.opened[0];
    if (got.rfind("window ", 0) == 0) got = "window " + got.substr(got.rfind('/') + 1);
    EXPECT_EQ(got, c.opened) << c.target;
    std::string first = ui.messages.empty() ? "" : ui.messages[0];
    EXPECT_EQ(first.substr(0, strlen(c.said)), c.said) << c.target;
    // A desktop that cannot open the target says so after the question.
    EXPECT_EQ(ui.messages.size(), (c.desktop <= 32 ? 2u : *c.said ? 1u : 0u)) << c.target;
  }
  // A link to a PDF without the new-window flag opens it here.
  TaviLinkNode here{"other.pdf", false};
  ViewDest file{};
  file.kind = 3;
  doc.DoLinkAction(&file, &here, false);
  EXPECT_EQ(doc.GetPathName(), dir.file("other.pdf"));
}

// A portfolio opens on its initial member; members are switched in place, keep the portfolio's
// path and are titled by their names; an index past the last member changes nothing; a save of
// a member keeps every member.
TEST_F(DocTest, PortfolioShowsItsMembers) {
  std::string two = dir.file("two.pdf"), three = dir.file("three.pdf"), base = dir.file("base.pdf");
  tarvotest::writeFile(two, dmtest::makePdf(dmtest::pagesDoc(2)));
  tarvotest::writeFile(three, dmtest::makePdf(dmtest::pagesDoc(3)));
  ASSERT_EQ(ipDocSaveBlank(base.c_str(), IP_IMAGE_PAGE_WIDTH, IP_IMAGE_PAGE_HEIGHT), 0);
  const char* files[] = {two.c_str(), three.c_str()};
  IPDoc* made = ipDocCreateCollection(files, 2, base.c_str(), nullptr);
  ASSERT_NE(made, nullptr) << kvoErrorMessage();
  std::string portfolio = dir.file("folder.pdf");
  ASSERT_EQ(ipDocSave(portfolio.c_str(), made, 0, 0, 0, 0, 1), 0) << kvoErrorMessage();
  ipDocFree(made);

  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(portfolio.c_str()));
  EXPECT_TRUE(doc.IsPortfolio());
  EXPECT_EQ(doc.GetPageCount(), 2);
  EXPECT_EQ(doc.GetTitle(), "two.pdf");
  EXPECT_EQ(doc.GetPathName(), portfolio);
  doc.OpenCollectionItem(1);
  EXPECT_EQ(doc.GetPageCount(), 3);
  EXPECT_EQ(doc.GetTitle(), "three.pdf");
  EXPECT_EQ(doc.GetPathName(), portfolio);
  IPDoc* shown = doc.GetPDDoc();
  doc.OpenCollectionItem(2);
  EXPECT_EQ(doc.GetPDDoc(), shown);
  // A change to one member is still to be saved while another is shown.
  EXPECT_FALSE(doc.IsModified());
  doc.SetModifiedFlag(true);
  doc.OpenCollectionItem(0);
  EXPECT_EQ(doc.GetPageCount(), 2);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_TRUE(ui.messages.empty()) << ui.messages[0];

  ASSERT_TRUE(doc.DoSave(nullptr));
  EXPECT_FALSE(doc.IsModified());
  EXPECT_TRUE(doc.IsPortfolio());
  EXPECT_EQ(doc.GetTitle(), "two.pdf");
  doc.OpenCollectionItem(1);
  EXPECT_EQ(doc.GetPageCount(), 3);
  if (tarvotest::haveProgram("qpdf")) {
    EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", portfolio}).status, 0);
  }
}

// Saving in PDF/A mode goes through the document engine's picture callbacks: a translucent path
// is drawn into an image instead of stopping the save.
TEST_F(DocTest, PDFASaveDrawsTransparencyIntoPictures) {
  std::vector<std::string> b = dmtest::pagesDoc(1, "", {doctest::PdfBuilder::stream("", "/GS0 gs 1 0 0 rg 10 10 200 200 re f")});
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
         "/Resources << /ExtGState << /GS0 << /ca 0.5 >> >> >> >>";
  std::string source = dir.file("translucent.pdf");
  tarvotest::writeFile(source, dmtest::makePdf(b));
  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(source.c_str()));
  ipSetResourceFolder(tarvotest::resourcesDir().c_str());
  std::string target = dir.file("archived.pdf");
  ipSetPDFAMode(1);
  bool saved = doc.DoSave(target.c_str());
  ipSetPDFAMode(0);
  ASSERT_TRUE(saved) << kvoErrorMessage();
  if (tarvotest::haveProgram("qpdf")) {
    EXPECT_EQ(tarvotest::runProgram({"qpdf", "--check", target}).status, 0);
    std::string qdf = tarvotest::runProgram({"qpdf", "--qdf", "--object-streams=disable", target, "-"}).out;
    EXPECT_NE(qdf.find("/GTS_PDFA1"), std::string::npos);
    EXPECT_EQ(qdf.find("/ca 0.5"), std::string::npos);
    EXPECT_NE(qdf.find("/Subtype /Image"), std::string::npos);
  }
}

// A save over the file itself never loses the file as it was: without a safety copy nothing is
// written, and a write that fails after damaging the file in place is undone from that copy.
TEST_F(DocTest, SameFileSaveNeverLosesTheOldFile) {
  std::string source = sample(kFourPages);
  std::string before = tarvotest::readFile(source);
  getCorvanPreferences()->backupOnSave = 0;
  {
    CCorvanTaviDoc doc(&ui);
    ASSERT_TRUE(doc.OnOpenDocument(source.c_str()));
    doc.SetModifiedFlag(true);
    const char* oldTmp = getenv("TMPDIR");
    std::string keep = oldTmp ? oldTmp : "";
    setenv("TMPDIR", dir.file("no such folder").c_str(), 1);
    bool wrote = false;
    doc.writer = [&wrote](const char*, KVODoc*) {
      wrote = true;
      return 0;
    };
    bool saved = doc.DoSave(nullptr);
    if (oldTmp) setenv("TMPDIR", keep.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_FALSE(saved);
    EXPECT_FALSE(wrote);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_TRUE(doc.IsModified());
  }
  EXPECT_EQ(tarvotest::readFile(source), before);

  ui.messages.clear();
  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(source.c_str()));
  doc.SetModifiedFlag(true);
  // Half of a new file copied over the old one, then the disk fails.
  doc.writer = [](const char* path, KVODoc*) {
    tarvotest::writeFile(path, "%PDF-1.7\npart of a new file");
    KVO_SET_ERROR(9, "Write failed");
    return 9;
  };
  EXPECT_FALSE(doc.DoSave(nullptr));
  EXPECT_EQ(tarvotest::readFile(source), before);
  EXPECT_TRUE(doc.IsModified());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].rfind("Error while saving", 0), 0u) << ui.messages[0];
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path)) files += e.path().extension() == ".pdf";
  EXPECT_EQ(files, 1);
}

// The autosave copy is deleted only once its recovered copy is complete; a copy that cannot be
// written leaves it, says so and opens the original.
TEST_F(DocTest, FailedRecoveryKeepsTheAutosaveAndOpensTheOriginal) {
  std::string source = sample(kFourPages);
  char autosave[512];
  ipDocAutosavePath(autosave, source.c_str());
  std::filesystem::copy_file(tarvotest::corpusDir() + "/samples/001-trivial_minimal-document.pdf", autosave,
                             std::filesystem::copy_options::overwrite_existing);
  struct utimbuf old = {1000000000, 1000000000}, newer = {1000000100, 1000000100};
  ASSERT_EQ(utime(source.c_str(), &old), 0);
  ASSERT_EQ(utime(autosave, &newer), 0);
  CCorvanTaviDoc doc(&ui);
  ui.answers = {TAVI_IDYES};
  ui.savePath = dir.file("missing folder/004 (recovered).pdf");
  ASSERT_TRUE(doc.OnOpenDocument(source.c_str()));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].rfind("Failed to open backup. Opening original instead", 0), 0u) << ui.messages[1];
  EXPECT_EQ(doc.GetPathName(), source);
  EXPECT_EQ(doc.GetPageCount(), 4);
  EXPECT_TRUE(std::filesystem::exists(autosave));
  std::filesystem::remove(autosave);
}

// New documents: blank pages of the asked size, untitled, their first save asks for a path;
// a picture opened makes a document of one page holding it.
TEST_F(DocTest, NewDocumentsAndPictures) {
  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.NewDocument(300, 400, 3));
  EXPECT_EQ(doc.GetPageCount(), 3);
  EXPECT_EQ(doc.GetTitle(), "Untitled");
  EXPECT_EQ(doc.GetPathName(), "");
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(doc.DoSave(nullptr));  // no path: the frame asks for one (Save As)
  std::string copy = dir.file("new.pdf");
  ASSERT_TRUE(doc.DoSave(copy.c_str()));
  if (tarvotest::haveProgram("pdfinfo")) {
    std::string info = tarvotest::runProgram({"pdfinfo", copy}).out;
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
    EXPECT_NE(info.find("300 x 400 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Tarvo PDF Editor"), std::string::npos) << info;
  }
  if (!tarvotest::haveProgram("convert") || !tarvotest::haveProgram("pdfimages")) return;
  std::string picture = dir.file("red.png");
  ASSERT_EQ(tarvotest::runProgram({"convert", "-size", "40x20", "xc:red", picture}).status, 0);
  ui.posted.clear();
  ASSERT_TRUE(doc.OnOpenDocument(picture.c_str()));
  EXPECT_EQ(doc.GetPageCount(), 1);
  EXPECT_EQ(doc.GetTitle(), "Untitled");
  std::string shown = dir.file("picture.pdf");
  ASSERT_TRUE(doc.DoSave(shown.c_str()));
  std::string images = tarvotest::runProgram({"pdfimages", "-list", shown}).out;
  EXPECT_NE(images.find("40    20"), std::string::npos) << images;
}

// A printer project opens its PDF as a new, modified document; closing removes the project's
// files. A project without its PDF entry opens nothing and says nothing.
TEST_F(DocTest, PrinterProjects) {
  std::string base = dir.file("job");
  std::filesystem::copy_file(tarvotest::corpusDir() + "/samples/" + kFourPages, base + ".pdf");
  tarvotest::writeFile(base + ".ini", "[Other]\nFile0=x\n[PDF]\nFile0=" + base + ".pdf\n");
  tarvotest::writeFile(dir.file("empty.ini"), "[PDF]\nFile1=" + base + ".pdf\n");
  CCorvanTaviDoc doc(&ui);
  EXPECT_FALSE(doc.OnOpenDocument(dir.file("empty.ini").c_str()));
  EXPECT_TRUE(ui.messages.empty());
  ASSERT_TRUE(doc.OnOpenDocument((base + ".ini").c_str()));
  EXPECT_EQ(doc.GetPageCount(), 4);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(doc.GetTitle(), "Untitled");
  EXPECT_EQ(doc.GetPathName(), "");
  doc.ClosePDF(false);
  EXPECT_FALSE(std::filesystem::exists(base + ".ini"));
  EXPECT_FALSE(std::filesystem::exists(base + ".pdf"));
}

// An XML form asks whether to use the PDF form; form fields with document scripts warn.
TEST_F(DocTest, ContentWarnings) {
  struct Case {
    const char* catalog;
    size_t messages;
  } cases[] = {
      {"/AcroForm << /Fields [] >>", 0},
      {"/AcroForm << /Fields [3 0 R] >> /Names << /JavaScript << /Names [] >> >>", 1},
      {"/AcroForm << /Fields [] >> /Names << /JavaScript << /Names [] >> >>", 0},
  };
  for (const Case& c : cases) {
    std::string path = dir.file("form.pdf");
    tarvotest::writeFile(path, dmtest::makePdf(dmtest::pagesDoc(1, c.catalog)));
    ui.messages.clear();
    CCorvanTaviDoc doc(&ui);
    ASSERT_TRUE(doc.OnOpenDocument(path.c_str())) << c.catalog;
    EXPECT_EQ(ui.messages.size(), c.messages) << c.catalog;
    if (!ui.messages.empty()) EXPECT_EQ(ui.messages[0].rfind("JavaScript Action Detected", 0), 0u);
  }
  // The XML-form question cannot be shown without a window: its cancelling answer keeps the
  // XML form.
  std::string path = dir.file("xfa.pdf");
  tarvotest::writeFile(path, dmtest::makePdf(dmtest::pagesDoc(1, "/AcroForm << /Fields [] /XFA [] >>")));
  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(path.c_str()));
  EXPECT_FALSE(doc.IgnoresXFA());
}

// A document that a find still searches is not closed (nor replaced by another file).
TEST_F(DocTest, CloseIsRefusedWhileAFindRuns) {
  std::string source = sample(kFourPages);
  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(source.c_str()));
  ui.findRunning = true;
  EXPECT_FALSE(doc.ClosePDF(false));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].rfind("Please stop the 'Find' operation first.", 0), 0u) << ui.messages[0];
  EXPECT_FALSE(doc.OnOpenDocument(sample("001-trivial_minimal-document.pdf").c_str()));
  EXPECT_EQ(doc.GetPathName(), source);
  EXPECT_EQ(doc.GetPageCount(), 4);
  ui.findRunning = false;
  EXPECT_TRUE(doc.ClosePDF(false));
  EXPECT_EQ(doc.GetKvoDoc(), nullptr);
}

// After a change of the page structure the engine document is made again over the same IPDoc.
TEST_F(DocTest, RebuildKeepsTheEngineDocument) {
  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(sample(kFourPages).c_str()));
  IPDoc* ipdoc = doc.GetPDDoc();
  ASSERT_EQ(ipDocAppendBlankPage(ipdoc, 100, 100), 0);
  int loaded = ui.loaded;
  ASSERT_TRUE(doc.RebuildKvoDoc());
  EXPECT_EQ(doc.GetPDDoc(), ipdoc);
  EXPECT_NE(doc.GetKvoDoc(), nullptr);
  EXPECT_EQ(doc.GetPageCount(), 5);
  EXPECT_EQ(ui.loaded, loaded + 1);  // the view starts over on the new page count
}

// A file that forbids changes says so when opened for editing, unless it allows form filling
// (the form-filling hint, which has no window here) or is one of the program's guides.
TEST_F(DocTest, ProtectedDocumentNotice) {
  if (!tarvotest::haveProgram("qpdf")) GTEST_SKIP();
  struct Case {
    const char* modify;
    const char* name;
    size_t messages;
  } cases[] = {{"--modify=none", "locked.pdf", 1}, {"--modify=form", "form.pdf", 0}, {"--modify=none", "quickstart.pdf", 0},
               {"--modify=all", "open.pdf", 0}};
  for (const Case& c : cases) {
    std::string path = dir.file(c.name);
    ASSERT_EQ(tarvotest::runProgram({"qpdf", "--encrypt", "", "owner", "256", c.modify, "--", sample(kFourPages), path}).status, 0);
    ui.messages.clear();
    CCorvanTaviDoc doc(&ui);
    ASSERT_TRUE(doc.OnOpenDocument(path.c_str())) << c.name;
    EXPECT_EQ(ui.messages.size(), c.messages) << c.name;
    if (!ui.messages.empty()) EXPECT_EQ(ui.messages[0].rfind("Protected Document", 0), 0u);
  }
  // Whether a locked document is a preview is the frame's answer about the loaded document:
  // the notice says so for a preview, else it names the password.
  std::string locked = dir.file("locked.pdf");
  for (bool preview : {false, true}) {
    ui.messages.clear();
    ui.preview = preview;
    ui.previewAsked = nullptr;
    CCorvanTaviDoc doc(&ui);
    ASSERT_TRUE(doc.OnOpenDocument(locked.c_str()));
    EXPECT_EQ(ui.previewAsked, doc.GetPDDoc());
    EXPECT_EQ(doc.IsPreview(), preview);
    ASSERT_EQ(ui.messages.size(), 1u);
    const char* said = preview ? "This is a preview and cannot be modified in any way." : "unless";
    EXPECT_NE(ui.messages[0].find(said), std::string::npos) << ui.messages[0];
  }
  ui.preview = false;
}

// Pages go with the engine document released and nothing shown on the way (a message box
// would let the view paint the released document); a failure ends the run, the pages before it
// stay deleted and the document is whole again when the caller reports it.
TEST_F(DocTest, DeletingPagesShowsNothingUntilTheDocumentIsBack) {
  CCorvanTaviDoc doc(&ui);
  ASSERT_TRUE(doc.OnOpenDocument(sample(kFourPages).c_str()));
  IPDoc* ipdoc = doc.GetPDDoc();
  const std::vector<int32_t> pages = {1, 3, 3};  // the second 3 is gone by its turn
  std::vector<int32_t> seen;
  bool released = true;
  int32_t deleted = -1;
  std::string error;
  int rc = doc.DeletePages(
      pages.data(), static_cast<int32_t>(pages.size()),
      [&](int32_t page) {
        seen.push_back(page);
        released = released && doc.GetKvoDoc() == nullptr;
      },
      &deleted, &error);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 3}));
  EXPECT_TRUE(released);
  EXPECT_TRUE(ui.messages.empty());
  ASSERT_NE(doc.GetKvoDoc(), nullptr);
  EXPECT_EQ(doc.GetPDDoc(), ipdoc);
  EXPECT_EQ(doc.GetPageCount(), 3);
  EXPECT_TRUE(doc.IsModified());
}

// How dropped files are sorted: pictures by a share of at least a half, translation files by
// the first name, and a single name the PDF way by ".pdf"/".PDF" as written or the template
// extension in its last three characters (first character exact).
TEST(DroppedFiles, AreSortedByTheirNames) {
  using Names = std::vector<std::string>;
  EXPECT_TRUE(IsMostlyPictures(Names{"a.jpg", "b.PNG", "c.tif", "d.pdf"}));  // 6 >= 4
  EXPECT_TRUE(IsMostlyPictures(Names{"a.jpeg", "b.bmp", "c.pdf", "d.pdf"}));  // 4 >= 4
  EXPECT_FALSE(IsMostlyPictures(Names{"a.jpg", "c.pdf", "d.pdf"}));  // 2 < 3
  EXPECT_FALSE(IsMostlyPictures(Names{}));
  EXPECT_TRUE(IsPictureName("scan.tiff.txt"));  // anywhere in the name
  EXPECT_TRUE(IsTranslationFile(Names{"job.XLIFF", "other.pdf"}));
  EXPECT_TRUE(IsTranslationFile(Names{"job.xlif"}));
  EXPECT_FALSE(IsTranslationFile(Names{"other.pdf", "job.xlf"}));
  struct Case {
    const char* name;
    bool pdf;
  } cases[] = {{"Report.PDF", true}, {"report.pdf", true}, {"notes.txt", false}, {"Scan.Pdf", false},
               {"scan.pDF", true}, {"archive.pdf.zip", true}};
  for (const Case& c : cases) EXPECT_EQ(IsDroppedPdfName(c.name, "pdf"), c.pdf) << c.name;
}
