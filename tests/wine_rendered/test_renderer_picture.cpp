// The picture on the platform's mixing renderers (VMR-7 and VMR-9, windowed and windowless, on
// the run's virtual display), connected in each of the video pin's YUV and RGB types: the
// reference host's frames carry their time in their pixels, so the renderer's current image
// tells which frame it shows. Paused after a seek it shows the frame the seek asked for; while
// playing, the frame the graph's clock has reached, within a frame or two.
#include <windows.h>
#include <dshow.h>
#include <d3d9.h>
#include <vmr9.h>
#include <evcode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "baseclasses/media_type.h"
#include "tests/support/message_wait.h"
#include "tests/support/param_name.h"
#include "tests/wine_rendered/rendered_graph_fixture.h"
#include "tools/reference_host/time_code_pattern.h"

namespace {

const int kWidth = 320, kHeight = 240;
const int kTimelineMs = 2000;  // 50 frames

enum class Mixer { Vmr7, Vmr9 };
enum class Window { Own, Windowless };

struct PictureCase {
  const char* pszName;
  Mixer eMixer;
  Window eWindow;
  const GUID* pSubtype;  // of the connection
};

// The pixels a DIB header describes, decoded as it describes them.
HRESULT DecodeAsTheHeaderSays(const BITMAPINFOHEADER& bih, const BYTE* pPixels, size_t cbPixels,
                              REFERENCE_TIME* prtTime) {
  const int nHeight = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
  if (bih.biCompression == MAKEFOURCC('Y', 'V', '1', '2')) {
    return DecodeFrameTime(pPixels, cbPixels, HostPixelFormat::YV12, bih.biWidth, nHeight,
                           bih.biWidth, 1, prtTime);
  }
  if (bih.biCompression == MAKEFOURCC('Y', 'U', 'Y', '2')) {
    return DecodeFrameTime(pPixels, cbPixels, HostPixelFormat::YUY2, bih.biWidth, nHeight,
                           bih.biWidth * 2, 1, prtTime);
  }
  if (bih.biBitCount != 32 && bih.biBitCount != 24) return E_INVALIDARG;
  return DecodeFrameTime(pPixels, cbPixels,
                         bih.biBitCount == 32 ? HostPixelFormat::RGB32 : HostPixelFormat::RGB24,
                         bih.biWidth, nHeight, ((bih.biWidth * bih.biBitCount / 8) + 3) & ~3,
                         bih.biHeight < 0 ? 1 : 0, prtTime);
}

// The time a mixing renderer's current image shows: a BITMAPINFOHEADER (masks after it for
// BI_BITFIELDS), then the pixels.
//
// A known gap of Wine's mixing renderers (docs/wine-renderers.md): the pixels are the picture as
// it lies on the renderer's surface, 32-bit RGB with top-down rows, whatever the header says:
// it carries a positive height (which says bottom-up rows) and, for a YUV connection, the
// connection's FOURCC and bit count. The image is decoded as the surface holds it, and the
// header's own description is checked not to decode, so that the test notices when Wine mends
// the header (decode by the header then).
testing::AssertionResult DecodeDib(const BYTE* pDib, size_t cbDib, REFERENCE_TIME* prtTime) {
  if (cbDib < sizeof(BITMAPINFOHEADER)) return testing::AssertionFailure() << "no DIB header";
  BITMAPINFOHEADER bih;
  memcpy(&bih, pDib, sizeof(bih));
  const size_t cbHeader = bih.biSize + (bih.biCompression == BI_BITFIELDS ? 3 * sizeof(DWORD) : 0);
  const int nHeight = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
  if (cbHeader > cbDib) return testing::AssertionFailure() << "a DIB shorter than its header";
  const BYTE* pPixels = pDib + cbHeader;
  const size_t cbPixels = cbDib - cbHeader;

  const HRESULT hr = DecodeFrameTime(pPixels, cbPixels, HostPixelFormat::RGB32, bih.biWidth,
                                     nHeight, bih.biWidth * 4, 1, prtTime);
  if (FAILED(hr)) {
    return testing::AssertionFailure()
           << "the image of " << bih.biWidth << "x" << bih.biHeight << " (" << bih.biBitCount
           << " bits, compression 0x" << std::hex << bih.biCompression << std::dec
           << ") does not decode: " << HResultText(hr);
  }
  const BOOL bHeaderTellsTheSurface =
      bih.biCompression == BI_RGB && bih.biBitCount == 32 && bih.biHeight < 0;
  REFERENCE_TIME rtAsSaid = 0;
  if (!bHeaderTellsTheSurface &&
      SUCCEEDED(DecodeAsTheHeaderSays(bih, pPixels, cbPixels, &rtAsSaid))) {
    return testing::AssertionFailure()
           << "the image is as its header says: Wine's gap is mended, decode by the header";
  }
  return testing::AssertionSuccess();
}

// A plain window on the display for a windowless renderer to draw into, made and served by a
// thread of its own: a window whose thread pumps no messages would stall whoever sends it one.
class CVideoWindow {
 public:
  CVideoWindow() {
    m_hReady = CreateEventW(NULL, TRUE, FALSE, NULL);
    m_hThread = CreateThread(NULL, 0, &CVideoWindow::Serve, this, 0, &m_dwThreadId);
    if (m_hThread != NULL) WaitForSingleObject(m_hReady, kGenerousWaitMs);
  }
  ~CVideoWindow() {
    if (m_hThread != NULL) {
      PostThreadMessageW(m_dwThreadId, WM_QUIT, 0, 0);
      WaitForSingleObject(m_hThread, kGenerousWaitMs);
      CloseHandle(m_hThread);
    }
    if (m_hReady != NULL) CloseHandle(m_hReady);
  }
  CVideoWindow(const CVideoWindow&) = delete;
  CVideoWindow& operator=(const CVideoWindow&) = delete;
  HWND Handle() const { return m_hwnd; }

