/*
 * Checks that the interface texts follow the locale in force, by reading them through the
 * accessors of S and comparing them with message tables parsed straight from the build's .ts
 * files. An expected text goes from readTable or builtInOf to a comparison, while the actual one
 * comes from a temporary S, because the texts depend on the process-wide table registry and
 * current locale name rather than on the S object. Those two, the last loaded S and the cache in
 * IntlUtils are state shared by the tests. The early tests therefore depend on their position:
 * they look at the state before a load or a registration has happened.
 */
#include "test_env.h"

#include "generated/app_locale.h"
#include "generated/intl/message_lookup.h"
#include "generated/intl/messages_all.h"
#include "generated/l10n.h"
#include "generated/localization_scope.h"
#include "utils/intl_utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QMap>
#include <QSet>
#include <QTranslator>
#include <QWidget>
#include <QXmlStreamReader>
#include <QtEndian>
#include <QtTest>

#include <optional>
#include <stdexcept>

// localeResolution_data puts optionals into test columns, which Qt carries by meta type. The macro
// specialises a Qt template, so it has to stay outside the namespaces.
Q_DECLARE_METATYPE(std::optional<AppLocale>)

namespace {

// In the en table both fields hold the same text; in zh the source is still the English table's
// text and the translation is what the user sees.
struct TableEntry {
    QString source;
    QString translation;
};

// A message table as the build wrote it for the compiler: key (the disambiguation) -> source and
// translation.
QMap<QString, TableEntry> readTable(const QString &tableLocale) {
    // For "zh" this reads messages_zh.ts in the folder that the build passes in as a macro.
    QFile file(QStringLiteral(QY_MESSAGE_TABLES_DIR) + QStringLiteral("/messages_") + tableLocale +
               QStringLiteral(".ts"));
    // An empty map must not stand in for a missing file: expectTable would then fall back to the
    // built-in texts, which equal the English table, and the en rows would pass without a table.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing table " + file.fileName().toStdString());
    QMap<QString, TableEntry> table;
    QXmlStreamReader xml(&file);
    // These three outlive a loop pass because the parts of one message arrive as separate
    // elements. The translation has to come last in a message, as it is the element that stores
    // the entry.
    QString context;
    QString key;
    TableEntry entry;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("name"))
            context = xml.readElementText();
        else if (name == QLatin1String("source"))
            entry.source = xml.readElementText();
        else if (name == QLatin1String("comment"))
            key = xml.readElementText();
        else if (name == QLatin1String("translation")) {
            // readElementText raises a parser error if the element has child elements, so a plural
            // form would end the loop and be reported by the hasError check below.
            entry.translation = xml.readElementText();
            // A message without a comment element would still carry the key of the one before it,
            // so the duplicate test catches that case as well as a key written twice. The context
            // must be "S" because the compiled tables are queried under that name.
            if (context != QLatin1String("S") || table.contains(key))
                throw std::runtime_error("unexpected message " + key.toStdString());
            table.insert(key, entry);
        }
    }
    // atEnd() is also true after a parse error, so without this check a damaged file would pass as
    // a shorter table.
    if (xml.hasError())
        throw std::runtime_error(xml.errorString().toStdString());
    return table;
}

// The number of messages in a compiled table, from its hash index (eight bytes per message).
qsizetype compiledMessageCount(const QString &tableLocale) {
    // Returns -1 when the file can't be opened or has no index block. No table size equals that,
    // so the caller's comparison fails.
    QFile file(MessageLookup::resourcePath(tableLocale));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray data = file.readAll();
    // The bound keeps the tag byte and the four length bytes inside the data before they are read:
    // the first block has its tag at 16 and its length at 17 to 20.
    for (qsizetype at = 16; at + 5 <= data.size();) { // past the magic number: tag, length, block
        // The length is stored big-endian and counts the block alone, without its five-byte
        // header. The 165 English messages give an index of 165 * 8 = 1320 bytes.
        const qsizetype length = qFromBigEndian<quint32>(data.constData() + at + 1);
        if (data[at] == char(0x42))
            return length / 8;
        // Steps over the header and the block to the next tag.
        at += 5 + length;
    }
    return -1;
}

