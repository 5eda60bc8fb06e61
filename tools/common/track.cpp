#include "tools/common/track.h"

#include <cstdlib>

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
    const point3 d = sub(w, origin(o));
    return {dot(d, axisof(o, 1)), dot(d, axisof(o, 2)), dot(d, axisof(o, 3))};
}

std::string quotetoken(std::string_view token)
{
    if (token.size() <= quotelimit)
        return "'" + printable(token) + "'";
    return "'" + printable(token.substr(0, quotelimit)) + "'... (" + std::to_string(token.size()) +
           " bytes)";
}

linereader::~linereader()
{
    std::free(text);
}

bool linereader::next(std::string& line)
{
    const ssize_t length = getline(&text, &room, in);
    if (length < 0)
        return false;
    line.assign(text, static_cast<size_t>(length));
    return true;
}
