#pragma once

#include "AccountStore.h"
#include "CatalogueStore.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"

#include <cstddef>
#include <filesystem>

namespace zorvane::service {

// Release 9.4 of the four component trees under `trees` (bin, comp, lib, xampp) published into
// the service's data folder, and the account ann@example.test with the password "secret".
inline void PublishStandardRelease(const std::filesystem::path& dataFolder,
                                   const std::filesystem::path& trees, std::size_t partSize)
{
    ServiceDatabase database(ServiceDatabase::FileIn(dataFolder));
    CatalogueStore catalogue(database);
    PackagePublisher publisher(dataFolder, catalogue, partSize);
    using Source = PackagePublisher::ComponentSource;
    PackagePublisher::ReleaseRequest release{"9.4", "2026-12-01", "Release-3", "std", {}, std::nullopt};
    release.Components = {Source{trees / "bin", "9.41"}, Source{trees / "comp", "9.40"},
                          Source{trees / "lib", "9.42"}, Source{trees / "xampp", "8.2"}};
    publisher.PublishRelease(release);
    AccountStore(database).Add("ann@example.test", AccountStore::PasswordDigest("secret"));
}

} // namespace zorvane::service
