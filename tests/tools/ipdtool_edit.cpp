// ipdtool edit: selection edits on every page of a document, then a save.
//   ipdtool edit [--password PW] IN OUT OPS...
// OPS run in order on page 1, then on page 2 and so on:
//   --select-all         every top-level object but guides
//   --translate DX DY    selects as --select-all and moves the selection (one undo step)
//   --rotate DEG         turns the selection counter-clockwise about the crop box's centre
//   --recolour RRGGBB    fills the selection with the DeviceRGB colour (one undo step)
//   --group              puts the selection into one new group at the front (one undo step)
//   --select-rect X0 Y0 X1 Y1  selects what touches the rectangle (page space)
//   --scale SX SY        scales the selection about the centre of its box
//   --skew DEG           skews the selection about the centre of its box
//   --stretch H DX DY    drags the handle H (TL T TR R BR B BL L) of the selection's box
//   --align L|C|R|T|M|B  aligns the selection on its box (one object: on the crop box)
//   --distribute h|v     equal gaps between the selected objects
//   --forward --backward --front --back   drawing order
//   --make-clip --release-clip            clipping masks
//   --delete             deletes the selection
//   --fill RRGGBB --stroke RRGGBB --no-fill --no-stroke --line-width W --dash D,...
//   --hide --show-all --lock --unlock-all --ungroup
//   --border W --no-border --background white|black --no-background --opacity A
//   --redact WORD        redacts every whole-word occurrence of WORD (any case) in the page's
//                        text (through its text boxes, as ipdtool type --redact) and in the
//                        document's strings at the save
//   --undo               undoes that page's last step
// Prints "page N OP: undo steps S" after each op. Exit 0; 3 when an op changed nothing, no
// undo was left, the save's redaction changed form field values (named on stderr), a page's content could not be read or no page was read (named on stderr;
// the file is saved as it was read there); 2 with one line on
// stderr when the file cannot be read or saved (OUT is then not written).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipborder.h"
#include "ipd/ipcolor.h"
#include "ipd/ipgstate.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ippagesvc.h"
#include "ipd/ipselect.h"
#include "ipd/ipselectedit.h"
#include "ipd/ipselectquery.h"
#include "ipd/ipselecttransform.h"
#include "ipd/ipserialise.h"
#include "ipd/ipsettings.h"
#include "ipd/ipvisual.h"
#include "ipd/ipgroup.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptline.h"
#include "ipd/iptlreflow.h"
#include "runway2/analyse.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoEdit.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_type.h"

