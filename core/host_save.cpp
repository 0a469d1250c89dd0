// Saved games and the level-state files.
//
// The working files live in COM_SaveDir: one "<map>.gip" per level visited in
// the running game and "clients.gip" with the players travelling between
// levels. A save slot is a subdirectory holding copies of them and an
// "info.dat" with the game's settings. Every file is text, one value per
// line, version 5 first.
//
// Everything read back is outside input: text lines go through a bounded
// line reader, entity numbers are checked against the edict table before an
// edict is touched, names that become paths must stay inside the save
// directory, and damaged text refuses the load with "Loadgame: ..." rather
// than ending the program. `load` checks the slot before it drops the
// running game. `save` writes the whole save beside the slot and then puts
// it in the slot's place in one step, so a save that fails or is killed
// part-way leaves the previous one whole.
#include "core/host_save.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/zone.h"
#include "game/pr_edict.h"
#include "game/progs.h"
#include "game/server.h"
#include "game/sv_effects.h"
#include "game/world.h"
#include "platform/dev_fs.h"
#include "screen/screen.h"

char Host_WorkingSaveDir[COM_PATH_SIZE];
double Host_PreviousLevelTime;
int (*Host_SaveAskYesNo)(const char* message) = SCR_AskYesNo;

// The longest text line kept from a saved file; the rest of a longer line
// is skipped.
static constexpr size_t SAVE_LINE_SIZE = 256;
// info.dat's map name keeps at most this many characters.
static constexpr size_t SAVE_MAP_NAME_SIZE = 128;
// A light style that was never set is saved as this text.
static const char UNSET_LIGHTSTYLE[] = "m";
// Word 59 of EntityFields, the player class.
static_assert(ED_FIELD_WORD(class_number) == 59, "the player class is entity word 59");

static const char LEVEL_RETRY_FIRST[] =
    "The level could not be saved properly.  You may be out of hard drive space!  You can ALT-TAB out to try and "
    "free up some space.  Type 'Y' if you want to try and re-save the level, otherwise 'N' to ignore.";
static const char LEVEL_RETRY_LATER[] =
    "The level could not be saved properly on the previous attempt.  You may be out of hard drive space!  You can "
    "ALT-TAB out to try and free up some space.  Type 'Y' if you want to try and re-save the level, otherwise 'N' "
    "to ignore.";
static const char SAVE_RETRY_FIRST[] =
    "The game could not be saved properly.  You may be out of hard drive space!  You can ALT-TAB out to try and "
    "free up some space.  Type 'Y' if you want to try and re-save the game, otherwise 'N' to ignore.";
static const char SAVE_RETRY_LATER[] =
    "The game could not be saved properly on the previous attempt.  You may be out of hard drive space!  You can "
    "ALT-TAB out to try and free up some space.  Type 'Y' if you want to try and re-save the game, otherwise 'N' "
    "to ignore.";
static const char LOAD_RETRY_FIRST[] =
    "The game could not be loaded properly.  You may be out of hard drive space!  You can ALT-TAB out to try and "
    "free up some space.  Type 'Y' if you want to try and re-load the game, otherwise 'N' to abort.";
static const char LOAD_RETRY_LATER[] =
    "The game could not be loaded properly on the previous attempt.  You may be out of hard drive space!  You can "
    "ALT-TAB out to try and free up some space.  Type 'Y' if you want to try and re-load the game, otherwise 'N' "
    "to abort.";

// A stream closed on every way out, a host error's included.
struct SaveStream {
    FILE* f = nullptr;
    SaveStream() = default;
    SaveStream(const SaveStream&) = delete;
    SaveStream& operator=(const SaveStream&) = delete;
    ~SaveStream() { Close(); }
    // False when the close itself failed (the last buffered write).
    bool Close() {
        if (!f) return true;
        const bool ok = fclose(f) == 0;
        f = nullptr;
        return ok;
    }
};

// Marks the blocks being parsed as a saved game's, on every way out.
struct SaveTextReading {
    SaveTextReading() { ed_reading_save = 1; }
    SaveTextReading(const SaveTextReading&) = delete;
    SaveTextReading& operator=(const SaveTextReading&) = delete;
    ~SaveTextReading() { ed_reading_save = 0; }
};

// --- helpers -------------------------------------------------------------------------

// A bounded format that fails instead of cutting.
static bool Host_FormatPath(char* out, size_t size, const char* format, ...) DEV_PRINTF(3, 4);
static bool Host_FormatPath(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(out, size, format, args);
    va_end(args);
    if (n < 0 || (size_t)n >= size) {
        out[0] = 0;
        return false;
    }
    return true;
}

// The level writer and reader name the directory with a backslash, the load
// command with '/': the device takes both as the separator.
static void Host_SetWorkingDir(char separator) {
    if (!Host_FormatPath(Host_WorkingSaveDir, sizeof Host_WorkingSaveDir, "%s%c", COM_SaveDir, separator))
        Host_WorkingSaveDir[0] = 0;
}

