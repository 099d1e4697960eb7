#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class PageTitleBar;
class QLabel;
class QVBoxLayout;
class QrCodeBox;
#include "vm/mine/share_app_view_model.h"

// A full-width button of the share page: an outline icon and a text, filled with its colour, grey while disabled.
class ShareActionButton : public QAbstractButton {
    Q_OBJECT
public:
    ShareActionButton(int height, const QColor &fill, bool raised, QWidget *parent = nullptr);

    // The icon is a LineIcons shape, kept as its int.
    void setContent(int shape, const QString &text);
    int shape() const { return _shape; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int _height;
    QColor _fill;
    bool _raised;
    int _shape = 0;
};

// The share-the-app page ("/mine/shareApp"): the QR code of the app's share link, saving it as a picture, the link
// with copy and open buttons, sharing tips and, when the server set one, the install guide. It shows what is stored
// at once and takes the fresh settings when they come.
class ShareAppPage : public QWidget {
    Q_OBJECT
public:
    // Without a view model the page makes its own with the defaults; one given stays the caller's.
    explicit ShareAppPage(ShareAppViewModel *viewModel = nullptr, QWidget *parent = nullptr);
    ~ShareAppPage() override;

    ShareAppViewModel *viewModel() const { return _viewModel; }
    PageTitleBar *titleBar() const { return _bar; }
    QWidget *column() const { return _column; }
    QWidget *qrCard() const { return _qrCard; }
    QrCodeBox *qrCodeBox() const { return _qrBox; }
    QLabel *errorLabel() const { return _errorLabel; }
    QAbstractButton *retryButton() const { return _retry; }
    QWidget *placeholderCard() const { return _placeholder; }
    ShareActionButton *downloadButton() const { return _download; }
    QWidget *shareUrlSection() const { return _urlSection; }
    QLabel *shareUrlLabel() const { return _urlLabel; }
    ShareActionButton *copyButton() const { return _copy; }
    ShareActionButton *browserButton() const { return _browser; }
    QWidget *tipsBox() const { return _tips; }
    QLabel *tipsText() const { return _tipsText; }
    // Null while no install guide is stored.
    QAbstractButton *installGuideEntry() const;
    bool isLandscapeLayout() const { return _landscape; }

    // The QR box rendered at three pixels per logical pixel as PNG; none when it is not on screen or anything
    // fails.
    QCoro::Task<std::optional<QByteArray>> _captureQrCodeAsImage();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _rebuild();
    void _buildBody();
    QWidget *_buildHeaderText();
    QWidget *_buildQrCodeCard();
    QWidget *_buildDownloadButton();
    QWidget *_buildShareUrlSection();
    QWidget *_buildShareTips();
    void _buildInstallGuideEntry();
    void _onInstallGuideTap();

    QPointer<ShareAppViewModel> _viewModel;
    bool _ownsViewModel = false;
    bool _landscape = false;
    PageTitleBar *_bar = nullptr;
    QWidget *_column = nullptr;
    QVBoxLayout *_columnLayout = nullptr;
    QWidget *_qrCard = nullptr;
    QWidget *_qrFrame = nullptr;
    QrCodeBox *_qrBox = nullptr;
    QWidget *_errorView = nullptr;
    QLabel *_errorLabel = nullptr;
    QAbstractButton *_retry = nullptr;
    QWidget *_placeholder = nullptr;
    ShareActionButton *_download = nullptr;
    QWidget *_urlSection = nullptr;
    QLabel *_urlLabel = nullptr;
    ShareActionButton *_copy = nullptr;
    ShareActionButton *_browser = nullptr;
    QWidget *_tips = nullptr;
    QLabel *_tipsText = nullptr;
    QAbstractButton *_installGuide = nullptr;
};
