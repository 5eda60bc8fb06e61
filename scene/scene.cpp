#include "scene/scene.h"

#include <cmath>
#include <type_traits>

#include "scene/simd.h"

namespace {

// Points' coordinates side by side in vector lanes: two in a double2, the
// four frame points in a double4. A lane of an addition, subtraction or
// product rounds exactly as the scalar operation on that lane's value does,
// and each lane forms the same expression as a lone point would, so a point
// moves to the last bit as it would alone.
#pragma GCC diagnostic ignored "-Wpsabi"  // vectors only cross inlined calls

// fn moves one point given as three double, double2 or double4
// coordinates; it is applied to reference vertices 1..nref, the centre and
// frame points 0..3, several points at a time where they lie side by side:
// the frame points `frame` at a time, four in the AVX2 path's registers,
// two in SSE2's, where GCC would make a double4 of two registers through
// memory, many times slower. Every point moves by its own old coordinates
// alone, so which points go together, and whether one point takes several
// steps before the next point takes its first, does not change any result.
template <int frame, class Fn>
[[gnu::always_inline]] inline void eachpoint(objrec& o, Fn fn)
{
    int i = 1;
    for (; i < o.nref; i += 2) {
        double2 x = loadv<double2>(&o.x[i]), y = loadv<double2>(&o.y[i]),
                z = loadv<double2>(&o.z[i]);
        fn(x, y, z);
        storev(&o.x[i], x);
        storev(&o.y[i], y);
        storev(&o.z[i], z);
    }
    if (i == o.nref)
        fn(o.x[i], o.y[i], o.z[i]);
    fn(o.xcen, o.ycen, o.zcen);
    using V = std::conditional_t<frame == 4, double4, double2>;
    for (int k = 0; k < 4; k += frame) {
        V x = loadv<V>(&o.fx[k]), y = loadv<V>(&o.fy[k]), z = loadv<V>(&o.fz[k]);
        fn(x, y, z);
        storev(&o.fx[k], x);
        storev(&o.fy[k], y);
        storev(&o.fz[k], z);
    }
}

// Applies the chain fn to every point of each object of kind above 0 among
// objects[first..last], in index order. The objects array is larger than
// what the caches keep of it from one frame to the next, so the lines of an
// object a few places ahead are asked for while this one moves. The loop
// is here, with the steps inlined into it, so that the shift and the turns
// are set up in registers once for all the objects.
template <int frame, class Fn>
[[gnu::always_inline]] inline void eachobject(std::span<objrec> objects, int first, int last, Fn fn)
{
    constexpr int ahead = 4;
    objrec* const end = objects.data() + last + 1;
    for (objrec* o = objects.data() + first; o < end; o++) {
        // The lines of the size fields, the centre, the frame and the kind.
        const objrec* next = end - o > ahead ? o + ahead : o;
        __builtin_prefetch(&next->nref);
        __builtin_prefetch(&next->xcen);
        __builtin_prefetch(&next->fy[0]);
        __builtin_prefetch(&next->kind);
        if (o->kind > 0)
            eachpoint<frame>(*o, fn);
    }
}

// A chain made for each path; the steps are inlined into both, so that
// they are made in the registers of the path.
template <class Fn>
void chainbaseline(std::span<objrec> objects, int first, int last, Fn fn)
{
    eachobject<2>(objects, first, last, fn);
}

template <class Fn>
[[gnu::target("avx2")]] void chainavx2(std::span<objrec> objects, int first, int last, Fn fn)
{
    eachobject<4>(objects, first, last, fn);
}

template <class Fn>
void chain(std::span<objrec> objects, int first, int last, Fn fn)
{
    (activecodepath() == codepath::baseline ? chainbaseline<Fn> : chainavx2<Fn>)(objects, first,
                                                                                 last, fn);
}

// The steps, each for one point's coordinates of type T (double, double2
// or double4):
// written once, so that the transforms alone and the chains of them form
// the same expressions.

template <class T>
[[gnu::always_inline]] inline void shift(T& x, T& y, T& z, double a, double b, double c)
{
    x += a;
    y += b;
    z += c;
}

// About the line parallel to z through (x = a, y = b).
template <class T>
[[gnu::always_inline]] inline void turnz(T& x, T& y, double a, double b, turn t)
{
    const T u = x - a, v = y - b;
    x = a + u * t.cs - v * t.sn;
    y = b + u * t.sn + v * t.cs;
}

// About the line parallel to y through (x = a, z = b).
template <class T>
[[gnu::always_inline]] inline void turny(T& x, T& z, double a, double b, turn t)
{
    const T u = x - a, w = z - b;
    x = a + u * t.cs + w * t.sn;
    z = b + w * t.cs - u * t.sn;
}

// About the line parallel to x through (y = a, z = b).
template <class T>
[[gnu::always_inline]] inline void turnx(T& y, T& z, double a, double b, turn t)
{
    const T v = y - a, w = z - b;
    y = a + v * t.cs - w * t.sn;
    z = b + v * t.sn + w * t.cs;
}

}  // namespace

