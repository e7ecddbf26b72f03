// The strip along the top (wind, temperatures, humidity, fuel) and the
// session row under it (session type, time remaining / total time).
#pragma once

#include <cstddef>

#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>

struct TopStrip {
    SDL_Texture* compass = nullptr;
    SDL_Texture* windArrow = nullptr;
    SDL_Texture* airTempIcon = nullptr;
    SDL_Texture* trackTempIcon = nullptr;
    SDL_Texture* humidityIcon = nullptr;
    SDL_Texture* fuelIcon = nullptr;
    SDL_FRect compassRect{1, 1, 32, 32};
    SDL_FRect windArrowRect{5, 5, 24, 24};
    SDL_FRect airTempRect{43, 5, 24, 24};
    SDL_FRect trackTempRect{77, 5, 24, 24};
    SDL_FRect humidityRect{111, 5, 24, 24};
    SDL_FRect fuelRect{145, 5, 24, 24};

    // Texts held from frame to frame, re-made only when their value moved
    // by a step; each with the value it was made from.
    TTF_Text* windSpeedText = nullptr;
    float windSpeedLast = -1.0f;
    char windSpeedBuf[15] = {};
    TTF_Text* airTempText = nullptr;
    float airTempLast = -1.0f;
    char airTempBuf[8] = {};
    TTF_Text* trackTempText = nullptr;
    float trackTempLast = -1.0f;
    char trackTempBuf[8] = {};
    TTF_Text* humidityText = nullptr;
    int humidityLast = -1;
    char humidityBuf[8] = {};

    // Buffers of the texts made anew every frame.
    char fuelBuf[8] = {};
    char remainTime[9] = {};
    char totalTime[9] = {};
    char totalRow[18] = {};
};

extern TTF_Text* sessionTypeText;
extern char old_currentSessionNumber[3];

// Loads the six icons; the cached texts start empty.
void topStripSetUp(SDL_Renderer* renderer, TopStrip& strip);

// The first drawing step of a frame with data; ends with writeSessionType.
void drawTopStrip(SDL_Renderer* renderer, TopStrip& strip);

// The line under the strip and the session times, at 16 points.
void drawSessionTimeRow(SDL_Renderer* renderer, TopStrip& strip);

// Draws the session-type label at (5, 55), made again only when the current
// session number changes. A lookup that finds nothing (no number, or no
// type for a new number) changes nothing: the kept label is drawn, and a
// missing type is looked up again next frame.
void writeSessionType();

// "hh:mm:ss" of whole seconds, cut to the buffer.
void timeToStr(float seconds, char* buffer, size_t size);
