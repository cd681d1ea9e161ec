// The libcurl write callback that collects a transfer's body in a KVOBuffer. Shared by the
// HTTP module and the web-service clients; no state of its own.
#pragma once
#include <cstddef>

// Appends size x count bytes of data to the KVOBuffer given as userData and returns
// size x count, or 0 when the buffer cannot grow (which makes libcurl end the transfer with a
// write error; error 4 is recorded).
size_t kvoCurlWriteToBuffer(char* data, size_t size, size_t count, void* userData);
