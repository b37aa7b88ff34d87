// win32_storage.cpp -- the game's data folder under %APPDATA%, and atomic writes on Win32
#include "storage.h"

#include "win32_text.h"

#include <windows.h>

#include <cstdio>

namespace storage {

namespace {

// Finds the game's folder, writes, opens, renames and removes files in it, and stamps local times.
// Paths come in and go out as UTF-8 and are widened just before each wide Windows call. Failures
// come back as a return value, in several functions with a line in `error` built from the thread's
// last Windows error. That value is overwritten by later calls, so its text must be fetched before
// any cleanup.
std::string lastErrorText() {
    char text[256] = {};
    DWORD code = GetLastError();
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       text, sizeof text, nullptr) == 0)
        return "error " + std::to_string(code);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// %APPDATA%\ROCKBLAST, where the game keeps its files and the player its settings; empty when
// APPDATA is not set.
std::wstring gameFolder() {
    wchar_t appData[MAX_PATH + 1] = {};
    DWORD n = GetEnvironmentVariableW(L"APPDATA", appData, MAX_PATH);
    // On success n is the length without the terminator; a value that does not fit returns the
    // size needed instead. Such a value counts as unset, since the buffer then holds no usable
    // path.
    if (n == 0 || n >= MAX_PATH)
        return L"";
    return std::wstring(appData) + L"\\ROCKBLAST";
}

} // namespace

bool dataFolder(std::string& folder, std::string& error) {
    std::wstring path = gameFolder();
    if (path.empty()) {
        error = "no application data folder (APPDATA is not set)";
        return false;
    }
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        error = "cannot create " + utf8Text(path) + ": " + lastErrorText();
        return false;
    }
    // ERROR_ALREADY_EXISTS is also what a plain file of that name gives, so the attributes decide
    // whether it is a folder.
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = utf8Text(path) + " is not a folder";
        return false;
    }
    folder = utf8Text(path);
    return true;
}

std::string configFile() {
    std::wstring folder = gameFolder();
    return folder.empty() ? "" : utf8Text(folder + L"\\rockblast.conf");
}

std::string joinPath(const std::string& folder, const std::string& name) {
    return folder + "\\" + name;
}

bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error) {
    std::wstring target = wideText(path);
    // Beside the target, so the move stays on one volume and is a rename.
    std::wstring temporary = target + L".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot write " + path + ".tmp: " + lastErrorText();
        return false;
    }
    DWORD written = 0;
    // The flush puts the bytes on disk before the target's name points to them. A size beyond 32
    // bits is cut by the cast, so `written` differs and the write fails.
    bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(file);
    if (!ok)
        error = "cannot write " + path + ".tmp: " + lastErrorText();
    // Opened with no sharing, the file cannot be renamed until this handle is closed.
    CloseHandle(file);
    if (ok && !MoveFileExW(temporary.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = "cannot replace " + path + ": " + lastErrorText();
        ok = false;
    }
    if (!ok)
        DeleteFileW(temporary.c_str());
    return ok;
}

std::FILE* openToRead(const std::string& path, bool& missing, std::string& error) {
    std::FILE* f = _wfopen(wideText(path).c_str(), L"rb");
    // A file that exists but cannot be opened, such as a locked one, leaves `missing` false.
    missing = f == nullptr && GetFileAttributesW(wideText(path).c_str()) == INVALID_FILE_ATTRIBUTES;
    if (f == nullptr)
        error = "cannot open " + path;
    return f;
}

bool renameFile(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` already exists.
    return MoveFileExW(wideText(from).c_str(), wideText(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

void removeFile(const std::string& path) {
    DeleteFileW(wideText(path).c_str());
}

std::string localDateTime() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute);
    return text;
}

std::string fileStamp() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char text[32];
    // No colons, which Windows file names forbid: 5 March 2024, 07:08:09 gives 20240305-070809.
    // Two calls within one second give the same stamp.
    std::snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    return text;
}

} // namespace storage
