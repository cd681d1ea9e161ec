// Page ranges: parses the user's page-range text into a KVORange, appends parts, tests
// membership, counts pages and writes the text back. The record is a fixed table: count never
// exceeds KVO_RANGE_MAX_PARTS (the parser stops at 24 parts, kvoRangeAdd at 49), and every
// accessor bounds its part index by the parts in use. Parsed page numbers are 1 to
// KVO_RANGE_LAST, so no stored index collides with the last-page marker by accident. Failures
// record error 1, 12, 24 or 28 and leave the parts read so far. No shared state.
#include "global/range.h"

#include <cstdio>
#include <cstring>

#include "global/gstr.h"
#include "global/kvoError.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* skipBlanks(const char* s) {
  while (isBlank(*s)) s++;
  return s;
}

// A page number of 1 to KVO_RANGE_LAST; false when there are no digits or it is out of range.
bool readPage(const char*& s, int32_t* page) {
  if (*s < '0' || *s > '9') return false;
  int64_t n = 0;
  for (; *s >= '0' && *s <= '9'; s++)
    if (n <= KVO_RANGE_LAST) n = n * 10 + (*s - '0');
  if (n < 1 || n > KVO_RANGE_LAST) return false;
  *page = static_cast<int32_t>(n);
  return true;
}

// One part: "-1", "#", "N", "N-M" or "N-#" (blanks allowed around the pieces).
bool parsePart(const char* s, int32_t* first, int32_t* last) {
  s = skipBlanks(s);
  if (s[0] == '-' && s[1] == '1' && !*skipBlanks(s + 2)) {
    *first = 0;
    *last = KVO_RANGE_LAST;
    return true;
  }
  if (*s == '#') {
    *first = *last = KVO_RANGE_LAST;
    return true;
  }
  int32_t page;
  if (!readPage(s, &page)) return false;
  *first = *last = page - 1;
  s = skipBlanks(s);
  if (!*s) return true;
  if (*s != '-') return false;
  s = skipBlanks(s + 1);
  if (*s == '#') {
    *last = KVO_RANGE_LAST;
    s++;
  } else if (readPage(s, &page)) {
    *last = page - 1;
  } else {
    return false;
  }
  return !*skipBlanks(s);
}

int32_t saturate(int64_t n) {
  return n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n);
}

int partsInUse(const KVORange* range) {
  return range->count < 0 ? 0 : range->count > KVO_RANGE_MAX_PARTS ? KVO_RANGE_MAX_PARTS : range->count;
}

int tooComplex() {
  KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", ipGStrTranslate("Range too complex"));
  return KVO_ERR_BUFFER_TOO_SMALL;
}

}  // namespace

int kvoRangeParse(KVORange* range, const char* text) {
  if (!range) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "%s", "kvoRangeParse");
    return KVO_ERR_INVALID_ARG;
  }
  range->count = 0;
  range->lowest = KVO_RANGE_LAST;
  range->highest = 0;
  range->span = 0;
  if (!text) return 0;
  const char* p = text;
  for (;;) {
    const char* comma = strchr(p, ',');
    size_t n = comma ? static_cast<size_t>(comma - p) : strlen(p);
    if (n > KVO_RANGE_PART_TEXT_MAX) return tooComplex();
    char part[KVO_RANGE_PART_TEXT_MAX + 1];
    memcpy(part, p, n);
    part[n] = 0;
    if (*skipBlanks(part)) {  // empty parts ("1,,3", a trailing comma) are skipped
      if (range->count >= KVO_RANGE_PARSE_PARTS) return tooComplex();
      int32_t first, last;
      if (!parsePart(part, &first, &last)) {
        KVO_SET_ERROR(KVO_ERR_SYNTAX, ipGStrTranslate("Invalid range component '%s'\n"), part);
        return KVO_ERR_SYNTAX;
      }
      range->parts[range->count][0] = first;
      range->parts[range->count][1] = last;
      range->count++;
      if (first < range->lowest) range->lowest = first;
      if (last > range->highest) range->highest = last;
    }
    if (!comma) break;
    p = comma + 1;
  }
  return 0;
}

