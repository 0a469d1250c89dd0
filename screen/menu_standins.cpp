// Stand-ins for the menus: the menu key does nothing until they land.
#include "screen/draw.h"
#include "screen/screen.h"

// Gives callers of the menu empty bodies and plain state variables to link against, while
// M_PrintHighlightedShifted really draws its text.
int32_t menu_state;
char m_failure_reason[32];
int32_t m_failure_return;
int32_t m_failure_state;

void M_InitMenus() {}
void M_MenuMain_f() {}
void M_ToggleMenu_f() {}
void M_MenuQuit_f() {}
void M_HandleKey(int key) {}
void M_DrawActiveMenu() {}
void M_PrintPlain(int, int, const char*) {}
void M_PrintHighlighted(int, int, const char*) {}
void M_DrawGlyph(int, int, int) {}
void M_MenuOptions_f() {}

void M_PrintHighlightedShifted(int x, int y, const char* text) {
    if (!text) return;
    // The cast keeps bytes above 127 from going negative before 256 is added.
    for (; *text; text++, x += 8) Draw_Glyph(x, y - 20, 256 + (uint8_t)*text);
}

