#pragma once

#include "json/json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

class FakeBackend;

// The sample catalogue: podcasts, albums and episodes as the REST service sends them (GUID-shaped text ids,
// nested podcast, attachments, tags). Every episode kind appears, and attachments cover audio and video files,
// text handouts and documents. A "url" is relative to the CDN base of its "baseUrlType"; "fullUrl" is that
// base on the sample server ("<server>/cdn/<folder>/<url>"), where installSampleCatalogue serves the file.
struct SampleCatalogue {
    qy::ordered_json podcasts = qy::ordered_json::array();
    qy::ordered_json albums = qy::ordered_json::array();
    qy::ordered_json episodes = qy::ordered_json::array();
};

// The same data every run; full addresses start with serverBase ("http://127.0.0.1:PORT").
SampleCatalogue makeSampleCatalogue(const std::string &serverBase);
// The process's catalogue, for the sample server on its default port unless setSampleServerBase named another.
const SampleCatalogue &sampleCatalogue();
// The address the process's sample server listens on, so that the catalogue's full addresses (covers, audio) name
// that server and not the default port. Call it before the server answers: the catalogue is made again in place.
void setSampleServerBase(const std::string &serverBase);

// A fault on the first CDN candidate of the episode audio's and the video's types, to watch the client move on to
// the next one: its connections refused, its requests held without an answer, its files missing, or every body
// broken off after 64 KiB.
enum class SampleCdnFault { none, refuse, hang, missing, cut };

// Where the CDN candidates point: the server's own folders first, then the same folders on the mirror when there
// is one (a second server carrying the same files, see installSampleMediaMirror).
struct SampleCdnOptions {
    const FakeBackend *mirror = nullptr;
    SampleCdnFault fault = SampleCdnFault::none;
};

// Serves /health, the CDN candidates and every file the catalogue names: episode audio, covers and pictures,
// video, handout and article pages, and documents.
void installSampleCatalogue(FakeBackend &backend, const SampleCdnOptions &cdn = {});
// Serves the catalogue's files, and nothing else, on a second server.
void installSampleMediaMirror(FakeBackend &mirror);

// A mono 16-bit PCM WAV file holding a sine tone, faded in and out so it starts and ends without a click.
inline std::string makeWavTone(int seconds, int hz, int sampleRate = 8000) {
    const std::uint32_t samples = static_cast<std::uint32_t>(std::max(0, seconds)) * std::uint32_t(sampleRate);
    const std::uint32_t dataBytes = samples * 2;
    std::string wav;
    wav.reserve(44 + dataBytes);
    const auto u16 = [&wav](std::uint32_t v) {
        wav.push_back(static_cast<char>(v & 0xff));
        wav.push_back(static_cast<char>((v >> 8) & 0xff));
    };
    const auto u32 = [&u16](std::uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    wav += "RIFF";
    u32(36 + dataBytes);
    wav += "WAVEfmt ";
    u32(16);                            // fmt chunk size
    u16(1);                             // PCM
    u16(1);                             // mono
    u32(std::uint32_t(sampleRate));     // sample rate
    u32(std::uint32_t(sampleRate) * 2); // byte rate
    u16(2);                             // block align
    u16(16);                            // bits per sample
    wav += "data";
    u32(dataBytes);

    constexpr double kPi = 3.14159265358979323846;
    const std::uint32_t fade = std::min<std::uint32_t>(std::uint32_t(sampleRate) / 50, samples / 2);
    for (std::uint32_t i = 0; i < samples; ++i) {
        double gain = 0.3;
        if (fade > 0 && i < fade)
            gain *= double(i) / fade;
        else if (fade > 0 && samples - 1 - i < fade)
            gain *= double(samples - 1 - i) / fade;
        const double value = gain * std::sin(2.0 * kPi * hz * double(i) / sampleRate);
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value * 32767.0))));
    }
    return wav;
}
