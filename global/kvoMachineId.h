// Machine identifier: a stable text naming the computer the program runs on, normally a GUID
// of 8-4-4-4-12 upper-case hexadecimal digits. It is derived from the system's machine
// identifier when that is a real one, else it is the machine GUID kept for the user, made on
// the first call. The same text is returned on every run on the same computer. Nothing is
// recorded as an error: an empty result (length 0) means no source answered. Calls are
// serialised by a process-wide mutex.
#pragma once
#include <cstddef>

// Size of the buffers the identifier is written into.
constexpr size_t KVO_MACHINE_ID_SIZE = 256;

// Fills buffer (KVO_MACHINE_ID_SIZE bytes) with the identifier; returns its length (0 when
// none could be had, the buffer then holds an empty text).
int kvoMachineId(char* buffer);
// The identifier cut at its first space, into dest (KVO_MACHINE_ID_SIZE bytes); its length.
int kvoMachineIdStr(char* dest);
// As kvoMachineId and kvoMachineIdStr with the system's machine identifier read from
// systemIdPath (kvoMachineId reads "/etc/machine-id").
int kvoMachineIdFrom(char* buffer, const char* systemIdPath);
int kvoMachineIdStrFrom(char* dest, const char* systemIdPath);
