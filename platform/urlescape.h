// Percent-encoding for URLs and form bodies: every byte but the unreserved characters
// (letters, digits, "-", ".", "_", "~") and the ones the caller keeps becomes "%XX".
#pragma once

#include <string>

std::string percentEncode(const std::string& text, const char* keep = "");
