/*
 * Reads a graph's connections by asking each filter for its pins and each pin for its peer, so
 * every answer reflects the moment of the call and nothing is cached. The pin list feeds the
 * downstream edges, the renderer test and the disconnecting. Ordering collects the edges first, as
 * indexes into the given list, and then walks those depth-first. Pins are held by counted
 * references while in use, but filters come back as bare pointers, so the caller must keep them
 * alive.
 */
#include "filter_graph_topology.h"

#include <algorithm>
#include <cstddef>

std::vector<CStandinRef<IPin>> PinsOfFilter(IBaseFilter* pFilter) {
  std::vector<CStandinRef<IPin>> pins;
  CStandinRef<IEnumPins> pEnum;
  if (FAILED(pFilter->EnumPins(pEnum.Receive())) || !pEnum) return pins;
  for (;;) {
    CStandinRef<IPin> pPin;
    ULONG cFetched = 0;
    // A failure ends the walk just as the end of the list does, and the pins gathered so far are
    // returned.
    if (pEnum->Next(1, pPin.Receive(), &cFetched) != S_OK || cFetched != 1 || !pPin) break;
    pins.push_back(std::move(pPin));
  }
  return pins;
}

namespace {

bool IsOutputPin(IPin* pPin) {
  PIN_DIRECTION dir = PINDIR_INPUT;
  // A pin that cannot report its direction counts as an input.
  return SUCCEEDED(pPin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT;
}

bool IsConnectedPin(IPin* pPin) {
  CStandinRef<IPin> pPeer;
  return pPin->ConnectedTo(pPeer.Receive()) == S_OK && pPeer;
}

}  // namespace

IBaseFilter* OwnerOfPin(IPin* pPin) {
  PIN_INFO info = {};
  if (FAILED(pPin->QueryPinInfo(&info))) return nullptr;
  // The reference QueryPinInfo hands back is not kept: the pointer only identifies the filter,
  // which the pin we still hold keeps alive.
  if (info.pFilter) info.pFilter->Release();
  return info.pFilter;
}

std::vector<IBaseFilter*> FiltersDownstreamOf(IBaseFilter* pFilter) {
  std::vector<IBaseFilter*> downstream;
  for (const CStandinRef<IPin>& pPin : PinsOfFilter(pFilter)) {
    if (!IsOutputPin(pPin.Get())) continue;
    CStandinRef<IPin> pPeer;
    if (pPin->ConnectedTo(pPeer.Receive()) != S_OK || !pPeer) continue;
    if (IBaseFilter* pNext = OwnerOfPin(pPeer.Get())) downstream.push_back(pNext);
  }
  return downstream;
}

bool IsRendererFilter(IBaseFilter* pFilter) {
  bool bConnectedInput = false;
  for (const CStandinRef<IPin>& pPin : PinsOfFilter(pFilter)) {
    if (IsOutputPin(pPin.Get())) return false;
    if (IsConnectedPin(pPin.Get())) bConnectedInput = true;
  }
  return bConnectedInput;
}

namespace {

// Depth-first over the downstream edges: a filter is placed once everything it feeds is placed.
class CDownstreamFirstOrder {
 public:
  explicit CDownstreamFirstOrder(const std::vector<IBaseFilter*>& filters)
      : m_filters(filters), m_visited(filters.size(), false), m_downstream(filters.size()) {
    for (size_t i = 0; i < m_filters.size(); ++i) {
      for (IBaseFilter* pNext : FiltersDownstreamOf(m_filters[i])) {
        auto it = std::find(m_filters.begin(), m_filters.end(), pNext);
        // Edges to filters outside the given list are dropped, so the result holds only what the
        // caller passed in.
        if (it != m_filters.end()) m_downstream[i].push_back(size_t(it - m_filters.begin()));
      }
    }
  }

  std::vector<IBaseFilter*> Build() {
    for (size_t i = 0; i < m_filters.size(); ++i) Visit(i);
    return std::move(m_order);
  }

 private:
  void Visit(size_t i) {
    if (m_visited[i]) return;
    // Marked before the recursion, which is what ends a cycle: if A and B feed each other,
    // visiting A enters B, finds A already marked, and places B, then A.
    m_visited[i] = true;
    for (size_t next : m_downstream[i]) Visit(next);
    m_order.push_back(m_filters[i]);
  }

  const std::vector<IBaseFilter*>& m_filters;
  std::vector<bool> m_visited;
  std::vector<std::vector<size_t>> m_downstream;
  std::vector<IBaseFilter*> m_order;
};

}  // namespace

std::vector<IBaseFilter*> OrderDownstreamFirst(const std::vector<IBaseFilter*>& filters) {
  return CDownstreamFirstOrder(filters).Build();
}

void DisconnectPinsOfFilter(IBaseFilter* pFilter) {
  for (const CStandinRef<IPin>& pPin : PinsOfFilter(pFilter)) {
    CStandinRef<IPin> pPeer;
    if (pPin->ConnectedTo(pPeer.Receive()) != S_OK || !pPeer) continue;
    // The peer was fetched beforehand because each Disconnect clears one side only, and a
    // disconnected pin no longer knows its peer.
    pPin->Disconnect();
    pPeer->Disconnect();
  }
}
