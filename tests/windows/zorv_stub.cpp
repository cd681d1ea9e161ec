// A partner library for the branding library's tests: three items (an account page, a
// separator, an update that asks for a restart), a picture for the first from the file that
// ZORV_STUB_IMAGE names, and each call it gets written to the file ZORV_STUB_LOG.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void note(const char* what, int value) {
  const char* path = getenv("ZORV_STUB_LOG");
  FILE* f = path ? fopen(path, "a") : nullptr;
  if (!f) return;
  fprintf(f, "%s %d\n", what, value);
  fclose(f);
}

const int kIds[] = {1, 0, 3};

}  // namespace

#define STUB extern "C" __attribute__((visibility("default")))

STUB int zinet_GetMenuItemsCount(int menu) { return menu == 1 ? 3 : 0; }

STUB int zinet_GetMenuItemsID(int menu, int index) { return menu == 1 && index >= 0 && index < 3 ? kIds[index] : 0; }

STUB const char16_t* zinet_GetMenuItemsTextByMenuID(int id) {
  if (id == 1) return u"My account";
  if (id == 3) return u"Update and restart";
  return nullptr;
}

STUB char16_t* zinet_GetMenuItemsImagePNGByID(int id) {
  const char* path = getenv("ZORV_STUB_IMAGE");
  if (id != 1 || !path) return nullptr;
  size_t n = strlen(path);
  auto* text = static_cast<char16_t*>(calloc(n + 1, sizeof(char16_t)));
  for (size_t i = 0; text && i < n; i++) text[i] = static_cast<unsigned char>(path[i]);
  note("image", id);
  return text;
}

STUB void zinet_FreeWideString(char16_t* text) {
  note("free", text ? 1 : 0);
  free(text);
}

STUB int zinet_ProcessMenuItem(void* /*window*/, int id) {
  note("process", id);
  return id == 3 ? 7 : 0;
}

STUB void zinet_Shutdown(int value) { note("shutdown", value); }
