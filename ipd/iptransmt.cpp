// Machine translation client: page export, batches, requests, replies, markup restoration,
// import; the service's languages and usage.
#include "ipd/iptransmt.h"

#include <cjson/cJSON.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "global/diag.h"
#include "global/file.h"
#include "global/http.h"
#include "global/icharconv.h"
#include "global/kvoBuffer.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "global/kvoProgress.h"
#include "ipd/ipd.h"
#include "ipd/ipdoc.h"
#include "ipd/ippage.h"
#include "ipd/ipsavesvc.h"
#include "ipd/ipsettings.h"
#include "ipd/iptlautofit.h"
#include "ipd/iptlgalley.h"
#include "ipd/iptltransimport.h"
#include "ipd/iptltranslate.h"

namespace {

void setErrorText(MTSettings* s, const char* text) {
  if (s) snprintf(s->errorText, sizeof s->errorText, "%s", text ? text : "");
}

std::string currentMessage() { return kvoErrorMessage() ? kvoErrorMessage() : ""; }

// Code points of UTF-8 text (a malformed byte stands for itself).
std::vector<uint32_t> codePoints(const char* text) {
  std::vector<uint32_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p) {
    uint32_t c = *p;
    // The lead byte tells how many bytes follow and its low bits start the value. For C3 A9 one
    // byte follows: 3 shifted left by six and joined with 0x29 gives 0xE9.
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && c < 0xC0) extra = 0;
    uint32_t v = extra == 3 ? c & 7 : extra == 2 ? c & 15 : extra == 1 ? c & 31 : c;
    int k = 1;
    for (; k <= extra && (p[k] & 0xC0) == 0x80; k++) v = (v << 6) | (p[k] & 0x3F);
    // A missing continuation byte makes the lead byte its own value and uses up just that byte, so
    // what follows is read afresh: C3 41 gives 0xC3 and then "A".
    if (k <= extra) v = c, k = 1;
    out.push_back(v);
    p += k;
  }
  return out;
}

void appendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// "\u" and four hexadecimal digits left in the text become that character; a "\u" without
// them is dropped with its four characters.
std::string decodeUnicodeEscapes(const char* text) {
  std::string out;
  for (const char* p = text; *p;) {
    if (p[0] == '\\' && p[1] == 'u') {
      bool hex = true;
      for (int i = 2; i < 6; i++) hex = hex && p[i] && isxdigit(static_cast<unsigned char>(p[i]));
      if (hex) appendUtf8(&out, static_cast<uint32_t>(strtoul(std::string(p + 2, 4).c_str(), nullptr, 16)));
      size_t skip = 0;
      while (skip < 6 && p[skip]) skip++;
      p += skip;
      continue;
    }
    out += *p++;
  }
  return out;
}

// A tag the service moved in front of a paragraph ("...'><p") is blanked out.
void tidyMovedTags(std::string* text) {
  for (const char* quote : {"'><p", "\"><p"}) {
    size_t from = 0;
    for (size_t at; (at = text->find(quote, from)) != std::string::npos; from = at + 1) {
      // The nearest "<" before the quote opens the moved tag. Spaces replace everything from it
      // through ">" and the text keeps its length, so positions stay valid and "<p" is untouched:
      // in "<g id='1'><p id='3'>" the first ten characters are blanked.
      size_t lt = text->rfind('<', at);
      if (lt == std::string::npos) continue;
      for (size_t i = lt; i < at + 2; i++) (*text)[i] = ' ';
    }
  }
}

// The id attribute of a paragraph line "<p id=..." (-1 when none).
long paraIdOf(const std::string& line) {
  // Takes the first "id=" in the text, with or without a quote before the digits: "<p id='12'>"
  // gives 12. A value that does not begin with a digit counts as no id.
  size_t at = line.find("id=");
  if (at == std::string::npos) return -1;
  at += 3;
  if (at < line.size() && (line[at] == '"' || line[at] == '\'')) at++;
  if (at >= line.size() || !isdigit(static_cast<unsigned char>(line[at]))) return -1;
  return strtol(line.c_str() + at, nullptr, 10);
}

