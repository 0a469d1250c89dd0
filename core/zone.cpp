// Memory: hunk, zone and cache in the one heap block, with the memory reports.
#include "core/zone.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sys.h"
#include "platform/dev_fs.h"

// Splits one memory block between three allocators. The hunk stacks blocks from the bottom and
// from the top, the zone lives inside a low hunk block, and the cache borrows the space between
// the two hunk ends. Hunk_LowUsed and Hunk_HighUsed tie them together: a hunk allocation raises
// one of them, pushes cache entries off the claimed range and then clears it. Cached data can
// therefore move or vanish during a hunk allocation, and its owner learns of it through the
// handle. Memory_Init must run first, because it links the cache ring the hunk walks.
uint8_t* Hunk_Base;
int32_t Hunk_Size;
// Bytes taken from the base upwards, headers included, so it is also the offset of the next low
// block.
int32_t Hunk_LowUsed;
// Bytes taken from the end downwards, headers included. The newest high block starts at Hunk_Base
// + Hunk_Size - Hunk_HighUsed.
int32_t Hunk_HighUsed;
int32_t Hunk_TempActive;
// High usage from before the temporary block; it has meaning only while Hunk_TempActive is set.
int32_t Hunk_TempMark;

// Null until Memory_Init has placed the zone in the hunk; Zone_HoldsBlock tests for that.
ZoneHeader* Zone_Main;

// Sentinel of two rings at once, address order and recency. It carries no data and no owner, so
// walks stop on reaching it.
CacheEntry Cache_Head;

static void Cache_EvacuateBelow(int32_t new_low_used);
static void Cache_EvacuateAbove(int32_t new_high_used);

// ============================================================================
// Hunk
// ============================================================================

static constexpr int64_t HUNK_HEADER_SIZE = (int64_t)sizeof(HunkHeader);
// Largest request whose block size still fits a 32-bit size word.
static constexpr int64_t HUNK_MAX_REQUEST = INT32_MAX - HUNK_HEADER_SIZE - 15;

// The gap between the two ends. Cache entries are not subtracted, since the hunk may move or drop
// them to make room.
static int64_t Hunk_FreeSpace() {
    return (int64_t)Hunk_Size - Hunk_LowUsed - Hunk_HighUsed;
}

// Rounds the data up to 16 and adds the header. With the 32-byte header, a request for 100 bytes
// gives 112 + 32 = 144, and a request for 0 still costs 32.
static int64_t Hunk_BlockSize(int64_t size) {
    return ((size + 15) & ~(int64_t)15) + HUNK_HEADER_SIZE;
}

// Copies at most `count` characters without reading past the terminator; the
// rest of the field stays as zeroed.
static void Hunk_SetName(HunkHeader* header, const char* name, int count) {
    if (!name)
        name = "";
    for (int i = 0; i < count && name[i]; i++)
        header->name[i] = name[i];
}

// The block's name as a terminated string: the field has no terminator when
// it is full.
static void Hunk_NameOf(const HunkHeader* header, char out[HUNK_NAME_SIZE + 1]) {
    memcpy(out, header->name, HUNK_NAME_SIZE);
    out[HUNK_NAME_SIZE] = 0;
}

// Bounds the request before any arithmetic, so the rounded total fits the 32-bit size word. A size
// of 0 is accepted and yields a block that is header alone.
void* Hunk_Alloc(int64_t size, const char* name) {
    if (size < 0 || size > HUNK_MAX_REQUEST)
        Sys_FatalError("Hunk_Alloc: bad size: %" PRId64, size);

    const int64_t total = Hunk_BlockSize(size);
    if (Hunk_FreeSpace() < total)
        Sys_FatalError("Hunk_Alloc: failed on %i bytes", (int)total);

    uint8_t* block = Hunk_Base + Hunk_LowUsed;
    // The mark rises before the cache is evacuated because Cache_TryAlloc reads it as the lower
    // limit. The clearing comes last: done earlier, it would wipe cache entries that still have to
    // be copied out.
    Hunk_LowUsed += (int32_t)total;
    Cache_EvacuateBelow(Hunk_LowUsed);

    memset(block, 0, (size_t)total);
    HunkHeader* header = reinterpret_cast<HunkHeader*>(block);
    header->sentinel = HUNK_SENTINEL;
    header->size = (int32_t)total;
    Hunk_SetName(header, name, HUNK_NAME_SIZE);
    return header + 1;
}

void* Hunk_AllocUnnamed(int64_t size) {
    return Hunk_Alloc(size, "unknown");
}

int32_t Hunk_CurrentLowMark() {
    return Hunk_LowUsed;
}

