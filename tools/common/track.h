// What the companion tools share: a track as the readers leave it and
// points of an object's own frame in camera space. The run of road pieces
// that carries the lanes (firstrun) comes with the traffic, the tools' way
// out on a track error (guarded) with the track files.
#pragma once

#include <span>
#include <vector>

#include "files/files.h"
#include "scene/scene.h"
#include "traffic/traffic.h"

// A track straight from citfiscom: nothing moved, no traffic added.
struct trackdata {
    std::vector<objrec> objects;  // 1..count, [0] unused
    int count = 0;
    int ntypes = 0;
    bgcolour bg{};
    int ntraffic = 0;     // cars per lane, 0 without a "traffic" section
    float trafspeed = 0;
    sceneplaces places;   // where the entries stand in the scene command file
};

// Reads the scene command file at `path`, relative to the working
// directory; a track error passes through as a trackerror.
trackdata readtrack(const char* path);

struct point3 {
    double x, y, z;
};

// The camera-space point of an object's own coordinates (u, v, w):
// f0 + u (f1 - f0) + v (f2 - f0) + w (f3 - f0).
point3 placedpoint(const objrec& o, double u, double v, double w);
// The object's own axis k (1 x, 2 y, 3 z) in camera space: fk - f0.
point3 axisof(const objrec& o, int k);
