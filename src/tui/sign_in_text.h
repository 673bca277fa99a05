// What the hub's screens say of where its credential stands.
#pragma once

#include <string>
#include <string_view>

#include "api/sign_in.h"

namespace tamso::tui {

// The problem of a standing that does not sign in: "Not authenticated",
// "The service rejected these credentials" or "Token expired"; "" for the
// others.
std::string_view signInProblem(api::SignInState standing);

// The sign-in's failure for an expired token, with the command that signs in
// again.
std::string expiredSignInText();

// Whether the credential signs in no more: the service rejected it or it
// expired.
bool signInLapsed(api::SignInState standing);

}  // namespace tamso::tui
