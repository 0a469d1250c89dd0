// Sprites: the frame for the client time, the picture's axes from its sprite
// type, the world-space quad clipped against the four view planes and
// projected for the sprite rasteriser. Two static clip buffers are used in
// turn; nothing is allocated.
#include <cmath>

#include "client/client.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "game/model.h"
#include "render/r_local.h"
#include "render/r_part.h"
#include "render/render.h"

// Draws the current entity's sprite, with r_sprite_desc, r_entity_origin and r_model_eye as the
// state the steps share. R_DrawSprite picks the frame, builds the axes and only then applies the
// beam length, because that shift follows the forward axis and the quad is built from the shifted
// origin. R_SetupAndDrawSprite drops a quad turned away from the eye, sends the rest through
// R_ClipSpritePolygon once per plane and passes the projected vertices to D_RasterizeSprite. The
// buffers are static, so one sprite must be finished before the next begins.
SpriteDesc r_sprite_desc;

namespace {

constexpr float UPRIGHT_LIMIT = 0.999848f;  // cos of about 1 degree
constexpr int CLIP_BUFFER_SIZE = 20;
constexpr float SPRITE_NEAREST_Z = 0.01f;

struct SpriteClipVertex {
    float x, y, z, s, t;
};

SpriteClipVertex clip_buffers[2][CLIP_BUFFER_SIZE];
// Index of the buffer that holds the live polygon. Each clip flips it, so the result must be read
// through it.
int current_clip_buffer;
// Room for 19 vertices and the first one repeated.
SpriteProjectedVertex projected[CLIP_BUFFER_SIZE];

inline void SetAxis(Vec3 axis, float x, float y, float z) {
    axis[0] = x;
    axis[1] = y;
    axis[2] = z;
}

// False when an upright sprite is seen from straight above or below.
bool BuildAxes(const SpriteHeader* sprite) {
    SpriteDesc& d = r_sprite_desc;
    switch (sprite->type) {
        case 0:  // upright, parallel to the view
            // Near the vertical, the horizontal part of the view direction is too short to give a
            // dependable right axis.
            if (R_ViewForward[2] > UPRIGHT_LIMIT || R_ViewForward[2] < -UPRIGHT_LIMIT) return false;
            SetAxis(d.up, 0, 0, 1);
            // Forward crossed with up: a view along (1, 0, 0) gives right (0, -1, 0), and the
            // forward axis below comes out as (1, 0, 0) again.
            SetAxis(d.right, R_ViewForward[1], -R_ViewForward[0], 0);
            Vec_Normalize(d.right);
            SetAxis(d.forward, -d.right[1], d.right[0], 0);
            return true;
        case 1: {  // upright, facing the eye
            Vec3 toward;
            Vec_Copy(r_model_eye, toward);
            // r_model_eye runs from the sprite to the eye; negated, it points from the eye to the
            // sprite, the same sense as R_ViewForward.
            Vec_Negate(toward);
            Vec_Normalize(toward);
            if (toward[2] > UPRIGHT_LIMIT || toward[2] < -UPRIGHT_LIMIT) return false;
            SetAxis(d.up, 0, 0, 1);
            SetAxis(d.right, toward[1], -toward[0], 0);
            Vec_Normalize(d.right);
            SetAxis(d.forward, -d.right[1], d.right[0], 0);
            return true;
        }
        case 2:  // parallel to the view
            Vec_Copy(R_ViewUp, d.up);
            Vec_Copy(R_ViewRight, d.right);
            Vec_Copy(R_ViewForward, d.forward);
            return true;
        case 3:  // oriented by the entity
            Vec_AngleVectors(currententity->angles, d.forward, d.right, d.up);
            return true;
        case 4: {  // parallel to the view, rolled by the entity
            const float roll = currententity->angles[2] * (float)(M_PI / 180.0);
            const float sr = std::sin(roll);
            const float cr = std::cos(roll);
            for (int i = 0; i < 3; i++) {
                // A roll of 90 degrees makes up the negated view right and right the view up.
                d.up[i] = R_ViewRight[i] * -sr + R_ViewUp[i] * cr;
                d.right[i] = R_ViewRight[i] * cr + R_ViewUp[i] * sr;
            }
            Vec_Copy(R_ViewForward, d.forward);
            return true;
        }
        default:
            Sys_FatalError("R_DrawSprite: Bad sprite type %d", sprite->type);
    }
}

inline void QuadCorner(SpriteClipVertex* out, float up_edge, float right_edge, float s, float t) {
    const SpriteDesc& d = r_sprite_desc;
    out->x = r_entity_origin[0] + d.up[0] * up_edge + d.right[0] * right_edge;
    out->y = r_entity_origin[1] + d.up[1] * up_edge + d.right[1] * right_edge;
    out->z = r_entity_origin[2] + d.up[2] * up_edge + d.right[2] * right_edge;
    out->s = s;
    out->t = t;
}

}  // namespace

