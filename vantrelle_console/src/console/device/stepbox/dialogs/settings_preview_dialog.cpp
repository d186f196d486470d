/*
 * Builds and runs the preview shown before a settings file or preset is applied. buildForm lays
 * out, ahead of the base dialog, the source, where the settings came from, an alias row, one
 * change line per arrow, any notes and a footnote. The alias row carries a rename check box only
 * when the alias changes. The private constructor adds CANCEL and APPLY and keeps the check box
 * and change lines. APPLY stays disabled unless some arrow's curve changes or the box is ticked,
 * and closes with whether it was ticked. describeChanges turns one arrow's counts into its line.
 */
#include "console/device/stepbox/dialogs/settings_preview_dialog.h"

#include "console/common/elements/dialog_parts.h"
#include "console/common/elements/labels.h"
#include "console/theme/theme.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace vantrelle::console {

using namespace devices;

namespace {

constexpr int kContentWidth = 440;

// Puts the alias in curly quotes after passing it through isolatedText, or gives the word none
// when there is no alias.
QString quoted(const std::optional<QString>& alias) {
    return alias ? QStringLiteral("\u201C%1\u201D").arg(isolatedText(*alias)) : QStringLiteral("none");
}

// Capitalises the first letter of directionName's text for the row heading.
QString arrowTitle(ArrowDirection direction) {
    QString name = directionName(direction);
    name[0] = name[0].toUpper();
    return name;
}

QLabel* wrapped(const QString& text, const QColor& color, QWidget* parent) {
    QLabel* label = plainLabel(text, theme::uiFont(14), color, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Lists only the nonzero counts, in the order moved, added, removed. It puts point or points after
// the first number, choosing by the sum of all three. For example, removed 3 alone gives "3 points
// removed", and added 1 alone gives "1 point added".
QString describeChanges(const CurveChangeCounts& counts) {
    if (counts.isEmpty())
        return QStringLiteral("unchanged");
    QStringList parts;
    const auto add = [&parts](int count, const QString& what) {
        if (count > 0)
            parts << QStringLiteral("%1 %2").arg(count).arg(what);
    };
    add(counts.moved, QStringLiteral("moved"));
    add(counts.added, QStringLiteral("added"));
    add(counts.removed, QStringLiteral("removed"));
    const int total = counts.moved + counts.added + counts.removed;
    // "1 point moved", "2 points moved, 1 added"
    parts[0].insert(parts[0].indexOf(u' '), total == 1 ? QStringLiteral(" point")
                                                         : QStringLiteral(" points"));
    return parts.join(QStringLiteral(", "));
}

struct SettingsPreviewDialog::Form {
    QWidget* content;
    QCheckBox* alias;
    std::array<QLabel*, 4> curveLines;
    DialogActionBar* bar;
};

SettingsPreviewDialog::Form SettingsPreviewDialog::buildForm(const QString& source,
                                                             const PadSettings& settings,
                                                             const RestorePreview& preview,
                                                             quint32 padSerial) {
    // Value-initialised, so alias stays null when the alias row has no check box.
    Form form{};
    form.content = new QWidget;
    form.content->setFixedWidth(kContentWidth);
    auto* column = new QVBoxLayout(form.content);
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(4);

    QLabel* from = plainLabel(source, theme::uiFont(14, QFont::Medium), theme::text, form.content);
    from->setObjectName(QStringLiteral("previewSource"));
    from->setWordWrap(true);
    column->addWidget(from);
    // Settings saved from another pad carry a serial number other than that of the pad that is
    // open.
    const bool otherPad = settings.serialNumber != padSerial;
    // For this pad's own backup made before an update, this reads "Taken from this pad, serial
    // number N on firmware V, before the update to W."
    QString origin = QStringLiteral("Taken from %1 %2 on firmware %3")
                         .arg(otherPad ? QStringLiteral("another pad, serial number")
                                       : QStringLiteral("this pad, serial number"))
                         .arg(settings.serialNumber)
                         .arg(settings.version);
    if (settings.updateTo)
        origin += QStringLiteral(", before the update to %1").arg(*settings.updateTo);
    column->addWidget(wrapped(origin + u'.', theme::secondaryText, form.content));
    column->addSpacing(16);

    column->addWidget(captionLabel(QStringLiteral("WHAT CHANGES"), form.content));
    column->addSpacing(4);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    int row = 0;
    grid->addWidget(plainLabel(QStringLiteral("Alias"), theme::uiFont(14), theme::secondaryText,
                               form.content),
                    row, 0, Qt::AlignTop);
    // Only a changing alias gets the before-and-after text and the check box. Otherwise the row
    // says unchanged and no box exists, which updateApply and the APPLY handler both allow for.
    if (preview.changesAlias()) {
        auto* aliasColumn = new QVBoxLayout;
        aliasColumn->setSpacing(4);
        QLabel* change = plainLabel(QStringLiteral("%1 → %2")
                                        .arg(quoted(preview.aliasBefore), quoted(preview.aliasAfter)),
                                    theme::uiFont(14), theme::text, form.content);
        change->setObjectName(QStringLiteral("previewAlias"));
        change->setWordWrap(true);
        aliasColumn->addWidget(change);
        form.alias = new QCheckBox(QStringLiteral("Rename the pad too"), form.content);
        form.alias->setObjectName(QStringLiteral("previewAliasBox"));
        form.alias->setToolTip(QStringLiteral("Leave it off to keep this pad's own name"));
        // The pad's own backup brings its name back; another pad's name stays its own.
        form.alias->setChecked(!otherPad);
        aliasColumn->addWidget(form.alias);
        grid->addLayout(aliasColumn, row, 1);
    } else {
        QLabel* same = plainLabel(QStringLiteral("unchanged"), theme::uiFont(14), theme::text,
                                  form.content);
        same->setObjectName(QStringLiteral("previewAlias"));
        grid->addWidget(same, row, 1);
    }
    // One row per direction below the alias row, each named by arrowTitle and described from the
    // preview's counts for that direction.
    for (ArrowDirection direction : kArrowDirections) {
        ++row;
        grid->addWidget(plainLabel(arrowTitle(direction), theme::uiFont(14), theme::secondaryText,
                                   form.content),
                        row, 0);
        QLabel* line = plainLabel(describeChanges(preview.curve(direction)), theme::uiFont(14),
                                  theme::text, form.content);
        line->setObjectName(QStringLiteral("previewCurve_") + directionName(direction));
        // Stored at the direction's value so that curveLine can find it again; the array holds
        // four.
        form.curveLines[static_cast<std::size_t>(direction)] = line;
        grid->addWidget(line, row, 1);
    }
    column->addLayout(grid);

    // Each preview note gets its own wrapped line below the grid.
    for (const QString& note : preview.notes) {
        column->addSpacing(4);
        column->addWidget(wrapped(QStringLiteral("Note: ") + note, theme::secondaryText,
                                  form.content));
    }
    column->addSpacing(16);
    // The footnote says the pad already holds these settings when the preview changes nothing;
    // otherwise it says that APPLY only stages the changes.
    QLabel* after = wrapped(preview.changesNothing()
                                ? QStringLiteral("The pad already holds these settings.")
                                : QStringLiteral("Nothing is saved yet: the changes stay pending, "
                                                 "SAVE keeps them and UNDO drops them."),
                            theme::secondaryText, form.content);
    after->setObjectName(QStringLiteral("previewFootnote"));
    column->addWidget(after);
    form.bar = new DialogActionBar;
    return form;
}

SettingsPreviewDialog::SettingsPreviewDialog(const QString& title, const QString& source,
                                             const PadSettings& settings,
                                             const RestorePreview& preview, quint32 padSerial,
                                             QWidget* parent)
    : SettingsPreviewDialog(title, buildForm(source, settings, preview, padSerial), preview,
                            parent) {}

// Takes the finished form and keeps its own copy of the preview, which updateApply reads on every
// toggle.
SettingsPreviewDialog::SettingsPreviewDialog(const QString& title, Form form,
                                             const RestorePreview& preview, QWidget* parent)
    : ActionDialog(new QLabel(title), form.content, form.bar, parent), m_preview(preview),
      m_alias(form.alias) {
    setObjectName(QStringLiteral("settingsPreviewDialog"));
    // Copies the change lines into the fixed array that curveLine reads.
    std::copy(form.curveLines.begin(), form.curveLines.end(), m_curveLines);
    m_cancel = form.bar->addButton(QStringLiteral("CANCEL"), theme::ButtonKind::subtle);
    m_apply = form.bar->addButton(QStringLiteral("APPLY"), theme::ButtonKind::primary);
    m_apply->setObjectName(QStringLiteral("previewApplyButton"));
    m_apply->setToolTip(QStringLiteral("Send the changes to the pad as pending changes"));
    m_apply->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The result is true only when a box exists and is ticked, so a preview without an alias
    // change always applies without renaming.
    connect(m_apply, &QPushButton::clicked, this, [this] {
        m_result = m_alias && m_alias->isChecked();
        accept();
    });
    if (m_alias)
        connect(m_alias, &QCheckBox::toggled, this, [this] { updateApply(); });
    // Sets the starting state, since toggled does not fire for the check state that buildForm set
    // before this connection existed.
    updateApply();
    m_apply->setFocus();
}

// APPLY is enabled when any arrow's counts are not empty or the rename box is ticked. With only an
// alias change and the box off, there would be nothing to send.
void SettingsPreviewDialog::updateApply() {
    const bool curves = std::any_of(m_preview.curves.begin(), m_preview.curves.end(),
                                    [](const CurveChangeCounts& c) { return !c.isEmpty(); });
    m_apply->setEnabled(curves || (m_alias && m_alias->isChecked()));
}

// Reads the slot buildForm filled for this direction's value.
QLabel* SettingsPreviewDialog::curveLine(ArrowDirection direction) const {
    return m_curveLines[static_cast<std::size_t>(direction)];
}

} // namespace vantrelle::console
