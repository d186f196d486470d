/*
 * Checks the text form of each error type, the type name and then the message, and checks that
 * ArgumentError and RangeError are not RecoverableError.
 */
#include "vantrelle/core/errors.h"

#include <gtest/gtest.h>

using namespace vantrelle;

TEST(Errors, TextFormsNameTheTypeThenTheMessage) {
    EXPECT_EQ(GenericException(QStringLiteral("Failed to send command packet.")).toString(),
              QStringLiteral("Exception: Failed to send command packet."));
    EXPECT_STREQ(FormatException(QStringLiteral("bad")).what(), "FormatException: bad");
    // The text joins the argument's name, the rule and the offending value: here position, its
    // range and 1.5.
    EXPECT_EQ(ArgumentError(QStringLiteral("position"),
                            QStringLiteral("must be between -1.0 and 1.0"), QStringLiteral("1.5"))
                  .toString(),
              QStringLiteral("Invalid argument (position): must be between -1.0 and 1.0: 1.5"));
    EXPECT_EQ(describeException(std::make_exception_ptr(RangeError(QStringLiteral("index 9")))),
              QStringLiteral("RangeError: index 9"));
}

TEST(Errors, ProgrammingErrorsAreNotRecoverable) {
    // State holders catch RecoverableError only; these must slip through.
    EXPECT_FALSE((std::is_base_of_v<RecoverableError, ArgumentError>));
    EXPECT_FALSE((std::is_base_of_v<RecoverableError, RangeError>));
}
