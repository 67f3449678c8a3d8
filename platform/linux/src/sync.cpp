// Critical sections (re-entrant, over a recursive pthread mutex kept inside the caller's
// CRITICAL_SECTION), condition variables (a pthread condition on the monotonic clock kept inside
// the caller's CONDITION_VARIABLE) and the interlocked operations.
#include <windows.h>

#include <errno.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <new>

namespace {

// What a CRITICAL_SECTION holds: the mutex, and the owner and depth of the hold, as Windows keeps
// them (OwningThread, RecursionCount). The owner is written by the holder only and read by any
// thread, so it is atomic; the depth is the holder's alone.
struct SectionState {
  pthread_mutex_t mutex;
  pid_t owner;  // __atomic accesses; 0 while nobody holds the section
  int depth;
};
static_assert(sizeof(SectionState) <= sizeof(CRITICAL_SECTION::Opaque), "section fits");
static_assert(alignof(SectionState) <= alignof(CRITICAL_SECTION), "section alignment");

static_assert(sizeof(pthread_cond_t) <= sizeof(CONDITION_VARIABLE::Opaque), "condition fits");
static_assert(alignof(pthread_cond_t) <= alignof(CONDITION_VARIABLE), "condition alignment");

SectionState* StateOf(LPCRITICAL_SECTION lpCriticalSection) {
  return reinterpret_cast<SectionState*>(lpCriticalSection->Opaque.Bytes);
}

pthread_mutex_t* MutexOf(LPCRITICAL_SECTION lpCriticalSection) {
  return &StateOf(lpCriticalSection)->mutex;
}

pthread_cond_t* ConditionOf(PCONDITION_VARIABLE ConditionVariable) {
  return reinterpret_cast<pthread_cond_t*>(ConditionVariable->Opaque.Bytes);
}

// The caller's thread id, asked of the kernel once per thread: gettid is a system call every
// time, and every entry into a section needs the id.
pid_t CallerTid() {
  static thread_local const pid_t t_tid = gettid();
  return t_tid;
}

// The hold's record, kept by whoever takes and leaves the section.
void NoteEntered(SectionState* pState) {
  if (pState->depth++ == 0) __atomic_store_n(&pState->owner, CallerTid(), __ATOMIC_RELAXED);
}

void NoteLeaving(SectionState* pState) {
  if (--pState->depth == 0) __atomic_store_n(&pState->owner, 0, __ATOMIC_RELAXED);
}

// Whether the calling thread holds the section exactly once: a condition wait leaves it once, so
// a deeper hold would sleep with the section still held. Another thread's hold never names the
// caller, so the depth is read only when the caller is the owner.
bool HeldOnceByCaller(LPCRITICAL_SECTION lpCriticalSection) {
  const SectionState* pState = StateOf(lpCriticalSection);
  return __atomic_load_n(&pState->owner, __ATOMIC_RELAXED) == CallerTid() && pState->depth == 1;
}

timespec MonotonicDeadline(DWORD dwMilliseconds) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(dwMilliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(dwMilliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

}  // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  SectionState* pState = new (lpCriticalSection->Opaque.Bytes) SectionState;
  pthread_mutex_init(&pState->mutex, &attr);
  pState->owner = 0;
  pState->depth = 0;
  pthread_mutexattr_destroy(&attr);
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                  DWORD dwSpinCount) {
  InitializeCriticalSection(lpCriticalSection);   // the spin count is a tuning hint only
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_lock(MutexOf(lpCriticalSection));
  NoteEntered(StateOf(lpCriticalSection));
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  if (pthread_mutex_trylock(MutexOf(lpCriticalSection)) != 0) return FALSE;
  NoteEntered(StateOf(lpCriticalSection));
  return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  NoteLeaving(StateOf(lpCriticalSection));
  pthread_mutex_unlock(MutexOf(lpCriticalSection));
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_destroy(MutexOf(lpCriticalSection));
}

void WINAPI InitializeConditionVariable(PCONDITION_VARIABLE ConditionVariable) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Time-outs are spans, as on Windows: a change of the wall clock must not stretch or cut them.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(new (ConditionVariable->Opaque.Bytes) pthread_cond_t, &attr);
  pthread_condattr_destroy(&attr);
}

BOOL WINAPI SleepConditionVariableCS(PCONDITION_VARIABLE ConditionVariable,
                                     PCRITICAL_SECTION CriticalSection, DWORD dwMilliseconds) {
  if (!HeldOnceByCaller(CriticalSection)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  pthread_cond_t* pCondition = ConditionOf(ConditionVariable);
  SectionState* pState = StateOf(CriticalSection);
  // The section is left while asleep and held again on the way out, by this thread, once.
  NoteLeaving(pState);
  int nResult = 0;
  if (dwMilliseconds == INFINITE) {
    nResult = pthread_cond_wait(pCondition, &pState->mutex);
  } else {
    const timespec deadline = MonotonicDeadline(dwMilliseconds);
    nResult = pthread_cond_timedwait(pCondition, &pState->mutex, &deadline);
  }
  NoteEntered(pState);
  if (nResult == ETIMEDOUT) {
    SetLastError(ERROR_TIMEOUT);
    return FALSE;
  }
  return TRUE;
}

void WINAPI WakeConditionVariable(PCONDITION_VARIABLE ConditionVariable) {
  pthread_cond_signal(ConditionOf(ConditionVariable));
}

void WINAPI WakeAllConditionVariable(PCONDITION_VARIABLE ConditionVariable) {
  pthread_cond_broadcast(ConditionOf(ConditionVariable));
}

LONG WINAPI InterlockedIncrement(LONG volatile* Addend) {
  return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedDecrement(LONG volatile* Addend) {
  return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedExchange(LONG volatile* Target, LONG Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedExchangeAdd(LONG volatile* Addend, LONG Value) {
  return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand) {
  __atomic_compare_exchange_n(Destination, &Comperand, Exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return Comperand;   // the initial value, whether or not it was replaced
}

LONGLONG WINAPI InterlockedCompareExchange64(LONGLONG volatile* Destination, LONGLONG Exchange,
                                             LONGLONG Comperand) {
  __atomic_compare_exchange_n(Destination, &Comperand, Exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return Comperand;
}

PVOID WINAPI InterlockedExchangePointer(PVOID volatile* Target, PVOID Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

PVOID WINAPI InterlockedCompareExchangePointer(PVOID volatile* Destination, PVOID Exchange,
                                               PVOID Comperand) {
  __atomic_compare_exchange_n(Destination, &Comperand, Exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return Comperand;
}
