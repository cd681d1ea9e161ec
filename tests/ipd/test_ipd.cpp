// Engine context and interpreter: nested initialisation, the keyword table and its lookup,
// the loop's error rules (keep-going, unknown names, procedures), "cm", and the PostScript,
// calculator, Type 1, CMap and content keywords as tables of small programs.
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "global/kvoProgress.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipops.h"
#include "ipd/ipservices.h"
#include "ipdtest.h"

using ipdtest::Engine;

// Runs small programs through the interpreter and checks the operand stack, the return code and
// the error message they leave. The first tests start and end the engine themselves; the later
// ones get a parse context from the Engine fixture and feed it text through run, whose second
// argument says whether to go on after an operator error. Operands and dictionaries stay in the
// context between runs, so the table tests reset it before each program. Initialisation nests
// here: the same context stays until as many ipdTerminate calls as ipdInit calls were made.
TEST(EngineContext, NestedInitialisation) {
  tarvotest::GlobalScope global;
  EXPECT_EQ(ipGetGlobal(), nullptr);
  ASSERT_EQ(ipdInit(), 0);
  IPGlobal* g = ipGetGlobal();
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(ipdInit(), 0);
  EXPECT_EQ(ipdGetLevel(), 2);
  EXPECT_EQ(ipGetGlobal(), g);
  // Level 2 falls to 1 and the context stays; the next call brings it to 0 and the thread's
  // pointer becomes null.
  ipdTerminate();
  EXPECT_EQ(ipGetGlobal(), g);
  ipdTerminate();
  EXPECT_EQ(ipGetGlobal(), nullptr);
  EXPECT_EQ(ipdGetLevel(), 0);
  ipdTerminate();  // at level 0 nothing happens
  EXPECT_EQ(ipdGetLevel(), 0);
}

TEST(EngineContext, ThreadsHaveTheirOwnContext) {
  tarvotest::GlobalScope global;
  ASSERT_EQ(ipdInit(), 0);
  IPName* mine = ipNameFromStr("Shared");
  IPName* theirs = nullptr;
  IPGlobal* theirGlobal = nullptr;
  std::thread worker([&] {
    // The worker needs its own ipdInit although the main thread is already initialised, because
    // the context belongs to the thread.
    ipdInit();
    theirGlobal = ipGetGlobal();
    theirs = ipNameFromStr("Shared");
    ipdTerminate();
  });
  worker.join();
  // The worker has ended its context by now, so its two pointers may be compared but must not be
  // followed.
  EXPECT_NE(theirGlobal, nullptr);
  EXPECT_NE(theirGlobal, ipGetGlobal());
  EXPECT_NE(theirs, mine);
  // The worker's ipdTerminate must leave this thread's names alone: the same text still gives the
  // same record.
  EXPECT_EQ(ipNameFromStr("Shared"), mine);
  ipdTerminate();
}

// Names are interned once: thousands of them (the lookup table grows several times) each
// come back as the same record, found by ipNameFind too; 255 characters are the longest name,
// and a longer text is refused even when its first 255 characters are a name.
TEST(EngineContext, ManyNamesInternedOnce) {
  tarvotest::GlobalScope global;
  ASSERT_EQ(ipdInit(), 0);
  std::vector<IPName*> first;
  // The texts are distinct because the numbers are: 1 gives "N7919x" and 5 gives "N39595" without
  // a suffix.
  auto text = [](int i) { return "N" + std::to_string(i * 7919) + std::string(static_cast<size_t>(i % 5), 'x'); };
  // All names go in before any is looked up again, so the records have to keep their addresses
  // while the table grows.
  for (int i = 0; i < 3000; i++) first.push_back(ipNameFromStr(text(i).c_str()));
  for (int i = 0; i < 3000; i++) {
    ASSERT_NE(first[i], nullptr) << i;
    EXPECT_STREQ(ipNameGetStr(first[i]), text(i).c_str());
    EXPECT_EQ(ipNameFromStr(text(i).c_str()), first[i]) << i;
    EXPECT_EQ(ipNameFind(text(i).c_str()), first[i]) << i;
  }
  // The numbers are multiples of 7919, so "N1" was never entered and a find must not report it.
  EXPECT_EQ(ipNameFind("N1"), nullptr);
  std::string longest(255, 'a');
  IPName* n = ipNameFromStr(longest.c_str());
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->length, 255);
  // Entering 256 characters fails with a limit error, yet the find below returns the 255-character
  // name for the same text. For overlong text a hit is thus no proof that the texts are equal.
  EXPECT_EQ(ipNameFromStr((longest + "b").c_str()), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_LIMIT);
  EXPECT_EQ(ipNameFind((longest + "b").c_str()), n);  // compared on the first 255 characters
  ipdTerminate();
}

