// Stand-ins for the status bar, the inventory and the plaques: nothing is
// drawn until they land; the client's change marks are counted for its tests.
#include <cstring>

#include "client/cl_stubs.h"
#include "client/client.h"
#include "screen/screen.h"

char scr_objectives[1024];

void SB_Init() {}
void SB_Draw() {}
void SB_SnapBarHeight() {}
void SB_IntermissionOverlay() {}
void SCR_DrawMessagePlaque(const char* text, int force) {}
void SCR_DrawIntroPlaque(const char* text) {}
void Info_Plaque_Draw(const char* text) {}
void SCR_BuildObjectives() {}

void SB_MarkChanged() { cl_stand_in_calls.statusbar_changes++; }
void SB_RebuildInventoryOrder() { cl_stand_in_calls.inventory_rebuilds++; }
void SB_ResetInventory() {
    memset(&cl.inventory, 0, sizeof cl.inventory);
    cl.inventory.selected = -1;
}
void SCR_ClearPlaque() {}
