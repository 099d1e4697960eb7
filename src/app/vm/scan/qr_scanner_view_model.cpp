/*
 * Turns the text of a scanned code into a DecodeResult: it decrypts with EasyAES, parses the plain
 * text as JSON, checks two fields and lets ApiOverride::usableBase accept or refuse the URL. The
 * member overload only supplies the build's pass phrases to the static one, which does the work.
 */
#include "vm/scan/qr_scanner_view_model.h"

#include "generated/build_settings.h"
#include "net/api_override.h"
#include "utils/easy_aes.h"

#include "json/json.h"

const QString QRScannerViewModel::kDecryptFailed = QStringLiteral("解密失败");
const QString QRScannerViewModel::kInvalidContent = QStringLiteral("二维码内容无效或密钥不匹配");

QRScannerViewModel::QRScannerViewModel(QObject *parent) : QObject(parent) {}

DecodeResult QRScannerViewModel::decodeQrResult(const QString &text) const {
    return decodeQrResult(text, QString::fromUtf8(BuildSettings::kQrKeyPassphrase),
                          QString::fromUtf8(BuildSettings::kQrIvPassphrase));
}

DecodeResult QRScannerViewModel::decodeQrResult(const QString &text, const QString &keyPhrase,
                                                const QString &ivPhrase) {
    QString plain;
    // Has its own try block so that a decryption error is reported as kDecryptFailed, while a
    // parse error further down becomes kInvalidContent.
    try {
        plain = EasyAES::decryptString(text, keyPhrase, ivPhrase);
    } catch (const std::exception &) {
        return DecodeResult::failure(kDecryptFailed);
    }
    if (plain.isEmpty())
        return DecodeResult::failure(kInvalidContent);
    try {
        const qy::ordered_json json = qy::parseJson(plain.toStdString());
        if (!json.is_object())
            return DecodeResult::failure(kInvalidContent);
        const auto form = json.find("f");
        const auto base = json.find("tavro");
        // The order matters: presence is tested before the iterator is followed, and is_string()
        // before get_ref, which throws on another type.
        if (form == json.end() || !form->is_string() || form->get_ref<const std::string &>() != "o" ||
            base == json.end() || !base->is_string())
            return DecodeResult::failure(kInvalidContent);
        // {"f":"o","tavro":""} succeeds with an empty baseUrl; for other text the result carries
        // what usableBase returned, not the text as scanned.
        const QString url = QString::fromStdString(base->get<std::string>());
        // An empty base is still a well-formed code; the page answers it with its fallback text.
        if (url.isEmpty())
            return DecodeResult::success(url);
        // The base becomes the destination of every request that carries the token.
        if (const auto usable = ApiOverride::usableBase(url))
            return DecodeResult::success(*usable);
        return DecodeResult::failure(kInvalidContent);
    } catch (const std::exception &) {
        return DecodeResult::failure(kInvalidContent);
    }
}

void QRScannerViewModel::setApiBaseUrl(const QString &) {
    emit changed();
}
