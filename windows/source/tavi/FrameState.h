// GUI-free state of the main frame: the status-text gate (the 250 ms rule of the status bar's
// message pane, with a clock given by the caller), the application look chosen at start,
// the frame's three text-decoration settings records, the user-defined stamps handed to the
// engine and the current signature. Nothing here touches a window, so the rules are tested without a display.
// User-interface thread only.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ipd/iptextdecoration.h"

// Status texts reach the bar at most every 250 ms. A text that comes sooner is kept and shown
// when the interval is up, unless a newer one replaces it first: the last text sent is always
// the one the bar ends with (a final "Ready" is never lost). A blank (or null) text goes up at
// once and leaves the remembered last text as it was. Equal texts in a row are shown once.
class StatusTextGate {
 public:
  static constexpr long long kIntervalMs = 250;
  enum Action : int {
    kIgnored = 0,  // frozen, or equal to the text shown last
    kBlank,        // put the blank into the pane at once; the last text stays
    kShow,         // put the text into the pane now; it is the last text from now on
    kLater,        // kept; ask again with TakePending after delayMs
  };
  struct Result {
    Action action = kIgnored;
    std::string text;
    int delayMs = 0;
  };
  // Decides what a text does at the time now (milliseconds of any steady clock). Backspace
  // characters are removed; an empty text is a blank.
  Result Offer(const std::string& text, long long now);
  // The kept text when its time has come (kShow), or kIgnored when there is none or it was
  // superseded by a text equal to the one shown.
  Result TakePending(long long now);
  bool HasPending() const { return hasPending_; }
  void SetFrozen(bool frozen) { frozen_ = frozen; }
  bool IsFrozen() const { return frozen_; }
  const std::string& Last() const { return last_; }

 private:
  // The kept text's answer while its interval runs.
  Result Wait(long long now) const;
  bool frozen_ = false;
  bool hasPending_ = false;
  long long lastTime_ = 0;
  bool shownOnce_ = false;
  std::string last_, pending_;
};

// The application look (a visual-style command 4402-4408) for this run: a look asked for on
// the command line (request >= 0) is taken as it is; otherwise the first run writes
// "FirstBoot"/"NofRuns" = 1 and takes 4408, and later runs read the workspace value
// "ApplicationLook" of section workspaceSection (default 4408). There is no older system to
// tell apart here, so the first run always takes 4408.
int chooseApplicationLook(int request, const char* workspaceSection);

// The workspace section of the profile for this major version ("Settings%d").
std::string workspaceSection(int majorVersion);

// The frame's text-decoration settings: one record per kind (0 underline, 1 strike-through,
// 2 a third kind no command sets), null until set. Set keeps a copy and frees the previous
// one; other kinds are ignored (Get answers null for them).
class DecorationSettings {
 public:
  static constexpr int kKinds = 3;
  const IPTextDecoration* Get(int kind) const;
  void Set(int kind, const IPTextDecoration& settings);

 private:
  std::unique_ptr<IPTextDecoration> records_[kKinds];
};

// Hands the user-defined stamps of the folder to the calling thread's engine: the folder
// becomes the engine's stamp folder and the stamp list is emptied; then every "*.pdf" of the
// folder (any case) is a stamp named by its file name without the extension, in the order the
// directory search gives them. False when the folder is empty, holds no PDF or cannot be read
// (the list stays empty).
bool taviLoadUserStamps(const char* folder);

struct SignatureEntry;
// The signature in use for insertions: its file, identifier and placement.
struct CurrentSignature {
  std::string path;
  std::string identifier;
  float matrix[6] = {1, 0, 0, 1, 0, 0};
};
// Makes entry index of the list (read from folder, the user's "signatures") the current
// signature. Index -1: none, true. An entry whose "<name>.pdf" exists gives its path,
// identifier and matrix (true); otherwise, or outside the list, the current signature stays
// empty (false).
bool taviSelectSignature(const std::string& folder, const std::vector<SignatureEntry>& list, int index,
                         CurrentSignature* current);
// Folds the turn, scale or skew an inserted copy of the current signature received (t: a, b,
// c and d; the move is not kept) into its placement: the placement followed by t becomes the
// current signature's and the entry's at index, and the entry's info file in folder is
// written again (identifier, then a, b, c and d as "%.2f"). Nothing happens for a t within
// 0.0005 of the identity, or when no entry of the list carries the current identifier. True
// when the placement changed (a file that cannot be written is passed over).
bool taviFoldSignatureTransform(const std::string& folder, std::vector<SignatureEntry>* list, int index,
                                CurrentSignature* current, const float t[4]);
// The page label pane's text for page index of the document: its label (UTF-8) when a label
// range of the document covers it, else "" (the caller shows the page number then).
struct IPDoc;
std::string taviPageLabelText(IPDoc* doc, int index);

// A stored signature's file in folder (the user's "signatures"): the name with the extension
// (".pdf" the appearance, ".txt" the side file).
std::string storedSignature(const std::string& folder, const std::string& name, const char* extension);
// True when a typed name can name a stored signature's files: not empty, no "/" or "", no
// "..", no control character, no leading "." (so it stays a plain file of that folder).
bool taviSignatureNameIsSafe(const std::string& name);
