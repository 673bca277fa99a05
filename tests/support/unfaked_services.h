// Bases for fakes of the service families: every operation fails with
// "<Family>.<Operation> is not faked", so a fake overrides only what its test
// uses and an unexpected call shows up as an error of that test.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/account.h"
#include "api/account_service.h"
#include "api/annotations_service.h"
#include "api/apps.h"
#include "api/apps_service.h"
#include "api/computers_service.h"
#include "api/device_authorization.h"
#include "api/devices.h"
#include "api/devices_service.h"
#include "api/executions.h"
#include "api/explorations.h"
#include "api/explorations_service.h"
#include "api/graph_service.h"
#include "api/hot_reload_service.h"
#include "api/integrations.h"
#include "api/integrations_service.h"
#include "api/library.h"
#include "api/library_service.h"
#include "api/projects.h"
#include "api/projects_service.h"
#include "api/records.h"
#include "api/remote_builds.h"
#include "api/remote_builds_service.h"
#include "api/reports.h"
#include "api/reports_service.h"
#include "api/run_follow.h"
#include "api/runs_service.h"
#include "api/tags_service.h"
#include "api/test_variables_service.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "api/tovra_annotations.h"
#include "api/tovra_graph.h"
#include "api/trace_export.h"
#include "api/trace_handoff.h"
#include "api/trace_service.h"
#include "api/transfers_service.h"
#include "api/upload_build.h"
#include "api/variables.h"
#include "api/variables_service.h"
#include "api/workflows.h"
#include "api/workflows_service.h"
#include "base/context.h"
#include "base/error.h"

namespace tamso::testing {

// "<Family>.<Operation> is not faked"; each operation passes its class's
// kFamily and its own __func__, so the name cannot drift from the operation.
inline base::Error unfaked(std::string_view family, std::string_view operation) {
  // Both views are copied into std::string because operator+ does not join two string_views. For
  // the family "TagsService" and the operation "ListTags" the text is "TagsService.ListTags is not
  // faked". The function is inline, so several test files can include this header without a
  // duplicate definition at link time.
  return base::Error(std::string(family) + "." + std::string(operation) + " is not faked");
}

// The classes below repeat this pattern: a test derives from the base, overrides the operations it
// expects, and passes the object where an api::AccountService is wanted. An operation left alone
// ends up in the body here through the virtual call, reads no argument and returns an error. The
// class adds no data member of its own, so one call leaves nothing behind for the next.
class UnfakedAccount : public api::AccountService {
 public:
  // A static constexpr member takes no room in the object and is implicitly inline, so no .cpp has
  // to define it. It is public, so a test can use it to build the message it expects. A derived
  // fake that declares its own kFamily hides this one only in its own scope; the bodies here keep
  // using "AccountService".
  static constexpr std::string_view kFamily = "AccountService";

