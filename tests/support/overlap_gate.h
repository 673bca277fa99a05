// A gate for the handlers of a stand-in route: it counts the callers inside
// at once and, when told to, holds the first ones until enough are inside
// beside each other, so a test sees requests overlap however slowly their
// senders start, and a sender without a limit sends more than it may while
// the first ones are held.
//
//   harness::OverlapGate gate;
//   gate.HoldAtLimit(8);  // the most the program may send at once
//   svc.On("GET", "/api/v1/x/{id}", [&](const harness::RecordedRequest&) {
//     harness::OverlapGate::Inside inside(gate);
//     return harness::Reply::Json({});
//   });
//   ... run the program ...
//   EXPECT_GE(gate.MostInside(), 2);
//   EXPECT_LE(gate.MostInside(), 8);
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/wait_for.h"

namespace tamso::harness {

class OverlapGate {
 public:
  // Holds each caller until n are inside at once, which ends the holding for
  // good; so does `cap` passing for a caller that waits, so a program that
  // sends fewer at once passes through after one cap, not one per request.
  void HoldUntilInside(int n, std::chrono::milliseconds cap = WaitDeadline());
  // HoldUntilInside(2).
  void HoldUntilOverlap(std::chrono::milliseconds cap = WaitDeadline()) { HoldUntilInside(2, cap); }
  // HoldUntilInside(limit), and once `limit` are inside they stay held
  // until one more comes or `linger` has passed: a sender without the limit
  // shows an excess before the first ones are let go. A sender that keeps
  // to the limit always waits out the linger, so it only decides how surely
  // an excess is seen, never whether a sender within the limit passes.
  void HoldAtLimit(int limit, std::chrono::milliseconds linger = std::chrono::milliseconds(200),
                   std::chrono::milliseconds cap = WaitDeadline());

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
  int until_inside_ = 0;
  std::chrono::milliseconds linger_{0};
  std::chrono::milliseconds cap_{0};
  int inside_ = 0;
  int most_ = 0;
};

}  // namespace tamso::harness
