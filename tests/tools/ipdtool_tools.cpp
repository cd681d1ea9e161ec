// ipdtool tools: the view's mouse tools run on a document without a window, from a script of
// events, one a line (page numbers from 1, points in the page's unrotated user space):
//   mode N                          the mouse mode (8 crop, 9 link text boxes, 12 object
//                                   select, 13 rotate, 21 place a file)
//   mode 9, then press PAGE X Y     the box there joins the chain ("chain n=K": the chain's
//                                   boxes on the page); cmd Disconnect; cmd Split (one box a
//                                   paragraph); key Delete
//   cmd PlaceFile PATH              mode 21: the file the next band places
//   mode 10, then click|press PAGE X Y   opens the text box there (the caret at the point);
//                                   click COUNT 2 selects the word, 3 the line, 4 the
//                                   paragraph; press, move, release on no text make a box
//   timer hold                      mode 10, after a press on the open box's text: the
//                                   press held 400 ms picks the text object up in mode 12
//                                   (a move drags it; the release returns to mode 10)
//   type TEXT                       typed at the caret (a selection is replaced)
//   key NAME                        also Home, End, Up, Down, shift+ to select; Return a
//                                   paragraph break, shift+Return a line break
//   cmd OP [ARG]                    ToggleBold, ToggleItalic, SetFontSize PT, StepFontSize 1|0,
//                                   Superscript, Subscript, SetLeading NAME, SetListType N,
//                                   Underline, Strikethrough, SetLetterSpacing N, SetFillColour RRGGBB,
//                                   SelectAll, SelectLine, SelectParagraph, WordLeft|WordRight|
//                                   ChainStart|ChainEnd [1: extend], Copy, Cut, Paste, PastePlain
//                                   (prints "paste kind=clip|rtf|html|plain")
//   clip MIME FILE                  another program's copy: the file under the target name
//                                   (text/rtf, text/html, "HTML Format", UTF8_STRING)
//   press|move|release PAGE X Y [shift] [ctrl]
//   click PAGE X Y [COUNT]          COUNT 2 is a double click
//   key NAME                        xdotool names: Return, Escape, Delete, BackSpace, Left,
//                                   Right, Up, Down, with "shift+" before them
//   undo [N]
// then saves the document to OUT. After each event it prints what the tool holds:
// "caret page=P index=I sel=0|1 undo=S line=TEXT" (text mode), "select count=N page=P box=L,B,R,T" (object modes), "crop-box page=P box=L,B,R,T" (a crop box)
// or "crop-box none", and "cropped page=P box=L,B,R,T" when a crop was applied. The view is
// 72 dpi (one pixel a point); the crop-margins dialog the crop tool opens is taken as accepted
// with the box it was given. Events of tools not here (typing, commands, clipboard, timers,
// other modes) are refused: exit 3 after the rest ran and OUT was saved. Exit 2 with one line
// (OUT untouched) for bad arguments, an unreadable script or document, or a failed save.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipselect.h"
#include "platform/ui/clipboard.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_runway.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TaviToolView.h"
#include "windows/source/tavi/TaviTrackers.h"
#include "windows/source/tavi/TaviSelect.h"
#include "windows/source/tavi/TextEditor.h"

namespace {

const char kUsage[] = "ipdtool tools [--password PW] IN OUT [SCRIPT|-]\n";

int usage() {
  fprintf(stderr, "usage: %s", kUsage);
  return 2;
}

struct Event {
  int line = 0;
  std::string verb;
  std::vector<std::string> args;
};

bool readScript(const char* path, std::vector<Event>* out) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path && std::strcmp(path, "-") != 0) {
    file.open(path);
    if (!file) {
      fprintf(stderr, "ipdtool: tools: %s: cannot read the script\n", path);
      return false;
    }
    in = &file;
  }
  std::string text;
  int n = 0;
  while (std::getline(*in, text)) {
    n++;
    std::istringstream words(text);
    Event e;
    e.line = n;
    if (!(words >> e.verb) || e.verb[0] == '#') continue;
    std::string w;
    // The rest of a "type" line is its text.
    if (e.verb == "type") {
      std::getline(words, w);
      e.args.push_back(w.empty() ? w : w.substr(1));
    } else {
      while (words >> w) e.args.push_back(w);
    }
    out->push_back(e);
  }
  return true;
}

