// The indirect object table: sorted storage and growth, definitions through "obj"/"endobj",
// references through "R", unloading, written marks and lookups that must fail quietly.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipobjarray.h"
#include "ipdtest.h"

using ipdtest::Engine;

class Objects : public Engine {};

TEST_F(Objects, SortedByReference) {
  IPObj v;
  for (int n : {5, 3, 9}) ASSERT_EQ(ipDocAddObjAt(doc, n, 0, ipObjSetInt(n * 10, &v)), 0);
  IPObjArray* t = doc->objects;
  ASSERT_EQ(ipObjArrayCount(t), 3);
  EXPECT_EQ(ipObjArrayItem(t, 0)->ref, ipRefPack(3, 0));
  EXPECT_EQ(ipObjArrayItem(t, 1)->ref, ipRefPack(5, 0));
  EXPECT_EQ(ipObjArrayItem(t, 2)->ref, ipRefPack(9, 0));
  EXPECT_EQ(ipObjArrayItem(t, 3), nullptr);
  EXPECT_EQ(ipDocGetObj(doc, ipRefPack(5, 0))->u.i, 50);
  EXPECT_EQ(ipObjArrayFind(doc, 5, 1, 0), -1);
  EXPECT_EQ(ipObjArrayFind(nullptr, 5, 0, 0), 0);
}

TEST_F(Objects, GrowsByFiveHundred) {
  IPObj v;
  for (int n = 1000; n >= 500; n--) ASSERT_EQ(ipDocAddObjAt(doc, n, 0, ipObjSetInt(n, &v)), 0);
  IPObjArray* t = doc->objects;
  EXPECT_EQ(ipObjArrayCount(t), 501);
  EXPECT_EQ(t->capacity, 1000);
  for (int32_t i = 1; i < ipObjArrayCount(t); i++) ASSERT_LT(ipObjArrayItem(t, i - 1)->ref, ipObjArrayItem(t, i)->ref);
  EXPECT_EQ(ipDocGetObj(doc, ipRefPack(777, 0))->u.i, 777);
}

// Objects defined in scrambled order (as loads define them), generations above 0 and numbers
// whose packed references are negative as signed values: every one is found by reference, and
// positions (ipDocFindLoadedObj, ipObjArrayFind, ipObjArrayItem) are those of the sorted table,
// also after an insertion at a sorted place among appended items.
TEST_F(Objects, ScrambledDefinitionsAreFoundAndListedInOrder) {
  std::vector<uint32_t> refs;
  for (uint32_t n = 1; n <= 3000; n++) refs.push_back(ipRefPack(n, n % 3 == 0 ? 1 : 0));
  for (uint32_t n : {IP_MAX_OBJNUM, IP_MAX_OBJNUM - 1, (1u << 21) + 5}) refs.push_back(ipRefPack(n, 0));
  std::mt19937 rng(12);
  std::shuffle(refs.begin(), refs.end(), rng);
  IPObj v;
  for (uint32_t r : refs) ASSERT_EQ(ipDocAddObjAt(doc, ipRefObjNum(r), ipRefGen(r), ipObjSetInt(static_cast<int32_t>(ipRefObjNum(r)), &v)), 0);
  for (uint32_t r : refs) {
    IPObj* got = ipDocGetObj(doc, r);
    ASSERT_NE(got, nullptr) << r;
    EXPECT_EQ(got->u.i, static_cast<int32_t>(ipRefObjNum(r)));
  }
  EXPECT_EQ(ipObjArrayFind(doc, 3, 0, 0), -1);  // 3 exists with generation 1 only
  int32_t at = ipObjArrayFind(doc, 3, 0, 1);  // inserted at its sorted place
  ASSERT_GE(at, 0);
  ipObjArrayItem(doc->objects, at)->value = ipDocGetObj(doc, ipRefPack(1, 0));
  IPObjArray* t = doc->objects;
  ASSERT_EQ(ipObjArrayCount(t), static_cast<int32_t>(refs.size()) + 1);
  for (int32_t i = 1; i < ipObjArrayCount(t); i++)
    ASSERT_LT(static_cast<int32_t>(ipObjArrayItem(t, i - 1)->ref), static_cast<int32_t>(ipObjArrayItem(t, i)->ref));
  EXPECT_EQ(ipObjArrayItem(t, 0)->ref, ipRefPack((1u << 21) + 5, 0));  // the most negative as signed: first
  for (uint32_t r : {ipRefPack(3, 0), ipRefPack(3, 1), ipRefPack(2999, 0), ipRefPack(IP_MAX_OBJNUM, 0)}) {
    int32_t pos = ipDocFindLoadedObj(doc, r);
    ASSERT_GE(pos, 0);
    EXPECT_EQ(ipObjArrayItem(t, pos)->ref, r);
    EXPECT_EQ(ipDocFindLoadedItem(doc, r), ipObjArrayItem(t, pos));
  }
  // Definitions after the listing are appended and found at once, then listed in order again.
  ASSERT_EQ(ipDocAddObjAt(doc, 4000, 0, ipObjSetInt(4000, &v)), 0);
  ASSERT_EQ(ipDocAddObjAt(doc, 3001, 0, ipObjSetInt(3001, &v)), 0);
  EXPECT_EQ(ipDocGetObj(doc, ipRefPack(3001, 0))->u.i, 3001);
  EXPECT_EQ(ipDocUnloadObj(doc, ipRefPack(4000, 0)), 0);
  EXPECT_EQ(ipDocFindLoadedItem(doc, ipRefPack(4000, 0)), nullptr);
  int32_t last = ipObjArrayCount(t) - 1;
  EXPECT_EQ(ipObjArrayItem(t, last)->ref, ipRefPack(4000, 0));
  EXPECT_EQ(ipObjArrayItem(t, last - 1)->ref, ipRefPack(3001, 0));
}

