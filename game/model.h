// Model manager: one table of model slots shared by the server, the client and
// the renderer; the BSP level loader (brush models), the alias model and sprite
// loaders, and the questions asked of a level: which leaf holds a point and
// which leaves can be seen from a leaf.
//
// Brush models live on the low hunk and die with the level; alias models live
// in the cache (every reference inside them is an offset, so the block moves
// and reloads freely); sprites live on the low hunk with plain pointers.
//
// The disk records below are the files' exact layouts (little-endian); they
// are read with memcpy and converted field by field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/mathlib.h"
#include "core/zone.h"

struct EntityFragment;  // the renderer's entity-fragment list of a leaf

// ---- Limits -------------------------------------------------------------------

constexpr int MAX_MOD_KNOWN = 512;
constexpr int MODEL_NAME_SIZE = 128;
constexpr int MOD_LOADNAME_SIZE = 32;
constexpr int MAX_MAP_HULLS = 8;
constexpr int MIPLEVELS = 4;
constexpr int MAXLIGHTMAPS = 4;
constexpr int NUM_AMBIENTS = 4;
// One visibility row: 1024 bytes, a bit per leaf.
constexpr int MOD_VISROW_SIZE = 1024;
constexpr int MAX_MAP_LEAFS = MOD_VISROW_SIZE * 8;
// The server's model list holds the world, its submodels and the precached
// models in 512 entries starting at 1.
constexpr int MAX_MAP_MODELS = 511;
constexpr int TEXTURE_NAME_SIZE = 16;
// The extent of a light-mapped face, in texels.
constexpr int MAX_SURFACE_EXTENT = 256;
// Animation frames of one texture chain (normal and alternate).
constexpr int MAX_ANIM_FRAMES = 10;
// Sky layers are read from the first mip level as 256 x 128 texels.
constexpr int SKY_TEXTURE_WIDTH = 256;
constexpr int SKY_TEXTURE_HEIGHT = 128;

constexpr int ALIAS_VERSION = 6;
constexpr int ALIAS_VERSION_EX = 50;
constexpr int SPRITE_VERSION = 1;
constexpr int MAX_ALIAS_VERTS = 2000;
constexpr int MAX_SKIN_HEIGHT = 480;
// Entries of the renderer's table of vertex normals.
constexpr int NUM_VERTEX_NORMALS = 162;

// ---- Model slots ------------------------------------------------------------------

enum ModelLoadState { MODEL_PRESENT = 0, MODEL_NEEDS_LOAD = 1, MODEL_UNREFERENCED = 2 };
enum ModelType { MODEL_BRUSH = 0, MODEL_SPRITE = 1, MODEL_ALIAS = 2 };

// Contents of leaves and clip-node children.
constexpr int CONTENTS_EMPTY = -1;
constexpr int CONTENTS_SOLID = -2;
constexpr int CONTENTS_WATER = -3;
constexpr int CONTENTS_SLIME = -4;
constexpr int CONTENTS_LAVA = -5;
constexpr int CONTENTS_SKY = -6;

// Surface flags set by the face loader.
constexpr int SURF_BACKSIDE = 0x2;
constexpr int SURF_SKY = 0x4;
constexpr int SURF_LIQUID = 0x10;
constexpr int SURF_SPECIAL = 0x20;
constexpr int SURF_TRANSLUCENT = 0x80;
constexpr int SURF_BLACK = 0x200;

// Texinfo flag: no light-map extent limit.
constexpr int TEXINFO_SPECIAL = 1;

// ---- BSP file (version 29) -------------------------------------------------------

constexpr int BSP_VERSION = 29;
constexpr int BSP_HEADER_LUMPS = 15;

enum BspLumpIndex {
    LUMP_ENTITIES = 0,
    LUMP_PLANES = 1,
    LUMP_TEXTURES = 2,
    LUMP_VERTEXES = 3,
    LUMP_VISIBILITY = 4,
    LUMP_NODES = 5,
    LUMP_TEXINFO = 6,
    LUMP_FACES = 7,
    LUMP_LIGHTING = 8,
    LUMP_CLIPNODES = 9,
    LUMP_LEAFS = 10,
    LUMP_MARKSURFACES = 11,
    LUMP_EDGES = 12,
    LUMP_SURFEDGES = 13,
    LUMP_MODELS = 14,
};

