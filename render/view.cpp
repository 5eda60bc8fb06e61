#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <immintrin.h>

#include "files/files.h"
#include "render/render.h"
#include "scene/simd.h"

namespace {

static_assert(focal == static_cast<int>(screenw / fovfactor), "d is W / fovfactor, truncated");
static_assert(hfactor == static_cast<float>(screenw) / (2 * focal), "hf = W / 2d");
static_assert(vfactor == static_cast<float>(screenh) / (2 * focal), "vf = H / 2d");

// The inverse-depth buffer has room for a spare row and column.
constexpr size_t distsize = (screenw + 1) * (screenh + 1);

// Records kept beyond the largest face count seen so far; the clipped list
// gets twice as many, since the clipper makes at most two faces of one.
constexpr int facemargin = 10;

// Sizes both face buffers for `nrfm` faces, keeping their contents.
void fitfaces(std::vector<facerec>& face, std::vector<facerec>& facedisp, int nrfm)
{
    face.resize(nrfm + facemargin);
    facedisp.resize(2 * (nrfm + facemargin));
}

// A point's x, y and z in the first three lanes of a vector, the fourth
// lane spare: a face vertex is placed with one vector operation where the
// scalar form makes three, and each lane forms exactly the expression the
// scalar form gives its coordinate.
#pragma GCC diagnostic ignored "-Wpsabi"  // vectors only cross inlined calls

// Single to double, lane by lane (exact). GCC turns the generic conversion
// into two halves; in the AVX2 path the builtin is one instruction. The
// builtin is checked against the instruction set where it is expanded, in
// the AVX2 function that this is inlined into.
template <codepath path>
[[gnu::always_inline]] inline double4 widen(float4 v)
{
    if constexpr (path == codepath::avx2)
        return __builtin_ia32_cvtps2pd256(static_cast<__v4sf>(v));
    else
        return __builtin_convertvector(v, double4);
}

// An object's frame as placement uses it: frame point 0 in double, and the
// axes (ends minus origin, each difference rounded to single) with axis k's
// x, y, z components in the lanes of axis[k].
struct placing {
    double4 origin;
    float4 axis[3];
};

[[gnu::always_inline]] inline placing placingof(const objrec& o)
{
    placing p;
    p.origin = double4{o.fx[0], o.fy[0], o.fz[0], 0};
    for (int k = 0; k < 3; k++)
        p.axis[k] = float4{static_cast<float>(o.fx[k + 1] - o.fx[0]),
                           static_cast<float>(o.fy[k + 1] - o.fy[0]),
                           static_cast<float>(o.fz[k + 1] - o.fz[0]), 0};
    return p;
}

// A type vertex (u, v, w), given in the first three lanes of a vector, in
// camera space: in every lane the product is single precision and the sum
// double, from the frame point in the order u, v, w, the result rounded to
// single: do not regroup.
template <codepath path>
[[gnu::always_inline]] inline float4 placevertex(const placing& p, float4 vertex)
{
    double4 sum = p.origin + widen<path>(vertex[0] * p.axis[0]);
    sum = sum + widen<path>(vertex[1] * p.axis[1]);
    sum = sum + widen<path>(vertex[2] * p.axis[2]);
    return __builtin_convertvector(sum, float4);
}

// The nine vertex coordinates lead a face record, x1 y1 z1 x2 ... z3, each
// vertex three floats side by side.
static_assert(offsetof(facerec, x1) == 0 && offsetof(facerec, z3) == 8 * sizeof(float));

float4 vertexof(const facerec& f, int k)  // k = 0, 1, 2; the fourth lane 0
{
    float4 v{};
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&f) + 3 * k * sizeof(float),
                3 * sizeof(float));
    return v;
}

// A type's faces as placement takes them: the distinct vertices of the
// type, equal to the bit, and for each face which three of them it has. A
// placed vertex depends on nothing but its own coordinates and the
// object's frame, so a vertex that several faces share is placed once per
// object and every face still gets the very bits that placing its own
// vertices would give. A type has about a quarter as many distinct vertices
// as face vertices.
struct shape {
    std::vector<float4> vertices;                 // the distinct (u, v, w)
    std::vector<std::array<int32_t, 3>> corners;  // face j's, at j ([0] unused)
};

