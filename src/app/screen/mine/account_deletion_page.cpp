/*
 * Drives one page through three exclusive views: a spinner, a request form and the status of an
 * existing request. The view model holds the loaded data and the terms flag; its changed signal
 * and each edit of the password run render(), which picks the view and brings the widgets in line.
 * The constructor builds the widgets before the first render(), and the first show starts the
 * load. The delete and cancel buttons start coroutines that wait for a dialog's answer before they
 * call the view model.
 */
#include "screen/mine/account_deletion_page.h"

#include "design/my_theme.h"
#include "route/app_router.h"
#include "route/page_mount.h"
#include "route/router.h"
#include "screen/mine/account_deletion_parts.h"
#include "utils/guarded_context.h"
#include "vm/mine/account_deletion_view_model.h"
#include "widget/circular_progress_indicator.h"
#include "widget/page_title_bar.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Upper width in device-independent pixels, shared by the form and the status view because both
// pass through centred().
constexpr int kDeletionMaxWidth = 760;

// The column at most kDeletionMaxWidth wide, centred in a wide window.
QWidget *centred(QWidget *content) {
    // The holder has no parent yet, so the caller must hand it on; the layout below makes the
    // content its child.
    auto *holder = new QWidget;
    content->setMaximumWidth(kDeletionMaxWidth);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    // The column takes the room up to its width; the two sides share what is left.
    row->addStretch(1);
    // In a window of 1000 the content stops at 760 and each side gets 120. In one of 600 it takes
    // 1000 of 1002 parts, about 599, so a narrow window loses next to nothing to the sides.
    row->addWidget(content, 1000);
    row->addStretch(1);
    return holder;
}

// A null content leaves the area empty: the status area starts that way and gets its widget from
// render() once there is a request to show.
QScrollArea *scrollOf(QWidget *content, const QString &name, QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    // Ties the holder to the viewport's width, which is what makes the long labels wrap. Without
    // it the holder would keep its own size, and with the horizontal bar off an overhang would
    // have no bar to reach it by.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (content)
        scroll->setWidget(centred(content));
    return scroll;
}

// What identifies the status view's content: a record that reads the same draws the same.
QString keyOf(const AccountDeletionRequestBean &request) {
    // The defaults follow what statusView() draws. A missing status counts as pending, and a
    // missing reason equals an empty one because both leave the row out. A missing description
    // gets its own mark, since it brings in the built-in text while an empty one stays empty. The
    // separator keeps neighbouring fields from running together, as "1" and "23" would with "12"
    // and "3".
    return QStringList{request.id.value_or(QStringLiteral("-")),
                       QString::number(int(request.status.value_or(AccountDeletionStatus::pending))),
                       request.statusDescription.value_or(QStringLiteral("\x01")),
                       request.deletionReason.value_or(QString()),
                       AccountDeletionParts::formatDate(request.requestedAt),
                       AccountDeletionParts::formatDate(request.scheduledDeletionAt),
                       request.remainingDays ? QString::number(*request.remainingDays) : QStringLiteral("-"),
                       request.canCancel ? QString::number(int(*request.canCancel)) : QStringLiteral("-")}
        .join(QChar(0x1F));
}

// Prefers the router found from the widget and falls back to the application's. The result can
// still be null, so both callers test it and its navigator before they open a dialog.
Router *deletionDialogRouter(QWidget *context) {
    Router *router = Router::of(context);
    return router ? router : AppRouter::router();
}
} // namespace

AccountDeletionPage::AccountDeletionPage(QWidget *parent)
    : QWidget(parent), _viewModel(new AccountDeletionViewModel(this)) {
    setObjectName(QStringLiteral("AccountDeletionPage"));
    setAutoFillBackground(true);
    QPalette page = palette();
    // Child widgets inherit the palette, so the scrolled content is filled with white too.
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);

    _bar = new PageTitleBar(QStringLiteral("账户删除"), nullptr, this);

    _spinnerArea = new QWidget(this);
    _spinner = new CircularProgressIndicator(lightTheme().color(ColorRole::primary), 4, _spinnerArea);
    auto *spinnerRow = new QVBoxLayout(_spinnerArea);
    spinnerRow->addWidget(_spinner, 0, Qt::AlignCenter);

    // buildForm() connects to the view model, which the initializer list has already created.
    _form = scrollOf(buildForm(), QStringLiteral("deletionFormScroll"), this);
    _status = scrollOf(nullptr, QStringLiteral("deletionStatusScroll"), this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_bar);
    layout->addWidget(_spinnerArea, 1);
    layout->addWidget(_form, 1);
    layout->addWidget(_status, 1);

    // This comes last because render() dereferences the form's fields and both scroll areas. The
    // direct call sets the initial view, as no signal has announced it yet.
    connect(_viewModel, &AccountDeletionViewModel::changed, this, &AccountDeletionPage::render);
    render();
}

