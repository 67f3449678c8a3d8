// The multiplexer's file sink: IStream on its input pin writes where the stream was sought to,
// the file outlives Stop, and only a stream that reached its end is published when it closes.
#include "tools/sinks/stream_file_sink.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sinks/sink_test_rig.h"
#include "tests/support/graph_helpers.h"

namespace {

CMediaType StreamType() {
  CMediaType mt;
  mt.InitMediaType();
  mt.SetType(&MEDIATYPE_Stream);
  mt.SetSubtype(&GUID_NULL);
  return mt;
}

LARGE_INTEGER Offset(LONGLONG ll) {
  LARGE_INTEGER li;
  li.QuadPart = ll;
  return li;
}

// The fixture's own references, the stream first and then the sink, are released before the base's
// rig and its COM apartment go, so nothing here outlives COM.
class StreamFileSinkTest : public FileSinkTest {
 protected:
  // Stops at the first step that fails and returns its text, so callers wrap it in ASSERT_TRUE.
  // The rest of a test relies on m_pSink and m_pStream both being set. A test that needs the disk
  // to fail passes its own opener.
  testing::AssertionResult ConnectAndRun(FileOpener opener = OpenPlatformFile) {
    HRESULT hr = CStreamFileSink::Create(m_strPath.c_str(), &m_pSink, std::move(opener));
    if (FAILED(hr)) return Succeeded(hr, "CStreamFileSink::Create");
    testing::AssertionResult connected =
        m_Rig.Connect(StreamType(), 4096, m_pSink, m_pSink->InputPin());
    if (!connected) return connected;
    // IStream is asked of the input pin, not of the filter: that is where a multiplexer looks for
    // it once connected.
    hr = m_pSink->InputPin()->QueryInterface(IID_IStream, reinterpret_cast<void**>(&m_pStream));
    if (FAILED(hr)) return Succeeded(hr, "QueryInterface(IID_IStream)");
    return Succeeded(m_Rig.Run(), "Run");
  }

  // Checks the reported count on every call: the whole string on success, 0 on failure. A write
  // that returns S_OK after the disk is full must therefore still claim all its bytes.
  HRESULT Write(const std::string& str) {
    ULONG cbWritten = 0;
    HRESULT hr = m_pStream->Write(str.data(), static_cast<ULONG>(str.size()), &cbWritten);
    EXPECT_EQ(SUCCEEDED(hr) ? str.size() : 0u, cbWritten);
    return hr;
  }

  HRESULT Seek(LONGLONG ll, DWORD dwOrigin, ULONGLONG* pullPosition = NULL) {
    ULARGE_INTEGER position;
    // A value no test expects, so a Seek that succeeds without filling in the position shows up.
    position.QuadPart = 0xBAD;
    HRESULT hr = m_pStream->Seek(Offset(ll), dwOrigin, &position);
    if (pullPosition != NULL) *pullPosition = position.QuadPart;
    return hr;
  }

  CComRef<CStreamFileSink> m_pSink;
  CComRef<IStream> m_pStream;
};

TEST_F(StreamFileSinkTest, WritesAtThePositionsSoughtTo) {
  ASSERT_TRUE(ConnectAndRun());
  ULONGLONG ullPosition = 0;
  ASSERT_EQ(S_OK, Write("RIFF----AVI "));
  ASSERT_EQ(S_OK, Seek(20, STREAM_SEEK_SET, &ullPosition));
  EXPECT_EQ(20u, ullPosition);
  ASSERT_EQ(S_OK, Write("movi"));
  // The position is 24 after "movi" (20 + 4), so 20 back gives 4, the size field after "RIFF".
  ASSERT_EQ(S_OK, Seek(-20, STREAM_SEEK_CUR, &ullPosition));
  EXPECT_EQ(4u, ullPosition);
  ASSERT_EQ(S_OK, Write("1234"));
  // The end is still 24: overwriting bytes 4 to 7 moved the position, not the end of the file.
  ASSERT_EQ(S_OK, Seek(0, STREAM_SEEK_END, &ullPosition));
  EXPECT_EQ(24u, ullPosition);
  ASSERT_EQ(S_OK, Write("idx1"));
  ASSERT_EQ(S_OK, m_pStream->Commit(0));
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendEndOfStream());
  // The graph stops this sink before the multiplexer, which then writes its headers.
  ASSERT_EQ(S_OK, m_Rig.Stop());
  ASSERT_EQ(S_OK, Seek(8, STREAM_SEEK_SET));
  // Differs from the first "AVI " in its last byte, so the file shows whether the write after the
  // stop landed.
  ASSERT_EQ(S_OK, Write("AVI!"));
  EXPECT_FALSE(FileExists(m_strPath));

