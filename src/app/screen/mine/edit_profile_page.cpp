/*
 * Shows the stored profile as rows under the avatar and starts the edits. Values come from the
 * view model alone: render copies its texts into the rows, on the first show and after each
 * changed signal, and nothing here writes a row after an edit. The gender, age and picture edits
 * are coroutines that open a dialog, wait for its answer and then hand it to the view model. The
 * page may be destroyed during such a wait, so each one checks a QPointer to it before using a
 * member again. E-mail and password just push their own routes.
 */
#include "screen/mine/edit_profile_page.h"

#include "design/my_theme.h"
#include "dialog/age_picker_dialog.h"
#include "dialog/carme_gallery_dialog.h"
#include "dialog/gender_picker_dialog.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "route/page_mount.h"
#include "screen/mine/edit_profile_parts.h"
#include "utils/app_utils.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "vm/mine/edit_profile_view_model.h"
#include "widget/account_form.h"
#include "widget/page_title_bar.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
const QColor kProfileDivider(0xE5, 0xE5, 0xE5);
const QColor kLightGrey(0xBB, 0xBB, 0xBB);
const QColor kValueInk(0x33, 0x33, 0x33);

// The picker's answer as the page reads it: the index under "data" of a map, else nothing.
std::optional<int> pickedIndex(const QVariant &result) {
    // The type must match exactly, with no conversion: an invalid QVariant, such as a dialog
    // closed without an answer may give, counts as no choice.
    if (result.metaType() != QMetaType::fromType<QVariantMap>())
        return std::nullopt;
    const QVariant data = result.toMap().value(QStringLiteral("data"));
    bool ok = false;
    // The flag tells index 0 from no index: a map holding 0 gives 0, while a map without the key
    // gives an invalid value, clears the flag and ends as nothing.
    const int index = data.toInt(&ok);
    return ok ? std::optional(index) : std::nullopt;
}
} // namespace

EditProfilePage::EditProfilePage(QWidget *parent) : QWidget(parent), _viewModel(new EditProfileViewModel(this)) {
    setObjectName(QStringLiteral("EditProfilePage"));
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);

    _bar = new PageTitleBar(IntlUtils::localizations()->editProfileStr(), nullptr, this);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("editProfileScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(buildContent());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_bar);
    layout->addWidget(scroll, 1);

    connect(_viewModel, &EditProfileViewModel::changed, this, &EditProfilePage::render);
    // Fills the rows with the view model's initial values; the stored profile is read later, in
    // showEvent.
    render();
}

EditProfilePage::~EditProfilePage() = default;

QWidget *EditProfilePage::buildContent() {
    const std::shared_ptr<const S> texts = IntlUtils::localizations();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("editProfileContent"));

    auto *avatarArea = new QWidget(content);
    avatarArea->setFixedHeight(kAvatarAreaHeight);
    _avatar = new ProfileAvatarButton(avatarArea);
    _avatar->setObjectName(QStringLiteral("avatarButton"));
    auto *avatarRow = new QHBoxLayout(avatarArea);
    avatarRow->setContentsMargins(0, 0, 0, 0);
    avatarRow->addWidget(_avatar, 0, Qt::AlignCenter);
    connect(_avatar, &QAbstractButton::clicked, this, [this] { startDetached(showPicSelectorDialog()); });

    using Tap = ProfileRow::Tap;
    _userName = new ProfileRow(texts->userNicknameStr(), true, kValueInk, Tap::none, content);
    _userName->setObjectName(QStringLiteral("userNameRow"));
    _id = new ProfileRow(QStringLiteral("ID"), true, kLightGrey, Tap::none, content);
    _id->setObjectName(QStringLiteral("idRow"));
    _gender = new ProfileRow(texts->userGenderStr(), false, kLightGrey, Tap::wholeRow, content);
    _gender->setObjectName(QStringLiteral("genderRow"));
    _age = new ProfileRow(texts->userAgeStr(), false, kLightGrey, Tap::wholeRow, content);
    _age->setObjectName(QStringLiteral("ageRow"));
    _email = new ProfileRow(texts->userEmailStr(), false, kLightGrey, Tap::trailing, content);
    _email->setObjectName(QStringLiteral("emailRow"));
    _password =
        new ProfileRow(texts->editPwdStr(), false, lightTheme().color(ColorRole::primary), Tap::trailing, content);
    _password->setObjectName(QStringLiteral("passwordRow"));
    // Set once here, since this text is fixed and render leaves the row alone.
    _password->setValue(texts->goEditPwdStr());

    connect(_gender, &QAbstractButton::clicked, this, [this] { startDetached(showGenderPickerDialog()); });
    connect(_age, &QAbstractButton::clicked, this, [this] { startDetached(showAgePickerDialog()); });
    // The page is only the connection's context here: the lambda uses none of its members, but the
    // connection ends with it.
    connect(_email, &QAbstractButton::clicked, this,
            [] { startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/mine/editEmail"))); });
    connect(_password, &QAbstractButton::clicked, this,
            [] { startDetached(NavigatorProxy::instance().pushNamed(QStringLiteral("/login/editPwd"))); });

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kSideMargin, kSideMargin, kSideMargin, kSideMargin);
    column->setSpacing(0);
    column->addWidget(avatarArea);
    // The order of this list is the order on screen. Each row is followed by a rule, the last one
    // included.
    for (ProfileRow *row : {_userName, _id, _gender, _age, _email, _password}) {
        column->addWidget(row);
        column->addWidget(AccountForm::rule(content, kProfileDivider));
    }
    column->addStretch(1);
    return content;
}

