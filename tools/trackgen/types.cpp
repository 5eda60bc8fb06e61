#include <cmath>
#include <functional>
#include <numbers>

#include "tools/trackgen/trackgen.h"

// Colours are chosen for how a level face looks: the scene file's colour
// factor lifts every face by 1.125, which a level face's shade of 0.8875
// takes back. Faces that meet at an edge differ by at least one step of the
// 5-6-5 screen format in two channels, so that they stay apart at any shade.

namespace {

constexpr double pi = std::numbers::pi;

// Road surface.
constexpr rgb asphalt{92, 92, 100}, dash{230, 230, 230}, kerbred{200, 48, 40},
    kerbwhite{224, 224, 224}, verge{164, 172, 92}, concrete{172, 170, 160};
constexpr rgb chequerdark{28, 28, 32}, chequerlight{236, 236, 236};
// Walls, parapets and the deck of the raised pieces.
constexpr rgb wall{184, 164, 128}, wallend{152, 136, 108}, parapetin{204, 200, 188},
    parapettop{228, 226, 216}, deckunder{112, 112, 120};

constexpr double parapetin_y = 4.7;   // inner face of a raised piece's parapet
constexpr double parapetout_y = 5.0;  // its outer face, also the wall
constexpr double parapetheight = 0.7;
constexpr double walldepth = 3.6;     // a ramp's walls reach this far below its base
constexpr double stripehalf = 0.1;    // half width of the centre line
constexpr double patternlength = 5;   // kerb blocks and centre-line dashes

// Lateral breaks of a ground piece's surface and of a raised piece's.
const std::vector<double> groundzones{-vergehalf, -shoulderhalf, -roadhalf, -stripehalf,
                                      stripehalf,  roadhalf,      shoulderhalf, vergehalf};
const std::vector<double> raisedzones{-parapetin_y, -shoulderhalf, -roadhalf, -stripehalf,
                                      stripehalf,    roadhalf,      shoulderhalf, parapetin_y};

// The colour of zone z (between breaks z and z + 1) of the seven above, in
// pattern block k (0, 1, 2, ... every 5 along the piece).
rgb zonecolour(int z, int k, bool raised)
{
    switch (z) {
    case 0:
    case 6:
        return raised ? concrete : verge;
    case 1:
    case 5:
        return k % 2 == 0 ? kerbred : kerbwhite;
    case 3:
        return k % 2 == 0 ? dash : asphalt;
    default:
        return asphalt;
    }
}

// The surface of a piece between the lateral breaks vs and the breaks ss
// along it, one quad per cell, one-sided upward.
void surface(mesh& m, int type, const std::vector<double>& vs, const std::vector<double>& ss,
             const std::function<rgb(int zone, int cell)>& colour)
{
    const int first = facecount(m);
    for (size_t k = 0; k + 1 < ss.size(); k++)
        for (size_t z = 0; z + 1 < vs.size(); z++)
            quad(m, piecepoint(type, ss[k], vs[z]), piecepoint(type, ss[k + 1], vs[z]),
                 piecepoint(type, ss[k + 1], vs[z + 1]), piecepoint(type, ss[k], vs[z + 1]),
                 colour(static_cast<int>(z), static_cast<int>(k)));
    orient(m, first, {-1, 0, piecelen(type) / 2});
}

std::vector<double> breaks(double length, int cells)
{
    std::vector<double> s;
    for (int k = 0; k <= cells; k++)
        s.push_back(length * k / cells);
    return s;
}

void reference(mesh& m, int type)
{
    m.refs.push_back(piecepoint(type, piecelen(type), 0));
}

mesh groundstraight()
{
    mesh m;
    surface(m, ty::road, groundzones, breaks(piecelength, 2),
            [](int z, int k) { return zonecolour(z, k, false); });
    reference(m, ty::road);
    return m;
}

// The start piece: a chequered band across the road at 5 to 7 along it,
// under the gantry; no centre line.
mesh startstraight()
{
    const std::vector<double> vs{-vergehalf, -shoulderhalf, -3, -2, -1, 0, 1, 2, 3,
                                 shoulderhalf, vergehalf};
    const std::vector<double> ss{0, 5, 6, 7, piecelength};
    mesh m;
    surface(m, ty::start, vs, ss, [&](int z, int k) {
        const int kerbblock = k == 0 ? 0 : 1;
        if (z == 0 || z == 9)
            return verge;
        if (z == 1 || z == 8)
            return kerbblock == 0 ? kerbred : kerbwhite;
        if (k == 1 || k == 2)
            return (z + k) % 2 == 0 ? chequerdark : chequerlight;
        return asphalt;
    });
    reference(m, ty::start);
    return m;
}

mesh curve(int type)
{
    const int cells = type == ty::curvel90 || type == ty::curver90 ? 8 : 4;
    const double cell = piecelen(type) / cells;
    mesh m;
    surface(m, type, groundzones, breaks(piecelen(type), cells), [&](int z, int k) {
        return zonecolour(z, static_cast<int>(std::floor(k * cell / patternlength)), false);
    });
    reference(m, type);
    return m;
}

// A parapet on a raised piece: from the surface up, between the lateral
// positions a and b, split along like the surface beside it.
void parapet(mesh& m, int type, double a, double b)
{
    const int first = facecount(m);
    const double r = rise(type);
    auto at = [&](double y, double z, double up) { return point{r * z / piecelength + up, y, z}; };
    const double inner = std::fabs(a) < std::fabs(b) ? a : b;
    const double outer = inner == a ? b : a;
    for (double z0 : {0.0, 5.0})
        quad(m, at(inner, z0, 0), at(inner, z0 + 5, 0), at(inner, z0 + 5, parapetheight),
             at(inner, z0, parapetheight), parapetin);
    quad(m, at(a, 0, parapetheight), at(a, piecelength, parapetheight),
         at(b, piecelength, parapetheight), at(b, 0, parapetheight), parapettop);
    quad(m, at(outer, 0, 0), at(outer, piecelength, 0), at(outer, piecelength, parapetheight),
         at(outer, 0, parapetheight), wall);
    for (double z : {0.0, piecelength})
        quad(m, at(a, z, 0), at(b, z, 0), at(b, z, parapetheight), at(a, z, parapetheight),
             wallend);
    orient(m, first, {r / 2 + parapetheight / 2, (a + b) / 2, piecelength / 2});
}

// Ramps (rise != 0) stand on walls that reach below the ground at any height
// of the climb; the deck is a slab that the road below passes under.
mesh raised(int type)
{
    const double r = rise(type);
    const double bottom = type == ty::deck ? -deckthick : -walldepth;
    mesh m;
    surface(m, type, raisedzones, breaks(piecelength, 2),
            [](int z, int k) { return zonecolour(z, k, true); });
    const int first = facecount(m);
    for (double y : {-parapetout_y, parapetout_y})
        quad(m, {bottom, y, 0}, {bottom, y, piecelength}, {r, y, piecelength}, {0, y, 0}, wall);
    if (type == ty::deck) {
        // The deck's ends meet ramps or other decks, which cover them.
        quad(m, {bottom, -parapetout_y, 0}, {bottom, parapetout_y, 0},
             {bottom, parapetout_y, piecelength}, {bottom, -parapetout_y, piecelength}, deckunder);
    } else {
        // Seen where a ramp meets the deck: the abutment under its end.
        quad(m, {bottom, -parapetout_y, 0}, {bottom, parapetout_y, 0}, {0, parapetout_y, 0},
             {0, -parapetout_y, 0}, wallend);
        quad(m, {bottom, -parapetout_y, piecelength}, {bottom, parapetout_y, piecelength},
             {r, parapetout_y, piecelength}, {r, -parapetout_y, piecelength}, wallend);
    }
    orient(m, first, {bottom / 2 + r / 4, 0, piecelength / 2});
    parapet(m, type, -parapetout_y, -parapetin_y);
    parapet(m, type, parapetin_y, parapetout_y);
    reference(m, type);
    return m;
}

// ---- Cockpit: in the plane z = 0 of their own coordinates, facing the
// viewer, each turned about its origin. Angles run clockwise from up as
// the viewer sees them, as the instruments turn.

point dir(double angle, double r, double z = 0)
{
    return {r * std::cos(angle), r * std::sin(angle), z};
}

void disc(mesh& m, double r, int n, double z, rgb col)
{
    for (int k = 0; k < n; k++)
        tri(m, {0, 0, z}, dir(2 * pi * k / n, r, z), dir(2 * pi * (k + 1) / n, r, z), col);
}

void ring(mesh& m, double r0, double r1, int n, double z, rgb col)
{
    for (int k = 0; k < n; k++) {
        const double a = 2 * pi * k / n, b = 2 * pi * (k + 1) / n;
        quad(m, dir(a, r0, z), dir(a, r1, z), dir(b, r1, z), dir(b, r0, z), col);
    }
}

// A bar from radius r0 to r1 along `angle`, `half` wide to either side.
void bar(mesh& m, double angle, double r0, double r1, double half, double z, rgb col)
{
    const point d = dir(angle, 1), p = dir(angle + pi / 2, half);
    quad(m, {d.x * r0 - p.x, d.y * r0 - p.y, z}, {d.x * r1 - p.x, d.y * r1 - p.y, z},
         {d.x * r1 + p.x, d.y * r1 + p.y, z}, {d.x * r0 + p.x, d.y * r0 + p.y, z}, col);
}

// The speed needle points here at rest and turns by 0.0565 rad per m/s.
constexpr double needlerest = 1.25 * pi;  // down and to the left
constexpr double needleperkmh = 0.0565 / 3.6;

mesh wheelmesh()
{
    mesh m;
    ring(m, 0.185, 0.215, 16, 0, {40, 40, 46});
    for (double a : {pi / 2, pi, 1.5 * pi})
        bar(m, a, 0.045, 0.185, 0.016, 0, {104, 104, 112});
    disc(m, 0.045, 8, 0, {150, 40, 40});
    return m;
}

mesh needlemesh()
{
    mesh m;
    const point tip = dir(needlerest, 0.075), tail = dir(needlerest, -0.015);
    const point side = dir(needlerest + pi / 2, 0.006);
    tri(m, tail, side, tip, {240, 96, 32});
    tri(m, tail, tip, {-side.x, -side.y, 0}, {240, 96, 32});
    disc(m, 0.01, 6, -0.001, {200, 200, 200});
    return m;
}

mesh arrowmesh()
{
    mesh m;
    quad(m, {-0.045, -0.045, 0.001}, {0.045, -0.045, 0.001}, {0.045, 0.045, 0.001},
         {-0.045, 0.045, 0.001}, {20, 52, 30});
    quad(m, {-0.032, -0.008, 0}, {0.004, -0.008, 0}, {0.004, 0.008, 0}, {-0.032, 0.008, 0},
         {80, 220, 100});
    tri(m, {0.004, -0.022, 0}, {0.036, 0, 0}, {0.004, 0.022, 0}, {80, 220, 100});
    return m;
}

mesh dashmesh()
{
    mesh m;
    quad(m, {-0.5, -1.25, 0}, {0, -1.25, 0}, {0, 1.25, 0}, {-0.5, 1.25, 0}, {48, 48, 54});
    quad(m, {0, -1.25, 0}, {0, -1.25, 0.12}, {0, 1.25, 0.12}, {0, 1.25, 0}, {72, 72, 80});
    return m;
}

// Ticks every 20 km/h from 0 to 140, where the needle then points.
mesh dialmesh()
{
    mesh m;
    disc(m, 0.085, 16, 0, {28, 28, 34});
    ring(m, 0.085, 0.095, 16, 0, {150, 150, 160});
    for (int k = 0; k <= 7; k++)
        bar(m, needlerest + 20 * k * needleperkmh, 0.062, 0.08, 0.002, -0.001,
            k == 0 ? rgb{80, 220, 100} : rgb{230, 230, 230});
    return m;
}

// ---- Scenery

mesh groundmesh()
{
    constexpr double half = 25;  // a tile is 50 square, in four fields
    mesh m;
    const int first = facecount(m);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++) {
            const double y0 = -half + half * i, z0 = -half + half * j;
            quad(m, {0, y0, z0}, {0, y0, z0 + half}, {0, y0 + half, z0 + half}, {0, y0 + half, z0},
                 (i + j) % 2 == 0 ? rgb{86, 140, 60} : rgb{102, 158, 72});
        }
    orient(m, first, {-1, 0, 0});
    return m;
}

