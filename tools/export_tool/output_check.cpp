/*
 * Judges an exported file by decoding the position that each picture or run of samples carries and
 * comparing it with the one expected next. Both checks take the same path: the header is parsed
 * and matched first, and a mismatch refuses the file at once; then the content is walked in file
 * order, the missing end is counted and the summary written. Y4M frames pass through
 * CFrameSequence, which remembers the next frame due, while the WAV check keeps its next position
 * in a local. Findings gather in one OutputVerdict, which is verified only when there was content
 * and no problem was listed.
 */
#include "tools/export_tool/output_check.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/reference_host/audio_pattern.h"
#include "tools/reference_host/time_code_pattern.h"
#include "tools/sinks/y4m_layout.h"

namespace {

// Frames of audio read back at a time: long enough that the decoder's own check of every frame
// does the work, short enough to place a break within a tenth of a second.
constexpr LONGLONG kAudioWindowFrames = 4096;
// The position code needs this many frames to say where it is.
constexpr LONGLONG kMinDecodableAudioFrames = 3;

// REFERENCE_TIME counts units of 100 ns, so 15000000 becomes "1.500 s".
std::string Seconds(REFERENCE_TIME rt) {
  char sz[32];
  std::snprintf(sz, sizeof(sz), "%.3f s", static_cast<double>(rt) / 1e7);
  return sz;
}

// Past the cap the text is dropped, so callers raise the counters themselves. As the cap is above
// zero, the first problem is always stored, and an empty list can stand for "nothing found".
void AddProblem(OutputVerdict* pVerdict, const std::string& strProblem) {
  if (pVerdict->problems.size() < kMaxListedProblems) pVerdict->problems.push_back(strProblem);
}

// A refusal leaves the problem list empty and the counts at zero, so callers must look at
// bVerified and not at the list.
OutputVerdict Refused(const std::string& strWhy) {
  OutputVerdict verdict;
  verdict.strSummary = strWhy;
  return verdict;
}

std::string CountsText(const OutputVerdict& verdict) {
  std::ostringstream text;
  text << verdict.llLost << " lost, " << verdict.llRepeated << " repeated, "
       << verdict.llMisplaced << " out of place";
  return text.str();
}

// ---- Y4M

struct Y4mHeader {
  LONG lWidth = 0;
  LONG lHeight = 0;
  ULONGLONG ullRateNum = 0;
  ULONGLONG ullRateDen = 0;
  bool b420 = true;  // no C tag means 4:2:0
};

// The header line's tags; FALSE for a file that does not start as YUV4MPEG2.
BOOL ParseY4mHeader(const std::string& strLine, Y4mHeader* pHeader) {
  std::istringstream tags(strLine);
  std::string strTag;
  if (!(tags >> strTag) || strTag != "YUV4MPEG2") return FALSE;
  // Tags may come in any order, and unknown ones are skipped. A missing W or H leaves 0.
  while (tags >> strTag) {
    const char chTag = strTag[0];
    const std::string strValue = strTag.substr(1);
    if (chTag == 'W') pHeader->lWidth = std::atol(strValue.c_str());
    if (chTag == 'H') pHeader->lHeight = std::atol(strValue.c_str());
    if (chTag == 'F') {
      unsigned long long ullNum = 0, ullDen = 0;
      // Both numbers must parse, as in F30000:1001; otherwise the rate keeps its earlier value.
      if (std::sscanf(strValue.c_str(), "%llu:%llu", &ullNum, &ullDen) == 2) {
        pHeader->ullRateNum = ullNum;
        pHeader->ullRateDen = ullDen;
      }
    }
    // Only the first three characters count, so C420jpeg is taken as 4:2:0 and C444 is not.
    if (chTag == 'C') pHeader->b420 = strValue.compare(0, 3, "420") == 0;
  }
  return TRUE;
}

// Which frame of the export carries rtTime; -1 when none does.
LONGLONG FrameOfTime(const VideoExpectation& expected, REFERENCE_TIME rtTime) {
  if (rtTime < 0) return -1;
  const LONGLONG llGuess = rtTime / expected.rtFrameLength;
  // The division only gives a guess: when a frame's time is not an exact multiple of rtFrameLength
  // it can land one frame off. The neighbours are tried too, but the time must equal FrameTime
  // exactly to count.
  for (LONGLONG llFrame = llGuess - 1; llFrame <= llGuess + 1; ++llFrame) {
    if (llFrame >= 0 && expected.FrameTime(llFrame) == rtTime) return llFrame;
  }
  return -1;
}

// Follows the frames' positions: which one each decoded frame is against the one expected next.
class CFrameSequence {
 public:
  // Keeps a reference and a pointer to the caller's objects, so both must outlive the sequence.
  CFrameSequence(const VideoExpectation& expected, OutputVerdict* pVerdict)
      : m_expected(expected), m_pVerdict(pVerdict) {}

