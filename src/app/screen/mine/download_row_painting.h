#pragma once
// Drawing shared by the two kinds of download rows: wrapped and cut titles, small pictures, and the rows' sizes.
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include "widget/text_lines.h"

class QPainter;
class QWidget;

namespace DownloadRowPainting {
inline constexpr int kHorizontalPadding = 16;
inline constexpr int kLogoSide = 16;
inline constexpr int kSmallIconSide = 12;
inline constexpr QRgb kGrey = 0xFF999999;
inline constexpr QRgb kDivider = 0xFFEEEEEE;
inline constexpr QRgb kLogoPlaceholder = 0xFFEEEEEE;

QFont titleFont();
QFont smallFont();

using TextLines::drawLines;
using TextLines::elidedLines;
// The podcast's icon as a circle; a grey disc until the picture is in memory (the widget repaints when it comes).
void drawLogo(QPainter &painter, const QRectF &rect, const QString &url);
// A picture of the app's resources, drawn into the rectangle.
void drawAsset(QPainter &painter, const QRectF &rect, const QString &path);
} // namespace DownloadRowPainting

// A button drawn as one of the app's pictures (a second one while checked, when given). Its accessible name is its
// label; the picture is not announced.
class AssetButton : public QAbstractButton {
    Q_OBJECT
public:
    AssetButton(QSize pictureSize, QWidget *parent = nullptr);

    void setPicture(const QString &path, const QString &checkedPath = QString());
    QString picture() const { return isChecked() && !_checkedPath.isEmpty() ? _checkedPath : _path; }
    QSize sizeHint() const override { return _pictureSize + QSize(12, 12); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize _pictureSize;
    QString _path;
    QString _checkedPath;
};
