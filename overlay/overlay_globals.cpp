/*
 * Holds what the overlay's parts share: the client taken at static initialisation, and the engine,
 * font and label texts filled in at start-up, where createLabelTexts must run only after engine
 * and font are set.
 */
#include "overlay_globals.h"

telemClient* client = telemClient::instance();
TTF_TextEngine* engine = nullptr;
TTF_Font* font = nullptr;

TTF_Text* LFShockText = nullptr;
TTF_Text* RFShockText = nullptr;
TTF_Text* LRShockText = nullptr;
TTF_Text* RRShockText = nullptr;
TTF_Text* slipAngleTitleText = nullptr;
TTF_Text* slipAngleMinText = nullptr;
TTF_Text* slipAngleCenterText = nullptr;
TTF_Text* slipAngleMaxText = nullptr;

void createLabelTexts() {
    // Length 0 has SDL_ttf take each string up to its terminating null.
    LFShockText = TTF_CreateText(engine, font, "LFShockDef", 0);
    RFShockText = TTF_CreateText(engine, font, "RFShockDef", 0);
    LRShockText = TTF_CreateText(engine, font, "LRShockDef", 0);
    RRShockText = TTF_CreateText(engine, font, "RRShockDef", 0);
    slipAngleTitleText = TTF_CreateText(engine, font, "SlipAngle", 0);
    slipAngleMinText = TTF_CreateText(engine, font, "-10\xC2\xB0", 0);
    slipAngleCenterText = TTF_CreateText(engine, font, "0\xC2\xB0", 0);
    slipAngleMaxText = TTF_CreateText(engine, font, "10\xC2\xB0", 0);
    // Only the slip-angle texts get a colour here; the four shock labels keep what TTF_CreateText
    // gives them.
    TTF_SetTextColor(slipAngleTitleText, 255, 255, 255, 200);
    TTF_SetTextColor(slipAngleMinText, 255, 255, 255, 220);
    TTF_SetTextColor(slipAngleCenterText, 255, 255, 255, 220);
    TTF_SetTextColor(slipAngleMaxText, 255, 255, 255, 220);
}
