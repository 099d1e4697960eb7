#pragma once

#include <QAbstractButton>

#include <functional>
#include <optional>

class SpeedIconWidget;

// The speed chip: a square holding the speed drawn as an icon, neutral at 1.0 and in the theme's primary colour
// at any other speed, so a changed speed stands out. With a tap action it is one button; without one it is a
// plain node. Either way assistive technology hears only its label (the spoken speed unless one is given).
class PlaybackSpeedDisplayWidget : public QAbstractButton {
    Q_OBJECT
public:
    PlaybackSpeedDisplayWidget(double speed, std::function<void()> onTap = {},
                               std::optional<QString> semanticLabel = std::nullopt, double size = 42,
                               QWidget *parent = nullptr);

    // "1x" for 1.0, "2x" for a whole 2, else two decimals with one trailing run of zeros (and its point) cut:
    // "0.5x", "0.75x", "2.5x".
    static QString getSpeedText(double speed);
    // "1倍速" for a whole 1, "0.5倍速", "1.75倍速" otherwise.
    static QString spokenSpeed(double speed);

    double speed() const { return _speed; }
    void setSpeed(double speed);
    bool hasTapAction() const { return bool(_onTap); }
    QString label() const;
    // The arrows' and text's colour at the chip's speed, for the theme the chip is shown in.
    QColor speedColor() const;
    SpeedIconWidget *icon() const { return _icon; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    double _speed;
    std::function<void()> _onTap;
    std::optional<QString> _semanticLabel;
    double _size;
    SpeedIconWidget *_icon = nullptr;
};
