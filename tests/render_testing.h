// Helpers of the renderer tests: 320 x 240 16-bit screens in the 5-6-5
// format, faces placed by where their vertices land on the screen, the drawn
// pixels read back as column spans or text pictures, faces made comparable
// to the bit, a log of the SDL calls that the renderer makes and a lock
// that SDL refuses.
#pragma once

#include <SDL.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "scene/scene.h"

// The test program defines SDL_LockSurface, SDL_UnlockSurface, SDL_MapRGB
// and SDL_UpdateRect itself (render_sdlhooks.cpp): each records its call
// and forwards to SDL.
namespace sdlhooks {
extern std::string log;  // "lock ", "unlock ", "map ", "update " in call order
extern bool faillock;    // SDL_LockSurface refuses with "lock refused" and -1
}  // namespace sdlhooks

// 5-6-5 pixel values, worked out by hand: (r >> 3) << 11 | (g >> 2) << 5 | b >> 3.
constexpr uint16_t red565 = 0xF800;     // (255, 0, 0)
constexpr uint16_t blue565 = 0x001F;    // (0, 0, 255)
constexpr uint16_t yellow565 = 0xFFE0;  // (255, 255, 0)
constexpr uint16_t bg565 = 0x0821;      // (8, 4, 8), the tests' background
constexpr uint16_t unwritten = 0xDEAD;  // what a screen holds before a frame

constexpr int screenpixels = 320 * 240;

using surfaceptr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// A 320 x 240 software surface, 16 bits in 5-6-5, every pixel `unwritten`.
surfaceptr makescreen();

uint16_t pixelat(const SDL_Surface* s, int row, int col);
void fillscreen(SDL_Surface* s, uint16_t value);
int countpixels(const SDL_Surface* s, uint16_t value);

// A two-sided white face at depth z whose vertices land at the given rows
// and columns of the 320 x 240 view (d = 160): x = (120 - row) z / 160,
// y = (col - 160) z / 160. With 160 / z a power of two the projection gives
// back exactly the rows and columns the tests use (halves, and steps of
// 2^-10 near column 0).
facerec faceat(float z, float r1, float c1, float r2, float c2, float r3, float c3);
facerec paint(facerec f, int red, int green, int blue);

// The rows first..last of column col that hold a pixel other than the
// background, for every column from left to right.
struct colspan {
    int col, first, last;
    bool operator==(const colspan&) const = default;
};
std::ostream& operator<<(std::ostream& out, const colspan& s);
std::vector<colspan> drawnspans(const SDL_Surface* s, uint16_t background);

// A white right triangle at depth 5 with its corner at row 124, column
// 158: its legs run up column 158 to row 116 and along row 124 to column
// 166. On the screen its vertices run counter-clockwise, so the eye sees
// its back (D < 0).
facerec staircase();
// The pixels it covers: offsets b1 <= S < b3 and e1 < R <= e2 leave out
// column 158 and the hypotenuse.
extern const std::vector<colspan> staircasespans;

// Rows top..top+rows-1, columns left..left+cols-1 as text, one character per
// pixel from `legend`, '?' for a value it lacks.
std::vector<std::string> picture(const SDL_Surface* s, int top, int left, int rows, int cols,
                                 const std::map<uint16_t, char>& legend);

// The face with every NaN among its vertex coordinates made the same NaN,
// for comparing faces to the bit: a NaN that meets another operand takes
// the sign and payload of one of them, as the compiler orders the operands.
facerec canonical(facerec f);

// Draws with `draw` on `screen`, which is made to need a lock that SDL
// refuses: the drawing must fail, print the refusal and leave SDL shut down.
void expectrefusedlock(SDL_Surface* screen, const std::function<bool()>& draw);

// Saves the surface as <name>.bmp in the directory named by QUORVEX_SAVE_DIR,
// when that is set, to look at a frame by eye.
void saveframe(SDL_Surface* s, const std::string& name);
