// The in-place text editor of the view's text modes (10 text edit, 11 typewriter), in its
// least form: it holds no text box yet, so it takes no press, no key and no drag, and its hit
// test finds nothing; the view then treats a press as a click on the text background.
#pragma once

class TextEditor {
 public:
  // Non-zero when the editor took the press (client pixels and mouse flags).
  int OnButtonDown(unsigned flags, int x, int y) {
    (void)flags, (void)x, (void)y;
    return 0;
  }
  // 0 none, 1 move, 5/6 left or right edge, 7/8 top or bottom edge, 9 overset marker.
  int HitTest(int x, int y) const {
    (void)x, (void)y;
    return 0;
  }
  bool HasTextBox() const { return false; }
  void EndEditing() {}
  void Reset() {}
};