QString textOf(const char *key) {
    // Each accessor pairs a key with a pointer to a member function, which is called on a
    // temporary S. An unknown key throws, so a misspelt key in a test row can't be taken for an
    // empty text.
    for (const S::Accessor &accessor : S::accessors()) {
        if (qstrcmp(accessor.key, key) == 0)
            return (S().*accessor.text)();
    }
    throw std::runtime_error(std::string("no accessor ") + key);
}

QString builtInOf(const QString &key) {
    for (int i = 0; i < kMessageKeyCount; ++i) {
        // Keys are plain Latin-1, but the built-in texts contain Chinese and have to be decoded as
        // UTF-8.
        if (key == QLatin1String(kMessageKeys[i].name))
            return QString::fromUtf8(kMessageKeys[i].builtIn);
    }
    throw std::runtime_error("no built-in text for " + key.toStdString());
}

// Every accessor against the table it should read: the table's text, or the built-in one where the
// table lacks the key.
void expectTable(const QString &tableLocale) {
    // A failing QCOMPARE in here returns from this helper alone: the failure is recorded and the
    // calling test carries on with its next line.
    const auto table = readTable(tableLocale);
    for (const S::Accessor &accessor : S::accessors()) {
        const QString key = QString::fromLatin1(accessor.key);
        // For zh, "cameraStr" is not in the table, so the built-in text is expected;
        // "livestreamLiveBadge" is, so the table's text is.
        const QString expected = table.contains(key) ? table[key].translation : builtInOf(key);
        QCOMPARE((S().*accessor.text)(), expected);
    }
}

} // namespace

// Qt Test runs the slots in the order they are declared and calls a slot named with _data first to
// fill the rows of its test. Moving a slot can change the state in which it starts.
class TestLocalisation : public QObject {
    Q_OBJECT
private slots:
    // Runs first: the process has loaded nothing yet.
    void beforeAnyLoadTheBuiltInTextsShow() {
        TestEnv env;
        QVERIFY(!S::currentOrNull());
        // The two ways to ask for the loaded S differ when there is none: currentOrNull() gives
        // null, current() throws.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, S::current());
        QCOMPARE(S().homeRecommend(), QStringLiteral("首页"));
        QCOMPARE(S().livestreamLiveBadge(), QStringLiteral("LIVE"));

        // Code without a view context still gets texts, from a new S each time until a load is cached.
        const auto first = IntlUtils::localizations();
        const auto second = IntlUtils::localizations();
        QVERIFY(first && second);
        QVERIFY(first != second);
        QCOMPARE(first->homeRecommend(), QStringLiteral("首页"));
        // Handing out texts without a load leaves the cached locale unset.
        QVERIFY(!IntlUtils::locale());
    }

    void anUnsupportedLanguageRegistersNothing() {
        TestEnv env;
        QCOMPARE(initializeMessages(QStringLiteral("fr")), false);
        QCOMPARE(initializeMessages(QStringLiteral("fr_FR")), false);
        // Needs a state in which no table is registered yet. Refusing a language must not create
        // an empty registry either.
        QVERIFY(!MessageSystem::hasRegistry());
        QVERIFY(MessageSystem::registeredLocales().isEmpty());
        QVERIFY(!S::delegate.isSupported(AppLocale(QStringLiteral("fr"))));
        QVERIFY(!S::currentOrNull());
    }

    // Before any load: a name is set first, its table registered afterwards.
    void aTableRegisteredAfterTheNameIsFound() {
        TestEnv env;
        MessageSystem::setCurrentLocaleName(QStringLiteral("zh_CN"));
        // This read looks for a zh_CN table and misses. The miss must not be remembered, or the
        // same read after the registration would still give "LIVE" although the name hasn't
        // changed.
        QCOMPARE(S().livestreamLiveBadge(), QStringLiteral("LIVE"));
        QVERIFY(initializeMessages(QStringLiteral("zh_CN")));
        QCOMPARE(S().livestreamLiveBadge(), QStringLiteral("直播中"));
        // The zh table is in use by now but lacks this key, so the fallback works per message and
        // not per table.
        QCOMPARE(S().cameraStr(), QStringLiteral("相机"));
    }

