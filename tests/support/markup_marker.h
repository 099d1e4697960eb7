#pragma once

// Markup in text from outside the app, and a way to tell whether anything took it for rich text: the markup names
// a picture file, and the file is watched with inotify. A label that renders the text as rich text opens that file
// when it lays the text out (a size hint is enough); one that shows the text as written never does.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>
#include <QWidget>

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

class MarkupMarker {
public:
    // The picture is large, so that a label that did draw it would also grow by its size.
    static constexpr int kPictureWidth = 400;
    static constexpr int kPictureHeight = 300;

    MarkupMarker() {
        _path = _dir.filePath(QStringLiteral("marker.png"));
        QImage picture(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
        picture.fill(Qt::red);
        if (!picture.save(_path))
            qFatal("cannot write the marker picture");
        _watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (_watch < 0 || inotify_add_watch(_watch, QFile::encodeName(_path).constData(), IN_OPEN | IN_ACCESS) < 0)
            qFatal("cannot watch the marker picture");
    }
    ~MarkupMarker() {
        if (_watch >= 0)
            ::close(_watch);
    }
    MarkupMarker(const MarkupMarker &) = delete;
    MarkupMarker &operator=(const MarkupMarker &) = delete;

    QString path() const { return _path; }
    // The picture and a bold word, as a server's text could carry them.
    QString markup() const {
        return QStringLiteral("<img src=\"%1\"><b>x</b>").arg(QUrl::fromLocalFile(_path).toString());
    }
    std::string markupUtf8() const { return markup().toStdString(); }

    // Whether anything has opened or read the picture since the marker was made.
    bool opened() {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(_watch, buffer, sizeof buffer)) > 0)
            _opened = true;
        return _opened;
    }

    // Lays out every label of the application, hidden ones too, and paints every shown window: whatever would
    // load the picture to show a text has done so afterwards.
    static void layOutEverything() {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            for (QLabel *label : window->findChildren<QLabel *>()) {
                (void)label->sizeHint();
                (void)label->heightForWidth(200);
            }
            if (window->isVisible())
                (void)window->grab();
        }
    }

    // The labels of the application whose text holds the markup as it came (its start, where a label cut the
    // text short).
    QList<QLabel *> labelsWithMarkup() const {
        QList<QLabel *> found;
        for (QWidget *widget : QApplication::allWidgets()) {
            auto *label = qobject_cast<QLabel *>(widget);
            if (label && label->text().contains(QLatin1String("<img src=")))
                found << label;
        }
        return found;
    }

    // The widgets of the application whose tooltip carries the markup in any form.
    QList<QWidget *> widgetsWithMarkupTip() const {
        QList<QWidget *> found;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (widget->toolTip().contains(QStringLiteral("marker.png")))
                found << widget;
        }
        return found;
    }

    // A label shows its text as written when it takes it as plain text.
    static bool showsAsWritten(const QLabel *label) {
        return label->textFormat() == Qt::PlainText ||
               (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
    }
    // A tooltip shows the markup as written when what Qt draws for it (rich text whenever it looks like markup)
    // reads as the markup itself.
    bool tipShowsAsWritten(const QString &tip) const {
        if (!Qt::mightBeRichText(tip))
            return tip.contains(markup());
        QTextDocument shown;
        shown.setHtml(tip);
        return shown.toPlainText().contains(markup());
    }

private:
    QTemporaryDir _dir;
    QString _path;
    int _watch = -1;
    bool _opened = false;
};
