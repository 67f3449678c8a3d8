/*
 * Exercises the media sample allocator through IMemAllocator: which properties it grants, what it
 * allows before, during and after a commit, and how samples are handed out, returned and waited
 * for. The AllocatorTest fixture makes a fresh allocator per test, and a derived class exposes its
 * memory and its count of sleepers so that tests need not guess with delays. Threaded tests pass a
 * plain struct to a worker function, wait for a known state, act, and join before reading the
 * results. The remaining tests build their allocators directly, to check cache line placement,
 * creation through COM and aggregation.
 */
#include "baseclasses/allocator.h"

#include <gtest/gtest.h>

#include <dshow.h>
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "baseclasses/media_type.h"
#include "baseclasses/own_lines.h"
#include "tests/baseclasses/kit_test_support.h"
#include "tests/baseclasses/task_memory_fault.h"

namespace {

// The kit's allocator with its inner state readable: whether it holds memory, and how many
// GetBuffer callers are blocked (counted under the allocator's lock just before they sleep).
class CObservedAllocator : public CMemAllocator {
 public:
  explicit CObservedAllocator(bool* pbDestroyed)
      : CMemAllocator(L"CObservedAllocator", NULL, &m_hrConstruction), m_pbDestroyed(pbDestroyed) {}
  // The only sign a test has that the object is gone; the flag lives outside it and so can still
  // be read.
  ~CObservedAllocator() override { *m_pbDestroyed = true; }

  // Takes the allocator's own lock, so the answer is never a half-made state while another thread
  // commits or returns a sample.
  bool HoldsMemory() {
    CAutoLock lock(&m_csLock);
    return m_pBlock != NULL;
  }
  LONG BlockedWaiters() {
    CAutoLock lock(&m_csLock);
    return m_cWaiters;
  }

 private:
  // Only gives the base class constructor an address for its result.
  HRESULT m_hrConstruction = S_OK;
  bool* const m_pbDestroyed;
};

// The defaults ask for no particular alignment and no prefix, so most tests state only count and
// size.
ALLOCATOR_PROPERTIES Props(LONG cBuffers, LONG cbBuffer, LONG cbAlign = 1, LONG cbPrefix = 0) {
  ALLOCATOR_PROPERTIES props;
  props.cBuffers = cBuffers;
  props.cbBuffer = cbBuffer;
  props.cbAlign = cbAlign;
  props.cbPrefix = cbPrefix;
  return props;
}

class AllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The plain pointer holds no reference. It gives access to the observing methods while
    // m_allocator, or a sample still out, keeps the object alive.
    m_pObserved = new CObservedAllocator(&m_bDestroyed);
    m_allocator = CComRef<IMemAllocator>(m_pObserved);
  }

  // Sets the properties and commits.
  void Commit(LONG cBuffers, LONG cbBuffer) {
    ALLOCATOR_PROPERTIES request = Props(cBuffers, cbBuffer);
    ALLOCATOR_PROPERTIES actual;
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(S_OK, m_allocator->SetProperties(&request, &actual));
    ASSERT_EQ(S_OK, m_allocator->Commit());
  }
  // With the default flags this blocks while no sample is free. Tests that expect none to be free
  // pass AM_GBF_NOWAIT and get VFW_E_TIMEOUT instead of hanging.
  HRESULT Get(CComRef<IMediaSample>& sample, DWORD dwFlags = 0) {
    return m_allocator->GetBuffer(&sample, NULL, NULL, dwFlags);
  }

  // Declared before m_allocator on purpose of order: members are destroyed in reverse, so the flag
  // still exists when the last reference goes and the destructor writes to it.
  bool m_bDestroyed = false;
  CObservedAllocator* m_pObserved = NULL;
  CComRef<IMemAllocator> m_allocator;
};

// One SetProperties request and the answer expected. The name becomes part of the test's name, so
// it may hold only letters, digits and underscores and must be unique.
struct PropertiesCase {
  const char* name;
  ALLOCATOR_PROPERTIES request;
  HRESULT hr;
  LONG cbGranted;  // when hr is S_OK
};

class AllocatorPropertiesTest : public AllocatorTest, public ::testing::WithParamInterface<PropertiesCase> {};

