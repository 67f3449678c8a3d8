// The Y4M sink on Windows, where no converter is built in: packed and RGB types are refused
// at connection, before any file is made.
#include "tools/sinks/y4m_file_sink.h"

#include <gtest/gtest.h>

#include "tests/sinks/sink_test_rig.h"
#include "tests/sinks/video_types.h"
#include "tests/support/param_name.h"

namespace {

struct Unconverted {
  const char* pszName;
  GUID subtype;
};

const Unconverted kUnconverted[] = {
    {"Yuy2", MEDIASUBTYPE_YUY2}, {"Rgb32", MEDIASUBTYPE_RGB32}, {"Rgb24", MEDIASUBTYPE_RGB24}};

class Y4mUnconvertedTypeTest : public FileSinkTest,
                               public testing::WithParamInterface<Unconverted> {};

TEST_P(Y4mUnconvertedTypeTest, IsRefusedAtConnection) {
  CComRef<CY4mFileSink> pSink;
  ASSERT_EQ(S_OK, CY4mFileSink::Create(m_strPath.c_str(), 0, 0, &pSink));
  const CMediaType mt = VideoType(WithSubtype(Yv12(TRUE, 8, 4), GetParam().subtype));
  EXPECT_EQ(S_FALSE, pSink->InputPin()->QueryAccept(&mt));
  CComRef<CSampleFeeder> pFeeder;
  ASSERT_EQ(S_OK, CSampleFeeder::Create(mt, 4096, &pFeeder));
  EXPECT_TRUE(FAILED(pFeeder->OutputPin()->Connect(pSink->InputPin(), &mt)));
  EXPECT_TRUE(NoFileUnder(m_strPath));
}

INSTANTIATE_TEST_SUITE_P(Types, Y4mUnconvertedTypeTest, testing::ValuesIn(kUnconverted),
                         NameFromParam());

}  // namespace