// Drops the low blocks above `mark` in one step. The mark should come from Hunk_CurrentLowMark:
// one that falls inside a block passes the range test but leaves a cut block that Hunk_Check
// rejects.
void Hunk_FreeToLowMark(int32_t mark) {
    if (mark < 0 || mark > Hunk_LowUsed)
        Sys_FatalError("Hunk_FreeToLowMark: bad mark %i", mark);
    // Clears the released bytes while Hunk_LowUsed still holds the old value, which gives the
    // length.
    memset(Hunk_Base + mark, 0, (size_t)(Hunk_LowUsed - mark));
    Hunk_LowUsed = mark;
}

static void Hunk_ReleaseTemporary() {
    if (Hunk_TempActive) {
        // The flag is cleared before the call because Hunk_FreeToHighMark calls back into this
        // function; with the flag still set the two would recurse without end.
        Hunk_TempActive = 0;
        Hunk_FreeToHighMark(Hunk_TempMark);
    }
}

// Releases the temporary block first, so the returned mark does not count memory that is about to
// go away.
int32_t Hunk_CurrentHighMark() {
    Hunk_ReleaseTemporary();
    return Hunk_HighUsed;
}

// The temporary block goes first, so `mark` is compared with the usage of the lasting blocks
// alone.
void Hunk_FreeToHighMark(int32_t mark) {
    Hunk_ReleaseTemporary();
    if (mark < 0 || mark > Hunk_HighUsed)
        Sys_FatalError("Hunk_FreeToHighMark: bad mark %i", mark);
    // The high end grows downwards, so the newest blocks have the lowest addresses. With 480 bytes
    // used and a mark of 192, the 288 bytes starting 480 below the end are cleared.
    memset(Hunk_Base + Hunk_Size - Hunk_HighUsed, 0, (size_t)(Hunk_HighUsed - mark));
    Hunk_HighUsed = mark;
}

void* Hunk_HighAllocName(int64_t size, const char* name) {
    if (size < 0 || size > HUNK_MAX_REQUEST)
        Sys_FatalError("Hunk_HighAllocName: bad size: %" PRId64, size);

    Hunk_ReleaseTemporary();

    const int64_t total = Hunk_BlockSize(size);
    // Unlike the low end, a lack of room is reported and returned as null, so callers must test
    // the result. A bad size is still fatal.
    if (Hunk_FreeSpace() < total) {
        Con_Printf("Hunk_HighAlloc: failed on %i bytes\n", (int)total);
        return nullptr;
    }

    // Raised first, as in Hunk_Alloc, so that entries moved by the evacuation are kept below the
    // new upper limit. The block address can be computed only after this, since the header sits at
    // the lower edge of the newly taken range.
    Hunk_HighUsed += (int32_t)total;
    Cache_EvacuateAbove(Hunk_HighUsed);

    uint8_t* block = Hunk_Base + Hunk_Size - Hunk_HighUsed;
    memset(block, 0, (size_t)total);
    HunkHeader* header = reinterpret_cast<HunkHeader*>(block);
    header->sentinel = HUNK_SENTINEL;
    header->size = (int32_t)total;
    Hunk_SetName(header, name, HUNK_HIGH_NAME_SIZE);
    return header + 1;
}

void* Hunk_AllocTemporary(int64_t size) {
    Hunk_ReleaseTemporary();
    // Remembers the usage without the temporary block; releasing that block later means freeing
    // back to this mark.
    Hunk_TempMark = Hunk_CurrentHighMark();
    // A bad size goes through unrounded so that the high allocation names it.
    const int64_t rounded = (size >= 0 && size <= HUNK_MAX_REQUEST) ? ((size + 15) & ~(int64_t)15) : size;
    void* block = Hunk_HighAllocName(rounded, "temp");
    // Set only after the allocation, because Hunk_HighAllocName would otherwise clear the flag
    // again and the block would stay as a lasting one. It is set even when the allocation returned
    // null; the later release then frees zero bytes, as the usage still equals the mark.
    Hunk_TempActive = 1;
    return block;
}

// Validates the header at `block`, which must end at or before `end`, and
// gives its copy. The walk reads headers through memcpy: a damaged size may
// leave the next one at any address.
static HunkHeader Hunk_ValidateBlock(const uint8_t* block, const uint8_t* end) {
    HunkHeader header;
    memcpy(&header, block, sizeof header);
    if (header.sentinel != HUNK_SENTINEL)
        Sys_FatalError("Hunk_Check: trahsed sentinal");
    // The lower bound makes each step of a walk move forward, so a size of 0 cannot loop forever;
    // the upper bound keeps the walk from stepping past `end`.
    if (header.size < HUNK_HEADER_SIZE || header.size > end - block)
        Sys_FatalError("Hunk_Check: bad size");
    return header;
}

// A partial header left at the end of a walk is damage too.
static void Hunk_CheckRoom(const uint8_t* block, const uint8_t* end) {
    if (end - block < HUNK_HEADER_SIZE)
        Sys_FatalError("Hunk_Check: bad size");
}