  void Unreadable(LONGLONG llIndex) {
    ++m_pVerdict->llMisplaced;
    AddProblem(m_pVerdict, "frame " + std::to_string(llIndex) + ": no readable time code");
    // The unreadable frame uses up the place of the one due, so that it is not counted as lost as
    // well when the next frame decodes.
    ++m_llNext;
  }

  // Sorts one decoded frame into a single case. With frame 5 due, frame 7 counts 2 lost and makes
  // 8 due; another 7 is then a repeat, and a late 5 is out of order. Neither of those two moves
  // m_llNext, so frame 8 may still follow without a new problem.
  void Decoded(LONGLONG llIndex, REFERENCE_TIME rtTime) {
    const std::string strFrame = "frame " + std::to_string(llIndex) + " ";
    const LONGLONG llFrame = FrameOfTime(m_expected, rtTime);
    if (llFrame < 0 || llFrame >= m_expected.llFrames) {
      ++m_pVerdict->llMisplaced;
      AddProblem(m_pVerdict, strFrame + "carries " + Seconds(rtTime) +
                                 ", the time of no frame of this export");
      ++m_llNext;
    } else if (llFrame == m_llNext) {
      ++m_llNext;
    } else if (llFrame == m_llNext - 1) {
      ++m_pVerdict->llRepeated;
      AddProblem(m_pVerdict, strFrame + "repeats frame " + std::to_string(llFrame));
    } else if (llFrame < m_llNext) {
      ++m_pVerdict->llMisplaced;
      AddProblem(m_pVerdict, strFrame + "is frame " + std::to_string(llFrame) +
                                 " again, out of order");
    } else {
      m_pVerdict->llLost += llFrame - m_llNext;
      AddProblem(m_pVerdict, strFrame + "is frame " + std::to_string(llFrame) + ": " +
                                 std::to_string(llFrame - m_llNext) + " lost before it");
      // Carries on from the frame found, so one gap is counted once and not again for every later
      // frame.
      m_llNext = llFrame + 1;
    }
  }

  // Call once after the last frame. With 10 frames expected and 8 due next, frames 8 to 9 are
  // reported and 2 are added to the lost.
  void End() {
    if (m_llNext >= m_expected.llFrames) return;
    m_pVerdict->llLost += m_expected.llFrames - m_llNext;
    AddProblem(m_pVerdict, "frames " + std::to_string(m_llNext) + " to " +
                               std::to_string(m_expected.llFrames - 1) + " missing at the end");
  }

