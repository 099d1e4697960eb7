#pragma once

#include "cw/pull_to_refresh.h"

class CircularProgressIndicator;

// The load footer of the app's pull-to-refresh lists: under the content, an icon and a short grey text say
// whether pulling further will load, a load runs, failed, or nothing more is left. Chinese when the app's locale
// is Chinese, else English.
class CustomClassicFooter : public LoadFooter {
    Q_OBJECT
public:
    static constexpr int kHeight = 60;
    static constexpr int kIconSpacing = 15;
    static constexpr int kSpinnerSide = 25;
    static constexpr int kIconSide = 24;
    static constexpr int kTextPixelSize = 14;

    enum class Icon { none, spinner, error, renew, arrowUp };

    explicit CustomClassicFooter(QWidget *parent = nullptr);

    LoadStatus status() const override { return _status; }
    void setStatus(LoadStatus status) override;
    int extent() const override { return kHeight; }

    // What the footer shows for its status, in its locale.
    QString text() const;
    Icon icon() const;
    // Where the icon and the text lie inside the footer; the icon's rectangle is empty without an icon.
    QRect iconRect() const;
    QRect textRect() const;

    static QString textFor(LoadStatus status, bool chinese);
    static Icon iconFor(LoadStatus status);
    static QColor textColor();

    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Placement {
        QRect icon;
        QRect text;
    };
    bool _chinese() const;
    Placement _place() const;
    void _refresh();

    LoadStatus _status = LoadStatus::idle;
    CircularProgressIndicator *_spinner;
};