// Only the paragraphs whose ids were sent are kept from a reply.
std::string keepSentParagraphs(const std::string& text, const std::set<long>& sent) {
  std::string out;
  size_t pos = 0;
  size_t first = text.find("<p ");
  if (first == std::string::npos) return text;
  out = text.substr(0, first);
  pos = first;
  while (pos < text.size()) {
    // The search starts behind the current tag, so a piece runs from one "<p " up to the next and
    // takes along the text that trails its paragraph; dropping a piece drops that text too.
    size_t next = text.find("<p ", pos + 3);
    std::string piece = text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    if (sent.count(paraIdOf(piece))) out += piece;
    if (next == std::string::npos) break;
    pos = next;
  }
  return out;
}

// One call of the service: the key in its header (never logged), JSON in and out, the reply
// body in *reply. 0 or the transfer's error (errorText says why).
int serviceCall(MTSettings* s, const char* method, const char* url, const char* body, std::string* reply,
                char* errorText, size_t errorSize) {
  // The header array holds a pointer into this string, so it has to live until the request has
  // returned.
  std::string keyHeader = std::string("Ocp-Apim-Subscription-Key: ") + s->key;
  const char* headers[] = {keyHeader.c_str(), "Content-type: application/json"};
  KVOHttpRequest h{};
  h.method = method;
  h.url = url;
  h.headers = headers;
  h.headerCount = 2;
  h.body = body;
  h.bodyLength = body ? strlen(body) : 0;
  h.caFile = s->caFile;
  h.followRedirects = 1;
  KVOBuffer* buffer = kvoBufferCreateX();
  if (!buffer) return KVO_ERR_MEMORY;
  long status = 0;
  int rc = kvoHttpRequest(&h, buffer, &status, errorText, errorSize);
  // The caller's string is written on success alone. The HTTP status decides nothing here: an
  // error the service describes in JSON is recognised when the reply is read.
  if (rc == 0) reply->assign(reinterpret_cast<const char*>(kvoBufferGetData(buffer)), kvoBufferGetLength(buffer));
  kvoBufferFree(buffer);
  return rc;
}

int get(MTRequest* rq, const char* what, std::string* reply) {
  MTSettings* s = rq->settings;
  ipMTSetQuerySeparator(s);
  char url[1200];
  snprintf(url, sizeof url, "https://%s%s%capi-version=3.0", s->serviceBase, what, s->querySeparator);
  return serviceCall(s, "GET", url, nullptr, reply, rq->errorText, sizeof rq->errorText);
}

// State carried from line to line while a file is translated: the joined paragraphs, the tag lines
// that restore their markup and the ids they were sent with. All three belong to one batch and are
// emptied by translateBatch; the settings and the output file are borrowed.
struct FileTranslation {
  MTSettings* s;
  FILE* out;
  std::string batch;
  std::string tags;
  std::set<long> sent;
};

int translateBatch(FileTranslation& f) {
  ProgBar* progress = ipGetProgress();
  kvoProgressMessage(progress, 0, "Translating in cloud... %d%%", static_cast<int>(f.s->progress));
  char* translated = nullptr;
  int rc = bingV3TranslateStr(f.batch.c_str(), &translated, f.s);
  // Emptied before the result is tested, while the tags and ids stay because the reply still has
  // to be restored and filtered with them.
  f.batch.clear();
  if (rc) return rc;
  f.s->requestCount++;
  kvoProgressMessage(progress, 0, "%hs", f.s->detectedLanguage);
  // The markup is restored over the whole reply before paragraphs are filtered out, and the tags
  // are dropped afterwards so that they cannot touch the next batch.
  char* restored = mtRestoreMarkup(translated, f.tags.c_str());
  free(translated);
  f.tags.clear();
  if (!restored) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  std::string kept = keepSentParagraphs(restored, f.sent);
  free(restored);
  f.sent.clear();
  kept += "\n\n";
  if (fwrite(kept.data(), 1, kept.size(), f.out) != kept.size()) {
    KVO_SET_ERROR(KVO_ERR_WRITE, "Cannot write the translated file");
    return KVO_ERR_WRITE;
  }
  return 0;
}

}  // namespace

