// CFilterGraphStub: the IFilterGraph face of a test's fake graph. A filter only keeps the graph it
// joins and asks it for its event sink; none of the graph's own methods is ever called, so they
// all answer E_NOTIMPL here and each fake adds IUnknown and whatever it records.
#pragma once

#include <windows.h>
#include <dshow.h>

class CFilterGraphStub : public IFilterGraph {
 public:
  STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
};
