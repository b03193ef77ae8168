// The private PostgreSQL of a test program (tests/kit/postgres.h), started
// once by a GoogleTest environment. A program that needs it registers it
// before main runs:
//   const auto* const postgres = ::testing::AddGlobalTestEnvironment(new pgtest::Postgres);
// When PostgreSQL cannot start, every test of the program fails with the reason.
#pragma once

#include <gtest/gtest.h>

#include "tests/kit/postgres.h"

namespace pgtest {

class Postgres : public ::testing::Environment, public PrivatePostgres {
public:
    Postgres();
    void SetUp() override;
    void TearDown() override { remove(); }
    std::string newDatabase();  // fails the test when it cannot
};

// The environment of this program.
Postgres& postgres();

}  // namespace pgtest