// Adds nothing to Engine; it gives these tests a suite name of their own.
class Interp : public Engine {};

TEST_F(Interp, KeywordTable) {
  IPGlobal* g = ipGetGlobal();
  EXPECT_EQ(g->keywordCount, IP_KEYWORD_COUNT);
  std::set<std::string> seen;
  for (int i = 0; i < g->keywordCount; i++) {
    // The set catches a keyword listed twice, and the strcmp check below demands strictly
    // ascending order, so a new keyword has to go in at its sorted place.
    EXPECT_TRUE(seen.insert(g->keywords[i].text).second) << g->keywords[i].text;
    EXPECT_NE(g->keywords[i].handler, nullptr);
    EXPECT_EQ(ipLookupKeyword(g->keywords[i].text), g->keywords[i].handler) << g->keywords[i].text;
    if (i) {
      EXPECT_LT(strcmp(g->keywords[i - 1].text, g->keywords[i].text), 0);
    }
  }
  // A digit stuck to an operator can be ignored, so Q2 finds Q and Tj0 finds Tj, but a letter is
  // not, and f1 finds nothing. The empty token finds nothing either.
  struct Case {
    const char* token;
    const char* keyword;  // whose handler it gets; null: none
  } cases[] = {
      {"Tj", "Tj"}, {"Q2", "Q"}, {"Tj0", "Tj"}, {"Qx", nullptr}, {"f1", nullptr},
      {"obj", "obj"}, {"\"", "\""}, {"'", "'"}, {"zzz", nullptr}, {"", nullptr},
  };
  for (const Case& c : cases) {
    IPOperator op = ipLookupKeyword(c.token);
    if (c.keyword) {
      EXPECT_EQ(op, ipLookupKeyword(c.keyword)) << c.token;
      EXPECT_NE(op, nullptr) << c.token;
    } else {
      EXPECT_EQ(op, nullptr) << c.token;
    }
  }
  // xref and startref share one handler, so going from a handler back to a text gives one of the
  // names and not necessarily the token that was read.
  EXPECT_STREQ(ipKeywordForHandler(ipLookupKeyword("xref")), "startref");
  IPObj v;
  EXPECT_STREQ(ipObjToDebugStrStatic(ipObjSetInt(9, &v)), "9");
}

TEST_F(Interp, ConcatMatrixNeedsAPage) {
  ASSERT_EQ(run("1 0 0 1 10 20 cm", 1), 0);
  EXPECT_EQ(count(), 6);  // without a page "cm" does nothing
  ipParseContextReset(ctx);
  static IPGState gs;
  ipvGStateInit(&gs, nullptr);
  ipMatrixSetIdentity(&gs.second);
  // Any address that is not null will do: the test relies on "cm" not reading a page through it.
  int page = 0;
  ctx->page = &page;
  ipParseContextSetGState(ctx, &gs, 0);
  ASSERT_EQ(run("1 0 0 1 10 20 cm 2 0 0 3 0 0 cm", 1), 0);
  EXPECT_EQ(count(), 0);
  // The program moves by (10, 20) and then scales by (2, 3). In ctm the scale applies before the
  // move, so e and f stay 10 and 20; in "second" it applies after, which gives 10 * 2 = 20 and 20
  // * 3 = 60.
  EXPECT_FLOAT_EQ(gs.ctm.a, 2);
  EXPECT_FLOAT_EQ(gs.ctm.d, 3);
  EXPECT_FLOAT_EQ(gs.ctm.e, 10);
  EXPECT_FLOAT_EQ(gs.ctm.f, 20);
  EXPECT_FLOAT_EQ(gs.second.e, 20);  // the second matrix concatenates the other way round
  EXPECT_FLOAT_EQ(gs.second.f, 60);
  EXPECT_FLOAT_EQ(gs.lineWidth, 2);  // scaled by the smaller factor of each cm
  // The variable "page" ends with this function while the context lives on in the fixture, so the
  // pointer is taken out first.
  ctx->page = nullptr;
}

