// ipdtool type operations of the clipboard, replacement and box chains:
//   --replace TEXT      the selection (or the caret's paragraph) replaced by TEXT
//   --replace-xml FILE  the same with a rich-text XML fragment (root "Text"); bad XML: exit 2
//   --cut               the selection cut into the run's clipboard, the caret where it stood
//   --paste             the clipboard inserted at the caret
//   --link-at X Y       the box at page point (X, Y) linked after the caret's chain (unlinked
//                       when it is already in it)
//   --unlink            every box of the caret's chain disconnected
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "global/ezxml.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/iptlcopy.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptllink.h"
#include "ipd/iptlreplace.h"
#include "ipd/iptlrich.h"
#include "ipd/iptlselect.h"
#include "tests/tools/ipdtool_type.h"

namespace {

using ipdtool::TypeSession;

// The run's clipboard: the chars last cut (they belong to it until pasted).
IPTLClip* gClipboard = nullptr;

int engineFailure(const char* op, int rc) {
  fprintf(stderr, "%s: error %d %s\n", op, rc, kvoErrorMessage() ? kvoErrorMessage() : "");
  return 3;
}

// Replaces the selection with the new text; the selection then covers it.
int replaceWith(TypeSession& s, const char* op, const char16_t* text, KVOBuffer* spans) {
  bool whole = !s.selection;
  IPTLSelection* sel = s.selectionOrParagraph(op);
  if (!sel) return 3;
  // A paragraph taken whole keeps its end mark: the new text replaces what it shows.
  if (whole && sel->last && sel->last != sel->first && ipTLCharIsMarker(sel->last)) {
    int32_t at = -1;
    tline* l = ipTLFindChar(sel->tline, sel->last, &at);
    if (l && at > 0) {
      IPTLSelection* shown = ipTLCreateSelection(sel->tline, sel->first, l->chars[at - 1]);
      if (shown) s.setSelection(shown), sel = shown;
    }
  }
  IPTLClip* old = spans ? ipTLCopy(sel) : nullptr;
  IPReplaceInfo* info = ipReplaceInfoCreate();
  if (!info) {
    free(old);
    return engineFailure(op, kvoErrorCode());
  }
  info->text = const_cast<char16_t*>(text);
  int rc = ipTLReplace(sel, info);
  ipReplaceInfoFree(info);
  if (rc == 0 && spans) rc = ipTLRichApply(s.doc, spans, sel, 0, 0, old, 0, nullptr, 0);
  free(old);
  if (rc) return engineFailure(op, rc);
  tline* line = nullptr;
  int32_t at = -1;
  ipTLSelectGetStart(sel, &line, &at);
  if (line) s.caretLine = line, s.caretIndex = at;
  if (int r = s.reflow(line)) return engineFailure(op, r);
  return 0;
}

int opReplace(TypeSession& s, const std::vector<const char*>& v) {
  char16_t* text = utf8toistrAlloc(v[0]);
  if (!text) return engineFailure("replace", kvoErrorCode());
  int rc = replaceWith(s, "replace", text, nullptr);
  free(text);
  return rc;
}

int opReplaceXml(TypeSession& s, const std::vector<const char*>& v) {
  FILE* f = fopen(v[0], "rb");
  if (!f) {
    fprintf(stderr, "ipdtool: type: %s: cannot read\n", v[0]);
    return 2;
  }
  std::string bytes;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
  fclose(f);
  ezxml* root = ezxml_parse_str(bytes.data(), bytes.size());
  if (!root || *ezxml_error(root) || !root->name || strcmp(root->name, "Text") != 0) {
    fprintf(stderr, "ipdtool: type: %s: not a rich-text fragment: %s\n", v[0],
            !root ? "out of memory" : *ezxml_error(root) ? ezxml_error(root) : "the root is not \"Text\"");
    ezxml_free(root);
    return 2;
  }
  KVOBuffer* spans = kvoBufferCreateX();
  char* plain = spans ? ipTLRichTextFromXml(root, spans) : nullptr;
  char16_t* text = plain ? utf8toistrAlloc(plain) : nullptr;
  int rc = text ? replaceWith(s, "replace-xml", text, spans) : engineFailure("replace-xml", kvoErrorCode());
  free(text);
  free(plain);
  kvoBufferFree(spans);
  ezxml_free(root);
  return rc;
}

int opCut(TypeSession& s, const std::vector<const char*>&) {
  if (!s.selection) {
    fprintf(stderr, "cut: nothing selected\n");
    return 3;
  }
  tline* line = nullptr;
  int32_t at = -1;
  ipTLSelectGetStart(s.selection, &line, &at);
  IPTLClip* clip = ipTLCut(s.selection);
  if (!clip) return engineFailure("cut", kvoErrorCode());
  ipTLClipSetMoved(clip);
  free(gClipboard);
  gClipboard = clip;
  s.setSelection(nullptr);
  if (line) s.caretLine = line, s.caretIndex = at < line->count ? at : line->count;
  if (int r = s.reflow(line)) return engineFailure("cut", r);
  return 0;
}

int opPaste(TypeSession& s, const std::vector<const char*>&) {
  if (!gClipboard) {
    fprintf(stderr, "paste: the clipboard is empty\n");
    return 3;
  }
  if (!s.ensureCaret("paste")) return 3;
  if (int rc = ipTLInsertClip(s.caretLine, s.caretIndex, gClipboard)) return engineFailure("paste", rc);
  // Pasting again takes copies.
  gClipboard->duplicate = 1;
  if (int r = s.reflow(s.caretLine)) return engineFailure("paste", r);
  return 0;
}

bool number(const char* text, float* out) {
  char* end = nullptr;
  double v = strtod(text, &end);
  if (end == text || *end) return false;
  *out = static_cast<float>(v);
  return true;
}

int opLinkAt(TypeSession& s, const std::vector<const char*>& v) {
  float x, y;
  if (!number(v[0], &x) || !number(v[1], &y)) {
    fprintf(stderr, "ipdtool: type: --link-at wants two numbers\n");
    return 2;
  }
  if (!s.ensureCaret("link-at")) return 3;
  tline* result = ipTLLinkGalleyAtPoint(s.caretLine, s.ippage, x, y);
  if (!result) {
    fprintf(stderr, "link-at: no text box at %g %g\n", x, y);
    return 3;
  }
  if (kvoErrorCode()) return engineFailure("link-at", kvoErrorCode());
  return 0;
}

int opUnlink(TypeSession& s, const std::vector<const char*>&) {
  if (!s.ensureCaret("unlink")) return 3;
  ipTLUnlinkGalleys(s.caretLine);
  s.setSelection(nullptr);
  return 0;
}

IPDTOOL_TYPE_OP("replace", 1, 1, opReplace, "--replace TEXT   the selection (or paragraph) replaced by TEXT");
IPDTOOL_TYPE_OP("replace-xml", 1, 1, opReplaceXml, "--replace-xml FILE   the same with a rich-text XML fragment");
IPDTOOL_TYPE_OP("cut", 0, 0, opCut, "--cut   the selection cut to the clipboard");
IPDTOOL_TYPE_OP("paste", 0, 0, opPaste, "--paste   the clipboard inserted at the caret");
IPDTOOL_TYPE_OP("link-at", 2, 2, opLinkAt, "--link-at X Y   the box at the point linked after (or unlinked from) the chain");
IPDTOOL_TYPE_OP("unlink", 0, 0, opUnlink, "--unlink   every box of the caret's chain disconnected");

}  // namespace
