// PNG images from our own small encoder, for qvrun's video export: no
// library, and lossless, so that a decoder gives back exactly the pixels of
// the frame.
//
// An image is 8-bit RGB, not interlaced, every row unfiltered, its pixels
// in one zlib stream of a single deflate block with the fixed Huffman
// codes. A flat-shaded frame repeats itself: its matches are looked for at
// the two distances that repeat, the pixel before and the row above.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The PNG file of a `width` x `height` image whose pixels are `rgb`, three
// bytes each (red, green, blue), row by row from the top: width and height
// at least 1, rgb.size() == 3 * width * height.
std::vector<uint8_t> pngimage(int width, int height, std::span<const uint8_t> rgb);

// The checksums of the format: CRC-32 of the chunks (ISO 3309, as PNG and
// zlib's crc32 give it) and Adler-32 of the zlib stream, each continuing
// from the value given.
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);
uint32_t adler32(std::span<const uint8_t> bytes, uint32_t adler = 1);
