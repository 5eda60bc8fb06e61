// The bundled track: regenerating it reproduces the committed files, the
// main circuit is closed with every piece beginning where the one before
// ends (placed as the scene reader places objects), and the files keep the
// track contract.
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

#include "scene/scene.h"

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

struct object {
    int type;
    float v[6];  // tx ty tz az ay ax, held as floats like the scene reader does
    int kind;
    int link;
};

// The scene command file, read for the sections this track has.
struct scene {
    std::vector<std::array<std::string, 4>> types;  // [0] unused
    std::vector<object> objects;                    // [0] unused
    int ntraffic = -1;
};

scene readscene()
{
    const std::vector<std::string> t = tokens(root / "tracks/track5");
    scene s;
    size_t i = 0;
    auto next = [&]() { return i < t.size() ? t[i++] : std::string(); };
    while (i < t.size()) {
        const std::string key = next();
        if (key == "objtypes") {
            const int n = std::stoi(next());
            s.types.resize(n + 1);
            for (int k = 1; k <= n; k++)
                for (std::string& name : s.types[k])
                    name = next();
        } else if (key == "objects") {
            const int n = std::stoi(next());
            s.objects.resize(n + 1);
            for (int k = 1; k <= n; k++) {
                object& o = s.objects[k];
                o.type = std::stoi(next());
                for (float& v : o.v)
                    v = static_cast<float>(std::strtod(next().c_str(), nullptr));
                o.kind = std::stoi(next());
                o.link = std::stoi(next());
            }
        } else if (key == "traffic") {
            s.ntraffic = std::stoi(next());
            next();
        } else if (key == "background" || key == "clfactors") {
            i += 3;
        } else {
            ADD_FAILURE() << "unknown section " << key;
            break;
        }
    }
    return s;
}

// Reference point 1 of a type, from its reference points file.
std::array<double, 3> ref1(const std::string& name)
{
    const std::vector<std::string> t = tokens(root / name);
    EXPECT_GE(t.size(), 4u) << name;
    if (t.size() < 4)
        return {0, 0, 0};
    return {std::strtod(t[1].c_str(), nullptr), std::strtod(t[2].c_str(), nullptr),
            std::strtod(t[3].c_str(), nullptr)};
}

// The smallest z of the vertices of a faces file.
double minz(const std::string& name)
{
    const std::vector<std::string> t = tokens(root / name);
    const int nv = std::stoi(t.at(0));
    double z = 1e9;
    for (int v = 0; v < nv; v++)
        z = std::min(z, std::strtod(t.at(2 + 3 * v + 2).c_str(), nullptr));
    return z;
}

// An object with its type's reference point 1, placed as the scene reader
// places it: rotatz by az, rotaty by ay, rotatx by ax, then translat.
objrec place(const scene& s, const object& o)
{
    objrec r{};
    r.nref = 1;
    const std::array<double, 3> p = ref1(s.types[o.type][2]);
    r.x[1] = p[0], r.y[1] = p[1], r.z[1] = p[2];
    r.fx[1] = 1, r.fy[2] = 1, r.fz[3] = 1;
    rotatz(r, 0, 0, o.v[3]);
    rotaty(r, 0, 0, o.v[4]);
    rotatx(r, 0, 0, o.v[5]);
    translat(r, o.v[0], o.v[1], o.v[2]);
    return r;
}

bool isroad(int type) { return (type >= 4 && type <= 15) || type == 29; }

class TrackFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s = readscene(); }
    static scene s;
};
scene TrackFiles::s;

TEST(Trackgen, RegeneratesTheCommittedFiles)
{
    const fs::path out = fs::temp_directory_path() / ("trackgen_test_" + std::to_string(::getpid()));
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
    for (const std::string& t : tokens(root / "tracks/track5"))
        EXPECT_LE(t.size(), size_t(maxtoken)) << t;
    for (size_t k = 1; k < s.types.size(); k++)
        for (const std::string& name : s.types[k]) {
            ASSERT_TRUE(fs::exists(root / name)) << name;
            for (const std::string& t : tokens(root / name))
                EXPECT_LE(t.size(), size_t(maxtoken)) << name << ": " << t;
        }
}

