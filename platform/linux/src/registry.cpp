// The registry: an in-memory tree per predefined root, one lock for all of it.
//
// An open HKEY is an entry of the open-key table that holds its key; a deleted key stays alive
// while it is open and every operation on it then fails with ERROR_KEY_DELETED, as on Windows.
#include <vt_standin.h>

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "exception_wall.h"
#include "text.h"

namespace vt_standin {

namespace {

// Makes the key and value maps ignore ASCII case, so "Run" and "RUN" land on one entry. The
// spelling used first stays as the map key, since a later lookup or store with other capitals only
// finds the existing entry.
struct NoCaseLess {
  bool operator()(const std::wstring& left, const std::wstring& right) const {
    return CompareNoCase(left, right) < 0;
  }
};

// One stored value: a type tag and raw bytes. Nothing here interprets the bytes by type, so a
// string comes back with or without a terminator, just as it was stored.
struct RegistryValue {
  DWORD m_dwType = REG_NONE;
  std::vector<BYTE> m_data;
};

// A node of the tree. A parent owns its subkeys through shared_ptr, while the link upwards is a
// plain pointer, so that no ownership cycle keeps a removed branch alive. m_pParent may dangle
// once a key is deleted and its parent is gone, which is why m_bDeleted is checked before a key is
// used.
struct RegistryKey {
  std::map<std::wstring, std::shared_ptr<RegistryKey>, NoCaseLess> m_subkeys;
  std::map<std::wstring, RegistryValue, NoCaseLess> m_values;   // "" is the default value
  RegistryKey* m_pParent = nullptr;   // NULL for a root
  // The name under which the parent's m_subkeys holds this key; deletion uses it to find the entry
  // to erase, so the two must stay equal.
  std::wstring m_name;
  bool m_bDeleted = false;
};

// Every member is guarded by m_lock, which each entry point holds throughout.
class Registry {
 public:
  // Not recursive: an operation that runs under it must not call another Reg* entry point, which
  // would try to lock it again.
  std::mutex m_lock;

  Registry() {
    for (auto& root : m_roots) root = std::make_shared<RegistryKey>();
  }

  // The key an HKEY designates, or NULL with *plError set.
  std::shared_ptr<RegistryKey> ResolveLocked(HKEY hKey, LONG* plError) {
    // The result is a shared reference, so the key outlives the operation even when that operation
    // removes it from the tree.
    std::shared_ptr<RegistryKey> key;
    const ULONG_PTR value = reinterpret_cast<ULONG_PTR>(hKey);
    if (hKey == HKEY_CLASSES_ROOT) {
      key = m_roots[0];
    } else if (hKey == HKEY_CURRENT_USER) {
      key = m_roots[1];
    } else if (hKey == HKEY_LOCAL_MACHINE) {
      key = m_roots[2];
    } else {
      // Any other value must be a number handed out by OpenLocked and not yet closed; NULL and
      // closed handles are not in the table and end as ERROR_INVALID_HANDLE.
      auto it = m_open.find(value);
      if (it != m_open.end()) key = it->second;
    }
    if (!key) {
      *plError = ERROR_INVALID_HANDLE;
    } else if (key->m_bDeleted) {
      *plError = ERROR_KEY_DELETED;
      // The table entry remains, so the caller still has to close the handle of a deleted key.
      key.reset();
    }
    return key;
  }

  // Each open adds an entry of its own, so two opens of one key give two handles that are closed
  // independently.
  HKEY OpenLocked(std::shared_ptr<RegistryKey> key) {
    const ULONG_PTR value = m_nextHandle;
    m_open.emplace(value, std::move(key));
    // Advances only after the entry is in the table, and closing never gives a number back, so a
    // closed handle does not come to mean a key opened later.
    m_nextHandle += 4;
    return reinterpret_cast<HKEY>(value);
  }

