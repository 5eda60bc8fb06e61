// The track contract: what a track has to hold for the simulator to run it
// as its maker means, as checks over a track as the readers leave it. The
// one place where these rules live: the checker (qvcheck) reports what they
// find, the track generator refuses a layout that breaks them, the tests
// run them on the bundled track and on fixtures.
//
// CONVENTIONS
// - A track as read: objects 1..count as citfiscom returns them (nothing
//   moved, no traffic added: camera space before the first frame, the
//   viewer at the origin facing +z), with the type tables fceglob and
//   refglob that were loaded with them.
// - Every check appends every problem it finds to a list of findings, not
//   only the first; each names the file and line of the entry where those
//   are known, and the object index in its text.
// - Piece coordinates: s along a piece's centre line from its start (0 to
//   10 on a straight, 0 to 20 on a curve), v to the right of it; on a curve
//   bending right, the right is its inner side.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "files/files.h"
#include "scene/scene.h"
#include "tools/common/track.h"

// ---- Road piece shapes -------------------------------------------------------

constexpr double curvelength = 20;  // a curve's centre line, on its arc about arccentre

// The heading change along a piece of the type, in eighths of a turn,
// positive to the left (toward -y): 1 for type 5, 2 for 6, -1 for 7, -2
// for 8, 0 for every other type.
int turneighths(int type);
// A curved type's sweep in radians, pi/4 or pi/2; 0 for other types.
double arcsweep(int type);
// The length of a piece's centre line: curvelength on a curve,
// straightlength on any other type.
double piecelen(int type);
// The point of a piece of the type s along its centre line and v to the
// right of it, on its surface, in its own coordinates; `rise` is the rx1
// of a straight type (its surface rises that much over its length).
point3 piecepoint(int type, double rise, double s, double v);

// ---- The track as the checks see it ------------------------------------------

struct trackview {
    std::span<const objrec> objects;  // 1..count, [0] unused, as read
    int count = 0;
    int ntypes = 0;                       // types 1..ntypes in fceglob and refglob
    int ntraffic = 0;                     // cars a lane
    std::string scene;                    // names the scene command file in findings
    const sceneplaces* places = nullptr;  // where the entries stand; null: not read from files

    int objectline(int i) const;  // the line of object i's entry, 0 when not known
    // File k (0 faces, 1 colour, 2 reference points, 3 orientation) of a
    // type as the scene command file names it, with its line.
    filetoken typefile(int type, int k) const;
};
trackview viewof(const trackdata& t, const std::string& scene);

enum class level { error, warning, note };

struct finding {
    level lv;
    std::string file;  // the scene command file, or the type file it is in
    int line = 0;      // 0: no line
    std::string text;
};
using findings = std::vector<finding>;

