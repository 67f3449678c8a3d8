/*
 * Reads exported Y4M, AVI and WAV data back and judges it by the position that the pictures and
 * sound themselves carry. A header or container that does not fit ends a check at once through
 * Refused. Otherwise the video checks hand each frame to a CFrameSequence, which tallies lost,
 * repeated and misplaced frames in the verdict; its End has to run before FinishVideoVerdict words
 * the result. The audio check keeps the same tally itself, window by window. Only an empty problem
 * list lets a verdict become verified, so a finding needs AddProblem as well as a counter.
 */
#include "tools/export_tool/output_check.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>
#include <utility>

#include "tools/reference_host/audio_pattern.h"
#include "tools/reference_host/frame_layout.h"
#include "tools/reference_host/time_code_pattern.h"
#include "tools/sinks/y4m_layout.h"

namespace {

// Frames of audio read back at a time: long enough that the decoder's own check of every frame
// does the work, short enough to place a break within a tenth of a second.
constexpr LONGLONG kAudioWindowFrames = 4096;
// The toned code needs this many frames to say where it is.
constexpr LONGLONG kMinDecodableAudioFrames = kMinTonedCodeFrames;

// REFERENCE_TIME counts 100 ns units, hence the division by 1e7: 400000 gives "0.040 s".
std::string Seconds(REFERENCE_TIME rt) {
  char sz[32];
  std::snprintf(sz, sizeof(sz), "%.3f s", static_cast<double>(rt) / 1e7);
  return sz;
}

// Past kMaxListedProblems the text is dropped, but callers raise the counters separately, so the
// totals in the summary stay complete.
void AddProblem(OutputVerdict* pVerdict, const std::string& strProblem) {
  if (pVerdict->problems.size() < kMaxListedProblems) pVerdict->problems.push_back(strProblem);
}

// Builds a fresh verdict holding only the reason, so counts gathered before a late refusal are
// dropped.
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
  // Size and rate start at 0, so a header without its W, H or F tag fails the comparison with the
  // expected values.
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
  // Extraction skips white space and never yields an empty tag, so reading strTag[0] and taking
  // substr(1) are valid even for a tag of one letter.
  while (tags >> strTag) {
    const char chTag = strTag[0];
    const std::string strValue = strTag.substr(1);
    if (chTag == 'W') pHeader->lWidth = std::atol(strValue.c_str());
    if (chTag == 'H') pHeader->lHeight = std::atol(strValue.c_str());
    if (chTag == 'F') {
      unsigned long long ullNum = 0, ullDen = 0;
      // Both numbers have to parse, as in F30000:1001; otherwise the rate stays 0:0.
      if (std::sscanf(strValue.c_str(), "%llu:%llu", &ullNum, &ullDen) == 2) {
        pHeader->ullRateNum = ullNum;
        pHeader->ullRateDen = ullDen;
      }
    }
    // Only the first three characters count, so variants such as C420jpeg and C420mpeg2 pass as
    // well.
    if (chTag == 'C') pHeader->b420 = strValue.compare(0, 3, "420") == 0;
  }
  return TRUE;
}

// Which frame of the export carries rtTime; -1 when none does.
LONGLONG FrameOfTime(const VideoExpectation& expected, REFERENCE_TIME rtTime) {
  if (rtTime < 0) return -1;
  // The division gives a candidate only. Its neighbours are tried too, as FrameTime may round
  // differently, and the match has to be exact: a time between two frames belongs to none.
  // rtFrameLength must not be 0.
  const LONGLONG llGuess = rtTime / expected.rtFrameLength;
  for (LONGLONG llFrame = llGuess - 1; llFrame <= llGuess + 1; ++llFrame) {
    if (llFrame >= 0 && expected.FrameTime(llFrame) == rtTime) return llFrame;
  }
  return -1;
}

// Follows the frames' positions: which one each decoded frame is against the one expected next.
class CFrameSequence {
 public:
  // Keeps a reference and a pointer, so the expectation and the verdict have to outlive the
  // sequence.
  CFrameSequence(const VideoExpectation& expected, OutputVerdict* pVerdict)
      : m_expected(expected), m_pVerdict(pVerdict) {}

  // Assumes the unreadable frame was the one due and steps past it; otherwise the next good frame
  // would be reported as following a loss.
  void Unreadable(LONGLONG llIndex) {
    ++m_pVerdict->llMisplaced;
    AddProblem(m_pVerdict, "frame " + std::to_string(llIndex) + ": no readable time code");
    ++m_llNext;
  }

