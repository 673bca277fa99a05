/*
 * Turns the status of a service answer into a credential's standing, and a standing into its word;
 * a 302, 403 or 500 changes nothing.
 */
#include "api/sign_in.h"

namespace tamso::api {

std::string_view Text(SignInState state) {
  switch (state) {
    case SignInState::kNone:
      return "none";
    case SignInState::kUnchecked:
      return "unchecked";
    case SignInState::kAccepted:
      return "accepted";
    case SignInState::kRejected:
      return "rejected";
    case SignInState::kExpired:
      return "expired";
  }
  // Reached only by a value that is no enumerator.
  return "none";
}

void SignIn::Answered(int status) {
  if (status == 401) {
    Reset(SignInState::kRejected);
  } else if (status >= 200 && status < 300) {
    Reset(SignInState::kAccepted);
  }
}

}  // namespace tamso::api
