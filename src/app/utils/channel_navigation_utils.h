#pragma once

#include <QCoroTask>
#include <QString>

struct ChannelItemBean;
class QWidget;

// What opening an item of an editorial channel does, by the item's type; ids go into paths as one
// percent-encoded component each.
class ChannelNavigationUtils {
public:
    // channelId may be empty: the item was opened outside a channel.
    static QCoro::Task<> navigateToItem(QWidget *context, ChannelItemBean item, QString channelId);
    static void openSection(QWidget *context, const QString &channelId, const QString &categoryId);
    static void openChannelList(QWidget *context, const QString &channelId, const QString &channelName);
    static QString sectionPath(const QString &channelId, const QString &categoryId);
    static QString channelPath(const QString &channelId);
    // "/livestream/" + the encoded id, and a push of it.
    static QString livestreamPath(const QString &livestreamId);
    static void openLivestream(QWidget *context, const QString &livestreamId);

    // An id as a URI component: everything but letters, digits and "-_.!~*'()" percent-encoded.
    static QString encodeComponent(const QString &text);
};
