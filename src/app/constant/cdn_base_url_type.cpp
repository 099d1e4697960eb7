/*
 * Backs the media URL classes with one table of names and default bases, built on first use. A
 * value's index picks its entry, so the table's arrays must follow the enum's order. fromOrdinal
 * and fromName reduce outside input to a value in range, which enumName, toString and defaultBase
 * rely on, since they index the table without a check.
 */
#include "cdn_base_url_type.h"

#include "generated/build_settings.h"

namespace {
// Parallel arrays, one slot for each index; wireLower is derived from wire so that fromName need
// not lower the table's names on each call.
struct TypeNames {
    std::array<QString, CdnBaseUrlType::count> wire;
    std::array<QString, CdnBaseUrlType::count> wireLower;
    std::array<QString, CdnBaseUrlType::count> value;
    std::array<QString, CdnBaseUrlType::count> defaults;
};

// The static table is initialized once, even with concurrent first callers, and lives until the
// program exits, so enumName and defaultBase can return references into it. Default bases are
// shifted by one against the index: oldPodcastEpisode at 1 takes entry 0 of kDefaultCdnBases, and
// oldVideo at 7 takes entry 6.
const TypeNames &names() {
    static const TypeNames table = [] {
        TypeNames t;
        t.wire = {QStringLiteral("Unknown"),         QStringLiteral("OldPodcastEpisode"),
                  QStringLiteral("OldAlbumEpisode"), QStringLiteral("OldHtml"),
                  QStringLiteral("OldImage"),        QStringLiteral("Resource"),
                  QStringLiteral("ResourceComment"), QStringLiteral("OldVideo")};
        t.value = {QStringLiteral("unknown"),         QStringLiteral("oldPodcastEpisode"),
                   QStringLiteral("oldAlbumEpisode"), QStringLiteral("oldHtml"),
                   QStringLiteral("oldImage"),        QStringLiteral("resource"),
                   QStringLiteral("resourceComment"), QStringLiteral("oldVideo")};
        for (int i = 0; i < CdnBaseUrlType::count; ++i)
            t.wireLower[i] = t.wire[i].toLower();
        // unknown keeps an empty default: it is never resolved.
        for (int i = 1; i < CdnBaseUrlType::count; ++i)
            t.defaults[i] = QString::fromUtf8(BuildSettings::kDefaultCdnBases[i - 1]);
        return t;
    }();
    return table;
}
} // namespace

const std::array<CdnBaseUrlType, CdnBaseUrlType::count> &CdnBaseUrlType::values() {
    static constexpr std::array<CdnBaseUrlType, count> all{unknown,  oldPodcastEpisode, oldAlbumEpisode, oldHtml,
                                                           oldImage, resource,          resourceComment, oldVideo};
    return all;
}

const std::array<CdnBaseUrlType, CdnBaseUrlType::count - 1> &CdnBaseUrlType::mediaTypes() {
    static constexpr std::array<CdnBaseUrlType, count - 1> media{oldPodcastEpisode, oldAlbumEpisode, oldHtml, oldImage,
                                                                 resource,          resourceComment, oldVideo};
    return media;
}

CdnBaseUrlType CdnBaseUrlType::fromOrdinal(std::optional<qint64> index) {
    // The range is tested on the 64-bit number before it is narrowed, so 4294967301 gives unknown
    // instead of wrapping to 5.
    if (!index || *index < 0 || *index >= count)
        return unknown;
    return Value(int(*index));
}

CdnBaseUrlType CdnBaseUrlType::fromName(const std::optional<QString> &name) {
    if (!name || name->isEmpty())
        return unknown;
    const QString lower = name->toLower();
    const TypeNames &table = names();
    for (int i = 0; i < count; ++i) {
        if (table.wireLower[i] == lower)
            return Value(i);
    }
    return unknown;
}

const QString &CdnBaseUrlType::enumName() const {
    return names().wire[index()];
}

QString CdnBaseUrlType::toString() const {
    return QStringLiteral("CdnBaseUrlType.") + names().value[index()];
}

const QString &CdnBaseUrlType::defaultBase() const {
    return names().defaults[index()];
}
