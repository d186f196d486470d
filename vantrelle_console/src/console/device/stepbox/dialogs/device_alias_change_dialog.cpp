/*
 * Asks for a new device alias and keeps it in m_result when the dialog is accepted. A validator
 * stops typing at the pad's byte limit, and a counter under the field shows the bytes used.
 * Pressing CHANGE runs validate for what typing cannot rule out: an empty alias, or text with no
 * UTF-8 form. buildForm makes the widgets before the ActionDialog base exists, so the delegating
 * constructor can pass them to the base and keep pointers to the field, counter and error label.
 */
#include "console/device/stepbox/dialogs/device_alias_change_dialog.h"

#include "console/common/elements/dialog_parts.h"
#include "console/common/elements/labels.h"
#include "devices/stepbox/stepbox_device.h"
#include "console/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QValidator>
#include <QVBoxLayout>

namespace vantrelle::console {

namespace {
// Refuses any edit that would take the alias past what the pad keeps. Counting bytes, not
// characters: thirty accented letters would otherwise be cut silently on the pad.
class Utf8LengthValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // Returning Invalid rather than Intermediate makes QLineEdit refuse the keystroke or paste
        // outright. Each "é" counts as 2 bytes.
        return input.toUtf8().size() <= devices::kMaxAliasBytes ? Acceptable : Invalid;
    }
};

QString counterText(const QString& text) {
    // Counts bytes, not characters: "café" shows 5 before the slash.
    return QStringLiteral("%1/%2").arg(text.toUtf8().size()).arg(devices::kMaxAliasBytes);
}
} // namespace

std::optional<QString> DeviceAliasChangeDialog::validate(const QString& alias) {
    if (alias.isEmpty())
        return QStringLiteral("Alias cannot be empty");
    // An unpaired surrogate has no UTF-8 form; the pad would get a replacement character.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    (void)QByteArray(encoder.encode(alias));
    if (encoder.hasError())
        return QStringLiteral("Alias contains invalid characters");
    return std::nullopt;
}

struct DeviceAliasChangeDialog::Form {
    QWidget* content;
    QLineEdit* field;
    QLabel* counter;
    QLabel* error;
    DialogActionBar* bar;
};

DeviceAliasChangeDialog::Form DeviceAliasChangeDialog::buildForm(const QString& initialAlias) {
    Form form;
    form.content = new QWidget;
    form.content->setFixedWidth(300);
    auto* column = new QVBoxLayout(form.content);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(0);
    column->addWidget(plainLabel(QStringLiteral("Pick a new alias for your device:"),
                                 theme::uiFont(14), theme::secondaryText, form.content));
    column->addSpacing(16);
    form.field = new QLineEdit(form.content);
    form.field->setObjectName(QStringLiteral("aliasField"));
    // The field owns the validator as its QObject child.
    form.field->setValidator(new Utf8LengthValidator(form.field));
    // Set after the validator: an alias the pad already holds is shown even if the rule
    // would refuse typing it (a pad renamed by other means).
    form.field->setText(initialAlias);
    form.field->setAccessibleName(QStringLiteral("Alias"));
    form.field->setToolTip(QStringLiteral("At most 30 bytes: accented letters count twice"));
    column->addWidget(form.field);
    column->addSpacing(4);
    auto* below = new QHBoxLayout;
    form.error = plainLabel(QString(), theme::uiFont(12), theme::error, form.content);
    form.error->setObjectName(QStringLiteral("aliasError"));
    form.error->setWordWrap(true);
    form.counter = plainLabel(counterText(initialAlias), theme::uiFont(12), theme::secondaryText,
                              form.content);
    form.counter->setObjectName(QStringLiteral("aliasCounter"));
    below->addWidget(form.error, 1);
    below->addWidget(form.counter, 0, Qt::AlignTop | Qt::AlignRight);
    column->addLayout(below);
    form.bar = new DialogActionBar;
    // The bar starts empty; the constructor adds its buttons.
    return form;
}

DeviceAliasChangeDialog::DeviceAliasChangeDialog(const QString& initialAlias, QWidget* parent)
    : DeviceAliasChangeDialog(buildForm(initialAlias), parent) {}

DeviceAliasChangeDialog::DeviceAliasChangeDialog(Form form, QWidget* parent)
    : ActionDialog(new QLabel(QStringLiteral("Change alias")), form.content, form.bar, parent),
      m_field(form.field), m_counter(form.counter), m_error(form.error) {
    m_cancel = form.bar->addButton(QStringLiteral("CANCEL"), theme::ButtonKind::subtle);
    m_change = form.bar->addButton(QStringLiteral("CHANGE"), theme::ButtonKind::primary);
    // As the default button, CHANGE is pressed by Enter, which runs onChange.
    m_change->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_change, &QPushButton::clicked, this, &DeviceAliasChangeDialog::onChange);
    // Connected after buildForm's setText, so the counter starts from counterText(initialAlias)
    // and follows every edit after that.
    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_counter->setText(counterText(text)); });
    m_field->setFocus();
    // Everything is selected so that the first keystroke replaces the current alias.
    m_field->selectAll();
}

void DeviceAliasChangeDialog::onChange() {
    const QString text = m_field->text();
    // On error the dialog stays open and shows the message; a later successful CHANGE clears it
    // before accepting.
    if (const auto error = validate(text)) {
        m_error->setText(*error);
        return;
    }
    m_error->clear();
    m_result = text;
    accept();
}

} // namespace vantrelle::console
