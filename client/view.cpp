// The view: what the player sees from the client's state. So far its
// variables and the roll that sideways movement gives, which the server asks
// for each player it moves as well.
#include "client/view.h"

#include <cmath>

#include "client/client.h"

Cvar cl_rollspeed = {"cl_rollspeed", const_cast<char*>("200"), 0, 0, 0.0f, nullptr};
Cvar cl_rollangle = {"cl_rollangle", const_cast<char*>("2.0"), 0, 0, 0.0f, nullptr};

Vec3 v_forward;
Vec3 v_right;
Vec3 v_up;

void V_Startup() {
    Cvar_RegisterVariable(&cl_rollspeed);
    Cvar_RegisterVariable(&cl_rollangle);
}

float V_RollFromVelocity(const float* angles, const float* velocity) {
    Vec_AngleVectors(angles, v_forward, v_right, v_up);
    float side = Vec_DotProduct(velocity, v_right);
    const float sign = side < 0 ? -1.0f : 1.0f;
    side = std::fabs(side);
    // Below the full-roll speed the roll grows in proportion; a speed limit of
    // 0 or less means the full roll at once, with no division by it.
    if (side < cl_rollspeed.value)
        side = side * cl_rollangle.value / cl_rollspeed.value;
    else
        side = cl_rollangle.value;
    return side * sign;
}
