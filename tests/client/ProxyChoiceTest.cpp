/*
 * Runs tables of inputs through the proxy rules and compares whole strings, so a changed word in a
 * message or source name fails here too. Choose takes the setting and an environment that carries
 * the system's proxy, and returns an address, exceptions, a source and an error. That result goes
 * into HttpOptions, where HttpClient turns the error into the error of the exchange. Masked,
 * Description and WithoutCredentials cover the texts shown to people. The last test covers the
 * step before Choose, turning Windows' settings into a SystemProxy.
 */
#include "client/ProxyChoice.h"
#include "client/HttpClient.h"
#include "platform/SystemProxy.h"
#include "support/TestHttpsServer.h"

#include <gtest/gtest.h>

namespace zorvane {
namespace {

TEST(ProxyChoiceTest, TheSettingComesBeforeTheEnvironmentAndTheSystem)
{
    const platform::SystemProxy system{"sys:8080", "localhost,.corp"};
    struct Case
    {
        const char* What;
        std::string Setting;
        ProxyEnvironment Environment;
        std::string Url, NoProxy, Source;
    } cases[] = {
        {"nothing anywhere: direct", "", {}, "", "", ""},
        {"the setting",
         " http://set:3128 ",
         {"http://env:3128", "", system},
         "http://set:3128",
         "",
         "the setting"},
        {"the setting with the environment's exceptions",
         "set:3128",
         {"", "svc.example", {}},
         "http://set:3128",
         "svc.example",
         "the setting"},
        {"\"none\" in the setting: direct whatever else says",
         "None",
         {"http://env:3128", "", system},
         "",
         "",
         "the setting"},
        {"the environment",
         "",
         {"https://env:3129", "a.example,b", system},
         "https://env:3129",
         "a.example,b",
         "https_proxy"},
        {"the system, with both lists of exceptions",
         "",
         {"", "a.example", system},
         "http://sys:8080",
         "a.example,localhost,.corp",
         "the system"},
        {"the system alone", "", {"", "", system}, "http://sys:8080", "localhost,.corp", "the system"},
    };
    for (const auto& c : cases) {
        const auto choice = ProxyChoice::Choose(c.Setting, c.Environment);
        EXPECT_EQ(choice.Error, "") << c.What;
        EXPECT_EQ(choice.Url, c.Url) << c.What;
        // The system's exceptions count only when the system's proxy is chosen: they then follow
        // the environment's, "a.example" plus "localhost,.corp". With the setting they are left
        // out.
        EXPECT_EQ(choice.NoProxy, c.NoProxy) << c.What;
        EXPECT_EQ(choice.Source, c.Source) << c.What;
    }
}

// A proxy that cannot be used is an error of every exchange, never a silent direct connection,
// and no text shows its credentials.
TEST(ProxyChoiceTest, AnUnusableProxyFailsEveryExchangeWithoutShowingItsPassword)
{
    struct Case
    {
        std::string Setting;
        std::string Shown;
    } cases[] = {
        {"socks5://ann:s3cret@p:1080", "socks5://***@p:1080"},
        {"ftp://p:21", "ftp://p:21"},
        {"http://ann:s3cret@", "http://***@"},
        {"http://:3128", "http://:3128"},
        {"http://p :3128", "http://p :3128"},
    };
    for (const auto& c : cases) {
        HttpOptions options;
        options.Proxy = ProxyChoice::Choose(c.Setting, {});
        // The empty Url alone would read as a direct connection, so Error has to be set with it.
        EXPECT_TRUE(options.Proxy.Url.empty()) << c.Setting;
        EXPECT_EQ(options.Proxy.Error, "the proxy \"" + c.Shown +
                                           "\" from the setting is not an http:// or https:// proxy address");
        // The target needs no server: the reply must carry the proxy's own text, which a failed
        // connection to port 1 would not give.
        const auto response = HttpClient(options).Get("https://127.0.0.1:1/");
        EXPECT_FALSE(response.Completed);
        EXPECT_EQ(response.Error, options.Proxy.Error);
        EXPECT_EQ(response.Error.find("s3cret"), std::string::npos);
    }
}

TEST(ProxyChoiceTest, CredentialsAreMasked)
{
    EXPECT_EQ(ProxyChoice::Masked("http://ann:s3cret@p:3128"), "http://***@p:3128");
    // Credentials run to the last "@". Stopping at the first would leave "b:s3cret" in view.
    EXPECT_EQ(ProxyChoice::Masked("http://a@b:s3cret@p:3128/"), "http://***@p:3128/");
    EXPECT_EQ(ProxyChoice::Masked("p:3128"), "p:3128");
    // A proxy address has no path: a "/" before the last "@" belongs to the password.
    EXPECT_EQ(ProxyChoice::Masked("http://ann:s3/cret@p:3128"), "http://***@p:3128");
    // "/" and "?" in the password become %2F and %3F in Url; left raw, they would end the host
    // part too early.
    const auto slash = ProxyChoice::Choose("http://ann:s3/cr?t@p:3128", {});
    EXPECT_EQ(slash.Url, "http://ann:s3%2Fcr%3Ft@p:3128"); // libcurl reads the host as p
    EXPECT_EQ(slash.Description(), "http://***@p:3128 (the setting)");
    EXPECT_EQ(ProxyChoice::WithoutCredentials("bad proxy ann:s3%2Fcr%3Ft@p", slash.Url), "bad proxy ***@p");
    // The password is also masked where it stands alone, not just in front of the host.
    EXPECT_EQ(ProxyChoice::WithoutCredentials("refused ann:s3cret@p, s3cret", "http://ann:s3cret@p:3128"),
              "refused ***@p, ***");
    EXPECT_EQ(ProxyChoice::Choose("http://ann:s3cret@p:3128", {}).Description(),
              "http://***@p:3128 (the setting)");
}

// Windows' Internet settings, as WinHTTP gives them, in libcurl's terms.
TEST(SystemProxyTest, ReadsWindowsInternetSettings)
{
    struct Case
    {
        const char* Proxy;
        const char* Bypass;
        platform::SystemProxy Expected;
    } cases[] = {
        {"", "", {"", ""}},
        {"proxy.corp:8080", "", {"proxy.corp:8080", ""}},
        {"http=h:80;https=s:443;ftp=f:21", "", {"s:443", ""}},
        {"http=h:80 HTTPS=s:443", "", {"s:443", ""}},
        {"http=h:80;socks=k:1080", "", {"", ""}},
        {"any:3128;https=s:443", "", {"s:443", ""}},
        {"p:1",
         "<local>;*.corp.example; svc.example",
         {"p:1", "localhost,127.0.0.1,::1,.corp.example,svc.example"}},
        {"p:1", "10.*;host", {"p:1", "host"}},
    };
    for (const auto& c : cases) {
        // An entry for https beats a plain address, so "any:3128;https=s:443" gives "s:443". With
        // entries for other schemes only, the address is empty.
        const auto proxy = platform::SystemProxy::FromInternetSettings(c.Proxy, c.Bypass);
        EXPECT_EQ(proxy.Address, c.Expected.Address) << c.Proxy;
        // "<local>" becomes three loopback names and "*.corp.example" drops its star, while "10.*"
        // has no counterpart in the result and is left out.
        EXPECT_EQ(proxy.Bypass, c.Expected.Bypass) << c.Bypass;
    }
}

} // namespace
} // namespace zorvane
