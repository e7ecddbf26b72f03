// The scrolling graphs: each call appends the newest value to an 800-sample
// history, draws the history across its band, a disc at the newest sample
// and the value as text.
#pragma once

#include <cstddef>

#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>

constexpr int kHistoryLength = 800;

// Pixels between consecutive samples of a full-width and a half-width graph.
constexpr float stepX = 0.48f;
constexpr float stepX_half = 0.23f;

// Oldest sample first, newest in the last slot.
extern float throttles[kHistoryLength];
extern float brakes[kHistoryLength];
extern float steerings[kHistoryLength];
extern float LFshockDefl[kHistoryLength];
extern float RFshockDefl[kHistoryLength];
extern float LRshockDefl[kHistoryLength];
extern float RRshockDefl[kHistoryLength];
extern float slipAngles[kHistoryLength];

// Drops the oldest sample; the last slot keeps its value until overwritten.
void shiftArray(float* history);

// A filled disc in the current draw colour; one pixel wider to the right
// and downwards than to the left and upwards.
void DrawCircle(SDL_Renderer* renderer, int centreX, int centreY, int radius);

// Pedal graph: value 0 on the band's bottom edge (top + 80), 1 on its top.
void drawTelemetry(SDL_Renderer* renderer, float* history, const char* name, float width, int top,
                   float step);

// Steering graph from an angle in radians, with the wheel image turned to it.
void drawSteeringFromRadiusToDegree(SDL_Renderer* renderer, float* history, const char* name, int top,
                                    SDL_Texture* wheel);

// Half-width shock-deflection graph from metres, with its corner label.
void drawTelemetryShockDefl(SDL_Renderer* renderer, float* history, TTF_Text* label, const char* name,
                            float width, int left, int top, float step);

// Slip-angle graph from degrees, with its title and -10..10 scale.
void drawSlipAngles(SDL_Renderer* renderer, float slipAngle, int top, float step);

// The value texts as the graphs show them, from the newest stored sample.
void pedalValueText(float stored, char* buf, size_t size);
void steeringValueText(float stored, char* buf, size_t size);
void shockValueText(float stored, char* buf, size_t size);
void slipValueText(float stored, char* buf, size_t size);
