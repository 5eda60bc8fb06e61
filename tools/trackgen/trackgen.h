// trackgen: writes a track (tracks/track5, every object type file it names
// and a map of it) from its layout file (layoutfile.cpp): the road piece by
// piece, what stands beside it, the traffic, the sky and the trees. Every
// road piece meets the next exactly, the track is checked with the track
// contract library before anything is written, and regenerating reproduces
// the files byte for byte. The shipped tracks are made so.
//
// CONVENTIONS
// - Type and world coordinates: x up, y to the right, z forward, as in
//   camera space. The world is camera space before the first frame: the
//   viewer at the origin, 1.2 above the start piece, facing +z.
// - Top view (the map and every heading): a heading h turns the forward
//   axis from +z toward -y (to the left), forward = (y, z) = (-sin h, cos h),
//   right = (cos h, sin h). Headings are whole eighths of a turn.
// - Arrays that the track files count from 1 (types, objects) keep [0]
//   unused here too.
// - Every number is written with a fixed number of decimals; the value used
//   for further geometry is the one a reader gets back from that text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "road/road.h"
#include "scene/scene.h"
#include "tools/common/track.h"
#include "tools/contract/contract.h"
#include "traffic/traffic.h"

struct rgb {
    int r, g, b;
};

using point = point3;

// Faces first..last (counted from 1) of a convex part, and a point inside
// it: the orientation file's mode "i" turns them to face outward.
struct facerange {
    int first, last;
    point p;
};

// One object type: its triangles, their colours, the orientation ranges
// (faces outside every range stay two-sided) and the reference points.
struct mesh {
    int decimals = 4;  // of its vertices as written: to 0.1 mm
    std::vector<point> verts;
    std::vector<std::array<int, 3>> tris;  // vertex indices from 0
    std::vector<rgb> colour;               // one per triangle
    std::vector<facerange> ranges;
    std::vector<point> refs;  // reference points 1.. as refs[0..]
};

struct objtype {
    std::string name;  // its four files are tracks/<name>.f, .c, .r, .o
    mesh m;
};

// ---- Meshes (mesh.cpp) -----------------------------------------------------

// The colours of a box's faces by the axis of their normal.
struct boxcolours {
    rgb top, bottom, side, end;  // normal along x up, x down, y, z
};

// Which faces of a box are left out (they are never seen).
constexpr unsigned nobottom = 1, notop = 2;

void tri(mesh& m, point a, point b, point c, rgb col);
void quad(mesh& m, point a, point b, point c, point d, rgb col);
// Faces from `first` (a face count taken before adding them) to the last
// one become one orientation range, facing away from p.
void orient(mesh& m, int first, point p);
// An axis-aligned box from lo to hi, one-sided outward.
void box(mesh& m, point lo, point hi, const boxcolours& col, unsigned skip = 0);
int facecount(const mesh& m);
// The mesh scaled about its own origin by a tenth, written with one more
// decimal: every vertex exactly a tenth of what it was.
mesh tenth(mesh m);

// The texts of the four files of a type, as written.
std::string facesfile(const mesh& m);
std::string colourfile(const mesh& m);
std::string reffile(const mesh& m);
std::string orientfile(const mesh& m);

// A number as written (fixed decimals, never "-0") and as read back.
std::string fixed(double v, int decimals);
float readfloat(const std::string& text);
double readdouble(const std::string& text);

// The type's faces as the type reader builds them (vertices read back from
// their text), counted from 1.
std::vector<facerec> readfaces(const mesh& m);
// The type's reference points, read back from their text, and its face
// count, as the type readers give them.
refrec readrefs(const mesh& m);

// ---- Object types (types.cpp) -----------------------------------------------

// Type numbers of the track contract and of this track.
namespace ty {
constexpr int wheel = 1, needle = 2, arrow = 3;
constexpr int road = 4, curvel45 = 5, curvel90 = 6, curver45 = 7, curver90 = 8;
constexpr int start = 9, deck = 10, up1 = 11, up2 = 12, up3 = 13, down1 = 14, down2 = 15;
constexpr int dash = 16, dial = 17, ground = 18, tree = 19, house = 20, gate = 21;
constexpr int tower = 22, sails = 23, mast = 24, plane = 25;
constexpr int hatch = 26, sedan = 27, van = 28, down3 = 29;
constexpr int pillar = 30, gantry = 31, barrel = 32, block = 33, stand = 34, bale = 35, pine = 36;
constexpr int count = 36;
}  // namespace ty
static_assert(ty::gate == teleporter && ty::hatch == firstcartype && ty::van == lastcartype,
              "the teleporter and the traffic's cars are of the types the simulator takes them by");

