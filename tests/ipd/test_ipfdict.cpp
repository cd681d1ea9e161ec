// Dictionaries: "<< >>" construction and its errors, lookups with their error rules, the
// copy-on-put rule, the KSUID rules, walks over cyclic object graphs, merges and copies.
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "global/kvoChainBuff.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipdtest.h"

using ipdtest::Engine;

// Exercises dictionaries through program text, whose results are read from the operand stack, and
// through direct ipDict calls on dictionaries made in the fixture's document. Failures are judged
// by the returned code or by the recorded kvoError code and message, so the record is cleared
// before checks that nothing was recorded. Operands of one run stay until ipParseContextReset, and
// tests whose runs fail around "<<" or ">>" also zero dictMarkSeq by hand. Later tests cover what
// depends on ownership: which arena or document a value lives in, and whether entry pointers
// survive changes.
class Dicts : public Engine {
 protected:
  IPObj intValue(int i) {
    IPObj v;
    ipObjSetInt(i, &v);
    return v;
  }
  // v is a local copy whose address is good for this call only; the later lookups work because the
  // entry keeps its own value.
  int put(IPDict* d, const char* key, IPObj v) { return ipDictPut(d, ipNameFromStr(key), &v); }
};

TEST_F(Dicts, ConstructionFromOperands) {
  ASSERT_EQ(run("<< /A 1 /B (x) /A 2 >>", 0), 0);
  ASSERT_EQ(count(), 1);
  ASSERT_EQ(top()->type, IP_DICT);
  IPDict* d = top()->u.dict;
  // /A appears twice, but a key has one entry: the second value replaces the first, leaving two
  // entries with /A as 2.
  EXPECT_EQ(d->count, 2);
  IPObj* a = ipDictGet(d, "A", IP_INT);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->u.i, 2);
  // -1 is the empty dictionary stack; together with a mark number of 0 it shows that nothing stays
  // open after ">>".
  EXPECT_EQ(ctx->dictTop, -1);
  EXPECT_EQ(ctx->dictMarkSeq, 0);
  // Nested dictionaries close in order.
  ipParseContextReset(ctx);
  ASSERT_EQ(run("<< /Outer << /Inner [1 2] >> >>", 0), 0);
  IPObj* outer = ipDictGet(top()->u.dict, "Outer", IP_DICT);
  ASSERT_NE(outer, nullptr);
  EXPECT_NE(ipDictGet(outer->u.dict, "Inner", IP_ARRAY), nullptr);
}

TEST_F(Dicts, ConstructionErrors) {
  struct Case {
    const char* text;
    int code;
    const char* message;
    // A key that is not a name leaves the operands in place: the mark, 1 and 2 make three. The
    // other two failures leave none.
    int32_t operandsLeft;
  } cases[] = {
      {"<< /A 1 /B >>", 12, "Missing value from dictionary", 0},
      {"<< 1 2 >>", 12, "Dictionary key not a name", 3},
      {">>", 12, "No corresponding '<<' for '>>'", 0},
  };
  for (const Case& c : cases) {
    ipParseContextReset(ctx);
    ctx->dictMarkSeq = 0;
    kvoClearError();
    EXPECT_EQ(run(c.text, 0), c.code) << c.text;
    EXPECT_STREQ(kvoErrorMessage(), c.message) << c.text;
    EXPECT_EQ(count(), c.operandsLeft) << c.text;
  }
  // The odd case still pops the dictionary stack.
  ipParseContextReset(ctx);
  ctx->dictMarkSeq = 0;
  run("<< /A 1 /B >>", 0);
  EXPECT_EQ(ctx->dictTop, -1);
  // A mark from another "<<" than the open one.
  ipParseContextReset(ctx);
  ctx->dictMarkSeq = 0;
  ASSERT_EQ(ipOpDictBegin(ctx), 0);
  // The "<<" above received number 1. Moving the current number to 2 makes ">>" find a mark that
  // is not the one it expects, giving "1 != 2".
  ctx->dictMarkSeq = 2;
  EXPECT_EQ(ipOpDictEnd(ctx), 33);
  EXPECT_STREQ(kvoErrorMessage(), "Expected dictionary mark not on stack (1 != 2)");
}

