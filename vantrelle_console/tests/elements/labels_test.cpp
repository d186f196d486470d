/*
 * Tests that twoDecimals formats a number with two decimals in the default locale's notation, and
 * that a value rounding to zero shows no minus sign. ScopedLocale switches the default locale for
 * one case and restores it when the case ends.
 */
#include "console/common/elements/labels.h"

#include <QLocale>
#include <gtest/gtest.h>

using vantrelle::console::twoDecimals;

namespace {

// Sets the default locale for one test and puts the previous one back.
struct ScopedLocale {
    explicit ScopedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(m_previous); }
    // Members are initialised before the constructor body runs, and a default-built QLocale is the
    // current default, so this holds the locale that was in force before setDefault.
    QLocale m_previous;
};

} // namespace

TEST(NumberText, TwoDecimalsInTheUsersLocaleAndNoSignOnZero) {
    const struct {
        QLocale::Language language;
        double value;
        const char* text;
    } cases[] = {
        {QLocale::C, 0.5, "0.50"},
        {QLocale::C, -0.24, "-0.24"},
        {QLocale::C, -0.0, "0.00"},
        {QLocale::C, -0.004, "0.00"},
        {QLocale::C, -0.006, "-0.01"},
        {QLocale::C, 1.0, "1.00"},
        {QLocale::German, 0.5, "0,50"},
        {QLocale::German, -0.001, "0,00"},
    };
    for (const auto& c : cases) {
        // Built inside the loop, so the previous locale comes back at the end of each case.
        ScopedLocale locale{QLocale(c.language)};
        EXPECT_EQ(twoDecimals(c.value), QString::fromLatin1(c.text))
            << c.value << " in " << QLocale(c.language).name().toStdString();
    }
}
