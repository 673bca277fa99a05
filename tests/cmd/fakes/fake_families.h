// The service families of a command test: the families it fakes, and for
// every other one a family that fails each operation ("<Family>.<Operation>
// is not faked"). A fake handed to Fake must outlive the value.
//
//   auto families = std::make_shared<FakeFamilies>();
//   families->Fake(tags);
//   s->serviceFamiliesFor = [families](const std::string&, bool) { return families; };
#pragma once

#include <memory>
#include <string>

#include "cmd/service_families.h"
#include "support/unfaked_services.h"

namespace tamso::cmd::testing_support {

// Holds one pointer per service family and answers each accessor through it. A pointer starts at
// the value's own unfaked member, and the Fake overload for that family aims it at the test's
// object instead, so a test names just the families it cares about. The accessors look at the
// pointer on each call: a Fake made later shows in the next accessor call, while a reference taken
// earlier still leads to the old object. Nothing here locks, so finish the Fake calls before other
// threads use the value.
class FakeFamilies final : public serviceFamilies {
 public:
  // Has to be spelled out: declaring the deleted copy constructor below stops the compiler from
  // supplying a default one.
  FakeFamilies() = default;
  // The pointers may point at this value's own members.
  FakeFamilies(const FakeFamilies&) = delete;
  // With the copy operations declared, no move operations are generated either, so the value stays
  // where it was built. Share it by pointer or reference, as in the example at the top.
  FakeFamilies& operator=(const FakeFamilies&) = delete;

  // The static type of the argument picks the overload, so an object that implements two of these
  // interfaces makes the call ambiguous until it is cast to one of them. A second call for the
  // same family replaces the first.
  FakeFamilies& Fake(const api::AccountService& f) {
    // The address is stored and nothing is copied. A temporary would bind to the const reference
    // too, but it is gone at the end of the statement, so pass a named object.
    account_ = &f;
    // Returning the value itself lets calls be chained, as in families->Fake(tags).Fake(apps).
    return *this;
  }
  FakeFamilies& Fake(const api::AnnotationsService& f) {
    annotations_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::AppsService& f) {
    apps_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::ComputersService& f) {
    computers_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::DevicesService& f) {
    devices_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::ExplorationsService& f) {
    explorations_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::GraphService& f) {
    graph_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::HotReloadService& f) {
    hotReload_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::IntegrationsService& f) {
    integrations_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::LibraryService& f) {
    library_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::ProjectsService& f) {
    projects_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::RemoteBuildsService& f) {
    remoteBuilds_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::ReportsService& f) {
    reports_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::RunsService& f) {
    runs_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::TagsService& f) {
    tags_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::TestVariablesService& f) {
    testVariables_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::TestsService& f) {
    tests_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::TraceService& f) {
    trace_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::TransfersService& f) {
    transfers_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::VariablesService& f) {
    variables_ = &f;
    return *this;
  }
  FakeFamilies& Fake(const api::WorkflowsService& f) {
    workflows_ = &f;
    return *this;
  }

  // The accessors dereference without a null check. That holds because a pointer begins at a
  // member and Fake can store nothing but the address of a reference. After Fake(tags) alone,
  // tags() gives the test's object and apps() still gives unfaked_apps_.
  const api::AccountService& account() const override { return *account_; }
  const api::AnnotationsService& annotations() const override { return *annotations_; }
  const api::AppsService& apps() const override { return *apps_; }
  const api::ComputersService& computers() const override { return *computers_; }
  const api::DevicesService& devices() const override { return *devices_; }
  const api::ExplorationsService& explorations() const override { return *explorations_; }
  const api::GraphService& graph() const override { return *graph_; }
  const api::HotReloadService& hotReload() const override { return *hotReload_; }
  const api::IntegrationsService& integrations() const override { return *integrations_; }
  const api::LibraryService& library() const override { return *library_; }
  const api::ProjectsService& projects() const override { return *projects_; }
  const api::RemoteBuildsService& remoteBuilds() const override { return *remoteBuilds_; }
  const api::ReportsService& reports() const override { return *reports_; }
  const api::RunsService& runs() const override { return *runs_; }
  const api::TagsService& tags() const override { return *tags_; }
  const api::TestVariablesService& testVariables() const override { return *testVariables_; }
  const api::TestsService& tests() const override { return *tests_; }
  const api::TraceService& trace() const override { return *trace_; }
  const api::TransfersService& transfers() const override { return *transfers_; }
  const api::VariablesService& variables() const override { return *variables_; }
  const api::WorkflowsService& workflows() const override { return *workflows_; }

