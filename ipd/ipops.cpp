// The PostScript subset and the calculator (type 4 function) operators of the interpreter.
// Operands are popped by value; a missing operand records 21 and is returned. Integer add,
// sub, mul, neg and abs wrap at 32 bits; division by (nearly) zero, square roots and
// logarithms outside their domain record 19. Operators whose cost the input does not bound
// ("for", "copy", "roll") spend the run's work budget; "roll" rotates by |j| mod n places and
// a "for" whose increment is 0 runs no iteration. Per context: no locks.
#include "ipd/ipops.h"

#include <cmath>
#include <cstring>

#include "ipd/ipd.h"
#include "ipd/iperror.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ipopsupport.h"
#include "ipd/ipparsecontext.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Records the type error under the operator's name and returns the same code, so callers can hand
// the result straight back to the interpreter.
int needNumber(const IPObj& v, const char* op) {
  if (ipIsNumber(&v)) return 0;
  IP_ERRF(KVO_ERR_TYPE_CHECK, "Number required for '%s'", op);
  return KVO_ERR_TYPE_CHECK;
}

// The type tag picks the union member: whatever is not IP_INT is read as a real. Call it only
// after a number check.
double num(const IPObj& v) { return v.type == IP_INT ? static_cast<double>(v.u.i) : static_cast<double>(v.u.r); }

// Only ipOpFor calls this. With integer set, the value lies between the loop's 32-bit initial and
// limit values, so it goes out as an integer; real loops push a float.
int pushNumber(IPParseContext* ctx, double value, bool integer) {
  if (integer && value >= INT32_MIN && value <= INT32_MAX) return ipPushInt(ctx, static_cast<int32_t>(value));
  return ipPushReal(ctx, static_cast<float>(value));
}

int domainError(const char* op) {
  IP_ERRF(KVO_ERR_RANGE, "Undefined result of '%s'", op);
  return KVO_ERR_RANGE;
}

// Pops two numbers (a beneath b).
int popTwoNumbers(IPParseContext* ctx, IPObj* a, IPObj* b, const char* op) {
  // The top of the stack is the second operand, so b comes off before a. For "7 2 sub" b is 2 and
  // a is 7. Popped operands are not put back when a later step fails.
  if (int rc = ipPopInto(ctx, b)) return rc;
  if (int rc = ipPopInto(ctx, a)) return rc;
  if (int rc = needNumber(*a, op)) return rc;
  return needNumber(*b, op);
}

int popOneNumber(IPParseContext* ctx, IPObj* a, const char* op) {
  if (int rc = ipPopInto(ctx, a)) return rc;
  return needNumber(*a, op);
}

// Index of the topmost PostScript mark (type 14), or -1.
int32_t findMark(IPParseContext* ctx) {
  // The result is a slot number in ctx->ops, not a depth from the top; clearToMark relies on that.
  for (int32_t i = ctx->opsTop; i >= 0; i--)
    if (ctx->ops[i].type == IP_MARK) return i;
  return -1;
}

int clearToMark(IPParseContext* ctx) {
  int32_t at = findMark(ctx);
  if (at < 0) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "Unmatched mark");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  // Lowering the top to just below the mark drops the mark together with everything above it. With
  // 7, mark, 1, 2 in slots 0 to 3 the mark is at 1, the top becomes 0 and only 7 stays. When no
  // mark is found the stack is left as it was.
  ctx->opsTop = at - 1;
  return 0;
}

// Both operands are compared as doubles, which hold every 32-bit integer and every float exactly,
// so mixed integer and real operands compare without rounding.
int compare(IPParseContext* ctx, const char* op, bool (*test)(double, double)) {
  IPObj a, b;
  if (int rc = popTwoNumbers(ctx, &a, &b, op)) return rc;
  return ipPushBool(ctx, test(num(a), num(b)));
}

// proc is a copy, so setting its type leaves the caller's value alone, but the cursor lives in the
// array that all copies point to. It is put back to 0 for each run; without that, a later pass of
// a "for" body would inherit the cursor of the pass before.
int pushProcForExecution(IPParseContext* ctx, IPObj proc) {
  proc.type = IP_PROC;
  if (proc.u.array) proc.u.array->cursor = 0;
  return ipParseContextExecPush(ctx, &proc);
}