TEST_F(Dicts, DictionaryOperators) {
  // The first "known" leaves the dictionary and 1; "exch" puts the dictionary back on top for the
  // second, so the stack ends as 1, 0.
  ASSERT_EQ(run("<< /K 1 >> dup /K known exch /Z known", 0), 0);
  ASSERT_EQ(count(), 2);
  EXPECT_EQ(top(1)->u.i, 1);
  EXPECT_EQ(top(0)->u.i, 0);
  ipParseContextReset(ctx);
  EXPECT_EQ(run("5 /K known", 0), 0);
  EXPECT_EQ(top()->u.i, 0);  // not a dictionary: false
  EXPECT_EQ(run("<< >> 5 known", 0), 35);
  EXPECT_STREQ(kvoErrorMessage(), "Key must be a name");
  ipParseContextReset(ctx);
  EXPECT_EQ(run("currentdict", 0), 21);
  EXPECT_STREQ(kvoErrorMessage(), "Dict stack");
  ipParseContextReset(ctx);
  ASSERT_EQ(run("1 dict begin 2 dict begin currentdict userdict currentdic", 0), 0);
  ASSERT_EQ(count(), 3);
  // "currentdict" gives the dictionary begun last, at index 1, while "userdict" gives the bottom
  // of the stack, at index 0.
  EXPECT_EQ(top(2)->u.dict, ctx->dictStack[1]);
  EXPECT_EQ(top(1)->u.dict, ctx->dictStack[0]);
}

TEST_F(Dicts, LookupRules) {
  IPDict* d = ipDictCreate(doc);
  put(d, "N", intValue(3));
  kvoClearError();
  // A value of another type returns null without recording an error, whereas a missing key records
  // 34. Callers that need to tell the two apart must look at the error record.
  EXPECT_EQ(ipDictGet(d, "N", IP_REAL), nullptr);
  EXPECT_EQ(kvoErrorCode(), 0);
  EXPECT_EQ(ipDictGet(d, "Missing", IP_INT), nullptr);
  EXPECT_EQ(kvoErrorCode(), 34);
  EXPECT_STREQ(kvoErrorMessage(), "/Missing Missing from dictionary");
  // An integer counts as a number and comes back unchanged; for the string below the lookup fails
  // with 35 and names the key.
  EXPECT_EQ(ipDictGetNumber(d, "N")->u.i, 3);
  IPObj s;
  ipObjSetString(ipStringCreate(doc->arena, "t", 1), &s);
  ipDictPut(d, ipNameFromStr("S"), &s);
  EXPECT_EQ(ipDictGetNumber(d, "S"), nullptr);
  EXPECT_EQ(kvoErrorCode(), 35);
  EXPECT_STREQ(kvoErrorMessage(), "/S");
  char buffer[4];
  // The result is the length of the text, 1 for "t", or -1 when the value is not a string.
  EXPECT_EQ(ipDictGetUTF8(d, "S", buffer, sizeof(buffer)), 1);
  EXPECT_STREQ(buffer, "t");
  EXPECT_EQ(ipDictGetUTF8(d, "N", buffer, sizeof(buffer)), -1);
  // References resolve through the object table unless a reference is asked for.
  ASSERT_EQ(run("9 0 obj 42 endobj", 0), 0);
  IPObj r;
  ipDictPut(d, ipNameFromStr("R"), ipObjSetRef(ipRefPack(9, 0), &r));
  EXPECT_EQ(ipDictGet(d, "R", IP_INT)->u.i, 42);
  EXPECT_EQ(ipDictGet(d, "R", IP_REF)->u.ref, ipRefPack(9, 0));
  IPObj dv;
  EXPECT_EQ(ipDictGetRequired(ipObjSetDict(d, &dv), ipNameFromStr("R"))->u.i, 42);
  // Asked of something that is not a dictionary, the lookup gives a null object and not a null
  // pointer, so its type can be read directly.
  EXPECT_EQ(ipDictGetRequired(ipObjSetInt(1, &dv), ipNameFromStr("R"))->type, IP_NULL);
  // A free or unknown reference resolves to nothing without a repair error.
  ipDictPut(d, ipNameFromStr("Gone"), ipObjSetRef(ipRefPack(77, 0), &r));
  kvoClearError();
  EXPECT_EQ(ipDictGet(d, "Gone", IP_INT), nullptr);
  EXPECT_EQ(kvoErrorCode(), 0);
  // Walk in key order; removal unlinks.
  std::vector<std::string> keys;
  for (IPDictEntry* e = ipDictFirstEntry(d); e; e = ipDictNextEntry(e)) keys.push_back(e->key);
  // The keys went in as N, S, R, Gone; the walk sorts them by name.
  EXPECT_EQ(keys, (std::vector<std::string>{"Gone", "N", "R", "S"}));
  EXPECT_EQ(ipDictRemove(d, ipNameFromStr("N")), 1);
  EXPECT_EQ(ipDictRemove(d, ipNameFromStr("N")), 0);
  EXPECT_EQ(d->count, 3);
}

