/*
 * Checks how a machine identifier is obtained: derived from a system id file when that holds 32
 * usable hexadecimal digits, otherwise taken from a GUID file in the user's data folder, which is
 * made when absent. Each test first builds a DataHome, so the stored GUID lives in a temporary
 * folder and no test sees another's. Tests that choose the id file pass its path through idFrom.
 * The tools python3 and systemd-id128 serve as independent references, and the comparison is
 * skipped where they are missing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "global/kvoMachineId.h"
#include "support/testsupport.h"

using tarvotest::readFile;
using tarvotest::runProgram;
using tarvotest::writeFile;

namespace {

// 8-4-4-4-12 upper-case hexadecimal digits of a version-4 GUID.
bool isGuid(const std::string& s) {
  // The length comes first because the last line indexes positions 14 and 19 directly.
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); i++) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    char c = s[i];
    // One comparison rejects both a missing dash at the four group ends and a stray dash
    // elsewhere.
    if (dash != (c == '-')) return false;
    if (!dash && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  // Position 14 is the version digit. Position 19 carries the variant, whose top two bits are 10,
  // which leaves 8, 9, A and B.
  return s[14] == '4' && (s[19] == '8' || s[19] == '9' || s[19] == 'A' || s[19] == 'B');
}

// Points the user's data folder at a fresh temporary folder for one test.
struct DataHome {
  // As a member it exists before the constructor body reads its path, and it is destroyed only
  // after the destructor body has unset the variable.
  tarvotest::TempDir dir;
  // The environment belongs to the whole process, so a DataHome has to be built before any thread
  // starts and before the first identifier is asked for.
  DataHome() { setenv("XDG_DATA_HOME", dir.path.c_str(), 1); }
  ~DataHome() { unsetenv("XDG_DATA_HOME"); }
  std::string guidFile() const { return dir.path + "/tarvo/MachineGuid"; }
};

// Also checks, at each call, that the returned length agrees with the terminated text in the
// buffer.
std::string idFrom(const std::string& path) {
  char buf[KVO_MACHINE_ID_SIZE];
  int n = kvoMachineIdFrom(buf, path.c_str());
  EXPECT_EQ(static_cast<size_t>(n), std::string(buf).size());
  return buf;
}

std::string upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

// The identifier derived from the system's machine id is the program's own (keyed hash made
// a version-4 GUID), never the machine id itself; checked against python3's HMAC.
TEST(MachineId, DerivedFromSystemId) {
  DataHome home;
  std::string raw = "3d1219c7c4c5404aaa1f6d2a48adfd00";
  std::string path = home.dir.file("machine-id");
  writeFile(path, raw + "\n");
  std::string id = idFrom(path);
  EXPECT_TRUE(isGuid(id)) << id;
  EXPECT_EQ(id, idFrom(path));
  // Both sides are put in upper case, since the raw id is lower case and a plain search would miss
  // a leaked "3D1219C7".
  EXPECT_EQ(upper(id).find(upper(raw.substr(0, 8))), std::string::npos);
  // A usable system id must not leave a stored GUID behind as a side effect.
  EXPECT_FALSE(std::filesystem::exists(home.guidFile()));

  // The skip stands after the checks that need no Python, so those still count without it.
  if (!tarvotest::haveProgram("python3")) GTEST_SKIP() << "python3 not installed";
  // The script uses the 16 machine id bytes as the HMAC key and the fixed bytes as the message,
  // then keeps the first 16 of the 32 digest bytes. Byte 6 gets 4 as its high digit (AB becomes
  // 4B) and byte 8 gets 10 as its top bits (EB becomes AB).
  auto r = runProgram({"python3", "-c",
                       "import hmac,hashlib,sys,uuid\n"
                       "m=bytes.fromhex(sys.argv[1]); a=bytes.fromhex('2daf8add39324b59bb9d5f3f7cabe906')\n"
                       "h=bytearray(hmac.new(m,a,hashlib.sha256).digest()[:16])\n"
                       "h[6]=(h[6]&15)|64; h[8]=(h[8]&63)|128\n"
                       "print(str(uuid.UUID(bytes=bytes(h))).upper())",
                       raw});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(id + "\n", r.out);
}

// On this computer: the same text as the system's own application-specific identifier.
TEST(MachineId, AgreesWithSystemTool) {
  DataHome home;
  char buf[KVO_MACHINE_ID_SIZE];
  int n = kvoMachineId(buf);
  EXPECT_EQ(n, 36);
  char again[KVO_MACHINE_ID_SIZE];
  EXPECT_EQ(kvoMachineId(again), n);
  EXPECT_STREQ(buf, again);
  char cut[KVO_MACHINE_ID_SIZE];
  // The Str variant cuts at a space, and a GUID has none, so both calls must give the same text.
  EXPECT_EQ(kvoMachineIdStr(cut), n);
  EXPECT_STREQ(cut, buf);
  if (!std::filesystem::exists("/etc/machine-id") || !tarvotest::haveProgram("systemd-id128"))
    GTEST_SKIP() << "no system machine id or systemd-id128";
  auto r = runProgram({"systemd-id128", "machine-id", "--app-specific=2daf8add39324b59bb9d5f3f7cabe906", "--uuid"});
  if (r.status != 0) GTEST_SKIP() << "systemd-id128 gives no machine id here";
  // The tool prints lower-case digits and a line end, hence the conversion and the added newline.
  EXPECT_EQ(std::string(buf) + "\n", upper(r.out));
}

// Placeholders and unusable system ids fall through to the stored machine GUID, made once.
TEST(MachineId, FallsBackToStoredGuid) {
  DataHome home;
  std::string dir = home.dir.path;
  // The first three have the right length but consist of 00 and FF bytes only; the next two have
  // 31 and 33 digits, one ends in letters that are not hexadecimal, and the last is empty.
  struct Case {
    const char* name;
    const char* content;
  } cases[] = {
      {"zeros", "00000000000000000000000000000000\n"},
      {"effs", "ffffffffffffffffffffffffffffffff"},
      {"mixed", "00FF00ff00FF00ff00FF00ff00FF00ff\n"},
      {"short", "3d1219c7c4c5404aaa1f6d2a48adfd0\n"},
      {"long", "3d1219c7c4c5404aaa1f6d2a48adfd001\n"},
      {"nonhex", "3d1219c7c4c5404aaa1f6d2a48adfdzz\n"},
      {"empty", ""},
  };
  std::string first;
  for (const auto& c : cases) {
    std::string path = dir + "/" + c.name;
    writeFile(path, c.content);
    std::string id = idFrom(path);
    EXPECT_TRUE(isGuid(id)) << c.name << ": " << id;
    // The first case creates the stored GUID; each later case must read that same one back instead
    // of making another.
    if (first.empty()) first = id;
    EXPECT_EQ(id, first) << c.name;
  }
  EXPECT_EQ(idFrom(dir + "/missing"), first);
  EXPECT_EQ(readFile(home.guidFile()), first + "\n");
}

TEST(MachineId, StoredTextIsUsedAsItStands) {
  DataHome home;
  std::filesystem::create_directories(home.dir.path + "/tarvo");
  writeFile(home.guidFile(), "ABC DEF\r\nsecond line");
  std::string missing = home.dir.file("missing");
  // The stored text need not be a GUID: the first line is returned without its carriage return, 7
  // characters here.
  EXPECT_EQ(idFrom(missing), "ABC DEF");
  char cut[KVO_MACHINE_ID_SIZE];
  EXPECT_EQ(kvoMachineIdStrFrom(cut, missing.c_str()), 3);
  EXPECT_STREQ(cut, "ABC");
}

// Both threads start with no stored GUID, so each may try to create one; they must still end with
// the same text. The results are read only after both joins.
TEST(MachineId, ThreadsAgreeOnOneNewGuid) {
  DataHome home;
  std::string missing = home.dir.file("missing");
  std::string a, b;
  std::thread t1([&] { a = idFrom(missing); });
  std::thread t2([&] { b = idFrom(missing); });
  t1.join();
  t2.join();
  EXPECT_TRUE(isGuid(a)) << a;
  EXPECT_EQ(a, b);
}
