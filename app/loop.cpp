#include <cstdio>

#include "app/app.h"
#include "files/files.h"
#include "render/render.h"
#include "road/road.h"
#include "traffic/traffic.h"

namespace {

constexpr double spinrate = 1.57;  // rad/s of KIND_SPINNER objects
constexpr double orbitrate = 0.5;  // rad/s of KIND_ORBITER objects
constexpr int firstmoving = 4;     // world motion and road correction start here

}  // namespace

void checkloop(std::span<const objrec> objects, int count, const char* path)
{
    if (count < 3)
        trackfail("Error: '%s' - %d objects; objects 1 to 3 must be the instruments\r\n", path,
                  count);
    for (int i = 1; i <= count; i++) {
        const objrec& o = objects[i];
        if (o.kind == KIND_ORBITER && (o.link < 1 || o.link > count))
            trackfail("Error: '%s' object %d - link %d is not an object of the track\r\n", path, i,
                      o.link);
    }
}

namespace {

void ended(const loopstate& s, framestage stage)
{
    if (s.probe)
        s.probe(stage, {});
}

// odis's stages are the frame's from view on.
framestage framestageof(renderstage stage)
{
    switch (stage) {
    case renderstage::view:
        return framestage::view;
    case renderstage::clip:
        return framestage::clip;
    default:
        return framestage::raster;
    }
}

}  // namespace

void startup(loopstate& s, const char* path, sceneplaces* places)
{
    s.objects = citfiscom(path, s.count, s.ntypes, s.bg, s.ntraffic, s.trafspeed, places);
    checkloop(s.objects, s.count, path);
    checkroad(s.objects, s.count, path);
    trafpath(s.objects, s.count, s.ntraffic, TRAF_BUILD, 0, path);
    for (int i = 1; i <= s.count; i++)
        if (s.objects[i].kind > 0)
            translat(s.objects[i], 0, 0, startshift);
    s.turning.clear();
    s.solid.clear();
    for (int i = 1; i <= s.count; i++) {
        const int kind = s.objects[i].kind;
        if (i >= firstmoving && (kind == KIND_SPINNER || kind == KIND_ORBITER))
            s.turning.push_back(i);
        if (kind == KIND_ROAD || kind == KIND_OBSTACLE)
            s.solid.push_back(i);
    }
}

namespace {

// One frame after its start: world motion, traffic, road, drag, road
// correction, instruments, drawing, driving step. Returns false when
// drawing found SDL shut down.
bool runframe(loopstate& s, SDL_Surface* screen)
{
    std::vector<objrec>& o = s.objects;
    drivestate& car = s.drive;

    // World motion by the previous frame's steps, object by object in index
    // order. A spinner or an orbiter first turns, then moves; an orbiter
    // reads its linked object's frame as it stands now, moved already when
    // its index is lower. The objects between two of them move as one run.
    const turn yaw = turnof(car.yawstep);
    const double step = -car.fwdstep;
    int run = firstmoving;  // the first object that has not moved yet
    for (const int i : s.turning) {
        objrec& ob = o[i];
        translatrotatx(o, run, i - 1, 0, 0, step, yaw);
        if (ob.kind == KIND_SPINNER) {
            rotab(ob, ob.fx[0], ob.fy[0], ob.fz[0], ob.fx[3], ob.fy[3], ob.fz[3],
                  spinrate * s.frametime);
        } else {
            const objrec& axis = o[ob.link];
            rotab(ob, axis.fx[0], axis.fy[0], axis.fz[0], axis.fx[1], axis.fy[1], axis.fz[1],
                  orbitrate * s.frametime);
        }
        run = i;
    }
    translatrotatx(o, run, s.count, 0, 0, step, yaw);
    ended(s, framestage::motion);

    // The traffic at the time elapsed up to the start of the previous frame.
    const float lanetime = s.trafspeed * (s.elapsed - s.frametime);
    trafpath(o, s.count, 0, TRAF_PLACE, lanetime);
    ended(s, framestage::traffic);

    // A frame with no road piece under the viewer gets no correction at all:
    // roadcheck writes the six values only when a piece qualifies.
    s.dx = s.dy = s.dz = s.roll = s.pitch = s.slope = 0;
    roadtrace trace;
    s.status = roadcheck(o, s.count, s.dx, s.dy, s.dz, s.pitch, s.frametime, s.roll, s.slope,
                         &trace, &s.solid);
    s.piece = trace.piece;
    s.teleports = s.teleports + trace.teleports;
    s.slope = s.slope * car.dir;
    dragchoice(car, s.status);
    const turn roll = turnof(s.roll), pitch = turnof(s.pitch);
    translatrotatzy(o, firstmoving, s.count, s.dx, s.dy, s.dz, roll, pitch);
    ended(s, framestage::road);
    if (s.place)
        s.place(s);

    // The instruments stand at rest between frames: turned for drawing only.
    objrec& wheel = o[1];
    objrec& needle = o[2];
    rotatz(wheel, wheel.fx[0], wheel.fy[0], wheelturn * car.steer);
    rotatz(needle, needle.fx[0], needle.fy[0], car.speed * needleturn);
    renderprobe probe;
    if (s.probe)
        probe = [&s](renderstage stage, std::span<const facerec> faces) {
            s.probe(framestageof(stage), faces);
        };
    const bool drawn = !screen || odis(screen, o, s.count + s.shown, s.bg, fardist, probe);
    rotatz(wheel, wheel.fx[0], wheel.fy[0], wheelturn * -car.steer);
    rotatz(needle, needle.fx[0], needle.fy[0], -car.speed * needleturn);

    drivestep(car, s.slope, s.frametime);
    ended(s, framestage::drive);
    return drawn;
}

// Ends a frame that took `frametime` seconds: elapsed time and distance.
void endframe(loopstate& s, float frametime)
{
    s.frametime = frametime;
    s.elapsed = s.elapsed + frametime;
    s.distance = s.distance + s.drive.dir * s.drive.fwdstep;
}

}  // namespace

