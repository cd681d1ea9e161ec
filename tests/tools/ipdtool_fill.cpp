// ipdtool fill: sets form field values and saves.
// With --fdf F the values of the FDF file F are read into the fields first (every field named
// in its Fields array); NAME=VALUE pairs are applied after it. An FDF that cannot be read is a
// failure (2).
//   ipdtool fill [--password PW] IN OUT [NAME=VALUE]... [--fdf F] [--reset] [--add KIND PAGE RECT [STYLE]]...
// --add makes a new field: KIND as `ipdtool fields` names it (text, check, radio, push, combo,
// list, signature), PAGE from 1, RECT L,B,R,T, STYLE for check boxes and radio buttons one of
// check, circle, cross, diamond, square, star. Radio buttons added one after another on a page
// form one group. --reset first gives every field its default value (DV; none: V removed).
// NAME is a field name as `ipdtool fields` prints it. A text field takes VALUE as its text; a
// check box is ticked by its on-state name (or "Yes"/"On") and cleared by "Off"; a radio group
// turns on the button whose on state is VALUE and the others off; a list or combo box selects
// the option whose display text or export value is VALUE ("A|B" selects several in a list box
// that allows it). Prints "set: N added: M" (N values written, M fields added). Exit 0; 3 when a name or a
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
#include "ipd/ipformadd.h"
#include "ipd/ipformaction.h"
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

struct NewField {
  int kind;
  int32_t page;
  KVORect rect;
  std::string style;
};

int addKind(const char* name) {
  static const struct {
    const char* name;
    int kind;
  } kinds[] = {{"text", IP_ADD_TEXT},   {"check", IP_ADD_CHECK}, {"radio", IP_ADD_RADIO},          {"push", IP_ADD_PUSH},
               {"combo", IP_ADD_COMBO}, {"list", IP_ADD_LIST},   {"signature", IP_ADD_SIGNATURE}};
  for (const auto& k : kinds)
    if (!strcmp(name, k.name)) return k.kind;
  return 0;
}

// The ZapfDingbats character of a style name ("" for none), or null for an unknown name.
const char* styleChar(const std::string& name) {
  static const char* const names[][2] = {{"check", "4"}, {"circle", "l"}, {"cross", "8"},
                                         {"diamond", "u"}, {"square", "n"}, {"star", "H"}};
  if (name.empty()) return "";
  for (const auto& n : names)
    if (name == n[0]) return n[1];
  return nullptr;
}

int run(int argc, char** argv) {
  // A STYLE after an --add's three values is taken out of the operands first.
  std::vector<char*> args(argv, argv + argc);
  std::vector<std::string> styles;
  for (size_t i = 2; i < args.size(); i++) {
    if (strcmp(args[i], "--add") != 0) continue;
    std::string style;
    if (i + 4 < args.size() && strncmp(args[i + 4], "--", 2) != 0 && !strchr(args[i + 4], '=') &&
        styleChar(args[i + 4])) {
      style = args[i + 4];
      args.erase(args.begin() + static_cast<long>(i) + 4);
    }
    styles.push_back(style);
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2, {{"password", 1}, {"fdf", 1}, {"add", 3}, {"reset", 0}}, &line)) return 2;
  if (line.operands.size() < 2) {
    fprintf(stderr, "ipdtool: fill: usage: ipdtool fill [--password PW] IN OUT [NAME=VALUE]... [--fdf F] [--reset] [--add KIND PAGE RECT [STYLE]]...\n");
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
  std::vector<NewField> adds;
  for (const ipdtool::Option& o : line.options) {
    if (strcmp(o.name, "add") != 0) continue;
    NewField f{};
    f.kind = addKind(o.values[0]);
    f.page = atoi(o.values[1]) - 1;
    float v[4];
    if (!f.kind) {
      fprintf(stderr, "ipdtool: fill: --add: %s: not a field kind\n", o.values[0]);
      return 2;
    }
    if (sscanf(o.values[2], "%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3]) != 4) {
      fprintf(stderr, "ipdtool: fill: --add: %s: not a rectangle L,B,R,T\n", o.values[2]);
      return 2;
    }
    f.rect.left = v[0];
    f.rect.bottom = v[1];
    f.rect.right = v[2];
    f.rect.top = v[3];
    f.style = styles.size() > adds.size() ? styleChar(styles[adds.size()]) : "";
    adds.push_back(f);
  }
  const char* out = line.operands[1];
  if (!ipdtool::outputFolderExists("fill", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  // Values that the standard fonts cannot show take an installed font that can.
  ipdtool::useSystemFonts();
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
  if (line.has("reset")) {
    for (IPPage* page : pages)
      for (IPAcroForm* r = ipPageGetAcroFormList(page); r; r = ipAcroFormGetNext(r))
        if (ipAcroFormResetWidget(page, r) != 0) {
          ipdtool::printError("fill: --reset");
          status = 3;
        }
  }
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
    const std::string& wantedValue = value;
    std::stable_partition(matches.begin(), matches.end(), [&](IPAcroForm* r) {
      return !(ipAcroFormIsRadio(r) && r->onState && wantedValue == ipNameGetStr(r->onState));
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
  int added = 0;
  std::vector<IPAcroForm*> lastRadio(pages.size(), nullptr);
  for (const NewField& f : adds) {
    if (f.page < 0 || f.page >= static_cast<int32_t>(pages.size())) {
      fprintf(stderr, "fill: --add: page %d: the document has %zu pages\n", f.page + 1, pages.size());
      status = 3;
      continue;
    }
    FieldProperties props;
    ipFieldPropertiesInit(&props);
    snprintf(props.checkStyle, sizeof props.checkStyle, "%s", f.style.c_str());
    props.annotFlags = 4;  // printed
    IPAcroForm* source = f.kind == IP_ADD_RADIO ? lastRadio[static_cast<size_t>(f.page)] : nullptr;
    IPAcroForm* r = ipAcroFormAddField(pages[static_cast<size_t>(f.page)], &props, f.kind, &f.rect, source);
    if (!r) {
      ipdtool::printError("fill: --add");
      status = 3;
      continue;
    }
    if (f.kind == IP_ADD_RADIO) lastRadio[static_cast<size_t>(f.page)] = r;
    added++;
  }
  if (ipdtool::saveDocument(doc, out, pages) != 0) {
    ipDocFree(doc);
    ipdtool::engineEnd();
    return 2;
  }
  printf("set: %d added: %d\n", set, added);
  ipDocFree(doc);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("fill", run,
                "ipdtool fill [--password PW] IN OUT [NAME=VALUE]... [--fdf F] [--reset] [--add KIND PAGE L,B,R,T [STYLE]]...   sets\n"
                "               field values, adds fields and saves: set: N added: M");
