#pragma once

#include <QObject>
#include <QString>

#include <optional>

// What a scanned route code says: on success the new API base, else why it was refused.
struct DecodeResult {
    bool isSuccess = false;
    std::optional<QString> baseUrl;
    std::optional<QString> errorMessage;

    static DecodeResult success(QString baseUrl) { return {true, std::move(baseUrl), std::nullopt}; }
    static DecodeResult failure(QString message) { return {false, std::nullopt, std::move(message)}; }
};

// The scanner page's view model: decodes route codes. Holds no state of its own.
class QRScannerViewModel : public QObject {
    Q_OBJECT
public:
    static const QString kDecryptFailed;  // "解密失败"
    static const QString kInvalidContent; // "二维码内容无效或密钥不匹配"

    explicit QRScannerViewModel(QObject *parent = nullptr);

    // With the build's pass phrases.
    DecodeResult decodeQrResult(const QString &text) const;
    // With the given pass phrases.
    static DecodeResult decodeQrResult(const QString &text, const QString &keyPhrase, const QString &ivPhrase);

    // Tells the listeners that a new base was chosen; the URL is not kept.
    void setApiBaseUrl(const QString &url);

signals:
    void changed();
};
