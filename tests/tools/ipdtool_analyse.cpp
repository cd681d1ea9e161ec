// ipdtool analyse: the page analysis of a document's pages.
//   ipdtool analyse [--password PW] [--flags HEX[:HEX]] [--option N] [--limits SETTINGS]
//                   [--format words|lines|blocks|json] IN [PAGES]
// --flags sets the two analysis-flag words (default 740401:7), --option the option byte
// (default 1), --limits reads the LIMITS section of a settings file. Formats (boxes in points,
// "L B R T"; indices 0-based, -1 for none):
//   words  (default) PAGE  L B R T  SIZE  FONT  MARK  TEXT       per word after analysis
//   lines            PAGE  BLOCK  FLAGS  L B R T  TEXT           per line of every text block
//   blocks           PAGE  GALLEY  NEXT  ENTITY  L B R T  TEXT   per paragraph in reading order
//   json             one object {"pages":[...]} with per page its zones, galleys, tables,
//                    pictures, stories and confidence
// Exit 0; 3 when a page failed or was cut short, the other pages done ("page N: error CODE:
// MESSAGE" on stderr); 2 with one line when the file, the options or PAGES are not usable.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "global/kvoProgress.h"
#include "global/prefs.h"
#include "global/prefsWrite.h"
#include "global/prefsRead.h"
#include "ipd/ipdoc.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/storyBits.h"
#include "runway2/tabanalyse.h"
#include "runway2/zone.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_runway.h"

