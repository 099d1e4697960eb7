// Account pages: a new listener registers with the code the sample server mails (its console shows it), goes
// through the onboarding (interest tags, recommended podcasts) to the home signed in, changes gender and avatar on
// the profile page, opens a reply on the messages page (its unread mark goes), sends feedback with a picture and
// signs out from the settings: the stored session is wiped down to what sign-out keeps and the home shows a guest.
#include "journey_app.h"

#include "dialog/carme_gallery_dialog.h"
#include "dialog/gender_picker_dialog.h"
#include "interfaces/preferences_store.h"
#include "interfaces/secret_store.h"
#include "screen/home/home_banner_box.h"
#include "screen/home/home_me_page.h"
#include "screen/home/home_parent_page.h"
#include "screen/home/home_parent_parts.h"
#include "screen/home/home_recommend_page.h"
#include "screen/login/favorite_tags_page.h"
#include "screen/login/login_page.h"
#include "screen/login/rec_sub_program_page.h"
#include "screen/login/register_page.h"
#include "screen/mine/edit_profile_page.h"
#include "screen/mine/edit_profile_parts.h"
#include "screen/mine/my_feedback_page.h"
#include "screen/mine/my_msg_page.h"
#include "screen/mine/my_msg_rows.h"
#include "screen/mine/setting_page.h"
#include "screen/play/audio_playing_page.h"
#include "utils/event_bus.h"
#include "vm/home/home_me_view_model.h"
#include "vm/login/favorite_tags_view_model.h"
#include "vm/mine/edit_profile_view_model.h"
#include "vm/mine/my_msg_view_model.h"
#include "vm/program/rec_sub_program_view_model.h"
#include "widget/feedback_image_widget.h"
#include "widget/gradient_tag_chips.h"
#include "widget/network_image.h"
#include "widget/page_title_bar.h"
#include "widget/paged_list_view.h"
#include "widget/password_field.h"
#include "widget/wheel_picker.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {
using journey::kApi;
const QString kName = QStringLiteral("tingke");
const QString kEmail = QStringLiteral("tingke@example.com");
const QString kPassword = QStringLiteral("qingyu-2025");
const QString kFeedbackText = QStringLiteral("播放页的倍速按钮有时点不动");

// The code the sample server mailed to email, from the lines it wrote for whoever runs it.
QString mailedCode(const QStringList &console, const QString &email) {
    const QRegularExpression line(QStringLiteral("^注册验证码 ") + QRegularExpression::escape(email) +
                                  QStringLiteral(": (\\d{6})$"));
    for (auto it = console.crbegin(); it != console.crend(); ++it) {
        const QRegularExpressionMatch match = line.match(*it);
        if (match.hasMatch())
            return match.captured(1);
    }
    return {};
}

// A picture of the listener's own, written where the open panel can find it.
bool writePicture(const QString &path, QColor colour) {
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(QRect(100, 100, 240, 160), Qt::white);
    painter.end();
    return image.save(path, "PNG");
}

// The desktop's open panel the image picker shows, once it is up.
QFileDialog *openPanel() {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// In the open picture source sheet: "选择图片", then the file's path put into the desktop's open panel and Return,
// as a listener picks a file. False when a step did not come.
bool pickPictureInSheet(JourneyApp &f, const QString &path, QString *why) {
    if (!journey::waitFor([&f] { return qobject_cast<CarmeGalleryDialog *>(f.top()); }, 10000)) {
        *why = QStringLiteral("the picture source sheet did not open");
        return false;
    }
    journey::tap(qobject_cast<CarmeGalleryDialog *>(f.top())->pickButton());
    if (!journey::waitFor([] { return openPanel(); }, 10000)) {
        *why = QStringLiteral("the open panel did not show");
        return false;
    }
    QFileDialog *panel = openPanel();
    auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *buttons = panel->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QPushButton *open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (!name || !open) {
        *why = QStringLiteral("the open panel has no file name field or open button");
        return false;
    }
    // The whole path pasted in one go, then Return. (Typed key by key, the panel selects every folder on the way as
    // well, and the first of them, "/", is what it opens.)
    name->setFocus();
    QGuiApplication::clipboard()->setText(path);
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    // The panel may go to the folder at once and keep only the file's name.
    if (name->text() != path && name->text() != QFileInfo(path).fileName()) {
        *why = QStringLiteral("the open panel's name field reads ") + name->text();
        return false;
    }
    // With the completion list up, the key goes to the list first (it holds the keyboard), as for a listener.
    QWidget *receiver = QApplication::activePopupWidget();
    QTest::keyClick(receiver ? receiver : name, Qt::Key_Return);
    if (journey::waitFor([] { return !openPanel(); }, 10000))
        return true;
    *why = QStringLiteral("the open panel stayed");
    return false;
}

qy::ordered_json bodyOf(const std::optional<FakeRequest> &request) {
    return request ? qy::ordered_json::parse(request->body, nullptr, false) : qy::ordered_json();
}

// The file an upload carried.
std::string uploadedBytes(const std::optional<FakeRequest> &upload) {
    if (!upload)
        return {};
    for (const FakeFormPart &part : upload->parts) {
        if (part.name == "file")
            return part.content;
    }
    return {};
}

bool isJpeg(const std::string &bytes) {
    return bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8;
}

HomeMePage *meTab(JourneyApp &f) {
    auto *home = f.page<HomeParentPage>();
    return home ? home->findChild<HomeMePage *>() : nullptr;
}
} // namespace

