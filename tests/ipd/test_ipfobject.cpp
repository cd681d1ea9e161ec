// Object values: setters and typed getters with their errors, comparison rules, packed
// references, interned names and the two renderings (bounded even for cyclic arrays).
#include <cstring>
#include <string>

#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipdtest.h"

using ipdtest::Engine;

namespace {

// Takes over the string that ipObjToString returns and frees it once copied. A null result becomes
// an empty string, so a failed rendering shows up as a failed comparison and not as a crash.
std::string render(const IPObj* v) {
  char* s = ipObjToString(v);
  std::string out = s ? s : "";
  free(s);
  return out;
}

// The text goes into a buffer of fixed size on the stack, and the return copies it into a
// std::string before that buffer ends.
std::string debug(const IPObj* v) {
  char buffer[IP_DEBUG_STR_SIZE];
  return ipObjToDebugStr(v, buffer);
}

}  // namespace

class ObjValue : public Engine {};

// Setters return the value they filled, so a getter can wrap them directly. Reals are cut towards
// zero, not rounded down: -3.9 reads as -3, not -4.
TEST_F(ObjValue, IntegerViewOfReals) {
  IPObj v;
  EXPECT_EQ(ipObjGetInt(ipObjSetReal(3.9f, &v)), 3);
  EXPECT_EQ(ipObjGetInt(ipObjSetReal(-3.9f, &v)), -3);
  v.type = IP_OPERATOR;
  v.u.pos = 0;
  v.u.i = 77;
  EXPECT_EQ(ipObjGetInt(&v), 77);
  EXPECT_EQ(kvoErrorCode(), 0);
  // A boolean is not converted: true reads as 0 with error 35, so only the error code tells this
  // apart from a real 0.
  EXPECT_EQ(ipObjGetInt(ipObjSetBool(1, &v)), 0);
  EXPECT_EQ(kvoErrorCode(), 35);
  EXPECT_STREQ(kvoErrorMessage(), "Not an integer");
}

// Each getter is wrapped in a lambda without captures, which lets getters of different return
// types share one function pointer type. The array getter is the exception in the table: it
// returns null for an integer but records no error.
TEST_F(ObjValue, GettersRecordTypeErrors) {
  IPObj i;
  ipObjSetInt(4, &i);
  struct Case {
    const char* what;
    bool (*call)(const IPObj*);
    const char* message;  // null: no error expected
  } cases[] = {
      {"dict of int", [](const IPObj* v) { return ipObjGetDict(v) == nullptr; }, "Not a dict object"},
      {"name of int", [](const IPObj* v) { return ipObjGetName(v) == nullptr; }, "Not a name object"},
      {"bool of int", [](const IPObj* v) { return ipObjGetBool(v) == 0; }, "Not a boolean"},
      {"string of int", [](const IPObj* v) { return ipObjGetString(v, nullptr) == nullptr; }, "Not a string"},
      {"stream of int", [](const IPObj* v) { return ipObjGetStream(v) == nullptr; }, "Not a stream"},
      {"array of int", [](const IPObj* v) { return ipObjGetArray(v) == nullptr; }, nullptr},
  };
  for (const Case& c : cases) {
    // Needed before each case: the array case expects code 0 and would otherwise see the error
    // left by the stream case before it.
    kvoClearError();
    EXPECT_TRUE(c.call(&i)) << c.what;
    if (c.message) {
      EXPECT_EQ(kvoErrorCode(), 35) << c.what;
      EXPECT_STREQ(kvoErrorMessage(), c.message) << c.what;
    } else {
      EXPECT_EQ(kvoErrorCode(), 0) << c.what;
    }
  }
  // Null pointers and null values are silent where the contract says so.
  kvoClearError();
  EXPECT_EQ(ipObjGetName(nullptr), nullptr);
  EXPECT_EQ(ipObjGetString(ipObjNull(), nullptr), nullptr);
  EXPECT_EQ(ipObjGetString(nullptr, nullptr), nullptr);
  EXPECT_EQ(ipObjGetReal(nullptr), 0.0f);
  // One check covers the four silent calls above.
  EXPECT_EQ(kvoErrorCode(), 0);
  // Unlike the name getter, the dictionary getter counts a null pointer as an error; its resolving
  // variant below does not.
  EXPECT_EQ(ipObjGetDict(nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), 35);
  kvoClearError();
  EXPECT_EQ(ipObjGetDictResolved(doc, nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), 0);
}

