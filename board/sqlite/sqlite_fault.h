// sqlite_fault.h -- an error SQLite gave, thrown as a fault of the store or as one of this program
#pragma once

#include <sqlite3.h>

// Throws the error SQLite just gave on db, naming the file: the faults of the store (a full disk,
// an I/O error, a damaged file, a lock held past the busy timeout) as StorageUnavailable, anything
// else as a fault of this program (std::runtime_error). A file found damaged is written no more.
[[noreturn]] void throwSqliteError(sqlite3* db, int rc, const char* message = nullptr);