// A pyramid over a regular n-gon at height x0 (radius r) to an apex at x1,
// with its base, one-sided outward; side colours alternate.
void cone(mesh& m, double x0, double x1, double r, int n, rgb a, rgb b, rgb base)
{
    const int first = facecount(m);
    auto rim = [&](int k) {
        const double t = 2 * pi * k / n;
        return point{x0, r * std::cos(t), r * std::sin(t)};
    };
    for (int k = 0; k < n; k++) {
        tri(m, rim(k), rim(k + 1), {x1, 0, 0}, k % 2 == 0 ? a : b);
        tri(m, rim(k), {x0, 0, 0}, rim(k + 1), base);
    }
    orient(m, first, {x0 + (x1 - x0) / 4, 0, 0});
}

constexpr boxcolours bark{{0, 0, 0}, {0, 0, 0}, {110, 76, 44}, {92, 62, 36}};

mesh treemesh()
{
    mesh m;
    box(m, {0, -0.2, -0.2}, {2.6, 0.2, 0.2}, bark, notop | nobottom);
    // The crown: two hexagonal pyramids base to base.
    const int first = facecount(m);
    constexpr double mid = 4.2, r = 2.0;
    for (int k = 0; k < 6; k++) {
        const double a = 2 * pi * k / 6, b = 2 * pi * (k + 1) / 6;
        const point p{mid, r * std::cos(a), r * std::sin(a)}, q{mid, r * std::cos(b), r * std::sin(b)};
        tri(m, p, q, {6.8, 0, 0}, k % 2 == 0 ? rgb{60, 128, 52} : rgb{76, 148, 62});
        tri(m, p, {2.2, 0, 0}, q, k % 2 == 0 ? rgb{44, 100, 40} : rgb{56, 116, 50});
    }
    orient(m, first, {mid, 0, 0});
    return m;
}