turn turnof(double angle)
{
    return {std::cos(angle), std::sin(angle)};
}

void translat(objrec& o, double a, double b, double c)
{
    eachpoint<2>(o, [=](auto& x, auto& y, auto& z) { shift(x, y, z, a, b, c); });
}

void rotatz(objrec& o, double a, double b, turn t)
{
    eachpoint<2>(o, [=](auto& x, auto& y, auto&) { turnz(x, y, a, b, t); });
}

void rotaty(objrec& o, double a, double b, turn t)
{
    eachpoint<2>(o, [=](auto& x, auto&, auto& z) { turny(x, z, a, b, t); });
}

void rotatx(objrec& o, double a, double b, turn t)
{
    eachpoint<2>(o, [=](auto&, auto& y, auto& z) { turnx(y, z, a, b, t); });
}

void rotatz(objrec& o, double a, double b, double angle)
{
    rotatz(o, a, b, turnof(angle));
}

void rotaty(objrec& o, double a, double b, double angle)
{
    rotaty(o, a, b, turnof(angle));
}

void rotatx(objrec& o, double a, double b, double angle)
{
    rotatx(o, a, b, turnof(angle));
}

void translatrotatx(std::span<objrec> objects, int first, int last, double a, double b, double c,
                    turn t)
{
    chain(objects, first, last, [=](auto& x, auto& y, auto& z) [[gnu::always_inline]] {
        shift(x, y, z, a, b, c);
        turnx(y, z, 0, 0, t);
    });
}

void translatrotatzy(std::span<objrec> objects, int first, int last, double a, double b, double c,
                     turn tz, turn ty)
{
    chain(objects, first, last, [=](auto& x, auto& y, auto& z) [[gnu::always_inline]] {
        shift(x, y, z, a, b, c);
        turnz(x, y, 0, 0, tz);
        turny(x, z, 0, 0, ty);
    });
}

// Five plane turns, each over all points before the next: the axis is turned
// into the plane y = b, tilted onto +z, the turn is made about z, and the two
// first turns are undone. This order fixes the rounding of the result.
void rotab(objrec& o, double x1, double y1, double z1, double x2, double y2, double z2,
           double angle)
{
    const double a = x1, b = y1, c = z1;
    const double dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    const double l = std::sqrt(dx * dx + dy * dy);
    const turn about = turnof(angle);
    if (!(l > 1e-5)) {
        // Parallel to z (or of no length): a plain turn about z, reversed
        // when the axis points backward.
        rotatz(o, a, b, turn{about.cs, dz < 0 ? -about.sn : about.sn});
        return;
    }
    const double m = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double e = dx / l, f = dy / l, g = dz / m, t = l / m;
    eachpoint<2>(o, [=](auto& x, auto& y, auto&) {
        const auto u = x - a, v = y - b;
        x = a + u * e + v * f;
        y = b + v * e - u * f;
    });
    eachpoint<2>(o, [=](auto& x, auto&, auto& z) {
        const auto u = x - a, w = z - c;
        x = a + u * g - w * t;
        z = c + u * t + w * g;
    });
    rotatz(o, a, b, about);
    eachpoint<2>(o, [=](auto& x, auto&, auto& z) {
        const auto u = x - a, w = z - c;
        x = a + u * g + w * t;
        z = c + w * g - u * t;
    });
    eachpoint<2>(o, [=](auto& x, auto& y, auto&) {
        const auto u = x - a, v = y - b;
        x = a + u * e - v * f;
        y = b + u * f + v * e;
    });
}
