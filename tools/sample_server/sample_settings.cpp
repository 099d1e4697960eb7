#include "sample_settings.h"

#include "fake_backend.h"

#include "json/json.h"

#include <cstdint>
#include <string>

namespace {

constexpr const char *kQrPicturePath = "/web/share-app-qr.bmp";

void putLittleEndian(std::string &out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A black-and-white picture laid out like a QR code (three finder squares, scattered modules). It is a stand-in
// and does not decode. BMP needs no compression code, and every image reader takes it.
std::string makeQrLikePicture() {
    constexpr int kModules = 29;
    constexpr int kQuiet = 4;
    constexpr int kScale = 8;
    constexpr int kSide = (kModules + 2 * kQuiet) * kScale;
    const auto inFinder = [](int x, int y, int left, int top) {
        const int dx = x - left, dy = y - top;
        if (dx < -1 || dy < -1 || dx > 7 || dy > 7)
            return -1;
        if (dx == -1 || dy == -1 || dx == 7 || dy == 7)
            return 0; // the light separator
        const bool ring = dx == 0 || dy == 0 || dx == 6 || dy == 6;
        const bool core = dx >= 2 && dx <= 4 && dy >= 2 && dy <= 4;
        return ring || core ? 1 : 0;
    };
    const auto dark = [&](int x, int y) {
        for (const auto &[left, top] : {std::pair{0, 0}, std::pair{kModules - 7, 0}, std::pair{0, kModules - 7}}) {
            const int finder = inFinder(x, y, left, top);
            if (finder >= 0)
                return finder == 1;
        }
        std::uint32_t h = std::uint32_t(x * 73856093) ^ std::uint32_t(y * 19349663);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        return ((h >> 15) & 1u) != 0;
    };

    constexpr int kRowBytes = kSide * 3; // a multiple of 4, so the rows need no padding
    std::string bmp = "BM";
    putLittleEndian(bmp, 54 + kRowBytes * kSide, 4);
    putLittleEndian(bmp, 0, 4);
    putLittleEndian(bmp, 54, 4); // where the pixels start
    putLittleEndian(bmp, 40, 4); // info header size
    putLittleEndian(bmp, kSide, 4);
    putLittleEndian(bmp, kSide, 4);
    putLittleEndian(bmp, 1, 2);  // planes
    putLittleEndian(bmp, 24, 2); // bits per pixel
    putLittleEndian(bmp, 0, 4);  // no compression
    putLittleEndian(bmp, kRowBytes * kSide, 4);
    putLittleEndian(bmp, 2835, 4); // 72 dpi
    putLittleEndian(bmp, 2835, 4);
    putLittleEndian(bmp, 0, 4);
    putLittleEndian(bmp, 0, 4);
    for (int row = kSide - 1; row >= 0; --row) { // bottom row first
        for (int column = 0; column < kSide; ++column) {
            const int x = column / kScale - kQuiet, y = row / kScale - kQuiet;
            const bool inCode = x >= 0 && y >= 0 && x < kModules && y < kModules;
            bmp.append(3, inCode && dark(x, y) ? '\0' : '\xff');
        }
    }
    return bmp;
}

} // namespace

void installSampleSettings(FakeBackend &backend) {
    // Built per request: the port is known only once the server listens.
    backend.route("GET", "/api/podcast-management/flutter-setting/get", [&backend](const FakeRequest &) {
        const std::string web = backend.baseUrl() + "/web";
        const qy::ordered_json settings = {
            {"userAgreementUrl", web + "/agreement.html"},
            {"privacyPolicyUrl", web + "/privacy.html"},
            {"aboutUsUrl", web + "/about.html"},
            {"shareAppUrl", web + "/install-guide.html"},
            {"shareAppQrCodeUrl", backend.baseUrl() + kQrPicturePath},
            {"faqUrl", web + "/faq.html"},
            {"webAppUrl", web},
            {"shareBaseUrl", web},
            {"installGuideUrl", web + "/install-guide.html"},
            {"cdnProbeBaseUrl", ""},
        };
        return FakeResponse{200, settings.dump(), "application/json", {}};
    });
    for (const auto &[path, html] : sampleWebPages())
        backend.serveFile(path, html, "text/html; charset=utf-8");
    backend.serveFile(kQrPicturePath, makeQrLikePicture(), "image/bmp");
}
