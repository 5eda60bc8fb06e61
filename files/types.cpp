#include <cmath>
#include <cstdlib>
#include <utility>

#include "files/files.h"
#include "files/reader.h"

namespace {

constexpr int32_t white = 255;  // every component of a face that no colour range names

// Orientation modes, by the first letter of the mode word.
constexpr char modeinside = 'i';   // P sees the backs: P inside a closed mesh turns it outward
constexpr char modevisible = 'v';  // P sees the fronts

trackreader opentype(const char* name)
{
    trackreader f(name);
    if (!f.file)
        trackfail("File '%s' could not be open\r\n", name);
    return f;
}

// A vertex coordinate: not class-checked, the longest leading part of the
// token that forms a number (0 when there is none), so that an exponent or a
// hexadecimal form is read too. A value that is not a finite number in
// single precision (nan, inf, 1e39) is refused: it would reach the world as
// a NaN or an infinity.
float coordinate(trackreader& f)
{
    f.next();
    const float v = static_cast<float>(std::strtod(f.token, nullptr));
    if (!std::isfinite(v))
        trackfail("Error: '%s' line %d - vertex coordinate '%s' out of range\r\n", f.name, f.line,
                  f.token);
    return v;
}

// A vertex number, or the first or last face of a colour or orientation
// range: an integer from 1 to `last`, refused naming `what` it numbers.
int32_t numberupto(trackreader& f, int32_t last, const char* what)
{
    const int32_t k = f.integer();
    if (k < 1 || k > last)
        trackfail("Error: '%s' line %d - %s %d out of range 1 to %d\r\n", f.name, f.line, what, k,
                  last);
    return k;
}

int32_t refcount(trackreader& f)
{
    const int32_t n = f.integer();
    if (n > maxref)
        trackfail("File '%s' - too many reference points", f.name);
    return n;
}

void swapfirsttwo(facerec& fc)
{
    std::swap(fc.x1, fc.x2);
    std::swap(fc.y1, fc.y2);
    std::swap(fc.z1, fc.z2);
}

}  // namespace

int findnf(const char* name)
{
    trackreader f = opentype(name);
    f.integer();  // nv
    return f.integer();
}

void faces(std::vector<facerec>& face, const char* name)
{
    trackreader f = opentype(name);
    const int32_t nv = f.integer();
    const int32_t nf = f.integer();

    struct vertex {
        float x, y, z;
    };
    std::vector<vertex> vert(1);  // [0] unused: vertices count from 1
    for (int i = 1; i <= nv; i++) {
        vertex v;
        v.x = coordinate(f);
        v.y = coordinate(f);
        v.z = coordinate(f);
        vert.push_back(v);
        // Past the end every token is empty: the vertices left would all be
        // (0, 0, 0), and the first face entry fails at its first vertex
        // number, so no vertex beyond those read is ever looked up.
        if (f.exhausted())
            break;
    }

    for (int i = 1; i <= nf; i++) {
        f.next();  // the label, ignored whatever it holds
        const vertex& a = vert[numberupto(f, nv, "vertex")];
        const vertex& b = vert[numberupto(f, nv, "vertex")];
        const vertex& c = vert[numberupto(f, nv, "vertex")];
        facerec fc{};
        fc.x1 = a.x, fc.y1 = a.y, fc.z1 = a.z;
        fc.x2 = b.x, fc.y2 = b.y, fc.z2 = b.z;
        fc.x3 = c.x, fc.y3 = c.y, fc.z3 = c.z;
        fc.onesided = 0;
        face.push_back(fc);
    }
}

void readcolor(std::span<facerec> face, int nfaces, const char* name)
{
    trackreader f = opentype(name);
    for (int k = 1; k <= nfaces; k++)
        face[k].red = face[k].green = face[k].blue = white;
    const int32_t nr = f.integer();
    for (int r = 1; r <= nr; r++) {
        const int32_t first = numberupto(f, nfaces, "face");
        const int32_t last = numberupto(f, nfaces, "face");
        const int32_t red = f.integer();
        const int32_t green = f.integer();
        const int32_t blue = f.integer();
        for (int k = first; k <= last; k++) {
            face[k].red = red;
            face[k].green = green;
            face[k].blue = blue;
        }
    }
}

int findnref(const char* name)
{
    trackreader f = opentype(name);
    return refcount(f);
}

void readref(double (&x)[21], double (&y)[21], double (&z)[21], const char* name)
{
    trackreader f = opentype(name);
    const int32_t n = refcount(f);
    for (int i = 1; i <= n; i++) {
        x[i] = f.number();
        y[i] = f.number();
        z[i] = f.number();
    }
}

void ordercl(std::span<facerec> face, const char* name)
{
    trackreader f = opentype(name);
    const int nfaces = static_cast<int>(face.size()) - 1;
    const int32_t nr = f.integer();
    for (int r = 1; r <= nr; r++) {
        const int32_t first = numberupto(f, nfaces, "face");
        const int32_t last = numberupto(f, nfaces, "face");
        const char mode = f.word()[0];
        const float px = static_cast<float>(f.number());
        const float py = static_cast<float>(f.number());
        const float pz = static_cast<float>(f.number());
        if (mode != modeinside && mode != modevisible)
            continue;  // the range's faces stay as they are
        for (int k = first; k <= last; k++) {
            facerec& fc = face[k];
            float a, b, c, d;
            findplan(face, k, a, b, c, d);
            // N.(V1 - P), the differences first.
            const float dx = fc.x1 - px, dy = fc.y1 - py, dz = fc.z1 - pz;
            const float s = (a * dx + b * dy) + c * dz;
            fc.onesided = 1;
            if (mode == modeinside ? s >= 0 : s < 0)
                swapfirsttwo(fc);
        }
    }
}