void ipMTSettingsInit(MTSettings* s) {
  if (!s) return;
  memset(s, 0, sizeof *s);
  snprintf(s->defaultFont, sizeof s->defaultFont, "%s", "Noto Sans Regular");
  s->connection = 1;
  s->querySeparator = '?';
}

void ipMTSetQuerySeparator(MTSettings* s) {
  if (s) s->querySeparator = strchr(s->serviceBase, '?') ? '&' : '?';
}

bool ipMTIsCJKV(const MTLanguage* language) {
  if (!language) return false;
  // Goes by the English name, ignoring case, as in "Chinese (Simplified)"; the code plays no part,
  // so a target with just its code filled in gives false.
  for (const char* word : {"chinese", "cantonese", "japanese"})
    if (strcasestr(language->name, word)) return true;
  return false;
}

char* ipMTMakeRequestBody(const char* batch) {
  std::string text;
  for (uint32_t c : codePoints(batch)) {
    // ASCII goes through as it is, which keeps the batch's tags intact, and other characters
    // become references: U+00E9 turns into "&#x00e9;" and U+1F600 into "&#x1f600;", since four
    // digits are a minimum.
    if (c < 128) {
      text += static_cast<char>(c);
    } else {
      char ref[16];
      snprintf(ref, sizeof ref, "&#x%04x;", c);
      text += ref;
    }
  }
  cJSON* array = cJSON_CreateArray();
  cJSON* item = cJSON_CreateObject();
  if (!array || !item) {
    cJSON_Delete(array);
    cJSON_Delete(item);
    KVO_SET_ERROR(KVO_ERR_MEMORY, "cJSON");
    return nullptr;
  }
  // The array owns the item from here on, so deleting the array frees both.
  cJSON_AddItemToArray(array, item);
  cJSON_AddStringToObject(item, "Text", text.c_str());
  char* printed = cJSON_PrintUnformatted(array);
  cJSON_Delete(array);
  char* copy = printed ? strdup(printed) : nullptr;
  cJSON_free(printed);
  return copy;
}

int ipMTReadTranslateReply(const char* reply, char** out, MTSettings* s) {
  *out = nullptr;
  cJSON* root = cJSON_Parse(reply ? reply : "");
  int rc = 0;
  // A successful reply is an array, and one text is sent per request, so the first element holds
  // the result; an error arrives as an object.
  cJSON* first = cJSON_IsArray(root) ? cJSON_GetArrayItem(root, 0) : nullptr;
  cJSON* error = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, "error") : nullptr;
  cJSON* message = error ? cJSON_GetObjectItemCaseSensitive(error, "message") : nullptr;
  if (first) {
    cJSON* detected = cJSON_GetObjectItemCaseSensitive(first, "detectedLanguage");
    cJSON* language = detected ? cJSON_GetObjectItemCaseSensitive(detected, "language") : nullptr;
    if (cJSON_IsString(language) && s) snprintf(s->detectedLanguage, sizeof s->detectedLanguage, "%.10s", language->valuestring);
    cJSON* translations = cJSON_GetObjectItemCaseSensitive(first, "translations");
    cJSON* t0 = cJSON_IsArray(translations) ? cJSON_GetArrayItem(translations, 0) : nullptr;
    cJSON* text = t0 ? cJSON_GetObjectItemCaseSensitive(t0, "text") : nullptr;
    if (cJSON_IsString(text)) {
      // Escapes are decoded first because they can spell out the very quotes and brackets that
      // tidyMovedTags searches for. An empty translation still counts as a result.
      std::string decoded = decodeUnicodeEscapes(text->valuestring);
      tidyMovedTags(&decoded);
      *out = strdup(decoded.c_str());
      if (!*out) rc = KVO_ERR_MEMORY;
    }
  }
  // Reached with no text and no memory failure: a message from the service gives error 11,
  // anything else, such as text that is not JSON, gives 14 with the reply quoted. The tree is
  // deleted last because the message points into it.
  if (!*out && !rc) {
    if (cJSON_IsString(message)) {
      KVO_SET_ERROR(11, "%s", message->valuestring);
      setErrorText(s, message->valuestring);
      rc = 11;
    } else {
      KVO_SET_ERROR(14, "JSON: %s\n", reply ? reply : "");
      setErrorText(s, currentMessage().c_str());
      rc = 14;
    }
  }
  cJSON_Delete(root);
  return rc;
}

