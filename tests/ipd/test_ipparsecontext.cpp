// Parse contexts: the operand stack's growth and limit, the fixed stacks' limits, tag state,
// group dictionaries and the numeric operand helpers.
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipservices.h"
#include "ipdtest.h"

using ipdtest::Engine;

// Drives the parse context's stacks directly and through short runs of content. The tests share
// the ctx and doc that Engine provides. A call that returns an int reports failure by a nonzero
// code, while one that returns a pointer gives null and may leave a code and message behind, so
// these are read right after the call that sets them. The stacks are filled to their limits,
// emptied past their bottom and searched, and operands are taken off as floats or a matrix.
class Context : public Engine {};

TEST_F(Context, OperandStackDoublesUpToItsLimit) {
  IPObj v;
  // The values 0 to 1024 need one slot more than 1024, so a capacity of 2048 shows a single
  // doubling. Reading them back afterwards shows that growth keeps the operands already pushed.
  for (int i = 0; i < 1025; i++) ASSERT_EQ(ipParseContextPush(ctx, ipObjSetInt(i, &v)), 0);
  EXPECT_EQ(ctx->opsCapacity, 2048);
  for (int i = 0; i < 1025; i++) ASSERT_EQ(ctx->ops[i].u.i, i);
  for (int i = 1025; i < 131072; i++) ASSERT_EQ(ipParseContextPush(ctx, ipObjSetInt(i, &v)), 0);
  // The stack now holds 0 to 131071. The refused push must leave it untouched, so the count stays
  // and the next pop gives 131071, not -1.
  EXPECT_EQ(ipParseContextPush(ctx, ipObjSetInt(-1, &v)), 20);
  EXPECT_STREQ(kvoErrorMessage(), "Operand Stack");
  EXPECT_EQ(ipParseContextCount(ctx), 131072);
  EXPECT_EQ(ipParseContextPop(ctx)->u.i, 131071);
  // A null context or a null object counts as nothing to do and returns 0, not an error.
  EXPECT_EQ(ipParseContextPush(nullptr, &v), 0);
  EXPECT_EQ(ipParseContextPush(ctx, nullptr), 0);
}

