// The families of service operations the MCP tools call, each a narrow
// interface that the service client implements; the server hands out the
// families of its connection (mcp/service_connection.h).
#pragma once

namespace tamso::api {
class AccountService;
class AppsService;
class DevicesService;
class HotReloadService;
class LibraryService;
class ReportsService;
class RunsService;
class TagsService;
class TestVariablesService;
class TestsService;
class TraceService;
class TransfersService;
class VariablesService;
class WorkflowsService;
}  // namespace tamso::api

namespace tamso::mcp {

struct ServiceFamilies {
  const api::AccountService& account;
  const api::AppsService& apps;
  const api::DevicesService& devices;      // cloud device sessions
  const api::HotReloadService& hotReload;  // the test editor's relay
  const api::LibraryService& library;      // modules, scripts and organisation files
  const api::ReportsService& reports;
  const api::RunsService& runs;
  const api::TagsService& tags;
  const api::TestVariablesService& testVariables;
  const api::TestsService& tests;
  const api::TraceService& trace;
  const api::TransfersService& transfers;
  const api::VariablesService& variables;  // launch and global variables
  const api::WorkflowsService& workflows;
};

}  // namespace tamso::mcp
