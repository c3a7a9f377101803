// file_acl: sets and shows a file's access control list, for the tool's
// conventions under Wine (which keeps a file's security descriptor with the
// file on the Linux file system).
//
//   file_acl set FILE    gives FILE an explicit, protected list: full access
//                        for the current user, nothing inherited from the folder
//   file_acl show FILE   prints the list in the security descriptor language
// Exit code 0, or 1 with the system's error code on standard error.

#include <windows.h>
// (after windows.h, which it needs)
#include <sddl.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int Failed(const char* what) {
  std::fprintf(stderr, "file_acl: %s failed (system error %lu)\n", what, GetLastError());
  return 1;
}

int Set(const wchar_t* path) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return Failed("OpenProcessToken");
  unsigned char buffer[256];
  DWORD size = 0;
  const bool got = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  CloseHandle(token);
  if (!got) return Failed("GetTokenInformation");
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid))
    return Failed("ConvertSidToStringSid");
  const std::wstring text = std::wstring(L"D:P(A;;FA;;;") + sid + L")";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return Failed("ConvertStringSecurityDescriptorToSecurityDescriptor");
  const bool set = SetFileSecurityW(path, DACL_SECURITY_INFORMATION, descriptor);
  LocalFree(descriptor);
  return set ? 0 : Failed("SetFileSecurity");
}

int Show(const wchar_t* path) {
  DWORD size = 0;
  GetFileSecurityW(path, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  if (size == 0) return Failed("GetFileSecurity");
  std::string buffer(size, '\0');
  if (!GetFileSecurityW(path, DACL_SECURITY_INFORMATION, &buffer[0], size, &size))
    return Failed("GetFileSecurity");
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          &buffer[0], SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
    return Failed("ConvertSecurityDescriptorToStringSecurityDescriptor");
  std::printf("%ls\n", text);
  LocalFree(text);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"set") == 0) return Set(argv[2]);
  if (argc == 3 && std::wcscmp(argv[1], L"show") == 0) return Show(argv[2]);
  std::fprintf(stderr, "usage: file_acl (set | show) FILE\n");
  return 2;
}
