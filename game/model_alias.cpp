// Alias models (both file versions) and sprites.
//
// An alias model is assembled on the low hunk with every reference an offset
// from the start of its block, then moved into the cache in one copy. A sprite
// is built on the low hunk with plain pointers and lives until the level ends.
//
// The files are outside input: every count is checked for sign and against the
// bytes left in the file before anything is sized from it, every read is
// bounded by the file's length, and every triangle names vertices that exist.
#include <cstring>

#include "core/common.h"
#include "core/sys.h"
#include "game/model.h"
#include "render/r_model.h"

namespace {

// A bounded walk through the file; running past its end is fatal.
struct ModReader {
    const uint8_t* data;
    int64_t length;
    // Stays between 0 and length: Mod_Take tests before it advances, and the loaders only ever set
    // it back to 0. The subtraction in Mod_Remaining therefore never goes negative.
    int64_t pos;
    const char* loader;
};

// Hands out a pointer into the file buffer rather than a copy. The address may have any alignment,
// so callers memcpy multi-byte values out of it. Comparing against length - pos avoids forming pos
// + bytes, which could overflow for a huge request. The error text reads loadmodel, so a loader
// must set that before its first read.
const uint8_t* Mod_Take(ModReader* r, int64_t bytes) {
    if (bytes < 0 || r->length - r->pos < bytes) Sys_FatalError("%s: %s is truncated", r->loader, loadmodel->name);
    const uint8_t* p = r->data + r->pos;
    r->pos += bytes;
    return p;
}

int32_t Mod_TakeLong(ModReader* r) {
    int32_t v;
    std::memcpy(&v, Mod_Take(r, 4), 4);
    return COM_LittleLong(v);
}

float Mod_TakeFloat(ModReader* r) {
    float v;
    std::memcpy(&v, Mod_Take(r, 4), 4);
    return COM_LittleFloat(v);
}

int64_t Mod_Remaining(const ModReader* r) {
    return r->length - r->pos;
}

// count items of at least `each` bytes must fit in what is left of the file.
void Mod_CheckFits(const ModReader* r, int64_t count, int64_t each, const char* what) {
    // Dividing what is left, instead of multiplying count by each, keeps a huge count from
    // overflowing. With 100 bytes left and 24 per item the quotient is 4, so a count of 5 is
    // refused.
    if (count < 0 || (each > 0 && count > Mod_Remaining(r) / each))
        Sys_FatalError("%s: %s is truncated (%lld %s)", r->loader, loadmodel->name, (long long)count, what);
}

// The distance holds wherever the block is later copied, provided p was allocated at or after
// block and moves together with it.
int32_t Mod_Offset(const void* p, const uint8_t* block) {
    return (int32_t)(static_cast<const uint8_t*>(p) - block);
}

// Names in the file fill 16 bytes and need not be terminated; ours keep 15.
void Mod_CopyFrameName(char* out, const char* in) {
    // Stops at the first zero or after 15 characters, so the fill below writes at least one zero.
    // A name of 4 characters gets 12 zero bytes, which also keeps whatever followed the terminator
    // in the file out of the block.
    int i = 0;
    for (; i < 15 && in[i]; i++) out[i] = in[i];
    std::memset(out + i, 0, (size_t)(16 - i));
}

// Pixels converted to the renderer's pixel size into `out`.
void Mod_StorePixels(uint8_t* out, const uint8_t* in, int64_t count) {
    // At one byte per pixel the palette indices are kept as they are; at two, each index is
    // replaced by its 16-bit colour. The callers have already refused every other size.
    if (r_pixbytes == 1) {
        std::memcpy(out, in, (size_t)count);
        return;
    }
    for (int64_t i = 0; i < count; i++) {
        const uint16_t colour = r_colortable16[in[i]];
        std::memcpy(out + i * 2, &colour, 2);
    }
}

// ---- Alias models ----------------------------------------------------------------------

struct AliasLoad {
    ModReader reader;
    uint8_t* block;           // start of the assembled block; every offset from here
    // Must hold scale, scale_origin and numverts before any frame is read: Mod_LoadAliasFrame
    // sizes and transforms its vertices from here.
    AliasModelHeader* copy;   // the header copy inside it
    // Running bounds over the vertices unpacked so far, widened by Mod_LoadAliasFrame and copied
    // to the model once all frames are in.
    Vec3 mins;
    Vec3 maxs;
};

// The file stores one byte per pixel, while the hunk copy takes r_pixbytes per pixel: a 64 x 64
// skin reads 4096 bytes and occupies 8192 when r_pixbytes is 2. That is why r_pixbytes is tested
// before it sizes the allocation.
void Mod_LoadAliasSkin(AliasLoad* load, int32_t* skin_offset, int64_t pixels) {
    if (r_pixbytes != 1 && r_pixbytes != 2) Sys_FatalError("Mod_LoadAliasSkin: driver set invalid r_pixbytes: %d\n", r_pixbytes);
    const uint8_t* in = Mod_Take(&load->reader, pixels);
    uint8_t* out = static_cast<uint8_t*>(Hunk_Alloc(pixels * r_pixbytes, mod_loadname));
    *skin_offset = Mod_Offset(out, load->block);
    Mod_StorePixels(out, in, pixels);
}

// In the file a group is its count, then all the intervals, then all the images. The two loops
// below must stay separate and in this order, because the reader only moves forward.
void Mod_LoadAliasSkinGroup(AliasLoad* load, int32_t* skin_offset, int64_t pixels) {
    ModReader* r = &load->reader;
    const int32_t count = Mod_TakeLong(r);
    // The renderer reads the last interval of a group: an empty one has none.
    if (count < 1) Sys_FatalError("Mod_LoadAliasSkinGroup: %s has a skin group of %i skins", loadmodel->name, count);
    // Each skin needs a 4-byte interval and its pixels, so this bounds count before the group and
    // its intervals are allocated.
    Mod_CheckFits(r, count, 4 + pixels, "skins");
    // The struct declares a single entry, so the size is taken up to skindescs plus count entries,
    // not from sizeof the whole group.
    AliasSkinGroup* group = static_cast<AliasSkinGroup*>(Hunk_Alloc(
        (int64_t)offsetof(AliasSkinGroup, skindescs) + (int64_t)count * (int64_t)sizeof(AliasSkinDesc), mod_loadname));
    group->numskins = count;
    *skin_offset = Mod_Offset(group, load->block);
    float* intervals = static_cast<float*>(Hunk_Alloc((int64_t)count * 4, mod_loadname));
    group->intervals = Mod_Offset(intervals, load->block);
    for (int32_t i = 0; i < count; i++) {
        intervals[i] = Mod_TakeFloat(r);
        // NaN is refused too: the renderer divides time by these.
        if (!(intervals[i] > 0)) Sys_FatalError("Mod_LoadAliasSkinGroup: interval<=0");
    }
    for (int32_t i = 0; i < count; i++) Mod_LoadAliasSkin(load, &group->skindescs[i].skin, pixels);
}

// Unpacks a byte position into model space: a byte of 10 with scale 0.5 and origin -4 gives 1.
void Mod_AliasTransformVertex(const AliasModelHeader* copy, const uint8_t v[3], Vec3 out) {
    for (int k = 0; k < 3; k++) out[k] = (float)v[k] * copy->scale[k] + copy->scale_origin[k];
}

// One frame body: its box (position bytes only), name and packed vertices.
void Mod_LoadAliasFrame(AliasLoad* load, int32_t* frame_offset, AliasTriVertex* bboxmin, AliasTriVertex* bboxmax,
                        char* name) {
    ModReader* r = &load->reader;
    AliasDiskFrame d;
    std::memcpy(&d, Mod_Take(r, (int64_t)sizeof d), sizeof d);
    Mod_CopyFrameName(name, d.name);
    *bboxmin = AliasTriVertex{};
    *bboxmax = AliasTriVertex{};
    std::memcpy(bboxmin->v, d.bboxmin.v, 3);
    std::memcpy(bboxmax->v, d.bboxmax.v, 3);

    // The frame body carries no vertex count of its own; every frame has the number given in the
    // header.
    const int32_t numverts = load->copy->numverts;
    // Claims all the vertices in one bounded read before memory is allocated for them, so the loop
    // needs no further length checks.
    const uint8_t* in = Mod_Take(r, (int64_t)numverts * 4);
    AliasTriVertex* verts =
        static_cast<AliasTriVertex*>(Hunk_Alloc((int64_t)numverts * (int64_t)sizeof(AliasTriVertex), mod_loadname));
    *frame_offset = Mod_Offset(verts, load->block);
    for (int32_t i = 0; i < numverts; i++) {
        std::memcpy(&verts[i], in + (size_t)i * 4, 4);
        // The index selects an entry in the renderer's table of normals, so 161 is the largest
        // accepted.
        if (verts[i].lightnormalindex >= NUM_VERTEX_NORMALS)
            Sys_FatalError("Mod_LoadAliasFrame: vertex %i of %s has normal index %i (of %i)", i, loadmodel->name,
                           verts[i].lightnormalindex, NUM_VERTEX_NORMALS);
        Vec3 p;
        Mod_AliasTransformVertex(load->copy, verts[i].v, p);
        // The bounds use the unpacked vertices, not the box stored in the file. Frames inside
        // groups pass through here as well, so they count too.
        for (int k = 0; k < 3; k++) {
            if (p[k] < load->mins[k]) load->mins[k] = p[k];
            if (p[k] > load->maxs[k]) load->maxs[k] = p[k];
        }
    }
}

// Reads a frame group in file order: count, the box of the whole group, the intervals, then the
// frame bodies. The descriptor's frame word ends up pointing at the group record rather than at
// vertices.
void Mod_LoadAliasGroup(AliasLoad* load, AliasFrameDesc* desc) {
    ModReader* r = &load->reader;
    const int32_t count = Mod_TakeLong(r);
    if (count < 1) Sys_FatalError("Mod_LoadAliasGroup: %s has a frame group of %i frames", loadmodel->name, count);
    // Bytes of one frame body: with 100 vertices, 24 + 400 = 424. The check below adds 4 for the
    // interval, making 428 per frame.
    const int64_t body = (int64_t)sizeof(AliasDiskFrame) + (int64_t)load->copy->numverts * 4;
    Mod_CheckFits(r, count, 4 + body, "frames");
    AliasFrameGroup* group = static_cast<AliasFrameGroup*>(Hunk_Alloc(
        (int64_t)offsetof(AliasFrameGroup, frames) + (int64_t)count * (int64_t)sizeof(AliasGroupFrameDesc), mod_loadname));
    group->numframes = count;
    desc->frame = Mod_Offset(group, load->block);

    // Two packed vertices, minimum then maximum. Only the three position bytes of each are kept;
    // the normal index stays zero.
    const uint8_t* box = Mod_Take(r, 8);
    desc->bboxmin = AliasTriVertex{};
    desc->bboxmax = AliasTriVertex{};
    std::memcpy(desc->bboxmin.v, box, 3);
    std::memcpy(desc->bboxmax.v, box + 4, 3);

    float* intervals = static_cast<float*>(Hunk_Alloc((int64_t)count * 4, mod_loadname));
    group->intervals = Mod_Offset(intervals, load->block);
    for (int32_t i = 0; i < count; i++) {
        intervals[i] = Mod_TakeFloat(r);
        if (!(intervals[i] > 0)) Sys_FatalError("Mod_LoadAliasGroup: interval<=0");
    }
    // Each frame has its own box and vertex offset, but all write their name into the same
    // descriptor, so the last frame's name is the one that remains.
    for (int32_t i = 0; i < count; i++) {
        AliasGroupFrameDesc* entry = &group->frames[i];
        Mod_LoadAliasFrame(load, &entry->frame, &entry->bboxmin, &entry->bboxmax, desc->name);
    }
}

// Builds the block in one forward pass: header, skins, texture vertices, triangles, frames.
// Fixed-size parts go into one allocation whose layout is worked out up front; skins, frame
// vertices and groups follow it on the hunk. The result is then copied to the cache as a whole.
void Mod_LoadAlias(Model* model, const uint8_t* file, int32_t length, int version) {
    // Set first because the reader's errors and the helpers take the model's name from loadmodel.
    loadmodel = model;
    COM_FileBase(model->name, mod_loadname, sizeof mod_loadname);
    const bool ex = version == ALIAS_VERSION_EX;
    // Taken before the first allocation, so that freeing to it releases every piece of the
    // temporary block.
    const int32_t mark = Hunk_CurrentLowMark();

    AliasLoad load{};
    load.reader = ModReader{file, length, 0, "Mod_LoadAliasModel"};
    ModReader* r = &load.reader;

    // The magic is stepped over here without being compared. The version comes next because it
    // decides how long the header is.
    Mod_Take(r, 4);
    const int32_t file_version = Mod_TakeLong(r);
    if (file_version != version)
        Sys_FatalError("%s has wrong version number (%i should be %i)", model->name, file_version, version);

    // Zeroed because the version 6 header is 4 bytes shorter and leaves numstverts unread; it is
    // filled in below.
    AliasDiskHeader h{};
    // Rewinds so the header can be read whole, including the two words already passed.
    r->pos = 0;
    std::memcpy(&h, Mod_Take(r, ex ? ALIAS_HEADER_SIZE_V50 : ALIAS_HEADER_SIZE_V6),
                ex ? ALIAS_HEADER_SIZE_V50 : ALIAS_HEADER_SIZE_V6);
    for (int k = 0; k < 3; k++) {
        h.scale[k] = COM_LittleFloat(h.scale[k]);
        h.scale_origin[k] = COM_LittleFloat(h.scale_origin[k]);
        h.eyeposition[k] = COM_LittleFloat(h.eyeposition[k]);
    }
    h.boundingradius = COM_LittleFloat(h.boundingradius);
    h.numskins = COM_LittleLong(h.numskins);
    h.skinwidth = COM_LittleLong(h.skinwidth);
    h.skinheight = COM_LittleLong(h.skinheight);
    h.numverts = COM_LittleLong(h.numverts);
    h.numtris = COM_LittleLong(h.numtris);
    h.numframes = COM_LittleLong(h.numframes);
    h.synctype = COM_LittleLong(h.synctype);
    h.flags = COM_LittleLong(h.flags);
    h.size = COM_LittleFloat(h.size);
    // Version 6 has one texture vertex for each vertex, so the later code can treat both versions
    // alike.
    h.numstverts = ex ? COM_LittleLong(h.numstverts) : h.numverts;

    // The counts are tested before the block is sized from them, in the order
    // of the loader's steps.
    if (h.skinheight > MAX_SKIN_HEIGHT) Sys_FatalError("model %s has a skin taller than %d", model->name, MAX_SKIN_HEIGHT);
    if (h.numverts <= 0) Sys_FatalError("model %s has no vertices", model->name);
    if (ex && h.numstverts <= 0) Sys_FatalError("model %s has no ST vertices", model->name);
    // This limit also guarantees that every vertex index fits the 16-bit fields of AliasTriangle.
    if (h.numverts > MAX_ALIAS_VERTS) Sys_FatalError("model %s has too many vertices", model->name);
    if (h.numtris <= 0) Sys_FatalError("model %s has no triangles", model->name);
    if (h.skinwidth & 0x03) Sys_FatalError("Mod_LoadAliasModel: skinwidth not multiple of 4");
    // Texture coordinates are 16.16 up to the skin's width.
    if (h.skinwidth <= 0 || h.skinheight <= 0 || h.skinwidth > 32767)
        Sys_FatalError("Mod_LoadAliasModel: %s has a skin of %i x %i", model->name, h.skinwidth, h.skinheight);
    if (h.numskins < 1) Sys_FatalError("Mod_LoadAliasModel: Invalid # of skins: %d\n", h.numskins);
    if (h.numframes < 1) Sys_FatalError("Mod_LoadAliasModel: Invalid # of frames: %d\n", h.numframes);

    // Each section at its smallest must fit in what follows the header.
    const int64_t pixels = (int64_t)h.skinwidth * h.skinheight;
    // Smallest frame: its type word, the 24-byte record and the vertices. A group takes more, so
    // the test below is a lower bound; the exact lengths are enforced as the frames are read.
    const int64_t frame_bytes = 4 + (int64_t)sizeof(AliasDiskFrame) + (int64_t)h.numverts * 4;
    {
        // A copy of the reader, so that stepping over the sections leaves the real position just
        // behind the header.
        ModReader left = *r;
        Mod_CheckFits(&left, h.numskins, 4 + pixels, "skins");
        // The check before it proved that this product fits in the remaining bytes, so the
        // position stays within the file. Each later section is measured against what the earlier
        // ones leave.
        left.pos += (int64_t)h.numskins * (4 + pixels);
        Mod_CheckFits(&left, h.numstverts, (int64_t)sizeof(AliasDiskStVert), "texture vertices");
        left.pos += (int64_t)h.numstverts * (int64_t)sizeof(AliasDiskStVert);
        // Both versions use 16 bytes per triangle, though they divide them differently.
        Mod_CheckFits(&left, h.numtris, 16, "triangles");
        left.pos += (int64_t)h.numtris * 16;
        Mod_CheckFits(&left, h.numframes, frame_bytes, "frames");
    }

    // Layout of the fixed part: head, frame descriptors, header copy, texture vertices, triangles.
    // With 2 frames, 10 texture vertices and 4 triangles, the copy starts at 16 + 64 = 80, the
    // texture vertices at 168 and the triangles at 288, and the block is 352 bytes.
    const int64_t copy_at = ALIAS_HEADER_HEAD + (int64_t)h.numframes * (int64_t)sizeof(AliasFrameDesc);
    const int64_t stverts_at = copy_at + (int64_t)sizeof(AliasModelHeader);
    const int64_t tris_at = stverts_at + (int64_t)h.numstverts * (int64_t)sizeof(AliasStVert);
    const int64_t block_size = tris_at + (int64_t)h.numtris * (int64_t)sizeof(AliasTriangle);
    // Must come before the skin and frame allocations: offsets are measured from here, and the
    // final copy takes everything from this address upward.
    load.block = static_cast<uint8_t*>(Hunk_Alloc(block_size, mod_loadname));
    AliasHeader* head = reinterpret_cast<AliasHeader*>(load.block);
    AliasModelHeader* copy = reinterpret_cast<AliasModelHeader*>(load.block + copy_at);
    load.copy = copy;

    // Flags and synctype go into the model slot, where they can be read without the cached block.
    model->flags = h.flags;
    copy->boundingradius = h.boundingradius;
    copy->numskins = h.numskins;
    copy->skinwidth = h.skinwidth;
    copy->skinheight = h.skinheight;
    copy->numverts = h.numverts;
    copy->numstverts = h.numstverts;
    copy->numtris = h.numtris;
    copy->numframes = h.numframes;
    // The stored size is scaled by 1/11, computed in double and then narrowed: 22 becomes 2.
    copy->size = (float)((double)h.size * (1.0 / 11.0));
    model->synctype = h.synctype;
    model->numframes = h.numframes;
    for (int k = 0; k < 3; k++) {
        copy->scale[k] = h.scale[k];
        copy->scale_origin[k] = h.scale_origin[k];
        copy->eyeposition[k] = h.eyeposition[k];
    }
    head->model = (int32_t)copy_at;

    // Skins.
    AliasSkinDesc* skins =
        static_cast<AliasSkinDesc*>(Hunk_Alloc((int64_t)h.numskins * (int64_t)sizeof(AliasSkinDesc), mod_loadname));
    head->skindesc = Mod_Offset(skins, load.block);
    // A type word precedes each skin. Zero means one image; any other value means a group.
    for (int32_t i = 0; i < h.numskins; i++) {
        skins[i].type = Mod_TakeLong(r);
        if (skins[i].type == 0)
            Mod_LoadAliasSkin(&load, &skins[i].skin, pixels);
        else
            Mod_LoadAliasSkinGroup(&load, &skins[i].skin, pixels);
    }

    // Texture coordinates, 16.16; each must lie on the skin, and a seam
    // vertex moved half a skin to the right for the back must still.
    head->stverts = (int32_t)stverts_at;
    AliasStVert* stverts = reinterpret_cast<AliasStVert*>(load.block + stverts_at);
    for (int32_t i = 0; i < h.numstverts; i++) {
        const int32_t onseam = Mod_TakeLong(r);
        const int32_t s = Mod_TakeLong(r);
        const int32_t t = Mod_TakeLong(r);
        // For a skin 320 wide, a seam vertex at s = 160 reaches 320 and is accepted, while one at
        // 200 reaches 360 and is refused. The 64-bit sum cannot overflow, whatever s the file
        // holds.
        const int64_t reach = (int64_t)s + (onseam ? h.skinwidth / 2 : 0);
        // A coordinate equal to the width or height still passes; only values beyond the edge are
        // fatal.
        if (s < 0 || t < 0 || reach > h.skinwidth || t > h.skinheight)
            Sys_FatalError("Mod_LoadAliasModel: texture vertex %i (%i, %i) of %s lies outside its %i x %i skin", i, s, t,
                           model->name, h.skinwidth, h.skinheight);
        stverts[i].onseam = onseam;
        // Since s is at most 32767, the shifted value is at most 2147418112 and fits in 32 signed
        // bits. An s of 160 is stored as 10485760.
        stverts[i].s = (int32_t)((uint32_t)s << 16);
        stverts[i].t = (int32_t)((uint32_t)t << 16);
    }

    // Triangles.
    head->triangles = (int32_t)tris_at;
    AliasTriangle* tris = reinterpret_cast<AliasTriangle*>(load.block + tris_at);
    for (int32_t i = 0; i < h.numtris; i++) {
        // Indices are held in 32 bits until they have been tested. Narrowed first, a version 6
        // index of 65536 would turn into 0 and pass.
        int32_t vert[3];
        int32_t st[3];
        // Version 50 gives each corner separate 16-bit vertex and texture vertex indices. Version
        // 6 has one 32-bit index that serves as both.
        if (ex) {
            AliasDiskTriangleEx d;
            std::memcpy(&d, Mod_Take(r, 16), 16);
            tris[i].facesfront = COM_LittleLong(d.facesfront);
            for (int j = 0; j < 3; j++) {
                vert[j] = COM_LittleShort(d.vertindex[j]);
                st[j] = COM_LittleShort(d.stindex[j]);
            }
        } else {
            AliasDiskTriangle d;
            std::memcpy(&d, Mod_Take(r, 16), 16);
            tris[i].facesfront = COM_LittleLong(d.facesfront);
            for (int j = 0; j < 3; j++) vert[j] = st[j] = COM_LittleLong(d.vertindex[j]);
        }
        for (int j = 0; j < 3; j++) {
            if (vert[j] < 0 || vert[j] >= h.numverts || st[j] < 0 || st[j] >= h.numstverts)
                Sys_FatalError("Mod_LoadAliasModel: triangle %i of %s names vertex %i and texture vertex %i (%i and %i)", i,
                               model->name, vert[j], st[j], h.numverts, h.numstverts);
            // The narrowing loses nothing: vertex indices are below 2000, and texture indices
            // either equal those or were read from 16 bits.
            tris[i].vertindex[j] = (int16_t)vert[j];
            tris[i].stindex[j] = (int16_t)st[j];
        }
    }

    // Frames; the model's bounds come from every vertex of every frame.
    for (int k = 0; k < 3; k++) {
        // Starts the box inside out, so the first vertex sets both ends: a coordinate of 5 makes
        // the minimum and the maximum 5.
        load.mins[k] = 32768;
        load.maxs[k] = -32768;
    }
    // Frames come last in the file. Their descriptors already have room in the head of the block;
    // only vertices and groups are newly allocated.
    for (int32_t i = 0; i < h.numframes; i++) {
        AliasFrameDesc* desc = &head->frames[i];
        desc->type = Mod_TakeLong(r);
        if (desc->type == 0)
            Mod_LoadAliasFrame(&load, &desc->frame, &desc->bboxmin, &desc->bboxmax, desc->name);
        else
            Mod_LoadAliasGroup(&load, desc);
    }

    model->type = MODEL_ALIAS;
    Vec_Copy(load.mins, model->mins);
    Vec_Copy(load.maxs, model->maxs);

    // Into the cache: everything assembled since the mark, from the block on.
    const int32_t end = Hunk_CurrentLowMark();
    // Measured from the block to the current low mark, so it covers the fixed part and all the
    // skins, groups and vertices allocated after it. Hunk_Base turns the block's address into an
    // offset comparable with the mark.
    const int64_t total = (int64_t)end - (int64_t)(load.block - Hunk_Base);
    void* cached = Cache_Alloc(&model->cache, total, model->name);
    if (!cached) return;
    // One plain copy is enough because every reference is an offset from the block's start. It
    // must happen before the hunk memory is released below.
    std::memcpy(cached, load.block, (size_t)total);
    Hunk_FreeToLowMark(mark);
}

// ---- Sprites ------------------------------------------------------------------------------

SpriteFrame* Mod_LoadSpriteFrame(ModReader* r, const char* tag) {
    // Reads one frame: a 16-byte record followed by width x height palette indices. Single frames
    // and members of groups both come through here.
    SpriteDiskFrame d;
    std::memcpy(&d, Mod_Take(r, (int64_t)sizeof d), sizeof d);
    const int32_t origin[2] = {COM_LittleLong(d.origin[0]), COM_LittleLong(d.origin[1])};
    const int32_t width = COM_LittleLong(d.width);
    const int32_t height = COM_LittleLong(d.height);
    // The record keeps 16-bit sizes, and the renderer clamps to the last texel.
    if (width < 1 || height < 1 || width > 32767 || height > 32767)
        Sys_FatalError("Mod_LoadSpriteFrame: %s has a frame of %i x %i", loadmodel->name, width, height);
    const int64_t pixels = (int64_t)width * height;
    if (r_pixbytes != 1 && r_pixbytes != 2)
        Sys_FatalError("Mod_LoadSpriteFrame: driver set invalid r_pixbytes: %d\n", r_pixbytes);
    const uint8_t* in = Mod_Take(r, pixels);

    // Sized up to the pixels field plus the converted pixels, so the four bytes declared in the
    // struct are not counted twice.
    SpriteFrame* frame =
        static_cast<SpriteFrame*>(Hunk_Alloc((int64_t)offsetof(SpriteFrame, pixels) + pixels * r_pixbytes, tag));
    frame->width = (int16_t)width;
    frame->height = (int16_t)height;
    // The origin is the frame's upper left corner, with up positive: origin (-16, 16) and size 32
    // x 32 give up 16, down -16, left -16 and right 16.
    frame->up = (float)origin[1];
    // Widened to 64 bits because the origin is an unchecked file value, and subtracting the height
    // near the 32-bit limit would overflow.
    frame->down = (float)((int64_t)origin[1] - height);
    frame->left = (float)origin[0];
    frame->right = (float)((int64_t)origin[0] + width);
    Mod_StorePixels(frame->pixels, in, pixels);
    return frame;
}

SpriteFrameGroup* Mod_LoadSpriteGroup(ModReader* r, const char* tag) {
    const int32_t count = Mod_TakeLong(r);
    if (count < 1) Sys_FatalError("Mod_LoadSpriteGroup: %s has a frame group of %i frames", loadmodel->name, count);
    // At the least a frame needs a 4-byte interval, the 16-byte record and one pixel, 21 bytes in
    // all. This bounds count before the arrays are sized from it.
    Mod_CheckFits(r, count, 4 + (int64_t)sizeof(SpriteDiskFrame) + 1, "frames");
    SpriteFrameGroup* group = static_cast<SpriteFrameGroup*>(
        Hunk_Alloc((int64_t)offsetof(SpriteFrameGroup, frames) + (int64_t)count * (int64_t)sizeof(SpriteFrame*), tag));
    group->numframes = count;
    float* intervals = static_cast<float*>(Hunk_Alloc((int64_t)count * 4, tag));
    // A plain pointer will do here, unlike in alias groups, because the sprite is not moved after
    // it is built.
    group->intervals = intervals;
    for (int32_t i = 0; i < count; i++) {
        intervals[i] = Mod_TakeFloat(r);
        if (!(intervals[i] > 0)) Sys_FatalError("Mod_LoadSpriteGroup: interval<=0");
    }
    // The frame bodies follow the whole interval list in the file, so this loop can only run after
    // the one above.
    for (int32_t i = 0; i < count; i++) group->frames[i] = Mod_LoadSpriteFrame(r, tag);
    return group;
}

}  // namespace

