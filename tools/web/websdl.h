// The part of SDL 1.2 that the simulator's code calls, for the browser's
// build (tools/web/sdl.cpp): the same headers, the same event and key
// numbers and the same 16-bit screen as the desktop's SDL, so that scripts,
// recordings and frame hashes mean the same in both. The screen is a
// buffer in memory of 320 x 240 pixel words of 5, 6 and 5 bits (the
// desktop's 16-bit masks); the events come from a queue that the page fills,
// the ticks from the browser's or node's clock.
#pragma once

#include <SDL.h>

#include <functional>

// Appends an event to the queue that SDL_PollEvent drains.
void pushevent(const SDL_Event& event);

// Called by SDL_UpdateRect with the screen once a frame has been drawn:
// the page puts it on its canvas. None in node.
void onupdate(std::function<void(SDL_Surface* screen)> show);
