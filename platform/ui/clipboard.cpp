// The window system's clipboard over wxClipboard: text through the toolkit's text object (it
// offers and takes UTF8_STRING), every other format as raw bytes under its target name.
#include "platform/ui/clipboard.h"

#include <dlfcn.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <atomic>

namespace {

std::atomic<unsigned long> clipboardChanges{1};

// The toolkit's notice that the clipboard changed hands. The toolkit library is already loaded
// by the window layer; its functions are looked up there, so no header of it is needed.
void onOwnerChange(void*, void*, void*) { ++clipboardChanges; }

bool watchClipboard() {
  using AtomIntern = void* (*)(const char*, int);
  using ClipboardGet = void* (*)(void*);
  using SignalConnect = unsigned long (*)(void*, const char*, void (*)(), void*, void*, int);
  auto atomIntern = reinterpret_cast<AtomIntern>(dlsym(RTLD_DEFAULT, "gdk_atom_intern"));
  auto clipboardGet = reinterpret_cast<ClipboardGet>(dlsym(RTLD_DEFAULT, "gtk_clipboard_get"));
  auto connect = reinterpret_cast<SignalConnect>(dlsym(RTLD_DEFAULT, "g_signal_connect_data"));
  if (!atomIntern || !clipboardGet || !connect) return false;
  void* clipboard = clipboardGet(atomIntern("CLIPBOARD", 0));
  if (!clipboard) return false;
  return connect(clipboard, "owner-change", reinterpret_cast<void (*)()>(&onOwnerChange), nullptr, nullptr, 0) != 0;
}

// The targets other programs use for text, rich text, HTML and pictures, and our stamp.
const char* const kKnownTargets[] = {"text/html", "HTML Format", "text/rtf", "application/rtf", "Rich Text Format",
                                     "text/richtext", "image/png", kUiOwnerStampFormat};

class SystemClipboard : public UiClipboard {
 public:
  std::vector<std::string> FormatNames() override {
    std::vector<std::string> names;
    wxClipboardLocker lock;
    if (!lock) return names;
    if (wxTheClipboard->IsSupported(wxDataFormat(wxDF_UNICODETEXT)) || wxTheClipboard->IsSupported(wxDataFormat(wxDF_TEXT)))
      names.emplace_back("UTF8_STRING");
    for (const char* target : kKnownTargets)
      if (wxTheClipboard->IsSupported(wxDataFormat(target))) names.emplace_back(target);
    return names;
  }

  bool Get(const std::string& format, std::string* out) override {
    wxClipboardLocker lock;
    if (!lock) return false;
    if (format == "UTF8_STRING") {
      wxTextDataObject text;
      if (!wxTheClipboard->IsSupported(text.GetFormat()) || !wxTheClipboard->GetData(text)) return false;
      *out = std::string(text.GetText().utf8_str());
      return true;
    }
    wxDataFormat f(format);
    if (!wxTheClipboard->IsSupported(f)) return false;
    wxCustomDataObject data(f);
    if (!wxTheClipboard->GetData(data)) return false;
    out->assign(static_cast<const char*>(data.GetData()), data.GetSize());
    return true;
  }

  bool Put(const std::vector<std::pair<std::string, std::string>>& formats) override {
    wxClipboardLocker lock;
    if (!lock) return false;
    auto* all = new wxDataObjectComposite();
    for (const auto& [name, bytes] : formats) {
      if (name == "UTF8_STRING") {
        all->Add(new wxTextDataObject(wxString::FromUTF8(bytes.data(), bytes.size())), true);
        continue;
      }
      auto* custom = new wxCustomDataObject(wxDataFormat(name));
      custom->SetData(bytes.size(), bytes.data());
      all->Add(custom);
    }
    bool done = wxTheClipboard->SetData(all);
    ++clipboardChanges;
    return done;
  }
};

}  // namespace

UiClipboard* uiSystemClipboard() {
  static SystemClipboard clipboard;
  return &clipboard;
}

unsigned long uiClipboardChangeCount() {
  // Without the toolkit's notice nothing may be kept: every reading is then a change.
  static const bool watched = watchClipboard();
  return watched ? clipboardChanges.load() : ++clipboardChanges;
}

UiClipboard* uiCachedSystemClipboard() {
  static UiCachedClipboard cached(uiSystemClipboard(), uiClipboardChangeCount);
  return &cached;
}