AccountDeletionPage::~AccountDeletionPage() = default;

// Runs once and fills the member pointers that render() relies on. Later changes only touch these
// widgets, so the typed text outlives a switch to the status view and back.
QWidget *AccountDeletionPage::buildForm() {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("deletionForm"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(16);

    // 1. The warning card.
    QWidget *warningCard = AccountDeletionParts::tintedBox(AccountDeletionParts::kRed, content);
    auto *warningColumn = new QVBoxLayout(warningCard);
    warningColumn->setContentsMargins(20, 20, 20, 20);
    warningColumn->setSpacing(8);
    warningColumn->addWidget(
        AccountDeletionParts::symbol(LineIcons::Shape::warning, 56, AccountDeletionParts::kRed, warningCard), 0,
        Qt::AlignHCenter);
    QLabel *title = AccountDeletionParts::label(QStringLiteral("永久删除账户"), 20, AccountDeletionParts::kDarkRed,
                                                true, warningCard);
    title->setAlignment(Qt::AlignHCenter);
    warningColumn->addWidget(title);
    QLabel *careful = AccountDeletionParts::label(QStringLiteral("账户删除后无法恢复，请谨慎操作！"), 14,
                                                  AccountDeletionParts::kInk, false, warningCard);
    careful->setAlignment(Qt::AlignHCenter);
    warningColumn->addWidget(careful);
    column->addWidget(warningCard);

    // 2. What goes.
    auto *dataBox = new QWidget(content);
    dataBox->setObjectName(QStringLiteral("dataBox"));
    dataBox->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the grey background on the box itself; a bare declaration would pass
    // on to the labels inside.
    dataBox->setStyleSheet(QStringLiteral("#dataBox { background: #F5F5F5; border-radius: 12px; }"));
    auto *dataColumn = new QVBoxLayout(dataBox);
    dataColumn->setContentsMargins(16, 16, 16, 16);
    dataColumn->setSpacing(8);
    dataColumn->addWidget(AccountDeletionParts::label(QStringLiteral("删除账户将清除以下数据："), 15,
                                                      AccountDeletionParts::kInk, true, dataBox));
    dataColumn->addWidget(AccountDeletionParts::label(
        QStringLiteral("账户删除后，您的个人信息、订阅内容、播放记录、收藏内容等所有账户相关数"
                       "据将被永久清除且无法恢复。"),
        14, AccountDeletionParts::kGrey, false, dataBox));
    column->addWidget(dataBox);

    // 3. The service's warnings, filled in by render().
    _warnings = AccountDeletionParts::tintedBox(AccountDeletionParts::kOrange, content);
    // A property tells this box apart because its object name is taken: tintedBox() ties its style
    // sheet to that name, and renaming the box would strip its colours.
    _warnings->setProperty("role", QStringLiteral("warningBox"));
    auto *warningsColumn = new QVBoxLayout(_warnings);
    warningsColumn->setContentsMargins(16, 16, 16, 16);
    warningsColumn->setSpacing(6);
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(
        AccountDeletionParts::symbol(LineIcons::Shape::info, 22, AccountDeletionParts::kOrange, _warnings));
    heading->addWidget(AccountDeletionParts::label(QStringLiteral("重要提示"), 15,
                                                   AccountDeletionParts::kOrange.darker(140), true, _warnings),
                       1);
    warningsColumn->addLayout(heading);
    // Holds nothing but the warning labels, so render() can empty it without touching the heading
    // above.
    _warningLines = new QVBoxLayout;
    _warningLines->setSpacing(4);
    warningsColumn->addLayout(_warningLines);
    column->addWidget(_warnings);

    // 4. The reason.
    column->addWidget(
        AccountDeletionParts::label(QStringLiteral("删除原因（选填）"), 15, AccountDeletionParts::kInk, true, content));
    // Takes 8 off the column's spacing of 16, which leaves 8 between the heading and its field.
    column->addSpacing(-8);
    _reason = AccountDeletionParts::reasonField(QStringLiteral("reasonField"),
                                                QStringLiteral("请告诉我们您删除账户的原因，帮助我们改进服务"),
                                                QStringLiteral("删除原因（选填）"), 3, content);
    column->addWidget(_reason);

    // 5. The password, with a green tick while it holds something.
    column->addWidget(
        AccountDeletionParts::label(QStringLiteral("密码确认"), 15, AccountDeletionParts::kInk, true, content));
    column->addSpacing(-8);
    _password = AccountDeletionParts::passwordLine(QStringLiteral("passwordField"),
                                                   QStringLiteral("请输入您的登录密码以确认删除"),
                                                   QStringLiteral("密码确认"), content);
    // The trailing side is free because passwordLine() puts its lock on the leading side. render()
    // shows and hides this action.
    _passwordTick =
        _password->addAction(QIcon(LineIcons::pixmap(LineIcons::Shape::check, 20, AccountDeletionParts::kGreen)),
                             QLineEdit::TrailingPosition);
    _passwordTick->setObjectName(QStringLiteral("passwordTick"));
    column->addWidget(_password);
    // Leaves 6 of the 16 so that the hint reads as part of the field above it.
    column->addSpacing(-10);
    column->addWidget(AccountDeletionParts::label(QStringLiteral("输入您登录时使用的密码"), 12,
                                                  AccountDeletionParts::kGrey, false, content));
    // Every edit of the password rebuilds the page: the tick and the button follow it.
    connect(_password, &QLineEdit::textChanged, this, &AccountDeletionPage::render);

    // 6. The terms: the box's own text, so box and text are one node.
    _terms = new TermsCheckBox(QStringLiteral("我已了解账户删除后将无法恢复，并同意删除条款"), content);
    _terms->setObjectName(QStringLiteral("termsBox"));
    // The flag lives in the view model, and render() copies it back into the box, so the two agree
    // even when the model changes it by itself.
    connect(_terms, &QCheckBox::toggled, _viewModel, &AccountDeletionViewModel::setAcceptTerms);
    column->addWidget(_terms);

    // 7. The button.
    _delete = AccountDeletionParts::filledButton(QStringLiteral("确认删除账户"), AccountDeletionParts::kRed,
                                                 QStringLiteral("deleteAccountButton"), content);
    // The click handler does not wait for the coroutine; everything after the dialog's answer
    // happens later, from the event loop.
    connect(_delete, &QAbstractButton::clicked, this, [this] { startDetached(_confirmDeletion()); });
    column->addWidget(_delete);

    // 8. The note.
    QWidget *note = AccountDeletionParts::tintedBox(AccountDeletionParts::kBlue, content);
    auto *noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(16, 12, 16, 12);
    noteRow->setSpacing(8);
    noteRow->addWidget(AccountDeletionParts::symbol(LineIcons::Shape::info, 20, AccountDeletionParts::kBlue, note), 0,
                       Qt::AlignTop);
    // The 90 days are part of the text and not taken from kGraceDays, so a change of that constant
    // does not reach this note.
    noteRow->addWidget(AccountDeletionParts::label(
                           QStringLiteral("提交删除请求后，您的账户将在90天后被永久删除。\n在此期间，您可以随时返回此页"
                                          "面取消删除请求。"),
                           13, AccountDeletionParts::kBlue.darker(140), false, note),
                       1);
    column->addWidget(note);
    // Takes up the spare height in a tall window and keeps the sections together at the top.
    column->addStretch(1);
    return content;
}

void AccountDeletionPage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_loadStarted)
        return;
    // Set before the load starts, so a show event arriving while it runs cannot begin a second
    // one. Coming back to the page does not reload either.
    _loadStarted = true;
    startDetached(_viewModel->loadData());
}

