/*
 * Finds an image's pixel size from its header bytes and keeps a bitmap handle of that size,
 * without decoding pixels. Load reads the file, passes its bytes to imageSize and makes a bitmap
 * record, while resources go through LoadBitmapA and Attach, which asks the record for the size.
 * CImage owns the handle it holds: Destroy deletes it and Detach gives it up.
 */
#include "AtlImage.h"
#include "WinCodePage.h"
#include "WinMachine.h"

#include <fstream>
#include <iterator>

namespace {

// Past the end this reads as 0, so a truncated header cannot cause an out-of-range read.
unsigned byteAt(const std::string &bytes, size_t at) {
    return at < bytes.size() ? static_cast<unsigned char>(bytes[at]) : 0;
}

unsigned bigEndian16(const std::string &bytes, size_t at) {
    return byteAt(bytes, at) << 8 | byteAt(bytes, at + 1);
}

unsigned littleEndian16(const std::string &bytes, size_t at) {
    return byteAt(bytes, at + 1) << 8 | byteAt(bytes, at);
}

unsigned bigEndian32(const std::string &bytes, size_t at) {
    return bigEndian16(bytes, at) << 16 | bigEndian16(bytes, at + 2);
}

// Signed, because a BMP height may be negative; bytes 20 FE FF FF give -480.
int littleEndian32(const std::string &bytes, size_t at) {
    return static_cast<int>(littleEndian16(bytes, at + 2) << 16 | littleEndian16(bytes, at));
}

// The frame header (SOF0 to SOF15 but DHT, JPG and DAC) gives a JPEG's size.
bool jpegSize(const std::string &bytes, int &width, int &height) {
    // Skips the two-byte start marker FF D8 that imageSize has checked.
    size_t at = 2;
    // A frame header is read up to at + 8, so the loop stops when too few bytes remain.
    while (at + 9 < bytes.size()) {
        if (byteAt(bytes, at) != 0xFF)
            return false;
        unsigned marker = byteAt(bytes, at + 1);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        unsigned length = bigEndian16(bytes, at + 2);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // After the marker (2 bytes), length (2) and sample precision (1) come the height and
            // then the width, each two bytes.
            height = static_cast<int>(bigEndian16(bytes, at + 5));
            width = static_cast<int>(bigEndian16(bytes, at + 7));
            return width > 0 && height > 0;
        }
        // The length counts its own two bytes, so a smaller value means a malformed segment.
        if (length < 2)
            return false;
        // The length leaves out the marker's two bytes: a segment at 2 with length 16 is followed
        // by one at 20.
        at += 2 + length;
    }
    return false;
}

} // namespace

namespace wpx {

bool imageSize(const std::string &bytes, int &width, int &height) {
    if (bytes.size() >= 26 && bytes.compare(0, 2, "BM") == 0) {
        width = littleEndian32(bytes, 18);
        height = littleEndian32(bytes, 22);
        // A negative height marks a bitmap stored top row first; the size is its magnitude.
        height = height < 0 ? -height : height;
    } else if (bytes.size() >= 24 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        // The signature (8 bytes) and the first chunk's length and type (8) precede the width. A
        // value above the int range turns negative and is refused by the final check.
        width = static_cast<int>(bigEndian32(bytes, 16));
        height = static_cast<int>(bigEndian32(bytes, 20));
    } else if (bytes.size() >= 10 &&
               (bytes.compare(0, 6, "GIF87a") == 0 || bytes.compare(0, 6, "GIF89a") == 0)) {
        width = static_cast<int>(littleEndian16(bytes, 6));
        height = static_cast<int>(littleEndian16(bytes, 8));
    } else if (bytes.size() >= 4 && byteAt(bytes, 0) == 0xFF && byteAt(bytes, 1) == 0xD8) {
        if (!jpegSize(bytes, width, height))
            return false;
    } else {
        return false;
    }
    return width > 0 && height > 0;
}

} // namespace wpx

HRESULT CImage::Load(LPCSTR path) {
    // Released before anything can fail, so a failed load leaves the image empty and not showing
    // the old one.
    Destroy();
    std::string host;
    if (!path || !wpx::toHostPath(path, host, wpx::PathUse::Read))
        return E_FAIL;
    std::ifstream in(host, std::ios::binary);
    if (!in)
        return E_FAIL;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int width = 0, height = 0;
    if (!wpx::imageSize(bytes, width, height))
        return E_FAIL;
    bitmap_ = wpx::newBitmapRecord(width, height, host);
    width_ = width;
    height_ = height;
    return S_OK;
}

HRESULT CImage::Load(LPCWSTR path) {
    if (!path)
        return E_FAIL;
    std::string text = wpx::utf16ToUtf8Lenient(path);
    return Load(text.c_str());
}

void CImage::LoadFromResource(HINSTANCE instance, UINT id) {
    LoadFromResource(instance, MAKEINTRESOURCEA(id));
}

void CImage::LoadFromResource(HINSTANCE instance, LPCSTR name) {
    Destroy();
    Attach(LoadBitmapA(instance, name));
}

void CImage::Destroy() {
    if (bitmap_)
        DeleteObject(bitmap_);
    bitmap_ = nullptr;
    width_ = height_ = 0;
}

// Takes ownership of the handle only if it has a bitmap record; otherwise the image stays empty
// and the handle remains the caller's.
void CImage::Attach(HBITMAP bitmap) {
    Destroy();
    wpx::BitmapRecord record;
    if (!bitmap || !wpx::bitmapRecord(bitmap, record))
        return;
    bitmap_ = bitmap;
    width_ = record.width;
    height_ = record.height;
}

// Ownership passes to the caller, who must delete the bitmap; the destructor then has nothing to
// release.
HBITMAP CImage::Detach() {
    HBITMAP bitmap = bitmap_;
    bitmap_ = nullptr;
    width_ = height_ = 0;
    return bitmap;
}

// Reports success when there is both a device context and an image; position and size play no
// part.
BOOL CImage::Draw(HDC dc, int, int, int, int) const {
    return dc && bitmap_ ? TRUE : FALSE;
}

BOOL CImage::StretchBlt(HDC dc, int, int, int, int, DWORD) const {
    return dc && bitmap_ ? TRUE : FALSE;
}

BOOL CImage::BitBlt(HDC dc, int, int, DWORD) const {
    return dc && bitmap_ ? TRUE : FALSE;
}
