/*
 * Opens the store that a test parameterised by back end runs on: a new database on the shared
 * PostgreSQL server, or a SQLite file in the test's folder.
 */
#include "support/TestDatabase.h"

#include "support/PostgresServer.h"

namespace zorvane::test {

std::unique_ptr<service::ServiceDatabase> OpenTestDatabase(Backend backend,
                                                           const std::filesystem::path& folder,
                                                           std::string& whyNot, std::string* address)
{
    if (backend == Backend::PostgreSQL) {
        if (auto* server = PostgresServer::Shared(whyNot)) {
            const std::string database = server->NewDatabase();
            if (address)
                *address = database;
            return std::make_unique<service::ServiceDatabase>(database, folder);
        }
        // Execution continues to the SQLite return below, so address is left unwritten.
        whyNot = "no PostgreSQL server for this test: " + whyNot;
    }
    return std::make_unique<service::ServiceDatabase>(folder / "service.db");
}

} // namespace zorvane::test
