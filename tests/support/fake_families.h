// The service families of a test: a slot per family, each holding the fake a
// test hands it or, until then, a family that fails each operation
// ("<Family>.<Operation> is not faked"). A fake handed to Fake must outlive
// the families handed out.
//
//   auto fakes = std::make_shared<testing::FakeFamilies>();
//   fakes->Fake(tags);
//   std::shared_ptr<const api::Families> families = testing::FakeFamilies::Share(fakes);
#pragma once

#include <memory>
#include <type_traits>

#include "api/families.h"
#include "api/sign_in.h"
#include "support/unfaked_services.h"

namespace tamso::testing {

// Each family has a slot pointer that starts at an unfaked member of this object and is redirected
// by Fake or FakeEvery; Families and Share turn the slots into the value that code under test
// receives. A new family needs an unfaked member, a slot, a Fake overload, a line in FakeEvery and
// an entry in Families.
class FakeFamilies {
 public:
  // Has to be spelled out, because declaring the copy constructor below suppresses the implicit
  // default constructor.
  FakeFamilies() = default;
  // The slots may point at this value's own members.
  FakeFamilies(const FakeFamilies&) = delete;
  // Assignment would copy slots that point into the other object, leaving them dangling once it is
  // destroyed. With the copies deleted no move is generated either, so a value stays where it was
  // built and is shared by pointer.
  FakeFamilies& operator=(const FakeFamilies&) = delete;

  // The overload, and so the slot, is chosen by the argument's static type. A later fake for the
  // same family replaces the earlier one, and the returned reference allows chaining. A type that
  // implements several families makes a plain call ambiguous; FakeEvery handles that case.
  FakeFamilies& Fake(const api::AccountService& f) { return put(account_, f); }
  FakeFamilies& Fake(const api::AnnotationsService& f) { return put(annotations_, f); }
  FakeFamilies& Fake(const api::AppsService& f) { return put(apps_, f); }
  FakeFamilies& Fake(const api::ComputersService& f) { return put(computers_, f); }
  FakeFamilies& Fake(const api::DevicesService& f) { return put(devices_, f); }
  FakeFamilies& Fake(const api::ExplorationsService& f) { return put(explorations_, f); }
  FakeFamilies& Fake(const api::GraphService& f) { return put(graph_, f); }
  FakeFamilies& Fake(const api::HotReloadService& f) { return put(hotReload_, f); }
  FakeFamilies& Fake(const api::IntegrationsService& f) { return put(integrations_, f); }
  FakeFamilies& Fake(const api::LibraryService& f) { return put(library_, f); }
  FakeFamilies& Fake(const api::ProjectsService& f) { return put(projects_, f); }
  FakeFamilies& Fake(const api::RemoteBuildsService& f) { return put(remoteBuilds_, f); }
  FakeFamilies& Fake(const api::ReportsService& f) { return put(reports_, f); }
  FakeFamilies& Fake(const api::RunsService& f) { return put(runs_, f); }
  FakeFamilies& Fake(const api::TagsService& f) { return put(tags_, f); }
  FakeFamilies& Fake(const api::TestVariablesService& f) { return put(testVariables_, f); }
  FakeFamilies& Fake(const api::TestsService& f) { return put(tests_, f); }
  FakeFamilies& Fake(const api::TraceService& f) { return put(trace_, f); }
  FakeFamilies& Fake(const api::TransfersService& f) { return put(transfers_, f); }
  FakeFamilies& Fake(const api::VariablesService& f) { return put(variables_, f); }
  FakeFamilies& Fake(const api::WorkflowsService& f) { return put(workflows_, f); }

  // Every family the fake implements.
  template <typename T>
  FakeFamilies& FakeEvery(const T& f) {
    // Each line is decided at compile time from T, the static type of the argument. A T deriving
    // from the apps and tags services fills those two slots and leaves the others alone; one
    // passed as a reference to a single base fills only that base's slot. A T that implements no
    // family compiles and changes nothing.
    fakeIf<api::AccountService>(f);
    fakeIf<api::AnnotationsService>(f);
    fakeIf<api::AppsService>(f);
    fakeIf<api::ComputersService>(f);
    fakeIf<api::DevicesService>(f);
    fakeIf<api::ExplorationsService>(f);
    fakeIf<api::GraphService>(f);
    fakeIf<api::HotReloadService>(f);
    fakeIf<api::IntegrationsService>(f);
    fakeIf<api::LibraryService>(f);
    fakeIf<api::ProjectsService>(f);
    fakeIf<api::RemoteBuildsService>(f);
    fakeIf<api::ReportsService>(f);
    fakeIf<api::RunsService>(f);
    fakeIf<api::TagsService>(f);
    fakeIf<api::TestVariablesService>(f);
    fakeIf<api::TestsService>(f);
    fakeIf<api::TraceService>(f);
    fakeIf<api::TransfersService>(f);
    fakeIf<api::VariablesService>(f);
    fakeIf<api::WorkflowsService>(f);
    return *this;
  }