// Steps from header to header by the stored sizes. The high end is not covered here; the reports
// validate it as they walk it.
void Hunk_Check() {
    const uint8_t* end = Hunk_Base + Hunk_LowUsed;
    for (const uint8_t* block = Hunk_Base; block < end;) {
        Hunk_CheckRoom(block, end);
        block += Hunk_ValidateBlock(block, end).size;
    }
}

// ============================================================================
// Zone
// ============================================================================

static constexpr int64_t ZONE_BLOCK_OVERHEAD = (int64_t)sizeof(ZoneBlock) + ZONE_TRAILER_SIZE;

// The first block directly follows the zone header, and the 8-byte grid is measured from it.
static ZoneBlock* Zone_FirstBlock(ZoneHeader* zone) {
    return reinterpret_cast<ZoneBlock*>(reinterpret_cast<uint8_t*>(zone) + sizeof(ZoneHeader));
}

// Whether `block` may be a block header of the main zone: inside it, with a
// whole header, on the 8-byte grid the blocks are cut on.
static bool Zone_HoldsBlock(const void* block) {
    if (!Zone_Main)
        return false;
    const uintptr_t first = reinterpret_cast<uintptr_t>(Zone_FirstBlock(Zone_Main));
    // The order of the tests matters: `at < end` is established before `end - at` is formed, since
    // the unsigned difference would wrap to a huge value otherwise.
    const uintptr_t end = reinterpret_cast<uintptr_t>(Zone_Main) + (uint32_t)Zone_Main->size;
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    return at >= first && at < end && end - at >= sizeof(ZoneBlock) && (at - first) % 8 == 0;
}

// Makes the whole zone one free block linked in a ring with the sentinel. Whatever was allocated
// before is forgotten.
void Z_ResetZone(ZoneHeader* zone, int32_t size) {
    ZoneBlock* block = Zone_FirstBlock(zone);
    // The size word bounds the checks of addresses handed back to the zone.
    zone->size = size;
    zone->blocklist.next = zone->blocklist.prev = block;
    // The non-zero tag makes the sentinel look allocated, so the search does not hand it out and
    // Z_Free does not merge a neighbour into it.
    zone->blocklist.tag = 1;
    zone->blocklist.id = 0;
    zone->blocklist.size = 0;
    zone->rover = block;

    block->prev = block->next = &zone->blocklist;
    block->tag = 0;
    block->id = ZONEID;
    block->size = size - (int32_t)sizeof(ZoneHeader);
}

// Returns memory that is not cleared; Z_Malloc adds that. Tag 0 is refused because it marks a free
// block.
void* Z_TagMalloc(int64_t size, int32_t tag) {
    if (!tag)
        Sys_FatalError("Z_TagMalloc: tried to use a 0 tag");
    if (size < 0 || size > INT32_MAX - ZONE_BLOCK_OVERHEAD - 7)
        return nullptr;

    // Adds header and trailer, then rounds up to 8 to keep later blocks on the grid. With 8-byte
    // pointers the header is 32 bytes, so a request for 10 becomes 10 + 32 + 4 = 46, rounded to
    // 48.
    const int32_t need = (int32_t)((size + ZONE_BLOCK_OVERHEAD + 7) & ~(int64_t)7);

    // First fit going forward from the rover, once around the ring.
    ZoneBlock* base = Zone_Main->rover;
    // `base` is the candidate and `rover` scans ahead of it. A free candidate that is too small
    // stays until `rover` meets the allocated block behind it, then both move past. Since two free
    // blocks are not left side by side, no adjoining free space is missed.
    ZoneBlock* rover = base;
    ZoneBlock* start = base->prev;
    do {
        // Tested at the top of each round, so a candidate that has just reached `start` has
        // already been judged by the loop condition before the search gives up.
        if (rover == start)
            return nullptr;
        if (rover->tag)
            base = rover = rover->next;
        else
            rover = rover->next;
    } while (base->tag || base->size < need);

    const int32_t extra = base->size - need;
    // A small remainder stays with the block instead of becoming a fragment. From a free block of
    // 200, a need of 136 leaves 64 and hands out all 200; a need of 128 leaves 72, which is split
    // off.
    if (extra > ZONE_MIN_FRAGMENT) {
        ZoneBlock* rest = reinterpret_cast<ZoneBlock*>(reinterpret_cast<uint8_t*>(base) + need);
        rest->size = extra;
        rest->tag = 0;
        rest->id = ZONEID;
        rest->prev = base;
        rest->next = base->next;
        rest->next->prev = rest;
        base->next = rest;
        base->size = need;
    }

    base->tag = tag;
    // The next search starts behind this block. That may be the sentinel, which the loop steps
    // over as allocated.
    Zone_Main->rover = base->next;
    base->id = ZONEID;
    const int32_t trailer = ZONEID;
    // Uses the size after any split, so the trailer lies in the last 4 bytes of the block as it
    // now stands, not right behind the requested data.
    memcpy(reinterpret_cast<uint8_t*>(base) + base->size - ZONE_TRAILER_SIZE, &trailer, sizeof trailer);
    return base + 1;
}

