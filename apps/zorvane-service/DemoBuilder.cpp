/*
 * Fills an empty data folder or database with a small, complete catalogue to try the installer on:
 * an account, releases of several types and modules of both kinds. Build first makes sure that it
 * would not mix with an existing service, then sets up the signing key, writes source trees into a
 * work folder and hands them to the publisher. The helpers each build one such tree and return its
 * root. Releases go in by rising date, because later ones take the components they do not bring
 * from those already published.
 */
#include "DemoBuilder.h"

#include "AccountStore.h"
#include "CatalogueStore.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"
#include "SigningKeyFile.h"

#include "common/Errors.h"
#include "common/Paths.h"

#include <fstream>

namespace zorvane::service {

namespace fs = std::filesystem;

namespace {

// Creates the folders above the file as needed, so the tree builders can name nested files
// directly.
void WriteText(const fs::path& file, std::string_view text)
{
    fs::create_directories(file.parent_path());
    // Binary mode keeps the line ends as written, "\r\n" or "\n", on every system.
    std::ofstream out(file, std::ios::binary);
    out << text;
    // Output is buffered, so a full disk may show only at the flush.
    if (!out.flush())
        throw IoError("cannot write " + paths::ToUtf8(file));
}

void CopyProgram(const fs::path& standins, std::string_view name, const fs::path& folder)
{
    // A folder of Windows stand-ins (name.exe) makes a demo for the Windows build, whatever
    // system the service runs on.
    fs::path program = standins / (std::string(name) + ".exe");
    // Falls back to the program name of the system the service runs on. If neither exists, the
    // message names this second path.
    if (!fs::is_regular_file(program))
        program = standins / paths::ExecutableName(name);
    if (!fs::is_regular_file(program)) {
        throw ZorvaneError("the stand-in program " + paths::ToUtf8(program) +
                           " is missing: build the target standin_" + std::string(name) +
                           " or pass --standins");
    }
    fs::create_directories(folder);
    fs::copy_file(program, folder / program.filename(), fs::copy_options::overwrite_existing);
}

// What the installer unpacks into the instance folder ("release\" or "beta\"): the IDE and the
// application server at its root.
fs::path BinTree(const fs::path& work, const fs::path& standins, std::string_view release)
{
    // The release id in the folder name keeps the trees of different releases apart within one
    // work folder.
    const fs::path tree = work / ("bin-" + std::string(release));
    CopyProgram(standins, "zorvaneide", tree);
    CopyProgram(standins, "zorvaneserver", tree);
    WriteText(tree / "build.txt", "Zorvane IDE demo build " + std::string(release) + "\r\n");
    return tree;
}

fs::path CompTree(const fs::path& work, std::string_view version)
{
    // Named by the component version, not by the release: "comp-9.40" serves 9.4.0.
    const fs::path tree = work / ("comp-" + std::string(version));
    WriteText(tree / "components.txt", "component set " + std::string(version) + "\r\n");
    WriteText(tree / "grids" / "datagrid.cmp", "grid component\r\n");
    return tree;
}

fs::path LibTree(const fs::path& work, std::string_view version)
{
    const fs::path tree = work / ("lib-" + std::string(version));
    // The version in the text makes this file differ from one library version to the next, while
    // connection.php stays the same.
    WriteText(tree / "_libs" / "zorvane.php", "<?php // Zorvane PHP library " + std::string(version) + "\n");
    WriteText(tree / "_libs" / "db" / "connection.php", "<?php // database helpers\n");
    return tree;
}

// Unpacked into the installation folder itself: everything below "xampp".
fs::path XamppTree(const fs::path& work, const fs::path& standins, std::string_view php)
{
    // The tree's root is not itself the "xampp" folder but holds it, so that unpacking creates
    // that folder inside the installation.
    const fs::path tree = work / ("xampp-" + std::string(php));
    CopyProgram(standins, "xamppconfig", tree / "xampp");
    WriteText(tree / "xampp" / "php" / "zorvane.ver", "folder=" + std::string(php) + "\r\n");
    WriteText(tree / "xampp" / "php" / "php.ini", "; demo PHP settings\r\nmemory_limit=256M\r\n");
    WriteText(tree / "xampp" / "htdocs" / "index.php", "<?php echo 'Zorvane demo';\n");
    WriteText(tree / "xampp" / "htdocs" / "_libs" / "_extlib4" / "extlib.php",
              "<?php // extension library 4\n");
    WriteText(tree / "xampp" / "apache" / "logs" / "README.txt", "web server logs\r\n");
    return tree;
}

fs::path ModuleTree(const fs::path& work, std::string_view name, std::string_view version)
{
    const fs::path tree = work / ("module-" + std::string(name) + "-" + std::string(version));
    // The files sit under a folder with the module's name, so modules unpacked into the same place
    // do not overwrite each other.
    WriteText(tree / name / "snippets.txt", std::string(name) + " " + std::string(version) + "\r\n");
    WriteText(tree / name / "php" / "loops.snip", "foreach ($items as $item) {}\r\n");
    return tree;
}

} // namespace

void DemoBuilder::Build(const fs::path& dataFolder, const fs::path& standins, std::ostream& out,
                        std::string_view databaseAddress)
{
    // Looked for before the database is opened. With an address given, the data lives elsewhere
    // and a file in this folder says nothing.
    if (databaseAddress.empty() && fs::exists(dataFolder / "zorvane-service.db"))
        throw ZorvaneError(paths::ToUtf8(dataFolder) + " already holds a service: choose an empty folder");
    ServiceDatabase database(databaseAddress, dataFolder);
    AccountStore accounts(database);
    CatalogueStore catalogue(database);
    // Covers the database behind an address too: one account or one release is enough to stop,
    // before any key or file is written.
    if (!accounts.Emails().empty() || !catalogue.Releases().empty())
        throw ZorvaneError(database.Describe() + " already holds a service: choose an empty database");
    // Small parts, so that every download of the demo comes in several of them.
    PackagePublisher publisher(dataFolder, catalogue, 16 * 1024);
    // Everything of the demo is signed; the installer trusts the key through ZORVANE_TRUSTED_KEYS.
    const auto signingKey = SigningKeyFile::Create(SigningKeyFile::DemoFile(dataFolder));
    // Has to come before the first publish call, because each signature is stored along with its
    // entry.
    publisher.SetSigningKey(signingKey);
    WriteText(dataFolder / "signing-key.pub", signingKey.PublicKeyHex() + "\n");

    const fs::path work = dataFolder / ".demo-sources";
    // Starts from an empty work folder, since a stray file in a tree would be packed with it.
    fs::remove_all(work);
    // The store is given the digest, the same form in which a client sends the password with its
    // commands.
    accounts.Add(kEmail, AccountStore::PasswordDigest(kPassword));

    using Source = PackagePublisher::ComponentSource;
    PackagePublisher::ReleaseRequest older{"8.1.0", "2025-06-02", "Release-2", "std", {}, "8.0"};
    // The position decides the component: binaries, component set, library, xampp, as in the
    // catalogue's columns. Each Source pairs a tree with its version.
    older.Components = {Source{BinTree(work, standins, "8.1.0"), "8.10"},
                        Source{CompTree(work, "8.10"), "8.10"}, Source{LibTree(work, "8.10"), "8.10"},
                        Source{XamppTree(work, standins, "php7"), "7.4"}};
    publisher.PublishRelease(older);

    PackagePublisher::ReleaseRequest first{"9.4.0", "2026-01-15", "Release-3", "std", {}, "9.0"};
    first.Components = {Source{BinTree(work, standins, "9.4.0"), "9.40"},
                        Source{CompTree(work, "9.40"), "9.40"}, Source{LibTree(work, "9.40"), "9.40"},
                        Source{XamppTree(work, standins, "php8"), "8.2"}};
    publisher.PublishRelease(first);

    // Only the binaries change: the other components are those of 9.4.0.
    PackagePublisher::ReleaseRequest update{"9.4.1", "2026-02-20", "Release-3", "std", {}, "9.1"};
    // Setting only index 0 leaves the other sources empty, which marks them as inherited.
    update.Components[0] = Source{BinTree(work, standins, "9.4.1"), "9.41"};
    publisher.PublishRelease(update);

    PackagePublisher::ReleaseRequest beta{"9.5.0b", "2026-03-01", "Beta-3", "beta", {}, std::nullopt};
    // Library and xampp are left out. For 2026-03-01 the newest earlier release is 9.4.1, which
    // has both from 9.4.0, so inheriting works through several steps.
    beta.Components[0] = Source{BinTree(work, standins, "9.5.0b"), "9.50"};
    beta.Components[1] = Source{CompTree(work, "9.50"), "9.50"};
    publisher.PublishRelease(beta);

    PackagePublisher::ReleaseRequest pre{"9.6.0rc", "2026-03-10", "Pre-release-3", "pre", {}, std::nullopt};
    // NewestReleaseUpTo does not look at the type: for 2026-03-10 it finds 9.5.0b, so the
    // component set to inherit here is the beta's 9.50.
    pre.Components[0] = Source{BinTree(work, standins, "9.6.0rc"), "9.60"};
    publisher.PublishRelease(pre);

    // Publishes a folder module: builds its tree and names the "modules" folder of the instance as
    // the target.
    const auto module = [&](std::string_view name, std::string_view version, std::string_view type,
                            std::string_view date) {
        publisher.PublishModule({std::string(name), std::string(version), std::string(type),
                                 std::string(date), "[%instance%]\\modules", "Folder",
                                 ModuleTree(work, name, version)});
    };
    // Four versions with different dates and types give the date limit something to cut: up to
    // 2026-02-25, only 1.1 and 1.0 remain.
    module("snippets", "1.0", "release-3", "2026-01-20");
    module("snippets", "1.1", "release-3", "2026-02-25");
    module("snippets", "1.2", "beta-3", "2026-03-02");
    module("snippets", "1.3", "pre-release-3", "2026-03-12");
    module("templates", "2.0", "release-3", "2026-02-01");

    // A single-file module: the file lands in the instance folder itself.
    const fs::path helpFile = work / "module-zorvhelp" / "zorvhelp.txt";
    WriteText(helpFile, "Zorvane help, edition 3\r\n");
    // The source is the file itself and the kind "File", so there is no tree with a folder named
    // after the module.
    publisher.PublishModule({"zorvhelp", "3", "release-3", "2026-02-05", "[%instance%]", "File", helpFile});

    // Only after the last publish call, as the publisher reads its sources from here. When a step
    // before this throws, the folder stays behind.
    fs::remove_all(work);

    // The releases and modules in this summary are typed by hand, so a change to the publish calls
    // above must be repeated here.
    out << "demo data in " << paths::ToUtf8(dataFolder) << "\n"
        << "  account:  " << kEmail << "\n"
        << "  password: " << kPassword << "\n"
        << "  releases: 9.6.0rc (Pre-release-3), 9.5.0b (Beta-3), 9.4.1 and 9.4.0 (Release-3), 8.1.0 "
           "(Release-2)\n"
        << "  modules:  snippets (folder), templates (folder), zorvhelp (file)\n"
        << "  signed by the key in " << paths::ToUtf8(SigningKeyFile::DemoFile(dataFolder)) << "\n"
        << "  public key: " << signingKey.PublicKeyHex() << " (also in signing-key.pub)\n";
}

} // namespace zorvane::service
