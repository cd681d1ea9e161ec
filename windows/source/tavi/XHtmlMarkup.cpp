// The markup of short HTML texts (see XHtmlMarkup.h).
#include "windows/source/tavi/XHtmlMarkup.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "windows/source/utils/launch.h"

namespace {

// Red is in the high byte here, the reverse of the 0xBBGGRR used elsewhere, so the CXNamedColors
// constructor passes each value through swapRGB. The search is linear and ignores case, so the
// table's order is free.
struct NamedColour {
  const char* name;
  uint32_t rgb;  // 0xRRGGBB as the colour standard writes it
};

// The colour keywords of the HTML and CSS colour standard.
const NamedColour kColours[] = {
    {"AliceBlue", 0xF0F8FF}, {"AntiqueWhite", 0xFAEBD7}, {"Aqua", 0x00FFFF}, {"Aquamarine", 0x7FFFD4},
    {"Azure", 0xF0FFFF}, {"Beige", 0xF5F5DC}, {"Bisque", 0xFFE4C4}, {"Black", 0x000000},
    {"BlanchedAlmond", 0xFFEBCD}, {"Blue", 0x0000FF}, {"BlueViolet", 0x8A2BE2}, {"Brown", 0xA52A2A},
    {"Burlywood", 0xDEB887}, {"CadetBlue", 0x5F9EA0}, {"Chartreuse", 0x7FFF00}, {"Chocolate", 0xD2691E},
    {"Coral", 0xFF7F50}, {"CornflowerBlue", 0x6495ED}, {"Cornsilk", 0xFFF8DC}, {"Crimson", 0xDC143C},
    {"Cyan", 0x00FFFF}, {"DarkBlue", 0x00008B}, {"DarkCyan", 0x008B8B}, {"DarkGoldenRod", 0xB8860B},
    {"DarkGray", 0xA9A9A9}, {"DarkGreen", 0x006400}, {"DarkKhaki", 0xBDB76B}, {"DarkMagenta", 0x8B008B},
    {"DarkOliveGreen", 0x556B2F}, {"DarkOrange", 0xFF8C00}, {"DarkOrchid", 0x9932CC}, {"DarkRed", 0x8B0000},
    {"DarkSalmon", 0xE9967A}, {"DarkSeaGreen", 0x8FBC8F}, {"DarkSlateBlue", 0x483D8B}, {"DarkSlateGray", 0x2F4F4F},
    {"DarkTurquoise", 0x00CED1}, {"DarkViolet", 0x9400D3}, {"DeepPink", 0xFF1493}, {"DeepSkyBlue", 0x00BFFF},
    {"DimGray", 0x696969}, {"DodgerBlue", 0x1E90FF}, {"FireBrick", 0xB22222}, {"FloralWhite", 0xFFFAF0},
    {"ForestGreen", 0x228B22}, {"Fuchsia", 0xFF00FF}, {"Gainsboro", 0xDCDCDC}, {"GhostWhite", 0xF8F8FF},
    {"Gold", 0xFFD700}, {"GoldenRod", 0xDAA520}, {"Gray", 0x808080}, {"Green", 0x008000},
    {"GreenYellow", 0xADFF2F}, {"HoneyDew", 0xF0FFF0}, {"HotPink", 0xFF69B4}, {"IndianRed", 0xCD5C5C},
    {"Indigo", 0x4B0082}, {"Ivory", 0xFFFFF0}, {"Khaki", 0xF0E68C}, {"Lavender", 0xE6E6FA},
    {"LavenderBlush", 0xFFF0F5}, {"Lawngreen", 0x7CFC00}, {"LemonChiffon", 0xFFFACD}, {"LightBlue", 0xADD8E6},
    {"LightCoral", 0xF08080}, {"LightCyan", 0xE0FFFF}, {"LightGoldenRodYellow", 0xFAFAD2}, {"LightGreen", 0x90EE90},
    {"LightGrey", 0xD3D3D3}, {"LightPink", 0xFFB6C1}, {"LightSalmon", 0xFFA07A}, {"LightSeaGreen", 0x20B2AA},
    {"LightSkyBlue", 0x87CEFA}, {"LightSlateGray", 0x778899}, {"LightSteelBlue", 0xB0C4DE}, {"LightYellow", 0xFFFFE0},
    {"Lime", 0x00FF00}, {"LimeGreen", 0x32CD32}, {"Linen", 0xFAF0E6}, {"Magenta", 0xFF00FF},
    {"Maroon", 0x800000}, {"MediumAquamarine", 0x66CDAA}, {"MediumBlue", 0x0000CD}, {"MediumOrchid", 0xBA55D3},
    {"MediumPurple", 0x9370DB}, {"MediumSeaGreen", 0x3CB371}, {"MediumSlateBlue", 0x7B68EE},
    {"MediumSpringGreen", 0x00FA9A}, {"MediumTurquoise", 0x48D1CC}, {"MediumVioletRed", 0xC71585},
    {"MidnightBlue", 0x191970}, {"MintCream", 0xF5FFFA}, {"MistyRose", 0xFFE4E1}, {"Moccasin", 0xFFE4B5},
    {"NavajoWhite", 0xFFDEAD}, {"Navy", 0x000080}, {"OldLace", 0xFDF5E6}, {"Olive", 0x808000},
    {"OliveDrab", 0x6B8E23}, {"Orange", 0xFFA500}, {"OrangeRed", 0xFF4500}, {"Orchid", 0xDA70D6},
    {"PaleGoldenRod", 0xEEE8AA}, {"PaleGreen", 0x98FB98}, {"PaleTurquoise", 0xAFEEEE}, {"PaleVioletRed", 0xDB7093},
    {"PapayaWhip", 0xFFEFD5}, {"PeachPuff", 0xFFDAB9}, {"Peru", 0xCD853F}, {"Pink", 0xFFC0CB},
    {"Plum", 0xDDA0DD}, {"PowderBlue", 0xB0E0E6}, {"Purple", 0x800080}, {"Red", 0xFF0000},
    {"RosyBrown", 0xBC8F8F}, {"RoyalBlue", 0x4169E1}, {"SaddleBrown", 0x8B4513}, {"Salmon", 0xFA8072},
    {"SandyBrown", 0xF4A460}, {"SeaGreen", 0x2E8B57}, {"SeaShell", 0xFFF5EE}, {"Sienna", 0xA0522D},
    {"Silver", 0xC0C0C0}, {"SkyBlue", 0x87CEEB}, {"SlateBlue", 0x6A5ACD}, {"SlateGray", 0x708090},
    {"Snow", 0xFFFAFA}, {"SpringGreen", 0x00FF7F}, {"SteelBlue", 0x4682B4}, {"Tan", 0xD2B48C},
    {"Teal", 0x008080}, {"Thistle", 0xD8BFD8}, {"Tomato", 0xFF6347}, {"Turquoise", 0x40E0D0},
    {"Violet", 0xEE82EE}, {"Wheat", 0xF5DEB3}, {"White", 0xFFFFFF}, {"WhiteSmoke", 0xF5F5F5},
    {"Yellow", 0xFFFF00}, {"YellowGreen", 0x9ACD32},
};

// The system colours by name and index.
const struct {
  const char* name;
  // Handed to GetRGB's systemColour callback. Several names may share an index, as BtnHighlight
  // and BtnHilight do with 20.
  int index;
} kSystemColours[] = {
    {"ActiveBorder", 10}, {"ActiveCaption", 2}, {"ActiveCaptionText", 9}, {"AppWorkspace", 12},
    {"Background", 1}, {"BtnFace", 15}, {"BtnHighlight", 20}, {"BtnHilight", 20}, {"BtnShadow", 16},
    {"BtnText", 18}, {"CaptionText", 9}, {"Control", 15}, {"ControlDark", 16}, {"ControlDarkDark", 21},
    {"ControlLight", 20}, {"ControlLightLight", 20}, {"ControlText", 18}, {"Desktop", 1},
    {"GradientActiveCaption", 27}, {"GradientInactiveCaption", 28}, {"GrayText", 17}, {"Highlight", 13},
    {"HighlightText", 14}, {"HotLight", 26}, {"HotTrack", 26}, {"InactiveBorder", 11}, {"InactiveCaption", 3},
    {"InactiveCaptionText", 19}, {"Info", 24}, {"InfoBk", 24}, {"InfoText", 23}, {"Menu", 4}, {"MenuBar", 30},
    {"MenuHilight", 29}, {"MenuText", 7}, {"ScrollBar", 0}, {"Window", 5}, {"WindowFrame", 6}, {"WindowText", 8},
};

// Exchanges the red and blue bytes and leaves green: 0xFF8C00 becomes 0x008CFF. Applied twice it
// gives the first value back.
uint32_t swapRGB(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

// The entities and the characters they stand for (UTF-8).
const struct {
  // Held with its '&' and ';' because markEntities compares the whole name, with regard to case:
  // "&AMP;" or an "&amp" without its semicolon stays ordinary text.
  const char* name;
  const char* text;
} kEntities[] = {
    {"&amp;", "&"}, {"&bull;", "\u2022"}, {"&cent;", "\u00A2"}, {"&copy;", "\u00A9"}, {"&deg;", "\u00B0"},
    {"&euro;", "\u20AC"}, {"&frac12;", "\u00BD"}, {"&frac14;", "\u00BC"}, {"&gt;", ">"}, {"&iquest;", "\u00BF"},
    {"&lt;", "<"}, {"&micro;", "\u00B5"}, {"&middot;", "\u00B7"}, {"&nbsp;", " "}, {"&para;", "\u00B6"},
    {"&plusmn;", "\u00B1"}, {"&pound;", "\u00A3"}, {"&quot;", "\""}, {"&reg;", "\u00AE"}, {"&sect;", "\u00A7"},
    {"&sup1;", "\u00B9"}, {"&sup2;", "\u00B2"}, {"&times;", "\u00D7"}, {"&trade;", "\u2122"},
};
// Opens a two-byte code for an entity. markEntities turns this byte into a space when the input
// holds it, so in marked text it comes from an entity alone.
constexpr char kMarker = 1;
constexpr int kEntityCount = static_cast<int>(sizeof kEntities / sizeof kEntities[0]);

// Every entity becomes the marker and its index + 1, so that decoded '<' cannot start a tag.
std::string markEntities(const std::string& text) {
  // The input is read once and replaced text is not read again, so "&amp;lt;" ends up as the
  // literal "&lt;" and not as '<'.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool done = false;
    if (text[i] == '&') {
      for (int e = 0; e < kEntityCount; e++) {
        size_t n = strlen(kEntities[e].name);
        if (text.compare(i, n, kEntities[e].name) == 0) {
          out.push_back(kMarker);
          // Adding 2 keeps the second byte clear of both 0 and the marker. "&lt;" has index 10 and
          // is stored as 1, 12; with 24 entities the highest code is 25, below '<' and '>', so tag
          // searches pass over it.
          out.push_back(static_cast<char>(e + 2));
          i += n;
          done = true;
          break;
        }
      }
    }
    if (!done) {
      // A stray marker byte of the input stands for nothing.
      out.push_back(text[i] == kMarker ? ' ' : text[i]);
      i++;
    }
  }
  return out;
}

// The inverse of markEntities, run on pieces after the tags are found. A code outside the table
// gives a space, and a marker at the very end, with no code after it, is dropped.
std::string unmark(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == kMarker && i + 1 < text.size()) {
      int e = static_cast<unsigned char>(text[++i]) - 2;
      out += e >= 0 && e < kEntityCount ? kEntities[e].text : " ";
    } else if (text[i] != kMarker) {
      out.push_back(text[i]);
    }
  }
  return out;
}