// Walks the whole ring before allocating, so damage is reported here and not passed on; the cost
// grows with the number of blocks. A negative size comes back as null from Z_TagMalloc and ends in
// the fatal error before the clearing.
void* Z_Malloc(int64_t size) {
    Z_CheckHeap();
    void* data = Z_TagMalloc(size, 1);
    if (!data)
        Sys_FatalError("Z_Malloc: failed on allocation of %" PRId64 " bytes", size);
    memset(data, 0, (size_t)size);
    return data;
}

// Marks the block free and merges it with free neighbours on both sides, which keeps the rule that
// no two free blocks touch. With 96 free before it and 64 free after it, a block of 48 ends as one
// free block of 208.
void Z_Free(void* ptr) {
    if (!ptr)
        Sys_FatalError("Z_Free: NULL pointer");

    // An address from outside the zone has no header to read.
    const uintptr_t at = reinterpret_cast<uintptr_t>(ptr) - sizeof(ZoneBlock);
    ZoneBlock* block = reinterpret_cast<ZoneBlock*>(at);
    // The range test comes first, so the id is read only where a whole header lies inside the
    // zone.
    if (!Zone_HoldsBlock(block) || block->id != ZONEID)
        Sys_FatalError("Z_Free: freed a pointer without ZONEID");
    if (block->tag == 0)
        Sys_FatalError("Z_Free: freed a freed pointer");

    block->tag = 0;

    ZoneBlock* other = block->prev;
    if (!other->tag) {
        other->size += block->size;
        other->next = block->next;
        other->next->prev = other;
        // The absorbed header is no longer in the ring, so a rover left on it would start the next
        // search from a stale block. The merge with the next block below does the same.
        if (block == Zone_Main->rover)
            Zone_Main->rover = other;
        // Goes on with the merged block, so a free block behind it joins the same one.
        block = other;
    }

    other = block->next;
    if (!other->tag) {
        block->size += other->size;
        block->next = other->next;
        block->next->prev = block;
        if (other == Zone_Main->rover)
            Zone_Main->rover = block;
    }
}

void Z_CheckHeap() {
    ZoneBlock* sentinel = &Zone_Main->blocklist;
    const uint8_t* zone_end = reinterpret_cast<uint8_t*>(Zone_Main) + Zone_Main->size;
    // Checks each block against its successor: sizes must meet end to end, back links must agree,
    // and two free blocks must not adjoin. A failure is fatal.
    for (ZoneBlock* block = sentinel->next;; block = block->next) {
        if (block->next == sentinel) {
            // The last block reaches the end of the zone; a link cut short
            // back to the sentinel shows here.
            if (reinterpret_cast<uint8_t*>(block) + block->size != zone_end)
                Sys_FatalError("Z_CheckHeap: block size does not touch the next block\n");
            break;
        }
        // A wild link is caught before anything is read through it.
        if (reinterpret_cast<uint8_t*>(block) + block->size != reinterpret_cast<uint8_t*>(block->next) ||
            !Zone_HoldsBlock(block->next))
            Sys_FatalError("Z_CheckHeap: block size does not touch the next block\n");
        if (block->next->prev != block)
            Sys_FatalError("Z_CheckHeap: next block doesn't have proper back link\n");
        if (!block->tag && !block->next->tag)
            Sys_FatalError("Z_CheckHeap: two consecutive free blocks\n");
    }
}

// ============================================================================
// Cache
// ============================================================================

static constexpr int64_t CACHE_HEADER_SIZE = (int64_t)sizeof(CacheEntry);

// The header lies directly in front of the data, so the handle must hold a non-null address given
// out by the cache.
static CacheEntry* Cache_EntryOf(CacheHandle* handle) {
    return static_cast<CacheEntry*>(handle->data) - 1;
}

static void Cache_MakeLRU(CacheEntry* entry) {
    // An entry must be out of the recency ring before it goes in. Linking it twice would corrupt
    // the neighbours it already has.
    if (entry->lru_next || entry->lru_prev)
        Sys_FatalError("Cache_MakeLRU: active link");
    Cache_Head.lru_next->lru_prev = entry;
    entry->lru_next = Cache_Head.lru_next;
    entry->lru_prev = &Cache_Head;
    Cache_Head.lru_next = entry;
}

static void Cache_UnlinkLRU(CacheEntry* entry) {
    if (!entry->lru_next || !entry->lru_prev)
        Sys_FatalError("Cache_UnlinkLRU: NULL link");
    entry->lru_next->lru_prev = entry->lru_prev;
    entry->lru_prev->lru_next = entry->lru_next;
    // Null links mark the entry as unlinked, which is what Cache_MakeLRU demands before putting it
    // back.
    entry->lru_prev = entry->lru_next = nullptr;
}

