// The host's frames through the video pins: each video pin class, built on a stream block from
// the input and connected to a fuzzed downstream, runs its own worker (on the harness's thread)
// against a host whose every fetch answer and frame comes from the input: the end, failures,
// success without a frame, frames handed out with a failure, frames of another size or format
// than asked, frame records that fail (and may still scribble), conversions and copies that fail,
// queue times of any value; between the runs seeks, time limits, export-source mode and lateness
// messages. Samples of any granted size, with attached types, take the copies.
//
// Nothing is written past a sample's buffer (the frames write every byte they lay out), every
// frame and face goes back exactly once, and a sample that goes out with data carries the whole
// frame the host wrote into it, in the connection's format and at the pin's size.
#include <limits>
#include <memory>

#include "fuzz/fuzzed_host.h"
#include "pins/video_output_pin.h"

namespace {

// The frame a delivered sample must carry.
class CFrameSampleCheck final : public vt_fuzz::CReceiveCheck {
 public:
  CFrameSampleCheck(const vt_fuzz::CFuzzedTimeline& host, const CVideoPinBase& pin,
                    REFGUID subtype)
      : m_host(host), m_stream(pin.VideoStream()) {
    video_format::CopyPlan plan;
    video_format::PlanCopy(subtype, m_stream.InitialLayout(), m_stream.Height(),
                            std::numeric_limits<LONG>::max(), &plan);
    m_nPixelFormat = plan.nPixelFormat;
  }

  void Inspect(IMediaSample* pSample) override {
    const LONG cbActual = pSample->GetActualDataLength();
    if (cbActual == 0) return;  // a subtype the pin writes nothing of
    BYTE* pBuffer = NULL;
    pSample->GetPointer(&pBuffer);
    const vt_fuzz::FrameCopy& copy = m_host.LastCopy();
    vt_fuzz::Check(copy.pDest == pBuffer && copy.bSucceeded != FALSE,
                   "a sample went out without the frame copied into it");
    vt_fuzz::Check(copy.nPixelFormat == m_nPixelFormat,
                   "a sample carries a frame in another format than the connection's");
    vt_fuzz::Check(copy.nWidth == m_stream.Width() && copy.nHeight == m_stream.Height(),
                   "a sample carries a frame of another size than the pin's");
    vt_fuzz::Check(copy.cbSpan <= static_cast<size_t>(cbActual),
                   "a frame's rows reach past the sample's data length");
  }

 private:
  const vt_fuzz::CFuzzedTimeline& m_host;
  const video_format::CVideoStream& m_stream;
  int m_nPixelFormat = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A refused grant makes the pin fall back on the platform's memory allocator.
  CoInitializeEx(NULL, COINIT_MULTITHREADED);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData) {
  FuzzedDataProvider in(pData, cbData);
  vt_fuzz::CFuzzedTimeline host(in);
  vt_fuzz::CFilterUnderTest filter;
  const vt_fuzz::PinMaker& maker = vt_fuzz::PickFramePinMaker(in);
  HRESULT hr = S_OK;
  std::unique_ptr<CTessorOutputPin> pin(maker.pfnMake(filter.Filter(), &host, in, &hr));
  if (FAILED(hr)) return 0;

  vt_fuzz::CFuzzInputPin* pPeer = vt_fuzz::ConnectToFuzzedPeer(pin.get(), NULL, in);
  std::unique_ptr<CFrameSampleCheck> check;
  AM_MEDIA_TYPE mt;
  if (pin->ConnectionMediaType(&mt) == S_OK) {
    check.reset(new CFrameSampleCheck(host, static_cast<const CVideoPinBase&>(*pin), mt.subtype));
    FreeMediaType(mt);
    pPeer->InspectSamples(check.get());
  }
  while (in.remaining_bytes() > 0) maker.pfnDeliver(pin.get(), in);
  vt_fuzz::DisconnectAndRelease(pin.get(), pPeer);
  return 0;
}