// at must not be beyond the end of s: the subtraction is unsigned and would wrap to a huge length.
// An s shorter than the tag simply doesn't match.
bool startsNoCase(const std::string& s, size_t at, const char* tag) {
  size_t n = strlen(tag);
  return s.size() - at >= n && strncasecmp(s.c_str() + at, tag, n) == 0;
}

// The value of NAME="value" (or NAME=value) in a tag's attribute text; false when absent.
bool attribute(const std::string& tag, const char* name, std::string* value) {
  size_t n = strlen(name);
  for (size_t i = 0; i + n < tag.size(); i++) {
    if (strncasecmp(tag.c_str() + i, name, n) != 0 || tag[i + n] != '=') continue;
    // The name must not be the tail of a longer word: without this, a search for COLOR would be
    // answered by BGCOLOR.
    if (i > 0 && isalnum(static_cast<unsigned char>(tag[i - 1]))) continue;
    size_t v = i + n + 1;
    // A quoted value runs to the same kind of quote, so it may hold spaces; an unquoted one ends
    // at a blank, a tab or '>'. With no end found, the rest of the tag is the value.
    if (v < tag.size() && (tag[v] == '"' || tag[v] == '\'')) {
      char q = tag[v];
      size_t end = tag.find(q, v + 1);
      *value = tag.substr(v + 1, end == std::string::npos ? std::string::npos : end - v - 1);
    } else {
      size_t end = tag.find_first_of(" \t>", v);
      *value = tag.substr(v, end == std::string::npos ? std::string::npos : end - v);
    }
    return true;
  }
  return false;
}

}  // namespace

