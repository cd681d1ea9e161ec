// Function-based shadings and meshes: free-form (4) and lattice (5) triangle meshes, Coons (6)
// and tensor-product (7) patch meshes are turned into device-space triangles with a device
// colour (or, with a Function, a parameter) at each corner, and painted into a colour plane
// over the object's part of the band with the colours interpolated across each triangle; the
// object's outline is then filled from that plane. Patches are divided into a grid of
// triangles fine enough for their size on the device. A function-based shading (1) is sampled
// on a grid over its Domain. Nothing is added to the display list: a mesh that fails to decode
// paints what was read before the failure, and the page stays as it was.
//
// Strips of free-form meshes follow the edge flags: flag 1 continues with the previous
// triangle's last two corners (b, c), flag 2 with its first and last (a, c); a first vertex
// with flag 1 or 2 has no previous triangle and ends the mesh.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/kvoError.h"
#include "global/kvoMalloc.h"
#include "ipd/ipcolor.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipfstream.h"
#include "ipd/ipnametree.h"
#include "ipd/ippage.h"
#include "ipd/ipvisual.h"
#include "rip/ripimp.h"

#if __has_include("ipd/ippattern.h")
#include "ipd/ipfunction.h"
#include "ipd/ippattern.h"
#define RIP_HAVE_MESHES 1
#endif

namespace {

// Most decoded shading data read (bytes), and most triangles drawn for one object.
constexpr size_t kMaxMeshData = 64u << 20;
constexpr size_t kMaxTriangles = 4u << 20;
// Colours sampled over a function's parameter range, and the grid of a function-based shading.
constexpr int kParamSamples = 1024;
constexpr int kFunctionGrid = 256;

struct Corner {
  double x, y;      // device pixels
  float v[5];       // device components and grey, or v[0] = the function parameter
};

struct Triangle {
  Corner p[3];
};

#ifdef RIP_HAVE_MESHES
// MSB-first reader of the packed mesh data.
struct Bits {
  const std::vector<uint8_t>& data;
  size_t bit = 0;
  bool failed = false;
  explicit Bits(const std::vector<uint8_t>& d) : data(d) {}
  uint32_t read(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) {
      size_t byte = bit >> 3;
      if (byte >= data.size()) {
        failed = true;
        return 0;
      }
      v = (v << 1) | ((data[byte] >> (7 - (bit & 7))) & 1u);
      bit++;
    }
    return static_cast<uint32_t>(v);
  }
  double decode(int n, float lo, float hi) {
    double max = n >= 32 ? 4294967295.0 : static_cast<double>((1ull << n) - 1);
    return lo + read(n) * (static_cast<double>(hi) - lo) / max;
  }
  void align() { bit = (bit + 7) & ~static_cast<size_t>(7); }
  bool atEnd() const { return (bit >> 3) >= data.size(); }
};

struct MeshSetup {
  IPDict* dict = nullptr;
  IPStream* stream = nullptr;
  int type = 0;
  IPMatrix toDevice{};
  IPColour colour{};
  IPFunction* functions[IP_T2P_MAX_FUNCTIONS] = {};
  int32_t functionCount = 0;
  std::vector<RipDeviceColour> table;  // colours over the function's Domain
  float t0 = 0, t1 = 1;
  int bpc = 0, bpf = 0, bpcomp = 0;
  std::vector<float> decode;
};

bool intEntry(IPDict* d, const char* key, int* out) {
  float v;
  if (!ripDictNumber(d, key, &v) || !(v >= 0 && v <= 64)) return false;
  *out = static_cast<int>(v);
  return true;
}

bool validBits(int n) {
  return n == 1 || n == 2 || n == 4 || n == 8 || n == 12 || n == 16 || n == 24 || n == 32;
}

// The device colour of the shading's colour values.
bool deviceOf(RENDER* r, const MeshSetup& s, const float* values, RipDeviceColour* out) {
  IPColour c = s.colour;
  float room[IP_COLOUR_MORE_ROOM];
  if (c.count > IP_COLOUR_INLINE) ipColourUseBuffer(&c, room);
  for (int i = 0; i < c.count && i < IP_COLOUR_MAX_COMPONENTS; i++) c.c[i] = values[i];
  return ripColourToDevice(r, &c, out);
}

