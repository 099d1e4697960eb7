#pragma once

#include <QCoroTask>
#include <QVariant>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

// The frame shared by the small picker sheets: a light grey header strip with "取消" at its left end and "确认"
// at its right end over the sheet's own content, on a surface rounded at the top. "确认" closes the sheet through
// the navigation facade with {"data": pickedValue()}; "取消", a press beside the sheet or Escape close it with
// nothing.
class PickerSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 52;

    PickerSheet(int height, QWidget *parent = nullptr);

    QPushButton *cancelButton() const { return _cancel; }
    QPushButton *confirmButton() const { return _confirm; }

    // The value "确认" hands back under "data".
    virtual QVariant pickedValue() const = 0;

    QSize sizeHint() const override { return {360, _height}; }
    QSize minimumSizeHint() const override { return {200, _height}; }

    // Shows the sheet over the context's window as a modal bottom sheet and completes with what it closed with:
    // the map {"data": value}, or an invalid QVariant when it was dismissed (also when there is no navigator to
    // show it on; the sheet is then deleted unseen).
    static QCoro::Task<QVariant> showSheet(QWidget *context, PickerSheet *sheet);

protected:
    // Where subclasses put their content, under the header.
    QVBoxLayout *body() const { return _body; }
    void paintEvent(QPaintEvent *event) override;

private:
    int _height;
    QPushButton *_cancel;
    QPushButton *_confirm;
    QVBoxLayout *_body;
};
