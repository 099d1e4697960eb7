#pragma once

#include "generated/app_locale.h"

#include <QObject>

#include <memory>

class QWidget;
class S;

// The localisation scope of a view tree: the locale its widgets show texts in and the S loaded for it.
// The root view installs it on itself; S::of and IntlUtils find it from any widget below.
class LocalizationScope : public QObject {
    Q_OBJECT
public:
    // Makes `root` the scope for `locale`, or moves its scope to a new locale. The delegate loads S when
    // it supports the locale, else the scope has no texts. Qt's own texts (standard dialogs and buttons)
    // follow the locale where a translation of them is installed. Installing the same locale again keeps
    // what was loaded.
    static LocalizationScope *install(QWidget *root, const AppLocale &locale);
    // The scope at the widget or its nearest ancestor that has one; null when there is none.
    static LocalizationScope *nearest(const QWidget *context);

    // Where Qt's own translations are looked for: the system's folder, unless a test points elsewhere
    // (an empty text restores the system's folder).
    static void setQtTranslationsFolderForTests(const QString &folder);

    AppLocale locale() const { return _locale; }
    // Null when the delegate does not support the locale.
    std::shared_ptr<const S> localizations() const { return _localizations; }

private:
    explicit LocalizationScope(QWidget *root);
    void _apply(const AppLocale &locale);

    AppLocale _locale;
    std::shared_ptr<const S> _localizations;
    bool _applied = false;
};
