// The service's families of operations, one reference each: what a front end
// hands down. Each family is a narrow interface (api/<family>_service.h) that
// api::Client implements; the command line, the hub and the MCP server each
// fill one value in the place that builds their client (api::FamiliesOf), and
// code below them takes the family it calls. A test fills one with the
// families it fakes and, for the others, families that fail every call.
//
// This header only declares the families: a caller includes the header of
// each family it calls.
#pragma once

#include "api/forward.h"

namespace tamso::api {

struct Families {
  // The signed-in account: the key's check, billing, support requests.
  const AccountService& account;
  // Annotation threads on the app graph and on reports.
  const AnnotationsService& annotations;
  // Apps and their build versions.
  const AppsService& apps;
  // Remote computers and their shells.
  const ComputersService& computers;
  // Cloud device sessions.
  const DevicesService& devices;
  // Explorations of an app.
  const ExplorationsService& explorations;
  // The app graph.
  const GraphService& graph;
  // The hot-reload relay.
  const HotReloadService& hotReload;
  // The code-host integration.
  const IntegrationsService& integrations;
  // Modules, scripts and organisation files.
  const LibraryService& library;
  // Projects: their configuration and their proofs.
  const ProjectsService& projects;
  // Remote builds, build caches and StoreKit references.
  const RemoteBuildsService& remoteBuilds;
  // Session and run reports.
  const ReportsService& reports;
  // Starting, following and cancelling runs.
  const RunsService& runs;
  // Tags and a test's tags.
  const TagsService& tags;
  // A test's own variables and its launch variable attachments.
  const TestVariablesService& testVariables;
  // Tests, their versions and their settings.
  const TestsService& tests;
  // Trace hand-offs and spans.
  const TraceService& trace;
  // Uploads and downloads through presigned storage.
  const TransfersService& transfers;
  // Global and launch variables.
  const VariablesService& variables;
  // Workflows, their settings and their tests.
  const WorkflowsService& workflows;
  // Where the credential these families send stands with the service
  // (api/sign_in.h); their answers report to it.
  const SignIn& signIn;
};

}  // namespace tamso::api
