/*
 * Plays a sign-in that needs no user action: the create route issues a device code and remembers
 * it as pending, and the redeem route trades that code for the organisation's API key. The /device
 * page is static and changes nothing, so a code can be redeemed whether or not it was opened. Both
 * POST handlers share the pending set and counters under one mutex.
 */
#include "support/fake_device_approval.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace tamso::harness {

using nlohmann::json;

FakeDeviceApproval::FakeDeviceApproval(FakeService& svc, const SampleOrganisation& org)
    : org_(org) {
  const std::string page = svc.url() + "/device";
  svc.On("POST", kCreate, [this, page](const RecordedRequest&) {
    std::lock_guard lock(mu_);
    char user_code[16];
    // The modulo keeps the user code at four digits, so request 10001 shows STND-0001 again. The
    // device code below uses the full count and does not repeat.
    std::snprintf(user_code, sizeof user_code, "STND-%04d", ++created_ % 10000);
    const std::string device_code = "device-code-" + std::to_string(created_);
    pending_.insert(device_code);
    return Reply::Json({{"device_code", device_code},
                        {"expires_in", 600},
                        {"interval", 1},
                        {"user_code", user_code},
                        {"verification_uri", page},
                        {"verification_uri_complete", page + "?code=" + user_code}});
  });
  // A code that is unknown or was already redeemed has expired (404).
  svc.On("POST", kRedeem, [this](const RecordedRequest& r) {
    json body = r.Json();
    // The object check comes first because indexing an array or a string by key throws. On an
    // object, indexing a missing key adds a null, which fails is_string, so a malformed body
    // yields "" and ends in the 404.
    const std::string code = body.is_object() && body["device_code"].is_string()
                                 ? body["device_code"].get<std::string>()
                                 : "";
    std::lock_guard lock(mu_);
    // Erasing both tests and consumes the code in one step under the lock, so of two requests with
    // the same code only one gets the credential.
    if (pending_.erase(code) == 0) return Reply::Error(404, "Authorization request not found");
    ++redeemed_;
    return Reply::Json({{"state", "approved"},
                        {"api_key_token", org_.api_key},
                        {"api_key_id", org_.api_key_id},
                        {"email", org_.email},
                        {"org_id", org_.org_id},
                        {"user_id", org_.user_id}});
  });
  svc.On("GET", "/device", [](const RecordedRequest&) {
    return Reply::Html(200,
                       "<!doctype html><title>Tamso stand-in</title>"
                       "<p>The stand-in approved this sign-in. Return to your terminal.</p>");
  });
}

int FakeDeviceApproval::Redeemed() const {
  std::lock_guard lock(mu_);
  return redeemed_;
}

}  // namespace tamso::harness
