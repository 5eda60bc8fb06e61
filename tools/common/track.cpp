#include "tools/common/track.h"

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