// Reads the stored profile on the first show only. Qt sends this event again whenever the page is
// hidden and shown once more, and the flag keeps those from reading again; later updates arrive
// through the changed signal.
void EditProfilePage::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (_profileRead)
        return;
    _profileRead = true;
    _viewModel->readStoredProfile();
    // Called directly, so the rows fill whether or not the read announces a change.
    render();
}

void EditProfilePage::render() {
    _avatar->setUrl(_viewModel->avatarUrl);
    _userName->setValue(_viewModel->userNameText);
    _id->setValue(_viewModel->idText);
    _gender->setValue(_viewModel->genderText);
    _age->setValue(_viewModel->ageRangeText);
    _email->setValue(_viewModel->emailText);
}

// Passes the current gender to the picker and sends the chosen index on. The guard and the mount
// are taken before the wait and live in the coroutine's frame, so they can still be asked when the
// page is gone. No choice, a destroyed page or one no longer shown ends the task without an edit.
QCoro::Task<> EditProfilePage::showGenderPickerDialog() {
    QPointer<EditProfilePage> self(this);
    const PageMount mount = PageMount::of(this);
    QCoro::Task<QVariant> picking = GenderPickerDialog::open(this, _viewModel->gender);
    const QVariant result = co_await std::move(picking);
    const std::optional<int> index = pickedIndex(result);
    if (!self || !mount.isShown() || !index)
        co_return;
    co_await _viewModel->editUserGender(this, *index);
}

QCoro::Task<> EditProfilePage::showAgePickerDialog() {
    QPointer<EditProfilePage> self(this);
    const PageMount mount = PageMount::of(this);
    QCoro::Task<QVariant> picking = AgePickerDialog::open(this, _viewModel->ageRange);
    const QVariant result = co_await std::move(picking);
    const std::optional<int> index = pickedIndex(result);
    // The guard is tested first, before anything that needs the page. Index 0 passes, because the
    // optional is asked whether it holds a value, not what the value is.
    if (!self || !mount.isShown() || !index)
        co_return;
    co_await _viewModel->editUserAge(this, *index);
}

// Asks only whether the page still exists, without the isShown test of the two pickers above, so a
// picked picture goes on to compression as long as the page lives.
QCoro::Task<> EditProfilePage::showPicSelectorDialog() {
    QPointer<EditProfilePage> self(this);
    QCoro::Task<QVariant> picking = CarmeGalleryDialog::open(this);
    const QVariant result = co_await std::move(picking);
    const std::optional<QString> path = CarmeGalleryDialog::pickedPath(result);
    if (!self || !path)
        co_return;
    co_await _compressImage(*path);
}

// The path is taken by value: it is kept in the coroutine's frame, whereas a reference could
// dangle once the caller's string is gone.
QCoro::Task<> EditProfilePage::_compressImage(QString path) {
    QPointer<EditProfilePage> self(this);
    QCoro::Task<std::optional<QString>> compressing = AppUtils::instance().compressAppImage(std::move(path));
    const std::optional<QString> file = co_await std::move(compressing);
    // Comes before the page check and uses no member, so a failed compression is reported even
    // after the page was closed.
    if (!file) {
        AppUtils::instance().showToast(QStringLiteral("图片异常"));
        co_return;
    }
    if (!self) {
        // Nobody will upload it.
        QFile::remove(*file);
        co_return;
    }
    // Detached, so this task ends while the upload may still be running, and whoever awaits it
    // learns nothing of the upload's result.
    startDetached(_viewModel->uploadFileToService(this, QFileInfo(*file).absoluteFilePath()));
}
