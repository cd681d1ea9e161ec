// The system clipboard as the editing tools see it: named formats holding bytes. Text is
// "UTF8_STRING"; rich text and HTML come under the names other programs give them ("text/rtf",
// "text/html", "HTML Format", ...); our own copies carry the ownership stamp
// "KestuTarvoPrivate" (process and thread id), so a paste knows the clipboard still holds what
// this process copied. uiSystemClipboard() is the one over the toolkit's clipboard (user-
// interface thread only); UiMemoryClipboard is its twin for tools and tests without a display.
// This header needs no toolkit.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class UiClipboard {
 public:
  virtual ~UiClipboard() = default;
  // The names of the formats on the clipboard (empty when it cannot be opened).
  virtual std::vector<std::string> FormatNames() = 0;
  // The bytes of a format; false when it is absent or cannot be read.
  virtual bool Get(const std::string& format, std::string* out) = 0;
  // Empties the clipboard and puts the formats on it, in order; false when it cannot be opened.
  virtual bool Put(const std::vector<std::pair<std::string, std::string>>& formats) = 0;
};

// The stamp's format name and this process's value of it.
inline constexpr const char* kUiOwnerStampFormat = "KestuTarvoPrivate";
inline std::string uiOwnerStamp() {
  return std::to_string(static_cast<long>(getpid())) + " " + std::to_string(static_cast<long>(gettid()));
}

// The clipboard of the window system (never null while the toolkit runs).
UiClipboard* uiSystemClipboard();

// A number that changes whenever the window system's clipboard changes hands (the toolkit's
// owner-change notice, and every Put of this process). Reading it costs nothing, so command
// states may ask it at every idle update.
unsigned long uiClipboardChangeCount();

// The same clipboard as another, with what was read kept until the change count moves: command
// states read through it at idle time without asking the window system again. A Put goes
// through and forgets what was kept.
class UiCachedClipboard : public UiClipboard {
 public:
  UiCachedClipboard(UiClipboard* source, std::function<unsigned long()> changes)
      : source_(source), changes_(std::move(changes)) {}
  // An empty answer is not kept: another process's clipboard that did not answer in time reads
  // as empty, and keeping that would refuse every paste until the clipboard changed hands.
  std::vector<std::string> FormatNames() override {
    Refresh();
    if (!haveNames_) {
      names_ = source_->FormatNames();
      haveNames_ = !names_.empty();
    }
    return names_;
  }
  // A format that could not be read is kept as missing only when the clipboard's list of formats
  // was read and does not name it; otherwise the next Get asks again.
  bool Get(const std::string& format, std::string* out) override {
    Refresh();
    auto it = kept_.find(format);
    if (it == kept_.end()) {
      std::string bytes;
      bool found = source_->Get(format, &bytes);
      if (!found) {
        std::vector<std::string> names = FormatNames();
        if (names.empty() || std::find(names.begin(), names.end(), format) != names.end()) return false;
      }
      it = kept_.emplace(format, std::make_pair(found, std::move(bytes))).first;
    }
    if (it->second.first) *out = it->second.second;
    return it->second.first;
  }
  bool Put(const std::vector<std::pair<std::string, std::string>>& formats) override {
    bool done = source_->Put(formats);
    Forget();
    return done;
  }

 private:
  void Refresh() {
    unsigned long now = changes_();
    if (now != seen_) Forget();
    seen_ = now;
  }
  void Forget() {
    kept_.clear();
    names_.clear();
    haveNames_ = false;
  }
  UiClipboard* source_;
  std::function<unsigned long()> changes_;
  unsigned long seen_ = 0;
  bool haveNames_ = false;
  std::vector<std::string> names_;
  std::map<std::string, std::pair<bool, std::string>> kept_;
};

// The window system's clipboard read through a cache kept by uiClipboardChangeCount().
UiClipboard* uiCachedSystemClipboard();

class UiMemoryClipboard : public UiClipboard {
 public:
  std::vector<std::string> FormatNames() override {
    std::vector<std::string> names;
    for (const auto& f : formats_) names.push_back(f.first);
    return names;
  }
  bool Get(const std::string& format, std::string* out) override {
    for (const auto& f : formats_)
      if (f.first == format) {
        *out = f.second;
        return true;
      }
    return false;
  }
  bool Put(const std::vector<std::pair<std::string, std::string>>& formats) override {
    formats_ = formats;
    return true;
  }

 private:
  std::vector<std::pair<std::string, std::string>> formats_;
};
