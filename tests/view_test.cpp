// View assembly: the sphere test, faces placed through the object frame,
// the buffers that grow with the busiest frame, and a small scene drawn
// through the whole renderer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "files/files.h"
#include "generator.h"
#include "render/render.h"
#include "render_testing.h"
#include "scene/simd.h"

namespace {

using point = std::array<float, 3>;

facerec face3(point a, point b, point c, int red, int green, int blue, int16_t onesided)
{
    return {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2], red, green, blue, 0, 0, onesided};
}

// Two faces (p0, p1, p2) and (p0, p2, p3) of a quad whose corners run
// clockwise on the screen as seen from the side that shows.
void addquad(std::vector<facerec>& faces, point p0, point p1, point p2, point p3, int red,
             int green, int blue, int16_t onesided)
{
    faces.push_back(face3(p0, p1, p2, red, green, blue, onesided));
    faces.push_back(face3(p0, p2, p3, red, green, blue, onesided));
}

class View : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(screen);
        fceglob.assign(1, {});
        releaseview();
        sdlhooks::log.clear();
        sdlhooks::faillock = false;
    }
    void TearDown() override
    {
        freetypes();
        releaseview();
        usecodepath(codepaths().back());
    }

    // A type with faces 1..; returns its index.
    int addtype(const std::vector<facerec>& faces)
    {
        std::vector<facerec> t{facerec{}};
        t.insert(t.end(), faces.begin(), faces.end());
        fceglob.push_back(t);
        releaseview();
        return static_cast<int>(fceglob.size()) - 1;
    }

    // An object of `type` with its sphere and the unit frame at the origin,
    // which leaves the type's vertices where they are. The reference holds
    // until the next object is added.
    objrec& addobject(int type, double xcen, double ycen, double zcen, float radius)
    {
        objrec o{};
        o.type = type;
        o.nfaces = static_cast<int>(fceglob[type].size()) - 1;
        o.xcen = xcen, o.ycen = ycen, o.zcen = zcen;
        o.radius = radius;
        o.fx[1] = 1, o.fy[2] = 1, o.fz[3] = 1;
        objects.push_back(o);
        return objects.back();
    }

    bool draw(SDL_Surface* s, bgcolour bg = {8, 4, 8, 0})  // bg565
    {
        fillscreen(s, unwritten);
        return odis(s, objects, static_cast<int>(objects.size()) - 1, bg, 50.0f, probe);
    }
    bool draw() { return draw(screen.get()); }

    surfaceptr screen = makescreen();
    std::vector<objrec> objects{objrec{}};  // [0] unused
    renderprobe probe;                      // handed to odis
};

// The staircase in red.
facerec redstair()
{
    return paint(staircase(), 255, 0, 0);
}

// A type coordinate: mostly ordinary, sometimes a signed zero, a broken
// number or one far from 1.
float typecoordinate(generator& g)
{
    const float odd[] = {0.0f,
                         -0.0f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         1e-40f,
                         -3e30f};
    return g.below(10) == 0 ? odd[g.below(6)] : g.between(-3, 3);
}

// The faces that odis hands the clipper, counting from 1.
std::vector<facerec> gathered;
void keepgathered(renderstage ended, std::span<const facerec> faces)
{
    if (ended == renderstage::view)
        gathered.assign(faces.begin(), faces.end());
}

// The sphere test and placement in their scalar form.
bool plainoutofview(const objrec& o)
{
    const double r = o.radius, hf = 1.0f, vf = 0.75f, far = 50.0f;
    return o.ycen - r > hf * (o.zcen + r) || -hf * (o.zcen + r) > o.ycen + r ||
           o.xcen - r > vf * (o.zcen + r) || -vf * (o.zcen + r) > o.xcen + r ||
           !(o.zcen - r < far) || !(o.zcen + r > 0);
}

void plainplace(const objrec& o, float& x, float& y, float& z)
{
    float e[3][3];  // e[k]: axis k + 1
    for (int k = 0; k < 3; k++) {
        e[k][0] = static_cast<float>(o.fx[k + 1] - o.fx[0]);
        e[k][1] = static_cast<float>(o.fy[k + 1] - o.fy[0]);
        e[k][2] = static_cast<float>(o.fz[k + 1] - o.fz[0]);
    }
    const float u = x, v = y, w = z;
    const float ux = u * e[0][0], vx = v * e[1][0], wx = w * e[2][0];
    const float uy = u * e[0][1], vy = v * e[1][1], wy = w * e[2][1];
    const float uz = u * e[0][2], vz = v * e[1][2], wz = w * e[2][2];
    x = static_cast<float>(o.fx[0] + ux + vx + wx);
    y = static_cast<float>(o.fy[0] + uy + vy + wy);
    z = static_cast<float>(o.fz[0] + uz + vz + wz);
}

}  // namespace

