// quorvex: a first-person driving simulator. Reads tracks/track5, opens a
// 320 x 240 full-screen window and runs the frame loop until the space bar
// or a close request; prints the distance, time and averages on the way out.
#include <SDL.h>

#include "app/app.h"
#include "files/files.h"

namespace {

int simulate()
{
    loopstate s;
    startup(s, trackpath);
    SDL_Surface* screen = openwindow();
    if (!screen)
        return 0;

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