// Reads the text back from the labels, bullets included and from top to bottom, so it reports what
// is on screen and not what the model holds. render() compares against it.
QStringList AccountDeletionPage::warningLines() const {
    QStringList lines;
    for (int i = 0; i < _warningLines->count(); ++i) {
        if (auto *line = qobject_cast<QLabel *>(_warningLines->itemAt(i)->widget()))
            lines << line->text();
    }
    return lines;
}

// Can be called at any time after construction and any number of times: each part is derived
// afresh from the model and the password field, and the costly parts are rebuilt only when their
// content differs.
void AccountDeletionPage::render() {
    const AccountDeletionViewModel &model = *_viewModel;
    // Exactly one of the three is visible: loading wins over everything, then the presence of a
    // request decides between status and form.
    _spinnerArea->setVisible(model.isLoading);
    _form->setVisible(!model.isLoading && !model.deletionStatus);
    _status->setVisible(!model.isLoading && model.deletionStatus.has_value());

    const QStringList warnings =
        model.deletionPreview ? model.deletionPreview->deletionWarnings.value_or(QStringList()) : QStringList();
    QStringList shown;
    for (const QString &warning : warnings)
        shown << QStringLiteral("• ") + warning;
    // Every keystroke in the password field comes through here, so the labels are replaced only
    // when their texts really changed.
    if (shown != warningLines()) {
        // takeAt() hands over the layout item but leaves the label alive under its parent, so both
        // have to be deleted.
        while (QLayoutItem *item = _warningLines->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString &line : shown)
            _warningLines->addWidget(
                AccountDeletionParts::label(line, 14, AccountDeletionParts::kInk, false, _warnings));
    }
    _warnings->setVisible(!warnings.isEmpty());

    _passwordTick->setVisible(!_password->text().isEmpty());
    if (_terms->isChecked() != model.acceptTerms) {
        // Without the blocker, setChecked() would emit toggled and send the model's own value back
        // into setAcceptTerms().
        const QSignalBlocker quiet(_terms);
        _terms->setChecked(model.acceptTerms);
    }
    // The password is not trimmed, so a single space already counts as input.
    _delete->setEnabled(model.acceptTerms && !_password->text().isEmpty());

    if (model.deletionStatus) {
        const QString key = keyOf(*model.deletionStatus);
        if (key != _statusKey || !_status->widget()) {
            _statusKey = key;
            QWidget *view = AccountDeletionParts::statusView(*model.deletionStatus);
            // The button exists only while the request can be taken back. Each rebuild creates a
            // new one, so the connection is made again here and ends with the old view.
            if (auto *cancel = view->findChild<QAbstractButton *>(QStringLiteral("cancelDeletionButton")))
                connect(cancel, &QAbstractButton::clicked, this, [this] { startDetached(_showCancelDialog()); });
            // takeWidget() gives up ownership of the old view, which has to be deleted here; on
            // the first build it returns null and the delete does nothing.
            delete _status->takeWidget();
            _status->setWidget(centred(view));
        }
    } else if (_status->widget()) {
        // The key goes together with the view, so the same record appearing again is built anew.
        _statusKey.clear();
        delete _status->takeWidget();
    }
}

