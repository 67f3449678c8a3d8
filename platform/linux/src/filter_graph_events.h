// The graph's event side: the queue behind IMediaEvent(Ex), the default handling of the
// renderers' EC_COMPLETE, and the completion that WaitForCompletion waits for.
//
// Filters call Notify from their own threads (workers, renderers) while the application reads
// events on its thread and the graph begins and ends runs on the thread that changes state.
// Lock order: the graph lock, then m_mutex; nothing is called out of this class under m_mutex
// except SetEvent/ResetEvent.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

// Counts the renderers' EC_COMPLETE reports within one run.
class CRendererCompletionTally {
 public:
  // A new run with these renderers; earlier reports no longer count.
  void Begin(std::vector<IBaseFilter*> renderers);
  // The graph stopped: reports are ignored until the next run.
  void End();
  // One EC_COMPLETE whose second parameter names the renderer that sent it, or is 0 (a report
  // that names no renderer of the run counts as one more anonymous renderer). True exactly once
  // a run: when every renderer has reported.
  bool Record(LONG_PTR sender);

 private:
  bool m_bActive = false;
  bool m_bCompleted = false;
  std::vector<IBaseFilter*> m_renderers;  // identities only; the graph holds the references
  std::vector<IBaseFilter*> m_pending;    // renderers of the run that have not reported yet
  size_t m_cAnonymous = 0;
};

class CGraphEvents {
 public:
  CGraphEvents();
  ~CGraphEvents();
  CGraphEvents(const CGraphEvents&) = delete;
  CGraphEvents& operator=(const CGraphEvents&) = delete;

  // FALSE when the event handle could not be created: the graph is then not usable.
  bool IsValid() const { return m_hQueued != NULL; }
  // Manual-reset, signalled while events are queued.
  HANDLE Handle() const { return m_hQueued; }

  // IMediaEventSink::Notify: queues the event, or hands EC_COMPLETE to the default handling.
  void Notify(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2);
  // The oldest event; E_ABORT (and zeros) when none arrives within lTimeoutMs (negative: no limit).
  HRESULT GetEvent(LONG* plEventCode, LONG_PTR* plParam1, LONG_PTR* plParam2, LONG lTimeoutMs);
  // Waits for the run's EC_COMPLETE, EC_ERRORABORT or EC_USERABORT without taking it (or any
  // other event) off the queue. VFW_E_WRONG_STATE while stopped, also when the graph stops
  // during the wait; E_ABORT on time-out.
  HRESULT WaitForCompletion(LONG lTimeoutMs, LONG* plEventCode);
  // Cancel (FALSE) or restore (TRUE) the default handling of an event code. Only EC_COMPLETE
  // has default handling here; other codes give E_INVALIDARG.
  HRESULT SetDefaultHandling(LONG lEventCode, bool bDefault);

  // The graph leaves Stopped with these renderers (before any filter changes state).
  void BeginRun(std::vector<IBaseFilter*> renderers);
  // The graph stops (before any filter is stopped).
  void EndRun();

 private:
  struct CEvent {
    LONG lCode;
    LONG_PTR lParam1;
    LONG_PTR lParam2;
  };
  // Waits on m_changed until done() holds; false on time-out. lTimeoutMs < 0: no limit.
  template <class Predicate>
  bool WaitLocked(std::unique_lock<std::mutex>& lock, LONG lTimeoutMs, Predicate done);
  void QueueLocked(LONG lEventCode, LONG_PTR lParam1, LONG_PTR lParam2);
  void CompleteLocked(LONG lEventCode);

  std::mutex m_mutex;
  std::condition_variable m_changed;        // an event was queued, the run completed or ended
  std::deque<CEvent> m_queue;               // guarded by m_mutex
  HANDLE m_hQueued;                         // set and reset under m_mutex with m_queue
  bool m_bInRun = false;                    // guarded by m_mutex: between BeginRun and EndRun
  LONG m_lCompletion = 0;                   // guarded by m_mutex: the run's completing code
  bool m_bDefaultCompleteHandling = true;   // guarded by m_mutex
  CRendererCompletionTally m_tally;         // guarded by m_mutex
};
