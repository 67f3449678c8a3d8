#include "fuzz/fuzzed_host.h"

#include <string.h>

#include <climits>

#include <atomic>
#include <vector>

namespace vt_fuzz {

namespace {

// The largest stream or item count the host reports.
const int kMaxCount = 4096;

#define VT_FUZZ_RESERVED(n) \
  HRESULT STDMETHODCALLTYPE Reserved##n() override { return E_NOTIMPL; }

// A face or item of the fuzzed host: counted with the host's Release, deleted at zero.
template <class TFace>
class CFuzzedHostObject : public TFace {
 public:
  explicit CFuzzedHostObject(CFuzzedTimeline& host) : m_host(host) {}
  virtual ~CFuzzedHostObject() = default;
  HRESULT STDMETHODCALLTYPE Reserved0() override { return E_NOTIMPL; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG cRef = --m_cRef;
    if (cRef == 0) delete this;
    return cRef;
  }
  // Each face is a face of its own, nothing more.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    if (ppv != NULL) *ppv = NULL;
    return E_NOINTERFACE;
  }

 protected:
  CFuzzedTimeline& m_host;

 private:
  std::atomic<ULONG> m_cRef{1};
};

class CFuzzedStreamSelect final : public CFuzzedHostObject<IStreamSelect> {
 public:
  using CFuzzedHostObject::CFuzzedHostObject;
  int STDMETHODCALLTYPE IsStreamSelected(int nStream) override {
    return m_host.IsStreamSelected(nStream);
  }
};

class CFuzzedTrackItem final : public CFuzzedHostObject<ITrackItem> {
 public:
  using CFuzzedHostObject::CFuzzedHostObject;
  VT_FUZZ_RESERVED(3) VT_FUZZ_RESERVED(4) VT_FUZZ_RESERVED(5) VT_FUZZ_RESERVED(6)
  VT_FUZZ_RESERVED(7) VT_FUZZ_RESERVED(8) VT_FUZZ_RESERVED(9) VT_FUZZ_RESERVED(10)
  VT_FUZZ_RESERVED(11) VT_FUZZ_RESERVED(12) VT_FUZZ_RESERVED(13) VT_FUZZ_RESERVED(14)
  VT_FUZZ_RESERVED(15) VT_FUZZ_RESERVED(16)
  int STDMETHODCALLTYPE IsExcluded() override { return m_host.IsExcluded(); }
};

class CFuzzedTrackCollection final : public CFuzzedHostObject<ITrackCollection> {
 public:
  using CFuzzedHostObject::CFuzzedHostObject;
  int STDMETHODCALLTYPE GetCount() override { return m_host.TrackItemCount(); }
  VT_FUZZ_RESERVED(4)
  HRESULT STDMETHODCALLTYPE GetItem(int nIndex, ITrackItem** ppItem) override {
    return m_host.GetTrackItem(nIndex, ppItem);
  }
};

}  // namespace

ULONG CFuzzedTimeline::Release() { Fail("the filter released a source it holds no reference on"); }

HRESULT CFuzzedTimeline::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  *ppv = NULL;
  enum Answer { Absent, Present, SuccessWithoutObject };
  const int nAnswer = m_in.ConsumeIntegralInRange<int>(Absent, SuccessWithoutObject);
  if (nAnswer == Absent) return E_NOINTERFACE;
  if (nAnswer == SuccessWithoutObject) return S_OK;
  if (IsEqualGUID(riid, IID_IStreamSelect)) {
    *ppv = static_cast<IStreamSelect*>(new CFuzzedStreamSelect(*this));
  } else if (IsEqualGUID(riid, IID_ITrackCollection)) {
    *ppv = static_cast<ITrackCollection*>(new CFuzzedTrackCollection(*this));
  } else {
    return E_NOINTERFACE;  // the frame faces belong to the video pins' fetches
  }
  return S_OK;
}

HRESULT CFuzzedTimeline::GetStreamCount(int* pnCount) {
  Check(pnCount != NULL, "GetStreamCount without a count");
  const HRESULT hr = m_in.ConsumeIntegralInRange<int>(0, 7) == 0 ? E_FAIL : S_OK;
  if (FAILED(hr)) return hr;
  // Mostly a handful, sometimes many more than the records that follow. Not any count: the
  // roster asks for every record of the count it is given, so a run's time grows with it.
  m_nStreams = m_in.ConsumeBool() ? m_in.ConsumeIntegralInRange<int>(-2, 6)
                                  : m_in.ConsumeIntegralInRange<int>(INT_MIN, kMaxCount);
  *pnCount = m_nStreams;
  return S_OK;
}

HRESULT CFuzzedTimeline::GetStreamInfo(int nStream, StreamInfo* pInfo) {
  Check(pInfo != NULL, "GetStreamInfo without a record");
  Check(nStream >= 0 && nStream < m_nStreams, "GetStreamInfo outside the stream count");
  if (m_in.ConsumeIntegralInRange<int>(0, 7) == 0) return E_FAIL;
  const std::vector<BYTE> record = m_in.ConsumeBytes<BYTE>(sizeof(StreamInfo));
  if (!record.empty()) memcpy(pInfo, record.data(), record.size());
  // Mostly one of the two kinds with a pin, whatever the record holds after the kind.
  const int nKindChoice = m_in.ConsumeIntegralInRange<int>(0, 3);
  if (nKindChoice <= StreamInfo::Video) pInfo->nKind = nKindChoice;
  return S_OK;
}

HRESULT CFuzzedTimeline::GetDuration(int* pnMs) {
  Check(pnMs != NULL, "GetDuration without a duration");
  if (m_in.ConsumeIntegralInRange<int>(0, 7) == 0) return E_FAIL;
  *pnMs = m_in.ConsumeIntegral<int>();
  return S_OK;
}

int CFuzzedTimeline::IsStreamSelected(int nStream) {
  Check(nStream >= 0 && nStream < m_nStreams, "IsStreamSelected outside the stream count");
  return m_in.ConsumeIntegralInRange<int>(-1, 2);
}

int CFuzzedTimeline::TrackItemCount() {
  m_nItems = m_in.ConsumeBool() ? m_in.ConsumeIntegralInRange<int>(-1, 4)
                                : m_in.ConsumeIntegralInRange<int>(INT_MIN, kMaxCount);
  return m_nItems;
}

HRESULT CFuzzedTimeline::GetTrackItem(int nIndex, ITrackItem** ppItem) {
  Check(ppItem != NULL, "GetItem without an out pointer");
  Check(nIndex >= 0 && nIndex < m_nItems, "GetItem outside the item count");
  return HandOut(m_in, ppItem, E_FAIL,
                 [&]() -> ITrackItem* { return new CFuzzedTrackItem(*this); });
}

}  // namespace vt_fuzz
