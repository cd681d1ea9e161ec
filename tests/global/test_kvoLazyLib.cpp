#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <lcms2.h>
#include <openjpeg.h>
#include <openssl/evp.h>
#include <png.h>
#include <tiffio.h>
#include <unicode/uchar.h>

#include <cstdio>
// After cstdio: the JPEG header uses FILE without including it.
#include <jpeglib.h>
#include <string>

#include "global/kvoLazyLib.h"

#ifdef TARVO_ASAN_BUILD
#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#endif

namespace {

// The dynamic section's needed libraries of this test program.
std::string neededLibraries() {
  std::string out;
  FILE* p = popen("readelf -d /proc/self/exe 2>/dev/null", "r");
  if (!p) return out;
  char line[512];
  while (fgets(line, sizeof line, p))
    if (std::string(line).find("(NEEDED)") != std::string::npos) out += line;
  pclose(p);
  return out;
}

}  // namespace

// The libraries loaded on first use are not linked, so a process never maps them at start.
TEST(LazyLib, LibrariesAreNotLinked) {
  std::string needed = neededLibraries();
  ASSERT_NE(needed.find("libc.so"), std::string::npos) << "readelf gave: " << needed;
  for (const char* lib : {"libcrypto", "libicuuc", "libtiff", "liblcms2", "libopenjp2", "libfreetype", "libpng", "libjpeg"})
    EXPECT_EQ(needed.find(lib), std::string::npos) << lib << " is linked:\n" << needed;
}

// One call through the forwarders of each library reaches the real function.
TEST(LazyLib, ForwardersReachEachLibrary) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  ASSERT_EQ(EVP_Digest("abc", 3, md, &n, EVP_md5(), nullptr), 1);
  std::string hex;
  for (unsigned int i = 0; i < n; i++) {
    char b[3];
    snprintf(b, sizeof b, "%02x", md[i]);
    hex += b;
  }
  EXPECT_EQ(hex, "900150983cd24fb0d6963f7d28e17f72");

  EXPECT_EQ(u_toupper(0x3b1), 0x391);  // Greek alpha
  EXPECT_TRUE(u_isalpha(0x5d0));

  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  ASSERT_NE(srgb, nullptr);
  EXPECT_TRUE(cmsCloseProfile(srgb));

  EXPECT_EQ(std::string(opj_version()).substr(0, 2), "2.");

  TIFFErrorHandler old = TIFFSetWarningHandler(nullptr);
  EXPECT_EQ(TIFFSetWarningHandler(old), nullptr);

  FT_Library ft = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&ft), 0);
  FT_Int major = 0, minor = 0, patch = 0;
  FT_Library_Version(ft, &major, &minor, &patch);
  EXPECT_EQ(major, 2);
  EXPECT_EQ(FT_Done_FreeType(ft), 0);

  const png_byte signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_EQ(png_sig_cmp(signature, 0, 8), 0);
  EXPECT_NE(png_sig_cmp(signature + 1, 0, 7), 0);

  jpeg_error_mgr err{};
  EXPECT_EQ(jpeg_std_error(&err), &err);
  EXPECT_NE(err.error_exit, nullptr);  // the library's own handlers were filled in
}

TEST(LazyLibDeathTest, MissingLibraryEndsWithItsName) {
  EXPECT_DEATH(kvoLazyLibSymbol("libtarvo-missing.so.1", "nothing"), "Cannot load nothing from libtarvo-missing.so.1");
}

#ifdef TARVO_ASAN_BUILD
// The thread-local block of an opened library lands wherever the allocator puts it; at one
// position in a page the sanitizer runtime once mistook the allocator's chunk header for the
// block's extent and the leak check died scanning it, after every test of the process had
// passed. Each child process steps the allocator to another position until the block lands
// there, then runs the leak check.
TEST(LazyLib, LeakCheckSurvivesWhereverAThreadLocalBlockLands) {
  bool landed = false;
  for (int step = 0; step < 128 && !landed; step++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      static void* kept[1 << 14];
      for (void*& p : kept) {
        p = malloc(8);
        if ((reinterpret_cast<uintptr_t>(p) + 32 * step) % 4096 == 16) break;
      }
      void* lib = dlopen(TARVO_TLS_MODULE, RTLD_NOW | RTLD_LOCAL);
      auto address = lib ? reinterpret_cast<long* (*)()>(dlsym(lib, "tarvoTestThreadSlotAddress")) : nullptr;
      if (!address) _exit(2);
      const bool atPageStart = reinterpret_cast<uintptr_t>(address()) % 4096 == 16;
      __lsan_do_recoverable_leak_check();
      _exit(atPageStart ? 10 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "step " << step << ": the child ended by signal " << WTERMSIG(status);
    ASSERT_NE(WEXITSTATUS(status), 2) << "cannot open " << TARVO_TLS_MODULE;
    landed = WEXITSTATUS(status) == 10;
  }
  EXPECT_TRUE(landed) << "no step put the block 16 bytes into a page";
}
#endif
