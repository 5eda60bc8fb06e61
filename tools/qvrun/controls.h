// The keys of a replay in a window (qvrun --replay FILE --window): pause
// and resume, slower and faster, one frame at a time while paused, back to
// the start, on to the next lap. They choose which recorded frame comes
// next and when; every frame drawn is still a frame of the replay as
// recorded.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

// The keys, as --help, the man page and the README list them.
constexpr SDLKey pausekey = SDLK_p;        // pause, resume
constexpr SDLKey slowerkey = SDLK_MINUS;   // half the pace, down to a quarter
constexpr SDLKey fasterkey = SDLK_EQUALS;  // twice the pace, up to eight times ('+' unshifted)
constexpr SDLKey stepkey = SDLK_PERIOD;    // one frame, while paused
constexpr SDLKey restartkey = SDLK_HOME;   // back to the start
constexpr SDLKey nextlapkey = SDLK_n;      // on to where the next lap begins

constexpr int slowest = -2, fastest = 3;  // the pace is 2^pace times the recorded one

struct replaycontrols {
    bool paused = false;
    int pace = 0;          // slowest..fastest
    bool step = false;     // one frame asked for while paused
    bool restart = false;  // back to the start asked for
    bool nextlap = false;  // on to the next lap asked for, until it begins
    // The replay's clock: run time `at` was due at wall time `since` (SDL
    // ticks) at the current pace.
    uint32_t since = 0;
    float at = 0;
};

// Drains SDL's queue: the keys above act, quit events (a window's close,
// Ctrl-C, SIGTERM) are appended to `quits`, the rest dropped. After a key
// the replay's clock starts again with run time `next`, the start of the
// frame to come.
void pollcontrols(replaycontrols& c, float next, std::vector<SDL_Event>& quits);

// Sets the replay's clock to run time `now` at this instant.
void rebase(replaycontrols& c, float now);

// Waits until run time `next` is due at the pace chosen; while paused,
// until a frame step, a restart, a lap or a quit is asked for, or the
// pause ends. Returns at once while on the way to the next lap.
void awaitframe(replaycontrols& c, float next, std::vector<SDL_Event>& quits);
