// ATL's CImage over the headless GDI: an image loaded from a file (BMP, PNG, JPEG or GIF) or from a
// bitmap resource becomes a bitmap record of its size (WinGdi.h); drawing it draws nothing.
#pragma once

#include "WinError.h"
#include "WinGdi.h"
#include "WinTypes.h"

#include <string>

class CImage {
public:
    CImage() = default;
    ~CImage() { Destroy(); }
    CImage(const CImage &) = delete;
    CImage &operator=(const CImage &) = delete;

    // S_OK; E_FAIL for a file that is missing or not an image of a known kind (the image stays
    // empty). An image already loaded is released first.
    HRESULT Load(LPCSTR path);
    HRESULT Load(LPCWSTR path);
    // A bitmap resource (RT_BITMAP); the image stays empty when there is none.
    void LoadFromResource(HINSTANCE instance, UINT id);
    void LoadFromResource(HINSTANCE instance, LPCSTR name);

    bool IsNull() const { return bitmap_ == nullptr; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    void Destroy();
    void Attach(HBITMAP bitmap);
    HBITMAP Detach();
    operator HBITMAP() const { return bitmap_; }

    BOOL Draw(HDC dc, int x, int y) const { return Draw(dc, x, y, width_, height_); }
    BOOL Draw(HDC dc, int x, int y, int width, int height) const;
    BOOL Draw(HDC dc, const RECT &destination) const {
        return Draw(dc, destination.left, destination.top, destination.right - destination.left,
                    destination.bottom - destination.top);
    }
    BOOL StretchBlt(HDC dc, int x, int y, int width, int height, DWORD rop = SRCCOPY) const;
    BOOL BitBlt(HDC dc, int x, int y, DWORD rop = SRCCOPY) const;

private:
    HBITMAP bitmap_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

namespace wpx {
// The pixel size of an image file's bytes (BMP, PNG, JPEG, GIF); false when they are none of these.
bool imageSize(const std::string &bytes, int &width, int &height);
} // namespace wpx
