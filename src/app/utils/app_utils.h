#pragma once

#include <QString>

class AudioPlayerService;
class HttpClientError;

// Shared helpers of the app; holds the playback engine once start-up has created it.
class AppUtils {
public:
    static AppUtils &instance();

    AudioPlayerService *playerService = nullptr;

    // Every short message of the app, with the one toast look.
    void showToast(const QString &text);
    // Shows the user-facing text for a failed request.
    void showNetErrMsg(const HttpClientError &error);
    static QString netErrMsg(const HttpClientError &error);
    // The repository error line ("Repo  ->  method:" + failure), then the network error message.
    void printErrByRepository(const QString &repository, const QString &method, const HttpClientError &error);

private:
    AppUtils() = default;
};
