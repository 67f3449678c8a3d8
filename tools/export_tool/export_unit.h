// An export is one unit: every file is written and checked under a staged name beside its
// final one ("<final>.pending"; the writers' own temporary is "<final>.pending.partial"), and
// only when every one verified are they all renamed to their final names. On any failure, and
// on an interruption, every staged file is deleted, and the output folder too when this run
// made it and left it empty: a final name only ever holds a file of a whole, verified export.
//
// Threads: the names are fixed at construction; Discard may be called from another thread (the
// stop watchdog, an interruption) while the export runs, and does its work once.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

class CExportUnit {
 public:
  // The suffix of a staged name.
  static const char kStagedSuffix[];

  // finals: the paths of every file this run may write; bMadeFolder: the run made strFolder.
  CExportUnit(std::string strFolder, std::vector<std::string> finals, bool bMadeFolder);
  ~CExportUnit();  // discards what was not committed
  CExportUnit(const CExportUnit&) = delete;
  CExportUnit& operator=(const CExportUnit&) = delete;

  static std::string StagedPath(const std::string& strFinal) { return strFinal + kStagedSuffix; }

  // The final names that exist already (another export's files).
  std::vector<std::string> ExistingFinals() const;
  // Files in the folder named as this tool names its outputs (videoN.y4m, videoN.avi,
  // audioN.wav, and their staged and temporary forms) that this run does not write.
  std::vector<std::string> StaleFiles() const;

  // Renames every staged file that exists to its final name, replacing what is there. S_OK, or
  // the first failure (the files not yet renamed are deleted).
  HRESULT Commit();
  // Deletes every staged and temporary file of this run (and the folder, see above). Once.
  void Discard();

 private:
  // Deletes one of this run's files if it is there.
  void DiscardFile(const std::string& strPath) const;

  const std::string m_strFolder;
  const std::vector<std::string> m_Finals;
  const bool m_bMadeFolder;
  std::atomic<bool> m_bSettled{false};  // committed or discarded
};
