// storage.h -- where the player's scores and replays are kept, and how a file is written safely
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace storage {

// The folder of the game's data for this user, created when missing: $XDG_DATA_HOME/rockblast
// (default ~/.local/share/rockblast) on Linux, %APPDATA%\ROCKBLAST on Windows. Returns false
// with a reason when there is none or it cannot be made.
bool dataFolder(std::string& folder, std::string& error);

// The player's settings file: $XDG_CONFIG_HOME/rockblast/rockblast.conf (default
// ~/.config/rockblast/rockblast.conf) on Linux, %APPDATA%\ROCKBLAST\rockblast.conf on Windows;
// empty when there is no home to find it in. Nothing creates it: the player writes it.
std::string configFile();

// Joins a folder and a file name with the platform's separator.
std::string joinPath(const std::string& folder, const std::string& name);

// Writes the bytes to a temporary file beside path, flushes it to the disk and renames it over
// path, so that path holds either the old file or the whole new one.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                         std::string& error);

// Opens a file for reading in binary; null when it cannot, with missing set when there is no
// such file and the reason in error.
std::FILE* openToRead(const std::string& path, bool& missing, std::string& error);

// Reads a whole file of at most maxSize bytes; false when missing (missing set), unreadable or
// larger. The same on every platform (app/storage.cpp), over openToRead.
bool readFile(const std::string& path, size_t maxSize, std::vector<uint8_t>& bytes, bool& missing,
              std::string& error);

bool renameFile(const std::string& from, const std::string& to);
void removeFile(const std::string& path);

// The local date and time as "YYYY-MM-DD HH:MM".
std::string localDateTime();
// A stamp for file names: "YYYYMMDD-HHMMSS".
std::string fileStamp();

} // namespace storage