 private:
  // Each initializer pairs a pointer with the unfaked member of the same family below. A new
  // family therefore needs four matching pieces: a Fake overload, an accessor, a pointer with its
  // initializer, and an unfaked member.
  const api::AccountService* account_ = &unfaked_account_;
  const api::AnnotationsService* annotations_ = &unfaked_annotations_;
  const api::AppsService* apps_ = &unfaked_apps_;
  const api::ComputersService* computers_ = &unfaked_computers_;
  const api::DevicesService* devices_ = &unfaked_devices_;
  const api::ExplorationsService* explorations_ = &unfaked_explorations_;
  const api::GraphService* graph_ = &unfaked_graph_;
  const api::HotReloadService* hotReload_ = &unfaked_hotReload_;
  const api::IntegrationsService* integrations_ = &unfaked_integrations_;
  const api::LibraryService* library_ = &unfaked_library_;
  const api::ProjectsService* projects_ = &unfaked_projects_;
  const api::RemoteBuildsService* remoteBuilds_ = &unfaked_remoteBuilds_;
  const api::ReportsService* reports_ = &unfaked_reports_;
  const api::RunsService* runs_ = &unfaked_runs_;
  const api::TagsService* tags_ = &unfaked_tags_;
  const api::TestVariablesService* testVariables_ = &unfaked_testVariables_;
  const api::TestsService* tests_ = &unfaked_tests_;
  const api::TraceService* trace_ = &unfaked_trace_;
  const api::TransfersService* transfers_ = &unfaked_transfers_;
  const api::VariablesService* variables_ = &unfaked_variables_;
  const api::WorkflowsService* workflows_ = &unfaked_workflows_;
  // The fallbacks are stored inside the value, so a reference got from an accessor that was not
  // faked ends with this object. Keep the FakeFamilies alive for as long as the code under test
  // may hold such a reference.
  tamso::testing::UnfakedAccount unfaked_account_;
  tamso::testing::UnfakedAnnotations unfaked_annotations_;
  tamso::testing::UnfakedApps unfaked_apps_;
  tamso::testing::UnfakedComputers unfaked_computers_;
  tamso::testing::UnfakedDevices unfaked_devices_;
  tamso::testing::UnfakedExplorations unfaked_explorations_;
  tamso::testing::UnfakedGraph unfaked_graph_;
  tamso::testing::UnfakedHotReload unfaked_hotReload_;
  tamso::testing::UnfakedIntegrations unfaked_integrations_;
  tamso::testing::UnfakedLibrary unfaked_library_;
  tamso::testing::UnfakedProjects unfaked_projects_;
  tamso::testing::UnfakedRemoteBuilds unfaked_remoteBuilds_;
  tamso::testing::UnfakedReports unfaked_reports_;
  tamso::testing::UnfakedRuns unfaked_runs_;
  tamso::testing::UnfakedTags unfaked_tags_;
  tamso::testing::UnfakedTestVariables unfaked_testVariables_;
  tamso::testing::UnfakedTests unfaked_tests_;
  tamso::testing::UnfakedTrace unfaked_trace_;
  tamso::testing::UnfakedTransfers unfaked_transfers_;
  tamso::testing::UnfakedVariables unfaked_variables_;
  tamso::testing::UnfakedWorkflows unfaked_workflows_;
};

}  // namespace tamso::cmd::testing_support
