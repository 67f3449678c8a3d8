/*
 * Renders the filter's trace records and pin counters as text lines. CTraceLineSink is a
 * reference-counted COM object that receives records, takes the first one's time as zero and
 * writes a line for each to its file under a mutex. PrintPinCounters works on request instead: it
 * asks the filter for its diagnostics interface and prints a line per pin. The two Format
 * functions only build strings and touch no shared state.
 */
#include "tools/reference_host/host_diagnostics.h"

#include <new>

namespace {

// The names are indexed by level value, so their order must follow VtTraceLevel and the table must
// reach Verbose. Other values give "?" instead of reading outside it.
const char* LevelName(int nLevel) {
  static const char* const kNames[] = {"off", "ERROR", "WARN", "info", "verbose"};
  return nLevel >= 0 && nLevel <= VtTraceLevel::Verbose ? kNames[nLevel] : "?";
}

const char* CategoryName(int nCategory) {
  static const char* const kNames[] = {"state",      "connection",  "seek",       "flush",
                                       "segment",    "end",         "graph-event", "proposal",
                                       "lateness",   "worker",      "fetch",       "sample",
                                       "trace"};
  return nCategory >= 0 && nCategory <= VtTraceCategory::Trace ? kNames[nCategory] : "?";
}

// The filter's texts are plain ASCII.
std::string Narrow(const WCHAR* psz) {
  // A null text gives an empty string, and each unit from 128 up becomes one '?'.
  std::string str;
  for (; psz != NULL && *psz != 0; ++psz) str += *psz < 128 ? static_cast<char>(*psz) : '?';
  return str;
}

}  // namespace

std::string FormatTraceRecord(const VtTraceRecord& r, LONGLONG llOriginUs) {
  // Records of different threads may reach the sink a little out of time order.
  const LONGLONG llDelta = r.llTimeUs - llOriginUs;
  // The sign is printed apart from the magnitude. At -1500 us the whole seconds are 0, which would
  // show no minus, and the remainder would be negative; this way it reads as a minus sign and
  // 0.001500.
  const LONGLONG llUs = llDelta < 0 ? -llDelta : llDelta;
  char szPin[16];
  if (r.nPin < 0) {
    std::snprintf(szPin, sizeof(szPin), "-");
  } else {
    std::snprintf(szPin, sizeof(szPin), "%d", r.nPin);
  }
  char szHead[160];
  std::snprintf(szHead, sizeof(szHead), "%s%4lld.%06lld t%-6lu %-7s %-11s pin %-2s ",
                llDelta < 0 ? "-" : "", static_cast<long long>(llUs / 1000000),
                static_cast<long long>(llUs % 1000000),
                static_cast<unsigned long>(r.dwThreadId), LevelName(r.nLevel),
                CategoryName(r.nCategory), szPin);
  char szTail[160];
  std::snprintf(szTail, sizeof(szTail), " hr 0x%08lx [%lld %lld %lld %lld]",
                static_cast<unsigned long>(static_cast<ULONG>(r.hr)),
                static_cast<long long>(r.llArg[0]),
                static_cast<long long>(r.llArg[1]), static_cast<long long>(r.llArg[2]),
                static_cast<long long>(r.llArg[3]));
  // The text is joined as a std::string, so its length is not bound by the fixed buffers, which
  // hold just the numeric fields and short names.
  std::string line = szHead + Narrow(r.pszText) + szTail;
  // Only the first 32 bits are shown; for media subtypes built from a FOURCC these are the code
  // itself. GUID_NULL means there is nothing to add.
  if (!IsEqualGUID(r.guid, GUID_NULL)) {
    char szGuid[48];
    std::snprintf(szGuid, sizeof(szGuid), " subtype %08lx",
                  static_cast<unsigned long>(r.guid.Data1));
    line += szGuid;
  }
  return line;
}

