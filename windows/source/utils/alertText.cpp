// Alert texts (see alertText.h).
#include "windows/source/utils/alertText.h"

#include "global/kvoError.h"
#include "windows/source/utils/strTable.h"

namespace {
// A null text becomes an empty string, since constructing std::string from a null pointer is
// undefined.
std::string engineCodeText(int code) {
  const char* t = kvoErrorText(code);
  return t ? t : "";
}
std::string lastMessage() {
  const char* m = kvoErrorMessage();
  return m ? m : "";
}
}  // namespace

std::string alertMessageText(const std::string& text, bool withError) {
  if (!withError) return text;
  return text + "\n\n'" + engineCodeText(kvoErrorCode()) + "'\n" + lastMessage();
}

// Code 24, for example, looks up string 2111; without the error, neither the code nor the table is
// read.
std::string alertWithCodeText(const std::string& text, bool withError) {
  if (!withError) return text;
  return text + "\n" + getCorvanString(kvoErrorCode() + 2087) + ", " + lastMessage();
}

// Has no switch: with both texts empty the result is still ":\n".
std::string alertLastErrorText(void) { return engineCodeText(kvoErrorCode()) + ":\n" + lastMessage(); }
