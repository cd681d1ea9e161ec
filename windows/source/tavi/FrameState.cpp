// GUI-free state of the main frame (see FrameState.h).
#include "windows/source/tavi/FrameState.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "global/file.h"
#include "global/findInDir.h"
#include "global/icharconv.h"
#include "ipd/ippagelabel.h"
#include "ipd/ipsettings.h"
#include "windows/source/tavi/ContextMenus.h"
#include "windows/source/utils/profile.h"

// Holds the decisions behind the frame's status line, look, stamps and signatures, leaving the
// display to the caller. For status texts, Offer filters and keeps a text, TakePending decides
// whether it may go up, and Wait works out the remaining delay; they share the kept text and the
// time of the last show. Nothing here runs a timer, so after kLater the caller must call
// TakePending again. The signature functions build their paths through storedSignature, so a
// signature's files differ only in extension.
StatusTextGate::Result StatusTextGate::Offer(const std::string& text, long long now) {
  Result r;
  // A text offered while frozen is dropped, but one kept before the freeze stays and can still go
  // up afterwards.
  if (frozen_) return r;
  std::string message;
  for (char c : text)
    if (c != '\b') message += c;
  if (message.empty()) message = " ";
  if (message == " ") {
    // A blank goes up at once; it also ends any wait, as it is the newest text.
    hasPending_ = false;
    r.action = kBlank;
    r.text = message;
    return r;
  }
  if (shownOnce_ && message == last_) {
    // The text on show is the newest again: a kept one no longer goes up.
    hasPending_ = false;
    return r;
  }
  pending_ = message;
  hasPending_ = true;
  return TakePending(now);
}

StatusTextGate::Result StatusTextGate::Wait(long long now) const {
  Result r;
  r.action = kLater;
  r.text = pending_;
  // With a text shown at 1000 and now at 1100, the delay is 250 - 100 + 1 = 151. The retry then
  // falls at 1251, where the elapsed 251 is no longer below the interval.
  r.delayMs = static_cast<int>(kIntervalMs - (now - lastTime_)) + 1;
  return r;
}

StatusTextGate::Result StatusTextGate::TakePending(long long now) {
  if (!hasPending_ || frozen_) return Result();
  // Within the interval (also a timer that fired early): wait the rest.
  if (shownOnce_ && now - lastTime_ < kIntervalMs) return Wait(now);
  hasPending_ = false;
  shownOnce_ = true;
  // The interval runs from the moment a text is shown, not from when it was offered.
  lastTime_ = now;
  last_ = pending_;
  Result r;
  r.action = kShow;
  r.text = pending_;
  return r;
}

int chooseApplicationLook(int request, const char* workspaceSection) {
  constexpr int kDefaultLook = 4408;
  // An explicit request returns before the profile is touched, so such a run does not use up the
  // first-run mark.
  if (request >= 0) return request;
  if (profileGetInt("FirstBoot", "NofRuns", 0) != 0)
    return profileGetInt(workspaceSection, "ApplicationLook", kDefaultLook);
  profileWriteInt("FirstBoot", "NofRuns", 1);
  return kDefaultLook;
}

std::string workspaceSection(int majorVersion) {
  char name[32];
  snprintf(name, sizeof name, "Settings%d", majorVersion);
  return name;
}

const IPTextDecoration* DecorationSettings::Get(int kind) const {
  return kind >= 0 && kind < kKinds ? records_[kind].get() : nullptr;
}

void DecorationSettings::Set(int kind, const IPTextDecoration& settings) {
  if (kind < 0 || kind >= kKinds) return;
  // The copy is made before the old record is freed, so settings may be the very record Get
  // returned. Pointers from an earlier Get for this kind dangle afterwards.
  records_[kind] = std::make_unique<IPTextDecoration>(settings);
}