  // The base::Error converts on return to the Result, so there is no ValidateAPIKeyResponse to
  // read. __func__ is the bare function name without class or parameters, which is why it must be
  // used directly in the method: inside a lambda it would name the lambda's call operator instead.
  base::Result<api::ValidateAPIKeyResponse> ValidateAPIKey(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  // There is no payload, so the return type is a Status; the same base::Error converts to it as
  // well, and one helper serves both kinds of operation.
  base::Status RevokeCLIAPIKey(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // The context has no parameter name because it is not read: whatever state it is in, the caller
  // gets this same error.
  base::Result<api::BillingPlanResponse> GetBillingPlan(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  // The operation is const, like the others in this header, so a fake that records the request it
  // was given needs a mutable member or a pointer to storage outside itself.
  base::Result<api::SupportRequestResponse> CreateSupportRequest(
      const base::Context&, const api::SupportRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  // Neither this body nor RedeemCLIDeviceCredential calls the other, so a test that goes through
  // both has to fake both.
  base::Result<api::CreateCLIDeviceAuthorizationResponse> CreateCLIDeviceAuthorization(
      const base::Context&, const api::CreateCLIDeviceAuthorizationRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  // A string_view does not own its characters. An override that keeps the argument for a later
  // check must copy it to a std::string, since the caller's buffer may be gone by then.
  base::Result<api::RedeemCLIDeviceCredentialResponse> RedeemCLIDeviceCredential(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::TestsService. The operations share no store: a fake that accepts a test
// in CreateTest has to return it from GetTest and from the list operations itself, if the code
// under test reads it back.
class UnfakedTests : public api::TestsService {
 public:
  // This text must match the class it stands in. A class copied from another one compiles with the
  // old family name, and its errors then point to the wrong service.
  static constexpr std::string_view kFamily = "TestsService";

  // The two ints have the same type and stand side by side, so the compiler cannot tell them
  // apart. Take their order from the declaration in api::TestsService when naming them in an
  // override.
  base::Result<api::CLISimpleTestListResponse> ListOrgTests(const base::Context&, int,
                                                            int) const override {
    return unfaked(kFamily, __func__);
  }
  // This does not go through ListOrgTests. A fake that serves pages there still gets
  // "TestsService.ListAllOrgTests is not faked" from here, so code that asks for the whole list
  // needs this override too.
  base::Result<std::vector<api::SimpleTest>> ListAllOrgTests(const base::Context&,
                                                             int) const override {
    return unfaked(kFamily, __func__);
  }
  // The error is not an answer that the test does not exist. To act out a missing test, override
  // this and return the error that the program expects for that case.
  base::Result<api::TestSummary> GetTest(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CreateTestResponse> CreateTest(const base::Context&,
                                                   const api::CreateTestRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::UpdateTestResponse> UpdateTest(const base::Context&,
                                                   const api::UpdateTestRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::DeleteTestResponse> DeleteTest(const base::Context&,
                                                   std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::DuplicateTestResponse> DuplicateTest(
      const base::Context&, const api::DuplicateTestRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TestVersionListResponse> GetTestVersions(const base::Context&,
                                                             std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // The last argument is an int64_t; an override that records it in a 32-bit int would lose values
  // above 2147483647.
  base::Status RestoreTestVersion(const base::Context&, std::string_view, int64_t) const override {
    return unfaked(kFamily, __func__);
  }
  // Four string_views follow the context, and swapping two of them still compiles. A fake that
  // checks them needs a distinct value in each place, such as "a", "b", "c" and "d", for a swap to
  // show up.
  base::Status UpdateDeviceTarget(const base::Context&, std::string_view, std::string_view,
                                  std::string_view, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // The Object comes by reference and is neither read nor copied here. A fake that keeps it past
  // the call needs its own copy, not the address.
  base::Status ReplaceTestRunConfig(const base::Context&, std::string_view,
                                    const base::json::Object&, int64_t) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLITestListWithTagsResponse> ListOrgTestsWithTags(const base::Context&, int,
                                                                      int) const override {
    return unfaked(kFamily, __func__);
  }
  // The error stands for a call that failed, not for a verdict on the YAML. A test of rejected
  // YAML has to override this and put the verdict in a ValidateYAMLResponse.
  base::Result<api::ValidateYAMLResponse> ValidateYAML(
      const base::Context&, const api::ValidateYAMLRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CreateTestFromBlocksResponse> CreateTestFromBlocks(
      const base::Context&, const api::CreateTestFromBlocksRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  // Starting and asking for the status are independent here. With only this one faked, the code
  // under test gets past the start and then stops at "TestsService.GetRecordingCompileStatus is
  // not faked".
  base::Result<api::CompileRecordingStartResponse> StartRecordingCompile(
      const base::Context&, const api::CompileRecordingRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  // Repeated calls give the same error, as nothing is counted here. A fake whose answer changes
  // from call to call must keep its own step counter.
  base::Result<api::CompileRecordingStatusResponse> GetRecordingCompileStatus(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::TagsService. When an operation is added to the service and to this class,
// the fakes derived from here inherit it with its error and need no edit.
class UnfakedTags : public api::TagsService {
 public:
  static constexpr std::string_view kFamily = "TagsService";

  base::Result<api::CLITagListResponse> ListTags(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLITagResponse> CreateTag(const base::Context&,
                                              const api::CLICreateTagRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLITagResponse> UpdateTag(const base::Context&, std::string_view,
                                              const api::CLIUpdateTagRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status DeleteTag(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // This fails instead of giving back an empty vector. Code that takes no tags as normal would
  // carry on with an empty list, and the unexpected call would go unseen.
  base::Result<std::vector<api::CLITagResponse>> GetTestTags(const base::Context&,
                                                             std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLISyncTagsResponse> SyncTestTags(
      const base::Context&, std::string_view, const api::CLISyncTagsRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  // No call to SyncTestTags is made from here, so a fake that records single syncs sees nothing of
  // a bulk one.
  base::Result<api::CLIBulkSyncTagsResponse> BulkSyncTestTags(
      const base::Context&, const api::CLIBulkSyncTagsRequest&) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::RunsService. Each step answers for itself: faking ExecuteTest does not
// make GetTestStatus or ReadTestRun know the run, so a fake of a whole run overrides each
// operation that the code under test reaches.
class UnfakedRuns : public api::RunsService {
 public:
  static constexpr std::string_view kFamily = "RunsService";

  // The handler is not used, so the caller gets the error at once and no event arrives. A fake
  // that plays events has to hand them to the handler before it returns its Status, because the
  // handler is only lent by reference and may not outlive the call.
  base::Status StreamRunEvents(const base::Context&, const api::RunEventsHandler&) const override {
    return unfaked(kFamily, __func__);
  }
  // ReadTestRun, ReadWorkflowRun and ReadWorkflowRunTests have the same parameters and result
  // type, so overriding the wrong one of the three still compiles. The message then names the one
  // that was really asked for.
  base::Result<api::RunFollowAnswer> ReadTestRun(const base::Context&,
                                                 std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::RunFollowAnswer> ReadWorkflowRun(const base::Context&,
                                                     std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::RunFollowAnswer> ReadWorkflowRunTests(const base::Context&,
                                                          std::string_view) const override {
    return unfaked(kFamily, __func__);
  }

  // No ExecuteTestResponse comes back, so the code under test has nothing to pass on to later
  // status or cancel calls; a test that goes beyond this point needs the override.
  base::Result<api::ExecuteTestResponse> ExecuteTest(
      const base::Context&, const api::ExecuteTestRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ExecuteWorkflowResponse> ExecuteWorkflow(
      const base::Context&, const api::ExecuteWorkflowRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLITestStatusResponse> GetTestStatus(const base::Context&,
                                                         std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CancelTestResponse> CancelTest(const base::Context&,
                                                   std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::WorkflowCancelResponse> CancelWorkflow(const base::Context&,
                                                           std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIWorkflowStatusResponse> GetWorkflowStatus(const base::Context&,
                                                                 std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // The ints are not checked, so zero and negative values give the same error as ordinary ones. A
  // test of range checks sees only what the code under test does before it calls.
  base::Result<api::CLIWorkflowHistoryResponse> GetWorkflowHistory(const base::Context&,
                                                                   std::string_view, int,
                                                                   int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIUnifiedWorkflowReportResponse> GetWorkflowUnifiedReport(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIEnhancedHistoryResponse> GetTestEnhancedHistory(const base::Context&,
                                                                       std::string_view, int,
                                                                       int) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::WorkflowsService. None of the four listings and none of the updates is
// written in terms of another, so the message names exactly the one that the code under test
// chose.
class UnfakedWorkflows : public api::WorkflowsService {
 public:
  static constexpr std::string_view kFamily = "WorkflowsService";

  base::Result<api::CLIWorkflowListResponse> ListWorkflowsPage(const base::Context&, int,
                                                               int) const override {
    return unfaked(kFamily, __func__);
  }
  // It returns the same CLIWorkflowListResponse as ListWorkflowsPage but does not forward to it; a
  // fake that serves both can let one override call the other.
  base::Result<api::CLIWorkflowListResponse> ListWorkflows(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::vector<api::SimpleWorkflow>> ListAllWorkflows(const base::Context&,
                                                                  int) const override {
    return unfaked(kFamily, __func__);
  }
  // This has one int more than ListAllWorkflows and is otherwise alike. An override written with a
  // single int does not match; the override keyword turns that slip into a compile error, while
  // without it a call through the interface would still end here.
  base::Result<std::vector<api::SimpleWorkflow>> ListWorkflowsBounded(const base::Context&, int,
                                                                      int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLICreateWorkflowResponse> CreateWorkflow(
      const base::Context&, const api::CLICreateWorkflowRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::Workflow> GetWorkflow(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::WorkflowInfoResponse> GetWorkflowInfo(const base::Context&,
                                                          std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIDeleteWorkflowResponse> DeleteWorkflow(const base::Context&,
                                                              std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status UpdateWorkflowName(const base::Context&, std::string_view,
                                  std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // The Object is passed by pointer, so it can be null, and the body here does not follow it. An
  // override has to test it before reading, and should record null and an empty object as two
  // different cases.
  base::Status UpdateWorkflowLocationConfig(const base::Context&, std::string_view,
                                            const base::json::Object*, bool) const override {
    return unfaked(kFamily, __func__);
  }
  // The parameter types are those of UpdateWorkflowLocationConfig. A fake that sends both to one
  // helper has to pass along which was called, or a test cannot tell one change from the other.
  base::Status UpdateWorkflowBuildConfig(const base::Context&, std::string_view,
                                         const base::json::Object*, bool) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status UpdateWorkflowRunConfig(const base::Context&, std::string_view,
                                       const api::WorkflowRunConfig*) const override {
    return unfaked(kFamily, __func__);
  }
  // Each optional tells a missing number from zero: std::nullopt and 0 are different arguments. A
  // fake should record the optionals as they come, since value_or(0) would make the two look
  // alike.
  base::Status UpdateWorkflowRunConfigMembers(const base::Context&, std::string_view,
                                              std::optional<int64_t>,
                                              std::optional<int64_t>) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::vector<api::WorkflowTestWithPolicy>> GetWorkflowTestsWithPolicy(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status UpdateWorkflowTestFailurePolicy(const base::Context&, std::string_view,
                                               std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // The list may be empty, and here that fails just like a filled one. A fake that looks at it
  // after the call needs a copy of the vector.
  base::Status UpdateWorkflowTests(const base::Context&, std::string_view,
                                   const std::vector<std::string>&) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::AppsService. Pages, full lists and single reads are separate operations,
// so a fake backed by one list of builds must answer from it in each override that it needs.
class UnfakedApps : public api::AppsService {
 public:
  static constexpr std::string_view kFamily = "AppsService";

  base::Result<api::CLIPaginatedAppsResponse> ListApps(const base::Context&, std::string_view, int,
                                                       int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIPaginatedAppsResponse> SearchApps(const base::Context&, std::string_view,
                                                         std::string_view, int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::vector<api::App>> ListAllApps(const base::Context&, std::string_view,
                                                  int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::BuildVersionsPage> ListBuildVersionsPage(const base::Context&, std::string_view,
                                                             int, int) const override {
    return unfaked(kFamily, __func__);
  }
  // This takes no page and does not walk through ListBuildVersionsPage, so a fake of the page
  // operation alone leaves this one failing.
  base::Result<std::vector<api::BuildVersion>> ListBuildVersions(const base::Context&,
                                                                 std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::App> GetApp(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CreateAppResponse> CreateApp(const base::Context&,
                                                 const api::CreateAppRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIDeleteAppResponse> DeleteApp(const base::Context&,
                                                    std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::vector<api::App>> FindDevClientBuilds(const base::Context&,
                                                          std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // A caller can meet three outcomes: an error, a success without a build version, and a success
  // with one. The base gives the first. A test of an app that has no builds must return an empty
  // std::optional as a success instead of leaving this unfaked.
  base::Result<std::optional<api::BuildVersion>> GetLatestBuildVersion(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // In spite of the name the payload is a whole BuildVersionDetail and not a bare string, so that
  // is what an override has to fill in.
  base::Result<api::BuildVersionDetail> GetBuildVersionDownloadURL(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::DeleteBuildVersionResponse> DeleteBuildVersion(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // Nothing is sent and no file is opened, as the request is ignored. The call does not pass
  // through api::TransfersService either, so a fake of the transfers sees no upload from here.
  base::Result<api::UploadBuildResponse> UploadBuild(
      const base::Context&, const api::UploadBuildRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CreateBuildFromURLResponse> CreateBuildFromURL(
      const base::Context&, const api::CreateBuildFromURLRequest&) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::DevicesService. This class keeps no list of sessions, so a fake has to
// remember what its StartDevice handed out if the code under test lists, reads or stops that
// session later.
class UnfakedDevices : public api::DevicesService {
 public:
  static constexpr std::string_view kFamily = "DevicesService";

  // The request comes by pointer, unlike the reference in GroundElement, so an override must allow
  // for null before it reads a field.
  base::Result<api::StartDeviceResponse> StartDevice(
      const base::Context&, const api::StartDeviceRequest*) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::AllPlatformTargets> GetDeviceTargets(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::GroundElementResponse> GroundElement(
      const base::Context&, const api::GroundElementRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::WorkerConnectionResponse> GetWorkerWSURL(const base::Context&,
                                                             std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ActiveDeviceSessionsResponse> GetActiveDeviceSessions(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::DeviceSessionDetail> GetDeviceSessionByID(const base::Context&,
                                                              std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::DeviceSessionHistoryResponse> GetDeviceSessionHistory(const base::Context&, int,
                                                                          int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CancelDeviceResponse> CancelDevice(const base::Context&,
                                                       std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // The signature and response type are those of CancelDevice, yet a fake that counts only one of
  // them misses the calls to the other. One log fed by both overrides, with the operation name in
  // each entry, keeps the difference visible.
  base::Result<api::CancelDeviceResponse> StopDeviceSession(const base::Context&,
                                                            std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // Although the payload type is std::string, the message goes into the Result as an error, so a
  // caller that checks for failure does not take it for the contents of a screenshot.
  base::Result<std::string> ProxyScreenshot(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // ProxyResult is nested in the interface, hence the qualified name. The optional Value tells no
  // value at all (std::nullopt) from a Value that is present and holds JSON null; a fake that
  // records the argument should keep the two apart.
  base::Result<api::DevicesService::ProxyResult> ProxyWorkerRequest(
      const base::Context&, std::string_view, std::string_view,
      const std::optional<base::json::Value>&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::SessionArtifactUploadResponse> GetSessionArtifactUploadURL(
      const base::Context&, std::string_view,
      const api::SessionArtifactUploadRequest&) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::ReportsService. The reads by execution and by session take the same
// parameter types and give the same envelope, so the operation name in the message is what shows
// which path the code under test took.
class UnfakedReports : public api::ReportsService {
 public:
  static constexpr std::string_view kFamily = "ReportsService";

  // Three bools in a row can be swapped without a compile error. A fake that checks them needs
  // more than one call: true, false, false shows the first one changing places with another, but a
  // swap of the last two stays hidden until a call with false, true, false is checked as well.
  base::Result<api::CLIReportContextEnvelope> GetReportContextByExecution(const base::Context&,
                                                                          std::string_view, bool,
                                                                          bool,
                                                                          bool) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIReportContextEnvelope> GetReportBySession(const base::Context&,
                                                                 std::string_view, bool, bool,
                                                                 bool) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::DeviceLogsDownloadResponse> GetDeviceLogsDownloadURL(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // Parameters and response type are the same as in GenerateShareableSessionLink, so a body pasted
  // from one into the other compiles. Giving the two fakes different link texts lets a test see
  // which one was used.
  base::Result<api::CLIShareableLinkResponse> GenerateShareableLink(
      const base::Context&, std::string_view, std::string_view,
      std::optional<int64_t>) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIShareableLinkResponse> GenerateShareableSessionLink(
      const base::Context&, std::string_view, std::string_view,
      std::optional<int64_t>) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIWorkflowShareableLinkResponse> GenerateWorkflowShareableLink(
      const base::Context&, std::string_view, std::string_view,
      std::optional<int64_t>) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::DashboardMetrics> GetDashboardMetrics(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::LibraryService, which takes in modules, scripts and organisation files.
// The groups do not touch each other here, so a test of scripts can leave the rest alone and learn
// from the error if the code strays into it.
class UnfakedLibrary : public api::LibraryService {
 public:
  static constexpr std::string_view kFamily = "LibraryService";

  base::Result<api::CLIModulesListResponse> ListModules(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIModuleSingleResponse> GetModule(const base::Context&,
                                                       std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIModuleSingleResponse> CreateModule(
      const base::Context&, const api::CLICreateModuleRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIModuleSingleResponse> UpdateModule(
      const base::Context&, std::string_view, const api::CLIUpdateModuleRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIDeleteModuleResponse> DeleteModule(const base::Context&,
                                                          std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ModuleVersionListResponse> GetModuleVersions(const base::Context&,
                                                                 std::string_view, int,
                                                                 int) const override {
    return unfaked(kFamily, __func__);
  }
  // Restoring is not tied to the reads. A fake that accepts the restore has to change what its
  // GetModule and GetModuleVersions return, if the code under test reads the module again.
  base::Status RestoreModuleVersion(const base::Context&, std::string_view,
                                    int64_t) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ModuleUsageResponse> GetModuleUsage(const base::Context&,
                                                        std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIScriptListResponse> ListScripts(const base::Context&, std::string_view, int,
                                                       int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIScriptInfo> GetScript(const base::Context&,
                                             std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIScriptInfo> CreateScript(const base::Context&,
                                                const api::CLICreateScriptRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIScriptInfo> UpdateScript(const base::Context&, std::string_view,
                                                const api::CLIUpdateScriptRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  // This gives only a Status, where DeleteModule gives a CLIDeleteModuleResponse, so an override
  // has no fields to fill and reports just success or an error.
  base::Status DeleteScript(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIScriptUsageResponse> GetScriptUsage(const base::Context&,
                                                           std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIOrgFileListResponse> ListOrgFiles(const base::Context&, int,
                                                         int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIOrgFileDownloadResponse> GetOrgFileDownloadURL(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIOrgFile> UpdateOrgFile(const base::Context&, std::string_view,
                                              const api::CLIOrgFileUpdateRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status DeleteOrgFile(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // GetOrgFileReplaceURL returns the same response type but takes one string_view more. A fake can
  // build both answers in one helper; separate records then show which of the two the code under
  // test asked for.
  base::Result<api::CLIOrgFileUploadResponse> GetOrgFileUploadURL(
      const base::Context&, const api::CLIOrgFileUploadRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIOrgFileUploadResponse> GetOrgFileReplaceURL(
      const base::Context&, std::string_view, const api::CLIOrgFileUploadRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  // Nothing here checks that an upload address was asked for first, so a test that cares about the
  // order must have its fake note the calls.
  base::Result<api::CLIOrgFile> CompleteOrgFileUpload(
      const base::Context&, std::string_view,
      const api::CLIOrgFileCompleteUploadRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  // This does not run GetOrgFileUploadURL, a transfer and CompleteOrgFileUpload, so faking those
  // three does not make it succeed. The std::string comes before the two string_views here, but
  // after the first one in ReplaceOrgFileContent, so an argument list cannot be carried over
  // unchanged.
  base::Result<api::CLIOrgFile> UploadOrgFile(const base::Context&, const std::string&,
                                              std::string_view, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CLIOrgFile> ReplaceOrgFileContent(const base::Context&, std::string_view,
                                                      const std::string&, std::string_view,
                                                      std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::VariablesService, with one set of operations for global variables and one
// for launch variables. The sets have their own response types and share no data here, so a
// variable added through one shows up in the other only if the fake arranges it.
class UnfakedVariables : public api::VariablesService {
 public:
  static constexpr std::string_view kFamily = "VariablesService";

  base::Result<api::GlobalVariablesResponse> ListGlobalVariables(
      const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  // The std::optional<bool> has three states: nothing, false and true. Testing the optional itself
  // in an if tells only that a value is present, so a present false would pass for true; an
  // override has to read the value inside after that check.
  base::Result<api::GlobalVariableResponse> AddGlobalVariable(const base::Context&,
                                                              std::string_view, std::string_view,
                                                              std::optional<bool>) const override {
    return unfaked(kFamily, __func__);
  }
  // The optional string_view tells a value that was left out (std::nullopt) from an empty text. A
  // fake that turns the first into "" loses the difference.
  base::Result<api::GlobalVariableResponse> UpdateGlobalVariable(
      const base::Context&, std::string_view, std::string_view, std::optional<std::string_view>,
      std::optional<bool>) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status DeleteGlobalVariable(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::OrgLaunchVariablesResponse> ListOrgLaunchVariables(
      const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::OrgLaunchVariableResponse> AddOrgLaunchVariable(
      const base::Context&, std::string_view, std::string_view, std::optional<std::string_view>,
      std::optional<bool>) const override {
    return unfaked(kFamily, __func__);
  }
  // Three optional string_views follow each other, so a text handed to the wrong one still
  // compiles. A fake should record all three and mark the missing ones: if a test sets only the
  // middle one, the record must read nullopt, text, nullopt.
  base::Result<api::OrgLaunchVariableResponse> UpdateOrgLaunchVariable(
      const base::Context&, std::string_view, std::optional<std::string_view>,
      std::optional<std::string_view>, std::optional<std::string_view>,
      std::optional<bool>) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::OrgLaunchVariableDeleteResponse> DeleteOrgLaunchVariable(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::IntegrationsService. Both operations take only the context, so no other
// argument can steer a fake; one that has to answer differently from call to call must count the
// calls or be set by the test.
class UnfakedIntegrations : public api::IntegrationsService {
 public:
  static constexpr std::string_view kFamily = "IntegrationsService";

  base::Result<api::GithubInstallURLResponse> GetGithubInstallURL(
      const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::GithubRepositoriesResponse> GetGithubRepositories(
      const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::TestVariablesService. UnfakedTests and UnfakedVariables are other
// families with similar names; the first word of the message settles which of the three was
// called.
class UnfakedTestVariables : public api::TestVariablesService {
 public:
  static constexpr std::string_view kFamily = "TestVariablesService";

  base::Result<api::CustomVariablesResponse> ListCustomVariables(const base::Context&,
                                                                 std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::CustomVariableResponse> AddCustomVariable(const base::Context&,
                                                              std::string_view, std::string_view,
                                                              std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // Parameter and return types equal those of RenameCustomVariable, so an override body moved
  // between the two compiles while making the wrong change.
  base::Status UpdateCustomVariableValue(const base::Context&, std::string_view, std::string_view,
                                         std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status RenameCustomVariable(const base::Context&, std::string_view, std::string_view,
                                    std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status DeleteCustomVariable(const base::Context&, std::string_view,
                                    std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // This does not call DeleteCustomVariable for each variable, so a fake that counts single
  // deletions stays at zero.
  base::Status DeleteAllCustomVariables(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // The error is not a no. Absence has to be stated in a CheckVariableExistsResponse that an
  // override returns as a success; without the override the code under test takes its error path.
  base::Result<api::CheckVariableExistsResponse> CheckCustomVariableExists(
      const base::Context&, std::string_view, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::OrgLaunchVariablesResponse> ListTestLaunchEnvVarAttachments(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // The list is passed by pointer, so three inputs are possible: null, an empty vector and a
  // filled one. An override must check for null before it reads the size, and keep null apart from
  // empty in what it records.
  base::Result<api::OrgLaunchVariablesResponse> ReplaceTestLaunchEnvVarAttachments(
      const base::Context&, std::string_view, const std::vector<std::string>*) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::TransfersService. The bodies do no network or file work and return a bare
// Status, so a fake has to bring about any effect itself, such as writing the file that the code
// under test opens next.
class UnfakedTransfers : public api::TransfersService {
 public:
  static constexpr std::string_view kFamily = "TransfersService";

  base::Status UploadFileToPresignedURL(const base::Context&, std::string_view, std::string_view,
                                        const std::string&, int64_t) const override {
    return unfaked(kFamily, __func__);
  }
  // std::map keeps its keys sorted and unique, so a fake that writes the entries out gets a stable
  // order: inserting "b" and then "a" gives a, b. A test can compare that text directly.
  base::Status UploadFileToPresignedURLWithHeaders(const base::Context&, std::string_view,
                                                   const std::map<std::string, std::string>&,
                                                   const std::string&, int64_t) const override {
    return unfaked(kFamily, __func__);
  }
  // No int64_t is passed here, unlike in the other two uploads, so a fake that logs one for each
  // upload has none to take from the arguments.
  base::Status UploadFileToPresignedPost(const base::Context&, std::string_view,
                                         const std::map<std::string, std::string>&,
                                         const std::string&) const override {
    return unfaked(kFamily, __func__);
  }
  // The target is left as it was. An override that reports success without writing a file may let
  // the code under test go on and fail at a later step, far from the cause.
  base::Status DownloadFileFromURL(const base::Context&, std::string_view,
                                   const std::string&) const override {
    return unfaked(kFamily, __func__);
  }
  // The signature is that of DownloadFileFromURL, and here only the message differs. If the code
  // under test can take either path, a fake must override both.
  base::Status DownloadNewFileFromURL(const base::Context&, std::string_view,
                                      const std::string&) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::AnnotationsService. Several operations come in pairs, one plain and one
// ending in ForSession with one string_view more, and neither of a pair forwards to the other. A
// fake for code that works both ways needs both overrides, or a helper that they share.
class UnfakedAnnotations : public api::AnnotationsService {
 public:
  static constexpr std::string_view kFamily = "AnnotationsService";

  // Six string_views come before the int. A test that passes empty text for all but one of them
  // proves the place of that one only; six distinct values in a single call check them all.
  base::Result<api::TovraAnnotationFeedbackResponse> ListTovraAnnotationFeedback(
      const base::Context&, std::string_view, std::string_view, std::string_view, std::string_view,
      std::string_view, std::string_view, int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraAnnotationThreadResponse> GetTovraAnnotationThread(
      const base::Context&, std::string_view, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraAnnotationThreadResponse> GetTovraAnnotationThreadForSession(
      const base::Context&, std::string_view, std::string_view, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::string> GetTovraAnnotationThreadScreenshotURL(const base::Context&,
                                                                  std::string_view,
                                                                  std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::string> GetTovraAnnotationThreadScreenshotURLForSession(
      const base::Context&, std::string_view, std::string_view, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraAnnotationComment> GetTovraAnnotationComment(
      const base::Context&, std::string_view, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraAnnotationObservationThreadsResponse>
  ListTovraObservationAnnotationThreads(const base::Context&, std::string_view,
                                        std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraAnnotationAnchorPreviewResponse> PreviewTovraAnnotationAnchor(
      const base::Context&, std::string_view, std::string_view,
      const api::TovraAnnotationAnchorPreviewRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraSessionAnnotationAnchorPreviewResponse>
  PreviewSessionTovraAnnotationAnchor(
      const base::Context&, std::string_view,
      const api::TovraSessionAnnotationAnchorPreviewRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::OrganizationMembersResponse> ListTovraAnnotationMembers(const base::Context&,
                                                                            std::string_view,
                                                                            int) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraGroundedAnnotationThreadCreateResponse>
  CreateGroundedTovraAnnotationThread(
      const base::Context&, std::string_view, std::string_view,
      const api::TovraGroundedAnnotationThreadCreateRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraGroundedAnnotationThreadCreateResponse>
  CreateSessionGroundedTovraAnnotationThread(
      const base::Context&, std::string_view,
      const api::TovraSessionGroundedAnnotationThreadCreateRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  // Declaring and completing an upload are separate calls. If a fake's
  // CompleteTovraAnnotationAttachmentUpload is to accept only uploads that were declared, this
  // override has to remember what it handed out.
  base::Result<api::TovraAttachmentUploadResponse> DeclareTovraAnnotationAttachmentUpload(
      const base::Context&, std::string_view,
      const api::TovraAttachmentUploadRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraAttachment> CompleteTovraAnnotationAttachmentUpload(
      const base::Context&, std::string_view, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraAnnotationCommentResponse> AddTovraAnnotationReply(
      const base::Context&, std::string_view, std::string_view,
      const api::TovraAnnotationReplyRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraAnnotationCommentResponse> AddTovraAnnotationReplyForSession(
      const base::Context&, std::string_view, std::string_view, std::string_view,
      const api::TovraAnnotationReplyRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraAnnotationThreadResponse> ChangeTovraAnnotationStatus(
      const base::Context&, std::string_view, std::string_view, std::string_view,
      const api::TovraAnnotationStatusChangeRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  // Four string_views stand before the request, one more than in ChangeTovraAnnotationStatus. The
  // types do not show which place the extra one takes, so names copied from the shorter form by
  // position may be shifted; take them from api::AnnotationsService.
  base::Result<api::TovraAnnotationThreadResponse> ChangeTovraAnnotationStatusForSession(
      const base::Context&, std::string_view, std::string_view, std::string_view, std::string_view,
      const api::TovraAnnotationStatusChangeRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraAnnotationThreadResponse> SetTovraAnnotationSeverity(
      const base::Context&, std::string_view, std::string_view,
      const api::TovraAnnotationSeverityChangeRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraAnnotationThreadResponse> SetTovraAnnotationSeverityForSession(
      const base::Context&, std::string_view, std::string_view, std::string_view,
      const api::TovraAnnotationSeverityChangeRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraAnnotationThreadResponse> MoveTovraAnnotationThread(
      const base::Context&, std::string_view, std::string_view,
      const api::TovraAnnotationAnchorMoveRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraAnnotationComment> EditTovraAnnotationComment(
      const base::Context&, std::string_view, std::string_view,
      const api::TovraAnnotationCommentEditRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  // Deleting returns a TovraAnnotationComment and not a bare Status, so a fake has to supply a
  // comment even for a deletion that succeeds.
  base::Result<api::TovraAnnotationComment> DeleteTovraAnnotationComment(
      const base::Context&, std::string_view, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::ComputersService. Two operations open a shell session and return the same
// MacShellSession type, and TerminateMacShellSession takes no note of either; a fake that logs
// each opening and each end can show that no session is left over.
class UnfakedComputers : public api::ComputersService {
 public:
  static constexpr std::string_view kFamily = "ComputersService";

  base::Result<api::CustomerComputerList> ListComputers(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::MacShellSession> OpenComputerShellSession(const base::Context&,
                                                              std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::MacShellSession> OpenMacShellSession(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  // If the code under test ignores errors while cleaning up, the error from here never reaches the
  // test. A fake that counts the calls is then the surer check.
  base::Status TerminateMacShellSession(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::ExplorationsService. Launching, reading and cancelling are not linked
// here, so a fake has to move a run from started to finished or cancelled in its own data for
// GetExploration to show it.
class UnfakedExplorations : public api::ExplorationsService {
 public:
  static constexpr std::string_view kFamily = "ExplorationsService";

  base::Result<api::ExplorationLaunchResponse> LaunchExploration(
      const base::Context&, std::string_view, const api::ExplorationLaunchRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ExplorationRunResponse> GetExploration(const base::Context&,
                                                           std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ExplorationRunReportResponse> GetExplorationReport(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ExplorationCancelResponse> CancelExploration(const base::Context&,
                                                                 std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::GraphService. Four operations return a TovraResponse, two an optional one
// and one a std::string, so a canned response can serve the first six, while GetTovraGraphText
// needs a text of its own.
class UnfakedGraph : public api::GraphService {
 public:
  static constexpr std::string_view kFamily = "GraphService";

  // An override that returns std::nullopt reports a success with nothing in it, which the code
  // under test can treat differently from the error given here. Two ints and two bools end the
  // list, and since int and bool convert to each other, a shifted argument can still compile.
  base::Result<std::optional<api::TovraResponse>> GetTovraIndex(const base::Context&,
                                                                std::string_view, int, int, bool,
                                                                bool) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraResponse> GetTovraGraph(const base::Context&,
                                                 const api::TovraQuery&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<std::string> GetTovraGraphText(const base::Context&,
                                              const api::TovraQuery&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraResponse> GetTovraStructure(const base::Context&,
                                                     const api::TovraQuery&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraResponse> GetTovraEntityObservations(
      const base::Context&, std::string_view, const api::TovraQuery&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::TovraResponse> GetTovraObservation(const base::Context&, std::string_view,
                                                       const api::TovraQuery&) const override {
    return unfaked(kFamily, __func__);
  }
  // The query stands between the views: three string_views, the TovraQuery, a fourth string_view
  // and an int. A fake that gathers the views in one list loses sight of which came after the
  // query.
  base::Result<std::optional<api::TovraResponse>> GetTovraEdgeRuns(
      const base::Context&, std::string_view, std::string_view, std::string_view,
      const api::TovraQuery&, std::string_view, int) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::HotReloadService. Creating, heartbeat and revoking share no state here,
// so a fake that wants a heartbeat to fail after the relay was revoked has to keep track of that
// itself.
class UnfakedHotReload : public api::HotReloadService {
 public:
  static constexpr std::string_view kFamily = "HotReloadService";

  base::Result<api::HotReloadRelaySession> CreateHotReloadRelay(const base::Context&,
                                                                std::string_view,
                                                                std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // If the code under test calls this from a thread of its own, an override that counts the calls
  // needs a mutable std::atomic or a lock; const on the method does not guard the counter against
  // two threads.
  base::Result<api::HotReloadRelayHeartbeatStatus> HeartbeatHotReloadRelay(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status RevokeHotReloadRelay(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::ProjectsService. Replacing a configuration does not validate it first,
// and a later read does not see the replacement unless the fake stores it.
class UnfakedProjects : public api::ProjectsService {
 public:
  static constexpr std::string_view kFamily = "ProjectsService";

  base::Result<api::RepositoryProjectCatalogResponse> ListRepositoryProjects(
      const base::Context&, std::string_view, std::string_view, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ProjectConfigurationReadResponse> ReadProjectConfiguration(
      const base::Context&, std::string_view, std::string_view, std::string_view, std::string_view,
      std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ProjectConfigurationValidateResponse> ValidateProjectConfiguration(
      const base::Context&, std::string_view,
      const api::ProjectConfigurationValidateRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ProjectConfigurationReplaceResponse> ReplaceProjectConfiguration(
      const base::Context&, std::string_view,
      const api::ProjectConfigurationReplaceRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  // AuthorizeProjectCursorProof has the same parameters and response type. A fake that points both
  // at one body should record which was called, or a test cannot tell asking from authorizing.
  base::Result<api::ProjectCursorProofAuthorizationResponse> GetProjectCursorProofAuthorization(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::ProjectCursorProofAuthorizationResponse> AuthorizeProjectCursorProof(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status PublishProofComment(const base::Context&, std::string_view, std::string_view,
                                   std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::SessionProofMediaResponse> PublishSessionProofMedia(
      const base::Context&, std::string_view, const std::string&) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::RemoteBuildsService. To take a build from upload to result, a fake
// overrides each step that the code under test makes; the first step left out is named in the
// error.
class UnfakedRemoteBuilds : public api::RemoteBuildsService {
 public:
  static constexpr std::string_view kFamily = "RemoteBuildsService";

  base::Result<api::RemoteBuildSourceUploadResponse> GetRemoteBuildUploadURL(
      const base::Context&, std::string_view, int64_t, const base::UUID&) const override {
    return unfaked(kFamily, __func__);
  }
  // The request pointer is not const, so an override may write to the caller's object as well as
  // read it, after a check for null. The body here does neither, and after the error the request
  // is as the caller left it.
  base::Result<api::RemoteBuildTriggerResponse> TriggerRemoteBuild(
      const base::Context&, api::RemoteBuildRequest*, std::optional<int64_t>) const override {
    return unfaked(kFamily, __func__);
  }
  // Code that polls may go on until it sees an end state. A fake should reach one after a fixed
  // number of calls, for example running, running, done, so that the test ends.
  base::Result<api::RemoteBuildStatusResponse> GetRemoteBuildStatus(
      const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::RemoteBuildLogsResponse> GetRemoteBuildLogs(const base::Context&,
                                                                std::string_view,
                                                                std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // An error from here does not say that no runner is free; a test of that case has to return a
  // BuildRunnerStatus that says so.
  base::Result<api::BuildRunnerStatus> CheckBuildRunnersAvailable(const base::Context&,
                                                                  std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status CancelRemoteBuild(const base::Context&, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::BuildCacheListResponse> ListBuildCaches(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::BuildCacheDeleteResponse> DeleteBuildCache(const base::Context&,
                                                               std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  // After an override accepts the upsert, GetStoreKitConfigRef still fails until it is overridden
  // too, as nothing is stored here.
  base::Result<api::StoreKitConfigRefResponse> UpsertStoreKitConfigRef(
      const base::Context&, const api::StoreKitConfigRefUpsertRequest&) const override {
    return unfaked(kFamily, __func__);
  }
  base::Result<api::StoreKitConfigRefResponse> GetStoreKitConfigRef(
      const base::Context&, std::string_view, std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
  base::Status DeleteStoreKitConfigRef(const base::Context&, std::string_view,
                                       std::string_view) const override {
    return unfaked(kFamily, __func__);
  }
};

// Base for fakes of api::TraceService. If the code under test drops errors from tracing, an
// unfaked call here leaves no mark on the test result, and only a fake that records the call can
// show that it took place.
class UnfakedTrace : public api::TraceService {
 public:
  static constexpr std::string_view kFamily = "TraceService";

  base::Result<api::TraceHandoff> ExportDevTraceHandoff(const base::Context&) const override {
    return unfaked(kFamily, __func__);
  }
  // The input is not kept. An override that stores it for a later check has to copy it, as the
  // reference is good only while the caller's object lives.
  base::Status ExportHotReloadLocalMetroSpan(
      const base::Context&, const api::HotReloadLocalMetroSpanInput&) const override {
    return unfaked(kFamily, __func__);
  }
};

}  // namespace tamso::testing
