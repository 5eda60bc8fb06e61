/*
 * Puts four SDL functions behind hooks that add a word to a shared log and pass the call on to
 * SDL's own version, so a test can check which calls a draw made and in what order. The other
 * helpers make a 16-bit screen, build faces from screen positions and read drawn pixels back as
 * counts, spans or text. The log only grows here and the refusal flag is never cleared here, so a
 * test resets both before it draws.
 */
#include "render_testing.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace sdlhooks {
std::string log;
bool faillock = false;
}  // namespace sdlhooks

namespace {

// SDL's own definition of a function that this program defines too.
template <class F>
F* sdlversion(F*, const char* name)
{
    // RTLD_NEXT searches the libraries loaded after this program; a plain lookup could find the
    // hook itself and recurse without end.
    return reinterpret_cast<F*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int SDL_LockSurface(SDL_Surface* s)
{
    sdlhooks::log += "lock ";
    if (sdlhooks::faillock) {
        SDL_SetError("lock refused");
        // Returning before SDL's own lock leaves the surface's lock count untouched.
        return -1;
    }
    static auto* lock = sdlversion(SDL_LockSurface, "SDL_LockSurface");
    return lock(s);
}

extern "C" void SDL_UnlockSurface(SDL_Surface* s)
{
    sdlhooks::log += "unlock ";
    static auto* unlock = sdlversion(SDL_UnlockSurface, "SDL_UnlockSurface");
    unlock(s);
}

extern "C" Uint32 SDL_MapRGB(const SDL_PixelFormat* const format, const Uint8 r, const Uint8 g,
                             const Uint8 b)
{
    sdlhooks::log += "map ";
    static auto* map = sdlversion(SDL_MapRGB, "SDL_MapRGB");
    return map(format, r, g, b);
}

extern "C" void SDL_UpdateRect(SDL_Surface* s, Sint32 x, Sint32 y, Uint32 w, Uint32 h)
{
    // Four zeros are SDL's way to ask for the whole surface.
    sdlhooks::log += x == 0 && y == 0 && w == 0 && h == 0 ? "update " : "partial-update ";
    // SDL's update reads the video device, which exists only while video
    // is up; most tests draw on a plain surface without it.
    static auto* update = sdlversion(SDL_UpdateRect, "SDL_UpdateRect");
    if (SDL_WasInit(SDL_INIT_VIDEO))
        update(s, x, y, w, h);
}

surfaceptr makescreen()
{
    surfaceptr s(SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0),
                 SDL_FreeSurface);
    if (s)
        fillscreen(s.get(), unwritten);
    return s;
}

uint16_t pixelat(const SDL_Surface* s, int row, int col)
{
    uint16_t v;
    // Rows lie pitch bytes apart, which can be more than two bytes per pixel of width. Nothing
    // checks row and col, so they must lie on the surface.
    std::memcpy(&v, static_cast<const uint8_t*>(s->pixels) + row * s->pitch + 2 * col, sizeof v);
    return v;
}

void fillscreen(SDL_Surface* s, uint16_t value)
{
    for (int row = 0; row < s->h; row++)
        for (int col = 0; col < s->w; col++)
            std::memcpy(static_cast<uint8_t*>(s->pixels) + row * s->pitch + 2 * col, &value,
                        sizeof value);
}

int countpixels(const SDL_Surface* s, uint16_t value)
{
    int n = 0;
    for (int row = 0; row < s->h; row++)
        for (int col = 0; col < s->w; col++)
            n += pixelat(s, row, col) == value;
    return n;
}

facerec faceat(float z, float r1, float c1, float r2, float c2, float r3, float c3)
{
    // Inverts the projection: 160 / z pixels per unit around row 120, column 160, with x up and y
    // right. At z = 5 the scale is 32, so row 116, column 158 becomes x = 0.125, y = -0.0625. z
    // must not be 0.
    const float scale = 160 / z;
    facerec f{};
    f.x1 = (120 - r1) / scale, f.y1 = (c1 - 160) / scale, f.z1 = z;
    f.x2 = (120 - r2) / scale, f.y2 = (c2 - 160) / scale, f.z2 = z;
    f.x3 = (120 - r3) / scale, f.y3 = (c3 - 160) / scale, f.z3 = z;
    return paint(f, 255, 255, 255);
}

facerec paint(facerec f, int red, int green, int blue)
{
    f.red = red, f.green = green, f.blue = blue;
    return f;
}

facerec staircase()
{
    return faceat(5, 116, 158, 124, 158, 124, 166);
}

// The slanted edge falls one row per column, and pixels on it are left out: in column 159 it lies
// at row 117, so the span starts at 118. Column 158, the left edge, is empty too, which leaves 7 +
// 6 + ... + 1 = 28 pixels.
const std::vector<colspan> staircasespans = {{159, 118, 124}, {160, 119, 124}, {161, 120, 124},
                                             {162, 121, 124}, {163, 122, 124}, {164, 123, 124},
                                             {165, 124, 124}};

std::ostream& operator<<(std::ostream& out, const colspan& s)
{
    return out << "{col " << s.col << ": rows " << s.first << ".." << s.last << "}";
}

std::vector<colspan> drawnspans(const SDL_Surface* s, uint16_t background)
{
    std::vector<colspan> spans;
    for (int col = 0; col < s->w; col++) {
        bool open = false;
        for (int row = 0; row < s->h; row++) {
            const bool drawn = pixelat(s, row, col) != background;
            // A gap in a column starts a second span there, so holes show up in a comparison.
            if (drawn && !open)
                spans.push_back({col, row, row});
            if (drawn)
                spans.back().last = row;
            open = drawn;
        }
    }
    return spans;
}

std::vector<std::string> picture(const SDL_Surface* s, int top, int left, int rows, int cols,
                                 const std::map<uint16_t, char>& legend)
{
    std::vector<std::string> text;
    for (int row = top; row < top + rows; row++) {
        std::string line;
        for (int col = left; col < left + cols; col++) {
            const auto it = legend.find(pixelat(s, row, col));
            // An unexpected colour shows as '?' in the text.
            line += it == legend.end() ? '?' : it->second;
        }
        text.push_back(line);
    }
    return text;
}

facerec canonical(facerec f)
{
    // NaNs can differ in sign and payload; one shared pattern makes them equal bit for bit.
    for (float* c : {&f.x1, &f.y1, &f.z1, &f.x2, &f.y2, &f.z2, &f.x3, &f.y3, &f.z3})
        if (std::isnan(*c))
            *c = std::numeric_limits<float>::quiet_NaN();
    return f;
}

void expectrefusedlock(SDL_Surface* screen, const std::function<bool()>& draw)
{
    // The last argument 0 keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    screen->flags |= SDL_ASYNCBLIT;  // a surface that must be locked
    sdlhooks::faillock = true;
    testing::internal::CaptureStdout();
    const bool drawn = draw();
    const std::string out = testing::internal::GetCapturedStdout();
    screen->flags &= ~SDL_ASYNCBLIT;
    EXPECT_FALSE(drawn);
    EXPECT_EQ(out, "Can't lock screen: lock refused\n");
    // The draw itself must have shut SDL down, hence no SDL_Quit here.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

void saveframe(SDL_Surface* s, const std::string& name)
{
    if (const char* dir = std::getenv("QUORVEX_SAVE_DIR"))
        SDL_SaveBMP(s, (std::string(dir) + "/" + name + ".bmp").c_str());
}