bool number(const std::string& s, double* v) {
  char* end = nullptr;
  *v = std::strtod(s.c_str(), &end);
  return end && *end == 0 && !s.empty() && std::isfinite(*v);
}

class Session {
 public:
  Session(IPDoc* doc, KVODoc* kdoc) : doc_(doc), view_(doc), crop_(&view_), objects_(doc), editor_(doc) {
    view_.acceptCrop_ = true;
    crop_.CreateHandles();
    objects_.SetView(&view_);
    editor_.SetRunwayDocument(kdoc);
    editor_.SetClipboard(&clipboard_);
    editor_.SetToolView(&view_);
  }

  // 0 done, 3 refused (the reason printed), 2 malformed (printed).
  int Run(const Event& e) {
    if (e.verb == "mode") return Mode(e);
    if (e.verb == "press" || e.verb == "move" || e.verb == "release" || e.verb == "click") return Pointer(e);
    if (e.verb == "key") return Key(e);
    if (e.verb == "undo") return Undo(e);
    if (e.verb == "cmd" && mode_ == 21 && e.args.size() == 2 && e.args[0] == "PlaceFile") {
      place_ = std::make_unique<PlacementTracker>(&view_, e.args[1]);
      return 0;
    }
    if (e.verb == "clip") return Clip(e);
    if (mode_ == 9 && e.verb == "cmd" && e.args.size() == 1 && e.args[0] == "Disconnect")
      return chain_.Disconnect() ? 0 : Refuse(e, "no chain held");
    if (mode_ == 9 && e.verb == "cmd" && e.args.size() == 1 && e.args[0] == "Split")
      return chain_.Split() ? 0 : Refuse(e, "no chain held, or the split failed");
    if (mode_ == 9 && e.verb == "key" && e.args.size() == 1 && e.args[0] == "Delete") {
      chain_.OnKeyDown(TaviSelect::kDelete);
      return 0;
    }
    if (mode_ == 10 && (e.verb == "type" || e.verb == "cmd")) return Text(e);
    if (mode_ == 10 && e.verb == "timer" && e.args.size() == 1 && e.args[0] == "hold") return Hold(e);
    if (e.verb == "type" || e.verb == "cmd" || e.verb == "clip" || e.verb == "timer")
      return Refuse(e, "not available in this mode");
    fprintf(stderr, "ipdtool: tools: line %d: %s: unknown event\n", e.line, e.verb.c_str());
    return 2;
  }

  void Print() {
    if (mode_ == 9) {
      printf("chain n=%zu\n", chain_.HasChain() ? chain_.ChainBoxes(view_.GetCurrentPage()).size() : 0);
      return;
    }
    if (mode_ == 10) {
      if (!editor_.HasChain()) {
        printf("caret none undo=%d\n", ipSelectUndoCount(ipDocGetSelect(doc_)));
        return;
      }
      printf("caret page=%d index=%d sel=%d undo=%d line=%s\n", editor_.GetPage() + 1, editor_.GetCaretIndex(),
             editor_.HasSelection() ? 1 : 0, ipSelectUndoCount(ipDocGetSelect(doc_)), editor_.GetTextUtf8().c_str());
      return;
    }
    if (mode_ == 8) {
      if (crop_.HasBox()) {
        KVORect b = crop_.GetCropRect();
        printf("crop-box page=%d box=%.1f,%.1f,%.1f,%.1f\n", crop_.GetBoxPage() + 1, b.left, b.bottom, b.right, b.top);
      } else {
        printf("crop-box none\n");
      }
      return;
    }
    KVORect b;
    int page = -1;
    if (objects_.GetSelectionBBox(&b, &page))
      printf("select count=%d page=%d box=%.1f,%.1f,%.1f,%.1f\n", objects_.GetSelectedCount(), page + 1, b.left,
             b.bottom, b.right, b.top);
    else
      printf("select count=0\n");
  }

 private:
  int Refuse(const Event& e, const char* why) {
    fprintf(stderr, "ipdtool: tools: line %d: %s: %s\n", e.line, e.verb.c_str(), why);
    return 3;
  }

