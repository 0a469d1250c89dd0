// The BSP level loader.
//
// A level file is outside input: every lump must lie inside the file, every
// count is bounded by its lump before anything is sized from it, and every
// index, range and offset is checked against the array it reaches into before
// it becomes a pointer. The node and clip-node trees must run strictly
// downward (a child's number is larger than its parent's) so that every walk
// ends; a bad file is a fatal error that names it.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/sys.h"
#include "game/model.h"
#include "render/r_model.h"

// The level file being loaded.
static const uint8_t* mod_base;
// Mod_LoadBrushModel sets this together with mod_base and mod_header before the first loader runs.
// Mod_Lump measures each lump against it.
static int32_t mod_filelength;
// A copy of the file's header, already swapped to host byte order, so Mod_Lump uses its offsets
// and lengths as they are.
static BspHeader mod_header;

// ---- Reading little-endian fields -----------------------------------------------------

static inline int32_t Mod_Long(int32_t value) {
    return COM_LittleLong(value);
}
static inline int16_t Mod_Short(int16_t value) {
    return COM_LittleShort(value);
}
static inline uint16_t Mod_UShort(uint16_t value) {
    // The detour through int16_t keeps the bit pattern: 40000 passes through as -25536 and comes
    // back as 40000. Vertex and face numbers above 32767 depend on this.
    return (uint16_t)COM_LittleShort((int16_t)value);
}
static inline float Mod_Float(float value) {
    return COM_LittleFloat(value);
}

// ---- Lumps ------------------------------------------------------------------------------

// The lump's bytes, checked to lie inside the file; with a record size, the
// number of records (the length must be a whole number of them).
static const uint8_t* Mod_Lump(int lump, int32_t record_size, int32_t* count) {
    const BspLump& l = mod_header.lumps[lump];
    // The sum is formed in 64 bits because two large int32 values could wrap to a negative number
    // and slip under the file length. An empty lump that starts exactly at the end of the file
    // passes, since no byte of it is read.
    if (l.fileofs < 0 || l.filelen < 0 || (int64_t)l.fileofs + l.filelen > mod_filelength)
        Sys_FatalError("Mod_LoadBrushModel: lump %i of %s lies outside the file (offset %i, length %i, file %i)", lump,
                       loadmodel->name, l.fileofs, l.filelen, mod_filelength);
    // A record size of 0 asks for a raw lump. The count is then its length in bytes.
    if (record_size > 0) {
        if (l.filelen % record_size) Sys_FatalError("MOD_LoadBmodel: funny lump size in %s", loadmodel->name);
        *count = l.filelen / record_size;
    } else {
        *count = l.filelen;
    }
    // The pointer leads into the caller's file buffer, so each loader copies what it keeps to the
    // hunk.
    return mod_base + l.fileofs;
}

// Copies record number index out of a lump. A lump may start at an offset that does not suit T's
// alignment, so the bytes go through memcpy instead of a cast pointer. The fields are still
// little-endian, and the index is not checked here: the caller must have bounded it by the lump.
template <typename T>
static inline T Mod_Record(const uint8_t* lump, int32_t index) {
    T record;
    std::memcpy(&record, lump + (size_t)index * sizeof(T), sizeof(T));
    return record;
}

static void Mod_LoadVertexes() {
    int32_t count;
    const uint8_t* in = Mod_Lump(LUMP_VERTEXES, (int32_t)sizeof(BspDiskVertex), &count);
    // Sizes are multiplied in 64 bits, here and in the other loaders, so that a large count cannot
    // wrap into a small allocation.
    BspVertex* out = static_cast<BspVertex*>(Hunk_Alloc((int64_t)count * (int64_t)sizeof(BspVertex), "vertexes"));
    loadmodel->vertexes = out;
    loadmodel->numvertexes = count;
    for (int32_t i = 0; i < count; i++) {
        const BspDiskVertex d = Mod_Record<BspDiskVertex>(in, i);
        for (int k = 0; k < 3; k++) out[i].position[k] = Mod_Float(d.point[k]);
    }
}

static void Mod_LoadEdges() {
    int32_t count;
    const uint8_t* in = Mod_Lump(LUMP_EDGES, (int32_t)sizeof(BspDiskEdge), &count);
    BspEdge* out = static_cast<BspEdge*>(Hunk_Alloc(((int64_t)count + 1) * (int64_t)sizeof(BspEdge), "edges"));
    loadmodel->edges = out;
    loadmodel->numedges = count;
    for (int32_t i = 0; i < count; i++) {
        const BspDiskEdge d = Mod_Record<BspDiskEdge>(in, i);
        for (int k = 0; k < 2; k++) {
            // Read unsigned, so an edge can name vertices up to 65535. The vertex count must
            // already be set, which is why the vertexes load first.
            out[i].v[k] = Mod_UShort(d.v[k]);
            if (out[i].v[k] >= loadmodel->numvertexes)
                Sys_FatalError("Mod_LoadEdges: edge %i names vertex %i of %i in %s", i, out[i].v[k], loadmodel->numvertexes,
                               loadmodel->name);
        }
    }
}

static void Mod_LoadSurfedges() {
    int32_t count;
    const uint8_t* in = Mod_Lump(LUMP_SURFEDGES, 4, &count);
    int32_t* out = static_cast<int32_t*>(Hunk_Alloc((int64_t)count * 4, "surfedges"));
    loadmodel->surfedges = out;
    loadmodel->numsurfedges = count;
    for (int32_t i = 0; i < count; i++) {
        const int32_t e = Mod_Long(Mod_Record<int32_t>(in, i));
        // Widened before it is negated, because the most negative int32 has no positive
        // counterpart.
        const int64_t magnitude = e < 0 ? -(int64_t)e : (int64_t)e;
        if (magnitude >= loadmodel->numedges)
            Sys_FatalError("Mod_LoadSurfedges: surface edge %i names edge %i of %i in %s", i, e, loadmodel->numedges,
                           loadmodel->name);
        // The sign is kept because it carries the direction: 5 walks edge 5 from v[0], -5 walks
        // the same edge from v[1]. Mod_CalcSurfaceExtents decodes it that way.
        out[i] = e;
    }
}

// Texture names may fill all 16 bytes of the file; ours keep 15 and a
// terminator so that every later use is a plain string.
static void Mod_CopyTextureName(char* out, const char* in) {
    int i = 0;
    // The loop stops at the first zero or one short of the full size, so the memset below has at
    // least one byte to clear. That byte is the terminator.
    for (; i < TEXTURE_NAME_SIZE - 1 && in[i]; i++) out[i] = in[i];
    std::memset(out + i, 0, (size_t)(TEXTURE_NAME_SIZE - i));
}