mesh pinemesh()
{
    mesh m;
    box(m, {0, -0.15, -0.15}, {1.5, 0.15, 0.15}, bark, notop | nobottom);
    cone(m, 1.2, 5.4, 2.2, 6, {36, 96, 56}, {48, 112, 64}, {28, 72, 44});
    cone(m, 3.8, 7.8, 1.6, 6, {44, 108, 62}, {56, 124, 72}, {32, 80, 48});
    return m;
}

// A house 8 wide (y), 6 deep (z), its door on the +z side.
mesh housemesh()
{
    mesh m;
    const rgb wallside{220, 200, 160}, endwall{196, 176, 136};
    box(m, {0, -4, -3}, {3.2, 4, 3}, {{0, 0, 0}, {0, 0, 0}, wallside, endwall}, notop | nobottom);
    // Gables, door and windows (2 cm off the walls) face out from the same
    // inside point as the walls.
    const int first = facecount(m);
    for (double y : {-4.0, 4.0})
        tri(m, {3.2, y, -3}, {3.2, y, 3}, {5.0, y, 0}, wallside);
    const rgb glass{64, 84, 120}, door{120, 72, 40};
    quad(m, {0, -0.5, 3.02}, {0, 0.5, 3.02}, {2.0, 0.5, 3.02}, {2.0, -0.5, 3.02}, door);
    for (double y : {-2.6, 1.4})
        for (double z : {-3.02, 3.02})
            quad(m, {1.2, y, z}, {1.2, y + 1.2, z}, {2.3, y + 1.2, z}, {2.3, y, z}, glass);
    for (double y : {-4.02, 4.02})
        quad(m, {1.2, y, -0.6}, {1.2, y, 0.6}, {2.3, y, 0.6}, {2.3, y, -0.6}, glass);
    orient(m, first, {1.6, 0, 0});
    // The roof is seen from below under its eaves: two-sided.
    quad(m, {3.0, -4.3, -3.4}, {3.0, 4.3, -3.4}, {5.0, 4.3, 0}, {5.0, -4.3, 0}, {172, 64, 52});
    quad(m, {3.0, -4.3, 3.4}, {5.0, -4.3, 0}, {5.0, 4.3, 0}, {3.0, 4.3, 3.4}, {148, 52, 44});
    return m;
}

