// The desktop's secret store (the Secret Service over D-Bus, through libsecret) for the
// password of the online translation service: kept per server and user name, never in a
// settings file. Without a running store nothing is remembered. User-interface thread only.
#pragma once
#include <string>

// Stores the password for the server and user; true when the store took it.
bool platformSecretStore(const std::string& server, const std::string& user, const std::string& password);
// The stored password for the server and user, or "" when none is stored (or no store runs).
std::string platformSecretLookup(const std::string& server, const std::string& user);
// Removes every password stored for the service.
void platformSecretClear();
