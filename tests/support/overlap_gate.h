// A gate for the handlers of a stand-in route: it counts the callers inside
// at once and, when told to, holds the first ones until a second is inside
// beside them, so a test sees requests overlap however slowly their senders
// start.
//
//   harness::OverlapGate gate;
//   gate.HoldUntilOverlap();
//   svc.On("GET", "/api/v1/x/{id}", [&](const harness::RecordedRequest&) {
//     harness::OverlapGate::Inside inside(gate);
//     return harness::Reply::Json({});
//   });
//   ... run the program ...
//   EXPECT_GE(gate.MostInside(), 2);
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/wait_for.h"

namespace tamso::harness {

class OverlapGate {
 public:
  // Holds each caller until two are inside at once, which ends the holding
  // for good; so does `cap` passing for a caller that waits alone, so a
  // program that sends one at a time fails its test without waiting `cap`
  // for each request.
  void HoldUntilOverlap(std::chrono::milliseconds cap = WaitDeadline());

  // A caller inside the gate, from its construction (which may wait as
  // above) to its end.
  class Inside {
   public:
    explicit Inside(OverlapGate& gate);
    ~Inside();
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

   private:
    OverlapGate& gate_;
  };

  // The most callers that were inside at the same time.
  int MostInside() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool holding_ = false;
  std::chrono::milliseconds cap_{0};
  int inside_ = 0;
  int most_ = 0;
};

}  // namespace tamso::harness
