// Traffic: two lanes along the first run of road pieces, each three natural
// cubic splines of one parameter, and the cars that drive them.
//
// CONVENTIONS
// - The lanes live in the own coordinates of the first road piece (its
//   frame), so they stay valid however the world moves; the cars are carried
//   into camera space with that frame every frame.
// - Lane parameter: knots at 0, 10, 20, ...; 10 units are one road piece.
// - Lane knots and knot parameters count from 0; spline coefficients from 1
//   (index k holds interval k, from t[k-1] to t[k]).
// - A car type's own origin is on the lane, x up, y to the car's right,
//   z forward along the lane.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "scene/scene.h"

constexpr int firstcartype = 26;  // the cars are of types 26, 27 and 28
constexpr int lastcartype = 28;
constexpr double knotstep = 10;  // lane parameter per knot: one road piece

// ---- Lanes ---------------------------------------------------------------------

// The first run of consecutive road pieces among objects 1..count, the one
// that carries the lanes: objects first .. first + n - 1; n is 0 (and
// first 0) when there is no road piece.
struct roadrun {
    int first = 0;
    int n = 0;
};
roadrun firstrun(std::span<const objrec> objects, int count);

// Road-frame components 1..3 ([0] unused): along the up, right and forward
// axes of the first road piece.
using roadvec = std::array<double, 4>;
// Camera-space coordinates x, y, z at 0, 1, 2.
using campoint = std::array<double, 3>;

// The two lanes, fitted once: each component of each lane is a natural
// cubic spline of the lane parameter, in the frame of the first road piece.
// Lane 1 keeps to the right of the road driven from its first piece on,
// lane 2 runs the other way on the other side. Empty (fl1 0) without a
// road piece.
struct lanerec {
    int fl1 = 0;         // the first road piece, whose frame the lanes live in; 0: no lanes
    int n = 0;           // spline intervals of a lane: the pieces of the run + 2
    double totdist = 0;  // length of a lane in parameter units: knotstep * n
    // Spline coefficients: slot (lane - 1) * 3 + component, 1..6 ([0]
    // unused), each indexed by interval 1..n ([0] unused); interval k runs
    // from parameter knotstep (k - 1) to knotstep k.
    std::array<std::vector<double>, 7> a, b, c, d;
};

// Fits both lanes along the first run of road pieces among objects
// 1..count, as they stand now; reads nothing else of the objects.
lanerec fitlanes(std::span<const objrec> objects, int count);

// A lane's point and tangent (the derivative with respect to the lane
// parameter), in road-frame components, at lane parameter h after h is
// brought into 0..totdist as the cars' parameter is: a true modulo, so that
// a negative value runs the lane backward. Needs lanes (fl1 > 0); lane is
// 1 or 2.
struct lanepoint {
    double h;   // the parameter in range
    roadvec P;  // the point
    roadvec T;  // the tangent
};
lanepoint laneat(const lanerec& lanes, int lane, double h);

// The lane parameter of car j (1..ncars) of a lane of ncars cars at time 0,
// before laneat brings it into range: the cars stand unevenly along the
// lane. At a time value car j stands at this plus the time.
double carstart(const lanerec& lanes, int ncars, int j);

// A frame in camera space: the origin (frame point 0) and the unit axes
// u[1], u[2], u[3] (up, right, forward) of an object, as they stand now.
struct roadframe {
    campoint o;
    campoint u[4];  // [0] unused
};
roadframe roadframeof(const objrec& piece);

// The camera-space point base + v[1] u[1] + v[2] u[2] + v[3] u[3], each
// coordinate summed in that order. A lane point P in camera space is
// carry(f, f.o, P) with f the frame of object fl1.
campoint carry(const roadframe& f, const campoint& base, const roadvec& v);

// ---- Cars ------------------------------------------------------------------------

// The three modes of trafpath.
constexpr char TRAF_BUILD = 'a';    // append the cars and fit the lanes (once)
constexpr char TRAF_PLACE = 'r';    // place every car for a time value
constexpr char TRAF_RELEASE = 'f';  // forget the cars and the lanes

// Keeps the lanes (a lanerec) and the number of cars per lane from its
// build to its release, in state of its own.
// mode 'a' (any mode but 'r' and 'f'): the build, once; appends 2 ntraffic
// cars of types 26, 27, 28 to objects, raises count and fits the lanes;
// refuses (trackfail) traffic that the track cannot carry. Another build
// call before the release does nothing.
// mode 'r': writes every car's frame and centre for the lane parameter
// `time`; does nothing without lanes (no road piece, before the build,
// after the release).
// mode 'f': the release; leaves the traffic as a fresh process finds it, so
// that the next build builds again (a second start-up in one process gets
// its cars). It does not touch the objects.
// `path` names the scene command file in messages.
void trafpath(std::vector<objrec>& objects, int& count, int ntraffic, char mode, double time,
              const char* path = "");

// Refuses (trackfail) traffic of ntraffic cars a lane that a track of
// objects 1..count cannot carry, as the build does before anything changes:
// a count out of range, no road piece (`road` false), car types missing or
// without faces. `path` names the scene command file.
void checktraffic(int count, int ntraffic, bool road, const char* path);
// The first of those refusals alone: a traffic count whose cars would not
// fit the objects array's int indices, or a negative one.
void checktrafficcount(int count, int ntraffic, const char* path);

// ---- Spline and band solver ------------------------------------------------------

// Fits the natural cubic spline through (t[i], y[i]), i = 0..n, n >= 1
// intervals, t strictly increasing; writes interval i (t[i-1]..t[i]) as
// a t^3 + b t^2 + c t + d in the global parameter at index i = 1..n.
void sinterp(std::span<const double> t, std::span<const double> y, int n, std::span<double> a,
             std::span<double> b, std::span<double> c, std::span<double> d);

// Solves the band system of N equations stored row by row, w (odd) values a
// row from position 1 (value (w + 1) / 2 the diagonal), with row exchanges;
// writes solution[1..N]. matrix and rhs are only read.
void wvsistem(std::span<const double> matrix, std::span<const double> rhs,
              std::span<double> solution, int w, int N);
