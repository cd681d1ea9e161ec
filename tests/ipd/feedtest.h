// Helpers for the feed tests: string feeds over test data, reading a chain to its end, freeing
// chains at scope end, and running python3 or qpdf for reference data.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ipd/ipfilefeed.h"
#include "ipd/ipstring.h"
#include "support/testsupport.h"

namespace feedtest {

// A string feed over a copy of data; frees its chain (head and everything below) at the end.
struct Source {
  std::string data;
  IPSTRING string{};
  IPFeed* feed = nullptr;
  explicit Source(std::string bytes) : data(std::move(bytes)) {
    string.length = static_cast<uint32_t>(data.size());
    string.bytes = reinterpret_cast<uint8_t*>(data.data());
    feed = ipStringFeedCreate(&string, nullptr);
  }
  Source(const Source&) = delete;
};

// Frees a chain at scope end.
struct Chain {
  IPFeed* head;
  explicit Chain(IPFeed* f) : head(f) {}
  ~Chain() { ipFeedFreeChain(head); }
  Chain(const Chain&) = delete;
  IPFeed* operator->() const { return head; }
  operator IPFeed*() const { return head; }
};

// Everything a feed delivers from where it stands, read in pieces of chunk bytes.
inline std::string drain(IPFeed* feed, int chunk = 4096) {
  std::string out;
  std::vector<char> buf(static_cast<size_t>(chunk));
  for (;;) {
    int got = ipFeedRead(feed, buf.data(), chunk);
    if (got <= 0) break;
    out.append(buf.data(), static_cast<size_t>(got));
  }
  return out;
}

// The same through getc.
inline std::string drainGetc(IPFeed* feed) {
  std::string out;
  for (int c; (c = ipFeedGetc(feed)) >= 0;) out += static_cast<char>(c);
  return out;
}

// Runs a python3 program with input on its standard input; its standard output.
inline std::string python(const std::string& program, const std::string& input = "") {
  auto r = tarvotest::runProgram({"python3", "-c", program}, input);
  EXPECT_EQ(r.status, 0) << program;
  return r.out;
}

inline std::string randomBytes(size_t n, unsigned seed, int range = 256) {
  std::string s(n, 0);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x % static_cast<uint32_t>(range));
  }
  return s;
}

}  // namespace feedtest

namespace feedtest {

// Python helpers for bilevel images: bitmap(W, H, seed) gives rows of 0 (white) and 1
// (black); pbm(rows, W) packs them 1 = black; ccitt(rows, W, opts) compresses them with
// libtiff's tiffcp ("g4", "g3:1d", "g3:1d:fill") and returns the strip; jbig2(rows, W)
// wraps G4 data in an embedded JBIG2 page stream (page information, an MMR generic region,
// end of page).
inline const char* kBilevelPython = R"(
import sys, struct, subprocess, tempfile, os, random
def bitmap(W, H, seed):
    r = random.Random(seed); rows = []
    for y in range(H):
        row = []; colour = 0
        while len(row) < W:
            run = r.choice([1, 2, 3, 5, 8, 13, 40, 64, 100, 700, 1800, 2600])
            row += [colour] * run; colour ^= 1
        rows.append(row[:W])
    return rows
def pbm(rows, W):
    out = bytearray()
    for row in rows:
        b = bytearray((W + 7) // 8)
        for x, v in enumerate(row):
            if v: b[x // 8] |= 0x80 >> (x % 8)
        out += b
    return bytes(out)
def tiff(data, W, H):
    entries = [(256, 4, W), (257, 4, H), (258, 3, 1), (259, 3, 1), (262, 3, 0),
               (273, 4, 0), (277, 3, 1), (278, 4, H), (279, 4, len(data))]
    data_off = 8 + 2 + len(entries) * 12 + 4
    out = b'II*\x00' + struct.pack('<IH', 8, len(entries))
    for tag, typ, val in entries:
        if tag == 273: val = data_off
        out += struct.pack('<HHIHH', tag, typ, 1, val, 0) if typ == 3 else struct.pack('<HHII', tag, typ, 1, val)
    return out + struct.pack('<I', 0) + data
def ccitt(rows, W, opts):
    d = tempfile.mkdtemp()
    a, b = os.path.join(d, 'a.tif'), os.path.join(d, 'b.tif')
    open(a, 'wb').write(tiff(pbm(rows, W), W, len(rows)))
    subprocess.run(['tiffcp', '-r', str(len(rows)), '-c', opts, a, b], check=True)
    t = open(b, 'rb').read()
    ifd = struct.unpack('<I', t[4:8])[0]
    tags = {}
    for i in range(struct.unpack('<H', t[ifd:ifd + 2])[0]):
        tag, typ, cnt, val = struct.unpack('<HHII', t[ifd + 2 + i * 12: ifd + 14 + i * 12])
        tags[tag] = val & 0xFFFF if typ == 3 else val
    return t[tags[273]: tags[273] + tags[279]]
def jbig2(rows, W):
    def seg(num, typ, page, payload):
        return struct.pack('>IBBBI', num, typ, 0, page, len(payload)) + payload
    H = len(rows)
    page = struct.pack('>IIIIBH', W, H, 0, 0, 0, 0)
    region = struct.pack('>IIIIB', W, H, 0, 0, 0) + bytes([1]) + ccitt(rows, W, 'g4')
    return seg(0, 48, 1, page) + seg(1, 38, 1, region) + seg(2, 49, 1, b'')
def out(*parts):
    for p in parts: sys.stdout.buffer.write(len(p).to_bytes(4, 'big') + p)
)";

// Splits output made of length-prefixed parts (the python helper out()).
inline std::vector<std::string> parts(const std::string& s) {
  std::vector<std::string> v;
  size_t at = 0;
  while (at + 4 <= s.size()) {
    size_t n = static_cast<uint8_t>(s[at]) << 24 | static_cast<uint8_t>(s[at + 1]) << 16 |
               static_cast<uint8_t>(s[at + 2]) << 8 | static_cast<uint8_t>(s[at + 3]);
    v.push_back(s.substr(at + 4, n));
    at += 4 + n;
  }
  return v;
}

inline std::string invert(std::string s) {
  for (auto& c : s) c = static_cast<char>(~c);
  return s;
}

}  // namespace feedtest