 private:
  const VideoExpectation& m_expected;
  OutputVerdict* const m_pVerdict;
  LONGLONG m_llNext = 0;  // the frame that should come next
};

// ---- WAV

ULONG ReadLe(const std::vector<BYTE>& file, size_t at, int cb) {
  ULONG ul = 0;
  // Goes from the highest byte down, so the bytes 44 AC 00 00 give 0xAC44, which is 44100. The
  // caller makes sure that cb bytes exist at this offset.
  for (int i = cb - 1; i >= 0; --i) ul = ul << 8 | file[at + static_cast<size_t>(i)];
  return ul;
}

// cbOffset counts from the start of the file, and cbData is the chunk's stated size, set only once
// it is known to fit in the file.
struct WavData {
  WAVEFORMATEX wfx = {};
  size_t cbOffset = 0;  // of the samples
  size_t cbData = 0;
};

// The format and the data chunk, or why the file is not a PCM WAV file.
BOOL ParseWav(const std::vector<BYTE>& file, WavData* pData, std::string* pstrWhy) {
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    *pstrWhy = "not a RIFF WAVE file";
    return FALSE;
  }
  BOOL bFormat = FALSE;
  // Each round needs a whole 8-byte chunk header: a four-character name, then the size of the body
  // in little-endian order.
  for (size_t at = 12; at + 8 <= file.size();) {
    const ULONG cbChunk = ReadLe(file, at + 4, 4);
    const size_t cbBody = file.size() - (at + 8);
    if (std::memcmp(file.data() + at, "fmt ", 4) == 0) {
      // The 16 bytes read below must be both declared by the chunk and present in the file.
      if (cbChunk < 16 || cbBody < 16) break;
      pData->wfx.wFormatTag = static_cast<WORD>(ReadLe(file, at + 8, 2));
      pData->wfx.nChannels = static_cast<WORD>(ReadLe(file, at + 10, 2));
      pData->wfx.nSamplesPerSec = ReadLe(file, at + 12, 4);
      pData->wfx.nAvgBytesPerSec = ReadLe(file, at + 16, 4);
      pData->wfx.nBlockAlign = static_cast<WORD>(ReadLe(file, at + 20, 2));
      pData->wfx.wBitsPerSample = static_cast<WORD>(ReadLe(file, at + 22, 2));
      bFormat = TRUE;
    } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
      // The samples mean nothing without a format, so a data chunk that comes before it ends the
      // search.
      if (!bFormat) break;
      if (cbChunk > cbBody) {
        *pstrWhy = "the data chunk says " + std::to_string(cbChunk) + " bytes, the file has " +
                   std::to_string(cbBody);
        return FALSE;
      }
      pData->cbOffset = at + 8;
      pData->cbData = cbChunk;
      return TRUE;
    }
    // Checked before stepping, so that a chunk size larger than the rest of the file cannot carry
    // the offset far past the end.
    if (cbChunk > cbBody) break;
    // RIFF chunks start at even offsets: a body of 5 bytes is followed by one padding byte that
    // its size leaves out, so the step is 14.
    at += 8 + cbChunk + (cbChunk & 1);
  }
  *pstrWhy = bFormat ? "no data chunk" : "no usable format chunk before the data";
  return FALSE;
}

}  // namespace

// Holds the bytes a second time in the string stream, so it suits small files; a large export
// should go to the stream overload.
OutputVerdict CheckY4mFile(const std::vector<BYTE>& file, const VideoExpectation& expected) {
  std::istringstream in(std::string(file.begin(), file.end()));
  return CheckY4mFile(in, expected);
}

