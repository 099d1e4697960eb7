/*
 * Turns an API base into encrypted base64 text, draws text as a QR code in a PNG built in memory,
 * and writes that picture to a folder. writeRouteCodePng runs these steps in that order. The steps
 * before it throw when a library call fails, and it turns such an exception into an empty path.
 */
#include "sample_route_code.h"
#include "sample_png.h"

#include "generated/build_settings.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "json/json.h"

namespace {
// The 16-byte digest fits both the key and the IV of AES-128, so a phrase of any length can serve
// as either.
std::array<unsigned char, 16> md5(const std::string &text) {
    std::array<unsigned char, 16> digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 || length != 16)
        throw std::runtime_error("MD5 failed");
    return digest;
}

} // namespace

std::string makeRouteCodeText(const std::string &apiBase, const std::string &keyPhrase, const std::string &ivPhrase) {
    const std::string plain = qy::ordered_json{{"f", "o"}, {"tavro", apiBase}}.dump();
    const auto key = md5(keyPhrase);
    const auto iv = md5(ivPhrase);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // CBC padding adds 1 to 16 bytes, so 16 spare are enough: 40 bytes of JSON become 48, and 48
    // become 64.
    std::string cipher(plain.size() + 16, '\0');
    int written = 0;
    int last = 0;
    auto *out = reinterpret_cast<unsigned char *>(cipher.data());
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char *>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out + written, &last) != 1)
        throw std::runtime_error("AES encryption failed");
    cipher.resize(std::size_t(written + last));
    // EVP_EncodeBlock also writes a closing NUL, hence the extra byte: 48 bytes need 64 characters
    // plus 1. The length it returns leaves the NUL out, so the resize drops it.
    std::string base64(4 * ((cipher.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(base64.data()),
                        reinterpret_cast<const unsigned char *>(cipher.data()), static_cast<int>(cipher.size()));
    base64.resize(std::size_t(length));
    return base64;
}

std::string makeQrPng(const std::string &text, int scale, unsigned dark, unsigned light) {
    // Size 0 and margin 0 give one matrix cell per module; the scaling and the light border are
    // done below.
    const ZXing::BitMatrix matrix =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(0).encode(text, 0, 0);
    constexpr int kQuiet = 4;
    // A 21-module code becomes 29 modules with the border, or 232 pixels a side at scale 8.
    const int modules = matrix.width() + 2 * kQuiet;
    const int side = modules * scale;
    std::string raw;
    raw.reserve(std::size_t(side) * (1 + std::size_t(side) * 3));
    for (int y = 0; y < side; ++y) {
        raw.push_back(0); // filter: none
        // Border pixels come out negative or past the matrix: at scale 8, rows 0 to 31 give -4 to
        // -1 and row 32 gives 0. The range tests must stay ahead of matrix.get.
        const int my = y / scale - kQuiet;
        for (int x = 0; x < side; ++x) {
            const int mx = x / scale - kQuiet;
            const bool set = mx >= 0 && my >= 0 && mx < matrix.width() && my < matrix.height() && matrix.get(mx, my);
            const unsigned colour = set ? dark : light;
            raw.push_back(static_cast<char>((colour >> 16) & 0xff));
            raw.push_back(static_cast<char>((colour >> 8) & 0xff));
            raw.push_back(static_cast<char>(colour & 0xff));
        }
    }
    // Holds the buffer's capacity going into compress and the bytes really used coming out.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress(reinterpret_cast<Bytef *>(packed.data()), &packedSize, reinterpret_cast<const Bytef *>(raw.data()),
                 static_cast<uLong>(raw.size())) != Z_OK)
        throw std::runtime_error("zlib failed");
    packed.resize(packedSize);

    std::string header;
    SamplePng::appendBigEndian(header, std::uint32_t(side));
    SamplePng::appendBigEndian(header, std::uint32_t(side));
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB, deflate, no filter, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    SamplePng::appendChunk(png, "IHDR", header);
    SamplePng::appendChunk(png, "IDAT", packed);
    SamplePng::appendChunk(png, "IEND", {});
    return png;
}

std::string writeRouteCodePng(const std::string &folder, const std::string &apiBase) {
    try {
        const std::string png =
            makeQrPng(makeRouteCodeText(apiBase, BuildSettings::kQrKeyPassphrase, BuildSettings::kQrIvPassphrase));
        const std::string path = folder + "/sample-route-code.png";
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(png.data(), static_cast<std::streamsize>(png.size()));
        file.close();
        // Checked after close, so a failed open, write or final flush also returns an empty path.
        return file ? path : std::string();
    } catch (const std::exception &) {
        return {};
    }
}