int bingV3TranslateStr(const char* batch, char** out, MTSettings* s) {
  *out = nullptr;
  ipMTSetQuerySeparator(s);
  char url[1200];
  snprintf(url, sizeof url, "https://%stranslate%capi-version=3.0&to=%s&textType=html", s->serviceBase,
           s->querySeparator, s->target.code);
  char* body = ipMTMakeRequestBody(batch);
  if (!body) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_MEMORY;
  std::string reply;
  int rc = serviceCall(s, "POST", url, body, &reply, s->errorText, sizeof s->errorText);
  free(body);
  if (rc) return rc;
  KVO_DIAG("JSON: %s", reply.c_str());
  return ipMTReadTranslateReply(reply.c_str(), out, s);
}

MTLanguage* ipMTReadLanguagesReply(const char* reply, int32_t* count) {
  *count = 0;
  cJSON* root = cJSON_Parse(reply ? reply : "");
  cJSON* table = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, "translation") : nullptr;
  std::vector<MTLanguage> list;
  // The table maps language codes to objects, so the code is the member's own key and the names
  // are read from inside it; members that are not objects are passed over.
  for (cJSON* m = cJSON_IsObject(table) ? table->child : nullptr; m; m = m->next) {
    if (!m->string || !cJSON_IsObject(m)) continue;
    MTLanguage l{};
    auto copy = [&](char* out, size_t size, const char* key) {
      cJSON* v = cJSON_GetObjectItemCaseSensitive(m, key);
      snprintf(out, size, "%s", cJSON_IsString(v) ? v->valuestring : "");
    };
    snprintf(l.code, sizeof l.code, "%s", m->string);
    copy(l.name, sizeof l.name, "name");
    copy(l.nativeName, sizeof l.nativeName, "nativeName");
    copy(l.dir, sizeof l.dir, "dir");
    if (strcasestr(m->string, "klingon") || strcasestr(l.name, "klingon")) continue;
    list.push_back(l);
  }
  cJSON_Delete(root);
  if (list.empty()) return nullptr;
  // Byte order of the names, so capitals come before small letters; languages with equal names
  // keep the order of the reply.
  std::stable_sort(list.begin(), list.end(),
                   [](const MTLanguage& a, const MTLanguage& b) { return strcmp(a.name, b.name) < 0; });
  auto* out = static_cast<MTLanguage*>(kvoMalloc(sizeof(MTLanguage) * list.size(), "ipMTGetLanguages"));
  if (!out) return nullptr;
  memcpy(out, list.data(), sizeof(MTLanguage) * list.size());
  *count = static_cast<int32_t>(list.size());
  return out;
}

MTLanguage* ipMTGetLanguages(MTRequest* rq, int32_t* count) {
  *count = 0;
  if (!rq || !rq->settings) return nullptr;
  std::string reply;
  if (get(rq, "languages", &reply) != 0) return nullptr;
  return ipMTReadLanguagesReply(reply.c_str(), count);
}

char* ipMTGetUsage(MTRequest* rq) {
  if (!rq || !rq->settings) return nullptr;
  std::string reply;
  if (get(rq, "usage", &reply) != 0) return nullptr;
  cJSON* root = cJSON_Parse(reply.c_str());
  cJSON* usage = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, "usage") : nullptr;
  cJSON* message = usage ? cJSON_GetObjectItemCaseSensitive(usage, "message") : nullptr;
  char* out = cJSON_IsString(message) ? strdup(message->valuestring) : nullptr;
  cJSON_Delete(root);
  return out;
}