TEST_F(Objects, DefinitionsThroughTheInterpreter) {
  ASSERT_EQ(run("4 0 obj << /A 1 >> endobj", 0), 0);
  EXPECT_EQ(ctx->lastObj, ipRefPack(4, 0));
  IPDict* first = ipObjGetDict(ipDocGetObj(doc, ipRefPack(4, 0)));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->ref, ipRefPack(4, 0));
  EXPECT_EQ(ctx->openObjNum, 0);
  // A second definition of the same object keeps the first.
  ASSERT_EQ(run("4 0 obj << /A 2 >> endobj", 0), 0);
  EXPECT_EQ(ipObjGetDict(ipDocGetObj(doc, ipRefPack(4, 0))), first);
  // An array object records its own reference.
  ASSERT_EQ(run("6 0 obj [1 2] endobj", 0), 0);
  EXPECT_EQ(ipObjGetArray(ipDocGetObj(doc, ipRefPack(6, 0)))->ref, ipRefPack(6, 0));
  // A missing "endobj": the next header closes the open object with the operands beneath.
  ipParseContextReset(ctx);
  ASSERT_EQ(run("1 0 obj 5 2 0 obj 6 endobj", 0), 0);
  EXPECT_EQ(ipDocGetObj(doc, ipRefPack(1, 0))->u.i, 5);
  EXPECT_EQ(ipDocGetObj(doc, ipRefPack(2, 0)), nullptr);
}

