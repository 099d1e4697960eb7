// The profile page on real widgets offscreen, opened through its route, against the fake backend over loopback,
// with a scripted image picker and a preferences store that can be told to refuse a value.
#include "fake_backend.h"
#include "fake_plugins.h"
#include "request_gate.h"
#include "route_screens.h"
#include "scripted_image_picker.h"
#include "test_env.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "dialog/age_picker_dialog.h"
#include "dialog/carme_gallery_dialog.h"
#include "dialog/gender_picker_dialog.h"
#include "dialog/global_loader.h"
#include "interfaces/standard_directories.h"
#include "net/app_net.h"
#include "plugins/shared_preferences/shared_preferences_plugin.h"
#include "repository/account_repository.h"
#include "repository/resource_repository.h"
#include "screen/mine/edit_profile_page.h"
#include "screen/mine/edit_profile_parts.h"
#include "service/cdn_baseurl_resolver.h"
#include "utils/guarded_context.h"
#include "vm/mine/edit_profile_view_model.h"
#include "widget/page_title_bar.h"
#include "widget/wheel_picker.h"

#include "json/json.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <mutex>
#include <optional>

using qy::ordered_json;

namespace {
// The repositories hold these paths as Qt strings, while routes, faults and logged requests on the
// fake backend use std::string. Converting the repositories' own constants keeps the tests on the
// path the app really posts to.
const std::string kProfileGenderPath = AccountRepository::changeGenderPath.toStdString();
const std::string kProfileAgePath = AccountRepository::changeAgeRangePath.toStdString();
const std::string kProfileAvatarPath = AccountRepository::changeAvatarPath.toStdString();
const std::string kProfileUploadPath = ResourceRepository::uploadPath.toStdString();
// Two different addresses, so a test can tell which answer ended up in the store: this one comes
// from the upload, the next one from the avatar change that follows it.
const QString kProfileUploadedUrl = QStringLiteral("http://127.0.0.1:9/uploaded/a.jpg");
const QString kProfileChangedUrl = QStringLiteral("http://127.0.0.1:9/avatar/new.jpg");

// The int key the store refuses to write.
struct ProfileStoreTrouble {
    // Set it after signIn(), which writes gender and ageRange through the same store: set earlier,
    // the starting value would be refused as well.
    QString refusedInt;
};

// The real preferences plugin with one hole in it. A refused write answers false instead of
// throwing, and every other int key goes on to the base class, so a test can break the gender
// write and still have a working age write.
class ProfileTroubledStore : public SharedPreferencesPlugin {
public:
    explicit ProfileTroubledStore(std::shared_ptr<ProfileStoreTrouble> trouble) : _trouble(std::move(trouble)) {}
    QCoro::Task<bool> setInt(const QString &key, qint64 value) override {
        if (key == _trouble->refusedInt)
            co_return false;
        co_return co_await SharedPreferencesPlugin::setInt(key, value);
    }

private:
    // Shared with the fixture, because the store is built inside a factory and the test has no
    // pointer to it. Changing the fixture's copy takes effect on the next setInt().
    std::shared_ptr<ProfileStoreTrouble> _trouble;
};

// What the fake backend answers; handlers run on the server's threads.
struct ProfileAnswers {
    // The upload and avatar handlers take this lock before they read the fields below.
    std::mutex mutex;
    // By default an upload succeeds in full. Both parts matter: fullUrl is the address that gets
    // stored, and id is what the avatar change sends on as avatarResourceId.
    std::string upload = ordered_json{{"id", "res-1"}, {"fullUrl", kProfileUploadedUrl.toStdString()}}.dump();
    int uploadStatus = 200;
    std::string avatarId = "u-9";
};

// The whole profile as the service answers an edit: its own e-mail and names, which the page must not store.
ordered_json profileAnswer(const std::string &id, qint64 gender, qint64 ageRange, const std::string &avatar) {
    ordered_json profile = {{"name", "server-name"},   {"displayId", "server-id"}, {"email", "server@example.com"},
                            {"avatarFullUrl", avatar}, {"gender", gender},         {"ageRange", ageRange}};
    // An empty id leaves the field out altogether instead of sending an empty text.
    if (!id.empty())
        profile["id"] = id;
    return profile;
}

// Everything one test needs, built fresh in each test function. The usual order is signIn(), then
// any faults, answers or refused key, then open(), then clicks. Members are destroyed in reverse
// order, so the screens go before the server and env goes last.
struct ProfileFixture {
    TestEnv env;
    std::shared_ptr<ProfileStoreTrouble> trouble = std::make_shared<ProfileStoreTrouble>();
    std::shared_ptr<ProfileAnswers> answers = std::make_shared<ProfileAnswers>();
    // Closing a gate holds requests inside their handler, which keeps an edit or upload in flight
    // for as long as a test wants. Gender and age share this gate; uploads have their own, and the
    // avatar change has none.
    std::shared_ptr<RequestGate> editGate = std::make_shared<RequestGate>();
    std::shared_ptr<RequestGate> uploadGate = std::make_shared<RequestGate>();
    FakeBackend server;
    // Not owned: the plugin registry in env takes the picker over in the constructor, and this
    // pointer only serves to script its answer.
    ScriptedImagePicker *picker = nullptr;
    std::optional<RouteScreens> screens;
    // The task of each push, kept as long as the fixture. open() does not await it, but looks for
    // the page right after pushing.
    std::vector<QCoro::Task<QVariant>> pushes;