// Splits the character after the '+' into a sequence and a frame: '0' to '9' are frames 0 to 9 of
// the main sequence, 'A' to 'J' frames 0 to 9 of the alternate one. Anything else returns -1 and
// leaves *alternate unset, so callers must test the result first.
static int Mod_AnimFrame(char c, int* alternate) {
    // Lower case counts as upper case: 'c' becomes 'C', which is alternate frame 2.
    if (c >= 'a' && c <= 'z') c = (char)(c - ('a' - 'A'));
    if (c >= '0' && c <= '9') {
        *alternate = 0;
        return c - '0';
    }
    if (c >= 'A' && c <= 'J') {
        *alternate = 1;
        return c - 'A';
    }
    return -1;
}

// Joins textures whose names begin with '+' into rings. The first member found of a group collects
// the later ones by frame number, and then both sequences are linked and pointed at each other. It
// needs the complete texture table, since partners may stand anywhere in it.
static void Mod_LinkAnimations() {
    BspTexture** textures = loadmodel->textures;
    const int32_t count = loadmodel->numtextures;
    for (int32_t i = 0; i < count; i++) {
        BspTexture* tx = textures[i];
        // A set anim_next means an earlier member has already linked this texture. For the same
        // reason the inner search can begin at i + 1.
        if (!tx || tx->name[0] != '+' || tx->anim_next) continue;

        // Both arrays are indexed by the result of Mod_AnimFrame, so they need at least ten slots.
        // Slots left null show up as missing frames below.
        BspTexture* anims[MAX_ANIM_FRAMES] = {};
        BspTexture* altanims[MAX_ANIM_FRAMES] = {};
        int max = 0;
        int altmax = 0;

        int alternate;
        int frame = Mod_AnimFrame(tx->name[1], &alternate);
        if (frame < 0) Sys_FatalError("Bad animating texture %s", tx->name);
        if (alternate) {
            altanims[frame] = tx;
            altmax = frame + 1;
        } else {
            anims[frame] = tx;
            max = frame + 1;
        }

        for (int32_t j = i + 1; j < count; j++) {
            BspTexture* tx2 = textures[j];
            if (!tx2 || tx2->name[0] != '+') continue;
            // Members of a group differ only in the second character, so the comparison starts at
            // the third: "+0lamp" and "+alamp" belong together. Names are padded with zeros, so
            // name + 2 is a valid empty string even for a very short name.
            if (std::strcmp(tx2->name + 2, tx->name + 2)) continue;
            frame = Mod_AnimFrame(tx2->name[1], &alternate);
            if (frame < 0) Sys_FatalError("Bad animating texture %s", tx->name);
            if (alternate) {
                altanims[frame] = tx2;
                // The sequence length is the highest frame seen plus one, whatever order the
                // textures come in. Frames 2, 0, 1 give 3.
                if (frame + 1 > altmax) altmax = frame + 1;
            } else {
                anims[frame] = tx2;
                if (frame + 1 > max) max = frame + 1;
            }
        }

        // Every frame below the highest must exist, or the ring would run into a null pointer.
        for (int j = 0; j < max; j++) {
            BspTexture* tx2 = anims[j];
            if (!tx2) Sys_FatalError("Missing frame %i of %s", j, tx->name);
            // Each frame covers two units of the cycle. With three frames the total is 6, and
            // frame 1 runs from 2 up to 4.
            tx2->anim_total = max * 2;
            tx2->anim_min = j * 2;
            tx2->anim_max = (j + 1) * 2;
            // The last frame leads back to the first. A sequence of one frame points to itself,
            // which still marks it as linked.
            tx2->anim_next = anims[(j + 1) % max];
            // Each main frame refers to frame 0 of the alternate sequence, and the loop below sets
            // the opposite link. Without a partner sequence the field is left untouched.
            if (altmax) tx2->alternate_anims = altanims[0];
        }
        for (int j = 0; j < altmax; j++) {
            BspTexture* tx2 = altanims[j];
            if (!tx2) Sys_FatalError("Missing frame %i of %s", j, tx->name);
            tx2->anim_total = altmax * 2;
            tx2->anim_min = j * 2;
            tx2->anim_max = (j + 1) * 2;
            tx2->anim_next = altanims[(j + 1) % altmax];
            if (max) tx2->alternate_anims = anims[0];
        }
    }
}

