// The video pins' pure functions against what arrives from outside: a stream's video block from
// the host's record, downstream proposals (through QueryAccept or attached to a sample) whose
// format blocks may be missing or short, and the copy of a frame into a sample buffer of any
// granted size. A plan that says yes must fit the buffer, byte for byte.
#include <string.h>

#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "pins/video_format.h"

using video_format::CopyPlan;
using video_format::CVideoStream;
using video_format::RowLayout;

namespace {

// Buffers the target really writes stay below this; larger grants are only planned.
const LONG kMaxWrittenBuffer = 1 << 22;

// Every offered type is well formed, accepted by the stream's own checks, and as a proposal
// keeps the layout the stream starts with.
void CheckOffers(const CVideoStream& stream) {
  for (int iPosition = -1; iPosition <= video_format::kOfferedTypeCount; ++iPosition) {
    for (BOOL bLegacy = FALSE; bLegacy <= TRUE; ++bLegacy) {
      CMediaType mt;
      const HRESULT hr = stream.GetMediaType(iPosition, bLegacy, &mt);
      if (hr != S_OK) continue;
      vt_fuzz::Check(stream.IsUsable() != FALSE, "an unusable stream offers a type");
      vt_fuzz::Check(stream.CheckMediaType(&mt) == S_OK, "a stream refuses its own offer");
      RowLayout layout = {0, 0};
      vt_fuzz::Check(stream.ParseProposal(&mt, &layout) == S_OK,
                     "a stream's own offer is not a valid proposal");
      vt_fuzz::Check(layout.Pack() == stream.InitialLayout().Pack(),
                     "a stream's own offer changes its row layout");
    }
  }
}

// The copy as a worker makes it: the plan, then every byte it names written into a buffer of
// exactly the granted size (the host's CopyTo, or the export form's black fill).
void CheckCopy(REFGUID subtype, RowLayout layout, LONG nWidth, LONG nHeight, LONG cbBuffer) {
  CopyPlan plan;
  const HRESULT hr = video_format::PlanCopy(subtype, layout, nHeight, cbBuffer, &plan);
  if (hr != S_OK) return;
  vt_fuzz::Check(cbBuffer >= 0 && plan.cbData <= static_cast<ULONGLONG>(cbBuffer),
                 "a copy plan exceeds the buffer it was made for");
  vt_fuzz::Check(plan.cbRow * static_cast<ULONGLONG>(nHeight) <= plan.cbData,
                 "a copy plan's rows exceed its data length");
  if (cbBuffer > kMaxWrittenBuffer) return;
  std::unique_ptr<BYTE[]> buffer(new BYTE[static_cast<size_t>(cbBuffer)]);
  memset(buffer.get(), 0x5a, static_cast<size_t>(plan.cbData));
  if (IsEqualGUID(subtype, MEDIASUBTYPE_YV12)) {
    vt_fuzz::Check(video_format::FillYv12Black(buffer.get(), cbBuffer, layout, nHeight) == S_OK,
                   "a YV12 plan that fits cannot be filled");
    // A frame as asked: only its margins painted and its rows guarded, inside the same bytes.
    std::vector<BYTE> guards(static_cast<size_t>(video_format::Yv12RowCount(nHeight)));
    const HRESULT hrMargins = video_format::PrepareYv12Margins(
        buffer.get(), cbBuffer, layout, nWidth, nHeight, guards.data());
    const BOOL bFrameFits = nWidth > 0 && nWidth % 2 == 0 && nHeight % 2 == 0 &&
                            nWidth <= layout.lStride;
    vt_fuzz::Check((hrMargins == S_OK) == (bFrameFits != FALSE),
                   "the margins of a YV12 frame that fits its plan are refused, or the reverse");
    vt_fuzz::Check(!video_format::Yv12RowsWritten(buffer.get(), cbBuffer, layout, nWidth,
                                                  nHeight, guards.data()),
                   "rows that no copy wrote pass for written");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t cbData) {
  FuzzedDataProvider in(pData, cbData);
  std::vector<BYTE> block = in.ConsumeBytes<BYTE>(sizeof(StreamVideoInfo));
  block.resize(sizeof(StreamVideoInfo));
  const CVideoStream stream(block.data());
  CheckOffers(stream);

  // A proposal from downstream, as QueryAccept or a sample's attached type brings it.
  vt_fuzz::CFuzzedMediaType proposal(in);
  const CMediaType proposalCopy(*proposal.Get());
  stream.CheckMediaType(&proposalCopy);
  RowLayout layout = stream.InitialLayout();
  const HRESULT hrProposal = stream.ParseProposal(proposal.Get(), &layout);
  if (hrProposal == S_OK) {
    vt_fuzz::Check(layout.lStride >= stream.Width(), "an accepted proposal has short rows");
  } else {
    vt_fuzz::Check(layout.Pack() == stream.InitialLayout().Pack(),
                   "a refused proposal changed the layout");
  }
  vt_fuzz::Check(RowLayout::Unpack(layout.Pack()).Pack() == layout.Pack(),
                 "a row layout does not survive its hand-over");

  // The copy into a granted buffer, with the stream's size or any other.
  const GUID subtype = vt_fuzz::PickSubtype(in);
  if (in.ConsumeBool()) {
    layout = RowLayout{in.ConsumeIntegral<LONG>(), in.ConsumeIntegral<LONG>()};
  }
  const LONG nHeight = in.ConsumeBool() ? stream.Height() : in.ConsumeIntegral<LONG>();
  const LONG cbBuffer = in.ConsumeBool() ? stream.SampleBufferSize()
                                         : in.ConsumeIntegralInRange<LONG>(-16, 1 << 24);
  const LONG nWidth = in.ConsumeBool() ? stream.Width() : in.ConsumeIntegral<LONG>();
  CheckCopy(subtype, layout, nWidth, nHeight, cbBuffer);
  return 0;
}
