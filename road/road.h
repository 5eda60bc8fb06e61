// Road contact: the road piece under the viewer gives the car its height,
// pitch, roll and road status; obstacles stop it; teleporters carry the
// world over to their partner.
//
// CONVENTIONS
// - A road piece uses camera space's convention in its own coordinates:
//   local x is the height above its base, local y the lateral offset from its
//   centre line, local z runs along the piece.
// - The viewer's local position in an object's frame: with m = -(frame
//   point 0), lx = m.ex, ly = m.ey, lz = m.ez, each dot product summed as
//   (x term + y term) + z term, in single precision from double differences.
// - Track contract: straight road types 4, 9..15 and 29 (10 long along local
//   z); curved types 5..8; obstacles of type 21 are teleporters.
#pragma once

#include <span>
#include <vector>

#include "scene/scene.h"

// Road status.
constexpr int ROAD_ON = 1;        // less than 3 from the centre line
constexpr int ROAD_SHOULDER = 0;  // 3 to 4.3 from it
constexpr int ROAD_OFF = -1;      // farther, no road under the viewer, or an obstacle hit

// The road's dimensions as the road contact uses them, typed as it compares
// them; the companion tools build and check tracks with the same values.
constexpr double straightlength = 10;  // a straight piece, along its local z
constexpr float roadhalf = 3.0f;       // lateral distance below which the car is on the road
constexpr double shoulderhalf = 4.3;   // and on the shoulder; also the push-back line
constexpr float straightband = 11.0f;  // lateral half width of a straight piece's contact area
constexpr float curveband = 15.0f;     // a curve's, in local y and about its arc
constexpr double areamargin = 0.01;    // contact areas reach this far beyond a piece's ends
constexpr float eyeheight = 1.2f;      // the viewer above the road surface
constexpr float settled = 1.5f;        // a height correction within this ends the search
constexpr double roadreach = 30;       // a piece farther than this on any axis is not looked at

constexpr int teleporter = 21;        // the object type of a teleporter
constexpr double landingdepth = 0.3;  // a jump lands this far out from the partner's -z side

bool isstraight(int type);  // a straight road type: 4, 9..15, 29
bool iscurved(int type);    // a curved road type: 5..8
// Local y of the arc centre of curved type 5..8 (at local z = 0): -25.465,
// -12.732 (bending toward -y), 25.465, 12.732 (toward +y).
float arccentre(int type);

// What a roadcheck call found, for the tools that report a run.
struct roadtrace {
    int piece = 0;      // index of the road piece whose contact wrote the outputs, 0 if none
    float height = 0;   // that piece's height correction: within +-settled, it ended the search
    float lateral = 0;  // the viewer's distance from its centre line, + right (curves: outside)
    int teleports = 0;  // jumps made by the obstacle pass
};

// Finds the road piece under the viewer among objects 1..count, after the
// obstacle pass (which may teleport). A qualifying piece writes all six
// outputs: the shift (dx, dy, dz), the roll for rotatz and the pitch for
// rotaty about the origin, limited to 0.4 dt radians, and the slope term.
// When no piece qualifies they are left as the caller holds them. Returns
// ROAD_ON, ROAD_SHOULDER or ROAD_OFF. `trace`, when given, is overwritten
// with what the call found. `solid`, when given, lists every object of
// kind KIND_ROAD or KIND_OBSTACLE among 1..count in index order, and the
// passes look at those alone: a caller whose objects keep their kinds finds
// them once.
int roadcheck(std::span<objrec> objects, int count, float& dx, float& dy, float& dz, float& pitch,
              float dt, float& roll, float& slope, roadtrace* trace = nullptr,
              const std::vector<int>* solid = nullptr);

// The partner of teleporter `index`: the other type-21 object of lowest
// index among 1..count, whatever its kind; 0 when there is none.
int telepartner(std::span<const objrec> objects, int count, int index);

// Moves the world so that the viewer, inside teleporter `index`, stands just
// outside its partner (the other type-21 object of lowest index), facing
// away from it. Objects of kind 0 and below stay.
void teleport(std::span<objrec> objects, int count, int index);

// Refuses (trackfail) a track whose road types the road contact cannot use:
// a road piece of a straight or curved type whose type has no reference
// point 1, or one whose reference point 1 has z = 0. `path` names the scene
// command file in the message.
void checkroad(std::span<const objrec> objects, int count, const char* path);
