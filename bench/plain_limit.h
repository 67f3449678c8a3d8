// CPlainLimitLoop: what an export is measured against. The same bytes an export moves per
// frame, moved by a plain loop with buffers of its own: a copy of a picture into a buffer of the
// size the video pin asks for, after a black fill of the YV12 planes when asked. It shares no
// code with the project (not the host's picture, not its sizes, not its clock), so a slow
// piece of the project cannot slow the limit down with it and flatter the ratio.
//
// One thread at a time.
#pragma once

#include <stddef.h>

#include <memory>
#include <vector>

class CPlainLimitLoop {
 public:
  // cbPicture bytes copied per frame into a buffer of cbBuffer bytes; with cbLumaFill > 0 the
  // buffer's first cbLumaFill bytes are set to 16 and the next cbChromaFill to 128 first.
  CPlainLimitLoop(size_t cbPicture, size_t cbBuffer, size_t cbLumaFill, size_t cbChromaFill);
  ~CPlainLimitLoop();
  CPlainLimitLoop(const CPlainLimitLoop&) = delete;
  CPlainLimitLoop& operator=(const CPlainLimitLoop&) = delete;

  // Whether the buffers could be had.
  bool Ready() const { return m_pPicture != nullptr && m_pBuffer != nullptr; }
  // cFrames frames of the work; the seconds they took (steady clock), or a negative value when
  // not Ready.
  double Run(long long cFrames);

 private:
  const size_t m_cbPicture;
  const size_t m_cbBuffer;
  const size_t m_cbLumaFill;
  const size_t m_cbChromaFill;
  unsigned char* m_pPicture;
  unsigned char* m_pBuffer;
};

// CPlainLimitLoops: what this machine can do for several streams at once: one CPlainLimitLoop
// per stream, each on a thread of its own (standard threads, started before the clock), all
// let go together. Their total frames per second against one loop's is the machine's own
// scaling for the bytes of those streams, whatever its cores, caches and memory allow; the
// export's scaling is read against it.
//
// One thread at a time calls Run.
class CPlainLimitLoops {
 public:
  // nLoops loops of the copy alone (see CPlainLimitLoop).
  CPlainLimitLoops(int nLoops, size_t cbPicture, size_t cbBuffer);

  bool Ready() const;
  // cFrames frames on every loop at once; the seconds from letting them go to the last one's
  // end (steady clock), or a negative value when not Ready or a thread could not be started.
  double Run(long long cFrames);

 private:
  std::vector<std::unique_ptr<CPlainLimitLoop>> m_loops;
};