void fromDevice(const RipDeviceColour& d, float* v) {
  for (int i = 0; i < 4; i++) v[i] = d.c[i];
  v[4] = d.grey;
}

// Loads the functions and samples them over the parameter range into device colours.
bool loadFunctions(RENDER* r, MeshSetup* s, int inputs) {
  if (!ipDictFindEntry(s->dict, ipNameFromStr("Function"))) return true;
  if (ipT2PLoadFunctions(r->page, s->dict, s->functions, &s->functionCount) != 0 || s->functionCount <= 0) return false;
  if (inputs != 1) return true;
  s->table.resize(kParamSamples);
  IPParseContext* ctx = ipPageGetParseContext(r->page);
  for (int i = 0; i < kParamSamples; i++) {
    float t = s->t0 + (s->t1 - s->t0) * (static_cast<float>(i) / (kParamSamples - 1));
    float out[IP_COLOUR_MAX_COMPONENTS] = {};
    int at = 0;
    bool ok = true;
    for (int32_t f = 0; f < s->functionCount && at < IP_COLOUR_MAX_COMPONENTS; f++) {
      if (ipFunctionEval(ctx, s->functions[f], &t, out + at, 1, IP_COLOUR_MAX_COMPONENTS - at) != 0) ok = false;
      at += s->functionCount > 1 ? 1 : ipFunctionOutputCount(s->functions[f]);
    }
    if (!ok || !deviceOf(r, *s, out, &s->table[static_cast<size_t>(i)])) s->table[static_cast<size_t>(i)] = {{128, 128, 128, 255}, 128};
  }
  kvoClearError();
  return true;
}

// The shading dictionary, its stream and its space -> device matrix for a fill colour.
bool findShading(RENDER* r, const IPVis* obj, const IPColour* fill, MeshSetup* s) {
  IPMatrix toPage{};
  if (fill->kind == IP_COLOUR_SHADE) {
    s->dict = fill->patternDict;
    s->stream = fill->patternStream;
    toPage = fill->matrix;
  } else {
    IPDictEntry* e = fill->patternDict ? ipDictFindEntry(fill->patternDict, ipNameFromStr("Shading")) : nullptr;
    if (!e) return false;
    IPObj* v = ipDictGet(fill->patternDict, "Shading", IP_STREAM);
    kvoClearError();
    if (v && v->u.stream) {
      s->stream = v->u.stream;
      s->dict = ipStreamGetDict(v->u.stream);
    } else {
      v = ipDictGet(fill->patternDict, "Shading", IP_DICT);
      kvoClearError();
      if (v) s->dict = v->u.dict;
    }
    IPMatrix pattern{1, 0, 0, 1, 0, 0}, space = ripContentSpace(r, obj);
    ripDictMatrix(fill->patternDict, &pattern);
    ipMatrixConcat(&toPage, &pattern, &space);
  }
  if (!s->dict) return false;
  float type = 0;
  if (!ripDictNumber(s->dict, "ShadingType", &type)) return false;
  s->type = static_cast<int>(type);
  if (toPage.a == 0 && toPage.b == 0 && toPage.c == 0 && toPage.d == 0) toPage = {1, 0, 0, 1, 0, 0};
  ipMatrixConcat(&s->toDevice, &toPage, &r->deviceMatrix);
  IPObj* cs = ipDictGet(s->dict, "ColorSpace", IP_NAME);
  if (!cs) cs = ipDictGet(s->dict, "ColorSpace", IP_ARRAY);
  kvoClearError();
  if (!cs || ipColourFromSpaceObj(r->page, cs, &s->colour) != 0) {
    kvoClearError();
    return false;
  }
  return true;
}

