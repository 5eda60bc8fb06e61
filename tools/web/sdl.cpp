#include <emscripten.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <vector>

#include "tools/web/websdl.h"

namespace {

struct videostate {
    SDL_PixelFormat format{};
    SDL_Surface screen{};
    std::vector<uint16_t> pixels;
    std::deque<SDL_Event> queue;
    std::function<void(SDL_Surface*)> show;
    double start = 0;  // ms of the clock at SDL_Init
    bool up = false;   // between SDL_Init and SDL_Quit
};

videostate& video()
{
    static videostate v;
    return v;
}

// The desktop's 16-bit pixel words: red 5 bits from bit 11, green 6 from
// bit 5, blue 5 from bit 0.
void fivesixfive(SDL_PixelFormat& f)
{
    f = {};
    f.BitsPerPixel = 16;
    f.BytesPerPixel = 2;
    f.Rloss = 3, f.Gloss = 2, f.Bloss = 3, f.Aloss = 8;
    f.Rshift = 11, f.Gshift = 5, f.Bshift = 0;
    f.Rmask = 0xf800, f.Gmask = 0x07e0, f.Bmask = 0x001f;
    f.alpha = SDL_ALPHA_OPAQUE;
}

}  // namespace

void pushevent(const SDL_Event& event)
{
    video().queue.push_back(event);
}

void onupdate(std::function<void(SDL_Surface* screen)> show)
{
    video().show = std::move(show);
}

extern "C" {

int SDL_Init(Uint32)
{
    videostate& v = video();
    if (!v.up)
        v.start = emscripten_get_now();
    v.up = true;
    return 0;
}

void SDL_Quit()
{
    video().up = false;
    video().queue.clear();
}

char* SDL_GetError()
{
    static char none[] = "";
    return none;
}

SDL_Surface* SDL_SetVideoMode(int width, int height, int, Uint32 flags)
{
    videostate& v = video();
    fivesixfive(v.format);
    v.pixels.assign(static_cast<size_t>(width) * height, 0);
    v.screen = {};
    v.screen.flags = flags & SDL_FULLSCREEN;
    v.screen.format = &v.format;
    v.screen.w = width, v.screen.h = height;
    v.screen.pitch = static_cast<Uint16>(width * 2);
    v.screen.pixels = v.pixels.data();
    v.screen.clip_rect = {0, 0, static_cast<Uint16>(width), static_cast<Uint16>(height)};
    v.screen.refcount = 1;
    return &v.screen;
}

int SDL_LockSurface(SDL_Surface*)
{
    return 0;
}

void SDL_UnlockSurface(SDL_Surface*)
{
}

void SDL_UpdateRect(SDL_Surface* screen, Sint32, Sint32, Uint32, Uint32)
{
    if (video().show)
        video().show(screen);
}

// As SDL 1.2 maps and splits the pixel words of a format without a palette.
Uint32 SDL_MapRGB(const SDL_PixelFormat* const f, const Uint8 r, const Uint8 g, const Uint8 b)
{
    return (r >> f->Rloss) << f->Rshift | (g >> f->Gloss) << f->Gshift |
           (b >> f->Bloss) << f->Bshift | f->Amask;
}

void SDL_GetRGB(Uint32 pixel, const SDL_PixelFormat* const f, Uint8* r, Uint8* g, Uint8* b)
{
    const auto part = [pixel](Uint32 mask, Uint8 shift, Uint8 loss) {
        const unsigned v = (pixel & mask) >> shift;
        return static_cast<Uint8>((v << loss) + (v >> (8 - (loss << 1))));
    };
    *r = part(f->Rmask, f->Rshift, f->Rloss);
    *g = part(f->Gmask, f->Gshift, f->Gloss);
    *b = part(f->Bmask, f->Bshift, f->Bloss);
}

int SDL_PollEvent(SDL_Event* event)
{
    videostate& v = video();
    if (v.queue.empty())
        return 0;
    if (event) {
        *event = v.queue.front();
        v.queue.pop_front();
    }
    return 1;
}

Uint32 SDL_GetTicks()
{
    return static_cast<Uint32>(static_cast<uint64_t>(emscripten_get_now() - video().start));
}

// Only qvrun's replay in a window waits, in node: the clock is read until
// the time has passed.
void SDL_Delay(Uint32 ms)
{
    const double until = emscripten_get_now() + ms;
    while (emscripten_get_now() < until) {
    }
}

void SDL_WM_SetCaption(const char*, const char*)
{
}

int SDL_EnableUNICODE(int)
{
    return 0;
}

// BMP images (qvrun -b) are not written by this build: the stream that
// SDL would write them to cannot be opened.
SDL_RWops* SDL_RWFromFP(FILE*, int)
{
    errno = ENOTSUP;
    return nullptr;
}

int SDL_SaveBMP_RW(SDL_Surface*, SDL_RWops*, int)
{
    return -1;
}

void SDL_FreeRW(SDL_RWops*)
{
}

}  // extern "C"