// The arguments must stay in the order of the format's fields, since they nearly all share one
// type and a swap would compile unnoticed. snprintf cuts the line at the buffer's size.
std::string FormatPinCounters(const VtPinCounters& c) {
  char sz[512];
  std::snprintf(sz, sizeof(sz),
                "pin %d (%s, stream %d): %lld delivered, %lld refused, %lld ends; %lld fetches, "
                "%lld failed, %lld empty; %lld deliveries failed, %lld released undelivered, "
                "%lld frames skipped late; proposals %lld accepted, %lld refused; fetch "
                "%lld/%lld/%lld us, delivery %lld/%lld/%lld us (last/mean/max)",
                c.nPin, c.bVideo ? "video" : "audio", c.nStream,
                static_cast<long long>(c.llSamplesDelivered),
                static_cast<long long>(c.llSamplesRefused),
                static_cast<long long>(c.llEndOfStreams), static_cast<long long>(c.llFetches),
                static_cast<long long>(c.llFetchFailures),
                static_cast<long long>(c.llFetchesEmpty),
                static_cast<long long>(c.llDeliveryFailures),
                static_cast<long long>(c.llReleasedUndelivered),
                static_cast<long long>(c.llFramesSkippedLate),
                static_cast<long long>(c.llQueryAcceptAccepted),
                static_cast<long long>(c.llQueryAcceptRefused),
                static_cast<long long>(c.llFetchLastUs), static_cast<long long>(c.llFetchMeanUs),
                static_cast<long long>(c.llFetchMaxUs),
                static_cast<long long>(c.llDeliveryLastUs),
                static_cast<long long>(c.llDeliveryMeanUs),
                static_cast<long long>(c.llDeliveryMaxUs));
  return sz;
}

// Stops at the first pin whose counters cannot be read and returns that error, with the earlier
// pins already printed. The heading appears even if the pin count fails.
HRESULT PrintPinCounters(IUnknown* pFilter, FILE* pOut) {
  if (pFilter == NULL || pOut == NULL) return E_POINTER;
  IQuenVantrelDiagnostics* pDiagnostics = NULL;
  HRESULT hr = pFilter->QueryInterface(IID_IQuenVantrelDiagnostics,
                                       reinterpret_cast<void**>(&pDiagnostics));
  // A success code that comes with a null pointer is turned into E_NOINTERFACE, so the caller does
  // not take it for success.
  if (FAILED(hr) || pDiagnostics == NULL) return FAILED(hr) ? hr : E_NOINTERFACE;
  int nPins = 0;
  hr = pDiagnostics->GetDiagnosticPinCount(&nPins);
  std::fprintf(pOut, "the filter's counters:\n");
  for (int i = 0; SUCCEEDED(hr) && i < nPins; ++i) {
    VtPinCounters counters = {};
    // States the structure's size to the callee before each call, on a freshly zeroed record.
    counters.cbSize = sizeof(counters);
    hr = pDiagnostics->GetPinCounters(i, &counters);
    if (SUCCEEDED(hr)) std::fprintf(pOut, "  %s\n", FormatPinCounters(counters).c_str());
  }
  // Reached on success and on failure of the loop alike, which balances the QueryInterface
  // reference.
  pDiagnostics->Release();
  return hr;
}

// Returns null when memory runs out, so the caller must check the result.
CTraceLineSink* CTraceLineSink::Create(FILE* pFile) {
  return new (std::nothrow) CTraceLineSink(pFile);
}

STDMETHODIMP CTraceLineSink::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IQuenVantrelTraceSink)) {
    *ppv = static_cast<IQuenVantrelTraceSink*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CTraceLineSink::AddRef() { return ++m_cRef; }

STDMETHODIMP_(ULONG) CTraceLineSink::Release() {
  // The count is kept in a local because the member is gone once the object deletes itself.
  const ULONG cRef = --m_cRef;
  if (cRef == 0) delete this;
  return cRef;
}

STDMETHODIMP CTraceLineSink::OnTraceRecord(const VtTraceRecord* pRecord) {
  // A record larger than this structure is accepted and only the known fields are read; a smaller
  // one would be read past its end.
  if (pRecord == NULL || pRecord->cbSize < sizeof(VtTraceRecord)) return E_INVALIDARG;
  // Held over the origin, the write and the line count, so records from several threads cannot
  // both set the origin or lose a count.
  std::lock_guard<std::mutex> lock(m_mutex);
  // A negative origin means none is set yet. The first record to get the lock prints as 0.000000,
  // and one stamped earlier but arriving later prints as negative.
  if (m_llOriginUs < 0) m_llOriginUs = pRecord->llTimeUs;
  std::fprintf(m_pFile, "%s\n", FormatTraceRecord(*pRecord, m_llOriginUs).c_str());
  ++m_llLines;
  return S_OK;
}
