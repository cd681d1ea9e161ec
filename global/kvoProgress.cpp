// Progress and cancel reporting through a ProgBar record (allocation tag "Prog Bar"). The
// record belongs to the caller that starts an operation; the operation only reads and steps
// it. Invariants: lastMessage and detail are always terminated; cancelled only goes from 0
// to 1 except through a reset. A cancel is reported as error 31 "User cancelled operation"
// (translated) at every check once it is set. The cancelled flag is the one field that two
// threads touch (the interface sets it, the worker reads it), so it is read and written
// atomically; the percent last reported by kvoProgressMessagePercent lives in the global
// record, shared by all records and threads, and is accessed atomically too. Formatted
// messages follow the wide printf rules on 16-bit text with a small formatter of this
// module (fixed buffer of 400 units, no allocation), floating point in the C locale.
#include "global/kvoProgress.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/global.h"
#include "global/gstr.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/utils.h"

namespace {

constexpr int kPercentThrottle = 6;    // kvoProgressMessagePercent reports moves of at least this
constexpr int kMaxFieldWidth = KVO_PROGRESS_MESSAGE_UNITS;  // wider fields cannot show in a message
constexpr int kMaxPrecision = KVO_PROGRESS_MESSAGE_UNITS;

// The engine's debug trace: writes nothing in this build.
inline void debugTrace(const char16_t* text) { (void)text; }

int recordCancel() {
  KVO_SET_ERROR(KVO_ERR_CANCEL, "%s", ipGStrTranslate("User cancelled operation"));
  return KVO_ERR_CANCEL;
}

// ---- 16-bit output with a hard limit (cap - 1 units, always terminated) ----

struct WideOut {
  char16_t* buf;
  size_t cap;
  size_t len;
};

void putUnit(WideOut* o, char16_t u) {
  if (o->len + 1 < o->cap) o->buf[o->len++] = u;
}

// A code point as one unit or a surrogate pair; a pair that no longer fits is dropped whole.
void putCodePoint(WideOut* o, uint32_t cp) {
  ichar units[2];
  size_t n = static_cast<size_t>(istrPutCodePoint(units, cp));
  if (o->len + n < o->cap) {
    memcpy(o->buf + o->len, units, n * sizeof(ichar));
    o->len += n;
  }
}

// Copies a UTF-8 text into dst (size bytes), cut at a character boundary.
void copyUtf8Cut(char* dst, size_t size, const char* src) {
  size_t n = strlen(src);
  if (n >= size) {
    n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) n--;
  }
  memcpy(dst, src, n);
  dst[n] = 0;
}

// ---- the wide printf rules on 16-bit output ----

struct Spec {
  bool left, plus, space, alt, zero;
  int width;      // -1 when absent
  int precision;  // -1 when absent
  char length[3];  // "", "h", "hh", "l", "ll", "L", "z", "j", "t", "w"
};

void pad(WideOut* o, int count) {
  for (int i = 0; i < count; i++) putUnit(o, u' ');
}

// A string field: n units of text (or code points of UTF-8 text), padded to the width.
void putWideField(WideOut* o, const Spec& sp, const char16_t* text) {
  size_t n = 0;
  while (text[n] && (sp.precision < 0 || n < static_cast<size_t>(sp.precision))) n++;
  int fill = sp.width > static_cast<int>(n) ? sp.width - static_cast<int>(n) : 0;
  if (!sp.left) pad(o, fill);
  for (size_t i = 0; i < n; i++) putUnit(o, text[i]);
  if (sp.left) pad(o, fill);
}

void putNarrowField(WideOut* o, const Spec& sp, const char* text) {
  // Converted first, so that precision and width count 16-bit units as for wide texts.
  char16_t tmp[KVO_PROGRESS_MESSAGE_UNITS];
  WideOut t = {tmp, sizeof tmp / sizeof tmp[0], 0};
  int n = 0;
  for (const char* p = text; *p && t.len + 1 < t.cap; p += n) putCodePoint(&t, iUTF8DecodeStrict(p, SIZE_MAX, &n));
  tmp[t.len] = 0;
  putWideField(o, sp, tmp);
}

