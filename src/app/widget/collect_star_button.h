#pragma once

#include <QAbstractButton>
#include <QColor>
#include <optional>

class CircularProgressIndicator;

// The favourite action of an album's top bar: a filled star while the album is a favourite, an outlined one in
// the text colour otherwise, and a 20 px spinner (and no tap) while a toggle runs. To assistive technology one
// button named by its state ("已收藏,点击取消" or "未收藏,点击收藏"), without the picture.
class CollectStarButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        // The filled star's colour; none: the theme's primary colour.
        std::optional<QColor> collectedColor = QColor(0xFF, 0xC1, 0x07);
        // The button's side while a toggle runs.
        int busySide = 48;
        // The button reads as a toggle, checked while the album is a favourite.
        bool toggled = false;
    };

    explicit CollectStarButton(QWidget *parent = nullptr) : CollectStarButton(Look{}, parent) {}
    CollectStarButton(Look look, QWidget *parent);

    void setState(bool collected, bool busy);
    bool isCollected() const { return _collected; }
    bool isBusy() const { return _busy; }
    CircularProgressIndicator *spinner() const { return _spinner; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The state is the caller's: a click asks, and the answer sets it.
    void nextCheckState() override {}

private:
    Look _look;
    bool _collected = false;
    bool _busy = false;
    CircularProgressIndicator *_spinner;
};
