#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace vantrelle::console {

// A label that shows `text` exactly as given: never as markup, whatever a pad or a file
// put in it.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color,
                   QWidget* parent = nullptr);
// `text` from outside (an alias) set into a line of ours, as a bidirectional isolate: the
// direction marks or overrides it may hold (U+202E) reorder only itself, never the line.
QString isolatedText(const QString& text);
// A reading or a threshold as every page prints it: two decimals in the user's locale
// ("0.50", "0,50"), and a value that rounds to zero without a sign (never "-0.00").
QString twoDecimals(double value);
// A small upper-case caption above a value ("SERIAL NUMBER").
QLabel* captionLabel(const QString& text, QWidget* parent = nullptr);
void setLabelColor(QLabel* label, const QColor& color);
// A value as cards show it: medium weight, plain text.
QLabel* valueLabel(const QString& text, QWidget* parent = nullptr);
// `value` under its small caption ("SERIAL NUMBER" above the number).
QWidget* propertyBox(const QString& caption, QWidget* value, QWidget* parent = nullptr);

// The logo at 224 x 224, faded to a quarter, above a page's message.
QLabel* faintLogo(QWidget* parent);

// A small information icon whose tooltip explains the control beside it.
QLabel* infoIcon(const QString& toolTip, QWidget* parent = nullptr);

// The path line at the top of a page: "Device > Stepbox > General".
QWidget* pathLine(const QStringList& parts, QWidget* parent = nullptr);

} // namespace vantrelle::console
