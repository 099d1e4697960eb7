// The camera half of the code scanner, in a library of its own: QtMultimedia frames, read by
// ZXing on a worker thread. Loaded by CameraScannerPlugin the first time a scanner is made.
#include "interfaces/camera_scanner.h"

#include <QCamera>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QImage>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPainter>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

// Results as UTF-8 text.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace {
// Reading every frame would keep a core busy for nothing: a code held up to the camera stays in view.
constexpr qint64 kReadIntervalMs = 250;
// Longest side handed to the decoder: a 1920x1080 frame is read at 640x360.
constexpr int kReadSide = 640;

// Runs on a pool thread, so it works on its argument and locals alone and touches no scanner or
// widget state.
QList<DetectedBarcode> readCodes(const QImage &frame) {
    const QImage gray = frame.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows the pixels of gray, which must stay alive until reading ends. The row
    // stride is passed because QImage pads rows to four bytes: a row 638 pixels wide takes 640
    // bytes.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setBinarizer(ZXing::Binarizer::LocalAverage);
    QList<DetectedBarcode> found;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid())
            continue;
        const std::string text = result.text();
        // A valid code without text is still reported, as an entry holding nullopt, so a caller
        // can tell it from no code at all.
        found.append(DetectedBarcode{
            text.empty() ? std::nullopt : std::optional(QString::fromUtf8(text.data(), qsizetype(text.size())))});
    }
    return found;
}

// The latest frame, scaled to cover the widget; black while there is none.
class FramePreview : public QWidget {
public:
    explicit FramePreview(QWidget *parent) : QWidget(parent) {
        // Qt no longer clears the background before painting, so paintEvent() has to cover the
        // whole widget itself; its black fill does that.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setObjectName(QStringLiteral("cameraPreview"));
    }
    void setFrame(QImage frame) {
        _frame = std::move(frame);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (_frame.isNull())
            return;
        // Expanding keeps the aspect ratio and crops the excess evenly. A 640x480 frame in a
        // 300x300 widget becomes 400x300, placed at x = -50, so 50 pixels are lost on each side.
        const QSize scaled = _frame.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, _frame);
    }

private:
    QImage _frame;
};

// Frames arrive from the sink in onFrame(), which shows them and now and then hands one to
// readCodes() on a pool thread. The watcher brings the result back to this object's thread, where
// detected() is emitted. At most one read is in progress at a time.
class QtCameraScanner : public ICodeScannerController {
public:
    // With no default camera _camera stays null: the scanner still counts as running, but
    // hasCamera() answers false and no camera is started.
    QtCameraScanner() {
        const QCameraDevice device = QMediaDevices::defaultVideoInput();
        if (!device.isNull()) {
            _camera = new QCamera(device, this);
            _session.setCamera(_camera);
        }
        _session.setVideoSink(&_sink);
        connect(&_sink, &QVideoSink::videoFrameChanged, this, &QtCameraScanner::onFrame);
        connect(&_reading, &QFutureWatcher<QList<DetectedBarcode>>::finished, this, [this] {
            const QList<DetectedBarcode> found = _reading.result();
            // A read may end after stop(); its result is dropped then, so a stopped scanner
            // reports nothing.
            if (_running && !found.isEmpty())
                emit detected(found);
        });
        start();
    }
    ~QtCameraScanner() override {
        stop();
        // A read that has started cannot be cancelled, so destruction blocks until it ends and
        // leaves no worker running behind the object.
        _reading.waitForFinished();
    }

    // Frames go to the newest preview only. The QPointer turns null when the widget's parent
    // deletes it, so the scanner may outlive its preview.
    QWidget *createPreview(QWidget *parent) override {
        auto *preview = new FramePreview(parent);
        _preview = preview;
        return preview;
    }
    void start() override {
        _running = true;
        if (_camera)
            _camera->start();
    }
    void stop() override {
        _running = false;
        if (_camera)
            _camera->stop();
    }
    bool isRunning() const override { return _running; }
    bool hasCamera() const override { return _camera != nullptr; }

private:
    // Each usable frame reaches the preview at full size; the checks after that limit only the
    // reading.
    void onFrame(const QVideoFrame &frame) {
        if (!_running)
            return;
        QImage image = frame.toImage();
        if (image.isNull())
            return;
        // The cast holds because createPreview() is the only place that sets _preview.
        if (_preview)
            static_cast<FramePreview *>(_preview.data())->setFrame(image);
        // The timer is invalid until the first read, so the first frame is read at once. It counts
        // from the start of a read: after one of 100 ms frames are skipped for another 150 ms,
        // after one of 400 ms the next frame is taken immediately.
        if (_reading.isRunning() || (_sinceRead.isValid() && _sinceRead.elapsed() < kReadIntervalMs))
            return;
        _sinceRead.start();
        if (image.width() > kReadSide || image.height() > kReadSide)
            image = image.scaled(kReadSide, kReadSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The image is passed by value, so the worker holds its own reference to the pixels while
        // newer frames arrive.
        _reading.setFuture(QtConcurrent::run(readCodes, image));
    }

    QMediaCaptureSession _session;
    QVideoSink _sink;
    QCamera *_camera = nullptr;
    QPointer<QWidget> _preview;
    QFutureWatcher<QList<DetectedBarcode>> _reading;
    QElapsedTimer _sinceRead;
    bool _running = false;
};
} // namespace

// C linkage keeps the exported name unmangled. It must match CameraScannerPlugin::kFactorySymbol,
// by which the library is searched at run time.
extern "C" Q_DECL_EXPORT ICodeScannerController *qy_create_camera_scanner() {
    return new QtCameraScanner();
}