int R_ClipSpritePolygon(int count, const ClipPlane* plane) {
    SpriteClipVertex* in = clip_buffers[current_clip_buffer];
    SpriteClipVertex* out = clip_buffers[current_clip_buffer ^ 1];
    float dists[CLIP_BUFFER_SIZE];
    for (int i = 0; i < count; i++) dists[i] = in[i].x * plane->normal[0] + in[i].y * plane->normal[1] +
                                               in[i].z * plane->normal[2] - plane->dist;
    // Repeats the first vertex and its distance in slot count, so i + 1 closes the loop on the
    // last edge. Count must therefore stay below CLIP_BUFFER_SIZE.
    dists[count] = dists[0];
    in[count] = in[0];

    int made = 0;
    for (int i = 0; i < count; i++) {
        // A convex quad cut by four planes has at most 8 corners.
        if (made >= CLIP_BUFFER_SIZE - 2) Sys_FatalError("R_SetupAndDrawSprite: too many points");
        // One pass can add two vertices, this one and a crossing. Stopping at 18 leaves at most
        // 19, with a slot free for the repeated first vertex.
        if (dists[i] >= 0) out[made++] = in[i];
        // A vertex exactly on the plane is kept as it is, so its edges need no crossing; computing
        // one would duplicate the corner.
        if (dists[i] == 0 || dists[i + 1] == 0) continue;
        if ((dists[i] > 0) == (dists[i + 1] > 0)) continue;
        // Distances of 3 and -1 give f = 0.75, so s running from 0 to 64 becomes 48 at the cut.
        // The signs differ here, so the divisor is never zero.
        const float f = dists[i] / (dists[i] - dists[i + 1]);
        SpriteClipVertex& v = out[made++];
        v.x = in[i].x + f * (in[i + 1].x - in[i].x);
        v.y = in[i].y + f * (in[i + 1].y - in[i].y);
        v.z = in[i].z + f * (in[i + 1].z - in[i].z);
        v.s = in[i].s + f * (in[i + 1].s - in[i].s);
        v.t = in[i].t + f * (in[i + 1].t - in[i].t);
    }
    current_clip_buffer ^= 1;
    return made;
}

SpriteFrame* R_SpriteFrameForTime(SpriteHeader* sprite) {
    int32_t n = currententity->frame;
    if (n >= sprite->numframes || n < 0) {
        Con_Printf("R_DrawSprite: no such frame %d\n", n);
        n = 0;
    }
    const SpriteFrameEntry& entry = sprite->frames[n];
    if (entry.type == 0) return static_cast<SpriteFrame*>(entry.frameptr);

    // The loader keeps at least one frame per group and every interval above 0.
    SpriteFrameGroup* group = static_cast<SpriteFrameGroup*>(entry.frameptr);
    const int32_t count = group->numframes;
    const float* intervals = group->intervals;
    const float full = intervals[count - 1];
    const float t = (float)(cl.time + currententity->syncbase);
    // Intervals are end times counted from the start of the cycle. With ends 0.2, 0.4 and 0.5 and
    // t = 1.3, two full cycles are taken off, target is 0.3 and the second frame is chosen.
    const float target = t - (float)COM_SaturateInt(t / full) * full;
    for (int32_t i = 0; i < count - 1; i++)
        if (intervals[i] > target) return group->frames[i];
    // Takes the rest of the cycle, a group of one frame, and a target that rounding leaves at or
    // above the last interval.
    return group->frames[count - 1];
}

void R_ApplySpriteBeamLength(float beam_length) {
    if (beam_length == 0) return;
    const float* forward = r_sprite_desc.forward;
    for (int i = 0; i < 3; i++) {
        // Pulls the sprite back against its forward axis; the eye vector gets the opposite shift
        // because it is relative to this origin.
        r_entity_origin[i] -= forward[i] * beam_length;
        r_model_eye[i] += forward[i] * beam_length;
    }
}

void R_DrawSprite() {
    SpriteHeader* sprite = static_cast<SpriteHeader*>(currententity->model->cache.data);
    if (!sprite) return;
    r_sprite_desc.frame = R_SpriteFrameForTime(sprite);
    if (!BuildAxes(sprite)) return;
    R_ApplySpriteBeamLength(sprite->beamlength);
    R_SetupAndDrawSprite();
}

void R_SetupAndDrawSprite() {
    SpriteDesc& d = r_sprite_desc;
    if (Vec_DotProduct(d.forward, r_model_eye) >= 0) return;  // faces away

    const SpriteFrame* frame = d.frame;
    // An earlier sprite may have left the index at 1, while the quad is always written to buffer
    // 0.
    current_clip_buffer = 0;
    SpriteClipVertex* quad = clip_buffers[0];
    QuadCorner(&quad[0], frame->up, frame->left, 0, 0);
    QuadCorner(&quad[1], frame->up, frame->right, (float)frame->width, 0);
    QuadCorner(&quad[2], frame->down, frame->right, (float)frame->width, (float)frame->height);
    QuadCorner(&quad[3], frame->down, frame->left, 0, (float)frame->height);

    int count = 4;
    for (int i = 0; i < 4; i++) {
        count = R_ClipSpritePolygon(count, &r_view_clip_planes[i]);
        // Fewer than three corners enclose no area, so nothing of the sprite is left to draw.
        if (count < 3) return;
        if (count >= CLIP_BUFFER_SIZE) Sys_FatalError("R_SetupAndDrawSprite: too many points");
    }

    const SpriteClipVertex* clipped = clip_buffers[current_clip_buffer];
    for (int i = 0; i < count; i++) {
        Vec3 local, view;
        local[0] = clipped[i].x - R_ViewOrigin[0];
        local[1] = clipped[i].y - R_ViewOrigin[1];
        local[2] = clipped[i].z - R_ViewOrigin[2];
        R_TransformToView(local, view);
        // Bounds the divide below: zi is at most 100, even for a corner at or behind the eye.
        if (view[2] < SPRITE_NEAREST_Z) view[2] = SPRITE_NEAREST_Z;
        const float zi = 1.0f / view[2];
        SpriteProjectedVertex& p = projected[i];
        p.zi = zi;
        p.u = r_proj.centre_x + r_proj.x_scale * zi * view[0];
        // Subtracted because screen rows grow downwards while view[1] grows upwards.
        p.v = r_proj.centre_y - r_proj.y_scale * zi * view[1];
        p.s = clipped[i].s;
        p.t = clipped[i].t;
    }
    d.vertex_count = count;
    // Points at the static array, which the next sprite overwrites.
    d.vertices = projected;
    D_RasterizeSprite();
}
