#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QPixmap>
#include <QWidget>

class SettingViewModel;
class QToolButton;

// One row of the settings list: its label at the left and a short trailing text or picture at the right, the whole
// row one button for the pointer, the keyboard and assistive technology.
class SettingRow : public QAbstractButton {
    Q_OBJECT
public:
    SettingRow(const QString &label, const QString &trailingText, const QColor &trailingColor,
               QWidget *parent = nullptr);
    SettingRow(const QString &label, const QPixmap &trailingPicture, QWidget *parent = nullptr);

    QString label() const { return text(); }
    QString trailingText() const { return _trailingText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kMinHeight = 55;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString _trailingText;
    QColor _trailingColor;
    QPixmap _trailingPicture;
    bool _hovered = false;
};

// The settings page ("/mine/setting"): clearing the caches, the scanned network route and, for a signed-in
// listener, account deletion and signing out. Whether the listener is signed in is read anew at each rebuild and
// whenever the page shows again.
class SettingPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingPage(QWidget *parent = nullptr);

    SettingViewModel *viewModel() const { return _viewModel; }
    QToolButton *backButton() const { return _back; }
    SettingRow *cleanCacheRow() const { return _cleanCache; }
    SettingRow *networkStabilityRow() const { return _networkStability; }
    SettingRow *deleteAccountRow() const { return _deleteAccount; }
    SettingRow *logoutRow() const { return _logout; }
    // The rows on show, top to bottom.
    QList<SettingRow *> visibleRows() const;
    bool isLoggingOut() const { return _loggingOut; }

    // The clear-cache confirmation; on "确认" the progress dialog, then the clearing.
    QCoro::Task<> showCleanTipsDialog();
    // The modal progress box over the page; the clearing closes it.
    void showProgressDialog();
    // Signs out: no request, a local wipe, two LogoutEvents and the home route. Never throws; a failure is said in a
    // toast. While one runs, another does nothing.
    QCoro::Task<> logout();
    // Shows the rows that belong to the current sign-in state.
    void rebuild();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Whether the page is still on its page stack (hidden under another page counts).
    bool isMounted() const;
    QCoro::Task<> openNetworkStability();

    SettingViewModel *_viewModel;
    QToolButton *_back = nullptr;
    SettingRow *_cleanCache = nullptr;
    SettingRow *_networkStability = nullptr;
    SettingRow *_deleteAccount = nullptr;
    SettingRow *_logout = nullptr;
    QWidget *_accountDivider = nullptr;
    bool _loggingOut = false;
};
