/*
 * Keeps the published releases and modules in two database tables and turns rows into records and
 * back. Every release read goes through SelectReleases, which sorts newest first, so the
 * single-release lookups just take the first row. Adding checks for a duplicate and inserts inside
 * one write transaction, so no other writer can slip the same entry in between. Columns and values
 * are matched by position alone, which makes the order of the column lists, the binds and the
 * reads one shared contract.
 */
#include "CatalogueStore.h"

#include "ServiceDatabase.h"

#include "common/Errors.h"

namespace zorvane::service {

namespace {

// AddRelease binds and SelectReleases reads in exactly this order: all component ids first, then
// the patch, the hashes, the signature and the sizes. A column added or moved here must move in
// both methods.
constexpr std::string_view kReleaseColumns =
    "deploy_id, deploy_date, version_type, dispatch,"
    " bin_fileid, bin_vid, bin_subvid, bin_key, comp_fileid, comp_vid, comp_subvid, comp_key,"
    " lib_fileid, lib_vid, lib_subvid, lib_key, xampp_fileid, xampp_vid, xampp_subvid, xampp_key,"
    " patch_vid, patch_subvid, bin_sha256, comp_sha256, lib_sha256, xampp_sha256, zorv_signature,"
    " bin_size, comp_size, lib_size, xampp_size";
// Must equal the number of names above: 4 + 4 components * 4 + 2 patch + 4 hashes + 1 signature +
// 4 sizes = 31.
constexpr int kReleaseColumnCount = 31;

} // namespace

CatalogueStore::CatalogueStore(ServiceDatabase& database) : m_database(database) {}

bool CatalogueStore::IsDate(std::string_view text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    // The digit positions of "yyyy-mm-dd"; 4 and 7 are the dashes checked above.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    const int day = (text[8] - '0') * 10 + (text[9] - '0');
    // The day is held to 1 to 31 whatever the month. "2026-13-01" fails because its month is 13.
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

void CatalogueStore::AddRelease(const ReleaseRecord& release)
{
    // The lambda builds all its state afresh, so it can run again from the start when a
    // transaction has to be repeated.
    m_database.WriteTransaction([&] {
        if (Release(release.Id))
            throw ZorvaneError("the release " + release.Id + " exists already");
        std::string sql = "INSERT INTO releases (" + std::string(kReleaseColumns) + ") VALUES (?";
        // The first "?" is already in the text, so the loop starts at 1 and adds the other 30.
        for (int i = 1; i < kReleaseColumnCount; ++i)
            sql += ", ?";
        sql += ")";
        ServiceDatabase::Statement insert(m_database, sql);
        int index = 0;
        // Parameters count from 1, hence the increment before use; SelectReleases counts columns
        // from 0 and increments after.
        const auto bind = [&](const std::string& value) { insert.Bind(++index, value); };
        bind(release.Id);
        bind(release.Date);
        bind(release.Type);
        bind(release.Dispatch);
        for (const auto& component : release.Components) {
            bind(component.FileId);
            bind(component.Vid);
            bind(component.SubVid);
            bind(component.Key);
        }
        bind(release.PatchVid);
        bind(release.PatchSubVid);
        for (const auto& component : release.Components)
            bind(component.Sha256);
        bind(release.Signature);
        for (const auto& component : release.Components)
            bind(component.Size);
        insert.Run();
    });
}

// `where` is pasted into the SQL, so it must be fixed text from this class with exactly one "?";
// the caller's value travels only through `parameter`. An empty `where` selects all releases and
// ignores `parameter`.
std::vector<ReleaseRecord> CatalogueStore::SelectReleases(std::string_view where,
                                                          std::string_view parameter) const
{
    auto lock = m_database.Lock();
    std::string sql = "SELECT " + std::string(kReleaseColumns) + " FROM releases";
    if (!where.empty())
        sql += " WHERE " + std::string(where);
    // seq decides between releases of the same date, so front() gives the one published last.
    sql += " ORDER BY deploy_date DESC, seq DESC";
    ServiceDatabase::Statement select(m_database, sql);
    if (!where.empty())
        select.Bind(1, parameter);
    std::vector<ReleaseRecord> releases;
    while (select.Step()) {
        ReleaseRecord release;
        int column = 0;
        release.Id = select.Text(column++);
        release.Date = select.Text(column++);
        release.Type = select.Text(column++);
        release.Dispatch = select.Text(column++);
        for (auto& component : release.Components) {
            component.FileId = select.Text(column++);
            component.Vid = select.Text(column++);
            component.SubVid = select.Text(column++);
            component.Key = select.Text(column++);
        }
        release.PatchVid = select.Text(column++);
        release.PatchSubVid = select.Text(column++);
        for (auto& component : release.Components)
            component.Sha256 = select.Text(column++);
        release.Signature = select.Text(column++);
        for (auto& component : release.Components)
            component.Size = select.Text(column++);
        releases.push_back(std::move(release));
    }
    return releases;
}

std::vector<ReleaseRecord> CatalogueStore::Releases() const
{
    return SelectReleases({}, {});
}

std::optional<ReleaseRecord> CatalogueStore::Release(std::string_view id) const
{
    auto releases = SelectReleases("deploy_id = ?", id);
    if (releases.empty())
        return std::nullopt;
    return releases.front();
}

std::optional<ReleaseRecord> CatalogueStore::NewestReleaseUpTo(std::string_view date) const
{
    // Given "2026-02-25" and releases of 2026-01-15, 2026-02-20 and 2026-03-01, the row that comes
    // first is that of 2026-02-20.
    auto releases = SelectReleases("deploy_date <= ?", date);
    if (releases.empty())
        return std::nullopt;
    return releases.front();
}

bool CatalogueStore::HasModule(std::string_view name, std::string_view version) const
{
    auto lock = m_database.Lock();
    // Only the name is folded to lower case; the version must match exactly.
    ServiceDatabase::Statement exists(
        m_database, "SELECT 1 FROM modules WHERE lower(module_name) = lower(?) AND module_ver = ?");
    return exists.Bind(1, name).Bind(2, version).Step();
}

void CatalogueStore::AddModule(const ModuleRecord& module)
{
    m_database.WriteTransaction([&] {
        if (HasModule(module.Name, module.Version))
            throw ZorvaneError("the module " + module.Name + " version " + module.Version +
                               " exists already");
        ServiceDatabase::Statement insert(
            m_database,
            "INSERT INTO modules (module_name, module_ver, module_version_type, module_dt, passphrase,"
            " module_location, file_or_folder, module_sha256, module_signature, module_size)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        insert.Bind(1, module.Name).Bind(2, module.Version).Bind(3, module.Type).Bind(4, module.Date);
        insert.Bind(5, module.Passphrase).Bind(6, module.Location).Bind(7, module.Kind);
        insert.Bind(8, module.Sha256).Bind(9, module.Signature).Bind(10, module.Size).Run();
    });
}

std::vector<ModuleRecord> CatalogueStore::Modules(std::optional<std::string_view> upToDate) const
{
    auto lock = m_database.Lock();
    std::string sql =
        "SELECT module_name, module_version_type, module_ver, module_dt, passphrase, module_location,"
        " file_or_folder, module_sha256, module_signature, module_size FROM modules";
    if (upToDate)
        sql += " WHERE module_dt <= ?";
    // Sorting by the lowered name keeps the versions of a module together even when they were
    // published with different letter case.
    sql += " ORDER BY lower(module_name), module_dt DESC, seq DESC";
    ServiceDatabase::Statement select(m_database, sql);
    if (upToDate)
        select.Bind(1, *upToDate);
    std::vector<ModuleRecord> modules;
    while (select.Step()) {
        // Fills the record by member position. The SELECT therefore names the type before the
        // version, while the INSERT in AddModule has them the other way round.
        modules.push_back(ModuleRecord{select.Text(0), select.Text(1), select.Text(2), select.Text(3),
                                       select.Text(4), select.Text(5), select.Text(6), select.Text(7),
                                       select.Text(8), select.Text(9)});
    }
    return modules;
}

} // namespace zorvane::service
