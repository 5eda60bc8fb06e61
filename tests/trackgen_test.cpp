// The bundled track: regenerating it reproduces the committed files, the
// main circuit is closed with every piece beginning where the one before
// ends, heading the way it ends, and the files keep the track contract, as
// the track contract library checks it.
#include <gtest/gtest.h>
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
#include "tools/contract/contract.h"

namespace {

namespace fs = std::filesystem;

const fs::path root = fs::path(QUORVEX_TESTS).parent_path();  // names in track5 are relative to it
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

// The bundled track as the simulator's readers leave it, read once from
// the source tree's root; the type tables stay those of this track.
class TrackFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const fs::path here = fs::current_path();
        fs::current_path(root);
        t = readtrack("tracks/track5");
        scan = scantrack("tracks/track5");
        fs::current_path(here);
    }
    static trackview view() { return viewof(t, "tracks/track5"); }
    static trackdata t;
    static scanned scan;
};
trackdata TrackFiles::t;
scanned TrackFiles::scan;

std::string all(const findings& f)
{
    std::string s;
    for (const finding& x : f)
        s += describe(x) + "\n";
    return s;
}

TEST(Trackgen, RegeneratesTheCommittedFiles)
{
    const fs::path out =
        fs::temp_directory_path() / ("trackgen_test_" + std::to_string(::getpid()));
    fs::remove_all(out);
    const std::string cmd = std::string(TRACKGEN) + " -C " + out.string() + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::set<std::string> made;
    for (const fs::directory_entry& e : fs::directory_iterator(out / "tracks")) {
        const std::string name = e.path().filename().string();
        made.insert(name);
        EXPECT_TRUE(slurp(e.path()) == slurp(root / "tracks" / name)) << name << " differs";
    }
    EXPECT_TRUE(made.count("track5"));
    // Nothing stale: every file under tracks/ but its README is written.
    for (const fs::directory_entry& e : fs::directory_iterator(root / "tracks")) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "README.md" || made.count(name)) << name << " is not generated";
    }
    fs::remove_all(out);
}

TEST_F(TrackFiles, EveryTokenFitsAndEveryFileExists)
{
    for (const std::string& tok : tokens(root / "tracks/track5"))
        EXPECT_LE(tok.size(), size_t(maxtoken)) << tok;
    for (size_t k = 1; k < t.places.typefiles.size(); k++)
        for (const filetoken& file : t.places.typefiles[k]) {
            ASSERT_TRUE(fs::exists(root / file.name)) << file.name;
            for (const std::string& tok : tokens(root / file.name))
                EXPECT_LE(tok.size(), size_t(maxtoken)) << file.name << ": " << tok;
        }
}

// Every rule of the track contract as the checker runs them, and the
// stricter forms the generator holds its layout to.
TEST_F(TrackFiles, KeepsTheTrackContract)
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
    ASSERT_EQ(gates.size(), 2u);
    checkjump(view(), gates[0], gates[1], strict, true);
    checkjump(view(), gates[1], gates[0], strict, true);
    EXPECT_TRUE(strict.empty()) << all(strict);
    EXPECT_GT(t.ntraffic, 0);
    for (int i = 1; i <= 3; i++)
        EXPECT_EQ(t.objects[i].type, i) << "instrument " << i;
}

// The first run of road pieces is a closed circuit, each piece heading the
// way the one before ends, placed as the scene reader places objects.
TEST_F(TrackFiles, HeadingsFollowAtEveryJoin)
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
TEST_F(TrackFiles, RoadTypesEndWhereTheirShapesEnd)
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

}  // namespace
