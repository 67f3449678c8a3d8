// The shape of a graph as its filters' pins describe it: which filter feeds which, which filters
// render, and the order in which a graph manager hands state changes to them.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <vector>

#include "filter_graph_ref.h"

// Every pin of pFilter, each with one reference; empty when the filter cannot enumerate them.
std::vector<CStandinRef<IPin>> PinsOfFilter(IBaseFilter* pFilter);

// The filter that owns pPin, as a pointer for comparison only (NULL when the pin cannot say).
IBaseFilter* OwnerOfPin(IPin* pPin);

// The filters that pFilter's connected output pins feed, as pointers for comparison only.
std::vector<IBaseFilter*> FiltersDownstreamOf(IBaseFilter* pFilter);

// A renderer has no output pins and at least one connected input pin.
bool IsRendererFilter(IBaseFilter* pFilter);

// The filters reordered so that each comes before the filters upstream of it (renderers first),
// keeping the given order among filters that do not feed each other. A cycle is broken where
// it is found: every filter appears once.
std::vector<IBaseFilter*> OrderDownstreamFirst(const std::vector<IBaseFilter*>& filters);

// Breaks every connection of pFilter's pins, on both sides of each.
void DisconnectPinsOfFilter(IBaseFilter* pFilter);
