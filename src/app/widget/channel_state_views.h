#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class CircularProgressIndicator;
class QLabel;
class QPushButton;

// The three views the channel screens show in place of their content, each centred in the room it is given.

// A spinner that assistive technology reads as "正在加载".
class ChannelLoadingView : public QWidget {
    Q_OBJECT
public:
    static const QString label; // "正在加载"

    explicit ChannelLoadingView(QWidget *parent = nullptr);

    CircularProgressIndicator *spinner() const { return _spinner; }

private:
    CircularProgressIndicator *_spinner;
};

// An error icon (not read out), the message in grey and a raised "重试" button of at least 96 × 48 that runs
// onRetry.
class ChannelErrorView : public QWidget {
    Q_OBJECT
public:
    ChannelErrorView(const QString &message, std::function<void()> onRetry, QWidget *parent = nullptr);

    QLabel *messageLabel() const { return _message; }
    QPushButton *retryButton() const { return _retry; }

private:
    QLabel *_message;
    QPushButton *_retry;
};

// An open-folder icon (not read out), the title in grey, the subtitle in small grey text and an outlined
// "重新加载" button of at least 96 × 48 that runs onRetry.
class ChannelEmptyView : public QWidget {
    Q_OBJECT
public:
    ChannelEmptyView(const QString &title, const QString &subtitle, std::function<void()> onRetry,
                     QWidget *parent = nullptr);

    QLabel *titleLabel() const { return _title; }
    QLabel *subtitleLabel() const { return _subtitle; }
    QPushButton *reloadButton() const { return _reload; }

private:
    QLabel *_title;
    QLabel *_subtitle;
    QPushButton *_reload;
};
