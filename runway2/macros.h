// The macro modules of the Runway engine and their registration. runwayRegisterMacros makes
// the instance's macro engine and registers every module in the engine's fixed order; a
// target that cannot be made or added is skipped and registration goes on. The scope checks
// are shared by every Runway macro: a macro that needs a document (or a document and a page)
// checks first and fails with code 25.
#pragma once
#include <cstdint>

#include "global/ichar.h"

struct Runway;

// Makes the engine (runway->srep) and registers the macro modules in order. 0, or the
// engine's code when it cannot be made.
int runwayRegisterMacros(Runway* runway);

// 0 when a document is current; otherwise error 25 "%s macro out of scope, no active
// document" with the name, and 25.
int macroCheckDocument(const Runway* runway, const char* name);
// As macroCheckDocument, then 25 "%s macro out of scope, no active page" when the
// document's current page is -1.
int macroCheckPage(const Runway* runway, const char* name);

// Writes a conditional macro's argument: the first when the condition holds ("*" writes
// nothing), else the second when given; unescape drops each backslash and keeps the unit after
// it. 7 with the name for three or more arguments, 1 when the text does not fit.
int macroConditional(ichar** cursor, ichar* end, int count, ichar** args, bool holds, const char* name,
                     bool unescape);

// Registration of one macro module on the instance's engine; targets that cannot be made or
// added are skipped.
typedef void (*RunwayMacroModule)(Runway* runway);

// Modules built here (each in the source file of its name).
void macrosRegisterHeadTail(Runway* runway);
void macrosRegisterRepeat(Runway* runway);
void macrosRegisterFtrunc(Runway* runway);
void macrosRegisterMarkup(Runway* runway);
void macrosRegisterSection(Runway* runway);
void macrosRegisterPathname(Runway* runway);
void macrosRegisterCleanFilename(Runway* runway);
void macrosRegisterFilename(Runway* runway);
void macrosRegisterMaths(Runway* runway);
void macrosRegisterHighlight(Runway* runway);
void macrosRegisterColour(Runway* runway);
void macrosRegisterColourIndex(Runway* runway);
void macrosRegisterFontName(Runway* runway);
void macrosRegisterFontFamily(Runway* runway);
void macrosRegisterFontSize(Runway* runway);
void macrosRegisterChars(Runway* runway);
void pageMacrosRegister(Runway* runway);
void posMacrosRegister(Runway* runway);
void mediaMacrosRegister(Runway* runway);
void rtfMacrosRegister(Runway* runway);
void chcaseRegister(Runway* runway);
void htmlMacrosRegister(Runway* runway);
void valueMacroRegister(Runway* runway);
void widgetMacrosRegister(Runway* runway);
void bylineMacroRegister(Runway* runway);
void tableMacrosRegister(Runway* runway);
void paraMacrosRegister(Runway* runway);
void infoTableMacrosRegister(Runway* runway);
void styleMacrosRegister(Runway* runway);
void macrosRegisterSingleLinePara(Runway* runway);
void macrosRegisterLabel(Runway* runway);

// Adds a target over the Runway itself (no output mapping, data not owned). 0 or the code.
struct SrepTarget;
int macroAddRunwayTarget(Runway* runway, int (*match)(const ichar*, void*),
                         int (*expand)(ichar**, ichar*, void*),
                         int (*expandArgs)(ichar**, ichar*, int, ichar**, void*));
// Adds a made target to the instance's engine, freeing it when it cannot be added.
int macroAddTarget(Runway* runway, SrepTarget* target);