// Builds a header at `at` and links it in front of `before` in address order; passing the head
// appends it at the end. The caller must have found the gap and must set the owner afterwards.
static CacheEntry* Cache_NewEntry(uint8_t* at, int32_t size, CacheEntry* before) {
    CacheEntry* entry = reinterpret_cast<CacheEntry*>(at);
    // Clearing also nulls the recency links, which Cache_MakeLRU requires, and leaves the name
    // terminated for callers that copy in fewer characters than it holds.
    memset(entry, 0, sizeof *entry);
    entry->size = size;
    entry->next = before;
    entry->prev = before->prev;
    before->prev->next = entry;
    before->prev = entry;
    Cache_MakeLRU(entry);
    return entry;
}

// First fit in address order between the hunk's ends. With `no_bottom` the
// gap below the first entry is not used: a relocation out of the way of a
// growing low end must not land there.
static CacheEntry* Cache_TryAlloc(int32_t size, bool no_bottom) {
    uint8_t* const low = Hunk_Base + Hunk_LowUsed;
    uint8_t* const high = Hunk_Base + Hunk_Size - Hunk_HighUsed;

    // With an empty cache there is nothing left to evict, so a request that still does not fit is
    // fatal here instead of returning null.
    if (!no_bottom && Cache_Head.next == &Cache_Head) {
        if (size > high - low)
            Sys_FatalError("Cache_TryAlloc: %i is greater then free hunk", size);
        return Cache_NewEntry(low, size, &Cache_Head);
    }

    // `candidate` is the end of the previous entry, and the gap runs from there to the next one.
    // With the low end at 0 and an entry of 96 at 192, a request for 240 does not fit the first
    // gap, and the candidate moves on to 288.
    uint8_t* candidate = low;
    for (CacheEntry* entry = Cache_Head.next; entry != &Cache_Head; entry = entry->next) {
        if (!no_bottom || entry != Cache_Head.next) {
            if (reinterpret_cast<uint8_t*>(entry) - candidate >= size)
                return Cache_NewEntry(candidate, size, entry);
        }
        candidate = reinterpret_cast<uint8_t*>(entry) + entry->size;
    }

    if (high - candidate >= size)
        return Cache_NewEntry(candidate, size, &Cache_Head);
    return nullptr;
}

// Takes the entry out of both rings and clears the owner's handle. The bytes are left as they are;
// the space is free simply because no entry covers it.
void Cache_Free(CacheHandle* handle) {
    if (!handle || !handle->data)
        Sys_FatalError("Cache_Free: not allocated");

    CacheEntry* entry = Cache_EntryOf(handle);
    entry->prev->next = entry->next;
    entry->next->prev = entry->prev;
    entry->next = entry->prev = nullptr;
    handle->data = nullptr;
    Cache_UnlinkLRU(entry);
}

// Moves an entry the hunk is growing into; the owner's handle follows it, or
// is cleared when no place is left so that the owner reloads.
static void Cache_Relocate(CacheEntry* entry) {
    // The old entry is still linked during the search, so the place found cannot overlap it. The
    // new entry also counts as most recently used, whatever its rank was before.
    CacheEntry* moved = Cache_TryAlloc(entry->size, true);
    if (!moved) {
        Cache_Free(entry->owner);
        return;
    }
    memmove(moved + 1, entry + 1, (size_t)(entry->size - CACHE_HEADER_SIZE));
    moved->owner = entry->owner;
    memcpy(moved->name, entry->name, sizeof moved->name);
    // Must come before the handle is redirected. Cache_Free finds the entry through the handle, so
    // with the new address already in place it would free the copy.
    Cache_Free(entry->owner);
    moved->owner->data = moved + 1;
}

// Looks at the first entry again after each move, since a move can land below the new mark. An
// entry of 96 at offset 0, with the next at 480 and a mark of 192, goes to 96 and then to 192,
// where it may stay.
static void Cache_EvacuateBelow(int32_t new_low_used) {
    while (Cache_Head.next != &Cache_Head &&
           reinterpret_cast<uint8_t*>(Cache_Head.next) < Hunk_Base + new_low_used)
        Cache_Relocate(Cache_Head.next);
}

static void Cache_EvacuateAbove(int32_t new_high_used) {
    // Compared by address only, as the entry it points to has been freed by then. It keeps the
    // loop from trying the same spot twice.
    CacheEntry* previous = nullptr;
    while (Cache_Head.prev != &Cache_Head) {
        CacheEntry* entry = Cache_Head.prev;
        // Checks the highest entry only: entries are in address order and do not overlap, so once
        // it ends at or below the new limit the others do too.
        if (reinterpret_cast<uint8_t*>(entry) + entry->size <= Hunk_Base + Hunk_Size - new_high_used)
            return;
        if (entry == previous) {
            Cache_Free(entry->owner);  // it did not move out of the way
        } else {
            Cache_Relocate(entry);
            previous = entry;
        }
    }
}

