// The in-place text editor of the view's text modes (10 text edit, 11 typewriter), in its least
// form: it edits one text object (a run of characters in one font on one line) at a time. A
// press on a text object opens it with the caret at the character boundary nearest the press;
// typed characters go in at the caret in the text's own font; a character that font lacks goes
// into a new text in an installed font like it (the edited text splits at the caret, typing goes
// on in the new text), a ligature into its parts, and one no font has is refused with the
// reason; Backspace and Delete remove one, the arrows, Home and End move the caret.
// In typewriter mode a press away from text starts a new text at the point, in the typing font
// and size, made by the first typed character. Every change is one undo step of the
// document's selection ("edit", "delete"): the edited object is replaced by a changed copy, so
// that undo puts the old one back. Characters keep their places (kerning and spacing are not
// reflowed): those after the caret move by the inserted or removed advance. Positions are page
// points (the page's unrotated user space) on a 0-based page. GUI-free: tests run it without a
// display. Texts it does not edit: locked, in a form, split into pieces, vertical or Type 3.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "global/kvoGeom.h"

struct IPDoc;
struct IPFont;
struct IPGState;
struct IPPage;
struct IPVis;

class TextEditor {
 public:
  // Keys the editor takes (virtual-key numbers).
  enum Key { kBackspace = 8, kEscape = 27, kEnd = 35, kHome = 36, kLeft = 37, kRight = 39, kDelete = 46 };

  explicit TextEditor(IPDoc* doc = nullptr) : doc_(doc) {}
  ~TextEditor();
  TextEditor(const TextEditor&) = delete;
  TextEditor& operator=(const TextEditor&) = delete;

  void SetDocument(IPDoc* doc);
  void SetTypewriterMode(int on) { typewriter_ = on != 0; }
  int GetTypewriterMode() const { return typewriter_ ? 1 : 0; }
  // The typing font's name (a standard font name; others give "Times-Roman") and size (points;
  // 0 or above 100 leaves the size to the last edited text, else 8).
  void SetTypingDefaults(const std::string& fontName, float size);
  // The state whose fill colour new texts take (black without one or without a fill colour);
  // it stays its owner's.
  void SetDrawingState(const IPGState* state) { drawingState_ = state; }

  // A press at a page point: 1 when the editor took it (a text opened, or in typewriter mode a
  // new text started), 0 when there is no editable text there (the view clicks through or
  // treats it as a click on the background).
  int OnButtonDown(int page, const KVOPoint& point);
  // Whether an editable text lies at the point (the hit test of the view's cursor).
  int HitTest(int page, const KVOPoint& point) const;
  // Types one character at the caret: 1 typed; 0 without a caret or when neither the font nor
  // an installed font like it has the character (nothing changes; the reason is in
  // GetLastProblem).
  int TypeChar(uint32_t unicode);
  // A key: 1 when taken (the caret moved or a character went), 0 otherwise.
  int OnKeyDown(int key);

  bool HasTextBox() const { return pageIndex_ >= 0; }
  // Ends editing: the open text is let go (its changes stay).
  void EndEditing();
  // Drops the editor's state without touching the page (after an undo or a reload).
  void Reset() { EndEditing(); }

  int GetPage() const { return pageIndex_; }
  int GetCaretIndex() const { return caret_; }
  // The edited text object (null for a new text not typed yet).
  IPVis* GetText() const { return text_; }
  // The caret as a segment across the line (page space); false without a caret.
  bool GetCaret(KVOPoint* bottom, KVOPoint* top) const;
  // The edited text's box (page space); false without a text on the page.
  bool GetTextBox(KVORect* box) const;
  // The edited text's characters as UTF-8 (tests and the event log).
  std::string GetTextUtf8() const;
  const std::string& GetLastProblem() const { return problem_; }

 private:
  bool OpenText(IPPage* page, int pageIndex, IPVis* text, const KVOPoint& point);
  bool StartNewText(IPPage* page, int pageIndex, const KVOPoint& point);
  IPFont* TypingFont();
  float TypingSize() const;
  // Replaces the edited text by a copy with code `code` (standing for `unicode`) inserted at
  // `insertAt` (code >= 0) or the character at `removeAt` removed, as one undo step under the
  // label; the caret follows. 0 or the error.
  int Change(int insertAt, int32_t code, uint32_t unicode, int removeAt, const char* label);
  bool TextAlive() const;
  bool Alive(const IPVis* vis) const;
  // A character the edited text's font lacks, in another font: a new text at the caret holds
  // it (and what is typed after it); the edited text splits there, its rest moving on.
  int InsertInFont(IPFont* font, int32_t code, uint32_t unicode);
  // Inside an open undo step: a moved copy of the split-off rest (in *moved, put on the page
  // and recorded); none when there is no rest or no shift.
  int MoveTail(KVOPoint shift, const char* label, IPVis** moved);
  void SwapTail(IPVis* moved);
  // Clears the last problem; false without an open text (one gone from its page is let go).
  bool Ready();
  int Count() const;

  IPDoc* doc_;
  const IPGState* drawingState_ = nullptr;
  IPPage* page_held_ = nullptr;  // the page of the edited text, one use held
  int pageIndex_ = -1;           // open (a text, or a new text pending) on this page
  IPVis* text_ = nullptr;        // on the page; null while a new text waits for its first char
  IPVis* pending_ = nullptr;     // the detached template of a new text
  IPVis* tail_ = nullptr;        // the rest of a text split by a character in another font
  int caret_ = 0;
  bool typewriter_ = false;
  std::string typingFontName_ = "Times-Roman";
  float typingSize_ = 0;
  float lastSize_ = 0;
  IPFont* typingFont_ = nullptr;
  std::vector<IPFont*> installedFonts_;  // installed fonts taken for characters others lack
  std::string problem_;
};