    // The order matters. The store factory and the picker are registered before UserData is first
    // asked for, and the server is started before its base URL is read and stored. AppNet is reset
    // last, once that address is in the preferences.
    ProfileFixture() {
        env.setStoreFactories([t = trouble] { return std::make_unique<ProfileTroubledStore>(t); }, {});
        auto picking = std::make_unique<ScriptedImagePicker>();
        picker = picking.get();
        env.registry().registerPlugin(QStringLiteral("ScriptedImagePicker"), std::move(picking));
        // An edit answers with the value it was sent (null as 0).
        for (const std::string &path : {kProfileGenderPath, kProfileAgePath}) {
            const bool gender = path == kProfileGenderPath;
            // The gate is captured as a shared pointer, so the handler keeps it alive by itself.
            // Waiting in pass() blocks a server thread and not the GUI thread, so the test can go
            // on clicking and checking.
            server.route("POST", path, [gate = editGate, gender](const FakeRequest &request) {
                gate->pass();
                const ordered_json body = qy::parseJson(request.body);
                const ordered_json &value = body.at(gender ? "gender" : "ageRange");
                // Clearing a value is sent as null and comes back as 0: {"gender":null} is
                // answered with gender 0, and {"gender":2} with gender 2.
                const qint64 number = value.is_null() ? 0 : value.get<qint64>();
                // The kind that was not edited is answered as 0 on purpose. With age 3 stored, a
                // gender edit gets ageRange 0 back, so a page that stored the whole answer would
                // turn the 3 into 0 and fail the test.
                return FakeResponse{200,
                                    profileAnswer("u-9", gender ? number : 0, gender ? 0 : number, "").dump(),
                                    "application/json",
                                    {}};
            });
        }
        server.route("POST", kProfileUploadPath, [a = answers, gate = uploadGate](const FakeRequest &) {
            // The gate is passed before the lock is taken. The other way round, an upload held at
            // a closed gate would keep the mutex and block the avatar handler too.
            gate->pass();
            std::lock_guard lock(a->mutex);
            return FakeResponse{a->uploadStatus, a->upload, "application/json", {}};
        });
        server.route("POST", kProfileAvatarPath, [a = answers](const FakeRequest &) {
            std::lock_guard lock(a->mutex);
            // Gender 1 and age 2 differ from the 0 and 0 these tests sign in with, so the stored
            // profile shows whether this answer was taken over.
            return FakeResponse{
                200, profileAnswer(a->avatarId, 1, 2, kProfileChangedUrl.toStdString()).dump(), "application/json", {}};
        });
        // QVERIFY would only return from the constructor and let the test run on without a
        // backend, so a failed start ends the program.
        if (!server.start())
            qFatal("fake backend did not start");
        awaitTask(UserData::getInstance());
        CdnBaseUrlResolver::resetForTests();
        awaitTask(UserData::instance().setStringValue(PrefKeys::apiBaseUrl, qs(server.baseUrl())));
        AppNet::resetForTests();
    }
    ~ProfileFixture() {
        // Both gates are opened first: a test that stopped at a failed check may have left one
        // closed with a handler still waiting in it.
        editGate->open();
        uploadGate->open();
        // The loader is a singleton, so one left visible by a failed test would carry over into
        // the next.
        if (GlobalLoader::instance().isVisible())
            GlobalLoader::instance().hide();
        // The screens go first, followed by a short run of the event loop. Deferred deletions and
        // late answers are thus handled while the server, the stores and env still exist, since
        // members are only destroyed after this body ends.
        screens.reset();
        QTest::qWait(50);
        CdnBaseUrlResolver::resetForTests();
    }

    // Signed in, with the profile keys as the sign-in stores them.
    void signIn(qint64 gender, qint64 ageRange) {
        UserData &data = UserData::instance();
        awaitTask(data.setStringValue(PrefKeys::token, QStringLiteral("tok-9")));
        // The same id that the fake backend puts in its profile answers.
        awaitTask(data.setStringValue(PrefKeys::id, QStringLiteral("u-9")));
        awaitTask(data.setStringValue(PrefKeys::displayId, QStringLiteral("listener")));
        awaitTask(data.setStringValue(PrefKeys::nickName, QStringLiteral("听众-42")));
        awaitTask(data.setStringValue(PrefKeys::email, QStringLiteral("l@example.com")));
        awaitTask(data.setStringValue(PrefKeys::avatar, QString()));
        awaitTask(data.setIntValue(PrefKeys::gender, gender));
        awaitTask(data.setIntValue(PrefKeys::ageRange, ageRange));
    }

