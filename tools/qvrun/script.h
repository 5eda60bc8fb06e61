// Key scripts of qvrun: the events that a headless run feeds to the frame
// loop, one a line:
//   FRAME down|up KEY    at the event drain of frame FRAME (frames count from 1)
//   @SECONDS down|up KEY at the first frame that starts at or after SECONDS
//                        of run time, frame f starting at (f - 1) x frame time
//   FRAME quit           a close request (and @SECONDS quit)
// KEY is one of space, right, left, lshift, lctrl, lalt; '#' begins a
// comment. Events of one frame are handled in the order of the script.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

struct scriptevent {
    int64_t frame;  // handled in the drain of this frame
    SDL_Event event;
};

// Reads the script at `path`, sorted by frame (stably, so that the events
// of one frame keep their order). A line that breaks the format gives an
// error message naming the file and line in `error` and an empty list.
std::vector<scriptevent> readscript(const std::string& path, double frametime,
                                    std::string& error);