TEST_P(AllocatorPropertiesTest, ChecksTheRequestAndGrantsAlignedSizes) {
  const PropertiesCase& c = GetParam();
  ALLOCATOR_PROPERTIES request = c.request;
  // No request uses -7, so a field that SetProperties fails to fill in shows up in the comparisons
  // below.
  ALLOCATOR_PROPERTIES actual = Props(-7, -7, -7, -7);
  ASSERT_EQ(c.hr, m_allocator->SetProperties(&request, &actual));
  ALLOCATOR_PROPERTIES stored;
  ASSERT_EQ(S_OK, m_allocator->GetProperties(&stored));
  if (FAILED(c.hr)) {
    // Zero is what the fresh allocator starts with, so it proves that the refused request was not
    // stored in part.
    EXPECT_EQ(0, stored.cBuffers) << "a refused request changes nothing";
    EXPECT_EQ(0, stored.cbBuffer);
    return;
  }
  EXPECT_EQ(c.request.cBuffers, actual.cBuffers);
  EXPECT_EQ(c.cbGranted, actual.cbBuffer);
  EXPECT_EQ(c.request.cbAlign, actual.cbAlign);
  EXPECT_EQ(c.request.cbPrefix, actual.cbPrefix);
  EXPECT_EQ(actual.cbBuffer, stored.cbBuffer);

  // Every sample has its granted size at an aligned address, with its prefix writable before it
  // (the sanitizers see any write outside the block).
  ASSERT_EQ(S_OK, m_allocator->Commit());
  // Holds every sample at once, so all buffers of the block are checked and not one buffer several
  // times. NOWAIT makes a missing sample fail here instead of blocking.
  std::vector<CComRef<IMediaSample>> samples(static_cast<size_t>(actual.cBuffers));
  for (CComRef<IMediaSample>& sample : samples) {
    ASSERT_EQ(S_OK, Get(sample, AM_GBF_NOWAIT));
    BYTE* pData = NULL;
    ASSERT_EQ(S_OK, sample->GetPointer(&pData));
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(pData) % static_cast<uintptr_t>(actual.cbAlign));
    EXPECT_EQ(actual.cbBuffer, sample->GetSize());
    EXPECT_EQ(actual.cbBuffer, sample->GetActualDataLength());
    // Starts at the prefix and runs to the end of the data: with a prefix of 8 and a size of 64 it
    // writes 72 bytes from pData - 8.
    memset(pData - actual.cbPrefix, 0xA5, static_cast<size_t>(actual.cbPrefix + actual.cbBuffer));
  }
}

// 100 bytes at alignment 16 round up to 7 * 16 = 112, and the prefix is not counted in the granted
// size. The last two overflow a LONG: 0x10000 * 0x10000 is 2^32, and 0x7FFFFFF0 rounded up to a
// multiple of 64 is 0x80000000.
INSTANTIATE_TEST_SUITE_P(
    Requests, AllocatorPropertiesTest,
    ::testing::Values(
        PropertiesCase{"AsAsked", Props(2, 1000), S_OK, 1000},
        PropertiesCase{"RoundedToAlignment", Props(3, 100, 16), S_OK, 112},
        PropertiesCase{"PrefixBeforeAlignedData", Props(2, 64, 32, 8), S_OK, 64},
        PropertiesCase{"AlignmentZero", Props(1, 100, 0), VFW_E_BADALIGN, 0},
        PropertiesCase{"AlignmentNotPowerOfTwo", Props(1, 100, 12), VFW_E_BADALIGN, 0},
        PropertiesCase{"NegativeCount", Props(-1, 100), E_INVALIDARG, 0},
        PropertiesCase{"NegativeSize", Props(1, -100), E_INVALIDARG, 0},
        PropertiesCase{"NegativePrefix", Props(1, 100, 1, -4), E_INVALIDARG, 0},
        PropertiesCase{"TotalBeyondMemory", Props(0x10000, 0x10000), E_INVALIDARG, 0},
        PropertiesCase{"SizeBeyondAlignmentRounding", Props(1, 0x7FFFFFF0, 64), E_INVALIDARG, 0}),
    [](const ::testing::TestParamInfo<PropertiesCase>& info) { return info.param.name; });