    EditProfilePage *open() {
        screens.emplace(QSize(1280, 800));
        // From here on count() and body() see only what was sent once the screens existed, so a
        // test can compare with exact numbers.
        server.clearLog();
        pushes.push_back(screens->router->push(QStringLiteral("/mine/editProfile")));
        auto *page = screens->page<EditProfilePage>();
        // A function that returns a pointer cannot use QVERIFY, which expands to a plain return,
        // and no caller checks for null.
        if (!page)
            qFatal("the route did not build the profile page");
        return page;
    }
    PageStack &stack() const { return screens->stack(); }
    QStringList toasts() { return env.toasts().texts; }
    std::size_t count(const std::string &path) const { return server.count("POST", path); }
    // Gives the body of the first logged request with that path, or nothing if there is none.
    // Callers dereference the result directly, so they must first have made sure that a request
    // arrived, as by waiting for count().
    std::optional<std::string> body(const std::string &path) const {
        for (const FakeRequest &r : server.requests())
            if (r.path == path)
                return r.body;
        return std::nullopt;
    }
    // The profile keys as stored, in one text.
    static QString storedProfile() {
        const UserData &d = UserData::instance();
        return QStringList{d.getStringValue(PrefKeys::id),
                           d.getStringValue(PrefKeys::displayId),
                           d.getStringValue(PrefKeys::nickName),
                           d.getStringValue(PrefKeys::email),
                           QString::number(d.getIntValue(PrefKeys::gender)),
                           QString::number(d.getIntValue(PrefKeys::ageRange))}
            .join(QLatin1Char('|'));
    }

    // A row's picker, turned by steps (arrow keys) and confirmed.
    void pick(ProfileRow *row, int steps) {
        QTest::mouseClick(row, Qt::LeftButton);
        auto *sheet = qobject_cast<PickerSheet *>(stack().topWidget());
        QVERIFY(sheet);
        WheelPicker *wheel = sheet->findChild<WheelPicker *>();
        wheel->setFocus();
        // The sign picks the key and the size the number of presses: from a stored gender 2, -2
        // presses Up twice and ends at 0. With 0 steps the sheet is confirmed at the value it
        // opened on.
        for (int i = 0; i < std::abs(steps); ++i)
            QTest::keyClick(wheel, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
        QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
        // Returns only once the sheet is off the top of the stack, so the caller can click the
        // page again. It does not wait for the request that the choice may start.
        QTRY_VERIFY(!qobject_cast<PickerSheet *>(stack().topWidget()));
    }
    // Writes a real 200 by 200 picture of one colour into the test's home folder, so that it can
    // be decoded and compressed. The extension in the name decides the file format.
    QString picture(const QString &name) const {
        const QString path = env.home() + QLatin1Char('/') + name;
        QImage image(200, 200, QImage::Format_RGB32);
        image.fill(QColor(0x40, 0x80, 0xC0));
        if (!image.save(path))
            qFatal("cannot write a picture");
        return path;
    }
    // The compressed copies of picked pictures lying in the cache folder.
    QStringList compressedCopies() {
        const QDir folder(
            QDir(env.registry().get<IStandardDirectories>().cachePath()).filePath(QStringLiteral("tavro_image")));
        return folder.entryList(QDir::Files);
    }
    // Through the avatar, the sheet and the picker, with the picture the picker answers.
    void pickAvatar(EditProfilePage *page, const QString &file) {
        picker->answer = file;
        QTest::mouseClick(page->avatarButton(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<CarmeGalleryDialog *>(stack().topWidget()));
        QTest::mouseClick(qobject_cast<CarmeGalleryDialog *>(stack().topWidget())->pickButton(), Qt::LeftButton);
    }
};

enum class ProfileChange { gender, age };
} // namespace

// Lets the enum travel through QTest::addColumn and QFETCH, which keep their values in meta types.
// The macro specialises a Qt template, so it has to stand at global scope, outside the unnamed
// namespace and before the first use.
Q_DECLARE_METATYPE(ProfileChange)

class TestEditProfilePage : public QObject {
    Q_OBJECT
private slots:
    // Gender has the values 0 to 2 and age 0 to 6, with 0 meaning not set. The last two rows store
    // numbers above and below these ranges, which must read as not set instead of showing a wrong
    // text.
    void thePageShowsTheStoredProfile_data() {
        QTest::addColumn<int>("gender");
        QTest::addColumn<int>("ageRange");
        QTest::addColumn<QString>("genderText");
        QTest::addColumn<QString>("ageText");
        QTest::newRow("nothing set") << 0 << 0 << "未设置"
                                     << "未设置";
        QTest::newRow("男, 20-30") << 1 << 2 << "男"
                                   << "20-30 岁";
        QTest::newRow("女, 60以上") << 2 << 6 << "女"
                                    << "60以上";
        QTest::newRow("gender 5, age 7") << 5 << 7 << "未设置"
                                         << "未设置";
        QTest::newRow("negative") << -1 << -3 << "未设置"
                                  << "未设置";
    }
    void thePageShowsTheStoredProfile() {
        QFETCH(int, gender);
        QFETCH(int, ageRange);
        QFETCH(QString, genderText);
        QFETCH(QString, ageText);
        ProfileFixture f;
        f.signIn(gender, ageRange);
        EditProfilePage *page = f.open();
        QCOMPARE(page->titleBar()->title(), QStringLiteral("编辑资料"));
        QCOMPARE(page->titleBar()->backButton()->accessibleName(), QStringLiteral("返回"));
        QCOMPARE(page->avatarButton()->accessibleName(), QStringLiteral("更换头像"));
        QCOMPARE(page->avatarButton()->size(), QSize(90, 90));
        QCOMPARE(page->genderRow()->value(), genderText);
        QCOMPARE(page->ageRow()->value(), ageText);
        // The keys are swapped on purpose: the account name is under "displayId", the public id under "nickName".
        QCOMPARE(page->userNameRow()->label(), QStringLiteral("用户名"));
        QCOMPARE(page->userNameRow()->value(), QStringLiteral("listener"));
        QCOMPARE(page->idRow()->label(), QStringLiteral("ID"));
        QCOMPARE(page->idRow()->value(), QStringLiteral("听众-42"));
        QCOMPARE(page->emailRow()->label(), QStringLiteral("邮箱号码"));
        QCOMPARE(page->emailRow()->value(), QStringLiteral("l@example.com"));
        QCOMPARE(page->passwordRow()->label(), QStringLiteral("修改密码"));
        QCOMPARE(page->passwordRow()->value(), QStringLiteral("去修改"));
        // The spoken name joins label and value, so a screen reader hears the current choice as
        // well as the name of the row.
        QCOMPARE(page->genderRow()->accessibleName(), QStringLiteral("性别，") + genderText);
        // Read once: a later change of the store does not show.
        awaitTask(UserData::instance().setStringValue(PrefKeys::email, QStringLiteral("other@example.com")));
        // Hiding and showing again gives the page a chance to read the store anew; the old address
        // must still stand.
        page->hide();
        page->show();
        QCOMPARE(page->emailRow()->value(), QStringLiteral("l@example.com"));
        QTest::mouseClick(page->titleBar()->backButton(), Qt::LeftButton);
        QCOMPARE(f.stack().depth(), 1);
    }