  // Looks only at the table and not at m_bDeleted, so the handle of a deleted key can still be
  // closed. Erasing the last reference to such a key frees it.
  bool CloseLocked(HKEY hKey) { return m_open.erase(reinterpret_cast<ULONG_PTR>(hKey)) != 0; }

  static bool IsRoot(const RegistryKey& key) { return key.m_pParent == nullptr; }

  // Marks the whole branch, because a handle may be open on any key in it and must report the
  // deletion too. It unlinks nothing: the caller removes the top of the branch from its parent
  // afterwards.
  static void MarkDeletedLocked(RegistryKey& key) {
    key.m_bDeleted = true;
    for (auto& subkey : key.m_subkeys) MarkDeletedLocked(*subkey.second);
  }

  // The root objects stay and are only emptied, and the open-key table is left alone. Handles to
  // former subkeys then yield ERROR_KEY_DELETED until closed, while a handle opened on a root
  // itself keeps working.
  void ResetLocked() {
    for (auto& root : m_roots) {
      // Marking has to come before the clear, since afterwards the subkeys can no longer be
      // reached from here.
      for (auto& subkey : root->m_subkeys) MarkDeletedLocked(*subkey.second);
      root->m_subkeys.clear();
      root->m_values.clear();
    }
  }

 private:
  std::shared_ptr<RegistryKey> m_roots[3];
  std::unordered_map<ULONG_PTR, std::shared_ptr<RegistryKey>> m_open;
  ULONG_PTR m_nextHandle = 0x1000;
};

// Built on first use, which the language makes thread-safe, and never destroyed, so registry calls
// made by static destructors during exit still find it.
Registry& TheRegistry() {
  static Registry* s_pRegistry = new Registry();
  return *s_pRegistry;
}

// Splits "a\b\c" into its names; false for a path that starts with a backslash.
bool SplitPath(LPCWSTR lpSubKey, std::vector<std::wstring>* pNames) {
  if (!lpSubKey) return true;
  if (lpSubKey[0] == L'\\') return false;
  std::wstring name;
  for (const WCHAR* p = lpSubKey;; ++p) {
    if (*p == L'\\' || *p == 0) {
      if (!name.empty()) pNames->push_back(name);
      name.clear();
      if (*p == 0) break;
    } else {
      name.push_back(*p);
    }
  }
  return true;
}

// Descends one name at a time and gives NULL at the first one missing. With no names it returns
// the starting key.
std::shared_ptr<RegistryKey> FindLocked(std::shared_ptr<RegistryKey> key,
                                        const std::vector<std::wstring>& names) {
  for (const std::wstring& name : names) {
    auto it = key->m_subkeys.find(name);
    if (it == key->m_subkeys.end()) return nullptr;
    key = it->second;
  }
  return key;
}

// A NULL name selects the default value, and set, query and delete all go through here, so they
// agree on the entry.
std::wstring ValueName(LPCWSTR lpValueName) { return lpValueName ? lpValueName : L""; }

// Runs one registry operation under the lock; std::bad_alloc becomes ERROR_OUTOFMEMORY.
template <class Operation>
LSTATUS Locked(Operation operation) {
  Registry& registry = TheRegistry();
  return GuardedCallOr<LSTATUS>(ERROR_OUTOFMEMORY, [&] {
    // Taken inside the guarded call, so an exception thrown by the operation releases the lock as
    // it unwinds.
    std::lock_guard<std::mutex> lock(registry.m_lock);
    return operation(registry);
  });
}

// Runs operation(registry, key) on the open key hKey designates.
template <class Operation>
LSTATUS OnKey(HKEY hKey, Operation operation) {
  return Locked([&](Registry& registry) -> LSTATUS {
    LONG lError = ERROR_SUCCESS;
    std::shared_ptr<RegistryKey> key = registry.ResolveLocked(hKey, &lError);
    if (!key) return lError;
    return operation(registry, std::move(key));
  });
}

// Runs operation(registry, key, bNamed) on the existing key lpSubKey names below hKey (hKey's
// own key when lpSubKey is NULL or empty; bNamed tells which).
template <class Operation>
LSTATUS OnExistingKey(HKEY hKey, LPCWSTR lpSubKey, Operation operation) {
  return OnKey(hKey, [&](Registry& registry, std::shared_ptr<RegistryKey> key) -> LSTATUS {
    std::vector<std::wstring> names;
    if (!SplitPath(lpSubKey, &names)) return ERROR_BAD_PATHNAME;
    key = FindLocked(std::move(key), names);
    if (!key) return ERROR_FILE_NOT_FOUND;
    // When names is not empty the key found lies at least one level below hKey, so it has a
    // parent; RegDeleteTreeW relies on this.
    return operation(registry, std::move(key), !names.empty());
  });
}

}  // namespace

}  // namespace vt_standin

