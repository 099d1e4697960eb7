#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <QtGlobal>

#include <chrono>
#include <optional>

// The unit of the playback queue and of the system's now-playing controls: what the player loads (a media URL
// or a local file path), what the controls show, and extras that the player screens and lists read about the
// episode. It lives beside the platform interfaces because the media session shows the same item the engine
// plays.
struct MediaItem {
    QString id;
    QString title;
    std::optional<QString> album;
    QString artist;
    std::optional<std::chrono::milliseconds> duration;
    std::optional<QUrl> artUri;
    bool playable = true;
    // Each key is in one of three states: absent, present without a value (an invalid QVariant, the
    // "as stored" null of a nullable field), or present with a value. Integers are qint64 variants, never text.
    QVariantMap extras;

    // A nullable text as an extras value: the text, or the present-without-value marker.
    static QVariant textValue(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }
    static QVariant integerValue(qint64 value) { return QVariant::fromValue(value); }

    // Whether an extras value is a signed integer (what integerValue and plain ints give).
    static bool isInteger(const QVariant &value) {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
            return true;
        default:
            return false;
        }
    }

    bool operator==(const MediaItem &) const = default;
};