ichar* istrReplaceAll(const ichar* text, const ichar* source, const ichar* target) {
  if (!text || !source || !*source) return nullptr;
  size_t n = 0, s = 0, t = 0;
  while (text[n]) n++;
  while (source[s]) s++;
  while (target && target[t]) t++;
  size_t room = std::max(n + 1, n * t / s + 10);
  std::u16string out;
  out.reserve(room);
  size_t matched = 0;
  // Characters are copied in their original case, and when the last one completes a match the
  // copied source is cut off again and the target put in its place. "aXYb" with source "xy" and
  // target "1" grows to "aXY", falls back to "a" and ends as "a1b". The inserted target is not
  // searched again; a null target deletes the source.
  for (size_t i = 0; i < n; i++) {
    out += text[i];
    if (itolower(text[i]) == itolower(source[matched])) {
      if (++matched == s) {
        out.resize(out.size() - s);
        if (target) out.append(target, t);
        matched = 0;
      }
    } else {
      matched = 0;
    }
  }
  auto* result = static_cast<ichar*>(kvoMalloc((out.size() + 1) * sizeof(ichar), "Text Search and Replace buffer"));
  if (!result) return nullptr;
  memcpy(result, out.data(), out.size() * sizeof(ichar));
  result[out.size()] = 0;
  return result;
}

char* mtRestoreMarkup(const char* text, const char* tags) {
  // The added line turns what is left of "</g>" into "</span>", and it comes last so that the
  // export's own rules see the text first. The line break in front ends a last tag line that lacks
  // one.
  std::string list = std::string(tags ? tags : "") + "\n</g>@</span>\n";
  ichar* current = utf8toistrAlloc(text ? text : "");
  if (!current) return nullptr;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t end = list.find('\n', pos);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(pos, end - pos);
    pos = end + 1;
    while (!line.empty() && static_cast<unsigned char>(line.back()) < 32) line.pop_back();
    size_t lead = 0;
    while (lead < line.size() && static_cast<unsigned char>(line[lead]) < 32) lead++;
    line.erase(0, lead);
    // Splits at the first "@": the source cannot contain one, the target can. A line with nothing
    // before the sign is skipped, and one with nothing after it removes the source.
    size_t at = line.find('@');
    if (line.empty() || at == std::string::npos || at == 0) continue;
    ichar* source = utf8toistrAlloc(line.substr(0, at).c_str());
    ichar* target = utf8toistrAlloc(line.substr(at + 1).c_str());
    // A rule works on the text the rules before it produced, so their order matters. A null result
    // leaves that text as it stands and the loop goes on.
    ichar* replaced = source && target ? istrReplaceAll(current, source, target) : nullptr;
    free(source);
    free(target);
    if (replaced) {
      free(current);
      current = replaced;
    }
  }
  char* out = istrtoUTF8Alloc(current);
  free(current);
  return out;
}