// Tries the forms in a fixed order: a comma means "r,g,b", a leading '#' means hex, and the rest
// is looked up as a colour name and then as a system colour. Null or empty text ends as black.
CXNamedColors::CXNamedColors(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.front() == ' ' || s.front() == '"')) s.erase(s.begin());
  while (!s.empty() && (s.back() == ' ' || s.back() == '"')) s.pop_back();
  if (s.find(',') != std::string::npos) {
    int rgb[3] = {0, 0, 0};
    size_t at = 0;
    // Components missing from the text stay 0 and each is clamped: "300,-5,10" gives 255, 0, 10.
    // After a trailing comma, at equals the size, where c_str() still has its terminator, so atoi
    // reads 0.
    for (int k = 0; k < 3 && at <= s.size(); k++) {
      rgb[k] = std::clamp(atoi(s.c_str() + at), 0, 255);
      size_t comma = s.find(',', at);
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    // Red goes in the low byte: "255,128,0" is stored as 0x0080FF.
    value_ = static_cast<uint32_t>(rgb[0] | (rgb[1] << 8) | (rgb[2] << 16));
    return;
  }
  if (!s.empty() && s[0] == '#') {
    // Exactly six hex digits are accepted: "#FF8000" becomes 0x0080FF, while a short form such as
    // "#F80" gives black.
    bool hex = s.size() == 7 && std::all_of(s.begin() + 1, s.end(), [](char c) { return isxdigit(static_cast<unsigned char>(c)); });
    value_ = hex ? swapRGB(static_cast<uint32_t>(strtoul(s.c_str() + 1, nullptr, 16))) : 0;
    return;
  }
  for (const NamedColour& c : kColours)
    if (strcasecmp(c.name, s.c_str()) == 0) {
      value_ = swapRGB(c.rgb);
      return;
    }
  for (const auto& c : kSystemColours)
    if (strcasecmp(c.name, s.c_str()) == 0) {
      // The top bit marks an index instead of a colour; plain colours use 24 bits, so the two
      // can't be confused. "Window" is kept as 0x80000005.
      value_ = 0x80000000u | static_cast<uint32_t>(c.index);
      return;
    }
  value_ = 0;  // unknown: black
}

