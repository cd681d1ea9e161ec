// Looking at the keyboard while the user-interface thread is busy (a page being rendered):
// the next key press waiting for the program, without taking it away, so that it is handled
// as usual once the thread is free again. User-interface thread only.
#pragma once

// Key numbers of the answer (the design's virtual-key numbers for the keys that matter).
enum : int { UI_KEY_NONE = 0, UI_KEY_ESCAPE = 27, UI_KEY_LEFT = 37, UI_KEY_RIGHT = 39, UI_KEY_OTHER = 1 };

// The next key press queued for the program's windows: UI_KEY_NONE when none is waiting,
// UI_KEY_ESCAPE, UI_KEY_LEFT, UI_KEY_RIGHT, or UI_KEY_OTHER for any other key. Every queued
// event stays queued, in its order.
int uiPeekNextKeyDown();
// Takes the first Escape key press waiting for the program out of the queue (every other
// event stays queued, in its order): true when there was one. An operation that stops at an
// Escape takes it, so the key does not stop the next operation too.
bool uiTakeEscapeKeyDown();
