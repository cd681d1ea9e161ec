// Include macros. A line-mode include expands its template through the Runway's current
// document (its output map and current page stay as they are); without a current document
// the Runway's own expansion is used.
#include "runway2/incMacro.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/gstr.h"
#include "global/ichar.h"
#include "global/icharconv.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/srep.h"
#include "runway2/kvoDoc.h"
#include "runway2/macros.h"
#include "runway2/output.h"
#include "runway2/runway.h"

namespace {

constexpr size_t kLineBytes = 1024;  // a line holds at most 1,023 bytes

bool nameIs(const ichar* name, const char* ascii) {
  // A shorter name fails at its own terminator, so nothing past its end is read.
  for (; *ascii; ++name, ++ascii)
    if (*name != static_cast<ichar>(static_cast<unsigned char>(*ascii))) return false;
  // The name must end here too. INCLUDE is a prefix of the other three names, and without this
  // test it would match them as well. Case counts.
  return *name == 0;
}

int matchInclude(const ichar* name, void*) { return nameIs(name, "INCLUDE"); }
int matchLine(const ichar* name, void*) { return nameIs(name, "INCLUDELINE"); }
int matchFrom(const ichar* name, void*) { return nameIs(name, "INCLUDEFROM"); }
int matchTo(const ichar* name, void*) { return nameIs(name, "INCLUDETO"); }

int tooSmall(const char* what) {
  // Records the error and returns its code, so that callers can fail in a single return statement.
  KVO_SET_ERROR(KVO_ERR_BUFFER_TOO_SMALL, "%s", ipGStrTranslate(what));
  return KVO_ERR_BUFFER_TOO_SMALL;
}

// Copies n units at the cursor when they and a terminator fit before end.
int put(ichar** cursor, ichar* end, const ichar* text, size_t n, const char* what) {
  // With 10 units left at most 9 are copied. The terminator is only allowed for, not written, and
  // on failure the cursor has not moved.
  if (static_cast<size_t>(end - *cursor) < n + 1) return tooSmall(what);
  memcpy(*cursor, text, n * sizeof(ichar));
  *cursor += n;
  return 0;
}

// The template expanded with the Runway's current document (or by the Runway alone).
istr expandTemplate(Runway* runway, const ichar* text, int32_t* units) {
  KVODoc* doc = runwayGetCurrentDoc(runway);
  // Either branch yields a string that includeLines frees, with its length in units; null means
  // failure.
  if (doc) return outputExpandText(doc, kvoDocGetOutputMap(doc), text, units);
  return runwayExpandIstr(runway, text, units);
}

// Expands the template once per line of the file. It takes over the open file and closes it on
// each way out. The line reaches the template's macros through runway->includeLine, which linePart
// reads. Lines already written stay in the output when a later one fails.
int includeLines(Runway* runway, FILE* file, const ichar* tpl, ichar** cursor, ichar* end) {
  char line[kLineBytes];
  // A longer line arrives in pieces, and each piece expands the template as a line of its own:
  // 1,500 bytes give one of 1,023 and one of 477.
  while (fgets(line, sizeof line, file)) {
    size_t n = strlen(line);
    // The last line may lack the newline. A blank line becomes an empty text and still expands the
    // template; a carriage return before the newline is kept.
    if (n && line[n - 1] == '\n') line[--n] = 0;
    istr text = static_cast<istr>(kvoMalloc((n + 1) * sizeof(ichar), "INCLUDE buff"));
    if (!text) {
      fclose(file);
      return KVO_ERR_MEMORY;
    }
    ctoistrn(text, line, n);
    runway->includeLine = text;
    int32_t units = 0;
    istr expanded = expandTemplate(runway, tpl, &units);
    // A null result must not end as code 0, so a failure without a recorded code counts as a
    // memory error.
    int rc = expanded ? 0 : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY);
    // Cleared before the text is freed, so that no later macro finds a dangling line.
    runway->includeLine = nullptr;
    free(text);
    if (rc) {
      fclose(file);
      return rc;
    }
    // Room is needed for the expansion, the CR and LF, and one unit more: with 10 units left, 7
    // fit and 8 do not.
    if (*cursor + units + 2 >= end) {
      free(expanded);
      fclose(file);
      return tooSmall("Include macro");
    }
    memcpy(*cursor, expanded, static_cast<size_t>(units) * sizeof(ichar));
    *cursor += units;
    *(*cursor)++ = u'\r';
    *(*cursor)++ = u'\n';
    free(expanded);
  }
  fclose(file);
  return 0;
}