    void builtInTextsAreTheEnglishTable() {
        TestEnv env;
        MessageSystem::setCurrentLocaleName(QStringLiteral("fr")); // no table: every accessor falls back
        const auto en = readTable(QStringLiteral("en"));
        QSet<QString> accessorKeys;
        for (const S::Accessor &accessor : S::accessors()) {
            const QString key = QString::fromLatin1(accessor.key);
            accessorKeys.insert(key);
            QVERIFY2(en.contains(key), accessor.key);
            QCOMPARE((S().*accessor.text)(), en[key].translation);
        }
        // The loop has shown that each accessor key is in the table. Equal sizes then prove the
        // reverse, that no table entry is without an accessor; the set keeps a repeated key from
        // hiding a gap.
        QCOMPARE(accessorKeys.size(), en.size());
    }

    void theTablesHaveTheirShape() {
        TestEnv env;
        const auto zh = readTable(QStringLiteral("zh"));
        const auto en = readTable(QStringLiteral("en"));
        // The counts are fixed on purpose and change with the messages: 163 in zh plus the two it
        // lacks make the 165 in en.
        QCOMPARE(zh.size(), 163);
        QCOMPARE(en.size(), 165);
        QCOMPARE(S::accessors().size(), 165);

        QStringList lacking;
        int differing = 0;
        for (auto it = en.cbegin(); it != en.cend(); ++it) {
            // Both tables translate from the English text, which is also the built-in one.
            QCOMPARE(it->source, it->translation);
            if (!zh.contains(it.key())) {
                lacking << it.key();
                continue;
            }
            QCOMPARE(zh[it.key()].source, it->source);
            if (zh[it.key()].translation != it->translation)
                ++differing;
        }
        // The map iterates in key order, so the expected list has to be sorted. The extra
        // parentheses keep the commas in the braces from splitting the macro's arguments.
        QCOMPARE(lacking, (QStringList{"cameraStr", "userAgreementStr"}));
        // The other 139 of the 163 shared messages read the same in both tables, so a test that
        // has to tell the languages apart needs a key that differs, such as livestreamLiveBadge.
        QCOMPARE(differing, 24);
        // The space at the end belongs to the text and must survive the way into the table.
        QVERIFY(en["updateTodayTipsStr"].translation.endsWith(QLatin1Char(' ')));
    }

    void theCompiledTablesHoldTheSameMessages_data() {
        QTest::addColumn<QString>("tableLocale");
        QTest::newRow("zh") << "zh";
        QTest::newRow("en") << "en";
    }
    void theCompiledTablesHoldTheSameMessages() {
        QFETCH(QString, tableLocale);
        const auto table = readTable(tableLocale);
        QCOMPARE(compiledMessageCount(tableLocale), table.size());
        QTranslator compiled;
        // The translator is loaded but not installed, so this checks the compiled file by itself,
        // without the lookup that S uses.
        QVERIFY(compiled.load(MessageLookup::resourcePath(tableLocale)));
        for (const S::Accessor &accessor : S::accessors()) {
            const QString key = QString::fromLatin1(accessor.key);
            // A compiled message is found by context, source text and disambiguation together, so
            // the source has to be the exact built-in text in UTF-8.
            const QString found = compiled.translate("S", builtInOf(key).toUtf8().constData(), accessor.key);
            // There is no fallback at this level: for "cameraStr" the zh file yields an empty
            // string, where the accessor would give the built-in text.
            QCOMPARE(found, table.contains(key) ? table[key].translation : QString());
        }
    }