TEST_F(Dicts, UniqueIdRules) {
  IPDict* d = ipDictCreate(doc);
  // The id is only reported for a dictionary with a reference, so one is set before the id.
  d->ref = ipRefPack(5, 0);
  ASSERT_EQ(ipDictSetUID(d, "abc"), 0);
  char id[32];
  ASSERT_TRUE(ipDictGetUID(id, sizeof(id), d));
  EXPECT_STREQ(id, "abc");
  put(d, "Other", intValue(1));  // any other change drops the id
  EXPECT_FALSE(ipDictGetUID(id, sizeof(id), d));

  ipDictSetUID(d, "abc");
  IPObj marker;
  marker.type = IP_OPERATOR;
  marker.u.pos = 0;
  ipDictPut(d, ipNameFromStr("Mark"), &marker);  // a marker value keeps it
  EXPECT_TRUE(ipDictGetUID(id, sizeof(id), d));
  ipDictProtectUID(d);
  EXPECT_TRUE(ipDictHasUIDProtect(d));
  put(d, "More", intValue(2));  // protected
  EXPECT_TRUE(ipDictGetUID(id, sizeof(id), d));

  // An integer id reads as its decimal text; a direct dictionary has none.
  IPDict* e = ipDictCreate(doc);
  put(e, "KSUID", intValue(123));
  EXPECT_FALSE(ipDictGetUID(id, sizeof(id), e));
  // The same KSUID entry that was ignored above becomes readable once the dictionary has a
  // reference.
  e->ref = ipRefPack(6, 0);
  EXPECT_TRUE(ipDictGetUID(id, sizeof(id), e));
  EXPECT_STREQ(id, "123");
}

TEST_F(Dicts, EnsureUidByType) {
  // This switch is global, so it is turned off again below; that also sets up the last check,
  // where a Font gets no id.
  ipSetAssignUIDs(1);
  struct Case {
    const char* type;
    bool gets;
  } cases[] = {{"Font", true}, {"Page", false}, {"XObject", true}, {nullptr, false}};
  for (const Case& c : cases) {
    IPDict* d = ipDictCreate(doc);
    if (c.type) {
      IPObj t;
      ipDictPut(d, ipNameFromStr("Type"), ipObjSetName(c.type, &t));
    }
    kvoClearError();
    // Setting the reference is the step that assigns an id, so /Type has to be in place before it.
    ipDictSetRef(d, ipRefPack(30, 0));  // the stand-in cross-reference refuses the id: cleared
    EXPECT_EQ(kvoErrorCode(), 0);
    char id[32];
    EXPECT_EQ(ipDictGetUID(id, sizeof(id), d), c.gets ? 1 : 0) << (c.type ? c.type : "none");
    if (c.gets) {
      EXPECT_EQ(strlen(id), 20u);
    }
  }
  ipSetAssignUIDs(0);
  IPDict* f = ipDictCreate(doc);
  IPObj t;
  ipDictPut(f, ipNameFromStr("Type"), ipObjSetName("Font", &t));
  ipDictSetRef(f, ipRefPack(31, 0));
  char id[32];
  EXPECT_FALSE(ipDictGetUID(id, sizeof(id), f));
}

