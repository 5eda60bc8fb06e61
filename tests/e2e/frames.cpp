// The simulator's own frame loop, headless, for a given number of frames on
// the track of a directory (its tracks/track5, read as the simulator reads
// it): start-up, then the frame step with SDL's event queue and a fixed
// frame time, on the dummy video driver, with the throttle held and the
// steering moved both ways. Built with the sanitizers, this is the
// simulator driving that track under them. Fails when the track is
// refused, a frame is not drawn, or the car has not moved; prints the
// closing statistics.
// usage: frames TRACKDIR FRAMES
#include <SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "files/files.h"

namespace {

constexpr float frametime = 0.02f;  // s

void press(uint8_t type, SDLKey key)
{
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

// Steering both ways in the first half, back to straight for the rest.
void script(long frame, long frames)
{
    if (frame == 0)
        press(SDL_KEYDOWN, SDLK_LCTRL);
    if (frame == frames / 4)
        press(SDL_KEYDOWN, SDLK_LEFT);
    if (frame == frames / 3) {
        press(SDL_KEYUP, SDLK_LEFT);
        press(SDL_KEYDOWN, SDLK_RIGHT);
    }
    if (frame == frames / 2)
        press(SDL_KEYUP, SDLK_RIGHT);
}

int run(long frames)
{
    loopstate s;
    startup(s, trackpath);
    SDL_Surface* screen = openscreen(0);
    if (!screen)
        return 1;
    int result = 0;
    const framesource queue{pollevents, frametime};
    framerecord done;
    for (long frame = 0; frame < frames && !s.quit; frame++) {
        script(frame, frames);
        framestep(s, screen, queue, done);
        if (!done.drawn) {
            std::printf("frame %ld was not drawn\n", frame);
            result = 1;
        }
    }
    printstats(s);
    if (!(s.distance > 0) || !std::isfinite(s.distance)) {
        std::printf("the car did not move\n");
        result = 1;
    }
    closeloop(s);
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: frames TRACKDIR FRAMES\n");
        return 2;
    }
    const long frames = std::atol(argv[2]);
    return guarded([frames] { return run(frames); });
}
