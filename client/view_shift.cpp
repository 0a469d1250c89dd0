// Colour shifts and gamma.
//
// Blends run in 64-bit and every channel is clamped to 0..255 before the
// gamma look-up: `v_cshift` takes any integers, and colours or percents
// outside the usual ranges must neither overflow nor index past the table.
#include "client/view_shift.h"

#include <cmath>

#include "client/client.h"
#include "client/view.h"
#include "core/common.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/msg.h"
#include "screen/vid.h"

namespace {

// Index into the player's float variables; V_PowerupShift turns the value there into an integer
// before testing its bits.
constexpr int PV_ARTIFACT_FLAGS = 176;
constexpr int32_t ARTIFACT_FLASH = 0x200;
// With DAMAGE_FADE at 150 points a second, even a tint at this cap is gone after about one second.
constexpr int32_t DAMAGE_CAP = 150;
constexpr double DAMAGE_FADE = 150;  // percent points a second
constexpr double BONUS_FADE = 100;
// The 11000 in ARTIFACT_TINTS is chosen to lie above this limit, so that entry's colour is never
// blended in.
constexpr int32_t GREY_PERCENT = 10000;  // above it a tint turns the palette grey
constexpr float GAMMA_IN_FORCE = 0.5f;

struct ArtifactTint {
    int32_t bit;
    ColorShift shift;
};
// The first matching bit gives the powerup tint.
constexpr ArtifactTint ARTIFACT_TINTS[] = {
    {0x80, {20, 70, 255, 65}},
    {0x100, {205, 205, 205, 11000}},
    {0x08, {100, 100, 100, 100}},
    {0x02, {255, 255, 0, 30}},
};

// Colour counts as well as strength, so a tint that only changes hue still makes V_RecalcPalette
// rebuild.
bool SameShift(const ColorShift& a, const ColorShift& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.percent == b.percent;
}

// Keeping each blended channel in 32-bit range bounds the next blend: a difference below 2^32
// times a 32-bit percent still fits in 64 bits.
int64_t Clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return v;
}

// The clamp has to come before the look-up, since a blend with a negative or large percent can
// leave a channel far outside the table.
uint8_t GammaOf(int64_t v) {
    if (v < 0) v = 0;
    if (v > 255) v = 255;
    return v_gamma_table[v];
}

// A frame of 0.1 s at 150 points a second takes 15 off the percent. The floor at 0 keeps a faded
// tint from turning into a negative blend.
void Fade(ColorShift* shift, double per_second) {
    shift->percent -= COM_SaturateInt(Host_FrameTime * per_second);
    if (shift->percent <= 0) shift->percent = 0;
}

}  // namespace

uint8_t v_gamma_table[256] = {};
// Starts at the identity table's gamma, which differs from GAMMA_IN_FORCE, so the first
// V_RefreshGamma builds the real table and forces a palette build.
float v_gamma_built = 1.0f;
uint8_t v_shifted_palette[768];

// The identity table the view starts with, built for gamma 1.0.
static const bool v_identity_built = [] {
    for (int i = 0; i < 256; i++) v_gamma_table[i] = (uint8_t)i;
    return true;
}();

// Contents without a case of their own get the water tint. The tint is copied, so a later edit of
// the source colour shows only after the next call.
void V_ContentsShift(int contents) {
    const ColorShift* shift;
    switch (contents) {
    case -5: shift = &v_cshift_lava; break;
    case -4: shift = &v_cshift_slime; break;
    case -1:
    case -2: shift = &v_cshift_empty; break;
    default: shift = &v_cshift_water; break;
    }
    cl.cshifts[CSHIFT_CONTENTS] = *shift;
}

void V_ReadDamage() {
    // All five values are read before anything can return, because the next message starts right
    // after them.
    const int32_t armour = MSG_ReadByte();
    const int32_t blood = MSG_ReadByte();
    Vec3 from;
    for (int i = 0; i < 3; i++) from[i] = MSG_ReadCoord();

    // The mean of both amounts, at least 10. Blood 20 and armour 10 give 15, which adds 45 points
    // to the tint, and the `else if (armour)` colour is used.
    double count = blood * 0.5 + armour * 0.5;
    if (count < 10) count = 10;
    ColorShift& damage = cl.cshifts[CSHIFT_DAMAGE];
    // Added to what is left of earlier hits, so quick hits build up to DAMAGE_CAP.
    damage.percent += (int32_t)(3 * count);
    if (damage.percent < 0) damage.percent = 0;
    if (damage.percent > DAMAGE_CAP) damage.percent = DAMAGE_CAP;
    if (blood < armour) damage = {200, 100, 100, damage.percent};
    else if (armour) damage = {220, 50, 50, damage.percent};
    else damage = {255, 0, 0, damage.percent};

    // The tint is already set here; only the kick needs a valid entity to index.
    if (cl.viewentity < 0 || cl.viewentity >= MAX_CLIENT_ENTITIES) return;
    const ClientEntity& ent = cl_entities[cl.viewentity];
    for (int i = 0; i < 3; i++) from[i] -= ent.origin[i];
    // Reduced to a direction, so the kick depends on the count and the angle of the hit, not on
    // its distance.
    Vec_Normalize(from);
    Vec3 forward, right, up;
    Vec_AngleVectors(ent.angles, forward, right, up);
    v_state.kick_roll = (float)(count * Vec_DotProduct(from, right) * v_kickroll.value);
    v_state.kick_pitch = (float)(count * Vec_DotProduct(from, forward) * v_kickpitch.value);
    v_state.kick_time = v_kicktime.value;
}

