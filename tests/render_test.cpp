// The rasterizer: fill rule, bounds at the screen edges, depth, one-sided
// faces, shade and colour, and the screen lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "render/render.h"
#include "render_testing.h"

namespace {

class Raster : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(screen);
        sdlhooks::log.clear();
        sdlhooks::faillock = false;
    }

    // Draws faces 1.. with the view constants and the far distance `far`.
    bool draw(float far = 50.0f)
    {
        fillscreen(screen.get(), unwritten);
        sdlhooks::log.clear();
        return displaysdl(screen.get(), faces, static_cast<int>(faces.size()) - 1, distmin, 320,
                          240, 160.0f, far, bgcolour{0, 0, 0, bg565});
    }

    surfaceptr screen = makescreen();
    std::vector<float> distmin = std::vector<float>(321 * 241);
    std::vector<facerec> faces{facerec{}};  // [0] unused
};

}  // namespace

TEST_F(Raster, NoFacesPaintsEveryPixelWithTheBackground)
{
    EXPECT_TRUE(draw());
    EXPECT_EQ(countpixels(screen.get(), bg565), screenpixels);
    for (int i = 0; i <= screenpixels + 1; i++)
        ASSERT_EQ(distmin[i], 0.02f) << i;
    // A software surface needs no lock; the whole screen is updated.
    EXPECT_EQ(sdlhooks::log, "update ");
}

TEST_F(Raster, TwoTrianglesSharingAnEdgeFillTheirSquareOnce)
{
    // The square of columns 158..166 and rows 116..124, split along the
    // diagonal. The second triangle is nearer, so a pixel that both covered
    // would show it.
    faces.push_back(paint(staircase(), 255, 0, 0));
    faces.push_back(paint(faceat(2.5f, 116, 158, 116, 166, 124, 166), 0, 0, 255));
    EXPECT_TRUE(draw());
    saveframe(screen.get(), "raster-square");
    // clang-format off
    const std::vector<std::string> want = {
        "...........",  // row 115
        "...........",  // row 116: the top edge is left out
        "..bbbbbbbb.",  // row 117
        "..rbbbbbbb.",
        "..rrbbbbbb.",
        "..rrrbbbbb.",
        "..rrrrbbbb.",
        "..rrrrrbbb.",
        "..rrrrrrbb.",
        "..rrrrrrrb.",  // row 124: the bottom edge is drawn
        "...........",  // row 125
    };  //  ^ column 157, then 158 (the left edge, left out) .. 167
    // clang-format on
    const std::map<uint16_t, char> legend = {{red565, 'r'}, {blue565, 'b'}, {bg565, '.'}};
    EXPECT_EQ(picture(screen.get(), 115, 157, 11, 11, legend), want);
    EXPECT_EQ(countpixels(screen.get(), bg565), screenpixels - 64);
}

// Every vertex is given as (row, column) at depth 5; the bounds truncate
// toward zero, are compared as signed integers and are clamped to the screen.
TEST_F(Raster, BoundsAtTheScreenEdges)
{
    const float tiny = 1.0f / 1024;
    struct edgecase {
        const char* name;
        float r1, c1, r2, c2, r3, c3;
        std::vector<colspan> spans;
    };
    // clang-format off
    const edgecase cases[] = {
        {"a triangle in the top-left corner leaves row 0 and column 0 alone",
         0, 0, 0, 8, 8, 0,
         {{1, 1, 7}, {2, 1, 6}, {3, 1, 5}, {4, 1, 4}, {5, 1, 3}, {6, 1, 2}, {7, 1, 1}}},
        // The top edge at row -0.5: int(-0.5) + 1 is 1, where rounding down
        // would start at row 0.
        {"a top edge between rows -1 and 0 starts the span at row 1",
         -0.5f, 159, -0.5f, 161, 10.5f, 160, {{160, 1, 10}}},
        {"a bottom edge between rows -1 and 0 still draws row 0",
         -0.5f, 159, -0.5f, 161, -10.5f, 160, {{160, 0, 0}}},
        {"a face wholly above the screen draws nothing",
         -1.5f, 159, -1.5f, 161, -11.5f, 160, {}},
        {"a face ending between columns -1 and 0 still draws column 0",
         120, -0.5f, 100, -40.5f, 140, -40.5f, {{0, 120, 120}}},
        {"a face wholly left of the screen draws nothing",
         120, -1.5f, 100, -41.5f, 140, -41.5f, {}},
        // Column 320 would land on column 0 of the next row.
        {"a vertical edge on column 320 is cut at column 319",
         116, 320, 124, 320, 120, 316, {{317, 120, 121}, {318, 119, 122}, {319, 118, 123}}},
        {"rows below the screen are cut at row 239",
         230, 158, 250, 158, 250, 178,
         {{159, 232, 239}, {160, 233, 239}, {161, 234, 239}, {162, 235, 239},
          {163, 236, 239}, {164, 237, 239}, {165, 238, 239}, {166, 239, 239}}},
        // An edge within column -2^-10 reaches column 0 by truncation; there
        // its slope counts as 100000, so the span starts at
        // int(120 + 100 - 100000 / 1024) + 1 = 123 and ends at
        // int(120 + 100 - 0.5 / 1024) = 219.
        {"an edge whose ends share a column has the slope 100000",
         220, -tiny, 230, -tiny, 225, -10 - tiny, {{0, 123, 219}}},
    };
    // clang-format on
    for (const edgecase& c : cases) {
        faces = {facerec{}, faceat(5, c.r1, c.c1, c.r2, c.c2, c.r3, c.c3)};
        EXPECT_TRUE(draw());
        EXPECT_EQ(drawnspans(screen.get(), bg565), c.spans) << c.name;
    }
}

