/*
 * Hands the whole run to runOverlay and returns its exit code.
 */
#include <SDL3/SDL_main.h>

#include "overlay.h"

int main(int, char**) { return runOverlay(); }