// The stream must be open in binary mode, since picture bytes that look like line ends have to
// arrive unchanged.
OutputVerdict CheckY4mFile(std::istream& file, const VideoExpectation& expected) {
  std::string strLine;
  Y4mHeader header;
  if (!std::getline(file, strLine) || !ParseY4mHeader(strLine, &header)) {
    return Refused("not a YUV4MPEG2 file");
  }
  ULONGLONG ullNum = 0, ullDen = 0;
  Y4mFrameRate(expected.rtAvgTimePerFrame, &ullNum, &ullDen);
  // The rate is compared number by number and not as a ratio, so 50:2 does not pass for 25:1.
  if (header.lWidth != expected.nWidth || header.lHeight != expected.nHeight || !header.b420 ||
      header.ullRateNum != ullNum || header.ullRateDen != ullDen) {
    return Refused("header '" + strLine + "', expected W" + std::to_string(expected.nWidth) +
                   " H" + std::to_string(expected.nHeight) + " F" + std::to_string(ullNum) +
                   ":" + std::to_string(ullDen) + " in 4:2:0");
  }

  // Y4M's planes are Y, Cb, Cr; the decoder reads YV12's Y, Cr, Cb.
  const size_t cbLuma = static_cast<size_t>(header.lWidth) * header.lHeight;
  // Each chroma plane has half the width and half the height: 320x240 has 76800 luma bytes and
  // 19200 in each chroma plane, 115200 a frame.
  const size_t cbChroma = cbLuma / 4;
  const size_t cbFrame = cbLuma + 2 * cbChroma;
  std::vector<BYTE> yv12(cbFrame);
  OutputVerdict verdict;
  CFrameSequence sequence(expected, &verdict);
  LONGLONG llIndex = 0;
  REFERENCE_TIME rtLast = 0;
  std::vector<BYTE> frame(cbFrame);
  // Peeking tells a file that ends between frames, which is a normal end, from one that breaks off
  // inside a frame.
  for (; file.peek() != std::char_traits<char>::eof(); ++llIndex) {
    // Only the start of the line is compared, as a FRAME marker may carry parameters of its own.
    // Without the marker the place of later frames is unknown, so reading stops.
    if (!std::getline(file, strLine) || strLine.compare(0, 5, "FRAME") != 0) {
      AddProblem(&verdict, "no FRAME marker where frame " + std::to_string(llIndex) + " starts");
      ++verdict.llMisplaced;
      break;
    }
    if (!file.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(cbFrame))) {
      AddProblem(&verdict, "the file ends inside frame " + std::to_string(llIndex));
      ++verdict.llMisplaced;
      break;
    }
    const BYTE* pFrame = frame.data();
    std::memcpy(yv12.data(), pFrame, cbLuma);
    // The two chroma planes change places here; copied straight through, Cb would be read as Cr.
    std::memcpy(yv12.data() + cbLuma, pFrame + cbLuma + cbChroma, cbChroma);
    std::memcpy(yv12.data() + cbLuma + cbChroma, pFrame + cbLuma, cbChroma);
    REFERENCE_TIME rtTime = 0;
    if (FAILED(DecodeFrameTime(yv12.data(), yv12.size(), HostPixelFormat::YV12, header.lWidth,
                               header.lHeight, header.lWidth, 1, &rtTime))) {
      sequence.Unreadable(llIndex);
      continue;
    }
    sequence.Decoded(llIndex, rtTime);
    rtLast = rtTime;
  }
  sequence.End();

  std::ostringstream summary;
  summary << llIndex << " of " << expected.llFrames << " frames, " << expected.nWidth << "x"
          << expected.nHeight << " at " << ullNum << ":" << ullDen;
  // Tested before the problem list, so a file with a good header and no frames is not verified,
  // even if none were expected.
  if (llIndex == 0) {
    summary << ": no frames";
  } else if (verdict.problems.empty()) {
    summary << ", every frame at its time (0 to " << Seconds(rtLast) << ")";
    verdict.bVerified = llIndex == expected.llFrames;
  } else {
    summary << ": " << CountsText(verdict);
  }
  verdict.strSummary = summary.str();
  return verdict;
}