TEST_F(AllocatorTest, StateRulesOfPropertiesCommitAndGetBuffer) {
  CComRef<IMediaSample> sample;
  // Asked without NOWAIT: an allocator that is not committed must refuse at once and not block.
  EXPECT_EQ(VFW_E_NOT_COMMITTED, Get(sample));
  EXPECT_EQ(VFW_E_SIZENOTSET, m_allocator->Commit());
  ALLOCATOR_PROPERTIES request = Props(0, 100);
  ALLOCATOR_PROPERTIES actual;
  ASSERT_EQ(S_OK, m_allocator->SetProperties(&request, &actual));
  EXPECT_EQ(VFW_E_SIZENOTSET, m_allocator->Commit()) << "no buffers";
  EXPECT_EQ(E_POINTER, m_allocator->SetProperties(NULL, &actual));
  EXPECT_EQ(E_POINTER, m_allocator->GetProperties(NULL));
  EXPECT_EQ(E_POINTER, m_allocator->GetBuffer(NULL, NULL, NULL, 0));

  Commit(1, 100);
  EXPECT_EQ(S_OK, m_allocator->Commit()) << "committing again is harmless";
  // Differs from the committed count, so the three attempts below ask for a real change; the same
  // request passes once nothing stands in its way.
  request = Props(2, 100);
  EXPECT_EQ(VFW_E_ALREADY_COMMITTED, m_allocator->SetProperties(&request, &actual));

  ASSERT_EQ(S_OK, Get(sample));
  CComRef<IMediaSample> second;
  EXPECT_EQ(VFW_E_TIMEOUT, Get(second, AM_GBF_NOWAIT));
  EXPECT_EQ(nullptr, second.Get());

  // One sample is still out, so the decommit stays pending: buffers are refused at once, but the
  // properties stay locked until the sample returns.
  ASSERT_EQ(S_OK, m_allocator->Decommit());
  EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, m_allocator->SetProperties(&request, &actual));
  EXPECT_EQ(VFW_E_NOT_COMMITTED, Get(second));
  sample.Release();
  EXPECT_EQ(S_OK, m_allocator->SetProperties(&request, &actual));
  EXPECT_EQ(S_OK, m_allocator->Decommit()) << "decommitting again is harmless";
}

// The block outlives a decommit, also one that waited for samples still out, and serves the next
// commit with the same properties; other properties replace it.
TEST_F(AllocatorTest, ADecommittedBlockServesTheNextCommitUntilThePropertiesChange) {
  Commit(2, 256);
  CComRef<IMediaSample> first;
  CComRef<IMediaSample> second;
  ASSERT_EQ(S_OK, Get(first));
  ASSERT_EQ(S_OK, Get(second));
  BYTE* pFirstData = NULL;
  BYTE* pSecondData = NULL;
  ASSERT_EQ(S_OK, first->GetPointer(&pFirstData));
  ASSERT_EQ(S_OK, second->GetPointer(&pSecondData));
  ASSERT_EQ(S_OK, m_allocator->Decommit());

  // Samples still out stay usable, and the block stays once they are back.
  memset(pFirstData, 1, 256);
  first.Release();
  second.Release();
  EXPECT_TRUE(m_pObserved->HoldsMemory());

  ASSERT_EQ(S_OK, m_allocator->Commit());
  ASSERT_EQ(S_OK, Get(first));
  ASSERT_EQ(S_OK, Get(second));
  BYTE* pData[2] = {};
  ASSERT_EQ(S_OK, first->GetPointer(&pData[0]));
  ASSERT_EQ(S_OK, second->GetPointer(&pData[1]));
  // Either order passes, as the order in which free samples are handed out is not part of the
  // rule.
  EXPECT_TRUE((pData[0] == pFirstData && pData[1] == pSecondData) ||
              (pData[0] == pSecondData && pData[1] == pFirstData))
      << "the same properties take up the same buffers";
  EXPECT_EQ(256, first->GetSize());
  // Both samples must be back before the decommit, or the SetProperties inside the next Commit
  // would be refused.
  first.Release();
  second.Release();
  ASSERT_EQ(S_OK, m_allocator->Decommit());

  Commit(3, 4096);
  CComRef<IMediaSample> samples[3];
  for (CComRef<IMediaSample>& sample : samples) {
    ASSERT_EQ(S_OK, Get(sample, AM_GBF_NOWAIT)) << "new properties lay out a new block";
    // Together with the full write below this shows that the old 256-byte buffers are not handed
    // out under the new properties.
    EXPECT_EQ(4096, sample->GetSize());
    BYTE* p = NULL;
    ASSERT_EQ(S_OK, sample->GetPointer(&p));
    memset(p, 2, 4096);
  }
}

