// The inventory: the held kinds in strip order, the four-slot strip that
// opens above the bar while the player walks the selection, and the
// selection sent to the server. The order keeps the kinds already held in
// place and appends new ones, so the strip does not reshuffle as counts change.
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/msg.h"
#include "screen/draw.h"
#include "screen/sbar.h"
#include "screen/screen.h"
#include "sound/sound.h"

// Walks a selection index through the kinds in cl.inventory.order and reports it to the server
// late. SB_InvLeft_f and SB_InvRight_f change the index and restart a timer without sending
// anything. SB_DrawInventoryStrip sends the choice and closes the strip when the timer runs out,
// while SB_InvUse_f sends it at once. SB_RebuildInventoryOrder refreshes order, count, selected
// and first from cl.item_counts.
int32_t inv_strip_open;
float inv_strip_until;

namespace {

constexpr int STRIP_SLOTS = 4;
constexpr float STRIP_SECONDS = 4.0f;
constexpr int IMPULSE_USE_ITEM = 23;

InventoryState& Inv() { return cl.inventory; }

int HeldCount(int kind) { return (int)cl.item_counts[kind]; }

void StepSound() {
    S_LocalSound("misc/invmove.wav");
    inv_strip_until = (float)cl.time + STRIP_SECONDS;
}

bool CannotStep() { return Inv().count == 0 || cl.intermission; }

}  // namespace

void SB_SendInventorySelection(int force) {
    if (!inv_strip_open && !force) return;
    InventoryState& inv = Inv();
    float& sent = cl.player_vars.v[PV_INVENTORY_SELECTION];
    // The byte is the kind plus one so that zero can mean no selection: kind 0 goes out as 1. sent
    // is a reference, so the local player variable changes along with the message.
    if (inv.selected < 0 || inv.count < 1 || inv.selected >= inv.count)
        sent = 0;
    else
        sent = (float)(inv.order[inv.selected] + 1);
    if (!force) {
        scr_full_clears = 0;
        inv_strip_open = 0;
    }
    MSG_WriteByte(&cls.message, clc_inventory);
    MSG_WriteByte(&cls.message, (int)sent);
}

void SB_InvLeft_f() {
    if (CannotStep()) return;
    InventoryState& inv = Inv();
    // The first press only opens the strip and leaves the selection where it was; later presses
    // move it.
    if (inv_strip_open) {
        if (inv.selected > 0) {
            inv.selected--;
            if (inv.selected < inv.first) inv.first = inv.selected;
            scr_full_clears = 0;
        }
    } else {
        inv_strip_open = 1;
    }
    StepSound();
}

void SB_InvRight_f() {
    if (CannotStep()) return;
    InventoryState& inv = Inv();
    if (inv_strip_open) {
        if (inv.selected < inv.count - 1) {
            inv.selected++;
            // Scrolls just far enough to keep the selection in the last slot: first 0 and selected
            // 4 give first 1.
            if (inv.selected - inv.first > STRIP_SLOTS - 1) inv.first = inv.selected - (STRIP_SLOTS - 1);
            scr_full_clears = 0;
        }
    } else {
        inv_strip_open = 1;
    }
    StepSound();
}

void SB_InvUse_f() {
    if (CannotStep()) return;
    S_LocalSound("misc/invuse.wav");
    SB_SendInventorySelection(1);
    inv_strip_open = 0;
    scr_full_clears = 0;
    in_impulse = IMPULSE_USE_ITEM;
}

void SB_InvOff_f() {
    inv_strip_open = 0;
    scr_full_clears = 0;
}

void SB_DrawArtifactCount(int x, int y, int count) {
    char path[] = "gfx/artinum0.lmp";
    constexpr int DIGIT_AT = 11;
    // Counts above 99 show their last two digits, so 107 reads 07.
    if (count > 9) {
        path[DIGIT_AT] = (char)('0' + (count % 100) / 10);
        SB_DrawTransPic(x - 4, y, Draw_CachePic(path));
    }
    path[DIGIT_AT] = (char)('0' + count % 10);
    SB_DrawTransPic(x, y, Draw_CachePic(path));
}

void SB_DrawInventoryIcon(int x, int y, int kind) {
    if (kind < 0 || kind >= INVENTORY_KINDS) return;
    char path[32];
    snprintf(path, sizeof path, "gfx/arti%02d.lmp", kind);
    SB_DrawTransPic(x, y, Draw_CachePic(path));
    const int held = HeldCount(kind);
    if (held > 0) SB_DrawArtifactCount(x + 20, y + 21, held);
}

void SB_DrawInventoryStrip() {
    InventoryState& inv = Inv();
    if (cl.time > inv_strip_until) {
        SB_SendInventorySelection(0);
        return;
    }
    if (!inv_strip_open) return;
    if (inv.count == 0) {
        SB_SendInventorySelection(0);
        return;
    }
    // A hidden bar has its top below the screen's edge. Subtracting from sb_height cancels that:
    // -23 gives -57, which is still 34 rows above the edge.
    const int y = sb_height < 0 ? (int)(sb_height - 34) : -37;
    for (int i = 0, x = 64; i < STRIP_SLOTS && inv.first + i < inv.count; i++, x += 33) {
        const int index = inv.first + i;
        if (index == inv.selected) SB_DrawTransPic(x + 9, y - 12, Draw_CachePic("gfx/artisel.lmp"));
        SB_DrawInventoryIcon(x, y, inv.order[index]);
    }
}

void SB_RebuildInventoryOrder() {
    InventoryState& inv = Inv();
    // Tested before the list is compacted, because afterwards the same index may hold another
    // kind.
    bool changed = inv.selected >= 0 && inv.selected < inv.count && inv.order[inv.selected] >= 0 &&
                   inv.order[inv.selected] < INVENTORY_KINDS && HeldCount(inv.order[inv.selected]) <= 0;
    bool kept[INVENTORY_KINDS] = {};
    int count = 0;
    // Compacts in place, which works because count never passes i. With order 5, 2, 7 and kind 2
    // used up, the order becomes 5, 7; a selected index of 1 now means kind 7, and the server is
    // sent 8.
    for (int i = 0; i < inv.count && i < INVENTORY_KINDS; i++) {
        const int kind = inv.order[i];
        if (kind < 0 || kind >= INVENTORY_KINDS || kept[kind] || HeldCount(kind) <= 0) continue;
        kept[kind] = true;
        inv.order[count++] = kind;
    }
    for (int kind = 0; kind < INVENTORY_KINDS; kind++)
        if (!kept[kind] && HeldCount(kind) > 0) inv.order[count++] = kind;
    inv.count = count;
    if (inv.selected >= count) {
        inv.selected = count - 1;
        changed = true;
    }
    if (count > 0 && inv.selected < 0) {
        inv.selected = 0;
        changed = true;
    }
    if (changed) SB_SendInventorySelection(1);
    if (count < inv.first + STRIP_SLOTS) {
        inv.first = count - STRIP_SLOTS;
        if (inv.first < 0) inv.first = 0;
    }
}

void SB_ResetInventory() {
    InventoryState& inv = Inv();
    // Zeroing alone would select index 0, so -1 is set afterwards; the rebuild moves it to 0 once
    // something is held.
    memset(&inv, 0, sizeof inv);
    inv.selected = -1;
    inv_strip_open = 0;
    scr_full_clears = 0;
}