TEST_F(View, NoObjectsPaintsTheBackground)
{
    EXPECT_TRUE(draw());
    EXPECT_EQ(countpixels(screen.get(), bg565), screenpixels);
    EXPECT_EQ(sdlhooks::log, "map update ");
}

// hf (zcen + r) = 11 and vf (zcen + r) = 8.25 at zcen = 10, r = 1: the
// sphere's extent is compared with the pyramid's half-width there.
TEST_F(View, TheSphereTestKeepsWhatCanReachTheView)
{
    const int type = addtype({redstair()});
    struct spherecase {
        const char* name;
        double xcen, ycen, zcen;
        bool kept;
    };
    const spherecase cases[] = {
        {"ahead", 0, 0, 10, true},
        {"touching the right plane", 0, 12, 10, true},
        {"right of the right plane", 0, 12.5, 10, false},
        {"touching the left plane", 0, -12, 10, true},
        {"left of the left plane", 0, -12.5, 10, false},
        {"touching the top plane", 9.25, 0, 10, true},
        {"above the top plane", 9.5, 0, 10, false},
        {"touching the bottom plane", -9.25, 0, 10, true},
        {"below the bottom plane", -9.5, 0, 10, false},
        {"beginning at the far distance", 0, 0, 51, false},
        {"beginning just nearer", 0, 0, 50.5, true},
        {"ending at the eye", 0, 0, -1, false},
        {"ending just in front of it", 0, 0, -0.5, true},
    };
    for (const spherecase& c : cases) {
        objects = {objrec{}};
        addobject(type, c.xcen, c.ycen, c.zcen, 1);
        EXPECT_TRUE(draw());
        const std::vector<colspan> none;
        EXPECT_EQ(drawnspans(screen.get(), bg565), c.kept ? staircasespans : none) << c.name;
    }
}

// The placed face must coincide with the staircase given in camera
// coordinates to the last bit: of two faces with equal inverse depth at a
// pixel the earlier keeps it, so whichever comes first takes every pixel.
TEST_F(View, FacesArePlacedThroughTheObjectFrame)
{
    // Frame point 0 at (-1.125, -0.5625, 3) with the axes
    // e1 = (0.25, 0.375, 0.5), e2 = (0.375, 0.0625, 0.25), e3 = (0.5, 0.25, 1):
    // the type's (0, 1, 1.75), (0, 0, 2) and (1, 0, 1.5) land on the
    // staircase's vertices, e.g. x = -1.125 + 0.375 + 1.75 * 0.5 = 0.125.
    facerec f = redstair();
    f.x1 = 0, f.y1 = 1, f.z1 = 1.75f;
    f.x2 = 0, f.y2 = 0, f.z2 = 2;
    f.x3 = 1, f.y3 = 0, f.z3 = 1.5f;
    const int placedtype = addtype({f});
    const int directtype = addtype({paint(staircase(), 0, 0, 255)});
    const double frame[4][3] = {
        {-1.125, -0.5625, 3}, {-0.875, -0.1875, 3.5}, {-0.75, -0.5, 3.25}, {-0.625, -0.3125, 4}};
    for (int order = 0; order < 2; order++) {
        objects = {objrec{}};
        if (order == 1)
            addobject(directtype, 0, 0, 5, 1);
        objrec& o = addobject(placedtype, 0, 0, 5, 1);
        for (int k = 0; k < 4; k++)
            o.fx[k] = frame[k][0], o.fy[k] = frame[k][1], o.fz[k] = frame[k][2];
        if (order == 0)
            addobject(directtype, 0, 0, 5, 1);
        EXPECT_TRUE(draw());
        EXPECT_EQ(drawnspans(screen.get(), bg565), staircasespans);
        EXPECT_EQ(countpixels(screen.get(), order == 0 ? red565 : blue565), 28) << order;
    }
    EXPECT_EQ(fceglob[placedtype][1].z1, 1.75f);  // the type table is only read
}

