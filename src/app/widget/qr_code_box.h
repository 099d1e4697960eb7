#pragma once

#include "screen/scan/qr_code_writer.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <optional>

// The QR code of a link, black modules on white with a 10 px quiet zone, inside a white box with rounded corners
// and a light shadow that fills the widget. The code is drawn anew only when the link changes. A link that cannot
// be encoded shows an error icon and "二维码生成失败" in the box instead.
class QrCodeBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kQuietZone = 10;
    static constexpr int kRadius = 12;

    explicit QrCodeBox(QWidget *parent = nullptr);

    void setLink(const QString &link);
    QString link() const { return _link; }
    bool hasCode() const { return _code.has_value(); }
    // How many times a code was drawn from a link (each new link once).
    int encodeCount() const { return _encodeCount; }
    // The white box inside the widget's margin for the shadow.
    QRect boxRect() const;
    // The code's area inside the box's quiet zone, in widget coordinates.
    QRectF codeRect() const;

    // The box as it is painted, at three image pixels per logical pixel, encoded as PNG; none when the box is not
    // on screen or anything fails.
    std::optional<QByteArray> capturePng() const;

    QSize sizeHint() const override { return {220, 220}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _link;
    std::optional<QrCodeModules> _code;
    int _encodeCount = 0;
};
