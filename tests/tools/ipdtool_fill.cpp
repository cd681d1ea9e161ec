// ipdtool fill: sets form field values and saves.
// With --fdf F the values of the FDF file F are read into the fields first (every field named
// in its Fields array); NAME=VALUE pairs are applied after it. An FDF that cannot be read is a
// failure (2).
//   ipdtool fill [--password PW] IN OUT [NAME=VALUE]... [--fdf F]
// NAME is a field name as `ipdtool fields` prints it. A text field takes VALUE as its text; a
// check box is ticked by its on-state name (or "Yes"/"On") and cleared by "Off"; a radio group
// turns on the button whose on state is VALUE and the others off; a list or combo box selects
// the option whose display text or export value is VALUE ("A|B" selects several in a list box
// that allows it). Prints "set: N added: 0" (N values written). Exit 0; 3 when a name or a
// value matched nothing (named on stderr; the others are still set and saved); 2 with one line
// on stderr when the file cannot be read or saved (OUT untouched).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdoc.h"
#include "ipd/ipformextract.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_forms.h"

namespace {

std::u16string toIstr(const std::string& s) {
  std::vector<char16_t> buffer(utf8istrlen(s.c_str()) + 1);
  utf8toistr(buffer.data(), s.c_str());
  return std::u16string(buffer.data());
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1) out.push_back(s.substr(start, at - start));
  out.push_back(s.substr(start));
  return out;
}

// The option index whose display text or export value is the text, or -1.
int32_t optionIndex(IPAcroForm* r, const std::u16string& text) {
  int32_t n = 0;
  char16_t** shown = ipAcroFormGetOptions(r, &n);
  char16_t** stored = ipAcroFormGetOptionValues(r, &n);
  for (int32_t i = 0; i < n; i++)
    if (text == stored[i] || text == shown[i]) return i;
  return -1;
}

// Sets one widget; 1 when written, 0 when the value fits nothing, -1 on an engine error.
int setOne(IPDoc* doc, IPAcroForm* r, const std::string& value) {
  std::u16string text = toIstr(value);
  uint8_t kind = ipAcroFormGetKind(r);
  uint32_t flags = ipAcroFormGetFlags(r);
  if (kind == IP_FIELD_TEXT) return ipAcroFormSetTextValue(doc, r, text.c_str()) ? -1 : 1;
  if (kind == IP_FIELD_BUTTON && !(flags & IP_FF_PUSHBUTTON)) {
    const char* on = r->onState ? ipNameGetStr(r->onState) : "Yes";
    bool radio = ipAcroFormIsRadio(r);
    int state;
    if (value == on || (!radio && (value == "Yes" || value == "On"))) state = 1;
    else if (value == "Off" || radio) state = 0;
    else return 0;
    return ipAcroFormSetChecked(doc, r, state) ? -1 : (radio && !state ? 2 : 1);
  }
  if (kind == IP_FIELD_CHOICE) {
    std::vector<std::string> parts = split(value, '|');
    if (parts.size() > 1 && (flags & IP_FF_MULTISELECT) && !(flags & IP_FF_COMBO)) {
      std::vector<std::u16string> texts;
      int32_t n = 0;
      char16_t** shown = ipAcroFormGetOptions(r, &n);
      for (const std::string& p : parts) {
        int32_t i = optionIndex(r, toIstr(p));
        if (i < 0) return 0;
        texts.emplace_back(shown[i]);
      }
      std::vector<char16_t*> pointers;
      for (std::u16string& t : texts) pointers.push_back(t.data());
      return ipAcroFormSetSelectedIndexes(doc, r, pointers.data(), static_cast<int32_t>(pointers.size())) ? -1 : 1;
    }
    int32_t i = optionIndex(r, text);
    if (i < 0) return 0;
    int32_t n = 0;
    char16_t** stored = ipAcroFormGetOptionValues(r, &n);
    return ipAcroFormSetSelectedIndex(doc, r, i, stored[i]) ? -1 : 1;
  }
  return 0;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}, {"fdf", 1}}, &line)) return 2;
  if (line.operands.size() < 2) {
    fprintf(stderr, "ipdtool: fill: usage: ipdtool fill [--password PW] IN OUT [NAME=VALUE]... [--fdf F]\n");
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> wanted;
  for (size_t i = 2; i < line.operands.size(); i++) {
    const char* eq = strchr(line.operands[i], '=');
    if (!eq) {
      fprintf(stderr, "ipdtool: fill: %s: not NAME=VALUE\n", line.operands[i]);
      return 2;
    }
    wanted.emplace_back(std::string(line.operands[i], eq), std::string(eq + 1));
  }
  const char* out = line.operands[1];
  if (!ipdtool::outputFolderExists("fill", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  IPDoc* doc = ipdtool::openDocument(line.operands[0], line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }
  std::vector<IPPage*> pages;
  int32_t count = ipDocGetPageCount(doc);
  for (int32_t i = 0; i < count; i++)
    if (IPPage* p = ipDocGetPage(doc, i)) pages.push_back(p);
  int set = 0, status = 0;
  if (const char* fdf = line.value("fdf")) {
    int changed = 0;
    if (ipDocImportForm(doc, fdf, &changed) != 0) {
      ipdtool::printError((std::string("fill: ") + fdf).c_str());
      for (IPPage* p : pages) ipPageRelease(p);
      ipDocFree(doc);
      ipdtool::engineEnd();
      return 2;
    }
    if (changed) set++;
  }
  for (const auto& [name, value] : wanted) {
    bool fitted = false, failed = false;
    std::vector<IPAcroForm*> matches;
    for (IPPage* page : pages) {
      for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = ipAcroFormGetNext(r)) {
        if (name == ipdtool::fieldNameText(r)) matches.push_back(r);
      }
    }
    // The radio button turned on goes last: the group's V is its state.
    std::stable_partition(matches.begin(), matches.end(), [&](IPAcroForm* r) {
      return !(ipAcroFormIsRadio(r) && r->onState && value == ipNameGetStr(r->onState));
    });
    bool named = !matches.empty();
    for (IPAcroForm* r : matches) {
      int rc = setOne(doc, r, value);
      if (rc < 0) failed = true;
      if (rc == 1) fitted = true;
    }
    if (failed) {
      ipdtool::printError(("fill: " + name).c_str());
      status = 3;
    } else if (!named) {
      fprintf(stderr, "fill: %s: no such field\n", name.c_str());
      status = 3;
    } else if (!fitted) {
      fprintf(stderr, "fill: %s: value %s fits no option\n", name.c_str(), value.c_str());
      status = 3;
    } else {
      set++;
    }
  }
  if (ipdtool::saveDocument(doc, out, pages) != 0) {
    ipDocFree(doc);
    ipdtool::engineEnd();
    return 2;
  }
  printf("set: %d added: 0\n", set);
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("fill", run,
                "ipdtool fill [--password PW] IN OUT [NAME=VALUE]... [--fdf F]   sets field values and saves: set: N added: M");