TEST_F(Dicts, PutCopiesIntoTheDocument) {
  // A dictionary made in a short-lived arena (a page's) is copied when it goes into a
  // dictionary of the document's object arena; values already there are stored as they are.
  KVOChain* page = kvoChainCreate(4096);
  IPDict* shortLived = ipDictCreateInPool(doc, page);
  IPArray* arr = ipArrayCreateInPool(doc, 1, page);
  // Four hex digits become the two bytes 0x41 0x42, "AB". The hex flag is checked later to show
  // that the copy keeps the string's written form.
  IPSTRING* hex = ipStringFromHex(page, "4142", 4);
  ipObjSetString(hex, &arr->items[0]);
  IPObj a;
  ipDictPut(shortLived, ipNameFromStr("Arr"), ipObjSetArray(arr, &a));
  IPDict* target = ipDictCreate(doc);
  IPObj v;
  ASSERT_EQ(ipDictPut(target, ipNameFromStr("D"), ipObjSetDict(shortLived, &v)), 0);
  // Freeing the page arena before any read means that a copy that still shared the array or the
  // string would read released memory.
  kvoChainFree(page);  // the copy must not point into the freed arena
  IPObj* stored = ipDictGet(target, "D", IP_DICT);
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored->u.dict, shortLived);
  EXPECT_TRUE(kvoChainContains(doc->objArena, stored->u.dict));
  IPObj* copied = ipDictGet(stored->u.dict, "Arr", IP_ARRAY);
  ASSERT_NE(copied, nullptr);
  ASSERT_EQ(copied->u.array->count, 1);
  EXPECT_EQ(copied->u.array->items[0].u.string->hex, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copied->u.array->items[0].u.string->bytes), 2), "AB");
  IPDict* same = ipDictCreate(doc);
  ipDictPut(target, ipNameFromStr("Same"), ipObjSetDict(same, &v));
  // A dictionary already in the object arena is stored by pointer, so later changes through either
  // name are seen by both.
  EXPECT_EQ(ipDictGet(target, "Same", IP_DICT)->u.dict, same);
}

TEST_F(Dicts, DeepValuesAreRefusedNotFollowedOffTheStack) {
  KVOChain* page = kvoChainCreate(1 << 16);
  IPDict* inner = ipDictCreateInPool(doc, page);
  // The chain is built from the inside out in the page arena. Only the put into target crosses to
  // the document's arena and has to copy all levels, and that is where the limit is reported.
  for (int i = 0; i < IP_MAX_NESTING + 10; i++) {
    IPDict* outer = ipDictCreateInPool(doc, page);
    IPObj v;
    ipDictPut(outer, ipNameFromStr("K"), ipObjSetDict(inner, &v));
    inner = outer;
  }
  IPDict* target = ipDictCreate(doc);
  IPObj v;
  EXPECT_EQ(ipDictPut(target, ipNameFromStr("Deep"), ipObjSetDict(inner, &v)), KVO_ERR_LIMIT);
  kvoChainFree(page);
}

namespace {
int countDicts(IPDict*, void* user) {
  ++*static_cast<int*>(user);
  return 0;
}
// A nonzero result ends the walk and becomes its return value, here 7 on the second dictionary.
int stopAtSecond(IPDict*, void* user) { return ++*static_cast<int*>(user) == 2 ? 7 : 0; }
}  // namespace

TEST_F(Dicts, WalkVisitsEachObjectOnce) {
  ASSERT_EQ(run("1 0 obj << /Next 2 0 R /Kids [3 0 R << /Up 1 0 R >>] >> endobj "
                "2 0 obj << /Next 1 0 R >> endobj 3 0 obj << /Parent 1 0 R >> endobj",
                1),
            0);
  // The objects refer to each other in cycles: 1 to 2 and back, 3 to its parent 1, and the direct
  // dictionary up to 1. A walk that did not remember visited objects would not end.
  IPDict* first = ipObjGetDict(ipDocGetObj(doc, ipRefPack(1, 0)));
  ASSERT_NE(first, nullptr);
  int n = 0;
  EXPECT_EQ(ipDictWalk(doc, first, countDicts, &n), 0);
  EXPECT_EQ(n, 4);  // objects 1, 2, 3 and the direct dictionary in Kids
  n = 0;
  EXPECT_EQ(ipDictWalk(doc, first, stopAtSecond, &n), 7);
  EXPECT_EQ(ipDictWalk(doc, nullptr, countDicts, &n), 3);
  EXPECT_STREQ(kvoErrorMessage(), "Invalid dictionary");
}

namespace {
// Removes the very entry being visited. A removed entry has no next entry, so an enumeration that
// looked for its successor only after the callback would stop at A and leave B and C.
int removeAll(const char* key, IPObj*, void* user) {
  IPDict* d = static_cast<IPDict*>(user);
  ipDictRemove(d, ipNameFromStr(key));
  return 0;
}
int stopAtB(const char* key, IPObj*, void*) { return strcmp(key, "B") == 0 ? 5 : 0; }
}  // namespace

