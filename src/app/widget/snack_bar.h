#pragma once

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QString>

#include <chrono>

// A short message in a bar along the bottom of the window, over everything the window shows (pages, sheets and
// their scrims), until its time is up on the app clock. One bar at a time per window: a new message replaces the
// one showing. The bar ignores presses, so what lies under it stays usable.
class SnackBar : public QLabel {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};
    static inline const QColor kDefaultBackground{0x32, 0x32, 0x32};

    // Shows the text in the context's window; returns the bar (owned by the window), or null without a window.
    static SnackBar *show(QWidget *context, const QString &text, const QColor &background = kDefaultBackground,
                          std::chrono::milliseconds duration = kDefaultDuration);
    // The bar showing in the context's window, if any.
    static SnackBar *current(const QWidget *context);
    // The text of the last bar shown anywhere, kept after it hides (tests read it).
    static QString lastText();
    static void clearLastTextForTests();

    QColor background() const { return _background; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    SnackBar(QWidget *window, const QString &text, const QColor &background);
    void place();

    QColor _background;
};
