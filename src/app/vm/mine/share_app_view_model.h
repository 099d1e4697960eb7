#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The share-the-app page's state: the link to share (the stored share address, else the web-app address, else the
// built-in one), the stored QR address that only decides the not-configured state, the save and copy flags and the
// error shown in the QR card. It shows what is stored at once and asks the server's settings again in the
// background; after dispose() a late answer changes nothing.
class ShareAppViewModel : public QObject {
    Q_OBJECT
public:
    using Refresh = std::function<QCoro::Task<bool>()>;
    using Launcher = std::function<QCoro::Task<bool>(QString url)>;
    // PNG bytes of the QR box; none when it could not be captured.
    using Capture = std::function<QCoro::Task<std::optional<QByteArray>>()>;

    // The defaults: the settings refresh, the URL launcher and the built-in web-app address. Tests pass fakes, and
    // "" as the built-in address for the not-configured states.
    explicit ShareAppViewModel(QObject *parent = nullptr);
    ShareAppViewModel(Refresh refresh, Launcher launcher, QString builtInAddress, QObject *parent = nullptr);

    QString qrCodeUrl;
    QString shareUrl;
    bool isSaving = false;
    bool isCopying = false;
    std::optional<QString> errorMessage;
    bool isDisposed() const { return _disposed; }

    // Clears the error, reads the store, notifies and starts the background refresh.
    void queryShareUrl();
    // The retry button: the same steps.
    void refreshQrCode() { queryShareUrl(); }
    void _readFromCache();
    QCoro::Task<> _refreshFromRemote();
    QCoro::Task<> copyShareUrl();
    QCoro::Task<> openUrlInBrowser();
    QCoro::Task<> downloadQrCodeToLocal(Capture capture);
    // The page closed: nothing notifies any more.
    void dispose();

signals:
    void changed();

private:
    void _notify();

    Refresh _refresh;
    Launcher _launcher;
    QString _builtInAddress;
    bool _disposed = false;
};
