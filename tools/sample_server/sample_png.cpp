/*
 * Builds up a PNG in a string the caller owns; pieces land in the order of the calls.
 */
#include "sample_png.h"

#include <zlib.h>

namespace SamplePng {

void appendBigEndian(std::string &out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void appendChunk(std::string &png, const char *type, const std::string &data) {
    appendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    // Kept as an offset because the appends below may reallocate the string and move its bytes.
    const std::size_t typeAt = png.size();
    png += type;
    png += data;
    const auto *checked = reinterpret_cast<const Bytef *>(png.data() + typeAt);
    appendBigEndian(png, static_cast<std::uint32_t>(crc32(0, checked, static_cast<uInt>(png.size() - typeAt))));
}

} // namespace SamplePng