OutputVerdict CheckWavFile(const std::vector<BYTE>& file, const AudioExpectation& expected) {
  WavData wav;
  std::string strWhy;
  if (!ParseWav(file, &wav, &strWhy)) return Refused(strWhy);
  const WAVEFORMATEX& wfx = wav.wfx;
  // All of this must hold before nBlockAlign serves below as a divisor and as the step through the
  // samples.
  if (wfx.wFormatTag != WAVE_FORMAT_PCM || wfx.wBitsPerSample != 16 ||
      wfx.nSamplesPerSec != static_cast<DWORD>(expected.nSamplesPerSec) ||
      wfx.nChannels != expected.nChannels || !IsHostAudioFormat(wfx)) {
    return Refused("format " + std::to_string(wfx.nSamplesPerSec) + " Hz x " +
                   std::to_string(wfx.nChannels) + " (" + std::to_string(wfx.wBitsPerSample) +
                   "-bit), expected " + std::to_string(expected.nSamplesPerSec) + " Hz x " +
                   std::to_string(expected.nChannels) + " (16-bit PCM)");
  }

  OutputVerdict verdict;
  const LONGLONG llFrames = static_cast<LONGLONG>(wav.cbData / wfx.nBlockAlign);
  if (wav.cbData % wfx.nBlockAlign != 0) {
    ++verdict.llMisplaced;
    AddProblem(&verdict, "the data ends inside a sample frame");
  }
  LONGLONG llExpected = 0;  // the position the next window should start at
  for (LONGLONG llAt = 0; llAt < llFrames;) {
    LONGLONG llCount = llFrames - llAt;
    if (llCount > kAudioWindowFrames) llCount = kAudioWindowFrames;
    // A tail too short to decode joins this window: with 4098 frames left, a window of 4096 would
    // strand 2, so it takes all 4098.
    if (llFrames - llAt - llCount < kMinDecodableAudioFrames) llCount = llFrames - llAt;
    const BYTE* pWindow = file.data() + wav.cbOffset + static_cast<size_t>(llAt) * wfx.nBlockAlign;
    LONGLONG llFirst = 0;
    const HRESULT hr = DecodeAudioPosition(wfx, pWindow, static_cast<size_t>(llCount) *
                                           wfx.nBlockAlign, &llFirst);
    const std::string strWhere = "sample frames " + std::to_string(llAt) + " to " +
                                 std::to_string(llAt + llCount - 1);
    if (FAILED(hr)) {
      ++verdict.llMisplaced;
      AddProblem(&verdict, strWhere + ": not one continuous run of the timeline");
      // The window is assumed to have started where it should, so the next one is still measured
      // against a sensible position.
      llFirst = llExpected;
    } else if (llFirst > llExpected) {
      verdict.llLost += llFirst - llExpected;
      AddProblem(&verdict, strWhere + " start at timeline frame " + std::to_string(llFirst) +
                               ": " + std::to_string(llFirst - llExpected) + " lost");
    } else if (llFirst < llExpected) {
      // With 4096 expected, a window starting at 4000 counts 96 repeated, and the next is then due
      // at 8096.
      verdict.llRepeated += llExpected - llFirst;
      AddProblem(&verdict, strWhere + " start at timeline frame " + std::to_string(llFirst) +
                               ": " + std::to_string(llExpected - llFirst) + " repeated");
    }
    // Follows the position found, not the one hoped for, so a single jump is not reported again in
    // each later window.
    llExpected = llFirst + llCount;
    llAt += llCount;
  }
  if (llExpected < expected.llFrames) {
    verdict.llLost += expected.llFrames - llExpected;
    AddProblem(&verdict, "sample frames from timeline frame " + std::to_string(llExpected) +
                             " on missing at the end");
  } else if (llExpected > expected.llFrames) {
    // An overrun counts as one misplacement, however many samples it has.
    ++verdict.llMisplaced;
    AddProblem(&verdict, "samples past the end of the export, up to timeline frame " +
                             std::to_string(llExpected));
  }

  std::ostringstream summary;
  summary << llFrames << " of " << expected.llFrames << " sample frames, "
          << expected.nSamplesPerSec << " Hz x " << expected.nChannels;
  if (llFrames == 0) {
    summary << ": no samples";
  } else if (verdict.problems.empty()) {
    summary << ", continuous from 0 to "
            << Seconds(llFrames * 10000000LL / expected.nSamplesPerSec);
    verdict.bVerified = true;
  } else {
    summary << ": " << CountsText(verdict);
  }
  verdict.strSummary = summary.str();
  return verdict;
}

// An exception, such as running out of memory on a large file, also ends in FALSE. The buffer may
// then hold part of the file, so use it only after TRUE. An empty file succeeds with no bytes.
BOOL ReadWholeFile(const std::string& strPath, std::vector<BYTE>* pBytes) {
  try {
    std::ifstream in(strPath, std::ios::binary);
    if (!in) return FALSE;
    pBytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
  } catch (...) {
    return FALSE;
  }
}