TEST_F(Interp, KeepGoingSkipsOperatorErrors) {
  // Tf fails because 1 is not a name, but the run goes on and the sum is on top. Only the top is
  // checked, as the failed operator may leave operands below it.
  EXPECT_EQ(run("1 1 Tf 1 2 add", 1), 0);
  ASSERT_GE(count(), 1);
  EXPECT_EQ(top()->u.i, 3);
  ipParseContextReset(ctx);
  // Without keep-going the run stops at Tf with its error code, so "1 2 add" is never reached and
  // the stack is empty.
  EXPECT_EQ(run("1 1 Tf 1 2 add", 0), 35);
  EXPECT_STREQ(kvoErrorMessage(), "Tf requires a name");
  EXPECT_EQ(count(), 0);
}

TEST_F(Interp, UnknownNames) {
  std::string ten, eleven;
  for (int i = 0; i < 10; i++) ten += "junk" + std::to_string(i) + " ";
  eleven = ten + "junk10 ";
  for (int keepGoing : {0, 1}) {
    ipParseContextReset(ctx);
    kvoClearError();
    // Ten unknown names are tolerated in either mode and leave no error behind; the eleventh stops
    // the run. The return value is then 3 while the recorded error code is 36, so the two must not
    // be taken for each other.
    EXPECT_EQ(run(ten + "5", keepGoing), 0);
    EXPECT_EQ(kvoErrorCode(), 0);
    EXPECT_EQ(top()->u.i, 5);
    EXPECT_EQ(run(eleven + "5", keepGoing), 3);
    EXPECT_EQ(kvoErrorCode(), 36);
  }
  // Inside a compatibility section unknown names are skipped without being counted.
  ipParseContextReset(ctx);
  // Twenty-two unknown names are twice what ends a run elsewhere. EX has to bring the depth back
  // to 0, or names after the section would go uncounted too.
  EXPECT_EQ(run("BX " + eleven + eleven + " EX 7", 0), 0);
  EXPECT_EQ(ctx->compatDepth, 0);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(top()->u.i, 7);
  // An unknown name that comes out of a procedure is an error at once.
  ipParseContextReset(ctx);
  // This fails on the first unknown name even with keep-going set, and the message gives both the
  // procedure and the token.
  EXPECT_EQ(run("{ undefinedThing } exec", 1), 3);
  EXPECT_STREQ(kvoErrorMessage(), "proc 'exec', token 'undefinedThing'");
}

TEST_F(Interp, DefinedProceduresRunFromTheStart) {
  // Each call has to read the procedure from its beginning: 5, 6, 7, 8. If the read position
  // stayed at the end after the first call, the result would be 6. The dictionary is opened first
  // because def needs a current one.
  ASSERT_EQ(run("1 dict begin /inc { 1 add } def 5 inc inc inc", 0), 0);
  ASSERT_EQ(count(), 1);
  EXPECT_EQ(top()->u.i, 8);
  ipParseContextReset(ctx);
  ASSERT_EQ(run("1 dict begin /x 42 def x x add", 0), 0);
  EXPECT_EQ(top()->u.i, 84);
}

// The comparison is on exact text, so the type of a number matters: an integer prints as "3" and a
// real as "3.000000".
struct Program {
  const char* text;
  const char* expect;  // the operand stack rendered bottom to top, items separated by spaces
};

class Programs : public Engine {
 protected:
  std::string stack() {
    std::string out;
    // top(0) is the topmost operand, so counting down from count() - 1 puts the bottom one first.
    // An empty stack gives "".
    for (int32_t i = count() - 1; i >= 0; i--) {
      char* s = ipObjToString(top(i));
      if (!out.empty()) out += " ";
      out += s;
      free(s);
    }
    return out;
  }
  // Runs each program without keep-going, so an operator error fails the case instead of being
  // skipped. The reset keeps one program's leftovers out of the next one's expected stack.
  void check(const Program* programs, size_t n) {
    for (size_t i = 0; i < n; i++) {
      ipParseContextReset(ctx);
      kvoClearError();
      EXPECT_EQ(run(programs[i].text, 0), 0) << programs[i].text << ": " << kvoErrorMessage();
      EXPECT_EQ(stack(), programs[i].expect) << programs[i].text;
    }
  }
};

