#include "bench/plain_limit.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

CPlainLimitLoop::CPlainLimitLoop(size_t cbPicture, size_t cbBuffer, size_t cbLumaFill,
                                 size_t cbChromaFill)
    : m_cbPicture(cbPicture),
      m_cbBuffer(cbBuffer < cbPicture ? cbPicture : cbBuffer),
      m_cbLumaFill(cbLumaFill),
      m_cbChromaFill(cbChromaFill),
      m_pPicture(static_cast<unsigned char*>(std::malloc(cbPicture))),
      m_pBuffer(static_cast<unsigned char*>(std::malloc(m_cbBuffer))) {
  if (!Ready()) return;
  for (size_t i = 0; i < m_cbPicture; ++i) {
    m_pPicture[i] = static_cast<unsigned char>(i * 7 + i / 4096);
  }
  // Every page touched once, as the sample buffer's are by the export's first frame.
  std::memset(m_pBuffer, 0, m_cbBuffer);
}

CPlainLimitLoop::~CPlainLimitLoop() {
  std::free(m_pPicture);
  std::free(m_pBuffer);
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
