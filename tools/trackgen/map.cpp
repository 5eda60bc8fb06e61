/*
 * Draws a track from above as one SVG text, which it returns without writing any file. mapsvg
 * first measures the road to fix the bounds, and one view made from them turns world metres into
 * pixels for all that lies on the map. Shapes are taken in an object's own coordinates, moved into
 * the world by toworld, then through the view into polygon points. SVG paints in text order, so
 * the order in which pieces are appended decides what covers what.
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include "tools/trackgen/trackgen.h"

namespace {

constexpr double scale = 2;     // pixels per metre
constexpr double margin = 30;   // metres of ground around the circuit
constexpr double legendw = 190; // pixels

// World y runs to the right and z up the page, while SVG's y grows downwards: hence zhi - z. With
// ylo = -130, y = 20 gives (20 + 130) * 2 = 300 pixels. The first coordinate of a point plays no
// part.
struct view {
    double ylo, zhi;
    std::string x(double y) const { return fixed((y - ylo) * scale, 1); }
    std::string y(double z) const { return fixed((zhi - z) * scale, 1); }
    std::string at(point p) const { return x(p.y) + "," + y(p.z); }
};

// Ramps share one colour for each direction; plain straights and types not named here fall to the
// grey default. The legend in mapsvg repeats these colours by hand, so change both together.
const char* piececolour(int type)
{
    switch (type) {
    case ty::start: return "#202020";
    case ty::deck: return "#a0522d";
    case ty::up1:
    case ty::up2:
    case ty::up3: return "#e08a2c";
    case ty::down1:
    case ty::down2:
    case ty::down3: return "#d9b52a";
    case ty::curvel45: return "#4a78d8";
    case ty::curvel90: return "#223f9e";
    case ty::curver45: return "#b04ad0";
    case ty::curver90: return "#6a2290";
    default: return "#70707a";
    }
}

// The outline of a piece's band from -half to half, seen from above.
std::string outline(const view& w, const objrec& o, double half)
{
    std::string s;
    const double len = piecelen(o.type);
    // About one step every 2.5 m, so that curves look round: a 10 m piece gives n = 4 and five
    // points a side. A piece must be at least 2.5 m long, since n divides below.
    const int n = static_cast<int>(len / 2.5);
    for (int k = 0; k <= n; k++)
        s += w.at(toworld(o, piecepoint(o.type, len * k / n, -half))) + " ";
    // Back along the other edge, so that the points form a ring that doesn't cross itself.
    for (int k = n; k >= 0; k--)
        s += w.at(toworld(o, piecepoint(o.type, len * k / n, half))) + " ";
    return s;
}

// An object's footprint (its box less the margins) seen from above.
std::string footprint(const view& w, const objrec& o)
{
    const double y0 = o.ymin + 0.2, y1 = o.ymax - 0.2, z0 = o.zmin + 0.2, z1 = o.zmax - 0.2;
    std::string s;
    // The corners go round the box in order; toworld then places them, so a turned object gives a
    // turned rectangle.
    for (const point& c : {point{0, y0, z0}, point{0, y1, z0}, point{0, y1, z1}, point{0, y0, z1}})
        s += w.at(toworld(o, c)) + " ";
    return s;
}

// extra is pasted straight after the fill attribute, so it must begin with a blank.
std::string polygon(const std::string& points, const char* fill, const char* extra = "")
{
    return "<polygon points=\"" + points + "\" fill=\"" + fill + "\"" + extra + "/>\n";
}

// The words go in unescaped: they must hold no '<' or '&'.
std::string text(const std::string& x, const std::string& y, const std::string& words,
                 const char* extra = "")
{
    return "<text x=\"" + x + "\" y=\"" + y + "\"" + extra + ">" + words + "</text>\n";
}

}  // namespace

std::string mapsvg(const track& t)
{
    // The bounds start inside out so that the first point sets all four; at least one road piece
    // is needed for that.
    double ylo = 1e9, yhi = -1e9, zlo = 1e9, zhi = -1e9;
    for (int i = t.firstpiece; i <= t.lastpiece; i++)
        for (double v : {-vergehalf, vergehalf})
            for (double s = 0; s <= piecelen(t.placed[i].type); s += 5) {
                // Both verges are sampled every 5 m, both ends included when the length is a
                // multiple of 5. Scenery doesn't widen the map: it has only the margin to stand
                // in.
                const point p = toworld(t.placed[i], piecepoint(t.placed[i].type, s, v));
                ylo = std::min(ylo, p.y), yhi = std::max(yhi, p.y);
                zlo = std::min(zlo, p.z), zhi = std::max(zhi, p.z);
            }
    ylo -= margin, yhi += margin, zlo -= margin, zhi += margin;
    const view w{ylo, zhi};
    const double width = (yhi - ylo) * scale, height = (zhi - zlo) * scale;

    std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    fixed(width + legendw, 0) + "\" height=\"" + fixed(height, 0) +
                    "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    s += "<rect width=\"" + fixed(width, 0) + "\" height=\"" + fixed(height, 0) +
         "\" fill=\"#9cc47a\"/>\n";
    s += "<rect x=\"" + fixed(width, 0) + "\" width=\"" + fixed(legendw, 0) + "\" height=\"" +
         fixed(height, 0) + "\" fill=\"#f4f4ee\"/>\n";

    // Scenery first, the road over it, raised pieces over the ground ones.
    for (size_t i = 1; i < t.placed.size(); i++) {
        const objrec& o = t.placed[i];
        const point c{0, o.ycen, o.zcen};
        // Road pieces and obstacles fall to the default here, as later passes draw them over the
        // scenery.
        switch (o.type) {
        case ty::tree:
            s += "<circle cx=\"" + w.x(c.y) + "\" cy=\"" + w.y(c.z) + "\" r=\"4\" fill=\"#3f8a36\"/>\n";
            break;
        case ty::pine:
            s += "<circle cx=\"" + w.x(c.y) + "\" cy=\"" + w.y(c.z) + "\" r=\"4\" fill=\"#245c34\"/>\n";
            break;
        case ty::house:
            s += polygon(footprint(w, o), "#b4503c");
            break;
        case ty::block:
        case ty::stand:
            s += polygon(footprint(w, o), "#8c8c96");
            break;
        case ty::tower:
        case ty::mast:
            s += polygon(footprint(w, o), "#e8e0c8", " stroke=\"#604020\"");
            break;
        default:
            break;
        }
    }
    std::vector<int> order(t.lastpiece - t.firstpiece + 1);
    std::iota(order.begin(), order.end(), t.firstpiece);
    // Lowest first, by fx[0]; a stable sort keeps pieces of equal height in their placed order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return t.placed[a].fx[0] < t.placed[b].fx[0]; });
    for (int i : order) {
        const objrec& o = t.placed[i];
        // Shoulder and road are drawn piece by piece, not in two passes: a raised piece's shoulder
        // must cover the road beneath it.
        s += polygon(outline(w, o, shoulderhalf), "#d8d8d0");
        s += polygon(outline(w, o, roadhalf), piececolour(o.type));
    }
    // Every tenth piece carries its index in t.placed, counted from the start of that list and not
    // from the first piece.
    for (int i = t.firstpiece; i <= t.lastpiece; i += 10) {
        const objrec& o = t.placed[i];
        const point p = toworld(o, piecepoint(o.type, 0, 0));
        // These offsets are in metres, before scaling: 8 m to the right is 16 pixels.
        s += text(w.x(p.y + 8), w.y(p.z + 2), std::to_string(i), " fill=\"#303030\"");
    }

    // Obstacles, the teleporters and their jump, the start.
    std::vector<point> gates;
    for (size_t i = 1; i < t.placed.size(); i++) {
        const objrec& o = t.placed[i];
        if (o.kind != KIND_OBSTACLE)
            continue;
        if (o.type == ty::gate) {
            // Gates are kept in placed order, which decides which one is lettered A.
            gates.push_back({0, o.ycen, o.zcen});
            s += polygon(footprint(w, o), "#d040d0", " stroke=\"#501050\"");
        } else {
            s += polygon(footprint(w, o), o.type == ty::barrel ? "#e03020" : "#e8c850",
                         " stroke=\"#402010\" stroke-width=\"0.5\"");
        }
    }
    for (size_t k = 0; k < gates.size(); k++)
        s += text(w.x(gates[k].y + 3), w.y(gates[k].z + 3), k == 0 ? "A" : "B",
                  " font-weight=\"bold\" fill=\"#501050\"");
    // The dashed jump needs both ends, so it is drawn for exactly two gates.
    if (gates.size() == 2)
        s += "<line x1=\"" + w.x(gates[0].y) + "\" y1=\"" + w.y(gates[0].z) + "\" x2=\"" +
             w.x(gates[1].y) + "\" y2=\"" + w.y(gates[1].z) +
             "\" stroke=\"#d040d0\" stroke-width=\"2\" stroke-dasharray=\"6,4\"/>\n";
    // The viewer starts at the origin, heading +z.
    s += polygon(w.at({0, 0, 6}) + " " + w.at({0, -3, -3}) + " " + w.at({0, 3, -3}), "#ffffff",
                 " stroke=\"#000000\"");
    s += text(w.x(4), w.y(-6), "start", " font-weight=\"bold\"");

    // The legend.
    struct entry {
        const char* fill;
        const char* words;
    };
    // The colours repeat those used above; pines have a darker green than the one shown for trees.
    const entry legend[] = {
        {"#70707a", "straight (4)"},         {"#202020", "start line (9)"},
        {"#e08a2c", "ramp up (11, 12, 13)"}, {"#d9b52a", "ramp down (14, 15, 29)"},
        {"#a0522d", "bridge deck (10)"},     {"#4a78d8", "left 45 (5)"},
        {"#223f9e", "left 90 (6)"},          {"#b04ad0", "right 45 (7)"},
        {"#6a2290", "right 90 (8)"},         {"#d040d0", "teleporter (21), A to B"},
        {"#e03020", "barrel (obstacle)"},    {"#e8c850", "bale (obstacle)"},
        {"#b4503c", "house"},                {"#8c8c96", "block, grandstand"},
        {"#e8e0c8", "windmill, mast"},       {"#3f8a36", "trees"},
    };
    double y = 24;
    s += text(fixed(width + 12, 0), fixed(y, 0), "quorvex: tracks/track5",
              " font-weight=\"bold\"");
    for (const entry& e : legend) {
        y += 20;
        // y is the text's baseline: the swatch runs from 10 pixels above it to 2 below, level with
        // the words.
        s += "<rect x=\"" + fixed(width + 12, 0) + "\" y=\"" + fixed(y - 10, 0) +
             "\" width=\"14\" height=\"12\" fill=\"" + e.fill + "\" stroke=\"#404040\"/>\n";
        s += text(fixed(width + 32, 0), fixed(y, 0), e.words);
    }
    y += 28;
    s += text(fixed(width + 12, 0), fixed(y, 0), "numbers: object index");
    // The bar's length follows scale, 50 * 2 = 100 pixels, so its label stays true when scale
    // changes.
    s += "<line x1=\"" + fixed(width + 12, 0) + "\" y1=\"" + fixed(y + 16, 0) + "\" x2=\"" +
         fixed(width + 12 + 50 * scale, 0) + "\" y2=\"" + fixed(y + 16, 0) +
         "\" stroke=\"#000000\" stroke-width=\"3\"/>\n";
    s += text(fixed(width + 12, 0), fixed(y + 34, 0), "50 m");
    s += "</svg>\n";
    return s;
}
