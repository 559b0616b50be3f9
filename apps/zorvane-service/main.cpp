// zorvane-service: the service counterpart of the installer, for running the whole road on one
// machine: serve, manage accounts, publish packages, make demo data.

#include "AccountStore.h"
#include "CatalogueStore.h"
#include "DemoBuilder.h"
#include "HttpsService.h"
#include "PackagePublisher.h"
#include "ServiceDatabase.h"

#include "common/Errors.h"
#include "common/Paths.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#ifndef ZORVANE_STANDINS_DIR
#define ZORVANE_STANDINS_DIR ""
#endif

namespace fs = std::filesystem;
using namespace zorvane;
using namespace zorvane::service;

namespace {

std::string ReadPassword()
{
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::cerr << "Password: " << std::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cerr << "\n";
    }
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

int Serve(HttpsService::Options options)
{
    // Signals are taken by sigwait below, not by whichever server thread they would hit.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    HttpsService service(std::move(options));
    service.Start();
    std::cout << "listening on " << service.BaseAddress() << std::endl;
    std::cerr << "mirror at " << service.MirrorAddress() << ", clients trust "
              << paths::ToUtf8(service.Tls().Ca) << "; Ctrl+C ends" << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    std::cerr << "stopping" << std::endl;
    service.Stop();
    return 0;
}

std::pair<std::string, int> SplitListen(const std::string& listen)
{
    const size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw CLI::ValidationError("--listen", "expected HOST:PORT");
    const std::string port = listen.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535)
        throw CLI::ValidationError("--listen", "the port must be 0 to 65535");
    return {listen.substr(0, colon), std::stoi(port)};
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"zorvane-service: accounts, catalogues and downloads for the Zorvane installer"};
    app.require_subcommand(1);

    std::string data;
    std::string listen = "127.0.0.1:8443";
    std::string cert, key, ca;
    auto* serve = app.add_subcommand("serve", "Serve a data folder over HTTPS");
    serve->add_option("--data", data, "Data folder")->required();
    serve->add_option("--listen", listen, "HOST:PORT to listen on; port 0 takes any free port")
        ->capture_default_str();
    auto* certOption =
        serve->add_option("--cert", cert, "Server certificate (PEM) instead of the data folder's");
    auto* keyOption = serve->add_option("--key", key, "Server private key (PEM)");
    serve->add_option("--ca", ca, "CA file that clients trust, shown on start");
    certOption->needs(keyOption);
    keyOption->needs(certOption);

    auto* user = app.add_subcommand("user", "Accounts");
    user->require_subcommand(1);
    std::string email;
    auto* userAdd = user->add_subcommand("add", "Add an account; the password is read from standard input");
    userAdd->add_option("--data", data, "Data folder")->required();
    userAdd->add_option("email", email, "E-mail address")->required();
    auto* userList = user->add_subcommand("list", "List the accounts' e-mail addresses");
    userList->add_option("--data", data, "Data folder")->required();

    auto* publish = app.add_subcommand("publish", "Publish packages");
    publish->require_subcommand(1);
    uint64_t partSize = PackagePublisher::kDefaultPartSize;

    PackagePublisher::ReleaseRequest release;
    std::array<std::string, 4> componentSources, componentVersions;
    std::string patchVersion;
    auto* publishRelease = publish->add_subcommand("release", "Publish a release");
    publishRelease->add_option("--data", data, "Data folder")->required();
    publishRelease->add_option("--id", release.Id, "Release id")->required();
    publishRelease->add_option("--date", release.Date, "Release date, yyyy-mm-dd")->required();
    publishRelease->add_option("--type", release.Type, "Type with generation, e.g. Release-3")->required();
    publishRelease->add_option("--dispatch", release.Dispatch, "Dispatch value")->required();
    for (size_t c = 0; c < ReleaseRecord::kComponents.size(); ++c) {
        const std::string name(ReleaseRecord::kComponents[c]);
        auto* source = publishRelease->add_option("--" + name, componentSources[c],
                                                  "Folder, file or .zip of the " + name + " component");
        auto* version = publishRelease->add_option("--" + name + "-version", componentVersions[c],
                                                   "Version of the " + name + " component, VID.SUBVID");
        source->needs(version);
        version->needs(source);
    }
    publishRelease->add_option("--patch-version", patchVersion, "Patch version, VID.SUBVID");
    publishRelease->add_option("--part-size", partSize, "Bytes per data part")->capture_default_str();

    PackagePublisher::ModuleRequest module;
    std::string moduleSource;
    auto* publishModule = publish->add_subcommand("module", "Publish a module version");
    publishModule->add_option("--data", data, "Data folder")->required();
    publishModule->add_option("--name", module.Name, "Module name")->required();
    publishModule->add_option("--version", module.Version, "Module version")->required();
    publishModule->add_option("--type", module.Type, "Type with generation, e.g. release-3")->required();
    publishModule->add_option("--date", module.Date, "Date, yyyy-mm-dd")->required();
    publishModule
        ->add_option("--location", module.Location, "Folder in the installation, may hold [%instance%]")
        ->required();
    publishModule->add_option("--kind", module.Kind, "Folder or File")->required();
    publishModule->add_option("--part-size", partSize, "Bytes per data part")->capture_default_str();
    publishModule->add_option("source", moduleSource, "Folder, file or .zip")->required();

    std::string standins = ZORVANE_STANDINS_DIR;
    auto* demo = app.add_subcommand("demo", "Make a data folder with demo account, releases and modules");
    demo->add_option("folder", data, "Data folder to make")->required();
    demo->add_option("--standins", standins, "Folder of the built stand-in programs")->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help is a success; any other usage error is exit status 2, as for the installer's tools.
        return app.exit(e) == 0 ? 0 : 2;
    }

    try {
        if (*serve) {
            HttpsService::Options options;
            options.DataFolder = paths::FromUtf8(data);
            std::tie(options.Host, options.Port) = SplitListen(listen);
            if (!cert.empty())
                options.Tls = {paths::FromUtf8(cert), paths::FromUtf8(key), paths::FromUtf8(ca)};
            options.Log = &std::cerr;
            return Serve(std::move(options));
        }
        if (*userAdd) {
            const std::string password = ReadPassword();
            if (password.empty()) {
                std::cerr << "no password given on standard input\n";
                return 2;
            }
            ServiceDatabase database(ServiceDatabase::FileIn(paths::FromUtf8(data)));
            AccountStore(database).Add(email, AccountStore::PasswordDigest(password));
            std::cout << "added " << AccountStore::NormaliseEmail(email) << "\n";
            return 0;
        }
        if (*userList) {
            ServiceDatabase database(ServiceDatabase::FileIn(paths::FromUtf8(data)));
            for (const auto& address : AccountStore(database).Emails())
                std::cout << address << "\n";
            return 0;
        }
        if (*publishRelease) {
            for (size_t c = 0; c < componentSources.size(); ++c) {
                if (!componentSources[c].empty())
                    release.Components[c] = {paths::FromUtf8(componentSources[c]), componentVersions[c]};
            }
            if (!patchVersion.empty())
                release.PatchVersion = patchVersion;
            ServiceDatabase database(ServiceDatabase::FileIn(paths::FromUtf8(data)));
            CatalogueStore catalogue(database);
            const auto published =
                PackagePublisher(paths::FromUtf8(data), catalogue, partSize).PublishRelease(release);
            std::cout << "published release " << published.Id << " (" << published.Type << ")\n";
            for (size_t c = 0; c < published.Components.size(); ++c) {
                const auto& component = published.Components[c];
                std::cout << "  " << ReleaseRecord::kComponents[c] << " " << component.Vid << "."
                          << component.SubVid << " " << component.FileId
                          << (release.Components[c] ? "" : " (taken over)") << "\n";
            }
            return 0;
        }
        if (*publishModule) {
            module.Source = paths::FromUtf8(moduleSource);
            ServiceDatabase database(ServiceDatabase::FileIn(paths::FromUtf8(data)));
            CatalogueStore catalogue(database);
            const auto published =
                PackagePublisher(paths::FromUtf8(data), catalogue, partSize).PublishModule(module);
            std::cout << "published module " << published.Name << " " << published.Version << " ("
                      << published.Type << ", " << published.Kind << ")\n";
            return 0;
        }
        if (*demo) {
            DemoBuilder::Build(paths::FromUtf8(data), paths::FromUtf8(standins), std::cout);
            return 0;
        }
    } catch (const CLI::ValidationError& e) {
        std::cerr << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "zorvane-service: " << e.what() << "\n";
        return 1;
    }
    return 2;
}