bool readStream(IPStream* stream, std::vector<uint8_t>* out) {
  if (!stream || ipStreamReset(stream) != 0) {
    kvoClearError();
    return false;
  }
  uint8_t chunk[8192];
  for (;;) {
    int got = ipStreamRead(stream, chunk, sizeof chunk);
    if (got <= 0 || out->size() + static_cast<size_t>(got) > kMaxMeshData) break;
    out->insert(out->end(), chunk, chunk + got);
  }
  ipStreamCloseFeeds(stream);
  kvoClearError();
  return true;
}

// One mesh vertex: its point in device pixels and its corner values.
bool readVertex(RENDER* r, const MeshSetup& s, Bits* bits, Corner* c) {
  double x = bits->decode(s.bpc, s.decode[0], s.decode[1]);
  double y = bits->decode(s.bpc, s.decode[2], s.decode[3]);
  c->x = s.toDevice.a * x + s.toDevice.c * y + s.toDevice.e;
  c->y = s.toDevice.b * x + s.toDevice.d * y + s.toDevice.f;
  int n = s.functionCount > 0 ? 1 : s.colour.count;
  float values[IP_COLOUR_MAX_COMPONENTS] = {};
  for (int i = 0; i < n && i < IP_COLOUR_MAX_COMPONENTS; i++)
    values[i] = static_cast<float>(bits->decode(s.bpcomp, s.decode[4 + 2 * i], s.decode[5 + 2 * i]));
  if (bits->failed) return false;
  if (s.functionCount > 0) {
    c->v[0] = values[0];
    return true;
  }
  RipDeviceColour d{};
  if (!deviceOf(r, s, values, &d)) d = {{128, 128, 128, 255}, 128};
  fromDevice(d, c->v);
  return true;
}

void addTriangle(std::vector<Triangle>* out, const Corner& a, const Corner& b, const Corner& c) {
  if (out->size() < kMaxTriangles) out->push_back({{a, b, c}});
}

// Two triangles for every cell of a grid of (columns + 1) x (rows + 1) corners stored row by row.
void gridTriangles(const std::vector<Corner>& grid, int columns, int rows, std::vector<Triangle>* out) {
  auto at = [&](int row, int column) -> const Corner& {
    return grid[static_cast<size_t>(row) * static_cast<size_t>(columns + 1) + static_cast<size_t>(column)];
  };
  for (int j = 0; j < rows; j++)
    for (int i = 0; i < columns; i++) {
      addTriangle(out, at(j, i), at(j, i + 1), at(j + 1, i));
      addTriangle(out, at(j, i + 1), at(j + 1, i + 1), at(j + 1, i));
    }
}

void freeForm(RENDER* r, const MeshSetup& s, Bits* bits, std::vector<Triangle>* out) {
  Corner tri[3];
  bool have = false;
  while (!bits->atEnd() && out->size() < kMaxTriangles) {
    uint32_t flag = bits->read(s.bpf);
    Corner c{};
    if (bits->failed || !readVertex(r, s, bits, &c)) return;
    bits->align();
    if (flag == 0) {
      // A new triangle: two more vertices (their flags are not used).
      Corner b{}, d{};
      bits->read(s.bpf);
      if (!readVertex(r, s, bits, &b)) return;
      bits->align();
      bits->read(s.bpf);
      if (!readVertex(r, s, bits, &d)) return;
      bits->align();
      tri[0] = c;
      tri[1] = b;
      tri[2] = d;
    } else if ((flag == 1 || flag == 2) && have) {
      // The strip goes on from the previous triangle's (b, c) or (a, c).
      Corner keep = flag == 1 ? tri[1] : tri[0];
      tri[0] = keep;
      tri[1] = tri[2];
      tri[2] = c;
    } else {
      return;  // no previous triangle, or a flag out of range
    }
    have = true;
    addTriangle(out, tri[0], tri[1], tri[2]);
  }
}

void lattice(RENDER* r, const MeshSetup& s, Bits* bits, int perRow, std::vector<Triangle>* out) {
  std::vector<Corner> grid;
  size_t limit = kMaxTriangles / 2 + static_cast<size_t>(perRow);
  while (!bits->atEnd() && grid.size() < limit) {
    Corner c{};
    if (!readVertex(r, s, bits, &c)) break;
    bits->align();
    grid.push_back(c);
  }
  int rows = static_cast<int>(grid.size() / static_cast<size_t>(perRow));
  if (rows >= 2) gridTriangles(grid, perRow - 1, rows - 1, out);
}