void makeshape(shape& s, const std::vector<facerec>& faces)
{
    // Every vertex of faces 1.. by its bits, so that equal ones lie together.
    struct corner {
        std::array<uint32_t, 3> bits;
        int32_t face, k;
    };
    std::vector<corner> all;
    for (int32_t j = 1; j < static_cast<int32_t>(faces.size()); j++)
        for (int32_t k = 0; k < 3; k++) {
            corner c{{}, j, k};
            std::memcpy(c.bits.data(),
                        reinterpret_cast<const unsigned char*>(&faces[j]) + 3 * k * sizeof(float),
                        sizeof c.bits);
            all.push_back(c);
        }
    std::sort(all.begin(), all.end(),
              [](const corner& a, const corner& b) { return a.bits < b.bits; });
    s.vertices.clear();
    s.corners.assign(faces.size(), {});
    for (size_t i = 0; i < all.size(); i++) {
        if (i == 0 || all[i].bits != all[i - 1].bits)
            s.vertices.push_back(vertexof(faces[all[i].face], all[i].k));
        s.corners[all[i].face][all[i].k] = static_cast<int32_t>(s.vertices.size()) - 1;
    }
}

// Everything odis keeps from one call to the next: made on the first call,
// kept to the end of the process or to releaseview, which puts back what a
// fresh process has. face and facedisp count from 1 ([0] unused) and grow
// with the busiest frame so far, never shrinking; no face data is carried
// from one frame to the next. A failed allocation throws std::bad_alloc, so
// no frame is drawn through a missing buffer.
struct viewstate {
    int sem = 0;                    // 1 once the buffers exist
    std::vector<float> distmin;     // inverse depth, reset by every frame
    std::vector<facerec> face;      // the frame's faces in camera space
    std::vector<facerec> facedisp;  // the same after clipping
    int nrfm = 0;                   // most faces a frame has gathered, at least 1
    // The shape of every type, made from fceglob on the first drawing so
    // that a later frame that first meets a type allocates nothing for it.
    // Of the type tables only each type's face count is compared again
    // (shapeof); faces changed in place call for releaseview.
    std::vector<shape> shapes;
    std::vector<float4> placed;  // room for one object's vertices in camera space
};

viewstate& viewof()
{
    static viewstate v;  // the renderer's one copy, for the whole process
    return v;
}

// The shape of type t made from its faces, and room to place it.
void reshape(viewstate& v, size_t t)
{
    shape& s = v.shapes[t];
    makeshape(s, fceglob[t]);
    if (v.placed.size() < s.vertices.size())
        v.placed.resize(s.vertices.size());
}

// The shape of every type of the tables, and room to place the largest.
void makeshapes(viewstate& v)
{
    v.shapes.assign(fceglob.size(), {});
    for (size_t t = 0; t < fceglob.size(); t++)
        reshape(v, t);
}

// The shape of type t. A type whose face count is no longer that of its
// shape gets a new one, so that placement never reads past the shape. Out
// of line: the loops of both paths call it, and what it calls is best left
// out of the AVX2 one.
[[gnu::noinline]] const shape& shapeof(viewstate& v, int t)
{
    if (v.shapes[t].corners.size() != fceglob[t].size())
        reshape(v, t);
    return v.shapes[t];
}

// Face `from` of a type into f with the placed vertices of its three
// corners, the rest of the record copied: all of it in four stores, the
// nine coordinates in record order and the colour and the rest (moved as
// they are, bit for bit) after them.
static_assert(offsetof(facerec, red) == 9 * sizeof(float) &&
              offsetof(facerec, shade) == 12 * sizeof(float) && sizeof(facerec) == 56);
