#pragma once

#include <QCoroTask>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class CarmeGalleryDialogState;

// The small sheet through which a screen asks for one picture from the person's pictures. It covers the window
// with a transparent layer holding a white panel at the bottom edge: "选择图片" opens the image picker, "取消",
// a press anywhere outside the two rows or Esc close it with nothing. The sheet makes one pick: once the picker
// answers it closes, with {"cameraBackData": path} for a picture (a limited copy the picker wrote; the chosen
// file itself is left alone) or with nothing; a picker error closes it with nothing and shows
// "图片选择失败: " + the error's text in a snack bar over the page below. Every close goes through the navigation
// facade.
class CarmeGalleryDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelHeight = 240;
    static constexpr int kPanelRadius = 10;
    static constexpr int kRowHeight = 50;
    static constexpr int kBandHeight = 8;
    // The picker's bounds and JPEG quality for the picture it hands over.
    static constexpr int kMaxPictureSide = 1024;
    static constexpr int kPictureQuality = 85;
    static constexpr int kErrorSnackMs = 3000;
    static inline const QString kResultKey = QStringLiteral("cameraBackData");

    explicit CarmeGalleryDialog(QWidget *parent = nullptr);
    ~CarmeGalleryDialog() override;

    // Shows a sheet over the context's window as a modal bottom sheet and completes with what it closed with:
    // nothing (an invalid QVariant), or the map {"cameraBackData": path}. Without a navigator to show it on the
    // answer is nothing.
    static QCoro::Task<QVariant> open(QWidget *context);
    // The answer as every caller reads it: the path of a map holding a text "cameraBackData", else nothing.
    static std::optional<QString> pickedPath(const QVariant &result);

    QAbstractButton *pickButton() const { return _pick; }
    QAbstractButton *cancelButton() const { return _cancel; }
    // The white panel, in the sheet's coordinates.
    QRect panelRect() const;
    bool isCamera() const;
    bool isGallery() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend class CarmeGalleryDialogState;
    // Closes the sheet's own route through the navigation facade, wherever it lies by now (a picker answers after
    // an await); false when it is closed already.
    bool closeWith(const QVariant &result);
    void placeRows();

    std::unique_ptr<CarmeGalleryDialogState> _state;
    QAbstractButton *_pick = nullptr;
    QAbstractButton *_cancel = nullptr;
};
