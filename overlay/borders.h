// The grey lines that frame the throttle, brake, steering and slip bands.
#pragma once

#include <SDL3/SDL.h>

// Nine lines; leaves the draw colour at (125, 125, 125, 255).
void drawEachBorder(SDL_Renderer* renderer);