static void Mod_LoadTextures() {
    int32_t length;
    const uint8_t* lump = Mod_Lump(LUMP_TEXTURES, 0, &length);
    if (length == 0) {
        // A count left from the slot's last level would lead a walk of the
        // table into the null pointer.
        loadmodel->textures = nullptr;
        // The null table also tells Mod_LoadTexinfo to give every record the default texture.
        loadmodel->numtextures = 0;
        return;
    }
    if (length < 4) Sys_FatalError("Mod_LoadTextures: texture directory of %s is cut short", loadmodel->name);
    const int32_t nummiptex = Mod_Long(Mod_Record<int32_t>(lump, 0));
    // The directory is one count word followed by one offset word per texture, so a lump of 20
    // bytes has room for at most 4 offsets.
    if (nummiptex < 0 || (int64_t)nummiptex > ((int64_t)length - 4) / 4)
        Sys_FatalError("Mod_LoadTextures: %s has a bad texture count %i for a directory of %i bytes", loadmodel->name,
                       nummiptex, length);

    loadmodel->numtextures = nummiptex;
    loadmodel->textures =
        static_cast<BspTexture**>(Hunk_Alloc((int64_t)nummiptex * (int64_t)sizeof(BspTexture*), "texture"));

    // The record is longer than the file's header: each mip offset moves by the difference.
    constexpr uint32_t grow = (uint32_t)(sizeof(BspTexture) - sizeof(BspDiskMiptex));
    for (int32_t i = 0; i < nummiptex; i++) {
        // The offsets follow the count word, but they are themselves measured from the start of
        // the lump.
        const int32_t ofs = Mod_Long(Mod_Record<int32_t>(lump + 4, i));
        // An offset of -1 marks a texture that is absent. Its slot is not written, so the table
        // has to come zeroed from Hunk_Alloc: Mod_LinkAnimations and Mod_LoadTexinfo both test for
        // null.
        if (ofs == -1) continue;
        if (ofs < 0 || (int64_t)ofs + (int64_t)sizeof(BspDiskMiptex) > length)
            Sys_FatalError("Mod_LoadTextures: texture %i of %s lies outside its lump", i, loadmodel->name);
        BspDiskMiptex mt;
        std::memcpy(&mt, lump + ofs, sizeof mt);
        mt.width = (uint32_t)Mod_Long((int32_t)mt.width);
        mt.height = (uint32_t)Mod_Long((int32_t)mt.height);
        for (int j = 0; j < MIPLEVELS; j++) mt.offsets[j] = (uint32_t)Mod_Long((int32_t)mt.offsets[j]);

        char name[TEXTURE_NAME_SIZE];
        // Done before the size checks so that their messages print a terminated name.
        Mod_CopyTextureName(name, mt.name);
        // Sides that are multiples of 16 also make the divisions below exact, both the one by 64
        // and the halving for each mip level.
        if ((mt.width & 15) || (mt.height & 15)) Sys_FatalError("Texture %s is not 16 aligned", name);
        if (mt.width == 0 || mt.height == 0)
            Sys_FatalError("Mod_LoadTextures: texture %s of %s has no texels", name, loadmodel->name);
        // The four mip levels together hold 1 + 1/4 + 1/16 + 1/64 = 85/64 of the full-size texels.
        // For 64 x 64 that is 4096 / 64 * 85 = 5440, the sum of 4096, 1024, 256 and 64.
        const uint64_t pixels = (uint64_t)mt.width * mt.height / 64 * 85;
        if ((uint64_t)ofs + sizeof(BspDiskMiptex) + pixels > (uint64_t)length)
            Sys_FatalError("Mod_LoadTextures: texels of texture %s run past the lump in %s", name, loadmodel->name);
        // Each mip level must lie inside the texels copied behind the record.
        for (int j = 0; j < MIPLEVELS; j++) {
            // Level j halves each side j times, so a 64 x 32 texture has 16 x 8 = 128 texels at
            // level 2. The offsets count from the start of the disk header, so a valid one is
            // never smaller than that header.
            const uint64_t level = ((uint64_t)mt.width >> j) * ((uint64_t)mt.height >> j);
            if (mt.offsets[j] < sizeof(BspDiskMiptex) || mt.offsets[j] + level > sizeof(BspDiskMiptex) + pixels)
                Sys_FatalError("Mod_LoadTextures: mip level %i of texture %s lies outside its texels in %s", j, name,
                               loadmodel->name);
        }
        // The match is on the first three letters and is case-sensitive, as in Mod_LoadFaces, so
        // both agree on which textures are sky.
        const bool sky = !std::strncmp(name, "sky", 3);
        if (sky && (uint64_t)mt.width * mt.height < (uint64_t)SKY_TEXTURE_WIDTH * SKY_TEXTURE_HEIGHT)
            Sys_FatalError("Mod_LoadTextures: sky texture %s of %s is smaller than %i x %i", name, loadmodel->name,
                           SKY_TEXTURE_WIDTH, SKY_TEXTURE_HEIGHT);

        // The record and its texels share one block, with the texels directly behind the record.
        BspTexture* tx = static_cast<BspTexture*>(Hunk_Alloc((int64_t)sizeof(BspTexture) + (int64_t)pixels, "texture"));
        loadmodel->textures[i] = tx;
        std::memcpy(tx->name, name, sizeof tx->name);
        tx->width = mt.width;
        tx->height = mt.height;
        // An offset equal to the disk header's size now equals sizeof(BspTexture), which is where
        // the copied texels begin.
        for (int j = 0; j < MIPLEVELS; j++) tx->offsets[j] = mt.offsets[j] + grow;
        std::memcpy(tx + 1, lump + ofs + sizeof(BspDiskMiptex), (size_t)pixels);
        // Called last because the sky loader receives the finished record, with its texels in
        // place.
        if (sky) R_LoadSkyTexture(tx);
    }

    // Runs after the loop because a frame may be linked to textures anywhere later in the table.
    Mod_LinkAnimations();
}

static void Mod_LoadLighting() {
    int32_t length;
    const uint8_t* in = Mod_Lump(LUMP_LIGHTING, 0, &length);
    // Mod_LoadFaces checks light offsets against this size. With an empty lump it is 0, so any
    // offset but -1 is fatal and nothing is added to the null pointer.
    loadmodel->lightdatasize = length;
    if (!length) {
        loadmodel->lightdata = nullptr;
        return;
    }
    loadmodel->lightdata = static_cast<uint8_t*>(Hunk_Alloc(length, "light"));
    std::memcpy(loadmodel->lightdata, in, (size_t)length);
}

static void Mod_LoadVisibility() {
    int32_t length;
    const uint8_t* in = Mod_Lump(LUMP_VISIBILITY, 0, &length);
    // Bounds the visibility offsets in Mod_LoadLeafs and the decoding in Mod_CheckVisibility. With
    // no data, each leaf must carry the offset -1.
    loadmodel->visdatasize = length;
    if (!length) {
        loadmodel->visdata = nullptr;
        return;
    }
    loadmodel->visdata = static_cast<uint8_t*>(Hunk_Alloc(length, "vis"));
    std::memcpy(loadmodel->visdata, in, (size_t)length);
}

static void Mod_LoadEntities() {
    int32_t length;
    const uint8_t* in = Mod_Lump(LUMP_ENTITIES, 0, &length);
    // Counts the bytes of the lump without the added terminator, and is set to 0 when the lump is
    // empty.
    mod_entitylength = length;
    if (!length) {
        loadmodel->entities = nullptr;
        return;
    }
    // One byte more than the lump: the text is always terminated before the
    // spawner tokenises it.
    loadmodel->entities = static_cast<char*>(Hunk_Alloc((int64_t)length + 1, "entities"));
    std::memcpy(loadmodel->entities, in, (size_t)length);
    loadmodel->entities[length] = 0;
}

static void Mod_LoadPlanes() {
    int32_t count;
    const uint8_t* in = Mod_Lump(LUMP_PLANES, (int32_t)sizeof(BspDiskPlane), &count);
    BspPlane* out = static_cast<BspPlane*>(Hunk_Alloc((int64_t)count * (int64_t)sizeof(BspPlane), "planes"));
    loadmodel->planes = out;
    loadmodel->numplanes = count;
    for (int32_t i = 0; i < count; i++) {
        const BspDiskPlane d = Mod_Record<BspDiskPlane>(in, i);
        int bits = 0;
        for (int k = 0; k < 3; k++) {
            out[i].normal[k] = Mod_Float(d.normal[k]);
            // Bit k records that component k is negative, so a normal of (-0.6, 0, -0.8) gives 1 +
            // 4 = 5. A negative zero does not count as negative.
            if (out[i].normal[k] < 0) bits |= 1 << k;
        }
        out[i].dist = Mod_Float(d.dist);
        // Only the low byte of the file's type is kept, and its value is not checked.
        out[i].type = (uint8_t)((uint32_t)Mod_Long(d.type) & 0xFF);
        out[i].signbits = (uint8_t)bits;
    }
}

