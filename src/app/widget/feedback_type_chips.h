#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QAbstractButton;

// The feedback type choice of the feedback forms: one chip per type, two to a row, each half the width it is given
// less the gap between them and 50 high. A selected chip is filled blue with white, heavier text; the others have a
// grey outline and grey text. A press (or Space or Enter) on a chip reports its index; which chips are selected is
// the form's to say.
class FeedbackTypeChips : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 2;
    static constexpr int kSpacing = 15;
    static constexpr int kChipHeight = 50;
    static constexpr QRgb kSelectedBlue = 0xFF406AE1;

    explicit FeedbackTypeChips(const QStringList &labels, QWidget *parent = nullptr);

    void setSelected(const QList<int> &indexes);
    const QList<int> &selected() const { return _selected; }
    const QList<QAbstractButton *> &chips() const { return _chips; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The height the widget takes at a width; it holds that height fixed as its width changes.
    int heightForWidth(int width) const override;

signals:
    void chipPressed(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeChips();

    QList<QAbstractButton *> _chips;
    QList<int> _selected;
};