  // Compares the frame found in the picture with m_llNext and moves on from there. For pictures 0,
  // 1, 1, 3 the third is a repeat and leaves m_llNext at 2; the fourth then counts one lost frame
  // and sets m_llNext to 4.
  void Decoded(LONGLONG llIndex, REFERENCE_TIME rtTime) {
    const std::string strFrame = "frame " + std::to_string(llIndex) + " ";
    const LONGLONG llFrame = FrameOfTime(m_expected, rtTime);
    // A time beyond the last expected frame is misplaced as well, and never moves m_llNext to a
    // position outside the export.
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
      // An older frame leaves m_llNext alone, so one stray picture does not make the frames after
      // it look repeated.
      ++m_pVerdict->llMisplaced;
      AddProblem(m_pVerdict, strFrame + "is frame " + std::to_string(llFrame) +
                                 " again, out of order");
    } else {
      m_pVerdict->llLost += llFrame - m_llNext;
      AddProblem(m_pVerdict, strFrame + "is frame " + std::to_string(llFrame) + ": " +
                                 std::to_string(llFrame - m_llNext) + " lost before it");
      // Continues from the frame found, so a gap is counted once and not again for each later
      // frame.
      m_llNext = llFrame + 1;
    }
  }

  // Counts the frames still due once the file has ended. Call it once, after the last frame, since
  // a cut-off tail shows up nowhere else.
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

// The verdict on a video file of llFrames frames, the last at rtLast, its summary said.
OutputVerdict FinishVideoVerdict(OutputVerdict verdict, const VideoExpectation& expected,
                                 LONGLONG llFrames, REFERENCE_TIME rtLast, ULONGLONG ullRateNum,
                                 ULONGLONG ullRateDen, const std::string& strContainer) {
  // An AVI keeps its rate as 10^7 over the frame length in 100 ns: said in lowest terms.
  const ULONGLONG ullCommon = std::gcd(ullRateNum, ullRateDen);
  // For an AVI rate of 10000000:400000 the divisor is 400000 and the text says 25:1. With both at
  // 0 the divisor is 0, and this test keeps it out of the division.
  if (ullCommon > 1) {
    ullRateNum /= ullCommon;
    ullRateDen /= ullCommon;
  }
  std::ostringstream summary;
  summary << llFrames << " of " << expected.llFrames << " frames, " << expected.nWidth << "x"
          << expected.nHeight << " at " << ullRateNum << ":" << ullRateDen << strContainer;
  // Tested first, so a file without frames is not verified even when nothing was expected and no
  // problem was listed.
  if (llFrames == 0) {
    summary << ": no frames";
  } else if (verdict.problems.empty()) {
    summary << ", every frame at its time (0 to " << Seconds(rtLast) << ")";
    // The count is compared as well, so an empty problem list alone does not verify the file.
    verdict.bVerified = llFrames == expected.llFrames;
  } else {
    summary << ": " << CountsText(verdict);
  }
  verdict.strSummary = summary.str();
  return verdict;
}

// ---- WAV

ULONG ReadLe(const std::vector<BYTE>& file, size_t at, int cb) {
  // Starts at the highest byte and shifts it up, so the bytes 44 AC 00 00 give 0xAC44, which is
  // 44100. There is no bounds check: the caller makes sure that at + cb lies within the file.
  ULONG ul = 0;
  for (int i = cb - 1; i >= 0; --i) ul = ul << 8 | file[at + static_cast<size_t>(i)];
  return ul;
}

struct WavData {
  WAVEFORMATEX wfx = {};     // wFormatTag WAVE_FORMAT_PCM for the extensible form of PCM too
  bool bExtensible = false;  // WAVE_FORMAT_EXTENSIBLE of PCM
  ULONG ulChannelMask = 0;
  size_t cbOffset = 0;  // of the samples
  size_t cbData = 0;
};