static void Mod_LoadTexinfo() {
    int32_t count;
    const uint8_t* in = Mod_Lump(LUMP_TEXINFO, (int32_t)sizeof(BspDiskTexinfo), &count);
    BspTexInfo* out = static_cast<BspTexInfo*>(Hunk_Alloc((int64_t)count * (int64_t)sizeof(BspTexInfo), "texture"));
    loadmodel->texinfo = out;
    loadmodel->numtexinfo = count;
    for (int32_t i = 0; i < count; i++) {
        const BspDiskTexinfo d = Mod_Record<BspDiskTexinfo>(in, i);
        for (int j = 0; j < 2; j++) {
            for (int k = 0; k < 4; k++) out[i].vecs[j][k] = Mod_Float(d.vecs[j][k]);
        }
        // The average length of the two texture axes chooses mipadjust: 0.25 gives 4, 0.4 gives 3,
        // 0.5 gives 2 and 1.0 gives 1.
        float len = (Vec_Length(out[i].vecs[0]) + Vec_Length(out[i].vecs[1])) / 2;
        if ((double)len < 0.32)
            out[i].mipadjust = 4;
        else if ((double)len < 0.49)
            out[i].mipadjust = 3;
        else if ((double)len < 0.99)
            out[i].mipadjust = 2;
        else
            out[i].mipadjust = 1;

        const int32_t miptex = Mod_Long(d.miptex);
        out[i].flags = Mod_Long(d.flags);
        // Without a texture table there is nothing to check miptex against, so the number is
        // ignored. Clearing the flags also drops TEXINFO_SPECIAL, which puts the faces under the
        // extent limit in Mod_CalcSurfaceExtents.
        if (!loadmodel->textures) {
            out[i].texture = r_defaulttexture;
            out[i].flags = 0;
            continue;
        }
        if (miptex >= loadmodel->numtextures) Sys_FatalError("miptex >= loadmodel->numtextures");
        if (miptex < 0) Sys_FatalError("Mod_LoadTexinfo: texinfo %i names texture %i in %s", i, miptex, loadmodel->name);
        out[i].texture = loadmodel->textures[miptex];
        // The table entry is null for a texture whose directory offset was -1, and the default
        // texture stands in for it.
        if (!out[i].texture) {
            out[i].texture = r_defaulttexture;
            out[i].flags = 0;
        }
    }
}

// Limits a value to the int16_t range before it is narrowed. A NaN fails both comparisons and is
// left to COM_SaturateInt.
static int16_t Mod_ClampShort(double value) {
    if (value > 32767.0) return 32767;
    if (value < -32768.0) return -32768;
    return (int16_t)COM_SaturateInt(value);
}

// Finds the box a face covers in texture space, widened to whole steps of 16 texels. The face's
// edges and texinfo must already be set and checked, because the surface edges, edges and vertices
// are indexed here without further tests.
static void Mod_CalcSurfaceExtents(BspSurface* s) {
    // The start values are inverted, with the minimum above the maximum. If every coordinate is
    // NaN, no comparison succeeds, the extent comes out negative and the test at the end catches
    // it.
    double mins[2] = {999999, 999999};
    double maxs[2] = {-99999, -99999};
    const BspTexInfo* tex = s->texinfo;
    for (int32_t i = 0; i < s->numedges; i++) {
        const int32_t e = loadmodel->surfedges[s->firstedge + i];
        // Each surface edge adds only the vertex it starts from. Around a closed face that visits
        // every corner once.
        const BspVertex* v = e >= 0 ? &loadmodel->vertexes[loadmodel->edges[e].v[0]]
                                    : &loadmodel->vertexes[loadmodel->edges[-e].v[1]];
        for (int j = 0; j < 2; j++) {
            const float val = v->position[0] * tex->vecs[j][0] + v->position[1] * tex->vecs[j][1] +
                              v->position[2] * tex->vecs[j][2] + tex->vecs[j][3];
            if (val < mins[j]) mins[j] = val;
            if (val > maxs[j]) maxs[j] = val;
        }
    }
    for (int i = 0; i < 2; i++) {
        // The minimum rounds down and the maximum up. Coordinates from -3 to 70 give -1 and 5, so
        // texturemins is -16 and the extent is 96.
        const double bmin = std::floor(mins[i] / 16);
        const double bmax = std::ceil(maxs[i] / 16);
        s->texturemins[i] = Mod_ClampShort(bmin * 16);
        // Kept as a double so that the limit is tested on the true extent, not on the clamped copy
        // stored in the surface. Faces with TEXINFO_SPECIAL skip the test and may keep a clamped
        // value.
        const double extent = (bmax - bmin) * 16;
        s->extents[i] = Mod_ClampShort(extent);
        // A negative extent comes only from unusable vertices or axes (NaN).
        if (!(tex->flags & TEXINFO_SPECIAL) && (extent > MAX_SURFACE_EXTENT || !(extent >= 0)))
            Sys_FatalError("Bad surface extents");
    }
}