// The first run of road pieces is a closed circuit: each piece begins where
// the one before ends, heading the way that one ends.
TEST_F(TrackFiles, MainCircuitJoinsAndCloses)
{
    constexpr double pi = std::numbers::pi;
    int first = 1;
    while (first < int(s.objects.size()) && s.objects[first].kind != KIND_ROAD)
        first++;
    int last = first;
    while (last + 1 < int(s.objects.size()) && s.objects[last + 1].kind == KIND_ROAD)
        last++;
    ASSERT_GT(last - first, 8);
    std::vector<objrec> p(last + 1);
    for (int i = first; i <= last; i++)
        p[i] = place(s, s.objects[i]);
    for (int i = first; i <= last; i++) {
        const objrec& a = p[i];
        const objrec& b = p[i == last ? first : i + 1];
        EXPECT_LT(std::hypot(b.fx[0] - a.x[1], b.fy[0] - a.y[1], b.fz[0] - a.z[1]), 1e-4)
            << "object " << i << " to the next";
        // The direction at a's end: its forward axis turned about its up
        // axis by the curve's turn (positive to the left, toward -y).
        const int type = s.objects[i].type;
        const double turn = type == 5 ? pi / 4 : type == 6 ? pi / 2 : type == 7 ? -pi / 4
                            : type == 8 ? -pi / 2 : 0;
        for (int k = 0; k < 3; k++) {
            const double e2[3] = {a.fx[2] - a.fx[0], a.fy[2] - a.fy[0], a.fz[2] - a.fz[0]};
            const double e3[3] = {a.fx[3] - a.fx[0], a.fy[3] - a.fy[0], a.fz[3] - a.fz[0]};
            const double next[3] = {b.fx[3] - b.fx[0], b.fy[3] - b.fy[0], b.fz[3] - b.fz[0]};
            EXPECT_NEAR(next[k], std::cos(turn) * e3[k] - std::sin(turn) * e2[k], 1e-5)
                << "heading after object " << i;
        }
    }
}

// Reference points 1 of the road types: straights end 10 along, rising by
// their rise; curves end on their arcs of 20, 45 or 90 degrees.
TEST_F(TrackFiles, RoadTypesEndWhereTheContractSays)
{
    const double c45 = std::cos(std::numbers::pi / 4), s45 = std::sin(std::numbers::pi / 4);
    const struct {
        int type;
        double y, z;
    } curves[] = {{5, -25.465 * (1 - c45), 25.465 * s45}, {6, -12.732, 12.732},
                  {7, 25.465 * (1 - c45), 25.465 * s45}, {8, 12.732, 12.732}};
    for (const auto& c : curves) {
        const std::array<double, 3> r = ref1(s.types[c.type][2]);
        EXPECT_EQ(r[0], 0) << c.type;
        EXPECT_NEAR(r[1], c.y, 1e-5) << c.type;
        EXPECT_NEAR(r[2], c.z, 1e-5) << c.type;
    }
    for (int type : {4, 9, 10, 11, 12, 13, 14, 15, 29}) {
        const std::array<double, 3> r = ref1(s.types[type][2]);
        EXPECT_EQ(r[1], 0) << type;
        EXPECT_EQ(r[2], 10) << type;
        EXPECT_LE(std::fabs(r[0]), 0.45) << type << ": too steep to climb from rest";
    }
}

TEST_F(TrackFiles, KeepsTheTrackContract)
{
    ASSERT_GE(s.objects.size(), 4u);
    for (int i = 1; i <= 3; i++) {
        EXPECT_EQ(s.objects[i].type, i);
        EXPECT_EQ(s.objects[i].kind, KIND_COCKPIT);
    }
    // Every road piece is of a road type, every orbiter names an object.
    int gates = 0;
    for (size_t i = 1; i < s.objects.size(); i++) {
        const object& o = s.objects[i];
        if (o.kind == KIND_ROAD) {
            EXPECT_TRUE(isroad(o.type)) << i;
        }
        if (o.kind == KIND_ORBITER) {
            EXPECT_TRUE(o.link >= 1 && o.link < int(s.objects.size())) << i;
        }
        gates += o.type == 21;
    }
    EXPECT_EQ(gates, 2);
    // A car landing 0.3 out of a teleporter's -z side stands outside its box.
    EXPECT_GE(minz(s.types[21][0]), -0.1);
    EXPECT_GT(s.ntraffic, 0);
    ASSERT_GE(s.types.size(), 30u);

    // The viewer starts 1.2 above the first road piece, on it once every
    // moving object has been shifted by -0.3 along z.
    int first = 1;
    while (s.objects[first].kind != KIND_ROAD)
        first++;
    objrec start = place(s, s.objects[first]);
    translat(start, 0, 0, -0.3);
    const double m[3] = {-start.fx[0], -start.fy[0], -start.fz[0]};
    auto local = [&](int k) {
        return m[0] * (start.fx[k] - start.fx[0]) + m[1] * (start.fy[k] - start.fy[0]) +
               m[2] * (start.fz[k] - start.fz[0]);
    };
    EXPECT_NEAR(local(1), 1.2, 1e-6);
    EXPECT_NEAR(local(2), 0, 1e-6);
    EXPECT_GT(local(3), -0.01);
    EXPECT_LT(local(3), 10.01);
}

}  // namespace
