// Arrays and procedures: "[ ]" and "{ }" through the interpreter, growth and insertion rules,
// index checks, get/put, the OtherSubrs skip and the nesting bound.
#include <string>

#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipservices.h"
#include "ipdtest.h"

using ipdtest::Engine;

// Checks arrays both through program text, whose results are read from the operand stack, and
// through direct ipArray calls on arrays made in the document. ipParseContextReset comes between
// runs so that operand counts start from an empty stack. The error record outlives the call that
// set it, so loops over failing cases clear it first. The nesting test also sets arrayMarkNum back
// by hand, because a failed run leaves brackets open.
class Arrays : public Engine {};

TEST_F(Arrays, BuiltFromOperands) {
  ASSERT_EQ(run("[1 2 3]", 0), 0);
  ASSERT_EQ(count(), 1);
  IPArray* a = ipObjGetArray(top());
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->count, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(a->items[i].u.i, i + 1);
  // The closing bracket must take back the count its "[" added, or the nesting bound would be
  // reached by arrays that are long closed.
  EXPECT_EQ(ctx->arrayMarkNum, 0);
  // Without a pending "[" every operand goes into one array; the missing mark's underflow is
  // recorded and ignored.
  ipParseContextReset(ctx);
  ASSERT_EQ(run("7 8 ]", 0), 0);
  ASSERT_EQ(count(), 1);
  EXPECT_EQ(ipObjGetArray(top())->count, 2);
  EXPECT_EQ(kvoErrorCode(), 21);
  ipParseContextReset(ctx);
  ASSERT_EQ(run("[ [ 1 ] [ ] ]", 0), 0);
  // Each "]" collects only down to the nearest mark, so the outer array holds two arrays, one of
  // them empty.
  EXPECT_EQ(ipObjGetArray(top())->count, 2);
}

TEST_F(Arrays, ProcedureCollectsItsBody) {
  ASSERT_EQ(run("{ 1 add }", 0), 0);
  ASSERT_EQ(count(), 1);
  ASSERT_EQ(top()->type, IP_PROC);
  IPArray* p = top()->u.array;
  ASSERT_EQ(p->count, 2);
  EXPECT_EQ(p->cursor, 0);
  EXPECT_EQ(p->items[0].type, IP_INT);
  EXPECT_EQ(p->items[1].type, IP_OPERATOR);
  // Inside braces "add" is stored as the operator found by keyword lookup and is not run; running
  // it would fail with a single operand.
  EXPECT_EQ(p->items[1].u.op, ipLookupKeyword("add"));
  EXPECT_EQ(ctx->procDepth, 0);
  ipParseContextReset(ctx);
  ASSERT_EQ(run("{ { 2 } exec }", 0), 0);
  p = top()->u.array;
  // The inner procedure counts as one item and "exec" as the other, so nothing is executed while
  // the outer body is collected.
  ASSERT_EQ(p->count, 2);
  EXPECT_EQ(p->items[0].type, IP_PROC);
}