    // The rows that only show take no press; e-mail and password take it on the value and the arrow only.
    void theRowsLeadWhereTheySay_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("onLabel");
        // An empty text means the page must stay on top, "sheet" means a picker sheet opens, and
        // anything else is the route that must be reached.
        QTest::addColumn<QString>("opens");
        QTest::newRow("用户名") << "userNameRow" << false << "";
        QTest::newRow("ID") << "idRow" << false << "";
        QTest::newRow("邮箱号码, value") << "emailRow" << false << "/mine/editEmail";
        QTest::newRow("邮箱号码, label") << "emailRow" << true << "";
        QTest::newRow("修改密码, 去修改") << "passwordRow" << false << "/login/editPwd";
        QTest::newRow("修改密码, label") << "passwordRow" << true << "";
        QTest::newRow("性别, label") << "genderRow" << true << "sheet";
        QTest::newRow("年龄, value") << "ageRow" << false << "sheet";
    }
    void theRowsLeadWhereTheySay() {
        QFETCH(QString, row);
        QFETCH(bool, onLabel);
        QFETCH(QString, opens);
        ProfileFixture f;
        f.signIn(1, 1);
        EditProfilePage *page = f.open();
        // The row is looked up by object name, so the names in the data table must match those the
        // page gives its rows.
        auto *target = page->findChild<ProfileRow *>(row);
        QVERIFY(target);
        // Ten pixels from the left edge hits the label, twelve from the right edge the side with
        // the value and the arrow. The e-mail and password rows react differently to the two.
        const QPoint at =
            onLabel ? QPoint(10, target->height() / 2) : QPoint(target->width() - 12, target->height() / 2);
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        // Gives a wrong navigation time to happen; without the pause, the rows that must open
        // nothing would pass too early.
        QTest::qWait(50);
        if (opens.isEmpty()) {
            QCOMPARE(f.stack().topWidget(), page);
        } else if (opens == QLatin1String("sheet")) {
            QTRY_VERIFY(qobject_cast<PickerSheet *>(f.stack().topWidget()));
            QTest::mouseClick(qobject_cast<PickerSheet *>(f.stack().topWidget())->cancelButton(), Qt::LeftButton);
        } else {
            QTRY_COMPARE(f.screens->location(), opens);
        }
    }

