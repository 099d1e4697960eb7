#pragma once

#include "bean/audio_bean.h"

#include <QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class IWebViewController;
class QLabel;
class QStackedLayout;
class QToolButton;

// An article episode inside the app, in an embedded web view, under a bar that reloads it, opens it in the
// system browser or shares it.
class ArticleViewerPage : public QWidget {
    Q_OBJECT
public:
    explicit ArticleViewerPage(std::optional<AudioBean> episode, QWidget *parent = nullptr);
    ~ArticleViewerPage() override;

    // Only web addresses are followed inside the article; links of every other scheme are blocked.
    static bool allowsNavigation(const QUrl &target);

    const std::optional<QString> &articleUrl() const { return _articleUrl; }
    QString title() const;
    bool isLoading() const { return _isLoading; }
    int progress() const { return _progress; }
    // The bar over the web view: shown while loading, at progress / 100.
    bool isProgressBarShown() const;
    double progressBarValue() const { return _progress / 100.0; }
    // The web view, once the article has an address that can load.
    IWebViewController *controller() const { return _controller.get(); }
    QWidget *emptyView() const;
    QToolButton *backButton() const { return _backButton; }
    QToolButton *refreshButton() const { return _refreshButton; }
    QToolButton *browserButton() const { return _browserButton; }
    QToolButton *shareButton() const { return _shareButton; }

    QCoro::Task<> _openInBrowser();
    void _shareArticle();
    void reload();

signals:
    // The page's loading state or progress changed.
    void changed();

private:
    void _initializeArticleUrl();
    void _initializeWebView();
    QCoro::Task<> _openUrl(QString url);
    void rebuild();

    std::optional<AudioBean> _episode;
    std::optional<QString> _articleUrl;
    bool _isLoading = true;
    int _progress = 0;
    std::unique_ptr<IWebViewController> _controller;
    QStackedLayout *_body = nullptr;
    QWidget *_empty = nullptr;
    QWidget *_bar = nullptr;
    QLabel *_titleLabel = nullptr;
    QToolButton *_backButton = nullptr;
    QToolButton *_refreshButton = nullptr;
    QToolButton *_browserButton = nullptr;
    QToolButton *_shareButton = nullptr;
};