// A null valid means that fn accepts every number. The test runs before fn, and the operand is
// already gone from the stack when it fails. The result is a real even for an integer operand: "4
// sqrt" gives 2.0.
int unaryReal(IPParseContext* ctx, const char* op, double (*fn)(double), bool (*valid)(double)) {
  IPObj a;
  if (int rc = popOneNumber(ctx, &a, op)) return rc;
  double x = num(a);
  if (valid && !valid(x)) return domainError(op);
  return ipPushReal(ctx, static_cast<float>(fn(x)));
}

// Pops one number; another value records 35 with the message.
int popNumberOr(IPParseContext* ctx, IPObj* a, const char* message) {
  if (int rc = ipPopInto(ctx, a)) return rc;
  if (ipIsNumber(a)) return 0;
  IP_ERR(KVO_ERR_TYPE_CHECK, message);
  return KVO_ERR_TYPE_CHECK;
}

// Pops two integers (a beneath b); another value records 35 with the message.
int popTwoIntegers(IPParseContext* ctx, IPObj* a, IPObj* b, const char* message) {
  if (int rc = ipPopInto(ctx, b)) return rc;
  if (int rc = ipPopInto(ctx, a)) return rc;
  if (a->type == IP_INT && b->type == IP_INT) return 0;
  IP_ERR(KVO_ERR_TYPE_CHECK, message);
  return KVO_ERR_TYPE_CHECK;
}

// add (0), sub (1), mul (2): two integers give an integer that wraps at 32 bits, anything
// else a real.
int arithmetic(IPParseContext* ctx, const char* op, int which) {
  IPObj a, b;
  if (int rc = popTwoNumbers(ctx, &a, &b, op)) return rc;
  if (a.type == IP_INT && b.type == IP_INT) {
    // Unsigned arithmetic wraps by definition, while signed overflow is undefined in C++.
    // 2147483647 add 1 becomes 2147483648 unsigned, which is pushed as -2147483648.
    uint32_t x = static_cast<uint32_t>(a.u.i), y = static_cast<uint32_t>(b.u.i);
    uint32_t r = which == 0 ? x + y : which == 1 ? x - y : x * y;
    return ipPushInt(ctx, static_cast<int32_t>(r));
  }
  // With at least one real the sum is worked out in double and rounded to float once, at the push.
  double x = num(a), y = num(b);
  return ipPushReal(ctx, static_cast<float>(which == 0 ? x + y : which == 1 ? x - y : x * y));
}

// A number, or a string read as a decimal number (at most 99 characters); false otherwise.
bool numberOrText(const IPObj& v, double* out) {
  if (ipIsNumber(&v)) {
    *out = num(v);
    return true;
  }
  if (v.type != IP_STRING) return false;
  uint32_t length = 0;
  const uint8_t* bytes = ipObjGetString(&v, &length);
  // The limit of 99 leaves room in text for the terminating zero that strtod needs, since the
  // string comes as bytes and a length.
  if (!bytes || length == 0 || length > 99) return false;
  char text[100];
  memcpy(text, bytes, length);
  text[length] = 0;
  char* end = nullptr;
  double x = strtod(text, &end);
  while (end && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) end++;
  // Once trailing white space is skipped, the text must be used up: "12 " is read as 12, while
  // "12a" is refused.
  if (!end || end == text || *end) return false;
  *out = x;
  // Text such as "1e999" overflows to infinity and is refused here. *out has been written by then,
  // so callers may use it only when the result is true.
  return std::isfinite(x);
}


// floor, ceiling, round, truncate: integers stay, reals become whole reals.
int rounding(IPParseContext* ctx, const char* message, double (*fn)(double)) {
  IPObj a;
  if (int rc = popNumberOr(ctx, &a, message)) return rc;
  // An integer is pushed back untouched rather than sent through fn and float, which would turn
  // 16777217 into 16777216.
  if (a.type == IP_INT) return ipParseContextPush(ctx, &a);
  return ipPushReal(ctx, static_cast<float>(fn(a.u.r)));
}


