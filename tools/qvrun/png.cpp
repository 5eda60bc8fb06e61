#include "tools/qvrun/png.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace {

constexpr int bytesperpixel = 3;   // 8-bit RGB
constexpr uint8_t colourtype = 2;  // RGB
constexpr uint8_t nofilter = 0;    // the filter type byte before each row

// Deflate (RFC 1951) with the fixed Huffman codes.
constexpr int minmatch = 3;
constexpr int maxmatch = 258;
constexpr size_t maxdistance = 32768;
constexpr int endofblock = 256;

// Length codes 257..285: the first length of each and its extra bits.
constexpr int lengthbase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int lengthextra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Distance codes 0..29 likewise.
constexpr int distancebase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int distanceextra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Bits into bytes, the first bit in the lowest bit of a byte.
struct bitwriter {
    std::vector<uint8_t>& out;
    uint64_t pending = 0;
    int count = 0;  // bits pending

    void bits(uint32_t value, int n)
    {
        pending |= static_cast<uint64_t>(value) << count;
        count += n;
        while (count >= 8) {
            out.push_back(static_cast<uint8_t>(pending));
            pending >>= 8;
            count -= 8;
        }
    }
    // A Huffman code goes out from its most significant bit on.
    void code(uint32_t value, int n)
    {
        uint32_t reversed = 0;
        for (int k = 0; k < n; k++)
            reversed |= ((value >> k) & 1u) << (n - 1 - k);
        bits(reversed, n);
    }
    void flush()
    {
        if (count > 0)
            bits(0, 8 - count);
    }
};

// The fixed literal/length code of a symbol 0..287.
void symbol(bitwriter& w, int sym)
{
    if (sym < 144)
        w.code(0x30 + sym, 8);
    else if (sym < 256)
        w.code(0x190 + (sym - 144), 9);
    else if (sym < 280)
        w.code(sym - 256, 7);
    else
        w.code(0xc0 + (sym - 280), 8);
}

// The index of the last base not above `value`.
template <size_t n>
int codeof(const int (&base)[n], int value)
{
    int k = 0;
    while (k + 1 < static_cast<int>(n) && base[k + 1] <= value)
        k++;
    return k;
}

void match(bitwriter& w, int length, int distance)
{
    const int l = codeof(lengthbase, length);
    symbol(w, 257 + l);
    w.bits(static_cast<uint32_t>(length - lengthbase[l]), lengthextra[l]);
    const int d = codeof(distancebase, distance);
    w.code(static_cast<uint32_t>(d), 5);
    w.bits(static_cast<uint32_t>(distance - distancebase[d]), distanceextra[d]);
}

// One final block with the fixed codes: at each position the longer of the
// matches at the two distances, a literal where neither reaches minmatch.
void deflate(std::span<const uint8_t> data, size_t rowbytes, std::vector<uint8_t>& out)
{
    bitwriter w{out};
    w.bits(1, 1);  // the final block
    w.bits(1, 2);  // of fixed Huffman codes
    const size_t distances[] = {bytesperpixel, rowbytes};
    size_t i = 0;
    while (i < data.size()) {
        const size_t most = std::min<size_t>(maxmatch, data.size() - i);
        size_t best = 0, bestdistance = 0;
        for (const size_t d : distances) {
            if (d > i || d > maxdistance)
                continue;
            size_t n = 0;
            while (n < most && data[i + n] == data[i + n - d])
                n++;
            if (n > best) {
                best = n;
                bestdistance = d;
            }
        }
        if (best >= minmatch) {
            match(w, static_cast<int>(best), static_cast<int>(bestdistance));
            i += best;
        } else {
            symbol(w, data[i]);
            i++;
        }
    }
    symbol(w, endofblock);
    w.flush();
}

constexpr std::array<uint32_t, 256> crctable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}();

void be32(std::vector<uint8_t>& out, uint32_t v)
{
    for (const int shift : {24, 16, 8, 0})
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// A chunk: its length, type, data and the CRC of type and data.
void chunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data)
{
    be32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    be32(out, crc32(std::span(out).subspan(start)));
}

}  // namespace

uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc)
{
    uint32_t c = crc ^ 0xffffffffu;
    for (const uint8_t b : bytes)
        c = crctable[(c ^ b) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

uint32_t adler32(std::span<const uint8_t> bytes, uint32_t adler)
{
    constexpr uint32_t modulus = 65521;
    // The most bytes summed before b could overflow 32 bits.
    constexpr size_t run = 5552;
    uint32_t a = adler & 0xffff, b = adler >> 16;
    for (size_t at = 0; at < bytes.size(); at += run) {
        for (const uint8_t byte : bytes.subspan(at, std::min(run, bytes.size() - at))) {
            a += byte;
            b += a;
        }
        a %= modulus;
        b %= modulus;
    }
    return b << 16 | a;
}

std::vector<uint8_t> pngimage(int width, int height, std::span<const uint8_t> rgb)
{
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    const size_t rowbytes = 1 + bytesperpixel * w;  // with its filter type byte
    std::vector<uint8_t> raw;
    raw.reserve(rowbytes * h);
    for (size_t k = 0; k < h; k++) {
        raw.push_back(nofilter);
        const auto row = rgb.subspan(k * bytesperpixel * w, bytesperpixel * w);
        raw.insert(raw.end(), row.begin(), row.end());
    }

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> header;
    be32(header, static_cast<uint32_t>(width));
    be32(header, static_cast<uint32_t>(height));
    // Bit depth, colour type, deflate, the filter method, no interlace.
    header.insert(header.end(), {8, colourtype, 0, 0, 0});
    chunk(out, "IHDR", header);

    // zlib: deflate with a 32K window at the fastest level, then Adler-32.
    std::vector<uint8_t> stream = {0x78, 0x01};
    deflate(raw, rowbytes, stream);
    be32(stream, adler32(raw));
    chunk(out, "IDAT", stream);
    chunk(out, "IEND", {});
    return out;
}