// A block of six floors, 10 by 10, 18 high: a band of wall and a band of
// windows a floor.
mesh blockmesh()
{
    mesh m;
    const int first = facecount(m);
    // Corners in (y, z), walls between neighbours: the -z, +y, +z, -y walls.
    constexpr double c[5][2] = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}, {-5, -5}};
    for (int f = 0; f < 6; f++)
        for (int band = 0; band < 2; band++) {
            const double x0 = 3 * f + (band == 0 ? 0 : 1.2), x1 = 3 * f + (band == 0 ? 1.2 : 3);
            for (int w = 0; w < 4; w++) {
                const bool ends = w % 2 == 0;
                const rgb col = band == 0 ? (ends ? rgb{196, 190, 180} : rgb{172, 166, 156})
                                          : (ends ? rgb{70, 90, 124} : rgb{56, 74, 104});
                quad(m, {x0, c[w][0], c[w][1]}, {x0, c[w + 1][0], c[w + 1][1]},
                     {x1, c[w + 1][0], c[w + 1][1]}, {x1, c[w][0], c[w][1]}, col);
            }
        }
    quad(m, {18, -5, -5}, {18, 5, -5}, {18, 5, 5}, {18, -5, 5}, {132, 128, 120});
    orient(m, first, {9, 0, 0});
    return m;
}

