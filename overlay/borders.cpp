#include "borders.h"

namespace {

struct Line {
    float x1, y1, x2, y2;
    Uint8 grey;
};

// The steering centre line is darker; the slip lines start further right,
// clear of the scale texts.
constexpr Line kLines[] = {
    {8, 80, 392, 80, 125},   {8, 160, 392, 160, 125}, {8, 170, 392, 170, 125},
    {8, 250, 392, 250, 125}, {8, 260, 392, 260, 125}, {8, 300, 392, 300, 100},
    {8, 340, 392, 340, 125}, {18, 530, 392, 530, 125}, {18, 610, 392, 610, 125},
};

}  // namespace

void drawEachBorder(SDL_Renderer* renderer) {
    for (const Line& l : kLines) {
        SDL_SetRenderDrawColor(renderer, l.grey, l.grey, l.grey, 255);
        SDL_RenderLine(renderer, l.x1, l.y1, l.x2, l.y2);
    }
}
