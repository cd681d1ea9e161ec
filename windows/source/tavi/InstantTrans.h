// Instant translation of one page: the settings of the machine-translation client filled from
// the installation's settings (service address, trusted certificates, template) and the key
// the tracking service hands out, and the usage report sent after a translation. Addresses
// are machine settings ("MTServiceBase", "MTTrackingBase", "WebCAFile"): none is built in,
// only https addresses are contacted, and a missing one is named in the error with nothing
// sent. The key is never logged. User-interface thread only; no window is touched here.
#pragma once
#include <string>

#include "windows/source/tavi/UpdateCheck.h"

struct MTSettings;
class Plumex;

// The version facts the tracking requests carry (the application sets them at start-up).
void instantTransSetFacts(const UpdateFacts& facts);
// Fills the settings: tracking and service base addresses, trusted certificates, the key (the
// branding library's, else the tracking service's) and the template path. False with the
// thread's error set when a setting is missing or no key could be obtained.
bool instantTransPrepare(MTSettings* s, Plumex* plumex = nullptr);
// Asks the tracking service for a key ("KEY:USAGEID"). False with error 66 "Cannot start
// auto-translate\n..." on failure.
bool instantTransFetchKey(MTSettings* s);
// Tells the tracking service that a page was translated; the reply is ignored. The CWebAccess
// result (0 when there is no tracking address).
int instantTransReportUsage(MTSettings* s, const char* sourceLanguage, const char* targetLanguage);
// The query of the tracking requests: "?version=..&build=..&...&mac=..", values escaped.
void instantTransQuery(std::string* out);
