// Key scripts of qvrun: the events that a headless run feeds to the frame
// loop, one a line:
//   FRAME down|up KEY    at the event drain of frame FRAME (frames count from 1)
//   @SECONDS down|up KEY at the first frame that starts at or after SECONDS
//                        of run time, frame f starting at (f - 1) x frame time
//   FRAME quit           a close request (and @SECONDS quit)
// KEY is one of space, right, left, lshift, lctrl, lalt; '#' begins a
// comment. Lines go forward in time: each line's frame is that of the line
// before or a later one. Events of one frame are handled in the order of
// the script.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

struct scriptevent {
    int64_t frame;  // handled in the drain of this frame
    SDL_Event event;
};

// The word a script names a key by, null for a key outside the list above:
// for the programs that write scripts.
const char* scriptkeyname(SDLKey sym);

// Reads the script at `path`, in the order of its lines. A script that
// cannot be read (a directory among them) or a line that breaks the format
// gives a message in `error`, naming the file and the line where there is
// one, and an empty list.
std::vector<scriptevent> readscript(const std::string& path, double frametime, std::string& error);
