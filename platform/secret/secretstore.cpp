// Passwords in the desktop's secret store (see secretstore.h).
#include "platform/secret/secretstore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

// A session bus to reach the store on: without one nothing is tried (no bus is started).
bool haveSessionBus() {
  // Being set is enough, even to an empty value; the address itself is not tried.
  if (getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  // A null runtime stops the test before a string is built from it. With /run/user/1000 the path
  // is /run/user/1000/bus, and it must be a socket.
  return runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

const SecretSchema* schema() {
  // The null name ends the attribute list. Look-ups match on the schema name too, so renaming it
  // would hide passwords already stored.
  static const SecretSchema s = {"org.tarvo.OnlineService",
                                 SECRET_SCHEMA_NONE,
                                 {{"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

}  // namespace

bool platformSecretStore(const std::string& server, const std::string& user, const std::string& password) {
  if (!haveSessionBus()) return false;
  GError* error = nullptr;
  // Attributes are name and value pairs closed by a null; a second store for the same pair
  // replaces the first.
  gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Tarvo online service password",
                                           password.c_str(), nullptr, &error, "server", server.c_str(), "user",
                                           user.c_str(), nullptr);
  if (error) g_error_free(error);
  return ok;
}

std::string platformSecretLookup(const std::string& server, const std::string& user) {
  if (!haveSessionBus()) return "";
  GError* error = nullptr;
  gchar* password =
      secret_password_lookup_sync(schema(), nullptr, &error, "server", server.c_str(), "user", user.c_str(), nullptr);
  if (error) g_error_free(error);
  // Copied before the library's buffer is freed. No match and an error both give null, hence "".
  std::string out = password ? password : "";
  if (password) secret_password_free(password);
  return out;
}

void platformSecretClear() {
  if (!haveSessionBus()) return;
  GError* error = nullptr;
  // No pairs precede the closing null, so the schema alone selects, whatever the server or user.
  secret_password_clear_sync(schema(), nullptr, &error, nullptr);
  if (error) g_error_free(error);
}
