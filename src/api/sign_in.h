// Where the credential a client sends stands with the service. It is learnt
// where the service's answers arrive (the client reports each one) and read
// by every surface that shows who is signed in, so that none of them works
// it out again.
//
//   const api::SignIn& standing = families->signIn;
//   if (standing.State() == api::SignInState::kRejected) ...
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

namespace tamso::api {

enum class SignInState : uint8_t {
  // No credential at all.
  kNone,
  // A credential the service has not answered for yet.
  kUnchecked,
  // The service answered a request that carried the credential.
  kAccepted,
  // The service answered 401: it does not take the credential.
  kRejected,
  // An access token past its expiry; it is not sent.
  kExpired,
};

// "none", "unchecked", "accepted", "rejected" or "expired".
std::string_view Text(SignInState state);

// One credential's standing. The client that sends the credential reports
// each answer of the service: a 401 rejects it, a success accepts it, and any
// other answer leaves it as it was. Read and reported from any thread.
class SignIn {
 public:
  explicit SignIn(SignInState initial = SignInState::kNone) : state_(initial) {}
  SignIn(const SignIn&) = delete;
  SignIn& operator=(const SignIn&) = delete;

  SignInState State() const { return state_.load(std::memory_order_acquire); }
  // An answer of the service, by its HTTP status, to a request that carried
  // the credential.
  void Answered(int status);
  // A new credential's standing (the client's key was replaced).
  void Reset(SignInState state) { state_.store(state, std::memory_order_release); }

 private:
  std::atomic<SignInState> state_;
};

}  // namespace tamso::api
