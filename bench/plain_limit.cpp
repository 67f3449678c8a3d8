#include "bench/plain_limit.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace {

// A block on cache lines of its own (128 bytes: a line and the neighbour fetched with it), so
// that loops on several threads do not write each other's lines.
const size_t kOwnSpan = 128;

unsigned char* AllocateOwn(size_t cb) {
  const size_t cbSpans = (cb + kOwnSpan - 1) / kOwnSpan * kOwnSpan;
  return static_cast<unsigned char*>(
      ::operator new(cbSpans, std::align_val_t(kOwnSpan), std::nothrow));
}

void FreeOwn(unsigned char* p) { ::operator delete(p, std::align_val_t(kOwnSpan)); }

}  // namespace

CPlainLimitLoop::CPlainLimitLoop(size_t cbPicture, size_t cbBuffer, size_t cbLumaFill,
                                 size_t cbChromaFill)
    : m_cbPicture(cbPicture),
      m_cbBuffer(cbBuffer < cbPicture ? cbPicture : cbBuffer),
      m_cbLumaFill(cbLumaFill),
      m_cbChromaFill(cbChromaFill),
      m_pPicture(AllocateOwn(cbPicture)),
      m_pBuffer(AllocateOwn(m_cbBuffer)) {
  if (!Ready()) return;
  for (size_t i = 0; i < m_cbPicture; ++i) {
    m_pPicture[i] = static_cast<unsigned char>(i * 7 + i / 4096);
  }
  // Every page touched once, as the sample buffer's are by the export's first frame.
  std::memset(m_pBuffer, 0, m_cbBuffer);
}

CPlainLimitLoop::~CPlainLimitLoop() {
  FreeOwn(m_pPicture);
  FreeOwn(m_pBuffer);
}

double CPlainLimitLoop::Run(long long cFrames) {
  if (!Ready()) return -1;
  const auto start = std::chrono::steady_clock::now();
  for (long long i = 0; i < cFrames; ++i) {
    if (m_cbLumaFill > 0) {
      std::memset(m_pBuffer, 16, m_cbLumaFill);
      std::memset(m_pBuffer + m_cbLumaFill, 128, m_cbChromaFill);
      // A fill that the copy overwrites must not be dropped by the compiler.
      asm volatile("" : : "r"(m_pBuffer) : "memory");
    }
    std::memcpy(m_pBuffer, m_pPicture, m_cbPicture);
    asm volatile("" : : "r"(m_pBuffer) : "memory");
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

CPlainLimitLoops::CPlainLimitLoops(int nLoops, size_t cbPicture, size_t cbBuffer) {
  for (int i = 0; i < nLoops; ++i) {
    m_loops.emplace_back(new CPlainLimitLoop(cbPicture, cbBuffer, 0, 0));
  }
}

bool CPlainLimitLoops::Ready() const {
  for (const std::unique_ptr<CPlainLimitLoop>& loop : m_loops) {
    if (!loop->Ready()) return false;
  }
  return !m_loops.empty();
}

double CPlainLimitLoops::Run(long long cFrames) {
  if (!Ready()) return -1;
  std::atomic<size_t> cWaiting{0};
  std::atomic<bool> bGo{false};
  std::vector<std::thread> threads;
  bool bStarted = true;
  for (const std::unique_ptr<CPlainLimitLoop>& loop : m_loops) {
    try {
      threads.emplace_back([&cWaiting, &bGo, &loop, cFrames] {
        cWaiting.fetch_add(1);
        while (!bGo.load()) std::this_thread::yield();
        loop->Run(cFrames);
      });
    } catch (const std::system_error&) {
      bStarted = false;
      break;
    }
  }
  // Every thread is up and spinning at the line before the clock starts.
  while (cWaiting.load() < threads.size()) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  bGo.store(true);
  for (std::thread& thread : threads) thread.join();
  const double dSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return bStarted ? dSeconds : -1;
}