  int Mode(const Event& e) {
    double m;
    if (e.args.size() != 1 || !number(e.args[0], &m)) {
      fprintf(stderr, "ipdtool: tools: line %d: mode wants a number\n", e.line);
      return 2;
    }
    int mode = static_cast<int>(m);
    if (mode != 8 && mode != 9 && mode != 10 && mode != 12 && mode != 13 && mode != 21)
      return Refuse(e, "mode not available");
    // The text tool opens the chain the chain tool held.
    if (mode == 10 && chain_.HasChain()) editor_.OpenChain(chain_.GetChain());
    if (mode != 9) chain_.Clear();
    if (mode != 10) editor_.LeaveTextMode();
    if (mode_ == 8 && mode != 8) crop_.Cancel();
    if (mode != 21) place_.reset();
    if (mode != 12 && mode != 13) objects_.Cancel();
    mode_ = mode;
    return 0;
  }

  // The page (0-based) and point of a pointer event; false after printing the problem.
  bool Where(const Event& e, int* page, KVOPoint* point, int* count, bool* shift) {
    double p, x, y;
    if (e.args.size() < 3 || !number(e.args[0], &p) || !number(e.args[1], &x) || !number(e.args[2], &y)) {
      fprintf(stderr, "ipdtool: tools: line %d: %s wants PAGE X Y\n", e.line, e.verb.c_str());
      return false;
    }
    *page = static_cast<int>(p) - 1;
    if (*page < 0 || *page >= ipDocGetPageCount(doc_)) {
      fprintf(stderr, "ipdtool: tools: line %d: page %d: the document has %d pages\n", e.line, *page + 1,
              ipDocGetPageCount(doc_));
      return false;
    }
    *point = KVOPoint{static_cast<float>(x), static_cast<float>(y)};
    *count = 1;
    *shift = false;
    for (size_t i = 3; i < e.args.size(); i++) {
      double c;
      if (e.args[i] == "shift") *shift = true;
      else if (e.args[i] == "ctrl") continue;
      else if (e.verb == "click" && number(e.args[i], &c) && c >= 1 && c <= 4) *count = static_cast<int>(c);
      else {
        fprintf(stderr, "ipdtool: tools: line %d: %s: unknown word %s\n", e.line, e.verb.c_str(), e.args[i].c_str());
        return false;
      }
    }
    return true;
  }

  int Pointer(const Event& e) {
    int page, count;
    KVOPoint pt;
    bool shift;
    if (!Where(e, &page, &pt, &count, &shift)) return 2;
    view_.SetCurrentPage(page);
    KVOPoint client = view_.PageToClient(page, pt);
    const bool press = e.verb == "press" || e.verb == "click";
    const bool release = e.verb == "release" || e.verb == "click";
    if (mode_ == 8) {
      if (e.verb == "click" && count >= 2) {
        crop_.DoubleClick(client);
        return Cropped();
      }
      if (press) crop_.ButtonDown(client);
      if (e.verb != "click") crop_.Move(shift ? 4 : 0, client);
      if (release) crop_.ButtonUp();
      return 0;
    }
    if (mode_ == 10) {
      // Clicks 2 to 4 come as the window system sends them: press, double click, press,
      // double click, each followed by a release.
      const int flags = shift ? TextEditor::kFlagShift : 0;
      bool onText = true;
      for (int k = 1; k <= (e.verb == "click" ? count : 1); k++) {
        if (press) onText = (k % 2 == 0 ? editor_.OnLButtonDblClk(flags, page, pt) : editor_.OnLButtonDown(flags, page, pt)) != 0;
        if (e.verb == "move") editor_.OnMouseMove(page, pt);
        if (release && editor_.OnLButtonUp(flags, page, pt)) onText = true;
      }
      if (press && !onText && e.verb == "click") return Refuse(e, "no text box there");
      return Problem(e);
    }
    if (mode_ == 9) {
      if (press) chain_.OnLButtonDown(shift ? TextEditor::kFlagShift : 0, client);
      return 0;
    }
    if (mode_ == 21) {
      if (!place_) return Refuse(e, "no file to place (cmd PlaceFile PATH)");
      if (press) place_->ButtonDown(client);
      if (e.verb != "click") place_->Move(shift ? 4 : 0, client);
      if (release && place_->ButtonUp()) {
        for (const std::string& m : view_.messages_) fprintf(stderr, "ipdtool: tools: line %d: %s\n", e.line, m.c_str());
        view_.messages_.clear();
        kvoClearError();
        return 3;
      }
      return 0;
    }
    if (mode_ != 12 && mode_ != 13) return Refuse(e, "no mouse tool in this mode");
    const int flags = shift ? 4 : 0;
    const bool rotate = mode_ == 13;
    int rc = 0;
    if (press) rotate ? objects_.RotateButtonDown(flags, client) : objects_.ButtonDown(flags, client);
    if (e.verb == "move") rotate ? objects_.RotateMove(flags, client) : objects_.Move(flags, client);
    if (release) rc = rotate ? objects_.RotateButtonUp(flags, client) : objects_.ButtonUp(flags, client);
    if (release && returnMode_ >= 0) {
      // The release of a held press goes back to the text tool.
      mode_ = returnMode_;
      returnMode_ = -1;
    }
    if (rc) return Failed();
    return 0;
  }

