// Machine identity sources on Linux, standing in for the firmware's product UUID and the
// system's machine GUID: the system's machine-id file (32 hexadecimal digits), and a GUID kept
// in the user's data folder ($XDG_DATA_HOME/tarvo, default ~/.local/share/tarvo) in the file
// "MachineGuid", created once from the system's random source. Nothing here records errors:
// every failure is a plain "not available" result. Safe to call from any thread; the file
// that holds the GUID is written once, atomically, and never replaced.
#pragma once
#include <cstddef>
#include <cstdint>

// Reads a machine-id file: one line of exactly 32 hexadecimal digits. 0 and the 16 bytes, or
// -1 when the file is missing, unreadable or malformed.
int platformMachineIdRead(const char* path, uint8_t id[16]);
// The user's data folder, made (mode 0700) when missing. 0, or -1 when there is no home
// folder, the path does not fit or the folder cannot be made.
int platformUserDataDir(char* out, size_t size);
// The stored machine GUID text: its first line, at most size - 1 bytes. The length, or 0 when
// none is stored or it cannot be read.
int platformMachineGuidGet(char* out, size_t size);
// Stores text as the machine GUID unless one is stored already. 0 stored, 1 one was there
// already (the stored one stays), -1 failure.
int platformMachineGuidSet(const char* text);
// A new random GUID (version 4) from the system's random source. 0 or -1.
int platformMachineGuidNew(uint8_t guid[16]);