TEST_F(Programs, StackAndControl) {
  // A roll by 7 over three operands equals a roll by 1, since 7 mod 3 is 1. The limit of "for" is
  // included: 0 1 1 4 adds 1 to 4 onto the 0 and gives 10, while 1 5 2 runs once because 6 is past
  // 2. In the cvx line the roll lifts the operator above 2 and 3, so exec adds them.
  const Program programs[] = {
      {"1 2 exch", "2 1"},
      {"1 2 3 1 index", "1 2 3 2"},
      {"1 2 3 2 copy", "1 2 3 2 3"},
      {"1 2 0 copy", "1 2"},
      {"1 2 count", "1 2 2"},
      {"1 dup pop pop", ""},
      {"mark 1 2 cleartomark 3", "3"},
      {"1 2 3 3 1 roll", "3 1 2"},
      {"1 2 3 3 -1 roll", "2 3 1"},
      {"1 2 3 3 7 roll", "3 1 2"},
      {"1 2 3 0 5 roll", "1 2 3"},
      {"true { 1 } if false { 2 } if", "1"},
      {"false { 1 } { 2 } ifelse", "2"},
      {"0 1 1 4 { add } for", "10"},
      {"0 0.5 1 { } for", "0.000000 0.500000 1.000000"},
      {"3 -1 1 { } for", "3 2 1"},
      {"5 1 2 { } for", ""},
      {"1 5 2 { } for", "1"},
      {"{ 1 2 } exec add", "3"},
      {"[ 1 2 ] exec", "1 2"},
      {"/add cvx 2 3 3 -1 roll exec", "5"},
      {"1 type 1.5 type /n type (s) type [ ] type null type true type",
       "/integertype /realtype /nametype /stringtype /arraytype /nulltype /booleantype"},
      {"1 1 eq 1 1.0 eq (a) (a) eq /a /b ne", "true true true true"},
      {"1 2 lt 2 2 le 3 2 gt 2 3 ge", "true true true false"},
      {"true not", "false"},
      {"null CMapName", "<null> <null>"},
      {"1 bind save restore noaccess executeonly readonly EI", "1"},
  };
  check(programs, sizeof(programs) / sizeof(programs[0]));
}

// Integer results wrap at 32 bits: 2147483647 plus 1 gives -2147483648, and 65536 times 65536
// gives 0. The smallest integer has no positive counterpart, so neg, abs and idiv by -1 return it
// unchanged. Division cuts towards zero and mod takes the sign of the dividend: -7 by 2 gives -3
// and -1.
TEST_F(Programs, Calculator) {
  // Halves round away from zero, so -2.5 becomes -3, and floor leaves an integer an integer.
  // Angles are in degrees from 0 up to 360, which makes -1 0 atan 270. Right shifts keep the sign:
  // -8 by -40 ends at -1 and 8 at 0, while a left shift by 40 gives 0.
  const Program programs[] = {
      {"3 4 add 10 3 sub 6 7 mul", "7 7 42"},
      {"7 2 div", "3.500000"},
      {"7 2 idiv -7 2 idiv -7 2 mod", "3 -3 -1"},
      {"2147483647 1 add -2147483648 1 sub 65536 65536 mul", "-2147483648 2147483647 0"},
      {"-2147483648 neg -2147483648 abs -2147483648 -1 idiv -2147483648 -1 mod", "-2147483648 -2147483648 -2147483648 0"},
      {"-5 abs 2.5 neg", "5 -2.500000"},
      {"16 sqrt 0 cos 90 sin", "4.000000 1.000000 1.000000"},
      {"1 0 atan 0 1 atan -1 0 atan", "90.000000 0.000000 270.000000"},
      {"2 10 exp 100 log 1 ln", "1024.000000 2.000000 0.000000"},
      {"4.5 floor 4.5 ceiling 4.5 round -4.5 round 4.7 truncate 3 floor",
       "4.000000 5.000000 5.000000 -5.000000 4.000000 3"},
      {"-1.2 floor 1.2 ceiling -2.5 round 30 sin 1 1 atan 0 -1 atan", "-2.000000 2.000000 -3.000000 0.500000 45.000000 180.000000"},
      {"3.7 cvi 3 cvr (12.7) cvi ( 2.5) cvr", "3 3.000000 12 2.500000"},
      {"true false and true false or true true xor", "false true false"},
      {"12 10 and 12 10 or 12 10 xor", "8 14 6"},
      {"1 3 bitshift 8 -3 bitshift 1 40 bitshift", "8 1 0"},
      {"-8 -1 bitshift -8 -40 bitshift 8 -40 bitshift 1 31 bitshift", "-4 -1 0 -2147483648"},
  };
  check(programs, sizeof(programs) / sizeof(programs[0]));
}