// Appends a finding, its text formatted as printf does.
void report(findings& out, level lv, const std::string& file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// "FILE:LINE: error: text", "FILE: warning: text" without a line. The file
// names and tokens it quotes come from a track or a command line: its
// control bytes are written as printable writes them.
std::string describe(const finding& f);
int countof(const findings& f, level lv);

// ---- The first run of road pieces as the lanes take it -------------------------

// The lanes run along the first run of consecutive road pieces, from the
// first piece's frame point 0. Every further piece is taken from the end
// nearer to the knot before it to its far end, which becomes the next
// knot: a piece lying reversed has its frame point 0 as its far end. The
// far ends are read off the lanes as the traffic fits them (each knot lies
// midway between the two lanes). The pieces of the run are first..last.
struct lanerun {
    int first = 0, last = -1;    // no road piece: last < first
    std::vector<bool> reversed;  // [i - first] for piece i
    std::vector<point3> knot;    // [i - first]: the far end of piece i, camera space
    point3 start{};              // the first piece's frame point 0
    double miss = 0;             // from the last knot back to the start
    int n() const { return last - first + 1; }
    point3 nearend(std::span<const objrec> objects, int i) const;
};
lanerun lanesof(std::span<const objrec> objects, int count);

// Largest distance between two ends that still join, and at which the last
// knot of the run still meets the start so that the run is a closed loop.
constexpr double jointolerance = 1e-3;

// ---- Checks ------------------------------------------------------------------

// Objects 1 to 3 exist and are of kind 0.
void checkinstruments(const trackview& t, findings& out);
// Every road piece is of a road type, and every road type used has its
// reference point 1 where its shape ends.
void checkroadtypes(const trackview& t, findings& out);
// Every piece of the first run meets the knot before it (a gap or an
// overlap along the road, a step across it), and a note saying whether the
// run closes; a warning when there is no road piece at all.
void checkjoins(const trackview& t, findings& out);
// Every teleporter has a partner, and its box leaves the landing point free.
void checkteleporters(const trackview& t, findings& out);
// Traffic has a road piece and the car types 26 to 28 with faces.
void checktrafficsetup(const trackview& t, findings& out);
// Every orbiter's link names an object of the track.
void checkorbiters(const trackview& t, findings& out);
// Faces without area, once a faces file.
void checktypefiles(const trackview& t, findings& out);

// Where the road contact puts a viewer standing at camera-space point p of
// the track as read: the road piece whose contact wrote the correction (0
// when no piece's area holds p), whether that piece ended the search (its
// surface within 1.5 of 1.2 below p), the lateral distance from its centre
// line (roadcheck's q) and the road status. The simulator's roadcheck
// decides, over the road pieces alone.
struct contactat {
    int piece = 0;
    bool settled = false;
    float q = 0;
    int status = 0;
};
contactat roadat(const trackview& t, point3 p);
// The start: the viewer at the origin once every moving object has been
// shifted by -0.3 along z.
contactat startcontact(const trackview& t);
// The car starts on the road: a piece settles it at the start, 1.2 above
// its surface (`exact` within 1e-6 and on the run's first piece, as a
// generated track places it; otherwise within 0.01).
void checkstart(const trackview& t, findings& out, bool exact = false);

// Every point of every road piece where the car can be (every half metre
// along, at seven offsets out to 4.2 to either side, 1.2 above the
// surface) is settled by the road contact on that piece or a neighbour
// along the road, never on another part of it and never on none.
void checkcontact(const trackview& t, findings& out);
// Two road pieces, not next to each other along the road, that overlap seen
// from above: a point of piece i's road or shoulder edges (every metre
// along) lies within piece j's road and shoulder widened by 0.5, `apart`
// above j's surface there (negative: below). Each pair once, at the first
// such point closer in height than `headroom`, in the order found.
struct roadoverlap {
    int i, j;
    double apart;
};
std::vector<roadoverlap> roadoverlaps(const trackview& t, double headroom);
// Where two parts of the road overlap seen from above, one passes at least
// `headroom` above the other.
void checkclearance(const trackview& t, findings& out, double headroom);
// Teleporter `from` can be entered by a car held on the road or its
// shoulder (`shoulderonly`: from the shoulder alone, not the road proper),
// and every entry lands the car on the road beside its partner `to`,
// outside the partner's box.
void checkjump(const trackview& t, int from, int to, findings& out, bool shoulderonly);
// Every cockpit object (kind 0) passes the renderer's sphere test, so that
// it is drawn; `low`: its centre lies below the middle of the screen.
void checkcockpit(const trackview& t, findings& out, bool low);

// When the track has traffic: the lanes as the traffic fits them stay on
// the road, sampled every quarter of a lane unit. An error where a lane
// leaves the road and its shoulder (or, on an open road, a warning where
// it runs beyond the road's end), a warning where it runs on the shoulder
// or crosses to the other side of the centre line; each stretch names the
// lane, its lane parameters and the nearest road piece. Hints of the fix
// where they apply.
void checklanes(const trackview& t, findings& out);

// The refusals that the simulator makes at start-up once the track is
// read, each made by the simulator's own check run on its own: the loop's
// (checkloop), the road's (checkroad) and the traffic's (checktraffic).
// Each is the message the simulator prints, without its line end; empty
// where that check lets the track through.
struct refusals {
    std::string loop, road, traffic;
    std::string trafficcount;  // the traffic's refusal of the count alone (checktrafficcount)
};
refusals startuprefusals(const trackview& t);

// Every rule above over the track as read, in the order they are
// reported, as the checker runs them: the jumps once the teleporters'
// boxes are sound, the lanes when the simulator takes the traffic, the
// start-up refusals that no rule has told in more detail, the headroom of
// the road contact (1.5).
findings checktrack(const trackview& t);

// ---- The token scan ----------------------------------------------------------

// What the readers take without a word, found by reading the scene command
// file and the type files it names with the readers' own token reader: a
// vertex coordinate that is no plain number (the reader takes its leading
// part, or a form no other number field accepts), a NUL byte inside a token
// (it ends the token as read), a type file count that differs from what the
// file holds, a file name at the token limit (cut, or possibly cut). Files
// that cannot be opened are left to the readers.
struct scanned {
    findings found;   // file by file, in the order the reader opens them
    findings counts;  // "objtypes" and "objects" counts that differ from their sections
};
scanned scantrack(const std::string& scene);
