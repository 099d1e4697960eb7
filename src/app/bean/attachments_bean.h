#pragma once

#include <QString>
#include <QtGlobal>

#include "json/json_fwd.h"

#include <optional>

// One resource of an episode, an album or a comment: its video, its text handout, an audio file or a document.
struct AttachmentsBean {
    // Resource types the app tells apart; every other value is a document.
    static constexpr qint64 kAudioFile = 1;
    static constexpr qint64 kVideoFile = 2;
    static constexpr qint64 kTextHandout = 5;

    std::optional<QString> name; // may be empty or "-"
    std::optional<QString> description;
    std::optional<QString> url; // relative to the CDN base of baseUrlType
    std::optional<QString> externalUrl;
    std::optional<QString> fullUrl;
    std::optional<QString> id;
    qint64 resourceType = 0;
    qint64 baseUrlType = 0;

    bool isAudioFile() const { return resourceType == kAudioFile; }
    bool isVideoFile() const { return resourceType == kVideoFile; }
    bool isTextHandout() const { return resourceType == kTextHandout; }
    bool isDocument() const { return !isAudioFile() && !isVideoFile() && !isTextHandout(); }

    static AttachmentsBean fromJson(const qy::ordered_json &json);

    bool operator==(const AttachmentsBean &) const = default;
};
