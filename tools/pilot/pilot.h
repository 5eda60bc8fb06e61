// pilot: a driver for the headless programs. After every frame it looks at
// what the frame loop keeps (the road piece under the car, that piece's
// frame, the driving state) and answers with the key events to feed before
// the next frame, as a person at the keyboard would press them.
//
// It drives the first run of road pieces in the objects array, the one the
// traffic lanes follow: it holds the centre line, or a chosen offset to the
// right of it; it brakes before curves and uses full throttle wherever the
// braking distance to the next curve allows; on request it stops, reverses
// some metres, stops again and drives on.
//
// Use, once per frame: as a framestep's source (pilotsource), which asks
// for the keys once the frame has been drawn, or with the keys pushed onto
// SDL's queue before a frame whose source is pollevents: the pilot works
// either way.
//
// CONVENTIONS
// - Metres along a piece's centre line from its start: a straight piece is
//   10 long, a curve 20. Offsets and headings are positive to the right, as
//   the steering angle is.
// - A run whose last piece ends where its first begins is a circuit: the
//   pilot goes round and round it and counts the laps. On an open run the
//   road ends with the last piece.
#pragma once

#include <SDL.h>

#include <vector>

#include "app/app.h"

// Where the car stands on a road piece, from the piece's frame: along its
// centre line, to the right of it, and the car's heading to the right of
// the road's direction there (rad).
struct roadplace {
    double along = 0, right = 0, heading = 0;
};
roadplace whereon(const objrec& piece);
// The length of a piece's centre line.
double piecelength(const objrec& piece);

// The keys the pilot holds down.
struct heldkeys {
    bool right = false, left = false, throttle = false, brake = false;
};

// The reverse manoeuvre, phase by phase.
enum class manoeuvre {
    none,     // driving forward along the road
    back,     // braking to a standstill, toggling into reverse, reversing
    forward,  // braking to a standstill, toggling back to forward
};

struct pilot {
    // The road: objects first..last of the run, in driving order.
    int first = 0, last = 0;
    bool circuit = false;  // the last piece ends where the first begins

    // The order the caller may change between any two frames.
    double offset = 0;  // m to the right of the centre line to hold

    // Where the car is, as of the last call of pilotkeys.
    int piece = 0;       // the run's piece the car was last found on; 0 before the first call
    roadplace at;        // its place on that piece
    int laps = 0;        // passages from the last piece onto the first, less those back
    int startpiece = 0;  // where the car stood at the first call
    double startalong = 0;

    manoeuvre doing = manoeuvre::none;
    double reverseleft = 0;  // m still to go backward
    int reverses = 0;        // manoeuvres completed

    heldkeys held;
};

// A pilot for the loop state after start-up, before the first frame. On a
// track without road pieces (first == 0) it holds no key.
pilot makepilot(const loopstate& s);

// Orders the reverse manoeuvre: brake to a standstill, reverse `metres`
// holding the same offset, brake again, toggle back and drive on. Ignored
// while a manoeuvre is under way.
void orderreverse(pilot& p, double metres);

// The key events to feed after the frame that `s` has just run: presses and
// releases of the arrows, throttle (left Ctrl), brake (left Alt) and the
// reverse toggle (left Shift), in the order they are to be handled.
std::vector<SDL_Event> pilotkeys(pilot& p, const loopstate& s);

// A frame source whose events are pilotkeys(p, s) for the state the frame
// left, with a fixed frame time. p must outlive it.
framesource pilotsource(pilot& p, float frametime);

// Metres along the run from the start of its first piece to the car, and
// the length of the whole run.
double runalong(const pilot& p, const loopstate& s);
double runlength(const pilot& p, const loopstate& s);

// The car has come round to where it started (a circuit, after a lap at
// least) or has passed the end of the last piece (an open run).
bool lapped(const pilot& p, const loopstate& s);
