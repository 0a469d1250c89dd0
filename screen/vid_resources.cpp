// The program's resources: the about box (103) and the start-up notice (108).
#include "screen/vid.h"

static const DevDialogResource vid_dialogs[] = {
    {103, 202, 138, u"Torvi II", u"Torvi II"},
    {108, 180, 60, u"Torvi II", u"Loading Torvi II..."},
};

static const DevResources vid_resources = {vid_dialogs, 2, nullptr, 0};

const DevResources* VID_Resources() { return &vid_resources; }
