// The engine's bridge to FreeType: each engine thread owns one FreeType library, made when its
// engine context is made and released with it. Versions before 2.8 are refused.
#pragma once

// Starts a FreeType library for the calling thread. Null with error 16 "Freetype library not
// 2.8 or greater" for an older library (or when none can be made).
void* ipFTInit(void);
// Releases a library made by ipFTInit; null does nothing.
void ipFTDone(void* library);
// The calling thread's library (null without an engine context or library).
void* ipGetFreeTypeLibrary(void);
// Whether the version is one the engine accepts (2.8 or later).
bool ipFTVersionAccepted(int major, int minor);
