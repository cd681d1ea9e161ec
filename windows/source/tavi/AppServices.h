// Small services of the application that need no window: the clipboard formats of the program
// with this process's owner mark (a random token made once per process, so two instances, and
// two threads of one instance alike, tell their copies apart), the test of the copied-objects
// data, and the profile texts of combo-box histories. The application object's clipboard and
// combo-box calls (CorvanTaviApp.h) are built on them.
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class UiClipboard;

// The clipboard formats: the owner mark and the path of the copied-objects file.
constexpr const char TAVI_CLIPBOARD_OWNER_FORMAT[] = "application/x-kestutarvoprivate";
constexpr const char TAVI_CLIPBOARD_FILE_FORMAT[] = "application/x-vadududid";

// This process's owner mark: 32 hex digits from the system's random source, the same for the
// whole run.
const std::string& appClipboardOwnerToken(void);
// Whether owner-mark data read from the clipboard is this process's mark.
bool appClipboardIsOwnMark(const void* data, size_t size);
// The owner mark added to the formats a copy of this process puts on the clipboard.
void markClipboardAsOwn(std::vector<std::pair<std::string, std::string>>* formats);
// Whether the clipboard holds this process's owner mark (the object tool's paste decides by
// it between its own copy and foreign data); true without a clipboard to read.
bool clipboardIsOwn(UiClipboard* clipboard);
// Whether copied-objects data (a path, zero-terminated or not) names the clipboard file of the
// object copies (ipClipboardFileName), an existing regular file.
bool appClipboardFileUsable(const void* data, size_t size);

// The profile section of a combo box's history by the owning dialog's resource id: 4034
// "Find Replace", 4108 "Find Replace File", 4834 "DigitalSig", any other "Watermark dialog".
const char* comboHistorySection(int dialogId);
// The stored text: each item followed by a tab (a profile value is one line).
std::string comboHistoryJoin(const std::vector<std::string>& items);
// The items of a stored text: the non-empty pieces between tab (or line-feed) separators.
std::vector<std::string> comboHistorySplit(const std::string& text);

// Whether the (16-bit) path names an existing file or folder; false for null or "".
bool fileExists(const char16_t* path);

// The path of the copy attached to an e-mail: folder + name, else "BASE (N).EXT" with N from
// 1 to 999, the first that exists() denies; "" when all are taken. A name without an extension
// takes none after the counter.
std::string emailCopyPath(const std::string& folder, const std::string& name,
                          bool (*exists)(const std::string& path));

// The name a save prompt proposes: for a document holding redactions " - " and the word are
// added before the extension, unless the name already contains the word.
std::string proposeSaveName(const std::string& name, bool hasRedactions, const std::string& word);
