// quorvex: a first-person driving simulator. Reads tracks/track5, opens a
// 320 x 240 full-screen window and runs the frame loop until the space bar
// or a close request; prints the distance, time and averages on the way out.
#include <SDL.h>

#include <cstdio>
#include <new>

#include "app/app.h"
#include "files/files.h"

int main(int, char**)
{
    loopstate s;
    try {
        startup(s, trackpath);
        std::puts("\r");

        if (SDL_Init(SDL_INIT_VIDEO) < 0) {
            std::printf("Couldn't initialize SDL: %s\n", SDL_GetError());
            SDL_Quit();
            return 0;
        }
        SDL_Surface* screen = SDL_SetVideoMode(320, 240, 16, SDL_FULLSCREEN);
        if (!screen) {
            std::printf("Couldn't set requested video mode: %s\n", SDL_GetError());
            SDL_Quit();
            return 0;
        }
        std::printf("Set %dx%dx%d\n", screen->pitch / screen->format->BytesPerPixel, 240,
                    screen->format->BitsPerPixel);
        SDL_WM_SetCaption("quorvex", "quorvex");
        SDL_EnableUNICODE(1);

        while (!s.quit) {
            const uint32_t start = SDL_GetTicks();
            s.frames = s.frames + 1;
            if (runframe(s, screen)) {
                SDL_Event event;
                while (SDL_PollEvent(&event))
                    handleevent(s, event);
            } else {
                s.quit = 1;  // SDL is down: nothing more to draw or poll
            }
            endframe(s, ticktime(start, SDL_GetTicks()));
        }

        printstats(s);
        SDL_Quit();
        release(s);
        return 0;
    } catch (const trackerror& e) {
        std::fputs(e.message.c_str(), stdout);
    } catch (const std::bad_alloc&) {
        std::fputs("Out of memory", stdout);
    }
    SDL_Quit();
    return 1;
}
