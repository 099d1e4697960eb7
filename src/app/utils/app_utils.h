#pragma once

class AudioPlayerService;

// Shared helpers of the app; holds the playback engine once start-up has created it.
class AppUtils {
public:
    static AppUtils &instance();

    AudioPlayerService *playerService = nullptr;

private:
    AppUtils() = default;
};