// which selects and (0), or (1) or xor (2). Two booleans give a boolean and two integers a bitwise
// integer; a mixed pair, or any other type, is an error. So "true false and" gives false and "12
// 10 and" gives 8.
int bitwise(IPParseContext* ctx, const char* op, int which) {
  IPObj a, b;
  if (int rc = ipPopInto(ctx, &b)) return rc;
  if (int rc = ipPopInto(ctx, &a)) return rc;
  if (a.type == IP_BOOL && b.type == IP_BOOL) {
    int x = a.u.i, y = b.u.i;
    // The logical xor is a plain inequality, so it depends on true being stored as the same value
    // in both operands.
    return ipPushBool(ctx, which == 0 ? (x && y) : which == 1 ? (x || y) : (x != y));
  }
  if (a.type == IP_INT && b.type == IP_INT) {
    uint32_t x = static_cast<uint32_t>(a.u.i), y = static_cast<uint32_t>(b.u.i);
    uint32_t r = which == 0 ? (x & y) : which == 1 ? (x | y) : (x ^ y);
    return ipPushInt(ctx, static_cast<int32_t>(r));
  }
  // op is the whole message here, which is why the callers pass it with its quotes.
  kvoSetError(__FILE__, __LINE__, KVO_ERR_SYNTAX, "%s", op);
  return KVO_ERR_SYNTAX;
}

}  // namespace

// ---- PostScript subset ----

int ipOpNull(IPParseContext* ctx) { return ipPushKind(ctx, IP_NULL); }

int ipOpMark(IPParseContext* ctx) { return ipPushKind(ctx, IP_MARK); }

int ipOpClearToMark(IPParseContext* ctx) { return clearToMark(ctx); }

// The mark pushed here is what ipOpEX later clears back to, so operands left between the two
// keywords vanish with it. compatDepth counts the sections that are open.
int ipOpBX(IPParseContext* ctx) {
  ctx->compatDepth++;
  return ipPushKind(ctx, IP_MARK);
}

int ipOpEX(IPParseContext* ctx) {
  // A stray EX cannot take the depth below 0, but clearToMark still reports the missing mark when
  // there is none on the stack.
  if (ctx->compatDepth > 0) ctx->compatDepth--;
  return clearToMark(ctx);
}

int ipOpDup(IPParseContext* ctx) {
  IPObj* top = ipParseContextPeek(ctx, 0);
  if (!top) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "dup: op stack underflow");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  // Copied first, so that the push is not given an address inside the stack it is writing to.
  const IPObj copy = *top;
  return ipParseContextPush(ctx, &copy);
}

// The pop records the underflow itself, so only the code is returned here.
int ipOpPop(IPParseContext* ctx) { return ipParseContextPop(ctx) ? 0 : KVO_ERR_STACK_UNDERFLOW; }

int ipOpExch(IPParseContext* ctx) {
  if (ipParseContextCount(ctx) < 2) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "Op Stack");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  // Swapped in place without a pop or push, so the depth never changes.
  IPObj t = ctx->ops[ctx->opsTop];
  ctx->ops[ctx->opsTop] = ctx->ops[ctx->opsTop - 1];
  ctx->ops[ctx->opsTop - 1] = t;
  return 0;
}

int ipOpIndex(IPParseContext* ctx) {
  IPObj n;
  if (int rc = ipPopInto(ctx, &n)) return rc;
  if (n.type != IP_INT) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Integer required for 'index'");
    return KVO_ERR_TYPE_CHECK;
  }
  // The count is taken after n itself was popped, so valid values run from 0 (the top) to count -
  // 1. With 10 20 30 on the stack, "2 index" reads slot opsTop - 2 and pushes 10.
  if (n.u.i < 0 || n.u.i >= ipParseContextCount(ctx)) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "index");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  const IPObj copy = ctx->ops[ctx->opsTop - n.u.i];
  return ipParseContextPush(ctx, &copy);
}

