// One-dimensional CCITT fax decoder (T.4 modified Huffman) and the code tables and bit
// reader it shares with the Group 4 decoder. Owns IPFaxFeed: the parameters, the bit reader
// and one decoded row. The white and black code tables (terminating, make-up and the shared
// extended make-up codes) are indexed at compile time by the next 13 bits. Invariants: a row
// never receives more than Columns pixels (a longer run is cut at the row's end); an EOL in
// the middle of a row ends that row (the rest white) so that rows stay aligned; five EOLs in
// a row end the data. Failures: a code that matches nothing, or data that ends inside a row,
// ends the data after delivering the partial row (its rest white) and sets the truncated
// flag; bad Columns fail the reset with error 19. One thread per feed.
#include "ipd/ipfaxfeed.h"

#include <cstdlib>
#include <cstring>

#include "global/gstr.h"
#include "global/kvoError.h"
#include "global/kvoMalloc.h"

namespace {

struct FaxCode {
  int16_t run;
  const char* bits;
};

constexpr FaxCode kWhiteCodes[] = {
    {0, "00110101"},      {1, "000111"},        {2, "0111"},          {3, "1000"},          {4, "1011"},
    {5, "1100"},          {6, "1110"},          {7, "1111"},          {8, "10011"},         {9, "10100"},
    {10, "00111"},        {11, "01000"},        {12, "001000"},       {13, "000011"},       {14, "110100"},
    {15, "110101"},       {16, "101010"},       {17, "101011"},       {18, "0100111"},      {19, "0001100"},
    {20, "0001000"},      {21, "0010111"},      {22, "0000011"},      {23, "0000100"},      {24, "0101000"},
    {25, "0101011"},      {26, "0010011"},      {27, "0100100"},      {28, "0011000"},      {29, "00000010"},
    {30, "00000011"},     {31, "00011010"},     {32, "00011011"},     {33, "00010010"},     {34, "00010011"},
    {35, "00010100"},     {36, "00010101"},     {37, "00010110"},     {38, "00010111"},     {39, "00101000"},
    {40, "00101001"},     {41, "00101010"},     {42, "00101011"},     {43, "00101100"},     {44, "00101101"},
    {45, "00000100"},     {46, "00000101"},     {47, "00001010"},     {48, "00001011"},     {49, "01010010"},
    {50, "01010011"},     {51, "01010100"},     {52, "01010101"},     {53, "00100100"},     {54, "00100101"},
    {55, "01011000"},     {56, "01011001"},     {57, "01011010"},     {58, "01011011"},     {59, "01001010"},
    {60, "01001011"},     {61, "00110010"},     {62, "00110011"},     {63, "00110100"},
    // make-up
    {64, "11011"},        {128, "10010"},       {192, "010111"},      {256, "0110111"},     {320, "00110110"},
    {384, "00110111"},    {448, "01100100"},    {512, "01100101"},    {576, "01101000"},    {640, "01100111"},
    {704, "011001100"},   {768, "011001101"},   {832, "011010010"},   {896, "011010011"},   {960, "011010100"},
    {1024, "011010101"},  {1088, "011010110"},  {1152, "011010111"},  {1216, "011011000"},  {1280, "011011001"},
    {1344, "011011010"},  {1408, "011011011"},  {1472, "010011000"},  {1536, "010011001"},  {1600, "010011010"},
    {1664, "011000"},     {1728, "010011011"},
};

constexpr FaxCode kBlackCodes[] = {
    {0, "0000110111"},    {1, "010"},           {2, "11"},            {3, "10"},            {4, "011"},
    {5, "0011"},          {6, "0010"},          {7, "00011"},         {8, "000101"},        {9, "000100"},
    {10, "0000100"},      {11, "0000101"},      {12, "0000111"},      {13, "00000100"},     {14, "00000111"},
    {15, "000011000"},    {16, "0000010111"},   {17, "0000011000"},   {18, "0000001000"},   {19, "00001100111"},
    {20, "00001101000"},  {21, "00001101100"},  {22, "00000110111"},  {23, "00000101000"},  {24, "00000010111"},
    {25, "00000011000"},  {26, "000011001010"}, {27, "000011001011"}, {28, "000011001100"}, {29, "000011001101"},
    {30, "000001101000"}, {31, "000001101001"}, {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"},
    {35, "000011010011"}, {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
    {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"}, {44, "000001010100"},
    {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"}, {48, "000001100100"}, {49, "000001100101"},
    {50, "000001010010"}, {51, "000001010011"}, {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"},
    {55, "000000100111"}, {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
    {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
    // make-up
    {64, "0000001111"},     {128, "000011001000"},  {192, "000011001001"},  {256, "000001011011"},
    {320, "000000110011"},  {384, "000000110100"},  {448, "000000110101"},  {512, "0000001101100"},
    {576, "0000001101101"}, {640, "0000001001010"}, {704, "0000001001011"}, {768, "0000001001100"},
    {832, "0000001001101"}, {896, "0000001110010"}, {960, "0000001110011"}, {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"}, {1280, "0000001010010"},
    {1344, "0000001010011"}, {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
};

// Extended make-up codes, the same for both colours.
constexpr FaxCode kExtendedCodes[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

constexpr int kLookBits = 13;  // longest code
constexpr int kZerosBeforeEol = 11;
constexpr int kMaxEols = 5;    // this many EOLs in a row end the data
constexpr int kMinMakeup = 64;
constexpr int kMaxRun = 2 * IP_FAX_MAX_COLUMNS;

struct FaxEntry {
  int16_t run;
  uint8_t length;  // 0: no code starts with these bits
};

struct FaxTable {
  FaxEntry e[1 << kLookBits];
};

constexpr int codeLength(const char* bits) {
  int n = 0;
  while (bits[n]) n++;
  return n;
}

constexpr int codeValue(const char* bits) {
  int v = 0;
  for (int k = 0; bits[k]; k++) v = v << 1 | (bits[k] == '1');
  return v;
}

template <size_t N>
constexpr void addCodes(FaxTable& t, const FaxCode (&codes)[N]) {
  for (const FaxCode& c : codes) {
    int len = codeLength(c.bits);
    int first = codeValue(c.bits) << (kLookBits - len);
    for (int k = 0; k < (1 << (kLookBits - len)); k++) t.e[first + k] = FaxEntry{c.run, static_cast<uint8_t>(len)};
  }
}

template <size_t N>
constexpr FaxTable makeTable(const FaxCode (&codes)[N]) {
  FaxTable t{};
  addCodes(t, codes);
  addCodes(t, kExtendedCodes);
  return t;
}

constexpr FaxTable kWhite = makeTable(kWhiteCodes);
constexpr FaxTable kBlack = makeTable(kBlackCodes);

struct IPFaxFeed : IPFeed {
  int32_t columns;
  uint8_t endOfLine;
  uint8_t blackIs1;
  uint8_t byteAlign;
  IPFaxBits bits;
  uint8_t* row;
  int64_t rowBytes;
  int64_t left;   // bytes of the row still to deliver
  uint8_t* next;
  int64_t rows;   // rows started
  int eols;       // EOLs in a row
  uint8_t done;   // no more rows
};

void faxRelease(IPFaxFeed* f) {
  free(f->row);
  f->row = nullptr;
  f->left = 0;
}

int faxReset(IPFeed* feed) {
  IPFaxFeed* f = static_cast<IPFaxFeed*>(feed);
  faxRelease(f);
  if (f->columns < 1 || f->columns > IP_FAX_MAX_COLUMNS) {
    KVO_SET_ERROR(KVO_ERR_RANGE, ipGStrTranslate("Fax Columns out of range (%d)"), f->columns);
    f->ended = 1;
    return KVO_ERR_RANGE;
  }
  f->rowBytes = (f->columns + 7) / 8;
  f->row = static_cast<uint8_t*>(kvoMalloc(static_cast<size_t>(f->rowBytes), "Fax feed"));
  if (!f->row) {
    f->ended = 1;
    return KVO_ERR_MEMORY;
  }
  ipFaxBitsInit(&f->bits, f->base);
  f->rows = 0;
  f->eols = 0;
  f->done = 0;
  return 0;
}

// Decodes the next row into the row buffer. False at the end of the data.
bool faxDecodeRow(IPFaxFeed* f) {
  if (f->done) return false;
  memset(f->row, 0xFF, static_cast<size_t>(f->rowBytes));
  int64_t pos = 0;
  int black = 0;
  bool atStart = true;  // no run of this row yet
  bool partial = false;
  f->rows++;
  if (f->byteAlign) ipFaxAlign(&f->bits);
  while (pos < f->columns) {
    int run = ipFaxDecodeRun(&f->bits, black);
    if (run == IP_FAX_EOL) {
      if (atStart) {
        // EOLs before a row (with their fill bits) restart it; a run of them ends the data.
        if (++f->eols >= kMaxEols) {
          f->done = 1;
          return false;
        }
        if (f->byteAlign) ipFaxAlign(&f->bits);
        continue;
      }
      // An EOL inside a row (Columns wider than the coded rows): the row ends, the rest
      // white, and the next row starts after the EOL.
      f->eols = 1;
      black = 0;
      break;
    }
    if (run < 0) {
      f->done = 1;
      if (atStart && run == IP_FAX_END) return false;  // the data ends between rows
      partial = true;
      break;
    }
    f->eols = 0;
    if (!atStart && run == 0) {
      // A run of nothing inside a row cannot be coded data.
      f->done = 1;
      partial = true;
      break;
    }
    int64_t end = pos + run < f->columns ? pos + run : f->columns;
    if (black) ipFaxPaintBlack(f->row, pos, end);
    pos = end;
    if (atStart && run == 0 && !black) {
      // A zero white run: the row starts with black.
      black = 1;
      atStart = false;
      continue;
    }
    atStart = false;
    black = !black;
  }
  if (partial) f->truncated = 1;
  if (partial && pos == 0) return false;
  // Padding bits after the last pixel take the colour of the last run.
  int64_t padBits = f->rowBytes * 8 - f->columns;
  if (padBits > 0 && !black && pos >= f->columns) ipFaxPaintBlack(f->row, f->columns, f->rowBytes * 8);
  if (f->blackIs1)
    for (int64_t k = 0; k < f->rowBytes; k++) f->row[k] = static_cast<uint8_t>(~f->row[k]);
  f->next = f->row;
  f->left = f->rowBytes;
  return true;
}

int faxRead(IPFeed* feed, uint8_t* buffer, int n) {
  IPFaxFeed* f = static_cast<IPFaxFeed*>(feed);
  if (n <= 0) return 0;
  if (!f->row) return -1;
  return ipFeedDrain(f, f->next, f->left, buffer, n, [f] { return faxDecodeRow(f); });
}

int faxGetc(IPFeed* feed) {
  uint8_t b;
  return faxRead(feed, &b, 1) == 1 ? b : -1;
}

int faxEof(IPFeed* feed) {
  IPFaxFeed* f = static_cast<IPFaxFeed*>(feed);
  return f->ended || (f->left == 0 && f->done);
}

int64_t faxTell(IPFeed* feed) { return feed->position; }

int faxSeek(IPFeed*, int64_t, int) { return 0; }

void faxClose(IPFeed* feed) { faxRelease(static_cast<IPFaxFeed*>(feed)); }

void faxFree(IPFeed* feed) {
  faxRelease(static_cast<IPFaxFeed*>(feed));
  free(feed);
}

IPFeed* faxDuplicate(IPFeed* feed) {
  IPFaxFeed* f = static_cast<IPFaxFeed*>(feed);
  IPFeed* base = ipFeedDuplicate(f->base);
  if (!base) return nullptr;
  IPFeed* d = ipFaxFeed(base, f->columns, f->endOfLine, f->blackIs1, f->byteAlign);
  if (!d) ipFeedFreeChain(base);
  else d->length = f->length;
  return d;
}

}  // namespace

IPFeed* ipFaxFeed(IPFeed* base, int32_t columns, int endOfLine, int blackIs1, int encodedByteAlign) {
  IPFaxFeed* f = static_cast<IPFaxFeed*>(kvoCalloc(sizeof(IPFaxFeed), "Fax feed"));
  if (!f) return nullptr;
  ipFeedInitHeader(f, IP_FEED_FAX, base, 0);
  f->columns = columns;
  f->endOfLine = endOfLine ? 1 : 0;
  f->blackIs1 = blackIs1 ? 1 : 0;
  f->byteAlign = encodedByteAlign ? 1 : 0;
  f->free = faxFree;
  f->duplicate = faxDuplicate;
  f->eof = faxEof;
  f->getc = faxGetc;
  f->read = faxRead;
  f->seek = faxSeek;
  f->tell = faxTell;
  f->reset = faxReset;
  f->close = faxClose;
  return f;
}

// ------------------------------------------------------------------------------------------
// Shared pieces

void ipFaxBitsInit(IPFaxBits* bits, IPFeed* base) {
  bits->base = base;
  bits->acc = 0;
  bits->count = 0;
  bits->atEnd = 0;
  bits->alignedZeros = 0;
}

int ipFaxAvailable(IPFaxBits* bits, int n) {
  while (bits->count < n && !bits->atEnd) {
    int c = ipFeedGetc(bits->base);
    if (c < 0) {
      bits->atEnd = 1;
      break;
    }
    bits->acc = (bits->acc << 8) | static_cast<uint64_t>(c);
    bits->count += 8;
  }
  return bits->count < n ? bits->count : n;
}

uint32_t ipFaxPeek(IPFaxBits* bits, int n) {
  int have = ipFaxAvailable(bits, n);
  uint64_t mask = (uint64_t{1} << have) - 1;
  uint64_t v = (bits->acc >> (bits->count - have)) & mask;
  return static_cast<uint32_t>(v << (n - have));
}

void ipFaxSkip(IPFaxBits* bits, int n) {
  ipFaxAvailable(bits, n);
  bits->count -= n < bits->count ? n : bits->count;
  bits->acc &= bits->count ? (uint64_t{1} << bits->count) - 1 : 0;
  bits->alignedZeros = 0;
}

void ipFaxAlign(IPFaxBits* bits) {
  int n = bits->count % 8;
  bool zero = n == 0 || ipFaxPeek(bits, n) == 0;
  ipFaxSkip(bits, n);
  bits->alignedZeros = zero ? n : 0;
}

// Zero bits: fill before an EOL, or the padding at the end of the data.
int ipFaxZeros(IPFaxBits* bits) {
  int zeros = bits->alignedZeros;
  for (;;) {
    if (ipFaxAvailable(bits, 1) == 0) return IP_FAX_END;
    if (ipFaxPeek(bits, 1)) break;
    ipFaxSkip(bits, 1);
    zeros++;
  }
  if (zeros < kZerosBeforeEol) return IP_FAX_BAD;
  ipFaxSkip(bits, 1);
  return IP_FAX_EOL;
}

int ipFaxDecodeRun(IPFaxBits* bits, int black) {
  const FaxTable& table = black ? kBlack : kWhite;
  int total = 0;
  for (;;) {
    int have = ipFaxAvailable(bits, kLookBits);
    if (have == 0) return total ? IP_FAX_BAD : IP_FAX_END;
    uint32_t look = ipFaxPeek(bits, kLookBits);
    if (total == 0) {
      // Eight or more zeros start no code: they lead to an EOL (or are the end's padding).
      // Zeros an alignment dropped just before count too.
      int zeros = look ? __builtin_clz(look) - (32 - kLookBits) : kLookBits;
      if (zeros >= 8 || bits->alignedZeros + zeros >= kZerosBeforeEol) return ipFaxZeros(bits);
    }
    const FaxEntry& e = table.e[look];
    if (e.length == 0) return IP_FAX_BAD;
    if (e.length > have) return IP_FAX_BAD;
    ipFaxSkip(bits, e.length);
    total += e.run;
    if (e.run < kMinMakeup) return total;
    // No run is longer than a row: endless make-up codes are damage, not a run.
    if (total > kMaxRun) return IP_FAX_BAD;
  }
}

void ipFaxPaintBlack(uint8_t* row, int64_t from, int64_t to) {
  while (from < to && (from & 7)) {
    row[from >> 3] &= static_cast<uint8_t>(~(0x80 >> (from & 7)));
    from++;
  }
  if (to - from >= 8) {
    memset(row + (from >> 3), 0, static_cast<size_t>((to - from) >> 3));
    from += (to - from) & ~int64_t{7};
  }
  while (from < to) {
    row[from >> 3] &= static_cast<uint8_t>(~(0x80 >> (from & 7)));
    from++;
  }
}