// Asks for the last confirmation and sends the request only on a clear yes. The page can be
// destroyed while the dialog is open, which is why a QPointer is kept across the wait.
QCoro::Task<> AccountDeletionPage::_confirmDeletion() {
    QPointer<AccountDeletionPage> self(this);
    Router *router = deletionDialogRouter(this);
    if (!router || !router->navigator())
        co_return;
    QCoro::Task<QVariant> asking = router->showDialog(new FinalConfirmDialog);
    const QVariant answer = co_await std::move(asking);
    // self must be tested first, as the other conditions use the page. The type is checked before
    // the value because QVariant would also turn a non-empty string into true.
    if (!self || !PageMount::of(this).isShown() || answer.metaType() != QMetaType::fromType<bool>() || !answer.toBool())
        co_return;
    // The fields are read after the dialog has closed; its answer carries nothing but the yes.
    co_await _viewModel->requestDeletion(this, _password->text(), _reason->toPlainText());
}

// Works like _confirmDeletion(), but this dialog collects the password and the reason itself, so
// the form's fields play no part.
QCoro::Task<> AccountDeletionPage::_showCancelDialog() {
    QPointer<AccountDeletionPage> self(this);
    Router *router = deletionDialogRouter(this);
    if (!router || !router->navigator())
        co_return;
    QCoro::Task<QVariant> asking = router->showDialog(new CancelDeletionDialog);
    const QVariant answer = co_await std::move(asking);
    // Only the confirm button of CancelDeletionDialog returns a map; any other result ends the
    // attempt.
    if (!self || !PageMount::of(this).isShown() || answer.metaType() != QMetaType::fromType<QVariantMap>())
        co_return;
    const QVariantMap typed = answer.toMap();
    // The two keys must match those CancelDeletionDialog puts into its map; a misspelt one would
    // silently yield an empty string.
    co_await _viewModel->cancelDeletion(this, typed.value(QStringLiteral("password")).toString(),
                                        typed.value(QStringLiteral("reason")).toString());
}
