// The shipped tracks: regenerating each from its layout reproduces the
// committed files, the main circuit is closed with every piece beginning
// where the one before ends, heading the way it ends, and the files keep
// the track contract, as the track contract library checks it. Layouts
// that break a rule are refused with the file, the line and a hint.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "road/road.h"
#include "shipped.h"
#include "tools/contract/contract.h"

namespace {

namespace fs = std::filesystem;

constexpr int maxtoken = 20;
std::string slurp(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The tokens of a track file: separated by space, CR, LF, tab and colon.
std::vector<std::string> tokens(const fs::path& p)
{
    std::vector<std::string> t;
    std::string cur;
    for (char c : slurp(p)) {
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == ':') {
            if (!cur.empty())
                t.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        t.push_back(cur);
    return t;
}

// A shipped track as the simulator's readers leave it, read from its
// directory; the type tables stay those of this track until the next read.
class TrackFiles : public ::testing::TestWithParam<shippedtrack> {
protected:
    void SetUp() override
    {
        const fs::path here = fs::current_path();
        fs::current_path(GetParam().dir);
        t = readtrack("tracks/track5");
        scan = scantrack("tracks/track5");
        fs::current_path(here);
    }
    trackview view() const { return viewof(t, "tracks/track5"); }
    trackdata t;
    scanned scan;
};
INSTANTIATE_TEST_SUITE_P(Shipped, TrackFiles, testing::ValuesIn(shippedtracks()), shippedname());

std::string all(const findings& f)
{
    std::string s;
    for (const finding& x : f)
        s += describe(x) + "\n";
    return s;
}

// A scratch directory of the test's own, removed when it ends.
struct scratch {
    fs::path d = fs::temp_directory_path() / ("trackgen_test_" + std::to_string(::getpid()));
    scratch()
    {
        fs::remove_all(d);
        fs::create_directories(d);
    }
    ~scratch() { fs::remove_all(d); }
};

// trackgen on `layout`, writing under `out`: its exit status, and what it
// printed on standard error in `errors`.
int trackgen(const fs::path& layout, const fs::path& out, std::string& errors)
{
    const fs::path err = out.parent_path() / "stderr";
    const std::string cmd = std::string(TRACKGEN) + " " + layout.string() + " -C " + out.string() +
                            " > /dev/null 2> " + err.string();
    const int status = std::system(cmd.c_str());
    errors = slurp(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_P(TrackFiles, RegenerateFromTheirLayouts)
{
    const scratch work;
    std::string errors;
    ASSERT_EQ(trackgen(GetParam().layout, work.d / "out", errors), 0) << errors;
    const fs::path made = work.d / "out/tracks", shipped = GetParam().dir / "tracks";
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(made)) {
        const std::string name = e.path().filename().string();
        names.insert(name);
        EXPECT_TRUE(slurp(e.path()) == slurp(shipped / name)) << name << " differs";
    }
    EXPECT_TRUE(names.count("track5"));
    EXPECT_TRUE(names.count("map.svg"));
    // Nothing stale: every file beside track5 but a README and a layout is
    // written.
    for (const fs::directory_entry& e : fs::directory_iterator(shipped)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name != "README.md" && e.path().extension() != ".layout") {
            EXPECT_TRUE(names.count(name)) << name << " is not generated";
        }
    }
}

TEST_P(TrackFiles, EveryTokenFitsAndEveryFileExists)
{
    const fs::path dir = GetParam().dir;
    for (const std::string& tok : tokens(dir / "tracks/track5"))
        EXPECT_LE(tok.size(), size_t(maxtoken)) << tok;
    for (size_t k = 1; k < t.places.typefiles.size(); k++)
        for (const filetoken& file : t.places.typefiles[k]) {
            ASSERT_TRUE(fs::exists(dir / file.name)) << file.name;
            for (const std::string& tok : tokens(dir / file.name))
                EXPECT_LE(tok.size(), size_t(maxtoken)) << file.name << ": " << tok;
        }
}

// Every rule of the track contract as the checker runs them, and the
// stricter forms the generator holds its layout to. A track runs without
// traffic only where the traffic could not keep its lanes.
TEST_P(TrackFiles, KeepsTheTrackContract)
{
    findings f = checktrack(view());
    f.insert(f.end(), scan.found.begin(), scan.found.end());
    f.insert(f.end(), scan.counts.begin(), scan.counts.end());
    EXPECT_EQ(countof(f, level::error) + countof(f, level::warning), 0) << all(f);
    ASSERT_EQ(countof(f, level::note), 1) << all(f);
    EXPECT_NE(f.back().text.find("closes"), std::string::npos) << all(f);

    findings strict;
    checkstart(view(), strict, true);
    checkcockpit(view(), strict, true);
    checkclearance(view(), strict, 2.5);
    std::vector<int> gates;
    for (int i = 1; i <= t.count; i++)
        if (t.objects[i].kind == KIND_OBSTACLE && t.objects[i].type == teleporter)
            gates.push_back(i);
    ASSERT_TRUE(gates.empty() || gates.size() == 2) << gates.size() << " gates";
    if (gates.size() == 2) {
        checkjump(view(), gates[0], gates[1], strict, true);
        checkjump(view(), gates[1], gates[0], strict, true);
    }
    EXPECT_TRUE(strict.empty()) << all(strict);
    if (t.ntraffic == 0) {
        trackview traffic = view();
        traffic.ntraffic = 1;
        findings lanes;
        checklanes(traffic, lanes);
        EXPECT_GT(countof(lanes, level::error) + countof(lanes, level::warning), 0)
            << "the traffic would keep its lanes";
    }
    for (int i = 1; i <= 3; i++)
        EXPECT_EQ(t.objects[i].type, i) << "instrument " << i;
}

// The first run of road pieces is a closed circuit, each piece heading the
// way the one before ends, placed as the scene reader places objects.
TEST_P(TrackFiles, HeadingsFollowAtEveryJoin)
{
    const lanerun run = lanesof(t.objects, t.count);
    ASSERT_GT(run.n(), 8);
    EXPECT_LT(run.miss, 1e-4);
    for (int i = run.first; i <= run.last; i++) {
        EXPECT_FALSE(run.reversed[i - run.first]) << i;
        const objrec& a = t.objects[i];
        const objrec& b = t.objects[i == run.last ? run.first : i + 1];
        EXPECT_LT(std::hypot(b.fx[0] - a.x[1], b.fy[0] - a.y[1], b.fz[0] - a.z[1]), 1e-4)
            << "object " << i << " to the next";
        // The direction at a's end: its forward axis turned about its up
        // axis by the curve's turn (positive to the left, toward -y).
        const double turn = turneighths(a.type) * std::numbers::pi / 4;
        const point3 e2 = axisof(a, 2), e3 = axisof(a, 3), next = axisof(b, 3);
        EXPECT_NEAR(next.x, std::cos(turn) * e3.x - std::sin(turn) * e2.x, 1e-5) << i;
        EXPECT_NEAR(next.y, std::cos(turn) * e3.y - std::sin(turn) * e2.y, 1e-5) << i;
        EXPECT_NEAR(next.z, std::cos(turn) * e3.z - std::sin(turn) * e2.z, 1e-5) << i;
    }
}

// Reference points 1 of the road types lie where their shapes end, to the
// precision the generator writes them with; no ramp is too steep to climb
// from rest.
TEST_P(TrackFiles, RoadTypesEndWhereTheirShapesEnd)
{
    ASSERT_GE(t.ntypes, 29);
    for (int type : {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 29}) {
        const refrec& r = refglob[type];
        ASSERT_GE(r.nref, 1) << type;
        const point3 end = piecepoint(type, r.x[1], piecelen(type), 0);
        EXPECT_DOUBLE_EQ(r.x[1], end.x) << type;
        EXPECT_NEAR(r.y[1], end.y, 1e-5) << type;
        EXPECT_NEAR(r.z[1], end.z, 1e-5) << type;
        EXPECT_LE(std::fabs(r.x[1]), 0.45) << type << ": too steep to climb from rest";
    }
}

// A square of four 90 degree curves and straights of 30 m: closes.
const std::string square = "home: straight 3\nright 90\nstraight 3\nright 90\nstraight 3\n"
                           "right 90\nstraight 3\nright 90\n";

// Layouts that break a rule: trackgen refuses each, writes nothing, and says
// what and where (the layout's file and line) with a hint of the fix.
TEST(Layouts, AreRefusedWithTheLineAndAHint)
{
    struct refused {
        const char* what;
        std::string layout;
        const char* said;  // after "trackgen: bad.layout:"
        const char* hint;  // after "note: hint: "
    };
    const refused cases[] = {
        {"an unknown item", "straight 3\nbridge 4\n", "2: error: unknown item 'bridge'",
         "the road: straight"},
        {"control bytes in a word", "straight 3\nbri\x1b[2J\x7f 4\nx\x07: straight 1\n",
         "2: error: unknown item 'bri\\x1b[2J\\x7f'", "the road: straight"},
        {"control bytes in a label", "straight 3\nx\x07: left 30\nhouse left 20 beside \x1b\n",
         "3: error: no road line is labelled '\\x1b'", "label the line as '\\x1b: straight 3'"},
        {"a curve of another angle", "straight 3\nleft 30\n", "2: error: a curve of 30 degrees",
         "left 45 or left 90"},
        {"a straight above the ground", "straight 3\nclimb 2.7\nstraight 2 # a comment\n",
         "3: error: a straight 2.70 m above the ground", "lay it with 'deck'"},
        {"a climb of no ramps", "straight 3\nclimb 2.5\n", "2: error: a climb of 2.5 m",
         "0.7, 1.1, 1.5"},
        {"a climb too high", "straight 3\nclimb 2.7\nclimb 1.1\n",
         "3: error: a climb of 1.1 m to 3.80 m above the ground", "3.5 m above the ground at most"},
        {"a number the track files do not take", "straight 3\ntraffic 2 1e1\n",
         "2: error: 'traffic' wants a count of cars, 0 to 1000, and a speed, 0 or more",
         "traffic CARS SPEED"},
        {"a landmark before the road", "house left 20\nstraight 3\n",
         "1: error: 'house' before any road line", "beside LABEL"},
        {"a label no line has", "straight 3\nhouse left 20 beside nowhere\n",
         "2: error: no road line is labelled 'nowhere'", "nowhere: straight 3"},
        {"beyond the road line's end", "straight 3\nhouse left 20 at 45\n",
         "2: error: 45 m along a road line of 30 m", "from where the line (line 1)"},
        {"barrels on a straight", "straight 3\nbarrels\n",
         "2: error: barrels and bales stand on a curve's outer shoulder", "after a curve"},
        {"a lone gate", "straight 3\ngate right\n", " error: the layout has one gate",
         "come in a pair"},
        {"the start on a curve", "left 45\nstraight 3\n", "1: error: the car starts on a curve",
         "begin the road with the straight"},
        {"a setting twice", "trees 3\ntrees 4\nstraight 3\n",
         "2: error: a second 'trees' (the first is on line 1)", "remove one"},
        {"a gap to close",
         "straight 2\nright 90\nstraight 3\nright 90\nstraight 3\nright 90\nstraight 3\n"
         "right 90\n",
         "8: error: the road does not close: its end lies 10.00 m from where it begins, "
         "straight back (10.00 m behind)",
         "add 1 straight piece"},
        {"a turn too few", "straight 3\nright 90\nstraight 3\n",
         "3: error: the road does not close: its end lies 60.43 m from where it begins, 45 "
         "degrees to the right of straight ahead (42.73 m ahead and 42.73 m to the right), and "
         "it heads 90 degrees to the right of the way the car starts",
         "the curves turn -90 degrees in all"},
        {"a climb without its descent", square + "climb 0.7\ndeck 1\n",
         "10: error: the road does not close: its end lies 50.00 m from where it begins, "
         "straight ahead (50.00 m ahead and 0.70 m above)",
         "descend as far"},
        {"a house on the verge", square + "house left 12 at 5 beside home\n",
         "9: error: the house (object 22) stands on the verge of the road of line 1, 8.6 m from "
         "its centre line",
         "stand it 3 m further from that road"},
        {"a ramp over a road",
         "straight 6\nright 90\nstraight 7\nright 90\nstraight 2\nright 90\nclimb 2.7\n",
         "7: error: a ramp (object 31) passes over the road of line 1 (object 8)",
         "only a deck passes over a road"},
        {"a house on a house",
         square + "house left 20 at 5 beside home\nhouse left 22 at 5 "
                  "beside home\n",
         "10: error: the house stands on the house of line 9: their centres are 2.0 m apart",
         "stand them 11 m apart or more"},
        {"traffic on 90 degree curves", "traffic 2 5\n" + square,
         "9: error: lane 1 leaves the road", "turns of two 45 degree curves"},
        // Numbers out of range: the range, its limits in figures.
        {"too many pieces", "straight 100000\n",
         "1: error: 'straight' wants a count of pieces, 1 to 1000", "straight COUNT"},
        {"no pieces", "straight 0\n", "1: error: 'straight' wants a count of pieces, 1 to 1000",
         "straight COUNT"},
        {"too long a deck", "straight 3\nclimb 0.7\ndeck 1001\n",
         "3: error: 'deck' wants a count of pieces, 1 to 1000", "deck COUNT"},
        {"too many trees", "trees 5001\nstraight 3\n", "1: error: 'trees' wants a count, 0 to 5000",
         "trees COUNT"},
        {"too many cars", "traffic 1001 5\nstraight 3\n",
         "1: error: 'traffic' wants a count of cars, 0 to 1000, and a speed, 0 or more",
         "traffic CARS SPEED"},
        {"a speed below 0", "traffic 2 -5\nstraight 3\n",
         "1: error: 'traffic' wants a count of cars, 0 to 1000, and a speed, 0 or more",
         "traffic CARS SPEED"},
        {"a colour above 255", "background 256 0 0\nstraight 3\n",
         "1: error: 'background' wants three colour components, each 0 to 255",
         "background RED GREEN BLUE"},
        {"a seed above 32 bits", "seed 4294967296\nstraight 3\n",
         "1: error: 'seed' wants a whole number, 0 to 4294967295", "seed NUMBER"},
        {"a climb above the highest", "straight 3\nclimb 3.9\n",
         "2: error: a climb of 3.9 m: 0.7 to 3.5 m in steps of 0.4", "climb HEIGHT"},
        {"a climb of eleven digits", "straight 3\nclimb 90000000000\n",
         "2: error: a climb of 90000000000 m: 0.7 to 3.5 m in steps of 0.4", "climb HEIGHT"},
        {"a descent below the lowest", "straight 3\ndescend 0.5\n",
         "2: error: a descent of 0.5 m: 0.7 to 3.5 m in steps of 0.4", "descend HEIGHT"},
        {"a house farther than the road sees", "straight 3\nhouse left 50.5\n",
         "2: error: 'house' wants its distance from the centre line in metres, above 0 and at "
         "most 50",
         "house left|right METRES"},
        {"a mast on the centre line", "straight 3\nmast right 0\n",
         "2: error: 'mast' wants its distance from the centre line in metres, above 0 and at "
         "most 50",
         "mast left|right METRES"},
        {"a place before the line", "straight 3\nhouse left 20 at -1\n",
         "2: error: 'at' wants metres along the road line, 0 or more", "[at METRES]"},
    };
    for (const refused& c : cases) {
        const scratch work;
        std::ofstream(work.d / "bad.layout") << c.layout;
        std::string errors;
        EXPECT_EQ(trackgen(work.d / "bad.layout", work.d / "out", errors), 1) << c.what;
        const std::string file = "trackgen: " + (work.d / "bad.layout").string() + ":";
        EXPECT_NE(errors.find(file + c.said), std::string::npos) << c.what << ":\n" << errors;
        const size_t hint = errors.find("note: hint: ");
        EXPECT_NE(hint, std::string::npos) << c.what << ":\n" << errors;
        EXPECT_NE(errors.find(c.hint, hint), std::string::npos) << c.what << ":\n" << errors;
        EXPECT_FALSE(fs::exists(work.d / "out")) << c.what << ": written";
    }
}

// A file longer than any layout is refused without being read whole.
TEST(Layouts, ALayoutTooLongIsRefused)
{
    const scratch work;
    const fs::path big = work.d / "big.layout";
    std::ofstream(big) << square << std::string((1 << 20) - square.size() + 1, '\n');
    std::string errors;
    EXPECT_EQ(trackgen(big, work.d / "out", errors), 1);
    EXPECT_EQ(errors, "trackgen: the layout " + big.string() +
                          " is longer than a layout may be (1048576 bytes)\n");
}

// The same square is sound, and is written.
TEST(Layouts, ASoundOneIsWritten)
{
    const scratch work;
    std::ofstream(work.d / "square.layout") << square;
    std::string errors;
    ASSERT_EQ(trackgen(work.d / "square.layout", work.d / "out", errors), 0) << errors;
    EXPECT_TRUE(fs::exists(work.d / "out/tracks/track5"));
    EXPECT_TRUE(fs::exists(work.d / "out/tracks/map.svg"));
}

// A file that cannot be written whole, here for a full disk, is told, and
// trackgen fails.
TEST(Layouts, AFileNotWrittenIsTold)
{
    const scratch work;
    std::ofstream(work.d / "square.layout") << square;
    fs::create_directories(work.d / "out/tracks");
    fs::create_symlink("/dev/full", work.d / "out/tracks/track5");
    std::string errors;
    EXPECT_EQ(trackgen(work.d / "square.layout", work.d / "out", errors), 1);
    EXPECT_EQ(errors, "trackgen: cannot write tracks/track5\n");
}

TEST(Layouts, AnEmptyDirectoryNameIsABadCommandLine)
{
    // It would make tracks/ in the current directory, then fail to enter "".
    const scratch work;
    std::ofstream(work.d / "square.layout") << square;
    const fs::path err = work.d / "stderr";
    const std::string cmd = "cd " + work.d.string() + " && " + TRACKGEN +
                            " square.layout -C '' > /dev/null 2> " + err.string();
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(slurp(err), "usage: trackgen LAYOUT [-C DIR]\n");
    EXPECT_FALSE(fs::exists(work.d / "tracks"));
}

}  // namespace
