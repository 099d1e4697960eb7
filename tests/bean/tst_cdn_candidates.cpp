/*
 * Checks how the CDN candidate configuration is read from JSON, filtered and written back, and how
 * its base URL types are found by number or by name. Qt Test first runs a slot ending in _data to
 * fill a table, then the slot of the same name once per row, which fetches the columns by name.
 * JSON is written as text, parsed by the json helper and handed to the static readers. Each slot
 * builds its own values, so none depends on another having run. Expected types travel through the
 * tables as plain int ordinals and are compared with index().
 */
#include "bean/cdn_baseurl_candidates_bean.h"
#include "constant/cdn_base_url_type.h"
#include "generated/build_settings.h"

#include <QtTest>

#include "json/json.h"

using qy::ordered_json;

namespace {
// Test rows give JSON as text; a null optional stands for "no value".
ordered_json json(const char *text) {
    // The text must be zero-terminated. Callers that pass constData() of a temporary QByteArray
    // may do so, because the temporary lives until the whole expression has been evaluated.
    return ordered_json::parse(text);
}

// INT_MIN is the tables' mark for null, as an int column has no empty value. So INT_MIN gives
// nullopt while -1 gives -1, which keeps null and negative as two separate cases.
std::optional<qint64> ordinal(int value) {
    return value == INT_MIN ? std::nullopt : std::optional<qint64>(value);
}
} // namespace

