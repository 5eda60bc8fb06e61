// Scene model: the placed object, the face, and the rigid transforms that
// move objects through camera space.
//
// CONVENTIONS (every subsystem relies on these)
// - Camera space: the viewer at the origin, x up, y to the right, z forward
//   (into the screen); right-handed. A point (x, y, z) with z > 0 is drawn at
//   row 120 - 160x/z and column 160 + 160y/z, row 0 being the top row.
// - The viewer never moves: every position held in an objrec is a camera-space
//   position and changes every frame.
// - Arrays of objects, faces, types and reference points count from 1;
//   element 0 is allocated and never read.
// - Object positions, centres and frames are double precision; face vertices
//   and everything the renderer computes are single precision.
// - Frame point 0 of an object is where its type's origin lies; frame points
//   1, 2, 3 are the ends of its type's unit x, y and z axes. A type point
//   (u, v, w) lies at f0 + u(f1 - f0) + v(f2 - f0) + w(f3 - f0).
#pragma once

#include <cstdint>
#include <span>

// Object kinds. Compared for exact values: another positive kind behaves as
// scenery, a negative one as part of the cockpit.
constexpr int KIND_COCKPIT = 0;   // fixed to the viewer, never moved
constexpr int KIND_ROAD = 1;      // moved with the world; carries the car
constexpr int KIND_SCENERY = 2;   // moved with the world
constexpr int KIND_SPINNER = 3;   // turns about its own frame axis 0 -> 3
constexpr int KIND_ORBITER = 4;   // turns about the axis 0 -> 1 of object `link`
constexpr int KIND_OBSTACLE = 5;  // solid; type 21 is a teleporter

constexpr int maxref = 19;  // most reference vertices an object or type holds

// Half a turn as the instruments and teleporters use it: four digits, not
// the full-precision pi, so a reverse toggle or a jump turns by 3.1416.
constexpr double halfturn = 3.1416;

// One placed object.
struct objrec {
    int32_t type;    // object type, 1..type count (index into the type tables)
    int32_t nref;    // reference vertices held, 0..maxref
    int32_t nfaces;  // faces of the type
    float radius;    // bounding sphere about the centre (doubled for traffic cars)
    double x[21];    // reference vertices 1..nref, camera space; [0] and above nref unread
    double y[21];
    double z[21];
    double xcen;  // centre of the type's box, carried by every transform
    double ycen;
    double zcen;
    float xmin;  // box in the type's own coordinates, never transformed:
    float ymin;  //   smallest vertex coordinate - 0.2 on every axis,
    float zmin;
    float xmax;  //   largest x + 0.8 (the box reaches further up than down),
    float ymax;  //   largest y and z + 0.2
    float zmax;
    double fx[4];  // frame points 0..3: [0] the type's origin, [1..3] the
    double fy[4];  //   ends of its unit x, y, z axes, camera space
    double fz[4];
    int32_t kind;  // KIND_*
    int32_t link;  // KIND_ORBITER: index of the object whose axis it turns about
};

// One flat-coloured triangle. The vertex order fixes the normal
// N = (V1 - V2) x (V1 - V3), and with it the front side.
struct facerec {
    float x1, y1, z1;  // first vertex
    float x2, y2, z2;  // second vertex
    float x3, y3, z3;  // third vertex
    int32_t red;       // colour; any integer is carried, 0..255 in ordinary use
    int32_t green;
    int32_t blue;
    float shade;       // brightness 0..1, written by the rasterizer for faces it draws
    uint16_t pixel;    // colour times shade in the screen format, written likewise
    int16_t onesided;  // 0: drawn from both sides; 1: only from its front
};

// The background colour, passed by value; the renderer fills `pixel`.
struct bgcolour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
    uint16_t pixel;
};

