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
