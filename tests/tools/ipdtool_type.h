// ipdtool type: edits the text of one page through its text boxes, one operation after
// another, each edit reflowed, then saves.
//   ipdtool type [--password PW] [--page N] [--hyphen DICT] [--dump] [switches] IN OUT OPS...
// (OUT "-": nothing saved). The operations are registered by the files that build them
// (ipdtool_type_<area>.cpp) with IPDTOOL_TYPE_OP; the command reads the argument vector in
// order, so an operation is any "--name" registered as one, and its values follow it. Switches
// (flags or options with values that set up the session before the first operation, such as
// "--bidi" or "--detect LIST") are registered with IPDTOOL_TYPE_SWITCH.
// Exit codes: 0; 3 when an operation found nothing or failed soundly (its message on stderr
// as "OP: error N MESSAGE"), a chain ends overset (stderr "type: page P: text box G ends
// overset: ...") or the save's redaction changed form field
// values (named on stderr); 2 with one clear line, OUT untouched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/tools/ipdtool.h"

struct IPDoc;
struct IPPage;
struct IPSelect;
struct IPTLSelection;
struct KVODoc;
struct KVOPage;
struct Runway;
struct galley;
struct tline;

namespace ipdtool {

// One occurrence of a text in the page's text boxes: its first and last char positions.
struct TextMatch {
  tline* firstLine;
  int32_t firstIndex;
  tline* lastLine;
  int32_t lastIndex;
};

// Every occurrence of the text in the page's text boxes, in chain order (markers and line ends
// are not part of the text searched; overlapping ones included); with wholeWord only those not
// inside a longer word (letters and digits), with ignoreCase compared in lower case.
std::vector<TextMatch> findOnPage(IPPage* page, const char32_t* needle, size_t length, bool wholeWord,
                                  bool ignoreCase);
// Redacts every whole-word occurrence of the UTF-8 word (any case) in the page's text boxes as
// one undo step that also records the word, so that the save redacts it in the document's
// strings too (title, metadata, field values, bookmarks). The lines where redacted matches
// start go to changed (to be laid out again), their number to *count. 0 or the error (the step
// is closed either way).
int redactOnPage(IPSelect* select, IPPage* page, const char* word, std::vector<tline*>* changed, size_t* count);
// After a save: the form field values the redactions changed, named on stderr ("redaction:
// N field values changed"); 3 when there are any (their widgets may still show the old text
// until their appearances are made again), else 0.
int reportRedactedFieldValues();
// Frees the chars of every chain that starts on the page (before any page of it goes).
void freeTextBoxes(IPPage* page);

// The text boxes of edited pages, made on first need from the page analysis of a Runway
// document that wraps the open document (without taking it).
struct TextBoxes {
  Runway* runway = nullptr;
  KVODoc* kdoc = nullptr;
  std::vector<KVOPage*> pages;
  // The Runway document over doc; false after the error was printed as "ipdtool: WHAT: ...".
  bool open(IPDoc* doc, const char* what);
  // The page's text boxes, laid out once with undo suspended (as ipdtool type starts). 0 or
  // the error.
  int make(int32_t index, IPPage* page);
  // Every chain is freed before any page goes: a chain may run across pages.
  void close();
  ~TextBoxes() { close(); }
};

// The UTF-8 text as code points.
std::u32string utf32Of(const char* utf8);

// What the operations share: the open document, the edited page with its text boxes, the
// caret and the selection. Operations move the caret and replace the selection as they go.
struct TypeSession {
  IPDoc* doc = nullptr;
  KVODoc* kdoc = nullptr;
  KVOPage* page = nullptr;     // the page given by --page (analysed, its text boxes made)
  IPPage* ippage = nullptr;
  int32_t pageNumber = 1;      // 1-based
  // The caret: a line and an index in it (null line: none yet; operations that need one
  // place it at the start of the page's first text box).
  tline* caretLine = nullptr;
  int32_t caretIndex = 0;
  // The selection (owned by the session; set through setSelection). Null: the caret's
  // paragraph is what selection operations work on.
  IPTLSelection* selection = nullptr;
  // Boxes made by this run's operations (--box), in order.
  std::vector<galley*> madeBoxes;
  // Switches given before the operations (name without "--" and its values).
  std::vector<std::pair<std::string, std::vector<std::string>>> switches;
  // Pages other than the edited one that operations kept open; released at the end.
  std::vector<KVOPage*> otherPages;
  // Engine pages other than the edited one that operations hold a use of (text boxes made on
  // them); their chains are freed and the uses released at the end.
  std::vector<IPPage*> heldPages;

