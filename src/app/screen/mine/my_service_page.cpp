/*
 * Builds a white page with a title bar over two clickable rows, one for the user agreement and one
 * for the privacy policy, with a thin line under each. The constructor does the whole layout: each
 * row comes from one helper, which reads its address from the user data and wires the click to the
 * web route. After construction the page keeps just the two row pointers, which its getters hand
 * out.
 */
#include "screen/mine/my_service_page.h"

#include "db/pref_keys.h"
#include "db/user_data.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "screen/mine/setting_page.h"
#include "utils/guarded_context.h"
#include "utils/intl_utils.h"
#include "widget/content_max_width.h"
#include "widget/line_icons.h"
#include "widget/page_title_bar.h"

#include <QVBoxLayout>

namespace {
constexpr int kServiceMaxListWidth = 720;
const QColor kServiceArrowGrey(0xBB, 0xBB, 0xBB);
const QColor kServiceDivider(0xEE, 0xEE, 0xEE);

// The colour goes in through the palette's Window role, which a plain QWidget paints only with
// autoFillBackground on; without that flag the line would be invisible.
QWidget *serviceDivider(QWidget *parent) {
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, kServiceDivider);
    line->setPalette(palette);
    return line;
}

// A row that opens the document in the web page, at the address stored when the page was built.
SettingRow *documentRow(const QString &title, const QString &storedKey, QWidget *parent) {
    auto *row = new SettingRow(title, LineIcons::pixmap(LineIcons::Shape::chevronRight, 16, kServiceArrowGrey), parent);
    row->setAccessibleName(title);
    const QString address = UserData::instance().getStringValue(storedKey);
    // Title and address are captured by value because the click comes long after this function has
    // returned. The row is also the context object, so the connection ends with it.
    QObject::connect(row, &QAbstractButton::clicked, row, [title, address] {
        startDetached(NavigatorProxy::instance().pushNamed(
            QStringLiteral("/web"),
            QVariantMap{{QStringLiteral("webTitle"), title}, {QStringLiteral("webUrl"), address}}));
    });
    return row;
}
} // namespace

MyServicePage::MyServicePage(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MyServicePage"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    auto *bar = new PageTitleBar(texts->mineServiceStr(), nullptr, this);
    bar->setObjectName(QStringLiteral("serviceAppBar"));
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _agreement = documentRow(texts->userAgreement(), PrefKeys::userAgreementUrl, list);
    _agreement->setObjectName(QStringLiteral("userAgreementRow"));
    column->addWidget(_agreement);
    // The line is added between the two rows, so the order of these addWidget() calls is the order
    // on screen.
    column->addWidget(serviceDivider(list));
    _privacy = documentRow(texts->privacyPolicy(), PrefKeys::privacyPolicyUrl, list);
    _privacy->setObjectName(QStringLiteral("privacyPolicyRow"));
    column->addWidget(_privacy);
    column->addWidget(serviceDivider(list));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    // On a wide window the rows keep a readable width, centred.
    layout->addWidget(new ContentMaxWidth(kServiceMaxListWidth, list, this));
    // The stretch takes the height left over, which keeps the rows right under the title bar
    // instead of spreading them down the page.
    layout->addStretch(1);
}
