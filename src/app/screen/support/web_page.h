#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class QAbstractButton;
class QLabel;

// The page behind "/web". The desktop shows no web content here: the page hands the address to the default
// browser, shows a short notice meanwhile and closes itself 100 ms after the attempt. Its app bar can share the
// address and, when the opener asks, offers the font-size picker, whose choice is stored.
class WebPage : public QWidget {
    Q_OBJECT
public:
    // Reads "webTitle", "webUrl" and "enableFontSizeControl"; throws std::invalid_argument when one is present
    // with another type. Other keys are ignored.
    explicit WebPage(QVariantMap arguments, QWidget *parent = nullptr);

    QString title() const { return _title; }
    QString url() const { return _url; }
    int fontSizeStep() const { return _fontSizeStep; }

    QAbstractButton *backButton() const { return _backButton; }
    // Null unless the opener enabled the control.
    QAbstractButton *fontSizeButton() const { return _fontSizeButton; }
    QAbstractButton *shareButton() const;

private:
    QCoro::Task<> _launchUrlInNewTab();
    QCoro::Task<> _shareWebLink();
    QCoro::Task<> _showFontSizePicker();
    // Still on its navigator's stack (a closed page may linger until it is deleted).
    bool _isMounted() const;

    QVariantMap _arguments;
    QString _title;
    QString _url;
    bool _enableFontSizeControl = false;
    int _fontSizeStep = 1;
    QAbstractButton *_backButton = nullptr;
    QAbstractButton *_fontSizeButton = nullptr;
    QPointer<QWidget> _shareButton; // the anchor of the share sheet
};