TEST_F(AllocatorTest, CommitDuringAPendingDecommitKeepsTheSamples) {
  Commit(1, 64);
  CComRef<IMediaSample> sample;
  ASSERT_EQ(S_OK, Get(sample));
  // Kept without a reference and only compared with the later sample's address.
  IMediaSample* pFirst = sample.Get();
  ASSERT_EQ(S_OK, m_allocator->Decommit());
  // Nothing has come back yet, so this commit takes over the block whose decommit is still
  // pending.
  ASSERT_EQ(S_OK, m_allocator->Commit());
  CComRef<IMediaSample> second;
  // A commit that laid out a second block would have a free sample here.
  EXPECT_EQ(VFW_E_TIMEOUT, Get(second, AM_GBF_NOWAIT)) << "the one sample is still out";
  sample.Release();
  // The return after the new commit must not complete the old decommit and free the memory.
  EXPECT_TRUE(m_pObserved->HoldsMemory());
  ASSERT_EQ(S_OK, Get(sample, AM_GBF_NOWAIT));
  EXPECT_EQ(pFirst, sample.Get());
}

TEST_F(AllocatorTest, SamplesKeepTheAllocatorAliveAfterItsLastOtherReference) {
  Commit(1, 64);
  CComRef<IMediaSample> sample;
  ASSERT_EQ(S_OK, Get(sample));
  ASSERT_EQ(S_OK, m_allocator->Decommit());
  // From here on the sample alone keeps the allocator alive; m_pObserved must not be used after
  // the sample is released.
  m_allocator.Release();
  EXPECT_FALSE(m_bDestroyed);
  BYTE* pData = NULL;
  ASSERT_EQ(S_OK, sample->GetPointer(&pData));
  // The buffer belongs to the allocator's block, so writing all of it shows that the memory is
  // still there and not just the object.
  memset(pData, 2, 64);
  sample.Release();
  EXPECT_TRUE(m_bDestroyed);
}

TEST_F(AllocatorTest, ReleaseBufferRefusesSamplesThatAreNotItsOwnInUse) {
  Commit(1, 64);
  CComRef<IMediaSample> sample;
  ASSERT_EQ(S_OK, Get(sample));
  EXPECT_EQ(E_POINTER, m_allocator->ReleaseBuffer(NULL));
  EXPECT_EQ(E_INVALIDARG, m_allocator->ReleaseBuffer(sample)) << "still referenced";

  // CreateInstance returns a CUnknown pointer. It is cast down to the class first and then up to
  // the interface, because the two bases are not related to each other directly.
  CComRef<IMemAllocator> other(static_cast<IMemAllocator*>(
      static_cast<CMemAllocator*>(CMemAllocator::CreateInstance(NULL, NULL))));
  EXPECT_EQ(E_INVALIDARG, other->ReleaseBuffer(sample)) << "another allocator's sample";

  // Released once too often: the sample must not be on the free list twice.
  IMediaSample* pRaw = sample.Detach();
  pRaw->Release();
  pRaw->Release();
  ASSERT_EQ(S_OK, Get(sample, AM_GBF_NOWAIT));
  CComRef<IMediaSample> second;
  // Were the sample listed twice, this call would hand out the one already held.
  EXPECT_EQ(VFW_E_TIMEOUT, Get(second, AM_GBF_NOWAIT));
}