int ipMTTranslateFile(MTSettings* s, const char* exported, const char* output) {
  FILE* in = kvoFOpen(exported, "rb");
  if (!in) return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_OPEN;
  FILE* out = kvoFOpen(output, "wb");
  if (!out) {
    kvoFClose(in);
    return kvoErrorCode() ? kvoErrorCode() : KVO_ERR_WRITE;
  }
  fseek(in, 0, SEEK_END);
  long size = ftell(in);
  fseek(in, 0, SEEK_SET);
  static const char kHead[] = "<?xml version='1.0' encoding='UTF-8'?><DOC><STORY galley_ids='1' pagenum='1'>\n";
  fwrite(kHead, 1, sizeof kHead - 1, out);
  s->batchCount = 0;
  FileTranslation f{s, out, {}, {}, {}};
  int rc = 0;
  for (;;) {
    size_t length = 0;
    char* line = kvoReadLine(in, &length);
    if (!line) {
      rc = kvoErrorCode() ? kvoErrorCode() : KVO_ERR_READ;
      break;
    }
    if (length == 0) {
      free(line);
      break;
    }
    s->progress = size > 0 ? static_cast<float>(ftell(in)) * 100.0f / static_cast<float>(size) : 100.0f;
    // The exported file begins with a byte-order mark.
    const char* text = line;
    if (strncmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3;
    // Tag lines have to come before the paragraphs they belong to: a batch can be sent as soon as
    // a paragraph is added, and a tag line read after that is applied to the next batch.
    if (strncmp(text, ":GD:", 4) == 0) {
      f.tags += text + 4;
    } else if (strncmp(text, "<p ", 3) == 0) {
      std::string p = text;
      while (!p.empty() && static_cast<unsigned char>(p.back()) < 32) p.pop_back();
      // A paragraph without an id enters as -1, which lets paragraphs without an id in the reply
      // through.
      f.sent.insert(paraIdOf(p));
      f.batch += p;
      s->batchCount++;
      // Paragraphs are not split. With 1500 bytes waiting, one of 500 makes 2000 and waits, one of
      // 700 makes 2200 and sends all of it.
      if (f.batch.size() > 2047) rc = translateBatch(f);
    }
    free(line);
    if (rc) break;
  }
  if (!rc) {
    s->progress = 100;
    if (!f.batch.empty()) rc = translateBatch(f);
  }
  static const char kTail[] = "</STORY></DOC>";
  fwrite(kTail, 1, sizeof kTail - 1, out);
  kvoFClose(in);
  // Buffered data may reach the disk only on closing, so a failing close counts as a write error
  // unless an earlier error is already being returned.
  if (kvoFClose(out) != 0 && !rc) rc = KVO_ERR_WRITE;
  return rc;
}

int ipMTTranslatePage(MTSettings* s, IPPage* page) {
  if (!s || !page || !ipTLPageGetGalleys(page)) return 0;
  IPDoc* doc = page->doc;
  char exported[1024] = "", translated[1024] = "";
  if (kvoTmpNameExt(exported, sizeof exported, ".xml") != 0) {
    setErrorText(s, currentMessage().c_str());
    return kvoErrorCode();
  }
  IPTranslate* t = ipTranslateBegin(doc, exported, s->templatePath);
  if (!t) {
    int rc = kvoErrorCode();
    setErrorText(s, currentMessage().c_str());
    remove(exported);
    return rc ? rc : KVO_ERR_MEMORY;
  }
  ipTranslateSetPageRange(t, page->index, page->index);
  int rc = ipTranslateExport(t, false, true);
  ipTranslateEnd(t);
  if (!rc) rc = kvoTmpNameExt(translated, sizeof translated, ".xml");
  if (!rc) rc = ipMTTranslateFile(s, exported, translated);
  if (!rc) {
    TransImportRequest rq{};
    rq.doc = doc;
    rq.firstPage = rq.lastPage = page->index;
    snprintf(rq.defaultFont, sizeof rq.defaultFont, "%s", s->defaultFont);
    snprintf(rq.targetLang, sizeof rq.targetLang, "%s", s->target.code);
    snprintf(rq.templatePath, sizeof rq.templatePath, "%s", s->templatePath);
    // The request points at this local and at the empty hooks below, so the import has to run
    // inside this block.
    IPAutoFit fit;
    ipTLAutoFitInit(&fit);
    fit.doShrink = fit.shrinkFonts = fit.shrinkLeading = 1;
    fit.minFontSize = 0.1f;
    if (ipMTIsCJKV(&s->target)) fit.doStretch = fit.stretchFonts = fit.stretchLeading = 1;
    rq.autoFit = &fit;
    rq.resetScale = 1;
    rq.replaceMissingFonts = 1;
    rq.detectTables = rq.runaround = 1;
    rq.bidi = static_cast<uint8_t>(ipGetBidi());
    rq.paraTotal = s->batchCount;
    KVOEditHooks none{};
    rq.hooks = &none;
    rq.fontCallback = [](IPFontAudit*, const char*, const char*, const uint16_t*, void*) {};
    rc = ipTranslateImportChecked(&rq, translated);
    s->importedCount = rq.importedCount;
  }
  if (rc) setErrorText(s, currentMessage().c_str());
  remove(exported);
  // The name is empty when the steps before it failed, and then there is no file to remove.
  if (translated[0]) remove(translated);
  return rc;
}