    void aPickedValueGoesToTheServerAndOnlyItIsStored_data() {
        QTest::addColumn<ProfileChange>("change");
        QTest::addColumn<int>("gender");
        QTest::addColumn<int>("ageRange");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored");
        // Two steps up from 2 reach 0, which is sent as null and not as 0. The 3 at the end of the
        // stored text is the untouched age, although the backend's answer said 0.
        QTest::newRow("未设置 after 女") << ProfileChange::gender << 2 << 3 << -2 << R"({"gender":null})"
                                         << "未设置"
                                         << "u-9|listener|听众-42|l@example.com|0|3";
        QTest::newRow("男 after nothing") << ProfileChange::gender << 0 << 0 << 1 << R"({"gender":1})"
                                          << "男"
                                          << "u-9|listener|听众-42|l@example.com|1|0";
        // A stored 5 is no valid gender, so the wheel opens at 0. Confirming without a turn still
        // sends null, because 0 differs from the 5 in the store.
        QTest::newRow("未设置 after a stored 5") << ProfileChange::gender << 5 << 1 << 0 << R"({"gender":null})"
                                                 << "未设置"
                                                 << "u-9|listener|听众-42|l@example.com|0|1";
        // The wheel opens at 0 for the stored 7 as well, so three steps down give 3 and not 10.
        QTest::newRow("30-40 after a stored 7") << ProfileChange::age << 1 << 7 << 3 << R"({"ageRange":3})"
                                                << "30-40 岁"
                                                << "u-9|listener|听众-42|l@example.com|1|3";
        QTest::newRow("未设置 after 40-50") << ProfileChange::age << 2 << 4 << -4 << R"({"ageRange":null})"
                                            << "未设置"
                                            << "u-9|listener|听众-42|l@example.com|2|0";
    }
    void aPickedValueGoesToTheServerAndOnlyItIsStored() {
        QFETCH(ProfileChange, change);
        QFETCH(int, gender);
        QFETCH(int, ageRange);
        QFETCH(int, steps);
        QFETCH(QString, body);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        ProfileFixture f;
        f.signIn(gender, ageRange);
        EditProfilePage *page = f.open();
        ProfileRow *row = change == ProfileChange::gender ? page->genderRow() : page->ageRow();
        f.pick(row, steps);
        const std::string path = change == ProfileChange::gender ? kProfileGenderPath : kProfileAgePath;
        // Waiting for the request comes first, because the next line dereferences the logged body.
        QTRY_COMPARE(f.count(path), std::size_t(1));
        QCOMPARE(qs(*f.body(path)), body);
        QTRY_COMPARE(row->value(), shown);
        QCOMPARE(ProfileFixture::storedProfile(), stored);
        QVERIFY(!page->viewModel()->genderBusy && !page->viewModel()->ageRangeBusy);
        QTRY_VERIFY(!GlobalLoader::instance().isVisible());
        QCOMPARE(f.toasts(), QStringList());
        // The other kind was not asked.
        QCOMPARE(f.count(change == ProfileChange::gender ? kProfileAgePath : kProfileGenderPath), std::size_t(0));
    }

    void theStoredValueSendsNothing_data() {
        QTest::addColumn<ProfileChange>("change");
        QTest::addColumn<int>("stored");
        QTest::newRow("gender 1") << ProfileChange::gender << 1;
        QTest::newRow("gender 0") << ProfileChange::gender << 0;
        QTest::newRow("age 4") << ProfileChange::age << 4;
    }
    void theStoredValueSendsNothing() {
        QFETCH(ProfileChange, change);
        QFETCH(int, stored);
        ProfileFixture f;
        f.signIn(stored, stored);
        EditProfilePage *page = f.open();
        f.pick(change == ProfileChange::gender ? page->genderRow() : page->ageRow(), 0);
        // Nothing is expected to happen, so there is no condition to wait for; the pause gives an
        // unwanted request time to arrive.
        QTest::qWait(150);
        QCOMPARE(f.count(kProfileGenderPath) + f.count(kProfileAgePath), std::size_t(0));
        // Out of range is ignored the same way.
        awaitTask(page->viewModel()->editUserGender(page, 3));
        // These calls go straight to the view model, past the wheel. Gender ends at 2 and age at
        // 6, so 3, 7 and -1 each lie just outside the range.
        awaitTask(page->viewModel()->editUserAge(page, 7));
        awaitTask(page->viewModel()->editUserAge(page, -1));
        QCOMPARE(f.count(kProfileGenderPath) + f.count(kProfileAgePath), std::size_t(0));
    }

    void aSecondGenderWhileTheFirstRunsSendsNothing() {
        ProfileFixture f;
        f.signIn(0, 0);
        EditProfilePage *page = f.open();
        // A closed gate keeps the first change unanswered, so genderBusy stays set while the
        // second choice is made.
        f.editGate->close();
        f.pick(page->genderRow(), 1);
        QTRY_VERIFY(f.editGate->isWaiting());
        QVERIFY(page->viewModel()->genderBusy);
        // Two steps instead of one, so the second choice differs from the stored 0. It is then the
        // running request that stops it, and not the rule that an unchanged value sends nothing.
        f.pick(page->genderRow(), 2);
        // The pause comes before the gate opens: once the first change has ended, a second request
        // would no longer prove anything.
        QTest::qWait(150);
        f.editGate->open();
        QTRY_VERIFY(!page->viewModel()->genderBusy);
        QCOMPARE(f.count(kProfileGenderPath), std::size_t(1));
        QCOMPARE(page->genderRow()->value(), QStringLiteral("男"));
    }