namespace {

bool parseFloat(const char* text, float* out) {
  char* end = nullptr;
  double v = strtod(text, &end);
  if (!end || *end || !std::isfinite(v)) return false;
  *out = static_cast<float>(v);
  return true;
}

// Selects every selectable, shown top-level object of the page but guides; the number selected.
int selectAll(IPSelect* select, IPPage* page) {
  ipSelectClear(select);
  int n = 0;
  for (IPVis* v = page->first; v; v = v->next) {
    if (!ipVisIsSelectable(v) || ipVisIsHidden(page, v) || ipPathGetGuideFlags(v)) continue;
    if (ipSelectAdd(select, page, v, 1) == 0) n++;
  }
  return n;
}

// The selection's box as its handles frame it: the union of the objects' boxes (which hold
// their strokes). The refresh box is grown by half line widths for repainting, so aligning or
// stretching on it would land the objects half a line width off. False when nothing is selected.
bool selectionBox(IPSelect* select, KVORect* out) {
  int32_t count = 0;
  IPVis** objects = ipSelectGetVisArray(select, &count);
  kvoClearError();
  for (int32_t k = 0; objects && k < count; k++) {
    KVORect r = ipRectNormalised(objects[k]->bbox);
    if (k == 0) *out = r;
    else ipRectAddBox(out, &r);
  }
  free(objects);
  return count > 0;
}

// The ops of the selection's geometry, order, clipping and attributes: whether the op changed
// something (an undo step was added, or for show-all and unlock-all something was shown or
// unlocked).
bool geometryOp(IPSelect* select, IPPage* page, int32_t i, const char* name, float a, float b, const std::string& word,
                const std::vector<int32_t>& dash, uint32_t rgb, int32_t before) {
  KVORect box{0, 0, 0, 0};
  bool any = ipSelectGetCount(select) > 0 && selectionBox(select, &box);
  KVOPoint centre{(box.left + box.right) / 2, (box.bottom + box.top) / 2};
  int rc = 0;
  auto grew = [&] { return rc == 0 && ipSelectUndoCount(select) > before; };
  if (!strcmp(name, "show-all")) return ipPageShowAll(select, i) == 0;
  if (!strcmp(name, "unlock-all")) return ipPageUnlockAll(select, page) == 0;
  if (!any) return false;
  if (!strcmp(name, "scale")) {
    rc = ipSelectScale(select, &centre, a, b, &centre, i, 1);
  } else if (!strcmp(name, "skew")) {
    rc = ipSelectSkew(select, &centre, a * M_PI / 180.0, i);
  } else if (!strcmp(name, "stretch")) {
    // The handle moves by (a, b); the opposite handle stays.
    KVORect n = box;
    bool left = word.find('L') != std::string::npos, right = word.find('R') != std::string::npos;
    bool top = word.find('T') != std::string::npos, bottom = word.find('B') != std::string::npos;
    KVOPoint anchor{right ? box.left : left ? box.right : centre.x, top ? box.bottom : bottom ? box.top : centre.y};
    if (left) n.left += a;
    if (right) n.right += a;
    if (top) n.top += b;
    if (bottom) n.bottom += b;
    KVOQuad oldQuad, newQuad;
    ipQuadFromRect(&oldQuad, &box);
    KVORect nn{std::max(n.top, n.bottom), std::min(n.left, n.right), std::min(n.top, n.bottom), std::max(n.left, n.right)};
    ipQuadFromRect(&newQuad, &nn);
    rc = ipSelectStretch(select, &anchor, &oldQuad, &newQuad, i, 1, 1);
  } else if (!strcmp(name, "align")) {
    rc = ipSelectAlign(select, &box, i, static_cast<uint8_t>(word[0]));
  } else if (!strcmp(name, "distribute")) {
    rc = ipSelectDistribute(select, i, word == "h" ? IP_DISTRIBUTE_HORIZONTAL : IP_DISTRIBUTE_VERTICAL);
  } else if (!strcmp(name, "forward")) {
    rc = ipSelectBringForward(select, i, nullptr);
  } else if (!strcmp(name, "backward")) {
    rc = ipSelectSendBackward(select, i, nullptr);
  } else if (!strcmp(name, "front")) {
    rc = ipSelectBringToFront(select, i, nullptr);
  } else if (!strcmp(name, "back")) {
    rc = ipSelectSendToBack(select, i, nullptr);
  } else if (!strcmp(name, "make-clip")) {
    rc = ipSelectMakeClip(select, i, nullptr);
  } else if (!strcmp(name, "release-clip")) {
    // A selected clip group stands for its clip path.
    int32_t n = 0;
    IPVis** objects = ipSelectGetVisArray(select, &n);
    for (int32_t k = 0; k < n; k++)
      if (ipVisIsClipGroup(objects[k]) && objects[k]->child) ipSelectReplaceObject(page->doc, objects[k], objects[k]->child);
    free(objects);
    rc = ipSelectReleaseClip(select, i, nullptr);
  } else if (!strcmp(name, "delete")) {
    rc = ipSelectDelete(select, i, "delete", nullptr);
  } else if (!strcmp(name, "fill") || !strcmp(name, "stroke")) {
    IPColour colour;
    ipColourFromRGB24(&colour, rgb);
    if (ipSelectUndoBegin(select, name)) return false;
    rc = ipSelectSetPaintColour(select, &colour, i, name[0] == 'f' ? 1 : 2, 0);
    int end = ipSelectUndoEnd(select);
    if (!rc) rc = end;
  } else if (!strcmp(name, "no-fill")) {
    rc = ipSelectRemoveFill(select, i);
  } else if (!strcmp(name, "no-stroke")) {
    rc = ipSelectRemoveStroke(select, i);
  } else if (!strcmp(name, "line-width")) {
    rc = ipSelectSetLineWidth(select, i, a);
  } else if (!strcmp(name, "dash")) {
    rc = ipSelectSetDash(select, i, dash.data(), static_cast<int32_t>(dash.size()));
  } else if (!strcmp(name, "hide")) {
    rc = ipSelectHide(select, i);
  } else if (!strcmp(name, "lock")) {
    rc = ipSelectLock(select, i);
  } else if (!strcmp(name, "ungroup")) {
    rc = ipSelectUngroup(select, i, nullptr);
  } else if (!strcmp(name, "border")) {
    IPGState state{};
    ipvGStateInit(&state, nullptr);
    state.lineWidth = a;
    rc = ipSelectSetBorder(select, i, &state);
  } else if (!strcmp(name, "no-border")) {
    rc = ipSelectRemoveBorderBackground(select, i, IP_BORDER_LINE);
  } else if (!strcmp(name, "background")) {
    // Any selected object takes a background here (the editor offers it for text boxes).
    IPVis* g = nullptr;
    if (ipSelectUndoBegin(select, "border/background")) return false;
    int32_t n = 0;
    IPVis** objects = ipSelectGetVisArray(select, &n);
    for (int32_t k = 0; k < n; k++)
      if ((g = ipVisSetBorderBackground(page, objects[k], nullptr, IP_BORDER_BACKGROUND, word == "white", 1)) != nullptr)
        ipSelectReplaceObject(page->doc, objects[k], g);
    free(objects);
    rc = ipSelectUndoEnd(select);
    if (rc == KVO_ERR_NOT_AVAILABLE) rc = 0;
  } else if (!strcmp(name, "no-background")) {
    rc = ipSelectRemoveBorderBackground(select, i, IP_BORDER_BACKGROUND);
  } else if (!strcmp(name, "opacity")) {
    rc = ipSelectSetOpacity(select, i, a);
  }
  return grew();
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1}, {"select-all", 0}, {"translate", 2}, {"rotate", 1},
                                  {"recolour", 1}, {"group", 0}, {"undo", 0}, {"select-rect", 4},
                                  {"scale", 2}, {"skew", 1}, {"stretch", 3}, {"align", 1}, {"distribute", 1},
                                  {"forward", 0}, {"backward", 0}, {"front", 0}, {"back", 0}, {"make-clip", 0},
                                  {"release-clip", 0}, {"delete", 0}, {"fill", 1}, {"stroke", 1}, {"no-fill", 0},
                                  {"no-stroke", 0}, {"line-width", 1}, {"dash", 1}, {"hide", 0}, {"show-all", 0},
                                  {"lock", 0}, {"unlock-all", 0}, {"ungroup", 0}, {"border", 1}, {"no-border", 0},
                                  {"background", 1}, {"no-background", 0}, {"opacity", 1}, {"redact", 1}},
                                 &line))
    return 2;
  if (line.operands.size() != 2) {
    fprintf(stderr, "ipdtool: edit: usage: ipdtool edit [--password PW] IN OUT OPS...\n");
    return 2;
  }
  struct Op {
    const char* name = nullptr;
    float a = 0, b = 0, c = 0, d = 0;
    uint32_t rgb = 0;
    std::string word;
    std::vector<int32_t> dash;
  };
  std::vector<Op> ops;
  for (const ipdtool::Option& o : line.options) {
    if (!strcmp(o.name, "password")) continue;
    Op op;
    op.name = o.name;
    bool ok = true;
    if (!strcmp(o.name, "translate")) ok = parseFloat(o.values[0], &op.a) && parseFloat(o.values[1], &op.b);
    if (!strcmp(o.name, "rotate")) ok = parseFloat(o.values[0], &op.a);
    if (!strcmp(o.name, "select-rect"))
      ok = parseFloat(o.values[0], &op.a) && parseFloat(o.values[1], &op.b) && parseFloat(o.values[2], &op.c) &&
           parseFloat(o.values[3], &op.d);
    if (!strcmp(o.name, "scale")) ok = parseFloat(o.values[0], &op.a) && parseFloat(o.values[1], &op.b);
    if (!strcmp(o.name, "skew") || !strcmp(o.name, "line-width")) ok = parseFloat(o.values[0], &op.a);
    if (!strcmp(o.name, "border")) ok = parseFloat(o.values[0], &op.a) && op.a > 0;
    if (!strcmp(o.name, "opacity")) ok = parseFloat(o.values[0], &op.a) && op.a >= 0 && op.a <= 1;
    if (!strcmp(o.name, "redact")) {
      op.word = o.values[0];
      ok = !op.word.empty();
    }
    if (!strcmp(o.name, "background")) {
      op.word = o.values[0];
      ok = op.word == "white" || op.word == "black";
    }
    if (!strcmp(o.name, "stretch")) {
      op.word = o.values[0];
      static const char* kHandles[] = {"TL", "T", "TR", "R", "BR", "B", "BL", "L"};
      ok = false;
      for (const char* h : kHandles) ok = ok || op.word == h;
      ok = ok && parseFloat(o.values[1], &op.a) && parseFloat(o.values[2], &op.b);
    }
    if (!strcmp(o.name, "align")) {
      op.word = o.values[0];
      ok = op.word.size() == 1 && strchr("LCRTMB", op.word[0]);
    }
    if (!strcmp(o.name, "distribute")) {
      op.word = o.values[0];
      ok = op.word == "h" || op.word == "v";
    }
    if (!strcmp(o.name, "dash")) {
      for (const char* p = o.values[0]; ok && *p;) {
        char* end = nullptr;
        long v = strtol(p, &end, 10);
        ok = end != p && v >= 0 && v < 100000 && (*end == ',' || !*end);
        op.dash.push_back(static_cast<int32_t>(v));
        p = *end ? end + 1 : end;
      }
      ok = ok && !op.dash.empty();
    }
    if (!strcmp(o.name, "recolour") || !strcmp(o.name, "fill") || !strcmp(o.name, "stroke")) {
      char* end = nullptr;
      unsigned long v = strtoul(o.values[0], &end, 16);
      ok = strlen(o.values[0]) == 6 && end && !*end;
      op.rgb = static_cast<uint32_t>(v);
    }
    if (!ok) {
      fprintf(stderr, "ipdtool: edit: bad value for --%s\n", o.name);
      return 2;
    }
    ops.push_back(op);
  }
  const char* in = line.operands[0];
  const char* out = line.operands[1];
  if (!ipdtool::outputFolderExists("edit", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(in, line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  IPSelect* select = ipDocGetSelect(doc);
  int status = 0;
  // Text redaction works on the pages' text boxes, made from the page analysis of a Runway
  // document over the open document.
  ipdtool::TextBoxes boxes;
  if (std::any_of(ops.begin(), ops.end(), [](const Op& op) { return !strcmp(op.name, "redact"); }) &&
      !boxes.open(doc, "edit")) {
    ipDocFree(doc);
    ipdtool::engineEnd();
    return 2;
  }
  kvoClearError();
  if (int32_t count = ipDocGetPageCount(doc); count <= 0) {
    // No page read (an unreadable or looping page tree): nothing is edited and the file is
    // saved as it was read.
    if (count < 0)
      fprintf(stderr, "pages: %s: %s\n", kvoErrorText(kvoErrorCode()), kvoErrorMessage());
    else
      fprintf(stderr, "pages: none\n");
    status = 3;
  }
  std::vector<IPPage*> pages;
  for (int32_t i = 0; i < ipDocGetPageCount(doc) && select; i++) {
    kvoClearError();
    IPPage* page = ipDocGetPage(doc, i);
    if (!page) {
      fprintf(stderr, "page %d: %s: %s\n", i + 1, kvoErrorText(kvoErrorCode()), kvoErrorMessage());
      status = 3;
      continue;
    }
    pages.push_back(page);
    int rc = ipPageParse(page);
    if (rc || !ipPageContentComplete(page)) {
      int code = rc ? rc : kvoErrorCode();
      fprintf(stderr, "page %d: content kept, not edited: %s: %s\n", i + 1, kvoErrorText(code), kvoErrorMessage());
      status = 3;
      continue;
    }
    int32_t stepsBefore = ipSelectUndoCount(select);
    for (const Op& op : ops) {
      kvoClearError();
      bool changed = true;
      int32_t before = ipSelectUndoCount(select);
      if (!strcmp(op.name, "select-all")) {
        changed = selectAll(select, page) > 0;
      } else if (!strcmp(op.name, "translate")) {
        changed = selectAll(select, page) > 0 && ipSelectMove(select, op.a, op.b, i) == 0 &&
                  ipSelectUndoCount(select) > before;
      } else if (!strcmp(op.name, "rotate")) {
        KVOPoint centre{(page->cropBox.left + page->cropBox.right) / 2, (page->cropBox.bottom + page->cropBox.top) / 2};
        changed = ipSelectGetCount(select) > 0 && ipSelectRotate(select, &centre, op.a * M_PI / 180.0, i) == 0 &&
                  ipSelectUndoCount(select) > before;
      } else if (!strcmp(op.name, "recolour")) {
        IPColour colour;
        ipColourFromRGB24(&colour, op.rgb);
        changed = ipSelectGetCount(select) > 0 && ipSelectUndoBegin(select, "colour") == 0;
        if (changed) {
          changed = ipSelectSetPaintColour(select, &colour, i, 1, 0) == 0;
          int end = ipSelectUndoEnd(select);
          changed = changed && end == 0;
        }
      } else if (!strcmp(op.name, "group")) {
        changed = ipSelectGetCount(select) > 0 && ipSelectGroup(select, i, nullptr) == 0 &&
                  ipSelectUndoCount(select) > before;
      } else if (!strcmp(op.name, "select-rect")) {
        ipSelectClear(select);
        KVORect r{std::max(op.b, op.d), std::min(op.a, op.c), std::min(op.b, op.d), std::max(op.a, op.c)};
        changed = ipSelectRect(select, i, &r) == 0 && ipSelectGetCount(select) > 0;
      } else if (!strcmp(op.name, "redact")) {
        size_t found = 0;
        std::vector<tline*> lines;
        int rc = boxes.make(i, page);
        if (!rc) rc = ipdtool::redactOnPage(select, page, op.word.c_str(), &lines, &found);
        for (tline* l : lines)
          if (!rc) rc = ipTLReflow(ipTLGetFirst(l), nullptr);
        changed = rc == 0 && found > 0;
      } else if (!strcmp(op.name, "undo")) {
        changed = ipSelectUndoCount(select) > stepsBefore;
        if (changed) {
          IPUndoInfo* info = ipSelectUndo(select);
          changed = info != nullptr;
          // Undone text of a text box is laid out again (as the editor does).
          if (tline* at = info && info->reflow ? info->caret.tline : nullptr) {
            if (info->reflowMode == 1)
              (void)ipTLRealignPara(ipTLGetParaStart(at), at, 0);
            else
              changed = ipTLReflow(ipTLGetFirst(at), nullptr) == 0;
          }
          ipUndoInfoFree(info);
        }
      }
      else
        changed = geometryOp(select, page, i, op.name, op.a, op.b, op.word, op.dash, op.rgb, before);
      printf("page %d %s: undo steps %d\n", i + 1, op.name, ipSelectUndoCount(select));
      if (!changed) {
        fprintf(stderr, "page %d: --%s changed nothing%s%s\n", i + 1, op.name, kvoErrorCode() ? ": " : "",
                kvoErrorCode() ? kvoErrorMessage() : "");
        status = 3;
      }
    }
    ipSelectClear(select);
  }
  if (ipdtool::saveDocument(doc, out, pages) != 0)
    status = 2;
  else if (int changed = ipdtool::reportRedactedFieldValues(); changed && !status)
    status = changed;
  boxes.close();
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("edit", run,
                "ipdtool edit [--password PW] IN OUT [--select-all] [--select-rect X0 Y0 X1 Y1] [--translate DX DY]\n"
                "             [--rotate DEG] [--scale SX SY] [--skew DEG] [--stretch H DX DY] [--align L|C|R|T|M|B]\n"
                "             [--distribute h|v] [--forward|--backward|--front|--back] [--make-clip|--release-clip]\n"
                "             [--delete] [--recolour|--fill|--stroke RRGGBB] [--no-fill|--no-stroke] [--line-width W]\n"
                "             [--dash D,...] [--hide|--show-all] [--lock|--unlock-all] [--group|--ungroup]\n"
                "             [--border W|--no-border] [--background white|black|--no-background] [--opacity A]\n"
                "             [--redact WORD] [--undo]...\n"
                "             selection edits on every page, then a save");
