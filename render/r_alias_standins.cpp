// Stand-ins for the alias-model drawing the entity passes call: nothing is
// drawn until the alias renderer lands.
#include "render/r_local.h"
#include "render/render.h"

int R_AliasCheckBounds() { return 0; }
void R_AliasDrawModel(AliasLighting*) {}
