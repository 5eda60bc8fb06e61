// Track maps: SVG drawings of a track from above, for the map tool and the
// track generator. A drawing is built from a few shapes in map coordinates;
// trackmap draws a whole track with them.
//
// CONVENTIONS
// - The map plane is camera space's y-z plane as the track is read, before
//   the start shift: seen from above (camera x toward the reader), y to the
//   right and z up the page. The viewer starts at the origin heading +z.
// - One SVG user unit is one track unit; the document is scaled to a given
//   width in pixels.
// - Numbers are written with two decimals (-0.00 as 0.00), so the same
//   drawing gives the same file byte for byte.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "scene/scene.h"

struct mappoint {
    double y, z;
};

// A drawing in progress: its elements in drawing order, and the extent of
// every point drawn, which becomes the view box.
struct svgmap {
    std::string body;
    bool empty = true;  // no point drawn yet
    double ymin = 0, ymax = 0, zmin = 0, zmax = 0;
};

// A closed outline, filled; stroke "none" for no outline.
void mappolygon(svgmap& m, std::span<const mappoint> p, const char* fill, const char* stroke,
                double width);
// An open line through the points; `dash` an SVG dash array, or "" for none.
void mappolyline(svgmap& m, std::span<const mappoint> p, const char* stroke, double width,
                 const char* dash = "");
// A line from a to b ending in an arrowhead.
void maparrow(svgmap& m, mappoint a, mappoint b, const char* stroke, double width,
              const char* dash = "");
// Text whose baseline starts at `at`; `size` is the letter height in units.
void maptext(svgmap& m, mappoint at, double size, const char* fill, const std::string& text);

// The whole document, its view box the extent drawn plus a margin, `pixels`
// wide, titled `title`.
std::string mapsvg(const svgmap& m, const std::string& title, double pixels);

// Draws the track whose objects 1..count citfiscom has just read (nothing
// moved yet) and whose type tables are loaded: the road pieces by type
// (their faces), the two traffic lanes as fitted when the track has
// traffic, obstacles and teleporters (their boxes, each teleporter with an
// arrow to where it lands at its partner), the start, and a legend of the
// road types. With traffic, trafpath's build refuses traffic that the
// track cannot carry and appends the cars to `objects`, unplaced; the lanes
// are drawn without them. `path` names the scene command file in
// trafpath's refusals.
void trackmap(svgmap& m, std::vector<objrec>& objects, int count, int ntraffic, const char* path);
