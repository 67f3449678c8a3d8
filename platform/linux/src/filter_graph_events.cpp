/*
 * Turns the filters' notifications into two separate results under one mutex: a queue of events
 * that GetEvent drains, and the run's completion code, which WaitForCompletion reads without
 * touching the queue. EC_COMPLETE first passes through the tally, which decides when the run is
 * complete; other codes are queued directly. BeginRun and EndRun reset the tally and the code but
 * leave queued events in place.
 */
#include "filter_graph_events.h"

#include <algorithm>
#include <chrono>
#include <utility>

void CRendererCompletionTally::Begin(std::vector<IBaseFilter*> renderers) {
  m_bActive = true;
  m_bCompleted = false;
  m_renderers = std::move(renderers);
  m_pending = m_renderers;
  m_cAnonymous = 0;
}

void CRendererCompletionTally::End() {
  m_bActive = false;
  m_renderers.clear();
  m_pending.clear();
}

bool CRendererCompletionTally::Record(LONG_PTR sender) {
  if (!m_bActive || m_bCompleted) return false;
  IBaseFilter* pSender = reinterpret_cast<IBaseFilter*>(sender);
  auto pending = std::find(m_pending.begin(), m_pending.end(), pSender);
  if (pending != m_pending.end()) {
    m_pending.erase(pending);
  } else if (std::find(m_renderers.begin(), m_renderers.end(), pSender) != m_renderers.end()) {
    return false;  // a renderer that already reported in this run counts once
  } else {
    ++m_cAnonymous;
  }
  // An anonymous report stands in for one pending renderer, whichever it is. With three renderers,
  // one named report leaves 2 pending, and two anonymous ones then give 2 <= 2, which completes
  // the run. With no renderers, the first report completes it.
  m_bCompleted = m_pending.size() <= m_cAnonymous;
  return m_bCompleted;
}

CGraphEvents::CGraphEvents() : m_hQueued(CreateEventW(NULL, TRUE, FALSE, NULL)) {}

CGraphEvents::~CGraphEvents() {
  if (m_hQueued) CloseHandle(m_hQueued);
}

template <class Predicate>
bool CGraphEvents::WaitLocked(std::unique_lock<std::mutex>& lock, LONG lTimeoutMs,
                              Predicate done) {
  // The predicate is checked again after each wake-up, because one condition variable serves
  // waiters with different conditions. A time-out of 0 makes this a plain poll.
  if (lTimeoutMs < 0) {
    m_changed.wait(lock, done);
    return true;
  }
  return m_changed.wait_for(lock, std::chrono::milliseconds(lTimeoutMs), done);
}

void CGraphEvents::QueueLocked(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2) {
  m_queue.push_back(CEvent{lEventCode, lParam1, lParam2});
  SetEvent(m_hQueued);
  m_changed.notify_all();
}

void CGraphEvents::CompleteLocked(LONG lEventCode) {
  // The first completing code wins: after EC_ERRORABORT, a later EC_COMPLETE does not replace it.
  // Zero means not completed yet.
  if (!m_bInRun || m_lCompletion != 0) return;
  m_lCompletion = lEventCode;
  m_changed.notify_all();
}

void CGraphEvents::Notify(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (lEventCode == EC_COMPLETE) {
    // The tally records the report even with default handling cancelled, so WaitForCompletion
    // works either way. Default handling holds back the single reports and queues one EC_COMPLETE
    // for them all; outside a run it queues none.
    const bool bAllRendered = m_tally.Record(lParam2);
    if (!m_bDefaultCompleteHandling) {
      QueueLocked(lEventCode, lParam1, lParam2);
    } else if (bAllRendered) {
      QueueLocked(EC_COMPLETE, S_OK, 0);
    }
    if (bAllRendered) CompleteLocked(EC_COMPLETE);
    return;
  }
  QueueLocked(lEventCode, lParam1, lParam2);
  if (lEventCode == EC_ERRORABORT || lEventCode == EC_USERABORT) CompleteLocked(lEventCode);
}

HRESULT CGraphEvents::GetEvent(LONG* plEventCode, LONG_PTR* plParam1, LONG_PTR* plParam2,
                               LONG lTimeoutMs) {
  if (!plEventCode || !plParam1 || !plParam2) return E_POINTER;
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!WaitLocked(lock, lTimeoutMs, [this] { return !m_queue.empty(); })) {
    *plEventCode = 0;
    *plParam1 = 0;
    *plParam2 = 0;
    return E_ABORT;
  }
  const CEvent event = m_queue.front();
  m_queue.pop_front();
  // Resetting only on an empty queue, under the mutex that QueueLocked's callers hold, keeps the
  // handle in step with the queue.
  if (m_queue.empty()) ResetEvent(m_hQueued);
  *plEventCode = event.lCode;
  *plParam1 = event.lParam1;
  *plParam2 = event.lParam2;
  return S_OK;
}

HRESULT CGraphEvents::WaitForCompletion(LONG lTimeoutMs, LONG* plEventCode) {
  if (!plEventCode) return E_POINTER;
  *plEventCode = 0;
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_bInRun) return VFW_E_WRONG_STATE;
  if (!WaitLocked(lock, lTimeoutMs, [this] { return !m_bInRun || m_lCompletion != 0; })) {
    return E_ABORT;
  }
  // The wait also ends when EndRun clears m_bInRun, and then there is no code to return.
  if (!m_bInRun) return VFW_E_WRONG_STATE;
  *plEventCode = m_lCompletion;
  return S_OK;
}

HRESULT CGraphEvents::SetDefaultHandling(LONG lEventCode, bool bDefault) {
  if (lEventCode != EC_COMPLETE) return E_INVALIDARG;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bDefaultCompleteHandling = bDefault;
  return S_OK;
}

void CGraphEvents::BeginRun(std::vector<IBaseFilter*> renderers) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bInRun = true;
  m_lCompletion = 0;
  m_tally.Begin(std::move(renderers));
}

void CGraphEvents::EndRun() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bInRun = false;
  m_lCompletion = 0;
  m_tally.End();
  // Wakes WaitForCompletion so that it does not outlast the run; a GetEvent caller woken here goes
  // on waiting if the queue is still empty.
  m_changed.notify_all();
}
