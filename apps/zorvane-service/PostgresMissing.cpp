// A build without PostgreSQL (the Windows one): the SQLite file in the data folder is the store.

#include "DatabaseConnection.h"

#include "common/Errors.h"

namespace zorvane::service {

std::string ServiceDatabase::WithoutPassword(std::string_view address)
{
    // Nothing of the address is shown: it is refused before any connection.
    const size_t scheme = address.find("://");
    return std::string(address.substr(0, scheme == std::string_view::npos ? 0 : scheme + 3)) + "...";
}

std::unique_ptr<ServiceDatabase::Connection> OpenPostgres(std::string_view)
{
    throw ZorvaneError("this zorvane-service was built without PostgreSQL: leave out --database to use "
                       "the SQLite file in the data folder");
}

} // namespace zorvane::service