// The format and the data chunk, or why the file is not a PCM WAV file.
BOOL ParseWav(const std::vector<BYTE>& file, WavData* pData, std::string* pstrWhy) {
  // The RIFF header takes 12 bytes: the code, a size that is not examined here, and the form type.
  // The length is tested first so that the comparisons stay inside the buffer.
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
      std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    *pstrWhy = "not a RIFF WAVE file";
    return FALSE;
  }
  BOOL bFormat = FALSE;
  // Walks the chunks in file order. The condition guarantees a whole 8-byte chunk header, so the
  // code and size can be read without further tests.
  for (size_t at = 12; at + 8 <= file.size();) {
    const ULONG cbChunk = ReadLe(file, at + 4, 4);
    // What the file really has left after this header, against which the claimed size is held.
    const size_t cbBody = file.size() - (at + 8);
    if (std::memcmp(file.data() + at, "fmt ", 4) == 0) {
      // Both the claimed and the real size have to cover the 16 bytes read below. Leaving the loop
      // ends in the failure text after it.
      if (cbChunk < 16 || cbBody < 16) break;
      pData->wfx.wFormatTag = static_cast<WORD>(ReadLe(file, at + 8, 2));
      pData->wfx.nChannels = static_cast<WORD>(ReadLe(file, at + 10, 2));
      pData->wfx.nSamplesPerSec = ReadLe(file, at + 12, 4);
      pData->wfx.nAvgBytesPerSec = ReadLe(file, at + 16, 4);
      pData->wfx.nBlockAlign = static_cast<WORD>(ReadLe(file, at + 20, 2));
      pData->wfx.wBitsPerSample = static_cast<WORD>(ReadLe(file, at + 22, 2));
      // The extensible form: its sub-format GUID's first field says PCM.
      if (pData->wfx.wFormatTag == WAVE_FORMAT_EXTENSIBLE && cbChunk >= 40 && cbBody >= 40 &&
          ReadLe(file, at + 32, 4) == WAVE_FORMAT_PCM) {
        // Presents extensible PCM under the plain tag, so later format tests need one case only;
        // bExtensible remembers the difference for the channel mask test. Another sub-format keeps
        // its extensible tag and is refused by CheckWavFile.
        pData->bExtensible = true;
        pData->ulChannelMask = ReadLe(file, at + 28, 4);
        pData->wfx.wFormatTag = WAVE_FORMAT_PCM;
      }
      bFormat = TRUE;
    } else if (std::memcmp(file.data() + at, "data", 4) == 0) {
      // Samples cannot be interpreted without a format, so a data chunk that precedes it ends the
      // search.
      if (!bFormat) break;
      // A size beyond the end of the file is a failure with its own text, and cbOffset and cbData
      // are set only for a range that lies inside the buffer.
      if (cbChunk > cbBody) {
        *pstrWhy = "the data chunk says " + std::to_string(cbChunk) + " bytes, the file has " +
                   std::to_string(cbBody);
        return FALSE;
      }
      pData->cbOffset = at + 8;
      pData->cbData = cbChunk;
      return TRUE;
    }
    // Checked before at is advanced, so a false size cannot carry the position past the file.
    if (cbChunk > cbBody) break;
    // Chunks start on even offsets: a body of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + cbChunk + (cbChunk & 1);
  }
  *pstrWhy = bFormat ? "no data chunk" : "no usable format chunk before the data";
  return FALSE;
}

// ---- AVI

ULONG Le32(const BYTE* pb) {
  // The top byte is cast before its shift, since shifting a promoted int by 24 could run into the
  // sign bit.
  return static_cast<ULONG>(pb[0] | pb[1] << 8 | pb[2] << 16) | static_cast<ULONG>(pb[3]) << 24;
}

// Whether a chunk code (or an index entry's) names a frame of stream 0: "00db" or "00dc".
bool IsFrameCode(const char* fcc) {
  // "00dc" passes, while "01dc" (another stream), "00wb" (audio) and "ix00" (an index) do not. The
  // fourth character is not looked at.
  return fcc[0] == '0' && fcc[1] == '0' && (fcc[2] == 'd' || fcc[2] == 'D');
}

// A chunk header of a RIFF file: its code and the size of its body.
struct RiffChunk {
  // The fifth byte stays 0, so the code can be put into a message as a C string.
  char fcc[5] = {};
  ULONGLONG ullAt = 0;    // of the header
  ULONG cbBody = 0;
  char form[5] = {};      // RIFF and LIST: the form or list type
  // The offset of the next chunk, with the pad byte after an odd body. The sum is made in 64 bits,
  // so a size near 4 GB does not wrap.
  ULONGLONG End() const { return ullAt + 8 + cbBody + (cbBody & 1); }
  bool Is(const char* psz) const { return std::memcmp(fcc, psz, 4) == 0; }
  bool IsForm(const char* psz) const { return std::memcmp(form, psz, 4) == 0; }
};

// Reads RIFF data by offset from a stream, so a large AVI need not be held in memory. Every read
// moves the shared stream position, and none relies on where the last one left it.
class CRiffReader {
 public:
  CRiffReader(std::istream& file, ULONGLONG cbFile) : m_file(file), m_cbFile(cbFile) {}

  ULONGLONG Size() const { return m_cbFile; }
  // The chunk whose header is at ullAt; false when the header does not fit the file.
  bool ChunkAt(ULONGLONG ullAt, RiffChunk* pChunk) {
    BYTE ab[12] = {};
    // Only the header is tested against the file size; whether the body fits is for the caller to
    // test through End or cbBody.
    if (ullAt + 8 > m_cbFile || !Read(ullAt, ab, 8)) return false;
    *pChunk = RiffChunk();
    std::memcpy(pChunk->fcc, ab, 4);
    pChunk->ullAt = ullAt;
    pChunk->cbBody = Le32(ab + 4);
    // A body under 4 bytes has no form type; form then stays empty and IsForm matches none of the
    // types asked for.
    if ((pChunk->Is("RIFF") || pChunk->Is("LIST")) && pChunk->cbBody >= 4 &&
        Read(ullAt + 8, ab + 8, 4)) {
      std::memcpy(pChunk->form, ab + 8, 4);
    }
    return true;
  }
  // Gives all cb bytes or fails; a range past m_cbFile is turned down before the stream is
  // touched.
  bool Read(ULONGLONG ullAt, void* pv, size_t cb) {
    if (ullAt + cb > m_cbFile) return false;
    // An earlier failed read leaves its error flags set, and with them seekg and read would fail
    // too.
    m_file.clear();
    m_file.seekg(static_cast<std::streamoff>(ullAt));
    return static_cast<bool>(m_file.read(static_cast<char*>(pv), static_cast<std::streamsize>(cb)));
  }

