// The Y4M sink's conversions on Windows: none. The Windows build links no scaling library, so
// the sink takes YV12 only and refuses packed and RGB types when they are offered.
#include "tools/sinks/y4m_conversion.h"

BOOL Y4mConverts(Y4mSource eSource) { return FALSE; }

CY4mConverter::~CY4mConverter() = default;

HRESULT CY4mConverter::Prepare(const Y4mLayout& layout) { return VFW_E_TYPE_NOT_ACCEPTED; }

HRESULT CY4mConverter::Convert(const BYTE* pbBuffer, BYTE* pbY, BYTE* pbCb, BYTE* pbCr) {
  return E_UNEXPECTED;
}
