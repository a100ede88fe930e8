// The bitmaps of the pages (RT_BITMAP: a BITMAPINFOHEADER and 24-bit pixels, bottom-up), made at
// start-up in the pages' colours: the header strip, the two status icons and the picture the progress
// page shows when no banner was downloaded.
#include "res/resource.h"

#include "WinGdi.h"
#include "WinResource.h"

#include <cstdint>
#include <vector>

namespace {

void put32(std::vector<unsigned char> &out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void put16(std::vector<unsigned char> &out, uint16_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

// A device-independent bitmap of one colour.
std::vector<unsigned char> solidBitmap(int width, int height, COLORREF colour) {
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    std::vector<unsigned char> bytes;
    put32(bytes, 40);
    put32(bytes, static_cast<uint32_t>(width));
    put32(bytes, static_cast<uint32_t>(height));
    put16(bytes, 1);
    put16(bytes, 24);
    put32(bytes, 0); // BI_RGB
    put32(bytes, static_cast<uint32_t>(rowBytes * height));
    put32(bytes, 3780); // 96 dpi
    put32(bytes, 3780);
    put32(bytes, 0);
    put32(bytes, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            bytes.push_back(GetBValue(colour));
            bytes.push_back(GetGValue(colour));
            bytes.push_back(GetRValue(colour));
        }
        bytes.resize(bytes.size() + static_cast<size_t>(rowBytes - width * 3), 0);
    }
    return bytes;
}

const bool kRegistered = [] {
    struct Bitmap {
        WORD id;
        int width, height;
        COLORREF colour;
    };
    const Bitmap bitmaps[] = {
        {IDB_PAGE_HEADER, 500, 57, RGB(33, 79, 131)},
        {IDB_COMPLETE_ICON, 32, 32, RGB(50, 205, 50)},
        {IDB_ERROR_ICON, 32, 32, RGB(220, 40, 40)},
        {IDB_PROGRESS_PICTURE, 500, 180, RGB(231, 229, 213)},
    };
    for (const Bitmap &bitmap : bitmaps)
        wpx::registerResource(wpx::ResourceId::of(RT_BITMAP),
                              wpx::ResourceId::of(MAKEINTRESOURCEA(bitmap.id)), 0,
                              solidBitmap(bitmap.width, bitmap.height, bitmap.colour));
    return true;
}();

} // namespace