static void Mod_LoadFaces() {
    int32_t count;
    const uint8_t* in = Mod_Lump(LUMP_FACES, (int32_t)sizeof(BspDiskFace), &count);
    BspSurface* out = static_cast<BspSurface*>(Hunk_Alloc((int64_t)count * (int64_t)sizeof(BspSurface), "faces"));
    loadmodel->surfaces = out;
    loadmodel->numsurfaces = count;
    for (int32_t surfnum = 0; surfnum < count; surfnum++) {
        const BspDiskFace d = Mod_Record<BspDiskFace>(in, surfnum);
        BspSurface* s = &out[surfnum];
        s->firstedge = Mod_Long(d.firstedge);
        s->numedges = Mod_Short(d.numedges);
        // A face needs at least three edges, and its whole run must lie inside the surface edges.
        // Mod_CalcSurfaceExtents relies on this.
        if (s->firstedge < 0 || s->numedges < 3 || (int64_t)s->firstedge + s->numedges > loadmodel->numsurfedges)
            Sys_FatalError("Mod_LoadFaces: face %i has bad edges (first %i, count %i of %i) in %s", surfnum, s->firstedge,
                           s->numedges, loadmodel->numsurfedges, loadmodel->name);
        s->flags = 0;
        if (Mod_Short(d.side)) s->flags |= SURF_BACKSIDE;

        // The plane number is a signed 16-bit field, so anything above 32767 arrives negative and
        // is refused.
        const int32_t planenum = Mod_Short(d.planenum);
        if (planenum < 0 || planenum >= loadmodel->numplanes)
            Sys_FatalError("Mod_LoadFaces: face %i names plane %i of %i in %s", surfnum, planenum, loadmodel->numplanes,
                           loadmodel->name);
        s->plane = loadmodel->planes + planenum;
        const int32_t texinfo = Mod_Short(d.texinfo);
        if (texinfo < 0 || texinfo >= loadmodel->numtexinfo)
            Sys_FatalError("Mod_LoadFaces: face %i names texinfo %i of %i in %s", surfnum, texinfo, loadmodel->numtexinfo,
                           loadmodel->name);
        s->texinfo = loadmodel->texinfo + texinfo;

        // Needs the edges and texinfo set above. It must also come before the liquid case below,
        // which replaces the extents worked out here.
        Mod_CalcSurfaceExtents(s);

        std::memcpy(s->styles, d.styles, MAXLIGHTMAPS);
        const int32_t lightofs = Mod_Long(d.lightofs);
        if (lightofs == -1) {
            s->samples = nullptr;
        } else {
            if (lightofs < 0 || lightofs >= loadmodel->lightdatasize)
                Sys_FatalError("Mod_LoadFaces: light offset %i of face %i lies outside the light data (%i bytes) in %s",
                               lightofs, surfnum, loadmodel->lightdatasize, loadmodel->name);
            s->samples = loadmodel->lightdata + lightofs;
        }

        // With no texture at all the empty name matches none of the cases below, and the face
        // stays an ordinary one.
        const char* name = s->texinfo->texture ? s->texinfo->texture->name : "";
        if (!std::strncmp(name, "sky", 3)) {
            s->flags |= SURF_SKY | SURF_SPECIAL;
        } else if (name[0] == '*') {
            if (!std::strncmp(name, "*BLACK", 6)) {
                s->flags |= SURF_BLACK | SURF_SPECIAL;
            } else {
                // Every other name that starts with '*' is a liquid. The *BLACK test is
                // case-sensitive, so "*black" ends up here as well.
                s->flags |= SURF_LIQUID | SURF_SPECIAL;
                // r_transwater is read once, while the face loads, and affects only the *rtex078
                // names. The *lowlight names become translucent whatever its value.
                if ((r_transwater.value != 0 && !COM_Strncasecmp(name, "*rtex078", 8)) ||
                    !COM_Strncasecmp(name, "*lowlight", 9))
                    s->flags |= SURF_TRANSLUCENT;
                for (int i = 0; i < 2; i++) {
                    // Liquids get one fixed box from -8192 to 8192 in place of their measured one.
                    // The size test in Mod_CalcSurfaceExtents has already run on the measured
                    // values.
                    s->extents[i] = 16384;
                    s->texturemins[i] = -8192;
                }
            }
        }

        // A light-mapped face reads one sample per 16 texels and style.
        if (s->samples && !(s->flags & SURF_SPECIAL)) {
            // The style list ends at the first 255 or when all slots are used. A face whose first
            // style is 255 needs no samples.
            int styles = 0;
            while (styles < MAXLIGHTMAPS && s->styles[styles] != 255) styles++;
            // Extents of 96 and 32 give (6 + 1) * (2 + 1) = 21 samples for each style, so two
            // styles need 42 bytes from lightofs on. The extra one counts the samples on the far
            // border.
            const int64_t size = (int64_t)((s->extents[0] >> 4) + 1) * ((s->extents[1] >> 4) + 1) * styles;
            if ((int64_t)lightofs + size > loadmodel->lightdatasize)
                Sys_FatalError("Mod_LoadFaces: light samples of face %i run past the light data in %s", surfnum,
                               loadmodel->name);
        }
    }
}

// Turns the list of face numbers into surface pointers. Leafs refer to runs of this list, so it
// loads after the faces and before the leafs.
static void Mod_LoadMarksurfaces() {
    int32_t count;
    const uint8_t* in = Mod_Lump(LUMP_MARKSURFACES, 2, &count);
    BspSurface** out = static_cast<BspSurface**>(Hunk_Alloc((int64_t)count * (int64_t)sizeof(BspSurface*), "marksurfaces"));
    loadmodel->marksurfaces = out;
    loadmodel->nummarksurfaces = count;
    for (int32_t i = 0; i < count; i++) {
        // The number is signed 16-bit, so only the first 32768 faces can be listed here.
        const int32_t j = Mod_Short(Mod_Record<int16_t>(in, i));
        if (j < 0 || j >= loadmodel->numsurfaces) Sys_FatalError("Mod_ParseMarksurfaces: bad surface number");
        out[i] = loadmodel->surfaces + j;
    }
}

static void Mod_LoadLeafs() {
    int32_t count;
    const uint8_t* in = Mod_Lump(LUMP_LEAFS, (int32_t)sizeof(BspDiskLeaf), &count);
    // Leaf i + 1 is bit i of a visibility row.
    if (count - 1 > MAX_MAP_LEAFS)
        Sys_FatalError("Mod_LoadLeafs: %s has %i leafs, more than a visibility row holds (%i)", loadmodel->name, count,
                       MAX_MAP_LEAFS + 1);
    BspLeaf* out = static_cast<BspLeaf*>(Hunk_Alloc((int64_t)count * (int64_t)sizeof(BspLeaf), "leafs"));
    loadmodel->leafs = out;
    loadmodel->numleafs = count;
    for (int32_t i = 0; i < count; i++) {
        const BspDiskLeaf d = Mod_Record<BspDiskLeaf>(in, i);
        BspLeaf* leaf = &out[i];
        for (int j = 0; j < 3; j++) {
            // Minimums fill slots 0 to 2 and maximums slots 3 to 5, the same layout Mod_LoadNodes
            // uses.
            leaf->minmaxs[j] = Mod_Short(d.mins[j]);
            leaf->minmaxs[3 + j] = Mod_Short(d.maxs[j]);
        }
        // Walkers tell a leaf from a node by its negative contents, and the
        // clip hull built from the nodes keeps it in 16 bits.
        leaf->contents = Mod_Long(d.contents);
        if (leaf->contents >= 0 || leaf->contents < -32768)
            Sys_FatalError("Mod_LoadLeafs: leaf %i has contents %i in %s", i, leaf->contents, loadmodel->name);

        const int32_t first = Mod_Short(d.firstmarksurface);
        const int32_t num = Mod_Short(d.nummarksurfaces);
        // An empty run may start right at the end of the list. The pointer is then one past the
        // last entry and must not be read.
        if (first < 0 || num < 0 || first + num > loadmodel->nummarksurfaces)
            Sys_FatalError("Mod_LoadLeafs: leaf %i has bad mark surfaces (first %i, count %i of %i) in %s", i, first, num,
                           loadmodel->nummarksurfaces, loadmodel->name);
        leaf->firstmarksurface = loadmodel->marksurfaces + first;
        leaf->nummarksurfaces = num;

        const int32_t visofs = Mod_Long(d.visofs);
        if (visofs == -1) {
            leaf->compressed_vis = nullptr;
        } else {
            // Only the start of the row is checked here. Whether it decodes inside the data
            // depends on the row width, which Mod_CheckVisibility tests once the world's leaf
            // count is known.
            if (visofs < 0 || visofs >= loadmodel->visdatasize)
                Sys_FatalError("Mod_LoadLeafs: visibility offset %i of leaf %i lies outside the visibility data (%i bytes) in %s",
                               visofs, i, loadmodel->visdatasize, loadmodel->name);
            leaf->compressed_vis = loadmodel->visdata + visofs;
        }
        leaf->efrags = nullptr;
        std::memcpy(leaf->ambient_sound_level, d.ambient_level, NUM_AMBIENTS);
    }
}

