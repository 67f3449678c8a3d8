// The kit's pattern source into the WAV sink through the target's filter graph manager (Wine's
// on win32): the graph waits for the sink's EC_COMPLETE because it says it is a renderer, and
// the file holds every sample's bytes once the run is over.
#include <windows.h>
#include <evcode.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sinks/sink_test_rig.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/pattern_source.h"
#include "tools/sinks/wav_file_sink.h"

namespace {

constexpr LONG kSamples = 25;

TEST(WavFileGraphTest, TheGraphCompletesWithTheWholeStreamInTheFile) {
  CComApartment com;
  ASSERT_TRUE(Succeeded(com.Result(), "CoInitializeEx"));
  const std::wstring strPath = TestFolder() + L"/pattern.wav";
  CComRef<CPatternSource> pSource;
  CComRef<CWavFileSink> pSink;
  ASSERT_TRUE(Succeeded(CPatternSource::Create(kSamples, &pSource), "CPatternSource::Create"));
  ASSERT_TRUE(Succeeded(CWavFileSink::Create(strPath.c_str(), &pSink), "CWavFileSink::Create"));
  CTestGraph graph;
  ASSERT_TRUE(graph.Create());
  ASSERT_TRUE(graph.Add(pSource, L"pattern source"));
  ASSERT_TRUE(graph.Add(pSink, L"wav file sink"));
  ASSERT_TRUE(graph.ConnectDirect(pSource->OutputPin(), pSink->InputPin()));
  ASSERT_TRUE(graph.RemoveClock());

  ASSERT_TRUE(Succeeded(graph.Run(), "IMediaControl::Run"));
  ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE));
  EXPECT_EQ(S_OK, pSink->Outcome());
  ASSERT_TRUE(Succeeded(graph.Stop(), "IMediaControl::Stop"));
  EXPECT_THAT(pSink->Violations(), testing::IsEmpty());
  graph.TearDown();

  const std::vector<BYTE> file = ReadFileBytes(strPath);
  const size_t cbData = static_cast<size_t>(kSamples) * CPatternSourcePin::kSampleBytes;
  ASSERT_EQ(44 + cbData, file.size());
  for (LONG i = 0; i < kSamples; ++i) {
    for (LONG j = 0; j < CPatternSourcePin::kSampleBytes; ++j) {
      ASSERT_EQ(CPatternSourcePin::PatternByte(i, j),
                file[44 + i * CPatternSourcePin::kSampleBytes + j])
          << "sample " << i << " byte " << j;
    }
  }
}

// A sink whose file fails tells the graph once, so that a source which keeps retrying the refused
// sample does not keep the export waiting for an end that never comes.
TEST(WavFileGraphTest, AFailedWriteAbortsTheRunOnce) {
  CComApartment com;
  ASSERT_TRUE(Succeeded(com.Result(), "CoInitializeEx"));
  const std::wstring strPath = TestFolder() + L"/full.wav";
  CComRef<CWavFileSink> pSink;
  ASSERT_TRUE(Succeeded(CWavFileSink::Create(strPath.c_str(), &pSink, OpenerFailingAfter(44 + 8)),
                        "CWavFileSink::Create"));
  CMediaType mt;
  ASSERT_TRUE(Succeeded(CPatternSource::OfferedType(&mt), "OfferedType"));
  CComRef<CSampleFeeder> pFeeder;
  ASSERT_TRUE(Succeeded(CSampleFeeder::Create(mt, 64, &pFeeder), "CSampleFeeder::Create"));
  CTestGraph graph;
  ASSERT_TRUE(graph.Create());
  ASSERT_TRUE(graph.Add(pFeeder, L"feeder"));
  ASSERT_TRUE(graph.Add(pSink, L"wav file sink"));
  ASSERT_TRUE(graph.ConnectDirect(pFeeder->OutputPin(), pSink->InputPin(), &mt));
  ASSERT_TRUE(graph.RemoveClock());
  ASSERT_TRUE(Succeeded(graph.Run(), "IMediaControl::Run"));

  FedSample sample;
  sample.bytes.assign(8, 1);
  ASSERT_EQ(S_OK, pFeeder->Send(sample));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), pFeeder->Send(sample));
  GraphEvent abort;
  ASSERT_TRUE(graph.WaitForEvent(EC_ERRORABORT, kGenerousWaitMs, &abort));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), static_cast<HRESULT>(abort.lParam1));
  // Every notification of those calls is queued by now: no second abort follows.
  EXPECT_FALSE(graph.WaitForEvent(EC_ERRORABORT, 0));
  ASSERT_TRUE(Succeeded(graph.Stop(), "IMediaControl::Stop"));
  graph.TearDown();
  EXPECT_TRUE(NoFileUnder(strPath));
}

}  // namespace