namespace {

// What a blocked thread is given and what it reports. The results are atomic because a test may
// poll them while the thread runs, and hr starts as a failure so that a thread that never got its
// answer cannot pass for a success.
struct CBlockedGetter {
  IMemAllocator* pAllocator = NULL;
  std::atomic<HRESULT> hr{E_FAIL};
  std::atomic<IMediaSample*> pSample{NULL};
};

DWORD WINAPI GetBufferBlocking(LPVOID pv) {
  CBlockedGetter* pGetter = static_cast<CBlockedGetter*>(pv);
  IMediaSample* pSample = NULL;
  // Stored before pSample, so whoever sees a sample there can rely on hr as well.
  pGetter->hr = pGetter->pAllocator->GetBuffer(&pSample, NULL, NULL, 0);
  pGetter->pSample = pSample;
  return 0;
}

}  // namespace

TEST_F(AllocatorTest, BlockedGetBufferGetsTheSampleThatComesBack) {
  Commit(1, 64);
  CComRef<IMediaSample> sample;
  ASSERT_EQ(S_OK, Get(sample));
  IMediaSample* pOnly = sample.Get();

  CBlockedGetter getter;
  getter.pAllocator = m_allocator;
  CTestThreads threads;
  threads.Start(&GetBufferBlocking, &getter);
  // The count rises under the allocator's lock just before the wait, so once it is 1 the release
  // below meets a waiting thread and not one still on its way.
  ASSERT_TRUE(WaitUntil([&] { return m_pObserved->BlockedWaiters() == 1; }));
  sample.Release();
  ASSERT_TRUE(threads.Join());
  EXPECT_EQ(S_OK, getter.hr.load());
  EXPECT_EQ(pOnly, getter.pSample.load());
  // The reference came out of GetBuffer as a plain pointer, so it has to be released by hand.
  getter.pSample.load()->Release();
}

TEST_F(AllocatorTest, DecommitWakesEveryBlockedGetBuffer) {
  Commit(1, 64);
  CComRef<IMediaSample> sample;
  ASSERT_EQ(S_OK, Get(sample));

  const int kWaiters = 3;
  CBlockedGetter getters[kWaiters];
  // One object per waiter, so each is joined on its own and a failure names the one that kept
  // sleeping.
  CTestThreads threads[kWaiters];
  for (int i = 0; i < kWaiters; ++i) {
    getters[i].pAllocator = m_allocator;
    threads[i].Start(&GetBufferBlocking, &getters[i]);
  }
  ASSERT_TRUE(WaitUntil([&] { return m_pObserved->BlockedWaiters() == kWaiters; }));
  // The only sample stays out throughout, so nothing but the decommit can end the waits.
  ASSERT_EQ(S_OK, m_allocator->Decommit());
  for (int i = 0; i < kWaiters; ++i) {
    ASSERT_TRUE(threads[i].Join()) << "waiter " << i << " was not woken";
    EXPECT_EQ(VFW_E_NOT_COMMITTED, getters[i].hr.load());
    EXPECT_EQ(nullptr, getters[i].pSample.load());
  }
}

TEST_F(AllocatorTest, DecommitEndsABlockedGetBufferEvenWhenCommittedAgainAtOnce) {
  Commit(1, 64);
  CComRef<IMediaSample> sample;
  ASSERT_EQ(S_OK, Get(sample));

  CBlockedGetter getter;
  getter.pAllocator = m_allocator;
  CTestThreads threads;
  threads.Start(&GetBufferBlocking, &getter);
  ASSERT_TRUE(WaitUntil([&] { return m_pObserved->BlockedWaiters() == 1; }));
  ASSERT_EQ(S_OK, m_allocator->Decommit());
  // Follows at once, so the waiter may not run until the allocator is committed again. A waiter
  // that only looked at the current state would go back to sleep; it has to notice that a decommit
  // happened in between.
  ASSERT_EQ(S_OK, m_allocator->Commit());
  // Kept and not asserted here: getter lives on this stack, so the test must not return while the
  // thread can still write to it.
  const bool bEnded = threads.Join();
  if (!bEnded) {
    // Still waiting in the new commit: hand it the sample so that it ends before getter goes.
    sample.Release();
    ASSERT_TRUE(WaitUntil([&] { return getter.pSample.load() != nullptr; }));
    getter.pSample.load()->Release();
  }
  ASSERT_TRUE(bEnded) << "the waiter carried on into the new commit";
  EXPECT_EQ(VFW_E_NOT_COMMITTED, getter.hr.load());
  EXPECT_EQ(nullptr, getter.pSample.load());
}

