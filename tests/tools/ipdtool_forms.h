// Helpers the form commands of ipdtool share (fields, fill, fdf): kind names, value texts and
// the escaping of tab-separated output.
#pragma once
#include <string>

struct IPAcroForm;

namespace ipdtool {

// text, check, radio, push, combo, list, signature, image, link, icon (or "unknown").
const char* fieldKindName(const IPAcroForm* record);
// A text field's value, a button's current state, a choice field's selected export values
// joined by "|" (UTF-8).
std::string fieldValueText(const IPAcroForm* record);
// The field name (own T, else the nearest T) as UTF-8 (the bytes decoded as a PDF text string).
std::string fieldNameText(const IPAcroForm* record);
// Tabs, CR, LF and backslashes as \t, \r, \n and \\.
std::string escapeField(const std::string& text);

}  // namespace ipdtool