// Patch control points in the order p[u][v], corners' values c00, c03, c33, c30.
struct Patch {
  double px[4][4], py[4][4];
  float c[4][5];
};

// Stream order of the twelve boundary points and the four inner ones.
constexpr int kOrder[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2},
                               {3, 1}, {3, 0}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 1}};

// The inner control points of a Coons patch, which has only its boundary.
void coonsInterior(Patch* p) {
  for (auto* q : {p->px, p->py}) {
    q[1][1] = (-4 * q[0][0] + 6 * (q[0][1] + q[1][0]) - 2 * (q[0][3] + q[3][0]) + 3 * (q[3][1] + q[1][3]) - q[3][3]) / 9;
    q[1][2] = (-4 * q[0][3] + 6 * (q[0][2] + q[1][3]) - 2 * (q[0][0] + q[3][3]) + 3 * (q[3][2] + q[1][0]) - q[3][0]) / 9;
    q[2][1] = (-4 * q[3][0] + 6 * (q[3][1] + q[2][0]) - 2 * (q[3][3] + q[0][0]) + 3 * (q[0][1] + q[2][3]) - q[0][3]) / 9;
    q[2][2] = (-4 * q[3][3] + 6 * (q[3][2] + q[2][3]) - 2 * (q[3][0] + q[0][3]) + 3 * (q[0][2] + q[2][0]) - q[0][0]) / 9;
  }
}

void bernstein(double t, double* b) {
  double s = 1 - t;
  b[0] = s * s * s;
  b[1] = 3 * t * s * s;
  b[2] = 3 * t * t * s;
  b[3] = t * t * t;
}

void patchTriangles(const Patch& p, int valueCount, std::vector<Triangle>* out) {
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      x0 = std::fmin(x0, p.px[i][j]);
      x1 = std::fmax(x1, p.px[i][j]);
      y0 = std::fmin(y0, p.py[i][j]);
      y1 = std::fmax(y1, p.py[i][j]);
    }
  double side = std::fmax(x1 - x0, y1 - y0);
  int n = static_cast<int>(std::fmin(32.0, std::fmax(2.0, std::ceil(side / 4))));
  if (!(side >= 0)) return;
  std::vector<Corner> grid(static_cast<size_t>((n + 1) * (n + 1)));
  for (int a = 0; a <= n; a++) {
    double u = static_cast<double>(a) / n, bu[4];
    bernstein(u, bu);
    for (int b = 0; b <= n; b++) {
      double v = static_cast<double>(b) / n, bv[4];
      bernstein(v, bv);
      Corner& c = grid[static_cast<size_t>(a * (n + 1) + b)];
      c.x = c.y = 0;
      for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
          c.x += p.px[i][j] * bu[i] * bv[j];
          c.y += p.py[i][j] * bu[i] * bv[j];
        }
      // Corner values: c00 at (0, 0), c03 at (0, 1), c33 at (1, 1), c30 at (1, 0).
      for (int k = 0; k < valueCount; k++)
        c.v[k] = static_cast<float>((1 - u) * (1 - v) * p.c[0][k] + (1 - u) * v * p.c[1][k] + u * v * p.c[2][k] +
                                    u * (1 - v) * p.c[3][k]);
    }
  }
  gridTriangles(grid, n, n, out);
}

