#pragma once

namespace zorvane::cli {

class CommandContext;
struct CommandArgs;

// "logon EMAIL": the password from standard input.
int Logon(CommandContext& context, const CommandArgs& args);
// "logoff": forgets the account after the logoff question.
int Logoff(CommandContext& context, const CommandArgs& args);
// "recover EMAIL": asks for a password recovery e-mail.
int Recover(CommandContext& context, const CommandArgs& args);
// "activate EMAIL CODE": the new password twice from standard input.
int Activate(CommandContext& context, const CommandArgs& args);

} // namespace zorvane::cli