namespace {

// Threads take, fill, check and return samples as fast as they can: no sample may be in two
// hands at once.
struct CSampleChurn {
  IMemAllocator* pAllocator = NULL;
  std::atomic<int> nextId{1};
  std::atomic<int> cCollisions{0};
  std::atomic<int> cFailures{0};
  static const int kRounds = 300;
  static const LONG kSize = 128;
};

DWORD WINAPI ChurnSamples(LPVOID pv) {
  CSampleChurn* pChurn = static_cast<CSampleChurn*>(pv);
  // Gives each thread a fill byte of its own, counted from 1; the bytes stay distinct for up to
  // 255 threads.
  const BYTE id = static_cast<BYTE>(pChurn->nextId.fetch_add(1));
  for (int i = 0; i < CSampleChurn::kRounds; ++i) {
    IMediaSample* pSample = NULL;
    if (FAILED(pChurn->pAllocator->GetBuffer(&pSample, NULL, NULL, 0))) {
      // Counted for the test to check after the join; the thread carries on with its next round.
      pChurn->cFailures.fetch_add(1);
      continue;
    }
    BYTE* pData = NULL;
    pSample->GetPointer(&pData);
    memset(pData, id, CSampleChurn::kSize);
    // Also writes the sample's own state while it is held, not just the buffer.
    pSample->SetActualDataLength(CSampleChurn::kSize / 2);
    for (LONG b = 0; b < CSampleChurn::kSize; ++b) {
      // This thread filled the buffer with its id, so any other byte was written by a second
      // holder in the meantime.
      if (pData[b] != id) {
        pChurn->cCollisions.fetch_add(1);
        // At most one collision is counted per round, however many bytes differ.
        break;
      }
    }
    pSample->Release();
  }
  return 0;
}

}  // namespace

TEST_F(AllocatorTest, SamplesAreHandedToOneHolderAtATime) {
  // Two samples only, so the threads contend for them and samples pass from hand to hand.
  Commit(2, CSampleChurn::kSize);
  CSampleChurn churn;
  churn.pAllocator = m_allocator;
  CTestThreads threads;
  threads.Start(&ChurnSamples, &churn, 4);
  ASSERT_TRUE(threads.Join());
  EXPECT_EQ(0, churn.cCollisions.load());
  EXPECT_EQ(0, churn.cFailures.load());
}

