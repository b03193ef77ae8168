// The network test kit on Windows, run under Wine: Winsock for the scripted
// peers, and the Linux programs (openssl, nginx) started through Wine. Wine
// runs a Linux program given to CreateProcess as a Unix process of its own,
// without a process handle, so a small /bin/sh script leaves the facts behind
// in files: the process id of a server, the exit status of a command. Files
// of the host are reached through drive Z:, Wine's view of "/".

#include "tests/kit/host_platform.h"

#include <winsock2.h>
#include <windows.h>
#include <winternl.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "net/socket.h"

namespace nettest {

namespace {

using Clock = std::chrono::steady_clock;

const char* const HOST_TEMP = "Z:/tmp";
const int PROCESS_START_MS = 10000;
const int PROCESS_STOP_MS = 10000;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh file name for the control files of one host command.
std::string controlFile(const char* what) {
    static std::atomic<int> serial{0};
    return std::string(HOST_TEMP) + "/stapix-host-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++serial) + what;
}

// Starts `/bin/sh script`; the script must not rely on anything but its own file.
bool startHostScript(const std::string& scriptFile, const std::string& script) {
    {
        std::ofstream out(scriptFile, std::ios::binary);
        out << script;
        if (!out)
            return false;
    }
    std::string commandLine = "/bin/sh " + hostPath(scriptFile);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    if (process.hProcess)  // none for a Unix process under Wine
        CloseHandle(process.hProcess);
    if (process.hThread)
        CloseHandle(process.hThread);
    return true;
}

// Waits until `file` exists (written under a temporary name and renamed, so
// it is whole); its content, or false when the time is up.
bool waitForFile(const std::string& file, int timeoutMs, std::string& content) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    content = readText(file);
    return true;
}

// The line that writes `text` into `file` for waitForFile().
std::string reportLine(const std::string& text, const std::string& file) {
    std::string target = shellQuoted(hostPath(file));
    std::string temporary = shellQuoted(hostPath(file) + ".tmp");
    return "echo " + text + " >" + temporary + " && mv " + temporary + " " + target + "\n";
}

}  // namespace

//------------------------------------------------------------------------------
// Sockets
//------------------------------------------------------------------------------

namespace testsock {

long long listenOnLoopback(int backlog, int port, int& boundPort) {
    net::sys::startup();
    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        return NONE;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, backlog) != 0) {
        ::closesocket(socket);
        return NONE;
    }
    int length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    boundPort = ntohs(address.sin_port);
    return static_cast<long long>(socket);
}

long long bindOnLoopback(int& boundPort) {
    net::sys::startup();
    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET)
        return NONE;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(socket);
        return NONE;
    }
    int length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    boundPort = ntohs(address.sin_port);
    return static_cast<long long>(socket);
}

long long acceptFrom(long long listener) {
    SOCKET socket = ::accept(static_cast<SOCKET>(listener), nullptr, nullptr);
    return socket == INVALID_SOCKET ? NONE : static_cast<long long>(socket);
}

bool waitReadable(long long socket, int timeoutMs) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(socket), &readable);
    timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::select(0, &readable, nullptr, nullptr, &wait) > 0;
}

long long sendSome(long long socket, const char* data, std::size_t length) {
    int sent = ::send(static_cast<SOCKET>(socket), data, static_cast<int>(length), 0);
    return sent == SOCKET_ERROR ? -1 : sent;
}

long long receiveSome(long long socket, char* buffer, std::size_t capacity) {
    int received = ::recv(static_cast<SOCKET>(socket), buffer, static_cast<int>(capacity), 0);
    if (received == SOCKET_ERROR)
        return WSAGetLastError() == WSAECONNRESET ? 0 : -1;
    return received;
}

void close(long long socket) {
    if (socket >= 0)
        ::closesocket(static_cast<SOCKET>(socket));
}

}  // namespace testsock

