/*
 * Replaces a file through the Windows API: a new file is written and flushed beside the target,
 * the old one is copied to its backup name, and the new one is moved over the target. The string
 * why carries the first failure through these steps; once it is set, the later ones are skipped
 * and the new file is deleted.
 */
#include "replace_file.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace {

// Paths are UTF-8, as the rest of the program holds them; Windows takes UTF-16.
std::wstring wide(const std::string& text) {
    // This first call only measures: without a buffer it answers the length in UTF-16 units, with
    // no terminator counted because the input size is given.
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0);
    std::wstring result(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0],
                        length);
    return result;
}

std::string failed(const std::string& what) {
    // Read first, since the calls below can overwrite it.
    DWORD code = GetLastError();
    char* message = nullptr;
    FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text = message != nullptr ? message : "error " + std::to_string(code);
    LocalFree(message);
    // System messages end in a period and a line break, which would split the one-line reason.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
        text.pop_back();
    }
    return what + ": " + text;
}

} // namespace

std::string replace_file(const std::string& path, const std::string& bytes) {
    std::wstring target = wide(path);
    DWORD attributes = GetFileAttributesW(target.c_str());
    bool had_file = attributes != INVALID_FILE_ATTRIBUTES;
    if (had_file && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return "it is a directory";
    }

    // The new file, beside the old one, under a name no other file has.
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    // CREATE_NEW refuses a name that is taken, and the next attempt uses another number; a
    // different error ends the loop, as a new name would not cure it.
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = target + L".new-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                    std::to_wstring(GetTickCount() + attempt);
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        return failed("cannot create a file in its folder");
    }
    std::string why;
    std::size_t done = 0;
    while (why.empty() && done < bytes.size()) {
        // WriteFile counts in 32 bits, so large contents go in pieces of at most 2^30 bytes.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        // Success with nothing written counts as failure, or the loop would never end.
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) {
            why = failed("cannot write the new file");
        }
        done += written;
    }
    if (why.empty() && !FlushFileBuffers(file)) {
        why = failed("cannot flush the new file to the disk");
    }
    // The file was opened without sharing, so it must be closed before it can be moved or deleted.
    CloseHandle(file);

    // The old file stays as path~, then the new one takes its name.
    if (why.empty() && had_file &&
        !CopyFileW(target.c_str(), (target + L"~").c_str(), FALSE)) {
        why = failed("cannot write the backup " + path + "~");
    }
    // The backup was a copy, so the target keeps its old content until this move succeeds.
    if (why.empty() && !MoveFileExW(temporary.c_str(), target.c_str(),
                                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        why = failed("cannot rename the new file over it");
    }
    if (!why.empty()) {
        DeleteFileW(temporary.c_str());
    }
    return why;
}
