/*
 * Paces a replay against the wall clock. The wait loop drains the key queue on each pass, then
 * returns, sleeps briefly or works out the time left from the clock's two fields. Restart and
 * next-lap requests are set here but not cleared, so each later wait returns at once until the
 * caller resets them.
 */
#include "tools/qvrun/controls.h"

#include <algorithm>
#include <cmath>

#include "scene/scene.h"

namespace {

constexpr Uint32 pausedpoll = 10;  // ms between looks at the keys while paused

}  // namespace

void rebase(replaycontrols& c, float now)
{
    c.since = SDL_GetTicks();
    c.at = now;
}

void pollcontrols(replaycontrols& c, float next, std::vector<SDL_Event>& quits)
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT)
            quits.push_back(e);
        if (e.type != SDL_KEYDOWN)
            continue;
        switch (e.key.keysym.sym) {
        case pausekey:
            c.paused = !c.paused;
            break;
        case slowerkey:
        case SDLK_KP_MINUS:
            c.pace = std::max(slowest, c.pace - 1);
            break;
        case fasterkey:
        case SDLK_PLUS:
        case SDLK_KP_PLUS:
            c.pace = std::min(fastest, c.pace + 1);
            break;
        case stepkey:
            // Pressed while running, this leaves no step behind to fire at the next pause.
            c.step = c.paused;
            break;
        case restartkey:
            c.restart = true;
            break;
        case nextlapkey:
            c.nextlap = true;
            break;
        default:
            break;
        }
        // Without this, a new pace would also rescale the time already waited, and a pause would
        // count as elapsed.
        rebase(c, next);
    }
}

void awaitframe(replaycontrols& c, float next, std::vector<SDL_Event>& quits)
{
    for (;;) {
        pollcontrols(c, next, quits);
        if (!quits.empty() || c.restart || c.nextlap)
            return;
        if (c.paused) {
            if (c.step) {
                c.step = false;
                rebase(c, next);
                return;
            }
            SDL_Delay(pausedpoll);
            continue;
        }
        // At pace -1, 0.04 s of run time gives 0.04 / 0.5 * 1000 = 80 ms.
        const double due = static_cast<double>(next - c.at) / std::ldexp(1.0, c.pace) * 1000;
        const int64_t wait =
            dtoi64(std::floor(due + 0.5)) - static_cast<int64_t>(SDL_GetTicks() - c.since);
        // A late frame leaves the clock alone, so later frames catch up.
        if (wait <= 0)
            return;
        SDL_Delay(static_cast<Uint32>(std::min<int64_t>(wait, pausedpoll)));
    }
}
