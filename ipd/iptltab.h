// Tab stops of paragraph styles: each stop is a dictionary of the "Tabs" array of a paragraph
// style with its type ("Type": Left, Right, Center, Decimal, Special), position ("Pos") and
// leader glyph ("TabLeader"). Types are passed as letters 'L', 'R', 'C', 'D', 'S'. A null stop
// gives the neutral answer ('L', 0) and takes no value.
#pragma once
#include <cstdint>

struct IPDict;

int ipTLTabGetType(const IPDict* stop);
// Other letters write "Left". 0 or the error.
int ipTLTabSetType(IPDict* stop, int letter);
float ipTLTabGetPos(const IPDict* stop);
int ipTLTabSetPos(IPDict* stop, float pos);
uint16_t ipTLTabGetLeader(const IPDict* stop);
int ipTLTabSetLeader(IPDict* stop, uint16_t leader);
// Moves the tab stops of the line's paragraph (all but the bullet's) by delta. Paragraph tab
// stops are not laid out yet: nothing to move, 0.
struct tline;
int ipTLParaShiftTabs(tline* line, float delta);