// Every type of the track, [0] unused.
std::vector<objtype> maketypes();
// The colour factor of the scene command file, for red, green and blue
// alike, that the types' colours are chosen for.
constexpr const char* colourfactor = "1.125";

// The cockpit (the instruments, the dashboard, the dial) stands at a tenth
// of the distance from the eye that its picture was drawn for, a tenth of
// the size: the same picture, nearer than anything that does not reach the
// car. Its meshes are tenth() of their drawings.
constexpr double cockpitscale = 0.1;

// Road geometry of this track. The road's dimensions are the road
// contact's (road/road.h), the shapes of the pieces the track contract's
// (tools/contract/contract.h).
constexpr double bridgeheight = 2.7;  // the deck above the ground road
constexpr double deckthick = 0.35;

double rise(int type);  // rx1 of a straight type: its surface rises this over 10
// A point of a piece of this track's type, `s` along its centre line and
// `v` to the right of it, on its surface, in its own coordinates.
point piecepoint(int type, double s, double v);

// ---- The layout file (layoutfile.cpp) ----------------------------------------

// One line of a layout's road: the pieces it lays, one after the other, each
// beginning where the one before ends.
struct roadline {
    int line = 0;            // in the layout file
    std::string label;       // what landmarks name it by, "" for none
    std::vector<int> types;  // the types of its pieces, in driving order
    bool start = false;      // the start line: a gantry stands over it
};

// What stands beside the road, in the order the track lists them.
enum class markkind { grandstand, gate, barrels, bales, windmill, mast, house, tower };

struct landmark {
    markkind kind;
    int line = 0;     // in the layout file
    int road = 0;     // the road line it stands beside, an index into layoutplan::road
    double at = 0;    // metres along that line from where it begins
    double side = 0;  // metres to the right of the centre line, negative to the left
};

// A layout as read: the road from where the car starts, what stands beside
// it and the settings of the track.
struct layoutplan {
    std::string file;  // names the layout in messages
    std::vector<roadline> road;
    std::vector<landmark> marks;
    int ntraffic = 0;  // cars a lane; 0: no traffic
    std::string trafspeed;
    std::array<int, 3> background{130, 160, 200};
    int trees = 0;
    uint32_t seed = 1;
};

// Reads the layout file at `path`. Every fault is printed on standard error
// with the file, the line and a hint of the fix; false when there was one.
bool readlayout(const std::string& path, layoutplan& plan);
// The word a layout names a landmark of the kind by.
const char* markname(markkind kind);

// ---- The track (layout.cpp) ------------------------------------------------

// One placed object as the scene command file holds it.
struct placement {
    int type;
    std::array<std::string, 6> text;  // tx ty tz az ay ax as written
    int kind;
    int link;
};

struct track {
    const layoutplan* plan = nullptr;   // what it is made from: its settings, its file
    std::vector<objtype> types;         // [0] unused
    std::vector<placement> objects;     // [0] unused
    std::vector<objrec> placed;         // the objects as the scene reader places them
    sceneplaces places;                 // the layout line that made each object, 0 for none
    int firstpiece = 0, lastpiece = 0;  // the main circuit
    std::vector<int> linefirst;         // the first piece of each road line, from 0
};

// Builds the whole track that the layout describes and checks it; a check
// that fails prints what and where on standard error and returns false.
// `plan` must outlive `t`.
bool maketrack(track& t, const layoutplan& plan);

// Prints the errors and warnings on standard error, with the notes that give
// their hints; true when there was no error and no warning.
bool passed(const findings& f);

constexpr const char* scenename = "tracks/track5";  // the scene command file

// One file of the track: its name as the scene command file holds it
// (tracks/...) and its text.
struct trackfile {
    std::string name;
    std::string text;
};

// Every file of the track: the four files of each type, one file for types
// whose file would be the same, then the scene command file tracks/track5.
std::vector<trackfile> trackfiles(const track& t);