TEST_F(Programs, OperatorErrors) {
  // A null message means that only the code is compared. Missing operands give 21 and values out
  // of range 19; a wrong type gives 35 from some operators and 12 from others, such as "and" and
  // "for". A divisor as small as 0.0004 is refused like a zero. For roll, arg 0 is the topmost
  // operand, the amount, and arg 1 the count.
  struct Case {
    const char* text;
    int code;
    const char* message;
  } cases[] = {
      {"1 exch", 21, "Op Stack"},
      {"1 /a index", 35, "Integer required for 'index'"},
      {"1 5 index", 21, "index"},
      {"1 5 copy", 21, "copy: op stack underflow"},
      {"dup", 21, "dup: op stack underflow"},
      {"1 2 cleartomark", 21, "Unmatched mark"},
      {"1 not", 35, "Boolean expected"},
      {"true 1 if", 35, "Procedure value required"},
      {"1 { } if", 35, "Boolean value required"},
      {"true { } 1 ifelse", 35, "Procedure values required"},
      {"1 { } { } ifelse", 35, "Boolean value required"},
      {"1 2 3 4 for", 35, "Procedure expected"},
      {"1 /a 3 { } for", 12, "Integer or Real expected for 'for'"},
      {"1 0.0004 div", 19, "ipfDiv"},
      {"1 0 idiv", 19, "ipfIdiv"},
      {"1 0 mod", 19, nullptr},
      {"1.5 2 mod", 35, "Integer required for 'mod'"},
      {"1.5 2 idiv", 35, "Integer required for 'idiv'"},
      {"1.5 2 bitshift", 35, "integer required for 'bitshift'"},
      {"/a neg", 35, "Numbers expected for 'neg'"},
      {"/a abs", 35, "Number required for 'abs'"},
      {"/a round", 35, "Number expected for 'round'"},
      {"/a cvi", 35, "cvi"},
      {"(1x) cvr", 35, "cvr"},
      {"1 true and", 12, "'and'"},
      {"-1 sqrt", 19, nullptr},
      {"0 ln", 19, nullptr},
      {"(x) cvi", 35, "cvi"},
      {"3e30 cvi", 19, nullptr},
      {"1 2 /x roll", 35, "Integer expected for 'roll' arg 0"},
      {"1 2 -1 1 roll", 35, "Positive integer expected for 'roll' arg 1"},
      {"1 2 5 1 roll", 21, "number of ops less than number to 'roll'"},
      {"/a /b add", 35, nullptr},
      {"1 (x) and", 12, nullptr},
      {"/F findfont", 3, "Font /F not found (findfont)"},
      {"1 findfont", 35, "Name required for findfont"},
  };
  for (const Case& c : cases) {
    ipParseContextReset(ctx);
    // Without this an operator that failed to set its message could pass on the text of an earlier
    // case.
    kvoClearError();
    EXPECT_EQ(run(c.text, 0), c.code) << c.text;
    if (c.message) {
      EXPECT_STREQ(kvoErrorMessage(), c.message) << c.text;
    }
  }
}

TEST_F(Programs, LoopsSpendABudget) {
  // A loop whose increment is 0 runs no iteration.
  EXPECT_EQ(run("0 0 1 { pop } for 7", 0), 0);
  EXPECT_EQ(count(), 1);
  ipParseContextReset(ctx);
  EXPECT_EQ(run("1 1000000 { } for", 0), 21);  // a missing operand is found first
  ipParseContextReset(ctx);
  // Each loop makes only about 2000 passes, but nested they come to some four million. The limit
  // is reached because passes are added up across loops instead of being counted for each loop
  // alone.
  EXPECT_EQ(run("0 1 2000 { 1 1 2000 { pop } for pop } for", 0), KVO_ERR_LIMIT);
}