 private:
  std::istream& m_file;
  const ULONGLONG m_cbFile;
};

std::string Offset(ULONGLONG ull) { return "byte " + std::to_string(ull); }

// Whether the bytes from ullAt to the end are all zero (a multiplexer's padding, no data).
bool AllZero(CRiffReader& reader, ULONGLONG ullAt, ULONGLONG cbFile) {
  BYTE ab[4096];
  while (ullAt < cbFile) {
    // The last block is cut to what remains: 5000 bytes are read as 4096 and then 904.
    const size_t cb = static_cast<size_t>(cbFile - ullAt < sizeof(ab) ? cbFile - ullAt : sizeof(ab));
    if (!reader.Read(ullAt, ab, cb)) return false;
    for (size_t i = 0; i < cb; ++i) {
      if (ab[i] != 0) return false;
    }
    ullAt += cb;
  }
  return true;
}

// The entries of an idx1 chunk that index frames of stream 0 (not the extended index's own).
LONGLONG IndexedFrames(CRiffReader& reader, const RiffChunk& idx1) {
  LONGLONG cFrames = 0;
  BYTE ab[16 * 256];
  // An entry has 16 bytes, beginning with the chunk code; a remainder shorter than that is
  // ignored.
  const ULONGLONG cEntries = idx1.cbBody / 16;
  for (ULONGLONG i = 0; i < cEntries;) {
    const ULONGLONG cRead = cEntries - i < 256 ? cEntries - i : 256;
    // A failed read ends the count early, and the shortfall then appears when CheckAviFile
    // compares it with the frames it found.
    if (!reader.Read(idx1.ullAt + 8 + i * 16, ab, static_cast<size_t>(cRead * 16))) break;
    for (ULONGLONG k = 0; k < cRead; ++k) {
      if (IsFrameCode(reinterpret_cast<const char*>(ab + k * 16))) ++cFrames;
    }
    i += cRead;
  }
  return cFrames;
}

// What the stream's format chunk says of its frames.
struct AviVideo {
  LONG lWidth = 0;
  LONG lHeight = 0;          // negative: top-down rows
  int nPixelFormat = 0;      // a HostPixelFormat code; 0 for one the check cannot read
  ULONG cbImage = 0;
  ULONG ulScale = 0, ulRate = 0;  // the stream header's rate
  ULONG ulLength = 0;             // the stream header's frame count
};

// The host format of a BITMAPINFOHEADER's frames; 0 for one the check cannot read.
int PixelFormatOf(ULONG ulCompression, WORD wBitCount) {
  // Other depths and codecs fall through to 0, which CheckAviFile turns into a refusal when it
  // reaches the frames.
  if (ulCompression == BI_RGB && wBitCount == 32) return HostPixelFormat::RGB32;
  if (ulCompression == BI_RGB && wBitCount == 24) return HostPixelFormat::RGB24;
  if (ulCompression == MAKEFOURCC('Y', 'U', 'Y', '2')) return HostPixelFormat::YUY2;
  if (ulCompression == MAKEFOURCC('Y', 'V', '1', '2')) return HostPixelFormat::YV12;
  return 0;
}