// A system colour is resolved at each call, so it follows what the callback answers at that time.
// Without a callback it is black.
int32_t CXNamedColors::GetRGB(int32_t (*systemColour)(int index)) const {
  if (!IsSystemColour()) return static_cast<int32_t>(value_);
  return systemColour ? systemColour(static_cast<int>(value_ & 0xFF)) : 0;
}

// One pass over the marked text: tags change the counters and settings below, and each stretch of
// text between them becomes a run with a snapshot of these. Only the link fields of the state are
// written; its starting counts are read and left alone.
std::vector<XHtmlRun> xhtmlParseRuns(const std::string& input, HtmlDrawState* state) {
  std::vector<XHtmlRun> runs;
  HtmlDrawState none;
  // A null state is replaced by a local one with defaults, so the code below needs no null checks;
  // the link target is then lost with it.
  if (!state) state = &none;
  std::string s = markEntities(input);
  // Counts instead of flags let tags nest: after two opening B tags and one closing one, the text
  // is still bold.
  int bold = state->bold, italic = state->italic, underline = state->underline, strike = state->strikeOut;
  int size = 0, sub = 0, sup = 0;
  int32_t colour = -1, background = -1;
  std::string face;
  bool inLink = false, linkUnderlined = false;
  // A closing tag without an opening one stops at 0; a negative count would swallow the next
  // opening tag.
  auto dec = [](int& n) { n = n > 0 ? n - 1 : 0; };
  auto current = [&]() {
    XHtmlRun r;
    r.bold = bold > 0;
    r.italic = italic > 0;
    r.underline = underline > 0;
    r.strikeOut = strike > 0;
    r.sizeChange = size;
    r.script = sup - sub;
    r.face = face;
    // Inside a link the state's link colour wins over a FONT colour, which comes back when the
    // link ends.
    r.colour = inLink ? state->linkColour : colour;
    r.background = background;
    r.link = inLink;
    return r;
  };
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '<') {
      size_t end = s.find('<', i);
      if (end == std::string::npos) end = s.size();
      XHtmlRun r = current();
      // Entities are decoded only now, after the tag search, so a decoded '<' lands in the text
      // and can't open a tag.
      r.text = unmark(s.substr(i, end - i));
      if (!r.text.empty()) runs.push_back(r);
      i = end;
      continue;
    }
    // The names include the closing '>', so the S entry can't match a SUB or SMALL tag, nor the B
    // entry a BIG or BR tag.
    struct Simple {
      const char* tag;
      int* count;
      bool up;
    } simple[] = {{"<B>", &bold, true},       {"</B>", &bold, false},        {"<I>", &italic, true},
                  {"</I>", &italic, false},   {"<U>", &underline, true},     {"</U>", &underline, false},
                  {"<S>", &strike, true},     {"</S>", &strike, false},      {"<SUB>", &sub, true},
                  {"</SUB>", &sub, false},    {"<SUP>", &sup, true},         {"</SUP>", &sup, false}};
    bool taken = false;
    for (const Simple& t : simple)
      if (startsNoCase(s, i, t.tag)) {
        if (t.up) (*t.count)++;
        else dec(*t.count);
        i += strlen(t.tag);
        taken = true;
        break;
      }
    if (taken) continue;
    // Opening BIG and closing SMALL have the same effect, +2, and the branch below takes it back.
    // The match included '>', so the find can't fail.
    if (startsNoCase(s, i, "<BIG>") || startsNoCase(s, i, "</SMALL>")) {
      size += 2;
      i = s.find('>', i) + 1;
      continue;
    }
    if (startsNoCase(s, i, "</BIG>") || startsNoCase(s, i, "<SMALL>")) {
      size -= 2;
      i = s.find('>', i) + 1;
      continue;
    }
    if (startsNoCase(s, i, "<BR>") || startsNoCase(s, i, "<BR/>") || startsNoCase(s, i, "<BR />")) {
      // One line is drawn: a line break shows as a space.
      XHtmlRun r = current();
      r.text = " ";
      runs.push_back(r);
      i = s.find('>', i) + 1;
      continue;
    }
    if (startsNoCase(s, i, "</FONT>")) {
      colour = background = -1;
      face.clear();
      size = 0;
      i += 7;
      continue;
    }
    size_t close = s.find('>', i);
    if (startsNoCase(s, i, "<FONT") && close != std::string::npos) {
      // Holds the tag from its '<' up to, but without, the '>'. A FONT tag with no '>' at all
      // doesn't get here and is drawn as plain rest.
      std::string tag = s.substr(i, close - i);
      std::string v;
      // GetRGB gets no callback here, so a system colour name in a tag gives black.
      if (attribute(tag, "COLOR", &v) && !state->ignoreColourAttributes) colour = CXNamedColors(v.c_str()).GetRGB();
      if (attribute(tag, "BGCOLOR", &v)) background = CXNamedColors(v.c_str()).GetRGB();
      // The face name is cut at 32 bytes.
      if (attribute(tag, "FACE", &v)) face = v.substr(0, 32);
      if (attribute(tag, "SIZE", &v)) size -= atoi(v.c_str());
      i = close + 1;
      continue;
    }
    if (startsNoCase(s, i, "<A") && close != std::string::npos) {
      std::string tag = s.substr(i, close - i);
      std::string target;
      if (attribute(tag, "HREF", &target)) {
        // The target is decoded too, so "x=1&amp;y=2" in an HREF becomes "x=1&y=2". A later link
        // overwrites it.
        state->linkTarget = unmark(target);
        inLink = true;
        if (state->linkUnderline) {
          underline++;
          // Remembers that the link itself raised the underline count, so its closing tag takes
          // back that one step and leaves an enclosing U tag in force.
          linkUnderlined = true;
        }
        i = close + 1;
        continue;
      }
      if (!startsNoCase(s, i, "</A>")) {
        i += 2;  // "<A" without a target: its two characters are skipped
        continue;
      }
    }
    if (startsNoCase(s, i, "</A>")) {
      if (inLink) {
        state->linkSeen = true;
        inLink = false;
        if (linkUnderlined) dec(underline);
        linkUnderlined = false;
      }
      i += 4;
      continue;
    }
    // A '<' that starts no known tag: the rest is drawn as it stands.
    XHtmlRun r = current();
    // Runs made so far are kept and entities in the rest are still decoded. "a < b" gives the run
    // "a " and then the plain rest "< b".
    r.text = unmark(s.substr(i));
    r.plainRest = true;
    runs.push_back(r);
    break;
  }
  return runs;
}

