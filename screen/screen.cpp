// Screen, menus and 2D drawing: a thin stand-in until the screen lands.
// Nothing is drawn; the menus never open.
#include "screen/screen.h"

#include "core/cvar.h"
#include "core/sys.h"
#include "render/render.h"
#include "sound/sound.h"



int scr_loading_freeze;
int scr_copy_top;
int scr_notify_clears;
float scr_center_time_left;
int loading_stage;
int loading_steps_total;
int loading_steps_done;


int32_t menu_state;
char m_failure_reason[32];
int32_t m_failure_return;
int32_t m_failure_state;

void M_InitMenus() {}
void M_MenuMain_f() {}
void M_ToggleMenu_f() {}
void M_MenuQuit_f() {}
void M_HandleKey(int key) {}

Cvar scr_fov = {"fov", const_cast<char*>("90"), 0, 0, 90.0f, nullptr};
int32_t scr_sb_lines;

void SCR_InitScreen() { Cvar_RegisterVariable(&scr_fov); }
void SB_Init() {}
void SCR_UpdateDisplay() {}
void SCR_SetupConsole() {}
void SCR_ShowLoadingPlaque() { scr_loading_freeze = 1; }
void SCR_HideLoadingPlaque() { scr_loading_freeze = 0; }
int SCR_AskYesNo(const char* message) { return 1; }
void SCR_BuildObjectives() {}

void Draw_Glyph(int x, int y, int glyph) {}
void Draw_GlyphString(int x, int y, const char* text) {}
void Draw_ConsoleBack(int lines) {}
void Draw_ShowLoadingDisc() {}
void Draw_HideLoadingDisc() {}
