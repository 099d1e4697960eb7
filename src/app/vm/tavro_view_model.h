#pragma once

#include "generated/app_locale.h"

#include <QObject>

#include <optional>

// The root view's state: the locale the app runs in, chosen from the stored locale keys.
class TavroViewModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Absent until initAppLocaleLanguage() has run.
    std::optional<AppLocale> locale;

    // The stored language with its script and country (each left out when empty); "zh" when no
    // language is stored. A stored language is kept even when the app has no texts for it.
    void initAppLocaleLanguage();

signals:
    void changed();
};
