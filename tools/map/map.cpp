#include "tools/map/map.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "files/files.h"
#include "road/road.h"
#include "tools/common/track.h"
#include "traffic/traffic.h"

namespace {

constexpr double margin = 3;       // units of open ground around the drawing
constexpr double facemin = 1e-6;   // a face seen edge-on from above covers less: not drawn
constexpr double roadedge = 0.05;  // outline of road faces, closing the seams between them
constexpr double lanewidth = 0.3;
constexpr double lanestep = 0.25;  // lane parameter between two lane samples
// A lane is sampled at growing lane parameters; where the parameter wraps,
// the samples jump from the lane's last knot back to its first, at least
// 1.5 pieces beyond either end of the road. No step of 0.25 along the lane
// comes near this.
constexpr double lanejump = 5;
constexpr double textwidth = 0.6;  // a letter's width per unit of letter height, roughly

constexpr const char* background = "#eef0e6";
constexpr const char* obstaclefill = "#b5651d";
constexpr const char* teleportfill = "#8e44ad";
constexpr const char* lanecolour[2] = {"#e67e22", "#1f8a70"};
constexpr const char* startfill = "#000000";
constexpr const char* textfill = "#202020";

// Road types by colour; a road piece of any other type never carries the car.
struct roadstyle {
    int type;
    const char* fill;
};
constexpr roadstyle roadstyles[] = {
    {4, "#8c8c8c"},  {9, "#a6865c"},  {10, "#7d8fa6"}, {11, "#8fa67d"}, {12, "#a67d9b"},
    {13, "#a69f7d"}, {14, "#7da6a3"}, {15, "#9c9c9c"}, {29, "#6f6f6f"}, {5, "#5f6f8f"},
    {6, "#4f5f7f"},  {7, "#8f6f5f"},  {8, "#7f5f4f"},
};
constexpr const char* nocontactfill = "#d94040";

const char* roadfill(int type)
{
    for (const roadstyle& s : roadstyles)
        if (s.type == type)
            return s.fill;
    return nocontactfill;
}

std::string num(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    const std::string s = text;
    return s == "-0.00" ? "0.00" : s;
}

std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

void extend(svgmap& m, mappoint p)
{
    if (m.empty) {
        m.ymin = m.ymax = p.y;
        m.zmin = m.zmax = p.z;
        m.empty = false;
        return;
    }
    m.ymin = std::min(m.ymin, p.y);
    m.ymax = std::max(m.ymax, p.y);
    m.zmin = std::min(m.zmin, p.z);
    m.zmax = std::max(m.zmax, p.z);
}

// The SVG points of a path: page x is y, page y is -z.
std::string points(svgmap& m, std::span<const mappoint> p)
{
    std::string s;
    for (const mappoint& q : p) {
        extend(m, q);
        if (!s.empty())
            s += ' ';
        s += num(q.y) + ',' + num(-q.z);
    }
    return s;
}

std::string strokeattrs(const char* stroke, double width, const char* dash)
{
    std::string s = " stroke=\"" + std::string(stroke) + "\" stroke-width=\"" + num(width) + "\"";
    if (*dash)
        s += " stroke-dasharray=\"" + std::string(dash) + "\"";
    return s;
}

mappoint onmap(const point3& p)
{
    return {p.y, p.z};
}

// The outline of an object's box (its own y-z extent) seen from above.
std::vector<mappoint> boxoutline(const objrec& o)
{
    return {onmap(placedpoint(o, 0, o.ymin, o.zmin)), onmap(placedpoint(o, 0, o.ymax, o.zmin)),
            onmap(placedpoint(o, 0, o.ymax, o.zmax)), onmap(placedpoint(o, 0, o.ymin, o.zmax))};
}

void drawroad(svgmap& m, const objrec& o)
{
    const char* fill = roadfill(o.type);
    const std::vector<facerec>& face = fceglob[o.type];
    for (int k = 1; k <= o.nfaces; k++) {
        const facerec& f = face[k];
        const mappoint p[3] = {onmap(placedpoint(o, f.x1, f.y1, f.z1)),
                               onmap(placedpoint(o, f.x2, f.y2, f.z2)),
                               onmap(placedpoint(o, f.x3, f.y3, f.z3))};
        const double area =
            (p[1].y - p[0].y) * (p[2].z - p[0].z) - (p[2].y - p[0].y) * (p[1].z - p[0].z);
        if (std::fabs(area) > facemin)
            mappolygon(m, p, fill, fill, roadedge);
    }
}

// The lanes where the first car of each drives: from where it stands at
// time 0, once around the lane, as the traffic places it at those time
// values.
void drawlanes(svgmap& m, std::vector<objrec>& objects, int count, int ntraffic, const char* path)
{
    // The build refuses traffic that the track cannot carry, as the
    // simulator does. The lanes are fitted once more, from the same
    // objects, and sampled without placing a car: the time of a map does
    // not grow with the traffic.
    int n = count;
    trafpath(objects, n, ntraffic, TRAF_BUILD, 0, path);
    const lanerec lanes = fitlanes(objects, count);
    if (lanes.fl1 == 0)
        return;
    const roadframe road = roadframeof(objects[lanes.fl1]);
    const double start = carstart(lanes, ntraffic, 1);
    const int samples = static_cast<int>(lanes.totdist / lanestep);
    std::vector<mappoint> lane[2];
    for (int k = 0; k <= samples; k++) {
        const double time = lanes.totdist * k / samples;
        for (int l = 0; l < 2; l++) {
            const campoint at = carry(road, road.o, laneat(lanes, l + 1, start + time).P);
            const mappoint p = {at[1], at[2]};
            if (!lane[l].empty() &&
                std::hypot(p.y - lane[l].back().y, p.z - lane[l].back().z) > lanejump) {
                mappolyline(m, lane[l], lanecolour[l], lanewidth);
                lane[l].clear();
            }
            lane[l].push_back(p);
        }
    }
    for (int l = 0; l < 2; l++)
        mappolyline(m, lane[l], lanecolour[l], lanewidth);
}

void drawteleporter(svgmap& m, std::span<const objrec> objects, int count, int i)
{
    const objrec& a = objects[i];
    mappolygon(m, boxoutline(a), teleportfill, "none", 0);
    const int partner = telepartner(objects, count, i);
    if (partner == 0)
        return;
    const mappoint from = onmap(placedpoint(a, 0, (a.ymin + a.ymax) / 2, (a.zmin + a.zmax) / 2));
    const mappoint to = onmap(placedpoint(objects[partner], 0, 0, -landingdepth));
    maparrow(m, from, to, teleportfill, 0.25, "1,0.6");
}

void drawstart(svgmap& m)
{
    const mappoint p[3] = {{0, 2}, {-1, -1}, {1, -1}};
    mappolygon(m, p, startfill, "none", 0);
}

// One row a road type present, then the other things drawn, below the map.
void drawlegend(svgmap& m, std::span<const objrec> objects, int count, bool lanes)
{
    std::map<int, const char*> types;  // sorted by type
    bool obstacles = false, teleporters = false;
    for (int i = 1; i <= count; i++) {
        const objrec& o = objects[i];
        if (o.kind == KIND_ROAD)
            types[o.type] = isstraight(o.type) ? "straight"
                            : iscurved(o.type) ? "curved"
                                               : "no contact";
        teleporters = teleporters || (o.kind == KIND_OBSTACLE && o.type == teleporter);
        obstacles = obstacles || (o.kind == KIND_OBSTACLE && o.type != teleporter);
    }
    const double span = std::max(m.ymax - m.ymin, m.zmax - m.zmin);
    const double size = std::max(1.5, span / 40);
    const double left = m.ymin;
    double z = m.zmin - 2 * size;
    auto row = [&](const char* fill, const std::string& label) {
        const mappoint swatch[4] = {
            {left, z}, {left + size, z}, {left + size, z + size}, {left, z + size}};
        mappolygon(m, swatch, fill, "none", 0);
        maptext(m, {left + 1.5 * size, z}, size, textfill, label);
        z = z - 1.6 * size;
    };
    for (const auto& [type, shape] : types)
        row(roadfill(type), "road type " + std::to_string(type) + ", " + shape);
    if (lanes) {
        row(lanecolour[0], "lane 1");
        row(lanecolour[1], "lane 2");
    }
    if (obstacles)
        row(obstaclefill, "obstacle");
    if (teleporters)
        row(teleportfill, "teleporter, arrow to where it lands");
    row(startfill, "start, heading up");
}

}  // namespace

