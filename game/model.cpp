// Model manager: the table of known models, loading by name (the file's
// magic picks the loader), and the questions asked of a loaded level (which
// leaf holds a point, a leaf's visibility row).
#include "game/model.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/sys.h"
#include "render/r_model.h"

Model mod_known[MAX_MOD_KNOWN];
int32_t mod_numknown;
Model* loadmodel;
char mod_loadname[MOD_LOADNAME_SIZE];
int32_t mod_entitylength;

static uint8_t mod_allvis[MOD_VISROW_SIZE];
static uint8_t mod_decompressed[MOD_VISROW_SIZE];

// Small model files are read into a buffer of this size on the stack.
constexpr int32_t MOD_FILE_BUFFER_SIZE = 1024;

// ---- Slots --------------------------------------------------------------------------------

void Mod_Init() {
    std::memset(mod_allvis, 0xFF, sizeof mod_allvis);
}

void Mod_ClearAll() {
    for (int i = 0; i < mod_numknown; i++) {
        Model* mod = &mod_known[i];
        mod->loadstate = MODEL_UNREFERENCED;
        if (mod->type == MODEL_SPRITE) mod->cache.data = nullptr;
    }
}

Model* Mod_ForName(const char* name) {
    if (!name || !name[0]) Sys_FatalError("Mod_ForName: NULL name");
    // A longer name could not be kept whole, and a cut name would never match
    // itself again.
    const size_t length = std::strlen(name);
    if (length >= (size_t)MODEL_NAME_SIZE) Sys_FatalError("Mod_ForName: name too long (%i characters): %.64s...", (int)length, name);

    Model* avail = nullptr;
    int i;
    for (i = 0; i < mod_numknown; i++) {
        Model* mod = &mod_known[i];
        if (!std::strcmp(mod->name, name)) return mod;
        if (mod->loadstate == MODEL_UNREFERENCED) {
            if (!avail || mod->type != MODEL_ALIAS) avail = mod;
        }
    }

    Model* mod;
    if (mod_numknown < MAX_MOD_KNOWN) {
        mod = &mod_known[mod_numknown++];
    } else {
        if (!avail) Sys_FatalError("mod_numknown == MAX_MOD_KNOWN");
        mod = avail;
        if (mod->type == MODEL_ALIAS) {
            if (Cache_Lookup(&mod->cache)) Cache_Free(&mod->cache);
        } else if (mod->type == MODEL_SPRITE) {
            mod->cache.data = nullptr;
        }
    }
    std::memcpy(mod->name, name, length + 1);
    mod->loadstate = MODEL_NEEDS_LOAD;
    return mod;
}

Model* Mod_LoadModel(Model* model, int crash) {
    if (model->type == MODEL_ALIAS) {
        if (Cache_Lookup(&model->cache)) {
            model->loadstate = MODEL_PRESENT;
            return model;
        }
    } else if (model->loadstate == MODEL_PRESENT) {
        return model;
    }

    uint8_t stackbuf[MOD_FILE_BUFFER_SIZE];
    int32_t length = 0;
    // A file whose length plus one fits is read into the buffer, a larger one
    // into the temporary hunk block: either way it lives only for this load.
    const uint8_t* file = COM_LoadIntoBuffer(model->name, stackbuf, (int32_t)sizeof stackbuf);
    if (file) length = COM_FileSize;
    if (!file) {
        if (crash) Sys_FatalError("Mod_NumForName: %s not found", model->name);
        return nullptr;
    }

    COM_FileBase(model->name, mod_loadname, sizeof mod_loadname);
    loadmodel = model;
    model->loadstate = MODEL_PRESENT;

    if (length >= 4 && !std::memcmp(file, "VMEX", 4)) {
        Mod_LoadAliasModelEx(model, file, length);
    } else if (length >= 4 && !std::memcmp(file, "VMAL", 4)) {
        Mod_LoadAliasModel(model, file, length);
    } else if (length >= 4 && !std::memcmp(file, "VMSQ", 4)) {
        Mod_LoadSpriteModel(model, file, length);
    } else {
        Mod_LoadBrushModel(model, file, length);
    }
    return model;
}