TEST_F(Programs, FontProgramKeywords) {
  // The first program finds /F because the current dictionary defines it. In the encoding line,
  // "dup ... get exch" takes a name and brings the array back on top for the next lookup. The CMap
  // program pops what it produces, so an operand left behind by any of its keywords would show in
  // the empty expected stack.
  const Program programs[] = {
      {"1 dict begin /F 1 dict def /F findfont type", "/dicttype"},
      {"StandardEncoding dup 65 get exch dup 32 get exch 0 get", "/A /space /.notdef"},
      {"WMode CIDSystemInfo", "/WMode /CIDSystemInfo"},
      {"/F << >> definefont type", "/dicttype"},
      {"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /X def "
       "1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar <01> <0041> <02> <0042> endbfchar "
       "1 beginbfrange <03> <04> <0043> endbfrange 1 beginnotdefrange <00> <1F> 1 endnotdefrange "
       "endcmap CMapName currentdict /CMap defineresource pop end end",
       ""},
  };
  check(programs, sizeof(programs) / sizeof(programs[0]));
  // eexec needs the program stream's Length2 (the decrypted run itself: test_ipfontops).
  ipParseContextReset(ctx);
  EXPECT_EQ(run("currentfile eexec 1 2 3", 0), KVO_ERR_MISSING_KEY);
  kvoClearError();
  EXPECT_STREQ(ipStandardEncodingName(0xA7), "section");
  EXPECT_STREQ(ipStandardEncodingName(0xFF), ".notdef");
  // "end" ends the run of a CMap program when one dictionary is left.
  ipParseContextReset(ctx);
  ctx->cmapState = 0;
  // The inner "end" leaves one dictionary, so the run stops there with success and the 5 is never
  // pushed.
  EXPECT_EQ(run("1 dict begin 1 dict begin end 5", 0), 0);
  EXPECT_EQ(count(), 0);
  // Set back so that the cases below run as ordinary programs.
  ctx->cmapState = -1;
  struct Case {
    const char* text;
    int code;
    const char* message;
  } cases[] = {
      {"/x dict", 35, "Number required for <dict>"},
      {"1 2 def", 35, "Name required for <def>"},
      {"/a 2 def", 3, "No current dictionary"},
      {"1 begin", 35, "Dictionary required for <begin>"},
      {"1 usecmap", 35, "Name expected for 'usecmap'"},
      {"1 closefile", 35, "Stream expected for 'closefile'"},
  };
  for (const Case& c : cases) {
    // The reset must also empty the dictionary stack: the run above leaves a dictionary open, and
    // "/a 2 def" is expected to find none.
    ipParseContextReset(ctx);
    EXPECT_EQ(run(c.text, 0), c.code) << c.text;
    EXPECT_STREQ(kvoErrorMessage(), c.message) << c.text;
  }
}

TEST_F(Programs, PageContentWithoutAPage) {
  // Even with no page to draw on, these operators take their operands, so each stack ends empty;
  // "cm", which leaves its six in place, is tested apart. An inline image drops its entries and
  // leaves only the 7 that follows, and an EMC without a matching start is no error.
  const Program programs[] = {
      {"q 0.5 g 1 0 0 RG 10 10 m 20 20 l 0 0 5 5 re S f* B b* n W n Q", ""},
      {"BT /F1 12 Tf 1 0 0 1 72 700 Tm (Hello) Tj [(a) 2 (b)] TJ 0 -14 Td T* ET", ""},
      {"/CS0 cs 0.1 0.2 0.3 sc /P0 scn /Span BMC EMC /P << /MCID 0 >> BDC EMC", ""},
      {"[3 1] 0 d 50 i 1 j 2 J 10 M 0.5 w /GS0 gs /Im0 Do 500 0 d0 1 2 3 4 5 6 d1", ""},
      {"BI /W 1 /H 1 ID EI 7", "7"},
      {"EMC EMC", ""},
  };
  check(programs, sizeof(programs) / sizeof(programs[0]));
  // Flatness is checked for type before range: a name gives 12, while 101 is a number just past
  // the upper limit and gives 19.
  struct Case {
    const char* text;
    int code;
    const char* message;
  } cases[] = {
      {"1 0 d", 35, "dash array type invalid"},
      {"/a i", 12, "Flatness should be a number"},
      {"101 i", 19, "Flatness ranges from 0 to 100"},
  };
  for (const Case& c : cases) {
    ipParseContextReset(ctx);
    EXPECT_EQ(run(c.text, 0), c.code) << c.text;
    EXPECT_STREQ(kvoErrorMessage(), c.message) << c.text;
  }
}

TEST_F(Interp, ThreadLocalProgress) {
  EXPECT_EQ(ipGetProgress(), nullptr);
  ProgBar* bar = kvoProgressCreate(10);
  ipSetProgressAndValue(bar, 7);
  EXPECT_EQ(ipGetProgress(), bar);
  EXPECT_EQ(ipGetTLocal()->value, 7);
  // The bar is detached before it is freed, or the thread would keep a pointer to freed memory.
  ipSetProgress(nullptr);
  kvoProgressFree(bar);
}