// Two faces meet on an edge a hair left of column 160's line (b = 1e-13 and
// 1.2e-13), as a turned and turned back instrument gets it. W/2 - b rounds
// to 160 for both: the red face, left of the edge, must not take column
// 160, where its edges extrapolated past the edge would fill rows 0 to 119;
// the blue face, right of it, must not lose column 160 to a crack.
TEST_F(Raster, FacesMeetingAHairOffAColumnLineLeaveNoSpikeAndNoCrack)
{
    const float ya = -6.25e-16f, yb = -7.5e-16f;
    faces = {facerec{},
             {0, ya, 1, -0.25f, yb, 1, -0.125f, -0.3125f, 1, 255, 0, 0},
             {0, ya, 1, -0.25f, yb, 1, -0.125f, 0.3125f, 1, 0, 0, 255}};
    EXPECT_TRUE(draw());
    std::vector<colspan> middle;
    for (const colspan& c : drawnspans(screen.get(), bg565))
        if (c.col >= 159 && c.col <= 161)
            middle.push_back(c);
    // The edges toward the far vertices at row 140 stand 0.4 rows per column
    // off rows 120 and 160.
    const std::vector<colspan> want = {{159, 121, 159}, {160, 121, 160}, {161, 121, 159}};
    EXPECT_EQ(middle, want);
    EXPECT_EQ(pixelat(screen.get(), 140, 159), red565);
    EXPECT_EQ(pixelat(screen.get(), 140, 160), blue565);
}

TEST_F(Raster, TheNearerFaceKeepsAPixelAndTiesKeepTheEarlier)
{
    // The same screen triangle at depth 5 and 2.5.
    const facerec far5 = staircase();
    const facerec near25 = faceat(2.5f, 116, 158, 124, 158, 124, 166);
    struct depthcase {
        const char* name;
        facerec first, second;
    };
    const depthcase cases[] = {
        {"equal depth: the earlier face", paint(far5, 255, 0, 0), paint(far5, 0, 0, 255)},
        {"the nearer face drawn second", paint(far5, 0, 0, 255), paint(near25, 255, 0, 0)},
        {"the nearer face drawn first", paint(near25, 255, 0, 0), paint(far5, 0, 0, 255)},
    };
    for (const depthcase& c : cases) {
        faces = {facerec{}, c.first, c.second};
        EXPECT_TRUE(draw());
        EXPECT_EQ(countpixels(screen.get(), red565), 28) << c.name;
        EXPECT_EQ(countpixels(screen.get(), blue565), 0) << c.name;
    }
}

TEST_F(Raster, NothingIsDrawnAtTheFarDistance)
{
    // A face in the plane z = 50 has inverse depth (1 / -200) * -4, exactly
    // 1/50: not nearer than the start value. At z = 40 it is drawn.
    faces = {facerec{}, facerec{1, 0, 50, -1, 0, 50, -1, 2, 50, 255, 255, 255}};
    EXPECT_TRUE(draw());
    EXPECT_EQ(countpixels(screen.get(), bg565), screenpixels);
    faces = {facerec{}, facerec{1, 0, 40, -1, 0, 40, -1, 2, 40, 255, 255, 255}};
    EXPECT_TRUE(draw());
    EXPECT_LT(countpixels(screen.get(), bg565), screenpixels);
}

// The rasterizer keeps depths of its own from one frame to the next, each
// at the last frame's 1/far: a frame with another far distance must start
// from its own. The staircase lies at depth 5, beyond the far distance 4.
TEST_F(Raster, EveryFrameStartsAtItsOwnFarDistance)
{
    faces = {facerec{}, staircase()};
    for (const float far : {50.0f, 4.0f, 50.0f}) {
        EXPECT_TRUE(draw(far));
        EXPECT_EQ(countpixels(screen.get(), 0xFFFF), far > 5 ? 28 : 0) << far;
        EXPECT_EQ(std::count(distmin.begin(), distmin.begin() + screenpixels + 2, 1 / far),
                  screenpixels + 2 - (far > 5 ? 28 : 0))
            << far;
    }
}