SDL_Surface* openscreen(Uint32 flags, const screenmessages& messages)
{
    if (SDL_Init(SDL_INIT_VIDEO) < 0) {
        std::fprintf(messages.out, messages.init, SDL_GetError());
        SDL_Quit();
        return nullptr;
    }
    SDL_Surface* screen = SDL_SetVideoMode(screenw, screenh, screendepth, flags);
    if (!screen) {
        std::fprintf(messages.out, messages.mode, SDL_GetError());
        SDL_Quit();
    }
    return screen;
}

SDL_Surface* openwindow()
{
    std::puts("\r");
    SDL_Surface* screen = openscreen(SDL_FULLSCREEN);
    if (!screen)
        return nullptr;
    std::printf("Set %dx%dx%d\n", screen->pitch / screen->format->BytesPerPixel,
                static_cast<int>(screenh), screen->format->BitsPerPixel);
    SDL_WM_SetCaption("quorvex", "quorvex");
    SDL_EnableUNICODE(1);
    return screen;
}

void pollevents(const loopstate&, std::vector<SDL_Event>& events)
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
        events.push_back(event);
}

void pollquit(std::vector<SDL_Event>& events)
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (event.type == SDL_QUIT)
            events.push_back(event);
}

void framestep(loopstate& s, SDL_Surface* screen, const framesource& source, framerecord& done)
{
    const uint32_t start = source.frametime == measuredtime ? SDL_GetTicks() : 0;
    s.frames = s.frames + 1;
    done.events.clear();
    done.drawn = runframe(s, screen);
    if (done.drawn) {
        if (source.events)
            source.events(s, done.events);
        for (const SDL_Event& event : done.events)
            handleevent(s, event);
    } else {
        s.quit = 1;  // SDL is down: nothing more to draw or poll
    }
    done.frametime =
        source.frametime == measuredtime ? ticktime(start, SDL_GetTicks()) : source.frametime;
    endframe(s, done.frametime);
}

void handleevent(loopstate& s, const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        s.quit = 1;
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_SPACE)
            s.quit = 1;
        else
            keydown(s.drive, event.key.keysym.sym, s.objects[3]);
        break;
    case SDL_KEYUP:
        keyup(s.drive, event.key.keysym.sym);
        break;
    default:
        break;
    }
}

float ticktime(uint32_t start, uint32_t now)
{
    return static_cast<float>(now - start) / 1000.0f;
}

void printstats(const loopstate& s)
{
    std::printf("\r\nDistance: %1.2f km\r\nTime: %1.2f seconds\r\n", s.distance / 1000.0f,
                s.elapsed);
    std::printf("Average speed: %1.2f km/h\r\n", 3.6 * s.distance / s.elapsed);
    std::printf("Average framerate: %1.2f f/s\r\n\r\n", s.frames / s.elapsed);
}

void release(loopstate& s)
{
    freetypes();
    s.objects = {};
    trafpath(s.objects, s.count, 0, TRAF_RELEASE, 0);
    releaseview();
}

void closeloop(loopstate& s)
{
    SDL_Quit();
    release(s);
}