    void textsFollowTheLoadedLocale_data() {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("currentName");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("spotChecks"); // key, text, key, text ...

        // The first two keys are the ones zh lacks and show the fallback. loginStr reads the same
        // in both languages, so livestreamLiveBadge is the one that proves which table is in use.
        const QStringList zhChecks{"cameraStr",           "相机",   "userAgreementStr", "《用户协议 》",
                                   "livestreamLiveBadge", "直播中", "loginStr",         "登录"};
        QTest::newRow("zh") << AppLocale("zh") << "zh"
                            << "zh" << zhChecks;
        QTest::newRow("en") << AppLocale("en") << "en"
                            << "en" << QStringList{"livestreamLiveBadge", "LIVE", "loginStr", "登录"};
        QTest::newRow("zh_Hans_CN") << AppLocale::fromSubtags("zh", "Hans", "CN") << "zh_Hans_CN"
                                    << "zh" << zhChecks;
        // There is no table for Taiwan; the language part alone selects zh.
        QTest::newRow("zh_TW") << AppLocale("zh", "TW") << "zh_TW"
                               << "zh" << zhChecks;
        QTest::newRow("zh-cn") << AppLocale("zh", "cn") << "zh_CN"
                               << "zh" << zhChecks;
        // With an empty country the script is dropped too: the name becomes "zh", not "zh_Hans".
        QTest::newRow("zh, empty country") << AppLocale::fromSubtags("zh", "Hans", "") << "zh"
                                           << "zh" << zhChecks;
        QTest::newRow("en_US") << AppLocale("en", "US") << "en_US"
                               << "en" << QStringList{"livestreamLiveBadge", "LIVE"};
    }
    void textsFollowTheLoadedLocale() {
        QFETCH(AppLocale, locale);
        QFETCH(QString, currentName);
        QFETCH(QString, table);
        QFETCH(QStringList, spotChecks);
        TestEnv env;
        // Start from the other table, so the row's own load must switch.
        S::load(AppLocale(table == "zh" ? "en" : "zh"));

        QVERIFY(S::delegate.isSupported(locale));
        const auto loaded = S::delegate.load(locale);
        QVERIFY(loaded);
        // Compares the pointers: the delegate must hand out the same S that it made current.
        QCOMPARE(S::current(), loaded);
        QCOMPARE(MessageSystem::currentLocaleName(), currentName);
        QCOMPARE(MessageSystem::currentTable()->tableLocale(), table);
        expectTable(table);
        // Walks the list in pairs; the i + 1 bound keeps a key without a text from reading past
        // the end.
        for (qsizetype i = 0; i + 1 < spotChecks.size(); i += 2)
            QCOMPARE(textOf(spotChecks[i].toLatin1().constData()), spotChecks[i + 1]);
    }

    void aNameWithoutATableGivesTheBuiltInTexts() {
        TestEnv env;
        S::load(AppLocale("zh"));
        // Changes the name without a load. The zh table stays registered, yet the accessors must
        // stop using it.
        MessageSystem::setCurrentLocaleName(QStringLiteral("fr"));
        QCOMPARE(S().livestreamLiveBadge(), QStringLiteral("LIVE"));
        QCOMPARE(S().homeRecommend(), QStringLiteral("首页"));
        // The table is looked up again for every new name.
        MessageSystem::setCurrentLocaleName(QStringLiteral("zh_CN"));
        QCOMPARE(S().livestreamLiveBadge(), QStringLiteral("直播中"));
    }

    void namesAreCanonicalised_data() {
        // The rows pin down the rule: with a separator as third character it becomes an
        // underscore, and a rest of two or three letters is upper-cased while a longer one is
        // kept, so "sr-lat" turns into "sr_LAT" but "zh-Hant" into "zh_Hant".
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("dash, short rest") << "zh-cn"
                                          << "zh_CN";
        QTest::newRow("underscore") << "zh_tw"
                                    << "zh_TW";
        QTest::newRow("three letters upper-cased") << "sr-lat"
                                                   << "sr_LAT";
        QTest::newRow("long rest kept") << "zh_Hans_CN"
                                        << "zh_Hans_CN";
        QTest::newRow("four letters kept") << "zh-Hant"
                                           << "zh_Hant";
        QTest::newRow("language alone") << "zh"
                                        << "zh";
        // One letter after the separator is too little: the name comes back untouched, even with
        // its dash.
        QTest::newRow("too short") << "zh-c"
                                   << "zh-c";
        QTest::newRow("third not a separator") << "zho_CN"
                                               << "zho_CN";
    }
    void namesAreCanonicalised() {
        QFETCH(QString, name);
        QFETCH(QString, canonical);
        QCOMPARE(MessageSystem::canonicalizedLocale(name), canonical);
    }

