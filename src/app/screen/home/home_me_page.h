#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "vm/home/home_me_view_model.h"
class QVBoxLayout;

// The sizes of the me tab that follow the window's orientation (landscape: wider than high).
struct HomeMeSizes {
    double gradientHeight;
    int headerHeight;
    int headerTopSpace;
    int avatar;
    int titleSize;
    int subtitleSize;
    int shortcutRowHeight;
    int shortcutIcon;
    int shortcutGap;
    int shortcutLabelSize;

    static HomeMeSizes of(bool landscape, double windowHeight, double topInset);
};

// One entry of the me tab, read as one button with its label; what it shows inside is painted and not read.
class HomeMeEntry : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { shortcut, row, version };

    HomeMeEntry(Kind kind, const QString &text, const QString &iconAsset, QWidget *parent = nullptr);

    Kind kind() const { return _kind; }
    QString iconAsset() const { return _icon; }
    // The version row's right side: the version and whether the red dot shows.
    void setVersion(const QString &version, bool newVersion);
    QString version() const { return _version; }
    bool showsNewVersionDot() const { return _newVersion; }
    // The shortcut's icon size, gap under it and label size.
    void setShortcutSizes(int icon, int gap, int labelSize);
    int shortcutIconSize() const { return _iconSize; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind _kind;
    QString _icon;
    QString _version;
    bool _newVersion = false;
    int _iconSize = 44;
    int _gap = 5;
    int _labelSize = 14;
};

// The fifth tab of the home screen: the profile header (sign in, or view and edit the profile), the shortcuts, the
// recently-played and download entries, the entry group and the version row with the update check. Its view model
// comes from the home shell. Sign-in and sign-out events re-run the whole start; the subscriptions go with the page.
class HomeMePage : public QWidget {
    Q_OBJECT
public:
    explicit HomeMePage(HomeMeViewModel *viewModel, QWidget *parent = nullptr);

    HomeMeViewModel *viewModel() const { return _viewModel; }
    // The profile header, one button.
    QAbstractButton *header() const { return _header; }
    QString headerTitle() const;
    QString headerSubtitle() const;
    // The avatar on show: the default picture for a guest, else the avatar image.
    QWidget *avatar() const { return _avatar; }
    bool showsDefaultAvatar() const { return _avatarIsDefault; }
    int avatarSize() const;
    QList<HomeMeEntry *> shortcuts() const { return _shortcuts; }
    HomeMeEntry *recentlyPlayedEntry() const { return _recently; }
    HomeMeEntry *downloadEntry() const { return _download; }
    // Settings, terms, share, about, FAQ, feedback, in this order.
    QList<HomeMeEntry *> groupEntries() const { return _entries; }
    HomeMeEntry *versionRow() const { return _version; }
    bool isLandscapeLayout() const { return _landscape; }
    const HomeMeSizes &sizes() const { return _sizes; }
    // How many times the start ran (the page's own and one per sign-in or sign-out event).
    int initializationCount() const { return _initializations; }

    QCoro::Task<> _onVersionTap();

    // The loads this page's starts began (profile, settings, version) that are still running. They go on after the
    // page is gone; a test waits for none before it stops the backend they talk to.
    int loadsInFlight() const { return *_loadsInFlight; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _initializeUserData();
    void _refreshUserData();
    void _listenToLogoutEvents();
    QCoro::Task<> _onIconAreaTap();
    QCoro::Task<> _push(QString route, QVariant arguments = {});
    void _applyOrientation();
    void render();
    void _updateAvatar();

    HomeMeViewModel *_viewModel;
    bool _landscape = false;
    HomeMeSizes _sizes;
    int _initializations = 0;
    // Shared with the loads, which may outlive the page.
    std::shared_ptr<int> _loadsInFlight = std::make_shared<int>(0);
    QWidget *_content = nullptr;
    QAbstractButton *_header = nullptr;
    QVBoxLayout *_headerLayout = nullptr;
    QWidget *_title = nullptr;
    QWidget *_subtitle = nullptr;
    QWidget *_avatarSlot = nullptr;
    QPointer<QWidget> _avatar;
    QString _avatarUrl;
    bool _avatarIsDefault = true;
    int _avatarShownSize = 0;
    QWidget *_shortcutCard = nullptr;
    QList<HomeMeEntry *> _shortcuts;
    HomeMeEntry *_recently = nullptr;
    HomeMeEntry *_download = nullptr;
    QList<HomeMeEntry *> _entries;
    HomeMeEntry *_version = nullptr;
};
