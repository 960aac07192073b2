// PNG and JPEG on Windows through the system's Windows Imaging Component, so that the .exe
// stays one self-contained file. The size a decoder reports comes from the file's header; it
// is checked before any pixel is asked for, and every call's result is checked.
#include "HeightMapFormats.h"

#include <windows.h>
#include <wincodec.h>

#include <string>
#include <vector>

namespace {

// Owns one reference to a COM object and releases it at the end of the scope, so each early return
// below cleans up. Copying is forbidden because two holders would release the same reference
// twice.
template <class Interface> struct Com {
    Interface* p = nullptr;
    Com() = default;
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    ~Com() {
        if (p) p->Release();
    }
    // Gives COM calls the place to store a new pointer. It does not release one already held, so
    // use it on an empty holder only.
    Interface** operator&() { return &p; }
    Interface* operator->() const { return p; }
};

// Pairs COM's start with its end on this thread. S_FALSE, meaning COM was already started here,
// counts as success and needs its CoUninitialize too; a failed start must not have one.
struct ComApartment {
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ~ComApartment() {
        if (SUCCEEDED(result)) CoUninitialize();
    }
};

std::string Failure(const char* format, const char* step, HRESULT result) {
    // Room enough for "0x", eight hex digits and the terminator, 11 characters; wsprintfA is not
    // told the buffer's size.
    char code[16];
    wsprintfA(code, "0x%08lX", static_cast<unsigned long>(result));
    return std::string("invalid ") + format + " data: " + step + " failed (" + code + ")";
}

std::string DecodeWithWic(const char* format, const std::uint8_t* data, std::size_t size,
                          std::uint64_t maxPixels, Luminance& out) {
    // The stream takes its length as a 32-bit DWORD, so the cast below would cut a longer one
    // short.
    if (size > MAXDWORD) return std::string("a ") + format + " file too large to read";
    // Declared before every COM pointer, so it is destroyed last and the objects are released
    // while COM is still running.
    ComApartment apartment;
    // RPC_E_CHANGED_MODE means the thread already runs COM in another threading mode, which serves
    // as well, so decoding goes on.
    if (FAILED(apartment.result) && apartment.result != RPC_E_CHANGED_MODE)
        return Failure(format, "starting COM", apartment.result);
    Com<IWICImagingFactory> factory;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(&factory.p));
    if (FAILED(result)) return Failure(format, "starting the imaging component", result);
    Com<IWICStream> stream;
    result = factory->CreateStream(&stream);
    if (SUCCEEDED(result))
        result = stream->InitializeFromMemory(const_cast<BYTE*>(data), DWORD(size));
    if (FAILED(result)) return Failure(format, "opening the file", result);
    Com<IWICBitmapDecoder> decoder;
    result = factory->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand,
                                              &decoder);
    if (FAILED(result)) return Failure(format, "reading the header", result);
    Com<IWICBitmapFrameDecode> frame;
    result = decoder->GetFrame(0, &frame);
    if (FAILED(result)) return Failure(format, "reading the image", result);

    UINT width = 0, height = 0;
    result = frame->GetSize(&width, &height);
    if (FAILED(result)) return Failure(format, "reading the size", result);
    // Accepting the size also bounds the arithmetic below: a width of 65535 at 4 bytes per pixel
    // gives a stride of 262140, well within a UINT.
    if (std::string refused = CheckDeclaredSize(width, height, maxPixels); !refused.empty())
        return refused;

    // Grey stays grey at its depth; everything else becomes 8-bit B, G, R, A, the format every
    // decoder converts to.
    WICPixelFormatGUID native{};
    result = frame->GetPixelFormat(&native);
    if (FAILED(result)) return Failure(format, "reading the pixel format", result);
    // Only these two exact formats skip the conversion. Grey of a lower depth arrives as equal B,
    // G and R, and since the weights 77, 150 and 29 add up to 256, its luminance stays the grey
    // value.
    const bool grey8 = IsEqualGUID(native, GUID_WICPixelFormat8bppGray);
    const bool grey16 = IsEqualGUID(native, GUID_WICPixelFormat16bppGray);
    // Borrowed, not owned: it points into frame or converter, both of which live until the
    // function returns.
    IWICBitmapSource* source = frame.p;
    Com<IWICFormatConverter> converter;
    if (!grey8 && !grey16) {
        result = factory->CreateFormatConverter(&converter);
        if (SUCCEEDED(result))
            result = converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA,
                                           WICBitmapDitherTypeNone, nullptr, 0,
                                           WICBitmapPaletteTypeCustom);
        if (FAILED(result)) return Failure(format, "converting the pixels", result);
        source = converter.p;
    }
    const UINT bytesPerPixel = grey8 ? 1 : grey16 ? 2 : 4;
    const UINT stride = width * bytesPerPixel;
    std::vector<BYTE> row(stride);
    StartLuminance(out, width, height);
    // Pixels are fetched a row at a time, so only one row of raw bytes is held here. A failure
    // midway leaves the map partly filled, which the callers' contract allows.
    for (UINT y = 0; y < height; ++y) {
        const WICRect rect{0, INT(y), INT(width), 1};
        result = source->CopyPixels(&rect, stride, stride, row.data());
        if (FAILED(result)) return Failure(format, "decoding the pixels", result);
        float* target = &out.values[std::size_t(y) * width];
        for (UINT x = 0; x < width; ++x) {
            const BYTE* p = &row[std::size_t(x) * bytesPerPixel];
            // 16-bit grey has its low byte first: 0x34, 0x12 is 0x1234. Colour is stored blue
            // first, so red is p[2]; the alpha in p[3] is ignored.
            target[x] = grey8    ? GreyLuminance(p[0] * 257u)
                        : grey16 ? GreyLuminance(unsigned(p[0] | p[1] << 8))
                                 : ColourLuminance(p[2] * 257u, p[1] * 257u, p[0] * 257u);
        }
    }
    return {};
}

} // namespace

// The format name only words the messages; the imaging component chooses its decoder from the
// stream's content.
std::string DecodePng(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                      Luminance& out) {
    return DecodeWithWic("PNG", data, size, maxPixels, out);
}

std::string DecodeJpeg(const std::uint8_t* data, std::size_t size, std::uint64_t maxPixels,
                       Luminance& out) {
    return DecodeWithWic("JPEG", data, size, maxPixels, out);
}