struct BspLump {
    int32_t fileofs;
    int32_t filelen;
};

struct BspHeader {
    int32_t version;
    BspLump lumps[BSP_HEADER_LUMPS];
};
static_assert(sizeof(BspHeader) == 124, "BSP header layout");

struct BspDiskPlane {
    float normal[3];
    float dist;
    int32_t type;
};
static_assert(sizeof(BspDiskPlane) == 20, "BSP plane layout");

// Header of one texture in the textures lump; the four mip levels follow it.
struct BspDiskMiptex {
    char name[TEXTURE_NAME_SIZE];
    uint32_t width;
    uint32_t height;
    uint32_t offsets[MIPLEVELS];
};
static_assert(sizeof(BspDiskMiptex) == 40, "BSP texture header layout");

struct BspDiskVertex {
    float point[3];
};
static_assert(sizeof(BspDiskVertex) == 12, "BSP vertex layout");

struct BspDiskNode {
    int32_t planenum;
    int16_t children[2];  // 0 or more: node number; negative: -1 - leaf number
    int16_t mins[3];
    int16_t maxs[3];
    uint16_t firstface;
    uint16_t numfaces;
};
static_assert(sizeof(BspDiskNode) == 24 && offsetof(BspDiskNode, firstface) == 20, "BSP node layout");

struct BspDiskTexinfo {
    float vecs[2][4];
    int32_t miptex;
    int32_t flags;
};
static_assert(sizeof(BspDiskTexinfo) == 40, "BSP texinfo layout");

struct BspDiskFace {
    int16_t planenum;
    int16_t side;
    int32_t firstedge;
    int16_t numedges;
    int16_t texinfo;
    uint8_t styles[MAXLIGHTMAPS];
    int32_t lightofs;  // -1: no light samples
};
static_assert(sizeof(BspDiskFace) == 20 && offsetof(BspDiskFace, lightofs) == 16, "BSP face layout");

struct BspDiskClipNode {
    int32_t planenum;
    int16_t children[2];  // 0 or more: clip node number; negative: contents
};
static_assert(sizeof(BspDiskClipNode) == 8, "BSP clip node layout");

struct BspDiskLeaf {
    int32_t contents;
    int32_t visofs;  // -1: no visibility row
    int16_t mins[3];
    int16_t maxs[3];
    int16_t firstmarksurface;
    int16_t nummarksurfaces;
    uint8_t ambient_level[NUM_AMBIENTS];
};
static_assert(sizeof(BspDiskLeaf) == 28 && offsetof(BspDiskLeaf, ambient_level) == 24, "BSP leaf layout");

struct BspDiskEdge {
    uint16_t v[2];
};
static_assert(sizeof(BspDiskEdge) == 4, "BSP edge layout");

struct BspDiskModel {
    float mins[3];
    float maxs[3];
    float origin[3];
    int32_t headnode[MAX_MAP_HULLS];
    int32_t visleafs;
    int32_t firstface;
    int32_t numfaces;
};
static_assert(sizeof(BspDiskModel) == 80 && offsetof(BspDiskModel, visleafs) == 68, "BSP model layout");

// ---- Brush records in memory --------------------------------------------------------
// BspPlane is declared with the vector math (core/mathlib.h).

struct BspVertex {
    Vec3 position;
};

struct BspEdge {
    uint16_t v[2];
    uint32_t cachededgeoffset;  // the renderer's
};

// A texture and, directly behind it, its four mip levels.
struct BspTexture {
    char name[TEXTURE_NAME_SIZE];  // always terminated (at most 15 characters kept)
    uint32_t width;
    uint32_t height;
    int32_t anim_total;
    int32_t anim_min;
    int32_t anim_max;
    BspTexture* anim_next;
    BspTexture* alternate_anims;
    uint32_t offsets[MIPLEVELS];  // from the start of this record
};

