// The screen's 5-6-5 pixel word of a colour of 8 bits a channel: the top 5,
// 6 and 5 bits of red, green and blue. Every way of widening a word to 8
// bits a channel (SDL's shifts, a renderer's scaling by 255 / 31 and 255 /
// 63) keeps those bits, so this gives back the word a picture was drawn in.
#pragma once

#include <cstdint>

inline unsigned pixelword(uint8_t r, uint8_t g, uint8_t b)
{
    return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
}