bool taviLoadUserStamps(const char* folder) {
  // Folder and list are reset before the check below, so a null or empty folder also drops the
  // stamps loaded earlier.
  ipSetUserStampFolder(folder ? folder : "");
  ipUserStampsFree();
  if (!folder || !*folder) return false;
  std::string pattern = std::string(folder) + "/*.pdf";
  // The search reports folders too (asked for, so they can be told apart and passed over).
  auto next = [](FindInDir** search, const std::string& spec, char* name, int size) {
    int isFolder = 0;
    bool found;
    if (!*search) found = (*search = findInDirFirst(spec.c_str(), name, size, 1, &isFolder)) != nullptr;
    else found = findInDirNext(*search, name, size, &isFolder);
    while (found && isFolder) found = findInDirNext(*search, name, size, &isFolder);
    return found;
  };
  // Counted first, then collected: the list is made for that many names.
  char name[513];
  int count = 0;
  FindInDir* search = nullptr;
  while (next(&search, pattern, name, sizeof name)) count++;
  findInDirClose(search);
  if (count == 0 || ipUserStampsCreate(count) != 0) return false;
  int32_t slots = 0;
  char16_t** stamps = ipGetUserStamps(&slots);
  // A null handle makes next start a new search, so it must be cleared before the second pass.
  search = nullptr;
  int i = 0;
  // The folder can change between the two passes, so the slot limit keeps added files from running
  // past the list.
  while (i < slots && next(&search, pattern, name, sizeof name)) {
    size_t length = strlen(name);
    // "Seal.PDF" has 8 characters and is cut at position 4, which leaves "Seal".
    if (length >= 4) name[length - 4] = 0;  // ".pdf" in any case
    stamps[i++] = utf8toistrAlloc(name);
  }
  findInDirClose(search);
  if (i == 0) {
    ipUserStampsFree();
    return false;
  }
  return true;
}

bool taviFoldSignatureTransform(const std::string& folder, std::vector<SignatureEntry>* list, int index,
                                CurrentSignature* current, const float t[4]) {
  if (!list || !current || !t) return false;
  const float identity[4] = {1, 0, 0, 1};
  bool same = true;
  for (int k = 0; k < 4; k++)
    if (std::fabs(t[k] - identity[k]) > 0.0005f) same = false;
  if (same) return false;
  // The identifier may belong to any entry, not just the one at index; without a match nothing is
  // changed.
  bool known = false;
  for (const SignatureEntry& e : *list)
    if (e.identifier == current->identifier) known = true;
  if (!known) return false;
  // The placement followed by the transform (row vectors: placement x t).
  const float* p = current->matrix;
  // p points into the current matrix, so the products go to a separate array; writing in place
  // would spoil later terms. A placement of 2, 0, 0, 2 followed by t = 0, 1, -1, 0 gives 0, 2, -2,
  // 0.
  const float folded[4] = {p[0] * t[0] + p[1] * t[2], p[0] * t[1] + p[1] * t[3], p[2] * t[0] + p[3] * t[2],
                           p[2] * t[1] + p[3] * t[3]};
  for (int k = 0; k < 4; k++) current->matrix[k] = folded[k];
  // The current placement has already changed here, so an index outside the list still answers
  // true, with no entry or file updated.
  if (index < 0 || index >= static_cast<int>(list->size())) return true;
  SignatureEntry& entry = (*list)[static_cast<size_t>(index)];
  entry.a = folded[0], entry.b = folded[1], entry.c = folded[2], entry.d = folded[3];
  if (FILE* f = fopen(storedSignature(folder, entry.name, ".txt").c_str(), "w")) {
    fprintf(f, "%s\n", current->identifier.c_str());
    for (float v : folded) fprintf(f, "%.2f\n", v);
    fclose(f);
  }
  return true;
}

bool taviSelectSignature(const std::string& folder, const std::vector<SignatureEntry>& list, int index,
                         CurrentSignature* current) {
  *current = CurrentSignature();
  if (index == -1) return true;
  if (index < 0 || index >= static_cast<int>(list.size())) return false;
  const SignatureEntry& e = list[static_cast<size_t>(index)];
  std::string path = storedSignature(folder, e.name, ".pdf");
  // The current signature was cleared at the start, so a missing PDF leaves it empty instead of
  // keeping the previous one.
  if (!kvoFileExists(path.c_str())) return false;
  current->path = path;
  current->identifier = e.identifier;
  const float m[6] = {e.a, e.b, e.c, e.d, e.e, e.f};
  for (int k = 0; k < 6; k++) current->matrix[k] = m[k];
  return true;
}

std::string storedSignature(const std::string& folder, const std::string& name, const char* extension) {
  return folder + "/" + name + (extension ? extension : "");
}

bool taviSignatureNameIsSafe(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.find("..") != std::string::npos) return false;
  // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up pass; as negative values they
  // would count as control characters.
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

std::string taviPageLabelText(IPDoc* doc, int index) {
  int32_t first = 0;
  IPDict* label = doc && index >= 0 ? ipDocGetPageLabelDict(doc, index, &first) : nullptr;
  if (!label) return std::string();
  char16_t* text = ipPageLabelGetStr(label, first, index);
  char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
  // The label is copied before both buffers are freed; either may be null, which free accepts.
  std::string out = utf8 ? utf8 : "";
  free(utf8);
  free(text);
  return out;
}