namespace {

const char kUsage[] =
    "ipdtool analyse [--password PW] [--flags HEX[:HEX]] [--option N] [--limits SETTINGS] "
    "[--format words|lines|blocks|json] IN [PAGES]";

// ---- text and numbers

// A line or word text for output: word separators dropped, inserted spaces as spaces, tabs
// and line ends as spaces (the formats are one record a line).
std::string plainText(const ichar* text) {
  std::u16string units;
  for (const ichar* c = text; c && *c; c++) {
    if (*c == WORD_SEPARATOR) continue;
    if (*c == WORD_INSERTED_SPACE || *c == u'\t' || *c == u'\n' || *c == u'\r') {
      units += u' ';
    } else {
      units += *c;
    }
  }
  return ipdtool::utf8Of(reinterpret_cast<const ichar*>(units.c_str()));
}

// A float as "%.2f" writes it, at p; returns the end. Written for every number of every word:
// printf's exact decimal expansion cost more than the analysis. The value times 100 is exact in
// a double (24 + 5 significant bits), so its nearest whole number (ties to even, as printf
// rounds in the default rounding mode) gives printf's digits.
char* fixed2(char* p, float v) {
  if (!(std::fabs(v) < 1e9f)) return p + snprintf(p, 64, "%.2f", static_cast<double>(v));
  uint64_t units = static_cast<uint64_t>(std::nearbyint(std::fabs(static_cast<double>(v)) * 100.0));
  if (std::signbit(v)) *p++ = '-';
  char digits[24];
  int n = 0;
  uint64_t whole = units / 100;
  do {
    digits[n++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole);
  while (n) *p++ = digits[--n];
  *p++ = '.';
  *p++ = static_cast<char>('0' + units % 100 / 10);
  *p++ = static_cast<char>('0' + units % 10);
  *p = 0;
  return p;
}

// The four edges with a separator between them, at p (room for 4 x 64 + 4); returns the end.
char* boxNumbers(char* p, const KVORect& r, char separator) {
  p = fixed2(p, r.left);
  *p++ = separator;
  p = fixed2(p, r.bottom);
  *p++ = separator;
  p = fixed2(p, r.right);
  *p++ = separator;
  return fixed2(p, r.top);
}

// Box texts are cut at 95 characters and a word's head at 127, as they were when printed into
// buffers of those sizes (only numbers of 1e9 and more reach that length).
constexpr size_t BOX_TEXT_MAX = 95;
constexpr size_t WORD_HEAD_MAX = 127;

std::string boxText(const KVORect& r) {
  char buf[272];
  const char* end = boxNumbers(buf, r, ' ');
  return std::string(buf, std::min<size_t>(static_cast<size_t>(end - buf), BOX_TEXT_MAX));
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof(buf), "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string jsonBox(const KVORect& r) {
  char buf[276];
  buf[0] = '[';
  char* end = boxNumbers(buf + 1, r, ',');
  *end++ = ']';
  return std::string(buf, std::min<size_t>(static_cast<size_t>(end - buf), BOX_TEXT_MAX));
}

// "0x%x" of the value.
std::string hex(uint32_t v) {
  char buf[16];
  char* p = buf + sizeof(buf);
  do {
    *--p = "0123456789abcdef"[v & 0xF];
    v >>= 4;
  } while (v);
  *--p = 'x';
  *--p = '0';
  return std::string(p, buf + sizeof(buf));
}

// ---- page records in output order

std::vector<DItemBlock*> blocksOldestFirst(const KVOPage* page) {
  std::vector<DItemBlock*> out;
  for (DItemBlock* b = page->blocks; b; b = b->nextBlock) out.insert(out.begin(), b);
  return out;
}

std::vector<DItemGalley*> galleysOf(const KVOPage* page) {
  std::vector<DItemGalley*> out;
  const GalleyInfo* info = page->galleyInfo;
  for (int32_t i = 0; info && i < info->galleyCount; i++) out.push_back(info->galleys[i]);
  return out;
}

int32_t galleyIndex(const KVOPage* page, const DItemGalley* g) {
  const GalleyInfo* info = page->galleyInfo;
  for (int32_t i = 0; g && info && i < info->galleyCount; i++)
    if (info->galleys[i] == g) return i;
  return -1;
}

// Galleys in reading order: each chain from its first galley (the chain list when the page
// has one), then the galleys no chain reached, in galley order.
std::vector<DItemGalley*> readingOrder(const KVOPage* page) {
  std::vector<DItemGalley*> all = galleysOf(page), out;
  std::vector<bool> seen(all.size(), false);
  auto take = [&](DItemGalley* g) {
    for (int guard = 0; g && guard < static_cast<int>(all.size()); guard++, g = g->nextInChain) {
      int32_t i = galleyIndex(page, g);
      if (i < 0 || seen[static_cast<size_t>(i)]) return;
      seen[static_cast<size_t>(i)] = true;
      out.push_back(g);
    }
  };
  const GalleyInfo* info = page->galleyInfo;
  for (int32_t c = 0; info && info->chains && c < info->chainCount; c++) take(info->chains[c]);
  for (size_t i = 0; i < all.size(); i++)
    if (!seen[i]) take(all[i]);
  return out;
}

// The lines of paragraph p of a galley: from its first line up to the next paragraph's.
std::vector<PageLine*> paragraphLines(const DItemGalley* g, int32_t p) {
  std::vector<PageLine*> out;
  const PageLine* stop = p + 1 < g->paraCount ? g->paras[p + 1] : nullptr;
  for (PageLine* l = g->paras[p]; l && l != stop && out.size() < 100000; l = l->next) out.push_back(l);
  return out;
}

KVORect lineBox(const PageLine* l) {
  KVORect r;
  kvoQuadBBox(&r, &l->quad);
  return r;
}

std::string entityName(const KVOPage* page, int32_t id) {
  const Runway* runway = page->doc ? page->doc->runway : nullptr;
  if (runway)
    for (int32_t i = 0; i < runway->entityCount; i++)
      if (runway->entities[i] && runway->entities[i]->id == id) return runway->entities[i]->name;
  return id == ENTITY_NONE ? "-" : std::to_string(id);
}

// ---- formats

void printWords(const KVOPage* page, std::string* out) {
  char number[24];
  const int numberLength = snprintf(number, sizeof(number), "%d\t", page->index + 1);
  for (int32_t i = 0; i < page->wordCount; i++) {
    const PageWord* w = &page->words[i];
    char head[256];
    memcpy(head, number, static_cast<size_t>(numberLength));
    char* p = head + numberLength;
    char* box = p;
    p = boxNumbers(p, w->box, ' ');
    if (static_cast<size_t>(p - box) > BOX_TEXT_MAX) p = box + BOX_TEXT_MAX;
    *p++ = '\t';
    p = fixed2(p, w->fontSize);
    *p++ = '\t';
    out->append(head, std::min<size_t>(static_cast<size_t>(p - head), WORD_HEAD_MAX));
    *out += w->fontName ? w->fontName : "-";
    *out += "\t" + hex(w->script) + "\t" + plainText(w->chars) + "\n";
  }
}

void printLines(const KVOPage* page, std::string* out) {
  std::vector<DItemBlock*> blocks = blocksOldestFirst(page);
  for (size_t b = 0; b < blocks.size(); b++) {
    for (const PageLine* l = blocks[b]->firstLine; l; l = l->next) {
      char head[160];
      snprintf(head, sizeof(head), "%d\t%zu\t%s\t%s\t", page->index + 1, b, hex(l->flags).c_str(), boxText(lineBox(l)).c_str());
      *out += head + plainText(l->text) + "\n";
    }
  }
}

std::string paragraphText(const std::vector<PageLine*>& lines) {
  std::string text;
  for (const PageLine* l : lines) {
    if (l->flags & LINE_MERGED) continue;
    std::string t = plainText(l->text);
    if (!text.empty() && !t.empty() && text.back() != ' ') text += ' ';
    text += t;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void printBlocks(const KVOPage* page, std::string* out) {
  for (DItemGalley* g : readingOrder(page)) {
    int32_t index = galleyIndex(page, g);
    int32_t next = galleyIndex(page, g->nextInChain);
    for (int32_t p = 0; p < g->paraCount; p++) {
      std::vector<PageLine*> lines = paragraphLines(g, p);
      if (lines.empty()) continue;
      KVORect box = lineBox(lines[0]);
      for (const PageLine* l : lines) {
        KVORect r = lineBox(l);
        kvoRectUnionRaw(&box, &box, &r);
      }
      char head[160];
      snprintf(head, sizeof(head), "%d\t%d\t%d\t", page->index + 1, index, next);
      *out += head + entityName(page, g->head.entity) + "\t" + boxText(box) + "\t" + paragraphText(lines) + "\n";
    }
  }
}

// JSON sections: each writes `"key":value` for one page.

// Zones of the page, oldest first (the page zone first), and its dead zones:
// {"id":N,"flags":"0xF","box":[L,B,R,T]} and {"dead":N,"box":[...]}.
std::string jsonZones(const KVOPage* page) {
  std::vector<const PageZone*> zones;
  for (const PageZone* z = static_cast<const PageZone*>(page->zones); z; z = z->next) zones.insert(zones.begin(), z);
  std::string s = "\"zones\":[";
  bool first = true;
  for (const PageZone* z : zones) {
    if (!first) s += ",";
    first = false;
    s += "{\"id\":" + std::to_string(z->id) + ",\"flags\":" + jsonString(hex(z->flags)) + ",\"box\":" + jsonBox(z->rect) + "}";
  }
  for (const PageZone* d = static_cast<const PageZone*>(page->deadZones); d; d = d->next) {
    if (!first) s += ",";
    first = false;
    s += "{\"dead\":" + std::to_string(d->id) + ",\"box\":" + jsonBox(d->rect) + "}";
  }
  return s + "]";
}

std::string jsonGalleys(const KVOPage* page) {
  std::string s = "\"galleys\":[";
  std::vector<DItemGalley*> all = galleysOf(page);
  for (size_t i = 0; i < all.size(); i++) {
    const DItemGalley* g = all[i];
    if (i) s += ",";
    s += "{\"index\":" + std::to_string(i) + ",\"entity\":" + jsonString(entityName(page, g->head.entity)) +
         ",\"column\":" + std::to_string(g->columnNumber) + ",\"zone\":" + std::to_string(g->head.zoneId) +
         ",\"box\":" + jsonBox(g->head.rect) + ",\"prev\":" + std::to_string(galleyIndex(page, g->prevInChain)) +
         ",\"next\":" + std::to_string(galleyIndex(page, g->nextInChain)) + ",\"paragraphs\":[";
    for (int32_t p = 0; p < g->paraCount; p++) {
      if (p) s += ",";
      s += "{\"lines\":[";
      std::vector<PageLine*> lines = paragraphLines(g, p);
      for (size_t k = 0; k < lines.size(); k++) {
        if (k) s += ",";
        s += "{\"flags\":" + jsonString(hex(lines[k]->flags)) + ",\"box\":" + jsonBox(lineBox(lines[k])) +
             ",\"text\":" + jsonString(plainText(lines[k]->text)) + "}";
      }
      s += "]}";
    }
    s += "]}";
  }
  return s + "]";
}

// The text of a cell's content items (galleys' paragraphs, one space between).
std::string cellText(const TableCell* c) {
  std::string text;
  for (const DItem* item = c->content; item; item = item->nextInCell) {
    if (item->kind != DITEM_GALLEY) continue;
    const DItemGalley* g = reinterpret_cast<const DItemGalley*>(item);
    for (int32_t p = 0; p < g->paraCount; p++) {
      std::string t = paragraphText(paragraphLines(g, p));
      if (!text.empty() && !t.empty()) text += ' ';
      text += t;
    }
  }
  return text;
}

std::string jsonTables(const KVOPage* page) {
  std::string s = "\"tables\":[";
  bool firstTable = true;
  for (const DItemTable* t = page->tables; t; t = t->nextTable) {
    if (!firstTable) s += ",";
    firstTable = false;
    s += "{\"box\":" + jsonBox(t->head.rect) + ",\"rows\":[";
    bool firstRow = true;
    for (const TableRow* r = t->firstRow; r; r = r->next) {
      if (!firstRow) s += ",";
      firstRow = false;
      s += "{\"box\":" + jsonBox(r->rect) + ",\"cells\":[";
      bool firstCell = true;
      for (const TableCell* c = r->firstCell; c; c = c->next) {
        if (!firstCell) s += ",";
        firstCell = false;
        s += "{\"rowSpan\":" + std::to_string(c->rowSpan) + ",\"colSpan\":" + std::to_string(c->colSpan) +
             ",\"spanned\":" + (c->spanned ? "true" : "false") + ",\"filler\":" + (c->filler ? "true" : "false") +
             ",\"box\":" + jsonBox(c->rect) + ",\"text\":" + jsonString(cellText(c)) + "}";
      }
      s += "]}";
    }
    s += "]}";
  }
  return s + "]";
}

std::string jsonPictures(const KVOPage* page) {
  std::string s = "\"pictures\":[";
  int32_t i = 0;
  for (const DItemPicture* p = page->pictures; p; p = p->nextPicture, i++) {
    if (i) s += ",";
    s += "{\"index\":" + std::to_string(i) + ",\"box\":" + jsonBox(p->head.rect) + ",\"captions\":[";
    bool first = true;
    for (const CaptionLink* c = p->captions; c; c = c->next) {
      if (!first) s += ",";
      first = false;
      int32_t galley = c->galley ? galleyIndex(page, c->galley) : -1;
      char score[32];
      snprintf(score, sizeof(score), "%.3f", c->score);
      s += "{\"galley\":" + std::to_string(galley) + ",\"kind\":" + std::to_string(c->kind) + ",\"score\":" + score +
           ",\"entity\":" + jsonString(c->galley ? entityName(page, c->galley->head.entity) : "-") + "}";
    }
    s += "]}";
  }
  return s + "]";
}

// Stories of the page and the analysis confidence: per story its box and the indexes of its
// headlines, byline (-1 none), break-outs, galleys, pictures and pro-forma items; the
// confidence (a percentage) when story analysis ran, else null.
std::string jsonStories(const KVOPage* page) {
  auto pictureIndex = [&](const DItemPicture* pic) {
    int32_t i = 0;
    for (const DItemPicture* p = page->pictures; p; p = p->nextPicture, i++)
      if (p == pic) return i;
    return -1;
  };
  auto galleyList = [&](DItemGalley* const* list, int32_t n) {
    std::string t = "[";
    for (int32_t i = 0; i < n; i++) t += (i ? "," : "") + std::to_string(galleyIndex(page, list[i]));
    return t + "]";
  };
  std::string s = "\"stories\":[";
  bool first = true;
  for (int32_t i = 0; i < page->storyCount; i++) {
    const Story& st = page->stories[i];
    if (st.galleyCount == 0 && st.headlineCount == 0) continue;  // emptied
    if (!first) s += ",";
    first = false;
    s += "{\"box\":" + jsonBox(st.box) + ",\"headlines\":" + galleyList(st.headlines, st.headlineCount) +
         ",\"byline\":" + std::to_string(st.byline ? galleyIndex(page, st.byline) : -1) +
         ",\"breakOuts\":" + galleyList(st.breakOuts, st.breakOutCount) +
         ",\"galleys\":" + galleyList(st.galleys, st.galleyCount) + ",\"pictures\":[";
    for (int32_t k = 0; k < st.pictureCount; k++) s += (k ? "," : "") + std::to_string(pictureIndex(st.pictures[k]));
    s += "],\"proForma\":" + galleyList(st.proForma, st.proFormaCount) + "}";
  }
  s += "],\"confidence\":";
  if (page->doc && (page->doc->flags1 & ANALYSE_STORIES)) {
    char value[32];
    snprintf(value, sizeof(value), "%.2f", static_cast<double>(analysisConfidenceValue(const_cast<KVOPage*>(page))));
    s += value;
  } else {
    s += "null";
  }
  return s;
}

void printJson(const KVOPage* page, bool first, std::string* out) {
  if (!first) *out += ",";
  *out += "{\"page\":" + std::to_string(page->index + 1) + ",\"box\":" + jsonBox(page->pageBox) +
          ",\"textArea\":" + jsonBox(page->textArea) + "," + jsonZones(page) + "," + jsonGalleys(page) + "," +
          jsonTables(page) + "," + jsonPictures(page) + "," + jsonStories(page) + "}\n";
}

// ---- progress: level-0 messages (a stage cut short) are kept for the page's report

struct Messages {
  std::string cutShort;
};

void onMessage(void* user, int kind, const char* text) {
  Messages* m = static_cast<Messages*>(user);
  if (kind == 0 && text && m->cutShort.empty()) m->cutShort = text;
}

bool parseFlags(const char* text, uint32_t* f1, uint32_t* f2) {
  char* end = nullptr;
  unsigned long a = strtoul(text, &end, 16);
  if (end == text || (*end && *end != ':')) return false;
  *f1 = static_cast<uint32_t>(a);
  if (*end == ':') {
    const char* second = end + 1;
    unsigned long b = strtoul(second, &end, 16);
    if (end == second || *end) return false;
    *f2 = static_cast<uint32_t>(b);
  }
  return true;
}

int analyse(const ipdtool::CommandLine& line) {
  const char* format = line.value("format", "words");
  enum { WORDS, LINES, BLOCKS, JSON } kind;
  if (!strcmp(format, "words")) kind = WORDS;
  else if (!strcmp(format, "lines")) kind = LINES;
  else if (!strcmp(format, "blocks")) kind = BLOCKS;
  else if (!strcmp(format, "json")) kind = JSON;
  else {
    fprintf(stderr, "ipdtool: analyse: unknown format %s (words, lines, blocks or json)\n", format);
    return 2;
  }
  uint32_t flags1 = 0x740401, flags2 = 7;
  if (line.has("flags") && !parseFlags(line.value("flags"), &flags1, &flags2)) {
    fprintf(stderr, "ipdtool: analyse: --flags wants HEX or HEX:HEX, not %s\n", line.value("flags"));
    return 2;
  }
  int option = 1;
  if (line.has("option")) {
    char* end = nullptr;
    long v = strtol(line.value("option"), &end, 0);
    if (end == line.value("option") || *end || v < 0 || v > 255) {
      fprintf(stderr, "ipdtool: analyse: --option wants a number from 0 to 255\n");
      return 2;
    }
    option = static_cast<int>(v);
  }
  ipdtool::RunwayDoc rd;
  rd.runway = runwayCreate(nullptr);
  if (!rd.runway) {
    ipdtool::printError("analyse");
    return 2;
  }
  if (line.has("limits")) {
    prefs* settings = nullptr;
    char owner[256] = "";
    int version = 0;
    if (prefsReadFile(&settings, line.value("limits"), owner, &version) || !settings) {
      fprintf(stderr, "ipdtool: analyse: cannot read settings %s\n", line.value("limits"));
      return 2;
    }
    runwayReadLimits(rd.runway, settings);
    prefsFree(settings);
  }
  Messages messages;
  ProgBar* progress = kvoProgressCreate(100);
  if (!progress) {
    ipdtool::printError("analyse");
    return 2;
  }
  kvoProgressSetCallbacks(progress, onMessage, nullptr, nullptr, nullptr, &messages);
  runwaySetProgress(rd.runway, progress);
  IPDoc* ip = ipdtool::openDocument(line.operands[0], line.value("password"));
  int status = 0;
  if (!ip) {
    status = 2;
  } else {
    rd.doc = kvoDocCreateFromIPDoc(rd.runway, ip, 0);
    if (!rd.doc) {
      ipdtool::printError("analyse");
      status = 2;
    }
  }
  std::vector<int32_t> wanted;
  if (!status) {
    kvoDocSetOwnsIPDoc(rd.doc, 1);
    kvoDocSetFlags(rd.doc, flags1, flags2);
    rd.doc->optionByte = static_cast<uint8_t>(option);
    int32_t pages = kvoDocGetNumPages(rd.doc);
    if (!ipdtool::pageRangeIndexes("analyse", line.operands.size() == 2 ? line.operands[1] : "1-#", pages, &wanted))
      status = 2;
  }
  if (!status) {
    std::string out;
    if (kind == JSON) out = "{\"pages\":[\n";
    bool first = true;
    for (int32_t index : wanted) {
      kvoClearError();
      messages.cutShort.clear();
      KVOPage* page = kvoDocGetPage(rd.doc, index);
      int rc = page ? kvoPageAnalyse(page) : (kvoErrorCode() ? kvoErrorCode() : KVO_ERR_INTERNAL);
      if (rc) {
        // A stage cut short says why; otherwise the recorded message or the code's text.
        const char* why = !messages.cutShort.empty() ? messages.cutShort.c_str()
                          : kvoErrorMessage()[0]    ? kvoErrorMessage()
                                                    : kvoErrorText(rc);
        fprintf(stderr, "page %d: error %d: %s\n", index + 1, rc, why);
        status = 3;
      } else {
        if (!messages.cutShort.empty()) {
          fprintf(stderr, "page %d: error %d: %s\n", index + 1, KVO_ERR_RANGE, messages.cutShort.c_str());
          status = 3;
        }
        switch (kind) {
          case WORDS: printWords(page, &out); break;
          case LINES: printLines(page, &out); break;
          case BLOCKS: printBlocks(page, &out); break;
          case JSON:
            // The grids of the page's table boxes become tables, as the exporters make them.
            if (int built = tablesFromRecorded(page)) {
              fprintf(stderr, "page %d: error %d: %s\n", index + 1, built, kvoErrorText(built));
              status = 3;
            }
            printJson(page, first, &out);
            break;
        }
        first = false;
      }
      kvoPageFree(page);
      fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
    if (kind == JSON) fputs("]}\n", stdout);
  }
  // the document goes before the progress record it reports to
  kvoDocFree(rd.doc);
  rd.doc = nullptr;
  runwaySetProgress(rd.runway, nullptr);
  kvoProgressFree(progress);
  return status;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1}, {"flags", 1}, {"option", 1}, {"limits", 1}, {"format", 1}}, &line))
    return 2;
  if (line.operands.empty() || line.operands.size() > 2) {
    fprintf(stderr, "ipdtool: analyse: usage: %s\n", kUsage);
    return 2;
  }
  if (ipdtool::engineStart()) return 2;
  int status = analyse(line);
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("analyse", run, "ipdtool analyse [--password PW] [--flags HEX[:HEX]] [--option N] [--limits SETTINGS] [--format words|lines|blocks|json] IN [PAGES]   page analysis");
