// The rasterizer's rules written out plainly, one pixel at a time, with the
// inverse-depth buffer in the row-major layout of the rules (entry
// 1 + j + k W for row k, column j). The tests hold the renderer's fast
// paths to it pixel for pixel.
#pragma once

#include <SDL.h>

#include <span>

#include "scene/scene.h"

bool directraster(SDL_Surface* screen, std::span<facerec> faces, int n, std::span<float> distmin,
                  unsigned W, unsigned H, float d, float far, bgcolour bg);
