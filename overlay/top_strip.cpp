/*
 * Draws an overlay's top strip from telemetry: a wind arrow turned over a faded compass with its
 * speed, air and track temperatures, humidity, fuel, then the session type and a row of remaining
 * and total session time. topStripSetUp must run before drawing, to load the icon textures and
 * reset the cached values. The wind, temperature and humidity texts are held in TopStrip and
 * re-made only when their value moves by a step; fuel and time texts are made and destroyed every
 * frame. The session-type label lives in file-level globals and is rebuilt only when a new session
 * number yields a type.
 */
#include "top_strip.h"

#include <SDL3_image/SDL_image.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "overlay_globals.h"

// Held across frames and destroyed before each replacement; null until a session type is first
// found.
TTF_Text* sessionTypeText = nullptr;
// The session number the current label was made for; up to two characters plus the terminator.
char old_currentSessionNumber[3] = "";

namespace {

// Faded icons get alpha 100 of 255.
SDL_Texture* loadIcon(SDL_Renderer* renderer, const char* path, bool faded = false) {
    SDL_Surface* surface = IMG_Load(path);
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    // The compass rose stays in the background of the wind arrow.
    if (faded) SDL_SetTextureAlphaMod(texture, 100);
    SDL_DestroySurface(surface);
    return texture;
}

// Re-makes a held temperature text when the value moved by 0.1 or more.
void updateTemperature(float value, TTF_Text*& text, float& last, char (&buf)[8]) {
    // With last at 21.3, a value of 21.38 (0.08 away) keeps the old text, while 21.46 re-makes it
    // as "21.5C"; the starting -1 makes the first call re-make it for any value above -0.9.
    if (std::fabs(value - last) >= 0.1f) {
        if (text) TTF_DestroyText(text);
        std::snprintf(buf, sizeof buf, "%.1fC", value);
        text = TTF_CreateText(engine, font, buf, sizeof buf);
        last = value;
    }
}

}  // namespace

void topStripSetUp(SDL_Renderer* renderer, TopStrip& s) {
    s.compass = loadIcon(renderer, "assets/compass-arrows.png", true);
    s.windArrow = loadIcon(renderer, "assets/wind-arrow.png");
    s.airTempIcon = loadIcon(renderer, "assets/temperature.png");
    s.trackTempIcon = loadIcon(renderer, "assets/track.png");
    s.humidityIcon = loadIcon(renderer, "assets/humidity.png");
    s.fuelIcon = loadIcon(renderer, "assets/fuel.png");

    s.airTempText = s.trackTempText = s.humidityText = s.windSpeedText = nullptr;
    s.airTempLast = -1.0f;
    s.trackTempLast = -1.0f;
    s.humidityLast = -1;
    s.windSpeedLast = -1.0f;
    std::memset(s.remainTime, 0, sizeof s.remainTime);
    std::memset(s.totalTime, 0, sizeof s.totalTime);
    std::memset(s.totalRow, 0, sizeof s.totalRow);
}

