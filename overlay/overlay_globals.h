// What the overlay's parts share: the client, the text engine and the one
// font, and the graphs' eight label texts, made at start-up and kept for the
// whole run.
#pragma once

#include <SDL3_ttf/SDL_ttf.h>

#include "telem_client.h"
#include "telem_typed_read.h"

extern telemClient* client;
extern TTF_TextEngine* engine;
extern TTF_Font* font;

extern TTF_Text* LFShockText;
extern TTF_Text* RFShockText;
extern TTF_Text* LRShockText;
extern TTF_Text* RRShockText;
extern TTF_Text* slipAngleTitleText;
extern TTF_Text* slipAngleMinText;
extern TTF_Text* slipAngleCenterText;
extern TTF_Text* slipAngleMaxText;

// The eight label texts of the graphs, on `engine` and `font`.
void createLabelTexts();

// Element 0 of a telemetry variable as float; 0 for a name the simulator
// does not publish.
inline float telemValue(const char* name) {
    return client->getVarFloat(client->getVarIdx(name), 0);
}

// Telemetry can hold any float, and a cast outside int's range is
// undefined: the client's truncation saturates instead (NaN gives 0).
using telem_read::truncToInt;

// A double: each conversion multiplies in double and only then narrows to
// float.
constexpr double kDegreesPerRadian = 57.29577951308232;