// A float just above 5 is 5 + 2^-21. Frame point 0 at depth 5 + 3 * 2^-24
// and the z axis 3 * 2^-24 long: summed in double, 5 + 6 * 2^-24 rounds up
// to the float above 5; in float the first sum would already round back to
// 5. The placed face ties with the face given at that depth.
TEST_F(View, PlacementSumsInDoublePrecision)
{
    const double step = 3.0 / (1 << 24);
    facerec f = redstair();
    f.z1 = f.z2 = f.z3 = 1;
    facerec direct = paint(staircase(), 0, 0, 255);
    direct.z1 = direct.z2 = direct.z3 = std::nextafter(5.0f, 6.0f);
    const int placedtype = addtype({f});
    const int directtype = addtype({direct});
    for (int order = 0; order < 2; order++) {
        objects = {objrec{}};
        if (order == 1)
            addobject(directtype, 0, 0, 5, 1);
        objrec& o = addobject(placedtype, 0, 0, 5, 1);
        o.fz[0] = o.fz[1] = o.fz[2] = 5 + step;
        o.fz[3] = 5 + 2 * step;
        if (order == 0)
            addobject(directtype, 0, 0, 5, 1);
        EXPECT_TRUE(draw());
        EXPECT_EQ(countpixels(screen.get(), order == 0 ? red565 : blue565), 28) << order;
    }
}

// The buffers start with room for one face and grow, keeping what they
// hold, when a frame gathers more faces than any before; a frame never
// shows faces of an earlier one. The many faces all cross the near plane,
// so the clipped list needs twice their number.
TEST_F(View, BuffersGrowWithTheBusiestFrame)
{
    const int one = addtype({redstair()});
    const int none = addtype({});
    // A two-sided blue floor 1 below the eye, from behind it to depth 4;
    // the ray through row 190, column 160 meets it at depth 160 / 70.
    // Shade 0.8875 makes its blue 226.
    std::vector<facerec> floor(300, face3({-1, 0, -1}, {-1, -2, 4}, {-1, 2, 4}, 0, 0, 255, 0));
    const int many = addtype(floor);
    const uint16_t floor565 = 226 >> 3;

    addobject(one, 0, 0, 5, 1);
    EXPECT_TRUE(draw());
    EXPECT_EQ(pixelat(screen.get(), 122, 160), red565);
    EXPECT_EQ(pixelat(screen.get(), 190, 160), bg565);

    addobject(none, 0, 0, 5, 1);
    addobject(many, -1, 0, 1.5, 3);
    EXPECT_TRUE(draw());
    EXPECT_EQ(pixelat(screen.get(), 122, 160), red565);  // gathered before the buffers grew
    EXPECT_EQ(pixelat(screen.get(), 190, 160), floor565);

    objects.resize(2);
    EXPECT_TRUE(draw());
    EXPECT_EQ(drawnspans(screen.get(), bg565), staircasespans);
}

TEST_F(View, AFailedLockEndsTheFrameUndrawn)
{
    addobject(addtype({redstair()}), 0, 0, 5, 1);
    expectrefusedlock(screen.get(), [this] { return draw(); });
    EXPECT_EQ(countpixels(screen.get(), unwritten), screenpixels);
}