// Each stream's worker writes its allocator, its sample and the sample's buffer with every
// sample: allocators committed one after another (as a filter's pins are) must not leave two of
// them on one cache line, or the streams slow each other down on their cores.
TEST(AllocatorPlacementTest, AllocatorsCommittedInTurnShareNoCacheLine) {
  struct Span {
    uintptr_t first;  // the first and the last kOwnLinesBytes span the object touches
    uintptr_t last;
  };
  const auto SpanOf = [](const void* p, size_t cb) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    // The last byte is at address + cb - 1, so cb must not be 0. If the unit were 128, 32 bytes at
    // 0x1070 would run to 0x108F and span units 32 to 33.
    return Span{address / kOwnLinesBytes, (address + cb - 1) / kOwnLinesBytes};
  };
  const int kStreams = 4;
  std::vector<CComRef<IMemAllocator>> allocators;
  std::vector<CComRef<IMediaSample>> samples;
  std::vector<std::vector<Span>> spans(kStreams);
  for (int i = 0; i < kStreams; ++i) {
    HRESULT hr = S_OK;
    CMemAllocator* pAllocator = new CMemAllocator(L"placement", NULL, &hr);
    allocators.emplace_back(pAllocator);
    ALLOCATOR_PROPERTIES request = Props(1, 100);
    ALLOCATOR_PROPERTIES actual;
    ASSERT_EQ(S_OK, pAllocator->SetProperties(&request, &actual));
    ASSERT_EQ(S_OK, pAllocator->Commit());
    samples.emplace_back();
    ASSERT_EQ(S_OK, pAllocator->GetBuffer(&samples.back(), NULL, NULL, 0));
    BYTE* pData = NULL;
    ASSERT_EQ(S_OK, samples.back()->GetPointer(&pData));
    // The three things a worker writes: the allocator, the sample object and the buffer. The
    // sample is cast to its class so that the span covers the whole object and not just its
    // interface.
    spans[i].push_back(SpanOf(pAllocator, sizeof(CMemAllocator)));
    spans[i].push_back(SpanOf(static_cast<CMediaSample*>(samples.back().Get()), sizeof(CMediaSample)));
    spans[i].push_back(SpanOf(pData, static_cast<size_t>(actual.cbBuffer)));
  }
  for (int i = 0; i < kStreams; ++i) {
    // Compares different streams only, each pair once: 4 streams make 6 pairs with 9 comparisons
    // each. Objects of one stream may share a line, as one worker writes them all.
    for (int j = i + 1; j < kStreams; ++j) {
      for (const Span& a : spans[i]) {
        for (const Span& b : spans[j]) {
          // Two spans are apart when one ends before the other begins; an equal unit number
          // already means a shared line.
          EXPECT_TRUE(a.last < b.first || b.last < a.first)
              << "allocators " << i << " and " << j << " share a cache line";
        }
      }
    }
  }
  for (CComRef<IMediaSample>& sample : samples) sample.Release();
  for (CComRef<IMemAllocator>& allocator : allocators) EXPECT_EQ(S_OK, allocator->Decommit());
}

TEST(MemoryAllocatorClassTest, CreatesAWorkingAllocatorThroughCom) {
  const HRESULT hrCo = CoInitializeEx(NULL, COINIT_MULTITHREADED);
  {
    // The inner block ends before CoUninitialize, so the references are released while COM is
    // still initialized.
    CComRef<IMemAllocator> allocator;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MemoryAllocator, NULL, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                     reinterpret_cast<void**>(&allocator)));
    ALLOCATOR_PROPERTIES request = Props(1, 32);
    ALLOCATOR_PROPERTIES actual;
    ASSERT_EQ(S_OK, allocator->SetProperties(&request, &actual));
    // At least the size asked for, since the request leaves the allocator free to grant more.
    EXPECT_GE(actual.cbBuffer, 32);
    ASSERT_EQ(S_OK, allocator->Commit());
    CComRef<IMediaSample> sample;
    ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, NULL, NULL, 0));
    sample.Release();
    EXPECT_EQ(S_OK, allocator->Decommit());
  }
  // Each successful CoInitializeEx, S_FALSE included, needs one CoUninitialize; a failed one must
  // have none.
  if (SUCCEEDED(hrCo)) CoUninitialize();
}

TEST(CMemAllocatorTest, AggregatedAllocatorAnswersThroughItsOwner) {
  CCountedUnknown outer;
  HRESULT hr = S_OK;
  CUnknown* pInner = CMemAllocator::CreateInstance(&outer, &hr);
  ASSERT_NE(nullptr, pInner);
  ASSERT_EQ(S_OK, hr);
  INonDelegatingUnknown* pNonDelegating = pInner;
  // Takes a reference on the inner object's own count, which the owner holds for as long as it
  // uses the aggregate.
  pNonDelegating->NonDelegatingAddRef();
  IMemAllocator* pAllocator = NULL;
  ASSERT_EQ(S_OK, pNonDelegating->NonDelegatingQueryInterface(IID_IMemAllocator,
                                                             reinterpret_cast<void**>(&pAllocator)));
  // The interface handed out counts on the owner and not on the inner object, so a client's
  // reference keeps the whole aggregate alive.
  EXPECT_EQ(1, outer.Count());
  pAllocator->Release();
  EXPECT_EQ(0, outer.Count());
  // The owner's reference was the only one on the inner count, which shows that the client's
  // AddRef and Release never reached it.
  EXPECT_EQ(0u, pNonDelegating->NonDelegatingRelease());
}

}  // namespace