int ipOpCopy(IPParseContext* ctx) {
  IPObj n;
  if (int rc = ipPopInto(ctx, &n)) return rc;
  if (!ipIsNumber(&n)) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Integer required for 'copy'");
    return KVO_ERR_TYPE_CHECK;
  }
  double count = num(n);
  if (count < 0 || count > ipParseContextCount(ctx)) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "copy: op stack underflow");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  // A real count is accepted and loses its fraction: 2.7 copies two items, provided at least three
  // are on the stack, because the check above uses the untruncated value.
  int32_t k = static_cast<int32_t>(count);
  if (int rc = ipParseContextAddWork(ctx, k)) return rc;
  // Fixed before the pushes move opsTop. With opsTop 4 and k 2, first is 3, so slots 3 and 4 are
  // copied to 5 and 6 in their old order. A push that fails midway leaves the copies already made.
  int32_t first = ctx->opsTop - k + 1;
  for (int32_t i = 0; i < k; i++) {
    const IPObj copy = ctx->ops[first + i];
    if (int rc = ipParseContextPush(ctx, &copy)) return rc;
  }
  return 0;
}

// The count is read before the result is pushed, so it does not include itself.
int ipOpCount(IPParseContext* ctx) { return ipPushInt(ctx, ipParseContextCount(ctx)); }

int ipOpEq(IPParseContext* ctx) {
  IPObj a, b;
  if (int rc = ipPopInto(ctx, &b)) return rc;
  if (int rc = ipPopInto(ctx, &a)) return rc;
  return ipPushBool(ctx, ipObjEqual(&a, &b));
}

int ipOpNe(IPParseContext* ctx) {
  IPObj a, b;
  if (int rc = ipPopInto(ctx, &b)) return rc;
  if (int rc = ipPopInto(ctx, &a)) return rc;
  return ipPushBool(ctx, !ipObjEqual(&a, &b));
}

// The four comparisons test the lower operand against the upper one: "5 3 gt" is true.
int ipOpGt(IPParseContext* ctx) { return compare(ctx, "gt", [](double a, double b) { return a > b; }); }
int ipOpGe(IPParseContext* ctx) { return compare(ctx, "ge", [](double a, double b) { return a >= b; }); }
int ipOpLt(IPParseContext* ctx) { return compare(ctx, "lt", [](double a, double b) { return a < b; }); }
int ipOpLe(IPParseContext* ctx) { return compare(ctx, "le", [](double a, double b) { return a <= b; }); }

// Takes booleans only; an integer is refused here, although ipfAnd, ipfOr and ipfXor accept
// integers.
int ipOpNot(IPParseContext* ctx) {
  IPObj a;
  if (int rc = ipPopInto(ctx, &a)) return rc;
  if (a.type != IP_BOOL) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Boolean expected");
    return KVO_ERR_TYPE_CHECK;
  }
  return ipPushBool(ctx, !a.u.i);
}

int ipOpIf(IPParseContext* ctx) {
  IPObj proc, cond;
  if (int rc = ipPopInto(ctx, &proc)) return rc;
  if (proc.type != IP_PROC) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Procedure value required");
    return KVO_ERR_TYPE_CHECK;
  }
  if (int rc = ipPopInto(ctx, &cond)) return rc;
  if (cond.type != IP_BOOL) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Boolean value required");
    return KVO_ERR_TYPE_CHECK;
  }
  // The procedure is not run here but put on the execution stack, for the interpreter to run once
  // this handler has returned. A false condition leaves both operands consumed and nothing pushed.
  return cond.u.i ? pushProcForExecution(ctx, proc) : 0;
}

int ipOpIfElse(IPParseContext* ctx) {
  IPObj second, first, cond;
  if (int rc = ipPopInto(ctx, &second)) return rc;
  if (int rc = ipPopInto(ctx, &first)) return rc;
  if (first.type != IP_PROC || second.type != IP_PROC) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Procedure values required");
    return KVO_ERR_TYPE_CHECK;
  }
  if (int rc = ipPopInto(ctx, &cond)) return rc;
  if (cond.type != IP_BOOL) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Boolean value required");
    return KVO_ERR_TYPE_CHECK;
  }
  // second was on top of the stack, so the procedure written first is the one for true: "true {1}
  // {2} ifelse" schedules {1}.
  return pushProcForExecution(ctx, cond.u.i ? first : second);
}

