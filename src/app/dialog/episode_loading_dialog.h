#pragma once

#include "route/router.h"

#include <QPointer>
#include <QWidget>

class CircularProgressIndicator;
class QLabel;

// The dark box with a spinner and "正在加载音频..." shown while an episode is fetched before it opens. Only its
// owner closes it: a press beside it and Escape leave it open.
class EpisodeLoadingDialog : public QWidget {
    Q_OBJECT
public:
    static const QString loadingText; // "正在加载音频..."

    // Closes the box it was given when it goes, on every path out of the owner's frame.
    class Guard {
    public:
        Guard() = default;
        Guard(Router *router, EpisodeLoadingDialog *dialog) : _router(router), _dialog(dialog) {}
        ~Guard() { close(); }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        void close();
        bool isOpen() const { return _dialog; }

    private:
        QPointer<Router> _router;
        QPointer<EpisodeLoadingDialog> _dialog;
    };

    explicit EpisodeLoadingDialog(QWidget *parent = nullptr);

    // Shows a new box over the context's page stack. Without a router to show it with, nothing shows and the
    // guard holds nothing.
    [[nodiscard]] static std::unique_ptr<Guard> open(QWidget *context);

    CircularProgressIndicator *indicator() const { return _indicator; }
    QLabel *label() const { return _label; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    CircularProgressIndicator *_indicator;
    QLabel *_label;
    QPointer<Router> _router;
};
