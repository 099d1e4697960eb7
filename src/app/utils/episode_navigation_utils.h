#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

struct AudioBean;
class QWidget;

// What opening an episode does, by its kind: audio plays (and shows the audio page), video opens the video page,
// an article opens in the web page, a picture in the image preview, anything else in the system browser. Every
// list, card, history row and search result opens episodes through here.
class EpisodeNavigationUtils {
public:
    static void navigateToEpisode(QWidget *context, const AudioBean &episode);
    // Opens the episode at index; audio (and untyped) episodes play the whole list as a new queue from it.
    static void navigateToEpisodeList(QWidget *context, const QList<AudioBean> &episodes, qsizetype index);
    static QCoro::Task<> _openInExternalBrowser(AudioBean episode);
    // Whether the episode opens a page of its own (video, article, picture, other) rather than playing in the
    // audio player (audio, and an episode of no known kind).
    static bool opensOwnPage(const AudioBean &episode);

    // The picture an image episode shows: its first image attachment with an address, else its own address.
    static QString imageAddress(const AudioBean &episode);
};