using namespace vt_standin;

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                               DWORD dwOptions, REGSAM samDesired,
                               const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition) {
  if (Reserved != 0 || !phkResult || (dwOptions & ~REG_OPTION_VOLATILE)) {
    return ERROR_INVALID_PARAMETER;
  }
  return OnKey(hKey, [&](Registry& registry, std::shared_ptr<RegistryKey> key) -> LSTATUS {
    std::vector<std::wstring> names;
    if (!SplitPath(lpSubKey, &names)) return ERROR_BAD_PATHNAME;
    DWORD dwDisposition = REG_OPENED_EXISTING_KEY;
    for (const std::wstring& name : names) {
      // operator[] inserts an empty slot for an unknown name, so one lookup serves both the
      // existing and the new key.
      std::shared_ptr<RegistryKey>& slot = key->m_subkeys[name];
      if (!slot) {
        slot = std::make_shared<RegistryKey>();
        slot->m_pParent = key.get();
        slot->m_name = name;
        // Set if any part of the path was new. With "a" present, creating "a\b" opens "a", creates
        // "b" and reports REG_CREATED_NEW_KEY; a second call reports REG_OPENED_EXISTING_KEY.
        dwDisposition = REG_CREATED_NEW_KEY;
      }
      key = slot;
    }
    *phkResult = registry.OpenLocked(std::move(key));
    if (lpdwDisposition) *lpdwDisposition = dwDisposition;
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                             PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (ulOptions != 0) return ERROR_NOT_SUPPORTED;   // symbolic links do not exist here
  return OnExistingKey(hKey, lpSubKey, [&](Registry& registry, std::shared_ptr<RegistryKey> key,
                                           bool) -> LSTATUS {
    *phkResult = registry.OpenLocked(std::move(key));
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  // The predefined roots never enter the open-key table, so they are answered here; closing them
  // does nothing and they stay usable.
  if (hKey == HKEY_CLASSES_ROOT || hKey == HKEY_CURRENT_USER || hKey == HKEY_LOCAL_MACHINE) {
    return ERROR_SUCCESS;
  }
  return Locked([&](Registry& registry) -> LSTATUS {
    return registry.CloseLocked(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  });
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                              const BYTE* lpData, DWORD cbData) {
  if (Reserved != 0 || (!lpData && cbData != 0)) return ERROR_INVALID_PARAMETER;
  return OnKey(hKey, [&](Registry&, std::shared_ptr<RegistryKey> key) -> LSTATUS {
    // The new value is complete before the map is touched, so running out of memory during the
    // copy leaves the old value in place.
    RegistryValue value;
    value.m_dwType = dwType;
    value.m_data.assign(lpData, lpData + cbData);
    key->m_values[ValueName(lpValueName)] = std::move(value);
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved,
                                LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  return OnKey(hKey, [&](Registry&, std::shared_ptr<RegistryKey> key) -> LSTATUS {
    auto it = key->m_values.find(ValueName(lpValueName));
    if (it == key->m_values.end()) return ERROR_FILE_NOT_FOUND;
    const RegistryValue& value = it->second;
    const DWORD cbValue = static_cast<DWORD>(value.m_data.size());
    // The type is reported before the size is checked, so a caller whose buffer is too small
    // learns it as well.
    if (lpType) *lpType = value.m_dwType;
    if (!lpcbData) return ERROR_SUCCESS;
    // For a 12-byte value and an 8-byte buffer this reports 12 with ERROR_MORE_DATA and copies
    // nothing. With lpData NULL the check is skipped and the call succeeds with the size, which is
    // how callers ask for it.
    if (lpData && *lpcbData < cbValue) {
      *lpcbData = cbValue;
      return ERROR_MORE_DATA;
    }
    if (lpData && cbValue) memcpy(lpData, value.m_data.data(), cbValue);
    *lpcbData = cbValue;
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return OnKey(hKey, [&](Registry&, std::shared_ptr<RegistryKey> key) -> LSTATUS {
    return key->m_values.erase(ValueName(lpValueName)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return OnExistingKey(hKey, lpSubKey, [&](Registry&, std::shared_ptr<RegistryKey> key,
                                           bool) -> LSTATUS {
    // Only a leaf can go this way; RegDeleteTreeW removes a branch. The root test also guarantees
    // that m_pParent is set below.
    if (Registry::IsRoot(*key) || !key->m_subkeys.empty()) return ERROR_ACCESS_DENIED;
    key->m_bDeleted = true;
    // The name passed to erase lives in the key being removed; the local reference in key keeps it
    // alive until the lambda ends.
    key->m_pParent->m_subkeys.erase(key->m_name);
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  return OnExistingKey(hKey, lpSubKey, [&](Registry&, std::shared_ptr<RegistryKey> key,
                                           bool bNamed) -> LSTATUS {
    // This is also the case that can meet a root, which has no parent to be erased from.
    if (!bNamed) {
      // Without a subkey the key itself stays and loses its contents.
      for (auto& subkey : key->m_subkeys) Registry::MarkDeletedLocked(*subkey.second);
      key->m_subkeys.clear();
      key->m_values.clear();
      return ERROR_SUCCESS;
    }
    Registry::MarkDeletedLocked(*key);
    // The parent is still alive: had it been removed, this key would have been marked deleted with
    // it and could not have been resolved.
    key->m_pParent->m_subkeys.erase(key->m_name);
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                             LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                             PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass)) {
    return ERROR_INVALID_PARAMETER;
  }
  return OnKey(hKey, [&](Registry&, std::shared_ptr<RegistryKey> key) -> LSTATUS {
    // Indexes follow the map's case-insensitive order and not the order of creation. They shift
    // when keys come or go: after index 0 is deleted, the former index 1 answers to 0, so a loop
    // that deletes as it enumerates keeps asking for 0.
    if (dwIndex >= key->m_subkeys.size()) return ERROR_NO_MORE_ITEMS;
    auto it = key->m_subkeys.begin();
    std::advance(it, dwIndex);
    // Read from the key itself, which keeps the spelling it was created with.
    const std::wstring& name = it->second->m_name;
    // The size passed in counts the terminator and the size returned does not: "abc" needs 4 and
    // reports 3.
    if (name.size() + 1 > *lpcchName) return ERROR_MORE_DATA;
    wmemcpy(lpName, name.c_str(), name.size() + 1);
    *lpcchName = static_cast<DWORD>(name.size());
    if (lpClass) {   // keys have no class here
      if (*lpcchClass < 1) return ERROR_MORE_DATA;
      lpClass[0] = 0;
      *lpcchClass = 0;
    }
    if (lpftLastWriteTime) *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

void WINAPI VtStandinResetRegistry(void) {
  Locked([](Registry& registry) -> LSTATUS {
    registry.ResetLocked();
    return ERROR_SUCCESS;
  });
}
