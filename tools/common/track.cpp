/*
 * Gives the tools a common way to load a track, convert points between an object's frame and
 * camera space, and report trouble on standard error. Both conversions rest on axisof, which
 * subtracts frame points. enterdir and absolutepath print their own message before returning
 * false, while standard exceptions climb to toolmain and become status 1.
 */
#include "tools/common/track.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

trackdata readtrack(const char* path)
{
    trackdata t;
    t.objects = citfiscom(path, t.count, t.ntypes, t.bg, t.ntraffic, t.trafspeed, &t.places);
    return t;
}

point3 placedpoint(const objrec& o, double u, double v, double w)
{
    const point3 ex = axisof(o, 1), ey = axisof(o, 2), ez = axisof(o, 3);
    return {o.fx[0] + u * ex.x + v * ey.x + w * ez.x, o.fy[0] + u * ex.y + v * ey.y + w * ez.y,
            o.fz[0] + u * ex.z + v * ey.z + w * ez.z};
}

point3 axisof(const objrec& o, int k)
{
    return {o.fx[k] - o.fx[0], o.fy[k] - o.fy[0], o.fz[k] - o.fz[0]};
}

point3 tolocal(const objrec& o, point3 w)
{
    // Undoes placedpoint only while the axes are perpendicular and of unit length, as nothing
    // divides by their lengths.
    const point3 d = sub(w, origin(o));
    return {dot(d, axisof(o, 1)), dot(d, axisof(o, 2)), dot(d, axisof(o, 3))};
}

std::string quotetoken(std::string_view token)
{
    // The limit counts raw bytes, before printable runs: a 41-byte token shows its first 40, then
    // "... (41 bytes)".
    if (token.size() <= quotelimit)
        return quotepath(token);
    return quotepath(token.substr(0, quotelimit)) + "... (" + std::to_string(token.size()) +
           " bytes)";
}

std::string quotepath(std::string_view path)
{
    return "'" + printable(path) + "'";
}

bool enterdir(const char* tool, const std::string& dir)
{
    if (chdir(dir.c_str()) == 0)
        return true;
    std::fprintf(stderr, "%s: cannot enter %s: %s\n", tool, quotepath(dir).c_str(),
                 std::strerror(errno));
    return false;
}

bool absolutepath(const char* tool, const std::string& path, std::string& out)
{
    std::error_code e;
    // With the error_code argument a failed lookup lands in e instead of throwing; out is
    // overwritten either way.
    out = std::filesystem::absolute(path, e).string();
    if (!e)
        return true;
    std::fprintf(stderr, "%s: cannot find %s from the working directory: %s\n", tool,
                 quotepath(path).c_str(), e.message().c_str());
    return false;
}

int toolmain(const char* tool, const std::function<int()>& work)
{
    try {
        return work();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", tool, printable(e.what()).c_str());
        return 1;
    }
}

linereader::~linereader()
{
    // Only the line buffer is released; the stream stays open for its owner.
    std::free(text);
}

bool linereader::next(std::string& line)
{
    // getline may move and enlarge the buffer, so text and room must stay paired between calls.
    const ssize_t length = getline(&text, &room, in);
    if (length < 0)
        return false;
    line.assign(text, static_cast<size_t>(length));
    return true;
}
