#pragma once

#include <cstdint>
#include <string>

// Pieces of a PNG file, for the pictures the sample server makes (covers, route codes).
namespace SamplePng {

// The value as four bytes, most significant first.
void appendBigEndian(std::string &out, std::uint32_t value);

// One chunk: the data's length, the type, the data and the CRC-32 of type and data.
void appendChunk(std::string &png, const char *type, const std::string &data);

} // namespace SamplePng