Model* Mod_FindAndLoad(const char* name, int crash) {
    return Mod_LoadModel(Mod_ForName(name), crash);
}

void Mod_TouchModel(const char* name) {
    Model* mod = Mod_ForName(name);
    if (mod->loadstate == MODEL_PRESENT && mod->type == MODEL_ALIAS) Cache_Lookup(&mod->cache);
}

void* Mod_Extradata(Model* model) {
    void* data = Cache_Lookup(&model->cache);
    if (data) return data;
    Mod_LoadModel(model, 1);
    if (!model->cache.data) Sys_FatalError("Mod_Extradata: caching failed");
    return model->cache.data;
}

// ---- Questions asked of a level -----------------------------------------------------------

BspLeaf* Mod_PointInLeaf(const Vec3 point, Model* model) {
    if (!model) Sys_FatalError("Mod_PointInLeaf: NULL model");
    // Only a brush model's node pointer is its own: other kinds may keep a
    // recycled slot's stale one.
    if (model->type != MODEL_BRUSH || !model->nodes || model->numnodes <= 0)
        Sys_FatalError("Mod_PointInLeaf: model w/o nodes : %s", model->name);
    const BspNode* node = model->nodes;
    while (node->contents >= 0) {
        const BspPlane* plane = node->plane;
        const float d = Vec_DotProduct(point, plane->normal) - plane->dist;
        node = d > 0 ? node->children[0] : node->children[1];
    }
    return reinterpret_cast<BspLeaf*>(const_cast<BspNode*>(node));
}

int32_t Mod_VisRowBytes(const Model* model) {
    int32_t leafs = model->numleafs;
    if (leafs < 0) leafs = 0;
    if (leafs > MAX_MAP_LEAFS) leafs = MAX_MAP_LEAFS;
    return (leafs + 7) >> 3;
}

uint8_t* Mod_DecompressVis(const uint8_t* data, Model* model) {
    const int32_t row = Mod_VisRowBytes(model);
    uint8_t* out = mod_decompressed;
    if (!data) {
        std::memset(out, 0xFF, (size_t)row);
        return mod_decompressed;
    }
    // The code may not be read past the end of the level's visibility data,
    // nor a zero run written past the end of the row buffer.
    const uint8_t* end = data;
    if (model->visdata && data >= model->visdata && data < model->visdata + model->visdatasize)
        end = model->visdata + model->visdatasize;
    int32_t written = 0;
    while (written < row) {
        if (data >= end) {
            std::memset(out + written, 0, (size_t)(row - written));
            break;
        }
        if (*data) {
            out[written++] = *data++;
            continue;
        }
        if (data + 1 >= end) {
            std::memset(out + written, 0, (size_t)(row - written));
            break;
        }
        int32_t count = data[1];
        data += 2;
        if (count > MOD_VISROW_SIZE - written) count = MOD_VISROW_SIZE - written;
        std::memset(out + written, 0, (size_t)count);
        written += count;
    }
    return mod_decompressed;
}

uint8_t* Mod_LeafPVS(BspLeaf* leaf, Model* model) {
    if (leaf == model->leafs) return mod_allvis;
    return Mod_DecompressVis(leaf->compressed_vis, model);
}

float Mod_FloatAbs(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bits &= 0x7FFFFFFFu;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float Mod_RadiusFromBounds(const Vec3 mins, const Vec3 maxs) {
    Vec3 corner;
    for (int i = 0; i < 3; i++) {
        const float a = Mod_FloatAbs(mins[i]);
        const float b = Mod_FloatAbs(maxs[i]);
        corner[i] = a > b ? a : b;
    }
    return Vec_Length(corner);
}

void Mod_PrintCachedModels_f() {
    Con_Printf("Cached models:\n");
    for (int i = 0; i < mod_numknown; i++) {
        const Model* mod = &mod_known[i];
        Con_Printf("%8p : %s", mod->cache.data, mod->name);
        if (mod->loadstate & MODEL_UNREFERENCED) Con_Printf(" (!R)");
        if (mod->loadstate & MODEL_NEEDS_LOAD) Con_Printf(" (!P)");
        Con_Printf("\n");
    }
}