void* Cache_Lookup(CacheHandle* handle) {
    if (!handle || !handle->data)
        return nullptr;
    CacheEntry* entry = Cache_EntryOf(handle);
    // Unlinking and relinking puts the entry behind the head, at the recent end, so eviction
    // reaches it last.
    Cache_UnlinkLRU(entry);
    Cache_MakeLRU(entry);
    return handle->data;
}

// The handle must already hold null on entry, as any other value counts as still allocated. Making
// room may clear the handles of other owners.
void* Cache_Alloc(CacheHandle* handle, int64_t size, const char* name) {
    if (handle->data)
        Sys_FatalError("Cache_Alloc: allready allocated");
    if (size <= 0 || size > INT32_MAX - CACHE_HEADER_SIZE - 15)
        Sys_FatalError("Cache_Alloc: size %" PRId64, size);

    // Header included and rounded to 16. With 8-byte pointers the header is 80 bytes, so 100 bytes
    // of data take 192.
    const int32_t entry_size = (int32_t)((size + CACHE_HEADER_SIZE + 15) & ~(int64_t)15);

    CacheEntry* entry;
    // Evicts the oldest entry and retries until some gap is large enough. Free space is not
    // gathered together, so several entries may go before a single gap fits.
    while (!(entry = Cache_TryAlloc(entry_size, false))) {
        if (Cache_Head.lru_prev == &Cache_Head)
            Sys_FatalError("Cache_Alloc: out of memory");
        Cache_Free(Cache_Head.lru_prev->owner);
    }

    if (!name)
        name = "";
    // Stops one short of the field, so the zero from Cache_NewEntry stays as terminator; longer
    // names are cut to 31 characters.
    for (int i = 0; i < CACHE_NAME_SIZE - 1 && name[i]; i++)
        entry->name[i] = name[i];
    // Handle and entry must point at each other: lookups go from handle to entry, while eviction
    // and relocation reach the handle through the owner.
    handle->data = entry + 1;
    entry->owner = handle;
    return Cache_Lookup(handle);
}

void Cache_Flush_f() {
    while (Cache_Head.next != &Cache_Head)
        Cache_Free(Cache_Head.next->owner);
}

// Reports the whole gap between the hunk ends, so space already filled with cache entries is
// counted as well.
void Cache_PrintFreeSpace() {
    Con_DevPrintf("%4.1f megabyte data cache\n", (double)((float)Hunk_FreeSpace() / 1048576.0f));
}

static void Cache_Setup() {
    // A head linked to itself is the empty state the loops test for.
    Cache_Head.next = Cache_Head.prev = &Cache_Head;
    Cache_Head.lru_next = Cache_Head.lru_prev = &Cache_Head;
    Cmd_AddCommand("flush", Cache_Flush_f);
}

// ============================================================================
// Reports
// ============================================================================

// One report line to the console and, when saving, to the report file.
static void Memory_ReportLine(FILE* file, const char* format, ...) DEV_PRINTF(2, 3);
static void Memory_ReportLine(FILE* file, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    // Output longer than 255 characters is cut. The finished text then goes out through "%s", so a
    // percent sign in a block name is not taken as a format.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Con_Printf("%s", line);
    if (file)
        fputs(line, file);
}

// A null file stands for console output only; the line writer and the closing function both accept
// it.
static FILE* Memory_OpenReport(bool save, const char* name) {
    return save ? DevFs_FOpen(name, "w") : nullptr;
}

static void Memory_CloseReport(FILE* file) {
    if (file)
        fclose(file);
}

// Changes ASCII letters only and cuts to fit. `out_size` must be at least 1, because the
// terminator is written in any case.
static void Memory_LowerCase(const char* in, char* out, size_t out_size) {
    size_t i = 0;
    for (; i + 1 < out_size && in[i]; i++)
        out[i] = (in[i] >= 'A' && in[i] <= 'Z') ? (char)(in[i] - 'A' + 'a') : in[i];
    out[i] = 0;
}

// Running state of the block listing across both ends.
struct HunkListing {
    FILE* file;
    bool all;
    int32_t total_blocks;
    // The run of blocks whose names agree in their first 8 characters.
    int32_t run_size;
    // Overwritten by each block of the run, so the total line shows the name of the last one.
    char run_name[HUNK_NAME_SIZE + 1];
};

// Prints the sum in the short listing only, but resets it in both modes. A zero `run_size` means
// no run is open, so an empty range prints nothing.
static void Hunk_EndRun(HunkListing* listing) {
    if (listing->run_size && !listing->all)
        Memory_ReportLine(listing->file, "          :%8i %8s (TOTAL)\n", listing->run_size, listing->run_name);
    listing->run_size = 0;
}