void patches(RENDER* r, const MeshSetup& s, Bits* bits, bool tensor, std::vector<Triangle>* out) {
  Patch prev{};
  bool have = false;
  int valueCount = s.functionCount > 0 ? 1 : 5;
  int n = s.functionCount > 0 ? 1 : s.colour.count;
  while (!bits->atEnd() && out->size() < kMaxTriangles) {
    uint32_t flag = bits->read(s.bpf);
    if (bits->failed || flag > 3 || (flag != 0 && !have)) return;
    Patch p{};
    int first = 0, firstColour = 0;
    if (flag != 0) {
      // The edge shared with the previous patch: its points and the two colours at its ends.
      static const int kEdge[4][4] = {{0, 0, 0, 0}, {3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}};
      static const int kEdgeColour[4][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 0}};
      for (int k = 0; k < 4; k++) {
        const int* from = kOrder[kEdge[flag][k]];
        p.px[kOrder[k][0]][kOrder[k][1]] = prev.px[from[0]][from[1]];
        p.py[kOrder[k][0]][kOrder[k][1]] = prev.py[from[0]][from[1]];
      }
      memcpy(p.c[0], prev.c[kEdgeColour[flag][0]], sizeof p.c[0]);
      memcpy(p.c[1], prev.c[kEdgeColour[flag][1]], sizeof p.c[1]);
      first = 4;
      firstColour = 2;
    }
    int points = tensor ? 16 : 12;
    for (int k = first; k < points; k++) {
      double x = bits->decode(s.bpc, s.decode[0], s.decode[1]);
      double y = bits->decode(s.bpc, s.decode[2], s.decode[3]);
      p.px[kOrder[k][0]][kOrder[k][1]] = s.toDevice.a * x + s.toDevice.c * y + s.toDevice.e;
      p.py[kOrder[k][0]][kOrder[k][1]] = s.toDevice.b * x + s.toDevice.d * y + s.toDevice.f;
    }
    for (int k = firstColour; k < 4; k++) {
      float values[IP_COLOUR_MAX_COMPONENTS] = {};
      for (int i = 0; i < n && i < IP_COLOUR_MAX_COMPONENTS; i++)
        values[i] = static_cast<float>(bits->decode(s.bpcomp, s.decode[4 + 2 * i], s.decode[5 + 2 * i]));
      if (s.functionCount > 0) {
        p.c[k][0] = values[0];
      } else {
        RipDeviceColour d{};
        if (!deviceOf(r, s, values, &d)) d = {{128, 128, 128, 255}, 128};
        fromDevice(d, p.c[k]);
      }
    }
    if (bits->failed) return;
    bits->align();
    if (!tensor) coonsInterior(&p);
    patchTriangles(p, valueCount, out);
    prev = p;
    have = true;
  }
}

// Function-based shading: the Domain's grid of colours as triangles.
void functionGrid(RENDER* r, MeshSetup* s, std::vector<Triangle>* out) {
  float d[4] = {0, 1, 0, 1};
  IPObj* domain = ipDictGet(s->dict, "Domain", IP_ARRAY);
  kvoClearError();
  if (domain && ipArrayGetCount(domain->u.array) >= 4)
    for (int i = 0; i < 4; i++) {
      IPObj* e = ipArrayGet(domain->u.array, i);
      if (e) d[i] = e->type == IP_INT ? static_cast<float>(e->u.i) : e->u.r;
    }
  IPMatrix m{1, 0, 0, 1, 0, 0}, toDevice{};
  ripDictMatrix(s->dict, &m);
  ipMatrixConcat(&toDevice, &m, &s->toDevice);
  IPParseContext* ctx = ipPageGetParseContext(r->page);
  // The grid follows the shading's size on the device, up to kFunctionGrid cells a side.
  double w = std::hypot(toDevice.a * (d[1] - d[0]), toDevice.b * (d[1] - d[0]));
  double h = std::hypot(toDevice.c * (d[3] - d[2]), toDevice.d * (d[3] - d[2]));
  int nx = static_cast<int>(std::fmin(kFunctionGrid, std::fmax(1.0, std::ceil(w / 2))));
  int ny = static_cast<int>(std::fmin(kFunctionGrid, std::fmax(1.0, std::ceil(h / 2))));
  std::vector<Corner> grid(static_cast<size_t>((nx + 1) * (ny + 1)));
  for (int j = 0; j <= ny; j++)
    for (int i = 0; i <= nx; i++) {
      float in[2] = {d[0] + (d[1] - d[0]) * i / nx, d[2] + (d[3] - d[2]) * j / ny};
      float values[IP_COLOUR_MAX_COMPONENTS] = {};
      int at = 0;
      bool ok = true;
      for (int32_t f = 0; f < s->functionCount && at < IP_COLOUR_MAX_COMPONENTS; f++) {
        if (ipFunctionEval(ctx, s->functions[f], in, values + at, 2, IP_COLOUR_MAX_COMPONENTS - at) != 0) ok = false;
        at += s->functionCount > 1 ? 1 : ipFunctionOutputCount(s->functions[f]);
      }
      RipDeviceColour dc{};
      if (!ok || !deviceOf(r, *s, values, &dc)) dc = {{128, 128, 128, 255}, 128};
      Corner& c = grid[static_cast<size_t>(j * (nx + 1) + i)];
      c.x = toDevice.a * in[0] + toDevice.c * in[1] + toDevice.e;
      c.y = toDevice.b * in[0] + toDevice.d * in[1] + toDevice.f;
      fromDevice(dc, c.v);
    }
  kvoClearError();
  gridTriangles(grid, nx, ny, out);
}
#endif

}  // namespace