namespace {

struct HandleEntry {
    void* object;
    ULONG_PTR process;
    ULONG_PTR handle;
    ULONG access;
    USHORT creatorBackTrace;
    USHORT type;
    ULONG attributes;
    ULONG reserved;
};

// This process's entries in the system's handle table.
std::vector<HandleEntry> ownHandles() {
    struct Table {
        ULONG_PTR count;
        ULONG_PTR reserved;
        HandleEntry entries[1];
    };
    const auto EXTENDED_HANDLE_INFORMATION = static_cast<SYSTEM_INFORMATION_CLASS>(64);
    const NTSTATUS TOO_SMALL = static_cast<NTSTATUS>(0xC0000004L);
    std::vector<char> buffer(1 << 20);
    ULONG length = 0;
    NTSTATUS status;
    while ((status = NtQuerySystemInformation(EXTENDED_HANDLE_INFORMATION, buffer.data(),
                                              static_cast<ULONG>(buffer.size()), &length)) == TOO_SMALL)
        buffer.resize(buffer.size() * 2);
    std::vector<HandleEntry> own;
    if (status != 0)
        return own;
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    for (ULONG_PTR i = 0; i < table->count; ++i)
        if (table->entries[i].process == GetCurrentProcessId())
            own.push_back(table->entries[i]);
    return own;
}

// The handle type of sockets and files, read off a socket made for it.
int fileHandleType() {
    net::sys::startup();
    SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    int type = -1;
    for (const HandleEntry& entry : ownHandles())
        if (entry.handle == static_cast<ULONG_PTR>(probe))
            type = entry.type;
    ::closesocket(probe);
    return type;
}

}  // namespace

// Sockets and files only: threads and events come and go with Wine's own
// bookkeeping (the first thread of a process, select's events). Under Wine
// /proc/self is no help: it is the wineserver, which holds the descriptors
// of every Windows program at once.
int openDescriptorCount() {
    static const int fileType = fileHandleType();
    int count = 0;
    for (const HandleEntry& entry : ownHandles())
        count += entry.type == fileType;
    return count;
}

//------------------------------------------------------------------------------
// Programs
//------------------------------------------------------------------------------

std::string temporaryBase() {
    return HOST_TEMP;
}

std::string hostPath(const std::string& path) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    static const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
    if (!unixName)
        return path;  // not under Wine
    std::wstring wide(MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    char* name = unixName(wide.c_str());
    if (!name)
        return path;
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

int runHostShell(const std::string& command, const std::string& folder, int timeoutMs) {
    std::string script = controlFile(".sh");
    std::string done = controlFile(".status");
    std::string text = "cd " + shellQuoted(hostPath(folder)) + " && (" + command + ") </dev/null\n" +
                       reportLine("$?", done);
    std::string status;
    bool finished = startHostScript(script, text) && waitForFile(done, timeoutMs, status);
    std::error_code ignored;
    std::filesystem::remove(script, ignored);
    std::filesystem::remove(done, ignored);
    return finished ? std::atoi(status.c_str()) : -1;
}

HostProcess::~HostProcess() {
    stop();
}

// The shell tells its process id and then becomes `timeout`, which becomes
// the program's parent and passes our SIGTERM on to it.
bool HostProcess::start(const std::vector<std::string>& args, const std::string& logFile, int lifetimeSeconds) {
    stop();
    std::string script = controlFile(".sh");
    std::string pidFile = controlFile(".pid");
    std::string text = reportLine("$$", pidFile) + "exec timeout " + std::to_string(lifetimeSeconds);
    for (const std::string& arg : args)
        text += " " + shellQuoted(arg);
    text += " </dev/null >" + shellQuoted(hostPath(logFile)) + " 2>&1\n";
    std::string content;
    if (startHostScript(script, text) && waitForFile(pidFile, PROCESS_START_MS, content))
        pid = std::atoll(content.c_str());
    std::error_code ignored;
    std::filesystem::remove(script, ignored);
    std::filesystem::remove(pidFile, ignored);
    return pid > 0;
}

// The process is no child of ours (Wine starts it apart), so it is watched
// through its entry in the host's /proc; a zombie counts as ended.
bool HostProcess::running() {
    if (pid <= 0)
        return false;
    std::string stat = readText("Z:/proc/" + std::to_string(pid) + "/stat");
    std::size_t nameEnd = stat.rfind(')');
    bool alive = nameEnd != std::string::npos && nameEnd + 2 < stat.size() && stat[nameEnd + 2] != 'Z';
    if (!alive)
        pid = -1;
    return alive;
}

void HostProcess::stop() {
    if (!running())
        return;
    runHostShell("kill " + std::to_string(pid), HOST_TEMP);
    auto deadline = Clock::now() + std::chrono::milliseconds(PROCESS_STOP_MS);
    while (running() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pid = -1;
}

}  // namespace nettest