// Parents from the root down, front child first; iterative, so a deep tree
// costs no stack. The node numbering (children above their parents, each node
// the child of at most one) keeps this linear.
static void Mod_SetParents(BspNode* root) {
    struct Item {
        BspNode* node;
        BspNode* parent;
    };
    // Taking a node off removes one entry and adds two, so the stack grows by one per node at
    // most. Starting from the root, that is never more than numnodes + 1 entries.
    const int32_t capacity = loadmodel->numnodes + 2;
    // The stack is scratch space at the top of the low hunk. Freeing to this mark drops everything
    // allocated since, so nothing that must last may be allocated before the release.
    const int32_t mark = Hunk_CurrentLowMark();
    Item* stack = static_cast<Item*>(Hunk_Alloc((int64_t)capacity * (int64_t)sizeof(Item), "setparent"));
    int32_t top = 0;
    stack[top++] = {root, nullptr};
    while (top > 0) {
        const Item item = stack[--top];
        // Leafs get their parent here too, through a BspNode pointer. If several nodes share a
        // leaf, the last one visited stays its parent.
        item.node->parent = item.parent;
        // Negative contents mean a leaf, which has no children to follow.
        if (item.node->contents < 0) continue;
        // The back child is pushed first so that the front child comes off the stack first.
        stack[top++] = {item.node->children[1], item.node};
        stack[top++] = {item.node->children[0], item.node};
    }
    Hunk_FreeToLowMark(mark);
}

// Loads the drawing tree and turns child numbers into pointers. Planes, faces and leafs must be
// loaded already, since each node is checked against all three.
static void Mod_LoadNodes() {
    int32_t count;
    const uint8_t* in = Mod_Lump(LUMP_NODES, (int32_t)sizeof(BspDiskNode), &count);
    BspNode* out = static_cast<BspNode*>(Hunk_Alloc((int64_t)count * (int64_t)sizeof(BspNode), "nodes"));
    loadmodel->nodes = out;
    loadmodel->numnodes = count;
    for (int32_t i = 0; i < count; i++) {
        const BspDiskNode d = Mod_Record<BspDiskNode>(in, i);
        BspNode* node = &out[i];
        for (int j = 0; j < 3; j++) {
            node->minmaxs[j] = Mod_Short(d.mins[j]);
            node->minmaxs[3 + j] = Mod_Short(d.maxs[j]);
        }
        const int32_t planenum = Mod_Long(d.planenum);
        if (planenum < 0 || planenum >= loadmodel->numplanes)
            Sys_FatalError("Mod_LoadNodes: node %i names plane %i of %i in %s", i, planenum, loadmodel->numplanes,
                           loadmodel->name);
        node->plane = loadmodel->planes + planenum;
        // First face and face count are unsigned 16-bit values, so each can reach 65535. Their sum
        // is formed in 32 bits.
        node->firstsurface = Mod_UShort(d.firstface);
        node->numsurfaces = Mod_UShort(d.numfaces);
        if ((int32_t)node->firstsurface + node->numsurfaces > loadmodel->numsurfaces)
            Sys_FatalError("Mod_LoadNodes: node %i has bad faces (first %i, count %i of %i) in %s", i, node->firstsurface,
                           node->numsurfaces, loadmodel->numsurfaces, loadmodel->name);
        for (int j = 0; j < 2; j++) {
            const int32_t p = Mod_Short(d.children[j]);
            if (p >= 0) {
                // A child must have a larger number than its parent. No path can loop, and node 0
                // can never be a child. It also means out[p] is not yet filled in when it is
                // marked below, so the mark test needs the block to arrive zeroed.
                if (p <= i || p >= count)
                    Sys_FatalError("Mod_LoadNodes: node %i has child node %i (nodes %i) in %s", i, p, count, loadmodel->name);
                // A second reference would make the walks revisit whole subtrees.
                if (out[p].contents != 0)
                    Sys_FatalError("Mod_LoadNodes: node %i is the child of two nodes in %s", p, loadmodel->name);
                out[p].contents = 1;
                node->children[j] = out + p;
            } else {
                // Negative numbers name leafs, counted down from -1: -1 is leaf 0 and -5 is leaf
                // 4.
                const int32_t leaf = -1 - p;
                if (leaf >= loadmodel->numleafs)
                    Sys_FatalError("Mod_LoadNodes: node %i has child leaf %i (leafs %i) in %s", i, leaf, loadmodel->numleafs,
                                   loadmodel->name);
                // Code that follows this pointer must check contents before it uses any node-only
                // field. It depends on BspLeaf and BspNode placing their shared leading fields
                // alike. Leafs are not marked, so several nodes may share one.
                node->children[j] = reinterpret_cast<BspNode*>(loadmodel->leafs + leaf);
            }
        }
    }
    // The contents word served as the referenced mark; a node's is 0.
    for (int32_t i = 0; i < count; i++) out[i].contents = 0;
    // An empty tree has no root to start from. Mod_LoadSubmodels later refuses such a level,
    // because no head node can be in range.
    if (count > 0) Mod_SetParents(loadmodel->nodes);
}

