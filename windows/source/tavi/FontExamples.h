// Example pictures of the installed fonts for the font lists: a background thread, started
// once by the main frame when the engine is first set up for a document, renders "ABfg27" in
// each installed font into "font-example/FAMILY-STYLE.bmp" of the user data folder, skipping
// fonts whose file exists; the font lists only test for and load finished files. The thread
// has its own engine context and holds the frame's "FontExamples" lock while it runs; the
// frame's stop request ends it after the font being rendered. The variable
// TARVO_NO_FONT_EXAMPLES (any value) turns the thread off (the checks set it: rendering every
// installed font is long work); a run that prints from the command line and ends starts none.
#pragma once
#include <atomic>
#include <cstddef>

class CMainFrame;
struct KVOGlobal;
struct KVOLock;

// What the thread is given (cleared before each start).
struct FontExampleArgs {
  char folder[512];     // the user data folder (UTF-8)
  char fonts[512];      // the built-in fonts folder (the sample template's)
  KVOGlobal* global;    // the starting thread's utility record
  CMainFrame* frame;
  // The frame's flags and lock the thread works with.
  std::atomic<bool>* running;
  std::atomic<bool>* stop;
  std::atomic<bool>* done;
  KVOLock* lock;
};

// The thread procedure: takes the lock, runs renderFontExamples, marks the run done.
int renderExamplesMultiThreaded(FontExampleArgs* args);
// The work: each installed font without an example file rendered, until the stop request.
// 0 or the engine's error code.
int renderFontExamples(FontExampleArgs* args);
// The frame's start, through the frame of the program (nothing without one).
void startFontExamples(void);