  // The hold timer of a press held on text: the object tool takes the press (pressed, released
  // and pressed again, so that a move drags the object), and the release returns to text.
  int Hold(const Event& e) {
    int flags = 0, page = -1;
    KVOPoint at{};
    if (!editor_.OnHoldTimer(&flags, &page, &at)) return Refuse(e, "no press held on text");
    editor_.LeaveTextMode();
    mode_ = 12;
    returnMode_ = 10;
    const KVOPoint client = view_.PageToClient(page, at);
    const int objectFlags = (flags & TextEditor::kFlagShift) ? 4 : 0;
    objects_.ButtonDown(objectFlags, client);
    objects_.ButtonUp(objectFlags, client);
    objects_.ButtonDown(objectFlags, client);
    return 0;
  }

  // Prints a crop the dialog took.
  int Cropped() {
    if (view_.cropDialogs_ == seenDialogs_) return 0;
    seenDialogs_ = view_.cropDialogs_;
    if (!view_.cropPreset_) return 0;
    if (view_.cropResult_) {
      ipdtool::printError("tools: crop");
      kvoClearError();
      return 3;
    }
    IPPage* p = ipDocGetPage(doc_, view_.cropPage_);
    if (!p) return 3;
    KVORect b;
    ipPageGetCropBox(p, &b);
    ipPageRelease(p);
    printf("cropped page=%d box=%.1f,%.1f,%.1f,%.1f\n", view_.cropPage_ + 1, b.left, b.bottom, b.right, b.top);
    return 0;
  }

  int Key(const Event& e) {
    if (e.args.size() != 1) {
      fprintf(stderr, "ipdtool: tools: line %d: key wants a NAME\n", e.line);
      return 2;
    }
    std::string name = e.args[0];
    bool shift = false;
    if (name.rfind("shift+", 0) == 0) {
      shift = true;
      name = name.substr(6);
    }
    struct KeyName {
      const char* name;
      int code;
    } keys[] = {{"Return", CropBoxTracker::kReturn}, {"KP_Enter", CropBoxTracker::kReturn},
                {"Escape", CropBoxTracker::kEscape}, {"Delete", CropBoxTracker::kDelete},
                {"BackSpace", CropBoxTracker::kBack}, {"Left", CropBoxTracker::kLeft},
                {"Right", CropBoxTracker::kRight},   {"Up", CropBoxTracker::kUp},
                {"Down", CropBoxTracker::kDown}};
    int code = 0;
    for (const KeyName& k : keys)
      if (name == k.name) code = k.code;
    if (mode_ == 10) return TextKey(e, name, shift);
    if (!code) return Refuse(e, "key not taken");
    if (mode_ == 8) {
      if (shift) crop_.KeyDown(CropBoxTracker::kShift);
      if (code >= CropBoxTracker::kLeft && code <= CropBoxTracker::kDown) crop_.KeyDown(code);
      crop_.KeyUp(code);
      if (shift) crop_.KeyUp(CropBoxTracker::kShift);
      return Cropped();
    }
    if (mode_ != 12 && mode_ != 13) return Refuse(e, "no key tool in this mode");
    if (shift) objects_.KeyDown(TaviSelectObj::kShift);
    objects_.KeyDown(code);
    int rc = objects_.KeyUp(code);
    if (shift) objects_.KeyUp(TaviSelectObj::kShift);
    if (rc) return Failed();
    if (code == CropBoxTracker::kReturn || code == CropBoxTracker::kEscape) return Refuse(e, "key not taken");
    return 0;
  }

