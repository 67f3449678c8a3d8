// The pin roster: which pin classes each build mode makes of the source's streams (or of its
// track items), which settings a new pin takes from the filter, and the duration.
//
// Locks: every function here runs under m_Lock, which SetSource holds for the whole build; the
// roster only changes while the filter is stopped, so no worker runs in a pin being replaced.
// The array itself is also written under m_RosterLock, which the setters walk it under. It grows
// with the pins actually built: a host's stream or item count is only a promise, and a huge one
// must not be taken as the room to set aside before a single stream was looked at.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "filter/vantrel_splitter.h"
#include "pins/host_arithmetic.h"
#include "pins/tessor_output_pin.h"
#include "pins/video_format.h"

namespace {

// Room for a playback pair or a track item's two pins, with some to spare before the first growth.
const int kFirstPinRoom = 4;

}  // namespace

// Every stream roster gives its new pins the filter's m_bBackground and m_nPriority.
struct CVantrelSplitter::StreamRoster {
  PinKind videoKind;
  BOOL bCopyTimeLimit;  // otherwise the pins keep no limit
};

const CVantrelSplitter::StreamRoster* CVantrelSplitter::ChooseStreamRoster(int nMode,
                                                                           BOOL bTwoPass) {
  // The live modes run at the renderer's pace and stop where the timeline ends; only the
  // stepped export rosters honour the time limit.
  static const StreamRoster kPlayback = {PinKind::PlaybackVideo, TRUE};
  static const StreamRoster kExport = {PinKind::ExportVideo, TRUE};
  static const StreamRoster kPreview = {PinKind::PreviewVideo, FALSE};
  static const StreamRoster kForceSync = {PinKind::ForceSyncVideo, FALSE};
  static const StreamRoster kTwoPass = {PinKind::TwoPassVideo, TRUE};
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
  IncrementPinVersion();

  ITimelineSource* const pSource = m_pSource.load();
  if (pSource == NULL) return VT_E_NOT_READY;

  const int nMode = m_Clock.BuildMode();
  HRESULT hr = S_OK;
  if (nMode == BuildMode::Track) {
    hr = BuildTrackRosterLocked(pSource);
  } else {
    const StreamRoster* pRoster = ChooseStreamRoster(nMode, m_bTwoPass.load());
    if (pRoster != NULL) hr = BuildStreamRosterLocked(pSource, *pRoster);
  }
  // Without a track collection nothing was built; without room for every pin the pins built so
  // far go again, rather than pass for the whole roster. Either way the duration stays as it was.
  if (hr == E_OUTOFMEMORY) ClearRosterLocked(TRUE);
  if (FAILED(hr)) return hr;
  SetDurationLocked(pSource);
  return hr;
}