    void tablesRegisterOncePerLanguage() {
        TestEnv env;
        QVERIFY(initializeMessages(QStringLiteral("zh-cn")));
        // The language is matched whatever its case, and a second registration of zh succeeds
        // without adding an entry.
        QVERIFY(initializeMessages(QStringLiteral("ZH_TW")));
        QVERIFY(initializeMessages(QStringLiteral("en")));
        // The list comes sorted, not in the order of registration, where zh was first.
        QCOMPARE(MessageSystem::registeredLocales(), (QStringList{"en", "zh"}));
        const MessageLookup *zh = MessageSystem::findTable(QStringLiteral("zh_CN"));
        QVERIFY(zh);
        QCOMPARE(zh->tableLocale(), QStringLiteral("zh"));
        // Both regional names must lead to the same table object, not to equal copies.
        QCOMPARE(MessageSystem::findTable(QStringLiteral("zh-tw")), zh);
        QVERIFY(!MessageSystem::findTable(QStringLiteral("fr")));
    }

    void localeNames_data() {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("language");
        QTest::newRow("language alone") << AppLocale("zh") << "zh"
                                        << "zh";
        QTest::newRow("script and country") << AppLocale::fromSubtags("zh", "Hans", "CN") << "zh_Hans_CN"
                                            << "zh";
        QTest::newRow("empty country") << AppLocale::fromSubtags("zh", "Hans", "") << "zh"
                                       << "zh";
        // Outdated codes are replaced by their current ones, in the name and in languageCode()
        // alike.
        QTest::newRow("deprecated language") << AppLocale("iw", "IL") << "he_IL"
                                             << "he";
        QTest::newRow("deprecated region") << AppLocale("fr", "FX") << "fr_FR"
                                           << "fr";
        QTest::newRow("unknown language kept") << AppLocale("qaa") << "qaa"
                                               << "qaa";
    }
    void localeNames() {
        QFETCH(AppLocale, locale);
        QFETCH(QString, name);
        QFETCH(QString, language);
        QCOMPARE(S::localeNameOf(locale), name);
        QCOMPARE(locale.languageCode(), language);
    }

    void localeResolution_data() {
        QTest::addColumn<std::optional<AppLocale>>("chosen");
        QTest::addColumn<std::optional<AppLocale>>("preferred");
        QTest::addColumn<AppLocale>("expected");
        const std::optional<AppLocale> none;
        // The default is zh although en is the first supported locale, so the order of the list
        // doesn't decide it.
        QTest::newRow("nothing chosen, nothing preferred") << none << none << AppLocale("zh");
        QTest::newRow("chosen wins") << std::optional(AppLocale("en")) << std::optional(AppLocale("zh", "CN"))
                                     << AppLocale("en");
        // A locale the user chose is returned without being checked against the supported ones.
        QTest::newRow("unsupported choice kept") << std::optional(AppLocale("fr")) << none << AppLocale("fr");
        // A preference is matched by language and the supported entry is returned, so the country
        // is lost: en_GB gives en.
        QTest::newRow("preferred language") << none << std::optional(AppLocale("en", "GB")) << AppLocale("en");
        QTest::newRow("iw matches he") << none << std::optional(AppLocale("iw")) << AppLocale("he");
        QTest::newRow("no match") << none << std::optional(AppLocale("de", "DE")) << AppLocale("zh");
    }
    void localeResolution() {
        QFETCH(std::optional<AppLocale>, chosen);
        QFETCH(std::optional<AppLocale>, preferred);
        QFETCH(AppLocale, expected);
        // A supported table written with the current code: the preferred "iw" has to be mapped to meet it.
        const QList<AppLocale> supported = AppLocalizationDelegate::supportedLocales() + QList{AppLocale("he")};
        // Compared as strings so that a failure prints both locale names.
        QCOMPARE(IntlUtils::resolveLocale(chosen, preferred, supported).toString(), expected.toString());
    }

    void theDelegateSupportsEnglishThenChinese() {
        const QList<AppLocale> supported = AppLocalizationDelegate::supportedLocales();
        QCOMPARE(supported.size(), 2);
        QCOMPARE(supported[0].toString(), QStringLiteral("en"));
        QCOMPARE(supported[1].toString(), QStringLiteral("zh"));
        // Support goes by language alone; script and country don't matter.
        QVERIFY(S::delegate.isSupported(AppLocale::fromSubtags("zh", "Hant", "TW")));
        QVERIFY(!S::delegate.shouldReload(AppLocalizationDelegate()));
    }

