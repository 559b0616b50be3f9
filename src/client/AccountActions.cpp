/*
 * Carries out logon, password recovery, activation and logoff by asking the service through TDM
 * and turning its answer into an outcome for the caller to show. Settings and LogonState are held
 * by reference, so changes are seen at once by whoever shares them, and both must outlive this
 * object. Settings reach storage only through the saveSettings callback, which runs after an
 * accepted logon or activation and after a confirmed logoff. Passwords are turned into digests
 * before they are sent or stored.
 */
#include "client/AccountActions.h"

#include "common/Text.h"

namespace zorvane {

AccountActions::AccountActions(Settings& settings, LogonState& logon, TDM& tdm, Prompter& prompter,
                               std::function<void()> saveSettings)
    : m_settings(settings), m_logon(logon), m_tdm(tdm), m_prompter(prompter),
      m_saveSettings(std::move(saveSettings))
{}

AccountActions::LogonOutcome AccountActions::Logon(const std::string& email, const std::string& password)
{
    LogonOutcome outcome;
    // An empty password makes no service call and does not count as a failure; the caller sees
    // Attempted unset.
    if (password.empty())
        return outcome;
    outcome.Attempted = true;

    const std::string digest = m_tdm.PasswordDigest(password);
    TDM::AccountAnswer answer = m_tdm.VerifyUser(email, digest);
    if (answer.Accepted) {
        // Account details change only once the service accepts them, so a failed attempt leaves
        // the stored ones intact.
        m_settings.AccountEmail = email;
        m_settings.AccountPassword = digest;
        m_logon.LoggedOn = true;
        m_saveSettings();
        outcome.LoggedOn = true;
        return outcome;
    }
    outcome.ServiceFailure = std::move(answer.Failure);
    // Only the service can say the credentials are wrong.
    outcome.ErrorLabel =
        outcome.ServiceAnswered() ? kInvalidCredentials : TDM::kUnreachableText + outcome.ServiceFailure;
    // Unreachable service or wrong password, both raise the count. It is raised first, so the
    // pause includes this failure; waiting it out is left to the caller.
    ++m_logon.FailedLogons;
    outcome.PauseSeconds = FailedLogonPauseSeconds(m_logon.FailedLogons);
    return outcome;
}

AccountActions::RecoveryOutcome AccountActions::RecoverPassword(const std::string& emailField)
{
    RecoveryOutcome outcome;
    // A blank field falls back to the stored account address.
    const std::string email = emailField.empty() ? m_settings.AccountEmail : emailField;
    if (email.empty()) {
        outcome.Result = Recovery::NoAddress;
        outcome.ErrorLabel = kEnterEmail;
        return outcome;
    }
    TDM::AccountAnswer answer = m_tdm.RecoverPassword(email);
    if (answer.Accepted) {
        outcome.Result = Recovery::Sent;
        m_prompter.Inform("recovery-sent", kRecoverySent);
    } else {
        outcome.Result = Recovery::NotAccepted;
        outcome.ServiceFailure = std::move(answer.Failure);
        // A refusal by a service that did answer sets no label; the caller has only the result to
        // go by.
        if (!outcome.ServiceAnswered())
            outcome.ErrorLabel = TDM::kUnreachableText + outcome.ServiceFailure;
    }
    return outcome;
}

AccountActions::ActivationOutcome AccountActions::Activate(const std::string& email,
                                                           const std::string& activationCode,
                                                           const std::string& newPassword,
                                                           const std::string& repeatedPassword)
{
    ActivationOutcome outcome;
    if (text::TrimControl(email).empty()) {
        m_prompter.Inform("no-email", kSupplyEmail);
        outcome.Result = Activation::NoAddress;
        return outcome;
    }
    if (newPassword != repeatedPassword) {
        m_prompter.Inform("password-mismatch", kPasswordsDiffer);
        outcome.Result = Activation::PasswordsDiffer;
        return outcome;
    }

    // The two returns above leave the label as constructed; from here on it is set, to an empty
    // text.
    outcome.ErrorLabel = std::string();
    // The logon ends and the address changes before the service is asked, so both stay changed in
    // memory even when activation fails, though they are saved only on success.
    m_logon.LoggedOn = false;
    m_settings.AccountEmail = email;
    if (newPassword.empty()) {
        m_prompter.Inform("procedure-failed", kProcedureFailed);
        outcome.Result = Activation::ProcedureFailed;
        return outcome;
    }

    const std::string digest = m_tdm.PasswordDigest(newPassword);
    TDM::AccountAnswer answer = m_tdm.SetPassword(activationCode, digest, email);
    if (answer.Accepted) {
        m_settings.AccountPassword = digest;
        m_saveSettings();
        m_prompter.Inform("activation-sent", kActivationSent);
        outcome.Result = Activation::Activated;
    } else {
        outcome.ServiceFailure = std::move(answer.Failure);
        m_prompter.Inform("activation-failed", kNotActivated);
        outcome.Result = Activation::NotActivated;
    }
    return outcome;
}

AccountActions::Logoff AccountActions::LogOff()
{
    // An empty address means no account, which is why clearing it below makes a second logoff end
    // here without a question.
    if (m_settings.AccountEmail.empty())
        return Logoff::NoAccount;
    if (m_prompter.Ask("logoff", kLogoffQuestion, {PromptButton::Yes, PromptButton::No}) != PromptButton::Yes)
        return Logoff::Declined;
    m_settings.AccountEmail.clear();
    m_logon.LoggedOn = false;
    m_saveSettings();
    return Logoff::LoggedOff;
}

// Three failures cost nothing, 4 to 6 cost one second each, and beyond that seven each: 3 gives 0,
// 4 gives 4, 6 gives 6, 7 gives 49.
int AccountActions::FailedLogonPauseSeconds(int failures)
{
    if (failures <= 3)
        return 0;
    return failures > 6 ? 7 * failures : failures;
}

} // namespace zorvane