class TestJourneyAccountPages : public QObject {
    Q_OBJECT
private slots:
    void accountPages() {
        QTemporaryDir pictures;
        QVERIFY(pictures.isValid());
        const QString avatarFile = pictures.filePath(QStringLiteral("avatar.png"));
        const QString screenshotFile = pictures.filePath(QStringLiteral("screenshot.png"));
        QVERIFY(writePicture(avatarFile, QColor(0x40, 0x69, 0xE1)));
        QVERIFY(writePicture(screenshotFile, QColor(0xF9, 0x55, 0x55)));

        JourneyApp f;
        QString why;
        QVERIFY2(f.start(&why), qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(f.page<HomeParentPage>(), 10000);
        const auto count = [&f](const std::string &method, const std::string &path) {
            return f.server.count(method, kApi + path);
        };
        const auto last = [&f](const std::string &method, const std::string &path) {
            return f.lastReceived(method, kApi + path);
        };

        // 1. From the sign-in page to the registration; the code comes by "mail" (the sample server's console).
        f.push(QStringLiteral("/login/main"));
        QTRY_VERIFY_WITH_TIMEOUT(f.page<LoginPage>(), 10000);
        journey::tap(f.page<LoginPage>()->registerButton());
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<RegisterPage>(), qPrintable(f.location()), 10000);
        QCOMPARE(f.location(), QStringLiteral("/login/register"));
        auto *registration = f.page<RegisterPage>();
        QTest::keyClicks(registration->userNameField(), kName);
        QTest::keyClicks(registration->emailField(), kEmail);
        journey::tap(registration->sendCodeButton());
        QTRY_VERIFY_WITH_TIMEOUT(!mailedCode(*f.console, kEmail).isEmpty(), 10000);
        QCOMPARE(count("GET", "/account/send-register-code"), std::size_t(1));
        // The control counts down once the code went out.
        QTRY_VERIFY_WITH_TIMEOUT(
            registration->sendCodeButton()->accessibleName().startsWith(QStringLiteral("验证码已发送")), 10000);
        QTest::keyClicks(registration->codeField(), mailedCode(*f.console, kEmail));
        QTest::keyClicks(registration->passwordField()->lineEdit(), kPassword);
        QTest::keyClicks(registration->confirmationField()->lineEdit(), kPassword);
        journey::tap(registration->agreementCheck());
        QVERIFY(registration->agreementCheck()->isChecked());
        journey::tap(registration->registerButton());

        // 2. Onboarding: two interest tags, then two of the recommended podcasts, then the home.
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<FavoriteTagsPage>(), qPrintable(f.location()), 15000);
        QCOMPARE(count("GET", "/account/check-name-exist"), std::size_t(1));
        const qy::ordered_json registered = bodyOf(last("POST", "/account/register"));
        QCOMPARE(QString::fromStdString(registered.value("name", "")), kName);
        QCOMPARE(QString::fromStdString(registered.value("code", "")), mailedCode(*f.console, kEmail));
        QVERIFY(!UserData::instance().getStringValue(PrefKeys::token).isEmpty());
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::displayId), kName);
        auto *tags = f.page<FavoriteTagsPage>();
        QTRY_VERIFY_WITH_TIMEOUT(tags->showsTags() && tags->tagChips()->chips().size() >= 3, 10000);
        journey::tap(tags->tagChips()->chips().at(0));
        journey::tap(tags->tagChips()->chips().at(2));
        const QStringList chosen{tags->viewModel()->tags.at(0).id.value_or(QString()),
                                 tags->viewModel()->tags.at(2).id.value_or(QString())};
        QCOMPARE(tags->viewModel()->chosenIds, chosen);
        journey::tap(tags->nextButton());
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<RecSubProgramPage>(), qPrintable(f.location()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(count("POST", "/flutter-home/create-podcast-user-tags"), std::size_t(1), 10000);
        const qy::ordered_json sentTags = bodyOf(last("POST", "/flutter-home/create-podcast-user-tags"));
        QCOMPARE(QString::fromStdString(sentTags.dump()),
                 QString::fromStdString(
                     qy::ordered_json{{"tagIds", {chosen.at(0).toStdString(), chosen.at(1).toStdString()}}}.dump()));
        auto *podcasts = f.page<RecSubProgramPage>();
        QTRY_VERIFY_WITH_TIMEOUT(podcasts->cardCount() >= 2 && podcasts->subscribeToggles().size() >= 2, 10000);
        for (int i : {0, 1}) {
            const QString id = podcasts->viewModel()->podcasts.at(i).id.value_or(QString());
            journey::tap(podcasts->subscribeToggles().at(i));
            QTRY_VERIFY_WITH_TIMEOUT(podcasts->viewModel()->isSubscribed(id), 10000);
            QVERIFY(podcasts->subscribeToggles().at(i)->isChecked());
            QCOMPARE(count("POST", "/podcast/" + id.toStdString() + "/subscribe"), std::size_t(1));
        }
        journey::tap(podcasts->homeButton());
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<HomeParentPage>(), qPrintable(f.location()), 10000);
        QCOMPARE(f.stack()->depth(), 1);
        // The me tab greets the new account by its name.
        auto *home = f.page<HomeParentPage>();
        journey::tap(home->bottomTab(HomeParentPage::kMeTab));
        QTRY_VERIFY_WITH_TIMEOUT(meTab(f) && meTab(f)->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(meTab(f)->headerTitle(), kName, 10000);

        // 3. The profile, from the me tab's header: gender through its picker, the avatar through the picture
        // source sheet and the desktop's open panel.
        journey::tap(meTab(f)->header());
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<EditProfilePage>(), qPrintable(f.location()), 10000);
        QPointer<EditProfilePage> profile = f.page<EditProfilePage>();
        QCOMPARE(profile->userNameRow()->value(), kName);
        QCOMPARE(profile->genderRow()->value(), QStringLiteral("未设置"));
        journey::tap(profile->genderRow());
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<GenderPickerDialog *>(f.top()), 10000);
        auto *genderSheet = qobject_cast<GenderPickerDialog *>(f.top());
        WheelPicker *wheel = genderSheet->wheel();
        QTRY_VERIFY_WITH_TIMEOUT(wheel->isVisible() && wheel->count() == 3, 5000);
        QTest::mouseClick(wheel, Qt::LeftButton, {}, wheel->itemRect(2).center());
        QTRY_COMPARE_WITH_TIMEOUT(wheel->currentIndex(), 2, 5000);
        journey::tap(genderSheet->confirmButton());
        QTRY_COMPARE_WITH_TIMEOUT(profile->genderRow()->value(), QStringLiteral("女"), 10000);
        QCOMPARE(QString::fromStdString(bodyOf(last("POST", "/account/change-gender")).dump()),
                 QStringLiteral("{\"gender\":2}"));
        QCOMPARE(UserData::instance().getIntValue(PrefKeys::gender), qint64(2));

        const std::size_t uploadsBefore = count("POST", "/resource/create-app-resource");
        journey::tap(profile->avatarButton());
        QVERIFY2(pickPictureInSheet(f, avatarFile, &why), qPrintable(why));
        QTRY_COMPARE_WITH_TIMEOUT(count("POST", "/account/change-avatar"), std::size_t(1), 15000);
        QCOMPARE(count("POST", "/resource/create-app-resource"), uploadsBefore + 1);
        // The picture went up compressed, and the new avatar names that upload.
        QVERIFY(isJpeg(uploadedBytes(last("POST", "/resource/create-app-resource"))));
        const std::string avatarResource = bodyOf(last("POST", "/account/change-avatar")).value("avatarResourceId", "");
        QVERIFY(!avatarResource.empty());
        QTRY_VERIFY_WITH_TIMEOUT(profile->avatarButton()->url().endsWith(QString::fromStdString(avatarResource)),
                                 10000);
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::avatar), profile->avatarButton()->url());
        // The avatar shows the picture the server now serves for the account.
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<NetworkImage *>(profile->avatarButton()->picture()) &&
                                     qobject_cast<NetworkImage *>(profile->avatarButton()->picture())->state() ==
                                         NetworkImage::State::loaded,
                                 10000);
        journey::tap(profile->titleBar()->backButton());
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<HomeParentPage>(), qPrintable(f.location()), 10000);
        // Back on the me tab, the header shows the new avatar in place of the default picture.
        QTRY_VERIFY_WITH_TIMEOUT(meTab(f) && !meTab(f)->showsDefaultAvatar(), 10000);

        // 4. Messages, from the recommend tab's message button: a comment reply opens its episode and loses its
        // unread mark.
        home = f.page<HomeParentPage>();
        journey::tap(home->bottomTab(HomeParentPage::kRecommendTab));
        auto *recommend = home->findChild<HomeRecommendPage *>();
        QVERIFY(recommend);
        QTRY_VERIFY_WITH_TIMEOUT(recommend->messageButton() && recommend->messageButton()->isVisible(), 10000);
        journey::tap(recommend->messageButton());
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<MyMsgPage>(), qPrintable(f.location()), 10000);
        QPointer<MyMsgPage> messages = f.page<MyMsgPage>();
        QTRY_VERIFY_WITH_TIMEOUT(messages->viewModel()->replyUnreadCount > 0, 10000);
        const int unreadBefore = messages->viewModel()->replyUnreadCount;
        journey::tap(messages->tabButton(MyMsgViewModel::kReplyTab));
        QTRY_VERIFY_WITH_TIMEOUT(messages->replyList()->isVisible() &&
                                     qobject_cast<CommentReplyRow *>(messages->replyList()->builtRow(0)),
                                 10000);
        QPointer<CommentReplyRow> reply = qobject_cast<CommentReplyRow *>(messages->replyList()->builtRow(0));
        QVERIFY(reply->showsUnreadBadge());
        const QString replyId = reply->message().id.value_or(QString());
        QVERIFY(!replyId.isEmpty());
        journey::tap(reply);
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<AudioPlayingPage>(), qPrintable(f.location()), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(count("POST", "/notifications/" + replyId.toStdString() + "/read"), std::size_t(1),
                                  10000);
        journey::tap(f.page<AudioPlayingPage>()->backButton());
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<MyMsgPage>() == messages.data(), qPrintable(f.location()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(messages->viewModel()->replyUnreadCount, unreadBefore - 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(messages->tabButton(MyMsgViewModel::kReplyTab)->text(),
                                  QStringLiteral("回复(%1)").arg(unreadBefore - 1), 5000);
        reply = qobject_cast<CommentReplyRow *>(messages->replyList()->builtRow(0));
        QVERIFY(reply && reply->message().id == replyId);
        QVERIFY(!reply->showsUnreadBadge());
        journey::tap(messages->backButton());
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<HomeParentPage>(), qPrintable(f.location()), 10000);

        // 5. Feedback, from the me tab: text and a screenshot.
        home = f.page<HomeParentPage>();
        journey::tap(home->bottomTab(HomeParentPage::kMeTab));
        QTRY_VERIFY_WITH_TIMEOUT(meTab(f) && meTab(f)->isVisible(), 10000);
        journey::tap(meTab(f)->groupEntries().at(5));
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<MyFeedbackPage>(), qPrintable(f.location()), 10000);
        QPointer<MyFeedbackPage> feedback = f.page<MyFeedbackPage>();
        feedback->questionInput()->setFocus();
        journey::commitText(feedback->questionInput(), kFeedbackText);
        QTRY_VERIFY_WITH_TIMEOUT(feedback->pictureGrid()->addTile() && feedback->pictureGrid()->addTile()->isVisible(),
                                 5000);
        journey::tap(feedback->pictureGrid()->addTile());
        QVERIFY2(pickPictureInSheet(f, screenshotFile, &why), qPrintable(why));
        // The grid shows the picture beside the add tile.
        const auto shownPictures = [&feedback] {
            QStringList shown = feedback->pictureGrid()->pictures();
            shown.removeAll(QString());
            return shown;
        };
        QTRY_COMPARE_WITH_TIMEOUT(shownPictures().size(), qsizetype(1), 10000);
        const std::size_t uploadsBeforeFeedback = count("POST", "/resource/create-app-resource");
        journey::tap(feedback->commitButton());
        QTRY_COMPARE_WITH_TIMEOUT(count("POST", "/comments/create-app-comment"), std::size_t(1), 15000);
        QCOMPARE(count("POST", "/resource/create-app-resource"), uploadsBeforeFeedback + 1);
        QVERIFY(!uploadedBytes(last("POST", "/resource/create-app-resource")).empty());
        const qy::ordered_json sentFeedback = bodyOf(last("POST", "/comments/create-app-comment"));
        QCOMPARE(QString::fromStdString(sentFeedback.value("text", "")), kFeedbackText);
        QVERIFY(sentFeedback.contains("resourceIds") && sentFeedback["resourceIds"].is_array() &&
                sentFeedback["resourceIds"].size() == 1);
        // The form closes once sent.
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<HomeParentPage>(), qPrintable(f.location()), 10000);

        // 6. Sign out from the settings. The session, the profile and the sample server's address (a stored API
        // override, as a scanned route is) are stored; the device id and the consent stay whatever happens.
        const QStringList keysBefore = UserData::store()->keys();
        for (const QString &key : {PrefKeys::id, PrefKeys::displayId, PrefKeys::apiBaseUrl})
            QVERIFY2(keysBefore.contains(key), qPrintable(key));
        const QString deviceId = UserData::instance().getStringValue(PrefKeys::myDefId);
        QVERIFY(!deviceId.isEmpty());
        const std::optional<bool> consent = UserData::store()->getBool(PrefKeys::agreeProtocol);
        QVERIFY(meTab(f));
        journey::tap(meTab(f)->groupEntries().at(0));
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<SettingPage>(), qPrintable(f.location()), 10000);
        auto *settings = f.page<SettingPage>();
        QVERIFY(settings->logoutRow()->isVisible());
        // What the store holds the moment sign-out announces itself, before the home starts anew.
        QStringList keptKeys;
        bool announced = false;
        QObject guard;
        EventBus::instance().on<LogoutEvent>(&guard, [&](const LogoutEvent &) {
            if (!announced)
                keptKeys = UserData::store()->keys();
            announced = true;
        });
        journey::tap(settings->logoutRow());
        QTRY_VERIFY_WITH_TIMEOUT(announced, 10000);
        QTRY_VERIFY2_WITH_TIMEOUT(f.page<HomeParentPage>(), qPrintable(f.location()), 10000);
        QCOMPARE(f.stack()->depth(), 1);
        // With an API override ending, the keep-set is the device's own keys and nothing of the server's settings.
        const QSet<QString> keepSet{PrefKeys::pendingCompletionsV1, PrefKeys::myDefId,
                                    PrefKeys::funnelFirstOpenReported, PrefKeys::funnelFirstPlayReported,
                                    PrefKeys::agreeProtocol};
        QVERIFY(keptKeys.contains(PrefKeys::myDefId));
        for (const QString &key : keptKeys)
            QVERIFY2(keepSet.contains(key), qPrintable(QStringLiteral("kept after sign-out: ") + key));
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::token), QString());
        for (const QString &key : {PrefKeys::id, PrefKeys::displayId, PrefKeys::avatar, PrefKeys::email,
                                   PrefKeys::gender, PrefKeys::nickName, PrefKeys::apiBaseUrl})
            QVERIFY2(!UserData::store()->contains(key), qPrintable(key));
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::myDefId), deviceId);
        // Consent as it was; absent, it now reads given.
        QCOMPARE(UserData::store()->getBool(PrefKeys::agreeProtocol), std::optional<bool>(consent.value_or(true)));
        // The token is gone from the secret store as well.
        ISecretStore &secrets = PluginRegistry::global().get<ISecretStore>();
        const std::optional<QString> storedToken = awaitTask(secrets.read(PrefKeys::token));
        QVERIFY(!storedToken || storedToken->isEmpty());
        // The home shows a guest.
        home = f.page<HomeParentPage>();
        journey::tap(home->bottomTab(HomeParentPage::kMeTab));
        QTRY_VERIFY_WITH_TIMEOUT(meTab(f) && meTab(f)->isVisible(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(meTab(f)->headerTitle(), QStringLiteral("立即登录"), 10000);
        QVERIFY(meTab(f)->showsDefaultAvatar());
    }
};

int main(int argc, char *argv[]) {
    return QY_RUN_TEST_CLASS(TestJourneyAccountPages, argc, argv);
}
#include "tst_journey_account_pages.moc"