TEST_F(Context, EmptyAndOutOfRange) {
  EXPECT_EQ(ipParseContextPop(ctx), nullptr);
  EXPECT_EQ(kvoErrorCode(), 21);
  // Without this, the code 21 left by the pop would hide that peeking at index 0 of an empty stack
  // sets no error. Only the later peek at index 1, with one operand held, reports 19.
  kvoClearError();
  EXPECT_EQ(ipParseContextPeek(ctx, 0), nullptr);
  EXPECT_EQ(kvoErrorCode(), 0);
  IPObj v;
  ipParseContextPush(ctx, ipObjSetInt(1, &v));
  EXPECT_EQ(ipParseContextPeek(ctx, 1), nullptr);
  EXPECT_EQ(kvoErrorCode(), 19);
  EXPECT_STREQ(kvoErrorMessage(), "Stack peek");
  EXPECT_EQ(ipParseContextExecPop(ctx), nullptr);
  EXPECT_STREQ(kvoErrorMessage(), "Exec stack");
  EXPECT_EQ(ipParseContextDictPop(ctx), nullptr);
  EXPECT_STREQ(kvoErrorMessage(), "Dict stack");
  EXPECT_EQ(ipParseContextDictTop(ctx), nullptr);
  EXPECT_EQ(kvoErrorCode(), 19);
  EXPECT_EQ(ipParseContextTagPop(ctx), nullptr);
  EXPECT_STREQ(kvoErrorMessage(), "Tag stack");
  EXPECT_EQ(ipParseContextCreate(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(Context, FixedStackLimits) {
  IPObj v;
  ipObjSetInt(1, &v);
  // One signature covers stacks that take an object and stacks that take a dictionary, so a single
  // loop can fill all four. Each lambda ignores the argument its stack has no use for.
  struct Case {
    const char* message;
    int limit;
    int (*push)(IPParseContext*, IPObj*, IPDict*);
  } cases[] = {
      {"Exec Stack", IP_EXECSTACK_SIZE,
       [](IPParseContext* c, IPObj* o, IPDict*) { return ipParseContextExecPush(c, o); }},
      {"Dict Stack", IP_DICTSTACK_SIZE,
       [](IPParseContext* c, IPObj*, IPDict* d) { return ipParseContextDictPush(c, d); }},
      {"Tag Stack", IP_TAGSTACK_SIZE,
       [](IPParseContext* c, IPObj* o, IPDict*) { return ipParseContextTagPush(c, o); }},
      {"Group Stack", IP_GROUPSTACK_SIZE,
       [](IPParseContext* c, IPObj*, IPDict* d) { return ipParseContextGroupPush(c, d); }},
  };
  IPDict* d = ipDictCreate(doc);
  for (const Case& c : cases) {
    // The loop counts pushes from zero, so an entry left on a stack would bring the refusal before
    // the limit.
    ipParseContextReset(ctx);
    for (int i = 0; i < c.limit; i++) ASSERT_EQ(c.push(ctx, &v, d), 0) << c.message << " " << i;
    EXPECT_EQ(c.push(ctx, &v, d), 20) << c.message;
    // The comparison is case-sensitive: a full stack says "Exec Stack", while popping an empty one
    // says "Exec stack".
    EXPECT_STREQ(kvoErrorMessage(), c.message);
  }
}

TEST_F(Context, RealArguments) {
  ASSERT_EQ(run("1 2 3 4", 0), 0);
  float f[4] = {0, 0, 0, 0};
  ASSERT_EQ(getRealArgArray(ctx, f, 4, 4), 0);
  // The operands come out in the order written, so f[0] is the deepest one and not the first
  // popped.
  EXPECT_FLOAT_EQ(f[0], 1);
  EXPECT_FLOAT_EQ(f[3], 4);
  EXPECT_EQ(count(), 0);
  ASSERT_EQ(run("[1 2.5 3]", 0), 0);
  EXPECT_EQ(getRealArgArray(ctx, f, 4, 4), 10);
  ASSERT_EQ(run("[1 2.5 3]", 0), 0);
  ASSERT_EQ(getRealArgArray(ctx, f, 3, 4), 0);  // the count is cut to the capacity
  EXPECT_FLOAT_EQ(f[1], 2.5f);
  ASSERT_EQ(run("1 /x", 0), 0);
  EXPECT_EQ(getRealArgArray(ctx, f, 2, 2), 35);
  // Clears what the failed call may have left, so the next one meets an empty stack and gives 21,
  // the code a pop gives there.
  ipParseContextReset(ctx);
  EXPECT_EQ(getRealArgArray(ctx, f, 2, 2), 21);
  ASSERT_EQ(run("1 2 3 4 5 6", 0), 0);
  IPMatrix m;
  ASSERT_EQ(ipParseContextPopMatrix(ctx, &m), 0);
  EXPECT_FLOAT_EQ(m.a, 1);
  EXPECT_FLOAT_EQ(m.f, 6);
}

TEST_F(Context, TagState) {
  IPDict* props = ipDictCreate(doc);
  IPObj lock, dict, redact;
  ipObjSetName("KestuLock", &lock);
  ipObjSetName("Redact", &redact);
  ipObjSetDict(props, &dict);
  int locked = 0, redacted = 0;
  // With no tags pushed the result is still an object, of type IP_NULL, which is why it can be
  // dereferenced unchecked.
  EXPECT_EQ(ipParseContextGetTagState(ctx, &locked, &redacted)->type, IP_NULL);
  ipParseContextTagPush(ctx, &dict);
  ipParseContextTagPush(ctx, &lock);
  ipParseContextTagPush(ctx, &redact);
  // The dictionary is found although two names lie above it, and each name only raises its own
  // flag.
  IPObj* tag = ipParseContextGetTagState(ctx, &locked, &redacted);
  EXPECT_EQ(locked, 1);
  EXPECT_EQ(redacted, 1);
  ASSERT_EQ(tag->type, IP_DICT);
  EXPECT_EQ(tag->u.dict, props);
  // An optional-content dictionary is no tag.
  IPObj marker;
  marker.type = IP_OPERATOR;
  marker.u.pos = 0;
  // The pushed object refers to props itself, so adding the key now changes the answer for the tag
  // already on the stack.
  ipDictPut(props, ipNameFromStr("Is_OCG"), &marker);
  EXPECT_EQ(ipParseContextGetTagState(ctx, &locked, nullptr)->type, IP_NULL);
}

TEST_F(Context, UsedTagsAreNoted) {
  doc->usedTags = ipDictCreate(doc);
  IPObj span, props;
  ipObjSetName("Span", &span);
  ASSERT_EQ(ipParseContextTagPush(ctx, &span), 0);
  IPDict* d = ipDictCreate(doc);
  IPObj name;
  // For a dictionary, the tag noted is the value of TagName, here P. A dictionary without that key
  // is refused with 34.
  ipDictPut(d, ipNameFromStr("TagName"), ipObjSetName("P", &name));
  ASSERT_EQ(ipParseContextTagPush(ctx, ipObjSetDict(d, &props)), 0);
  EXPECT_EQ(doc->usedTags->count, 2);
  EXPECT_NE(ipDictFindEntry(doc->usedTags, ipNameFromStr("P")), nullptr);
  IPDict* bare = ipDictCreate(doc);
  EXPECT_EQ(ipParseContextTagPush(ctx, ipObjSetDict(bare, &props)), 34);
}

TEST_F(Context, GroupDictionaries) {
  IPDict* bottom = ipDictCreate(doc);
  IPDict* other = ipDictCreate(doc);
  EXPECT_EQ(ipParseContextHasGroupDict(ctx, bottom), 0);
  ipParseContextGroupPush(ctx, bottom);
  ipParseContextGroupPush(ctx, other);
  // Pushing the same dictionary twice is allowed. The search must then pass two entries to reach
  // bottom, while the current dictionary is the top one.
  ipParseContextGroupPush(ctx, other);
  EXPECT_EQ(ipParseContextHasGroupDict(ctx, bottom), 1);
  EXPECT_EQ(ipParseContextGetCurDict(ctx), other);
  EXPECT_EQ(ipParseContextHasGroupDict(ctx, nullptr), 0);
  ipParseContextResetStacks(ctx);
  EXPECT_EQ(ipParseContextHasGroupDict(ctx, bottom), 0);
}
