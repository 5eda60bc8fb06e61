// The renderer benchmark: workloads of faces in camera space, and the
// renderers that draw them, ours and the packaged peers, behind one
// interface so that one run can let them take turns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "render/render.h"
#include "scene/scene.h"

// The simulator's screen, which every renderer draws, and its far distance.
constexpr int benchw = screenw;
constexpr int benchh = screenh;
constexpr float benchfar = fardist;

// One face list counting from 1 ([0] unused), the faces' `pixel` filled by
// our rasterizer so that every renderer paints a face in the same colour.
using facelist = std::vector<facerec>;

struct workload {
    std::string name;
    std::vector<facelist> lists;  // drawn in turn, one a frame
    // Nearest depth a peer must keep: the synthetic lists keep their faces
    // at 1.4 and beyond, the track's reach down to the near plane.
    float near;
};

constexpr uint16_t benchbg = 0x8410;  // mid grey in 5-6-5: no face is given it

// The synthetic workloads, deterministic: the same triangles on every run.
workload manysmall();  // 20,000 triangles of about 8 pixels
workload medium();     // 2,000 triangles of about 200 pixels
workload fewlarge();   // 200 triangles of about a quarter of the screen

// A picture: 320 x 240 5-6-5 pixels, row by row from the top.
using picture = std::vector<uint16_t>;

// A 64-bit digest of a picture's pixels: equal pictures give equal digests,
// and two pictures that differ almost never do. The picture may lie in a
// renderer's own buffer, row after row `pitch` bytes apart.
uint64_t digestof(const uint16_t* first, ptrdiff_t pitch);
uint64_t digestof(const picture& p);

// A frame's time, in milliseconds, and the digest of its picture.
struct timedframe {
    double ms;
    uint64_t digest;
};

class renderer {
public:
    virtual ~renderer() = default;
    // Draws list `list` of workload `w` once and returns the time it took,
    // in milliseconds: everything a frame needs, from clearing to a finished
    // picture in memory.
    virtual double frame(int w, int list) = 0;
    // The last frame drawn.
    virtual picture shot() = 0;
    // The digest of the last frame drawn, formed after its time was taken
    // (from its own buffer: a copy of the picture between two frames would
    // take the caches from the next).
    virtual uint64_t digest() = 0;
    // Threads that draw its frames, counted while it runs.
    virtual int threads() { return 1; }
    // Draws lists `lists` of workload `w`, frame after frame as in a frame
    // loop, and gives each frame's time and digest.
    virtual std::vector<timedframe> burst(int w, const std::vector<int>& lists);
};

// Each renderer runs in a child process of its own (forked.h), so that
// none shares memory, threads or settings with another.

// Mesa's llvmpipe through OSMesa; its process sets LP_NUM_THREADS to
// `threads` before it makes its context (0: rasterizes in the calling
// thread), and its threads() counts the rasterizing threads that llvmpipe
// actually started (the calling thread when there are none). Null when
// OSMesa was not found at build time.
std::unique_ptr<renderer> makeosmesa(const std::vector<workload>& loads, int threads);
// Allegro 4's software 3D with its float z-buffer, into a 16-bit memory
// bitmap. Null when Allegro 4 was not found at build time.
std::unique_ptr<renderer> makeallegro(const std::vector<workload>& loads);