struct BspTexInfo {
    float vecs[2][4];
    float mipadjust;
    BspTexture* texture;
    int32_t flags;
};

struct SurfaceCacheBlock;

struct BspSurface {
    int32_t visframe;     // the renderer's
    int32_t dlightframe;  // the renderer's
    uint32_t dlightbits;  // the renderer's: bit i for dynamic light i
    BspPlane* plane;
    int32_t flags;
    int32_t firstedge;
    int32_t numedges;
    SurfaceCacheBlock* cachespots[MIPLEVELS];  // the renderer's
    int16_t texturemins[2];
    int16_t extents[2];
    BspTexInfo* texinfo;
    uint8_t styles[MAXLIGHTMAPS];
    uint8_t* samples;
};

// Nodes and leaves share their first fields, so a child pointer can be told
// apart by its contents word (0 for a node, negative for a leaf).
struct BspNode {
    int32_t contents;  // 0
    int32_t visframe;  // the renderer's
    int16_t minmaxs[6];
    BspNode* parent;
    BspPlane* plane;
    BspNode* children[2];  // front first; a child may be a BspLeaf
    uint16_t firstsurface;
    uint16_t numsurfaces;
};

struct BspLeaf {
    int32_t contents;  // negative
    int32_t visframe;  // the renderer's
    int16_t minmaxs[6];
    BspNode* parent;
    uint8_t* compressed_vis;
    EntityFragment* efrags;
    BspSurface** firstmarksurface;
    int32_t nummarksurfaces;
    int32_t key;  // the renderer's
    uint8_t ambient_sound_level[NUM_AMBIENTS];
};
static_assert(offsetof(BspNode, parent) == offsetof(BspLeaf, parent), "node and leaf share their head");

struct BspClipNode {
    int32_t planenum;
    int16_t children[2];
};

struct BspHull {
    BspClipNode* clipnodes;
    BspPlane* planes;
    int32_t firstclipnode;
    int32_t lastclipnode;
    Vec3 clip_mins;
    Vec3 clip_maxs;
};

struct BspSubmodel {
    float mins[3];
    float maxs[3];
    float origin[3];
    int32_t headnode[MAX_MAP_HULLS];
    int32_t visleafs;
    int32_t firstface;
    int32_t numfaces;
};

struct Model {
    char name[MODEL_NAME_SIZE];
    int32_t loadstate;
    int32_t type;
    int32_t numframes;
    int32_t synctype;
    int32_t flags;
    Vec3 mins;
    Vec3 maxs;
    float radius;

    int32_t firstmodelsurface;
    int32_t nummodelsurfaces;

    int32_t numsubmodels;
    BspSubmodel* submodels;
    int32_t numplanes;
    BspPlane* planes;
    int32_t numleafs;  // after loading: the submodel's visible leaves (leaf 0 not counted)
    BspLeaf* leafs;
    int32_t numvertexes;
    BspVertex* vertexes;
    int32_t numedges;
    BspEdge* edges;
    int32_t numnodes;
    BspNode* nodes;
    int32_t numtexinfo;
    BspTexInfo* texinfo;
    int32_t numsurfaces;
    BspSurface* surfaces;
    int32_t numsurfedges;
    int32_t* surfedges;
    int32_t numclipnodes;
    BspClipNode* clipnodes;
    int32_t nummarksurfaces;
    BspSurface** marksurfaces;
    BspHull hulls[MAX_MAP_HULLS];
    int32_t numtextures;
    BspTexture** textures;
    uint8_t* visdata;
    uint8_t* lightdata;
    char* entities;

    // Alias models: their cache block; sprites: the address of their hunk data.
    CacheHandle cache;

    // Lengths of the visibility and light lumps, so nothing reads past them.
    int32_t visdatasize;
    int32_t lightdatasize;
};