// An integer and a real match within a small tolerance: 5 equals 5.0004 and 4.9996 but not 5.0006.
// Both argument orders are tried because the integer may stand on either side.
TEST_F(ObjValue, EqualityRules) {
  IPObj a, b;
  struct Pair {
    float real;
    bool equal;
  } numbers[] = {{5.0004f, true}, {5.0006f, false}, {4.9996f, true}, {5.0f, true}};
  for (const Pair& p : numbers) {
    ipObjSetInt(5, &a);
    ipObjSetReal(p.real, &b);
    EXPECT_EQ(ipObjEqual(&a, &b), p.equal ? 1 : 0) << p.real;
    EXPECT_EQ(ipObjEqual(&b, &a), p.equal ? 1 : 0) << p.real;
  }
  // Dictionaries by identity, strings by bytes whatever their hex flag.
  IPDict* d1 = ipDictCreate(doc);
  IPDict* d2 = ipDictCreate(doc);
  IPObj one;
  ipObjSetInt(1, &one);
  ipDictPut(d1, ipNameFromStr("A"), &one);
  ipDictPut(d2, ipNameFromStr("A"), &one);
  // Both dictionaries hold the same single entry and still differ. The two setters fill separate
  // values, so the order in which the arguments are evaluated does not matter.
  EXPECT_EQ(ipObjEqual(ipObjSetDict(d1, &a), ipObjSetDict(d2, &b)), 0);
  EXPECT_EQ(ipObjEqual(ipObjSetDict(d1, &a), ipObjSetDict(d1, &b)), 1);
  IPSTRING* s1 = ipStringCreate(doc->arena, "abc", 3);
  IPSTRING* s2 = ipStringCreate(doc->arena, "abc", 3);
  s2->hex = 1;
  EXPECT_EQ(ipObjEqual(ipObjSetString(s1, &a), ipObjSetString(s2, &b)), 1);
  // Nulls: null pointers and type 0 are equal to each other only.
  EXPECT_EQ(ipObjEqual(nullptr, ipObjNull()), 1);
  EXPECT_EQ(ipObjEqual(nullptr, ipObjSetInt(0, &a)), 0);
  EXPECT_EQ(ipObjEqual(ipObjSetBool(1, &a), ipObjSetBool(1, &b)), 1);
  // The same object number with another generation is a different reference.
  EXPECT_EQ(ipObjEqual(ipObjSetRef(ipRefPack(3, 0), &a), ipObjSetRef(ipRefPack(3, 1), &b)), 0);
  // Formatted: numbers as the user sees them.
  EXPECT_EQ(ipObjEqualFormatted(ipObjSetReal(1.0001f, &a), ipObjSetInt(1, &b), "%.3f"), 1);
  // Both sides are compared as formatted text: 1.0001 and 1 both give "1.000", while 1.01 gives
  // "1.010".
  EXPECT_EQ(ipObjEqualFormatted(ipObjSetReal(1.01f, &a), ipObjSetInt(1, &b), "%.3f"), 0);
  EXPECT_EQ(ipObjEqualFormatted(nullptr, ipObjNull(), "%.3f"), 1);
}

// A packed reference is the object number times 1024 plus the generation: 12 * 1024 = 12288, so
// 12289 reads back as object 12, generation 1.
TEST_F(ObjValue, PackedReferences) {
  EXPECT_EQ(ipRefPack(12, 0), 12288u);
  IPObj v;
  EXPECT_EQ(render(ipObjSetRef(12289, &v)), "12 1 R");
  EXPECT_EQ(debug(&v), "12 1 R");
  EXPECT_EQ(ipObjGetRef(&v), 12289u);
  IPArray* a = ipArrayCreate(doc, 0);
  a->ref = ipRefPack(7, 0);
  EXPECT_EQ(ipObjGetRef(ipObjSetArray(a, &v)), ipRefPack(7, 0));
  // An integer has no reference, so its own value 7 must not leak out; 0 means none.
  EXPECT_EQ(ipObjGetRef(ipObjSetInt(7, &v)), 0u);
}

TEST_F(ObjValue, NamesInternedUpTo255) {
  std::string n255(255, 'n');
  IPName* a = ipNameFromStr(n255.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ipNameFromStr(n255.c_str()), a);
  EXPECT_EQ(ipNameFind(n255.c_str()), a);
  EXPECT_EQ(strlen(ipNameGetStr(a)), 255u);
  std::string n256(256, 'n');
  EXPECT_EQ(ipNameFromStr(n256.c_str()), nullptr);
  EXPECT_EQ(kvoErrorCode(), 28);
  IPObj v;
  // Starts as an integer so that the change to null is visible when the overlong name is refused.
  ipObjSetInt(3, &v);
  EXPECT_EQ(ipObjSetName(n256.c_str(), &v)->type, IP_NULL);
  EXPECT_STREQ(ipNameGetStr(nullptr), "<NULL>");
  // Finding never creates a name, so this one must not be interned anywhere else in the test
  // program.
  EXPECT_EQ(ipNameFind("neverMadeBefore"), nullptr);
  EXPECT_NE(ipNameFromStr("a"), ipNameFromStr("b"));
}

