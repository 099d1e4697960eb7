/*
 * Decodes the shared picture straight to the size a page asks for and builds the controls that
 * frame the page, styled from the light theme. Nothing is kept between calls: background() reads
 * the picture again each time, so a page that repaints often holds on to the result. The widgets
 * belong to the parent passed in. The row wires its own back arrow, while the clicks of the skip
 * and pill buttons are left to the caller.
 */
#include "screen/login/onboarding_parts.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "navigate/navigate_utils.h"
#include "utils/intl_utils.h"
#include "widget/round_ink_button.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QPushButton>
#include <QToolButton>

namespace {
const QString kOnboardingPicture = QStringLiteral(":/images/login/bg_login_rec.webp");
const QColor kOnboardingSkipGrey(0x99, 0x99, 0x99);
} // namespace

namespace OnboardingParts {

QImage background(QSize size, bool cover) {
    QImageReader reader(kOnboardingPicture);
    const QSize natural = reader.size();
    // An unreadable picture has no size. The null image returned then also keeps the division by
    // natural.width() below from meeting a zero, and callers test for it with isNull().
    if (natural.isEmpty() || size.isEmpty())
        return {};
    if (!cover) {
        // Multiplying before dividing keeps the integer height exact: a 750 x 900 picture on a 375
        // wide page becomes 375 x 900 * 375 / 750 = 450.
        reader.setScaledSize(QSize(size.width(), natural.height() * size.width() / natural.width()));
        return reader.read();
    }
    // Expanding makes both sides at least as large as the page: a 600 x 800 picture for a 300 x
    // 600 page scales to 450 x 600, and the clip starts at x = (450 - 300) / 2 = 75. The clip's y
    // stays 0, so surplus height is lost at the bottom.
    const QSize scaled = natural.scaled(size, Qt::KeepAspectRatioByExpanding);
    reader.setScaledSize(scaled);
    reader.setScaledClipRect(QRect(QPoint((scaled.width() - size.width()) / 2, 0), size));
    return reader.read();
}

// The skip pointer is written without a check, so it must not be null.
QWidget *topRow(QWidget *parent, QPushButton **skip) {
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("onboardingTopRow"));
    row->setFixedHeight(kTopRowHeight);
    QToolButton *back = RoundInkButton::createBack(row);
    QObject::connect(back, &QToolButton::clicked, row, [] { NavigatorProxy::instance().back(); });
    const QString skipText = IntlUtils::localizations()->skipStr();
    auto *skipButton = new QPushButton(skipText, row);
    skipButton->setObjectName(QStringLiteral("skipButton"));
    skipButton->setAccessibleName(skipText);
    skipButton->setFlat(true);
    skipButton->setAutoDefault(false);
    skipButton->setCursor(Qt::PointingHandCursor);
    skipButton->setFont(lightTheme().font(TextRole::bodyLarge));
    skipButton->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; background: transparent; "
                                             "color: %1; padding: 8px 12px; }"
                                             "QPushButton:hover { background: rgba(0, 0, 0, 14); }"
                                             "QPushButton:focus { outline: none; background: rgba(65, 105, 225, 24); }")
                                  .arg(kOnboardingSkipGrey.name()));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 0, 8, 0);
    layout->addWidget(back);
    layout->addStretch();
    layout->addWidget(skipButton);
    *skip = skipButton;
    return row;
}

QPushButton *pillButton(const QString &text, const QString &name, QWidget *parent) {
    const ThemeData &theme = lightTheme();
    const QColor primary = theme.color(ColorRole::primary);
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedHeight(48);
    QFont font = theme.font(TextRole::labelLarge);
    font.setPixelSize(17);
    font.setWeight(QFont::Bold);
    button->setFont(font);
    // The radius of 24 is half the fixed height of 48, which rounds the ends fully; change the two
    // together.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 24px; background: %1; color: white; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(primary.name(), primary.lighter(112).name(), primary.darker(112).name()));
    return button;
}

} // namespace OnboardingParts