[[gnu::always_inline]] inline void placeface(const facerec& from, facerec& f,
                                             const std::array<int32_t, 3>& corner,
                                             const float4* placed)
{
    const float4 v1 = placed[corner[0]], v2 = placed[corner[1]], v3 = placed[corner[2]];
    const auto* in = reinterpret_cast<const unsigned char*>(&from);
    auto* out = reinterpret_cast<unsigned char*>(&f);
    float4 colour;  // z3, red, green, blue
    std::memcpy(&colour, in + 8 * sizeof(float), sizeof colour);
    const float4 first = __builtin_shufflevector(v1, v2, 0, 1, 2, 4);      // x1 y1 z1 x2
    const float4 second = __builtin_shufflevector(v2, v3, 1, 2, 4, 5);     // y2 z2 x3 y3
    const float4 third = __builtin_shufflevector(v3, colour, 2, 5, 6, 7);  // z3 red green blue
    std::memcpy(out, &first, sizeof first);
    std::memcpy(out + sizeof first, &second, sizeof second);
    std::memcpy(out + 2 * sizeof first, &third, sizeof third);
    std::memcpy(out + 3 * sizeof first, in + 3 * sizeof first, sizeof f - 3 * sizeof first);
}

// Culls objects 1..count and places the faces of the others into v.face
// from index 1, growing the face buffers for a frame busier than any
// before; returns their number.
template <codepath path>
[[gnu::always_inline]] inline int gather(std::span<const objrec> objects, int count, float far,
                                         viewstate& v)
{
    int total = 0, base = 0;
    for (int i = 1; i <= count; i++) {
        const objrec& o = objects[i];
        if (outofview(o, far))
            continue;
        total += o.nfaces;
        if (total > v.nrfm) {
            v.nrfm = total;
            fitfaces(v.face, v.facedisp, v.nrfm);
        }
        const shape& s = shapeof(v, o.type);
        const placing p = placingof(o);
        const int n = static_cast<int>(s.vertices.size());
        for (int k = 0; k < n; k++)
            v.placed[k] = placevertex<path>(p, s.vertices[k]);
        const facerec* type = fceglob[o.type].data();
        const std::array<int32_t, 3>* corners = s.corners.data();
        const float4* vertices = v.placed.data();
        facerec* out = v.face.data() + base;
        for (int j = 1; j <= o.nfaces; j++)
            placeface(type[j], out[j], corners[j], vertices);
        base = total;
    }
    return total;
}

int gatherbaseline(std::span<const objrec> objects, int count, float far, viewstate& v)
{
    return gather<codepath::baseline>(objects, count, far, v);
}

[[gnu::target("avx2")]] int gatheravx2(std::span<const objrec> objects, int count, float far,
                                       viewstate& v)
{
    return gather<codepath::avx2>(objects, count, far, v);
}

}  // namespace

bool odis(SDL_Surface* screen, std::span<const objrec> objects, int count, bgcolour bg, float far,
          const renderprobe& probe)
{
    viewstate& v = viewof();
    if (v.sem == 0) {
        v.distmin.resize(distsize);
        fitfaces(v.face, v.facedisp, 1);
        v.nrfm = 1;
        v.sem = 1;
    }
    if (v.shapes.size() != fceglob.size())
        makeshapes(v);

    const auto ended = [&probe](renderstage stage, std::span<const facerec> faces) {
        if (probe)
            probe(stage, faces);
    };
    const int total = (activecodepath() == codepath::baseline ? gatherbaseline
                                                              : gatheravx2)(objects, count, far, v);
    ended(renderstage::view, std::span<const facerec>(v.face).first(total + 1));

    bg.pixel = static_cast<uint16_t>(SDL_MapRGB(screen->format, bg.red, bg.green, bg.blue));
    const int m = fclip(v.face, total, v.facedisp, neardist, far, hfactor, vfactor);
    ended(renderstage::clip, std::span<const facerec>(v.facedisp).first(m + 1));
    const bool drawn = displaysdl(screen, v.facedisp, m, v.distmin, screenw, screenh,
                                  static_cast<float>(focal), far, bg);
    ended(renderstage::raster, {});
    return drawn;
}

void releaseview()
{
    viewof() = {};
}