// A grandstand 20 long (z), its three rows of seats facing +y.
mesh standmesh()
{
    mesh m;
    const rgb rows[3] = {{60, 90, 200}, {224, 224, 224}, {200, 56, 48}};
    for (int k = 0; k < 3; k++)
        box(m, {0, -2.0 * (k + 1), -10}, {0.8 * (k + 1), -2.0 * k, 10},
            {rows[k], {0, 0, 0}, {150, 150, 156}, {128, 128, 136}}, nobottom);
    box(m, {0, -6.3, -10}, {5.0, -6.0, 10}, {{140, 140, 148}, {0, 0, 0}, {168, 168, 176}, {128, 128, 136}},
        nobottom);
    for (double z : {-9.5, 0.0, 9.5})
        box(m, {0, -1.2, z - 0.1}, {5.0, -1.0, z + 0.1},
            {{0, 0, 0}, {0, 0, 0}, {200, 200, 208}, {176, 176, 184}}, notop | nobottom);
    box(m, {5.0, -6.3, -10.5}, {5.3, -0.5, 10.5},
        {{180, 60, 52}, {120, 120, 128}, {156, 48, 42}, {140, 44, 38}});
    return m;
}

// The start gantry: posts beyond the verge's edge of the road, a beam and a
// chequered banner (seen from both sides) under it.
mesh gantrymesh()
{
    mesh m;
    const boxcolours post{{0, 0, 0}, {0, 0, 0}, {200, 40, 40}, {170, 34, 34}};
    for (double y : {-6.45, 5.95})
        box(m, {0, y, -0.25}, {5.8, y + 0.5, 0.25}, post, notop | nobottom);
    box(m, {5.0, -6.45, -0.3}, {5.8, 6.45, 0.3},
        {{210, 210, 210}, {150, 150, 156}, {190, 190, 196}, {230, 230, 230}});
    for (int i = 0; i < 9; i++)
        for (int j = 0; j < 2; j++)
            quad(m, {4.2 + 0.4 * j, -4.5 + i, 0}, {4.2 + 0.4 * j, -3.5 + i, 0},
                 {4.6 + 0.4 * j, -3.5 + i, 0}, {4.6 + 0.4 * j, -4.5 + i, 0},
                 (i + j) % 2 == 0 ? chequerdark : chequerlight);
    return m;
}

// The teleporter: an arch 3.2 wide and 2 deep, from z = 0 on (so that a car
// landing 0.3 before its -z side stands outside its box), with a glowing
// frame inside the opening.
mesh gatemesh()
{
    mesh m;
    const boxcolours frame{{220, 120, 220}, {150, 60, 150}, {196, 72, 196}, {168, 56, 168}};
    box(m, {0, -1.6, 0}, {3.3, -1.3, 2.0}, frame, notop | nobottom);
    box(m, {0, 1.3, 0}, {3.3, 1.6, 2.0}, frame, notop | nobottom);
    box(m, {3.3, -1.6, 0}, {3.9, 1.6, 2.0}, frame);
    const rgb glow{96, 236, 236};
    quad(m, {0, -1.3, 1}, {3.3, -1.3, 1}, {3.3, -1.05, 1}, {0, -1.05, 1}, glow);
    quad(m, {0, 1.05, 1}, {3.3, 1.05, 1}, {3.3, 1.3, 1}, {0, 1.3, 1}, glow);
    quad(m, {3.05, -1.05, 1}, {3.3, -1.05, 1}, {3.3, 1.05, 1}, {3.05, 1.05, 1}, glow);
    return m;
}

