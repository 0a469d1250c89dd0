// Demos: every server message the client receives, recorded with the view
// angles of the moment and fed back through the parser on playback; and the
// one place the client takes its next server message from, demo or network.
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "net/net.h"
#include "platform/dev_fs.h"
#include "screen/screen.h"

// Reads n bytes of the played demo; false when the demo ends first. A demo
// inside a pack ends at its member's length.
static bool CL_ReadDemo(void* out, int32_t n) {
    // Checked before reading, because a pack's file goes on after the member and fread alone would
    // run into the next one. A negative count, possible from a damaged length, is refused too.
    if (n < 0 || n > cls.demo_remaining) return false;
    if (n == 0) return true;
    if (fread(out, 1, (size_t)n, cls.demofile) != (size_t)n) return false;
    cls.demo_remaining -= n;
    return true;
}

// Little-endian whatever the host's byte order: the bytes 0, 1, 0, 0 give 256. On failure the
// value is left untouched.
static bool CL_ReadDemoLong(int32_t* value) {
    uint8_t b[4];
    if (!CL_ReadDemo(b, 4)) return false;
    *value = (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
    return true;
}

static bool CL_ReadDemoFloat(float* value) {
    int32_t bits;
    if (!CL_ReadDemoLong(&bits)) return false;
    memcpy(value, &bits, 4);
    return true;
}

// Must mirror CL_ReadDemoLong. Shifting the unsigned copy keeps negative values well defined.
static void CL_WriteDemoLong(int32_t value) {
    const uint32_t v = (uint32_t)value;
    const uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    fwrite(b, 1, 4, cls.demofile);
}

// The first line: the forced CD track.
static int32_t CL_ReadDemoHeader() {
    char line[32];
    int n = 0;
    char c;
    while (CL_ReadDemo(&c, 1) && c != '\n') {
        // Characters past the 31st are read but dropped, so even an overlong line leaves the file
        // just after its newline, where the first block starts.
        if (n < (int)sizeof line - 1) line[n++] = c;
    }
    line[n] = 0;
    return COM_Atoi(line);
}

static int CL_GetDemoMessage() {
    // Until sign-on is complete the blocks are handed out without waiting; the pacing below starts
    // only afterwards.
    if (cls.signon == SIGNONS) {
        if (cls.timedemo) {
            // One block per host frame; the loading before the first counted
            // frame does not count.
            if (Host_FrameCount == cls.td_lastframe) return 0;
            cls.td_lastframe = Host_FrameCount;
            if (Host_FrameCount == cls.td_startframe + 1) cls.td_starttime = (float)Host_RealTime;
        } else if (cl.time <= cl.mtime[0]) {
            return 0;  // the next block waits until the client time passes the last server time
        }
    }

    int32_t length;
    float angles[3];
    const bool head = CL_ReadDemoLong(&length);
    // The previous angles move to slot 1 before the new ones take slot 0. The new ones go through
    // a local array, so a block cut short never leaves slot 0 half written.
    memcpy(cl.mviewangles[1], cl.mviewangles[0], sizeof cl.mviewangles[0]);
    // The ordinary end of a demo comes through here as well: no further length can be read.
    if (!head || !CL_ReadDemoFloat(&angles[0]) || !CL_ReadDemoFloat(&angles[1]) || !CL_ReadDemoFloat(&angles[2])) {
        CL_EndDemoPlayback();
        return 0;
    }
    memcpy(cl.mviewangles[0], angles, sizeof angles);
    if (length > MAX_MSGLEN) Sys_FatalError("Demo message > MAX_MSGLEN");
    if (length < 0 || length > net_message.maxsize) {
        Con_Printf("Demo message of %i bytes does not fit 0..%i; playback ends\n", length, net_message.maxsize);
        CL_EndDemoPlayback();
        return 0;
    }
    if (!CL_ReadDemo(net_message.data, length)) {
        CL_EndDemoPlayback();
        return 0;
    }
    // Set only once the whole message has arrived, since the parser goes by this size.
    net_message.cursize = length;
    return 1;
}

int CL_GetMessage() {
    if (cls.demoplayback) return CL_GetDemoMessage();

    int ret;
    for (;;) {
        ret = NET_GetMessage(cls.netcon);
        // Only 1 and 2 mean that a message arrived; other results go straight back to the caller.
        if (ret != 1 && ret != 2) return ret;
        if (net_message.cursize == 1 && net_message.data[0] == svc_nop) {
            Con_Printf("<-- server to client keepalive\n");
            continue;
        }
        break;
    }
    // Keepalives were skipped above and playback returned earlier, so neither is recorded.
    if (cls.demorecording) CL_WriteDemoBlock();
    return ret;
}

// The layout CL_GetDemoMessage reads back: length, three view angles, then the bytes, so an empty
// message still takes 16 bytes. The flush hands each block to the system at once.
void CL_WriteDemoBlock() {
    CL_WriteDemoLong(net_message.cursize);
    for (int i = 0; i < 3; i++) {
        int32_t bits;
        memcpy(&bits, &cl.viewangles[i], 4);
        CL_WriteDemoLong(bits);
    }
    if (net_message.cursize > 0) fwrite(net_message.data, 1, (size_t)net_message.cursize, cls.demofile);
    fflush(cls.demofile);
}

void CL_ReportTimeDemo() {
    cls.timedemo = 0;
    // Leaves out the start frame and the one after it, on which the clock starts: from start frame
    // 100 to an end in frame 601 counts 500.
    const int frames = Host_FrameCount - cls.td_startframe - 1;
    float seconds = (float)Host_RealTime - cls.td_starttime;
    // Avoids dividing by zero when no time has passed.
    if (seconds == 0) seconds = 1;
    Con_Printf("%i frames %5.1f seconds %5.1f fps\n", frames, seconds, frames / seconds);
}

void CL_EndDemoPlayback() {
    // Makes a second call harmless; otherwise the file would be closed twice.
    if (!cls.demoplayback) return;
    if (cl_intro_demo) {
        M_ToggleMenu_f();
        cl_intro_demo = 0;
    }
    fclose(cls.demofile);
    cls.demoplayback = 0;
    cls.demofile = nullptr;
    cls.demo_remaining = 0;
    cls.state = CS_DISCONNECTED;
    if (cls.timedemo) CL_ReportTimeDemo();
}

void CL_StopRecording_f() {
    if (Cmd_Source != CMDSRC_LOCAL) return;
    if (!cls.demorecording) {
        Con_Printf("Not recording a demo.\n");
        return;
    }
    CL_StopRecording();
}

void CL_StopRecording() {
    if (!cls.demorecording) return;
    cl_intro_demo = 0;
    // The recording ends with a disconnect message, so playback meets one too. It is built in
    // `net_message`, whose contents are lost, and must be written before the file closes.
    SZ_Clear(&net_message);
    MSG_WriteByte(&net_message, svc_disconnect);
    CL_WriteDemoBlock();
    fclose(cls.demofile);
    cls.demofile = nullptr;
    cls.demorecording = 0;
    Con_Printf("Completed demo\n");
}

void CL_RecordDemo_f() {
    if (Cmd_Source != CMDSRC_LOCAL) return;
    const int c = Cmd_Argc();
    if (c < 2 || c > 4) {
        Con_Printf("record <demoname> [<map> [cd track]]\n");
        return;
    }
    if (strstr(Cmd_Argv(1), "..")) {
        Con_Printf("Relative pathnames are not allowed.\n");
        return;
    }
    // A recording has to hold the sign-on messages, which have already gone by on a live
    // connection. With a map argument a new level is started instead.
    if (c == 2 && cls.state == CS_CONNECTED) {
        Con_Printf("Can not record - already connected to server\nClient demo recording must be started before connecting\n");
        return;
    }
    int track = -1;
    if (c == 4) {
        track = COM_Atoi(Cmd_Argv(3));
        Con_Printf("Forcing CD track to %i\n", track);
    }
    char name[COM_PATH_SIZE];
    // The 4 bytes held back are for the ".dem" added further down.
    if (!COM_JoinPath(name, sizeof name - 4, COM_GameDir, Cmd_Argv(1))) {
        Con_Printf("ERROR: couldn't open.\n");
        return;
    }
    if (c > 2) {
        // The map command tokenises its own line, so the name is kept first.
        char line[MSG_STRING_SIZE];
        snprintf(line, sizeof line, "map %s", Cmd_Argv(2));
        Cmd_ExecuteLine(line, CMDSRC_LOCAL);
    }
    COM_DefaultExtension(name, sizeof name, ".dem");
    Con_Printf("recording to %s.\n", name);
    cls.demofile = DevFs_FOpen(name, "wb");
    if (!cls.demofile) {
        Con_Printf("ERROR: couldn't open.\n");
        return;
    }
    cls.forcetrack = track;
    fprintf(cls.demofile, "%i\n", track);
    // Set after the track line is written, so that no message block can get in ahead of it.
    cls.demorecording = 1;
}

void CL_PlayDemo_f() {
    if (Cmd_Source != CMDSRC_LOCAL) return;
    if (Cmd_Argc() != 2) {
        Con_Printf("play <demoname> : plays a demo\n");
        return;
    }
    char name[COM_PATH_SIZE];
    snprintf(name, sizeof name, "%s", Cmd_Argv(1));
    // Done before the file is looked for, so a demo that fails to open still costs the current
    // connection.
    CL_DropConnection();
    // Compared before the extension is added: "T9" matches, "t9.dem" does not.
    cl_intro_demo = !COM_Strcasecmp(name, "t9");
    COM_DefaultExtension(name, sizeof name, ".dem");
    Con_Printf("Playing demo from %s.\n", name);
    FILE* f = nullptr;
    const int32_t length = COM_FOpenFile(name, &f);
    if (!f) {
        Con_Printf("ERROR: couldn't open.\n");
        cls.demonum = -1;
        return;
    }
    cls.demofile = f;
    // Must be set before the header is read, because CL_ReadDemo refuses anything beyond the
    // remaining count.
    cls.demo_remaining = length;
    cls.demoplayback = 1;
    cls.state = CS_CONNECTED;
    cls.forcetrack = CL_ReadDemoHeader();
}

void CL_TimeDemo_f() {
    if (Cmd_Source != CMDSRC_LOCAL) return;
    if (Cmd_Argc() != 2) {
        Con_Printf("timedemo <demoname> : gets demo speeds\n");
        return;
    }
    if (key_dest == KEYDEST_CONSOLE || key_dest == KEYDEST_MENU) {
        key_dest = KEYDEST_GAME;
        menu_state = 0;
    }
    CL_PlayDemo_f();
    // A demo that did not open leaves no timedemo behind: its flag would
    // lift the host's frame-rate gate while nothing plays.
    if (!cls.demoplayback) return;
    cls.timedemo = 1;
    cls.td_startframe = Host_FrameCount;
    // No frame has this number, so the first block is not held back as already played.
    cls.td_lastframe = -1;
}