TEST_F(ObjValue, RenderingsStayBounded) {
  std::string bytes(300, 'x');
  // A newline is byte 10, octal 012, and is written as a slash and three octal digits.
  bytes[0] = '\n';
  IPObj v;
  ipObjSetString(ipStringCreate(doc->arena, bytes.data(), 300), &v);
  std::string s = render(&v);
  EXPECT_EQ(s.substr(0, 5), "/012x");
  EXPECT_LE(s.size(), 256u);
  // The lower bound shows that the text is cut only when the space is nearly used up.
  EXPECT_GE(s.size(), 253u);
  std::string d = debug(&v);
  EXPECT_EQ(d.substr(0, 5), "(/012");
  EXPECT_LT(d.size(), 120u);

  IPArray* many = ipArrayCreate(doc, 200);
  // Four digits and a space for each of 200 items need about 1000 characters, so the rendering has
  // to be cut short.
  for (int i = 0; i < 200; i++) ipObjSetInt(1000 + i, &many->items[i]);
  s = render(ipObjSetArray(many, &v));
  EXPECT_EQ(s.substr(0, 6), "[ 1000");
  EXPECT_EQ(s.substr(s.size() - 5), " ...]");
  EXPECT_LE(s.size(), 255u);
  EXPECT_EQ(debug(&v), "array  [200]");

  // An array holding itself (a cycle made through "put") renders quickly and bounded.
  IPArray* self = ipArrayCreate(doc, 2);
  // Both items point back to the array, so a full expansion would double at each level and never
  // end.
  ipObjSetArray(self, &self->items[0]);
  ipObjSetArray(self, &self->items[1]);
  s = render(ipObjSetArray(self, &v));
  EXPECT_LE(s.size(), 255u);
  EXPECT_EQ(s.substr(s.size() - 1), "]");
}

TEST_F(ObjValue, RenderingsByKind) {
  IPObj v;
  struct Case {
    IPObj value;
    const char* text;
    const char* debugText;
  };
  // Builds a value from its type alone, for kinds whose text does not depend on the payload.
  auto kind = [](uint8_t t) {
    IPObj o;
    o.type = t;
    o.u.pos = 0;
    return o;
  };
  IPObj name;
  ipObjSetName("Type", &name);
  // The cases share v: each initialiser copies it out before the next one overwrites it, as a
  // braced list is evaluated from left to right.
  Case cases[] = {
      {kind(IP_NULL), "<null>", "null"},
      {*ipObjSetBool(1, &v), "true", "true"},
      {*ipObjSetInt(-42, &v), "-42", "-42"},
      {*ipObjSetReal(3.5f, &v), "3.500000", "3.50"},
      {name, "/Type", "/Type"},
      {kind(IP_ARRAY_MARK), "<array mark>", "array mark"},
      {kind(IP_DICT_MARK), "<dict mark>", "dict mark"},
      {kind(IP_MARK), "<mark>", "mark"},
      {kind(IP_SIGPOS), "Digital signature insertion position", "digsigpos"},
      {kind(IP_STOP), "<stop>", "stop"},
      {kind(IP_LOOP_MARK), "<loop mark>", "loop mark"},
      {kind(99), "** Unknown **", "** Unknown object type 99 **"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(&c.value), c.text);
    EXPECT_EQ(debug(&c.value), c.debugText);
  }
  // A null pointer reads differently from a null value, which gives "null".
  EXPECT_EQ(debug(nullptr), "[NULL]");
  IPObj op;
  op.type = IP_OPERATOR;
  op.u.pos = 0;
  op.u.op = ipLookupKeyword("Tj");
  EXPECT_EQ(render(&op), "<Tj>");
  EXPECT_EQ(debug(&op), "< Tj >");
  // A shared handler shows the first keyword in table order.
  op.u.op = ipLookupKeyword("f");
  EXPECT_EQ(render(&op), "<F>");
  IPSTRING* hex = ipStringFromHex(doc->arena, "414243", 6);
  std::string h = debug(ipObjSetString(hex, &v));
  // The count is in bytes, not digits: six hex digits make 3.
  EXPECT_EQ(h.substr(0, 17), "HexEnc 3 (414243)");
  IPDict* d = ipDictCreate(doc);
  EXPECT_EQ(render(ipObjSetDict(d, &v)), "<<dict>>");
  // The value holds a pointer to the dictionary, so v shows the new reference without being set
  // again.
  d->ref = ipRefPack(4, 0);
  EXPECT_EQ(debug(&v), "<<dict>> 4 0 R");
}

TEST_F(ObjValue, FileIdentifierIsHexDateLength) {
  IPObj v;
  ipObjMakeFileID(doc->arena, &v);
  // Has to stop the test on failure, since the next lines follow the string pointer.
  ASSERT_EQ(v.type, IP_STRING);
  EXPECT_EQ(v.u.string->hex, 1);
  // Two characters for "D:" and 14 digits; the hex flag does not double the stored length.
  EXPECT_EQ(v.u.string->length, 16u);  // "D:YYYYMMDDHHMMSS"
}