// Numbers go through the C library in the C locale; their text is ASCII.
void putNumber(WideOut* o, const Spec& sp, char conv, va_list* ap) {
  // Only the flags each conversion defines are passed on: the others are ignored, as the
  // C library leaves them undefined.
  const bool isPointer = conv == 'p';
  const bool isDecimal = conv == 'd' || conv == 'i' || conv == 'u';
  char fmt[32];
  size_t f = 0;
  fmt[f++] = '%';
  if (sp.left) fmt[f++] = '-';
  if (sp.plus && !isPointer) fmt[f++] = '+';
  if (sp.space && !isPointer) fmt[f++] = ' ';
  if (sp.alt && !isPointer && !isDecimal) fmt[f++] = '#';
  if (sp.zero && !isPointer) fmt[f++] = '0';
  if (sp.width >= 0) f += static_cast<size_t>(snprintf(fmt + f, sizeof fmt - f, "%d", sp.width));
  if (sp.precision >= 0 && !isPointer) f += static_cast<size_t>(snprintf(fmt + f, sizeof fmt - f, ".%d", sp.precision));
  char out[1024];
  out[0] = 0;
  const bool isInt = strchr("diuoxX", conv) != nullptr;
  const bool isSigned = conv == 'd' || conv == 'i';
  const char* len = sp.length;
  if (isInt) {
    fmt[f++] = 'l';
    fmt[f++] = 'l';
    fmt[f++] = conv;
    fmt[f] = 0;
    if (isSigned) {
      long long v;
      if (!strcmp(len, "hh"))
        v = static_cast<signed char>(va_arg(*ap, int));
      else if (!strcmp(len, "h"))
        v = static_cast<short>(va_arg(*ap, int));
      else if (!strcmp(len, "l"))
        v = va_arg(*ap, long);
      else if (!strcmp(len, "ll"))
        v = va_arg(*ap, long long);
      else if (!strcmp(len, "z") || !strcmp(len, "t"))
        v = va_arg(*ap, ptrdiff_t);
      else if (!strcmp(len, "j"))
        v = va_arg(*ap, intmax_t);
      else
        v = va_arg(*ap, int);
      snprintf(out, sizeof out, fmt, v);
    } else {
      unsigned long long v;
      if (!strcmp(len, "hh"))
        v = static_cast<unsigned char>(va_arg(*ap, unsigned));
      else if (!strcmp(len, "h"))
        v = static_cast<unsigned short>(va_arg(*ap, unsigned));
      else if (!strcmp(len, "l"))
        v = va_arg(*ap, unsigned long);
      else if (!strcmp(len, "ll"))
        v = va_arg(*ap, unsigned long long);
      else if (!strcmp(len, "z") || !strcmp(len, "t"))
        v = va_arg(*ap, size_t);
      else if (!strcmp(len, "j"))
        v = va_arg(*ap, uintmax_t);
      else
        v = va_arg(*ap, unsigned);
      snprintf(out, sizeof out, fmt, v);
    }
  } else if (isPointer) {
    fmt[f++] = 'p';
    fmt[f] = 0;
    snprintf(out, sizeof out, fmt, va_arg(*ap, void*));
  } else {
    // Floating point, in the C locale whatever the process's locale.
    bool isLong = !strcmp(len, "L");
    if (isLong) fmt[f++] = 'L';
    fmt[f++] = conv;
    fmt[f] = 0;
    if (isLong)
      kvoSnprintfC(out, sizeof out, fmt, va_arg(*ap, long double));
    else
      kvoSnprintfC(out, sizeof out, fmt, va_arg(*ap, double));
  }
  for (const char* p = out; *p; p++) putUnit(o, static_cast<unsigned char>(*p));
}

