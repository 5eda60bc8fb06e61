// What the companion tools share: a track as the readers leave it, points
// of an object's own frame in camera space, the lines of a text file, and
// a token of their input as a message quotes it.
#pragma once

#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/files.h"
#include "scene/scene.h"

// A track straight from citfiscom: nothing moved, no traffic added.
struct trackdata {
    std::vector<objrec> objects;  // 1..count, [0] unused
    int count = 0;
    int ntypes = 0;
    bgcolour bg{};
    int ntraffic = 0;  // cars per lane, 0 without a "traffic" section
    float trafspeed = 0;
    sceneplaces places;  // where the entries stand in the scene command file
};

// Reads the scene command file at `path`, relative to the working
// directory; a track error passes through as a trackerror.
trackdata readtrack(const char* path);

struct point3 {
    double x, y, z;
};

inline point3 sub(point3 a, point3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// Summed as (x term + y term) + z term.
inline double dot(point3 a, point3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The object's frame point 0, where its type's origin lies.
inline point3 origin(const objrec& o)
{
    return {o.fx[0], o.fy[0], o.fz[0]};
}

// The camera-space point of an object's own coordinates (u, v, w):
// f0 + u (f1 - f0) + v (f2 - f0) + w (f3 - f0).
point3 placedpoint(const objrec& o, double u, double v, double w);
// The object's own axis k (1 x, 2 y, 3 z) in camera space: fk - f0.
point3 axisof(const objrec& o, int k);
// A camera-space point in the object's own coordinates: (w - f0) on each
// axis.
point3 tolocal(const objrec& o, point3 w);

// The lines of a text file, one at a time, each whole whatever its length.
class linereader {
public:
    explicit linereader(std::FILE* f) : in(f) {}
    linereader(const linereader&) = delete;
    linereader& operator=(const linereader&) = delete;
    ~linereader();
    // The next line, with its line feed when it has one; false at the end
    // of the file or on a read error (ferror tells which).
    bool next(std::string& line);

private:
    std::FILE* in;
    char* text = nullptr;  // getline's buffer, kept from line to line
    size_t room = 0;
};

// A token of a tool's input as a message quotes it: between single quotes,
// its control bytes written as printable writes them, and a token longer
// than quotelimit bytes cut there, followed by "..." and its length.
constexpr size_t quotelimit = 40;
std::string quotetoken(std::string_view token);
// A path as a message quotes it: between single quotes, whole, its control
// bytes written as printable writes them.
std::string quotepath(std::string_view path);

// ---- What every tool's main does alike -------------------------------------

// Enters DIR, the -C of `tool`; false after the tool's line "cannot enter".
bool enterdir(const char* tool, const std::string& dir);
// `path` made absolute from the working directory into `out`; false after
// the tool's line when it cannot be (the working directory is gone).
bool absolutepath(const char* tool, const std::string& path, std::string& out);
// Runs a tool's `work` and gives its status; an exception of the standard
// library that reaches it (a file system error) ends the tool with one
// line on standard error and status 1.
int toolmain(const char* tool, const std::function<int()>& work);