// The header list: the first video stream's header and format.
bool ParseAviHeader(CRiffReader& reader, const RiffChunk& hdrl, AviVideo* pVideo,
                    std::string* pstrWhy) {
  // The children of a LIST start 12 bytes in, after its code, size and type.
  for (ULONGLONG ullAt = hdrl.ullAt + 12; ullAt < hdrl.End();) {
    RiffChunk strl;
    if (!reader.ChunkAt(ullAt, &strl) || strl.End() > hdrl.End()) break;
    // Advanced before any continue, so skipping a list cannot stall the loop.
    ullAt = strl.End();
    if (!strl.Is("LIST") || !strl.IsForm("strl")) continue;
    bool bVideo = false;
    for (ULONGLONG ullIn = strl.ullAt + 12; ullIn < strl.End();) {
      RiffChunk chunk;
      if (!reader.ChunkAt(ullIn, &chunk) || chunk.End() > strl.End()) break;
      ullIn = chunk.End();
      BYTE ab[40] = {};
      // The first 36 bytes reach through the frame count at offset 32. Another stream's values may
      // land in pVideo here, but its format is skipped and the video stream's header overwrites
      // them before success is returned.
      if (chunk.Is("strh") && chunk.cbBody >= 36 && reader.Read(chunk.ullAt + 8, ab, 36)) {
        bVideo = std::memcmp(ab, "vids", 4) == 0;
        pVideo->ulScale = Le32(ab + 20);
        pVideo->ulRate = Le32(ab + 24);
        pVideo->ulLength = Le32(ab + 32);
      } else if (bVideo && chunk.Is("strf") && chunk.cbBody >= 40 &&
                 reader.Read(chunk.ullAt + 8, ab, 40)) {
        pVideo->lWidth = static_cast<LONG>(Le32(ab + 4));
        pVideo->lHeight = static_cast<LONG>(Le32(ab + 8));
        pVideo->nPixelFormat = PixelFormatOf(Le32(ab + 16), static_cast<WORD>(ab[14] | ab[15] << 8));
        pVideo->cbImage = Le32(ab + 20);
        // Stops at the first video stream that has both header and format; later streams are not
        // read.
        return true;
      }
    }
  }
  *pstrWhy = "no video stream header and format in the header list";
  return false;
}

}  // namespace