  // A key of the text tool.
  int TextKey(const Event& e, const std::string& name, bool shift) {
    if (!editor_.HasChain()) return Refuse(e, "no text box open");
    if (name == "Return" || name == "KP_Enter")
      return editor_.OnChar(TextEditor::kReturn, shift ? TextEditor::kFlagShift : 0) ? Problem(e) : Refuse(e, "not typed");
    struct KeyName {
      const char* name;
      int code;
    } keys[] = {{"Left", TextEditor::kLeft}, {"Right", TextEditor::kRight},         {"Home", TextEditor::kHome},
                {"End", TextEditor::kEnd},   {"Up", TextEditor::kUp},               {"Down", TextEditor::kDown},
                {"BackSpace", TextEditor::kBackspace}, {"Delete", TextEditor::kDelete}, {"Escape", TextEditor::kEscape}};
    int code = 0;
    for (const KeyName& k : keys)
      if (name == k.name) code = k.code;
    if (!code) return Refuse(e, "key not taken");
    // Shift is held around the key, as the window system sends it.
    if (shift) editor_.OnKeyDown(TextEditor::kShift);
    const int taken = editor_.OnKeyDown(code);
    if (shift) editor_.OnKeyUp(TextEditor::kShift);
    if (!taken) return Refuse(e, "key not taken");
    return Problem(e);
  }

  // Puts a file on the clipboard under a target name (another program's copy).
  int Clip(const Event& e) {
    std::string bytes;
    std::ifstream in(e.args.size() == 2 ? e.args[1] : std::string(), std::ios::binary);
    if (e.args.size() != 2 || !in) {
      fprintf(stderr, "ipdtool: tools: line %d: clip wants a MIME type and a readable FILE\n", e.line);
      return 2;
    }
    std::ostringstream all;
    all << in.rdbuf();
    std::vector<std::pair<std::string, std::string>> formats = {{e.args[0], all.str()}};
    // Programs that offer rich text or HTML offer their plain text too.
    if (e.args[0] != "UTF8_STRING") formats.emplace_back("UTF8_STRING", std::string());
    clipboard_.Put(formats);
    return 0;
  }