 private:
  static DWORD WINAPI Serve(void* pv) {
    CVideoWindow* pThis = static_cast<CVideoWindow*>(pv);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.lpszClassName = L"vt video window";
    RegisterClassW(&wc);  // fails harmlessly when an earlier window registered it
    HWND hwnd = CreateWindowW(wc.lpszClassName, L"video", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                              kWidth, kHeight, NULL, NULL, wc.hInstance, NULL);
    pThis->m_hwnd = hwnd;
    SetEvent(pThis->m_hReady);
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (hwnd != NULL) DestroyWindow(hwnd);
    return 0;
  }

  HANDLE m_hReady = NULL;
  HANDLE m_hThread = NULL;
  DWORD m_dwThreadId = 0;
  HWND m_hwnd = NULL;
};

class RendererPicture : public RenderedGraphTest, public testing::WithParamInterface<PictureCase> {
 protected:
  // The renderer of the case, in the mode of the case, with the video pin connected to it in
  // the case's type.
  void AddRendererAndConnect() {
    const PictureCase& c = GetParam();
    ASSERT_TRUE(m_Graph.AddNew(
        c.eMixer == Mixer::Vmr7 ? CLSID_VideoMixingRenderer : CLSID_VideoMixingRenderer9,
        L"mixing renderer", &m_pRenderer));
    if (c.eWindow == Window::Windowless) {
      m_pWindow.reset(new CVideoWindow);
      ASSERT_NE(nullptr, m_pWindow->Handle());
      if (c.eMixer == Mixer::Vmr7) {
        CComRef<IVMRFilterConfig> pConfig;
        ASSERT_EQ(S_OK, m_pRenderer->QueryInterface(IID_IVMRFilterConfig,
                                                    reinterpret_cast<void**>(&pConfig)));
        ASSERT_EQ(S_OK, pConfig->SetRenderingMode(VMRMode_Windowless));
        ASSERT_EQ(S_OK, m_pRenderer->QueryInterface(IID_IVMRWindowlessControl,
                                                    reinterpret_cast<void**>(&m_pWindowless7)));
        ASSERT_EQ(S_OK, m_pWindowless7->SetVideoClippingWindow(m_pWindow->Handle()));
      } else {
        CComRef<IVMRFilterConfig9> pConfig;
        ASSERT_EQ(S_OK, m_pRenderer->QueryInterface(IID_IVMRFilterConfig9,
                                                    reinterpret_cast<void**>(&pConfig)));
        ASSERT_EQ(S_OK, pConfig->SetRenderingMode(VMR9Mode_Windowless));
        ASSERT_EQ(S_OK, m_pRenderer->QueryInterface(IID_IVMRWindowlessControl9,
                                                    reinterpret_cast<void**>(&m_pWindowless9)));
        ASSERT_EQ(S_OK, m_pWindowless9->SetVideoClippingWindow(m_pWindow->Handle()));
      }
    } else {
      ASSERT_EQ(S_OK, m_pRenderer->QueryInterface(IID_IBasicVideo,
                                                  reinterpret_cast<void**>(&m_pBasicVideo)));
    }

    // The pin's own offer of the case's subtype.
    CComRef<IPin> pOut = Pin(0), pIn;
    ASSERT_EQ(S_OK, FindPin(m_pRenderer, PINDIR_INPUT, NULL, &pIn));
    CComRef<IEnumMediaTypes> pTypes;
    ASSERT_EQ(S_OK, pOut->EnumMediaTypes(&pTypes));
    AM_MEDIA_TYPE* pmt = NULL;
    HRESULT hrConnect = VFW_E_NO_ACCEPTABLE_TYPES;
    while (pTypes->Next(1, &pmt, NULL) == S_OK) {
      if (IsEqualGUID(*c.pSubtype, pmt->subtype) && hrConnect != S_OK) {
        hrConnect = m_Graph.Builder()->ConnectDirect(pOut, pIn, pmt);
      }
      DeleteMediaType(pmt);
    }
    ASSERT_EQ(S_OK, hrConnect) << "the renderer refused the pin's type";
    // The renderer hands the pin an allocator of its own, which the pin takes: the picture shows
    // that the copy follows whatever buffers and types come with it.
    CComRef<IMemInputPin> pMemInput;
    ASSERT_EQ(S_OK, pIn->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pMemInput)));
    CComRef<IMemAllocator> pRenderersAllocator;
    EXPECT_EQ(S_OK, pMemInput->GetAllocator(&pRenderersAllocator));
    AM_MEDIA_TYPE mt = {};
    ASSERT_EQ(S_OK, pOut->ConnectionMediaType(&mt));
    EXPECT_TRUE(IsEqualGUID(*c.pSubtype, mt.subtype));
    FreeMediaType(mt);
  }

  // Whether the renderer's current image can be read back. On Wine surely only through a
  // windowed renderer's IBasicVideo with an RGB connection. Two known gaps
  // (docs/wine-renderers.md): the windowless controls' GetCurrentImage answers E_NOTIMPL, and the
  // image of a YUV connection carries the connection's header (its FOURCC) over pixels that are
  // now the surface's RGB (then it decodes as an RGB image does), now in no layout that the
  // header or the surface describes, and which even pass the time code's check now and then
  // with a time no frame has (seen: 1060236165120).
  BOOL ImageReadable() const {
    return GetParam().eWindow == Window::Own &&
           IsEqualGUID(*GetParam().pSubtype, MEDIASUBTYPE_RGB32);
  }

  // Where the image cannot surely be read back, what Wine does instead: the windowless controls
  // answer E_NOTIMPL (the test notices when Wine mends that); the image of a YUV connection has
  // the connection's header.
  testing::AssertionResult TheKnownGapHolds() {
    if (GetParam().eWindow == Window::Windowless) {
      BYTE* pImage = NULL;
      const HRESULT hr = m_pWindowless7 ? m_pWindowless7->GetCurrentImage(&pImage)
                                        : m_pWindowless9->GetCurrentImage(&pImage);
      if (SUCCEEDED(hr)) CoTaskMemFree(pImage);
      if (hr != E_NOTIMPL) {
        return testing::AssertionFailure()
               << "the windowless GetCurrentImage answers " << HResultText(hr)
               << ": Wine's gap is mended, read the image";
      }
      return testing::AssertionSuccess();
    }
    std::vector<BYTE> dib;
    testing::AssertionResult got = CurrentImage(&dib);
    if (!got) return got;
    BITMAPINFOHEADER bih;
    memcpy(&bih, dib.data(), sizeof(bih));
    const DWORD dwFourcc = GetParam().pSubtype->Data1;  // a YUV subtype is its FOURCC
    if (bih.biCompression != dwFourcc || bih.biWidth != kWidth) {
      return testing::AssertionFailure()
             << "an image of compression 0x" << std::hex << bih.biCompression << std::dec << ", "
             << bih.biWidth << " wide";
    }
    return testing::AssertionSuccess();
  }

  // The renderer's current image as a DIB.
  testing::AssertionResult CurrentImage(std::vector<BYTE>* pDib) {
    if (m_pBasicVideo) {
      // Room for the largest DIB of the picture; Wine's renderers refuse to tell the size first
      // (a NULL image gives E_POINTER).
      long cb =
          static_cast<long>(sizeof(BITMAPINFOHEADER) + 3 * sizeof(DWORD) + kWidth * kHeight * 4);
      std::vector<long> image((cb + sizeof(long) - 1) / sizeof(long));
      const HRESULT hr = m_pBasicVideo->GetCurrentImage(&cb, image.data());
      if (FAILED(hr)) return Succeeded(hr, "IBasicVideo::GetCurrentImage");
      if (cb < static_cast<long>(sizeof(BITMAPINFOHEADER))) {
        return testing::AssertionFailure() << "an image of " << cb << " bytes";
      }
      const BYTE* pBytes = reinterpret_cast<const BYTE*>(image.data());
      pDib->assign(pBytes, pBytes + cb);
      return testing::AssertionSuccess();
    }
    BYTE* pImage = NULL;
    const HRESULT hr = m_pWindowless7 ? m_pWindowless7->GetCurrentImage(&pImage)
                                      : m_pWindowless9->GetCurrentImage(&pImage);
    if (FAILED(hr) || pImage == NULL) return Succeeded(hr, "the windowless GetCurrentImage");
    BITMAPINFOHEADER bih;
    memcpy(&bih, pImage, sizeof(bih));
    const size_t cbPixels =
        bih.biSizeImage != 0 ? bih.biSizeImage
                             : static_cast<size_t>(((bih.biWidth * bih.biBitCount / 8 + 3) & ~3) *
                                                   std::abs(bih.biHeight));
    pDib->assign(pImage, pImage + bih.biSize + cbPixels);
    CoTaskMemFree(pImage);
    return testing::AssertionSuccess();
  }

  // The time of the frame the renderer shows now.
  testing::AssertionResult ShownTime(REFERENCE_TIME* prtTime) {
    std::vector<BYTE> dib;
    testing::AssertionResult got = CurrentImage(&dib);
    if (!got) return got;
    return DecodeDib(dib.data(), dib.size(), prtTime);
  }

  // Polls the shown frame until it is rtWanted or the bound passes (a renderer shows the new
  // segment's first frame once it arrives, which the graph's GetState reports done already).
  testing::AssertionResult ComesToShow(REFERENCE_TIME rtWanted) {
    if (!ImageReadable()) return TheKnownGapHolds();
    const ULONGLONG ullDeadline = GetTickCount64() + kGenerousWaitMs;
    REFERENCE_TIME rtShown = -1;
    testing::AssertionResult last = testing::AssertionFailure() << "nothing shown";
    do {
      last = ShownTime(&rtShown);
      if (last && rtShown == rtWanted) return last;
      WaitServingMessages(NULL, 10);
    } while (GetTickCount64() < ullDeadline);
    if (!last) return last;
    return testing::AssertionFailure() << "the renderer shows " << rtShown << ", not " << rtWanted;
  }

  std::unique_ptr<CVideoWindow> m_pWindow;  // windowless cases only
  CComRef<IBaseFilter> m_pRenderer;
  CComRef<IBasicVideo> m_pBasicVideo;
  CComRef<IVMRWindowlessControl> m_pWindowless7;
  CComRef<IVMRWindowlessControl9> m_pWindowless9;
};

