#pragma once

#include "ServiceDatabase.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zorvane::service {

// What a back end gives ServiceDatabase: one open connection and its statements.
class ServiceDatabase::Cursor
{
public:
    virtual ~Cursor() = default;
    virtual void Bind(int index, std::string_view text) = 0;
    virtual void Bind(int index, int64_t value) = 0;
    virtual bool Step() = 0;
    virtual std::string Text(int column) const = 0;
    virtual int64_t Integer(int column) const = 0;
};

class ServiceDatabase::Connection
{
public:
    virtual ~Connection() = default;
    virtual Dialect Kind() const = 0;
    virtual std::string Describe() const = 0;
    // Statements without parameters or rows, several separated by ";".
    virtual void Execute(std::string_view sql) = 0;
    // `sql` with "?" for each parameter.
    virtual std::unique_ptr<Cursor> Prepare(std::string_view sql) = 0;
    // Starts a transaction that read-then-write code can trust (see WriteTransaction).
    virtual void BeginWrite() = 0;
    // Starts the transaction of the migrations: one process at a time, each statement seeing
    // what an earlier process committed.
    virtual void BeginMigration() = 0;
};

// Thrown by a back end when the transaction collided with another one and may simply run again.
class TransactionConflict : public IoError
{
public:
    using IoError::IoError;
};

std::unique_ptr<ServiceDatabase::Connection> OpenSqlite(const std::filesystem::path& file);
// Throws ZorvaneError for an unusable address, DatabaseUnavailable when it cannot connect.
std::unique_ptr<ServiceDatabase::Connection> OpenPostgres(std::string_view address);

} // namespace zorvane::service
