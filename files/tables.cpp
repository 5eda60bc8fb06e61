/*
 * Keeps the global tables of object types and the helpers around them. A failed read calls
 * trackfail, which formats a message and throws it; guarded, by way of failureof, prints that
 * message and returns 1. Once the tables are filled, unplaced copies a type's counts and reference
 * points into a new object and measures its faces, and placeat then turns and moves it.
 */
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "files/files.h"

std::vector<std::vector<facerec>> fceglob;
std::vector<refrec> refglob;

std::string vformat(const char* format, std::va_list args)
{
    std::va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text(n > 0 ? n : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

void trackfail(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    const std::string text = vformat(format, args);
    va_end(args);
    const std::string_view lineend = "\r\n";
    // The closing line end is kept from printable, which would turn it into the visible text
    // \x0d\x0a.
    const size_t body = text.ends_with(lineend) ? text.size() - lineend.size() : text.size();
    throw trackerror{printable(std::string_view(text).substr(0, body)) + text.substr(body)};
}

std::string failureof(const std::function<void()>& work)
{
    try {
        work();
    } catch (const trackerror& e) {
        return e.message;
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    }
    return "";
}

int guarded(const std::function<int()>& work)
{
    int status = 1;
    const std::string failure = failureof([&] { status = work(); });
    if (failure.empty())
        return status;
    std::fputs(failure.c_str(), stdout);
    return 1;
}

void freetypes()
{
    fceglob = {};
    refglob = {};
}

// face[1] is read before the loop, so at least one face must exist; readobjects refuses a type
// without any. The radius is half the box's diagonal: extents of 2, 2 and 1 give sqrt(9) / 2 =
// 1.5.
void eval_obj(std::span<const facerec> face, objrec& o)
{
    double lo[3] = {face[1].x1, face[1].y1, face[1].z1};
    double hi[3] = {lo[0], lo[1], lo[2]};
    for (int f = 1; f <= o.nfaces; f++) {
        const facerec& fc = face[f];
        const float v[3][3] = {{fc.x1, fc.y1, fc.z1}, {fc.x2, fc.y2, fc.z2}, {fc.x3, fc.y3, fc.z3}};
        for (const auto& p : v)
            for (int k = 0; k < 3; k++) {
                if (p[k] < lo[k])
                    lo[k] = p[k];
                if (p[k] > hi[k])
                    hi[k] = p[k];
            }
    }
    o.xcen = (hi[0] + lo[0]) / 2;
    o.ycen = (hi[1] + lo[1]) / 2;
    o.zcen = (hi[2] + lo[2]) / 2;
    const double ex = hi[0] - lo[0], ey = hi[1] - lo[1], ez = hi[2] - lo[2];
    o.radius = static_cast<float>(std::sqrt(ex * ex + ey * ey + ez * ez) / 2);
    // Margins of 0.2 on every side but up, where the box reaches 0.8.
    o.xmin = static_cast<float>(lo[0] - 0.2);
    o.ymin = static_cast<float>(lo[1] - 0.2);
    o.zmin = static_cast<float>(lo[2] - 0.2);
    o.xmax = static_cast<float>(hi[0] + 0.8);
    o.ymax = static_cast<float>(hi[1] + 0.2);
    o.zmax = static_cast<float>(hi[2] + 0.2);
}

objrec unplaced(int32_t type, const refrec& r, std::span<const facerec> faces)
{
    objrec o{};
    o.type = type;
    o.nref = r.nref;
    o.nfaces = r.nfaces;
    o.fx[1] = 1;
    o.fy[2] = 1;
    o.fz[3] = 1;
    for (int i = 1; i <= o.nref; i++) {
        o.x[i] = r.x[i];
        o.y[i] = r.y[i];
        o.z[i] = r.z[i];
    }
    eval_obj(faces, o);
    return o;
}

void placeat(objrec& o, float tx, float ty, float tz, float az, float ay, float ax)
{
    // Turned about 0, 0 before the move: the other way round, the object would swing away from tx,
    // ty, tz. Rotations do not commute, so their order matters too.
    rotatz(o, 0, 0, az);
    rotaty(o, 0, 0, ay);
    rotatx(o, 0, 0, ax);
    translat(o, tx, ty, tz);
}
