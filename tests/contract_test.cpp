// The track contract library on sound tracks (the complete small track of
// tracks/README.md, the tools' test circuit) and on faults made in them in
// memory: every check that the track generator refuses a layout by finds
// its fault, and nothing where there is none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <numbers>
#include <string>

#include "road/road.h"
#include "tools/contract/contract.h"
#include "traffic/traffic.h"

namespace {

namespace fs = std::filesystem;

const fs::path tests = QUORVEX_TESTS;
constexpr double pi = std::numbers::pi;

// Reads tracks/track5 of `dir` with the simulator's readers; the type
// tables are those of this track until the next load.
trackdata load(const fs::path& dir)
{
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    trackdata t = readtrack("tracks/track5");
    fs::current_path(here);
    return t;
}

// The tools' test circuit: a square of straights and 90 degree curves,
// begun on a straight after a curve; teleporters 16 and 17.
trackdata circuit()
{
    return load(tests / "fixtures/tools");
}

// The complete small track of tracks/README.md in a directory of its own,
// the shipped type files linked in as q/, as the README sets it up.
trackdata stadium()
{
    // Made on the first call, removed at the end of the process.
    static const struct scratch {
        fs::path d = fs::temp_directory_path() / ("contract_test_" + std::to_string(getpid()));
        scratch()
        {
            fs::remove_all(d);
            fs::create_directories(d / "tracks");
            fs::copy_file(tests / "fixtures/readme/track5", d / "tracks/track5");
            fs::create_directory_symlink(tests.parent_path() / "tracks", d / "q");
        }
        ~scratch() { fs::remove_all(d); }
    } dir;
    return load(dir.d);
}

trackview view(const trackdata& t)
{
    return viewof(t, "tracks/track5");
}

template <typename Check>
findings found(const trackdata& t, Check check)
{
    findings f;
    check(view(t), f);
    return f;
}

// The findings of a level whose text holds `part`.
int count(const findings& f, level lv, const std::string& part = "")
{
    int n = 0;
    for (const finding& x : f)
        n += x.lv == lv && x.text.find(part) != std::string::npos;
    return n;
}

std::string all(const findings& f)
{
    std::string s;
    for (const finding& x : f)
        s += describe(x) + "\n";
    return s;
}

// Moves object i of kind above 0 along the camera axes.
void move(trackdata& t, int i, double x, double y, double z)
{
    translat(t.objects[i], x, y, z);
}

TEST(Contract, SoundTracksBreakNoRule)
{
    const trackdata t = stadium();
    const findings f = checktrack(view(t));
    EXPECT_EQ(countof(f, level::error) + countof(f, level::warning), 0) << all(f);
    EXPECT_EQ(count(f, level::note, "the road, objects 4 to 15, closes"), 1) << all(f);
    // Generated tracks hold to the stricter forms too.
    findings strict;
    checkstart(view(t), strict, true);
    checkcockpit(view(t), strict, true);
    checkclearance(view(t), strict, 2.5);
    EXPECT_TRUE(strict.empty()) << all(strict);
    const contactat start = startcontact(view(t));
    EXPECT_EQ(start.piece, 4);
    EXPECT_TRUE(start.settled);
    EXPECT_EQ(start.status, ROAD_ON);
}

// A straight turned end for end where it lies: the lanes take it from its
// reference vertex to its origin, and so do the joins.
TEST(Contract, PiecesLyingReversedAreSound)
{
    trackdata t = stadium();
    for (const int i : {9, 15}) {
        objrec& o = t.objects[i];
        rotatx(o, (o.fy[0] + o.y[1]) / 2, (o.fz[0] + o.z[1]) / 2, pi);
    }
    const lanerun run = lanesof(t.objects, t.count);
    ASSERT_EQ(run.first, 4);
    ASSERT_EQ(run.last, 15);
    for (int i = run.first; i <= run.last; i++)
        EXPECT_EQ(run.reversed[i - run.first], i == 9 || i == 15) << i;
    EXPECT_LT(run.miss, jointolerance);
    const findings joins = found(t, checkjoins);
    EXPECT_EQ(countof(joins, level::error), 0) << all(joins);
    EXPECT_EQ(count(joins, level::note, "closes"), 1) << all(joins);
    const findings lanes = found(t, checklanes);
    EXPECT_TRUE(lanes.empty()) << all(lanes);
}

TEST(Contract, JoinsAndClosure)
{
    trackdata t = stadium();
    move(t, 15, 0, 0.1, 0);  // the last straight, across the road
    const findings f = found(t, checkjoins);
    EXPECT_EQ(count(f, level::error, "object 15 does not begin where object 14 ends"), 1) << all(f);
    EXPECT_EQ(count(f, level::error, "along the road and 0.100 across it"), 1) << all(f);
    EXPECT_EQ(count(f, level::note, "is open: it ends 0.100 from its start"), 1) << all(f);
    EXPECT_NEAR(lanesof(t.objects, t.count).miss, 0.1, 1e-4);
}

// A second road across the start straight: level with it, the road contact
// takes the car from one to the other; 3 above it, the car passes under.
TEST(Contract, RoadContactAndHeadroom)
{
    for (const double above : {0.0, 3.0}) {
        trackdata t = stadium();
        objrec cross = t.objects[4];
        rotatx(cross, 0, 0, pi / 2);
        translat(cross, above, 5, 0);
        t.objects.push_back(cross);
        t.count++;
        const findings contact = found(t, checkcontact);
        findings headroom;
        checkclearance(view(t), headroom, 2.5);
        if (above == 0) {
            EXPECT_GE(count(contact, level::error, "the road contact does not hold the car on it"),
                      1)
                << all(contact);
            EXPECT_EQ(count(headroom, level::error, "objects 4 and 21 overlap"), 1)
                << all(headroom);
        } else {
            EXPECT_TRUE(contact.empty()) << all(contact);
            EXPECT_TRUE(headroom.empty()) << all(headroom);
        }
    }
}

TEST(Contract, TeleporterJumps)
{
    const trackdata t = circuit();
    ASSERT_EQ(t.objects[16].type, teleporter);
    ASSERT_EQ(t.objects[17].type, teleporter);
    // The gates span the road: sound for the checker, not where the track
    // generator wants them (on the shoulder alone).
    findings f;
    checkjump(view(t), 16, 17, f, false);
    EXPECT_TRUE(f.empty()) << all(f);
    checkjump(view(t), 16, 17, f, true);
    EXPECT_EQ(count(f, level::error, "teleporter 16 is entered from the road proper"), 1) << all(f);

    trackdata off = circuit();
    move(off, 17, 0, 0, -30);  // the partner away from the road
    findings g;
    checkjump(view(off), 16, 17, g, false);
    EXPECT_EQ(count(g, level::error, "teleporter 16 lands the car off the road at teleporter 17"),
              1)
        << all(g);
    findings h;
    checkjump(view(off), 17, 16, h, false);
    EXPECT_EQ(count(h, level::error, "teleporter 17 cannot be entered"), 1) << all(h);
}

TEST(Contract, CockpitObjectsAreDrawn)
{
    trackdata t = circuit();
    findings f;
    checkcockpit(view(t), f, true);
    EXPECT_EQ(count(f, level::warning), 0) << all(f);
    translat(t.objects[1], 0, 0, -5);  // behind the viewer
    translat(t.objects[2], 1, 0, 0);   // above the middle of the screen
    findings g, low;
    checkcockpit(view(t), g, false);
    checkcockpit(view(t), low, true);
    EXPECT_EQ(count(g, level::warning, "cockpit object 1 is never drawn"), 1) << all(g);
    EXPECT_EQ(countof(g, level::warning), 1) << all(g);
    EXPECT_EQ(count(low, level::warning, "cockpit object 2 is not drawn low"), 1) << all(low);
}

TEST(Contract, TheCarStartsOnTheRoad)
{
    trackdata high = stadium();
    for (int i = 4; i <= high.count; i++)
        move(high, i, -0.5, 0, 0);  // the road 0.5 lower: the viewer 1.7 above it
    findings exact, loose;
    checkstart(view(high), exact, true);
    checkstart(view(high), loose, false);
    EXPECT_EQ(count(exact, level::error, "the viewer starts 1.700000 above object 4"), 1)
        << all(exact);
    EXPECT_EQ(count(loose, level::warning, "the viewer starts 1.700 above object 4"), 1)
        << all(loose);

    trackdata away = stadium();
    for (int i = 4; i <= away.count; i++)
        move(away, i, 0, 100, 0);
    const findings f = found(away, [](const trackview& v, findings& out) { checkstart(v, out); });
    EXPECT_EQ(count(f, level::error, "the car starts off the road"), 1) << all(f);
}

TEST(Contract, LanesStayOnTheRoad)
{
    // Begun after a curve, the lanes leave the road at the loop's start;
    // its 90 degree curves take them across the centre line.
    const findings f = found(circuit(), checklanes);
    EXPECT_GE(count(f, level::error, "lane 1 leaves the road from lane parameter 0.00"), 1)
        << all(f);
    EXPECT_GE(count(f, level::error, "lane 2 leaves the road from lane parameter 0.00"), 1)
        << all(f);
    EXPECT_GE(count(f, level::warning, "crosses to the other side of the centre line"), 1)
        << all(f);
    EXPECT_EQ(count(f, level::note, "hint: the lanes reach one and a half pieces beyond"), 1)
        << all(f);
    EXPECT_EQ(count(f, level::note, "hint: the lanes are splines"), 1) << all(f);

    // On an open road the lanes run on beyond its ends.
    trackdata open = load(tests / "fixtures/e2e");
    open.ntraffic = 1;
    const findings g = found(open, checklanes);
    EXPECT_EQ(countof(g, level::error), 0) << all(g);
    EXPECT_EQ(count(g, level::warning, "runs beyond the open end of the road"), 4) << all(g);

    // Without traffic there are no lanes to check.
    open.ntraffic = 0;
    EXPECT_TRUE(found(open, checklanes).empty());
}

// The simulator's own start-up checks, each on its own.
TEST(Contract, StartupRefusals)
{
    trackdata t = circuit();
    refusals r = startuprefusals(view(t));
    EXPECT_TRUE(r.loop.empty() && r.road.empty() && r.traffic.empty() && r.trafficcount.empty());

    t.ntraffic = INT_MAX / 2;
    r = startuprefusals(view(t));
    EXPECT_EQ(r.trafficcount, "Error: 'tracks/track5' - traffic count 1073741823 is out of range");
    EXPECT_EQ(r.traffic, r.trafficcount);
    const findings f = checktrack(view(t));
    EXPECT_EQ(count(f, level::error,
                    "the simulator refuses the track at start-up: Error: "
                    "'tracks/track5' - traffic count 1073741823 is out of range"),
              1)
        << all(f);

    t = circuit();
    t.objects[20].kind = KIND_ORBITER;
    t.objects[20].link = 99;
    r = startuprefusals(view(t));
    EXPECT_EQ(r.loop, "Error: 'tracks/track5' object 20 - link 99 is not an object of the track");
    // The orbiter rule tells it: the refusal is not repeated.
    const findings g = checktrack(view(t));
    EXPECT_EQ(count(g, level::error, "object 20 orbits object 99"), 1) << all(g);
    EXPECT_EQ(count(g, level::error, "refuses"), 0) << all(g);

    t = circuit();
    refglob[4].z[1] = 0;
    r = startuprefusals(view(t));
    EXPECT_EQ(r.road,
              "Error: 'tracks/track5' object 4 - road type 4 has its reference point 1 at z = 0");
}

// A finding names files and quotes tokens of the track, and a path given on
// the command line: their control bytes are shown as \xNN.
TEST(Contract, FindingsShowControlBytes)
{
    EXPECT_EQ(describe({level::warning,
                        "tracks/o\x1b"
                        "d.f",
                        3, "vertex coordinate '1\x07' is not a plain number"}),
              "tracks/o\\x1bd.f:3: warning: vertex coordinate '1\\x07' is not a plain number");
    EXPECT_EQ(describe({level::note, "s\x7f", 0, "hint: x"}), "s\\x7f: note: hint: x");
}

TEST(Contract, PieceShapes)
{
    // Each piece's end, from its shape, is its type's reference point 1 as
    // the shipped files hold it.
    const trackdata t = stadium();
    for (const int type : {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 29}) {
        if (type > t.ntypes)
            continue;
        const point3 end = piecepoint(type, refglob[type].x[1], piecelen(type), 0);
        EXPECT_NEAR(end.x, refglob[type].x[1], 1e-9) << type;
        EXPECT_NEAR(end.y, refglob[type].y[1], 1e-5) << type;
        EXPECT_NEAR(end.z, refglob[type].z[1], 1e-5) << type;
    }
    EXPECT_EQ(turneighths(5), 1);
    EXPECT_EQ(turneighths(8), -2);
    EXPECT_EQ(turneighths(4), 0);
    EXPECT_EQ(arcsweep(6), pi / 2);
    EXPECT_EQ(piecelen(7), curvelength);
    EXPECT_EQ(piecelen(29), straightlength);
}

}  // namespace
