/*
 * Ties a locale and its texts to a widget tree. install() finds or creates the scope as a direct
 * child of the root, and _apply() loads the texts and swaps Qt's own translator; nearest() later
 * walks up the parents to find that child again. The translator is shared by the whole process, so
 * the last locale applied in any scope decides it.
 */
#include "generated/localization_scope.h"

#include "generated/l10n.h"
#include "utils/log_utils.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

namespace {

QString &translationsFolderOverride() {
    static QString folder;
    return folder;
}

// Qt's own texts (standard buttons, dialogs, context menus) come from the system's qtbase translations;
// English is their source language and needs none.
void followWithQtTexts(const AppLocale &locale) {
    // The old translator goes before anything else is decided, so a change to English, or a failed
    // load, leaves Qt's source texts and not the previous language.
    static QTranslator *installed = nullptr;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    if (locale.languageCode() == QLatin1String("en") || !QCoreApplication::instance())
        return;
    const QString folder = translationsFolderOverride().isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                                                                  : translationsFolderOverride();
    auto translator = new QTranslator;
    if (!translator->load(locale.toQLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        debugPrint(QStringLiteral("Qt's own texts stay in English: no qtbase translation for ") + locale.toString() +
                   QStringLiteral(" in ") + folder);
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
}

} // namespace

void LocalizationScope::setQtTranslationsFolderForTests(const QString &folder) {
    translationsFolderOverride() = folder;
}

LocalizationScope::LocalizationScope(QWidget *root) : QObject(root) {}

LocalizationScope *LocalizationScope::install(QWidget *root, const AppLocale &locale) {
    // Direct children only: a scope installed on a nested view must not be taken for the root's
    // own.
    LocalizationScope *scope = root->findChild<LocalizationScope *>(QString(), Qt::FindDirectChildrenOnly);
    if (!scope)
        scope = new LocalizationScope(root);
    scope->_apply(locale);
    return scope;
}

void LocalizationScope::_apply(const AppLocale &locale) {
    // _applied is needed because the first locale asked for may equal the default-constructed
    // _locale, and would then never load.
    if (_applied && locale == _locale)
        return;
    _applied = true;
    _locale = locale;
    // An unsupported locale clears this scope's texts, but S::current() still gives the last S
    // loaded.
    _localizations = S::delegate.isSupported(locale) ? S::delegate.load(locale) : nullptr;
    followWithQtTexts(locale);
}

LocalizationScope *LocalizationScope::nearest(const QWidget *context) {
    for (const QWidget *widget = context; widget; widget = widget->parentWidget()) {
        if (auto scope = widget->findChild<LocalizationScope *>(QString(), Qt::FindDirectChildrenOnly))
            return scope;
    }
    return nullptr;
}
