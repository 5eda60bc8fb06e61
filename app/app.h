// Program and driving loop: the driving model with its keys, and the steps
// of the frame loop, shared by the simulator and the headless tools so that
// every run goes through the same loop.
//
// CONVENTIONS
// - The viewer never moves: the loop moves every object of kind above 0
//   from index 4 on by the car's motion and the road correction.
// - Objects 1, 2, 3 are the steering wheel, the speed needle and the
//   direction indicator; they are turned in the screen plane about their own
//   frame point 0. A positive angle turns them clockwise as the viewer sees
//   them.
// - Units: metres, seconds, radians, kilograms, newtons. A positive steering
//   angle turns the car to the right.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <vector>

#include "scene/scene.h"

constexpr const char* trackpath = "tracks/track5";  // the scene command file
constexpr float fardist = 50.0f;  // the renderer's far distance: nothing beyond it is drawn
// Every object of kind above 0 moves by this along z before the first frame.
constexpr double startshift = -0.3;

struct sceneplaces;  // files/files.h

// ---- Driving model -----------------------------------------------------------

struct drivestate {
    float speed = 0;       // m/s along the direction of travel, never negative
    float steer = 0;       // steering angle, rad, positive to the right
    float steerrate = 0;   // rad/s, chosen every step
    float accel = 0;       // m/s^2, computed every step
    float throttle = 0;    // N: 1000 while the throttle key is held
    float brake = 0;       // N: fixed when the brake key goes down, 0 once released
    float drag = 0.5f;     // drag coefficient, chosen every frame from the road status
    int dir = 1;           // +1 forward, -1 reverse
    int steerkey = 0;      // +1 right held, -1 left held, 0 neither
    float steerlim = 0;    // largest steering angle at the current speed
    float steerspeed = 0;  // rate at which the wheel turns at the current speed
    float fwdstep = 0;     // m to move the world in the next frame, negative in reverse
    float yawstep = 0;     // rad to turn the world in the next frame
};

// The wheel's product is formed in single precision, the needle's in double.
constexpr float wheelturn = 15.0f;     // wheel angle per radian of steering angle
constexpr double needleturn = 0.0565;  // needle angle per m/s of speed

// Sets the drag coefficient from the road status; another status keeps it.
void dragchoice(drivestate& s, int status);
// Integrates speed and steering over `frametime` (the previous frame's
// duration) with `slope` already multiplied by the direction sign; sets the
// forward and yaw steps.
void drivestep(drivestate& s, float slope, float frametime);
// The key table (SDL 1.2 key symbols). `indicator` is object 3, turned by
// half a turn when the reverse toggle acts. The space bar is the loop's.
void keydown(drivestate& s, int sym, objrec& indicator);
void keyup(drivestate& s, int sym);

// ---- Frame loop -------------------------------------------------------------

// The stages of one frame, in their order: world motion, traffic, road
// contact with the road correction, then odis's three (culling and
// placement, clipping, rasterizing), then the driving step.
enum class framestage { motion, traffic, road, view, clip, raster, drive };

// Told of each stage of a frame as it ends, with the faces that stage
// produced (view and clip, counting from 1) or an empty list: for the tools
// that time the frame or keep its faces, and the tests.
using frameprobe = std::function<void(framestage ended, std::span<const facerec> faces)>;

// Everything that lives from one frame to the next.
struct loopstate {
    std::vector<objrec> objects;  // 1..count, [0] unused
    int count = 0;
    // Found at start-up, in index order: no object changes its kind once the
    // track is read.
    std::vector<int> turning;  // the spinners and orbiters from object 4 on
    std::vector<int> solid;    // the road pieces and obstacles, for roadcheck
    int ntypes = 0;
    bgcolour bg{};
    int ntraffic = 0;              // cars per lane
    float trafspeed = 0;           // lane parameter units per second
    int quit = 0;                  // the loop ends after the frame that sets it
    float frametime = 0;           // s, duration of the previous frame (0 in the first)
    float elapsed = 0;             // s, sum of the frame times
    float distance = 0;            // m driven, never decreasing
    float frames = 0;              // frames started
    int status = 0;                // this frame's road status
    int piece = 0;                 // the road piece that gave this frame's status, 0 if none
    int teleports = 0;             // jumps made since start-up
    float dx = 0, dy = 0, dz = 0;  // road correction: shift,
    float roll = 0, pitch = 0;     //   turns about z and y through the origin,
    float slope = 0;               //   slope acceleration
    drivestate drive;
    frameprobe probe;  // none in the simulator
    // Objects count + 1 .. count + shown are drawn with the rest and seen
    // by nothing else: no motion, road contact, obstacle pass or traffic
    // (a time trial's ghost car). `place` puts them where they belong in a
    // frame once the world has moved, before the frame is drawn; none in
    // the simulator.
    int shown = 0;
    std::function<void(loopstate& s)> place;
};