TEST_F(Objects, KeywordErrors) {
  struct Case {
    const char* text;
    int code;
    const char* message;
  } cases[] = {
      {"3 R", 21, "'R' keyword"},
      {"5 endobj", 21, "endobj"},
      {"/a 0 1 endobj", 12, "Invalid parameter for 'endobj'"},
      {"9999999 0 1 endobj", 19, "Invalid object number 9999999 0"},
      {"1 2000 1 endobj", 19, nullptr},
  };
  for (const Case& c : cases) {
    ipParseContextReset(ctx);
    kvoClearError();
    EXPECT_EQ(run(c.text, 0), c.code) << c.text;
    if (c.message) {
      EXPECT_STREQ(kvoErrorMessage(), c.message) << c.text;
    }
  }
  ipParseContextReset(ctx);
  ASSERT_EQ(run("3 0 R", 0), 0);
  EXPECT_EQ(top()->type, IP_REF);
  EXPECT_EQ(top()->u.ref, 3072u);
  // A reference no packed value can hold reads as null; the fault is recorded.
  ipParseContextReset(ctx);
  kvoClearError();
  ASSERT_EQ(run("5000000 0 R 1 70000 R", 0), 0);
  EXPECT_EQ(top(0)->type, IP_NULL);
  EXPECT_EQ(top(1)->type, IP_NULL);
  EXPECT_EQ(kvoErrorCode(), 19);
  // So does one whose operands are not integers; the object around it still loads.
  ipParseContextReset(ctx);
  kvoClearError();
  ASSERT_EQ(run("9 0 obj << /X 1 0 R 0 R /Y 3 /a R /Pages 2 0 R >> endobj", 0), 0);
  EXPECT_EQ(kvoErrorCode(), 12);
  EXPECT_STREQ(kvoErrorMessage(), "'R' expects integer arguments");
  IPDict* d = ipObjGetDict(ipDocGetObj(doc, ipRefPack(9, 0)));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->count, 3);
  EXPECT_EQ(ipDictGet(d, "Pages", IP_REF)->u.ref, ipRefPack(2, 0));
}

TEST_F(Objects, EncryptedHeaderRecordsTheObject) {
  doc->encrypted = 1;
  ASSERT_EQ(run("7 2 obj", 0), 0);
  EXPECT_EQ(ctx->openObjNum, 7);
  EXPECT_EQ(ctx->openObjGen, 2);
  EXPECT_EQ(count(), 2);
  ipParseContextReset(ctx);
  ctx->openObjNum = 0;
  EXPECT_EQ(run("/x 2 obj", 0), 12);
  EXPECT_STREQ(kvoErrorMessage(), "Invalid parameter for 'obj'");
  ipParseContextReset(ctx);
  EXPECT_EQ(run("obj", 0), 21);
}

TEST_F(Objects, UnknownReferencesResolveQuietly) {
  kvoClearError();
  EXPECT_EQ(ipDocGetObj(doc, ipRefPack(12, 0)), nullptr);
  EXPECT_EQ(kvoErrorCode(), 0);
  EXPECT_EQ(doc->rebuilt, 0);  // a free entry is no reason to rebuild
  EXPECT_EQ(ipDocGetObj(nullptr, ipRefPack(12, 0)), nullptr);
}

TEST_F(Objects, AddUnloadAndMarks) {
  IPObj v;
  uint32_t a = 0, b = 0;
  ASSERT_NE(ipDocAddObj(doc, ipObjSetInt(1, &v), &a), nullptr);
  ASSERT_NE(ipDocAddObj(doc, ipObjSetInt(2, &v), &b), nullptr);
  EXPECT_EQ(a, ipRefPack(1, 0));
  EXPECT_EQ(b, ipRefPack(2, 0));
  IPDict* d = ipDocNewDictObj(doc);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->ref, ipRefPack(3, 0));
  EXPECT_GE(ipDocFindLoadedObj(doc, a), 0);
  EXPECT_EQ(ipDocUnloadObj(doc, a), 0);
  EXPECT_EQ(ipDocFindLoadedObj(doc, a), -1);
  EXPECT_EQ(ipDocUnloadObj(doc, ipRefPack(40, 0)), -1);
  ipDocForgetObj(doc, b);
  EXPECT_EQ(ipDocFindLoadedObj(doc, b), -1);

  EXPECT_EQ(ipDocIsObjWritten(doc, a), 0);
  ipDocSetObjWritten(doc, a, 1);
  EXPECT_EQ(ipDocIsObjWritten(doc, a), 1);
  ipDocClearWrittenFlags(doc);
  EXPECT_EQ(ipDocIsObjWritten(doc, a), 0);

  EXPECT_TRUE(ipObjIsDirectKind(ipObjSetInt(1, &v)));
  EXPECT_TRUE(ipObjIsDirectKind(nullptr));
  EXPECT_FALSE(ipObjIsDirectKind(ipObjSetRef(a, &v)));
  EXPECT_FALSE(ipObjIsDirectKind(ipObjSetDict(d, &v)));
}
