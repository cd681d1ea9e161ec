// String table: built-in texts, language files over them, bounded copies and engine error texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include "support/testsupport.h"
#include "global/kvoError.h"
#include "windows/source/utils/alertText.h"
#include "windows/source/utils/strTable.h"

TEST(StringTable, BuiltInEnglish) {
  strTableInit();
  EXPECT_EQ(getCorvanString(57345), "Ready");
  EXPECT_EQ(getCorvanString(115), "Cannot open PDF file:\n\"%s\"\n\n%s");
  bool found = true;
  EXPECT_EQ(getCorvanString(1), "");
  getCorvanString(1, &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(strFormat(getCorvanString(115), {"a.pdf", "bad"}), "Cannot open PDF file:\n\"a.pdf\"\n\nbad");
}

// Two texts under one number would leave one of them never shown (the table keeps one).
TEST(StringTable, EachNumberOnceInTheEnglishTable) {
  std::istringstream lines(tarvotest::readFile(tarvotest::resourcesDir() + "/lang/en.txt"));
  std::set<long> seen;
  std::vector<long> twice;
  for (std::string line; std::getline(lines, line);) {
    char* end = nullptr;
    long id = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str() || *end != '\t') continue;
    if (!seen.insert(id).second) twice.push_back(id);
  }
  EXPECT_GT(seen.size(), 500u);
  EXPECT_TRUE(twice.empty()) << "first number given twice: " << twice.front();
}

TEST(StringTable, LanguageFileReplacesEnglish) {
  tarvotest::TempDir home;
  std::filesystem::create_directories(home.file("lang"));
  tarvotest::writeFile(home.file("lang/xx.txt"), "# test language\n57345\tBereit\r\n2526\tSpeichern\\n...\nnot a line\n");
  const char* old = getenv("TARVO_HOME");
  std::string keep = old ? old : "";
  setenv("TARVO_HOME", home.path.c_str(), 1);
  strTableInit();
  EXPECT_EQ(strTableLoadLanguage("xx"), 0);
  EXPECT_EQ(getCorvanString(57345), "Bereit");
  EXPECT_EQ(getCorvanString(2526), "Speichern\n...");
  EXPECT_EQ(getCorvanString(2527), "Loading...");  // untranslated texts stay English
  EXPECT_EQ(strTableLoadLanguage("yy"), 5);
  EXPECT_EQ(strTableLoadLanguage("../xx"), 24);  // a code never names another file
  EXPECT_EQ(strTableLoadLanguage(""), 24);
  if (old) setenv("TARVO_HOME", keep.c_str(), 1);
  else unsetenv("TARVO_HOME");
  strTableInit();
}

TEST(StringTable, WideCopiesAreBoundedAndTerminated) {
  strTableInit();
  char16_t small[4];
  EXPECT_EQ(loadStringW(57345, small, 4), 3u);
  EXPECT_EQ(std::u16string(small), u"Rea");
  char16_t none[8] = {u'x'};
  EXPECT_EQ(loadStringW(1, none, 8), 0u);
  EXPECT_EQ(none[0], 0);
}

TEST(StringTable, EngineErrorTexts) {
  strTableInit();
  EXPECT_EQ(loadEngineErrorTextC(1), "Out of memory");  // string 2088
  EXPECT_FALSE(loadEngineErrorTextC(5).empty());        // the engine's own text
}

TEST(AlertText, LastErrorForms) {
  tarvotest::GlobalScope global;
  strTableInit();
  kvoClearError();
  // No last error: an empty line, a line of two quotes and an empty last line.
  EXPECT_EQ(alertMessageText("Failed", true), "Failed\n\n''\n");
  EXPECT_EQ(alertMessageText("Failed", false), "Failed");
  KVO_SET_ERROR(1, "while saving");
  EXPECT_EQ(alertWithCodeText("Failed", true), "Failed\nOut of memory, while saving");
  EXPECT_NE(alertMessageText("Failed", true).find("'\nwhile saving"), std::string::npos);
  EXPECT_NE(alertLastErrorText().find(":\nwhile saving"), std::string::npos);
  kvoClearError();
}

TEST(StringTable, NarrowCopiesAreBoundedTerminatedAndPerThread) {
  strTableInit();
  strTableParse("9001\tgrüße\n", strlen("9001\tgrüße\n"));
  char small[6];
  // "grü" is 4 bytes; the 'ß' (2 bytes) does not fit whole in the 5 left: cut before it.
  EXPECT_STREQ(loadStringUTF8(small, 9001, sizeof small), "grü");
  char exact[8];
  EXPECT_STREQ(loadStringUTF8(exact, 9001, sizeof exact), "grüße");
  // The function's own buffer belongs to the calling thread: another thread's call does not
  // overwrite a text this thread still holds.
  const char* mine = loadStringUTF8(nullptr, 57345);
  std::string other;
  std::thread([&] { other = loadStringUTF8(nullptr, 9001); }).join();
  EXPECT_STREQ(mine, "Ready");
  EXPECT_EQ(other, "grüße");
  // A text longer than the own buffer is cut, never run past it.
  std::string longText = "9002\t" + std::string(600, 'x') + "\n";
  strTableParse(longText.data(), longText.size());
  EXPECT_EQ(strlen(loadStringUTF8(nullptr, 9002)), 511u);
  strTableInit();
}

TEST(StringTable, NumberedTextsOfTheShell) {
  strTableInit();
  char16_t wide[128];
  EXPECT_EQ(std::u16string(loadEngineErrorTextW(wide, 4, 128)), u"Out of memory");  // text 2091
  EXPECT_EQ(getCorvanString(2091), "Out of memory");
  EXPECT_EQ(std::u16string(loadCopyProtectedText(wide, 16)), u"This document i");
  EXPECT_EQ(maxOutputMapIndex(), 37);
  EXPECT_EQ(defaultOutputMapIndex(), -1);
  char buffer[32];
  EXPECT_STREQ(getCorvanString(buffer, 2002 - 11, sizeof buffer), "Tarvo");
}
