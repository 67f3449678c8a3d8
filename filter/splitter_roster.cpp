// The pin roster: which pin classes each build mode makes of the source's streams (or of its
// track items), which settings a new pin takes from the filter, and the duration.
//
// Locks: every function here runs under m_Lock, which SetSource holds for the whole build; the
// roster only changes while the filter is stopped, so no worker runs in a pin being replaced.
#include <climits>
#include <cstring>
#include <new>

#include "filter/splitter_arithmetic.h"
#include "filter/vantrel_splitter.h"
#include "pins/audio_output_pin.h"
#include "pins/placeholder_pins.h"
#include "pins/tessor_output_pin.h"

namespace {

typedef CTessorOutputPin* (*PFN_NEW_VIDEO_PIN)(HRESULT* phr, CVantrelSplitter* pFilter,
                                               CCritSec* pLock, const BYTE* pVideoFormat,
                                               int nSourceWidth, int nSourceHeight,
                                               ITimelineSource* pSource, int nStream);

template <class TPin>
CTessorOutputPin* NewVideoPin(HRESULT* phr, CVantrelSplitter* pFilter, CCritSec* pLock,
                              const BYTE* pVideoFormat, int nSourceWidth, int nSourceHeight,
                              ITimelineSource* pSource, int nStream) {
  return new (std::nothrow)
      TPin(phr, pFilter, pLock, pVideoFormat, nSourceWidth, nSourceHeight, pSource, nStream);
}

}  // namespace

// Every stream roster gives its new pins the filter's m_bBackground and m_nPriority.
struct CVantrelSplitter::StreamRoster {
  PFN_NEW_VIDEO_PIN pfnNewVideoPin;
  BOOL bCopyTimeLimit;  // otherwise the pins keep no limit
};

const CVantrelSplitter::StreamRoster* CVantrelSplitter::ChooseStreamRoster(int nMode,
                                                                           BOOL bTwoPass) {
  // The live modes run at the renderer's pace and stop where the timeline ends; only the
  // stepped export rosters honour the time limit.
  static const StreamRoster kPlayback = {&NewVideoPin<CVideoOutputPin>, TRUE};
  static const StreamRoster kExport = {&NewVideoPin<CExportVideoOutputPin>, TRUE};
  static const StreamRoster kPreview = {&NewVideoPin<CVideoPreviewOutputPin>, FALSE};
  static const StreamRoster kForceSync = {&NewVideoPin<CVideoForceSyncOutputPin2>, FALSE};
  static const StreamRoster kTwoPass = {&NewVideoPin<CVideoTwoPassPin>, TRUE};
  switch (nMode) {
    case BuildMode::Playback:
      return &kPlayback;
    case BuildMode::Preview:
      return &kPreview;
    case BuildMode::ForceSync:
      return &kForceSync;
    case BuildMode::Export:
      if (!bTwoPass) return &kExport;
      break;
    default:
      break;
  }
  // Every other value, Export with two passes included, builds the two-pass roster when two
  // passes are on, and nothing otherwise.
  return bTwoPass ? &kTwoPass : NULL;
}

HRESULT CVantrelSplitter::BuildRosterLocked() {
  ClearRosterLocked();
  delete[] m_ppPins;
  m_ppPins = NULL;
  IncrementPinVersion();

  ITimelineSource* const pSource = m_pSource.load();
  if (pSource == NULL) return VT_E_NOT_READY;

  const int nMode = BuildMode();
  HRESULT hr = S_OK;
  if (nMode == BuildMode::Track) {
    hr = BuildTrackRosterLocked(pSource);
  } else {
    const StreamRoster* pRoster = ChooseStreamRoster(nMode, m_bTwoPass.load());
    if (pRoster != NULL) hr = BuildStreamRosterLocked(pSource, *pRoster);
  }
  // Without a track collection nothing was built and the duration stays as it was.
  if (hr == E_FAIL) return hr;
  SetDurationLocked(pSource);
  return hr;
}

HRESULT CVantrelSplitter::BuildStreamRosterLocked(ITimelineSource* pSource,
                                                  const StreamRoster& roster) {
  int nCount = 0;
  if (FAILED(pSource->GetStreamCount(&nCount)) || nCount <= 0) return S_OK;
  if (!AllocateRosterLocked(nCount)) return E_OUTOFMEMORY;

  CHostRef<IStreamSelect> select;
  HostQueryInterface(pSource, select);

  // One record serves every stream: the pins copy what they keep of it.
  StreamInfo info;
  for (int i = 0; i < nCount; ++i) {
    std::memset(&info, 0, sizeof(info));
    if (FAILED(pSource->GetStreamInfo(i, &info))) continue;
    if (select && select->IsStreamSelected(i) == 0) continue;
    if (info.nKind != StreamInfo::Audio && info.nKind != StreamInfo::Video) continue;

    HRESULT hrPin = S_OK;
    CTessorOutputPin* pPin = NewStreamPinLocked(pSource, roster, &info, i, &hrPin);
    if (!AppendPinLocked(pPin, hrPin)) continue;
    pPin->SetBackgroundMode(m_bBackground.load());
    pPin->SetPriority(m_nPriority.load());
    if (roster.bCopyTimeLimit) pPin->SetTimeLimit(m_nTimeLimitMs.load());
  }
  return S_OK;
}