void V_PowerupShift() {
    const int32_t flags = COM_SaturateInt(cl.player_vars.v[PV_ARTIFACT_FLAGS]);
    // 256 is a full blend, since V_RecalcPalette divides by 256. It is set again on each call
    // while the bit is on, which holds off the fade.
    if (flags & ARTIFACT_FLASH) cl.cshifts[CSHIFT_BONUS] = {255, 255, 255, 256};
    ColorShift& powerup = cl.cshifts[CSHIFT_POWERUP];
    for (const ArtifactTint& t : ARTIFACT_TINTS) {
        if (flags & t.bit) {
            powerup = t.shift;
            return;
        }
    }
    // Only the strength is cleared; a blend at 0 percent leaves the channels alone whatever the
    // colour.
    powerup.percent = 0;
}

void V_MakeGammaTable(float gamma) {
    if ((double)gamma == 1.0) {
        for (int i = 0; i < 256; i++) v_gamma_table[i] = (uint8_t)i;
        return;
    }
    for (int i = 0; i < 256; i++) {
        // Adding 0.5 rounds to nearest. For gamma 0.5, entry 0 becomes 11, entry 64 becomes 128
        // and entry 255 stays 255, so dark colours are lifted most.
        int v = (int)(255 * std::pow((i + 0.5) / 255.5, (double)gamma) + 0.5);
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        v_gamma_table[i] = (uint8_t)v;
    }
}

bool V_RefreshGamma() {
    // The palette is always built for 0.5; the variable's text is left as set.
    v_gamma.value = GAMMA_IN_FORCE;
    if (v_gamma_built == GAMMA_IN_FORCE) return false;
    v_gamma_built = GAMMA_IN_FORCE;
    V_MakeGammaTable(GAMMA_IN_FORCE);
    vid.view_changed = 1;
    return true;
}

void V_RecalcPalette() {
    V_PowerupShift();
    bool changed = false;
    for (int i = 0; i < COLOR_SHIFT_COUNT; i++) {
        // Compared and saved before the fades below, so a fade in this frame shows up as a
        // difference in the next one. The rebuilds stop by themselves once the percent rests at 0.
        if (!SameShift(cl.cshifts[i], cl.prev_cshifts[i])) {
            changed = true;
            cl.prev_cshifts[i] = cl.cshifts[i];
        }
    }
    Fade(&cl.cshifts[CSHIFT_DAMAGE], DAMAGE_FADE);
    Fade(&cl.cshifts[CSHIFT_BONUS], BONUS_FADE);
    const bool rebuilt = V_RefreshGamma();
    if (!changed && !rebuilt) return;
    if (!Host_BasePalette) return;

    for (int e = 0; e < 256; e++) {
        int64_t rgb[3] = {Host_BasePalette[e * 3], Host_BasePalette[e * 3 + 1], Host_BasePalette[e * 3 + 2]};
        // The tints apply in index order, each to the result of the one before it.
        for (int i = 0; i < COLOR_SHIFT_COUNT; i++) {
            const ColorShift& s = cl.cshifts[i];
            if (s.percent > GREY_PERCENT) {
                // The weights add up to 255, not 256, so pure white turns into 254. Later tints
                // still colour the grey.
                const int64_t grey = Clamp32((rgb[0] * 76 + rgb[1] * 141 + rgb[2] * 38) / 256);
                rgb[0] = rgb[1] = rgb[2] = grey;
                continue;
            }
            const int32_t target[3] = {s.red, s.green, s.blue};
            // A percent of 256 reaches the target. From 100 toward 200 at 128 the step is (100 *
            // 128) >> 8 = 50, giving 150.
            for (int c = 0; c < 3; c++) rgb[c] = Clamp32(rgb[c] + (((target[c] - rgb[c]) * s.percent) >> 8));
        }
        for (int c = 0; c < 3; c++) v_shifted_palette[e * 3 + c] = GammaOf(rgb[c]);
    }
    VID_ApplyShiftedPalette(v_shifted_palette);
}