// Formats format (UTF-8) with the arguments into o by the wide printf rules: %s, %ls and %ws
// take a 16-bit text, %hs and %S a UTF-8 text; %c, %lc and %wc a 16-bit unit, %hc and %C a
// narrow character; %n writes nothing.
void formatWide(WideOut* o, const char* format, va_list* ap) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(format);
  while (*p && o->len + 1 < o->cap) {
    if (*p != '%') {
      int n = 0;
      putCodePoint(o, iUTF8DecodeStrict(reinterpret_cast<const char*>(p), SIZE_MAX, &n));
      p += n;
      continue;
    }
    p++;
    if (*p == '%') {
      putUnit(o, u'%');
      p++;
      continue;
    }
    Spec sp = {};
    sp.width = -1;
    sp.precision = -1;
    for (;; p++) {
      if (*p == '-') sp.left = true;
      else if (*p == '+') sp.plus = true;
      else if (*p == ' ') sp.space = true;
      else if (*p == '#') sp.alt = true;
      else if (*p == '0') sp.zero = true;
      else break;
    }
    if (*p == '*') {
      int w = va_arg(*ap, int);
      if (w < 0) {
        sp.left = true;
        w = w == INT32_MIN ? kMaxFieldWidth : -w;
      }
      sp.width = w > kMaxFieldWidth ? kMaxFieldWidth : w;
      p++;
    } else {
      while (*p >= '0' && *p <= '9') {
        int w = sp.width < 0 ? 0 : sp.width;
        w = w * 10 + (*p - '0');
        sp.width = w > kMaxFieldWidth ? kMaxFieldWidth : w;
        p++;
      }
    }
    if (*p == '.') {
      p++;
      sp.precision = 0;
      if (*p == '*') {
        int pr = va_arg(*ap, int);
        sp.precision = pr < 0 ? -1 : (pr > kMaxPrecision ? kMaxPrecision : pr);
        p++;
      } else {
        while (*p >= '0' && *p <= '9') {
          int pr = sp.precision * 10 + (*p - '0');
          sp.precision = pr > kMaxPrecision ? kMaxPrecision : pr;
          p++;
        }
      }
    }
    size_t l = 0;
    if ((p[0] == 'h' && p[1] == 'h') || (p[0] == 'l' && p[1] == 'l')) {
      sp.length[l++] = static_cast<char>(*p++);
      sp.length[l++] = static_cast<char>(*p++);
    } else if (*p && strchr("hlLzjtw", *p)) {
      sp.length[l++] = static_cast<char>(*p++);
    }
    sp.length[l] = 0;
    const char conv = static_cast<char>(*p);
    if (!conv) break;
    p++;
    const bool narrow = sp.length[0] == 'h';
    const bool wide = sp.length[0] == 'l' || sp.length[0] == 'w';
    switch (conv) {
      case 's':
      case 'S': {
        bool isNarrow = conv == 'S' ? !wide : narrow;
        if (isNarrow) {
          const char* s = va_arg(*ap, const char*);
          putNarrowField(o, sp, s ? s : "(null)");
        } else {
          const char16_t* s = va_arg(*ap, const char16_t*);
          putWideField(o, sp, s ? s : u"(null)");
        }
        break;
      }
      case 'c':
      case 'C': {
        int v = va_arg(*ap, int);
        bool isNarrow = conv == 'C' ? !wide : narrow;
        char16_t unit[2] = {isNarrow ? static_cast<char16_t>(static_cast<unsigned char>(v)) : static_cast<char16_t>(v), 0};
        Spec one = sp;
        one.precision = -1;
        putWideField(o, one, unit);  // a NUL character adds only its padding
        break;
      }
      case 'd': case 'i': case 'u': case 'o': case 'x': case 'X':
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
      case 'p':
        putNumber(o, sp, conv, ap);
        break;
      case 'n':
        // Never writes through an argument: the count has no use in a progress message.
        (void)va_arg(*ap, void*);
        break;
      default:
        // An unknown conversion is shown as it stands.
        putUnit(o, u'%');
        putUnit(o, static_cast<unsigned char>(conv));
        break;
    }
  }
  // The cut at the limit must not leave half a surrogate pair behind.
  if (o->len > 0 && o->buf[o->len - 1] >= 0xD800 && o->buf[o->len - 1] <= 0xDBFF) o->len--;
  o->buf[o->len] = 0;
}

int lastPercentGet(KVOGlobal* g) { return __atomic_load_n(&g->lastPercent, __ATOMIC_RELAXED); }
void lastPercentSet(KVOGlobal* g, int p) { __atomic_store_n(&g->lastPercent, p, __ATOMIC_RELAXED); }

}  // namespace

ProgBar* kvoProgressCreate(int total) {
  ProgBar* bar = static_cast<ProgBar*>(kvoMalloc(sizeof(ProgBar), "Prog Bar"));
  if (!bar) return nullptr;
  memset(bar, 0, sizeof *bar);
  bar->total = static_cast<float>(total);
  return bar;
}

void kvoProgressSetCallbacks(ProgBar* bar, KVOProgressMessageFn message, KVOProgressPercentFn percent,
                             KVOProgressCancelFn cancelQuery, KVOProgressFinishFn finish, void* userData) {
  if (!bar) return;
  bar->messageFn = message;
  bar->percentFn = percent;
  bar->cancelQuery = cancelQuery;
  bar->finishFn = finish;
  bar->userData = userData;
  kvoProgressReset(bar);
}

void kvoProgressSetPercentFn(ProgBar* bar, KVOProgressPercentFn fn) {
  if (bar) bar->percentFn = fn;
}

KVOProgressPercentFn kvoProgressGetPercentFn(const ProgBar* bar) { return bar ? bar->percentFn : nullptr; }

void kvoProgressSetWideMessageFn(ProgBar* bar, KVOProgressWideMessageFn fn) {
  if (bar) bar->wideMessageFn = fn;
}

void kvoProgressReset(ProgBar* bar) {
  if (!bar) return;
  bar->done = 0.0f;
  // The step mark goes with done, or a reused record would miss its first percent reports.
  bar->lastStep = 0.0f;
  bar->lastMessage[0] = 0;
  __atomic_store_n(&bar->cancelled, 0, __ATOMIC_RELAXED);
}

void kvoProgressSetTotal(ProgBar* bar, int total) {
  if (bar) bar->total = static_cast<float>(total);
}

int kvoProgressGetTotal(const ProgBar* bar) { return bar ? static_cast<int>(bar->total) : -1; }

void kvoProgressSetDone(ProgBar* bar, float done) {
  if (bar) bar->done = done;
}

