// The Program Manager conversation of a run: one initiate for
// "PROGMAN"/"PROGMAN", one posted command (two when a reinstall renames the
// group), and the end of the run on its acknowledgement or on the time-out.
#include "setup/setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

static const char ProgmanName[] = "PROGMAN"; // service and topic

void StartGroupCommand(int create)
{
    SendMessage(SetupState.MainWindow, WMU_START_GROUP_COMMAND, create ? 1 : 0, 0);
}

// The command text of a request: create the field's group with the
// program's item, or delete the recorded group.
static std::string CommandText(bool create)
{
    const SetupStateRecord &s = SetupState;
    if (!create)
        return std::string("[DeleteGroup(\"") + s.RecordedGroup + "\")]";
    std::string program = std::string(s.HomeDirectoryPart) +
                          (DistributionFileTable[0].Destination ? DistributionFileTable[0].Destination
                                                                : DistributionFileTable[0].Source);
    return std::string("[CreateGroup(\"") + s.ProgramGroup + "\")][AddItem(\"" + program +
           "\",\"" + ItemTitle + "\")]";
}

// Posts the request to the server. Returns true when it was posted; the
// command then counts as outstanding while the time-out runs.
static bool PostGroupCommand(bool create)
{
    SetupStateRecord &s = SetupState;
    if (!s.Server)
        return false;
    std::string text = CommandText(create);
    // A long home directory gets a block that holds its whole path.
    size_t size = std::max<size_t>(text.size() + 1, CommandBlockSize);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, size);
    if (!block)
        return false;
    char *bytes = static_cast<char *>(GlobalLock(block));
    if (!bytes) {
        GlobalFree(block);
        return false;
    }
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    s.CommandBlock = block;
    if (!PostMessage(s.Server, WM_DDE_EXECUTE, s.MainWindow, MAKELPARAM(0, block))) {
        GlobalFree(block);
        s.CommandBlock = 0;
        return false;
    }
    s.Outstanding = s.Timer != 0;
    return true;
}

static bool AtomIs(ATOM atom, const char *name)
{
    char buf[12];
    GlobalGetAtomName(atom, buf, sizeof buf);
    return std::strcmp(buf, name) == 0;
}

static void EndConversation(void)
{
    SetupStateRecord &s = SetupState;
    if (s.Server) {
        PostMessage(s.Server, WM_DDE_TERMINATE, s.MainWindow, 0);
        s.Server = 0;
    }
    if (s.CommandBlock) {
        GlobalFree(s.CommandBlock);
        s.CommandBlock = 0;
    }
}

static int ClosingCode(void)
{
    return SetupState.Mode > 0 ? FinishInstalled : FinishUninstalled;
}

static LRESULT Acknowledged(HWND from, LPARAM lParam)
{
    SetupStateRecord &s = SetupState;
    ATOM low = LOWORD(lParam), high = HIWORD(lParam);
    if (s.Initiating) {
        if (!AtomIs(low, ProgmanName) || !AtomIs(high, ProgmanName))
            return 1;
        s.Initiating = false;
        s.Server = from;
        GlobalDeleteAtom(low);
        GlobalDeleteAtom(high);
        return 1;
    }
    if (s.Broadcasting) {
        // A second server answering the same initiate: its conversation is
        // ended at once, so its answer is not taken for an acknowledgement.
        PostMessage(from, WM_DDE_TERMINATE, s.MainWindow, 0);
        GlobalDeleteAtom(low);
        GlobalDeleteAtom(high);
        return 1;
    }
    // The command's acknowledgement. Its status decides only whether the
    // old group may go after the new one was made.
    if (s.DeleteAfterCreate && s.Mode > 0 && (low & DDE_FACK) && s.Server) {
        s.DeleteAfterCreate = false;
        if (s.CommandBlock) {
            GlobalFree(s.CommandBlock);
            s.CommandBlock = 0;
        }
        // The deletion gets a time-out of its own; without one it is not
        // waited for.
        s.Timer = SetTimer(s.MainWindow, IdGroupTimer, GroupTimeoutMs, nullptr);
        if (PostGroupCommand(false) && s.Outstanding)
            return 0;
    }
    s.DeleteAfterCreate = false;
    EndConversation();
    s.Outstanding = false;
    SendMessage(s.MainWindow, WMU_FINISH_SETUP, ClosingCode(), 0);
    return 0;
}

bool GroupMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT *result)
{
    SetupStateRecord &s = SetupState;
    *result = 0;
    switch (msg) {
    case WMU_START_GROUP_COMMAND: {
        ATOM app = GlobalAddAtom(ProgmanName), topic = GlobalAddAtom(ProgmanName);
        s.Timer = SetTimer(hwnd, IdGroupTimer, GroupTimeoutMs, nullptr);
        s.Broadcasting = true;
        SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, hwnd, MAKELPARAM(app, topic));
        s.Broadcasting = false;
        GlobalDeleteAtom(app);
        GlobalDeleteAtom(topic);
        SendMessage(hwnd, WMU_POST_GROUP_COMMAND, wParam, 0);
        return true;
    }
    case WMU_POST_GROUP_COMMAND:
        PostGroupCommand(wParam != 0);
        return true;
    case WM_DDE_ACK:
        *result = Acknowledged(static_cast<HWND>(wParam), lParam);
        return true;
    case WM_DDE_TERMINATE:
        // The server closed the conversation; the time-out ends the run.
        if (s.Server) {
            PostMessage(s.Server, WM_DDE_TERMINATE, hwnd, 0);
            s.Server = 0;
        }
        return true;
    case WM_TIMER:
        if (wParam != IdGroupTimer)
            return false;
        KillTimer(hwnd, IdGroupTimer);
        s.Timer = 0;
        s.Outstanding = false;
        if (s.Mode != 0)
            SendMessage(hwnd, WMU_FINISH_SETUP, ClosingCode(), 0);
        return true;
    default:
        return false;
    }
}
