#pragma once

#include "ModuleRecord.h"
#include "ReleaseRecord.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::service {

class ServiceDatabase;

// Releases and modules as published. Lists come newest first: by date, then by publishing order.
class CatalogueStore
{
public:
    explicit CatalogueStore(ServiceDatabase& database);

    // Dates are "yyyy-mm-dd" everywhere, so that comparing texts compares dates.
    static bool IsDate(std::string_view text);

    // Each one transaction. Throw ZorvaneError when the release id, or the module's name and
    // version, exists already.
    void AddRelease(const ReleaseRecord& release);
    void AddModule(const ModuleRecord& module);

    std::vector<ReleaseRecord> Releases() const;
    std::optional<ReleaseRecord> Release(std::string_view id) const;
    // The newest release dated on or before `date`: what a new release inherits components from.
    std::optional<ReleaseRecord> NewestReleaseUpTo(std::string_view date) const;

    // Grouped by module name (letter case ignored), each module's versions newest first; with
    // `upToDate`, only versions dated on or before it.
    std::vector<ModuleRecord> Modules(std::optional<std::string_view> upToDate = std::nullopt) const;
    // The module name's letter case is ignored.
    bool HasModule(std::string_view name, std::string_view version) const;

private:
    std::vector<ReleaseRecord> SelectReleases(std::string_view where, std::string_view parameter) const;

    ServiceDatabase& m_database;
};

} // namespace zorvane::service