void mappolygon(svgmap& m, std::span<const mappoint> p, const char* fill, const char* stroke,
                double width)
{
    m.body += "<polygon points=\"" + points(m, p) + "\" fill=\"" + fill + "\"";
    if (std::string(stroke) == "none")
        m.body += " stroke=\"none\"";
    else
        m.body += strokeattrs(stroke, width, "") + " stroke-linejoin=\"round\"";
    m.body += "/>\n";
}

void mappolyline(svgmap& m, std::span<const mappoint> p, const char* stroke, double width,
                 const char* dash)
{
    if (p.size() < 2)
        return;
    m.body += "<polyline points=\"" + points(m, p) + "\" fill=\"none\"" +
              strokeattrs(stroke, width, dash) + " stroke-linejoin=\"round\"/>\n";
}

void maparrow(svgmap& m, mappoint a, mappoint b, const char* stroke, double width, const char* dash)
{
    const mappoint line[2] = {a, b};
    mappolyline(m, line, stroke, width, dash);
    const double length = std::hypot(b.y - a.y, b.z - a.z);
    if (length == 0)
        return;
    // A head four line widths wide and six long, at most half the line.
    const double head = std::min(6 * width, length / 2);
    const double uy = (b.y - a.y) / length, uz = (b.z - a.z) / length;
    const double base[2] = {b.y - head * uy, b.z - head * uz};
    const double half = head / 3;
    const mappoint tip[3] = {
        b, {base[0] - half * uz, base[1] + half * uy}, {base[0] + half * uz, base[1] - half * uy}};
    mappolygon(m, tip, stroke, "none", 0);
}

