/*
 * Turns a credential's standing into screen text and into a yes or no, keeping no state. A
 * standing without a problem gives an empty text. kNone has a text but does not count as lapsed:
 * nothing was rejected or expired.
 */
#include "tui/sign_in_text.h"

#include "base/shown_command.h"

namespace tamso::tui {

std::string_view signInProblem(api::SignInState standing) {
  switch (standing) {
    case api::SignInState::kNone:
      return "Not authenticated";
    case api::SignInState::kRejected:
      return "The service rejected these credentials";
    case api::SignInState::kExpired:
      return "Token expired";
    default:
      return "";
  }
}

std::string expiredSignInText() {
  return "token expired — run " +
         base::ShellCommandInText(base::ShownCommand("tamso auth login"), '\'') +
         " to sign in again";
}

bool signInLapsed(api::SignInState standing) {
  return standing == api::SignInState::kRejected || standing == api::SignInState::kExpired;
}

}  // namespace tamso::tui
