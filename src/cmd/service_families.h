// The families of service operations that the commands call, each a narrow
// interface of api that the service client implements. The services value
// hands them out for a credential (Services::serviceFamiliesFor); a test gives
// its own and fakes only the families it uses.
#pragma once

#include <memory>
#include <string>

namespace tamso::api {
class RunsService;
}  // namespace tamso::api

namespace tamso::cmd {

class serviceFamilies {
 public:
  virtual ~serviceFamilies() = default;
  // Starting, following and cancelling runs.
  virtual const api::RunsService& runs() const = 0;
};

// The program's own: one service client for the key and the dev-mode flag
// behind every family.
std::shared_ptr<const serviceFamilies> newClientFamilies(const std::string& api_key, bool dev_mode);

}  // namespace tamso::cmd
