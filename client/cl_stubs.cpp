// What the client's stand-ins were last asked (the client tests read it), and
// the renderer's shared shade table.
#include "client/cl_stubs.h"

StandInCalls cl_stand_in_calls;

uint8_t* shade_colormap;