// Q_OBJECT and private slots let Qt Test find the cases through the meta-object. As the class is
// defined in a .cpp file, its moc output has to be included at the end.
class TestCdnCandidates : public QObject {
    Q_OBJECT
private slots:
    void candidateUrlUsability_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("usable");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("trailing slash") << "https://a/" << false;
        QTest::newRow("query") << "https://a?x" << false;
        QTest::newRow("fragment") << "https://a#f" << false;
        QTest::newRow("ftp scheme") << "ftp://a" << false;
        QTest::newRow("no scheme") << "a.com" << false;
        // This text also ends in a slash, so the row alone does not tell which of the two rules
        // turned it down.
        QTest::newRow("scheme without host") << "https://" << false;
        // A URL parser reads this as scheme http with path foo and no host, so a check of the
        // scheme alone would let it through.
        QTest::newRow("path only after scheme") << "http:foo" << false;
        QTest::newRow("blank in host") << "https://a b" << false;
        // The scheme is compared without regard to case.
        QTest::newRow("upper-case scheme") << "HTTPS://a" << true;
        QTest::newRow("port and path") << "https://a:8443/p" << true;
        QTest::newRow("plain http") << "http://cdn.example.com" << true;
        QTest::newRow("deeper path") << "https://cdn.example.com/a/b" << true;
    }
    void candidateUrlUsability() {
        QFETCH(QString, url);
        QFETCH(bool, usable);
        QCOMPARE(CdnBaseUrlCandidateGroup::isUsableCandidateUrl(url), usable);
    }

    // Ordinals 1 to 7 each have a type of their own. Null, 0 and the values just outside the
    // range, -1 and 8, must all end as unknown instead of failing.
    void typeFromOrdinal_data() {
        QTest::addColumn<int>("index"); // INT_MIN: null
        QTest::addColumn<int>("expected");
        QTest::newRow("null") << INT_MIN << int(CdnBaseUrlType::unknown);
        QTest::newRow("negative") << -1 << int(CdnBaseUrlType::unknown);
        QTest::newRow("0") << 0 << int(CdnBaseUrlType::unknown);
        QTest::newRow("1") << 1 << int(CdnBaseUrlType::oldPodcastEpisode);
        QTest::newRow("2") << 2 << int(CdnBaseUrlType::oldAlbumEpisode);
        QTest::newRow("3") << 3 << int(CdnBaseUrlType::oldHtml);
        QTest::newRow("4") << 4 << int(CdnBaseUrlType::oldImage);
        QTest::newRow("5") << 5 << int(CdnBaseUrlType::resource);
        QTest::newRow("6") << 6 << int(CdnBaseUrlType::resourceComment);
        QTest::newRow("7") << 7 << int(CdnBaseUrlType::oldVideo);
        QTest::newRow("8") << 8 << int(CdnBaseUrlType::unknown);
    }
    void typeFromOrdinal() {
        QFETCH(int, index);
        QFETCH(int, expected);
        // The ordinal and the index are the same number for known types: 4 goes in and a type with
        // index 4 comes out.
        QCOMPARE(CdnBaseUrlType::fromOrdinal(ordinal(index)).index(), expected);
    }

    // Names match the wire spelling apart from case, and nothing is trimmed or normalised:
    // oldimage is found, while old_image, Old Image and a name with a leading blank give unknown.
    void typeFromName_data() {
        QTest::addColumn<QString>("name"); // "<null>": null
        QTest::addColumn<int>("expected");
        QTest::newRow("null") << "<null>" << int(CdnBaseUrlType::unknown);
        QTest::newRow("empty") << "" << int(CdnBaseUrlType::unknown);
        QTest::newRow("wire name") << "OldImage" << int(CdnBaseUrlType::oldImage);
        QTest::newRow("lower case") << "oldimage" << int(CdnBaseUrlType::oldImage);
        QTest::newRow("upper case") << "RESOURCECOMMENT" << int(CdnBaseUrlType::resourceComment);
        QTest::newRow("underscore") << "old_image" << int(CdnBaseUrlType::unknown);
        QTest::newRow("blank") << "Old Image" << int(CdnBaseUrlType::unknown);
        QTest::newRow("padded") << " OldImage" << int(CdnBaseUrlType::unknown);
        QTest::newRow("Unknown") << "Unknown" << int(CdnBaseUrlType::unknown);
        QTest::newRow("video") << "oldvideo" << int(CdnBaseUrlType::oldVideo);
    }
    void typeFromName() {
        QFETCH(QString, name);
        QFETCH(int, expected);
        // An empty QString is a case of its own, so null needs a marker that is no possible type
        // name.
        const std::optional<QString> given = name == "<null>" ? std::nullopt : std::optional<QString>(name);
        QCOMPARE(CdnBaseUrlType::fromName(given).index(), expected);
    }

    // Ties the order of the types to their names and defaults. index() picks the expected entry
    // from each list, so inserting or moving a type shifts the entries and fails here.
    void typeNamesAndDefaults() {
        const QStringList wire{"Unknown",  "OldPodcastEpisode", "OldAlbumEpisode", "OldHtml",
                               "OldImage", "Resource",          "ResourceComment", "OldVideo"};
        const QStringList text{"CdnBaseUrlType.unknown",         "CdnBaseUrlType.oldPodcastEpisode",
                               "CdnBaseUrlType.oldAlbumEpisode", "CdnBaseUrlType.oldHtml",
                               "CdnBaseUrlType.oldImage",        "CdnBaseUrlType.resource",
                               "CdnBaseUrlType.resourceComment", "CdnBaseUrlType.oldVideo"};
        // The loop visits just what values() returns, so a type missing from it would go unnoticed
        // without this count.
        QCOMPARE(int(CdnBaseUrlType::values().size()), 8);
        for (const CdnBaseUrlType type : CdnBaseUrlType::values()) {
            QCOMPARE(type.enumName(), wire.at(type.index()));
            QCOMPARE(type.toString(), text.at(type.index()));
            // The wire name reads back as the same type.
            QCOMPARE(CdnBaseUrlType::fromName(type.enumName()).index(), type.index());
            // unknown has index 0 and no default address, so the array of defaults starts with
            // type 1: the type with index 4 finds its default at position 3. Without this branch,
            // unknown would read position -1.
            if (type == CdnBaseUrlType::unknown)
                QVERIFY(type.defaultBase().isEmpty());
            else
                QCOMPARE(type.defaultBase(), QString::fromUtf8(BuildSettings::kDefaultCdnBases[type.index() - 1]));
        }
        // The media types are the known ones: seven entries running from index 1 to index 7, with
        // unknown left out.
        QCOMPARE(int(CdnBaseUrlType::mediaTypes().size()), 7);
        QCOMPARE(CdnBaseUrlType::mediaTypes().front().index(), 1);
        QCOMPARE(CdnBaseUrlType::mediaTypes().back().index(), 7);
    }

    // The value column is raw JSON that is spliced into a group, so the quotes matter: a bare 4 is
    // an ordinal, a quoted 4 is a name.
    void groupTypeFromJson_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");
        QTest::newRow("integer 4") << "4" << int(CdnBaseUrlType::oldImage);
        QTest::newRow("integer 7") << "7" << int(CdnBaseUrlType::oldVideo);
        QTest::newRow("integer 9") << "9" << int(CdnBaseUrlType::unknown);
        QTest::newRow("negative") << "-2" << int(CdnBaseUrlType::unknown);
        // This is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one. It has to
        // give unknown, not a wrapped number.
        QTest::newRow("huge") << "18446744073709551615" << int(CdnBaseUrlType::unknown);
        // The JSON type decides, not the value: 4.0 is parsed as a real and does not stand for
        // ordinal 4.
        QTest::newRow("real 4.0 is no integer") << "4.0" << int(CdnBaseUrlType::unknown);
        QTest::newRow("lower-case name") << "\"oldimage\"" << int(CdnBaseUrlType::oldImage);
        QTest::newRow("underscored name") << "\"old_image\"" << int(CdnBaseUrlType::unknown);
        QTest::newRow("digit text") << "\"4\"" << int(CdnBaseUrlType::unknown);
        QTest::newRow("boolean") << "true" << int(CdnBaseUrlType::unknown);
        QTest::newRow("null") << "null" << int(CdnBaseUrlType::unknown);
    }
    void groupTypeFromJson() {
        QFETCH(QString, value);
        QFETCH(int, expected);
        // The group always carries one good candidate, so the type is the only thing that varies
        // between rows.
        const ordered_json group =
            json(("{\"baseUrlType\":" + value + ",\"candidates\":[\"https://a\"]}").toUtf8().constData());
        QCOMPARE(CdnBaseUrlCandidateGroup::fromJson(group).baseUrlType.index(), expected);
    }

    // Ten elements go in. Five unusable addresses, a number and a null are dropped, and three
    // remain in their order, with the upper-case scheme untouched and the repeated address still
    // there twice.
    void unusableCandidatesAreDroppedAndDuplicatesKept() {
        const auto group = CdnBaseUrlCandidateGroup::fromJson(
            json("{\"baseUrlType\":1,\"candidates\":[ \"https://a/\", \"https://b?x\", \"https://c#f\", \"ftp://d\", "
                 "\"e.com\", 5, null, \"HTTPS://f\", \"https://g:8443/p\", \"https://g:8443/p\"]}"));
        // The extra parentheses keep the commas of the braced list from splitting it into several
        // macro arguments.
        QCOMPARE(group.candidates, (QStringList{"HTTPS://f", "https://g:8443/p", "https://g:8443/p"}));
        QVERIFY(group.isUsable());
        // A single text is not taken as a list of one. It gives no candidates, and the reader
        // still returns a group.
        QVERIFY(CdnBaseUrlCandidateGroup::fromJson(json("{\"baseUrlType\":1,\"candidates\":\"https://a\"}"))
                    .candidates.isEmpty());
    }

    // Nothing is converted to a boolean: the text "true" and the number 1 both leave the flag
    // false.
    void fallbackFlagIsTrueOnlyForJsonTrue_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << "true" << true;
        QTest::newRow("false") << "false" << false;
        QTest::newRow("text") << "\"true\"" << false;
        QTest::newRow("one") << "1" << false;
    }
    void fallbackFlagIsTrueOnlyForJsonTrue() {
        QFETCH(QString, value);
        QFETCH(bool, expected);
        const auto group = CdnBaseUrlCandidateGroup::fromJson(json(
            ("{\"baseUrlType\":2,\"candidates\":[\"https://a\"],\"isFallback\":" + value + "}").toUtf8().constData()));
        QCOMPARE(group.isFallback, expected);
    }

    // A group is usable when it has both a known type and at least one candidate. The steps add
    // one condition at a time and then take one away.
    void groupUsability() {
        CdnBaseUrlCandidateGroup group;
        QVERIFY(!group.isUsable());
        group.candidates = {"https://a"};
        QVERIFY(!group.isUsable()); // unknown type
        group.baseUrlType = CdnBaseUrlType::oldHtml;
        QVERIFY(group.isUsable());
        // The type stays set, so the empty list alone makes the group unusable again.
        group.candidates.clear();
        QVERIFY(!group.isUsable());
    }

    // A configuration needs a non-empty text version and an array of groups. An empty array is
    // accepted, but an array with elements must hold at least one usable group.
    void tryParse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("groups");
        const QString good = "{\"baseUrlType\":4,\"candidates\":[\"https://img.example\"]}";
        QTest::newRow("empty version, empty groups") << "{\"configVersion\":\"\",\"groups\":[]}" << false << 0;
        QTest::newRow("missing version") << "{\"groups\":[]}" << false << 0;
        QTest::newRow("numeric version") << "{\"configVersion\":3,\"groups\":[]}" << false << 0;
        QTest::newRow("missing groups") << "{\"configVersion\":\"v1\"}" << false << 0;
        QTest::newRow("groups not an array") << "{\"configVersion\":\"v1\",\"groups\":{}}" << false << 0;
        QTest::newRow("version, empty groups") << "{\"configVersion\":\"v1\",\"groups\":[]}" << true << 0;
        QTest::newRow("only group of type 9")
            << "{\"configVersion\":\"v1\",\"groups\":[{\"baseUrlType\":9,\"candidates\":[\"https://a\"]}]}" << false
            << 0;
        QTest::newRow("only unusable candidates")
            << "{\"configVersion\":\"v1\",\"groups\":[{\"baseUrlType\":4,\"candidates\":[\"https://a/\",\"a.com\"]}]}"
            << false << 0;
        QTest::newRow("only non-object groups") << "{\"configVersion\":\"v1\",\"groups\":[1,\"x\",null]}" << false << 0;
        // The count is 2: once one group is usable, the object of type 9 is kept beside it.
        QTest::newRow("one usable, one unusable kept")
            << QString("{\"configVersion\":\"v1\",\"groups\":[{\"baseUrlType\":9,\"candidates\":[\"https://a\"]},") +
                   good + "]}"
            << true << 2;
        // The count is 1, as the 7 is no object and never becomes a group.
        QTest::newRow("non-object elements skipped")
            << QString("{\"configVersion\":\"v1\",\"groups\":[7,") + good + "]}" << true << 1;
        QTest::newRow("no apiHosts is fine")
            << QString("{\"configVersion\":\"v1\",\"groups\":[") + good + "]}" << true << 1;
        QTest::newRow("not an object") << "[\"configVersion\"]" << false << 0;
    }
    void tryParse() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, groups);
        const auto parsed = CdnBaseUrlCandidatesBean::tryParse(json(text.toUtf8().constData()));
        QCOMPARE(parsed.has_value(), accepted);
        // Rejected rows carry 0 in the groups column merely as a filler, since there is no result
        // to count.
        if (parsed)
            QCOMPARE(int(parsed->groups.size()), groups);
    }

    // An accepted configuration without groups still delivers its API hosts. The second host ends
    // in a slash and is dropped.
    void emptyGroupsGiveNoCandidatesForAnyType() {
        const auto parsed = CdnBaseUrlCandidatesBean::tryParse(
            json("{\"configVersion\":\"v9\",\"groups\":[], "
                 "\"apiHosts\":[\"https://api.example\",\"https://api.example/\"]}"));
        QVERIFY(parsed);
        QCOMPARE(parsed->configVersion, QString("v9"));
        QVERIFY(parsed->groups.isEmpty());
        QCOMPARE(parsed->apiHosts, QStringList{"https://api.example"});
    }

    // fromJson gives empty fields where tryParse refuses: a numeric version becomes an empty text
    // and a text in place of the groups an empty list.
    void lenientReadsOfTheWholeConfiguration() {
        const auto bean = CdnBaseUrlCandidatesBean::fromJson(
            json("{\"configVersion\":12,\"groups\":\"none\",\"apiHosts\":[\"https://x\", 3, \"https://y?q\"]}"));
        QCOMPARE(bean.configVersion, QString(""));
        QVERIFY(bean.groups.isEmpty());
        QCOMPARE(bean.apiHosts, QStringList{"https://x"});
    }

    // The input has its keys in another order, a type in lower case and one without a flag, so the
    // expected text shows what writing settles by itself.
    void writtenFormHasFixedKeyOrderAndReadsBackEqual() {
        const auto bean = CdnBaseUrlCandidatesBean::fromJson(
            json("{\"apiHosts\":[\"https://api.example\"], "
                 "\"groups\":[{\"isFallback\":true,\"candidates\":[\"https://a\",\"https://b/"
                 "p\"],\"baseUrlType\":\"oldimage\"}, {\"baseUrlType\":12,\"candidates\":[\"https://c\"]}], "
                 "\"configVersion\":\"2024-06\"}"));
        // dump() writes the keys in the order in which they were inserted, so comparing the text
        // also checks their order.
        const std::string written = bean.toJson().dump();
        QCOMPARE(
            QString::fromStdString(written),
            QString("{\"configVersion\":\"2024-06\",\"groups\":["
                    "{\"baseUrlType\":\"OldImage\",\"candidates\":[\"https://a\",\"https://b/p\"],\"isFallback\":true},"
                    "{\"baseUrlType\":\"Unknown\",\"candidates\":[\"https://c\"],\"isFallback\":false}],"
                    "\"apiHosts\":[\"https://api.example\"]}"));
        // Ordinal 12 became unknown on the first read and was written as Unknown, so the second
        // read gives the same type and the two objects can be equal.
        const auto again = CdnBaseUrlCandidatesBean::fromJson(ordered_json::parse(written));
        QVERIFY(again == bean);
        QVERIFY(again.groups.at(0).isFallback);
        QCOMPARE(again.groups.at(1).baseUrlType.index(), int(CdnBaseUrlType::unknown));
    }
};

// This main function creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCdnCandidates)
#include "tst_cdn_candidates.moc"
