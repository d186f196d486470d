/*
 * Shows a centred title and a muted notice in place of the firmware update screen; the stretches
 * above and below keep both in the vertical middle of the page.
 */
#include "firmware/view/firmware_placeholder_view.h"

#include "theme/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vantrelle::console {

FirmwarePlaceholderView::FirmwarePlaceholderView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    auto* title = new QLabel(QStringLiteral("Firmware update"), this);
    title->setFont(theme::titleFont());
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* detail = new QLabel(
        QStringLiteral("Updating a pad from this window is not available in this version yet."),
        this);
    detail->setAlignment(Qt::AlignCenter);
    // The muted colour goes through the palette's WindowText role, which QLabel paints its text
    // with.
    QPalette pal = detail->palette();
    pal.setColor(QPalette::WindowText, theme::muted);
    detail->setPalette(pal);
    layout->addWidget(detail);
    layout->addStretch(1);
}

} // namespace vantrelle::console
