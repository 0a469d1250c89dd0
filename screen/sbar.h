// The status bar (health, mana, armour class, the lower information panel,
// active rings and artifacts, scoreboards, puzzle pieces), the inventory
// strip with its selection, and the plaques, objectives and intermission
// screens. The entry points the screen update and the client call are
// declared in screen/screen.h; this is the rest.
#pragma once

#include <cstdint>

#include "core/cvar.h"

struct Picture;

// ---- Status bar state
// ---------------------------------------------------------------

// Rows of the bar above the screen's bottom edge; negative while hidden.
constexpr float SB_HEIGHT_NORMAL = 46.0f;
constexpr float SB_HEIGHT_HIDDEN = -23.0f;
constexpr float SB_HEIGHT_INFO = 144.0f;
constexpr float SB_CHAIN_LENGTH = 195.0f;
constexpr int SB_MAX_FRAGS = 16;

extern float sb_height;
extern float sb_target_height;
extern int32_t sb_redraw_count;
extern int32_t sb_info_shown;
extern int32_t sb_scores_shown;
// 0..9 then the minus sign.
extern const Picture* sb_digits[11];
extern const Picture* sb_colon;
extern const Picture* sb_slash;
extern float sb_chain_pos;
extern int32_t sb_frag_order[SB_MAX_FRAGS];
extern int32_t sb_frag_count;
extern int32_t sb_ring_icon_y;
extern int32_t sb_artifact_x;
extern int32_t sb_prev_artifact_flags;

extern Cvar sb_barspeed;
extern Cvar sb_dm_mode;

// Player variable elements the bar reads.
constexpr int PV_MAX_HEALTH = 91;
constexpr int PV_BLUE_MANA = 93;
constexpr int PV_GREEN_MANA = 94;
constexpr int PV_MAX_MANA = 95;
constexpr int PV_ARMOR_FIRST = 96;  // 96..99
constexpr int PV_LEVEL = 100;
constexpr int PV_INTELLIGENCE = 101;
constexpr int PV_WISDOM = 102;
constexpr int PV_DEXTERITY = 103;
constexpr int PV_STRENGTH = 104;
constexpr int PV_EXPERIENCE = 105;
constexpr int PV_RING_FIRST = 106;  // 106..109
constexpr int PV_ABILITIES = 141;
constexpr int PV_ACTIVE_RINGS = 173;
constexpr int PV_ACTIVE_ARTIFACTS = 176;

// ---- Status bar operations
// ----------------------------------------------------------

void SB_DrawDeathmatchScores();
void SB_DrawBigNumber(int x, int y, int value, int digits);
// The decimal text of value into text (at least 12 bytes); its length.
int SB_IntToDigits(int value, char* text);
// Moves the health gem toward health x 195 / max.
void SB_UpdateHealthChain(float health, float max);
int SB_ArmorClassValue();
void SB_DrawMiniBar();
void SB_DrawLowerBar();
void SB_DrawActiveRings();
void SB_DrawActiveArtifacts();
void SB_SortFrags();
void SB_PlayerBarColors(int slot, int* top, int* bottom);
void SB_DrawMiniFrags();
void SB_DrawPuzzlePieces();
// The display name of a puzzle piece from "puzzles.txt" into name (at least
// SB_PUZZLE_NAME_SIZE bytes); "Unknown" when not found.
constexpr int SB_PUZZLE_NAME_SIZE = 40;
void SB_LookupPuzzleName(const char* id, char* name);

// Bar coordinates: relative to the bar's top-left corner.
void SB_DrawPic(int x, int y, const Picture* pic);
void SB_DrawTransPic(int x, int y, const Picture* pic);
void SB_DrawString(int x, int y, const char* text);

// ---- Inventory
// ----------------------------------------------------------------------

extern int32_t inv_strip_open;
extern float inv_strip_until;

// Empties the order and the selection and closes the strip (a new level).
void SB_ResetInventory();
void SB_SendInventorySelection(int force);
void SB_DrawInventoryStrip();
void SB_DrawInventoryIcon(int x, int y, int kind);
void SB_DrawArtifactCount(int x, int y, int count);
void SB_InvLeft_f();
void SB_InvRight_f();
void SB_InvUse_f();
void SB_InvOff_f();

// ---- Plaques and intermission
// -------------------------------------------------------

extern float scr_finale_budget;
void SCR_ClearPlaque();
void SCR_DrawLayoutGlyph(int x, int y, int glyph);
void SCR_PrintLayoutHighlighted(int x, int y, const char* text);