  EXPECT_EQ(S_OK, m_pSink->Close());
  std::string strExpected = "RIFF1234AVI!";
  // Bytes 12 to 19 were skipped by the seek to 20 and never written, so they read as zeros.
  strExpected += std::string(8, '\0') + "moviidx1";
  EXPECT_EQ(BytesOf(strExpected), ReadFileBytes(m_strPath));
  EXPECT_FALSE(FileExists(TemporaryNameOf(m_strPath)));
  EXPECT_EQ(E_UNEXPECTED, Write("late"));
}

TEST_F(StreamFileSinkTest, SetSizeCutsAndExtendsTheFile) {
  ASSERT_TRUE(ConnectAndRun());
  ASSERT_EQ(S_OK, Write("0123456789"));
  ULARGE_INTEGER size;
  size.QuadPart = 4;
  ASSERT_EQ(S_OK, m_pStream->SetSize(size));
  ULONGLONG ullEnd = 0;
  ASSERT_EQ(S_OK, Seek(0, STREAM_SEEK_END, &ullEnd));
  EXPECT_EQ(4u, ullEnd);
  // Growing again from 4 to 6 must give two zero bytes, not the "45" that was cut off.
  size.QuadPart = 6;
  ASSERT_EQ(S_OK, m_pStream->SetSize(size));
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendEndOfStream());
  ASSERT_EQ(S_OK, m_Rig.Stop());
  ASSERT_EQ(S_OK, m_pSink->Close());
  // The length is passed because the constructor would otherwise stop at the first zero.
  EXPECT_EQ(BytesOf(std::string("0123\0\0", 6)), ReadFileBytes(m_strPath));
}

TEST_F(StreamFileSinkTest, SamplesLandAtTheOffsetTheirStartTimeGives) {
  ASSERT_TRUE(ConnectAndRun());
  FedSample sample;
  sample.bytes = BytesOf("tail");
  // The times are byte offsets: 6 to 10 holds the four bytes of "tail". The sample for 0 to 4
  // follows, going backwards, and bytes 4 and 5 stay zero.
  sample.rtStart = 6;
  sample.rtStop = 10;
  ASSERT_EQ(S_OK, m_Rig.Feeder()->Send(sample));
  sample.bytes = BytesOf("head");
  sample.rtStart = 0;
  sample.rtStop = 4;
  ASSERT_EQ(S_OK, m_Rig.Feeder()->Send(sample));
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendEndOfStream());
  ASSERT_EQ(S_OK, m_Rig.Stop());
  ASSERT_EQ(S_OK, m_pSink->Close());
  EXPECT_EQ(BytesOf(std::string("head\0\0tail", 10)), ReadFileBytes(m_strPath));
}

TEST_F(StreamFileSinkTest, RefusesSeeksBeforeTheStartAndUnknownOrigins) {
  ASSERT_TRUE(ConnectAndRun());
  ASSERT_EQ(S_OK, Write("abc"));
  ULONGLONG ullPosition = 0;
  // From position 3, four back would be -1.
  EXPECT_EQ(STG_E_INVALIDFUNCTION, Seek(-4, STREAM_SEEK_CUR));
  EXPECT_EQ(STG_E_INVALIDFUNCTION, Seek(-1, STREAM_SEEK_SET));
  // 7 is none of the three STREAM_SEEK origins.
  EXPECT_EQ(STG_E_INVALIDFUNCTION, Seek(0, 7));
  // A refused seek must leave the position where it was, at 3.
  ASSERT_EQ(S_OK, Seek(0, STREAM_SEEK_CUR, &ullPosition));
  EXPECT_EQ(3u, ullPosition);
  BYTE b = 0;
  EXPECT_EQ(E_NOTIMPL, m_pStream->Read(&b, 1, NULL));
  EXPECT_EQ(E_NOTIMPL, m_pStream->Stat(NULL, 0));
}

