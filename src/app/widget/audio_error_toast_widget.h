#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;
struct LoadingError;

// The dark card that shows the engine's playback error: a red error mark, the text title + ": " + message in at
// most two lines (cut with an ellipsis), and the buttons "重试" and "关闭", which always stay visible. The text is a
// live region: assistive technology reads it out when the card shows or its error changes.
class AudioErrorToastWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 2;

    explicit AudioErrorToastWidget(QWidget *parent = nullptr);

    void setError(const LoadingError &error);
    void setOnRetry(std::function<void()> onRetry) { _onRetry = std::move(onRetry); }
    void setOnClose(std::function<void()> onClose) { _onClose = std::move(onClose); }

    // The whole text, and the lines as shown.
    QString fullText() const { return _fullText; }
    QString shownText() const;
    QLabel *textLabel() const { return _text; }
    QToolButton *retryButton() const { return _retry; }
    QToolButton *closeButton() const { return _close; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void relayout();
    void announce();

    QString _fullText;
    QLabel *_text;
    QToolButton *_retry;
    QToolButton *_close;
    std::function<void()> _onRetry;
    std::function<void()> _onClose;
};
