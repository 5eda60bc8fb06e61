// quorvex: a first-person driving simulator. Reads tracks/track5, opens a
// 320 x 240 full-screen window and runs the frame loop until the space bar
// or a close request; prints the distance, time and averages on the way out.
#include <SDL.h>

#include <cstdio>

#include "app/app.h"
#include "files/files.h"
#include "render/render.h"

namespace {

int simulate()
{
    loopstate s;
    startup(s, trackpath);
    std::puts("\r");

    SDL_Surface* screen = openscreen(SDL_FULLSCREEN);
    if (!screen)
        return 0;
    std::printf("Set %dx%dx%d\n", screen->pitch / screen->format->BytesPerPixel,
                static_cast<int>(screenh), screen->format->BitsPerPixel);
    SDL_WM_SetCaption("quorvex", "quorvex");
    SDL_EnableUNICODE(1);

    // The keyboard and the clock, in real time.
    const framesource live{pollevents, measuredtime};
    framerecord done;
    while (!s.quit)
        framestep(s, screen, live, done);

    printstats(s);
    closeloop(s);
    return 0;
}

}  // namespace

int main(int, char**)
{
    const int status = guarded(simulate);
    if (status != 0)
        SDL_Quit();  // a failure may have left the screen open
    return status;
}
