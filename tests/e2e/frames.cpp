// The simulator's own frame loop, headless, for a given number of frames on
// the track of a directory (its tracks/track5, read as the simulator reads
// it): start-up, then per frame runframe, the event queue through
// handleevent and endframe with a fixed frame time, on the dummy video
// driver, with the throttle held and the steering moved both ways. Built
// with the sanitizers, this is the simulator driving that track under them.
// Fails when the track is refused, a frame is not drawn, or the car has
// not moved; prints the closing statistics.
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || chdir(argv[1]) != 0) {
        std::fprintf(stderr, "usage: frames TRACKDIR FRAMES\n");
        return 2;
    }
    const long frames = std::atol(argv[2]);
    loopstate s;
    try {
        startup(s, trackpath);
    } catch (const trackerror& e) {
        std::fputs(e.message.c_str(), stdout);
        return 1;
    }
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::printf("Couldn't initialize SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Surface* screen = SDL_SetVideoMode(320, 240, 16, 0);
    if (!screen) {
        std::printf("Couldn't set requested video mode: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    int result = 0;
    for (long frame = 0; frame < frames && !s.quit; frame++) {
        script(frame, frames);
        s.frames = s.frames + 1;
        if (!runframe(s, screen)) {
            std::printf("frame %ld was not drawn\n", frame);
            result = 1;
            break;
        }
        SDL_Event event;
        while (SDL_PollEvent(&event))
            handleevent(s, event);
        endframe(s, frametime);
    }
    printstats(s);
    if (!(s.distance > 0) || !std::isfinite(s.distance)) {
        std::printf("the car did not move\n");
        result = 1;
    }
    SDL_Quit();
    release(s);
    return result;
}
