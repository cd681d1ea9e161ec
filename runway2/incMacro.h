// The include macros of export templates: [INCLUDE path] inserts a file's text unchanged,
// [INCLUDE path true] does the same but inserts nothing when the file is missing or empty, and
// [INCLUDE path flag template] expands the template once per line of the file, with
// [INCLUDELINE], [INCLUDEFROM] and [INCLUDETO] standing for the line and its parts before and
// after the first colon. Outside a line-mode include those three write their own bracketed
// name back, so a template given as an argument survives the argument's expansion. The
// current line lives in the Runway (includeLine) only while one template expansion runs.
// Errors are recorded for the calling thread: 1 (the output buffer is too small, so the caller
// retries with a larger one), 4, 5, 7, 11.
#pragma once

struct Runway;

// Registers INCLUDE (arguments only), INCLUDELINE, INCLUDEFROM and INCLUDETO (no arguments)
// on the Runway's macro engine; their output is not mapped. A target that cannot be made is
// left out.
void includeMacrosRegister(Runway* runway);