// A windmill tower 11 high, narrowing upward, with a cap.
mesh towermesh()
{
    mesh m;
    const int first = facecount(m);
    constexpr double b = 2.0, t = 1.0, h = 11;
    const rgb side{228, 220, 200}, end{204, 196, 176};
    quad(m, {0, -b, -b}, {h, -t, -t}, {h, -t, t}, {0, -b, b}, side);
    quad(m, {0, b, -b}, {0, b, b}, {h, t, t}, {h, t, -t}, side);
    quad(m, {0, -b, -b}, {0, b, -b}, {h, t, -t}, {h, -t, -t}, end);
    quad(m, {0, -b, b}, {h, -t, t}, {h, t, t}, {0, b, b}, end);
    orient(m, first, {h / 2, 0, 0});
    const int cap = facecount(m);
    constexpr double c = 1.4, top = 13.6;
    const point p[4] = {{h, -c, -c}, {h, c, -c}, {h, c, c}, {h, -c, c}};
    for (int k = 0; k < 4; k++)
        tri(m, p[k], p[(k + 1) % 4], {top, 0, 0}, k % 2 == 0 ? rgb{124, 64, 44} : rgb{104, 52, 36});
    quad(m, p[0], p[3], p[2], p[1], {88, 44, 30});
    orient(m, cap, {h + 0.5, 0, 0});
    return m;
}

// Four sails about the hub, turning about the local z axis; each sail lies
// to one side of its stock, seen from both sides.
mesh sailsmesh()
{
    mesh m;
    box(m, {-0.3, -0.3, -0.3}, {0.3, 0.3, 0.3},
        {{96, 60, 40}, {96, 60, 40}, {84, 52, 34}, {110, 70, 46}});
    for (int k = 0; k < 4; k++) {
        const double a = pi / 4 + pi / 2 * k;
        // A stock 0.3 wide is still about a pixel wide at the far distance
        // of 50; a thinner one breaks up into dashes.
        bar(m, a, 0.3, 6.4, 0.15, -0.05, {96, 60, 40});
        const point d = dir(a, 1), p = dir(a + pi / 2, 1);
        auto at = [&](double r, double w) { return point{d.x * r + p.x * w, d.y * r + p.y * w, 0}; };
        quad(m, at(1.0, 0.15), at(6.3, 0.15), at(6.3, 1.35), at(1.0, 1.35),
             k % 2 == 0 ? rgb{232, 224, 200} : rgb{208, 196, 168});
    }
    return m;
}

// A mast 24 high in red and white bands: the axis a plane circles.
mesh mastmesh()
{
    mesh m;
    const int first = facecount(m);
    constexpr double half = 0.4;
    for (int band = 0; band < 8; band++) {
        const double x0 = 3.0 * band, x1 = x0 + 3;
        const bool red = band % 2 == 0;
        const rgb side = red ? rgb{210, 40, 36} : rgb{236, 236, 236};
        const rgb end = red ? rgb{180, 32, 30} : rgb{204, 204, 210};
        quad(m, {x0, -half, -half}, {x1, -half, -half}, {x1, -half, half}, {x0, -half, half}, side);
        quad(m, {x0, half, -half}, {x0, half, half}, {x1, half, half}, {x1, half, -half}, side);
        quad(m, {x0, -half, -half}, {x0, half, -half}, {x1, half, -half}, {x1, -half, -half}, end);
        quad(m, {x0, -half, half}, {x1, -half, half}, {x1, half, half}, {x0, half, half}, end);
    }
    quad(m, {24, -half, -half}, {24, half, -half}, {24, half, half}, {24, -half, half},
         {236, 236, 236});
    orient(m, first, {12, 0, 0});
    return m;
}

// A small plane flying along +z.
mesh planemesh()
{
    mesh m;
    const boxcolours body{{236, 236, 240}, {180, 180, 190}, {210, 210, 218}, {196, 196, 204}};
    const boxcolours red{{210, 44, 40}, {150, 30, 28}, {186, 36, 34}, {170, 32, 30}};
    box(m, {-0.4, -0.4, -2.4}, {0.4, 0.4, 2.2}, body);
    box(m, {-0.08, -4.5, -0.2}, {0.08, 4.5, 1.2}, red);
    box(m, {-0.06, -1.6, -2.4}, {0.06, 1.6, -1.7}, red);
    box(m, {0.4, -0.06, -2.4}, {1.6, 0.06, -1.6}, red, nobottom);
    return m;
}

// ---- Traffic cars: their origin on the lane at road level, x up, y to
// their right, z forward. The lanes, splines through the road pieces' ends,
// cut the inside of a turn by up to 0.51, which brings the outer lane to
// 0.74 from the centre line; a body 1.56 wide at most, 0.4 to the right of
// the lane, keeps its box (0.2 more on each side) 0.15 clear of it.

constexpr double carside = 0.4;

