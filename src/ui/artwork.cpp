#include "ui/artwork.h"
#include "ui/wizard.h"
#include "platform/owners.h"

namespace
{
struct CDeleteDC
{
    void operator()(HDC hdc) const { DeleteDC(hdc); }
};

// A memory device context, deleted on every path.
class CMemoryDC : public CScopedOwner<HDC, CDeleteDC>
{
public:
    explicit CMemoryDC(HDC hdcReference) : CScopedOwner(CreateCompatibleDC(hdcReference)) {}
};

}

HRESULT LoadPictureFromMemory(const void* pData, DWORD cbData, IPicture** ppPicture, LONG* pcxHimetric,
                              LONG* pcyHimetric)
{
    if (!pData || !ppPicture || !pcxHimetric || !pcyHimetric)
    {
        return E_INVALIDARG;
    }
    *ppPicture = nullptr;
    HGLOBAL hBlock = GlobalAlloc(GMEM_MOVEABLE, cbData);
    void* pBlock = hBlock ? GlobalLock(hBlock) : nullptr;
    if (!pBlock)
    {
        if (hBlock)
        {
            GlobalFree(hBlock);
        }
        return E_FAIL;
    }
    CopyMemory(pBlock, pData, cbData);
    GlobalUnlock(hBlock);
    IStream* pStream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(hBlock, TRUE, &pStream)) || !pStream)
    {
        GlobalFree(hBlock);
        return E_FAIL;
    }
    IPicture* pPicture = nullptr;
    HRESULT hr = OleLoadPicture(pStream, 0, FALSE, __uuidof(IPicture), reinterpret_cast<void**>(&pPicture));
    pStream->Release();
    if (FAILED(hr) || !pPicture)
    {
        return E_FAIL;
    }
    pPicture->get_Width(pcxHimetric);
    pPicture->get_Height(pcyHimetric);
    *ppPicture = pPicture;
    return S_OK;
}

HRESULT LoadJpegBitmap(HINSTANCE hInstance, UINT nId, HDC hdcReference, int nWidth, int nHeight, HBITMAP* phBitmap)
{
    if (!phBitmap)
    {
        return E_INVALIDARG;
    }
    *phBitmap = nullptr;
    HRSRC hResource = FindResourceW(hInstance, MAKEINTRESOURCEW(nId), L"RT_JPGDATA");
    HGLOBAL hData = hResource ? LoadResource(hInstance, hResource) : nullptr;
    const void* pData = hData ? LockResource(hData) : nullptr;
    if (!pData)
    {
        return E_FAIL;
    }
    DWORD cbData = SizeofResource(hInstance, hResource);
    CMemoryDC memory(hdcReference);
    LONG cxHimetric = 0;
    LONG cyHimetric = 0;
    IPicture* pPicture = nullptr;
    HRESULT hrLoad = memory.Get() ? LoadPictureFromMemory(pData, cbData, &pPicture, &cxHimetric, &cyHimetric) : E_FAIL;
    CInterfaceOwner<IPicture> picture(SUCCEEDED(hrLoad) ? pPicture : nullptr);
    if (!picture.Get())
    {
        return E_FAIL;
    }
    HBITMAP hBitmap = CreateCompatibleBitmap(hdcReference, nWidth, nHeight);
    if (!hBitmap)
    {
        return E_FAIL;
    }
    HGDIOBJ hOld = SelectObject(memory.Get(), hBitmap);
    // HIMETRIC grows upward, so the destination is given bottom-up.
    HRESULT hr = picture.Get()->Render(memory.Get(), 0, nHeight, nWidth, -nHeight, 0, 0, cxHimetric, cyHimetric,
                                            nullptr);
    SelectObject(memory.Get(), hOld);
    if (FAILED(hr))
    {
        DeleteObject(hBitmap);
        return hr;
    }
    *phBitmap = hBitmap;
    return S_OK;
}

bool CSetupWizard::SetBackground(UINT nPicture)
{
    HWND hWnd = m_hWnd.load();
    RECT rcClient = {};
    GetClientRect(hWnd, &rcClient);
    const int nWidth = rcClient.right - rcClient.left;
    const int nHeight = rcClient.bottom - rcClient.top;
    // The pages after the licence page show its picture at its size: it is
    // decoded once, not for every page.
    HBITMAP hBitmap = m_hBackground;
    m_hBackground = nullptr;
    if (hBitmap && (m_nBackgroundPicture != nPicture || !IsBitmapOfSize(hBitmap, nWidth, nHeight)))
    {
        DeleteObject(hBitmap);
        hBitmap = nullptr;
    }
    if (!hBitmap)
    {
        HDC hdc = GetDC(hWnd);
        HRESULT hr = LoadJpegBitmap(m_hInstance, nPicture, hdc, nWidth, nHeight, &hBitmap);
        ReleaseDC(hWnd, hdc);
        if (FAILED(hr))
        {
            return false;
        }
    }
    m_hBackground = ShowPicture(GetDlgItem(hWnd, IDC_BACKGROUND), hBitmap);
    m_nBackgroundPicture = nPicture;
    return true;
}

void CSetupWizard::ReleaseBackground(HWND hWndHidden)
{
    // A page that is left is never shown again, and its picture is as large
    // as the window: left on it, every page would add one.
    m_hBackground = TakePicture(GetDlgItem(hWndHidden, IDC_BACKGROUND), m_hBackground);
}

HBITMAP ShowPicture(HWND hStatic, HBITMAP hBitmap)
{
    SendMessageW(hStatic, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap));
    // A version 6 static control draws a picture with alpha from a copy of
    // its own; the original would then only hold a second bitmap.
    if (SendMessageW(hStatic, STM_GETIMAGE, IMAGE_BITMAP, 0) != reinterpret_cast<LRESULT>(hBitmap))
    {
        DeleteObject(hBitmap);
        return nullptr;
    }
    return hBitmap;
}

HBITMAP TakePicture(HWND hStatic, HBITMAP hOwn)
{
    // The control hands back what it drew from: its own copy, when it made
    // one, replaces the caller's.
    HBITMAP hShown = reinterpret_cast<HBITMAP>(SendMessageW(hStatic, STM_SETIMAGE, IMAGE_BITMAP, 0));
    if (hShown && hOwn && hShown != hOwn)
    {
        DeleteObject(hOwn);
    }
    return hShown ? hShown : hOwn;
}

bool IsBitmapOfSize(HBITMAP hBitmap, int nWidth, int nHeight)
{
    BITMAP bitmap = {};
    return GetObjectW(hBitmap, sizeof(bitmap), &bitmap) == sizeof(bitmap) && bitmap.bmWidth == nWidth &&
           bitmap.bmHeight == nHeight;
}
