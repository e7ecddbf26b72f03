// The panel shown while the simulator sends nothing.
#pragma once

#include <SDL3/SDL.h>

// A dark red gradient over the whole window and "Sim OFF" in white at the
// font's current size. The caller sets the size and presents.
void simOffMessage(SDL_Renderer* renderer);
