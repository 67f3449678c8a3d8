// The roster's pins as the filter tests see them: each pin the filter builds is its real class
// with a log of the seek calls it receives, stamped from one process-wide sequence, so that the
// order of the filter's broadcast across pins can be read. The filter tests link their own
// CreatePin (logged_pins.cpp), which the linker then takes instead of the one in vt_splitter.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "pins/tessor_output_pin.h"

struct PinSeekCall {
  enum Kind { BeginFlush, StartPosition, EndFlush, NewSegment };
  Kind kind;
  LONG nSequence;          // process-wide order of every logged pin's calls
  REFERENCE_TIME rtStart;  // StartPosition and NewSegment
  REFERENCE_TIME rtStop;   // NewSegment
  double dRate;            // NewSegment
};

class CSeekLog {
 public:
  void Record(PinSeekCall::Kind kind, REFERENCE_TIME rtStart = 0, REFERENCE_TIME rtStop = 0,
              double dRate = 0.0);
  std::vector<PinSeekCall> Calls() const;

 protected:
  ~CSeekLog() = default;

 private:
  mutable std::mutex m_mutex;  // leaf; guards m_calls
  std::vector<PinSeekCall> m_calls;
};

// The pin's log; NULL for a pin the roster did not build.
const CSeekLog* SeekLogOf(CTessorOutputPin* pPin);

template <class TPin>
class CLoggedPin final : public TPin, public CSeekLog {
 public:
  using TPin::TPin;
  HRESULT SetStartPosition(REFERENCE_TIME rtStart) override {
    Record(PinSeekCall::StartPosition, rtStart);
    return TPin::SetStartPosition(rtStart);
  }
  HRESULT DeliverBeginFlush() override {
    Record(PinSeekCall::BeginFlush);
    return TPin::DeliverBeginFlush();
  }
  HRESULT DeliverEndFlush() override {
    Record(PinSeekCall::EndFlush);
    return TPin::DeliverEndFlush();
  }
  HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override {
    Record(PinSeekCall::NewSegment, tStart, tStop, dRate);
    return TPin::DeliverNewSegment(tStart, tStop, dRate);
  }
};
