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

// True when the object's bounding sphere cannot reach the view pyramid. The
// pyramid is compared at its widest within the sphere's depth range, at
// zcen + r. Double precision; equality keeps the object.
[[gnu::always_inline]] inline bool outofview(const objrec& o, float far)
{
    const double r = o.radius, hf = hfactor, vf = vfactor, zfar = far;
    const double deepest = o.zcen + r;
    return o.ycen - r > hf * deepest || -hf * deepest > o.ycen + r ||
           o.xcen - r > vf * deepest || -vf * deepest > o.xcen + r || !(o.zcen - r < zfar) ||
           !(deepest > 0);
}

// A point's x, y and z in the first three lanes of a vector, the fourth
// lane spare: a face vertex is placed with one vector operation where the
// rules make three scalar ones, and each lane forms exactly the expression
// the rules give for its coordinate.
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
[[gnu::always_inline]] inline float4 placed(const placing& p, float4 vertex)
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
    std::vector<facerec> faces;                   // the type's faces when the shape was made
    std::vector<float4> vertices;                 // the distinct (u, v, w)
    std::vector<std::array<int32_t, 3>> corners;  // face j's, at j ([0] unused)
    uint64_t checked = 0;                         // the drawing that last compared faces
};

void makeshape(shape& s, const std::vector<facerec>& faces)
{
    s.faces = faces;
    // Every vertex of faces 1.. by its bits, so that equal ones lie together.
    struct corner {
        std::array<uint32_t, 3> bits;
        int32_t face, k;
    };
    std::vector<corner> all;
    for (int32_t j = 1; j < static_cast<int32_t>(faces.size()); j++)
        for (int32_t k = 0; k < 3; k++) {
            corner c{{}, j, k};
            std::memcpy(c.bits.data(), reinterpret_cast<const unsigned char*>(&faces[j]) +
                                           3 * k * sizeof(float),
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

// What odis keeps for placing: the shapes of the types, checked against
// the type tables once per drawing, and room for one object's placed
// vertices.
struct placement {
    std::vector<shape> shapes;   // by type
    std::vector<float4> placed;  // an object's vertices in camera space
    uint64_t drawing = 0;        // odis calls so far
};

// The shape of type t, made again when the type's faces are no longer those
// it was made of. Out of line: the loops of both paths call it, and what it
// calls is best left out of the AVX2 one.
[[gnu::noinline]] const shape& shapeof(placement& pl, int t)
{
    shape& s = pl.shapes[t];
    if (s.checked != pl.drawing) {
        s.checked = pl.drawing;
        const std::vector<facerec>& faces = fceglob[t];
        if (s.faces.size() != faces.size() ||
            (!faces.empty() &&
             std::memcmp(s.faces.data(), faces.data(), faces.size() * sizeof(facerec)) != 0))
            makeshape(s, faces);
        if (pl.placed.size() < s.vertices.size())
            pl.placed.resize(s.vertices.size());
    }
    return s;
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

// Culls objects 1..count and places the faces of the others into face from
// index 1; returns their number. The buffers grow as odis says.
template <codepath path>
[[gnu::always_inline]] inline int gather(std::span<const objrec> objects, int count, float far,
                                         std::vector<facerec>& face, std::vector<facerec>& facedisp,
                                         int& nrfm, placement& pl)
{
    int total = 0, base = 0;
    for (int i = 1; i <= count; i++) {
        const objrec& o = objects[i];
        if (outofview(o, far))
            continue;
        total += o.nfaces;
        if (total > nrfm) {
            nrfm = total;
            fitfaces(face, facedisp, nrfm);
        }
        const shape& s = shapeof(pl, o.type);
        const placing p = placingof(o);
        const int n = static_cast<int>(s.vertices.size());
        for (int v = 0; v < n; v++)
            pl.placed[v] = placed<path>(p, s.vertices[v]);
        const facerec* type = fceglob[o.type].data();
        const std::array<int32_t, 3>* corners = s.corners.data();
        const float4* vertices = pl.placed.data();
        facerec* out = face.data() + base;
        for (int j = 1; j <= o.nfaces; j++)
            placeface(type[j], out[j], corners[j], vertices);
        base = total;
    }
    return total;
}

int gatherbaseline(std::span<const objrec> objects, int count, float far,
                   std::vector<facerec>& face, std::vector<facerec>& facedisp, int& nrfm,
                   placement& pl)
{
    return gather<codepath::baseline>(objects, count, far, face, facedisp, nrfm, pl);
}

[[gnu::target("avx2")]] int gatheravx2(std::span<const objrec> objects, int count, float far,
                                       std::vector<facerec>& face,
                                       std::vector<facerec>& facedisp, int& nrfm,
                                       placement& pl)
{
    return gather<codepath::avx2>(objects, count, far, face, facedisp, nrfm, pl);
}

}  // namespace

void (*stageprobe)(framestage, std::span<const facerec>) = nullptr;

bool odis(SDL_Surface* screen, std::span<const objrec> objects, int count, bgcolour bg,
          float far)
{
    // Made on the first call and kept to the end of the process. face and
    // facedisp count from 1 ([0] unused) and grow with the busiest frame so
    // far, never shrinking. A failed allocation throws std::bad_alloc, so
    // no frame is drawn through a missing buffer.
    static int sem = 0;                   // 1 once the buffers exist
    static std::vector<float> distmin;    // inverse depth, reset by every frame
    static std::vector<facerec> face;     // the frame's faces in camera space
    static std::vector<facerec> facedisp; // the same after clipping
    static int nrfm = 0;                  // most faces a frame has gathered, at least 1
    if (sem == 0) {
        distmin.resize(distsize);
        fitfaces(face, facedisp, 1);
        nrfm = 1;
        sem = 1;
    }

    static placement pl;                  // the types' shapes, kept likewise
    pl.drawing++;
    if (pl.shapes.size() != fceglob.size()) {
        // Every type's shape at once, so that a later frame that first
        // meets a type allocates nothing for it.
        pl.shapes.resize(fceglob.size());
        for (int t = 0; t < static_cast<int>(fceglob.size()); t++)
            shapeof(pl, t);
    }
    const int total = (activecodepath() == codepath::avx2 ? gatheravx2 : gatherbaseline)(
        objects, count, far, face, facedisp, nrfm, pl);
    endstage(framestage::view, std::span<const facerec>(face).first(total + 1));

    bg.pixel = static_cast<uint16_t>(SDL_MapRGB(screen->format, bg.red, bg.green, bg.blue));
    const int m = fclip(face, total, facedisp, neardist, far, hfactor, vfactor);
    endstage(framestage::clip, std::span<const facerec>(facedisp).first(m + 1));
    const bool drawn = displaysdl(screen, facedisp, m, distmin, screenw, screenh,
                                  static_cast<float>(focal), far, bg);
    endstage(framestage::raster);
    return drawn;
}