extern Model mod_known[MAX_MOD_KNOWN];
extern int32_t mod_numknown;
// The slot being loaded.
extern Model* loadmodel;
// Base name of the file being loaded.
extern char mod_loadname[MOD_LOADNAME_SIZE];
// The entity lump's length in the level loaded last (0: none); the entity
// spawner paces its progress display by it.
extern int32_t mod_entitylength;

// ---- The model manager -------------------------------------------------------------

void Mod_Init();
// Every known slot becomes unreferenced; sprite slots lose their (hunk) data.
void Mod_ClearAll();
// Finds or creates the slot of a name without loading it.
Model* Mod_ForName(const char* name);
// Loads the slot if needed; null when the file is missing and crash is 0.
Model* Mod_LoadModel(Model* model, int crash);
Model* Mod_FindAndLoad(const char* name, int crash);
// Keeps a loaded alias model's cache block recent.
void Mod_TouchModel(const char* name);
// The alias model's cached block, reloading it when the cache evicted it.
void* Mod_Extradata(Model* model);
BspLeaf* Mod_PointInLeaf(const Vec3 point, Model* model);
// The visibility row of a leaf; valid until the next call.
uint8_t* Mod_LeafPVS(BspLeaf* leaf, Model* model);
uint8_t* Mod_DecompressVis(const uint8_t* data, Model* model);
// Bytes in one visibility row of the level.
int32_t Mod_VisRowBytes(const Model* model);
float Mod_RadiusFromBounds(const Vec3 mins, const Vec3 maxs);
float Mod_FloatAbs(float value);
void Mod_PrintCachedModels_f();

// Loaders, called through Mod_LoadModel with the whole file in memory (`length`
// bytes, with a zero byte after them). Every bad count, index, offset or length
// is a fatal error naming the file.
void Mod_LoadBrushModel(Model* model, const uint8_t* file, int32_t length);
void Mod_LoadAliasModel(Model* model, const uint8_t* file, int32_t length);
void Mod_LoadAliasModelEx(Model* model, const uint8_t* file, int32_t length);
void Mod_LoadSpriteModel(Model* model, const uint8_t* file, int32_t length);

// ---- Alias model files ("VMAL" version 6, "VMEX" version 50) -------------------------

// Packed vertex: position v[i] x scale[i] + scale_origin[i], and an index into
// the renderer's table of vertex normals.
struct AliasTriVertex {
    uint8_t v[3];
    uint8_t lightnormalindex;
};
static_assert(sizeof(AliasTriVertex) == 4, "packed vertex layout");

// The file header; version 6 ends before numstverts (84 bytes).
struct AliasDiskHeader {
    char magic[4];
    int32_t version;
    float scale[3];
    float scale_origin[3];
    float boundingradius;
    float eyeposition[3];
    int32_t numskins;
    int32_t skinwidth;
    int32_t skinheight;
    int32_t numverts;
    int32_t numtris;
    int32_t numframes;
    int32_t synctype;
    int32_t flags;
    float size;
    int32_t numstverts;
};
static_assert(sizeof(AliasDiskHeader) == 88 && offsetof(AliasDiskHeader, numstverts) == 84, "alias header layout");
constexpr int ALIAS_HEADER_SIZE_V6 = 84;
constexpr int ALIAS_HEADER_SIZE_V50 = 88;

struct AliasDiskStVert {
    int32_t onseam;
    int32_t s;
    int32_t t;
};
static_assert(sizeof(AliasDiskStVert) == 12, "alias texture vertex layout");

struct AliasDiskTriangle {
    int32_t facesfront;
    int32_t vertindex[3];
};
static_assert(sizeof(AliasDiskTriangle) == 16, "alias triangle layout (version 6)");

struct AliasDiskTriangleEx {
    int32_t facesfront;
    int16_t vertindex[3];
    int16_t stindex[3];
};
static_assert(sizeof(AliasDiskTriangleEx) == 16, "alias triangle layout (version 50)");

// Single frame body: bboxmin, bboxmax, name, then the packed vertices.
struct AliasDiskFrame {
    AliasTriVertex bboxmin;
    AliasTriVertex bboxmax;
    char name[16];
};
static_assert(sizeof(AliasDiskFrame) == 24, "alias frame layout");

