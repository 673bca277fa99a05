// The service's device-approval sign-in as the stand-in keeps it: every
// authorization request is approved at once for one identity, and its
// approval page (GET /device) says so.
//
//   FakeDeviceApproval approval(svc, org);
//   ... tamso auth login ...
//   EXPECT_EQ(approval.Redeemed(), 1);
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "support/fake_service.h"
#include "support/sample_org.h"

namespace tamso::harness {

class FakeDeviceApproval {
 public:
  static constexpr char kCreate[] = "/api/v1/entity/users/cli-device-authorizations";
  static constexpr char kRedeem[] = "/api/v1/entity/users/cli-device-authorizations/credentials";

  // Hands out the organisation's API key with its user's identity.
  FakeDeviceApproval(FakeService& svc, const SampleOrganisation& org);

  // Requests whose credential was handed out.
  int Redeemed() const;

 private:
  SampleOrganisation org_;
  mutable std::mutex mu_;
  std::set<std::string> pending_;  // device codes not redeemed yet
  int created_ = 0;
  int redeemed_ = 0;
};

}  // namespace tamso::harness
