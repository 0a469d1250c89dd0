// Colour shifts and gamma: the contents, damage, bonus and powerup tints the
// palette is blended toward, their fades, and the gamma table the blended
// palette goes through before the video layer gets it.
#pragma once

#include <cstdint>

// The contents tint of the view leaf's contents (the renderer, each view).
void V_ContentsShift(int contents);
// Reads svc_damage's body: the damage tint and the view kick.
void V_ReadDamage();
// The bonus and powerup tints from the player's artifact flags.
void V_PowerupShift();
// Once per drawn frame: fades, and rebuilds the palette when a tint or the
// gamma changed since the last build.
void V_RecalcPalette();
void V_MakeGammaTable(float gamma);
// True when the table was rebuilt (the gamma in force is always 0.5).
bool V_RefreshGamma();

// The gamma table and the gamma it was last built for.
extern uint8_t v_gamma_table[256];
extern float v_gamma_built;
// The palette handed to the video layer at the last build.
extern uint8_t v_shifted_palette[768];
