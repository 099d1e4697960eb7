#pragma once

// One libmpv handle with the player plugin's options, driven directly: the floor the engine is measured against.
#include <mpv/client.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

class BareMpv {
public:
    // A position in seconds as the player plugin turns it into milliseconds.
    static long long wholeMilliseconds(double seconds) { return static_cast<long long>(seconds * 1000.0 + 0.5); }

    BareMpv() : _handle(mpv_create()) {
        if (!_handle)
            throw std::runtime_error("mpv_create failed");
        // The player plugin's options, so the two differ only in what drives them.
        const std::pair<const char *, const char *> options[] = {
            {"config", "no"},   {"load-scripts", "no"},    {"ytdl", "no"},
            {"video", "no"},    {"audio-display", "no"},   {"audio-file-auto", "no"},
            {"sub-auto", "no"}, {"resume-playback", "no"}, {"input-default-bindings", "no"},
            {"terminal", "no"}, {"idle", "yes"},           {"keep-open", "yes"},
            {"ao", "null"}};
        for (const auto &[name, value] : options)
            mpv_set_option_string(_handle, name, value);
        if (mpv_initialize(_handle) < 0)
            throw std::runtime_error("mpv_initialize failed");
    }
    ~BareMpv() { mpv_terminate_destroy(_handle); }
    BareMpv(const BareMpv &) = delete;
    BareMpv &operator=(const BareMpv &) = delete;

    // Seconds from the load command until the position first passes zero while playing. Unpaused, the handle starts
    // playing as soon as the file is open; paused, as the engine loads, playback is asked for once the file is open
    // (the event that says so is the engine's cue too).
    double timeToAudio(const std::string &url, bool paused = false) {
        const auto start = std::chrono::steady_clock::now();
        const char *load[] = {"loadfile", url.c_str(), "replace", nullptr};
        mpv_set_property_string(_handle, "pause", paused ? "yes" : "no");
        if (mpv_command(_handle, load) < 0)
            throw std::runtime_error("loadfile failed");
        // The position is read the way the engine's figure reads it: polled every 2 ms, in whole milliseconds rounded
        // as the player plugin reports it. The null audio output reports a position of a few microseconds the moment
        // it starts, and its first whole millisecond only some tens of milliseconds later: comparing a raw position
        // past zero with the engine's millisecond one would credit the handle with that difference.
        bool loaded = false;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            mpv_event *event = mpv_wait_event(_handle, 0.002);
            if (event->event_id == MPV_EVENT_FILE_LOADED) {
                loaded = true;
                if (paused)
                    mpv_set_property_string(_handle, "pause", "no");
            }
            if (event->event_id == MPV_EVENT_END_FILE && loaded)
                throw std::runtime_error("the file ended before it played");
            double position = 0;
            if (loaded && mpv_get_property(_handle, "time-pos", MPV_FORMAT_DOUBLE, &position) >= 0 &&
                wholeMilliseconds(position) > 0)
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        throw std::runtime_error("no audio within 20 s");
    }

    // Seconds from the load command until the handle reports that the file could not be opened.
    double timeToFailure(const std::string &url) {
        const auto start = std::chrono::steady_clock::now();
        const char *load[] = {"loadfile", url.c_str(), "replace", nullptr};
        mpv_set_property_string(_handle, "pause", "yes");
        if (mpv_command(_handle, load) < 0)
            throw std::runtime_error("loadfile failed");
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
            mpv_event *event = mpv_wait_event(_handle, 0.002);
            if (event->event_id == MPV_EVENT_FILE_LOADED)
                throw std::runtime_error("the file opened");
            if (event->event_id == MPV_EVENT_END_FILE &&
                static_cast<mpv_event_end_file *>(event->data)->reason == MPV_END_FILE_REASON_ERROR)
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        throw std::runtime_error("no failure within 20 s");
    }

    // Plays url for the given time, answering events as the engine's loop would.
    void playFor(const std::string &url, std::chrono::milliseconds span) {
        timeToAudio(url);
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end)
            mpv_wait_event(_handle, 0.1);
    }

    void stop() {
        const char *stop[] = {"stop", nullptr};
        mpv_command(_handle, stop);
        // Drain until idle, so the next load starts from the same place.
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
            mpv_event *event = mpv_wait_event(_handle, 0.5);
            if (event->event_id == MPV_EVENT_IDLE || event->event_id == MPV_EVENT_NONE)
                break;
        }
    }

private:
    mpv_handle *_handle;
};

// Encodes a media file into another with libmpv's encoder (the codec by name, e.g. "libmp3lame"); false on failure.
inline bool encodeWithMpv(const std::string &input, const std::string &output, const char *audioCodec) {
    mpv_handle *handle = mpv_create();
    if (!handle)
        return false;
    const std::pair<const char *, const char *> options[] = {
        {"config", "no"}, {"terminal", "no"}, {"o", output.c_str()}, {"oac", audioCodec}, {"vo", "null"}};
    for (const auto &[name, value] : options)
        mpv_set_option_string(handle, name, value);
    bool ended = false;
    bool failed = mpv_initialize(handle) < 0;
    const char *load[] = {"loadfile", input.c_str(), nullptr};
    if (!failed && mpv_command(handle, load) < 0)
        failed = true;
    while (!failed && !ended) {
        mpv_event *event = mpv_wait_event(handle, 20);
        if (event->event_id == MPV_EVENT_NONE)
            failed = true;
        if (event->event_id == MPV_EVENT_END_FILE) {
            ended = true;
            failed = static_cast<mpv_event_end_file *>(event->data)->reason != MPV_END_FILE_REASON_EOF;
        }
    }
    mpv_terminate_destroy(handle); // finishes the output file
    return !failed;
}
