/*
 * Checks how the ipdtool command-line parser splits words into options and operands. The parse
 * helper builds an argv, runs the parser from index 2 and flattens the result into one string, so
 * that a table row can state the whole outcome. A second test reads a parsed line through its
 * lookup methods instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/ipdtool.h"

namespace {

// Parses the words after "ipdtool CMD" with the rewrite command's options; "" when parsing
// fails, else options as "name=v1,v2;" followed by "| operand operand".
std::string parse(std::vector<std::string> words) {
  std::vector<char*> argv;
  std::string tool = "ipdtool", cmd = "cmd";
  argv.push_back(tool.data());
  argv.push_back(cmd.data());
  // The parser gets pointers into words, which is this function's own copy, so they stay valid
  // until line has been read out below.
  for (auto& w : words) argv.push_back(w.data());
  ipdtool::CommandLine line;
  testing::internal::CaptureStderr();
  bool ok = ipdtool::parseCommandLine(static_cast<int>(argv.size()), argv.data(), 2,
                                      {{"password", 1}, {"classic", 0}, {"encrypt", 3}}, &line);
  std::string err = testing::internal::GetCapturedStderr();
  if (!ok) {
    EXPECT_FALSE(err.empty());
    return "";
  }
  std::string out;
  for (const auto& o : line.options) {
    out += o.name;
    out += "=";
    for (size_t i = 0; i < o.values.size(); i++) out += std::string(i ? "," : "") + o.values[i];
    out += ";";
  }
  out += "|";
  for (const char* a : line.operands) out += std::string(" ") + a;
  return out;
}

// The encrypt option takes three values, and one joined by '=' counts as the first: "--encrypt=u o
// rc4-40 x" leaves x as the operand, while "--encrypt=u o" is one short and refused.
TEST(IpdtoolOptions, BothFormsAndErrors) {
  struct Case {
    std::vector<std::string> words;
    std::string want;
  } cases[] = {
      {{"--password", "pw", "a.pdf"}, "password=pw;| a.pdf"},
      {{"a.pdf", "--password=pw"}, "password=pw;| a.pdf"},
      {{"--password=", "a.pdf"}, "password=;| a.pdf"},           // an empty password
      {{"--password=a=b", "a.pdf"}, "password=a=b;| a.pdf"},     // only the first '=' splits
      {{"--password", "--classic", "a.pdf"}, "password=--classic;| a.pdf"},  // a value may look like an option
      {{"--encrypt", "u", "o", "aes-256", "x", "y"}, "encrypt=u,o,aes-256;| x y"},
      {{"--encrypt=u", "o", "rc4-40", "x"}, "encrypt=u,o,rc4-40;| x"},
      {{"--classic", "-", "--", "--password", "b"}, "classic=;| - --password b"},
      {{"--nope", "a.pdf"}, ""},
      {{"--classic=1", "a.pdf"}, ""},
      {{"a.pdf", "--password"}, ""},
      {{"--encrypt=u", "o"}, ""},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& w : c.words) joined += w + " ";
    EXPECT_EQ(parse(c.words), c.want) << joined;
  }
}

TEST(IpdtoolOptions, LastOccurrenceWins) {
  std::vector<std::string> words = {"--password", "one", "f", "--password=two"};
  std::vector<char*> argv = {const_cast<char*>("ipdtool"), const_cast<char*>("check")};
  for (auto& w : words) argv.push_back(w.data());
  ipdtool::CommandLine line;
  ASSERT_TRUE(ipdtool::parseCommandLine(static_cast<int>(argv.size()), argv.data(), 2, {{"password", 1}}, &line));
  EXPECT_STREQ(line.value("password"), "two");
  // Wrapping the fallback in std::string makes this compare the text and not two pointers.
  EXPECT_EQ(line.value("missing", "fallback"), std::string("fallback"));
  EXPECT_FALSE(line.has("missing"));
}

}  // namespace