HRESULT CVantrelSplitter::BuildStreamRosterLocked(ITimelineSource* pSource,
                                                  const StreamRoster& roster) {
  int nCount = 0;
  if (FAILED(pSource->GetStreamCount(&nCount)) || nCount <= 0) return S_OK;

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
    const HRESULT hr = AppendPinLocked(pPin, hrPin);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

PinArgs CVantrelSplitter::NewPinArgsLocked(ITimelineSource* pSource) const {
  PinArgs args;
  args.pFilter = const_cast<CVantrelSplitter*>(this);
  args.pLock = const_cast<CCritSec*>(&m_Lock);
  args.pClock = const_cast<CStreamClock*>(&m_Clock);
  args.pSeeking = const_cast<CVantrelSplitter*>(this);
  args.pTrace = const_cast<CTraceHub*>(&m_Trace);
  args.nBuildMode = m_Clock.BuildMode();
  args.pSource = pSource;
  return args;
}

CTessorOutputPin* CVantrelSplitter::NewStreamPinLocked(ITimelineSource* pSource,
                                                       const StreamRoster& roster,
                                                       StreamInfo* pInfo, int nStream,
                                                       HRESULT* phr) {
  PinArgs args = NewPinArgsLocked(pSource);
  args.nStream = nStream;
  args.settings.bBackground = m_bBackground.load();
  args.settings.nPriority = m_nPriority.load();
  if (roster.bCopyTimeLimit) args.settings.nTimeLimitMs = m_nTimeLimitMs.load();
  if (pInfo->nKind == StreamInfo::Audio) {
    args.wfx = pInfo->wfx;
    return CreatePin(PinKind::Audio, args, phr);
  }

  m_nSourceWidth = pInfo->video.nWidth;
  m_nSourceHeight = pInfo->video.nHeight;
  // SetDisplaySize alone switches the override on with no output size: such a stream keeps its
  // own size, since a 0 x 0 frame would carry no picture at all.
  if (m_bSizeOverride.load()) {
    const int nOutputWidth = m_nOutputWidth.load();
    const int nOutputHeight = m_nOutputHeight.load();
    if (host_arithmetic::HasArea(nOutputWidth, nOutputHeight)) {
      pInfo->video.nWidth = nOutputWidth;
      pInfo->video.nHeight = nOutputHeight;
    }
  }
  args.video = pInfo->video;
  // Video carries the filter's position in place of audio, but only a stream the pins can play
  // (at its size after the override): beside a pin that offers no type the audio keeps it, or
  // the progress would stay at 0 for the whole export.
  if (video_format::CVideoStream(reinterpret_cast<const BYTE*>(&args.video)).IsUsable()) {
    m_Clock.MarkVideoBuilt();
  }
  args.nSourceWidth = m_nSourceWidth;
  args.nSourceHeight = m_nSourceHeight;
  return CreatePin(roster.videoKind, args, phr);
}

HRESULT CVantrelSplitter::BuildTrackRosterLocked(ITimelineSource* pSource) {
  CHostRef<ITrackCollection> collection;
  if (FAILED(HostQueryInterface(pSource, collection))) return E_FAIL;

  const int nCount = collection->GetCount();
  for (int i = 0; i < nCount; ++i) {
    CHostRef<ITrackItem> item;
    if (FAILED(collection->GetItem(i, &item)) || !item) continue;
    if (item->IsExcluded() != 0) continue;
    // The pins keep the item's address but no reference; the item is released here.
    static const int kTrackFlags[] = {1, 0};
    for (int nFlag : kTrackFlags) {
      PinArgs args = NewPinArgsLocked(NULL);
      args.pTrackItem = item.Get();
      args.nTrackFlag = nFlag;
      HRESULT hrPin = S_OK;
      CTessorOutputPin* pPin = CreatePin(PinKind::Track, args, &hrPin);
      const HRESULT hr = AppendPinLocked(pPin, hrPin);
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

HRESULT CVantrelSplitter::AppendPinLocked(CTessorOutputPin* pPin, HRESULT hrConstruct) {
  if (pPin == NULL) return S_FALSE;
  // Pins of one name are told apart by their ids: the first keeps the plain name, so that
  // FindPin("Audio") still finds it; the later ones add their ordinal. A pin whose construction
  // failed may have no name to compare.
  if (SUCCEEDED(hrConstruct)) {
    int nSameName = 0;
    for (int i = 0; i < m_nPins; ++i) {
      if (wcscmp(m_ppPins[i]->Name(), pPin->Name()) == 0) ++nSameName;
    }
    if (nSameName > 0) {
      WCHAR szId[64];
      swprintf(szId, sizeof(szId) / sizeof(szId[0]), L"%ls %d", pPin->Name(), nSameName + 1);
      hrConstruct = pPin->SetId(szId);
    }
  }
  // A pin whose construction failed (no name, no events) would stall or break its worker.
  if (FAILED(hrConstruct)) {
    delete pPin;
    return S_FALSE;
  }
  if (!MakeRoomForPinLocked()) {
    delete pPin;
    return E_OUTOFMEMORY;
  }
  pPin->SetDiagnosticIndex(m_nPins);
  CAutoLock lock(&m_RosterLock);
  m_ppPins[m_nPins++] = pPin;
  return S_OK;
}

BOOL CVantrelSplitter::MakeRoomForPinLocked() {
  if (m_nPins < m_nPinRoom) return TRUE;
  if (m_nPinRoom == INT_MAX) return FALSE;
  const int nRoom = m_nPinRoom == 0            ? kFirstPinRoom
                    : m_nPinRoom > INT_MAX / 2 ? INT_MAX
                                               : m_nPinRoom * 2;
  CTessorOutputPin** ppPins = new (std::nothrow) CTessorOutputPin*[nRoom]();
  if (ppPins == NULL) return FALSE;
  std::copy(m_ppPins, m_ppPins + m_nPins, ppPins);
  // The setters may be walking the old array: it goes only once they can no longer reach it.
  CTessorOutputPin** ppOld = NULL;
  {
    CAutoLock lock(&m_RosterLock);
    ppOld = m_ppPins;
    m_ppPins = ppPins;
  }
  m_nPinRoom = nRoom;
  delete[] ppOld;
  return TRUE;
}

void CVantrelSplitter::SetDurationLocked(ITimelineSource* pSource) {
  int nMs = 0;
  pSource->GetDuration(&nMs);
  const int nLimitMs = m_nTimeLimitMs.load();
  const BOOL bLimited = m_Clock.BuildMode() == BuildMode::Export && nLimitMs > 0 && nLimitMs <= nMs;
  m_Clock.SetDuration(VtMsToRefTime(bLimited ? nLimitMs : nMs));
}

HRESULT CVantrelSplitter::ClearRosterLocked(BOOL bForce) {
  // Both sides first, the peer before the pin: a peer that refuses (it is not stopped) still
  // points to the pin, which must then live on.
  for (int i = 0; i < m_nPins; ++i) {
    CTessorOutputPin* pPin = m_ppPins[i];
    if (pPin == NULL || !pPin->IsConnected()) continue;
    HRESULT hr = pPin->GetConnected()->Disconnect();
    if (SUCCEEDED(hr)) hr = pPin->Disconnect();
    if (FAILED(hr) && !bForce) return hr;
  }

  CTessorOutputPin** ppPins = NULL;
  int nPins = 0;
  {
    CAutoLock lock(&m_RosterLock);
    ppPins = m_ppPins;
    nPins = m_nPins;
    m_ppPins = NULL;
    m_nPins = 0;
  }
  m_nPinRoom = 0;
  // A later pin may be built where a deleted one lived: no path of the old roster stays known.
  m_SeekPaths.Forget();
  for (int i = 0; i < nPins; ++i) delete ppPins[i];
  delete[] ppPins;
  return S_OK;
}