// A small scene on the video surface of the dummy driver. The eye is 1.2
// above a green ground; a red box stands ahead to the right, two yellow
// and magenta boards hang at depth 10, one showing its front and one its
// back; a white square lies beyond the far distance. The pixels checked lie
// well inside what covers them; their colours follow from the shade of each
// normal: 1 along z, 0.8875 along x, 0.8 along y.
TEST_F(View, ASmallSceneLooksAsWorkedOutByHand)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    SDL_Surface* video = SDL_SetVideoMode(320, 240, 16, SDL_FULLSCREEN);
    ASSERT_TRUE(video);
    ASSERT_EQ(video->format->Rmask, 0xF800u);  // the values below are 5-6-5
    ASSERT_EQ(video->format->Gmask, 0x07E0u);

    // Ground at x = -1.2 from depth -5 to 80, y from -30 to 30; the far
    // distance cuts it at 50.
    std::vector<facerec> ground;
    addquad(ground, {-1.2f, 30, -5}, {-1.2f, -30, -5}, {-1.2f, -30, 80}, {-1.2f, 30, 80}, 0, 160, 0,
            1);
    addobject(addtype(ground), -1.2, 0, 37.5, 53);

    // The unit cube of the type, every side one-sided and showing outward.
    std::vector<facerec> cube;
    const point sides[6][4] = {
        {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}},  // z = 0, toward the eye
        {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}},  // z = 1
        {{1, 0, 0}, {1, 0, 1}, {1, 1, 1}, {1, 1, 0}},  // x = 1, the top
        {{0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {0, 0, 0}},  // x = 0
        {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}},  // y = 0, toward the eye
        {{1, 1, 0}, {1, 1, 1}, {0, 1, 1}, {0, 1, 0}},  // y = 1
    };
    for (const auto& s : sides)
        addquad(cube, s[0], s[1], s[2], s[3], 255, 0, 0, 1);
    // Placed with x from -1.2 to -0.7, y from 0.5 to 1.5, z from 4 to 6.
    objrec& box = addobject(addtype(cube), -0.95, 1, 5, 1.2f);
    const double frame[4][3] = {{-1.2, 0.5, 4}, {-0.7, 0.5, 4}, {-1.2, 1.5, 4}, {-1.2, 0.5, 6}};
    for (int k = 0; k < 4; k++)
        box.fx[k] = frame[k][0], box.fy[k] = frame[k][1], box.fz[k] = frame[k][2];

    // Boards with x from 0 to 2 at depth 10: the yellow one, y 2 to 4, shows
    // its front; the magenta one, y -4 to -2, its back.
    std::vector<facerec> front, back;
    addquad(front, {2, 2, 10}, {2, 4, 10}, {0, 4, 10}, {0, 2, 10}, 255, 255, 0, 1);
    addquad(back, {0, -4, 10}, {0, -2, 10}, {2, -2, 10}, {2, -4, 10}, 255, 0, 255, 1);
    addobject(addtype(front), 1, 3, 10, 1.5f);
    addobject(addtype(back), 1, -3, 10, 1.5f);

    std::vector<facerec> beyond;
    addquad(beyond, {8, -5, 60}, {8, 5, 60}, {-2, 5, 60}, {-2, -5, 60}, 255, 255, 255, 0);
    addobject(addtype(beyond), 3, 0, 60, 7.1f);

    EXPECT_TRUE(draw(video, {40, 80, 200, 0}));
    saveframe(video, "scene");

    const uint16_t sky = 0x2A99;    // (40, 80, 200)
    const uint16_t grass = 0x0460;  // (0, 142, 0)
    const uint16_t boxfront = red565;
    const uint16_t boxtop = 0xE000;   // (226, 0, 0)
    const uint16_t boxside = 0xC800;  // (204, 0, 0)
    struct pixelprobe {
        const char* what;
        int row, col;
        uint16_t want;
    };
    const pixelprobe probes[] = {
        {"sky", 10, 10, sky},
        {"ground at depth 1.2 * 160 / 110", 230, 20, grass},
        {"ground at depth 48, inside the far distance", 124, 100, grass},
        {"ground at depth 64, beyond it", 123, 100, sky},
        {"box front, (-0.95, 1, 4)", 158, 200, boxfront},
        {"box top, ray meets x = -0.7 at depth 5.09", 142, 192, boxtop},
        {"box side, ray meets y = 0.5 at depth 5", 150, 176, boxside},
        {"front of a board, (1, 3, 10)", 104, 208, yellow565},
        {"back of a board, (1, -3, 10)", 104, 112, sky},
        {"beyond the far distance, (3, 0, 60)", 112, 160, sky},
    };
    for (const pixelprobe& p : probes)
        EXPECT_EQ(pixelat(video, p.row, p.col), p.want) << p.what;
    EXPECT_EQ(countpixels(video, unwritten), 0);
    SDL_Quit();
}

