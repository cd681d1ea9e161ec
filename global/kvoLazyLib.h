// Outside libraries loaded on first use. Most runs of the engine never encrypt, convert text
// encodings, read TIFF, JPX, PNG or JPEG images, draw glyphs, manage colour, compare
// documents, check spelling, clean pasted HTML or read JSON, yet linking libcrypto, ICU's common library, libtiff, Little CMS, OpenJPEG,
// MagickWand, FreeType (with the two Brotli libraries it needs), libpng and libjpeg made every
// process map and relocate them at start (MagickWand alone, with the two dozen libraries it
// pulls in, cost about 90 ms of CPU time per process; the others half of a small file's
// start-up faults and 3 MB of resident memory). Instead, each
// function of those libraries that the program calls is defined in kvoLazyLib.cpp as a small
// forwarder with the library's own declaration: its first call loads the library (dlopen by
// its versioned name, found at build time) and looks the function up; later calls go straight
// through. A library or function that cannot be loaded ends the process with a message on
// stderr, as the dynamic loader did at start-up before. A function not yet listed there fails
// at link time with an undefined reference: add one line for it.
#pragma once

// The address of symbol in the library soname, loading it when needed; never null (a failure
// ends the process with "Cannot load SYMBOL from SONAME: REASON").
void* kvoLazyLibSymbol(const char* soname, const char* symbol);
