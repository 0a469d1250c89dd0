// Memory: the one heap block divided into the hunk (a stack growing from both
// ends), the zone (a small heap for texts, inside the first hunk block) and the
// cache (reloadable data in the free space between the hunk's two ends).
//
// Headers hold host pointers, so on a 64-bit host they are larger than on the
// handheld; every size below is stated through sizeof, never as a literal.
// Sizes are taken as 64-bit values so that a sum or a rounding a caller makes
// from file data can be checked here instead of wrapping.
#pragma once

#include <cstdint>

// ---- Hunk ------------------------------------------------------------------

constexpr int32_t HUNK_SENTINEL = 0x1DF001ED;
constexpr int HUNK_NAME_SIZE = 20;
// Names kept for blocks of the high end.
constexpr int HUNK_HIGH_NAME_SIZE = 8;

// In front of every hunk block. Padded to 16 bytes so that every block's data
// is 16-aligned on the host.
struct alignas(16) HunkHeader {
    int32_t sentinel;
    int32_t size;                // whole block: data rounded up to 16, plus this header
    char name[HUNK_NAME_SIZE];   // not terminated when it holds 20 characters
};
static_assert(sizeof(HunkHeader) % 16 == 0, "hunk blocks keep 16-byte alignment");

extern uint8_t* Hunk_Base;
extern int32_t Hunk_Size;
extern int32_t Hunk_LowUsed;
extern int32_t Hunk_HighUsed;
extern int32_t Hunk_TempActive;
extern int32_t Hunk_TempMark;

// Zeroed block at the low end; fatal when it does not fit.
void* Hunk_Alloc(int64_t size, const char* name);
void* Hunk_AllocUnnamed(int64_t size);
int32_t Hunk_CurrentLowMark();
void Hunk_FreeToLowMark(int32_t mark);
// Zeroed block at the high end, or null (with a console message).
void* Hunk_HighAllocName(int64_t size, const char* name);
// One short-lived high block, released by the next temporary allocation,
// high allocation, high-mark query or high-mark free. Null when it does not fit.
void* Hunk_AllocTemporary(int64_t size);
int32_t Hunk_CurrentHighMark();
void Hunk_FreeToHighMark(int32_t mark);
// Walks the low end; fatal on a damaged header.
void Hunk_Check();

// ---- Zone ------------------------------------------------------------------

constexpr int32_t ZONEID = 0x1D4A11;
constexpr int32_t ZONE_MIN_FRAGMENT = 64;
constexpr int32_t DEFAULT_ZONE_SIZE = 0xC000;
// The trailer word an allocated block carries in its last 4 bytes.
constexpr int32_t ZONE_TRAILER_SIZE = 4;

// In front of every zone block; the blocks form a ring in address order.
// The unused word sits in the hole before the links, so the header costs no
// more than the host's pointer alignment asks.
struct ZoneBlock {
    int32_t size;   // whole block: this header, the data and the trailer
    int32_t tag;    // 0: free
    int32_t id;     // ZONEID
    int32_t pad;    // never set
    ZoneBlock* next;
    ZoneBlock* prev;
};
static_assert(sizeof(ZoneBlock) % 8 == 0, "zone blocks keep 8-byte alignment");

struct ZoneHeader {
    int32_t size;           // bytes of the whole zone, this header included
    ZoneBlock blocklist;    // sentinel of the ring: size 0, tag 1, id 0
    ZoneBlock* rover;       // where the next search starts
};
static_assert(sizeof(ZoneHeader) % 8 == 0, "the first zone block stays 8-aligned");

extern ZoneHeader* Zone_Main;

// Checks the zone, then a zeroed block with tag 1; fatal when the zone is full.
void* Z_Malloc(int64_t size);
// First fit from the rover; null when nothing fits.
void* Z_TagMalloc(int64_t size, int32_t tag);
void Z_Free(void* ptr);
void Z_CheckHeap();
void Z_ResetZone(ZoneHeader* zone, int32_t size);

// ---- Cache -----------------------------------------------------------------

constexpr int CACHE_NAME_SIZE = 32;

// The word an owner keeps for cached data: the data's address or null. The
// cache clears it on eviction and rewrites it when it moves the data, so the
// owner looks it up with Cache_Lookup before every use.
struct CacheHandle {
    void* data;
};

struct alignas(16) CacheEntry {
    int32_t size;              // whole entry with this header, a multiple of 16
    CacheHandle* owner;
    char name[CACHE_NAME_SIZE];
    CacheEntry* prev;          // address order
    CacheEntry* next;
    CacheEntry* lru_prev;      // recency order: next of the head is the most recent
    CacheEntry* lru_next;
};
static_assert(sizeof(CacheEntry) % 16 == 0, "cache data keeps 16-byte alignment");

extern CacheEntry Cache_Head;

// Allocates data for an empty handle, evicting least recently used entries.
void* Cache_Alloc(CacheHandle* handle, int64_t size, const char* name);
// Marks the entry most recently used; its data, or null when it was dropped.
void* Cache_Lookup(CacheHandle* handle);
void Cache_Free(CacheHandle* handle);
void Cache_Flush_f();
void Cache_PrintFreeSpace();

// ---- Start-up and reports ----------------------------------------------------

// Sets up hunk, cache and zone in the block; registers the memory commands.
void Memory_Init(void* block, int32_t size);
void Memory_SysMemory_f();
void Memory_SysCache_f();
void Memory_SysStats_f();