// "<prefix><map>.gip"; false for a map name that would leave the directory
// or a path that does not fit.
static bool Host_LevelFileName(char* out, size_t size, const char* map_name) {
    if (!Host_WorkingSaveDir[0] || !COM_IsSafeRelativePath(map_name)) return false;
    return Host_FormatPath(out, size, "%s%s.gip", Host_WorkingSaveDir, map_name);
}

static bool Host_ClientsFileName(char* out, size_t size) {
    return Host_WorkingSaveDir[0] && Host_FormatPath(out, size, "%sclients.gip", Host_WorkingSaveDir);
}

// One line without its end, cut to the buffer; false at the end of the file.
static bool Host_ReadLine(FILE* f, char* out, size_t size) {
    size_t n = 0;
    bool any = false;
    int c;
    while ((c = fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (n + 1 < size) out[n++] = (char)c;
    }
    if (n && out[n - 1] == '\r') n--;
    out[n] = 0;
    return any;
}

// A whole number at the start of a line (after blanks); false when there is none.
static bool Host_ParseInt(const char* text, int32_t* value) {
    char* end;
    const long long v = strtoll(text, &end, 10);
    if (end == text) return false;
    *value = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (int32_t)v;
    return true;
}

static bool Host_ParseFloat(const char* text, float* value) {
    char* end;
    const double v = strtod(text, &end);
    if (end == text) return false;
    *value = (float)v;
    return true;
}

// The next line read as a number; the value is left as it was when the line
// is missing or holds none.
static void Host_ReadIntLine(FILE* f, int32_t* value) {
    char line[SAVE_LINE_SIZE];
    if (Host_ReadLine(f, line, sizeof line)) Host_ParseInt(line, value);
}

static void Host_ReadFloatLine(FILE* f, float* value) {
    char line[SAVE_LINE_SIZE];
    if (Host_ReadLine(f, line, sizeof line)) Host_ParseFloat(line, value);
}

// Asks whether to try again after attempt `attempt` failed. No one can answer
// on a dedicated server, where the prompt says yes at once: there the
// attempts are bounded.
static bool Host_AskRetry(int attempt, const char* first, const char* later) {
    Key_LastPress = 0;
    const int yes = Host_SaveAskYesNo(attempt == 1 ? first : later);
    if (!yes) return false;
    if (cls.state == CS_DEDICATED && attempt >= SAVEGAME_DEDICATED_ATTEMPTS) {
        Con_Printf("ERROR: giving up after %i attempts.\n", attempt);
        return false;
    }
    return true;
}

// True when the name, joined to the save directory, stays a single folder in it.
static bool Host_SaveNameAllowed(const char* name) {
    return !strstr(name, "..") && !strchr(name, '/') && !strchr(name, '\\') && COM_IsSafeRelativePath(name);
}

// The text a level's model or entity field gives the engine, or "".
static const char* Host_Text(int32_t value) {
    const char* text = PR_StringTextOrNull(value);
    return text ? text : "";
}

static const char* Host_HunkCopy(const char* text) {
    const size_t length = strlen(text);
    char* copy = static_cast<char*>(Hunk_AllocUnnamed((int64_t)length + 1));
    memcpy(copy, text, length + 1);
    return copy;
}

// --- the save comment -----------------------------------------------------------------

void Host_BuildSaveComment(char* comment) {
    memset(comment, ' ', SAVEGAME_COMMENT_LENGTH);
    comment[SAVEGAME_COMMENT_LENGTH] = 0;
    size_t name_length = strnlen(cl.levelname, sizeof cl.levelname);
    if (name_length > (size_t)SAVEGAME_COMMENT_LENGTH) name_length = SAVEGAME_COMMENT_LENGTH;
    memcpy(comment, cl.levelname, name_length);

    char kills[64];
    const int n = snprintf(kills, sizeof kills, "kills:%3i/%3i", cl.stats[14], cl.stats[12]);
    size_t kills_length = n > 0 ? (size_t)n : 0;
    if (kills_length > sizeof kills - 1) kills_length = sizeof kills - 1;
    const size_t room = (size_t)(SAVEGAME_COMMENT_LENGTH - SAVEGAME_COMMENT_KILLS_COLUMN);
    memcpy(comment + SAVEGAME_COMMENT_KILLS_COLUMN, kills, kills_length < room ? kills_length : room);

    // One word for "%s" reading: a control character in a level name (a line
    // end would split info.dat's lines) goes the way of the blanks.
    for (int i = 0; i < SAVEGAME_COMMENT_LENGTH; i++)
        if ((unsigned char)comment[i] <= ' ') comment[i] = '_';
}

// --- writing a level state ---------------------------------------------------------------

static bool Host_EntitySaved(Edict* e) {
    return !(COM_SaturateInt(ED_Vars(e)->flags) & SAVEGAME_FLAG_NOT_SAVED);
}

static void Host_WriteLevel(FILE* f) {
    char comment[SAVEGAME_COMMENT_LENGTH + 1];
    Host_BuildSaveComment(comment);
    fprintf(f, "%i\n", SAVEGAME_VERSION);
    fprintf(f, "%s\n", comment);
    fprintf(f, "%f\n", (double)skill.value);
    fprintf(f, "%s\n", SV_State.name);
    fprintf(f, "%f\n", SV_State.time);
    for (int i = 0; i < MAX_LIGHTSTYLES; i++)
        fprintf(f, "%s\n", SV_State.lightstyles[i] ? SV_State.lightstyles[i] : UNSET_LIGHTSTYLE);
    SV_SaveEffect(f);
    fprintf(f, "-1\n");
    ED_WriteGlobals(f);
    for (int32_t i = 1; i < SV_State.num_edicts; i++) {
        Edict* e = EDICT_NUM(i);
        if (!Host_EntitySaved(e)) continue;
        fprintf(f, "%i\n", i);
        ED_WriteEdict(f, e);
        fflush(f);
    }
}

static void Host_WriteClients(FILE* f) {
    fprintf(f, "%i\n", SAVEGAME_VERSION);
    const int32_t count = SV_Persistent.maxclients + 1;
    for (int32_t i = 1; i < count && i < SV_State.max_edicts; i++) {
        const ClientSlot* slot = &SV_Persistent.clients[i - 1];
        Edict* e = EDICT_NUM(i);
        if (!slot->active || !Host_EntitySaved(e)) continue;
        fprintf(f, "%i\n", i);
        ED_WriteEdict(f, e);
        fflush(f);
    }
}

int Host_WriteLevelState(int clients_only) {
    for (int attempt = 1;; attempt++) {
        bool error = false;
        Host_SetWorkingDir('\\');
        char path[COM_PATH_SIZE];
        const bool named = clients_only ? Host_ClientsFileName(path, sizeof path)
                                        : Host_LevelFileName(path, sizeof path, SV_State.name);
        SaveStream file;
        // Without a level's edicts and program there is nothing to write.
        if (named && SV_State.edicts && pr_globals) file.f = DevFs_FOpen(path, "w");
        if (!file.f) {
            Con_Printf("ERROR: couldn't open.\n");
            error = true;
        } else {
            if (clients_only) Host_WriteClients(file.f);
            else Host_WriteLevel(file.f);
            if (ferror(file.f)) error = true;
            if (!file.Close()) error = true;
        }
        if (!error) return 0;
        if (!Host_AskRetry(attempt, LEVEL_RETRY_FIRST, LEVEL_RETRY_LATER)) return 1;
    }
}

// --- reading a level state -----------------------------------------------------------------

// One block as it follows its number, up to and including its closing brace.
static char host_block[SAVEGAME_BLOCK_LIMIT + 1];

// Where the block reader stands, read as the tokenizer reads the text: a
// brace in a quoted string or a comment does not close the block.
enum BlockScan { SCAN_BETWEEN, SCAN_WORD, SCAN_QUOTED, SCAN_COMMENT };

static bool Host_IsBlank(int c) { return static_cast<signed char>(c) <= 32; }

static bool Host_IsSingleCharToken(int c) {
    return c == '{' || c == '}' || c == '(' || c == ')' || c == '\'' || c == ':';
}

// Reads up to and including the first '}' that stands as a token, stopping
// early at the end of the file or at a zero byte.
static void Host_ReadBlock(FILE* f) {
    int32_t n = 0;
    BlockScan scan = SCAN_BETWEEN;
    for (;;) {
        const int c = fgetc(f);
        if (c == EOF || c == 0) break;
        host_block[n++] = (char)c;
        if (n >= SAVEGAME_BLOCK_LIMIT) Host_Error("Loadgame: buffer overflow");
        switch (scan) {
        case SCAN_QUOTED:
            if (c == '"') scan = SCAN_BETWEEN;
            continue;
        case SCAN_COMMENT:
            if (c == '\n') scan = SCAN_BETWEEN;
            continue;
        case SCAN_WORD:
            if (c == '}') break;
            if (Host_IsBlank(c) || Host_IsSingleCharToken(c)) scan = SCAN_BETWEEN;
            continue;
        case SCAN_BETWEEN:
            if (c == '}') break;
            if (Host_IsBlank(c) || Host_IsSingleCharToken(c)) continue;
            if (c == '"') {
                scan = SCAN_QUOTED;
            } else if (c == '/') {
                // "//" opens a comment only where a token would start.
                const int next = fgetc(f);
                if (next == '/') {
                    host_block[n++] = '/';
                    if (n >= SAVEGAME_BLOCK_LIMIT) Host_Error("Loadgame: buffer overflow");
                    scan = SCAN_COMMENT;
                } else {
                    if (next != EOF) ungetc(next, f);
                    scan = SCAN_WORD;
                }
            } else {
                scan = SCAN_WORD;
            }
            continue;
        }
        break;  // the closing brace
    }
    host_block[n] = 0;
}

// The number before a block, and the blank space after it, as "%i\n" reads
// them. False when no number is there.
static bool Host_ReadBlockNumber(FILE* f, int32_t* number) {
    char digits[16];
    const bool read = fscanf(f, " %15[-+0-9]", digits) == 1;
    int c;
    while ((c = fgetc(f)) != EOF && isspace(c)) {}
    if (c != EOF) ungetc(c, f);
    return read && Host_ParseInt(digits, number);
}

// Restores one entity from its block (the text after the opening brace).
static void Host_RestoreEntity(int32_t number, const char* data, int mode, bool* corrected) {
    // The number is outside input: only an edict of the table may be named,
    // and never the world.
    if (number < 1 || number >= SV_State.max_edicts || !SV_State.edicts)
        Host_Error("Loadgame: bad entity number %i", number);
    Edict* e = EDICT_NUM(number);
    memset(ED_Words(e), 0, (size_t)(pr_edict_size - (int32_t)sizeof(EdictHeader)));
    e->free = 0;
    ED_ParseEdict(data, e);
    // A restored entity beyond the fresh level's count must still be run,
    // sent and saved again; the numbers it skips were not saved, so they
    // wait free.
    if (number >= SV_State.num_edicts) {
        for (int32_t i = SV_State.num_edicts; i < number; i++) EDICT_NUM(i)->free = 1;
        SV_State.num_edicts = number + 1;
    }
    EntityFields* v = ED_Vars(e);
    if (mode != LEVEL_READ_REVISIT) v->level_restored = 1.0f;
    if (e->free) {
        // What the fresh level had linked there is gone.
        SV_UnlinkEdict(e);
        return;
    }
    SV_LinkEdict(e, 0);
    if (v->model_index != 0 && v->model_name) {
        const int32_t index = SV_ModelIndex(Host_Text(v->model_name));
        if ((float)index != v->model_index) {
            v->model_index = (float)index;
            *corrected = true;
        }
    }
}

// The file's header after its version: the level is spawned afresh from the
// map it names and given back its light styles and effects. False when the
// map did not load.
static bool Host_ReadLevelHeader(FILE* f, const char* start_spot, double* time) {
    char line[SAVE_LINE_SIZE];
    char map[SAVE_LINE_SIZE];
    float value = skill.value;
    Host_ReadLine(f, line, sizeof line);  // the comment
    Host_ReadFloatLine(f, &value);
    Cvar_SetValue("skill", value);
    Host_ReadLine(f, map, sizeof map);
    float file_time = 0;
    Host_ReadFloatLine(f, &file_time);
    *time = file_time;

    // A name the server cannot hold would leave the running level in place.
    if (!SV_SpawnNamesFit(map, start_spot)) {
        Con_Printf("Couldn't load map\n");
        return false;
    }
    SpawnServer(map, start_spot);
    if (!SV_State.active) {
        Con_Printf("Couldn't load map\n");
        return false;
    }
    for (int i = 0; i < MAX_LIGHTSTYLES; i++) {
        Host_ReadLine(f, line, sizeof line);
        SV_State.lightstyles[i] = Host_HunkCopy(line);
    }
    SV_LoadEffects(f);
    return true;
}

int Host_ReadLevelState(const char* map_name, const char* start_spot, int mode) {
    // The arguments may point into the state the spawn clears.
    char spot[sizeof SV_State.startspot] = "";
    const bool has_spot = start_spot != nullptr;
    if (start_spot) snprintf(spot, sizeof spot, "%s", start_spot);

    Host_SetWorkingDir('\\');
    char path[COM_PATH_SIZE];
    const bool named = mode == LEVEL_READ_CLIENTS ? Host_ClientsFileName(path, sizeof path)
                                                  : Host_LevelFileName(path, sizeof path, map_name);
    if (mode == LEVEL_READ_REVISIT) Con_Printf("Loading game from %s...\n", path);
    // Re-entry needs a running level to enter.
    if (mode == LEVEL_READ_CLIENTS && (!SV_State.active || !SV_State.edicts)) return -1;
    SaveStream file;
    if (named) file.f = DevFs_FOpen(path, "r");
    if (!file.f) {
        if (mode == LEVEL_READ_LOAD_GAME) Con_Printf("ERROR: couldn't open.\n");
        return -1;
    }
    int32_t version = 0;
    Host_ReadIntLine(file.f, &version);
    if (version != SAVEGAME_VERSION) {
        file.Close();
        Con_Printf("Savegame is version %i, not %i\n", version, SAVEGAME_VERSION);
        return -1;
    }

    double time = 0;
    if (mode != LEVEL_READ_CLIENTS && !Host_ReadLevelHeader(file.f, has_spot ? spot : nullptr, &time)) return -1;

    bool corrected = false;
    SaveTextReading reading;
    for (;;) {
        int32_t number = 0;
        const bool numbered = Host_ReadBlockNumber(file.f, &number);
        Host_ReadBlock(file.f);
        const char* data = COM_ParseToken(host_block);
        if (!COM_Token[0]) break;
        if (strcmp(COM_Token, "{")) Host_Error("Loadgame: first token isn't a brace");
        if (!numbered) Host_Error("Loadgame: block without an entity number");
        if (number == -1) {
            ED_ParseGlobals(data);
            PR_GLOBAL(start_spot) = PR_EngineString(Host_HunkCopy(SV_State.startspot));
        } else {
            Host_RestoreEntity(number, data, mode, &corrected);
        }
    }
    file.Close();

    switch (mode) {
    case LEVEL_READ_REVISIT:
        SV_State.time = time;
        SV_State.paused = 1;
        PR_GLOBAL(server_flags) = (float)SV_Persistent.serverflags;
        Host_ReenterSavedClients();
        break;
    case LEVEL_READ_LOAD_GAME:
        SV_State.time = time;
        break;
    case LEVEL_READ_RESTART_RESTORE:
        SV_State.time = time;
        PR_GLOBAL(server_flags) = (float)SV_Persistent.serverflags;
        Host_ReenterSavedClients();
        break;
    default:
        break;
    }
    if (mode != LEVEL_READ_CLIENTS && corrected) Con_DevPrintf("*** Auto-corrected model indexes!\n");
    return 0;
}

void Host_ReenterSavedClients() {
    if (Host_ReadLevelState(nullptr, nullptr, LEVEL_READ_CLIENTS) != 0) return;
    const float elapsed = (float)(SV_State.time - Host_PreviousLevelTime);
    for (int32_t i = 0; i < SV_Persistent.maxclients; i++) {
        ClientSlot* slot = &SV_Persistent.clients[i];
        if (!slot->active || !slot->player_entity) continue;
        EntityFields* v = ED_Vars(slot->player_entity);
        v->team = (float)((slot->colours & 15) + 1);
        v->net_name = PR_EngineString(slot->name);
        v->class_number = slot->player_class;
        for (int k = 0; k < SPAWN_PARMS; k++) PR_GLOBAL(spawn_parms)[k] = slot->spawn_parameters[k];
        PR_GLOBAL(level_time) = (float)SV_State.time;
        PR_GLOBAL(subject_entity) = EDICT_TO_PROG(slot->player_entity);
        pr_globals[OFS_PARM0] = elapsed;
        PR_ExecuteProgram(PR_GLOBAL(on_client_reenter));
    }
    Host_WriteLevelState(1);
}

// --- changelevel2 ----------------------------------------------------------------------------

void Host_Changelevel2_f() {
    if (Cmd_Argc() < 2) {
        Con_Printf("changelevel2 <levelname> : continue game on a new level in the unit\n");
        return;
    }
    if (!SV_State.active || cls.demoplayback) {
        Con_Printf("Only the server may changelevel\n");
        return;
    }
    char level[sizeof SV_State.name];
    char spot[sizeof SV_State.startspot];
    if (!SV_SpawnNamesFit(Cmd_Argv(1), Cmd_Argc() >= 3 ? Cmd_Argv(2) : nullptr)) return;
    snprintf(level, sizeof level, "%s", Cmd_Argv(1));
    snprintf(spot, sizeof spot, "%s", Cmd_Argv(2));
    const char* start_spot = Cmd_Argc() >= 3 ? spot : nullptr;

    SV_SaveSpawnParms();
    Host_PreviousLevelTime = SV_State.time;
    Host_WriteLevelState(0);

    if (Host_ReadLevelState(level, start_spot, LEVEL_READ_REVISIT) != 0) {
        SpawnServer(level, start_spot);
        Host_ReenterSavedClients();
    }
}

// --- save ------------------------------------------------------------------------------------

// Why the running game cannot be saved under the typed name, or null.
static const char* Host_SaveRefusal() {
    if (!SV_State.active) return "Not playing a local game.\n";
    if (cl.intermission) return "Can't save in intermission.\n";
    if (Cmd_Argc() != 2) return "save <savename> : save a game\n";
    if (!Host_SaveNameAllowed(Cmd_Argv(1))) return "Relative pathnames are not allowed.\n";
    for (int32_t i = 0; i < SV_Persistent.maxclients; i++) {
        const ClientSlot* slot = &SV_Persistent.clients[i];
        if (slot->active && slot->player_entity && ED_Vars(slot->player_entity)->health <= 0)
            return "Can't savegame with a dead player\n";
    }
    return nullptr;
}

static void Host_WriteInfo(FILE* f) {
    char comment[SAVEGAME_COMMENT_LENGTH + 1];
    Host_BuildSaveComment(comment);
    fprintf(f, "%i\n", SAVEGAME_VERSION);
    fprintf(f, "%s\n", comment);
    for (int k = 0; k < SPAWN_PARMS; k++) fprintf(f, "%f\n", (double)SV_Persistent.clients[0].spawn_parameters[k]);
    fprintf(f, "%d\n", SV_CurrentSkill);
    fprintf(f, "%s\n", SV_State.name);
    fprintf(f, "%f\n", SV_State.time);
    fprintf(f, "%d\n", SV_Persistent.maxclients);
    fprintf(f, "%f\n", (double)deathmatch.value);
    fprintf(f, "%f\n", (double)coop.value);
    fprintf(f, "%f\n", (double)teamplay.value);
    fprintf(f, "%f\n", (double)randomclass.value);
    fprintf(f, "%f\n", (double)Cvar_GetValue("_cl_playerclass"));
    fprintf(f, "%d\n", (int32_t)SV_ObjectiveMask[0]);
    fprintf(f, "%d\n", (int32_t)SV_ObjectiveMask[1]);
}

// A name in the slot that the save writes itself.
static bool Host_SavesOwnFile(const char* name) {
    return !COM_Strcasecmp(name, "info.dat") || !COM_Strcasecmp(COM_FileExtension(name), "gip");
}

// Calls `each` with the device path of every file (not folder) in the folder
// named by `prefix` (ending with a separator); false when a path did not fit.
template <typename Each>
static bool Host_ForEachFile(const char* prefix, Each each) {
    char pattern[COM_PATH_SIZE];
    if (!Host_FormatPath(pattern, sizeof pattern, "%s*", prefix)) return false;
    DevWChar wide[COM_PATH_SIZE];
    DevSys_MultiToWide(pattern, wide, COM_PATH_SIZE);
    DevFindData found;
    DevFindHandle search = DevFs_FindFirstFile(wide, &found);
    if (search == DEV_INVALID_FIND_HANDLE) return true;
    bool ok = true;
    do {
        if (found.attributes & DEV_FILE_ATTRIBUTE_DIRECTORY) continue;
        char name[COM_PATH_SIZE], path[COM_PATH_SIZE];
        DevSys_WideToMulti(found.file_name, name, sizeof name);
        if (Host_FormatPath(path, sizeof path, "%s%s", prefix, name)) ok = each(name, path) && ok;
        else ok = false;
    } while (DevFs_FindNextFile(search, &found));
    DevFs_FindClose(search);
    return ok;
}

static bool Host_DeleteDevicePath(const char* path) {
    DevWChar wide[COM_PATH_SIZE];
    DevSys_MultiToWide(path, wide, COM_PATH_SIZE);
    return DevFs_DeleteFile(wide);
}

// Empties and removes the folder a save is written into.
static void Host_RemoveSaveFolder(const char* dir, const char* prefix) {
    Host_ForEachFile(prefix, [](const char*, const char* path) { return Host_DeleteDevicePath(path); });
    DevWChar wide[COM_PATH_SIZE];
    DevSys_MultiToWide(dir, wide, COM_PATH_SIZE);
    DevFs_RemoveDirectory(wide);
}

// Files someone put into the slot beside the save's own go with the new save.
static bool Host_KeepSlotExtras(const char* slot_prefix, const char* new_prefix) {
    return Host_ForEachFile(slot_prefix, [new_prefix](const char* name, const char* path) {
        if (Host_SavesOwnFile(name)) return true;
        char to[COM_PATH_SIZE];
        if (!Host_FormatPath(to, sizeof to, "%s%s", new_prefix, name)) return false;
        DevWChar wide_from[COM_PATH_SIZE], wide_to[COM_PATH_SIZE];
        DevSys_MultiToWide(path, wide_from, COM_PATH_SIZE);
        DevSys_MultiToWide(to, wide_to, COM_PATH_SIZE);
        return DevFs_CopyFile(wide_from, wide_to, false);
    });
}

// The paths of one save: the slot, and the folder beside it that the new
// save is written into. A save name never holds "..", so no slot is ever
// called like that folder.
struct SavePaths {
    char slot_dir[COM_PATH_SIZE], slot_prefix[COM_PATH_SIZE];
    char new_dir[COM_PATH_SIZE], new_prefix[COM_PATH_SIZE], info[COM_PATH_SIZE];
    char clients[COM_PATH_SIZE], pattern[COM_PATH_SIZE];
};

static bool Host_SavePathsFor(const char* name, SavePaths* p) {
    return Host_FormatPath(p->slot_dir, sizeof p->slot_dir, "%s/%s", COM_SaveDir, name) &&
           Host_FormatPath(p->slot_prefix, sizeof p->slot_prefix, "%s/%s/", COM_SaveDir, name) &&
           Host_FormatPath(p->new_dir, sizeof p->new_dir, "%s/%s..new", COM_SaveDir, name) &&
           Host_FormatPath(p->new_prefix, sizeof p->new_prefix, "%s/", p->new_dir) &&
           Host_FormatPath(p->info, sizeof p->info, "%sinfo.dat", p->new_prefix) &&
           Host_FormatPath(p->clients, sizeof p->clients, "%s/clients.gip", COM_SaveDir) &&
           Host_FormatPath(p->pattern, sizeof p->pattern, "%s*.gip", Host_WorkingSaveDir);
}

// One attempt: the whole save goes into the new folder, and only once every
// file of it is written and closed does that folder take the slot's place,
// in one step. A save that fails or is killed part-way leaves the slot as it
// was. 1 when an error may be retried, -1 when the command ends, 0 when saved.
static int Host_SaveAttempt(const SavePaths* p) {
    Host_RemoveSaveFolder(p->new_dir, p->new_prefix);  // a killed save's remains
    Sys_MakeDirectory(p->new_dir);
    Host_DeleteDevicePath(p->clients);

    Con_Printf("Saving game to %s...\n", p->slot_prefix);
    bool error = CL_CopySaveFiles(Host_WorkingSaveDir, p->pattern, p->new_prefix) != 0;
    if (!Host_KeepSlotExtras(p->slot_prefix, p->new_prefix)) error = true;

    {
        SaveStream file;
        file.f = DevFs_FOpen(p->info, "w");
        if (!file.f) {
            Con_Printf("ERROR: couldn't open.\n");
            return -1;
        }
        Host_WriteInfo(file.f);
        if (ferror(file.f)) error = true;
        if (!file.Close()) error = true;
    }
    if (error) return 1;

    DevWChar from[COM_PATH_SIZE], to[COM_PATH_SIZE];
    DevSys_MultiToWide(p->new_dir, from, COM_PATH_SIZE);
    DevSys_MultiToWide(p->slot_dir, to, COM_PATH_SIZE);
    return DevFs_Rename(from, to) ? 0 : 1;
}

void Host_Save_f() {
    if (Cmd_Source != CMDSRC_LOCAL) return;
    if (const char* refusal = Host_SaveRefusal()) {
        Con_Printf("%s", refusal);
        return;
    }
    if (Host_WriteLevelState(0) == 1) return;

    SavePaths paths;
    if (!Host_SavePathsFor(Cmd_Argv(1), &paths)) {
        Con_Printf("ERROR: couldn't open.\n");
        return;
    }
    for (int attempt = 1;; attempt++) {
        const int result = Host_SaveAttempt(&paths);
        if (result == 0) return;
        if (result < 0 || !Host_AskRetry(attempt, SAVE_RETRY_FIRST, SAVE_RETRY_LATER)) {
            Host_RemoveSaveFolder(paths.new_dir, paths.new_prefix);
            return;
        }
    }
}

// --- load ------------------------------------------------------------------------------------

// info.dat's settings, read in full before any of them is applied.
struct SaveInfo {
    char map[SAVE_MAP_NAME_SIZE];
    float skill;
    int32_t maxclients;
    float settings[5];  // deathmatch, coop, teamplay, randomclass, _cl_playerclass; -1 unset
    int32_t mask[2];
};
static const char* const SAVE_INFO_SETTINGS[] = {"deathmatch", "coop", "teamplay", "randomclass", "_cl_playerclass"};

// Reads info.dat; false (with the message) for a file of another version.
static bool Host_ReadInfo(FILE* f, SaveInfo* info) {
    char line[SAVE_LINE_SIZE];
    int32_t version = 0;
    Host_ReadIntLine(f, &version);
    if (version != SAVEGAME_VERSION) {
        Con_Printf("Savegame is version %i, not %i\n", version, SAVEGAME_VERSION);
        return false;
    }
    Host_ReadLine(f, line, sizeof line);  // the comment
    for (int k = 0; k < SPAWN_PARMS; k++) Host_ReadLine(f, line, sizeof line);
    info->skill = skill.value;
    Host_ReadFloatLine(f, &info->skill);
    Host_ReadLine(f, info->map, sizeof info->map);
    Host_ReadLine(f, line, sizeof line);  // the server time
    info->maxclients = 0;
    Host_ReadIntLine(f, &info->maxclients);
    for (float& value : info->settings) {
        value = -1;
        Host_ReadFloatLine(f, &value);
    }
    info->mask[0] = info->mask[1] = 0;
    Host_ReadIntLine(f, &info->mask[0]);
    Host_ReadIntLine(f, &info->mask[1]);
    return true;
}

static void Host_ApplyInfo(const SaveInfo* info) {
    SV_CurrentSkill = COM_SaturateInt((double)info->skill + 0.1);
    Cvar_SetValue("skill", (float)SV_CurrentSkill);
    // A save made with more players than this server has slots for takes
    // them all.
    if (info->maxclients >= 1)
        SV_Persistent.maxclients =
            info->maxclients <= SV_Persistent.slot_count ? info->maxclients : SV_Persistent.slot_count;
    static const char* const modes[] = {"deathmatch", "coop", "teamplay", "randomclass"};
    for (const char* mode : modes) Cvar_SetValue(mode, 0);
    for (int k = 0; k < 5; k++) {
        // A dedicated server has no client variables.
        if (info->settings[k] >= 0 && Cvar_Find(SAVE_INFO_SETTINGS[k]))
            Cvar_SetValue(SAVE_INFO_SETTINGS[k], info->settings[k]);
    }
    SV_ObjectiveMask[0] = (uint32_t)info->mask[0];
    SV_ObjectiveMask[1] = (uint32_t)info->mask[1];
}

// True when the slot can be loaded: info.dat opens and is of this version,
// its map is one the server can hold, and the slot holds that map's level
// file of this version. Each refusal says why; nothing is changed.
static bool Host_CheckSlot(const char* info_path, const char* slot_prefix, SaveInfo* info) {
    {
        SaveStream file;
        file.f = DevFs_FOpen(info_path, "r");
        if (!file.f) {
            Con_Printf("ERROR: couldn't open.\n");
            return false;
        }
        if (!Host_ReadInfo(file.f, info)) return false;
    }
    if (!COM_IsSafeRelativePath(info->map) || !SV_SpawnNamesFit(info->map, nullptr)) {
        Con_Printf("Couldn't load map\n");
        return false;
    }
    char level[COM_PATH_SIZE];
    SaveStream file;
    if (Host_FormatPath(level, sizeof level, "%s%s.gip", slot_prefix, info->map)) file.f = DevFs_FOpen(level, "r");
    if (!file.f) {
        Con_Printf("ERROR: couldn't open.\n");
        return false;
    }
    int32_t version = 0;
    Host_ReadIntLine(file.f, &version);
    if (version != SAVEGAME_VERSION) {
        Con_Printf("Savegame is version %i, not %i\n", version, SAVEGAME_VERSION);
        return false;
    }
    return true;
}

// The loaded player's class becomes the client's.
static void Host_TakeLoadedClass() {
    const float player_class = ED_Vars(EDICT_NUM(1))->class_number;
    if (Cvar_Find("_cl_playerclass")) Cvar_SetValue("_cl_playerclass", player_class);
    if (float* global = PR_PlayerClassGlobal()) *global = player_class;
    SV_Persistent.clients[0].player_class = player_class;
}

void Host_Load_f() {
    if (Cmd_Source != CMDSRC_LOCAL) return;
    if (Cmd_Argc() != 2) {
        Con_Printf("load <savename> : load a game\n");
        return;
    }
    const char* name = Cmd_Argv(1);
    // A stuffed "load" must not read outside the save directory either.
    if (!Host_SaveNameAllowed(name)) {
        Con_Printf("Relative pathnames are not allowed.\n");
        return;
    }
    char slot_dir[COM_PATH_SIZE], slot_prefix[COM_PATH_SIZE], pattern[COM_PATH_SIZE], info_path[COM_PATH_SIZE];
    if (!Host_FormatPath(slot_dir, sizeof slot_dir, "%s/%s", COM_SaveDir, name) ||
        !Host_FormatPath(slot_prefix, sizeof slot_prefix, "%s/%s/", COM_SaveDir, name) ||
        !Host_FormatPath(pattern, sizeof pattern, "%s/%s/*.gip", COM_SaveDir, name) ||
        !Host_FormatPath(info_path, sizeof info_path, "%s/info.dat", slot_dir)) {
        Con_Printf("ERROR: couldn't open.\n");
        return;
    }
    Con_Printf("Loading game from %s...\n", slot_dir);
    // Every refusal comes before the running game is dropped and its
    // working files deleted: a typo must not cost the game in progress.
    SaveInfo info;
    if (!Host_CheckSlot(info_path, slot_prefix, &info)) return;

    cls.demonum = -1;
    CL_DropConnection();
    CL_DeleteSaveFiles(nullptr);
    Host_SetWorkingDir('/');
    Host_ApplyInfo(&info);
    const char* map = info.map;

    CL_DeleteSaveFiles(Host_WorkingSaveDir);
    for (int attempt = 1;; attempt++) {
        if (CL_CopySaveFiles(slot_prefix, pattern, Host_WorkingSaveDir) != 0) {
            if (!Host_AskRetry(attempt, LOAD_RETRY_FIRST, LOAD_RETRY_LATER)) return;
            continue;
        }
        if (Host_ReadLevelState(map, nullptr, LEVEL_READ_LOAD_GAME) != 0) return;
        SV_SaveSpawnParms();
        Host_TakeLoadedClass();
        SV_State.paused = 1;
        SV_State.loadgame = 1;
        if (cls.state == CS_DEDICATED) return;
        CL_EstablishConnection("local");
        Host_Reconnect_f();
        return;
    }
}
