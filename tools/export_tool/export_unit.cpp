/*
 * Keeps the files of one export together from staged names to final ones. m_bSettled decides
 * between Commit and Discard: whichever exchanges it first does its work, and the other does
 * nothing, so the destructor's Discard has no effect after a commit. Commit only renames what it
 * finds under the staged names, so the writers need to have finished and the checks to have passed
 * before it is called.
 */
#include "tools/export_tool/export_unit.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <system_error>

#include "tools/export_tool/export_session.h"
#include "tools/sinks/output_file.h"

// StaleFiles spells this suffix out again in its pattern, so a change here has to be made there
// too.
const char CExportUnit::kStagedSuffix[] = ".pending";

namespace {

// Narrows the wide suffix one character at a time, which holds only while the suffix is plain
// ASCII.
std::string TemporaryPath(const std::string& strPath) {
  std::string str = strPath;
  for (const WCHAR* pch = CStagedFile::kTemporarySuffix; *pch != L'\0'; ++pch) {
    str += static_cast<char>(*pch);
  }
  return str;
}

}  // namespace

CExportUnit::CExportUnit(std::string strFolder, std::vector<std::string> finals,
                         bool bMadeFolder)
    : m_strFolder(std::move(strFolder)), m_Finals(std::move(finals)), m_bMadeFolder(bMadeFolder) {}

CExportUnit::~CExportUnit() { Discard(); }

std::vector<std::string> CExportUnit::ExistingFinals() const {
  std::vector<std::string> existing;
  for (const std::string& strFinal : m_Finals) {
    if (PlatformFileExists(Widen(strFinal).c_str())) existing.push_back(strFinal);
  }
  return existing;
}

std::vector<std::string> CExportUnit::StaleFiles() const {
  static const std::regex kOutputName(
      R"((video[0-9]+\.(y4m|avi)|audio[0-9]+\.wav)(\.pending)?(\.partial)?)");
  std::vector<std::string> stale;
  std::error_code error;
  // A folder that cannot be opened sets error and yields an end iterator, so the result is an
  // empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(Utf8Path(m_strFolder), error)) {
    const std::string strName = entry.path().filename().u8string();
    if (!std::regex_match(strName, kOutputName)) continue;
    // This run's own files, under any of their names.
    const std::string strPath = m_strFolder + "/" + strName;
    // Paths are compared as text, so a final counts as this run's own only if it was built as
    // folder, "/" and name.
    const bool bOwn = std::any_of(m_Finals.begin(), m_Finals.end(), [&](const std::string& str) {
      return strPath == str || strPath == StagedPath(str) ||
             strPath == TemporaryPath(StagedPath(str));
    });
    if (bOwn) continue;
    stale.push_back(strName);
  }
  // Directory iteration has no defined order; sorting makes the list repeatable.
  std::sort(stale.begin(), stale.end());
  return stale;
}

HRESULT CExportUnit::Commit() {
  // A second Commit, or one after Discard, touches no file and returns E_UNEXPECTED.
  if (m_bSettled.exchange(true)) return E_UNEXPECTED;
  HRESULT hrFirst = S_OK;
  for (const std::string& strFinal : m_Finals) {
    const std::wstring strStaged = Widen(StagedPath(strFinal));
    // The finals are files the run may write, so a missing staged file is not a failure.
    if (!PlatformFileExists(strStaged.c_str())) continue;
    if (SUCCEEDED(hrFirst)) {
      hrFirst = RenamePlatformFile(strStaged.c_str(), Widen(strFinal).c_str());
    }
    // Deletes the file whose rename failed and the staged ones after it. If the second of three
    // renames fails, the first file keeps its final name and the other two are deleted.
    if (FAILED(hrFirst)) DeletePlatformFile(strStaged.c_str());
  }
  return hrFirst;
}

void CExportUnit::Discard() {
  if (m_bSettled.exchange(true)) return;
  for (const std::string& strFinal : m_Finals) {
    const std::string strStaged = StagedPath(strFinal);
    // An interrupted writer may have left either name, so both are tried.
    DiscardFile(strStaged);
    DiscardFile(TemporaryPath(strStaged));
  }
  if (m_bMadeFolder) {
    std::error_code error;
    // The folder goes only when empty, so files put there by others survive.
    if (std::filesystem::is_empty(Utf8Path(m_strFolder), error) && !error) {
      std::filesystem::remove(Utf8Path(m_strFolder), error);
    }
  }
}

void CExportUnit::DiscardFile(const std::string& strPath) const {
  const std::wstring strWide = Widen(strPath);
  if (!PlatformFileExists(strWide.c_str())) return;
  if (m_bMadeFolder) {
    // On Windows a file that a writer still holds open (a platform filter that crashed with it)
    // goes only when its last handle closes, and until then its name keeps the folder from being
    // removed. Moved beside the folder first, it goes there, at the latest with this process.
    const std::string strBeside =
        m_strFolder + ".discarded." + std::filesystem::path(Utf8Path(strPath)).filename().u8string();
    const std::wstring strBesideWide = Widen(strBeside);
    if (SUCCEEDED(RenamePlatformFile(strWide.c_str(), strBesideWide.c_str()))) {
      DeletePlatformFile(strBesideWide.c_str());
      return;
    }
  }
  DeletePlatformFile(strWide.c_str());
}