  // Where the families' credential stands: unchecked until a test says what
  // the service made of it (the fakes report no answers).
  api::SignIn& Standing() const { return standing_; }

  // The families as the slots hold them now; this value must outlive them.
  api::Families Families() const {
    // No slot can be null here: each starts at an unfaked member and is only ever set from a
    // reference. Designated initializers have to follow the order in which api::Families declares
    // its members, so an entry for a new family goes in the matching place.
    return {
        .account = *account_,
        .annotations = *annotations_,
        .apps = *apps_,
        .computers = *computers_,
        .devices = *devices_,
        .explorations = *explorations_,
        .graph = *graph_,
        .hotReload = *hotReload_,
        .integrations = *integrations_,
        .library = *library_,
        .projects = *projects_,
        .remoteBuilds = *remoteBuilds_,
        .reports = *reports_,
        .runs = *runs_,
        .tags = *tags_,
        .testVariables = *testVariables_,
        .tests = *tests_,
        .trace = *trace_,
        .transfers = *transfers_,
        .variables = *variables_,
        .workflows = *workflows_,
        .signIn = standing_,
    };
  }

  // The families as the slots hold them now, sharing the ownership of fakes.
  static std::shared_ptr<const api::Families> Share(std::shared_ptr<const FakeFamilies> fakes) {
    // Keeps the fakes' owner and the families together in one allocation, so that they live and
    // die as a unit.
    struct held {
      std::shared_ptr<const FakeFamilies> owner;
      api::Families families;
    };
    // Read before the next line moves fakes away. Inside the braces the owner is initialised
    // first, so calling Families() there would go through an emptied pointer.
    const api::Families families = fakes->Families();
    auto h = std::make_shared<const held>(held{std::move(fakes), families});
    // The aliasing constructor yields a pointer to the families that shares ownership of the whole
    // held value. The last copy to go releases the FakeFamilies too, but not the fakes a test
    // handed in, which are only pointed at.
    return std::shared_ptr<const api::Families>(h, &h->families);
  }

 private:
  // Redirects a slot by storing the address alone. Nothing is copied or owned, so passing a
  // temporary would leave the slot dangling after the statement.
  template <typename Family>
  FakeFamilies& put(const Family*& slot, const Family& f) {
    slot = &f;
    return *this;
  }
  template <typename Family, typename T>
  void fakeIf(const T& f) {
    // For a T outside the family the branch is discarded, so the cast to an unrelated type is
    // never compiled. The cast to one family also selects a single Fake overload where T itself
    // would match several.
    if constexpr (std::is_base_of_v<Family, T>) Fake(static_cast<const Family&>(f));
  }

  // Mutable because Standing() hands out a writable reference from a const object, which is all
  // that the holder of a shared const FakeFamilies has.
  mutable api::SignIn standing_{api::SignInState::kUnchecked};
  // The defaults behind the slots. They are members rather than statics, so every FakeFamilies has
  // its own set and its untouched slots stay valid exactly as long as it does.
  UnfakedAccount unfaked_account_;
  UnfakedAnnotations unfaked_annotations_;
  UnfakedApps unfaked_apps_;
  UnfakedComputers unfaked_computers_;
  UnfakedDevices unfaked_devices_;
  UnfakedExplorations unfaked_explorations_;
  UnfakedGraph unfaked_graph_;
  UnfakedHotReload unfaked_hotReload_;
  UnfakedIntegrations unfaked_integrations_;
  UnfakedLibrary unfaked_library_;
  UnfakedProjects unfaked_projects_;
  UnfakedRemoteBuilds unfaked_remoteBuilds_;
  UnfakedReports unfaked_reports_;
  UnfakedRuns unfaked_runs_;
  UnfakedTags unfaked_tags_;
  UnfakedTestVariables unfaked_testVariables_;
  UnfakedTests unfaked_tests_;
  UnfakedTrace unfaked_trace_;
  UnfakedTransfers unfaked_transfers_;
  UnfakedVariables unfaked_variables_;
  UnfakedWorkflows unfaked_workflows_;
  // Plain observers that start at the defaults above, so an operation on a family no test has
  // faked still reaches a real object.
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
};

}  // namespace tamso::testing