float kvoProgressGetDone(const ProgBar* bar) { return bar ? bar->done : 0.0f; }

void kvoProgressCancel(ProgBar* bar) {
  if (bar) __atomic_store_n(&bar->cancelled, 1, __ATOMIC_RELAXED);
}

int kvoProgressCheckCancel(ProgBar* bar) {
  if (!bar) return 0;
  if (__atomic_load_n(&bar->cancelled, __ATOMIC_RELAXED)) {
    recordCancel();
    return 1;
  }
  if (bar->cancelQuery && bar->cancelQuery(bar->userData)) {
    __atomic_store_n(&bar->cancelled, 1, __ATOMIC_RELAXED);
    recordCancel();
    return 1;
  }
  return 0;
}

int kvoProgressStep(ProgBar* bar, float amount) {
  if (!bar) return 0;
  if (bar->done < bar->total && amount > 0.0f) {
    bar->done += amount;
    if (std::floor(bar->done) > std::floor(bar->lastStep) && bar->percentFn && bar->total > 0.0f) {
      double p = 100.0 / bar->total * bar->done;
      if (p > 100.0) p = 100.0;
      bar->percentFn(bar->userData, static_cast<int>(p));
    }
    bar->lastStep = bar->done;
  }
  return kvoProgressCheckCancel(bar);
}

void kvoProgressSetPercent(ProgBar* bar, float part, float whole) {
  if (!bar || !bar->percentFn || !(bar->total > 0.0f)) return;
  float p = (100.0f / whole) * part;
  // A whole of 0 or a negative part has no percentage: kept within the callback's 0..100.
  if (!(p > 0.0f)) p = 0.0f;
  if (p > 100.0f) p = 100.0f;
  bar->percentFn(bar->userData, static_cast<int>(p));
}

int kvoProgressMessage(ProgBar* bar, int kind, const char* format, ...) {
  if (!bar || !bar->messageFn || !format) return 0;
  char16_t wide[KVO_PROGRESS_MESSAGE_UNITS];
  WideOut o = {wide, KVO_PROGRESS_MESSAGE_UNITS, 0};
  va_list ap;
  va_start(ap, format);
  formatWide(&o, format, &ap);
  va_end(ap);
  char text[KVO_PROGRESS_MESSAGE_UNITS * 3 + 1];
  istrntoUTF8Strict(text, sizeof text, wide, o.len);
  char cut[KVO_PROGRESS_TEXT];
  copyUtf8Cut(cut, sizeof cut, text);
  if (strcmp(cut, bar->lastMessage) == 0) return 0;
  bar->messageFn(bar->userData, kind, text);
  memcpy(bar->lastMessage, cut, sizeof cut);
  return kvoProgressCheckCancel(bar);
}

int kvoProgressMessagePercent(ProgBar* bar, int kind, const char* text, int whole, int part) {
  if (!bar || whole == 0) return 0;
  double d = 100.0 / static_cast<unsigned>(whole) * static_cast<unsigned>(part);
  // Parts beyond the whole (or negative ones, taken unsigned) stay within an int.
  int p = d >= 2147483647.0 ? 2147483647 : static_cast<int>(d);
  KVOGlobal* g = kvoGlobalGet();
  bool skip = false;
  if (p != 0 && g) {
    int last = lastPercentGet(g);
    skip = std::llabs(static_cast<long long>(p) - last) < kPercentThrottle;
  }
  if (!skip) {
    // "%s%d%%", the text cut at a character boundary so that the number always fits.
    char number[16];
    int n = snprintf(number, sizeof number, "%d%%", p);
    char msg[KVO_PROGRESS_TEXT];
    copyUtf8Cut(msg, sizeof msg - static_cast<size_t>(n), text ? text : "");
    strcat(msg, number);
    if (g) lastPercentSet(g, p);
    if (bar->messageFn && strcmp(msg, bar->lastMessage) != 0) {
      bar->messageFn(bar->userData, kind, msg);
      copyUtf8Cut(bar->lastMessage, sizeof bar->lastMessage, msg);
      if (bar->percentFn) bar->percentFn(bar->userData, p);
    }
  }
  return kvoProgressCheckCancel(bar);
}

void kvoProgressMessageW(ProgBar* bar, int kind, const char16_t* text) {
  if (!bar) return;
  if (bar->wideMessageFn) {
    bar->wideMessageFn(bar->userData, kind, text);
    (void)kvoProgressCheckCancel(bar);
  } else {
    debugTrace(text);
  }
}

const char* kvoProgressGetDetail(const ProgBar* bar) { return bar ? bar->detail : nullptr; }

void kvoProgressFree(ProgBar* bar) {
  if (!bar) return;
  if (bar->finishFn) bar->finishFn(bar->userData);
  memset(bar, 0, sizeof *bar);
  free(bar);
}
