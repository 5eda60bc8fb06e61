// Test helper for the end-to-end tests under Xvfb:
//   xhelper close TITLE          sends the window titled TITLE a close request
//                                (WM_DELETE_WINDOW), as a window manager would
//   xhelper pixel FILE.xwd X Y   prints the red, green and blue (0..255) of the
//                                pixel at column X, row Y of an xwd screen dump
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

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

// Reads a ZPixmap xwd dump of 16 or 32 bits per pixel with true colour masks.
int pixel(const char* path, int x, int y)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < 100) {
        std::fprintf(stderr, "xhelper: '%s' is no xwd file\n", path);
        return 2;
    }
    const uint32_t header = be32(b, 0), width = be32(b, 16), height = be32(b, 20);
    const uint32_t byteorder = be32(b, 28), bpp = be32(b, 44), line = be32(b, 48);
    const uint32_t masks[3] = {be32(b, 56), be32(b, 60), be32(b, 64)};
    const uint32_t ncolors = be32(b, 76);
    const size_t at = header + size_t(ncolors) * 12 + size_t(y) * line + size_t(x) * (bpp / 8);
    if (x < 0 || y < 0 || uint32_t(x) >= width || uint32_t(y) >= height ||
        (bpp != 16 && bpp != 32) || at + bpp / 8 > b.size()) {
        std::fprintf(stderr, "xhelper: pixel %d,%d not in '%s'\n", x, y, path);
        return 2;
    }
    uint32_t v = 0;
    for (uint32_t k = 0; k < bpp / 8; k++) {
        uint32_t byte = b[at + k];
        v |= byteorder == 0 ? byte << (8 * k) : byte << (8 * (bpp / 8 - 1 - k));
    }
    int rgb[3];
    for (int c = 0; c < 3; c++) {
        uint32_t m = masks[c];
        int shift = 0;
        while (m && !(m & 1))
            m >>= 1, shift++;
        rgb[c] = m ? int(((v >> shift) & m) * 255 / m) : 0;
    }
    std::printf("%d %d %d\n", rgb[0], rgb[1], rgb[2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "close") == 0)
        return closewindow(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "pixel") == 0)
        return pixel(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    std::fprintf(stderr, "usage: xhelper close TITLE | xhelper pixel FILE.xwd X Y\n");
    return 2;
}
