// Saved games and the level-state files: the save, load and changelevel2
// commands, the writer and the four-mode reader of a level's working file
// ("<map>.gip") and of "clients.gip", the re-entry of travelling players and
// the save comment the menus show.
#pragma once

#include <cstdint>

#include "core/files.h"

// Every file of the format starts with this version.
constexpr int32_t SAVEGAME_VERSION = 5;
// The save comment's characters; its buffer holds one more.
constexpr int SAVEGAME_COMMENT_LENGTH = 39;
// Where the kill count starts within the comment.
constexpr int SAVEGAME_COMMENT_KILLS_COLUMN = 16;
// One entity or globals block of a level file, its closing brace included,
// is shorter than this.
constexpr int32_t SAVEGAME_BLOCK_LIMIT = 32767;
// A dedicated server cannot be asked whether to retry a failing write, so
// it gives up after this many attempts.
constexpr int SAVEGAME_DEDICATED_ATTEMPTS = 3;
// Entity flag bit of an entity that is never saved.
constexpr int32_t SAVEGAME_FLAG_NOT_SAVED = 0x100000;

// Host_ReadLevelState's modes.
enum LevelReadMode : int {
    LEVEL_READ_REVISIT = 0,         // changelevel2 back to a visited level
    LEVEL_READ_CLIENTS = 1,         // "clients.gip", for re-entry
    LEVEL_READ_LOAD_GAME = 2,       // load
    LEVEL_READ_RESTART_RESTORE = 3  // restart restore
};

// The working files' directory: COM_SaveDir and a separator.
extern char Host_WorkingSaveDir[COM_PATH_SIZE];
// Server time at which changelevel2 left the previous level (0 at start).
extern double Host_PreviousLevelTime;
// Asks the player whether to retry a failing save or load; SCR_AskYesNo
// unless a test answers instead. Non-zero is yes.
extern int (*Host_SaveAskYesNo)(const char* message);

// Console commands "save", "load" and "changelevel2".
void Host_Save_f();
void Host_Load_f();
void Host_Changelevel2_f();

// The 39-character comment of the running level (level name, kills) with
// every blank made '_', in a buffer of SAVEGAME_COMMENT_LENGTH + 1 bytes.
void Host_BuildSaveComment(char* comment);
// Writes the current level's file (clients_only 0) or "clients.gip" (1).
// 0 when written, 1 when writing failed and no retry was wanted.
int Host_WriteLevelState(int clients_only);
// Reads a level's file (the map name is ignored in LEVEL_READ_CLIENTS); the
// start spot may be null. 0 when read, -1 when the file is missing, of
// another version or its map did not load.
int Host_ReadLevelState(const char* map_name, const char* start_spot, int mode);
// Reads "clients.gip", re-enters every active client through the game logic
// and writes the file again.
void Host_ReenterSavedClients();