mesh besidelane(mesh m)
{
    for (point& p : m.verts)
        p.y = readdouble(fixed(p.y + carside, 4));
    for (facerange& r : m.ranges)
        r.p.y += carside;
    return m;
}

void wheels(mesh& m, double halfwidth, double axle)
{
    const boxcolours tyre{{0, 0, 0}, {0, 0, 0}, {24, 24, 28}, {40, 40, 44}};
    for (double y : {-halfwidth, halfwidth - 0.2})
        for (double z : {-axle, axle})
            box(m, {0, y, z - 0.3}, {0.6, y + 0.2, z + 0.3}, tyre, notop | nobottom);
}

// A cabin over z0..z1 at the base x0 (its roof over r0..r1 at x1), y within
// +-half: windscreen, rear window and side windows dark, roof in colour.
void cabin(mesh& m, double x0, double x1, double z0, double z1, double r0, double r1, double half,
           rgb roof)
{
    const int first = facecount(m);
    const rgb glass{44, 56, 80}, glassside{36, 46, 68};
    quad(m, {x1, -half, r0}, {x1, half, r0}, {x1, half, r1}, {x1, -half, r1}, roof);
    quad(m, {x0, -half, z1}, {x1, -half, r1}, {x1, half, r1}, {x0, half, z1}, glass);
    quad(m, {x0, -half, z0}, {x0, half, z0}, {x1, half, r0}, {x1, -half, r0}, glass);
    for (double y : {-half, half})
        quad(m, {x0, y, z0}, {x1, y, r0}, {x1, y, r1}, {x0, y, z1}, glassside);
    orient(m, first, {(x0 + x1) / 2, 0, (z0 + z1 + r0 + r1) / 4});
}

mesh hatchmesh()
{
    mesh m;
    box(m, {0.3, -0.72, -1.8}, {0.95, 0.72, 1.8}, {{200, 40, 40}, {60, 20, 20}, {176, 32, 32}, {150, 28, 28}});
    cabin(m, 0.95, 1.45, -1.65, 0.55, -1.45, -0.15, 0.66, {184, 36, 36});
    wheels(m, 0.74, 1.15);
    return besidelane(m);
}

mesh sedanmesh()
{
    mesh m;
    box(m, {0.3, -0.76, -2.3}, {0.9, 0.76, 2.3}, {{48, 80, 200}, {20, 30, 70}, {40, 66, 176}, {34, 56, 150}});
    cabin(m, 0.9, 1.4, -1.3, 0.9, -0.95, 0.35, 0.7, {44, 72, 188});
    wheels(m, 0.77, 1.45);
    return besidelane(m);
}

mesh vanmesh()
{
    mesh m;
    box(m, {0.3, -0.78, -2.4}, {1.9, 0.78, 2.0}, {{232, 196, 40}, {80, 64, 10}, {212, 176, 32}, {190, 156, 28}});
    // The bonnet below a sloping windscreen.
    const int first = facecount(m);
    const rgb paint{212, 176, 32}, glass{44, 56, 80};
    quad(m, {0.3, -0.78, 2.4}, {0.3, 0.78, 2.4}, {1.0, 0.78, 2.4}, {1.0, -0.78, 2.4}, {190, 156, 28});
    quad(m, {1.0, -0.78, 2.4}, {1.0, 0.78, 2.4}, {1.9, 0.78, 2.0}, {1.9, -0.78, 2.0}, glass);
    for (double y : {-0.78, 0.78}) {
        quad(m, {0.3, y, 2.0}, {0.3, y, 2.4}, {1.0, y, 2.4}, {1.0, y, 2.0}, paint);
        tri(m, {1.0, y, 2.0}, {1.0, y, 2.4}, {1.9, y, 2.0}, glass);
    }
    orient(m, first, {0.9, 0, 2.1});
    wheels(m, 0.78, 1.55);
    return besidelane(m);
}

mesh barrelmesh()
{
    mesh m;
    const int first = facecount(m);
    constexpr int n = 8;
    constexpr double r = 0.42, h = 1.0;
    for (int k = 0; k < n; k++) {
        const double a = 2 * pi * k / n, b = 2 * pi * (k + 1) / n;
        const point p{0, r * std::cos(a), r * std::sin(a)}, q{0, r * std::cos(b), r * std::sin(b)};
        quad(m, p, q, {h, q.y, q.z}, {h, p.y, p.z}, k % 2 == 0 ? rgb{210, 52, 40} : rgb{232, 232, 232});
        tri(m, {h, p.y, p.z}, {h, q.y, q.z}, {h, 0, 0}, {176, 60, 48});
    }
    orient(m, first, {h / 2, 0, 0});
    return m;
}

