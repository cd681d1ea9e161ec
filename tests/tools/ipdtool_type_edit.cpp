// ipdtool type: the typing operations (see ipdtool_type.h). Each calls the engine functions the
// text editor calls for the same keystroke or command and reflows what it changed:
//   --insert TEXT          the text at the caret (UTF-8; "\n" paragraph mark, "\r" line break)
//   --delete N             N chars after the caret (negative: before it, as backspace)
//   --para KEY VALUE       a paragraph attribute of the caret's paragraph (VALUE in PDF syntax)
//   --box PAGE X0 Y0 X1 Y1 TEXT   a new text box (Liberation Serif 12); the caret at its end
//   --chain                links the boxes made by this run, in order, as a saved file would
//   --autofit shrink|stretch|fit|off   fitting of the caret's chain (fonts; fit: justify-fit)
//   --split-paras          one box per paragraph over the caret's chain
//   --join                 the caret's chain joined into as few boxes as possible
//   --field NAME           the word at the caret becomes a text field
//   --begin LABEL, --end   bracket the following operations as one undo step
//   --undo                 undoes the last step
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfobject.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "ipd/ipsettings.h"
#include "ipd/ipstyle.h"
#include "ipd/iptext.h"
#include "ipd/ipundo.h"
#include "ipd/iptlattr.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlchain.h"
#include "ipd/iptldelete.h"
#include "ipd/iptlfield.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptlinsert.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "ipd/iptlreplace.h"
#include "ipd/iptlselect.h"
#include "runway2/kvoPage.h"
#include "tests/tools/ipdtool_runway.h"
#include "tests/tools/ipdtool_type.h"

