// The kit's per-sample paths, set up once for kit_bench.cpp, which runs on Linux against Google
// Benchmark and under Wine against the Windows build's stand-in.
#pragma once

#include <atomic>

#include "baseclasses/streams.h"

// One second of 48 kHz 16-bit stereo: the audio pin's buffer for the streams the export
// benchmarks run.
const LONG kAudioBufferBytes = 192000;

// A committed CMemAllocator with the one buffer every output pin of the filter asks for.
HRESULT CreateOneBufferAllocator(LONG cbBuffer, IMemAllocator** ppAllocator);

// The other side of a ping-pong: waits for the ping, answers with the pong, until told to leave.
// With manual-reset events, as the pins' four are, each side resets the event it woke on before
// it answers, so no signal is lost or seen twice.
class CPongThread : public CAMThread {
 public:
  explicit CPongThread(BOOL bManualReset);
  ~CPongThread() override;

  // One round trip from the caller's thread: FALSE when the other side did not answer.
  BOOL PingPong();
  void Leave();

  DWORD ThreadProc() override;

 private:
  const BOOL m_bManualReset;
  CAMEvent m_evPing;
  CAMEvent m_evPong;
  std::atomic<BOOL> m_bExit;  // stored before the ping that wakes the thread to see it
};
