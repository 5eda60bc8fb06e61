#include <cstddef>
#include <cstring>
#include <vector>

#include <immintrin.h>

#include "files/files.h"
#include "render/rasterpath.h"
#include "render/render.h"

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
// the rules give for its coordinate. In the baseline path the double
// vector is two SSE2 registers, in the AVX2 path one AVX register.
#pragma GCC diagnostic ignored "-Wpsabi"  // vectors only cross inlined calls
using quad = float __attribute__((vector_size(16)));
using quadd = double __attribute__((vector_size(32)));

// Single to double, lane by lane (exact). GCC turns the generic conversion
// into two halves; in the AVX2 path the builtin is one instruction. The
// builtin is checked against the instruction set where it is expanded, in
// the AVX2 function that this is inlined into.
template <rasterpath path>
[[gnu::always_inline]] inline quadd widen(quad v)
{
    if constexpr (path == rasterpath::avx2)
        return __builtin_ia32_cvtps2pd256(static_cast<__v4sf>(v));
    else
        return __builtin_convertvector(v, quadd);
}

// An object's frame as placement uses it: frame point 0 in double, and the
// axes (ends minus origin, each difference rounded to single) with axis k's
// x, y, z components in the lanes of axis[k].
struct placing {
    quadd origin;
    quad axis[3];
};

[[gnu::always_inline]] inline placing placingof(const objrec& o)
{
    placing p;
    p.origin = quadd{o.fx[0], o.fy[0], o.fz[0], 0};
    for (int k = 0; k < 3; k++)
        p.axis[k] = quad{static_cast<float>(o.fx[k + 1] - o.fx[0]),
                         static_cast<float>(o.fy[k + 1] - o.fy[0]),
                         static_cast<float>(o.fz[k + 1] - o.fz[0]), 0};
    return p;
}

// A type vertex (u, v, w) in camera space: in every lane the product is
// single precision and the sum double, from the frame point in the order
// u, v, w, the result rounded to single: do not regroup.
template <rasterpath path>
[[gnu::always_inline]] inline quad placed(const placing& p, float u, float v, float w)
{
    quadd sum = p.origin + widen<path>(u * p.axis[0]);
    sum = sum + widen<path>(v * p.axis[1]);
    sum = sum + widen<path>(w * p.axis[2]);
    return __builtin_convertvector(sum, quad);
}

// The nine vertex coordinates lead a face record, x1 y1 z1 x2 ... z3.
static_assert(offsetof(facerec, x1) == 0 && offsetof(facerec, z3) == 8 * sizeof(float));

// Face `from` of a type placed in camera space into f: its nine vertex
// coordinates placed, the rest of the record copied. The nine results go
// in record order, eight of them in two stores.
template <rasterpath path>
[[gnu::always_inline]] inline void placeface(const placing& p, const facerec& from, facerec& f)
{
    const quad v1 = placed<path>(p, from.x1, from.y1, from.z1);
    const quad v2 = placed<path>(p, from.x2, from.y2, from.z2);
    const quad v3 = placed<path>(p, from.x3, from.y3, from.z3);
    f = from;
    const quad first = __builtin_shufflevector(v1, v2, 0, 1, 2, 4);   // x1 y1 z1 x2
    const quad second = __builtin_shufflevector(v2, v3, 1, 2, 4, 5);  // y2 z2 x3 y3
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&f);
    std::memcpy(bytes, &first, sizeof first);
    std::memcpy(bytes + sizeof first, &second, sizeof second);
    f.z3 = v3[2];
}

// Culls objects 1..count and places the faces of the others into face from
// index 1; returns their number. The buffers grow as odis says.
template <rasterpath path>
[[gnu::always_inline]] inline int gather(std::span<const objrec> objects, int count, float far,
                                         std::vector<facerec>& face,
                                         std::vector<facerec>& facedisp, int& nrfm)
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
        const placing p = placingof(o);
        const std::vector<facerec>& type = fceglob[o.type];
        for (int j = 1; j <= o.nfaces; j++) {
            placeface<path>(p, type[j], face[base + j]);
        }
        base = total;
    }
    return total;
}

int gatherbaseline(std::span<const objrec> objects, int count, float far,
                   std::vector<facerec>& face, std::vector<facerec>& facedisp, int& nrfm)
{
    return gather<rasterpath::baseline>(objects, count, far, face, facedisp, nrfm);
}

[[gnu::target("avx2")]] int gatheravx2(std::span<const objrec> objects, int count, float far,
                                       std::vector<facerec>& face,
                                       std::vector<facerec>& facedisp, int& nrfm)
{
    return gather<rasterpath::avx2>(objects, count, far, face, facedisp, nrfm);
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

    const int total = (activerasterpath() == rasterpath::avx2 ? gatheravx2 : gatherbaseline)(
        objects, count, far, face, facedisp, nrfm);
    endstage(framestage::view, std::span<const facerec>(face).first(total + 1));

    bg.pixel = static_cast<uint16_t>(SDL_MapRGB(screen->format, bg.red, bg.green, bg.blue));
    const int m = fclip(face, total, facedisp, neardist, far, hfactor, vfactor);
    endstage(framestage::clip, std::span<const facerec>(facedisp).first(m + 1));
    const bool drawn = displaysdl(screen, facedisp, m, distmin, screenw, screenh,
                                  static_cast<float>(focal), far, bg);
    endstage(framestage::raster);
    return drawn;
}
