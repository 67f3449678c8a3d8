/*
 * Creates a splitter for each test through CreateInstance, queries the interfaces the tests call,
 * and takes it all down again. The helpers dereference m_pSplitter, m_pFilter and m_pControl
 * unchecked, so they need a SetUp that succeeded. TearDown stops the filter, then the sinks,
 * breaks the pin connections and drops the interface references, because the release check on
 * m_Source holds only once the filter is gone.
 */
#include "tests/filter/splitter_fixture.h"

void SplitterTest::SetUp() {
  ASSERT_TRUE(SUCCEEDED(m_Apartment.Result()));
  HRESULT hr = E_UNEXPECTED;
  CUnknown* pUnknown = CVantrelSplitter::CreateInstance(NULL, &hr);
  ASSERT_EQ(S_OK, hr);
  ASSERT_NE(nullptr, pUnknown);
  m_pSplitter = static_cast<CVantrelSplitter*>(pUnknown);
  // A new CUnknown starts with a count of zero, so this query takes the first reference.
  ASSERT_EQ(S_OK, pUnknown->NonDelegatingQueryInterface(IID_IBaseFilter,
                                                        reinterpret_cast<void**>(&m_pFilter)));
  ASSERT_EQ(S_OK, m_pFilter->QueryInterface(IID_IQuenVantrel, reinterpret_cast<void**>(&m_pControl)));
  ASSERT_EQ(S_OK,
            m_pFilter->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&m_pSeeking)));
}

void SplitterTest::TearDown() {
  if (m_pFilter) m_pFilter->Stop();
  for (CComRef<CRecordingSink>& sink : m_Sinks) sink->Stop();
  // As a graph lets go: a connected peer holds a reference on the filter through its pin.
  if (m_pSplitter != NULL) {
    for (CTessorOutputPin* pPin : Pins()) {
      if (pPin == NULL || !pPin->IsConnected()) continue;
      pPin->GetConnected()->Disconnect();
      pPin->Disconnect();
    }
  }
  m_pSeeking.Release();
  m_pControl.Release();
  m_pFilter.Release();  // the last reference: the filter deletes its pins
  m_Sinks.clear();
  EXPECT_TRUE(m_Source.VerifyReleases()) << m_Source.Log().Dump();
}

HRESULT SplitterTest::Bind(int nMode) {
  m_pControl->SetBuildMode(nMode);
  return m_pControl->SetSource(&m_Source);
}

std::vector<CTessorOutputPin*> SplitterTest::Pins() {
  std::vector<CTessorOutputPin*> pins;
  for (int i = 0; i < m_pSplitter->GetPinCount(); ++i) pins.push_back(Pin(i));
  return pins;
}

CComRef<CRecordingSink> SplitterTest::ConnectSink(int n) {
  CComRef<CRecordingSink> sink;
  EXPECT_EQ(S_OK, CRecordingSink::Create(&sink));
  // ASSERT_ macros need a void function, so a failed Create is recorded and an empty reference
  // returned.
  if (!sink) return sink;
  EXPECT_EQ(S_OK, Pin(n)->Connect(sink->InputPin(), NULL));
  m_Sinks.push_back(sink);
  return sink;
}

FILTER_STATE SplitterTest::State() {
  FILTER_STATE state = State_Stopped;
  EXPECT_EQ(S_OK, m_pFilter->GetState(0, &state));
  return state;
}
