// zorvane-service: the service counterpart of the installer, for running the whole road on one
// machine: serve, manage accounts, publish packages, make demo data.

#include "AccountStore.h"
#include "CatalogueStore.h"
#include "DemoBuilder.h"
#include "HttpsService.h"
#include "IpAddress.h"
#include "PackagePublisher.h"
#include "PublishStaging.h"
#include "ServiceDatabase.h"
#include "SigningKeyFile.h"
#include "system/ServiceSystem.h"

#include "common/Errors.h"
#include "common/Paths.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>
#include <memory>

#ifndef ZORVANE_STANDINS_DIR
// Default of the demo command's --standins option. A build can define the folder itself; this
// fallback only lets the code compile when it does not.
#define ZORVANE_STANDINS_DIR ""
#endif

namespace fs = std::filesystem;
using namespace zorvane;
using namespace zorvane::service;

namespace {

// Reads one line from standard input, typed or piped. End of input gives an empty string, which
// the caller must refuse. The prompt goes to standard error, so that standard output holds results
// only.
std::string ReadPassword()
{
    std::string password;
    {
        // Lives only in this inner block, so that echo is back before the function returns or an
        // exception leaves it.
        const sys::HiddenInput hidden;
        if (hidden.Terminal())
            std::cerr << "Password: " << std::flush;
        std::getline(std::cin, password);
        // With echo off the user's Enter does not move the cursor, so the line is ended here.
        if (hidden.Terminal())
            std::cerr << "\n";
    }
    // getline strips only the "\n"; input piped with Windows line ends would leave "secret\r", a
    // different password from "secret".
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

// Runs the server until a stop request comes, then stops it and returns exit status 0. Start works
// in the background, so this thread is free to wait.
int Serve(HttpsService::Options options)
{
    // Copied out first, because options is moved from when the service is made.
    const std::string downloadsFrom = options.DownloadsFrom;
    // Before the server's threads start: a stop request is then taken here, not by whichever
    // server thread it would hit.
    sys::StopRequests stops;

    // Declared after stops and therefore destroyed before it: the service is gone by the time the
    // destructor of stops runs.
    HttpsService service(std::move(options));
    service.Start();
    // The only line on standard output, flushed at once, so that a program reading it through a
    // pipe learns the address even when port 0 left the choice to the system. The remaining
    // messages go to standard error.
    std::cout << "listening on " << service.BaseAddress() << std::endl;
    std::cerr << "mirror at " << service.MirrorAddress() << ", clients trust "
              << paths::ToUtf8(service.Tls().Ca) << "; Ctrl+C ends" << std::endl;
    if (!downloadsFrom.empty()) {
        std::cerr << "downloads are not served here: the front serves "
                  << paths::ToUtf8(service.DownloadRoot()) << " at " << downloadsFrom << "dl/software/"
                  << std::endl;
    }
    stops.Wait();
    std::cerr << "stopping" << std::endl;
    service.Stop();
    return 0;
}

// Splits at the last colon, so an IPv6 host keeps its own: "::1:8443" gives "::1" and 8443. An
// empty host or port is refused. It runs after the parse, inside the command, and main turns its
// ValidationError into exit status 2.
std::pair<std::string, int> SplitListen(const std::string& listen)
{
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw CLI::ValidationError("--listen", "expected HOST:PORT");
    const std::string port = listen.substr(colon + 1);
    // The checks build on each other: at most five characters, all digits, so stoi can neither
    // throw nor overflow. "99999" passes those and fails on the range; "0" is allowed.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535)
        throw CLI::ValidationError("--listen", "the port must be 0 to 65535");
    return {listen.substr(0, colon), std::stoi(port)};
}

// CLI11 keeps a reference to the string and writes to it during the parse, so the caller's string
// must live until then.
void AddDatabaseOption(CLI::App& command, std::string& database)
{
    command.add_option("--database", database,
                       "PostgreSQL database shared with other service processes, "
                       "postgresql://USER@HOST:PORT/NAME (the password best in ~/.pgpass); default: the "
                       "SQLite file in the data folder");
}

// One sub-command: chosen when *Parsed is set after the parse, then Run does it. Each keeps its
// options in a shared struct that CLI11 fills and Run reads.
struct SubCommand
{
    // Owned by the CLI::App it was added to. Tested as a bool, it is true once the parse has met
    // this command.
    CLI::App* Parsed;
    // The result becomes the exit status of the process.
    std::function<int()> Run;
};

// Sets up the serve command. The options hold references into the shared struct, and the Run
// lambda keeps a copy of the pointer, so the struct outlives this function and is still there for
// the parse and the run.
SubCommand AddServe(CLI::App& app)
{
    struct Options
    {
        std::string Data, Database, Listen = "127.0.0.1:8443", Cert, Key, Ca, DownloadsFrom;
        std::vector<std::string> TrustedProxies;
    };
    auto o = std::make_shared<Options>();
    auto* serve = app.add_subcommand("serve", "Serve a data folder over HTTPS");
    serve->add_option("--data", o->Data, "Data folder")->required();
    AddDatabaseOption(*serve, o->Database);
    serve->add_option("--listen", o->Listen, "HOST:PORT to listen on; port 0 takes any free port")
        ->capture_default_str();
    auto* certOption =
        serve->add_option("--cert", o->Cert, "Server certificate (PEM) instead of the data folder's");
    auto* keyOption = serve->add_option("--key", o->Key, "Server private key (PEM)");
    serve->add_option("--ca", o->Ca, "CA file that clients trust, shown on start");
    serve
        ->add_option("--downloads-from", o->DownloadsFrom,
                     "Base address under which a front (nginx) serves the data folder's dl/software; "
                     "this service then answers the commands only")
        ->check([](const std::string& value) {
            // For a CLI11 check an empty string means accepted; other text is the error shown to
            // the user.
            return HttpsService::IsDownloadBase(value) ? std::string()
                                                       : "expected an HTTPS address ending in /";
        });
    serve
        ->add_option("--trusted-proxy", o->TrustedProxies,
                     "IP address of a front whose X-Forwarded-For names the client (repeatable)")
        ->check([](const std::string& value) {
            // A name would never equal a peer's address: every client would count as the front.
            return IpAddress::Parse(value) ? std::string()
                                           : "expected an IP address such as 127.0.0.1 or ::1, not a name";
        });
    // Needed in both directions: a certificate without its key, or a key without its certificate,
    // is a usage error. Run can therefore test Cert alone.
    certOption->needs(keyOption);
    keyOption->needs(certOption);
    return {serve, [o] {
                HttpsService::Options options;
                options.DataFolder = paths::FromUtf8(o->Data);
                options.Database = o->Database;
                std::tie(options.Host, options.Port) = SplitListen(o->Listen);
                // Without --cert the TLS field keeps its default, and a --ca given alone has no
                // effect.
                if (!o->Cert.empty())
                    options.Tls = {paths::FromUtf8(o->Cert), paths::FromUtf8(o->Key), paths::FromUtf8(o->Ca)};
                options.Log = &std::cerr;
                options.DownloadsFrom = o->DownloadsFrom;
                options.TrustedProxies = o->TrustedProxies;
                {
                    // What a killed publish left is taken out before anything is served.
                    ServiceDatabase database(options.Database, options.DataFolder);
                    std::cerr << "database " << database.Describe() << std::endl;
                    PublishStaging::RepairIfIdle(options.DataFolder, CatalogueStore(database));
                }
                return Serve(std::move(options));
            }};
}

SubCommand AddUserAdd(CLI::App& user)
{
    struct Options
    {
        std::string Data, Database, Email;
    };
    auto o = std::make_shared<Options>();
    auto* userAdd = user.add_subcommand("add", "Add an account; the password is read from standard input");
    userAdd->add_option("--data", o->Data, "Data folder")->required();
    AddDatabaseOption(*userAdd, o->Database);
    userAdd->add_option("email", o->Email, "E-mail address")->required();
    // The password is read and checked before the database is opened, so an empty one leaves the
    // data folder untouched. It ends with status 2, as a usage error does. The store receives a
    // digest, not the password itself.
    return {userAdd, [o] {
                const std::string password = ReadPassword();
                if (password.empty()) {
                    std::cerr << "no password given on standard input\n";
                    return 2;
                }
                ServiceDatabase database(o->Database, paths::FromUtf8(o->Data));
                AccountStore(database).Add(o->Email, AccountStore::PasswordDigest(password));
                // Shows the normalised address, which can differ from what was typed.
                std::cout << "added " << AccountStore::NormaliseEmail(o->Email) << "\n";
                return 0;
            }};
}

SubCommand AddUserList(CLI::App& user)
{
    auto o = std::make_shared<std::pair<std::string, std::string>>(); // data folder, database
    auto* userList = user.add_subcommand("list", "List the accounts' e-mail addresses");
    userList->add_option("--data", o->first, "Data folder")->required();
    AddDatabaseOption(*userList, o->second);
    // Prints one address per line and nothing else on standard output, so the list can be piped.
    // No accounts give no output and status 0.
    return {userList, [o] {
                ServiceDatabase database(o->second, paths::FromUtf8(o->first));
                for (const auto& address : AccountStore(database).Emails())
                    std::cout << address << "\n";
                return 0;
            }};
}

// What the release command's options fill in. PublishRelease turns the plain strings into the
// request's own fields, since a path must be converted from UTF-8 and an option left out must stay
// unset.
struct ReleaseOptions
{
    std::string Data, Database;
    uint64_t PartSize = PackagePublisher::kDefaultPartSize;
    PackagePublisher::ReleaseRequest Release;
    // Parallel arrays: index c in both means the component ReleaseRecord::kComponents[c]. The size
    // of 4 must not fall below the number of names there, because the option loop runs over those
    // names.
    std::array<std::string, 4> Sources, Versions;
    std::string PatchVersion;
    std::string SigningKey;
};

// Read before anything is published: a wrong key file stops the publish, not half of it.
void UseSigningKey(PackagePublisher& publisher, const std::string& keyFile)
{
    if (!keyFile.empty())
        publisher.SetSigningKey(SigningKeyFile::Read(paths::FromUtf8(keyFile)));
}

// Completes the request from the parsed strings, publishes it and reports the result. A component
// without a source stays unset in the request: with only the first source given, entry 0 is set
// and the others print as "(taken over)".
int PublishRelease(ReleaseOptions& o)
{
    auto& release = o.Release;
    for (size_t c = 0; c < o.Sources.size(); ++c) {
        if (!o.Sources[c].empty())
            release.Components[c] = {paths::FromUtf8(o.Sources[c]), o.Versions[c]};
    }
    if (!o.PatchVersion.empty())
        release.PatchVersion = o.PatchVersion;
    ServiceDatabase database(o.Database, paths::FromUtf8(o.Data));
    CatalogueStore catalogue(database);
    PackagePublisher publisher(paths::FromUtf8(o.Data), catalogue, o.PartSize);
    // Must come before PublishRelease: a key file that cannot be read throws here, while nothing
    // has been published yet.
    UseSigningKey(publisher, o.SigningKey);
    const auto published = publisher.PublishRelease(release);
    std::cout << "published release " << published.Id << " (" << published.Type << ")"
              << (published.Signature.empty() ? "" : ", signed") << "\n";
    // Lists the components as published, not as requested; the request is consulted only to tell a
    // new component from one taken over.
    for (size_t c = 0; c < published.Components.size(); ++c) {
        const auto& component = published.Components[c];
        std::cout << "  " << ReleaseRecord::kComponents[c] << " " << component.Vid << "." << component.SubVid
                  << " " << component.FileId << (release.Components[c] ? "" : " (taken over)") << "\n";
    }
    return 0;
}

SubCommand AddPublishRelease(CLI::App& publish)
{
    auto o = std::make_shared<ReleaseOptions>();
    auto* command = publish.add_subcommand("release", "Publish a release");
    command->add_option("--data", o->Data, "Data folder")->required();
    AddDatabaseOption(*command, o->Database);
    command->add_option("--id", o->Release.Id, "Release id")->required();
    command->add_option("--date", o->Release.Date, "Release date, yyyy-mm-dd")->required();
    command->add_option("--type", o->Release.Type, "Type with generation, e.g. Release-3")->required();
    command->add_option("--dispatch", o->Release.Dispatch, "Dispatch value")->required();
    // Each component name yields a pair of options: a component called "x" gets --x and
    // --x-version. Their targets are array elements in the shared struct, whose addresses stay
    // fixed.
    for (size_t c = 0; c < ReleaseRecord::kComponents.size(); ++c) {
        const std::string name(ReleaseRecord::kComponents[c]);
        auto* source = command->add_option("--" + name, o->Sources[c],
                                           "Folder, file or .zip of the " + name + " component");
        auto* version = command->add_option("--" + name + "-version", o->Versions[c],
                                            "Version of the " + name + " component, VID.SUBVID");
        // Source and version come together or not at all, which lets PublishRelease use
        // Versions[c] after testing only Sources[c].
        source->needs(version);
        version->needs(source);
    }
    command->add_option("--patch-version", o->PatchVersion, "Patch version, VID.SUBVID");
    // The default shown in the help is captured at this call, so PartSize must already hold it.
    command->add_option("--part-size", o->PartSize, "Bytes per data part")->capture_default_str();
    command->add_option("--signing-key", o->SigningKey,
                        "Private key file (from keygen) to sign the release with");
    return {command, [o] { return PublishRelease(*o); }};
}

// Sets up publishing of a module. Most options go straight into the request; only the source
// passes through a string of its own, because it becomes a path and needs the UTF-8 conversion.
SubCommand AddPublishModule(CLI::App& publish)
{
    struct Options
    {
        std::string Data, Database;
        uint64_t PartSize = PackagePublisher::kDefaultPartSize;
        PackagePublisher::ModuleRequest Module;
        std::string Source, SigningKey;
    };
    auto o = std::make_shared<Options>();
    auto* command = publish.add_subcommand("module", "Publish a module version");
    command->add_option("--data", o->Data, "Data folder")->required();
    AddDatabaseOption(*command, o->Database);
    command->add_option("--name", o->Module.Name, "Module name")->required();
    command->add_option("--version", o->Module.Version, "Module version")->required();
    command->add_option("--type", o->Module.Type, "Type with generation, e.g. release-3")->required();
    command->add_option("--date", o->Module.Date, "Date, yyyy-mm-dd")->required();
    command->add_option("--location", o->Module.Location, "Folder in the installation, may hold [%instance%]")
        ->required();
    command->add_option("--kind", o->Module.Kind, "Folder or File")->required();
    command->add_option("--part-size", o->PartSize, "Bytes per data part")->capture_default_str();
    command->add_option("--signing-key", o->SigningKey,
                        "Private key file (from keygen) to sign the module with");
    command->add_option("source", o->Source, "Folder, file or .zip")->required();
    return {command, [o] {
                o->Module.Source = paths::FromUtf8(o->Source);
                ServiceDatabase database(o->Database, paths::FromUtf8(o->Data));
                CatalogueStore catalogue(database);
                PackagePublisher publisher(paths::FromUtf8(o->Data), catalogue, o->PartSize);
                // As for a release, the key is read before the publish begins. Without
                // --signing-key this does nothing.
                UseSigningKey(publisher, o->SigningKey);
                const auto published = publisher.PublishModule(o->Module);
                std::cout << "published module " << published.Name << " " << published.Version << " ("
                          << published.Type << ", " << published.Kind
                          << (published.Signature.empty() ? "" : ", signed") << ")\n";
                return 0;
            }};
}

// Sets up key generation. Only the public key reaches standard output, as hex, so it can be
// captured directly; the private key goes to the file and is never printed here.
SubCommand AddKeygen(CLI::App& app)
{
    auto file = std::make_shared<std::string>();
    auto* keygen = app.add_subcommand(
        "keygen",
        "Make a signing key: the private key goes into FILE (owner only), the public key is printed");
    keygen->add_option("file", *file, "Private key file to make (never overwritten)")->required();
    return {keygen, [file] {
                const auto key = SigningKeyFile::Create(paths::FromUtf8(*file));
                std::cout << key.PublicKeyHex() << std::endl;
                return 0;
            }};
}

// Sets up the demo command. DemoBuilder gets standard output for its messages and the database
// option next to the folder.
SubCommand AddDemo(CLI::App& app)
{
    struct Options
    {
        std::string Data, Database, Standins = ZORVANE_STANDINS_DIR;
    };
    auto o = std::make_shared<Options>();
    auto* demo = app.add_subcommand("demo", "Make a data folder with demo account, releases and modules");
    demo->add_option("folder", o->Data, "Data folder to make")->required();
    AddDatabaseOption(*demo, o->Database);
    demo->add_option("--standins", o->Standins, "Folder of the built stand-in programs")
        ->capture_default_str();
    return {demo, [o] {
                DemoBuilder::Build(paths::FromUtf8(o->Data), paths::FromUtf8(o->Standins), std::cout,
                                   o->Database);
                return 0;
            }};
}

} // namespace

// Registers the commands, parses the arguments, then runs the one command that was chosen. Exit
// status is 0 for success or help, 1 for a failure while running and 2 for wrong usage.
int main(int argc, char** argv)
{
    CLI::App app{"zorvane-service: accounts, catalogues and downloads for the Zorvane installer"};
    // Exactly one sub-command is required here, and again below "user" and "publish", so a bare
    // "user" is a usage error.
    app.require_subcommand(1);
    // Registered in the order that the help lists them.
    std::vector<SubCommand> commands{AddServe(app)};
    auto* user = app.add_subcommand("user", "Accounts");
    user->require_subcommand(1);
    commands.push_back(AddUserAdd(*user));
    commands.push_back(AddUserList(*user));
    auto* publish = app.add_subcommand("publish", "Publish packages");
    publish->require_subcommand(1);
    commands.push_back(AddPublishRelease(*publish));
    commands.push_back(AddPublishModule(*publish));
    commands.push_back(AddKeygen(app));
    commands.push_back(AddDemo(app));

    std::vector<std::string> arguments = sys::Arguments(argc, argv);
    std::vector<char*> pointers;
    // By reference, because the pointers must point into the strings of arguments; a loop copy
    // would leave them dangling. The vector must not change until the parse is done.
    for (auto& argument : arguments)
        pointers.push_back(argument.data());
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& e) {
        // Help is a success; any other usage error is exit status 2, as for the installer's tools.
        return app.exit(e) == 0 ? 0 : 2;
    }

    try {
        for (const auto& command : commands) {
            // Only commands that do work are in the list. For "user add" both levels count as
            // parsed, but "user" itself is not listed, so just the add command runs.
            if (*command.Parsed)
                return command.Run();
        }
    } catch (const CLI::ValidationError& e) {
        // This handler must stand before the one for std::exception, which is its base class and
        // would turn the usage error into status 1.
        std::cerr << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "zorvane-service: " << e.what() << "\n";
        return 1;
    }
    // The parse already insists on a sub-command, so this is only a fallback, with the status of a
    // usage error.
    return 2;
}
