#include <vector>

#include "files/files.h"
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
bool outofview(const objrec& o, float far)
{
    const double r = o.radius, hf = hfactor, vf = vfactor, zfar = far;
    const double deepest = o.zcen + r;
    return o.ycen - r > hf * deepest || -hf * deepest > o.ycen + r ||
           o.xcen - r > vf * deepest || -vf * deepest > o.xcen + r || !(o.zcen - r < zfar) ||
           !(deepest > 0);
}

// The object's frame axes, ends minus origin, in single precision.
struct frameaxes {
    float x[3], y[3], z[3];  // component of axis 1, 2, 3
};

frameaxes axesof(const objrec& o)
{
    frameaxes e;
    for (int k = 0; k < 3; k++) {
        e.x[k] = static_cast<float>(o.fx[k + 1] - o.fx[0]);
        e.y[k] = static_cast<float>(o.fy[k + 1] - o.fy[0]);
        e.z[k] = static_cast<float>(o.fz[k + 1] - o.fz[0]);
    }
    return e;
}

// A type vertex (u, v, w) into camera space. The products are single
// precision, summed in double from the frame point in the order u, v, w:
// do not regroup. Inlined, so that the three vertices of a face, each a
// chain of dependent sums, are worked on side by side.
[[gnu::always_inline]] inline void place(const objrec& o, const frameaxes& e, float& x, float& y,
                                         float& z)
{
    const float u = x, v = y, w = z;
    x = static_cast<float>(((o.fx[0] + u * e.x[0]) + v * e.x[1]) + w * e.x[2]);
    y = static_cast<float>(((o.fy[0] + u * e.y[0]) + v * e.y[1]) + w * e.y[2]);
    z = static_cast<float>(((o.fz[0] + u * e.z[0]) + v * e.z[1]) + w * e.z[2]);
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
        const frameaxes e = axesof(o);
        const std::vector<facerec>& type = fceglob[o.type];
        for (int j = 1; j <= o.nfaces; j++) {
            facerec& f = face[base + j];
            f = type[j];
            place(o, e, f.x1, f.y1, f.z1);
            place(o, e, f.x2, f.y2, f.z2);
            place(o, e, f.x3, f.y3, f.z3);
        }
        base = total;
    }
    endstage(framestage::view, std::span<const facerec>(face).first(total + 1));

    bg.pixel = static_cast<uint16_t>(SDL_MapRGB(screen->format, bg.red, bg.green, bg.blue));
    const int m = fclip(face, total, facedisp, neardist, far, hfactor, vfactor);
    endstage(framestage::clip, std::span<const facerec>(facedisp).first(m + 1));
    const bool drawn = displaysdl(screen, facedisp, m, distmin, screenw, screenh,
                                  static_cast<float>(focal), far, bg);
    endstage(framestage::raster);
    return drawn;
}