static void Mod_LoadClipnodes() {
    int32_t count;
    const uint8_t* in = Mod_Lump(LUMP_CLIPNODES, (int32_t)sizeof(BspDiskClipNode), &count);
    BspClipNode* out = static_cast<BspClipNode*>(Hunk_Alloc((int64_t)count * (int64_t)sizeof(BspClipNode), "clipnodes"));
    loadmodel->clipnodes = out;
    loadmodel->numclipnodes = count;

    // Row h is the box of hulls[h]. Row 0 only fills the place, because the loop starts at 1 and
    // hull 0 comes from Mod_MakeHull0.
    static const float hull_boxes[6][2][3] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{-16, -16, -24}, {16, 16, 32}},
        {{-24, -24, -20}, {24, 24, 20}},
        {{-16, -16, -12}, {16, 16, 16}},
        {{-8, -8, -8}, {8, 8, 8}},
        {{-48, -48, -50}, {48, 48, 50}},
    };
    // These five hulls share one array of clip nodes and the level's planes. They differ in their
    // box and in their first node, which is 0 for now and is set for each submodel in
    // Mod_LoadBrushModel.
    for (int h = 1; h <= 5; h++) {
        BspHull* hull = &loadmodel->hulls[h];
        hull->clipnodes = out;
        hull->firstclipnode = 0;
        hull->lastclipnode = count - 1;
        hull->planes = loadmodel->planes;
        for (int k = 0; k < 3; k++) {
            hull->clip_mins[k] = hull_boxes[h][0][k];
            hull->clip_maxs[k] = hull_boxes[h][1][k];
        }
    }

    for (int32_t i = 0; i < count; i++) {
        const BspDiskClipNode d = Mod_Record<BspDiskClipNode>(in, i);
        out[i].planenum = Mod_Long(d.planenum);
        if (out[i].planenum < 0 || out[i].planenum >= loadmodel->numplanes)
            Sys_FatalError("Mod_LoadClipnodes: clip node %i names plane %i of %i in %s", i, out[i].planenum,
                           loadmodel->numplanes, loadmodel->name);
        for (int j = 0; j < 2; j++) {
            // A child of 0 or more is another clip node. A negative one is a contents value and
            // ends the walk.
            out[i].children[j] = Mod_Short(d.children[j]);
            // Children below their parents: every walk down a hull ends.
            if (out[i].children[j] >= 0 && (out[i].children[j] <= i || out[i].children[j] >= count))
                Sys_FatalError("Mod_LoadClipnodes: clip node %i has child %i (clip nodes %i) in %s", i, out[i].children[j],
                               count, loadmodel->name);
        }
    }
}

static void Mod_LoadSubmodels() {
    int32_t count;
    const uint8_t* in = Mod_Lump(LUMP_MODELS, (int32_t)sizeof(BspDiskModel), &count);
    // There must be at least one record, because record 0 describes the world itself.
    if (count < 1 || count > MAX_MAP_MODELS)
        Sys_FatalError("Mod_LoadSubmodels: %s has %i models (1 to %i)", loadmodel->name, count, MAX_MAP_MODELS);
    BspSubmodel* out = static_cast<BspSubmodel*>(Hunk_Alloc((int64_t)count * (int64_t)sizeof(BspSubmodel), "submodels"));
    loadmodel->submodels = out;
    loadmodel->numsubmodels = count;
    for (int32_t i = 0; i < count; i++) {
        const BspDiskModel d = Mod_Record<BspDiskModel>(in, i);
        for (int j = 0; j < 3; j++) {
            // The box grows by one unit on every side: 0 to 64 becomes -1 to 65.
            out[i].mins[j] = Mod_Float(d.mins[j]) - 1;
            out[i].maxs[j] = Mod_Float(d.maxs[j]) + 1;
            out[i].origin[j] = Mod_Float(d.origin[j]);
        }
        for (int j = 0; j < MAX_MAP_HULLS; j++) out[i].headnode[j] = Mod_Long(d.headnode[j]);
        out[i].visleafs = Mod_Long(d.visleafs);
        out[i].firstface = Mod_Long(d.firstface);
        out[i].numfaces = Mod_Long(d.numfaces);

        const BspSubmodel* m = &out[i];
        // Hull 0 has to start at a real node, unlike the clip hulls below, whose head may be a
        // contents value.
        if (m->headnode[0] < 0 || m->headnode[0] >= loadmodel->numnodes)
            Sys_FatalError("Mod_LoadSubmodels: model %i has head node %i of %i in %s", i, m->headnode[0], loadmodel->numnodes,
                           loadmodel->name);
        // A negative head of a clip hull is a contents value: the whole hull is that.
        for (int j = 1; j <= 5; j++) {
            if (m->headnode[j] >= loadmodel->numclipnodes)
                Sys_FatalError("Mod_LoadSubmodels: model %i has head clip node %i of %i for hull %i in %s", i, m->headnode[j],
                               loadmodel->numclipnodes, j, loadmodel->name);
        }
        // The count leaves out leaf 0, so it can be at most one less than the leafs loaded.
        // Mod_CheckVisibility relies on this when it reads up to leaf number visleafs. A level
        // with no leafs fails here, whatever the count says.
        if (m->visleafs < 0 || m->visleafs > loadmodel->numleafs - 1)
            Sys_FatalError("Mod_LoadSubmodels: model %i sees %i leafs of %i in %s", i, m->visleafs, loadmodel->numleafs - 1,
                           loadmodel->name);
        if (m->firstface < 0 || m->numfaces < 0 || (int64_t)m->firstface + m->numfaces > loadmodel->numsurfaces)
            Sys_FatalError("Mod_LoadSubmodels: model %i has bad faces (first %i, count %i of %i) in %s", i, m->firstface,
                           m->numfaces, loadmodel->numsurfaces, loadmodel->name);
    }
}

// Rebuilds the drawing nodes as clip nodes, so hull 0 can be walked like the other hulls. Clip
// node i mirrors node i, which lets headnode[0] serve directly as the hull's first clip node.
static void Mod_MakeHull0() {
    const int32_t count = loadmodel->numnodes;
    BspClipNode* out = static_cast<BspClipNode*>(Hunk_Alloc((int64_t)count * (int64_t)sizeof(BspClipNode), "hull0"));
    BspHull* hull = &loadmodel->hulls[0];
    hull->clipnodes = out;
    hull->firstclipnode = 0;
    hull->lastclipnode = count - 1;
    hull->planes = loadmodel->planes;
    for (int32_t i = 0; i < count; i++) {
        const BspNode* node = &loadmodel->nodes[i];
        // The node holds a plane pointer, and subtracting the start of the array gives the plane
        // number back.
        out[i].planenum = (int32_t)(node->plane - loadmodel->planes);
        for (int j = 0; j < 2; j++) {
            const BspNode* child = node->children[j];
            // A leaf is replaced by its contents, a node by its number: a leaf with contents -2
            // becomes -2, node 7 becomes 7. Both fit 16 bits, since Mod_LoadLeafs limits the
            // contents and child numbers were read from 16-bit fields.
            out[i].children[j] = child->contents < 0 ? (int16_t)child->contents : (int16_t)(child - loadmodel->nodes);
        }
    }
}

