// Windows: CreateFileW with CREATE_NEW and, for an owner-only file, a
// security descriptor whose protected access list grants the creating user
// alone full access (no entries inherited from the folder), given at
// creation. Administrators can still take the file over, as on any Windows.

#include "tools/release/new_file.h"

#include <filesystem>
#include <vector>

#include <windows.h>
#include <sddl.h>

namespace release {

namespace {

// "D:P(A;;FA;;;<SID of the running user>)": protected, one entry, full access.
std::wstring ownerOnlyDescriptor() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::wstring descriptor;
    wchar_t* sid = nullptr;
    if (size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
        descriptor = std::wstring(L"D:P(A;;FA;;;") + sid + L")";
        ::LocalFree(sid);
    }
    ::CloseHandle(token);
    return descriptor;
}

}  // namespace

bool createNewFile(const std::string& path, const std::string& text, bool ownerOnly) {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ownerOnly) {
        std::wstring sddl = ownerOnlyDescriptor();
        if (sddl.empty() ||
            !::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            return false;  // never a secret file with the folder's access
        attributes.lpSecurityDescriptor = descriptor;
    }
    std::wstring name = std::filesystem::path(path).wstring();  // the command line's own code page
    HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, ownerOnly ? &attributes : nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (descriptor) ::LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
              written == text.size() && ::FlushFileBuffers(file);
    ok = ::CloseHandle(file) && ok;
    if (!ok) ::DeleteFileW(name.c_str());
    return ok;
}

}  // namespace release
