#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QVariantAnimation;

// A wheel of items of a fixed height, one of which stands in the selection band across the middle. The mouse
// wheel and the arrow keys step one item; a drag moves the wheel and it snaps to the nearest item on release. To
// assistive technology the wheel is one node with its label, whose value is the spoken text of the item in the
// band and whose increase and decrease actions step it; the item widgets themselves stay hidden from it.
class WheelPicker : public QWidget {
    Q_OBJECT
public:
    // The row height of a wheel built without one.
    static constexpr int kItemHeight = 56;

    explicit WheelPicker(QWidget *parent = nullptr);
    WheelPicker(int itemHeight, QWidget *parent = nullptr);

    int itemHeight() const { return _itemHeight; }

    // The item widgets (the wheel takes them over) and what each item says to assistive technology.
    void setItems(const QList<QWidget *> &items, const QStringList &spokenTexts);
    // One centred label per text, which is also what the item says to assistive technology.
    void setTextItems(const QStringList &texts);
    int count() const { return int(_items.size()); }
    QWidget *item(int index) const { return _items.value(index); }
    QString spokenText(int index) const { return _spokenTexts.value(index); }

    int currentIndex() const { return _index; }
    // Moves the wheel to the item (clamped to the items), without an animation.
    void setCurrentIndex(int index);
    // Moves by steps items (clamped), animating the wheel.
    void step(int steps);

    // Where item index stands, in the wheel's coordinates, while the wheel is at rest.
    QRect itemRect(int index) const;

    QSize sizeHint() const override { return {240, _itemHeight * 5}; }
    QSize minimumSizeHint() const override { return {80, _itemHeight}; }

signals:
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void select(int index, bool animate);
    void setOffset(double offset);
    void placeItems();

    int _itemHeight = kItemHeight;
    QList<QPointer<QWidget>> _items;
    QStringList _spokenTexts;
    int _index = 0;
    double _offset = 0; // the item position (in items) that stands in the band
    int _wheelRemainder = 0;
    std::optional<double> _dragStartY;
    double _dragStartOffset = 0;
    QVariantAnimation *_animation;
};
