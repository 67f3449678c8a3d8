// What the sinks' tests share: a fresh folder per test, files read back, the limited openers
// (tests/support/limited_opener.h), and a feeder connected straight to a sink with
// both filters' states driven by the test.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sinks/sample_feeder.h"
#include "tests/support/graph_helpers.h"
#include "tests/support/limited_opener.h"
#include "tools/sinks/file_writer_sink.h"
#include "tools/sinks/output_file.h"

// A new, empty folder for the running test.
std::wstring TestFolder();
std::vector<BYTE> ReadFileBytes(const std::wstring& strPath);
BOOL FileExists(const std::wstring& strPath);
BOOL WriteFileBytes(const std::wstring& strPath, const std::vector<BYTE>& bytes);
std::wstring TemporaryNameOf(const std::wstring& strPath);
// Neither the final nor the temporary name of strPath exists.
testing::AssertionResult NoFileUnder(const std::wstring& strPath);

std::vector<BYTE> BytesOf(const std::string& str);

// A feeder connected to pSinkPin's filter (pSink), paused or run together. Like a graph, it
// stops both and breaks the connection when it goes, or the two pins would keep each other.
class CFeederRig {
 public:
  CFeederRig() = default;
  ~CFeederRig();
  CFeederRig(const CFeederRig&) = delete;
  CFeederRig& operator=(const CFeederRig&) = delete;

  // Connects a feeder offering mt (buffers of cbBuffer) to the sink's input pin.
  testing::AssertionResult Connect(const CMediaType& mt, LONG cbBuffer, IBaseFilter* pSink,
                                   IPin* pSinkPin);
  // Downstream first, as a graph changes state.
  HRESULT Pause();
  HRESULT Run();
  HRESULT Stop();
  // Stops both, breaks the connection and lets both filters go.
  void Disconnect();

  CSampleFeeder* Feeder() { return m_pFeeder.Get(); }

  // Ends the stream and stops; the sink's run must have failed with hrExpected, leaving no file.
  testing::AssertionResult EndExpectingNoFile(CFileWriterSink* pSink, HRESULT hrExpected);

 private:
  CComRef<CSampleFeeder> m_pFeeder;
  CComRef<IBaseFilter> m_pSink;
  CComRef<IPin> m_pSinkPin;
};

// The fixture of the file sinks' tests: COM, a fresh folder with the final name m_strPath in
// it, and the feeder rig.
class FileSinkTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Succeeded(m_Com.Result(), "CoInitializeEx"));
    m_strPath = TestFolder() + L"/out";
  }

  CComApartment m_Com;
  std::wstring m_strPath;
  CFeederRig m_Rig;
};
