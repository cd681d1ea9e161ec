// ProgBar: connects a long engine operation to whatever shows its progress. The operation
// advances a counter, reports messages and percentages and asks at regular points whether it
// must stop; the record forwards all of this to callbacks its creator installed and turns a
// cancel request into error 31 "User cancelled operation", which the operation returns like
// any other error. Every function accepts a null record and then does nothing (returning 0,
// or -1 for the total). Callbacks run on the operation's thread; the cancelled flag may be
// set from another thread (kvoProgressCancel) and is read atomically.
#pragma once
#include <cstdint>

// Nonzero asks the operation to stop.
typedef int (*KVOProgressCancelFn)(void* userData);
// percent: 0 to 100.
typedef void (*KVOProgressPercentFn)(void* userData, int percent);
// kind: the caller's own code, handed on unchanged (0 for ordinary progress text).
typedef void (*KVOProgressMessageFn)(void* userData, int kind, const char* utf8Text);
typedef void (*KVOProgressWideMessageFn)(void* userData, int kind, const char16_t* text);
typedef void (*KVOProgressFinishFn)(void* userData);

constexpr int KVO_PROGRESS_TEXT = 512;         // last message and detail text, bytes
constexpr int KVO_PROGRESS_MESSAGE_UNITS = 400;  // formatted messages are cut to 399 units

struct ProgBar {
  float done;
  float lastStep;  // done at the last step
  float total;     // the amount of work that is 100 %
  int32_t cancelled;  // 1 once a cancel was requested or detected; access atomically
  char lastMessage[KVO_PROGRESS_TEXT];  // last narrow message reported (suppresses repeats)
  char detail[KVO_PROGRESS_TEXT];       // shown after a cancel when not empty; the engine leaves it empty
  KVOProgressCancelFn cancelQuery;
  KVOProgressPercentFn percentFn;
  KVOProgressMessageFn messageFn;
  KVOProgressWideMessageFn wideMessageFn;
  KVOProgressFinishFn finishFn;
  void* userData;
};

// New cleared record with the total; null (error 4) when memory is exhausted. Free with
// kvoProgressFree.
ProgBar* kvoProgressCreate(int total);
// Installs the four callbacks and the user data, then resets the record.
void kvoProgressSetCallbacks(ProgBar* bar, KVOProgressMessageFn message, KVOProgressPercentFn percent,
                             KVOProgressCancelFn cancelQuery, KVOProgressFinishFn finish, void* userData);
void kvoProgressSetPercentFn(ProgBar* bar, KVOProgressPercentFn fn);
KVOProgressPercentFn kvoProgressGetPercentFn(const ProgBar* bar);
void kvoProgressSetWideMessageFn(ProgBar* bar, KVOProgressWideMessageFn fn);
// done 0, last message empty, cancelled 0.
void kvoProgressReset(ProgBar* bar);
void kvoProgressSetTotal(ProgBar* bar, int total);
int kvoProgressGetTotal(const ProgBar* bar);  // -1 for a null record
void kvoProgressSetDone(ProgBar* bar, float done);
float kvoProgressGetDone(const ProgBar* bar);  // 0 for a null record
// Marks the record cancelled; any thread may call it.
void kvoProgressCancel(ProgBar* bar);
// 1 when the operation must stop (cancelled, or the cancel query says so now), recording
// error 31 "User cancelled operation" at every such check; else 0.
int kvoProgressCheckCancel(ProgBar* bar);
// Advances done by a positive amount while done is below the total, reports the percent
// when its integer part grew, then checks for cancel and returns the check's result.
int kvoProgressStep(ProgBar* bar, float amount);
// Reports part/whole as a percent (0 to 100) through the percent callback; no cancel check.
void kvoProgressSetPercent(ProgBar* bar, float part, float whole);
// Formats a message (UTF-8 format, wide printf rules: %s takes a char16_t text, %hs and %S
// a UTF-8 text, %c a UTF-16 unit), cut to 399 units; when it differs from the last message,
// hands it to the message callback and checks for cancel, returning the check's result.
// Does nothing without a message callback.
int kvoProgressMessage(ProgBar* bar, int kind, const char* format, ...);
// Reports text followed by the percent of part in whole and "%", skipped while the percent
// moved less than 6 from the last one reported (shared by all records), then checks for
// cancel. A whole of 0 does nothing.
int kvoProgressMessagePercent(ProgBar* bar, int kind, const char* text, int whole, int part);
// Hands a 16-bit text to the wide-message callback and checks for cancel (the error is
// recorded; the result is not returned). Without the callback the text goes to the debug trace.
void kvoProgressMessageW(ProgBar* bar, int kind, const char16_t* text);
// The detail text (borrowed); null for a null record.
const char* kvoProgressGetDetail(const ProgBar* bar);
// Calls the finish callback with the user data (when set), clears and frees the record.
void kvoProgressFree(ProgBar* bar);
