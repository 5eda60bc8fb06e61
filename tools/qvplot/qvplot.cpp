// qvplot: a run's telemetry (the CSV of qvrun -T) drawn as an SVG plot of
// speed against the distance driven, with the road status along the way
// in a band beneath: on the road, on the shoulder, off the road.
//
// The telemetry holds each frame's run time and speed after the frame's
// driving step; the loop moves the car by that speed times the previous
// frame's time, so the distance is summed the same way.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "road/road.h"
#include "tools/common/track.h"
#include "tools/map/map.h"

namespace {

constexpr double defaultwidth = 1000;  // pixels across the plot
constexpr int usageerror = 2;

// The plot in its own units: the distance axis plotwidth long, the speed
// axis plotheight high; text, ticks and the status band in proportion.
constexpr double plotwidth = 1000;
constexpr double plotheight = 300;
constexpr double textsize = 14;
constexpr double ticklength = 6;
constexpr double bandgap = 30;  // below the distance axis, room for its labels
constexpr double bandheight = 14;
constexpr double linewidth = 2;
constexpr double gridwidth = 0.6;
constexpr double detail = 0.5;  // units the line moves before the next point is drawn
constexpr double kmh = 3.6;     // km/h per m/s

constexpr const char* speedstroke = "#1f4e8c";
constexpr const char* gridstroke = "#c8c8c8";
constexpr const char* axisstroke = "#202020";
constexpr const char* textfill = "#202020";
struct statusstyle {
    int status;
    const char* fill;
    const char* label;
};
constexpr statusstyle statuses[] = {
    {ROAD_ON, "#4caf50", "on the road"},
    {ROAD_SHOULDER, "#f0a030", "on the shoulder"},
    {ROAD_OFF, "#d94040", "off the road"},
};

constexpr const char* usage =
    "usage: qvplot [-o FILE] [-w PIXELS] TELEMETRY\n"
    "Draws the telemetry of a run (the CSV that qvrun -T writes) as an SVG plot\n"
    "of speed against distance driven, with the road status along the way.\n"
    "  -o FILE    write the plot to FILE (default: standard output)\n"
    "  -w PIXELS  width of the drawing (default 1000)\n";

int badusage(const char* why)
{
    std::fprintf(stderr, "qvplot: %s\n%s", why, usage);
    return usageerror;
}

// One frame of the telemetry, as the plot uses it.
struct sample {
    double distance;  // m, after the frame
    double speed;     // m/s
    int status;
};

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ','))
        out.push_back(field);
    if (!line.empty() && line.back() == ',')
        out.emplace_back();
    return out;
}

bool number(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value);
}

// Reads the telemetry at `path`: "" when it reads, else the message.
std::string readtelemetry(const std::string& path, std::vector<sample>& samples)
{
    const fileptr f(std::fopen(path.c_str(), "r"));
    if (!f)
        return "cannot read " + quotepath(path) + ": " + std::strerror(errno);
    linereader lines(f.get());
    std::string row, why;
    int timecol = -1, speedcol = -1, statuscol = -1;
    size_t columns = 0;
    double time = 0, lasttime = 0, before = 0;  // s: this frame's, the last, the one before
    double distance = 0;
    for (int line = 1; why.empty() && lines.next(row); line++) {
        if (!row.empty() && row.back() == '\n')
            row.pop_back();
        const std::vector<std::string> cells = fields(row);
        const auto fail = [&](const std::string& what) {
            why = printable(path) + " line " + std::to_string(line) + ": " + what;
        };
        if (line == 1) {
            for (size_t k = 0; k < cells.size(); k++) {
                const int col = static_cast<int>(k);
                if (cells[k] == "time")
                    timecol = col;
                else if (cells[k] == "speed")
                    speedcol = col;
                else if (cells[k] == "status")
                    statuscol = col;
            }
            columns = cells.size();
            if (timecol < 0 || speedcol < 0 || statuscol < 0)
                fail("no columns time, speed and status: not the telemetry of qvrun -T");
            continue;
        }
        if (cells.size() != columns) {
            fail(std::to_string(cells.size()) + " fields, the header has " +
                 std::to_string(columns));
            continue;
        }
        double speed, status;
        if (!number(cells[timecol], time) || time < lasttime) {
            fail(quotetoken(cells[timecol]) + " is not a run time after the last");
        } else if (!number(cells[speedcol], speed) || speed < 0) {
            fail(quotetoken(cells[speedcol]) + " is not a speed");
        } else if (!number(cells[statuscol], status) ||
                   std::none_of(std::begin(statuses), std::end(statuses),
                                [&](const statusstyle& s) { return s.status == status; })) {
            fail(quotetoken(cells[statuscol]) + " is not a road status (1, 0, -1)");
        } else {
            // The speed after this frame's driving step, times the frame
            // time it was integrated with: the previous frame's.
            distance += speed * (lasttime - before);
            samples.push_back({distance, speed, static_cast<int>(status)});
            before = lasttime;
            lasttime = time;
        }
    }
    if (!why.empty())
        return why;
    if (std::ferror(f.get()))
        return "cannot read " + quotepath(path) + ": " + std::strerror(errno);
    if (samples.empty())
        return printable(path) + ": no frames";
    return "";
}