// Unlike "if", this handler runs its body itself, one nested interpreter call per iteration, and
// returns only when the loop is over. Operands are written initial, step, limit, procedure, and so
// come off in reverse.
int ipOpFor(IPParseContext* ctx) {
  IPObj proc, limit, step, initial;
  if (int rc = ipPopInto(ctx, &proc)) return rc;
  if (proc.type != IP_PROC || !proc.u.array) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Procedure expected");
    return KVO_ERR_TYPE_CHECK;
  }
  if (int rc = ipPopInto(ctx, &limit)) return rc;
  if (int rc = ipPopInto(ctx, &step)) return rc;
  if (int rc = ipPopInto(ctx, &initial)) return rc;
  if (!ipIsNumber(&limit) || !ipIsNumber(&step) || !ipIsNumber(&initial)) {
    IP_ERR(KVO_ERR_SYNTAX, "Integer or Real expected for 'for'");
    return KVO_ERR_SYNTAX;
  }
  // The mark is the floor of the nested runs: each body is pushed above it, and the interpreter is
  // told to work down to its depth. The exits below must take it off again.
  IPObj loopMark;
  loopMark.type = IP_LOOP_MARK;
  loopMark.u.pos = 0;
  if (int rc = ipParseContextExecPush(ctx, &loopMark)) return rc;
  int32_t markDepth = ctx->execTop;
  bool integers = limit.type == IP_INT && step.type == IP_INT && initial.type == IP_INT;
  // Integer loops count in double, where 32-bit sums are exact. A loop up to 2147483647 steps to
  // 2147483648, which exceeds the limit and ends it, where a 32-bit counter would overflow.
  double value = num(initial);
  double increment = num(step);
  double end = num(limit);
  // Real loops accumulate in float, so the value tested against the limit is exactly the value the
  // body receives.
  float realValue = static_cast<float>(value);
  int rc = 0;
  for (;;) {
    if (increment == 0) break;
    double current = integers ? value : static_cast<double>(realValue);
    // The limit is inclusive and the sign of the step decides the direction: 1 1 3 runs with 1, 2,
    // 3; 3 -1 1 runs with 3, 2, 1; 5 1 3 does not run.
    if (increment >= 0 ? current > end : current < end) break;
    // Charged on each pass, since a few bytes of input can ask for billions of iterations.
    if ((rc = ipParseContextAddWork(ctx, 1))) break;
    if ((rc = pushNumber(ctx, current, integers))) break;
    if ((rc = pushProcForExecution(ctx, proc))) break;
    rc = ipInterpretToDepth(ctx, markDepth, ctx->keepGoing);
    if (rc) break;
    if (ctx->execTop > markDepth) {
      // The body met a stop: the loop ends, and the stop goes on to end the run.
      ctx->execTop = markDepth - 1;
      IPObj stop;
      stop.type = IP_STOP;
      stop.u.pos = 0;
      return ipParseContextExecPush(ctx, &stop);
    }
    if (integers)
      value += increment;
    else
      realValue = static_cast<float>(realValue + increment);
  }
  // Takes off the loop mark and whatever a failed body left above it. If the execution stack is
  // already below the mark, it is not raised again.
  if (ctx->execTop >= markDepth) ctx->execTop = markDepth - 1;
  return rc;
}

int ipOpExec(IPParseContext* ctx) {
  IPObj v;
  if (int rc = ipPopInto(ctx, &v)) return rc;
  // Only the popped copy is retagged, so an array is scheduled as a procedure while other holders
  // of it still see an array. Other kinds go on the execution stack as they are.
  if (v.type == IP_ARRAY || v.type == IP_PROC) v.type = IP_PROC;
  return ipParseContextExecPush(ctx, &v);
}

// Changes the top operand in place: a name that is a known keyword becomes its operator. Other
// names and other types stay as they are, without an error.
int ipOpCvx(IPParseContext* ctx) {
  IPObj* top = ipParseContextPeek(ctx, 0);
  if (!top) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "Operand stack");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  if (top->type == IP_NAME) {
    IPOperator op = ipLookupKeyword(top->u.name->text);
    if (op) {
      top->type = IP_OPERATOR;
      // pos and op share the value's storage, so op has to be written last. The keyword was looked
      // up earlier because this also overwrites the name.
      top->u.pos = 0;
      top->u.op = op;
    }
  }
  return 0;
}

