/*
 * Gives the sinks' tests their files and a feeder wired straight to a sink. The file helpers work
 * from the path a test chose and know the temporary name a sink writes under before it publishes.
 * The rig holds references to the feeder, the sink and its pin from Connect until Disconnect, and
 * moves the sink before the feeder in each state change. Connect must succeed before the stream is
 * used.
 */
#include "tests/sinks/sink_test_rig.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/graph_helpers.h"


// Must be called while a test runs, as the name comes from the current test. Parameterised tests
// have slashes in their names, which would otherwise make nested folders. A second call in the
// same test empties the same folder again.
std::wstring TestFolder() {
  const testing::TestInfo* pInfo = testing::UnitTest::GetInstance()->current_test_info();
  std::string strName = std::string(pInfo->test_suite_name()) + "." + pInfo->name();
  for (char& c : strName) {
    if (c == '/') c = '_';
  }
  const std::filesystem::path folder = std::filesystem::path(VT_SINKS_TEST_DIR) / strName;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.wstring();
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<BYTE> ReadFileBytes(const std::wstring& strPath) {
  std::ifstream in(std::filesystem::path(strPath), std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

BOOL FileExists(const std::wstring& strPath) {
  return std::filesystem::exists(std::filesystem::path(strPath));
}

BOOL WriteFileBytes(const std::wstring& strPath, const std::vector<BYTE>& bytes) {
  std::ofstream out(std::filesystem::path(strPath), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

std::wstring TemporaryNameOf(const std::wstring& strPath) {
  return strPath + CStagedFile::kTemporarySuffix;
}

testing::AssertionResult NoFileUnder(const std::wstring& strPath) {
  for (const std::wstring& strName : {strPath, TemporaryNameOf(strPath)}) {
    if (FileExists(strName)) {
      return testing::AssertionFailure()
             << std::filesystem::path(strName).string() << " exists";
    }
  }
  return testing::AssertionSuccess();
}

std::vector<BYTE> BytesOf(const std::string& str) {
  return std::vector<BYTE>(str.begin(), str.end());
}

CFeederRig::~CFeederRig() { Disconnect(); }

// A second call finds no feeder and returns, so a test may disconnect early and leave the
// destructor nothing to do. Stop comes first because pins refuse to disconnect while their filter
// is active, and each pin is told separately because Disconnect breaks its own end alone.
void CFeederRig::Disconnect() {
  if (m_pFeeder == nullptr) return;
  Stop();
  m_pFeeder->OutputPin()->Disconnect();
  if (m_pSinkPin != nullptr) m_pSinkPin->Disconnect();
  m_pSinkPin.Release();
  m_pSink.Release();
  m_pFeeder.Release();
}

testing::AssertionResult CFeederRig::Connect(const CMediaType& mt, LONG cbBuffer,
                                             IBaseFilter* pSink, IPin* pSinkPin) {
  m_pSink = CComRef<IBaseFilter>(pSink);
  m_pSinkPin = CComRef<IPin>(pSinkPin);
  HRESULT hr = CSampleFeeder::Create(mt, cbBuffer, &m_pFeeder);
  if (FAILED(hr)) return Succeeded(hr, "CSampleFeeder::Create");
  return Succeeded(m_pFeeder->OutputPin()->Connect(pSinkPin, &mt), "IPin::Connect");
}

HRESULT CFeederRig::Pause() {
  HRESULT hr = m_pSink->Pause();
  return FAILED(hr) ? hr : m_pFeeder->Pause();
}

// Run on a stopped filter pauses it first, so tests need no Pause before this. If the sink
// refuses, the feeder's state is left alone.
HRESULT CFeederRig::Run() {
  HRESULT hr = m_pSink->Run(0);
  return FAILED(hr) ? hr : m_pFeeder->Run(0);
}

// The feeder is stopped even when the sink's Stop fails; the sink's error is then the one
// returned.
HRESULT CFeederRig::Stop() {
  if (m_pSink == nullptr) return E_UNEXPECTED;
  HRESULT hr = m_pSink->Stop();
  HRESULT hrFeeder = m_pFeeder->Stop();
  return FAILED(hr) ? hr : hrFeeder;
}

testing::AssertionResult CFeederRig::EndExpectingNoFile(CFileWriterSink* pSink,
                                                        HRESULT hrExpected) {
  HRESULT hr = m_pFeeder->SendEndOfStream();
  if (FAILED(hr)) return Succeeded(hr, "end-of-stream");
  // The outcome is read before Stop, so the run must already have failed by the time the
  // end-of-stream returns. The call that delivers the end-of-stream must itself succeed.
  if (pSink->Outcome() != hrExpected) {
    return testing::AssertionFailure() << "the run ended with " << HResultText(pSink->Outcome())
                                       << ", not " << HResultText(hrExpected);
  }
  hr = Stop();
  if (FAILED(hr)) return Succeeded(hr, "Stop");
  return NoFileUnder(pSink->Path());
}
