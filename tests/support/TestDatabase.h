#pragma once

#include "ServiceDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

namespace zorvane::test {

// The back ends a store test runs on. Tests on PostgreSQL carry "PostgreSQL" in their name:
// ctest runs them in one process, which starts the server once (tests/CMakeLists.txt).
enum class Backend
{
    SQLite,
    PostgreSQL,
};

inline const auto kBackends = ::testing::Values(Backend::SQLite, Backend::PostgreSQL);

inline void PrintTo(Backend backend, std::ostream* out)
{
    *out << (backend == Backend::SQLite ? "SQLite" : "PostgreSQL");
}

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info)
{
    return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

// A fresh, empty database: a SQLite file in `folder`, or a new database of the program's
// PostgreSQL server (its address in `address`). When PostgreSQL cannot run here, `whyNot` says
// why and the database is a SQLite one, so that the fixture can be built and then skip.
std::unique_ptr<service::ServiceDatabase> OpenTestDatabase(Backend backend,
                                                           const std::filesystem::path& folder,
                                                           std::string& whyNot,
                                                           std::string* address = nullptr);

} // namespace zorvane::test