int ipOpType(IPParseContext* ctx) {
  IPObj v;
  if (int rc = ipPopInto(ctx, &v)) return rc;
  const char* name;
  switch (v.type) {
    case IP_NULL: name = "nulltype"; break;
    case IP_DICT: name = "dicttype"; break;
    case IP_NAME: name = "nametype"; break;
    case IP_STRING: name = "stringtype"; break;
    case IP_BOOL: name = "booleantype"; break;
    case IP_INT: name = "integertype"; break;
    case IP_REAL: name = "realtype"; break;
    case IP_ARRAY:
    case IP_PROC: name = "arraytype"; break;
    case IP_ARRAY_MARK:
    case IP_DICT_MARK:
    case IP_MARK: name = "marktype"; break;
    case IP_STREAM: name = "filetype"; break;
    case IP_OPERATOR: name = "operatortype"; break;
    default: name = "unknowntype"; break;
  }
  IPObj out;
  // A result that is not a name means the name could not be made, so the recorded error code is
  // returned.
  if (ipObjSetName(name, &out)->type != IP_NAME) return kvoErrorCode();
  return ipParseContextPush(ctx, &out);
}

// Operands stay where they are, so a keyword such as "bind" or "readonly" leaves its procedure or
// value on the stack for the next one.
int ipOpNoOp(IPParseContext* ctx) {
  (void)ctx;
  return 0;
}

int ipOpFindFont(IPParseContext* ctx) {
  IPObj name;
  if (int rc = ipPopInto(ctx, &name)) return rc;
  if (name.type != IP_NAME) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Name required for findfont");
    return KVO_ERR_TYPE_CHECK;
  }
  // Only the bottom dictionary of the stack is searched, whatever dictionaries have been opened
  // above it. A missing font is an error; no substitute is chosen.
  IPDictEntry* e = ctx->dictTop >= 0 ? ipDictFindEntry(ctx->dictStack[0], name.u.name) : nullptr;
  if (!e || e->value.type != IP_DICT) {
    IP_ERRF(KVO_ERR_NO_SUCH_OBJECT, "Font /%s not found (findfont)", name.u.name->text);
    return KVO_ERR_NO_SUCH_OBJECT;
  }
  const IPObj font = e->value;
  return ipParseContextPush(ctx, &font);
}

int ipOpCurrentFile(IPParseContext* ctx) {
  IPStream* s = ipParseContextCurrentStream(ctx);
  if (!s) return ipPushKind(ctx, IP_NULL);
  IPObj v;
  return ipParseContextPush(ctx, ipObjSetStream(s, &v));
}

// ---- calculator functions ----

int ipfAbs(IPParseContext* ctx) {
  IPObj a;
  if (int rc = popNumberOr(ctx, &a, "Number required for 'abs'")) return rc;
  // The negation is done unsigned because -2147483648 has no positive counterpart in 32 bits; it
  // comes back unchanged.
  if (a.type == IP_INT) return ipPushInt(ctx, static_cast<int32_t>(a.u.i < 0 ? 0u - static_cast<uint32_t>(a.u.i) : static_cast<uint32_t>(a.u.i)));
  return ipPushReal(ctx, std::fabs(a.u.r));
}

int ipfAdd(IPParseContext* ctx) { return arithmetic(ctx, "add", 0); }
int ipfSub(IPParseContext* ctx) { return arithmetic(ctx, "sub", 1); }
int ipfMul(IPParseContext* ctx) { return arithmetic(ctx, "mul", 2); }

int ipfDiv(IPParseContext* ctx) {
  IPObj a, b;
  if (int rc = popTwoNumbers(ctx, &a, &b, "div")) return rc;
  // Divisors closer to 0 than 0.0005 count as zero: 0.0004 is refused, 0.001 is not. The quotient
  // is a real even for two integers, so "6 3 div" gives 2.0.
  if (std::fabs(num(b)) < 0.0005) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_RANGE, "%s", "ipfDiv");
    return KVO_ERR_RANGE;
  }
  return ipPushReal(ctx, static_cast<float>(num(a) / num(b)));
}

int ipfIdiv(IPParseContext* ctx) {
  IPObj a, b;
  if (int rc = popTwoIntegers(ctx, &a, &b, "Integer required for 'idiv'")) return rc;
  if (b.u.i == 0) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_RANGE, "%s", "ipfIdiv");
    return KVO_ERR_RANGE;
  }
  // The one quotient that does not fit (the most negative integer by -1) wraps to itself.
  if (b.u.i == -1) return ipPushInt(ctx, static_cast<int32_t>(0u - static_cast<uint32_t>(a.u.i)));
  // Truncates toward zero: -7 by 2 gives -3.
  return ipPushInt(ctx, a.u.i / b.u.i);
}

