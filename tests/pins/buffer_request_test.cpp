// The one buffer a pin asks its allocator for, as one table over pin and grant: one buffer of
// the pin's size with the caller's alignment kept, S_OK for a grant at least that large and
// E_FAIL for less, E_POINTER without an allocator or properties.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pins/track_output_pin.h"
#include "tests/pins/pin_test_rig.h"

using vt_test::MakePcmFormat;

namespace {

struct BufferPin {
  const char* pszName;
  LONG cbAsked;
  // A pin, built and ready to decide its buffer; pOwned keeps one the rig does not own.
  std::function<testing::AssertionResult(CPinTestRig&, std::unique_ptr<CBaseOutputPin>* pOwned,
                                         CBaseOutputPin** ppPin)>
      make;
};

// One second of 44.1 kHz stereo 16-bit audio.
const BufferPin kAudio = {
    "Audio", 176400,
    [](CPinTestRig& rig, std::unique_ptr<CBaseOutputPin>*, CBaseOutputPin** ppPin) {
      CProbedAudioPin* pPin = NULL;
      testing::AssertionResult result =
          rig.InitProbe(WithFormat(MakePcmFormat(44100, 2, 16)), &pPin, FALSE);
      *ppPin = pPin;
      return result;
    }};

// A 32-bit frame of the track pin's offered 640 x 480, whatever the type needs.
const BufferPin kTrack = {
    "Track", 640 * 480 * 4,
    [](CPinTestRig& rig, std::unique_ptr<CBaseOutputPin>* pOwned, CBaseOutputPin** ppPin) {
      testing::AssertionResult result = rig.Init();
      if (!result) return result;
      PinArgs args = PinArgsFor(rig.Filter(), NULL, -1);
      args.nBuildMode = BuildMode::Track;
      args.nTrackFlag = 1;
      HRESULT hr = S_OK;
      pOwned->reset(new CVantrelOutputPin(args, &hr));
      *ppPin = pOwned->get();
      if (FAILED(hr)) return testing::AssertionFailure() << "the track pin failed: " << hr;
      return testing::AssertionSuccess();
    }};

struct BufferCase {
  const BufferPin* pPin;
  const char* pszGrant;
  LONG cbGrantedOverAsked;  // the grant less the ask
  HRESULT hrExpected;
};

std::ostream& operator<<(std::ostream& os, const BufferCase& c) {
  return os << c.pPin->pszName << "/" << c.pszGrant;
}

std::vector<BufferCase> BufferCases() {
  std::vector<BufferCase> cases;
  for (const BufferPin* pPin : {&kAudio, &kTrack}) {
    cases.push_back({pPin, "Exact", 0, S_OK});
    cases.push_back({pPin, "Larger", 23600, S_OK});
    cases.push_back({pPin, "OneByteShort", -1, E_FAIL});
  }
  return cases;
}

class PinBufferRequest : public testing::TestWithParam<BufferCase> {};

TEST_P(PinBufferRequest, AsksForOneBufferOfItsSizeAndJudgesWhatWasGranted) {
  const BufferCase& c = GetParam();
  CPinTestRig rig;
  std::unique_ptr<CBaseOutputPin> pOwned;
  CBaseOutputPin* pPin = NULL;
  ASSERT_TRUE(c.pPin->make(rig, &pOwned, &pPin));
  rig.Sink().GrantBuffers(c.pPin->cbAsked + c.cbGrantedOverAsked, 1);
  CComRef<IMemInputPin> pInput;
  ASSERT_EQ(S_OK, rig.Sink().InputPin()->QueryInterface(IID_IMemInputPin,
                                                        reinterpret_cast<void**>(&pInput)));
  CComRef<IMemAllocator> pAllocator;
  ASSERT_EQ(S_OK, pInput->GetAllocator(&pAllocator));

  ALLOCATOR_PROPERTIES props = {};
  props.cbAlign = 1;
  EXPECT_EQ(c.hrExpected, pPin->DecideBufferSize(pAllocator, &props));
  ALLOCATOR_PROPERTIES request = {};
  ASSERT_TRUE(rig.Sink().LastAllocatorRequest(&request));
  EXPECT_EQ(1, request.cBuffers);
  EXPECT_EQ(c.pPin->cbAsked, request.cbBuffer);
  EXPECT_EQ(1, request.cbAlign);
  EXPECT_EQ(E_POINTER, pPin->DecideBufferSize(NULL, &props));
  EXPECT_EQ(E_POINTER, pPin->DecideBufferSize(pAllocator, NULL));
}

INSTANTIATE_TEST_SUITE_P(PinsAndGrants, PinBufferRequest, testing::ValuesIn(BufferCases()),
                         [](const testing::TestParamInfo<BufferCase>& info) {
                           return std::string(info.param.pPin->pszName) + "_" + info.param.pszGrant;
                         });

}  // namespace
