/*
 * Flattens a REGFILTER2 into one byte buffer, field by field in a fixed order. Version 1 pins are
 * converted as they are reached, so one pin writer serves both versions. The buffer is handed over
 * only at the end, so an early error return leaves the caller's data as it was.
 */
#include "filter_mapper_data.h"

namespace {

class CFilterDataWriter {
 public:
  // Copies the value as it lies in memory, so the little-endian layout relies on a little-endian
  // host.
  void Dword(DWORD dw) { Bytes(&dw, sizeof dw); }
  void Guid(const GUID* pGuid) { Bytes(pGuid ? pGuid : &GUID_NULL, sizeof(GUID)); }
  std::vector<BYTE>& Data() { return m_data; }

 private:
  void Bytes(const void* p, size_t cb) {
    const BYTE* pb = static_cast<const BYTE*>(p);
    m_data.insert(m_data.end(), pb, pb + cb);
  }
  std::vector<BYTE> m_data;
};

HRESULT WriteMediaTypes(CFilterDataWriter& writer, UINT cTypes, const REGPINTYPES* pTypes) {
  // A null table is accepted when its count is zero.
  if (cTypes && !pTypes) return E_POINTER;
  for (UINT i = 0; i < cTypes; ++i) {
    writer.Guid(pTypes[i].clsMajorType);
    writer.Guid(pTypes[i].clsMinorType);
  }
  return S_OK;
}

HRESULT WritePin(CFilterDataWriter& writer, const REGFILTERPINS2& pin) {
  if (pin.nMediums && !pin.lpMedium) return E_POINTER;
  writer.Dword(pin.dwFlags);
  writer.Dword(pin.cInstances);
  writer.Dword(pin.nMediaTypes);
  writer.Dword(pin.nMediums);
  // This flag tells a missing category from one that is itself GUID_NULL, as both write the same
  // 16 bytes next.
  writer.Dword(pin.clsPinCategory ? 1 : 0);
  writer.Guid(pin.clsPinCategory);
  const HRESULT hr = WriteMediaTypes(writer, pin.nMediaTypes, pin.lpMediaType);
  if (FAILED(hr)) return hr;
  for (UINT i = 0; i < pin.nMediums; ++i) {
    writer.Guid(&pin.lpMedium[i].clsMedium);
    writer.Dword(pin.lpMedium[i].dw1);
    writer.Dword(pin.lpMedium[i].dw2);
  }
  return S_OK;
}

REGFILTERPINS2 AsVersion2Pin(const REGFILTERPINS& pin) {
  REGFILTERPINS2 pin2 = {};
  pin2.dwFlags = (pin.bZero ? REG_PINFLAG_B_ZERO : 0) | (pin.bRendered ? REG_PINFLAG_B_RENDERER : 0) |
                 (pin.bMany ? REG_PINFLAG_B_MANY : 0) | (pin.bOutput ? REG_PINFLAG_B_OUTPUT : 0);
  pin2.nMediaTypes = pin.nMediaTypes;
  // Only the pointer is copied: the media types still belong to the caller's pin.
  pin2.lpMediaType = pin.lpMediaType;
  return pin2;
}

}  // namespace

HRESULT EncodeFilterData(const REGFILTER2& rf2, std::vector<BYTE>* pData) {
  if (!pData) return E_POINTER;
  if (rf2.dwVersion != 1 && rf2.dwVersion != 2) return E_INVALIDARG;
  const ULONG cPins = rf2.dwVersion == 1 ? rf2.cPins : rf2.cPins2;
  if (cPins && (rf2.dwVersion == 1 ? rf2.rgPins == NULL : rf2.rgPins2 == NULL)) return E_POINTER;

  CFilterDataWriter writer;
  writer.Dword(2);
  writer.Dword(rf2.dwMerit);
  writer.Dword(cPins);
  writer.Dword(0);
  // One pin with one media type and no mediums gives 16 + 36 + 32 = 84 bytes.
  for (ULONG i = 0; i < cPins; ++i) {
    const HRESULT hr =
        WritePin(writer, rf2.dwVersion == 1 ? AsVersion2Pin(rf2.rgPins[i]) : rf2.rgPins2[i]);
    if (FAILED(hr)) return hr;
  }
  pData->swap(writer.Data());
  return S_OK;
}
