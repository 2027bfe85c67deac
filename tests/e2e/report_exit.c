/* report_exit.exe CODE_FILE PROGRAM: runs the Windows program PROGRAM (no arguments) with this
 * program's standard handles and working directory, waits for it to end, writes its exit code
 * to CODE_FILE in decimal and exits with that code.
 *
 * The end-to-end tests start the game under Wine through it, because the exit status of Wine's
 * loader is not reliably the program's exit code: once a process's Windows side has ended,
 * wineserver gives its Unix side about a second to finish (C and library destructors, here
 * Mesa's and LLVM's) and kills it with SIGKILL after that, so on a busy machine a game that
 * returned 0 ends "killed by SIGKILL". The code that GetExitCodeProcess reads is the one the
 * game returned, and it is in CODE_FILE before this program ends. */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

static HANDLE inheritable(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    if (handle != NULL && handle != INVALID_HANDLE_VALUE)
        SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fwprintf(stderr, L"usage: report_exit.exe CODE_FILE PROGRAM\n");
        return 2;
    }
    size_t length = wcslen(argv[2]);
    wchar_t* command = calloc(length + 3, sizeof *command);
    if (command == NULL)
        return 2;
    swprintf(command, length + 3, L"\"%ls\"", argv[2]);

    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    if (!CreateProcessW(argv[2], command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        fwprintf(stderr, L"report_exit.exe: cannot start %ls (error %lu)\n", argv[2],
                 GetLastError());
        return 2;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.hProcess, &code)) {
        fwprintf(stderr, L"report_exit.exe: no exit code (error %lu)\n", GetLastError());
        return 2;
    }
    FILE* out = _wfopen(argv[1], L"w");
    if (out == NULL || fprintf(out, "%lu\n", (unsigned long)code) < 0 || fclose(out) != 0) {
        fwprintf(stderr, L"report_exit.exe: cannot write %ls\n", argv[1]);
        return 2;
    }
    return (int)code;
}
