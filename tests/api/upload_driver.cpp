// Runs one build upload with the real client, so that tests (and the upload
// benchmark) can run it as a child process and interrupt it.
//
//   api_upload_driver APP_ID VERSION FILE [PLATFORM]
//
// The service is TAMSO_BACKEND_URL, the key TAMSO_API_KEY; resume records go
// to $HOME/.tamso/uploads. Debug lines go to standard error; the created
// build is printed as JSON on standard output. Exit status 0 on success, 1 on
// an upload failure (its text on standard error), 2 on bad arguments.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "api/client.h"
#include "api/upload_build.h"
#include "base/json/codec.h"
#include "base/json/writer.h"

int main(int argc, char** argv) {
  using namespace tamso;
  if (argc < 4 || argc > 5) {
    fprintf(stderr, "usage: %s APP_ID VERSION FILE [PLATFORM]\n", argv[0]);
    return 2;
  }
  api::SetDebugLogger([](std::string_view line) {
    fprintf(stderr, "[debug] %.*s\n", static_cast<int>(line.size()), line.data());
  });
  const char* key = getenv("TAMSO_API_KEY");
  api::Client client = api::NewClientWithDevMode(api::Credential{key ? key : ""}, false);
  api::UploadBuildRequest req{.AppID = argv[1], .Version = argv[2], .FilePath = argv[3]};
  if (argc == 5) req.Metadata["platform"] = argv[4];
  auto build = client.UploadBuild(base::Background(), req);
  if (!build.ok()) {
    fprintf(stderr, "error: %s\n", build.error().text().c_str());
    return 1;
  }
  auto text = base::json::Encode(*build, base::json::kCompactLine);
  fputs(text.ok() ? text->c_str() : "{}\n", stdout);
  return 0;
}
