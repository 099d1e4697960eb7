#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>

// One row of the profile page, 56 high: the label at the left, the value at the right (elided when the row is
// narrow) and, for rows that lead somewhere, a small forward arrow. What a press reaches depends on the row: the
// whole row, only the value with the arrow, or nothing (a row that only shows).
class ProfileRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    enum class Tap { none, wholeRow, trailing };

    ProfileRow(const QString &label, bool boldLabel, const QColor &valueColour, Tap tap, QWidget *parent = nullptr);

    QString label() const { return _label; }
    QString value() const { return _value; }
    void setValue(const QString &value);
    Tap tap() const { return _tap; }
    // The value with the arrow, in the row's coordinates: where a "trailing" row takes presses.
    QRect trailingRect() const;

    QSize sizeHint() const override { return {300, kHeight}; }
    QSize minimumSizeHint() const override { return {120, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    QFont labelFont() const;
    QFont valueFont() const;
    int labelWidth() const;

    QString _label;
    QString _value;
    bool _boldLabel;
    QColor _valueColour;
    Tap _tap;
};

// The avatar of the profile page: the picture, 90 by 90 as a circle, with a camera badge at its bottom-right
// corner. One button to assistive technology ("更换头像"); the picture and the badge are not separate nodes.
class ProfileAvatarButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSide = 90;
    static constexpr int kBadgeSide = 24;

    explicit ProfileAvatarButton(QWidget *parent = nullptr);

    QString url() const { return _url; }
    // Builds the picture again only when the address changed.
    void setUrl(const QString &url);
    QWidget *picture() const { return _picture; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _url;
    QPointer<QWidget> _picture;
    QWidget *_badge;
};
