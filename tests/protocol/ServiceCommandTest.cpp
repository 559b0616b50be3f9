/*
 * Checks that a command text is its KEY=value fields joined by ";" with values untouched, and that
 * a part which would be read back differently throws CommandError.
 */
#include "protocol/ServiceCommand.h"
#include "common/Errors.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

TEST(ServiceCommandTest, FieldsInTheOrderGivenValuesAsTheyStand)
{
    EXPECT_EQ(ServiceCommand::Named("verifyloader").Text(), "CMD=verifyloader");
    EXPECT_EQ(ServiceCommand::Named("verifyuser").Field("EMA", " a@b.c ").Field("PSW", "AB").Text(),
              "CMD=verifyuser;EMA= a@b.c ;PSW=AB");
    // Without Named, CMD is a field like the others and may come last.
    EXPECT_EQ(ServiceCommand().Field("USR", "").Field("PSW", "x=y,\"z\"").Field("CMD", "setpsw").Text(),
              "USR=;PSW=x=y,\"z\";CMD=setpsw");
}

TEST(ServiceCommandTest, RefusesWhatWouldChangeTheCommand)
{
    EXPECT_THROW(ServiceCommand::Named("verifyuser").Field("EMA", "a@b.c;CMD=other"), CommandError);
    EXPECT_THROW(ServiceCommand().Field("", "x"), CommandError);
    // "A=B=x" would be read as the key A with the value "B=x".
    EXPECT_THROW(ServiceCommand().Field("A=B", "x"), CommandError);
    EXPECT_THROW(ServiceCommand::Named("x;y"), CommandError);
}

} // namespace
} // namespace zorvane
