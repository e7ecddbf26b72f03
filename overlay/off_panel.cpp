/*
 * Paints the off panel line by line over the 400 by 650 window area, then draws "Sim OFF" once at
 * (40, 200).
 */
#include "off_panel.h"

#include "overlay_globals.h"

void simOffMessage(SDL_Renderer* renderer) {
    for (int y = 0; y < 650; ++y) {
        // Red and blue grow downwards: at y = 455, red is 180 * 455 / 650 = 126 and blue 10 + 14 =
        // 24.
        const Uint8 red = static_cast<Uint8>(180.0 * y / 650);
        const Uint8 blue = static_cast<Uint8>(10 + 20.0 * y / 650);
        SDL_SetRenderDrawColor(renderer, red, 0, blue, 155);
        SDL_RenderLine(renderer, 0, static_cast<float>(y), 400, static_cast<float>(y));
    }
    TTF_Text* text = TTF_CreateText(engine, font, "Sim OFF", 0);
    TTF_DrawRendererText(text, 40, 200);
    TTF_DestroyText(text);
}