mesh balemesh()
{
    mesh m;
    box(m, {0, -0.5, -0.7}, {0.9, 0.5, 0.7}, {{222, 196, 96}, {0, 0, 0}, {200, 172, 80}, {176, 148, 60}},
        nobottom);
    return m;
}

// A pillar under the deck: its top at its origin.
mesh pillarmesh()
{
    mesh m;
    box(m, {-4.0, -0.3, -0.3}, {0, 0.3, 0.3}, {{0, 0, 0}, {0, 0, 0}, {168, 164, 152}, {144, 140, 130}},
        notop | nobottom);
    return m;
}

}  // namespace

double rise(int type)
{
    switch (type) {
    case ty::up1: return 0.1;
    case ty::up2: return 0.25;
    case ty::up3: return 0.4;
    case ty::down1: return -0.1;
    case ty::down2: return -0.25;
    case ty::down3: return -0.4;
    default: return 0;
    }
}

int turneighths(int type)
{
    switch (type) {
    case ty::curvel45: return 1;
    case ty::curvel90: return 2;
    case ty::curver45: return -1;
    case ty::curver90: return -2;
    default: return 0;
    }
}

double arcsweep(int type)
{
    return std::abs(turneighths(type)) * pi / 4;
}

double piecelen(int type)
{
    return iscurved(type) ? 2 * piecelength : piecelength;
}

// On a curve the right of the road is its outer side when it bends left
// (centre at negative y), its inner side when it bends right.
point piecepoint(int type, double s, double v)
{
    if (!iscurved(type))
        return {rise(type) * s / piecelength, v, s};
    const double c = arccentre(type), sgn = c < 0 ? -1 : 1;
    const double phi = s / piecelen(type) * arcsweep(type);
    const double rho = std::fabs(c) - sgn * v;
    return {0, c - sgn * rho * std::cos(phi), rho * std::sin(phi)};
}

std::vector<objtype> maketypes()
{
    std::vector<objtype> t(ty::count + 1);
    t[ty::wheel] = {"wheel", wheelmesh()};
    t[ty::needle] = {"needle", needlemesh()};
    t[ty::arrow] = {"arrow", arrowmesh()};
    t[ty::road] = {"road", groundstraight()};
    t[ty::curvel45] = {"left45", curve(ty::curvel45)};
    t[ty::curvel90] = {"left90", curve(ty::curvel90)};
    t[ty::curver45] = {"right45", curve(ty::curver45)};
    t[ty::curver90] = {"right90", curve(ty::curver90)};
    t[ty::start] = {"start", startstraight()};
    t[ty::deck] = {"deck", raised(ty::deck)};
    t[ty::up1] = {"up1", raised(ty::up1)};
    t[ty::up2] = {"up2", raised(ty::up2)};
    t[ty::up3] = {"up3", raised(ty::up3)};
    t[ty::down1] = {"down1", raised(ty::down1)};
    t[ty::down2] = {"down2", raised(ty::down2)};
    t[ty::dash] = {"dash", dashmesh()};
    t[ty::dial] = {"dial", dialmesh()};
    t[ty::ground] = {"ground", groundmesh()};
    t[ty::tree] = {"tree", treemesh()};
    t[ty::house] = {"house", housemesh()};
    t[ty::gate] = {"gate", gatemesh()};
    t[ty::tower] = {"tower", towermesh()};
    t[ty::sails] = {"sails", sailsmesh()};
    t[ty::mast] = {"mast", mastmesh()};
    t[ty::plane] = {"plane", planemesh()};
    t[ty::hatch] = {"hatch", hatchmesh()};
    t[ty::sedan] = {"sedan", sedanmesh()};
    t[ty::van] = {"van", vanmesh()};
    t[ty::down3] = {"down3", raised(ty::down3)};
    t[ty::pillar] = {"pillar", pillarmesh()};
    t[ty::gantry] = {"gantry", gantrymesh()};
    t[ty::barrel] = {"barrel", barrelmesh()};
    t[ty::block] = {"block", blockmesh()};
    t[ty::stand] = {"stand", standmesh()};
    t[ty::bale] = {"bale", balemesh()};
    t[ty::pine] = {"pine", pinemesh()};
    return t;
}
