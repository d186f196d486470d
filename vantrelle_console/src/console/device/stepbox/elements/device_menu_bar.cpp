/*
 * Builds the top bar of an opened pad's frame and keeps it in step with two cubits. The alias
 * cubit drives the alias label. The pending-changes cubit drives a three-page stack: an empty
 * page, the UNDO and SAVE buttons, or a busy indicator with a word for the running work. Each
 * cubit is observed and also rendered once at construction, so the bar shows the present state
 * from the start. The buttons start detached coroutines; going back asks about unsaved changes,
 * discards them on "leave", then routes to the device list.
 */
#include "console/device/stepbox/elements/device_menu_bar.h"

#include "console/app/routes.h"
#include "console/common/dialogs.h"
#include "console/common/elements/labels.h"
#include "console/common/provider.h"
#include "console/device/stepbox/dialogs/unsaved_changes_dialog.h"
#include "console/device/stepbox/state/device_alias_cubit.h"
#include "console/device/stepbox/state/pending_changes_cubit.h"
#include "console/device_list/elements/busy_indicator.h"
#include "console/theme/theme.h"
#include "vantrelle/core/detached.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>

namespace vantrelle::console {

DeviceMenuBar::DeviceMenuBar(std::shared_ptr<DeviceAliasCubit> alias,
                             std::shared_ptr<PendingChangesCubit> pending, Router* router,
                             QWidget* parent)
    : QWidget(parent), m_aliasCubit(std::move(alias)), m_pendingCubit(std::move(pending)),
      m_router(router) {
    setObjectName(QStringLiteral("deviceMenuBar"));
    // paintEvent draws the divider on the last row of this same constant height, so the two stay
    // aligned.
    setFixedHeight(height);
    auto* row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the children off the one-pixel divider painted on the bottom
    // row.
    row->setContentsMargins(8, 0, 8, 1);
    row->setSpacing(0);

    m_back = new QPushButton(theme::materialIcon(QStringLiteral("arrow_back")), QString(), this);
    m_back->setObjectName(QStringLiteral("backButton"));
    theme::setButtonKind(m_back, theme::ButtonKind::text);
    m_back->setIconSize(QSize(24, 24));
    m_back->setFixedSize(40, 40);
    m_back->setToolTip(QStringLiteral("Back to the device list (Alt+Left)"));
    m_back->setAccessibleName(QStringLiteral("Back"));
    m_back->setShortcut(QKeySequence::Back);
    // The coroutine runs detached so the click handler returns at once; the string describes the
    // work to startDetached.
    connect(m_back, &QPushButton::clicked, this,
            [this] { startDetached(onBackButtonPressed(), QStringLiteral("Leaving the device")); });
    row->addWidget(m_back);
    row->addSpacing(16);
    row->addWidget(plainLabel(QStringLiteral("Stepbox"), theme::uiFont(18, QFont::Medium),
                              theme::text, this));
    row->addSpacing(4);
    m_alias = plainLabel(QString(), theme::uiFont(18), theme::secondaryText, this);
    m_alias->setObjectName(QStringLiteral("aliasLabel"));
    row->addWidget(m_alias);
    row->addStretch(1);

    m_pending = new QStackedWidget(this);
    // Added first, the empty page is the stack's current page until renderPending picks another.
    m_nothing = new QWidget(m_pending);
    m_pending->addWidget(m_nothing);

    m_buttons = new QWidget(m_pending);
    auto* buttonsRow = new QHBoxLayout(m_buttons);
    buttonsRow->setContentsMargins(0, 0, 0, 0);
    buttonsRow->setSpacing(8);
    m_undo = new QPushButton(theme::materialIcon(QStringLiteral("undo")), QStringLiteral("UNDO"),
                             m_buttons);
    theme::setButtonKind(m_undo, theme::ButtonKind::subtle);
    m_undo->setToolTip(QStringLiteral("Revert every change the pad holds unsaved"));
    m_save = new QPushButton(theme::materialIcon(QStringLiteral("save")), QStringLiteral("SAVE"),
                             m_buttons);
    theme::setButtonKind(m_save, theme::ButtonKind::primary);
    m_save->setToolTip(QStringLiteral("Store the changes on the pad (Ctrl+S)"));
    m_save->setShortcut(QKeySequence::Save);
    buttonsRow->addWidget(m_undo);
    buttonsRow->addWidget(m_save);
    connect(m_undo, &QPushButton::clicked, this, [this] {
        startDetached(m_pendingCubit->discardAll(), QStringLiteral("Reverting changes"));
    });
    connect(m_save, &QPushButton::clicked, this, [this] {
        startDetached(m_pendingCubit->saveAll(), QStringLiteral("Saving changes"));
    });
    m_pending->addWidget(m_buttons);

    m_progress = new QWidget(m_pending);
    auto* progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(0, 0, 16, 0);
    progressRow->setSpacing(8);
    progressRow->addWidget(new BusyIndicator(m_progress, 16, 2));
    m_progressText = plainLabel(QString(), theme::uiFont(14), theme::text, m_progress);
    progressRow->addWidget(m_progressText);
    m_pending->addWidget(m_progress);
    row->addWidget(m_pending);

    // Each state change re-renders; the direct calls below render the state the cubits already
    // hold.
    observe(m_aliasCubit.get(), this, [this] { renderAlias(); });
    observe(m_pendingCubit.get(), this, [this] { renderPending(); });
    renderAlias();
    renderPending();
}

QWidget* DeviceMenuBar::pendingArea() const {
    return m_pending->currentWidget();
}

QString DeviceMenuBar::pendingProgressText() const {
    // Empty unless the progress page is showing, so the text left from a finished save or revert
    // is not reported.
    return m_pending->currentWidget() == m_progress ? m_progressText->text() : QString();
}

void DeviceMenuBar::renderAlias() {
    // Only the load-success state shows the alias; in every other state the label is hidden and
    // keeps its earlier text unseen.
    const auto* loaded = std::get_if<DeviceAliasLoadSuccess>(&m_aliasCubit->state());
    m_alias->setVisible(loaded != nullptr);
    if (loaded) {
        m_alias->setText(QStringLiteral("/ ") + isolatedText(loaded->alias));
        m_alias->setToolTip(theme::plainToolTip(loaded->alias));
    }
}

void DeviceMenuBar::renderPending() {
    const PendingChangesState& state = m_pendingCubit->state();
    // Save and revert progress are tested before hasPendingChanges, so the buttons give way to the
    // busy indicator while either runs, though changes are still pending.
    if (std::holds_alternative<PendingChangesSaveInProgress>(state)) {
        m_progressText->setText(QStringLiteral("Saving"));
        m_pending->setCurrentWidget(m_progress);
    } else if (std::holds_alternative<PendingChangesDiscardInProgress>(state)) {
        m_progressText->setText(QStringLiteral("Reverting"));
        m_pending->setCurrentWidget(m_progress);
    } else if (m_pendingCubit->hasPendingChanges()) {
        m_pending->setCurrentWidget(m_buttons);
    } else {
        m_pending->setCurrentWidget(m_nothing);
    }
}

QCoro::Task<> DeviceMenuBar::onBackButtonPressed() {
    // The QPointer turns null if the bar is destroyed during an await; the cubit and router are
    // copied to locals because members cannot be read once this is gone.
    QPointer<DeviceMenuBar> self(this);
    const auto pending = m_pendingCubit; // outlives this bar if the frame goes meanwhile
    Router* router = m_router;
    if (pending->hasPendingChanges()) {
        const auto action = co_await openDialog(new UnsavedChangesDialog(this),
                                                &UnsavedChangesDialog::result);
        // Anything but an explicit "leave" keeps the user on the pad, as does a bar destroyed or
        // retired while the dialog was open.
        if (!self || isRetired(self) || action != UnsavedChangesAction::leave)
            co_return;
        // The changes are discarded before leaving, so none stay pending on the pad once the list
        // is shown.
        co_await pending->discardAll();
        // The pad may have vanished meanwhile; its frame has then left already.
        if (!self || isRetired(self))
            co_return;
    }
    // Without pending changes the route is taken at once, with no suspension.
    router->go(QStringLiteral("/device_list"));
}

void DeviceMenuBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme::surface);
    // The divider is the bar's last pixel row, y = 63.
    painter.fillRect(QRect(0, height - 1, width(), 1), theme::divider);
}

} // namespace vantrelle::console