CTessorOutputPin* CVantrelSplitter::NewStreamPinLocked(ITimelineSource* pSource,
                                                       const StreamRoster& roster,
                                                       StreamInfo* pInfo, int nStream,
                                                       HRESULT* phr) {
  if (pInfo->nKind == StreamInfo::Audio) {
    return new (std::nothrow) CAuidoOutputPin(phr, this, &m_Lock, &pInfo->wfx, pSource, nStream);
  }

  m_bHasVideo = TRUE;
  m_nSourceWidth = pInfo->video.nWidth;
  m_nSourceHeight = pInfo->video.nHeight;
  // SetDisplaySize alone switches the override on with no output size: such a stream keeps its
  // own size, since a 0 x 0 frame would carry no picture at all.
  if (m_bSizeOverride.load()) {
    const int nOutputWidth = m_nOutputWidth.load();
    const int nOutputHeight = m_nOutputHeight.load();
    if (splitter_arithmetic::HasArea(nOutputWidth, nOutputHeight)) {
      pInfo->video.nWidth = nOutputWidth;
      pInfo->video.nHeight = nOutputHeight;
    }
  }
  return roster.pfnNewVideoPin(phr, this, &m_Lock, reinterpret_cast<const BYTE*>(&pInfo->video),
                               m_nSourceWidth, m_nSourceHeight, pSource, nStream);
}

HRESULT CVantrelSplitter::BuildTrackRosterLocked(ITimelineSource* pSource) {
  CHostRef<ITrackCollection> collection;
  if (FAILED(HostQueryInterface(pSource, collection))) return E_FAIL;

  const int nCount = collection->GetCount();
  if (nCount <= 0) return S_OK;
  // Two pins for every item that might be eligible: which are is known only item by item.
  if (nCount > INT_MAX / 2 || !AllocateRosterLocked(nCount * 2)) return E_OUTOFMEMORY;

  for (int i = 0; i < nCount; ++i) {
    CHostRef<ITrackItem> item;
    if (FAILED(collection->GetItem(i, &item)) || !item) continue;
    if (item->IsExcluded() != 0) continue;
    // The pins keep the item's address but no reference; the item is released here.
    static const int kTrackFlags[] = {1, 0};
    for (int nFlag : kTrackFlags) {
      HRESULT hrPin = S_OK;
      CTessorOutputPin* pPin =
          new (std::nothrow) CVantrelOutputPin(&hrPin, this, &m_Lock, item.Get(), nFlag);
      AppendPinLocked(pPin, hrPin);
    }
  }
  return S_OK;
}

BOOL CVantrelSplitter::AllocateRosterLocked(int nEntries) {
  m_ppPins = new (std::nothrow) CTessorOutputPin*[nEntries];
  if (m_ppPins == NULL) return FALSE;
  for (int i = 0; i < nEntries; ++i) m_ppPins[i] = NULL;
  return TRUE;
}

BOOL CVantrelSplitter::AppendPinLocked(CTessorOutputPin* pPin, HRESULT hrConstruct) {
  if (pPin == NULL) return FALSE;
  // A pin whose construction failed (no name, no events) would stall or break its worker.
  if (FAILED(hrConstruct)) {
    delete pPin;
    return FALSE;
  }
  m_ppPins[m_nPins++] = pPin;
  return TRUE;
}

void CVantrelSplitter::SetDurationLocked(ITimelineSource* pSource) {
  int nMs = 0;
  pSource->GetDuration(&nMs);
  m_rtDuration = VtMsToRefTime(nMs);
  const int nLimitMs = m_nTimeLimitMs.load();
  if (BuildMode() == BuildMode::Export && nLimitMs > 0 && nLimitMs <= nMs) {
    m_rtDuration = VtMsToRefTime(nLimitMs);
  }
}

void CVantrelSplitter::ClearRosterLocked() {
  for (int i = 0; i < m_nPins; ++i) {
    CTessorOutputPin* pPin = m_ppPins[i];
    if (pPin == NULL) continue;
    if (pPin->IsConnected()) {
      pPin->GetConnected()->Disconnect();
      pPin->Disconnect();
    }
    delete pPin;
    m_ppPins[i] = NULL;
  }
  m_nPins = 0;
}
