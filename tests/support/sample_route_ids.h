#pragma once

// The sample catalogue's ids for the route table's path parameters, for tests and benches that open every page
// over the sample server (with filledLocation of route_locations.h).
#include "sample_catalogue.h"
#include "sample_livestreams.h"

#include <QMap>
#include <QString>

#include <string>

inline std::string sampleIdOf(const qy::ordered_json &record) {
    return record.at("id").get<std::string>();
}

// The sample ids each path parameter of the table stands for.
inline QMap<QString, QString> sampleRouteIds(const SampleCatalogue &catalogue) {
    const qy::ordered_json livestreams = sampleLivestreams("");
    return {
        {QStringLiteral("podcastId"), QString::fromStdString(sampleIdOf(catalogue.podcasts.at(0)))},
        {QStringLiteral("episodeId"), QString::fromStdString(sampleIdOf(catalogue.episodes.at(0)))},
        {QStringLiteral("albumId"), QString::fromStdString(sampleIdOf(catalogue.albums.at(0)))},
        // Without sources: its page shows it without starting the player.
        {QStringLiteral("livestreamId"), QString::fromStdString(sampleIdOf(livestreams.at(livestreams.size() - 1)))},
        {QStringLiteral("channelId"), QStringLiteral("c4a70000-0000-4000-8000-000000000001")},
        {QStringLiteral("categoryId"), QStringLiteral("5ec70000-0000-4000-8000-000000000001")},
    };
}
