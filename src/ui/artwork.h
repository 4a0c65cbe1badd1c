#pragma once
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

// The pictures of the wizard: JPEG images of the resource type "RT_JPGDATA".
HRESULT LoadJpegBitmap(HINSTANCE hInstance, UINT nId, HDC hdcReference, int nWidth, int nHeight, HBITMAP* phBitmap);
// Gives a static control a bitmap; returns the bitmap the caller still owns,
// or null when the control keeps a copy and the original was deleted.
HBITMAP ShowPicture(HWND hStatic, HBITMAP hBitmap);
// Takes the picture off a static control and returns the one bitmap behind
// it, now the caller's: its own (hOwn, null when it has none) or the copy
// the control drew from.
HBITMAP TakePicture(HWND hStatic, HBITMAP hOwn);
// Whether a bitmap has the given size in pixels.
bool IsBitmapOfSize(HBITMAP hBitmap, int nWidth, int nHeight);
HRESULT LoadPictureFromMemory(const void* pData, DWORD cbData, IPicture** ppPicture, LONG* pcxHimetric,
                              LONG* pcyHimetric);
