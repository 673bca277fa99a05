// Project configuration, cursor-proof authorisation and proofs.
#include <fcntl.h>
#include <fmt/format.h>

#include <filesystem>

#include "api/endpoint.h"
#include "api/projects.h"
#include "backendheaders/backendheaders.h"
#include "base/json/codec.h"
#include "base/text.h"
#include "platform/fs/fs.h"

namespace tamso::api {

using base::Context;
using base::Error;

namespace {

// Project reads and writes can take the service longer than other requests.
constexpr base::Duration kProjectConfigurationTimeout = 90s;

}  // namespace

// Copies the options of the ordinary client and changes only the timeout, so other settings carry
// over and httpClient_ keeps its own limit. Each call builds a fresh client and holds it in a
// local until the request is over.
HTTPClient Client::projectConfigurationClient() const {
  platform::http::ClientOptions opts = httpClient_.options();
  opts.timeout = kProjectConfigurationTimeout;
  return HTTPClient(std::move(opts));
}

Result<RepositoryProjectCatalogResponse> Client::ListRepositoryProjects(
    const Context& ctx, std::string_view namespace_, std::string_view provider,
    std::string_view repository_name) const {
  HTTPClient client = projectConfigurationClient();
  // A POST only because the query travels in the body. It changes nothing, so it goes through
  // RetryOn like the GET below.
  return Call<RepositoryProjectCatalogResponse>(
      *this, ctx, Post("/api/v1/projects/catalog").RetryOn(client),
      RepositoryProjectCatalogQuery{std::string(namespace_), std::string(provider),
                                    std::string(repository_name)});
}

Result<ProjectConfigurationReadResponse> Client::ReadProjectConfiguration(
    const Context& ctx, std::string_view project_id, std::string_view namespace_,
    std::string_view provider, std::string_view repository_name,
    std::string_view repository_relative_project_root) const {
  HTTPClient client = projectConfigurationClient();
  // The project id fills the %s of the path; the locator in the body says which repository and
  // project root are meant. The locator is filled by position with four texts, so a swapped pair
  // would still compile.
  return Call<ProjectConfigurationReadResponse>(
      *this, ctx, Post("/api/v1/projects/%s/configuration/read", project_id).RetryOn(client),
      ProjectConfigurationReadRequest{ProjectConfigurationRepositoryLocator{
          std::string(namespace_), std::string(provider), std::string(repository_name),
          std::string(repository_relative_project_root)}});
}

Result<ProjectConfigurationValidateResponse> Client::ValidateProjectConfiguration(
    const Context& ctx, std::string_view project_id,
    const ProjectConfigurationValidateRequest& req) const {
  HTTPClient client = projectConfigurationClient();
  // Goes through RetryOn as the reads do: it asks for a verdict on a configuration and does not
  // store it.
  return Call<ProjectConfigurationValidateResponse>(
      *this, ctx, Post("/api/v1/projects/%s/configuration/validate", project_id).RetryOn(client),
      req);
}

Result<ProjectConfigurationReplaceResponse> Client::ReplaceProjectConfiguration(
    const Context& ctx, std::string_view project_id,
    const ProjectConfigurationReplaceRequest& req) const {
  HTTPClient client = projectConfigurationClient();
  // A write, so OnceOn and not RetryOn. If the answer were lost, a repeat could run into the
  // change its own first try had made, because the request carries a precondition.
  return Call<ProjectConfigurationReplaceResponse>(
      *this, ctx, Put("/api/v1/projects/%s/configuration", project_id).OnceOn(client), req);
}

Result<ProjectCursorProofAuthorizationResponse> Client::GetProjectCursorProofAuthorization(
    const Context& ctx, std::string_view project_id) const {
  HTTPClient client = projectConfigurationClient();
  // Shares its path with AuthorizeProjectCursorProof; the method alone separates reading the state
  // from granting it, and so RetryOn from OnceOn.
  return Call<ProjectCursorProofAuthorizationResponse>(
      *this, ctx,
      Get("/api/v1/projects/%s/cursor-proof-authorization", project_id).RetryOn(client));
}

Result<ProjectCursorProofAuthorizationResponse> Client::AuthorizeProjectCursorProof(
    const Context& ctx, std::string_view project_id) const {
  HTTPClient client = projectConfigurationClient();
  // Sends no body: the project id in the path is all the request says. The answer has the same
  // shape as that of the GET.
  return Call<ProjectCursorProofAuthorizationResponse>(
      *this, ctx, Put("/api/v1/projects/%s/cursor-proof-authorization", project_id).OnceOn(client));
}

// --- Proofs: each builds and sends its one request itself ---

namespace {

// A request with the service's header set, the key trimmed.
Result<HTTPRequest> proofRequest(const Client& c, const Context& ctx, std::string_view method,
                                 std::string_view path) {
  HTTPRequest req{.method = std::string(method), .url = c.BaseURL() + std::string(path)};
  platform::http::Headers& h = req.headers;
  // Trimmed because a key pasted or read with a trailing newline would make a malformed header
  // value.
  std::string key(base::text::TrimSpace(c.GetAPIKey()));
  // With an empty key the header is left out altogether, and the request still goes out for the
  // service to judge.
  if (!key.empty()) h.Set("Authorization", "Bearer " + key);
  h.Set("Content-Type", "application/json");
  h.Set("User-Agent", c.userAgent());
  h.Set("X-Tamso-Client", "cli");
  backendheaders::SetCloudAgentConversationContext(h);
  setCIHeaders(ctx, h);
  setAgentHeaders(h);
  // Comes after all headers are set, so a bad value from the environment is caught here and not
  // while sending. The body is added later by the callers and is not covered.
  if (Status valid = platform::http::Validate(req); !valid.ok()) {
    return Error::Wrap("create request", valid.error());
  }
  return req;
}

}  // namespace

Status Client::PublishProofComment(const Context& ctx, std::string_view body,
                                   std::string_view problem, std::string_view blocked) const {
  // Encoded before the request is built, so a text that cannot be encoded ends the call with
  // nothing sent.
  auto json = base::json::Encode(
      ProofCommentRequest{std::string(body), std::string(problem), std::string(blocked)});
  if (!json.ok()) return Error::Wrap("encode proof comment", json.error());
  HTTPRequest req = TAMSO_TRY(proofRequest(*this, ctx, "PUT", "/api/v1/scm/proof-runs/comment"));
  req.body = platform::http::Body::Bytes(std::move(json).value());
  auto resp = sendBuiltRequest(ctx, std::move(req), "/api/v1/scm/proof-runs/comment", httpClient_);
  if (!resp.ok()) return Error::Wrap("publish proof comment", resp.error());
  // No record is passed to fill, so only success or the service's error is taken from the answer.
  return parseResponse(*resp);
}

Result<SessionProofMediaResponse> Client::PublishSessionProofMedia(const Context& ctx,
                                                                   std::string_view session_id,
                                                                   const std::string& path) const {
  // The file system's errors name the operation and the path themselves.
  auto file = platform::fs::Open(path, O_RDONLY);
  if (!file.ok()) return file.error();
  // The whole file is held in memory for the form part, and it is read before any request exists,
  // so an unreadable file costs no network call.
  auto data = platform::fs::ReadAll(file->get(), SIZE_MAX, path);
  if (!data.ok()) return data.error();

  auto proof_path =
      endpoint_detail::FormatPath("/api/v1/reports-v3/sessions/%s/proof-media", {session_id});
  // A session id that cannot be placed in the path is refused here, before a request is built
  // around it.
  if (proof_path.invalid) return Error(*proof_path.invalid);
  HTTPRequest req = TAMSO_TRY(proofRequest(*this, ctx, "POST", proof_path.path));
  // The transport writes the form's own Content-Type with its boundary.
  req.headers.Del("Content-Type");
  // Only the last path element is sent as the filename: "/tmp/run/clip.mp4" goes out as
  // "clip.mp4", keeping local directories out of the request.
  req.form.push_back({.name = "file",
                      .data = std::move(data).value(),
                      .filename = std::filesystem::path(path).filename().string(),
                      .content_type = "application/octet-stream"});
  // Uses uploadClient_, where the small JSON comment above uses httpClient_, because the body is a
  // whole media file.
  auto resp = sendBuiltRequest(ctx, std::move(req), proof_path.path, uploadClient_);
  if (!resp.ok()) return Error::Wrap("publish proof media", resp.error());
  SessionProofMediaResponse out;
  // Returns early on an error answer, so out is handed back only after it was filled.
  TAMSO_TRY(parseResponse(*resp, &out));
  return out;
}

}  // namespace tamso::api
