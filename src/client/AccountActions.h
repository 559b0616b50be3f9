#pragma once

#include "client/TDM.h"
#include "session/LogonState.h"
#include "session/Prompter.h"
#include "session/Settings.h"

#include <functional>
#include <optional>
#include <string>

namespace zorvane {

// What the logon window and the account button decide, without any window: the windowed
// program and the command line differ only in how they show outcomes and answer questions.
// Messages go through the Prompter; settings are written through `saveSettings`.
class AccountActions
{
public:
    struct LogonOutcome
    {
        bool LoggedOn = false;
        bool Attempted = false;     // false when there was no password to try
        std::string ErrorLabel;     // the logon page's message line after the attempt: the
                                    // refusal, or why the service gave no answer
        int PauseSeconds = 0;       // how long the window must now stay unresponsive
        std::string ServiceFailure; // why the service gave no response; empty when it did
        bool ServiceAnswered() const { return ServiceFailure.empty(); }
    };

    enum class Recovery
    {
        NoAddress,
        Sent,
        NotAccepted,
    };
    struct RecoveryOutcome
    {
        Recovery Result = Recovery::NoAddress;
        std::optional<std::string> ErrorLabel; // set when the message line changes
        std::string ServiceFailure;            // why the service gave no response; empty when it did
        bool ServiceAnswered() const { return ServiceFailure.empty(); }
    };

    enum class Activation
    {
        NoAddress,       // window stays open
        PasswordsDiffer, // window stays open
        ProcedureFailed, // no new password given
        Activated,
        NotActivated,
    };
    struct ActivationOutcome
    {
        Activation Result = Activation::NoAddress;
        std::optional<std::string> ErrorLabel;
        std::string ServiceFailure; // why the service gave no response; empty when it did
        bool ServiceAnswered() const { return ServiceFailure.empty(); }
        bool ClosesWindow() const
        {
            return Result != Activation::NoAddress && Result != Activation::PasswordsDiffer;
        }
    };

    enum class Logoff
    {
        NoAccount,
        Declined,
        LoggedOff,
    };

    static constexpr const char* kInvalidCredentials = "Invalid credentials";
    static constexpr const char* kEnterEmail = "Please enter your email address";
    static constexpr const char* kRecoverySent =
        "If your email address exists and your account is active, then an "
        "email with unlock code has been sent to your email address";
    static constexpr const char* kSupplyEmail = "Please supply your email address";
    static constexpr const char* kPasswordsDiffer = "Passwords do not match";
    static constexpr const char* kProcedureFailed = "Sorry procedure failed";
    static constexpr const char* kActivationSent = "Activation request sent, please logon.";
    static constexpr const char* kNotActivated = "Sorry, account could not be activated";
    static constexpr const char* kLogoffQuestion = "Are you sure to log off?";

    AccountActions(Settings& settings, LogonState& logon, TDM& tdm, Prompter& prompter,
                   std::function<void()> saveSettings);

    // "Logon": checks the e-mail address exactly as typed and the password's digest; on success
    // stores the account, sets LoggedOn and saves the settings; on failure counts it.
    LogonOutcome Logon(const std::string& email, const std::string& password);

    // "Password forgotten": the typed address, else the known account's.
    RecoveryOutcome RecoverPassword(const std::string& emailField);

    // "Activate": sets a new password with the code from the recovery e-mail.
    ActivationOutcome Activate(const std::string& email, const std::string& activationCode,
                               const std::string& newPassword, const std::string& repeatedPassword);

    // The account button while an account is set: asks, then forgets the e-mail address (the
    // digest stays) and saves the settings.
    Logoff LogOff();

    // Seconds the window pauses after the n-th failed logon: none up to 3, then n, and from the
    // seventh on 6n more.
    static int FailedLogonPauseSeconds(int failures);

private:
    Settings& m_settings;
    LogonState& m_logon;
    TDM& m_tdm;
    Prompter& m_prompter;
    std::function<void()> m_saveSettings;
};

} // namespace zorvane