    void widgetsFindTheirScopeAndIntlUtilsCachesIt() {
        TestEnv env;
        // The cache in IntlUtils is process-wide, and the checks below need it to be empty.
        IntlUtils::resetForTests();
        QWidget root;
        auto page = new QWidget(&root);
        // The label is two levels below the root, so finding the scope later takes a walk up
        // through the page.
        auto label = new QWidget(page);
        QVERIFY(!S::maybeOf(label));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, S::of(label));

        // Without a scope the call fails: the failure is printed and nothing is cached.
        IntlUtils::initializeFromContext(label);
        // Unlike S::of, this call doesn't throw when there is no scope.
        QCOMPARE(env.logLinesStartingWith("Failed to initialize localizations from context: ").size(), 1);
        QVERIFY(!IntlUtils::locale());

        LocalizationScope *scope = LocalizationScope::install(&root, AppLocale("en"));
        QCOMPARE(LocalizationScope::nearest(label), scope);
        QCOMPARE(S::of(label), scope->localizations());
        QCOMPARE(S::of(label)->livestreamLiveBadge(), QStringLiteral("LIVE"));

        IntlUtils::initializeFromContext(label);
        QCOMPARE(IntlUtils::locale()->toString(), QStringLiteral("en"));
        const auto cached = IntlUtils::localizations();
        QCOMPARE(cached, scope->localizations());

        // A new locale for the scope loads again; the cache keeps its S, whose texts follow the load.
        QCOMPARE(LocalizationScope::install(&root, AppLocale("zh")), scope);
        QCOMPARE(IntlUtils::localizations(), cached);
        // The S was cached while English was loaded, yet it now gives Chinese: it holds no texts
        // of its own.
        QCOMPARE(cached->livestreamLiveBadge(), QStringLiteral("直播中"));

        // An unsupported locale is kept, without texts.
        LocalizationScope::install(&root, AppLocale("fr"));
        QCOMPARE(scope->locale().toString(), QStringLiteral("fr"));
        QVERIFY(!S::maybeOf(label));
    }

    void withoutACacheTheLastLoadIsCached() {
        TestEnv env;
        IntlUtils::resetForTests();
        const auto loaded = S::load(AppLocale("zh"));
        // With the cache empty, the first request takes the S of the last load and keeps it;
        // before any load, a new S is made for each request instead.
        const auto first = IntlUtils::localizations();
        QCOMPARE(first, loaded);
        S::load(AppLocale("en"));
        QCOMPARE(IntlUtils::localizations(), first);
        // The second load made a new current S, and the cache doesn't move on to it.
        QVERIFY(IntlUtils::localizations() != S::current());
    }

    void qtsOwnTextsFollowTheScope() {
        TestEnv env;
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        // Qt's translation files are an optional part of an installation, so their absence skips
        // the test rather than failing it.
        if (!QFile::exists(folder + "/qtbase_zh_CN.qm"))
            QSKIP("qtbase translations are not installed");
        QWidget root;
        LocalizationScope::install(&root, AppLocale("zh"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
        // Going to English has to take the Chinese translator out again, or the button would keep
        // its Chinese text.
        LocalizationScope::install(&root, AppLocale("en"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }

    void withoutQtsTranslationsItsTextsStayEnglish() {
        TestEnv env;
        QWidget earlier; // installs the system's translation where there is one; it must not linger
        LocalizationScope::install(&earlier, AppLocale("zh"));
        QTemporaryDir empty;
        // The folder is a process-wide setting, and an empty directory makes sure that no
        // translation file is found.
        LocalizationScope::setQtTranslationsFolderForTests(empty.path());
        QWidget root;
        LocalizationScope *scope = LocalizationScope::install(&root, AppLocale::fromSubtags("zh", "Hans", "CN"));
        // Called before the checks because a failing QCOMPARE leaves the test at once, and the
        // setting would then reach later tests.
        LocalizationScope::setQtTranslationsFolderForTests(QString());
        // Filtering by the folder's path leaves out a message that the earlier scope may have
        // logged on a system without Qt's translations.
        QCOMPARE(env.logLinesStartingWith("Qt's own texts stay in English: ").filter(empty.path()).size(), 1);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        // The application's own texts are not affected.
        QCOMPARE(scope->localizations()->livestreamLiveBadge(), QStringLiteral("直播中"));
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below it for the
// Q_OBJECT code to be built.
QY_TEST_MAIN(TestLocalisation)
#include "tst_localisation.moc"
