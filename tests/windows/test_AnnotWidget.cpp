// Form widgets on a view without a window: push-button submissions to a server of the test's
// own on 127.0.0.1 (urlencoded and multipart; only status 200 succeeds; no address is an
// error), by a recording mail program (its exit status counts; the attachment keeps its
// format's extension), link-button addresses (asked first; only web and mail addresses), the
// chooser's field names, the form tool's band (check boxes square, Shift for others), and the
// values the live controls write (refused for read-only fields and documents whose form may
// not be filled: told, naming the field, nothing changed; a radio button turned on turns the
// others of its group off).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "global/kvoError.h"
#include "ipd/dmtest.h"
#include "ipd/ipacroform.h"
#include "ipd/ipannot.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipformaction.h"
#include "ipd/ippage.h"
#include "ipd/ipxref.h"
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/AnnotWidget.h"
#include "windows/source/tavi/TaviToolView.h"
#include "windows/source/utils/profile.h"
#include "stubserver.h"

namespace {

// A plain http server on 127.0.0.1 (the port the system chose), one request at a time: each
// request (head and body by Content-Length) is kept and answered with the status.
struct PlainServer {
  stubserver::Listener socket;
  int status = 200;
  std::vector<std::string> requests;
  std::thread worker;
  std::atomic<bool> stop{false};

  PlainServer() { worker = std::thread([this] { Serve(); }); }
  ~PlainServer() {
    stop = true;
    shutdown(socket.fd, SHUT_RDWR);
    if (worker.joinable()) worker.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(socket.port) + "/form"; }
  void Serve() {
    while (!stop) {
      int c = accept(socket.fd, nullptr, nullptr);
      if (c < 0) return;
      std::string in;
      char buf[4096];
      size_t want = std::string::npos;
      for (;;) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
        size_t end = in.find("\r\n\r\n");
        if (end != std::string::npos && want == std::string::npos) {
          size_t cl = in.find("Content-Length: ");
          want = end + 4 + (cl != std::string::npos && cl < end ? std::stoul(in.substr(cl + 16)) : 0);
        }
        if (want != std::string::npos && in.size() >= want) break;
      }
      requests.push_back(in);
      std::string reply = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      send(c, reply.data(), reply.size(), 0);
      close(c);
    }
  }
};

