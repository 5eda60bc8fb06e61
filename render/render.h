// Renderer: culls objects, places their faces in camera space, clips them at
// the near plane and rasterizes them into the 16-bit screen surface with an
// inverse-depth buffer.
//
// CONVENTIONS
// - Camera space as in scene.h. A point (x, y, z), z > 0, lands at row
//   H/2 + a and column W/2 - b with a = (x(-d))/z and b = (y(-d))/z: b grows
//   toward the left of the screen.
// - The view pyramid: |y| <= hf z, |x| <= vf z, near < z < far.
// - distmin holds inverse depth 1/z: a larger value means a nearer surface.
//   It is the renderer's own buffer, laid out column by column: the pixel at
//   row k, column j uses entry 1 + k + j H.
// - Face lists count from 1.
#pragma once

#include <SDL.h>

#include <functional>
#include <span>

#include "scene/scene.h"

// View constants.
constexpr unsigned screenw = 320;                 // W, the width of the video mode
constexpr unsigned screenh = 240;                 // H, its height
constexpr int screendepth = 16;                   // bits per pixel of the video mode
constexpr double fovfactor = 1.9999999064102087;  // twice the tangent of half the field of view
constexpr int focal = 160;          // d: trunc(W / fovfactor) in double, just above 160
constexpr float hfactor = 1.0f;     // hf = W / (2d): half-width of the pyramid per unit depth
constexpr float vfactor = 0.75f;    // vf = H / (2d): half-height per unit depth
constexpr float neardist = 0.001f;  // the near plane

// The stages of one odis call, in their order: view is culling and
// placement, which go object by object, clip the clipping, raster the
// rasterizing with the screen update.
enum class renderstage { view, clip, raster };

// Told of each stage of an odis call as it ends, with the faces that stage
// produced (view and clip, counting from 1) or an empty list: for the tools
// that time the frame or keep its faces, and the tests.
using renderprobe = std::function<void(renderstage ended, std::span<const facerec> faces)>;

// True when the object's bounding sphere cannot reach the view pyramid, so
// that odis skips it. The pyramid is compared at its widest within the
// sphere's depth range, at zcen + r. Double precision; equality keeps the
// object.
[[gnu::always_inline]] inline bool outofview(const objrec& o, float far)
{
    const double r = o.radius, hf = hfactor, vf = vfactor, zfar = far;
    const double deepest = o.zcen + r;
    return o.ycen - r > hf * deepest || -hf * deepest > o.ycen + r || o.xcen - r > vf * deepest ||
           -vf * deepest > o.xcen + r || !(o.zcen - r < zfar) || !(deepest > 0);
}

// Draws one frame of objects 1..count, already in camera space, with the
// faces of their types (fceglob), and updates the screen. Fills bg.pixel.
// Returns false when the screen could not be locked: SDL has then been shut
// down and nothing may be drawn again. Keeps its buffers and the shape of
// every type, made from fceglob on the first drawing, from one call to the
// next.
bool odis(SDL_Surface* screen, std::span<const objrec> objects, int count, bgcolour bg, float far,
          const renderprobe& probe = {});

// Forgets what odis keeps (its buffers and the types' shapes), leaving the
// renderer as a fresh process finds it; displaysdl's own buffers stay, as
// they carry nothing from one frame to the next. Call it after fceglob
// changes once something has been drawn: the loop's release does, the
// tests that write the tables themselves do.
void releaseview();

// Drops faces wholly outside a plane of the view pyramid, copies those wholly
// in front of the near plane, cuts those that cross it into one or two faces
// in front of it, each winding like its input. Writes out[1..m] and returns
// m; `out` has room for 2n faces.
int fclip(std::span<const facerec> in, int n, std::span<facerec> out, float near, float far,
          float hf, float vf);

// Rasterizes faces 1..n (every vertex at z >= near) onto the screen, paints
// what no face reached with bg.pixel and updates the whole screen. Writes
// shade and pixel of every face it draws. distmin has (W + 1)(H + 1)
// entries, of which 0 .. W H + 1 are written. Draws through buffers of its
// own, made on the first call (again for another screen size) and kept from
// one call to the next. Returns false when the surface had to be locked and
// could not be: the message is printed, SDL is shut down and nothing is
// drawn.
bool displaysdl(SDL_Surface* screen, std::span<facerec> faces, int n, std::span<float> distmin,
                unsigned W, unsigned H, float d, float far, bgcolour bg);