TEST_F(Arrays, GrowthAndInsertion) {
  IPArray* a = ipArrayCreate(doc, 0);
  IPObj v;
  // Capacity after each append: 4 from the first item, doubled only when the array is full, so the
  // fifth append gives 8 and the ninth 16.
  int capacities[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
  for (int i = 0; i < 9; i++) {
    ASSERT_EQ(ipArrayAppend(a, ipObjSetInt(i, &v)), 0);
    EXPECT_EQ(a->capacity, capacities[i]) << i;
  }
  EXPECT_EQ(a->count, 9);

  IPArray* full = ipArrayCreate(doc, 3);
  for (int i = 0; i < 3; i++) ipArrayPut(full, i, ipObjSetInt(10 + i, &v));
  ASSERT_EQ(ipArrayInsert(full, 0, ipObjSetInt(99, &v)), 0);
  // Storage grows from 3 to 4 and the items move up, while count stays at 3; the old last item,
  // 12, is therefore in slot 3.
  EXPECT_EQ(full->count, 3);
  EXPECT_EQ(full->capacity, 4);
  EXPECT_EQ(full->items[0].u.i, 99);
  EXPECT_EQ(full->items[3].u.i, 12);

  EXPECT_EQ(ipArrayDelete(full, 0), 0);
  EXPECT_EQ(full->count, 2);
  EXPECT_EQ(full->items[0].u.i, 10);
  EXPECT_EQ(ipArrayDelete(full, -1), 19);
  // After the first delete two items remain, so the valid indexes are 0 and 1, and 2 is refused
  // just like -1.
  EXPECT_EQ(ipArrayDelete(full, 2), 19);
  EXPECT_STREQ(kvoErrorMessage(), "array delete");
}

TEST_F(Arrays, IndexChecks) {
  IPArray* a = ipArrayCreate(doc, 2);
  IPObj v;
  // These are the two indexes just outside an array of two.
  for (int index : {-1, 2}) {
    kvoClearError();
    EXPECT_EQ(ipArrayGet(a, index), nullptr);
    EXPECT_EQ(kvoErrorCode(), 19);
    EXPECT_EQ(ipArrayPut(a, index, ipObjSetInt(1, &v)), 19);
  }
  EXPECT_STREQ(kvoErrorMessage(), "Array index '2'");
  EXPECT_EQ(ipArrayGetCount(nullptr), 0);
  // A null array yields a null object, not a null pointer, so the result can be read without a
  // check.
  EXPECT_EQ(ipArrayObjGetItem(nullptr, 0)->type, IP_NULL);
  EXPECT_EQ(ipArrayFind(a, ipObjSetInt(1, &v)), -1);
  // v still holds the 1 set for the failed search above, so the same value is now found at index
  // 1.
  ipArrayPut(a, 1, &v);
  EXPECT_EQ(ipArrayFind(a, &v), 1);
  EXPECT_EQ(ipObjGetArrayLen(ipObjSetArray(a, &v)), 2);
  EXPECT_EQ(ipObjGetArrayLen(ipObjSetInt(1, &v)), 0);
  EXPECT_STREQ(kvoErrorMessage(), "Not an array");
  EXPECT_EQ(ipArrayCreate(doc, -1), nullptr);
}

TEST_F(Arrays, Matrix) {
  ASSERT_EQ(run("[1 0 0 2 10.5 20]", 0), 0);
  IPMatrix m;
  EXPECT_EQ(ipArrayGetMatrix(&m, top()->u.array), 0);
  EXPECT_FLOAT_EQ(m.d, 2);
  EXPECT_FLOAT_EQ(m.e, 10.5f);
  ipParseContextReset(ctx);
  ASSERT_EQ(run("[1 0 0 /x 0 0]", 0), 0);
  // Six numbers are required: a name among them fails, and so does the array of two below.
  EXPECT_NE(ipArrayGetMatrix(&m, top()->u.array), 0);
  ipParseContextReset(ctx);
  ASSERT_EQ(run("[1 0]", 0), 0);
  EXPECT_NE(ipArrayGetMatrix(&m, top()->u.array), 0);
}

TEST_F(Arrays, GetAndPut) {
  // "put" and "get" consume their array, so each is preceded by a "dup". The stack ends as the
  // array with (x) on top.
  ASSERT_EQ(run("[1 2 3] dup 1 (x) put dup 1 get", 0), 0);
  ASSERT_EQ(count(), 2);
  EXPECT_EQ(top(0)->type, IP_STRING);
  ipParseContextReset(ctx);
  ASSERT_EQ(run("<< /K 4 >> dup /J 5 put /J get 3 array", 0), 0);
  ASSERT_EQ(count(), 2);
  EXPECT_EQ(top(1)->u.i, 5);
  EXPECT_EQ(ipObjGetArray(top(0))->count, 3);
  EXPECT_EQ(ipObjGetArray(top(0))->items[2].type, IP_NULL);
  // A null message means that only the code is checked.
  struct Case {
    const char* text;
    int code;
    const char* message;
  } cases[] = {
      {"[1] 1 get", 19, "Invalid index"},
      {"[1] /a get", 35, nullptr},
      {"<< >> /Q get", 3, "/Q undefined"},
      {"<< >> 1 get", 35, nullptr},
      {"5 1 get", 35, nullptr},
      {"[1] 0.5 2 put", 35, "Integer required for 'put'"},
      {"[1] 3 2 put", 19, "Invalid index"},
      {"<< >> 1 2 put", 35, "Name required for dict 'put'"},
      {"(s) 0 1 put", 35, "string 'put' not implemented"},
      {"/n array", 35, "Integer required for 'array'"},
      {"100000 array", 28, nullptr},
  };
  for (const Case& c : cases) {
    ipParseContextReset(ctx);
    kvoClearError();
    EXPECT_EQ(run(c.text, 0), c.code) << c.text;
    if (c.message) {
      EXPECT_STREQ(kvoErrorMessage(), c.message) << c.text;
    }
  }
}

TEST_F(Arrays, OtherSubrsAreSkipped) {
  ASSERT_EQ(run("/OtherSubrs [ { [ 1 ] } { 2 } ] 5", 0), 0);
  ASSERT_EQ(count(), 3);
  EXPECT_EQ(top(2)->type, IP_NAME);
  IPArray* a = ipObjGetArray(top(1));
  ASSERT_NE(a, nullptr);
  // The skipped body is replaced by an array with a single null. The 5 after it shows that the
  // skip ended at the matching "]" and not at the one nested in the first procedure.
  ASSERT_EQ(a->count, 1);
  EXPECT_EQ(a->items[0].type, IP_NULL);
  EXPECT_EQ(top(0)->u.i, 5);
  // Data that ends before the brackets balance ends the skip.
  ipParseContextReset(ctx);
  ASSERT_EQ(run("/OtherSubrs [ { [ 1 ", 0), 0);
  EXPECT_EQ(count(), 2);
}

TEST_F(Arrays, NestingIsBounded) {
  std::string deep(IP_MAX_ARRAY_NESTING + 1, '[');
  EXPECT_EQ(run(deep, 0), KVO_ERR_LIMIT);
  ipParseContextReset(ctx);
  ctx->arrayMarkNum = 0;
  // Exactly as many levels as allowed must pass, and they close into a single operand.
  std::string ok = std::string(IP_MAX_ARRAY_NESTING, '[') + std::string(IP_MAX_ARRAY_NESTING, ']');
  EXPECT_EQ(run(ok, 0), 0);
  EXPECT_EQ(count(), 1);
  // Stray closing brackets do not lower the count below zero, so they cannot buy extra depth.
  ipParseContextReset(ctx);
  ctx->arrayMarkNum = 0;
  EXPECT_EQ(run(std::string(50, ']') + deep, 0), KVO_ERR_LIMIT);
}
