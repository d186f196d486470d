#include "console/common/provider.h"

#include <QDialog>
#include <QTimer>

namespace vantrelle::console {
namespace {
constexpr auto kRetiredProperty = "vantrelleRetired";
}

Provider::Provider(QWidget* owner) : QObject(owner) {}

Provider::~Provider() {
    // A provider that dies without being retired (its window closed, a test dropped the
    // widget) must not leave holders running on a pad.
    closeAll();
}

Provider& Provider::on(QWidget* widget) {
    if (Provider* existing = attachedTo(widget))
        return *existing;
    return *new Provider(widget);
}

Provider* Provider::attachedTo(const QWidget* widget) {
    return widget->findChild<Provider*>(QString(), Qt::FindDirectChildrenOnly);
}

void Provider::closeAll() {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (it->close)
            it->close();
}

void retireWidget(QWidget* widget) {
    if (!widget || widget->property(kRetiredProperty).toBool())
        return;
    widget->setProperty(kRetiredProperty, true);
    widget->hide();
    // Dialogs are windows of their own and would stay up over the next screen.
    for (QDialog* dialog : widget->findChildren<QDialog*>())
        if (dialog->isVisible())
            dialog->reject();
    // Deepest first: a page's holders stop before the frame closes the pad they poll.
    QList<Provider*> providers = widget->findChildren<Provider*>();
    if (Provider* own = Provider::attachedTo(widget))
        providers.removeAll(own), providers.prepend(own);
    for (auto it = providers.rbegin(); it != providers.rend(); ++it)
        (*it)->closeAll();
    widget->deleteLater();
}

bool isRetired(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(kRetiredProperty).toBool())
            return true;
    return false;
}

} // namespace vantrelle::console
