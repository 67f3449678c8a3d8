// The platform's AVI Mux (Wine's under test) writing through the multiplexer's file sink: the
// mux seeks back to write its headers and index in its own Stop, after the graph has stopped
// the sink, and the file the sink publishes at Close is a whole AVI.
#include <windows.h>
#include <dshow.h>
#include <evcode.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sinks/sink_test_rig.h"
#include "tests/sinks/video_types.h"
#include "tests/support/graph_helpers.h"
#include "tools/sinks/stream_file_sink.h"

namespace {

constexpr int kFrames = 12;
constexpr LONG kWidth = 16;
constexpr LONG kHeight = 16;
constexpr LONG kFrameBytes = kWidth * kHeight * 3 / 2;

ULONG ReadLe32(const std::vector<BYTE>& bytes, size_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
         static_cast<ULONG>(bytes.at(at + 3)) << 24;
}

size_t CountTag(const std::string& strFile, const std::string& strTag) {
  size_t cFound = 0;
  for (size_t at = strFile.find(strTag); at != std::string::npos;
       at = strFile.find(strTag, at + strTag.size())) {
    ++cFound;
  }
  return cFound;
}

// A movie chunk as the mux writes an uncompressed frame: "00db", its size, the frame's bytes.
std::string FrameChunk(int nFrame) {
  std::string str = "00db";
  for (int i = 0; i < 4; ++i) str += static_cast<char>((kFrameBytes >> (8 * i)) & 0xFF);
  return str + std::string(kFrameBytes, static_cast<char>(nFrame));
}

TEST(AviMuxGraphTest, TheMuxWritesAWholeFileThroughTheSinksStream) {
  CComApartment com;
  ASSERT_TRUE(Succeeded(com.Result(), "CoInitializeEx"));
  const std::wstring strPath = TestFolder() + L"/mux.avi";
  CComRef<CStreamFileSink> pSink;
  ASSERT_TRUE(Succeeded(CStreamFileSink::Create(strPath.c_str(), &pSink), "Create"));
  const CMediaType mt = VideoType(Yv12(FALSE, kWidth, kHeight));
  CComRef<CSampleFeeder> pFeeder;
  ASSERT_TRUE(Succeeded(CSampleFeeder::Create(mt, kFrameBytes, &pFeeder), "feeder"));

  CTestGraph graph;
  ASSERT_TRUE(graph.Create());
  CComRef<IBaseFilter> pMux;
  ASSERT_TRUE(graph.AddNew(CLSID_AviDest, L"AVI Mux", &pMux));
  // Before any connection: the mux's default mode makes Run fail, and a later change of it
  // reconnects the mux's pins, which it does not survive.
  CComRef<IConfigInterleaving> pInterleaving;
  ASSERT_TRUE(Succeeded(pMux->QueryInterface(IID_IConfigInterleaving,
                                             reinterpret_cast<void**>(&pInterleaving)),
                        "IConfigInterleaving"));
  ASSERT_TRUE(Succeeded(pInterleaving->put_Mode(INTERLEAVE_FULL), "put_Mode"));
  ASSERT_TRUE(graph.Add(pSink, L"stream file sink"));
  ASSERT_TRUE(graph.Add(pFeeder, L"feeder"));
  // The mux's output first; connecting it after an input reconnects that input.
  CComRef<IPin> pMuxOut, pMuxIn;
  ASSERT_TRUE(Succeeded(FindPin(pMux, PINDIR_OUTPUT, NULL, &pMuxOut), "mux output"));
  ASSERT_TRUE(graph.ConnectDirect(pMuxOut, pSink->InputPin()));
  ASSERT_TRUE(Succeeded(FindPin(pMux, PINDIR_INPUT, NULL, &pMuxIn), "mux input"));
  ASSERT_TRUE(graph.ConnectDirect(pFeeder->OutputPin(), pMuxIn, &mt));
  ASSERT_TRUE(graph.RemoveClock());

  ASSERT_TRUE(Succeeded(graph.Run(), "IMediaControl::Run"));
  for (int i = 0; i < kFrames; ++i) {
    FedSample frame;
    frame.bytes.assign(kFrameBytes, static_cast<BYTE>(i));
    frame.rtStart = i * 400000LL;
    frame.rtStop = frame.rtStart + 400000;
    ASSERT_EQ(S_OK, pFeeder->Send(frame)) << "frame " << i;
  }
  ASSERT_EQ(S_OK, pFeeder->SendEndOfStream());
  ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
  ASSERT_TRUE(Succeeded(graph.Stop(), "IMediaControl::Stop"));
  graph.TearDown();
  EXPECT_EQ(S_OK, pSink->WriteStatus());
  EXPECT_FALSE(FileExists(strPath));  // the file is open until the sink closes it

  ASSERT_EQ(S_OK, pSink->Close());
  const std::vector<BYTE> file = ReadFileBytes(strPath);
  ASSERT_GT(file.size(), static_cast<size_t>(kFrames * kFrameBytes));
  const std::string strFile(file.begin(), file.end());
  EXPECT_EQ("RIFF", strFile.substr(0, 4));
  EXPECT_EQ("AVI LIST", strFile.substr(8, 8));
  // The headers were written last, at the start, over the room the mux kept for them; the mux
  // leaves a few bytes of its own after the RIFF.
  EXPECT_LE(ReadLe32(file, 4) + 8u, file.size());
  EXPECT_EQ(1u, CountTag(strFile, "hdrl"));
  EXPECT_EQ(1u, CountTag(strFile, "movi"));
  EXPECT_EQ(1u, CountTag(strFile, "idx1"));
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(1u, CountTag(strFile, FrameChunk(i))) << "frame " << i;
  }
}

}  // namespace
