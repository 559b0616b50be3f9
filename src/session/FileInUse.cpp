/*
 * Repeats a file operation while another program holds the file, first after short pauses, then
 * for as long as the user chooses Retry. Resolve holds the loop, and Run fits an operation that
 * returns an error code into it. Holder names are looked up when a message is built, so they
 * describe that moment.
 */
#include "session/FileInUse.h"

#include "common/Paths.h"

#include <array>

namespace zorvane {

namespace {

// About one and a half seconds in all before the user is asked.
constexpr std::array<std::chrono::milliseconds, 4> kBackOff{
    std::chrono::milliseconds(100), std::chrono::milliseconds(200), std::chrono::milliseconds(400),
    std::chrono::milliseconds(800)};

} // namespace

FileInUse::FileInUse(Prompter& prompter, Wait wait, Holders holders)
    : m_prompter(prompter), m_wait(std::move(wait)), m_holders(std::move(holders))
{}

bool FileInUse::Resolve(Action action, const std::function<std::optional<std::filesystem::path>()>& attempt)
{
    // One round is up to five attempts: one at once and one after each pause (100 + 200 + 400 +
    // 800 = 1500 ms). Retry starts a new round with all its pauses.
    while (true) {
        auto inUse = attempt();
        for (const auto pause : kBackOff) {
            if (!inUse)
                return true;
            if (m_wait)
                m_wait(pause);
            inUse = attempt();
        }
        // The loop tests a result only before the next pause, so the fifth attempt is tested here.
        if (!inUse)
            return true;
        if (m_prompter.Ask(kQuestionId, Question(action, *inUse),
                           {PromptButton::Retry, PromptButton::Cancel}) != PromptButton::Retry)
            return false;
    }
}

std::error_code FileInUse::Run(Action action, const std::filesystem::path& file,
                               const std::function<std::error_code()>& operation)
{
    // Keeps the error of the latest attempt. Resolve's own result is not needed: after a cancel
    // this still holds the in-use error. The operation may run many times, so it must bear being
    // repeated.
    std::error_code last;
    Resolve(action, [&]() -> std::optional<std::filesystem::path> {
        last = operation();
        if (last && platform::IsInUseError(last))
            return file;
        // Success and any other error both end the loop; the caller tells them apart by the
        // returned code.
        return std::nullopt;
    });
    return last;
}

std::string FileInUse::HolderNames(const std::filesystem::path& file) const
{
    // Without a lookup function no holder is known. A holder without a name reads "a program
    // (process 12)".
    const auto holders = m_holders ? m_holders(file) : std::vector<platform::FileHolder>{};
    std::string list;
    for (const auto& holder : holders) {
        if (!list.empty())
            list += ", ";
        list += (holder.Name.empty() ? std::string("a program") : holder.Name) + " (process " +
                std::to_string(holder.Pid) + ")";
    }
    return list;
}

std::string FileInUse::HeldBy(const std::filesystem::path& file) const
{
    const std::string holders = HolderNames(file);
    return holders.empty() ? std::string() : "; it is in use by " + holders;
}

std::string FileInUse::Question(Action action, const std::filesystem::path& file) const
{
    const std::string holders = HolderNames(file);
    return "The file \"" + paths::ToUtf8(file) + "\" is in use by " +
           (holders.empty() ? std::string("another program") : holders) + " and cannot be " +
           (action == Action::Replace ? "replaced" : "deleted") +
           ". Close that program, then choose Retry; " +
           (action == Action::Replace ? "Cancel leaves the installation as it was."
                                      : "Cancel stops the uninstall before anything is deleted.");
}

} // namespace zorvane