void maptext(svgmap& m, mappoint at, double size, const char* fill, const std::string& text)
{
    extend(m, at);
    extend(m, {at.y + textwidth * size * static_cast<double>(text.size()), at.z + size});
    m.body += "<text x=\"" + num(at.y) + "\" y=\"" + num(-at.z) + "\" font-size=\"" + num(size) +
              "\" font-family=\"sans-serif\" fill=\"" + fill + "\" stroke=\"none\">" +
              escaped(text) + "</text>\n";
}

std::string mapsvg(const svgmap& m, const std::string& title, double pixels)
{
    const double x = m.ymin - margin, y = -m.zmax - margin;
    const double w = m.ymax - m.ymin + 2 * margin, h = m.zmax - m.zmin + 2 * margin;
    const std::string box = num(x) + " " + num(y) + " " + num(w) + " " + num(h);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           num(pixels) + "\" height=\"" + num(pixels * h / w) + "\" viewBox=\"" + box + "\">\n" +
           "<title>" + escaped(title) + "</title>\n" + "<rect x=\"" + num(x) + "\" y=\"" + num(y) +
           "\" width=\"" + num(w) + "\" height=\"" + num(h) + "\" fill=\"" + background +
           "\" stroke=\"none\"/>\n" + m.body + "</svg>\n";
}

bool svgwidth(const char* text, double& pixels)
{
    char* end = nullptr;
    pixels = std::strtod(text, &end);
    return end != text && *end == '\0' && pixels >= 1 && pixels <= 1e5;
}

bool writesvg(const std::string& svg, const std::string& path, const char* program)
{
    std::FILE* f = path.empty() ? stdout : std::fopen(path.c_str(), "w");
    bool written = f && std::fputs(svg.c_str(), f) >= 0;
    written = f && std::fflush(f) == 0 && written;
    if (f && f != stdout)
        written = std::fclose(f) == 0 && written;
    if (!written)
        std::fprintf(stderr, "%s: cannot write %s: %s\n", program,
                     path.empty() ? "standard output" : quotepath(path).c_str(),
                     std::strerror(errno));
    return written;
}

void trackmap(svgmap& m, std::vector<objrec>& objects, int count, int ntraffic, const char* path)
{
    for (int i = 1; i <= count; i++)
        if (objects[i].kind == KIND_ROAD)
            drawroad(m, objects[i]);
    if (ntraffic > 0)
        drawlanes(m, objects, count, ntraffic, path);
    for (int i = 1; i <= count; i++) {
        const objrec& o = objects[i];
        if (o.kind != KIND_OBSTACLE)
            continue;
        if (o.type == teleporter)
            drawteleporter(m, objects, count, i);
        else
            mappolygon(m, boxoutline(o), obstaclefill, "none", 0);
    }
    drawstart(m);
    drawlegend(m, objects, count, ntraffic > 0);
}