// Start-up before the screen opens: reads the track at `path` (or ends the
// process through trackerror), refuses a track the loop cannot run, adds the
// traffic and moves every object of kind above 0 by -0.3 along z.
// `places`, when given, learns where the scene command file names each
// type file (the tools that record which files a run read).
void startup(loopstate& s, const char* path, sceneplaces* places = nullptr);

// The loop uses objects 1 to 3 and every orbiter's link without a further
// check: refuses (trackfail) a track of objects 1..count that would make it
// read outside the array. `path` names the scene command file.
void checkloop(std::span<const objrec> objects, int count, const char* path);

// The screen the loop draws on: SDL's video subsystem, then the video mode
// of screenw x screenh pixels and screendepth bits per pixel with `flags`.
// On a failure it prints the message of the step that failed with SDL's
// error text, shuts SDL down and returns null.
struct screenmessages {
    std::FILE* out;    // where the message goes
    const char* init;  // printf formats, given SDL's error text (which they may leave out)
    const char* mode;
};
inline const screenmessages simulatormessages = {stdout, "Couldn't initialize SDL: %s\n",
                                                 "Couldn't set requested video mode: %s\n"};
SDL_Surface* openscreen(Uint32 flags, const screenmessages& messages = simulatormessages);

// The simulator's window, opened as the simulator opens it after start-up:
// a carriage return and a line feed on standard output, the full-screen
// mode of openscreen, the line "Set %dx%dx%d" with the mode, the window
// and icon titles "quorvex", Unicode key translation on. Null after an SDL
// failure, reported by openscreen.
SDL_Surface* openwindow();

// ---- The frame step ---------------------------------------------------------------
//
// Every frame loop (the simulator's in real time; qvrun, the soak, the
// benchmark's lap and the tests with a fixed frame time) runs its frames
// through framestep, in the order of one frame: the frame is counted and
// run, the events of its drain are handled, the frame ends with its frame
// time. What each frame handled and the frame time it used come back in a
// framerecord, so that a run can be recorded and fed back frame for frame.
// A run alongside another (a time trial's ghost) has no screen: its frames
// are run and never drawn.

// The frame time that SDL_GetTicks gives, from the frame's start to the
// end of its drain.
constexpr float measuredtime = -1;

// Where a frame takes its events and its frame time from.
struct framesource {
    // Called once the frame has been drawn, with the state it left (a
    // pilot looks at it): appends the events for the frame's drain, in the
    // order they are to be handled. None when empty; pollevents drains
    // SDL's event queue.
    std::function<void(const loopstate& s, std::vector<SDL_Event>& events)> events;
    float frametime = measuredtime;  // s, or measuredtime
};
void pollevents(const loopstate& s, std::vector<SDL_Event>& events);
// Drains SDL's event queue and appends its quit events alone, dropping the
// rest: SDL turns a window's close request, Ctrl-C and SIGTERM into one.
// For a source whose keys come from elsewhere (a script, a recording), so
// that a run still ends on them, and a window's events never fill the
// queue.
void pollquit(std::vector<SDL_Event>& events);

// What one frame did.
struct framerecord {
    bool drawn = false;             // false: SDL was found shut down; quit set, no drain
    float frametime = 0;            // s, what the frame ended with
    std::vector<SDL_Event> events;  // handled in the frame's drain, in order
};

// One frame: counts it, runs it (world motion, traffic, road, drag, road
// correction, instruments, drawing, driving step), takes the events of its
// drain from `source` and hands each to handleevent, then ends it (elapsed
// time and distance) with the source's frame time. A frame whose drawing
// found SDL shut down sets the quit flag and drains nothing; a null
// `screen` runs the frame without drawing it. `done` is
// overwritten; a caller that keeps it from frame to frame allocates
// nothing once its event list has room.
void framestep(loopstate& s, SDL_Surface* screen, const framesource& source, framerecord& done);

// One event of a drain: quit requests and the space bar set the quit flag,
// key events go to the key table.
void handleevent(loopstate& s, const SDL_Event& event);

// The frame time from two tick readings, in unsigned 32-bit arithmetic so
// that a wrap of the millisecond counter still gives the small difference.
float ticktime(uint32_t start, uint32_t now);

// The three closing statistics lines on standard output.
void printstats(const loopstate& s);

// Releases the type tables, the objects, the traffic and what the renderer
// keeps, in that order: every subsystem is then as a fresh process finds
// it, and another start-up may follow.
void release(loopstate& s);

// The end of a run, after its statistics: SDL_Quit, then release.
void closeloop(loopstate& s);