// The sums run from the frame point through the u, v and w terms in that
// order. Frame point 0 at x0 = 1 + 2^-24 - 2^-52, axes 1 and 2 with x
// components 2^-30, the vertex (2^-23, 2^-23 + 2^-46, 0): the u term is
// 2^-53, the v term 2^-53 + 2^-76. x0 + 2^-53 is a tie in double and rounds
// to the even 1 + 2^-24; adding the v term then rounds up to
// 1 + 2^-24 + 2^-52, beyond the middle between the floats 1 and 1 + 2^-23,
// so x is 1 + 2^-23. The v term first would round to 1 + 2^-24 twice and
// give the float 1.
TEST_F(View, PlacementAddsTheTermsInOrder)
{
    const float u = std::ldexp(1.0f, -23), v = std::ldexp(1.0f, -23) + std::ldexp(1.0f, -46);
    const int type = addtype({face3({u, v, 0}, {u, v, 0}, {u, v, 0}, 255, 0, 0, 0)});
    objrec& o = addobject(type, 0, 0, 5, 1);
    const double x0 = 1 + std::ldexp(1.0, -24) - std::ldexp(1.0, -52);
    o.fx[0] = o.fx[3] = x0;
    o.fx[1] = o.fx[2] = x0 + std::ldexp(1.0, -30);
    o.fz[0] = o.fz[1] = o.fz[2] = 5, o.fz[3] = 6;
    o.fy[0] = o.fy[1] = o.fy[2] = o.fy[3] = 0;
    probe = keepgathered;
    for (const codepath path : codepaths()) {
        usecodepath(path);
        EXPECT_TRUE(draw());
        ASSERT_EQ(gathered.size(), 2u);
        EXPECT_EQ(gathered[1].x1, 1 + std::ldexp(1.0f, -23)) << codepathname(path);
    }
}

// Random types whose faces share vertices, changed in place between
// drawings (a coordinate, a face's vertices, the number of faces), placed
// through random frames, some of them far from unit length or broken: on
// every path the faces gathered are those the scalar form places, to the
// bit.
TEST_F(View, EveryPathPlacesAsTheScalarFormToTheBit)
{
    probe = keepgathered;
    for (const codepath path : codepaths()) {
        usecodepath(path);
        generator g(0x91ACE);
        freetypes();
        fceglob.assign(1, {});
        for (int t = 0; t < 5; t++) {
            std::vector<facerec> faces;
            std::vector<point> pool(3 + g.below(12));
            for (point& p : pool)
                p = {typecoordinate(g), typecoordinate(g), typecoordinate(g)};
            for (int j = 0, n = 1 + g.below(30); j < n; j++)
                faces.push_back(face3(pool[g.below(pool.size())], pool[g.below(pool.size())],
                                      pool[g.below(pool.size())], g.below(256), g.below(256),
                                      g.below(256), static_cast<int16_t>(g.below(2))));
            addtype(faces);
        }
        for (int round = 0; round < 150; round++) {
            SCOPED_TRACE(testing::Message() << codepathname(path) << ", round " << round);
            std::vector<facerec>& changed = fceglob[1 + g.below(5)];
            const int j = 1 + g.below(static_cast<int>(changed.size()) - 1);
            // A change in place calls for releaseview; a type whose face
            // count changed gets a new shape without it.
            switch (g.below(4)) {
            case 0:
                changed[j].y2 = typecoordinate(g);
                releaseview();
                break;
            case 1:
                std::swap(changed[j].x1, changed[j].x3);
                releaseview();
                break;
            case 2:
                changed.push_back(changed[j]);
                break;
            default:
                break;
            }
            objects = {objrec{}};
            for (int i = 0, n = 1 + g.below(12); i < n; i++) {
                const int t = 1 + g.below(5);
                objrec& o = addobject(t, g.between(-6, 6), g.between(-6, 6), g.between(-5, 55),
                                      g.between(0.5, 8));
                const double scale = std::ldexp(1.0, g.below(20) - 10);
                for (int k = 0; k < 4; k++) {
                    o.fx[k] = g.between(-5, 5) * scale;
                    o.fy[k] = g.between(-5, 5) * scale;
                    o.fz[k] = g.between(-5, 50) * scale;
                }
                if (g.below(20) == 0)
                    o.fy[g.below(4)] = std::numeric_limits<double>::quiet_NaN();
            }
            gathered.clear();
            ASSERT_TRUE(draw());
            std::vector<facerec> want{facerec{}};
            for (size_t i = 1; i < objects.size(); i++) {
                const objrec& o = objects[i];
                if (plainoutofview(o))
                    continue;
                for (int k = 1; k <= o.nfaces; k++) {
                    facerec f = fceglob[o.type][k];
                    plainplace(o, f.x1, f.y1, f.z1);
                    plainplace(o, f.x2, f.y2, f.z2);
                    plainplace(o, f.x3, f.y3, f.z3);
                    want.push_back(f);
                }
            }
            ASSERT_EQ(gathered.size(), want.size());
            for (size_t i = 1; i < want.size(); i++) {
                const facerec a = canonical(gathered[i]), b = canonical(want[i]);
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "face " << i;
            }
        }
    }
}
