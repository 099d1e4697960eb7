#pragma once

#include <QString>

#include <optional>

class QWidget;
struct AttachmentsBean;
struct AudioBean;

// Opens an episode's attachments (handouts, documents, audio and video resources): one attachment at once, several
// through a sheet to choose from. They open in the desktop's browser; a video resource named as a web page opens
// in the app's web page. Nothing is downloaded or cached.
class DocumentUtils {
public:
    static DocumentUtils &instance();

    // Returns at once. An episode without attachments only logs.
    void openEpisodeDocuments(QWidget *context, const AudioBean &episode);

    // The icon a document is shown with, by the end of its display name.
    enum class DocumentIcon { pdf, webPage, textDocument, textSnippet, genericFile };

    // Where the attachment opens: its full URL on the selected media host, else its external URL, else its URL;
    // none when the chosen one is missing or empty.
    static std::optional<QString> addressOf(const AttachmentsBean &attachment);
    // The name the sheet lists the attachment at position index (from 0) under.
    static QString displayNameOf(const AttachmentsBean &attachment, int index);
    static DocumentIcon _getDocumentIcon(const QString &name);
    // A video resource, or a name ending in a video file's extension.
    static bool isVideo(const AttachmentsBean &attachment, const QString &displayName);

    // Opens an attachment chosen in the sheet.
    void openChosen(QWidget *context, const AttachmentsBean &attachment, int index, const QString &fallbackName);

    static const QString errorText; // "文档地址无效"

private:
    DocumentUtils() = default;

    void _showDocumentSelectionBottomSheet(QWidget *context, const QList<AttachmentsBean> &attachments,
                                           const QString &fallbackName);
    void _openDocument(QWidget *context, const AttachmentsBean &attachment, const QString &fallbackName);
    void _showErrorSnackBar(QWidget *context);
    void _openInExternalBrowser(const QString &address, const QString &name);
};