// Every visibility row of the world must decode within the visibility data.
static void Mod_CheckVisibility(Model* world) {
    const int32_t row = Mod_VisRowBytes(world);
    const uint8_t* end = world->visdata + world->visdatasize;
    // Rows belong to leafs 1 to numleafs. By now numleafs must hold the world's visleafs and not
    // the number of leafs loaded, or the last step would read past the array.
    for (int32_t i = 1; i < world->numleafs + 1; i++) {
        const uint8_t* in = world->leafs[i].compressed_vis;
        if (!in) continue;
        int32_t written = 0;
        // Decodes without storing anything. A non-zero byte stands for itself, and a zero is
        // followed by the number of zero bytes it replaces. For a row of 4 bytes, the input 5, 0,
        // 3 yields 1 + 3 bytes and ends the row.
        while (written < row) {
            if (in >= end) Sys_FatalError("Mod_LoadBrushModel: visibility row of leaf %i runs past the data in %s", i, world->name);
            if (*in) {
                in++;
                written++;
                continue;
            }
            // A zero needs its count byte, so a zero as the last byte of the data is an error.
            if (in + 1 >= end) Sys_FatalError("Mod_LoadBrushModel: visibility row of leaf %i runs past the data in %s", i, world->name);
            // A run may overshoot the row, which simply ends the loop. A count of 0 adds nothing,
            // but the input still advances, so the loop reaches the end of the data.
            written += in[1];
            in += 2;
        }
    }
}

// Loads a level into model, then sets up one more model for each further submodel, named "*1",
// "*2" and so on. The file buffer must stay valid until the loaders have finished, and loadmodel
// is the shared target they all write to.
void Mod_LoadBrushModel(Model* model, const uint8_t* file, int32_t length) {
    loadmodel = model;
    model->type = MODEL_BRUSH;
    // Only the version word is needed at first, so a short file of another version is reported by
    // its version and not by its length.
    if (length < 4) Sys_FatalError("Mod_LoadBrushModel: %s is too short (%i bytes)", model->name, length);
    int32_t version;
    std::memcpy(&version, file, 4);
    version = Mod_Long(version);
    if (version != BSP_VERSION)
        Sys_FatalError("Mod_LoadBrushModel: %s has wrong version number (%i should be %i)", model->name, version, BSP_VERSION);
    if (length < (int32_t)sizeof(BspHeader))
        Sys_FatalError("Mod_LoadBrushModel: %s is too short (%i bytes) for its header", model->name, length);

    std::memcpy(&mod_header, file, sizeof mod_header);
    mod_header.version = Mod_Long(mod_header.version);
    for (int i = 0; i < BSP_HEADER_LUMPS; i++) {
        mod_header.lumps[i].fileofs = Mod_Long(mod_header.lumps[i].fileofs);
        mod_header.lumps[i].filelen = Mod_Long(mod_header.lumps[i].filelen);
    }
    mod_base = file;
    mod_filelength = length;

    // Later loaders check against the counts and pointers set by earlier ones, so the order
    // matters. Faces need surface edges, planes, texinfo and lighting; leafs need mark surfaces
    // and visibility; nodes need leafs; submodels need nodes, clip nodes, leafs and faces. Moved
    // ahead of its sources, a loader would check against values left in the model from before.
    Mod_LoadVertexes();
    Mod_LoadEdges();
    Mod_LoadSurfedges();
    Mod_LoadTextures();
    Mod_LoadLighting();
    Mod_LoadPlanes();
    Mod_LoadTexinfo();
    Mod_LoadFaces();
    Mod_LoadMarksurfaces();
    Mod_LoadVisibility();
    Mod_LoadLeafs();
    Mod_LoadNodes();
    Mod_LoadClipnodes();
    Mod_LoadEntities();
    Mod_LoadSubmodels();
    Mod_MakeHull0();

    model->numframes = 2;
    model->flags = 0;

    // Keeps hold of the world, because mod and loadmodel move on to the submodels in the loop.
    Model* world = model;
    Model* mod = model;
    const int32_t numsubmodels = mod->numsubmodels;
    // Each pass fits mod to submodel i and then copies it whole into the next model. All of them
    // share the world's arrays and differ in hull heads, face range, bounds and leaf count.
    for (int32_t i = 0; i < numsubmodels; i++) {
        const BspSubmodel* bm = &mod->submodels[i];
        // Only the start of hull 0 changes. Its last node was set by Mod_MakeHull0 and is copied
        // along.
        mod->hulls[0].firstclipnode = bm->headnode[0];
        for (int j = 1; j < MAX_MAP_HULLS; j++) {
            mod->hulls[j].firstclipnode = bm->headnode[j];
            mod->hulls[j].lastclipnode = mod->numclipnodes - 1;
        }
        mod->firstmodelsurface = bm->firstface;
        mod->nummodelsurfaces = bm->numfaces;
        Vec_Copy(bm->maxs, mod->maxs);
        Vec_Copy(bm->mins, mod->mins);
        mod->radius = Mod_RadiusFromBounds(mod->mins, mod->maxs);
        // From here on numleafs leaves out leaf 0 and no longer equals the number of leafs in the
        // array.
        mod->numleafs = bm->visleafs;

        // Has to follow the assignment of numleafs above. Once is enough, as the submodels point
        // to the same leafs.
        if (i == 0) Mod_CheckVisibility(world);
        // The last submodel has no successor, so a level with one record creates no further
        // models.
        if (i < numsubmodels - 1) {
            char name[16];
            std::snprintf(name, sizeof name, "*%i", (int)(i + 1));
            loadmodel = Mod_ForName(name);
            *loadmodel = *mod;
            // The structure copy above also overwrote the name, so the new model's own name is put
            // back.
            std::memcpy(loadmodel->name, name, sizeof name);
            mod = loadmodel;
        }
    }
    // Once the loop is done, loadmodel is the last submodel. It is the world only if the level has
    // a single record.
    loadmodel = mod;
}