// The plane A x + B y + C z = D of face `index`, in single precision, in
// this order: e = V1 - V2, f = V1 - V3, (A, B, C) = e x f,
// D = (A x1 + B y1) + C z1. A point E sees the front when N.(V1 - E) >= 0;
// the eye at the origin sees it when D >= 0. A degenerate face gives zeros.
inline void findplan(std::span<const facerec> faces, int index, float& a, float& b, float& c,
                     float& d)
{
    const facerec& f = faces[index];
    float ex = f.x1 - f.x2, ey = f.y1 - f.y2, ez = f.z1 - f.z2;
    float gx = f.x1 - f.x3, gy = f.y1 - f.y3, gz = f.z1 - f.z3;
    a = ey * gz - gy * ez;
    b = gx * ez - ex * gz;
    c = ex * gy - gx * ey;
    d = (a * f.x1 + b * f.y1) + c * f.z1;
}

// Truncation of a single-precision value toward zero into a signed 32-bit
// integer; a NaN or a value outside the 32-bit range gives -2147483648 (what
// the x86 conversion instruction gives, here as a defined rule).
inline int32_t ftoi(float v)
{
    // -2^31 is a float exactly; 2^31 is the first float above the range.
    if (v >= -2147483648.0f && v < 2147483648.0f)
        return static_cast<int32_t>(v);
    return INT32_MIN;
}

// The same rule for a double-precision value and a signed 64-bit integer:
// truncation toward zero, a NaN or a value outside the 64-bit range gives
// -9223372036854775808. For times turned into counts of frames.
inline int64_t dtoi64(double v)
{
    // -2^63 is a double exactly; 2^63 is the first double above the range.
    if (v >= -9223372036854775808.0 && v < 9223372036854775808.0)
        return static_cast<int64_t>(v);
    return INT64_MIN;
}

// The cosine and sine of a turn, evaluated once where many objects turn by
// the same angle: a plane turn given a turnof(angle) gives exactly what the
// same turn given the angle gives.
struct turn {
    double cs, sn;
};
turn turnof(double angle);

// Rigid transforms, in place, double precision. Each moves the reference
// vertices 1..nref, then the centre, then frame points 0..3, and nothing
// else (never the box); every point is turned from its own old coordinates.
// Angles in radians; positive turns are counter-clockwise seen from the
// positive end of the axis.
void translat(objrec& o, double a, double b, double c);
// About the line parallel to z through (x = a, y = b): turns +x toward +y.
void rotatz(objrec& o, double a, double b, double angle);
// About the line parallel to y through (x = a, z = b): turns +z toward +x.
void rotaty(objrec& o, double a, double b, double angle);
// About the line parallel to x through (y = a, z = b): turns +y toward +z.
void rotatx(objrec& o, double a, double b, double angle);
void rotatz(objrec& o, double a, double b, turn t);
void rotaty(objrec& o, double a, double b, turn t);
void rotatx(objrec& o, double a, double b, turn t);
// Chains of the transforms above over objects[first..last], in index order,
// for every object whose kind is above 0 (those that move with the world;
// the rest stay). Each point takes every step of the chain before the next
// point is moved: the result is exactly that of the calls one after the
// other, since a point moves by its own coordinates alone.
// translat(o, a, b, c), then rotatx(o, 0, 0, t).
void translatrotatx(std::span<objrec> objects, int first, int last, double a, double b, double c,
                    turn t);
// translat(o, a, b, c), then rotatz(o, 0, 0, tz), then rotaty(o, 0, 0, ty).
void translatrotatzy(std::span<objrec> objects, int first, int last, double a, double b, double c,
                     turn tz, turn ty);
// The chains move two points at a time in the baseline code path, the four
// frame points at a time in the AVX2 one; the path in use is the program's
// one choice (scene/simd.h), and every path gives the same bits.

// About the directed line from (x1, y1, z1) to (x2, y2, z2); an axis whose
// projection on the x-y plane is 1e-5 long or less counts as parallel to z.
void rotab(objrec& o, double x1, double y1, double z1, double x2, double y2, double z2,
           double angle);