    void genderAndAgeMayRunTogether() {
        ProfileFixture f;
        f.signIn(0, 0);
        EditProfilePage *page = f.open();
        f.editGate->close();
        // Started without waiting for the end: with the gate closed, awaiting the first edit would
        // block the test before the second one began.
        startDetached(page->viewModel()->editUserGender(page, 2));
        startDetached(page->viewModel()->editUserAge(page, 5));
        QTRY_VERIFY(f.editGate->isWaiting());
        // The gate may report waiting as soon as one request stands at it, so the other gets a
        // little more time to arrive.
        QTest::qWait(100);
        QVERIFY(page->viewModel()->genderBusy && page->viewModel()->ageRangeBusy);
        f.editGate->open();
        QTRY_VERIFY(!page->viewModel()->genderBusy && !page->viewModel()->ageRangeBusy);
        QCOMPARE(f.count(kProfileGenderPath), std::size_t(1));
        QCOMPARE(f.count(kProfileAgePath), std::size_t(1));
        QCOMPARE(page->genderRow()->value(), QStringLiteral("女"));
        QCOMPARE(page->ageRow()->value(), QStringLiteral("50-60 岁"));
        // Each answer carries 0 for the other kind, so 2 and 5 can only both survive if each edit
        // stores its own value alone.
        QCOMPARE(ProfileFixture::storedProfile(), QStringLiteral("u-9|listener|听众-42|l@example.com|2|5"));
    }

    void aFailedChangeLeavesEverythingAsItWas_data() {
        QTest::addColumn<ProfileChange>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::newRow("gender, 500") << ProfileChange::gender << 500 << "{}";
        QTest::newRow("age, 500") << ProfileChange::age << 500 << "{}";
        // The answer names the very value that was picked, 2, with status 200. Only the id is
        // absent, and that alone must make the change count as failed.
        QTest::newRow("gender, no id") << ProfileChange::gender << 200 << R"({"gender":2})";
        QTest::newRow("age, no id") << ProfileChange::age << 200 << R"({"ageRange":2})";
    }
    void aFailedChangeLeavesEverythingAsItWas() {
        QFETCH(ProfileChange, change);
        QFETCH(int, status);
        QFETCH(QString, answer);
        ProfileFixture f;
        f.signIn(1, 1);
        const std::string path = change == ProfileChange::gender ? kProfileGenderPath : kProfileAgePath;
        FakeFault fault;
        fault.status = status;
        fault.body = answer.toStdString();
        // Set before the page opens, so the path's regular handler does not get to answer the edit
        // with a good profile.
        f.server.fault("POST", path, fault);
        EditProfilePage *page = f.open();
        ProfileRow *row = change == ProfileChange::gender ? page->genderRow() : page->ageRow();
        const QString before = row->value();
        f.pick(row, 1);
        QTRY_COMPARE(f.count(path), std::size_t(1));
        QTRY_VERIFY(!page->viewModel()->genderBusy && !page->viewModel()->ageRangeBusy);
        QCOMPARE(row->value(), before);
        QCOMPARE(ProfileFixture::storedProfile(), QStringLiteral("u-9|listener|听众-42|l@example.com|1|1"));
        // The page says nothing of its own.
        QVERIFY(!f.toasts().contains(QStringLiteral("修改性别失败，请稍后重试")));
        // Only the two texts the page uses for a refused write are ruled out; a toast from
        // elsewhere, such as the network layer, would not fail the test.
        QVERIFY(!f.toasts().contains(QStringLiteral("修改年龄失败，请稍后重试")));
    }

    void aRefusedWriteAfterAGoodAnswerIsTold_data() {
        QTest::addColumn<ProfileChange>("change");
        QTest::addColumn<QString>("toast");
        QTest::newRow("gender") << ProfileChange::gender << "修改性别失败，请稍后重试";
        QTest::newRow("age") << ProfileChange::age << "修改年龄失败，请稍后重试";
    }
    void aRefusedWriteAfterAGoodAnswerIsTold() {
        QFETCH(ProfileChange, change);
        QFETCH(QString, toast);
        ProfileFixture f;
        f.signIn(1, 1);
        // Only the key being edited is refused, and only after signIn() has stored its starting 1.
        f.trouble->refusedInt = change == ProfileChange::gender ? PrefKeys::gender : PrefKeys::ageRange;
        EditProfilePage *page = f.open();
        ProfileRow *row = change == ProfileChange::gender ? page->genderRow() : page->ageRow();
        const QString before = row->value();
        f.pick(row, 1);
        QTRY_VERIFY(f.toasts().contains(toast));
        QTRY_VERIFY(!GlobalLoader::instance().isVisible());
        QVERIFY(!page->viewModel()->genderBusy && !page->viewModel()->ageRangeBusy);
        QCOMPARE(row->value(), before);
        // The server accepted 2, but the store did not, so the view model has to stay at 1 along
        // with the row. Otherwise the page would show a value that is gone after the next start.
        QCOMPARE(change == ProfileChange::gender ? page->viewModel()->gender : page->viewModel()->ageRange, 1);
    }

