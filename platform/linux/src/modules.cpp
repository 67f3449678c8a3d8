// Module loading over dlopen, module paths and handles, the version query.
//
// An HMODULE is the address of a Module record. The loader lock is re-entrant and held around
// dlopen, dlclose and DllMain, as Windows holds its loader lock, so a DllMain may call back
// into the loader (DisableThreadLibraryCalls, GetModuleFileName).
#include <windows.h>

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "exception_wall.h"
#include "text.h"

namespace vt_standin {

namespace {

// Loads shared libraries as modules, finds their own symbols, and reports paths and a fixed system
// version. The entry points that take a handle or a name hold the loader lock while they search
// the Loader's records, and report failure through SetLastError. Load creates a record, lists it
// and then runs DllMain; FreeLibrary undoes this once the load count reaches zero. A Module
// pointer may be used only while the lock is held, because a FreeLibrary on another thread can
// delete the record. The version queries touch none of this state.
typedef BOOL(WINAPI* PFNDllMain)(HINSTANCE, DWORD, LPVOID);

// The record's address is the handle callers keep, so a record must not be moved or copied after
// it is handed out; the Loader therefore lists pointers.
struct Module {
  void* m_pLibrary = nullptr;       // dlopen handle
  // Identifies the library itself; FindOwnSymbol compares a symbol's owner with it.
  struct link_map* m_pLinkMap = nullptr;
  std::string m_path;               // full path, UTF-8
  LONG m_cLoads = 0;                // LoadLibrary calls not yet freed; guarded by the loader lock
  // Set only on the record embedded in the Loader, which is not a separate heap object and so must
  // never reach the delete in FreeLibrary.
  bool m_bProgram = false;

  HMODULE Handle() { return reinterpret_cast<HMODULE>(this); }
};

// Methods ending in Locked expect the caller to hold m_lock already.
class Loader {
 public:
  std::recursive_mutex m_lock;

  Loader() {
    m_program.m_bProgram = true;
    m_program.m_pLibrary = dlopen(nullptr, RTLD_NOW);
    if (m_program.m_pLibrary) dlinfo(m_program.m_pLibrary, RTLD_DI_LINKMAP, &m_program.m_pLinkMap);
    char path[PATH_MAX];
    // readlink writes no terminator, so the path is built from the returned length. On failure the
    // program's path stays empty.
    const ssize_t cb = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (cb > 0) m_program.m_path.assign(path, static_cast<size_t>(cb));
  }

  Module* ProgramLocked() { return &m_program; }

  // Compares addresses without dereferencing the handle, so a value that matches no record, NULL
  // included, gives nullptr. Callers for which NULL means the program must test for it first.
  Module* FindLocked(HMODULE hModule) {
    if (hModule == m_program.Handle()) return &m_program;
    auto it = std::find(m_modules.begin(), m_modules.end(), reinterpret_cast<Module*>(hModule));
    return it == m_modules.end() ? nullptr : *it;
  }

  Module* FindByLibraryLocked(void* pLibrary) {
    for (Module* pModule : m_modules) {
      if (pModule->m_pLibrary == pLibrary) return pModule;
    }
    return nullptr;
  }

  // Matches the full path or the part after the last slash, case-sensitively: "libx.so" finds
  // "/opt/a/libx.so". If two modules share a base name, the one loaded first wins. The program's
  // record is not searched.
  Module* FindByNameLocked(const std::string& name) {
    for (Module* pModule : m_modules) {
      const std::string& path = pModule->m_path;
      const size_t slash = path.rfind('/');
      const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
      if (path == name || base == name) return pModule;
    }
    return nullptr;
  }

  void AddLocked(Module* pModule) { m_modules.push_back(pModule); }
  // Only unlists the record; the caller still has to close the library and delete it.
  void RemoveLocked(Module* pModule) {
    m_modules.erase(std::remove(m_modules.begin(), m_modules.end(), pModule), m_modules.end());
  }