void Mod_LoadAliasModel(Model* model, const uint8_t* file, int32_t length) {
    Mod_LoadAlias(model, file, length, ALIAS_VERSION);
}

void Mod_LoadAliasModelEx(Model* model, const uint8_t* file, int32_t length) {
    Mod_LoadAlias(model, file, length, ALIAS_VERSION_EX);
}

// Checks the header, allocates the sprite record with its frame table, then reads the frames in
// file order. All allocations stay on the low hunk; nothing is copied to the cache or freed here.
void Mod_LoadSpriteModel(Model* model, const uint8_t* file, int32_t length) {
    loadmodel = model;
    ModReader reader{file, length, 0, "Mod_LoadSpriteModel"};
    ModReader* r = &reader;

    Mod_Take(r, 4);
    const int32_t version = Mod_TakeLong(r);
    if (version != SPRITE_VERSION)
        Sys_FatalError("%s has wrong version number (%i should be %i)", model->name, version, SPRITE_VERSION);
    // Back to the start, since the header record includes the magic and version just read.
    r->pos = 0;
    SpriteDiskHeader h;
    std::memcpy(&h, Mod_Take(r, (int64_t)sizeof h), sizeof h);
    h.type = COM_LittleLong(h.type);
    h.width = COM_LittleLong(h.width);
    h.height = COM_LittleLong(h.height);
    h.numframes = COM_LittleLong(h.numframes);
    h.beamlength = COM_LittleFloat(h.beamlength);
    h.synctype = COM_LittleLong(h.synctype);

    // Tested before the header is sized from it; the record keeps 16 bits.
    if (h.numframes < 1) Sys_FatalError("Mod_LoadSpriteModel: Invalid # of frames: %d\n", h.numframes);
    // A larger count would not survive the conversion to the 16-bit numframes field.
    if (h.numframes > 32767) Sys_FatalError("Mod_LoadSpriteModel: %s has %i frames (at most 32767)", model->name, h.numframes);
    if (h.width < 0 || h.height < 0 || h.width > 32767 || h.height > 32767)
        Sys_FatalError("Mod_LoadSpriteModel: %s has a size of %i x %i", model->name, h.width, h.height);
    // Every entry has at least a type word, a frame record and one pixel, 21 bytes, so the frame
    // table cannot be sized far beyond what the file could fill.
    Mod_CheckFits(r, h.numframes, 4 + (int64_t)sizeof(SpriteDiskFrame) + 1, "frames");

    const char* tag = model->name;
    SpriteHeader* sprite = static_cast<SpriteHeader*>(
        Hunk_Alloc((int64_t)offsetof(SpriteHeader, frames) + (int64_t)h.numframes * (int64_t)sizeof(SpriteFrameEntry), tag));
    // For sprites this field holds the address of the hunk data itself, not a cache block.
    model->cache.data = sprite;

    sprite->type = (int16_t)h.type;
    sprite->maxwidth = (int16_t)h.width;
    sprite->maxheight = (int16_t)h.height;
    sprite->beamlength = h.beamlength;
    model->synctype = h.synctype;
    sprite->numframes = (int16_t)h.numframes;

    // Whole-number halves: a width of 33 gives 16, so the box runs from -16 to 16.
    const int halfwidth = sprite->maxwidth / 2;
    const int halfheight = sprite->maxheight / 2;
    // The width bounds both horizontal axes and the height the vertical one. The box is centred on
    // the origin and comes from the header's size, not from the frames' own origins.
    model->mins[0] = model->mins[1] = (float)-halfwidth;
    model->maxs[0] = model->maxs[1] = (float)halfwidth;
    model->mins[2] = (float)-halfheight;
    model->maxs[2] = (float)halfheight;

    model->numframes = h.numframes;
    model->flags = 0;

    // The type word selects what frameptr points to, a SpriteFrame for 0 and a SpriteFrameGroup
    // otherwise, so users must test type before following it.
    for (int32_t i = 0; i < h.numframes; i++) {
        sprite->frames[i].type = Mod_TakeLong(r);
        if (sprite->frames[i].type == 0)
            sprite->frames[i].frameptr = Mod_LoadSpriteFrame(r, tag);
        else
            sprite->frames[i].frameptr = Mod_LoadSpriteGroup(r, tag);
    }
    model->type = MODEL_SPRITE;
}