// Works in two passes: the first proves that RIFF chunks cover the file, the second walks them for
// the header list, the index and the frames. The frames are decoded one at a time, so memory use
// follows the largest frame and not the file.
OutputVerdict CheckAviFile(std::istream& file, ULONGLONG cbFile, const VideoExpectation& expected) {
  CRiffReader reader(file, cbFile);
  RiffChunk riff;
  if (!reader.ChunkAt(0, &riff) || !riff.Is("RIFF") || !riff.IsForm("AVI ")) {
    return Refused("not a RIFF AVI file");
  }
  // Every byte must lie in a RIFF chunk: the first 'AVI ', then 'AVIX' extensions.
  std::vector<RiffChunk> riffs;
  // Collects the top-level chunks before any frame is decoded, so a damaged outline is refused
  // early.
  for (ULONGLONG ullAt = 0; ullAt < cbFile;) {
    RiffChunk chunk;
    if (!reader.ChunkAt(ullAt, &chunk)) {
      return Refused("the file ends inside a chunk header at " + Offset(ullAt));
    }
    const bool bForm = riffs.empty() ? chunk.IsForm("AVI ") : chunk.IsForm("AVIX");
    // The first chunk is already known to be RIFF, so this can only accept zeros after a complete
    // RIFF chunk. Without it such a tail would be refused as data outside the RIFF chunks.
    if (!chunk.Is("RIFF") && AllZero(reader, ullAt, cbFile)) break;  // padding a reader skips
    if (!chunk.Is("RIFF") || !bForm) {
      return Refused(std::to_string(cbFile - ullAt) + " bytes from " + Offset(ullAt) +
                     " lie outside any RIFF chunk (a '" + chunk.fcc +
                     "' chunk there): a reader of AVI stops before them");
    }
    // Leaves out the pad byte, so a file that ends right after an odd body still passes.
    if (chunk.ullAt + 8 + chunk.cbBody > cbFile) {
      return Refused("the RIFF chunk at " + Offset(ullAt) + " says " +
                     std::to_string(chunk.cbBody) + " bytes, past the end of the file");
    }
    riffs.push_back(chunk);
    // End may count a pad byte the file does not have; the limit keeps the position from passing
    // the end.
    ullAt = chunk.End() <= cbFile ? chunk.End() : cbFile;
  }

  AviVideo video;
  std::string strWhy;
  bool bHeader = false;
  OutputVerdict verdict;
  CFrameSequence sequence(expected, &verdict);
  // llIndexed stays at -1 when there is no idx1 chunk, which differs from an index that lists 0
  // frames.
  LONGLONG llIndex = 0, llIndexed = -1, llFirstRiffFrames = 0;
  REFERENCE_TIME rtLast = 0;
  std::vector<BYTE> frame;
  for (size_t iRiff = 0; iRiff < riffs.size(); ++iRiff) {
    const RiffChunk& container = riffs[iRiff];
    for (ULONGLONG ullAt = container.ullAt + 12; ullAt < container.End();) {
      RiffChunk chunk;
      if (!reader.ChunkAt(ullAt, &chunk) || chunk.End() > container.End() + 1) {
        return Refused("a chunk at " + Offset(ullAt) + " runs past its RIFF chunk");
      }
      // Set before the branches below. End lies at least 8 bytes past the header, so the walk
      // always makes progress.
      ullAt = chunk.End();
      if (chunk.Is("LIST") && chunk.IsForm("hdrl")) {
        if (!ParseAviHeader(reader, chunk, &video, &strWhy)) return Refused(strWhy);
        bHeader = true;
      } else if (chunk.Is("idx1")) {
        llIndexed = IndexedFrames(reader, chunk);
      } else if (chunk.Is("LIST") && chunk.IsForm("movi")) {
        // Size and pixel format come from the header list, and without them no frame can be
        // decoded.
        if (!bHeader) return Refused("the frames come before the header list");
        // A negative height of the right size passes, as it only marks rows stored from the top
        // down.
        if (video.nPixelFormat == 0 || video.lWidth != expected.nWidth ||
            (video.lHeight != expected.nHeight && video.lHeight != -expected.nHeight)) {
          return Refused("frames of " + std::to_string(video.lWidth) + "x" +
                         std::to_string(video.lHeight) + " in a format the check " +
                         (video.nPixelFormat == 0 ? "cannot read" : "reads") + ", expected " +
                         std::to_string(expected.nWidth) + "x" + std::to_string(expected.nHeight));
        }
        // How every frame of the stream is laid out, as the decoder reads it.
        const bool bTopDown = video.lHeight < 0;
        const int nHeight = bTopDown ? -video.lHeight : video.lHeight;
        // Rows are rounded up to a multiple of 4 bytes: 1926 becomes 1928. YV12 is passed its
        // width as the row length instead.
        const int cbStride = (HostFrameRowBytes(video.nPixelFormat, video.lWidth) + 3) & ~3;
        const int cbRows = video.nPixelFormat == HostPixelFormat::YV12 ? video.lWidth : cbStride;
        // For RGB the value follows the sign of the height; for the YUV formats it is 1 either
        // way.
        const int nFlag = video.nPixelFormat == HostPixelFormat::RGB24 ||
                                  video.nPixelFormat == HostPixelFormat::RGB32
                              ? (bTopDown ? 1 : 0)
                              : 1;
        // Frames may sit in 'rec ' lists: walk the list's chunks, one level down.
        std::vector<std::pair<ULONGLONG, ULONGLONG>> spans{{chunk.ullAt + 12, chunk.End()}};
        // Goes by index because emplace_back below may move the vector's storage, which would
        // leave references or iterators dangling. Lists added on the way are walked after the
        // current span.
        for (size_t iSpan = 0; iSpan < spans.size(); ++iSpan) {
          for (ULONGLONG ullIn = spans[iSpan].first; ullIn + 8 <= spans[iSpan].second;) {
            RiffChunk inner;
            if (!reader.ChunkAt(ullIn, &inner) || inner.End() > spans[iSpan].second + 1) {
              return Refused("a chunk at " + Offset(ullIn) + " runs past its list");
            }
            ullIn = inner.End();
            if (inner.Is("LIST") && inner.IsForm("rec ")) {
              spans.emplace_back(inner.ullAt + 12, inner.End());
              continue;
            }
            if (!IsFrameCode(inner.fcc)) continue;  // JUNK, an index of its own, another stream
            // The buffer is reused and takes the size the chunk states, so DecodeFrameTime is told
            // the real length and not the expected one.
            frame.resize(inner.cbBody);
            REFERENCE_TIME rtTime = 0;
            const bool bRead = reader.Read(inner.ullAt + 8, frame.data(), frame.size());
            if (!bRead || FAILED(DecodeFrameTime(frame.data(), frame.size(), video.nPixelFormat,
                                                 video.lWidth, nHeight, cbRows, nFlag, &rtTime))) {
              sequence.Unreadable(llIndex);
            } else {
              // rtLast changes only for a readable frame, so the summary ends at the last time
              // actually decoded.
              sequence.Decoded(llIndex, rtTime);
              rtLast = rtTime;
            }
            // Counts unreadable frames as well: it is the position in the file, not the number of
            // good frames.
            ++llIndex;
            // The index is compared with the first RIFF chunk alone, so frames in the 'AVIX'
            // extensions are kept out of this count.
            if (iRiff == 0) ++llFirstRiffFrames;
          }
        }
      }
    }
  }
  // Reached without a header only when there was no movi list either; this gives the reason
  // instead of a plain "no frames".
  if (!bHeader) return Refused("no header list");
  sequence.End();
  // A wrong index counts as one misplaced item, whatever the size of the difference, but its
  // problem entry alone prevents verification.
  if (llIndexed >= 0 && llIndexed != llFirstRiffFrames) {
    ++verdict.llMisplaced;
    AddProblem(&verdict, "the index lists " + std::to_string(llIndexed) + " frames, the first "
               "RIFF chunk holds " + std::to_string(llFirstRiffFrames) + " frames");
  }
  // The stream header's count is compared only when the file is a single RIFF chunk.
  if (riffs.size() == 1 && video.ulLength != static_cast<ULONG>(llIndex)) {
    ++verdict.llMisplaced;
    AddProblem(&verdict, "the stream header says " + std::to_string(video.ulLength) +
                             " frames, the file holds " + std::to_string(llIndex));
  }

  const std::string strRiffs =
      " in " + std::to_string(riffs.size()) + " RIFF chunk" + (riffs.size() == 1 ? "" : "s");
  // In a stream header the rate divided by the scale is frames per second, so they go in as
  // numerator and denominator.
  return FinishVideoVerdict(verdict, expected, llIndex, rtLast, video.ulRate, video.ulScale,
                            strRiffs);
}