int ipfMod(IPParseContext* ctx) {
  IPObj a, b;
  if (int rc = popTwoIntegers(ctx, &a, &b, "Integer required for 'mod'")) return rc;
  if (b.u.i == 0) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_RANGE, "%s", "ipfMod");
    return KVO_ERR_RANGE;
  }
  // Widened to 64 bits because the most negative integer % -1 is undefined in 32; here it gives 0.
  // The sign follows the dividend: -7 mod 2 is -1.
  return ipPushInt(ctx, static_cast<int32_t>(static_cast<int64_t>(a.u.i) % b.u.i));
}

int ipfNeg(IPParseContext* ctx) {
  IPObj a;
  if (int rc = popNumberOr(ctx, &a, "Numbers expected for 'neg'")) return rc;
  if (a.type == IP_INT) return ipPushInt(ctx, static_cast<int32_t>(0u - static_cast<uint32_t>(a.u.i)));
  return ipPushReal(ctx, -a.u.r);
}

int ipfSqrt(IPParseContext* ctx) {
  return unaryReal(ctx, "sqrt", [](double x) { return std::sqrt(x); }, [](double x) { return x >= 0; });
}

int ipfSin(IPParseContext* ctx) {
  // The operand is in degrees: 90 gives 1.
  return unaryReal(ctx, "sin", [](double x) { return std::sin(x * kPi / 180); }, nullptr);
}

int ipfCos(IPParseContext* ctx) {
  return unaryReal(ctx, "cos", [](double x) { return std::cos(x * kPi / 180); }, nullptr);
}

int ipfAtan(IPParseContext* ctx) {
  IPObj a, b;
  if (int rc = popTwoNumbers(ctx, &a, &b, "atan")) return rc;
  if (num(a) == 0 && num(b) == 0) return domainError("atan");
  double d = std::atan2(num(a), num(b)) * 180 / kPi;
  // atan2 yields -180 to 180 degrees, and negative angles move up by a full turn: -1 and 0 give
  // -90, then 270.
  if (d < 0) d += 360;
  // A negative angle too tiny to register against 360 sums to exactly 360, which becomes 0.
  if (d >= 360) d = 0;
  return ipPushReal(ctx, static_cast<float>(d));
}

int ipfExp(IPParseContext* ctx) {
  IPObj a, b;
  if (int rc = popTwoNumbers(ctx, &a, &b, "exp")) return rc;
  double r = std::pow(num(a), num(b));
  // Catches both a result that is not a number (-8 to the power 0.5) and an infinite one (0 to the
  // power -1).
  if (!std::isfinite(r)) return domainError("exp");
  return ipPushReal(ctx, static_cast<float>(r));
}

int ipfLn(IPParseContext* ctx) {
  return unaryReal(ctx, "ln", [](double x) { return std::log(x); }, [](double x) { return x > 0; });
}

int ipfLog(IPParseContext* ctx) {
  return unaryReal(ctx, "log", [](double x) { return std::log10(x); }, [](double x) { return x > 0; });
}

int ipfFloor(IPParseContext* ctx) {
  return rounding(ctx, "Number expected for 'floor'", [](double x) { return std::floor(x); });
}
int ipfCeiling(IPParseContext* ctx) {
  return rounding(ctx, "Number expected for 'ceiling'", [](double x) { return std::ceil(x); });
}
// Halves go away from zero: -2.5 gives -3.
int ipfRound(IPParseContext* ctx) {
  return rounding(ctx, "Number expected for 'round'", [](double x) { return std::round(x); });
}
// Toward zero: -2.5 gives -2, where ipfFloor gives -3.
int ipfTruncate(IPParseContext* ctx) {
  return rounding(ctx, "Number required for 'truncate'", [](double x) { return std::trunc(x); });
}

