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

#include <span>
#include <vector>

#include "scene/scene.h"

constexpr int firstcartype = 26;  // the cars are of types 26, 27 and 28
constexpr int lastcartype = 28;
constexpr double knotstep = 10;   // lane parameter per knot: one road piece

// The three modes of trafpath.
constexpr char TRAF_BUILD = 'a';    // append the cars and fit the lanes (once)
constexpr char TRAF_PLACE = 'r';    // place every car for a time value
constexpr char TRAF_RELEASE = 'f';  // free the lane tables

// mode 'a' (any mode but 'r' on the first call): appends 2 ntraffic cars of
// types 26, 27, 28 to objects, raises count and fits the lanes; refuses
// (trackfail) traffic that the track cannot carry. mode 'r': writes every
// car's frame and centre for the lane parameter `time`. mode 'f': frees the
// lanes. Without a road piece (traffic count 0) no lanes are built; mode
// 'r' does nothing without lanes, before the build and after the release
// too. `path` names the scene command file in messages.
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