static void Hunk_ListRange(HunkListing* listing, const uint8_t* start, const uint8_t* end) {
    for (const uint8_t* block = start; block < end;) {
        Hunk_CheckRoom(block, end);
        const HunkHeader header = Hunk_ValidateBlock(block, end);
        char name[HUNK_NAME_SIZE + 1];
        Hunk_NameOf(&header, name);

        // Closes the previous run before this block is added. Blocks named "textures_a" and
        // "textures_b" share their first 8 characters, so 48 and 144 bytes are summed to 192.
        if (listing->run_size && strncmp(listing->run_name, name, 8) != 0)
            Hunk_EndRun(listing);
        if (listing->all)
            Memory_ReportLine(listing->file, "%8p :%8i %8s\n", static_cast<const void*>(block), header.size, name);

        listing->run_size += header.size;
        memcpy(listing->run_name, name, sizeof name);
        listing->total_blocks++;
        block += header.size;
    }
    // Ends the run with the range, so a low block and a high block of the same name are not added
    // together.
    Hunk_EndRun(listing);
}

static void Hunk_ListBlocks(bool all, bool save) {
    HunkListing listing = {};
    listing.file = Memory_OpenReport(save, "memory.txt");
    listing.all = all;

    Memory_ReportLine(listing.file, "          :%8i total hunk size\n", Hunk_Size);
    Memory_ReportLine(listing.file, "-------------------------\n");
    Hunk_ListRange(&listing, Hunk_Base, Hunk_Base + Hunk_LowUsed);
    Memory_ReportLine(listing.file, "-------------------------\n");
    Memory_ReportLine(listing.file, "          :%8i REMAINING\n", (int)Hunk_FreeSpace());
    Memory_ReportLine(listing.file, "-------------------------\n");
    // Takes the raw Hunk_HighUsed, not Hunk_CurrentHighMark, so a live temporary block is listed
    // and not released by the report.
    Hunk_ListRange(&listing, Hunk_Base + Hunk_Size - Hunk_HighUsed, Hunk_Base + Hunk_Size);
    Memory_ReportLine(listing.file, "-------------------------\n");
    Memory_ReportLine(listing.file, "%8i total blocks\n", listing.total_blocks);

    Memory_CloseReport(listing.file);
}

// Accepts "short" and "save" in either order and any letter case; other words are ignored.
void Memory_SysMemory_f() {
    bool all = true;
    bool save = false;
    for (int i = 1; i < Cmd_Argc(); i++) {
        if (COM_Strcasecmp(Cmd_Argv(i), "short") == 0)
            all = false;
        else if (COM_Strcasecmp(Cmd_Argv(i), "save") == 0)
            save = true;
    }
    Hunk_ListBlocks(all, save);
}

// Lists entries in address order, with sizes that include the header.
static void Cache_ListEntries(bool save) {
    FILE* file = Memory_OpenReport(save, "cache.txt");
    int32_t total_size = 0, total_count = 0;
    int32_t model_size = 0, model_count = 0;
    int32_t sound_size = 0, sound_count = 0;

    for (CacheEntry* entry = Cache_Head.next; entry != &Cache_Head; entry = entry->next) {
        Memory_ReportLine(file, "%8i : %s\n", entry->size, entry->name);
        char lower[CACHE_NAME_SIZE];
        Memory_LowerCase(entry->name, lower, sizeof lower);
        // Matches the text anywhere in the stored name. A name cut before its extension counts in
        // the grand total only, as do other kinds of data.
        if (strstr(lower, ".mdl")) {
            model_size += entry->size;
            model_count++;
        } else if (strstr(lower, ".wav")) {
            sound_size += entry->size;
            sound_count++;
        }
        total_size += entry->size;
        total_count++;
    }

    Memory_ReportLine(file, "--------   ------------------\n");
    Memory_ReportLine(file, "%8i : Total of %i items\n", total_size, total_count);
    Memory_ReportLine(file, "%8i : Total .MDL of %i items\n", model_size, model_count);
    Memory_ReportLine(file, "%8i : Total .WAV of %i items\n", sound_size, sound_count);
    Memory_CloseReport(file);
}

static bool Memory_SaveAsked() {
    for (int i = 1; i < Cmd_Argc(); i++)
        if (COM_Strcasecmp(Cmd_Argv(i), "save") == 0)
            return true;
    return false;
}

void Memory_SysCache_f() {
    Cache_ListEntries(Memory_SaveAsked());
}

// "misc" must stay last, as it collects whatever matches no other name, such as the "zone" block.
// High blocks keep only 8 characters of their name, so a longer group name like "clipnodes" cannot
// match one of them.
static const char* const memory_groups[] = {
    "texture", "light", "vis", "entities", "vertexes", "submodels", "edges", "faces", "nodes", "leafs",
    "clipnodes", "hull0", "marksurfaces", "surfedges", "planes", "video", "progs.dat", "edicts", "misc",
};
static constexpr int MEMORY_GROUP_COUNT = (int)(sizeof memory_groups / sizeof memory_groups[0]);
static constexpr int MEMORY_GROUP_MISC = MEMORY_GROUP_COUNT - 1;

