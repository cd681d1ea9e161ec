// fuzz-lib: tarvo_runway2
// Fuzz entry for translation files and machine-translation replies. The first byte picks what
// the rest is: a translation file (XML, or plain text with its markers and font table, read
// through the installed plain-text template), a translation reply, a languages reply, or a
// markup-restoring pass (text, a NUL, tag lines). Readers must end with a tree or an error.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzzsupport.h"
#include "global/ezxml.h"
#include "global/kvoError.h"
#include "ipd/iptltransimport.h"
#include "ipd/iptltranslate.h"
#include "ipd/iptransmt.h"

#ifndef TARVO_TRANSLATE_TEMPLATES
#define TARVO_TRANSLATE_TEMPLATES "resources/translate"
#endif

namespace {

void readTranslationFile(const uint8_t* data, size_t size) {
  tarvofuzz::MemFile file("translation", data, size);
  if (!file.ok()) return;
  IPTranslate* t = ipTranslateBegin(nullptr, nullptr, TARVO_TRANSLATE_TEMPLATES "/transXML.cfg");
  if (!t) return;
  ipTranslateSetImportFile(t, file.path());
  ipTranslateSetTextTemplate(t, TARVO_TRANSLATE_TEMPLATES "/transText.cfg");
  char* text = nullptr;
  ezxml* root = ipTranslateLoadFile(t, &text);
  if (root) {
    // Every story's paragraphs, as the import walks them.
    for (ezxml* story = ezxml_child(root, "STORY"); story; story = story->next)
      for (ezxml* e = story->child; e; e = e->ordered) (void)ezxml_attr(e, "id");
    ezxml_free(root);
    free(text);
  } else if (text) {
    abort();  // no tree, yet text handed out
  }
  kvoClearError();
  ipTranslateEnd(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000 || !tarvofuzz::engineReady()) return 0;
  const uint8_t mode = data[0] % 4;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (mode) {
    case 0:
      readTranslationFile(data + 1, size - 1);
      break;
    case 1: {
      MTSettings s;
      ipMTSettingsInit(&s);
      char* out = nullptr;
      int rc = ipMTReadTranslateReply(rest.c_str(), &out, &s);
      if ((rc == 0) != (out != nullptr)) abort();
      if (strnlen(s.detectedLanguage, sizeof s.detectedLanguage) >= sizeof s.detectedLanguage) abort();
      free(out);
      break;
    }
    case 2: {
      int32_t count = -1;
      MTLanguage* list = ipMTReadLanguagesReply(rest.c_str(), &count);
      if ((list == nullptr) != (count == 0)) abort();
      for (int32_t i = 1; i < count; i++)
        if (strcmp(list[i - 1].name, list[i].name) > 0) abort();
      free(list);
      break;
    }
    default: {
      const char* text = rest.c_str();
      const char* tags = text + strlen(text);
      if (tags < rest.c_str() + rest.size()) tags++;
      free(mtRestoreMarkup(text, tags));
      char* body = ipMTMakeRequestBody(text);
      free(body);
      break;
    }
  }
  kvoClearError();
  return 0;
}
