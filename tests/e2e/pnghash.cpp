// Test helper: the pixels of PNG images, as libpng decodes them, turned
// back into the screen's 5-6-5 pixel words and hashed as qvrun -H hashes
// a frame (FNV-1a 64 over the words in row order, low byte first).
//   pnghash FILE.png...   prints each file's hash, one a line
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/e2e/pixelword.h"
#include "tools/common/hash.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: pnghash FILE.png...\n");
        return 2;
    }
    for (int k = 1; k < argc; k++) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        std::vector<uint8_t> rgb;
        bool read = png_image_begin_read_from_file(&image, argv[k]) != 0;
        if (read) {
            image.format = PNG_FORMAT_RGB;
            rgb.resize(PNG_IMAGE_SIZE(image));
            read = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
        }
        if (!read) {
            std::fprintf(stderr, "pnghash: '%s': %s\n", argv[k], image.message);
            return 1;
        }
        uint64_t h = fnvoffset;
        for (size_t p = 0; p + 2 < rgb.size(); p += 3) {
            const unsigned word = pixelword(rgb[p], rgb[p + 1], rgb[p + 2]);
            const uint8_t bytes[2] = {static_cast<uint8_t>(word & 0xff),
                                      static_cast<uint8_t>(word >> 8)};
            h = fnv1a(bytes, h);
        }
        std::printf("%016llx\n", static_cast<unsigned long long>(h));
    }
    return 0;
}
