// Program path and process start on Windows. Paths are kept as UTF-8 in the
// shared code and turned into UTF-16 only at the system calls.

#include "platform/program.h"
#include "platform/spawn.h"

#include <windows.h>

#include <vector>

namespace platform {

namespace {

std::string gProgramPath;

std::wstring wide(const std::string& text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

std::string utf8(const wchar_t* text, int length) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

// The command line is the quoted path alone, so that a folder name with
// spaces stays one argument. Without an application name, CreateProcess
// looks the program up as the shell did.
bool spawnDetached(const std::string& path, bool searchPath) {
    std::wstring program = wide(path);
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(searchPath ? nullptr : program.c_str(), commandLine.data(), nullptr, nullptr,
                                  FALSE, 0, nullptr, nullptr, &startup, &process);
    if (!started) return false;
    // Not waited for: the child outlives this process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

void recordProgramPath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            gProgramPath.clear();
            return;
        }
        if (length < buffer.size()) {
            gProgramPath = utf8(buffer.data(), static_cast<int>(length));
            return;
        }
        buffer.resize(buffer.size() * 2);  // the name was cut off
    }
}

const std::string& programPath() { return gProgramPath; }

// The names GLFW tries, in its order; only the one it loaded is pinned.
void keepGamepadLibraryLoaded() {
    static const wchar_t* const NAMES[] = {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll", L"xinput1_2.dll",
                                           L"xinput1_1.dll"};
    for (const wchar_t* name : NAMES) {
        HMODULE module = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &module);  // fails for one that is not loaded
    }
}

std::string programDir() {
    std::size_t slash = gProgramPath.find_last_of("\\/");
    if (slash == std::string::npos) return {};
    return gProgramPath.substr(0, slash + 1);
}

}  // namespace platform