// Copies the bytes into a string stream so that both forms share one check, at the cost of a
// second copy in memory.
OutputVerdict CheckY4mFile(const std::vector<BYTE>& file, const VideoExpectation& expected) {
  std::istringstream in(std::string(file.begin(), file.end()));
  return CheckY4mFile(in, expected);
}

OutputVerdict CheckY4mFile(std::istream& file, const VideoExpectation& expected) {
  std::string strLine;
  Y4mHeader header;
  if (!std::getline(file, strLine) || !ParseY4mHeader(strLine, &header)) {
    return Refused("not a YUV4MPEG2 file");
  }
  ULONGLONG ullNum = 0, ullDen = 0;
  Y4mFrameRate(expected.rtAvgTimePerFrame, &ullNum, &ullDen);
  // Numerator and denominator are compared as written, so 50:2 does not pass where 25:1 is
  // expected.
  if (header.lWidth != expected.nWidth || header.lHeight != expected.nHeight || !header.b420 ||
      header.ullRateNum != ullNum || header.ullRateDen != ullDen) {
    return Refused("header '" + strLine + "', expected W" + std::to_string(expected.nWidth) +
                   " H" + std::to_string(expected.nHeight) + " F" + std::to_string(ullNum) +
                   ":" + std::to_string(ullDen) + " in 4:2:0");
  }

  // Y4M's planes are Y, Cb, Cr; the decoder reads YV12's Y, Cr, Cb.
  const size_t cbLuma = static_cast<size_t>(header.lWidth) * header.lHeight;
  // Each 4:2:0 chroma plane has a quarter of the luma samples: 640x480 gives 307200 + 2 * 76800 =
  // 460800 bytes a frame.
  const size_t cbChroma = cbLuma / 4;
  const size_t cbFrame = cbLuma + 2 * cbChroma;
  std::vector<BYTE> yv12(cbFrame);
  OutputVerdict verdict;
  CFrameSequence sequence(expected, &verdict);
  LONGLONG llIndex = 0;
  REFERENCE_TIME rtLast = 0;
  std::vector<BYTE> frame(cbFrame);
  // Looking ahead tells a file that ends between frames from one that breaks off inside a frame.
  // The breaks below skip the increment, so llIndex counts whole frames only.
  for (; file.peek() != std::char_traits<char>::eof(); ++llIndex) {
    // Only the first 5 characters are compared, because a FRAME line may carry parameters after
    // the word.
    if (!std::getline(file, strLine) || strLine.compare(0, 5, "FRAME") != 0) {
      AddProblem(&verdict, "no FRAME marker where frame " + std::to_string(llIndex) + " starts");
      ++verdict.llMisplaced;
      // Nothing after a lost marker can be lined up again, so reading stops and End counts the
      // frames still due as lost.
      break;
    }
    if (!file.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(cbFrame))) {
      AddProblem(&verdict, "the file ends inside frame " + std::to_string(llIndex));
      ++verdict.llMisplaced;
      break;
    }
    const BYTE* pFrame = frame.data();
    std::memcpy(yv12.data(), pFrame, cbLuma);
    // Swaps the chroma planes: the second one in the file goes directly behind the luma, and the
    // first one goes last.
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

  return FinishVideoVerdict(verdict, expected, llIndex, rtLast, ullNum, ullDen, "");
}

