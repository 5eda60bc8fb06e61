// Test helper for the end-to-end tests under Xvfb:
//   xhelper close TITLE          sends the window titled TITLE a close request
//                                (WM_DELETE_WINDOW), as a window manager would
//   xhelper pixel FILE.xwd X Y   prints the red, green and blue (0..255) of the
//                                pixel at column X, row Y of an xwd screen dump
//   xhelper shows FILE.xwd FRAME.bmp SCALE
//                                whether the screen dump shows the frame
//                                FRAME.bmp scaled SCALE times in its middle
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "tests/e2e/pixelword.h"

namespace {

Window findtitled(Display* dpy, Window w, const char* title)
{
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
        bool match = std::strcmp(name, title) == 0;
        XFree(name);
        if (match)
            return w;
    }
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(dpy, w, &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !found; i++)
            found = findtitled(dpy, kids[i], title);
        if (kids)
            XFree(kids);
    }
    return found;
}

int closewindow(const char* title)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "xhelper: no display\n");
        return 2;
    }
    Window w = findtitled(dpy, DefaultRootWindow(dpy), title);
    if (!w) {
        std::fprintf(stderr, "xhelper: no window titled '%s'\n", title);
        return 1;
    }
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XCloseDisplay(dpy);
    return 0;
}

uint32_t be32(const std::vector<unsigned char>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

using rgb = std::array<uint8_t, 3>;

// A screen dump: its pixels row by row, each channel widened to 0..255.
struct screendump {
    int width = 0, height = 0;
    std::vector<rgb> pixels;
};

// Reads a ZPixmap xwd dump of 16 or 32 bits per pixel with true colour masks.
bool readxwd(const char* path, screendump& s)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < 100) {
        std::fprintf(stderr, "xhelper: '%s' is no xwd file\n", path);
        return false;
    }
    const uint32_t header = be32(b, 0), width = be32(b, 16), height = be32(b, 20);
    const uint32_t byteorder = be32(b, 28), bpp = be32(b, 44), line = be32(b, 48);
    const uint32_t masks[3] = {be32(b, 56), be32(b, 60), be32(b, 64)};
    const uint32_t ncolors = be32(b, 76);
    const size_t at = header + size_t(ncolors) * 12;
    if ((bpp != 16 && bpp != 32) || width == 0 || height == 0 || width > 1u << 15 ||
        height > 1u << 15 || line < width * (bpp / 8) || at + size_t(height) * line > b.size()) {
        std::fprintf(stderr, "xhelper: '%s' is no xwd dump of 16 or 32 bits a pixel\n", path);
        return false;
    }
    s.width = int(width);
    s.height = int(height);
    s.pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            const size_t p = at + size_t(y) * line + size_t(x) * (bpp / 8);
            uint32_t v = 0;
            for (uint32_t k = 0; k < bpp / 8; k++) {
                uint32_t byte = b[p + k];
                v |= byteorder == 0 ? byte << (8 * k) : byte << (8 * (bpp / 8 - 1 - k));
            }
            rgb& c = s.pixels[size_t(y) * width + x];
            for (int i = 0; i < 3; i++) {
                uint32_t m = masks[i];
                int shift = 0;
                while (m && !(m & 1))
                    m >>= 1, shift++;
                c[i] = m ? uint8_t(((v >> shift) & m) * 255 / m) : 0;
            }
        }
    return true;
}

int pixel(const char* path, int x, int y)
{
    screendump s;
    if (!readxwd(path, s))
        return 2;
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) {
        std::fprintf(stderr, "xhelper: pixel %d,%d not in '%s'\n", x, y, path);
        return 2;
    }
    const rgb& c = s.pixels[size_t(y) * s.width + x];
    std::printf("%d %d %d\n", c[0], c[1], c[2]);
    return 0;
}

// Whether the screen dump shows the frame FRAME.bmp (as qvrun -b saves it)
// in its middle, each pixel a SCALE x SCALE block, black around it. The
// display widens the frame's 5-6-5 words to 8 bits a channel its own way:
// each screen pixel gives back the word of its frame pixel, and all the
// pixels of one word show one colour.
int shows(const char* dump, const char* bmp, int scale)
{
    screendump s;
    if (!readxwd(dump, s))
        return 2;
    SDL_Surface* frame = SDL_LoadBMP(bmp);
    if (!frame) {
        std::fprintf(stderr, "xhelper: cannot read '%s': %s\n", bmp, SDL_GetError());
        return 2;
    }
    const int fw = frame->w, fh = frame->h;
    if (scale < 1 || fw * scale > s.width || fh * scale > s.height) {
        std::fprintf(stderr, "xhelper: '%s' scaled %d times does not fit the screen of %dx%d\n",
                     bmp, scale, s.width, s.height);
        SDL_FreeSurface(frame);
        return 2;
    }
    const int left = (s.width - fw * scale) / 2, top = (s.height - fh * scale) / 2;
    std::map<unsigned, rgb> shown;  // the screen's colour of each word
    long wrong = 0;
    for (int y = 0; y < s.height; y++)
        for (int x = 0; x < s.width; x++) {
            const rgb& c = s.pixels[size_t(y) * s.width + x];
            const int fx = (x - left) / scale, fy = (y - top) / scale;
            rgb want{0, 0, 0};  // black around the frame
            bool ok;
            if (x < left || y < top || fx >= fw || fy >= fh) {
                ok = c == want;
            } else {
                const int bytes = frame->format->BytesPerPixel;
                const uint8_t* f =
                    static_cast<const uint8_t*>(frame->pixels) + fy * frame->pitch + fx * bytes;
                uint32_t v = 0;  // the surface's pixel value, in the host's (little-endian) order
                for (int k = 0; k < bytes; k++)
                    v |= uint32_t(f[k]) << (8 * k);
                SDL_GetRGB(v, frame->format, &want[0], &want[1], &want[2]);
                const unsigned word = pixelword(want[0], want[1], want[2]);
                ok = pixelword(c[0], c[1], c[2]) == word &&
                     shown.emplace(word, c).first->second == c;
            }
            if (!ok && wrong++ == 0)
                std::fprintf(
                    stderr,
                    "xhelper: pixel %d,%d of '%s' is %d %d %d where the frame's %d %d %d shows\n",
                    x, y, dump, c[0], c[1], c[2], want[0], want[1], want[2]);
        }
    SDL_FreeSurface(frame);
    if (wrong) {
        std::fprintf(stderr, "xhelper: %ld pixels of '%s' are not '%s' scaled %d times\n", wrong,
                     dump, bmp, scale);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "close") == 0)
        return closewindow(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "pixel") == 0)
        return pixel(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 5 && std::strcmp(argv[1], "shows") == 0)
        return shows(argv[2], argv[3], std::atoi(argv[4]));
    std::fprintf(stderr, "usage: xhelper close TITLE | xhelper pixel FILE.xwd X Y | xhelper shows "
                         "FILE.xwd FRAME.bmp SCALE\n");
    return 2;
}
