/*
 * Hands over two factory callbacks that build the Expo and bare React Native servers as DevServer
 * pointers; nothing is registered from here until RegisterDevServerFactories runs, so call it
 * before a server is needed.
 */
#include <memory>

#include "hotreload/expo_server.h"
#include "hotreload/metro_server.h"
#include "hotreload/providers.h"

namespace tamso::hotreload {

void RegisterDevServerFactories() {
  RegisterExpoDevServerFactory(
      [](std::string work_dir, std::string app_scheme, int port, bool use_exp_prefix) {
        return std::unique_ptr<DevServer>(std::make_unique<ExpoDevServer>(
            std::move(work_dir), std::move(app_scheme), port, use_exp_prefix));
      });
  RegisterBareRNDevServerFactory([](std::string work_dir, int port) {
    return std::unique_ptr<DevServer>(std::make_unique<BareRNDevServer>(std::move(work_dir), port));
  });
}

}  // namespace tamso::hotreload