// The arguments are the path, "true" for a file that may be absent, and a template. With a
// template the file is handled line by line; without one its text is inserted as it stands, with
// no expansion here.
int includeExpand(ichar** cursor, ichar* end, int count, ichar** args, void* data) {
  Runway* runway = static_cast<Runway*>(data);
  if (count > 3) {
    KVO_SET_ERROR(KVO_ERR_TOO_MANY_ARGS, "%s", ipGStrTranslate("Too many parameters for INCLUDE macro"));
    return KVO_ERR_TOO_MANY_ARGS;
  }
  bool optional = count >= 2 && nameIs(args[1], "true");
  char path[KVO_PATH_SIZE];
  istrtoUTF8(path, sizeof path, args[0]);
  FILE* file = fopen(path, "r");
  if (!file) {
    // An optional file that cannot be opened expands to nothing and records no error.
    if (optional) return 0;
    KVO_SET_ERROR(KVO_ERR_OPEN, ipGStrTranslate("Failed to INCLUDE file '%s'. Reason:%s"), path, strerror(errno));
    return KVO_ERR_OPEN;
  }
  // From here includeLines owns the file. An empty file simply gives no output in this mode, while
  // the whole-file mode below treats it as an error unless it is optional.
  if (count == 3) return includeLines(runway, file, args[2], cursor, end);

  long size = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
  // The size was taken at the end of the file, so reading has to start over from the front. A
  // failed seek is folded into -1, which leaves 0 to mean an empty file.
  if (size > 0 && fseek(file, 0, SEEK_SET) != 0) size = -1;
  if (size <= 0) {
    fclose(file);
    if (optional) return 0;
    KVO_SET_ERROR(KVO_ERR_READ, ipGStrTranslate("INCLUDE file '%s'. Reason:%s"), path,
                  size == 0 ? "empty file" : strerror(errno));
    return KVO_ERR_READ;
  }
  char* bytes = static_cast<char*>(kvoMalloc(static_cast<size_t>(size) + 1, "INCLUDE buff"));
  if (!bytes) {
    fclose(file);
    KVO_SET_ERROR(KVO_ERR_MEMORY, ipGStrTranslate("INCLUDE file too large, %d bytes"), static_cast<int>(size));
    return KVO_ERR_MEMORY;
  }
  // Fewer bytes than size may arrive; from here on got is the length that counts.
  size_t got = fread(bytes, 1, static_cast<size_t>(size), file);
  fclose(file);
  if (got == 0) {
    free(bytes);
    if (optional) return 0;
    KVO_SET_ERROR(KVO_ERR_READ, ipGStrTranslate("INCLUDE file '%s'. Reason:%s"), path, "nothing read");
    return KVO_ERR_READ;
  }
  bytes[got] = 0;
  istr text = static_cast<istr>(kvoMalloc((got + 1) * sizeof(ichar), "INCLUDE buff"));
  if (!text) {
    free(bytes);
    return KVO_ERR_MEMORY;
  }
  size_t units = ctoistrn(text, bytes, got);
  free(bytes);
  // The result is held in rc so that the text can be freed whether or not it fitted.
  int rc = put(cursor, end, text, units, "INCLUDE");
  free(text);
  return rc;
}

// The part of the current include line selected by which: 0 whole, 1 before the first
// colon (whole line without one), 2 after it (nothing without one).
int linePart(ichar** cursor, ichar* end, void* data, int which, const char* literal, const char* outsideError) {
  Runway* runway = static_cast<Runway*>(data);
  const ichar* line = runway->includeLine;
  // Outside a line-mode include there is no current line, and the macro writes its own bracketed
  // name instead. The loop widens plain characters, so the room check of put is repeated here.
  if (!line) {
    size_t n = strlen(literal);
    if (static_cast<size_t>(end - *cursor) < n + 1) return tooSmall(outsideError);
    for (size_t i = 0; i < n; ++i) *(*cursor)++ = static_cast<ichar>(literal[i]);
    return 0;
  }
  size_t length = istrlen(line);
  size_t colon = 0;
  while (colon < length && line[colon] != u':') ++colon;
  // "a:b:c" gives "a" for 1 and "b:c" for 2, as only the first colon splits. In "abc" colon ends
  // up equal to length, so 1 gives the whole line and 2 nothing.
  const ichar* from = line;
  size_t n = length;
  if (which == 1) n = colon;
  if (which == 2) {
    from = colon < length ? line + colon + 1 : line + length;
    n = colon < length ? length - colon - 1 : 0;
  }
  return put(cursor, end, from, n, "Include Line macro");
}

int lineExpand(ichar** c, ichar* e, void* d) { return linePart(c, e, d, 0, "[INCLUDELINE]", "Include Line macro"); }
int fromExpand(ichar** c, ichar* e, void* d) { return linePart(c, e, d, 1, "[INCLUDEFROM]", "Include From macro"); }
int toExpand(ichar** c, ichar* e, void* d) { return linePart(c, e, d, 2, "[INCLUDETO]", "Include To macro"); }

}  // namespace

void includeMacrosRegister(Runway* runway) {
  // A Runway without its macro table is left alone.
  if (!runway || !runway->srep) return;
  // INCLUDE takes arguments and goes in the last slot; the three line macros take none and use the
  // slot before it. The handlers cast their data back to the Runway.
  macroAddRunwayTarget(runway, matchInclude, nullptr, includeExpand);
  macroAddRunwayTarget(runway, matchLine, lineExpand, nullptr);
  macroAddRunwayTarget(runway, matchFrom, fromExpand, nullptr);
  macroAddRunwayTarget(runway, matchTo, toExpand, nullptr);
}
