#pragma once

#include <QColor>
#include <QList>
#include <QMargins>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class WrapLayout;

// Interest tags as pill-shaped chips flowing left to right and wrapping onto further lines. A selected chip is
// filled with a vertical gradient (#8872F7 at the top to #4169E1 at the bottom), the others are plain; the text
// colours, the spacing and the room around the flow are the page's. Each chip is one accessible button that
// reads as selected or not; a click (or Space or Enter) reports its index, and which chips are selected is the
// page's to say.
class GradientTagChips : public QWidget {
    Q_OBJECT
public:
    static const QColor gradientTop;    // #8872F7
    static const QColor gradientBottom; // #4169E1

    struct Style {
        int spacing = 12;     // between chips on a line
        int lineSpacing = 20; // between lines
        int margin = 15;      // around the flow
        QColor selectedText = Qt::white;
        QColor text = Qt::black;
        QColor background = Qt::white;
        // A thin line around the plain chips, where they stand on a background as light as they are; none when
        // transparent.
        QColor outline = Qt::transparent;
        int fontPixelSize = 14;
        QMargins padding{16, 8, 16, 8};
    };

    explicit GradientTagChips(Style style, QWidget *parent = nullptr);

    const Style &chipStyle() const { return _style; }
    // One chip per text, in order, none selected. Chips are made anew only when the texts change.
    void setTexts(const QStringList &texts);
    QStringList texts() const;
    // Whether each chip is selected, by index; missing entries are not.
    void setSelected(const QList<bool> &selected);
    QList<bool> selected() const;
    const QList<QAbstractButton *> &chips() const { return _chips; }

signals:
    void chipClicked(int index);

private:
    Style _style;
    WrapLayout *_flow;
    QList<QAbstractButton *> _chips;
};
