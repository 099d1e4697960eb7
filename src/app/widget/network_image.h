#pragma once

#include "utils/image_utils.h"

#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QWidget>

class CircularProgressIndicator;

// A remote picture drawn through ImageUtils: nothing or a progress box while it loads, the picture when it
// arrives, and the grey fallback box with its failure picture for a blank address or a failed load.
class NetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, loaded, failed };
    Q_ENUM(State)

    struct Style {
        QSize bounds;
        double radius = 0;
        ImageFit fit = ImageFit::cover;
        QString failurePicture;
        // A grey box with a small progress circle while loading; otherwise nothing is drawn.
        bool progressWhileLoading = false;
    };

    NetworkImage(const QString &url, QSize size, Style style, QWidget *parent = nullptr);

    State state() const { return _state; }
    const QString &url() const { return _url; }
    const Style &style() const { return _style; }
    const QImage &picture() const { return _picture; }

    static constexpr QRgb kFallbackBackground = 0xFFF6F6F6;
    static constexpr QRgb kLoadingIndicator = 0xFFBDBDBD;

signals:
    void stateChanged(NetworkImage::State state);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static QEvent::Type loadEventType();
    void setState(State state);
    QCoro::Task<> load();

    QString _url;
    Style _style;
    State _state = State::loading;
    QImage _picture;
    QPointer<CircularProgressIndicator> _progress;
};