TEST_F(Dicts, EnumerationSurvivesChanges) {
  IPDict* d = ipDictCreate(doc);
  put(d, "A", intValue(1));
  put(d, "B", intValue(2));
  put(d, "C", intValue(3));
  // The callback's nonzero result is passed on as the enumeration's own.
  EXPECT_EQ(ipDictEnumContents(d, stopAtB, nullptr), 5);
  EXPECT_EQ(ipDictEnumContents(d, removeAll, d), 0);
  EXPECT_EQ(d->count, 0);
  EXPECT_EQ(ipDictFirstEntry(d), nullptr);
}

// Many keys put in shuffled order, some removed and put again, against a std::map: the walk
// is in key order, lookups agree, and an entry pointer taken early still reads its own key and
// current value (entries never move); a removed entry has no next entry.
TEST_F(Dicts, EntriesKeepTheirPlaceWhileKeysComeAndGo) {
  IPDict* d = ipDictCreate(doc);
  std::vector<std::string> keys;
  // 7919 shares no factor with 1000, so the 300 remainders are all different and each key is new.
  // Keys compare as text, so "K10" comes before "K2", as in the std::map.
  for (int i = 0; i < 300; i++) keys.push_back("K" + std::to_string(i * 7919 % 1000));
  // The fixed seed repeats the same order from run to run, so a failure can be reproduced.
  std::mt19937 rng(12);
  std::shuffle(keys.begin(), keys.end(), rng);
  std::map<std::string, int> model;
  std::vector<IPDictEntry*> held;
  auto check = [&](const char* when) {
    ASSERT_EQ(ipDictGetCount(d), static_cast<int32_t>(model.size())) << when;
    auto m = model.begin();
    // Dictionary and map advance in step: reaching the map's end inside the loop means an extra
    // entry, and not reaching it by the end means a missing one.
    for (IPDictEntry* e = ipDictFirstEntry(d); e; e = ipDictNextEntry(e), ++m) {
      ASSERT_NE(m, model.end()) << when;
      ASSERT_EQ(std::string(e->key), m->first) << when;
      ASSERT_EQ(e->value.u.i, m->second) << when;
    }
    EXPECT_EQ(m, model.end()) << when;
    for (IPDictEntry* e : held)
      if (model.count(e->key)) EXPECT_EQ(ipDictFindEntry(d, ipNameFromStr(e->key)), e) << e->key;
  };
  for (size_t i = 0; i < keys.size(); i++) {
    ASSERT_EQ(put(d, keys[i].c_str(), intValue(static_cast<int>(i))), 0);
    model[keys[i]] = static_cast<int>(i);
    // Pointers to the first five entries are kept while 295 more keys arrive, which would expose
    // storage that moves its entries.
    if (i < 5) held.push_back(ipDictFindEntry(d, ipNameFromStr(keys[i].c_str())));
  }
  check("after the puts");
  // Takes out indexes 0, 3, 6 and so on, 100 of the 300 keys.
  for (size_t i = 0; i < keys.size(); i += 3) {
    IPDictEntry* e = ipDictFindEntry(d, ipNameFromStr(keys[i].c_str()));
    EXPECT_EQ(ipDictRemove(d, ipNameFromStr(keys[i].c_str())), 1);
    EXPECT_EQ(ipDictNextEntry(e), nullptr);
    model.erase(keys[i]);
    // Two of the held entries, at indexes 0 and 3, are among those removed. Their pointers are
    // dropped, since a key put back later need not return to the same entry.
    held.erase(std::remove(held.begin(), held.end(), e), held.end());
  }
  check("after the removals");
  // Steps of 6 touch only keys removed above, so 50 return and 250 are present. Negative values
  // tell the new puts from the old ones.
  for (size_t i = 0; i < keys.size(); i += 6) {
    ASSERT_EQ(put(d, keys[i].c_str(), intValue(-static_cast<int>(i))), 0);
    model[keys[i]] = -static_cast<int>(i);
  }
  held.push_back(ipDictFirstEntry(d));
  check("after putting some back");

  // A key put during a walk, after the walk's place, is met later in the same walk.
  IPDict* w = ipDictCreate(doc);
  put(w, "B", intValue(1));
  put(w, "D", intValue(2));
  std::string seen;
  for (IPDictEntry* e = ipDictFirstEntry(w); e; e = ipDictNextEntry(e)) {
    seen += e->key;
    // The next entry is looked up when the loop steps on, so C, put while the walk is at B, comes
    // before D.
    if (seen == "B") put(w, "C", intValue(3));
  }
  EXPECT_EQ(seen, "BCD");
  ipDictClear(w);
  EXPECT_EQ(ipDictFirstEntry(w), nullptr);
  EXPECT_EQ(put(w, "A", intValue(4)), 0);
  EXPECT_EQ(ipDictGet(w, "A", IP_INT)->u.i, 4);
}