class Widget : public doctest::DocTest {
 protected:
  // A text field "Name" (V 1234), a check box "Check" (on) and a push button "go" (page 1)
  // whose action is given.
  IPDoc* Open(const std::string& action) {
    std::vector<std::string> b = dmtest::pagesDoc(
        1, "/AcroForm 4 0 R",
        {
            "<< /Fields [5 0 R 6 0 R 7 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /P 3 0 R /Rect [10 700 110 720] /V (1234) >>",
            "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Check) /P 3 0 R /Rect [10 650 22 662] /V /Yes /AS /Yes "
            "/AP << /N << /Yes 8 0 R /Off 8 0 R >> >> >>",
            "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /P 3 0 R /Rect [200 700 260 720] "
            "/MK << /CA (Go) >> /AP << /N 8 0 R >> /A " + action + " >>",
            doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f"),
        });
    b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R] >>";
    IPDoc* d = open(dmtest::makePdf(b));
    page = d ? ipDocGetPage(d, 0) : nullptr;
    return d;
  }
  IPAcroForm* Button() {
    for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = ipAcroFormGetNext(r))
      if (ipAcroFormGetFlags(r) & IP_FF_PUSHBUTTON) return r;
    return nullptr;
  }
  void TearDown() override {
    if (page) ipPageRelease(page);
    DocTest::TearDown();
  }
  static std::string Submit(const std::string& url, int flags) {
    return "<< /S /SubmitForm /Flags " + std::to_string(flags) + " /F << /FS /URL /F (" + url + ") >> >>";
  }
  // A recording xdg-email first on PATH: its arguments go to args.txt, its exit status is
  // the one given.
  void FakeMail(int exitStatus) {
    std::string script = dir.file("xdg-email");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir.file("args.txt") << "'\nexit "
                          << exitStatus << "\n";
    chmod(script.c_str(), 0755);
    savedPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (dir.path + ":" + savedPath).c_str(), 1);
  }
  void RestorePath() {
    if (!savedPath.empty()) setenv("PATH", savedPath.c_str(), 1);
  }
  std::string MailArgs() {
    std::ifstream in(dir.file("args.txt"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  IPPage* page = nullptr;
  std::string savedPath;
};

TEST_F(Widget, SubmissionSucceedsOnlyOnStatus200) {
  stubserver::clearProxies();
  PlainServer server;
  ASSERT_GT(server.socket.port, 0);
  struct Case {
    int flags;      // 4 HTML, 0 FDF, 32 XFDF
    int status;     // the server's answer
    int code;       // SubmitForm's
    const char* body;  // a text the request holds
  } cases[] = {
      {4, 200, 0, "Name=1234"},
      {4, 500, 32, "Name=1234"},
      {0, 200, 0, "%FDF-1.2"},
      {0, 500, 62, "%FDF-1.2"},
      {32, 200, 0, "<Name>1234</Name>"},
  };
  for (const Case& c : cases) {
    server.status = c.status;
    server.requests.clear();
    IPDoc* doc = Open(Submit(server.url(), c.flags));
    ASSERT_TRUE(doc) << kvoErrorMessage();
    long status = 0;
    int rc = SubmitForm(doc, Button(), &status);
    EXPECT_EQ(rc, c.code) << c.flags << " " << c.status << " " << (kvoErrorMessage() ? kvoErrorMessage() : "");
    EXPECT_EQ(status, c.status);
    if (rc) EXPECT_NE(std::string(kvoErrorMessage()).find(std::to_string(c.status)), std::string::npos);
    kvoClearError();
    ASSERT_EQ(server.requests.size(), 1u);
    const std::string& r = server.requests[0];
    EXPECT_NE(r.find(c.body), std::string::npos) << r;
    if (c.flags != 4) {
      EXPECT_NE(r.find("multipart/form-data; boundary=FFF3F395A90B452BB8BEDC878DDBD152"), std::string::npos);
      EXPECT_NE(r.find(c.flags == 32 ? "filename=\"form.xfdf\"" : "filename=\"form.fdf\""), std::string::npos);
    } else {
      EXPECT_NE(r.find("application/x-www-form-urlencoded"), std::string::npos);
    }
    ipPageRelease(page);
    page = nullptr;
  }
}

TEST_F(Widget, SecureSubmissionChecksTheCertificate) {
  stubserver::clearProxies();
  stubserver::StubServer server;
  ASSERT_TRUE(server.up);
  profileSetPath(dir.file("profile.ini").c_str());
  profileWriteString("Machine", "WebCAFile", server.dir.file("cert.pem").c_str());
  server.reply("form", "ok");
  std::string wrongHost = "https://localhost:" + std::to_string(server.port) + "/form";
  struct Case {
    std::string url;
    int code;
  } cases[] = {{server.url("/form"), 0}, {server.url("/missing"), 32}, {wrongHost, 32}};
  for (const Case& c : cases) {
    IPDoc* doc = Open(Submit(c.url, 4));
    ASSERT_TRUE(doc);
    EXPECT_EQ(SubmitForm(doc, Button()), c.code) << c.url << " " << (kvoErrorMessage() ? kvoErrorMessage() : "");
    if (c.code) EXPECT_NE(std::string(kvoErrorMessage()).find(c.url), std::string::npos) << kvoErrorMessage();
    kvoClearError();
    ipPageRelease(page);
    page = nullptr;
  }
  profileSetPath("");
  EXPECT_EQ(tarvotest::readFile(server.dir.file("form.body.1")), "Name=1234&Check=Yes&go=");
}

TEST_F(Widget, SubmissionWithoutAddressOrToAnotherSchemeIsAnError) {
  struct Case {
    const char* action;
    int code;
  } cases[] = {
      {"<< /S /SubmitForm /Flags 4 >>", 24},
      {"<< /S /SubmitForm /Flags 4 /F << /FS /URL /F () >> >>", 24},
      {"<< /S /SubmitForm /Flags 4 /F << /FS /URL /F (file:///etc/passwd) >> >>", 14},
      {"<< /S /ResetForm >>", 14},
  };
  for (const Case& c : cases) {
    IPDoc* doc = Open(c.action);
    ASSERT_TRUE(doc);
    EXPECT_EQ(SubmitForm(doc, Button()), c.code) << c.action;
    kvoClearError();
    ipPageRelease(page);
    page = nullptr;
  }
  EXPECT_EQ(SubmitForm(nullptr, nullptr), 24);
  kvoClearError();
}

TEST_F(Widget, MailSubmissionCountsTheMailProgramsExitStatus) {
  for (int exitStatus : {0, 1}) {
    FakeMail(exitStatus);
    IPDoc* doc = Open(Submit("mailto:forms@example.org", 0));
    ASSERT_TRUE(doc);
    int rc = SubmitForm(doc, Button());
    RestorePath();
    EXPECT_EQ(rc, exitStatus ? 62 : 0) << (kvoErrorMessage() ? kvoErrorMessage() : "");
    kvoClearError();
    std::string args = MailArgs();
    EXPECT_NE(args.find("Exported Form Data"), std::string::npos) << args;
    size_t at = args.find("--attach\n");
    ASSERT_NE(at, std::string::npos) << args;
    std::string file = args.substr(at + 9, args.find('\n', at + 9) - at - 9);
    EXPECT_NE(file.find("/form.fdf"), std::string::npos) << file;
    std::ifstream in(file);
    std::string head;
    std::getline(in, head);
    EXPECT_EQ(head.substr(0, 8), "%FDF-1.2");
    ipPageRelease(page);
    page = nullptr;
  }
}

TEST_F(Widget, LinkAddressesAreAskedForAndOnlyWebAndMailAreOpened) {
  struct Case {
    const char* text;
    const char* address;
    bool allowed;
  } cases[] = {
      {"example.org", "http://example.org", true},
      {"https://x", "https://x", true},
      {"mailto:a@example.org", "mailto:a@example.org", true},
      {"file:///etc/passwd", "file:///etc/passwd", false},
      {"javascript:alert(1)", "javascript:alert(1)", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(widgetLinkAddress(c.text), c.address);
    EXPECT_EQ(widgetLinkAllowed(widgetLinkAddress(c.text)), c.allowed) << c.text;
  }
  IPDoc* doc = Open("<< /S /ResetForm >>");
  ASSERT_TRUE(doc);
  TaviHeadlessView view(doc);
  CAnnotMaster master(&view);
  auto* w = new CAnnotWidget(&master, &view, Button(), 0);
  w->linkAddress = "http://example.org";
  EXPECT_FALSE(w->OpenLinkAddress()) << "the headless view answers No";
  ASSERT_EQ(view.questions_.size(), 1u);
  EXPECT_NE(view.questions_[0].find("http://example.org"), std::string::npos);
  w->linkAddress = "file:///etc/passwd";
  EXPECT_FALSE(w->OpenLinkAddress());
  EXPECT_EQ(view.questions_.size(), 1u) << "a file address is refused without a question";
  ASSERT_EQ(view.messages_.size(), 1u);
  EXPECT_NE(view.messages_[0].find("file:///etc/passwd"), std::string::npos);
}

TEST_F(Widget, FieldBandsAreSquareForCheckBoxesAndWithShift) {
  IPDoc* doc = Open("<< /S /ResetForm >>");
  ASSERT_TRUE(doc);
  TaviHeadlessView view(doc);
  // Anchor at page (100, 500); the pointer 30.6 below, 10 to the right (or left). A check box
  // is a square of the larger distance's whole units; a text field with Shift takes its width
  // from the height's whole units and its height from the pointer.
  struct Case {
    uint8_t kind;
    bool square;
    int keys;
    float dx;
    KVORect result;  // top, left, bottom, right
  } cases[] = {{8, true, 0, 10, {500, 100, 470, 130}},
               {8, true, 0, -10, {500, 70, 470, 100}},
               {2, false, 4, 10, {500, 100, 469.4f, 130}},
               {2, false, 0, 10, {500, 100, 469.4f, 110}}};
  for (const Case& c : cases) {
    TaviFieldTracker t(&view, 0, c.kind, c.square);
    t.OnButtonDown(0, view.PageToClient(0, {100, 500}));
    t.OnMouseMove(c.keys, view.PageToClient(0, {100 + c.dx, 469.4f}));
    ASSERT_EQ(t.OnButtonUp(), 1);
    const KVORect& r = t.GetResult();
    EXPECT_NEAR(r.top, c.result.top, 0.01);
    EXPECT_NEAR(r.bottom, c.result.bottom, 0.01);
    EXPECT_NEAR(r.left, c.result.left, 0.01);
    EXPECT_NEAR(r.right, c.result.right, 0.01);
  }
  TaviFieldTracker click(&view, 0, 2, false);
  click.OnButtonDown(0, view.PageToClient(0, {100, 500}));
  EXPECT_EQ(click.OnButtonUp(), 0) << "a click draws no field";
  TaviFieldTracker elsewhere(&view, 7, 2, false);
  EXPECT_EQ(elsewhere.OnButtonUp(), 0) << "no page 8";
}

}  // namespace
namespace {
// The chooser's rows: the field names as text, push buttons only for a submit's selection; a
// UTF-16 name (sample 010's) is its text, not its bytes up to the first zero.
TEST_F(Widget, ChooserRowsAreTheFieldNames) {
  IPDoc* doc = Open("<< /S /ResetForm >>");
  ASSERT_TRUE(doc);
  auto names = [](IPDoc* d, int withPush) {
    int32_t n = 0;
    ResetFieldEntry* a = ipAcroFormGetDocResetWidgetArray(d, &n, withPush);
    std::string out;
    for (int32_t i = 0; i < n; i++) out += std::string(a[i].name) + " ";
    free(a);
    return out;
  };
  EXPECT_EQ(names(doc, 1), "Check Name go ");
  EXPECT_EQ(names(doc, 0), "Check Name ");
  IPDoc* sample = openPath(tarvotest::corpusDir() + "/samples/010-pdflatex-forms_pdflatex-forms.pdf");
  ASSERT_TRUE(sample);
  EXPECT_EQ(names(sample, 1), "Check Name Submit ");
  // A submit of the field "Name" alone: the list's text selects the UTF-16 name.
  page = ipDocGetPage(sample, 0);
  ResetFieldEntry name{};
  strcpy(name.name, "Name");
  IPAcroForm* button = Button();
  ASSERT_EQ(ipAcroFormAddSubmitAction(sample, button, 3, "http://127.0.0.1/", &name, 1), 0);
  char* query = ipAcroFormGetSubmitQuery(sample, button);
  EXPECT_STREQ(query, "Name=");
  free(query);
}
// The widgets of qpdf's field-types.pdf on a view without a window, by field name.
struct FieldTypes {
  explicit FieldTypes(IPDoc* d) : doc(d), view(d), master(&view) {
    page = ipDocGetPage(doc, 0);
    master.AddPage(0, page);
    master.LoadWidgetSiblings();
  }
  ~FieldTypes() {
    master.RemoveAll();
    if (page) ipPageRelease(page);
  }
  std::vector<CAnnotWidget*> Named(const std::string& name) {
    std::vector<CAnnotWidget*> found;
    for (CAnnot* a = master.GetFirst(); a; a = a->next)
      if (a->kind == CAnnot::kWidget && static_cast<CAnnotWidget*>(a)->FieldName() == name)
        found.push_back(static_cast<CAnnotWidget*>(a));
    // The list is newest first: the page's order is the reverse.
    return std::vector<CAnnotWidget*>(found.rbegin(), found.rend());
  }
  std::u16string Text(const std::string& name) { return Named(name).at(0)->widget->valueText; }
  IPDoc* doc;
  TaviHeadlessView view;
  CAnnotMaster master;
  IPPage* page = nullptr;
};

TEST_F(Widget, ControlsWriteValuesAndRefuseWritesTheFieldOrDocumentForbids) {
  IPDoc* doc = openPath(tarvotest::corpusDir() + "/qpdf/field-types.pdf");
  ASSERT_TRUE(doc);
  FieldTypes f(doc);
  ASSERT_EQ(f.Named("r1").size(), 3u);
  // Written: the value, the view marked modified.
  EXPECT_TRUE(f.Named("text")[0]->WriteText(u"Gr\u00fc\u00dfe 42"));
  EXPECT_EQ(f.Text("text"), u"Gr\u00fc\u00dfe 42");
  EXPECT_EQ(f.view.modified_, 1);
  // A character limit keeps the first characters (a character beyond the BMP counts once).
  int limitChanged = 0;
  ASSERT_EQ(ipAcroFormSetMaxLen(f.Named("text")[0]->widget, 4, &limitChanged), 0);
  EXPECT_TRUE(f.Named("text")[0]->WriteText(u"123456"));
  EXPECT_EQ(f.Text("text"), u"1234");
  EXPECT_TRUE(f.Named("text")[0]->WriteText(u"\U0001F600abcd"));
  EXPECT_EQ(f.Text("text"), u"\U0001F600abc");
  ASSERT_EQ(ipAcroFormSetMaxLen(f.Named("text")[0]->widget, 0, &limitChanged), 0);
  EXPECT_TRUE(f.Named("list1")[0]->WriteSelection({u"seven"}));
  EXPECT_EQ(ipAcroFormGetSelectedIndex(f.Named("list1")[0]->widget), 2);

  // Refused: read-only fields, then a document whose form may not be filled or commented
  // (told, naming the field; values and modified state as they were).
  struct Refusal {
    const char* what;
    bool readOnly;
    int rights;
  } const refusals[] = {{"read-only", true, ~0}, {"not filled", false, ~(0x100 | 0x20)}};
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.what);
    CAnnotWidget* text2 = f.Named("text2")[0];
    CAnnotWidget* check = f.Named("checkbox1")[0];
    int changed = 0;
    for (CAnnotWidget* w : {text2, check})
      if (c.readOnly) ASSERT_EQ(ipAcroFormSetFlags(w->widget, IP_FF_READONLY, &changed), 0);
    f.view.rights_ = c.rights;
    f.view.messages_.clear();
    int modified = f.view.modified_;
    std::u16string before = f.Text("text2");
    bool on = ipAcroFormIsChecked(check->widget);
    EXPECT_FALSE(text2->WriteText(u"soup"));
    EXPECT_FALSE(check->WriteChecked(!on));
    EXPECT_EQ(f.Text("text2"), before);
    EXPECT_EQ(ipAcroFormIsChecked(check->widget) != 0, on);
    ASSERT_EQ(f.view.messages_.size(), 2u);
    EXPECT_NE(f.view.messages_[0].find("\"text2\""), std::string::npos) << f.view.messages_[0];
    EXPECT_NE(f.view.messages_[1].find("\"checkbox1\""), std::string::npos) << f.view.messages_[1];
    EXPECT_EQ(f.view.modified_, modified);
    for (CAnnotWidget* w : {text2, check})
      if (c.readOnly) ASSERT_EQ(ipAcroFormSetFlags(w->widget, 0, &changed), 0);
    f.view.rights_ = ~0;
  }

  // The third radio button on: the first (on before) goes off, one of the three is on and the
  // field's value names it.
  std::vector<CAnnotWidget*> r1 = f.Named("r1");
  ASSERT_TRUE(ipAcroFormIsChecked(r1[0]->widget));
  EXPECT_EQ(r1[2]->Siblings().size(), 2u);
  r1[2]->ClearCheckedSiblings();
  EXPECT_TRUE(r1[2]->WriteChecked(true));
  EXPECT_FALSE(ipAcroFormIsChecked(r1[0]->widget));
  EXPECT_FALSE(ipAcroFormIsChecked(r1[1]->widget));
  EXPECT_TRUE(ipAcroFormIsChecked(r1[2]->widget));
  const char* value = ipdm::probeName(ipAcroFormGetFieldDict(r1[2]->widget), "V");
  ASSERT_TRUE(value);
  EXPECT_STREQ(value, ipAcroFormGetOnStateName(r1[2]->widget));
  // Tab order: the next widget of the page with a live control (none without a window).
  EXPECT_EQ(r1[0]->NextWidget(false), nullptr);
}
// A form tool deletes the selected widget as one step; its undo puts the widget back on the
// page, in the page's widget list and on the screen.
TEST_F(Widget, DeletedWidgetComesBackWithItsUndo) {
  struct Host : CAnnotHost {
    int RecordUndo(int, void* record, const char*) override {
      last = record;
      return 0;
    }
    void* last = nullptr;
  } host;
  IPDoc* doc = openPath(tarvotest::corpusDir() + "/samples/010-pdflatex-forms_pdflatex-forms.pdf");
  ASSERT_TRUE(doc);
  FieldTypes f(doc);
  f.master.SetHost(&host);
  ASSERT_EQ(f.Named("Name").size(), 1u);
  IPDict* dict = f.Named("Name")[0]->object;
  f.master.Select(f.Named("Name")[0]);
  f.master.OnDeleteKey(kAnnotModeFieldFirst);
  EXPECT_TRUE(f.Named("Name").empty());
  ASSERT_TRUE(host.last);
  ASSERT_TRUE(f.master.Undo(host.last));
  ASSERT_EQ(f.Named("Name").size(), 1u);
  EXPECT_EQ(f.Named("Name")[0]->object, dict);
  EXPECT_GE(ipPageFindAnnotIndex(f.page, dict), 0);
  EXPECT_TRUE(ipPageHasNewWidgets(f.page));
  // Its object stayed in the document (a freed number is taken by the next new object).
  EXPECT_TRUE(ipXRefIsInUse(doc, ipDictGetRef(dict)));
  f.master.SetHost(nullptr);
}
}  // namespace
