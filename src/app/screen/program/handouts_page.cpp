/*
 * Lays out a static page once, in the constructor: title bar, heading, accent bar and a scrolling
 * body stacked in one column. The title and the heading are localized texts read at that moment,
 * and no signal is connected here that would draw them again later.
 */
#include "screen/program/handouts_page.h"

#include "design/my_theme.h"
#include "generated/l10n.h"
#include "utils/app_utils.h"
#include "utils/intl_utils.h"
#include "vm/program/handouts_view_model.h"
#include "widget/page_title_bar.h"
#include "widget/text_label.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

HandoutsPage::HandoutsPage(QWidget *parent) : QWidget(parent), _viewModel(new HandoutsViewModel(this)) {
    setObjectName(QStringLiteral("HandoutsPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, AppUtils::bgColor(this));
    setPalette(palette);
    // Holding the shared pointer for the whole constructor keeps the texts alive while the labels
    // are filled.
    const std::shared_ptr<const S> texts = IntlUtils::localizations();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _bar = new PageTitleBar(QString(), nullptr, this);
    _bar->setTitle(texts->handoutsStr());
    column->addWidget(_bar);

    // A 48 px line with the heading, indented 15.
    _heading = makePlainLabel(texts->handoutsDetailsStr(), this);
    _heading->setObjectName(QStringLiteral("handoutsHeading"));
    QFont headingFont = lightTheme().font(TextRole::titleMedium);
    headingFont.setWeight(QFont::Bold);
    _heading->setFont(headingFont);
    _heading->setFixedHeight(48);
    _heading->setContentsMargins(15, 0, 15, 0);
    _heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(_heading);

    // The short accent bar under the heading.
    auto *accent = new QWidget(this);
    accent->setObjectName(QStringLiteral("handoutsAccent"));
    accent->setFixedSize(30, 4);
    // A radius of 2 px is half the 4 px height, so the bar's ends come out round.
    accent->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(lightPrimary().name()));
    // The stretch takes the rest of the row, which keeps the bar at the left, in line with the
    // heading's indent.
    auto *accentRow = new QHBoxLayout;
    accentRow->setContentsMargins(15, 0, 15, 0);
    accentRow->addWidget(accent);
    accentRow->addStretch(1);
    column->addLayout(accentRow);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("handoutsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the view, which lets the wrapped body break its lines
    // instead of running sideways.
    scroll->setWidgetResizable(true);
    // Made without a parent; setWidget() below gives it to the scroll area, which then owns it.
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(15, 15, 15, 15);
    _body = makePlainLabel(QStringLiteral("data"), inner);
    _body->setObjectName(QStringLiteral("handoutsBody"));
    _body->setFont(lightTheme().font(TextRole::bodyMedium));
    _body->setWordWrap(true);
    _body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    innerColumn->addWidget(_body);
    // Spare height goes below the text, so a short one stays at the top.
    innerColumn->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);
}