// A step of 1, 2 or 5 times a power of ten that cuts `range` into at most
// `most` parts.
double tickstep(double range, int most)
{
    double step = std::pow(10, std::floor(std::log10(range / most)));
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (range / (m * step) <= most)
            return m * step;
    return 10 * step;
}

std::string label(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

void drawplot(svgmap& m, const std::vector<sample>& samples)
{
    const double dmax = std::max(samples.back().distance, 1.0);
    double vmax = 0;
    for (const sample& s : samples)
        vmax = std::max(vmax, s.speed * kmh);
    const double vstep = tickstep(std::max(vmax, 10.0), 8);
    vmax = std::max(vstep, std::ceil(vmax / vstep) * vstep);
    const double dstep = tickstep(dmax, 10);
    const auto x = [&](double d) { return plotwidth * d / dmax; };
    const auto y = [&](double v) { return plotheight * v * kmh / vmax; };

    // The grid and the axes with their labels.
    for (double v = 0; v <= vmax + vstep / 2; v += vstep) {
        const mappoint line[2] = {{0, y(v / kmh)}, {plotwidth, y(v / kmh)}};
        mappolyline(m, line, v == 0 ? axisstroke : gridstroke, v == 0 ? 1 : gridwidth);
        const std::string t = label(v);
        maptext(m, {-ticklength - textsize * 0.6 * (t.size() + 0.5), y(v / kmh) - textsize / 3},
                textsize, textfill, t);
    }
    for (double d = 0; d <= dmax + dstep / 100; d += dstep) {
        const mappoint line[2] = {{x(d), -ticklength}, {x(d), plotheight}};
        mappolyline(m, line, d == 0 ? axisstroke : gridstroke, d == 0 ? 1 : gridwidth);
        const std::string t = label(d);
        maptext(m, {x(d) - textsize * 0.3 * t.size(), -ticklength - textsize}, textsize, textfill,
                t);
    }
    maptext(m, {0, plotheight + textsize}, textsize, textfill, "speed (km/h)");
    maptext(m, {plotwidth - textsize * 0.6 * 12, -ticklength - 2.2 * textsize}, textsize, textfill,
            "distance (m)");

    // The road status beneath, a run of frames of one status at a time.
    const double top = -bandgap - textsize, bottom = top - bandheight;
    double from = 0;
    for (size_t k = 0; k < samples.size(); k++) {
        if (k + 1 < samples.size() && samples[k + 1].status == samples[k].status)
            continue;
        const auto style =
            std::find_if(std::begin(statuses), std::end(statuses),
                         [&](const statusstyle& s) { return s.status == samples[k].status; });
        const double to = samples[k].distance;
        const mappoint box[4] = {{x(from), bottom}, {x(to), bottom}, {x(to), top}, {x(from), top}};
        mappolygon(m, box, style->fill, "none", 0);
        from = to;
    }
    double legend = 0;
    for (const statusstyle& s : statuses) {
        const double z = bottom - 1.6 * textsize;
        const mappoint swatch[4] = {{legend, z},
                                    {legend + textsize, z},
                                    {legend + textsize, z + textsize},
                                    {legend, z + textsize}};
        mappolygon(m, swatch, s.fill, "none", 0);
        maptext(m, {legend + 1.4 * textsize, z}, textsize, textfill, s.label);
        legend += textsize * (2.5 + 0.6 * std::strlen(s.label));
    }

    // The speed, a point wherever the line has moved by `detail` or more.
    std::vector<mappoint> line = {{0, 0}};
    for (const sample& s : samples) {
        const mappoint p = {x(s.distance), y(s.speed)};
        if (std::fabs(p.y - line.back().y) >= detail || std::fabs(p.z - line.back().z) >= detail)
            line.push_back(p);
    }
    line.push_back({x(samples.back().distance), y(samples.back().speed)});
    mappolyline(m, line, speedstroke, linewidth);
}

int plot(int argc, char** argv)
{
    std::string out;
    double width = defaultwidth;
    int c;
    while ((c = getopt(argc, argv, "o:w:h")) != -1) {
        switch (c) {
        case 'o':
            // No file is named "", and standard output is what no -o gives.
            if (*optarg == '\0')
                return badusage("an empty name for -o");
            out = optarg;
            break;
        case 'w':
            if (!svgwidth(optarg, width))
                return badusage(svgwidthrule);
            break;
        case 'h':
            std::fputs(usage, stdout);
            return 0;
        default:
            return badusage("unknown option");
        }
    }
    if (argc - optind != 1)
        return badusage("give one telemetry file");
    const std::string path = argv[optind];
    std::vector<sample> samples;
    const std::string why = readtelemetry(path, samples);
    if (!why.empty()) {
        std::fprintf(stderr, "qvplot: %s\n", why.c_str());
        return 1;
    }
    svgmap m;
    drawplot(m, samples);
    return writesvg(mapsvg(m, "speed along the run of " + path, width), out, "qvplot") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    return toolmain("qvplot", [&] { return plot(argc, argv); });
}
