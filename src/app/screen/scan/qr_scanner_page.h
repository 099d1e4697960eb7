#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>

class CircularProgressIndicator;
struct DetectedBarcode;
class ICodeScannerController;
class QRScannerViewModel;
class QStackedLayout;
class QToolButton;
class ScanAppBar;
class ScannerOverlay;

// Scans a route code from the camera or from a picked picture and makes it the app's API route.
// Closes with no result.
class QRScannerPage : public QWidget {
    Q_OBJECT
public:
    explicit QRScannerPage(QWidget *parent = nullptr);
    ~QRScannerPage() override;

    static constexpr int kPickTimeoutSeconds = 30;

    QRScannerViewModel *viewModel() const { return _viewModel; }
    ScanAppBar *appBar() const { return _appBar; }
    // Waiting for the camera: the progress indicator shows instead of the preview.
    bool isWaitingForCamera() const;
    QWidget *preview() const { return _preview; }
    QToolButton *albumButton() const { return _albumButton; }
    ICodeScannerController *scanner() const { return _scanner.get(); }

    // A scanned text, from the camera or a picture: decrypt, check, confirm, store and apply.
    QCoro::Task<> _handleScanResult(QString text);
    // Lets the person pick a picture and reads a code from it.
    QCoro::Task<> _pickAndScanImage();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> _checkCameraPermission();
    QCoro::Task<> _showPermissionDialog();
    QCoro::Task<> _requestCameraPermission();
    void _initializeScanner();
    void _onDetect(const QList<DetectedBarcode> &barcodes);
    void _showResultDialog(const QString &message, bool closePageAfter);
    void _closePage();

    QRScannerViewModel *_viewModel;
    ScanAppBar *_appBar;
    QStackedLayout *_body;
    CircularProgressIndicator *_progress;
    QWidget *_scanView;
    QPointer<QWidget> _preview;
    ScannerOverlay *_overlay;
    QToolButton *_albumButton;
    QWidget *_albumBox;
    std::unique_ptr<ICodeScannerController> _scanner;
    bool _started = false;
};
