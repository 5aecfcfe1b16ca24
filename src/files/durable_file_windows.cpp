#include <windows.h>

#include <algorithm>
#include <system_error>

#include "files/durable_file.h"
#include "files/utf8_path.h"

namespace file_base {

namespace {

// Up to two seconds for another program to let go of the old file.
constexpr int REPLACE_ATTEMPTS = 100;
constexpr DWORD REPLACE_PAUSE_MS = 20;

[[noreturn]] void fail(const std::filesystem::path& path) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                            utf8_name(path));
}

}  // namespace

void replace_file_durably(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail(temporary);
    bool ok = true;
    while (ok && !text.empty()) {
        DWORD wrote = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
        ok = WriteFile(file, text.data(), chunk, &wrote, nullptr) != 0;
        text.remove_prefix(wrote);
    }
    // The bytes reach the disk before the name points at them.
    ok = ok && FlushFileBuffers(file) != 0;
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        SetLastError(error);
        fail(temporary);
    }
    // One step, and the rename itself is on disk when the call returns. A program that has
    // the old file open (a virus scanner, an indexer, an editor) makes Windows refuse for as
    // long as it holds it: a short one is waited out.
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(temporary.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return;
        }
        const DWORD refused = GetLastError();
        const bool held = refused == ERROR_ACCESS_DENIED || refused == ERROR_SHARING_VIOLATION;
        if (!held || attempt == REPLACE_ATTEMPTS) fail(path);
        Sleep(REPLACE_PAUSE_MS);
    }
}

}  // namespace file_base