TEST_F(Raster, OneSidedFacesShowOnlyTheirFront)
{
    facerec front = staircase();
    std::swap(front.x1, front.x2);
    std::swap(front.y1, front.y2);
    // In the plane y = 0, through the eye: D = 0, seen edge-on.
    const facerec edgeon{0, 0, 1, 1, 0, 2, 0, 0, 3, 255, 255, 255};
    struct sidecase {
        const char* name;
        facerec f;
        int16_t onesided;
        const char* calls;
        float shade;
        uint16_t pixel;
        int drawn;
    };
    const sidecase cases[] = {
        {"the back of a one-sided face is skipped", staircase(), 1, "update ", -7.0f, 0x1234, 0},
        {"the front of a one-sided face is drawn", front, 1, "map update ", 1.0f, 0xFFFF, 28},
        {"the back of a two-sided face is drawn", staircase(), 0, "map update ", 1.0f, 0xFFFF, 28},
        // Shade 0.8 turns white into (204, 204, 204).
        {"a one-sided face with D = 0 passes", edgeon, 1, "map update ", 0.8f, 0xCE79, 0},
    };
    for (const sidecase& c : cases) {
        facerec f = c.f;
        f.onesided = c.onesided;
        f.shade = -7.0f;
        f.pixel = 0x1234;
        faces = {facerec{}, f};
        EXPECT_TRUE(draw());
        EXPECT_EQ(faces[1].shade, c.shade) << c.name;
        EXPECT_EQ(faces[1].pixel, c.pixel) << c.name;
        EXPECT_EQ(screenpixels - countpixels(screen.get(), bg565), c.drawn) << c.name;
        EXPECT_EQ(sdlhooks::log, c.calls) << c.name;
    }
}

TEST_F(Raster, ShadeAndColourFollowTheNormal)
{
    struct shadecase {
        const char* name;
        facerec f;
        float shade;
        uint16_t pixel;
    };
    const shadecase cases[] = {
        // (200, 100, 255) * 0.8875 -> (177, 88, 226)
        {"normal along x", {-1, 0, 5, -1, 0, 6, -1, 1, 5, 200, 100, 255}, 0.8875f, 0xB2DC},
        // (200, 100, 255) * 0.8 -> (160, 80, 204)
        {"normal along y", {0, 1, 5, 0, 1, 6, 1, 1, 5, 200, 100, 255}, 0.8f, 0xA299},
        // 0.8 + 0.35 = 1.15, limited to 1
        {"normal along +z", {0, 0, 5, 1, 0, 5, 0, 1, 5, 200, 100, 255}, 1.0f, 0xCB3F},
        {"normal along -z", {1, 0, 5, 0, 0, 5, 0, 1, 5, 200, 100, 255}, 1.0f, 0xCB3F},
        // 0.8 + 0.35 * 1.25 / 3; 255 * 0.9458333 -> 241
        {"normal (1, 1, 1)", {0, 0, 6, 1, 0, 5, 0, 1, 5, 255, 255, 255}, 0.9458333f, 0xF79E},
        // 300 keeps its low 8 bits, 44; -1 becomes 255
        {"colours beyond 0..255", {0, 0, 5, 1, 0, 5, 0, 1, 5, 300, -1, 0}, 1.0f, 0x2FE0},
    };
    for (const shadecase& c : cases) {
        faces = {facerec{}, c.f};
        EXPECT_TRUE(draw());
        EXPECT_FLOAT_EQ(faces[1].shade, c.shade) << c.name;
        EXPECT_EQ(faces[1].pixel, c.pixel) << c.name;
    }
}

TEST_F(Raster, AFaceWithAZeroNormalDrawsNothing)
{
    faces = {facerec{}, facerec{0, 0, 5, 1, 1, 5, 2, 2, 5, 255, 255, 255}};
    EXPECT_TRUE(draw());
    EXPECT_TRUE(std::isnan(faces[1].shade));
    EXPECT_EQ(faces[1].pixel, 0);  // the colour converts to -2^31: low 8 bits 0
    EXPECT_EQ(countpixels(screen.get(), bg565), screenpixels);
}

// SDL_ASYNCBLIT makes a software surface one that must be locked; with the
// video subsystem up, SDL's lock and unlock of it succeed.
TEST_F(Raster, AMustLockSurfaceIsLockedForTheWholeFrame)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    screen->flags |= SDL_ASYNCBLIT;
    faces = {facerec{}, staircase(), paint(faceat(5, 10, 10, 10, 20, 20, 10), 255, 0, 0)};
    const bool drawn = draw();
    screen->flags &= ~SDL_ASYNCBLIT;
    EXPECT_TRUE(drawn);
    EXPECT_EQ(sdlhooks::log, "lock map map unlock update ");
    EXPECT_EQ(screen->locked, 0);
    EXPECT_EQ(countpixels(screen.get(), 0xFFFF), 28);
    SDL_Quit();
}

TEST_F(Raster, AFailedLockShutsSDLDownAndDrawsNothing)
{
    facerec f = staircase();
    f.shade = -7.0f;
    faces = {facerec{}, f};
    expectrefusedlock(screen.get(), [this] { return draw(); });
    EXPECT_EQ(sdlhooks::log, "lock ");
    EXPECT_EQ(countpixels(screen.get(), unwritten), screenpixels);
    EXPECT_EQ(faces[1].shade, -7.0f);
}