// Places the runs end to end. From left 10 with widths 20, 30 (a link) and 5, they start at 10, 30
// and 60; the link spans 30 to 60 and 65 is returned. Without a link the state's link extent is
// left as it was.
int xhtmlLayoutRuns(std::vector<XHtmlRun>* runs, XHtmlMeasurer* measurer, int left, HtmlDrawState* state) {
  int x = left;
  bool inLink = false;
  for (XHtmlRun& r : *runs) {
    r.x = x;
    // A missing measurer or a negative width counts as 0, so x never moves back.
    r.width = measurer ? std::max(0, measurer->RunWidth(r)) : 0;
    // Set only on entering a link, so one split into several runs, say by a bold word, keeps the
    // left edge of its first run.
    if (r.link && !inLink && state) state->linkLeft = x;
    inLink = r.link;
    x += r.width;
    if (r.link && state) state->linkRight = x;
  }
  if (state) state->rightEdge = x;
  return x;
}

// A null or zero-size buffer is left untouched and gives 0. Otherwise one byte is reserved for the
// terminator, and the length returned is that of the copied text, in bytes.
size_t CXHtmlDraw::StripMarkup(const char* text, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  std::string plain = StripMarkup(std::string(text ? text : ""));
  // A cut inside a UTF-8 character moves back to its first byte. "a" and a three-byte euro sign in
  // a buffer of 4: n starts at 3, meets continuation bytes at 3 and 2, and stops at 1, leaving
  // "a".
  size_t n = std::min(plain.size(), size - 1);
  // Not in the middle of a character.
  while (n > 0 && n < plain.size() && (static_cast<unsigned char>(plain[n]) & 0xC0) == 0x80) n--;
  memcpy(buffer, plain.data(), n);
  buffer[n] = 0;
  return n;
}

