#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

// Uncompressed YUV 4:2:0 video (YUV4MPEG2), which every player reads without a codec: small clips made in code
// for the sample catalogue and the tests.

struct YuvColour {
    std::uint8_t y = 0, u = 128, v = 128;
};

namespace video_clips_detail {
inline std::string y4mHeader(int fps, int width, int height) {
    return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" + std::to_string(fps) +
           ":1 Ip A1:1 C420jpeg\n";
}
} // namespace video_clips_detail

// A bright bar sweeping across a dark sky. Width and height should be even.
inline std::string makeY4mVideo(int seconds, int fps = 10, int width = 96, int height = 54) {
    std::string video = video_clips_detail::y4mHeader(fps, width, height);
    const int frames = std::max(1, seconds * fps);
    for (int f = 0; f < frames; ++f) {
        video += "FRAME\n";
        const int bar = f * width / frames;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                video.push_back(static_cast<char>(std::abs(x - bar) < 6 ? 235 : std::min(235, 40 + y * 2)));
        }
        video.append(std::size_t(width / 2) * std::size_t(height / 2), static_cast<char>(150)); // U
        video.append(std::size_t(width / 2) * std::size_t(height / 2), static_cast<char>(110)); // V
    }
    return video;
}

// Every frame one colour.
inline std::string makeSolidY4m(int seconds, YuvColour colour, int fps = 10, int width = 64, int height = 36) {
    std::string frame = "FRAME\n";
    frame.append(std::size_t(width) * std::size_t(height), static_cast<char>(colour.y));
    frame.append(std::size_t(width / 2) * std::size_t(height / 2), static_cast<char>(colour.u));
    frame.append(std::size_t(width / 2) * std::size_t(height / 2), static_cast<char>(colour.v));
    std::string video = video_clips_detail::y4mHeader(fps, width, height);
    const int frames = std::max(1, seconds * fps);
    video.reserve(video.size() + frame.size() * std::size_t(frames));
    for (int f = 0; f < frames; ++f)
        video += frame;
    return video;
}

// The length of a clip's header, before its first frame.
inline std::size_t y4mHeaderSize(int fps, int width, int height) {
    return video_clips_detail::y4mHeader(fps, width, height).size();
}
