// Font-program keywords run by the interpreter: "eexec" continues in the decrypted section
// (plain or behind a PFB segment header) until "closefile"; "definefont" checks its operands
// and stores the font in the current dictionary.
#include <string>

#include "dmtest.h"
#include "fontbuild.h"
#include "global/kvoChainBuff.h"
#include "global/kvoError.h"
#include "ipd/ipd.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipparsecontext.h"
#include "ipd/ipstring.h"

namespace {

// The eexec section of the text (behind four seed bytes).
std::string encrypt(const std::string& plain) { return fontbuild::encrypt(plain, 55665); }

class FontOps : public dmtest::DocTest {
 protected:
  // Runs the program with a fresh dictionary as the current one; returns the dictionary.
  IPDict* run(const std::string& program, int length2, int* status) {
    IPDoc* doc = fresh();
    arena = kvoChainCreate(8192);
    ctx = ipParseContextCreate(doc, nullptr, arena);
    IPDict* dict = ipDictCreate(doc);
    ipParseContextDictPush(ctx, dict);
    text = program;
    IPSTRING s{0, static_cast<uint32_t>(text.size()), reinterpret_cast<uint8_t*>(&text[0])};
    stream = ipStreamOverString(&s);
    IPDict* sd = ipDictCreate(doc);
    if (length2 >= 0) ipdm::putInt(sd, "Length2", length2);
    stream->dict = sd;
    *status = ipInterpretFeed(ctx, stream, 0);
    return dict;
  }
  // Frees what the last run made.
  void release() {
    if (stream) ipStreamFreeOverString(stream);
    if (ctx) ipParseContextFree(ctx);
    if (arena) kvoChainFree(arena);
    stream = nullptr, ctx = nullptr, arena = nullptr;
    kvoClearError();
  }
  void TearDown() override {
    release();
    DocTest::TearDown();
  }
  std::string text;
  KVOChain* arena = nullptr;
  IPParseContext* ctx = nullptr;
  IPStream* stream = nullptr;
};

int64_t intOf(IPDict* d, const char* key) {
  IPObj* v = ipdm::probeQuiet(d, key);
  return v && v->type == IP_INT ? v->u.i : -1;
}

TEST_F(FontOps, EexecRunsTheDecryptedSectionUntilClosefile) {
  const std::string secret = encrypt("/Inside 7 def currentfile closefile /After 9 def");
  struct Case {
    const char* label;
    std::string program;
  } cases[] = {
      {"plain", "/Before 1 def currentfile eexec\r\n" + secret + " /Never 2 def"},
      {"pfb", "/Before 1 def currentfile eexec\n" + std::string("\x80\x02\x10\x00\x00\x00", 6) + secret},
  };
  for (const Case& c : cases) {
    int status = -1;
    IPDict* d = run(c.program, static_cast<int>(secret.size()), &status);
    EXPECT_EQ(status, 0) << c.label << " " << kvoErrorMessage();
    EXPECT_EQ(intOf(d, "Before"), 1) << c.label;
    EXPECT_EQ(intOf(d, "Inside"), 7) << c.label;
    EXPECT_EQ(intOf(d, "After"), -1) << c.label;  // closefile ended the run
    EXPECT_EQ(intOf(d, "Never"), -1) << c.label;
    release();
  }
}

TEST_F(FontOps, EexecWithoutLength2AndBadDefinefontFail) {
  int status = 0;
  run("currentfile eexec " + encrypt("/X 1 def"), -1, &status);
  EXPECT_NE(status, 0);
  release();
  struct Case {
    const char* program;
    const char* message;
  } cases[] = {{"(F) 3 dict definefont", "name expected for 'definefont'"},
               {"/F 3 definefont", "dict expected for 'definefont'"}};
  for (const Case& c : cases) {
    status = 0;
    run(c.program, 0, &status);
    EXPECT_EQ(status, KVO_ERR_TYPE_CHECK) << c.program;
    EXPECT_NE(std::string(kvoErrorMessage()).find(c.message), std::string::npos) << kvoErrorMessage();
    release();
  }
  IPDict* d = run("/F 3 dict definefont pop", 0, &status);
  EXPECT_EQ(status, 0);
  IPObj* f = ipdm::probeQuiet(d, "F");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->type, IP_DICT);
}

}  // namespace
