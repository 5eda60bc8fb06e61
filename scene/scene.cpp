#include "scene/scene.h"

#include <cmath>

namespace {

// Applies fn to every point of the object that moves with it: reference
// vertices 1..nref, the centre, frame points 0..3, in that order.
template <class Fn>
void eachpoint(objrec& o, Fn fn)
{
    for (int i = 1; i <= o.nref; i++)
        fn(o.x[i], o.y[i], o.z[i]);
    fn(o.xcen, o.ycen, o.zcen);
    for (int k = 0; k < 4; k++)
        fn(o.fx[k], o.fy[k], o.fz[k]);
}

}  // namespace

turn turnof(double angle)
{
    return {std::cos(angle), std::sin(angle)};
}

void translat(objrec& o, double a, double b, double c)
{
    eachpoint(o, [=](double& x, double& y, double& z) {
        x += a;
        y += b;
        z += c;
    });
}

void rotatz(objrec& o, double a, double b, turn t)
{
    eachpoint(o, [a, b, t](double& x, double& y, double&) {
        double u = x - a, v = y - b;
        x = a + u * t.cs - v * t.sn;
        y = b + u * t.sn + v * t.cs;
    });
}

void rotaty(objrec& o, double a, double b, turn t)
{
    eachpoint(o, [a, b, t](double& x, double&, double& z) {
        double u = x - a, w = z - b;
        x = a + u * t.cs + w * t.sn;
        z = b + w * t.cs - u * t.sn;
    });
}

void rotatx(objrec& o, double a, double b, turn t)
{
    eachpoint(o, [a, b, t](double&, double& y, double& z) {
        double v = y - a, w = z - b;
        y = a + v * t.cs - w * t.sn;
        z = b + v * t.sn + w * t.cs;
    });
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
    eachpoint(o, [=](double& x, double& y, double&) {
        double u = x - a, v = y - b;
        x = a + u * e + v * f;
        y = b + v * e - u * f;
    });
    eachpoint(o, [=](double& x, double&, double& z) {
        double u = x - a, w = z - c;
        x = a + u * g - w * t;
        z = c + u * t + w * g;
    });
    rotatz(o, a, b, about);
    eachpoint(o, [=](double& x, double&, double& z) {
        double u = x - a, w = z - c;
        x = a + u * g + w * t;
        z = c + w * g - u * t;
    });
    eachpoint(o, [=](double& x, double& y, double&) {
        double u = x - a, v = y - b;
        x = a + u * e - v * f;
        y = b + u * f + v * e;
    });
}