// ---- The cached alias block (every reference an offset from its start) ---------------

// The version-50 header words, in order; the magic, version, synctype and
// flags words stay zero (the last two live in the Model).
struct AliasModelHeader {
    int32_t ident;
    int32_t version;
    float scale[3];
    float scale_origin[3];
    float boundingradius;
    float eyeposition[3];
    int32_t numskins;
    int32_t skinwidth;
    int32_t skinheight;
    int32_t numverts;
    int32_t numtris;
    int32_t numframes;
    int32_t synctype;
    int32_t flags;
    float size;
    int32_t numstverts;
};
static_assert(sizeof(AliasModelHeader) == 88, "alias header copy");

struct AliasFrameDesc {
    int32_t type;  // 0 single, other: group
    AliasTriVertex bboxmin;
    AliasTriVertex bboxmax;
    int32_t frame;  // offset of the packed vertices or of the AliasFrameGroup
    char name[16];  // always terminated (at most 15 characters kept)
};
static_assert(sizeof(AliasFrameDesc) == 32, "alias frame descriptor");

struct AliasGroupFrameDesc {
    AliasTriVertex bboxmin;
    AliasTriVertex bboxmax;
    int32_t frame;
};

struct AliasFrameGroup {
    int32_t numframes;
    int32_t intervals;  // offset of numframes floats
    AliasGroupFrameDesc frames[1];
};

struct AliasSkinDesc {
    int32_t type;  // 0 single, other: group
    int32_t unused;
    int32_t skin;  // offset of the pixels or of the AliasSkinGroup
};

struct AliasSkinGroup {
    int32_t numskins;
    int32_t intervals;  // offset of numskins floats
    AliasSkinDesc skindescs[1];  // the third word of each is the offset of its pixels
};

struct AliasStVert {
    int32_t onseam;
    int32_t s;  // 16.16
    int32_t t;  // 16.16
};

struct AliasTriangle {
    int32_t facesfront;
    int16_t vertindex[3];
    int16_t stindex[3];
};
static_assert(sizeof(AliasTriangle) == 16, "alias triangle");

// The head of the cached block.
struct AliasHeader {
    int32_t model;      // offset of the AliasModelHeader
    int32_t stverts;    // offset of the AliasStVert array
    int32_t skindesc;   // offset of the AliasSkinDesc array
    int32_t triangles;  // offset of the AliasTriangle array
    AliasFrameDesc frames[1];  // numframes of them
};
constexpr int ALIAS_HEADER_HEAD = (int)offsetof(AliasHeader, frames);
static_assert(ALIAS_HEADER_HEAD == 16, "alias block head");

// ---- Sprite files ("VMSQ" version 1) ------------------------------------------------

struct SpriteDiskHeader {
    char magic[4];
    int32_t version;
    int32_t type;
    float boundingradius;
    int32_t width;
    int32_t height;
    int32_t numframes;
    float beamlength;
    int32_t synctype;
};
static_assert(sizeof(SpriteDiskHeader) == 36, "sprite header layout");

struct SpriteDiskFrame {
    int32_t origin[2];
    int32_t width;
    int32_t height;
};
static_assert(sizeof(SpriteDiskFrame) == 16, "sprite frame layout");

struct SpriteFrame {
    int16_t width;
    int16_t height;
    float up;
    float down;
    float left;
    float right;
    uint8_t pixels[4];  // width x height x r_pixbytes bytes
};

struct SpriteFrameGroup {
    int32_t numframes;
    float* intervals;
    SpriteFrame* frames[1];
};

struct SpriteFrameEntry {
    int32_t type;  // 0 single, other: group
    void* frameptr;  // SpriteFrame* or SpriteFrameGroup*
};

struct SpriteHeader {
    int16_t type;
    int16_t maxwidth;
    int16_t maxheight;
    int16_t numframes;
    float beamlength;
    SpriteFrameEntry frames[1];
};