// Removes whatever stands between '<' and the next '>', known tag or not, and drops the rest of
// the text when no '>' follows. Marking the entities first keeps an escaped '<' in the result.
std::string CXHtmlDraw::StripMarkup(const std::string& text) {
  std::string s = markEntities(text), out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '<') {
      size_t close = s.find('>', i);
      if (close == std::string::npos) break;
      i = close;
      continue;
    }
    out.push_back(s[i]);
  }
  return unmark(out);
}

// Works character by character on the input, so the '&' of an entity just written isn't escaped
// again: "a<b&c" becomes "a&lt;b&amp;c".
std::string CXHtmlDraw::EscapeText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out.push_back(c);
  }
  return out;
}

bool CXHtmlDrawLink::OpenLink(const std::string& target, void* item) {
  (void)item;
  // Quotes and blanks around the target are taken off first, as the scheme tests below look at its
  // very first characters. An empty target matches no scheme and is refused.
  std::string t = target;
  while (!t.empty() && (t.front() == '"' || t.front() == ' ')) t.erase(t.begin());
  while (!t.empty() && (t.back() == '"' || t.back() == ' ')) t.pop_back();
  // Program commands: the program registers none.
  if (startsNoCase(t, 0, "APP:")) return false;
  // Only web and mail addresses go to the opener; a file, a program or another scheme from a
  // document's markup is never started.
  if (!startsNoCase(t, 0, "http://") && !startsNoCase(t, 0, "https://") && !startsNoCase(t, 0, "mailto:")) return false;
  // A target with a line break in it is refused even when its scheme is allowed.
  if (t.find_first_of("\r\n") != std::string::npos) return false;
  // A starter set in launch takes the place of the desktop's opener. Results above 32 mean
  // started, as with ShellExecute, so both must keep to that convention.
  int (*start)(const std::string&) = launch ? launch : launchDesktopOpen;
  return start(t) > 32;
}