// Both arrays are indexed by position in memory_groups; sizes include the block headers.
struct MemoryStats {
    int32_t count[MEMORY_GROUP_COUNT];
    int32_t size[MEMORY_GROUP_COUNT];
};

static void Memory_CountRange(MemoryStats* stats, const uint8_t* start, const uint8_t* end) {
    for (const uint8_t* block = start; block < end;) {
        Hunk_CheckRoom(block, end);
        const HunkHeader header = Hunk_ValidateBlock(block, end);
        char name[HUNK_NAME_SIZE + 1];
        Hunk_NameOf(&header, name);
        int group = 0;
        // Stops at the last index without comparing it, so an unknown name falls into that group
        // and the index stays in range.
        while (group < MEMORY_GROUP_MISC && COM_Strcasecmp(name, memory_groups[group]) != 0)
            group++;
        stats->count[group]++;
        stats->size[group] += header.size;
        block += header.size;
    }
}

void Memory_SysStats_f() {
    // Both ends are counted into the same totals before the report is opened, so a damaged header
    // is fatal before any line is written.
    MemoryStats stats = {};
    Memory_CountRange(&stats, Hunk_Base, Hunk_Base + Hunk_LowUsed);
    Memory_CountRange(&stats, Hunk_Base + Hunk_Size - Hunk_HighUsed, Hunk_Base + Hunk_Size);

    FILE* file = Memory_OpenReport(Memory_SaveAsked(), "stats.txt");
    Memory_ReportLine(file, "Group           Count Size\n");
    Memory_ReportLine(file, "--------------- ----- --------\n");
    int32_t total_count = 0, total_size = 0;
    for (int group = 0; group < MEMORY_GROUP_COUNT; group++) {
        Memory_ReportLine(file, "%-15s %-5i %i\n", memory_groups[group], stats.count[group], stats.size[group]);
        total_count += stats.count[group];
        total_size += stats.size[group];
    }
    Memory_ReportLine(file, "--------------- ----- --------\n");
    Memory_ReportLine(file, "%-15s %-5i %i\n", "Total", total_count, total_size);
    Memory_CloseReport(file);
}

// ============================================================================
// Start-up
// ============================================================================

void Memory_Init(void* block, int32_t size) {
    // Blocks are cut in 16-byte steps from both ends, so both ends sit on that grid.
    const uintptr_t raw = reinterpret_cast<uintptr_t>(block);
    // Moves the start up to the next multiple of 16 and takes the skipped bytes off the size. A
    // block at 1000 with 1000 bytes starts at 1008 and keeps 992.
    const uintptr_t aligned = (raw + 15) & ~(uintptr_t)15;
    int64_t usable = (int64_t)size - (int64_t)(aligned - raw);
    // A block smaller than the skipped bytes would give a negative size, so it becomes 0 and the
    // zone allocation below fails with a fatal error.
    usable = usable < 0 ? 0 : (usable & ~(int64_t)15);

    Hunk_Base = reinterpret_cast<uint8_t*>(aligned);
    Hunk_Size = (int32_t)usable;
    Hunk_LowUsed = 0;
    Hunk_HighUsed = 0;
    Hunk_TempActive = 0;
    Hunk_TempMark = 0;

    // Must precede the first Hunk_Alloc, whose evacuation loop would otherwise follow the null
    // link of an unset head.
    Cache_Setup();

    int64_t zone_size = DEFAULT_ZONE_SIZE;
    const int p = COM_CheckParm("-zone");
    if (p) {
        // Refuses "-zone" as the last argument, so that the value read from the next position
        // exists.
        if (p >= COM_Argc - 1)
            Sys_FatalError("Memory_Init: you must specify a size in KB after -zone");
        const char* text = COM_Argv[p + 1];
        // Text that does not start with a number converts to 0 and is refused by the range test
        // below.
        const long long kilobytes = strtoll(text, nullptr, 10);
        // A zone too small for its own header, or one whose size wraps, would
        // be a corrupt heap from the start.
        if (kilobytes < 1 || kilobytes > INT32_MAX / 1024)
            Sys_FatalError("Memory_Init: bad zone size: %s", text);
        zone_size = (int64_t)kilobytes * 1024;
    }

    // Being the first low block, the zone lies under any low mark taken later, so freeing to such
    // a mark keeps it. Freeing to 0 would wipe it.
    Zone_Main = static_cast<ZoneHeader*>(Hunk_Alloc(zone_size, "zone"));
    Z_ResetZone(Zone_Main, (int32_t)zone_size);

    Cmd_AddCommand("sys_memory", Memory_SysMemory_f);
    Cmd_AddCommand("sys_cache", Memory_SysCache_f);
    Cmd_AddCommand("sys_stats", Memory_SysStats_f);
}