  // Typing and the formatting commands of the text tool.
  int Text(const Event& e) {
    if (!editor_.HasChain()) return Refuse(e, "no text box open");
    if (e.verb == "type") {
      const std::string& text = e.args[0];
      for (size_t i = 0; i < text.size();) {
        uint32_t c = static_cast<unsigned char>(text[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (n > 1) c &= 0x3F >> (n - 1);
        for (int k = 1; k < n && i + k < text.size(); k++) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += n;
        if (!editor_.TypeChar(c)) return Problem(e, true);
      }
      return Problem(e);
    }
    if (e.args.empty()) {
      fprintf(stderr, "ipdtool: tools: line %d: cmd wants an operation\n", e.line);
      return 2;
    }
    const std::string& op = e.args[0];
    const std::string arg = e.args.size() > 1 ? e.args[1] : std::string();
    double v = 0;
    const bool numeric = number(arg, &v);
    int rc;
    if (op == "ToggleBold") rc = editor_.ToggleBold(nullptr);
    else if (op == "ToggleItalic") rc = editor_.ToggleItalic(nullptr);
    else if (op == "SetFontSize" && numeric) rc = editor_.SetFontSize(static_cast<float>(v));
    else if (op == "StepFontSize" && numeric) rc = editor_.StepFontSize(v != 0);
    else if (op == "Superscript" || op == "Subscript") rc = editor_.SetScript(nullptr, op == "Superscript");
    else if (op == "SetLeading" && !arg.empty()) rc = editor_.SetLeadingByName(arg);
    else if (op == "SetListType" && numeric) rc = editor_.SetListType(nullptr, static_cast<int>(v));
    else if (op == "Underline" || op == "Strikethrough") rc = editor_.ToggleDecoration(nullptr, op == "Strikethrough");
    else if (op == "Copy") rc = editor_.Copy();
    else if (op == "Cut") rc = editor_.Cut();
    else if (op == "Paste" || op == "PastePlain") {
      editor_.SetPasteWithFormatting(op == "Paste");
      rc = editor_.Paste();
      editor_.SetPasteWithFormatting(true);
      if (rc) printf("paste kind=%s\n", editor_.GetLastPasteKind());
    }
    else if (op == "SelectAll") rc = editor_.SelectAll();
    else if (op == "SelectLine") rc = editor_.SelectLine();
    else if (op == "SelectParagraph") rc = editor_.SelectParagraph();
    else if (op == "WordLeft" || op == "WordRight" || op == "ChainStart" || op == "ChainEnd") {
      const int key = op == "WordLeft" ? TextEditor::kLeft : op == "WordRight" ? TextEditor::kRight
                      : op == "ChainStart" ? TextEditor::kHome : TextEditor::kEnd;
      rc = editor_.MoveByCommand(key, arg == "1");
    }
    else if (op == "SetLetterSpacing" && numeric) rc = editor_.SetLetterSpacing(static_cast<float>(v));
    else if (op == "SetFillColour" && arg.size() == 6 && arg.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
      IPColour colour{};
      ipColourFromRGB24(&colour, static_cast<uint32_t>(std::strtoul(arg.c_str(), nullptr, 16)));
      rc = editor_.SetFillColour(&colour, 0);
    }
    else return Refuse(e, "operation not available");
    return rc == 1 ? Problem(e) : Problem(e, true);
  }

  // Names the editor's last problem: exit 3 when the event failed or left one.
  int Problem(const Event& e, bool failed = false) {
    const std::string& problem = editor_.GetLastProblem();
    if (problem.empty() && !failed) return 0;
    return Refuse(e, problem.empty() ? "refused" : problem.c_str());
  }

  int Undo(const Event& e) {
    double n = 1;
    if (e.args.size() > 1 || (e.args.size() == 1 && (!number(e.args[0], &n) || n < 0))) {
      fprintf(stderr, "ipdtool: tools: line %d: undo wants a count\n", e.line);
      return 2;
    }
    editor_.LeaveTextMode();
    for (int i = 0; i < static_cast<int>(n); i++) {
      int page = -1;
      objects_.Undo(&page);
      if (kvoErrorCode()) return Failed();
    }
    crop_.Cancel();
    if (place_) place_->Cancel();
    objects_.UpdateHandles();
    return 0;
  }

  int Failed() {
    ipdtool::printError("tools");
    kvoClearError();
    return 3;
  }

  IPDoc* doc_;
  TaviHeadlessView view_;
  CropBoxTracker crop_;
  TaviSelectObj objects_;
  std::unique_ptr<PlacementTracker> place_;
  UiMemoryClipboard clipboard_;
  TextEditor editor_;
  TaviSelect chain_{&view_};
  int mode_ = 12;
  int returnMode_ = -1;  // the mode a held press returns to at its release
  int seenDialogs_ = 0;
};

int runTools(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}}, &line) || line.operands.size() < 2 ||
      line.operands.size() > 3)
    return usage();
  const char* in = line.operands[0];
  const char* out = line.operands[1];
  std::vector<Event> events;
  if (!readScript(line.operands.size() > 2 ? line.operands[2] : "-", &events)) return 2;
  if (!ipdtool::outputFolderExists("tools", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  int result = 0;
  IPDoc* doc = ipdtool::openDocument(in, line.value("password"));
  if (!doc) {
    result = 2;
  } else {
    Runway* runway = runwayCreate(nullptr);
    KVODoc* kdoc = runway ? kvoDocCreateFromIPDoc(runway, doc, 0) : nullptr;
    if (!kdoc) kvoClearError();
    {
      Session session(doc, kdoc);
      for (const Event& e : events) {
        int rc = session.Run(e);
        if (rc == 2) {
          result = 2;
          break;
        }
        if (rc == 3) result = 3;
        if (e.verb != "mode") session.Print();
        fflush(stdout);
      }
    }
    if (result != 2 && ipdtool::saveDocument(doc, out, {})) result = 2;
    kvoDocFree(kdoc);
    runwayFree(runway);
    ipDocFree(doc);
  }
  ipdtool::engineEnd();
  return result;
}

}  // namespace

IPDTOOL_COMMAND("tools", runTools, kUsage);
