// win32_console.cpp -- the standard handles, the parent's console, or a box, for the text options
#include "win32_console.h"

#include <windows.h>

#include <string>

namespace {
bool usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// The text a temporary file holds, up to what a box can show; the file is closed.
std::string readBack(std::FILE* text) {
    std::string shown;
    std::rewind(text);
    char buffer[512];
    while (shown.size() < 16384 && std::fgets(buffer, sizeof buffer, text) != nullptr)
        shown += buffer;
    std::fclose(text);
    return shown;
}
} // namespace

int runTextCommand(const std::function<int(std::FILE* out, std::FILE* err)>& command) {
    bool console = usable(GetStdHandle(STD_OUTPUT_HANDLE));
    // A GUI program started from a command prompt has no console of its own; it may write to the
    // prompt's (the prompt shows its own line again before the text).
    if (!console && AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
        console = true;
    }
    if (console) {
        int status = command(stdout, stderr);
        std::fflush(stdout);
        std::fflush(stderr);
        return status;
    }
    std::FILE* text = std::tmpfile();
    if (text == nullptr)
        return command(stdout, stderr);
    int status = command(text, text);
    std::string shown = readBack(text);
    MessageBoxA(nullptr, shown.c_str(), "ROCKBLAST",
                MB_OK | (status == 0 ? MB_ICONINFORMATION : MB_ICONWARNING));
    return status;
}

int runQuietTextCommand(const std::function<int(std::FILE* err)>& command) {
    std::FILE* text = std::tmpfile();
    if (text == nullptr)
        return runTextCommand([&](std::FILE*, std::FILE* err) { return command(err); });
    int status = command(text);
    std::string shown = readBack(text);
    if (status == 0)
        return 0;
    return runTextCommand([&](std::FILE*, std::FILE* err) {
        std::fputs(shown.c_str(), err);
        return status;
    });
}