TEST_F(Dicts, CompareCopyAndMerge) {
  IPDict* a = ipDictCreate(doc);
  IPDict* b = ipDictCreate(doc);
  put(a, "X", intValue(1));
  put(b, "X", intValue(1));
  EXPECT_EQ(ipDictEqual(a, b), 0);
  put(b, "Y", intValue(2));
  EXPECT_EQ(ipDictEqual(a, b), 1);
  // /Y exists in only one of the two; finding the difference must not leave a missing-key error
  // behind.
  EXPECT_EQ(kvoErrorCode(), 0);
  EXPECT_EQ(ipDictEqual(nullptr, nullptr), 0);
  EXPECT_EQ(ipDictEqual(a, nullptr), 1);

  IPDict* dup = ipDictDup(b);
  EXPECT_EQ(ipDictEqual(dup, b), 0);

  // Merge: nested dictionaries merge, other values replace.
  IPDict* target = ipDictCreate(doc);
  // tRes lives in the document's object arena, so target stores this same dictionary, and the
  // merge can be checked directly on tRes.
  IPDict* tRes = ipDictCreate(doc);
  put(tRes, "Font", intValue(1));
  IPObj v;
  ipDictPut(target, ipNameFromStr("Resources"), ipObjSetDict(tRes, &v));
  IPDict* source = ipDictCreate(doc);
  IPDict* sRes = ipDictCreate(doc);
  put(sRes, "XObject", intValue(2));
  ipDictPut(source, ipNameFromStr("Resources"), ipObjSetDict(sRes, &v));
  put(source, "Rotate", intValue(90));
  // /Resources is a dictionary on both sides, so tRes keeps /Font and gains /XObject; /Rotate is
  // absent from the target and is simply added.
  ASSERT_EQ(ipDictMergeEntries(doc, target, source), 0);
  EXPECT_NE(ipDictGet(tRes, "Font", IP_INT), nullptr);
  EXPECT_NE(ipDictGet(tRes, "XObject", IP_INT), nullptr);
  EXPECT_EQ(ipDictGet(target, "Rotate", IP_INT)->u.i, 90);

  // Deep copy into another document.
  IPDoc* other = ipDocNew();
  IPDict* copy = ipDictCreate(other);
  ASSERT_EQ(ipDictCopyEntriesToDoc(other, copy, target), 0);
  IPObj* res = ipDictGet(copy, "Resources", IP_DICT);
  ASSERT_NE(res, nullptr);
  EXPECT_NE(res->u.dict, tRes);
  // Nested dictionaries must belong to the new document too, not just the top one, or they would
  // still be tied to the source.
  EXPECT_EQ(res->u.dict->doc, other);
  ipDocFree(other);
}

TEST_F(Dicts, FromArray) {
  ASSERT_EQ(run("[/A 1 /B 2]", 0), 0);
  IPDict* d = ipDictFromArray(doc, top()->u.array);
  EXPECT_EQ(d->count, 2);
  ipParseContextReset(ctx);
  ASSERT_EQ(run("[/A 1 5 2]", 0), 0);
  d = ipDictFromArray(doc, top()->u.array);
  // The pair 5 2 has no name as its key. It is left out and 12 is recorded, but a dictionary with
  // the good pair is still returned.
  EXPECT_EQ(d->count, 1);
  EXPECT_EQ(kvoErrorCode(), 12);
}

TEST_F(Dicts, WriteTextLeavesOutTheTagName) {
  ASSERT_EQ(run("<< /TagName /P /A#20b 1 /B (x) /C [1 /N] >>", 0), 0);
  char* text = nullptr;
  size_t size = 0;
  // The stream allocates and grows the buffer itself; text and size are only dependable after a
  // flush or close, so fclose comes before the comparison, and the caller frees the buffer.
  FILE* f = open_memstream(&text, &size);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ipDictWriteText(f, top()->u.dict), 0);
  fclose(f);
  // "#20" stands for a space in the name, which must be escaped again on output. Each value is
  // followed by a space, including the last.
  EXPECT_STREQ(text, "/A#20b 1 /B (x) /C [1 /N] ");
  free(text);
  // Without a stream nothing is written and the call still reports success.
  EXPECT_EQ(ipDictWriteText(nullptr, top()->u.dict), 0);
}