void drawTopStrip(SDL_Renderer* renderer, TopStrip& s) {
    // Radians to degrees plus a half turn, e.g. 3.1416 rad gives about 180 + 180 = 360, which
    // wraps to 0; one subtraction covers any result below 720.
    float angle = static_cast<float>(180.0 + telemValue("WindDir") * kDegreesPerRadian);
    if (angle >= 360.0f) angle -= 360.0f;

    // Multiplied by 3.6, as m/s to km/h: 5 gives 18.
    const float speed = static_cast<float>(telemValue("WindVel") * 3.6);
    // Compared with the unrounded speed, so the text does not flicker
    // between two whole numbers.
    if (std::fabs(speed - s.windSpeedLast) >= 1.0f) {
        if (s.windSpeedText) TTF_DestroyText(s.windSpeedText);
        std::snprintf(s.windSpeedBuf, sizeof s.windSpeedBuf, "%.0f km/h", std::roundf(speed));
        s.windSpeedText = TTF_CreateText(engine, font, s.windSpeedBuf, sizeof s.windSpeedBuf);
        s.windSpeedLast = speed;
    }
    // The font is shared, so this size also holds for the temperature, humidity and fuel texts
    // drawn below, until writeSessionType sets 16.
    TTF_SetFontSize(font, 14);
    TTF_DrawRendererText(s.windSpeedText, 4, 34);
    SDL_RenderTexture(renderer, s.compass, nullptr, &s.compassRect);
    SDL_RenderTextureRotated(renderer, s.windArrow, nullptr, &s.windArrowRect, angle, nullptr, SDL_FLIP_NONE);

    const float airTemp = telemValue("AirTemp");
    const float trackTemp = telemValue("TrackTemp");
    // A fraction times 100, truncated: 0.456 gives 45.
    const int humidity = truncToInt(telemValue("RelativeHumidity") * 100.0f);
    const float fuel = telemValue("FuelLevel");

    updateTemperature(airTemp, s.airTempText, s.airTempLast, s.airTempBuf);
    SDL_RenderTexture(renderer, s.airTempIcon, nullptr, &s.airTempRect);
    TTF_DrawRendererText(s.airTempText, 43, 34);

    updateTemperature(trackTemp, s.trackTempText, s.trackTempLast, s.trackTempBuf);
    SDL_RenderTexture(renderer, s.trackTempIcon, nullptr, &s.trackTempRect);
    TTF_DrawRendererText(s.trackTempText, 77, 34);

    // Subtracted wide: both percentages can sit at opposite ends of int.
    if (std::fabs(static_cast<float>(static_cast<long long>(humidity) - s.humidityLast)) >= 0.1f) {
        if (s.humidityText) TTF_DestroyText(s.humidityText);
        std::snprintf(s.humidityBuf, sizeof s.humidityBuf, "%d%%", humidity);
        s.humidityText = TTF_CreateText(engine, font, s.humidityBuf, sizeof s.humidityBuf);
        s.humidityLast = humidity;
    }
    SDL_RenderTexture(renderer, s.humidityIcon, nullptr, &s.humidityRect);
    TTF_DrawRendererText(s.humidityText, 113, 34);

    SDL_RenderTexture(renderer, s.fuelIcon, nullptr, &s.fuelRect);
    std::snprintf(s.fuelBuf, sizeof s.fuelBuf, "%.1fL", fuel);
    // Made from the current value each frame and destroyed right after drawing, so nothing is held
    // between frames.
    TTF_Text* fuelText = TTF_CreateText(engine, font, s.fuelBuf, sizeof s.fuelBuf);
    TTF_DrawRendererText(fuelText, 147, 34);
    TTF_DestroyText(fuelText);

    // Called last because it switches the shared font to 16 points.
    writeSessionType();
}

void writeSessionType() {
    char number[3] = "";
    // At most two characters are read, enough for session numbers up to 99.
    const bool found = client->getSessionStrVal("SessionInfo:CurrentSessionNum:", number, 2) != 0;
    if (found && std::strcmp(number, old_currentSessionNumber) != 0) {
        char path[49];
        // For number "1" this gives "SessionInfo:Sessions:SessionNum:{1}SessionType:".
        std::snprintf(path, sizeof path, "SessionInfo:Sessions:SessionNum:{%s}SessionType:", number);
        char type[19] = "";
        if (client->getSessionStrVal(path, type, 18) != 0) {
            if (sessionTypeText) TTF_DestroyText(sessionTypeText);
            sessionTypeText = TTF_CreateText(engine, font, type, 18);
            TTF_SetTextColor(sessionTypeText, 255, 204, 0, 255);
            std::strcpy(old_currentSessionNumber, number);
        }
    }
    TTF_SetFontSize(font, 16);
    TTF_DrawRendererText(sessionTypeText, 5, 55);
}

void drawSessionTimeRow(SDL_Renderer* renderer, TopStrip& s) {
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 100);
    // A translucent white rule at y 52 from x 5 to 395, separating this row from the strip above.
    SDL_RenderLine(renderer, 5, 52, 395, 52);

    const float total = telemValue("SessionTimeTotal");
    const float remain = telemValue("SessionTimeRemain");
    timeToStr(total, s.totalTime, sizeof s.totalTime);
    timeToStr(remain, s.remainTime, sizeof s.remainTime);

    TTF_SetFontSize(font, 16);
    // Remaining time at x 55, then "/total" at x 105, e.g. "00:12:30" then "/01:00:00".
    TTF_Text* text = TTF_CreateText(engine, font, s.remainTime, sizeof s.remainTime);
    TTF_DrawRendererText(text, 55, 55);
    TTF_DestroyText(text);

    std::snprintf(s.totalRow, sizeof s.totalRow, "/%s", s.totalTime);
    text = TTF_CreateText(engine, font, s.totalRow, sizeof s.totalRow);
    TTF_DrawRendererText(text, 105, 55);
    TTF_DestroyText(text);
}

void timeToStr(float seconds, char* buffer, size_t size) {
    // Hours from the float division, minutes and seconds from the whole
    // seconds: fractions of a second are dropped.
    const int hours = truncToInt(seconds / 3600.0f);
    const int whole = truncToInt(seconds);
    const int rest = whole % 3600;
    std::snprintf(buffer, size, "%02d:%02d:%02d", hours, rest / 60, rest % 60);
}
