// The check of an export's files against what the reference timeline put in: every Y4M frame's
// time code (read back from its planes with the reference host's decoder) must be the time of
// its position, with no frame lost, repeated or out of place (the AVI's too, inside a whole RIFF
// structure), and every WAV sample's position code must follow on from sample 0 to the last.
// The checks read bytes, so tests feed them synthetic files as well as exported ones.
#pragma once

#include <windows.h>

#include <istream>
#include <string>
#include <vector>

#include "tools/export_tool/export_plan.h"

struct OutputVerdict {
  bool bVerified = false;
  std::string strSummary;             // one line: what the file holds, or why it is refused
  std::vector<std::string> problems;  // the first problems found, in file order
  LONGLONG llLost = 0;                // frames (or sample frames) missing
  LONGLONG llRepeated = 0;            // frames that came again
  LONGLONG llMisplaced = 0;           // frames whose time is no frame's, or out of order
};

// The problems listed one by one in a verdict; the counts go on past them.
inline constexpr size_t kMaxListedProblems = 8;

// Reads the Y4M file frame by frame: a whole export need not fit in memory (a 32-bit process).
OutputVerdict CheckY4mFile(std::istream& file, const VideoExpectation& expected);
OutputVerdict CheckY4mFile(const std::vector<BYTE>& file, const VideoExpectation& expected);
// Reads the AVI file's RIFF structure (every byte inside a RIFF chunk, the first 'AVI ', any
// more 'AVIX'), its first video stream's header and format, and every frame chunk's time code,
// chunk by chunk; the index must list the frames of the first RIFF chunk, and a file of one RIFF
// chunk must say in its stream header how many frames it holds.
OutputVerdict CheckAviFile(std::istream& file, ULONGLONG cbFile, const VideoExpectation& expected);
OutputVerdict CheckWavFile(const std::vector<BYTE>& file, const AudioExpectation& expected);

// The whole file (its path in UTF-8), or the rest of one open already; FALSE when it cannot be
// read.
BOOL ReadWholeFile(const std::string& strPath, std::vector<BYTE>* pBytes);
BOOL ReadWholeFile(std::istream& file, std::vector<BYTE>* pBytes);