int kvoRangeToStr(char* destination, const KVORange* range) {
  if (!destination) return 0;
  destination[0] = 0;
  if (!range) return 0;
  int remaining = KVO_RANGE_TEXT_SIZE;
  size_t o = 0;
  int n = partsInUse(range);
  for (int i = 0; i < n; i++) {
    int64_t first = range->parts[i][0], last = range->parts[i][1];
    char part[48];
    if (first == KVO_RANGE_LAST)
      snprintf(part, sizeof part, "#");
    else if (first == last)
      snprintf(part, sizeof part, "%lld", static_cast<long long>(first + 1));
    else if (last == KVO_RANGE_LAST)
      snprintf(part, sizeof part, "%lld-#", static_cast<long long>(first + 1));
    else
      snprintf(part, sizeof part, "%lld-%lld", static_cast<long long>(first + 1), static_cast<long long>(last + 1));
    int len = static_cast<int>(strlen(part));
    if (len + 2 > remaining) return tooComplex();
    if (i > 0) {
      destination[o++] = ',';
      remaining--;
    }
    memcpy(destination + o, part, static_cast<size_t>(len));
    o += static_cast<size_t>(len);
    remaining -= len;
    destination[o] = 0;
  }
  return 0;
}

int kvoRangeAdd(KVORange* range, int32_t first, int32_t last) {
  if (!range) {
    KVO_SET_ERROR(KVO_ERR_INVALID_ARG, "%s", "kvoRangeAdd");
    return KVO_ERR_INVALID_ARG;
  }
  if (partsInUse(range) >= KVO_RANGE_ADD_PARTS) {
    KVO_SET_ERROR(KVO_ERR_LIMIT, "%s", ipGStrTranslate("Too many parts to range"));
    return KVO_ERR_LIMIT;
  }
  int n = partsInUse(range);
  range->parts[n][0] = first;
  range->parts[n][1] = last;
  range->count = n + 1;
  if (first < range->lowest) range->lowest = first;
  if (last > range->highest) range->highest = last;
  range->span = saturate(static_cast<int64_t>(range->span) + (static_cast<int64_t>(last) - first));
  return 0;
}

int kvoRangeContains(int32_t page, int32_t pageCount, const KVORange* range) {
  if (!range) return 0;
  int n = partsInUse(range);
  for (int i = 0; i < n; i++) {
    int32_t first = range->parts[i][0] == KVO_RANGE_LAST ? pageCount - 1 : range->parts[i][0];
    int32_t last = range->parts[i][1] == KVO_RANGE_LAST ? pageCount - 1 : range->parts[i][1];
    if (page >= first && page <= last) return 1;
  }
  return 0;
}

int32_t kvoRangePartFirst(const KVORange* range, int part) {
  if (!range) return 0;
  return part >= 0 && part < partsInUse(range) ? range->parts[part][0] : -1;
}

int32_t kvoRangePartLast(const KVORange* range, int part) {
  if (!range) return 0;
  return part >= 0 && part < partsInUse(range) ? range->parts[part][1] : -1;
}

int32_t kvoRangePartLength(const KVORange* range, int part) {
  if (!range) return 0;
  if (part < 0 || part >= partsInUse(range)) return -1;
  return saturate(static_cast<int64_t>(range->parts[part][1]) - range->parts[part][0] + 1);
}

int32_t kvoRangeCount(const KVORange* range) {
  if (!range) return 0;
  int64_t total = 0;
  int n = partsInUse(range);
  for (int i = 0; i < n; i++) total += static_cast<int64_t>(range->parts[i][1]) - range->parts[i][0] + 1;
  return saturate(total);
}
