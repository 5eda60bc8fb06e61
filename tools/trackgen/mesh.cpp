/*
 * Collects coloured triangles into a mesh and turns the finished mesh into the four texts of an
 * object type, or into the records a reader would get from them. Shapes go through tri, which
 * rounds and shares vertices and keeps one colour per triangle; orient then marks the faces added
 * since a given count. Vertex indices in the mesh start at 0, while ranges and the written texts
 * count from 1. Vertices pass through fixed and readdouble, so those in memory equal what their
 * text gives back.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "tools/trackgen/trackgen.h"

namespace {

// Shared by reffile and readrefs, which must round alike for readrefs to return the values that
// were written.
constexpr int refdecimals = 6;

// Vertices are shared by their written text, so that two faces meeting at a
// point name the same vertex whatever rounding led there.
int vertex(mesh& m, point p)
{
    // With 4 decimals 0.12346 becomes "0.1235" and is stored as 0.1235, so the exact comparison
    // below also matches points that differed only before rounding.
    point w{readdouble(fixed(p.x, m.decimals)), readdouble(fixed(p.y, m.decimals)),
            readdouble(fixed(p.z, m.decimals))};
    for (size_t i = 0; i < m.verts.size(); i++)
        if (m.verts[i].x == w.x && m.verts[i].y == w.y && m.verts[i].z == w.z)
            return static_cast<int>(i);
    m.verts.push_back(w);
    return static_cast<int>(m.verts.size()) - 1;
}

std::string triple(point p, int decimals)
{
    return fixed(p.x, decimals) + " " + fixed(p.y, decimals) + " " + fixed(p.z, decimals);
}

}  // namespace

std::string fixed(double v, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // "-0.00" reads as zero but is a needless sign.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
        s.erase(0, 1);
    return s;
}

float readfloat(const std::string& text)
{
    return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

double readdouble(const std::string& text)
{
    return std::strtod(text.c_str(), nullptr);
}

void tri(mesh& m, point a, point b, point c, rgb col)
{
    // A braced list is evaluated left to right, so new vertices are numbered in the order a, b, c
    // and the same calls give the same file.
    m.tris.push_back({vertex(m, a), vertex(m, b), vertex(m, c)});
    m.colour.push_back(col);
}

void quad(mesh& m, point a, point b, point c, point d, rgb col)
{
    // The cut runs from a to c, so the corners must be given in order around the outline.
    tri(m, a, b, c, col);
    tri(m, a, c, d, col);
}

void orient(mesh& m, int first, point p)
{
    // With 4 faces before and 6 added since, this stores 5 to 10. Call it straight after adding
    // the part, since the range ends at the newest face.
    m.ranges.push_back({first + 1, facecount(m), p});
}

int facecount(const mesh& m)
{
    return static_cast<int>(m.tris.size());
}

mesh tenth(mesh m)
{
    // The extra decimal holds the shifted digit: 1.2345 at 4 decimals becomes 0.12345 at 5.
    // Distinct vertices therefore stay distinct and the triangle indices remain valid.
    const int d = m.decimals + 1;
    auto scale = [d](point& p) {
        p = {readdouble(fixed(p.x / 10, d)), readdouble(fixed(p.y / 10, d)),
             readdouble(fixed(p.z / 10, d))};
    };
    for (point& p : m.verts)
        scale(p);
    for (facerange& r : m.ranges)
        scale(r.p);
    for (point& p : m.refs)
        scale(p);
    m.decimals++;
    return m;
}

void box(mesh& m, point lo, point hi, const boxcolours& col, unsigned skip)
{
    const int first = facecount(m);
    auto at = [&](int i, int j, int k) {
        return point{i ? hi.x : lo.x, j ? hi.y : lo.y, k ? hi.z : lo.z};
    };
    if (!(skip & notop))
        quad(m, at(1, 0, 0), at(1, 1, 0), at(1, 1, 1), at(1, 0, 1), col.top);
    if (!(skip & nobottom))
        quad(m, at(0, 0, 0), at(0, 0, 1), at(0, 1, 1), at(0, 1, 0), col.bottom);
    quad(m, at(0, 0, 0), at(1, 0, 0), at(1, 0, 1), at(0, 0, 1), col.side);
    quad(m, at(0, 1, 0), at(0, 1, 1), at(1, 1, 1), at(1, 1, 0), col.side);
    quad(m, at(0, 0, 0), at(0, 1, 0), at(1, 1, 0), at(1, 0, 0), col.end);
    quad(m, at(0, 0, 1), at(1, 0, 1), at(1, 1, 1), at(0, 1, 1), col.end);
    orient(m, first, {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2});
}

std::string facesfile(const mesh& m)
{
    std::string s = std::to_string(m.verts.size()) + " " + std::to_string(m.tris.size()) + "\n";
    for (const point& p : m.verts)
        s += triple(p, m.decimals) + "\n";
    for (size_t f = 0; f < m.tris.size(); f++)
        s += "f" + std::to_string(f + 1) + " " + std::to_string(m.tris[f][0] + 1) + " " +
             std::to_string(m.tris[f][1] + 1) + " " + std::to_string(m.tris[f][2] + 1) + "\n";
    return s;
}

// Runs of faces of one colour become one range.
std::string colourfile(const mesh& m)
{
    std::string body;
    int n = 0;
    // Only neighbours merge: colours A, A, B, A give the ranges 1-2, 3-3 and 4-4, and a count of
    // 3.
    for (size_t f = 0; f < m.colour.size();) {
        size_t g = f;
        const rgb c = m.colour[f];
        while (g + 1 < m.colour.size() && m.colour[g + 1].r == c.r && m.colour[g + 1].g == c.g &&
               m.colour[g + 1].b == c.b)
            g++;
        body += std::to_string(f + 1) + " " + std::to_string(g + 1) + " " + std::to_string(c.r) +
                " " + std::to_string(c.g) + " " + std::to_string(c.b) + "\n";
        n++;
        f = g + 1;
    }
    return std::to_string(n) + "\n" + body;
}

std::string reffile(const mesh& m)
{
    std::string s = std::to_string(m.refs.size()) + "\n";
    for (const point& p : m.refs)
        s += triple(p, refdecimals) + "\n";
    return s;
}

std::string orientfile(const mesh& m)
{
    std::string s = std::to_string(m.ranges.size()) + "\n";
    for (const facerange& r : m.ranges)
        s += std::to_string(r.first) + " " + std::to_string(r.last) + " " + "i " +
             triple(r.p, m.decimals) + "\n";
    return s;
}

std::vector<facerec> readfaces(const mesh& m)
{
    std::vector<facerec> face(m.tris.size() + 1);  // [0] unused: faces count from 1
    for (size_t f = 0; f < m.tris.size(); f++) {
        const point& a = m.verts[m.tris[f][0]];
        const point& b = m.verts[m.tris[f][1]];
        const point& c = m.verts[m.tris[f][2]];
        facerec& r = face[f + 1];
        r.x1 = static_cast<float>(a.x), r.y1 = static_cast<float>(a.y),
        r.z1 = static_cast<float>(a.z);
        r.x2 = static_cast<float>(b.x), r.y2 = static_cast<float>(b.y),
        r.z2 = static_cast<float>(b.z);
        r.x3 = static_cast<float>(c.x), r.y3 = static_cast<float>(c.y),
        r.z3 = static_cast<float>(c.z);
        r.red = m.colour[f].r, r.green = m.colour[f].g, r.blue = m.colour[f].b;
    }
    return face;
}

refrec readrefs(const mesh& m)
{
    refrec r{};
    r.nref = static_cast<int32_t>(m.refs.size());
    r.nfaces = facecount(m);
    // Reference points may sit unrounded in the mesh, unlike vertices, so they go through their
    // text here. Slots start at 1, so the arrays need room for nref + 1 entries.
    for (int k = 1; k <= r.nref; k++) {
        const point& p = m.refs[k - 1];
        r.x[k] = readdouble(fixed(p.x, refdecimals));
        r.y[k] = readdouble(fixed(p.y, refdecimals));
        r.z[k] = readdouble(fixed(p.z, refdecimals));
    }
    return r;
}