// Cuts the samples into windows and asks the decoder where in the timeline each one starts. A
// window that starts later than the one before it ended means loss, an earlier start means
// repetition, and the final position is held against the expected length.
OutputVerdict CheckWavFile(const std::vector<BYTE>& file, const AudioExpectation& expected) {
  WavData wav;
  std::string strWhy;
  if (!ParseWav(file, &wav, &strWhy)) return Refused(strWhy);
  const WAVEFORMATEX& wfx = wav.wfx;
  // ParseWav has already turned extensible PCM into the plain tag, so one comparison covers both
  // header forms.
  if (wfx.wFormatTag != WAVE_FORMAT_PCM || wfx.wBitsPerSample != 16 ||
      wfx.nSamplesPerSec != static_cast<DWORD>(expected.nSamplesPerSec) ||
      wfx.nChannels != expected.nChannels || !IsHostAudioFormat(wfx)) {
    return Refused("format " + std::to_string(wfx.nSamplesPerSec) + " Hz x " +
                   std::to_string(wfx.nChannels) + " (" + std::to_string(wfx.wBitsPerSample) +
                   "-bit), expected " + std::to_string(expected.nSamplesPerSec) + " Hz x " +
                   std::to_string(expected.nChannels) + " (16-bit PCM)");
  }

  // Without the extensible form a player cannot tell which speaker a third channel is for.
  if (wfx.nChannels > 2 && (!wav.bExtensible || wav.ulChannelMask == 0)) {
    return Refused(std::to_string(wfx.nChannels) + " channels in a plain PCM header: expected "
                   "WAVE_FORMAT_EXTENSIBLE with a channel mask");
  }
  OutputVerdict verdict;
  // Rounds down: an incomplete sample frame at the end is not decoded, but is reported just below.
  const LONGLONG llFrames = static_cast<LONGLONG>(wav.cbData / wfx.nBlockAlign);
  if (wav.cbData % wfx.nBlockAlign != 0) {
    ++verdict.llMisplaced;
    AddProblem(&verdict, "the data ends inside a sample frame");
  }
  LONGLONG llExpected = 0;  // the position the next window should start at
  for (LONGLONG llAt = 0; llAt < llFrames;) {
    LONGLONG llCount = llFrames - llAt;
    if (llCount > kAudioWindowFrames) llCount = kAudioWindowFrames;
    // A remainder too short to decode joins this window. With 8200 frames and a minimum of, say,
    // 100, the second window takes 4104 frames instead of leaving 8 behind.
    if (llFrames - llAt - llCount < kMinDecodableAudioFrames) llCount = llFrames - llAt;
    const BYTE* pWindow = file.data() + wav.cbOffset + static_cast<size_t>(llAt) * wfx.nBlockAlign;
    LONGLONG llFirst = 0;
    const HRESULT hr = DecodeTonedPosition(wfx, pWindow, static_cast<size_t>(llCount) *
                                           wfx.nBlockAlign, &llFirst);
    const std::string strWhere = "sample frames " + std::to_string(llAt) + " to " +
                                 std::to_string(llAt + llCount - 1);
    if (FAILED(hr)) {
      ++verdict.llMisplaced;
      AddProblem(&verdict, strWhere + ": not one continuous run of the timeline");
      // The position is unknown, so the window is taken to have been in place; the next one is
      // then not charged with a loss or repeat as well.
      llFirst = llExpected;
    } else if (llFirst > llExpected) {
      verdict.llLost += llFirst - llExpected;
      AddProblem(&verdict, strWhere + " start at timeline frame " + std::to_string(llFirst) +
                               ": " + std::to_string(llFirst - llExpected) + " lost");
    } else if (llFirst < llExpected) {
      verdict.llRepeated += llExpected - llFirst;
      AddProblem(&verdict, strWhere + " start at timeline frame " + std::to_string(llFirst) +
                               ": " + std::to_string(llExpected - llFirst) + " repeated");
    }
    // Follows the position found, so a break is counted once. If the window at 4096 decodes as
    // 5000, 904 frames are lost and the next one is expected at 9096.
    llExpected = llFirst + llCount;
    llAt += llCount;
  }
  if (llExpected < expected.llFrames) {
    verdict.llLost += expected.llFrames - llExpected;
    AddProblem(&verdict, "sample frames from timeline frame " + std::to_string(llExpected) +
                             " on missing at the end");
  } else if (llExpected > expected.llFrames) {
    // Counted as one misplaced item, however many samples lie past the end.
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
    // No frame count comparison is needed: without problems the windows joined up from 0 and ended
    // exactly at expected.llFrames.
    verdict.bVerified = true;
  } else {
    summary << ": " << CountsText(verdict);
  }
  verdict.strSummary = summary.str();
  return verdict;
}

BOOL ReadWholeFile(const std::string& strPath, std::vector<BYTE>* pBytes) {
  // Opening the path or growing the buffer can throw; callers get FALSE instead of an exception.
  try {
    // Binary mode keeps Windows from translating line ends or stopping at a 0x1A byte, either of
    // which would shift sample and frame offsets.
    std::ifstream in(std::filesystem::u8path(strPath), std::ios::binary);
    return in ? ReadWholeFile(in, pBytes) : FALSE;
  } catch (...) {
    return FALSE;
  }
}

BOOL ReadWholeFile(std::istream& file, std::vector<BYTE>* pBytes) {
  try {
    // Stream buffer iterators take the bytes as they are, without skipping white space. Earlier
    // contents of pBytes are replaced, and an empty stream leaves it empty.
    pBytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
  } catch (...) {
    return FALSE;
  }
}