namespace ipdtool {
namespace {

// "OP: error N MESSAGE" for the current error (or the code given), exit 3.
int failed(const char* op, int code = 0) {
  int rc = code ? code : kvoErrorCode();
  const char* message = kvoErrorMessage();
  fprintf(stderr, "%s: error %d %s\n", op, rc, message && *message ? message : "failed");
  return 3;
}

// UTF-8 text with the escapes "\n" (paragraph mark), "\r" (line break), "\t" and "\\".
bool decodeText(const char* text, std::u16string* out) {
  for (const char* p = text; *p;) {
    if (*p == '\\' && p[1]) {
      char e = p[1];
      p += 2;
      out->push_back(e == 'n' ? u'\n' : e == 'r' ? u'\r' : e == 't' ? u'\t' : static_cast<char16_t>(e));
      continue;
    }
    int len = 0;
    uint32_t c = iUTF8DecodePoint(p, &len);
    if (len <= 0) return false;
    p += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}

// A keystroke's code: a line feed is the paragraph mark, a carriage return the line break.
uint16_t keyCode(char16_t c) {
  if (c == u'\n') return static_cast<uint16_t>(IP_TL_MARK_PARA);
  if (c == u'\r') return static_cast<uint16_t>(IP_TL_MARK_LINE);
  return static_cast<uint16_t>(c);
}

bool parseInt(const char* text, long lo, long hi, long* out) {
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  if (!end || end == text || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Types the text at the caret (the editor's keystroke entry), then reflows; the caret ends after it.
int typeText(TypeSession& s, const char* op, const std::u16string& text) {
  if (text.empty()) return 0;
  if (!s.ensureCaret(op)) return 3;
  tline* line = s.caretLine;
  if (s.caretIndex > line->count) s.caretIndex = line->count;
  // Typed text keeps the look of the text at the caret.
  const uint16_t style = ipTLInsertStyleAt(line, s.caretIndex);
  std::vector<IPInsertCharInfo> keys;
  for (char16_t c : text) {
    IPInsertCharInfo k{};
    k.code = keyCode(c);
    k.style = style;
    if (k.code) keys.push_back(k);
  }
  keys.push_back(IPInsertCharInfo{});
  int32_t made = ipTLInsertChars(line, s.caretIndex, keys.data());
  int status = 0;
  if (made < static_cast<int32_t>(keys.size()) - 1) status = failed(op, kvoErrorCode() ? 0 : KVO_ERR_INTERNAL);
  if (!ipGetGlyphsComplete()) {
    // Characters no font shows went in with their own codes: say which.
    for (int32_t k = s.caretIndex; k < s.caretIndex + made && k < line->count; k++) {
      IPVis* c = line->chars[k];
      if (!c || !(c->u.text.flags & IP_TEXT_RAW_CODES)) continue;
      uint32_t u = ipTLGetUnicode(line, k);
      fprintf(stderr, "%s: error 26 neither the font nor an installed equivalent has U+%04X: typed without a glyph\n", op, u);
    }
    status = 3;
  }
  if (made > 0) s.caretIndex += made;
  if (int rc = s.reflow(line)) return failed(op, rc);
  return status;
}

int opInsert(TypeSession& s, const std::vector<const char*>& v) {
  std::u16string text;
  if (!decodeText(v[0], &text)) {
    fprintf(stderr, "ipdtool: type: --insert: not UTF-8 text\n");
    return 2;
  }
  return typeText(s, "insert", text);
}

int opDelete(TypeSession& s, const std::vector<const char*>& v) {
  long n = 0;
  if (!parseInt(v[0], -1000000, 1000000, &n) || n == 0) {
    fprintf(stderr, "ipdtool: type: --delete: %s: not a non-zero count\n", v[0]);
    return 2;
  }
  if (!s.ensureCaret("delete")) return 3;
  tline* line = s.caretLine;
  int32_t index = s.caretIndex;
  long done = 0;
  int rc = 0;
  for (; done < std::labs(n); done++) {
    if (n > 0) {
      // The char after the caret: past a line's end it is the next line's first.
      while (index >= line->count) {
        tline* next = ipTLGetNextNonEmpty(line);
        if (!next) break;
        line = next;
        index = 0;
      }
      if (index >= line->count) break;
    } else {
      if (index > line->count) index = line->count;
      if (!ipTLPrevPos(&line, &index)) break;
    }
    int32_t before = line->count;
    rc = ipTLDeleteChar(line, index);
    if (rc || line->count == before) break;  // the chain's last paragraph mark stays
  }
  s.caretLine = line;
  s.caretIndex = index;
  int reflowed = s.reflow(line);
  if (rc) return failed("delete", rc);
  if (reflowed) return failed("delete", reflowed);
  if (done < std::labs(n)) {
    fprintf(stderr, "delete: error %d only %ld of %ld characters could be deleted\n", KVO_ERR_RANGE, done, std::labs(n));
    return 3;
  }
  return 0;
}

// A PDF value for --para: its type read from its first characters.
int valueType(const char* text) {
  while (*text == ' ') text++;
  if (*text == '/') return IP_NAME;
  if (*text == '[') return IP_ARRAY;
  if (text[0] == '<' && text[1] == '<') return IP_DICT;
  if (*text == '(' || *text == '<') return IP_STRING;
  if (!strcmp(text, "true") || !strcmp(text, "false")) return IP_BOOL;
  return strpbrk(text, ".eE") ? IP_REAL : IP_INT;
}

int opPara(TypeSession& s, const std::vector<const char*>& v) {
  if (!*v[0]) {
    fprintf(stderr, "ipdtool: type: --para wants a key\n");
    return 2;
  }
  IPObj value{};
  int type = valueType(v[1]);
  if (ipDocParseText(s.doc, s.doc->parseContext, &value, v[1], type) != 0 || value.type != type) {
    fprintf(stderr, "ipdtool: type: --para %s: %s is not a PDF value\n", v[0], v[1]);
    return 2;
  }
  if (!s.ensureCaret("para")) return 3;
  if (int rc = ipTLSetParaAttr(s.caretLine, v[0], &value)) return failed("para", rc);
  if (int rc = s.reflow(s.caretLine)) return failed("para", rc);
  return 0;
}

int opBox(TypeSession& s, const std::vector<const char*>& v) {
  long page = 0;
  float r[4];
  for (int k = 0; k < 4; k++) {
    char* end = nullptr;
    r[k] = strtof(v[1 + k], &end);
    if (!end || end == v[1 + k] || *end || !std::isfinite(r[k])) {
      fprintf(stderr, "ipdtool: type: --box: %s: not a number\n", v[1 + k]);
      return 2;
    }
  }
  if (!parseInt(v[0], 1, s.doc->pageCount, &page)) {
    fprintf(stderr, "ipdtool: type: --box: %s: not a page of the document (1-%d)\n", v[0], s.doc->pageCount);
    return 2;
  }
  if (!(std::fabs(r[2] - r[0]) > 1) || !(std::fabs(r[3] - r[1]) > 1)) {
    fprintf(stderr, "ipdtool: type: --box: the rectangle is empty\n");
    return 2;
  }
  std::u16string text;
  if (!decodeText(v[5], &text)) {
    fprintf(stderr, "ipdtool: type: --box: not UTF-8 text\n");
    return 2;
  }
  // The box's page stays loaded until the end of the run.
  if (page != s.pageNumber) {
    IPPage* other = ipDocGetPage(s.doc, static_cast<int32_t>(page - 1));
    if (!other) return failed("box", kvoErrorCode() ? 0 : KVO_ERR_NO_SUCH_OBJECT);
    s.heldPages.push_back(other);
    // Its display list read first: the box joins it, and linking looks at read pages only.
    if (!ipPageIsParsed(other) && ipPageParse(other) != 0) return failed("box", kvoErrorCode() ? 0 : KVO_ERR_INTERNAL);
  }
  IPTextBoxRequest request{};
  request.page = static_cast<int32_t>(page - 1);
  // Liberation Serif, the installed stand-in of "Times New Roman".
  for (const char* name : {"Liberation Serif", "Times New Roman"}) {
    if (!request.font) request.font = ipSystemFontLoadByName(nullptr, 0, s.doc, name, 0, 0);
    if (!request.font) request.font = ipSystemFontLoadByName(nullptr, 0, s.doc, name, 1, 0);
    if (!request.font) request.font = ipDocFindFont(s.doc, name);
  }
  kvoClearError();
  snprintf(request.fontName, sizeof request.fontName, "%s", "Liberation Serif");
  request.size = 12;
  request.valign = 'T';
  request.align = 'L';
  request.rect.left = std::fmin(r[0], r[2]);
  request.rect.right = std::fmax(r[0], r[2]);
  request.rect.bottom = std::fmin(r[1], r[3]);
  request.rect.top = std::fmax(r[1], r[3]);
  // The rectangle is given in page space; the request takes it as the page is shown.
  if (IPPage* shown = ipDocGetPage(s.doc, request.page)) {
    if (shown->quadSpace && shown->quadSpace->transform) kvoRectRotate(shown->quadSpace, &request.rect);
    ipPageRelease(shown);
  }
  kvoClearError();
  galley* g = ipTLGalleyCreateFromRequest(s.doc, &request);
  if (!g) return failed("box", kvoErrorCode() ? 0 : KVO_ERR_INTERNAL);
  s.madeBoxes.push_back(g);
  if (IPPage* page = ipTLGalleyGetPage(g)) ipPageSetModified(page);
  // The caret in the new box, before its paragraph mark; its text typed there.
  s.caretLine = g->first;
  s.caretIndex = 0;
  return typeText(s, "box", text);
}

int opChain(TypeSession& s, const std::vector<const char*>&) {
  if (s.madeBoxes.size() < 2) {
    fprintf(stderr, "chain: error %d --chain wants two boxes made by --box\n", KVO_ERR_RANGE);
    return 3;
  }
  // The links a saved file stores: each box names the next one; the document's links are then
  // made as when pages are read.
  for (size_t k = 0; k + 1 < s.madeBoxes.size(); k++) {
    s.madeBoxes[k]->pendingNextId = s.madeBoxes[k + 1]->id;
    s.madeBoxes[k + 1]->prevId = s.madeBoxes[k]->id;
  }
  if (int rc = ipTLLinkDocGalleys(s.doc)) return failed("chain", rc);
  tline* head = s.madeBoxes.front()->first;
  for (size_t k = 1; k < s.madeBoxes.size(); k++)
    if (!s.madeBoxes[k]->first || ipTLGetFirst(s.madeBoxes[k]->first) != ipTLGetFirst(head)) {
      fprintf(stderr, "chain: error %d box %d could not be linked\n", KVO_ERR_RANGE, s.madeBoxes[k]->id);
      return 3;
    }
  for (tline* l = ipTLGetFirst(head); l; l = l->next) l->changed = 1;
  if (int rc = s.reflow(head)) return failed("chain", rc);
  return 0;
}

int opAutofit(TypeSession& s, const std::vector<const char*>& v) {
  const char* how = v[0];
  if (strcmp(how, "shrink") && strcmp(how, "stretch") && strcmp(how, "fit") && strcmp(how, "off")) {
    fprintf(stderr, "ipdtool: type: --autofit: %s: not shrink, stretch, fit or off\n", how);
    return 2;
  }
  if (!s.ensureCaret("autofit")) return 3;
  tline* first = ipTLGetFirst(s.caretLine);
  galley* head = first ? first->gal : nullptr;
  if (!head) return failed("autofit", KVO_ERR_NO_SUCH_OBJECT);
  IPAutoFit fit;
  ipTLGalleyGetAutoFit(&fit, head);
  fit.doShrink = fit.shrinkFonts = !strcmp(how, "shrink");
  fit.doStretch = fit.stretchFonts = !strcmp(how, "stretch");
  fit.shrinkLeading = fit.stretchLeading = 0;
  bool full = !strcmp(how, "fit");
  int rc = 0;
  if (full) {
    rc = ipTLGalleySetVAlign(head, 'F');
  } else if (ipTLGalleyGetVAlign(head) == 'F') {
    (void)ipTLGalleySetVAlign(head, 'T');
  }
  if (!rc) rc = ipTLGalleyAutoFit(&fit, head);
  if (rc) return failed("autofit", rc);
  for (tline* l = first; l; l = l->next) l->changed = 1;
  if (int e = s.reflow(first)) return failed("autofit", e);
  return 0;
}

int opSplitParas(TypeSession& s, const std::vector<const char*>&) {
  if (!s.ensureCaret("split-paras")) return 3;
  tline* first = ipTLGetFirst(s.caretLine);
  if (int rc = ipTLChainSplitParagraphs(first)) return failed("split-paras", rc);
  if (int rc = s.reflow(first)) return failed("split-paras", rc);
  return 0;
}

int opJoin(TypeSession& s, const std::vector<const char*>&) {
  if (!s.ensureCaret("join")) return 3;
  tline* first = ipTLGetFirst(s.caretLine);
  int rc = ipTLChainJoin(first);
  int status = rc ? failed("join", rc) : 0;
  if (int e = s.reflow(first)) return failed("join", e);
  return status;
}

int opField(TypeSession& s, const std::vector<const char*>& v) {
  if (!s.ensureCaret("field")) return 3;
  int32_t at = s.caretIndex > 0 ? s.caretIndex - 1 : 0;
  if (at >= s.caretLine->count) at = s.caretLine->count - 1;
  IPTLSelection* word = at >= 0 ? ipTLSelectWord(s.caretLine, at) : nullptr;
  if (!word) {
    fprintf(stderr, "field: error %d no word at the caret\n", KVO_ERR_NO_SUCH_OBJECT);
    return 3;
  }
  IPDict* field = ipTLFieldCreateDict(s.ippage, *v[0] ? v[0] : nullptr);
  IPTLSelection* done = field ? ipTLSelectSetField(field, word) : nullptr;
  int status = done ? 0 : failed("field", kvoErrorCode() ? 0 : KVO_ERR_INTERNAL);
  free(word);
  return status;
}

int opBegin(TypeSession& s, const std::vector<const char*>& v) {
  if (int rc = ipSelectUndoBegin(s.doc->select, v[0])) return failed("begin", rc);
  return 0;
}

int opEnd(TypeSession& s, const std::vector<const char*>&) {
  // An empty step is dropped (reported as nothing to end).
  if (int rc = ipSelectUndoEnd(s.doc->select)) return failed("end", rc);
  return 0;
}

}  // namespace

int redactOnPage(IPSelect* select, IPPage* page, const char* word, std::vector<tline*>* changed, size_t* count) {
  std::u32string wanted = utf32Of(word);
  std::vector<TextMatch> found = findOnPage(page, wanted.data(), wanted.size(), true, true);
  if (count) *count = found.size();
  if (int rc = ipSelectUndoBegin(select, "Redact")) return rc;
  int rc = ipSelectUndoSaveRedaction(select, word, 1, 0);
  for (const TextMatch& m : found) {
    if (rc) break;
    IPTLSelection* sel = ipTLSelectRange(m.lastLine, m.lastIndex, m.firstLine, m.firstIndex);
    rc = sel ? ipTLSelectRedact(select, sel) : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL);
    free(sel);
    if (changed) changed->push_back(m.firstLine);
  }
  int end = ipSelectUndoEnd(select);
  return rc ? rc : end;
}

int reportRedactedFieldValues() {
  int32_t n = ipGetRedactedFieldValues();
  if (n <= 0) return 0;
  fprintf(stderr, "redaction: %d field value%s changed (the fields may still show the old text)\n", n,
          n == 1 ? "" : "s");
  return 3;
}

namespace {

// --redact WORD: every whole-word occurrence of WORD (any case) in the page's text boxes is
// redacted, with the word recorded so that the save also redacts it in the document's strings
// (title, metadata, field values, bookmarks); one undo step.
int opRedact(TypeSession& s, const std::vector<const char*>& v) {
  if (!*v[0]) {
    fprintf(stderr, "ipdtool: type: --redact wants a word\n");
    return 2;
  }
  std::vector<tline*> changed;
  size_t found = 0;
  if (int rc = redactOnPage(s.doc->select, s.ippage, v[0], &changed, &found)) return failed("redact", rc);
  for (tline* l : changed)
    if (int r = s.reflow(l)) return failed("redact", r);
  s.setSelection(nullptr);
  printf("redacted: %zu\n", found);
  return 0;
}

int opUndo(TypeSession& s, const std::vector<const char*>&) {
  kvoClearError();
  IPUndoInfo* info = ipSelectUndo(s.doc->select);
  if (!info) {
    if (kvoErrorCode()) return failed("undo");
    fprintf(stderr, "undo: error %d No undos left\n", KVO_ERR_STACK_UNDERFLOW);
    return 3;
  }
  int status = 0;
  tline* at = info->caret.tline;
  if (at) {
    // The caret where the undo put it; the text laid out again from its line as the editor does.
    int32_t index = 0;
    tline* found = info->caret.first ? ipTLFindChar(at, info->caret.first, &index) : nullptr;
    if (found) at = found;
    s.caretLine = at;
    s.caretIndex = found ? index + 1 : 0;
    if (info->reflow) {
      if (info->reflowMode == 1)
        (void)ipTLRealignPara(ipTLGetParaStart(at), at, 0);
      else if (int rc = s.reflow(at))
        status = failed("undo", rc);
    }
  } else if (info->reflow && s.caretLine) {
    if (int rc = s.reflow(s.caretLine)) status = failed("undo", rc);
  }
  ipUndoInfoFree(info);
  return status;
}

IPDTOOL_TYPE_OP("insert", 1, 1, opInsert, "--insert TEXT   insert at the caret (\\n paragraph mark, \\r line break)");
IPDTOOL_TYPE_OP("delete", 1, 1, opDelete, "--delete N   delete N chars after the caret (negative: before)");
IPDTOOL_TYPE_OP("para", 2, 2, opPara, "--para KEY VALUE   set an attribute of the caret's paragraph (PDF syntax)");
IPDTOOL_TYPE_OP("box", 6, 6, opBox, "--box PAGE X0 Y0 X1 Y1 TEXT   a new text box (Liberation Serif 12)");
IPDTOOL_TYPE_OP("chain", 0, 0, opChain, "--chain   link the boxes made by this run, in order");
IPDTOOL_TYPE_OP("autofit", 1, 1, opAutofit, "--autofit shrink|stretch|fit|off   fitting of the caret's chain");
IPDTOOL_TYPE_OP("split-paras", 0, 0, opSplitParas, "--split-paras   one box per paragraph");
IPDTOOL_TYPE_OP("join", 0, 0, opJoin, "--join   join the caret's chain into as few boxes as possible");
IPDTOOL_TYPE_OP("field", 1, 1, opField, "--field NAME   the word at the caret becomes a text field");
IPDTOOL_TYPE_OP("begin", 1, 1, opBegin, "--begin LABEL   open an undo step");
IPDTOOL_TYPE_OP("end", 0, 0, opEnd, "--end   close the undo step");
IPDTOOL_TYPE_OP("redact", 1, 1, opRedact, "--redact WORD   redact every occurrence of WORD, also in the saved strings");
IPDTOOL_TYPE_OP("undo", 0, 0, opUndo, "--undo   undo the last step");

}  // namespace
}  // namespace ipdtool