 private:
  Module m_program;
  std::vector<Module*> m_modules;   // loaded with LoadLibrary; guarded by m_lock
};

// Never destroyed, so the loader still works when static destructors call it at exit.
Loader& TheLoader() {
  static Loader* s_pLoader = new Loader();
  return *s_pLoader;
}

// A symbol exported by the module itself: dlsym also searches the libraries the module depends
// on, which GetProcAddress must not.
void* FindOwnSymbol(const Module& module, const char* pName) {
  if (!module.m_pLibrary) return nullptr;
  dlerror();
  void* pSymbol = dlsym(module.m_pLibrary, pName);
  if (!pSymbol) return nullptr;
  Dl_info info;
  struct link_map* pOwner = nullptr;
  if (!dladdr1(pSymbol, &info, reinterpret_cast<void**>(&pOwner), RTLD_DL_LINKMAP)) return nullptr;
  // If the module lacks the name but a dependency exports it, dlsym returns the dependency's
  // address; the owners then differ and the result is nullptr.
  return pOwner == module.m_pLinkMap ? pSymbol : nullptr;
}

// A module without its own DllMain counts as attached. The lookup through FindOwnSymbol also keeps
// a dependency's DllMain from being run in its place.
void CallDllMain(Module& module, DWORD dwReason, BOOL* pbResult) {
  PFNDllMain pfnDllMain = reinterpret_cast<PFNDllMain>(FindOwnSymbol(module, "DllMain"));
  *pbResult = pfnDllMain ? pfnDllMain(module.Handle(), dwReason, nullptr) : TRUE;
}

// Prefers the path the dynamic linker found, since the requested name may be a bare file name
// resolved by its search. If realpath fails, the unresolved name is used.
std::string FullPath(struct link_map* pLinkMap, const std::string& requested) {
  const char* pName = pLinkMap && pLinkMap->l_name && pLinkMap->l_name[0] ? pLinkMap->l_name
                                                                          : requested.c_str();
  char resolved[PATH_MAX];
  return realpath(pName, resolved) ? std::string(resolved) : std::string(pName);
}

HMODULE Load(const std::string& path) {
  Loader& loader = TheLoader();
  std::lock_guard<std::recursive_mutex> lock(loader.m_lock);
  void* pLibrary = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!pLibrary) {
    SetLastError(access(path.c_str(), F_OK) == 0 ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
    return NULL;
  }
  if (Module* pLoaded = loader.FindByLibraryLocked(pLibrary)) {
    dlclose(pLibrary);   // the record keeps the one dlopen reference
    ++pLoaded->m_cLoads;
    return pLoaded->Handle();
  }
  Module* pModule = new (std::nothrow) Module();
  if (!pModule) {
    dlclose(pLibrary);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
  }
  const bool bAdded = GuardedCallOr(false, [&] {
    pModule->m_pLibrary = pLibrary;
    dlinfo(pLibrary, RTLD_DI_LINKMAP, &pModule->m_pLinkMap);
    pModule->m_path = FullPath(pModule->m_pLinkMap, path);
    pModule->m_cLoads = 1;
    loader.AddLocked(pModule);
    return true;
  });
  if (!bAdded) {
    dlclose(pLibrary);
    delete pModule;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return NULL;
  }
  BOOL bAttached;
  CallDllMain(*pModule, DLL_PROCESS_ATTACH, &bAttached);
  if (!bAttached) {
    // A module that refuses to attach is told to detach and unloaded, as Windows does.
    BOOL bIgnored;
    CallDllMain(*pModule, DLL_PROCESS_DETACH, &bIgnored);
    loader.RemoveLocked(pModule);
    dlclose(pLibrary);
    delete pModule;
    SetLastError(ERROR_DLL_INIT_FAILED);
    return NULL;
  }
  return pModule->Handle();
}

// Copies a path out with GetModuleFileName's rules: a short buffer gets the truncated,
// terminated text, the result nSize and ERROR_INSUFFICIENT_BUFFER.
template <class Char, class String>
DWORD CopyPath(const String& path, Char* pOut, DWORD nSize) {
  if (nSize == 0 || !pOut) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Sizes count characters, with the terminator included. For a 10-character path, nSize 11 copies
  // it all and returns 10; nSize 10 copies 9 characters and a terminator and also returns 10, so
  // only the last error tells the two apart.
  if (path.size() + 1 > nSize) {
    memcpy(pOut, path.data(), (nSize - 1) * sizeof(Char));
    pOut[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  memcpy(pOut, path.data(), path.size() * sizeof(Char));
  pOut[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}

// The module's path, or false with ERROR_MOD_NOT_FOUND for an unknown handle.
bool ModulePath(HMODULE hModule, std::string* pPath) {
  Loader& loader = TheLoader();
  // The path is copied out under the lock, so the caller's text stays valid if the module is
  // unloaded afterwards.
  std::lock_guard<std::recursive_mutex> lock(loader.m_lock);
  Module* pModule = hModule ? loader.FindLocked(hModule) : loader.ProgramLocked();
  if (!pModule) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  *pPath = pModule->m_path;
  return true;
}

// Does not raise the load count: the handle is good only as long as some LoadLibrary call keeps
// the module loaded.
HMODULE ModuleHandle(const char* pName) {
  Loader& loader = TheLoader();
  std::lock_guard<std::recursive_mutex> lock(loader.m_lock);
  if (!pName) return loader.ProgramLocked()->Handle();
  Module* pModule = loader.FindByNameLocked(pName);
  if (!pModule) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return NULL;
  }
  return pModule->Handle();
}

}  // namespace

}  // namespace vt_standin

using namespace vt_standin;

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  if (!lpLibFileName || !lpLibFileName[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  return GuardedWin32Call<HMODULE>(NULL, [&] { return Load(lpLibFileName); });
}

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
  if (!lpLibFileName || !lpLibFileName[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return NULL;
  }
  return GuardedWin32Call<HMODULE>(
      NULL, [&] { return Load(Utf8FromWide(lpLibFileName, wcslen(lpLibFileName))); });
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  Loader& loader = TheLoader();
  std::lock_guard<std::recursive_mutex> lock(loader.m_lock);
  Module* pModule = loader.FindLocked(hLibModule);
  if (!pModule) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if (pModule->m_bProgram) return TRUE;   // the program stays loaded
  // After two loads the first free only lowers the count from 2 to 1; the second goes on to
  // unload.
  if (--pModule->m_cLoads > 0) return TRUE;
  BOOL bIgnored;
  // DllMain must run while the code is still mapped and the record still listed, so the detach
  // call comes before the three steps below.
  CallDllMain(*pModule, DLL_PROCESS_DETACH, &bIgnored);
  loader.RemoveLocked(pModule);
  dlclose(pModule->m_pLibrary);
  delete pModule;
  return TRUE;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  // Values below 0x10000 are ordinals, not pointers, and must not be read as text. NULL falls in
  // the same range but gets its own error.
  if (reinterpret_cast<ULONG_PTR>(lpProcName) < 0x10000) {
    SetLastError(lpProcName ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);   // ordinals
    return NULL;
  }
  Loader& loader = TheLoader();
  std::lock_guard<std::recursive_mutex> lock(loader.m_lock);
  Module* pModule = hModule ? loader.FindLocked(hModule) : loader.ProgramLocked();
  if (!pModule) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return NULL;
  }
  void* pSymbol = FindOwnSymbol(*pModule, lpProcName);
  if (!pSymbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return NULL;
  }
  return reinterpret_cast<FARPROC>(pSymbol);
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  return GuardedWin32Call<DWORD>(0, [&]() -> DWORD {
    std::string path;
    if (!ModulePath(hModule, &path)) return 0;
    return CopyPath(WideFromUtf8(path), lpFilename, nSize);
  });
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  return GuardedWin32Call<DWORD>(0, [&]() -> DWORD {
    std::string path;
    if (!ModulePath(hModule, &path)) return 0;
    return CopyPath(path, lpFilename, nSize);
  });
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  return GuardedWin32Call<HMODULE>(NULL, [&] { return ModuleHandle(lpModuleName); });
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
  return GuardedWin32Call<HMODULE>(NULL, [&] {
    if (!lpModuleName) return ModuleHandle(nullptr);
    return ModuleHandle(Utf8FromWide(lpModuleName, wcslen(lpModuleName)).c_str());
  });
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule) {
  // Thread notifications are never sent here; the call only checks its handle.
  Loader& loader = TheLoader();
  std::lock_guard<std::recursive_mutex> lock(loader.m_lock);
  if (!loader.FindLocked(hLibModule)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation) {
  // The size must match exactly, so the larger OSVERSIONINFOEXW size is refused too.
  if (!lpVersionInformation || lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  lpVersionInformation->dwMajorVersion = 6;
  lpVersionInformation->dwMinorVersion = 2;
  lpVersionInformation->dwBuildNumber = 9200;
  lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
  lpVersionInformation->szCSDVersion[0] = 0;
  return TRUE;
}

// Packs the same version as GetVersionExW: major in the low byte, minor in the next, build in the
// high word, giving 0x23F00206. Change both together.
DWORD WINAPI GetVersion(void) { return (9200u << 16) | (2u << 8) | 6u; }
