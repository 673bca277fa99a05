// The key every command, the hub and the MCP server send to the service: the
// one resolution of the credential precedence rule, with where the key came
// from and where it stands before the service is asked. Nothing else reads
// TAMSO_API_KEY or the credential store for a key.
//
//   auth::ActiveKey active = auth::ResolveActiveKey();
//   if (active.Key.empty()) ... active.Status says why, when something failed
//   auto families = serviceFamiliesFor(active.credential(), dev_mode);
//
// A long-running front end keeps the stamp of what it resolved from and
// resolves again when the stamp changes (a login or logout elsewhere):
//
//   if (auth::StampOf(manager) != held.Stamp) held = auth::ResolveActiveKey(manager);
#pragma once

#include <cstdint>
#include <string>

#include "api/credential.h"
#include "api/sign_in.h"
#include "auth/credentials.h"
#include "base/error.h"

namespace tamso::auth {

class Manager;

// What the resolution read, cheaply compared: the identity, size and times
// of the stored login and the cloud runtime context (absent files included).
struct KeyStamp {
  struct File {
    bool present = false;
    uint64_t dev = 0, ino = 0;
    int64_t size = 0;
    int64_t mtimeNs = 0, ctimeNs = 0;
    bool operator==(const File&) const = default;
  };
  File credentials;
  File cloudContext;
  bool operator==(const KeyStamp&) const = default;
};

struct ActiveKey {
  // What goes after "Bearer ": an unexpired access token, else the API key
  // of the chosen credentials; "" when there is none to send.
  std::string Key;
  KeySource Source = KeySource::kNone;
  // Where the chosen credentials stand before the service answers: none,
  // unchecked (Key is set) or expired (an access token past its expiry).
  api::SignInState Standing = api::SignInState::kNone;
  // The resolution itself: the chosen credentials and the flags of the
  // sources.
  CredentialResolution Resolution;
  // Why the store could not be read: a sentence naming the file, what is
  // wrong with it and what to do (or the unusable home folder). Key stays
  // empty then, unless TAMSO_API_KEY counted.
  base::Status Status;
  KeyStamp Stamp;

  // The key with its origin, as a client takes it.
  api::Credential credential() const;
};

// What a front end without a key says when TAMSO_API_KEY is set but blank
// and nothing else gave one (a read failure or an expired sign-in says its
// own); "" otherwise.
std::string BlankKeyVariableSentence(const ActiveKey& active);

// What mends a key from that source which the service rejects: a new value
// of TAMSO_API_KEY for the variable's key (a CI job cannot sign in), else
// signing in again.
std::string RejectedKeyAdvice(KeySource source);

// The origin a client is told for a key from that source.
api::KeyOrigin OriginOf(KeySource source);

// The stamp of the manager's files now.
KeyStamp StampOf(const Manager& manager);

// The precedence rule over the manager's sources.
ActiveKey ResolveActiveKey(const Manager& manager);
// The same over the process environment and the user's store.
ActiveKey ResolveActiveKey();

}  // namespace tamso::auth