int ripMeshPrepare(RENDER* r, const IPVis* obj, const IPColour* fill, int x0, int x1, int row0, int row1, RipMesh* mesh) {
#ifdef RIP_HAVE_MESHES
  MeshSetup s;
  if (!fill || !findShading(r, obj, fill, &s)) return 0;
  if (s.type != 1 && (s.type < 4 || s.type > 7)) return 0;
  std::vector<Triangle> tris;
  if (s.type == 1) {
    if (!loadFunctions(r, &s, 2) || s.functionCount <= 0) return 0;
    functionGrid(r, &s, &tris);
  } else {
    if (!intEntry(s.dict, "BitsPerCoordinate", &s.bpc) || !intEntry(s.dict, "BitsPerComponent", &s.bpcomp) ||
        !validBits(s.bpc) || !validBits(s.bpcomp) || s.bpcomp > 16)
      return 0;
    if (s.type != 5 && (!intEntry(s.dict, "BitsPerFlag", &s.bpf) || (s.bpf != 2 && s.bpf != 4 && s.bpf != 8))) return 0;
    IPObj* decode = ipDictGet(s.dict, "Decode", IP_ARRAY);
    kvoClearError();
    for (int32_t i = 0; decode && i < ipArrayGetCount(decode->u.array); i++) {
      IPObj* e = ipArrayGet(decode->u.array, i);
      s.decode.push_back(!e ? 0 : e->type == IP_INT ? static_cast<float>(e->u.i) : e->type == IP_REAL ? e->u.r : 0);
    }
    // With a Function each vertex carries one parameter, over the range its Decode gives.
    if (s.decode.size() >= 6) {
      s.t0 = s.decode[4];
      s.t1 = s.decode[5];
    }
    if (!loadFunctions(r, &s, 1)) return 0;
    int values = s.functionCount > 0 ? 1 : s.colour.count;
    if (s.decode.size() < static_cast<size_t>(4 + 2 * values)) return 0;
    std::vector<uint8_t> data;
    if (!readStream(s.stream, &data)) return 0;
    Bits bits(data);
    if (s.type == 4) {
      freeForm(r, s, &bits, &tris);
    } else if (s.type == 5) {
      int perRow = 0;
      if (!intEntry(s.dict, "VerticesPerRow", &perRow) || perRow < 2) {
        float v = 0;
        if (!ripDictNumber(s.dict, "VerticesPerRow", &v) || v < 2 || v > 1e6) return 0;
        perRow = static_cast<int>(v);
      }
      lattice(r, s, &bits, perRow, &tris);
    } else {
      patches(r, s, &bits, s.type == 7, &tris);
    }
  }
  // Paint the triangles into the plane over the object's part of the band.
  mesh->x0 = x0;
  mesh->row0 = row0 + r->bandStart;
  mesh->width = x1 - x0;
  mesh->height = row1 - row0;
  if (mesh->width <= 0 || mesh->height <= 0) return 0;
  size_t pixels = static_cast<size_t>(mesh->width) * static_cast<size_t>(mesh->height);
  if (pixels > (256u << 20)) return 0;
  try {
    mesh->colours.assign(pixels, RipDeviceColour{});
    mesh->painted.assign(pixels, 0);
  } catch (...) {
    return 4;
  }
  bool param = s.functionCount > 0 && !s.table.empty();
  for (const Triangle& t : tris) {
    const Corner &a = t.p[0], &b = t.p[1], &c = t.p[2];
    double area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (!(std::fabs(area) > 1e-12)) continue;
    double minX = std::fmin(a.x, std::fmin(b.x, c.x)), maxX = std::fmax(a.x, std::fmax(b.x, c.x));
    double minY = std::fmin(a.y, std::fmin(b.y, c.y)), maxY = std::fmax(a.y, std::fmax(b.y, c.y));
    int ix0 = static_cast<int>(std::fmax(std::floor(minX), mesh->x0));
    int ix1 = static_cast<int>(std::fmin(std::ceil(maxX), mesh->x0 + mesh->width));
    int iy0 = static_cast<int>(std::fmax(std::floor(minY), mesh->row0));
    int iy1 = static_cast<int>(std::fmin(std::ceil(maxY), mesh->row0 + mesh->height));
    // Pixel centres inside the triangle (edges included, with a little slack so that
    // neighbouring triangles leave no seams), colours by barycentric weights.
    const double eps = 1e-6 * std::fabs(area) + 0.02 * std::sqrt(std::fabs(area));
    for (int y = iy0; y < iy1; y++) {
      double py = y + 0.5;
      for (int x = ix0; x < ix1; x++) {
        double px = x + 0.5;
        double wa = (b.x - px) * (c.y - py) - (c.x - px) * (b.y - py);
        double wb = (c.x - px) * (a.y - py) - (a.x - px) * (c.y - py);
        double wc = (a.x - px) * (b.y - py) - (b.x - px) * (a.y - py);
        if (area < 0) {
          wa = -wa;
          wb = -wb;
          wc = -wc;
        }
        double slack = std::fabs(area) > 0 ? eps : 0;
        if (wa < -slack || wb < -slack || wc < -slack) continue;
        double sum = wa + wb + wc;
        if (!(sum != 0)) continue;
        wa /= sum;
        wb /= sum;
        wc /= sum;
        size_t at = static_cast<size_t>(y - mesh->row0) * static_cast<size_t>(mesh->width) + static_cast<size_t>(x - mesh->x0);
        RipDeviceColour& out = mesh->colours[at];
        if (param) {
          double tv = wa * a.v[0] + wb * b.v[0] + wc * c.v[0];
          double f = s.t1 != s.t0 ? (tv - s.t0) / (s.t1 - s.t0) : 0;
          f = f < 0 ? 0 : (f > 1 ? 1 : f);
          out = s.table[static_cast<size_t>(f * (kParamSamples - 1) + 0.5)];
        } else {
          for (int k = 0; k < 4; k++)
            out.c[k] = static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, wa * a.v[k] + wb * b.v[k] + wc * c.v[k] + 0.5)));
          out.grey = static_cast<uint8_t>(std::fmin(255.0, std::fmax(0.0, wa * a.v[4] + wb * b.v[4] + wc * c.v[4] + 0.5)));
        }
        mesh->painted[at] = 1;
      }
    }
  }
  mesh->ready = true;
  return 0;
#else
  (void)r;
  (void)obj;
  (void)fill;
  (void)x0;
  (void)x1;
  (void)row0;
  (void)row1;
  (void)mesh;
  return 0;
#endif
}

bool ripMeshColourAt(const RipMesh& m, int x, int y, RipDeviceColour* out) {
  int cx = x - m.x0, cy = y - m.row0;
  if (cx < 0 || cy < 0 || cx >= m.width || cy >= m.height) return false;
  size_t at = static_cast<size_t>(cy) * static_cast<size_t>(m.width) + static_cast<size_t>(cx);
  if (!m.painted[at]) return false;
  *out = m.colours[at];
  return true;
}