TEST_F(StreamFileSinkTest, TheStreamFaceIsThePinsIdentity) {
  ASSERT_TRUE(ConnectAndRun());
  CComRef<IPin> pPin;
  ASSERT_EQ(S_OK, m_pStream->QueryInterface(IID_IPin, reinterpret_cast<void**>(&pPin)));
  EXPECT_EQ(m_pSink->InputPin(), pPin.Get());
  CComRef<ISequentialStream> pSequential;
  ASSERT_EQ(S_OK, pPin->QueryInterface(IID_ISequentialStream,
                                       reinterpret_cast<void**>(&pSequential)));
}

TEST_F(StreamFileSinkTest, AStreamWithoutItsEndIsDeletedOnClose) {
  ASSERT_TRUE(ConnectAndRun());
  ASSERT_EQ(S_OK, Write("partial"));
  ASSERT_EQ(S_OK, m_Rig.Stop());
  // Stopping alone neither publishes nor deletes: the bytes wait under the temporary name until
  // Close decides.
  EXPECT_TRUE(FileExists(TemporaryNameOf(m_strPath)));
  EXPECT_EQ(VFW_E_WRONG_STATE, m_pSink->Close());
  EXPECT_TRUE(NoFileUnder(m_strPath));
}

// The multiplexer is told its bytes were taken (it would retry a refused write for ever); the
// failure goes to WriteStatus, Commit and Close (and to a graph as EC_ERRORABORT), and the file
// is lost.
TEST_F(StreamFileSinkTest, AFailedWriteIsReportedAndLosesTheFile) {
  ASSERT_TRUE(ConnectAndRun(OpenerFailingAfter(8)));
  // Uses up the 8 bytes exactly, so the single byte after it is the first to fail.
  ASSERT_EQ(S_OK, Write("12345678"));
  EXPECT_EQ(S_OK, Write("9"));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), m_pSink->WriteStatus());
  // The error has to stick: going back to offset 0, which was written without trouble before, does
  // not clear it.
  ASSERT_EQ(S_OK, Seek(0, STREAM_SEEK_SET));
  EXPECT_EQ(S_OK, Write("x"));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), m_pStream->Commit(0));
  // With the end delivered, Close can fail only for the write error, not with the
  // VFW_E_WRONG_STATE of an unfinished stream.
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendEndOfStream());
  ASSERT_EQ(S_OK, m_Rig.Stop());
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), m_pSink->Close());
  EXPECT_TRUE(NoFileUnder(m_strPath));
}

TEST_F(StreamFileSinkTest, AnUnwritableFolderFailsTheCreation) {
  // A plain file stands where the folder should be, so nothing can be opened beneath it and Create
  // itself must fail, handing back no sink.
  const std::wstring strPlainFile = TestFolder() + L"/plain";
  ASSERT_TRUE(WriteFileBytes(strPlainFile, BytesOf("not a folder")));
  const std::wstring strPath = strPlainFile + L"/out.avi";
  CComRef<CStreamFileSink> pSink;
  const HRESULT hr = CStreamFileSink::Create(strPath.c_str(), &pSink);
  EXPECT_TRUE(FAILED(hr)) << HResultText(hr);
  EXPECT_EQ(NULL, pSink.Get());
  EXPECT_FALSE(FileExists(strPath));
}

TEST_F(StreamFileSinkTest, TheDestructorPublishesACompletedStream) {
  ASSERT_TRUE(ConnectAndRun());
  ASSERT_EQ(S_OK, Write("whole"));
  ASSERT_EQ(S_OK, m_Rig.Feeder()->SendEndOfStream());
  ASSERT_EQ(S_OK, m_Rig.Stop());
  // The stream pointer and the rig keep the sink alive too. Both must let go before the last
  // Release can run the destructor, which here does the publishing without a call to Close.
  m_pStream.Release();
  m_Rig.Disconnect();
  m_pSink.Release();
  EXPECT_EQ(BytesOf("whole"), ReadFileBytes(m_strPath));
}

}  // namespace