  ~TypeSession();
  // Replaces the selection (the session owns the new one; null clears it).
  void setSelection(IPTLSelection* s);
  // The switch's values, or null when it was not given.
  const std::vector<std::string>* switchValues(const char* name) const;
  // True when --detect's list names the item ("tabs", "lists", "underlines", "tables", "bold").
  bool detects(const char* item) const;
  // Places the caret at the first text box's start when there is none; false (with a line on
  // stderr naming OP) when the page has no text box.
  bool ensureCaret(const char* op);
  // The selection, or one made of the caret's paragraph (owned by the session); null with a
  // line on stderr naming OP when there is neither.
  IPTLSelection* selectionOrParagraph(const char* op);
  // The first occurrence of the UTF-8 text in the page's text boxes, in chain order (markers
  // and line ends are not part of the text searched): its first and last char positions.
  // False when it is not there; a line on stderr naming OP and 2 for an empty text (*status).
  bool findText(const char* op, const char* utf8, tline** firstLine, int32_t* firstIndex, tline** lastLine,
                int32_t* lastIndex, int* status);
  // findOnPage on the session's page.
  std::vector<TextMatch> findAll(const char32_t* needle, size_t length, bool wholeWord, bool ignoreCase) const;
  // Lays out again the chain holding the line after an edit (marks nothing itself).
  int reflow(tline* line);
};

// An operation: the values given after its name. 0 done; 3 found nothing or failed soundly
// (after printing "OP: error N MESSAGE" or a line saying what was not found); 2 a bad value
// (after one clear line: the command stops, OUT untouched).
using TypeOpRun = int (*)(TypeSession& session, const std::vector<const char*>& values);

struct TypeOp {
  // Between minValues and maxValues values follow the name (a varying count, as in
  // "--tab L|R|C|D POS [LEADER]", stops at the next argument that starts with "--").
  TypeOp(const char* name, int minValues, int maxValues, TypeOpRun run, const char* usage);
};

// A switch: read before the operations run (a flag when maxValues is 0).
struct TypeSwitch {
  TypeSwitch(const char* name, int values, const char* usage);
};

// Prepares the page after its text boxes were made and before the first operation (the
// --detect passes, bidi set-up, ...): registered with IPDTOOL_TYPE_SETUP, run in registration
// order; a return value other than 0 ends the command with it (2 after one clear line).
using TypeSetupRun = int (*)(TypeSession& session);
struct TypeSetup {
  explicit TypeSetup(TypeSetupRun run);
};

// Adds lines to the --dump listing after each text box's own lines (tab stops, list levels,
// decorations, char levels, ...): registered with IPDTOOL_TYPE_DUMP, called in registration
// order with the box and the session.
using TypeDumpRun = void (*)(const TypeSession& session, galley* box);
struct TypeDump {
  explicit TypeDump(TypeDumpRun run);
};

// The text of the line's char at i: the several characters a glyph stands for (a ligature of
// the page), else its one value.
std::u16string charText(const tline* l, int32_t i);

// Prints the --dump listing of the page's text boxes (also used by ipdtool reflow).
void dumpPageGalleys(IPPage* page, int32_t pageNumber, const TypeSession* session = nullptr);

}  // namespace ipdtool

#define IPDTOOL_TYPE_OP(name, minValues, maxValues, run, usage)                                       \
  static ::ipdtool::TypeOp IPDTOOL_CONCAT(ipdtoolTypeOp_, __LINE__)(name, minValues, maxValues, run, \
                                                                    usage)
#define IPDTOOL_TYPE_SWITCH(name, values, usage) \
  static ::ipdtool::TypeSwitch IPDTOOL_CONCAT(ipdtoolTypeSwitch_, __LINE__)(name, values, usage)
#define IPDTOOL_TYPE_DUMP(run) static ::ipdtool::TypeDump IPDTOOL_CONCAT(ipdtoolTypeDump_, __LINE__)(run)
#define IPDTOOL_TYPE_SETUP(run) static ::ipdtool::TypeSetup IPDTOOL_CONCAT(ipdtoolTypeSetup_, __LINE__)(run)
