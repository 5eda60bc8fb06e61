// The plain reference of the rasterizer: displaysdl in its scalar form,
// one pixel at a time, with the inverse-depth buffer in the row-major
// layout of that form (entry 1 + j + k W for row k, column j). The tests
// hold the renderer's vector paths to it pixel for pixel.
#pragma once

#include <SDL.h>

#include <span>

#include "scene/scene.h"

bool directraster(SDL_Surface* screen, std::span<facerec> faces, int n, std::span<float> distmin,
                  unsigned W, unsigned H, float d, float far, bgcolour bg);