int ipfCvi(IPParseContext* ctx) {
  IPObj a;
  if (int rc = ipPopInto(ctx, &a)) return rc;
  if (a.type == IP_INT) return ipParseContextPush(ctx, &a);
  double x;
  if (!numberOrText(a, &x)) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_TYPE_CHECK, "%s", "cvi");
    return KVO_ERR_TYPE_CHECK;
  }
  // The fraction goes before the range test, so the text "2147483647.9" still converts, to
  // 2147483647.
  x = std::trunc(x);
  // Written as a negated range test so that a real that is not a number fails as well; casting it,
  // or a value out of range, would be undefined.
  if (!(x >= INT32_MIN && x <= INT32_MAX)) return domainError("cvi");
  return ipPushInt(ctx, static_cast<int32_t>(x));
}

int ipfCvr(IPParseContext* ctx) {
  IPObj a;
  if (int rc = ipPopInto(ctx, &a)) return rc;
  double x;
  if (!numberOrText(a, &x)) {
    kvoSetError(__FILE__, __LINE__, KVO_ERR_TYPE_CHECK, "%s", "cvr");
    return KVO_ERR_TYPE_CHECK;
  }
  // Integers become reals too, rounded to float precision: 16777217 gives 16777216.
  return ipPushReal(ctx, static_cast<float>(x));
}

int ipfAnd(IPParseContext* ctx) { return bitwise(ctx, "'and'", 0); }
int ipfOr(IPParseContext* ctx) { return bitwise(ctx, "'or'", 1); }
int ipfXor(IPParseContext* ctx) { return bitwise(ctx, "'xor'", 2); }

// Left by a positive shift, right (the sign copied in) by a negative one; 32 places or more
// shift everything out.
int ipfBitshift(IPParseContext* ctx) {
  IPObj a, shift;
  if (int rc = popTwoIntegers(ctx, &a, &shift, "integer required for 'bitshift'")) return rc;
  int32_t s = shift.u.i;
  int32_t r;
  // C++ leaves shifts of 32 or more undefined, so both extremes are handled apart from the real
  // shifts. 1 by 3 gives 8, -8 by -1 gives -4, and -8 by -40 gives -1. The left shift is done
  // unsigned, so bits pushed past the top are simply lost.
  if (s >= 32) r = 0;
  else if (s >= 0) r = static_cast<int32_t>(static_cast<uint32_t>(a.u.i) << s);
  else if (s > -32) r = a.u.i >> -s;
  else r = a.u.i < 0 ? -1 : 0;
  return ipPushInt(ctx, r);
}

int ipfRoll(IPParseContext* ctx) {
  IPObj j, n;
  if (int rc = ipPopInto(ctx, &j)) return rc;
  if (j.type != IP_INT) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Integer expected for 'roll' arg 0");
    return KVO_ERR_TYPE_CHECK;
  }
  if (int rc = ipPopInto(ctx, &n)) return rc;
  if (n.type != IP_INT || n.u.i < 0) {
    IP_ERR(KVO_ERR_TYPE_CHECK, "Positive integer expected for 'roll' arg 1");
    return KVO_ERR_TYPE_CHECK;
  }
  int32_t count = n.u.i;
  if (count > ipParseContextCount(ctx)) {
    IP_ERR(KVO_ERR_STACK_UNDERFLOW, "number of ops less than number to 'roll'");
    return KVO_ERR_STACK_UNDERFLOW;
  }
  // Nothing moves with fewer than two items, and returning here also keeps a count of 0 away from
  // the remainder below.
  if (count < 2) return 0;
  if (int rc = ipParseContextAddWork(ctx, count)) return rc;
  // Rotating |j| times one place equals rotating once by |j| mod n places.
  int64_t steps = j.u.i % count;
  // The remainder keeps the sign of j, so a negative roll is turned into the equal positive one: j
  // = -1 with n = 3 gives -1, then 2.
  if (steps < 0) steps += count;
  if (steps == 0) return 0;
  IPObj* base = &ctx->ops[ctx->opsTop - count + 1];
  // A positive j moves the top item to the bottom of the n: a right rotation by steps.
  auto reverse = [](IPObj* from, IPObj* to) {
    while (from < to) {
      IPObj t = *from;
      *from++ = *--to;
      *to = t;
    }
  };
  // Three reversals rotate in place without a second buffer. For a b c and steps 1: the whole
  // gives c b a, the first one stays c, and the remaining two turn to a b, leaving c a b.
  reverse(base, base + count);
  reverse(base, base + steps);
  reverse(base + steps, base + count);
  return 0;
}
