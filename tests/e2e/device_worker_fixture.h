// The device command fixture with a scriptable worker behind the proxy.
#pragma once

#include "device_fixture.h"
#include "support/fake_worker.h"

namespace tamso::harness {

class DeviceWorkerTest : public DeviceCommandTest {
 protected:
  DeviceWorkerTest() : worker_(svc_) {}

  FakeWorker worker_;
};

}  // namespace tamso::harness