TEST_P(RendererPicture, ShowsTheFrameASeekAskedForAndFollowsTheClock) {
  m_pReference.reset(new CReferenceTimeline(kTimelineMs));
  ReferenceVideoFormat format;
  format.nWidth = kWidth;
  format.nHeight = kHeight;
  ASSERT_EQ(S_OK, m_pReference->AddVideoStream(format));
  ASSERT_TRUE(Bind(m_pReference.get(), BuildMode::Playback));
  ASSERT_NO_FATAL_FAILURE(AddRendererAndConnect());

  // Paused on a frame after a seek: the frame the seek asked for.
  ASSERT_TRUE(SUCCEEDED(m_Graph.Pause()));
  OAFilterState state = State_Stopped;
  ASSERT_EQ(S_OK, SettledState(kGenerousWaitMs, &state));
  EXPECT_TRUE(ComesToShow(0));
  for (int nFrame : {13, 7}) {
    LONGLONG llSeek = nFrame * kFrame25;
    ASSERT_EQ(S_OK, m_pGraphSeeking->SetPositions(&llSeek, AM_SEEKING_AbsolutePositioning, NULL,
                                                  AM_SEEKING_NoPositioning));
    EXPECT_EQ(S_OK, SettledState(kGenerousWaitMs, &state));
    EXPECT_TRUE(ComesToShow(llSeek)) << "after a seek to frame " << nFrame;
  }

  // Playing: the frame shown follows the graph's clock: it only moves on, is never ahead of the
  // graph's position nor far behind it (a second), and the run ends on the timeline's last
  // frame. Wine's presenter shows a frame some time after its due time, and later on a loaded
  // machine (measured behind the graph's position: 0.3 to 2.9 frames on an idle machine, 4.3 at
  // a load of 25, the lag growing by up to 11 frames within one run under load), so "within a
  // frame or two" of the clock holds only on an idle one. How many looks a run allows is the
  // machine's too: a look takes the renderer's own time, and under load the running picture may
  // be read once or not at all before the end, which is why the end is what must hold.
  ASSERT_TRUE(Succeeded(m_Graph.Run(), "IMediaControl::Run"));
  if (!ImageReadable()) {
    std::cout << "known gap of Wine's mixing renderers: this renderer's image cannot be read "
                 "back (docs/wine-renderers.md)\n";
  }
  std::vector<REFERENCE_TIME> shown;  // the frames seen while playing, in order
  while (ImageReadable()) {
    WaitServingMessages(NULL, 50);  // paces the looks; the loop ends with the timeline
    LONGLONG llBefore = 0, llAfter = 0;
    REFERENCE_TIME rtShown = 0;
    ASSERT_EQ(S_OK, m_pGraphSeeking->GetCurrentPosition(&llBefore));
    if (llBefore >= 45 * kFrame25) break;  // the end comes at frame 50
    ASSERT_TRUE(ShownTime(&rtShown));
    ASSERT_EQ(S_OK, m_pGraphSeeking->GetCurrentPosition(&llAfter));
    if (llBefore <= 9 * kFrame25) continue;  // the run's own first frames out of the way
    EXPECT_LE(rtShown, llAfter + kFrame25) << "the picture runs ahead of the clock";
    EXPECT_GE(rtShown, llBefore - 25 * kFrame25) << "the picture is far behind the clock";
    if (!shown.empty()) EXPECT_GE(rtShown, shown.back()) << "the picture went back";
    shown.push_back(rtShown);
  }
  ASSERT_TRUE(m_Graph.WaitForEvent(EC_COMPLETE, kGenerousWaitMs));
  EXPECT_TRUE(ComesToShow((kTimelineMs / 40 - 1) * kFrame25)) << "the run ended elsewhere";
  EXPECT_TRUE(Succeeded(m_Graph.Stop(), "IMediaControl::Stop"));
  TakeQueuedEvents();
  EXPECT_TRUE(NoFailureEvents());
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, RendererPicture,
    testing::Values(
        PictureCase{"Vmr7Yv12", Mixer::Vmr7, Window::Own, &MEDIASUBTYPE_YV12},
        PictureCase{"Vmr7Yuy2", Mixer::Vmr7, Window::Own, &MEDIASUBTYPE_YUY2},
        PictureCase{"Vmr7Rgb32", Mixer::Vmr7, Window::Own, &MEDIASUBTYPE_RGB32},
        PictureCase{"Vmr9Yv12", Mixer::Vmr9, Window::Own, &MEDIASUBTYPE_YV12},
        PictureCase{"Vmr9Yuy2", Mixer::Vmr9, Window::Own, &MEDIASUBTYPE_YUY2},
        PictureCase{"Vmr9Rgb32", Mixer::Vmr9, Window::Own, &MEDIASUBTYPE_RGB32},
        PictureCase{"Vmr7WindowlessRgb32", Mixer::Vmr7, Window::Windowless, &MEDIASUBTYPE_RGB32},
        PictureCase{"Vmr9WindowlessRgb32", Mixer::Vmr9, Window::Windowless, &MEDIASUBTYPE_RGB32}),
    NameFromParam());

}  // namespace
