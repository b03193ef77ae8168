// The private PostgreSQL of a test program.

#include "tests/server/postgres_fixture.h"

namespace pgtest {

namespace {

// Keeps the program's one environment within reach: the constructor stores itself here and
// postgres() dereferences it, so postgres() may be called only after a Postgres has been
// constructed.
Postgres* instance = nullptr;

}  // namespace

Postgres& postgres() { return *instance; }

Postgres::Postgres() { instance = this; }

void Postgres::SetUp() {
    if (!initialise() || !start()) FAIL() << "PostgreSQL did not start: " << failure << "\nlog:\n" << log();
}

std::string Postgres::newDatabase() {
    const std::string uri = PrivatePostgres::newDatabase();
    EXPECT_FALSE(uri.empty()) << failure;
    return uri;
}

}  // namespace pgtest
