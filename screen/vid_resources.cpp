// The program's resources: the about box (103), the keypad (104) and top bar
// (105) pictures, and the start-up notice (108). The pictures are drawn once,
// the first time the device asks for the resources.
#include "screen/vid.h"
#include "tools/screen_art.h"

static const DevDialogResource vid_dialogs[] = {
    {VID_DIALOG_ABOUT, 202, 138, u"Torvi II", u"The Torvi II project"},
    {108, 180, 60, u"Torvi II", u"Loading Torvi II..."},
};

static uint16_t vid_keypad_pixels[SCREEN_ART_WIDTH * SCREEN_ART_KEYPAD_HEIGHT];
static uint16_t vid_top_bar_pixels[SCREEN_ART_WIDTH * SCREEN_ART_TOP_BAR_HEIGHT];

static const DevBitmapResource vid_bitmaps[] = {
    {VID_BITMAP_KEYPAD, SCREEN_ART_WIDTH, SCREEN_ART_KEYPAD_HEIGHT, vid_keypad_pixels},
    {VID_BITMAP_TOP_BAR, SCREEN_ART_WIDTH, SCREEN_ART_TOP_BAR_HEIGHT, vid_top_bar_pixels},
};

static const DevResources vid_resources = {vid_dialogs, 2, vid_bitmaps, 2};

const DevResources* VID_Resources() {
    static bool drawn = false;
    if (!drawn) {
        ScreenArt_Keypad(vid_keypad_pixels);
        ScreenArt_TopBar(vid_top_bar_pixels);
        drawn = true;
    }
    return &vid_resources;
}

const char* VID_AboutText() { return ScreenArt_AboutText(); }