    void aPictureThatCannotBeCompressedIsNotUploaded_data() {
        QTest::addColumn<bool>("throughTheSheet");
        QTest::newRow("undecodable file") << false;
        QTest::newRow("cache folder blocked, through the sheet") << true;
    }
    void aPictureThatCannotBeCompressedIsNotUploaded() {
        QFETCH(bool, throughTheSheet);
        ProfileFixture f;
        f.signIn(0, 0);
        EditProfilePage *page = f.open();
        if (throughTheSheet) {
            // The folder the compressed pictures go to cannot be made: a file holds its name.
            const QString cache = f.env.registry().get<IStandardDirectories>().cachePath();
            // The cache folder itself must exist, or the blocking file could not be created in it.
            QDir().mkpath(cache);
            QFile blocker(QDir(cache).filePath(QStringLiteral("tavro_image")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            f.pickAvatar(page, f.picture(QStringLiteral("me.png")));
        } else {
            const QString broken = f.env.home() + QStringLiteral("/broken.jpg");
            QFile file(broken);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a picture");
            file.close();
            // Calls the compression directly, without the avatar sheet and the picker, since only
            // the unreadable content matters here.
            startDetached(page->_compressImage(broken));
        }
        // Compares the whole list, so exactly one toast must appear. The long limit leaves room
        // for the image work.
        QTRY_COMPARE_WITH_TIMEOUT(f.toasts(), QStringList{"图片异常"}, 10000);
        QTest::qWait(100);
        QCOMPARE(f.count(kProfileUploadPath), std::size_t(0));
        QCOMPARE(UserData::instance().getStringValue(PrefKeys::avatar), QString());
    }

    void anAvatarChangeStoresWhatTheServerKept_data() {
        QTest::addColumn<QString>("upload");
        QTest::addColumn<int>("avatarStatus");
        QTest::addColumn<int>("avatarRequests");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("profile");
        // The profile as signIn(0, 0) leaves it: without a good answer to the avatar change, no
        // other key may move.
        const QString kept = QStringLiteral("u-9|listener|听众-42|l@example.com|0|0");
        QTest::newRow("changed") << R"({"id":"res-1","fullUrl":"http://127.0.0.1:9/uploaded/a.jpg"})" << 200 << 1
                                 << kProfileChangedUrl << kProfileChangedUrl
                                 << "u-9|server-name|server-id|server@example.com|1|2";
        // Without an address there is nothing to show or store, and the id alone does not start an
        // avatar change.
        QTest::newRow("upload without fullUrl") << R"({"id":"res-1"})" << 200 << 0 << ""
                                                << "" << kept;
        // The address is stored at once, but with no id there is nothing to send on, so no avatar
        // request is expected.
        QTest::newRow("fullUrl without id") << R"({"fullUrl":"http://127.0.0.1:9/uploaded/a.jpg"})" << 200 << 0
                                            << kProfileUploadedUrl << kProfileUploadedUrl << kept;
        // The avatar change fails after a complete upload; the address from the upload stays
        // stored and is not rolled back.
        QTest::newRow("change-avatar 500") << R"({"id":"res-1","fullUrl":"http://127.0.0.1:9/uploaded/a.jpg"})" << 500
                                           << 1 << kProfileUploadedUrl << kProfileUploadedUrl << kept;
    }
    void anAvatarChangeStoresWhatTheServerKept() {
        QFETCH(QString, upload);
        QFETCH(int, avatarStatus);
        QFETCH(int, avatarRequests);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        QFETCH(QString, profile);
        ProfileFixture f;
        f.signIn(0, 0);
        f.answers->upload = upload.toStdString();
        if (avatarStatus != 200) {
            FakeFault fault;
            fault.status = avatarStatus;
            fault.body = "{}";
            f.server.fault("POST", kProfileAvatarPath, fault);
        }
        EditProfilePage *page = f.open();
        f.pickAvatar(page, f.picture(QStringLiteral("me.png")));
        // The picture is decoded and compressed before it is sent, hence the longer limit than for
        // the requests after it.
        QTRY_COMPARE_WITH_TIMEOUT(f.count(kProfileUploadPath), std::size_t(1), 10000);
        QTRY_COMPARE(f.count(kProfileAvatarPath), std::size_t(avatarRequests));
        QTRY_COMPARE(UserData::instance().getStringValue(PrefKeys::avatar), stored);
        QTRY_VERIFY(!GlobalLoader::instance().isVisible());
        QTest::qWait(100);
        // The view model is compared first. The button is only checked after changed() has been
        // emitted by hand, so the test does not rely on the page redrawing itself.
        QCOMPARE(page->viewModel()->avatarUrl, shown);
        // The next rebuild shows it.
        emit page->viewModel()->changed();
        QCOMPARE(page->avatarButton()->url(), shown);
        QCOMPARE(ProfileFixture::storedProfile(), profile);
        // In the rows without an avatar request there is no body to read, and dereferencing the
        // empty result would be undefined.
        if (avatarRequests)
            QCOMPARE(qs(*f.body(kProfileAvatarPath)), QStringLiteral(R"({"avatarResourceId":"res-1"})"));
    }

    // The compressed avatar is there for its upload only: once the upload ends, however it ends, it is gone.
    void theCompressedAvatarGoesOnceItsUploadEnds_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("upload");
        QTest::addColumn<bool>("closeThePage");
        const QString uploaded = R"({"id":"res-1","fullUrl":"http://127.0.0.1:9/uploaded/a.jpg"})";
        QTest::newRow("uploaded") << 200 << uploaded << false;
        QTest::newRow("refused with 500") << 500 << R"({"error":{"message":"x"}})" << false;
        QTest::newRow("an answer without id or address") << 200 << R"({"name":"a.jpg"})" << false;
        // The id is a number where a text is expected, so the answer is valid JSON that cannot be
        // read as an upload record.
        QTest::newRow("an answer that is no record") << 200 << R"({"id":7})" << false;
        QTest::newRow("uploaded after the page closed") << 200 << uploaded << true;
    }
    void theCompressedAvatarGoesOnceItsUploadEnds() {
        QFETCH(int, status);
        QFETCH(QString, upload);
        QFETCH(bool, closeThePage);
        ProfileFixture f;
        f.signIn(0, 0);
        f.answers->uploadStatus = status;
        f.answers->upload = upload.toStdString();
        EditProfilePage *page = f.open();
        // Turns null when the page is destroyed, which shows that it is really gone and not merely
        // off the stack.
        QPointer<EditProfilePage> alive(page);
        // Closed before the picture is picked: an ungated upload could end, and its file vanish,
        // before the test had looked into the folder.
        f.uploadGate->close();
        f.pickAvatar(page, f.picture(QStringLiteral("me.png")));
        QTRY_VERIFY_WITH_TIMEOUT(f.uploadGate->isWaiting(), 10000);
        // While it goes out, the compressed copy is there.
        QCOMPARE(f.compressedCopies().size(), 1);
        if (closeThePage) {
            QTest::mouseClick(page->titleBar()->backButton(), Qt::LeftButton);
            QTRY_VERIFY(!alive);
        }
        f.uploadGate->open();
        // The loader belongs to the app and not to the page, so it must go away even after the
        // page was closed.
        QTRY_VERIFY_WITH_TIMEOUT(!GlobalLoader::instance().isVisible(), 10000);
        // The list is polled, because the file may be removed a moment after the loader
        // disappears.
        QTRY_COMPARE(f.compressedCopies(), QStringList());
        QCOMPARE(f.count(kProfileUploadPath), std::size_t(1));
    }

    // Closing the page cancels nothing: what the server answers is still stored.
    void closingThePageMidUploadStillStoresTheAvatar_data() {
        QTest::addColumn<QString>("upload");
        QTest::addColumn<QString>("stored");
        QTest::newRow("fullUrl only") << R"({"fullUrl":"http://127.0.0.1:9/uploaded/a.jpg"})" << kProfileUploadedUrl;
        // With an id in the answer, a second request has to be started when the page no longer
        // exists, so the whole chain must run without it.
        QTest::newRow("then the avatar change")
            << R"({"id":"res-1","fullUrl":"http://127.0.0.1:9/uploaded/a.jpg"})" << kProfileChangedUrl;
    }
    void closingThePageMidUploadStillStoresTheAvatar() {
        QFETCH(QString, upload);
        QFETCH(QString, stored);
        ProfileFixture f;
        f.signIn(0, 0);
        f.answers->upload = upload.toStdString();
        EditProfilePage *page = f.open();
        QPointer<EditProfilePage> alive(page);
        f.uploadGate->close();
        f.pickAvatar(page, f.picture(QStringLiteral("me.png")));
        QTRY_VERIFY_WITH_TIMEOUT(f.uploadGate->isWaiting(), 10000);
        QTest::mouseClick(page->titleBar()->backButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive);
        f.uploadGate->open();
        // The upload's address may be stored first and then replaced by the changed one, so the
        // check waits for the final value instead of reading once.
        QTRY_COMPARE_WITH_TIMEOUT(UserData::instance().getStringValue(PrefKeys::avatar), stored, 10000);
        QTRY_VERIFY(!GlobalLoader::instance().isVisible());
        QCOMPARE(f.stack().depth(), 1);
    }

    // A gender change answered after the page closed still stores the value.
    void closingThePageMidChangeStillStoresTheValue() {
        ProfileFixture f;
        f.signIn(0, 0);
        EditProfilePage *page = f.open();
        QPointer<EditProfilePage> alive(page);
        f.editGate->close();
        // Two steps down from 0 choose 2, the value that must be in the store at the end.
        f.pick(page->genderRow(), 2);
        QTRY_VERIFY(f.editGate->isWaiting());
        QTest::mouseClick(page->titleBar()->backButton(), Qt::LeftButton);
        QTRY_VERIFY(!alive);
        f.editGate->open();
        // The explicit qint64 matches the type of the stored value, since QCOMPARE wants both
        // sides to have the same type.
        QTRY_COMPARE(UserData::instance().getIntValue(PrefKeys::gender), qint64(2));
        QTRY_VERIFY(!GlobalLoader::instance().isVisible());
    }
};

// The test class with Q_OBJECT is defined in this source file and not in a header, so its moc
// output has to be included by hand at the end.
QY_TEST_MAIN(TestEditProfilePage)
#include "tst_edit_profile_page.moc"
