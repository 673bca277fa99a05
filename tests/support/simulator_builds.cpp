/*
 * Plants a simulator app of a chosen age in a temporary home and words a build time the way the
 * program shows it. The planting function returns the whole second it stamped on the files, which
 * the wording function turns into text in UTC.
 */
#include "support/simulator_builds.h"

#include <sys/time.h>

#include <cstdio>
#include <stdexcept>

namespace tamso::harness {

std::time_t PlantSimulatorBuild(const TempDir& home,
                                const std::map<std::string, std::string>& files,
                                std::chrono::seconds age) {
  const std::string app = kSimulatorApp;
  timeval when[2];
  ::gettimeofday(&when[0], nullptr);
  when[0].tv_sec -= static_cast<time_t>(age.count());
  // utimes takes the access time and the modification time; both are set alike.
  when[1] = when[0];
  for (const auto& [rel, content] : files) {
    home.Write(app + "/" + rel, content);
    if (::utimes(home.Path(app + "/" + rel).c_str(), when) != 0) {
      throw std::runtime_error("cannot set the time of " + rel);
    }
  }
  // The folder comes last because creating entries in it moves its modification time to now.
  if (::utimes(home.Path(app).c_str(), when) != 0) {
    throw std::runtime_error("cannot set the time of the simulator app");
  }
  return when[0].tv_sec;
}

std::string ShownBuildTime(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char clock[8];
  std::snprintf(clock, sizeof clock, "%02d:%02d", tm.tm_hour, tm.tm_min);
  return std::string(kDays[tm.tm_wday]) + " " + kMonths[tm.tm_mon] + " " +
         std::to_string(tm.tm_mday) + " " + clock;
}

}  // namespace tamso::harness
