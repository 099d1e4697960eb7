#pragma once

#include <QAbstractButton>
#include <QRadioButton>

// A row of a picker sheet: its label at the left and, while it is the chosen one, a tint and a check mark in the
// theme's primary colour at its right end. The check mark is painted, so assistive technology never sees it.
//
// ChoiceRow shows the choice only visually: to assistive technology it is a plain button with its label.
class ChoiceRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    ChoiceRow(const QString &label, QWidget *parent = nullptr);

    void setChosen(bool chosen);
    bool isChosen() const { return _chosen; }

    QSize sizeHint() const override { return {200, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool _chosen = false;
};

// The same row as one of a set of radio choices: checkable, checked while chosen, and exclusive with the
// other radio rows of its parent, so assistive technology presents the set as radio buttons.
class RadioChoiceRow : public QRadioButton {
    Q_OBJECT
public:
    RadioChoiceRow(const QString &label, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {200, ChoiceRow::kHeight}; }
    QSize minimumSizeHint() const override { return {100, ChoiceRow::kHeight}; }

protected:
    // The whole row takes the press, not only the style's indicator and text.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
