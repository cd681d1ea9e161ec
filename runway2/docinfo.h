// Document info macros: [TITLE], [AUTHOR], [SUBJECT], [KEYWORDS], [CREATOR], [PRODUCER],
// [CREATED], [MODIFIED] from the Info dictionary of the current document.
#pragma once

struct Runway;

void docInfoRegister(Runway* runway);
