#pragma once

#include <QImage>
#include <QWidget>

// A picture of the app's resources (":/images/..."), drawn scaled into a fixed logical size so that it stays
// smooth at any device pixel ratio.
class AssetImage : public QWidget {
    Q_OBJECT
public:
    AssetImage(const QString &path, QSize size, QWidget *parent = nullptr);

    const QString &path() const { return _path; }
    bool isNull() const { return _image.isNull(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _path;
    QImage _image;
};
