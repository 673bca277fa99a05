// The execution, test, editor and composite tools of `tamso mcp serve`,
// checked with the real MCP SDK client against the tools' stand-in service
// ($MCP_TOOLS_STAND_IN): run_test streams increasing progress and returns its
// record and next steps, a cancelled call cancels the run on the service,
// update_test guards with expected_version (a conflict names force, force
// sends none), the editor opens, reuses and stops one hot reload session,
// and each composite tool runs its actions and refuses unknown ones. Every
// structured result is validated with ajv against the tool's output schema
// (a composite action's result also against its flat tool's schema). YAML
// that holds no test is refused before anything is sent.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  closeInputAndWait,
  connectSdkClient,
  deadlineMs,
  expect,
  expectEqual,
  fail,
  runChecks,
  schemaCompiler,
  startStandInProgram,
  waitFor,
  within,
} from './harness.mjs';

const tamso = process.env.TAMSO_BINARY;
const standInProgram = process.env.MCP_TOOLS_STAND_IN;
if (!tamso || !standInProgram) {
  console.error('tools_check: set TAMSO_BINARY and MCP_TOOLS_STAND_IN');
  process.exit(2);
}

const LOGIN = 'c1b2c3d4-0000-4000-8000-000000000001';
const SEARCH = 'c1b2c3d4-0000-4000-8000-000000000003';
const WORKFLOW = 'f1b2c3d4-0000-4000-8000-000000000001';

async function startStandIn() {
  return startStandInProgram(standInProgram, { ready: (_found, line) => line === 'ready' });
}

async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

const scratch = mkdtempSync(join(tmpdir(), 'mcp-tools-check-'));
const home = join(scratch, 'home');
const project = join(scratch, 'project');
mkdirSync(home);
mkdirSync(join(project, '.tamso', 'tests'), { recursive: true });
mkdirSync(join(project, 'node_modules', '.bin'), { recursive: true });
writeFileSync(join(project, '.tamso', 'config.yaml'), 'project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n');
// The local alias "login", linked to the service's Login test at version 7.
writeFileSync(
  join(project, '.tamso', 'tests', 'login.yaml'),
  `_meta:\n    remote_id: ${LOGIN}\n    remote_version: 7\n    local_version: 7\ntest:\n    metadata:\n        name: Login\n        platform: ios\n`,
);
// An Expo project for the editor's hot reload; npx is the stand-in's.
writeFileSync(join(project, 'package.json'), JSON.stringify({ name: 'shop', dependencies: { expo: '52.0.0' } }));
writeFileSync(join(project, 'app.json'), JSON.stringify({ expo: { name: 'shop', scheme: 'shop' } }));
writeFileSync(join(project, 'node_modules', '.bin', 'expo'), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
execFileSync('git', ['init', '-q', project], { env: { ...process.env, GIT_CONFIG_NOSYSTEM: '1', HOME: home } });

// Outside any worktree, with a configuration: a project setup failure.
const outside = join(scratch, 'outside');
mkdirSync(join(outside, '.tamso'), { recursive: true });
writeFileSync(join(outside, '.tamso', 'config.yaml'), 'project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n');

const service = await startStandIn();
const baseUrl = service.env.TAMSO_BACKEND_URL;
const baseEnv = {
  HOME: home,
  PATH: `${service.env.STAND_IN_NPX_BIN}:${process.env.PATH}`,
  TAMSO_BACKEND_URL: baseUrl,
  TAMSO_APP_URL: baseUrl,
  TAMSO_API_KEY: service.env.TAMSO_API_KEY,
  TAMSO_PROJECT_DIR: project,
  TAMSO_TELEMETRY_DISABLED: '1',
  TAMSO_NO_UPDATE_NOTIFIER: '1',
};

// The requests the stand-in saw with the method and a path that begins with
// the prefix (or, for a prefix without a final "/", is it).
async function requests(method, prefix) {
  const res = await fetch(`${baseUrl}/__stand-in/requests`);
  const all = await res.json();
  return all.filter((r) => r.method === method && (prefix.endsWith('/') ? r.path.startsWith(prefix) : r.path === prefix));
}

// The progress notifications of the next run, each told to the stand-in,
// which pushes the run's next event only once the previous one's
// notification has arrived here.
async function pacedProgress() {
  const res = await fetch(`${baseUrl}/__stand-in/pace-next-run`, { method: 'POST' });
  expect(res.ok, `pace-next-run answered ${res.status}`);
  const notes = [];
  const onprogress = (p) => {
    notes.push(p);
    fetch(`${baseUrl}/__stand-in/progress-seen?progress=${p.progress}`, { method: 'POST' }).catch(() => {});
  };
  return { notes, onprogress };
}

// A session with its tools' output validators.
async function open(profile, env = {}) {
  const args = profile ? ['mcp', 'serve', '--profile', profile] : ['mcp', 'serve'];
  const session = await connectSdkClient({ command: tamso, args, env: { ...baseEnv, ...env } });
  const { tools } = await within(session.client.listTools(), 'tools/list');
  const compile = schemaCompiler();
  session.tools = new Map(tools.map((t) => [t.name, t]));
  session.validators = new Map();
  for (const t of tools) {
    if (t.outputSchema) session.validators.set(t.name, compile(t.outputSchema, `${t.name} output schema`));
  }
  return session;
}

function validate(validators, name, value, what = name) {
  const v = validators.get(name);
  expect(v, `${name} has an output schema`);
  if (!v(value)) fail(`${what} does not validate: ${JSON.stringify(v.errors)} in ${JSON.stringify(value)}`);
}

// Calls a tool; a structured result is validated against the tool's schema.
async function call(session, name, args = {}, options = {}) {
  const result = await within(
    session.client.callTool({ name, arguments: args }, undefined, { timeout: deadlineMs * 3, ...options }),
    `${name} answer`,
    deadlineMs * 3,
  );
  if (result.structuredContent) validate(session.validators, name, result.structuredContent);
  return result;
}

function textOf(result) {
  return (result.content || []).map((c) => c.text || '').join('');
}

// The flat tools' output schemas, for the results of composite actions.
const flat = await open('');
const flatValidators = flat.validators;
const flatTools = flat.tools;

const checks = [];

checks.push([
  'run_test streams increasing progress and returns the record with its next steps',
  async () => {
    const { notes, onprogress } = await pacedProgress();
    const result = await call(flat, 'run_test', { test_name: 'login' }, { onprogress });
    expect(!result.isError, `run_test failed: ${textOf(result)}`);
    const out = result.structuredContent;
    expectEqual(out.success, true, 'success');
    expectEqual(out.status, 'completed', 'status');
    expectEqual(out.test_id, LOGIN, 'test_id');
    expect(out.report_url.includes(`/tests/report?taskId=${out.task_id}`), `report_url ${out.report_url}`);
    expectEqual(out.viewer_url, out.report_url, 'viewer_url');
    expectEqual([out.completed_steps, out.total_steps, out.last_step], [4, 4, 'Done'], 'last status');
    expectEqual(
      out.next_steps,
      [
        { tool: 'open_test_editor', reason: 'View detailed test report in browser' },
        { tool: 'get_test_status', params: `task_id=${out.task_id}`, reason: 'Get step-by-step execution details' },
      ],
      'next_steps',
    );
    expect(notes.length >= 2, `${notes.length} progress notifications`);
    for (let i = 1; i < notes.length; i++) {
      expect(notes[i].progress > notes[i - 1].progress, `progress ${JSON.stringify(notes)} does not increase`);
    }
    for (const n of notes) expectEqual(n.total, 4, 'total');
    expect(notes.some((n) => n.message === '[running] Step 1/4: Open'), `messages ${JSON.stringify(notes)}`);
    // The last one may come with the answer, and the SDK drops a
    // notification of an answered call.
    expect(notes[notes.length - 1].progress >= 3, `last progress ${JSON.stringify(notes)}`);

    const status = await call(flat, 'get_test_status', { task_id: out.task_id });
    expectEqual(
      status.structuredContent,
      { status: 'completed', progress: 100, current_step: 'Done', completed_steps: 4, total_steps: 4, duration: '12.5s' },
      'get_test_status',
    );
  },
]);

checks.push([
  'update_test sends expected_version, answers a conflict naming force, and force sends none',
  async () => {
    const yaml = (version) =>
      `${version ? `_meta:\n    remote_version: ${version}\n` : ''}test:\n    metadata:\n        name: Login\n        platform: ios\n    blocks:\n        - type: instruction\n          step_description: Tap Sign in\n`;
    const bodies = async () => (await requests('PUT', `/api/v1/tests/update/${LOGIN}`)).map((r) => r.body);

    const stale = await call(flat, 'update_test', { test_name_or_id: LOGIN, yaml_content: yaml(4) });
    expect(!stale.isError, 'a conflict is no protocol error');
    expectEqual(
      stale.structuredContent,
      { success: false, error: 'Version conflict: remote test has been modified. Use force=true to overwrite.' },
      'conflict',
    );
    let sent = await bodies();
    expectEqual(sent[sent.length - 1].expected_version, 4, 'expected_version of the stale update');

    const current = await call(flat, 'update_test', { test_name_or_id: LOGIN, yaml_content: yaml(5) });
    expectEqual(current.structuredContent.success, true, 'update success');
    expectEqual(current.structuredContent.new_version, 6, 'new_version');
    expect(current.structuredContent.editor_url.endsWith(`/tests/${LOGIN}/edit`), 'editor_url');
    sent = await bodies();
    expectEqual(sent[sent.length - 1].expected_version, 5, 'expected_version');
    expectEqual(sent[sent.length - 1].tasks.length, 1, 'tasks sent');

    const forced = await call(flat, 'update_test', { test_name_or_id: LOGIN, yaml_content: yaml(2), force: true });
    expectEqual(forced.structuredContent.new_version, 7, 'forced new_version');
    sent = await bodies();
    expect(!('expected_version' in sent[sent.length - 1]), `force sent ${JSON.stringify(sent[sent.length - 1])}`);

    // Content without _meta: the local alias file's version (7) guards it.
    const byAlias = await call(flat, 'update_test', { test_name_or_id: 'login', yaml_content: yaml(0) });
    expectEqual(byAlias.structuredContent.new_version, 8, 'new_version through the alias');
    sent = await bodies();
    expectEqual(sent[sent.length - 1].expected_version, 7, 'expected_version from the local file');
  },
]);

checks.push([
  'update_test and create_test refuse YAML that holds no test, flat and as manage_tests actions, and send nothing',
  async () => {
    // Requests that would write a test, whatever its ID.
    const writes = async () =>
      (await requests('PUT', '/api/v1/tests/update/')).length + (await requests('POST', '/api/v1/tests/create')).length;
    const documents = [
      ['foo: bar\n', 'unknown key "foo" at the top level'],
      ['blocks:\n    - type: instructions\n      step_description: Tap\n', 'unknown key "blocks" at the top level'],
      ['test:\n    steps:\n        - Tap\n', 'unknown key "steps" in test'],
      ['test:\n    blocks:\n        - type: instructions\n          text: Tap\n', 'unknown key "text" in test.blocks[0]'],
    ];
    const core = await open('core');
    const before = await writes();
    for (const [yaml, fault] of documents) {
      const want = `yaml_content is not a test definition: ${fault}`;
      const updated = await call(flat, 'update_test', { test_name_or_id: LOGIN, yaml_content: yaml });
      expectEqual(updated.structuredContent.success, false, `update of ${JSON.stringify(yaml)}`);
      expect(updated.structuredContent.error.startsWith(want), `update error: ${updated.structuredContent.error}`);
      const created = await call(flat, 'create_test', { name: 'New', platform: 'ios', app_id: 'a1', yaml_content: yaml });
      expectEqual(created.structuredContent.success, false, `create of ${JSON.stringify(yaml)}`);
      expect(created.structuredContent.error.startsWith(want), `create error: ${created.structuredContent.error}`);
      for (const [action, params, flatTool] of [
        ['update', { test_name_or_id: 'login', yaml_content: yaml }, 'update_test'],
        ['create', { name: 'New', platform: 'android', yaml_content: yaml }, 'create_test'],
      ]) {
        const r = await call(core, 'manage_tests', { action, params });
        const result = expectAction(r, action, flatTool);
        expectEqual(result.success, false, `${action} action success`);
        expect(result.error.startsWith(want), `${action} action error: ${result.error}`);
      }
    }
    // A test without blocks would replace every step with none.
    const bare = await call(flat, 'update_test', { test_name_or_id: LOGIN, yaml_content: 'test:\n    metadata:\n        name: Login\n' });
    expect(bare.structuredContent.error.startsWith('yaml_content is not a test definition: test.blocks is missing'), bare.structuredContent.error);
    expectEqual(await writes(), before, 'requests that write a test');

    // An empty list, said explicitly, is sent.
    const cleared = await call(flat, 'update_test', { test_name_or_id: LOGIN, yaml_content: 'test: {blocks: []}\n', force: true });
    expectEqual(cleared.structuredContent.success, true, `explicit empty blocks: ${JSON.stringify(cleared.structuredContent)}`);
    const sent = await requests('PUT', `/api/v1/tests/update/${LOGIN}`);
    expectEqual(sent[sent.length - 1].body.tasks, [], 'the tasks sent for "blocks: []"');
    expectEqual(await closeInputAndWait(core), { code: 0, signal: null }, 'exit');
  },
]);

checks.push([
  'open_test_editor opens, reuses and stops one hot reload session',
  async () => {
    expect(!('readOnlyHint' in (flatTools.get('open_test_editor').annotations || {})), 'no read-only hint');
    const session = await open('full');
    expect(!('readOnlyHint' in (session.tools.get('open_test_editor').annotations || {})), 'no read-only hint (full)');
    // A port found free can be taken by another program before the dev server
    // binds it (the suite runs many at once): such a start is tried again on
    // another port.
    let port;
    let relaysBefore;
    let first;
    let out;
    for (let attempt = 0; attempt < 3; attempt += 1) {
      port = await freePort();
      relaysBefore = (await requests('POST', '/api/v1/hotreload/relays')).length;
      first = await call(session, 'open_test_editor', { test_name_or_id: LOGIN, no_open: true, port });
      out = first.structuredContent;
      if (out.hot_reload || !String(out.error || '').includes('failed to start dev server')) break;
    }
    expect(!first.isError && out.success && out.hot_reload, `open_test_editor: ${JSON.stringify(out)}`);
    expectEqual(out.test_id, LOGIN, 'test_id');
    expectEqual(out.editor_url, `${baseUrl}/tests/execute?testUid=${LOGIN}`, 'editor_url');
    expectEqual(out.dev_server_port, port, 'dev_server_port');
    expect(out.tunnel_url, 'tunnel_url');

    const second = await call(session, 'open_test_editor', { test_name_or_id: LOGIN, no_open: true });
    expectEqual(second.structuredContent, out, 'the reused session');
    expectEqual((await requests('POST', '/api/v1/hotreload/relays')).length, relaysBefore + 1, 'relays created');

    const status = await call(session, 'hot_reload_status');
    expectEqual(
      status.structuredContent,
      {
        active: true,
        test_id: LOGIN,
        editor_url: out.editor_url,
        tunnel_url: out.tunnel_url,
        ...(out.deep_link_url ? { deep_link_url: out.deep_link_url } : {}),
        dev_server_port: port,
      },
      'hot_reload_status',
    );
    const stopped = await call(session, 'stop_hot_reload');
    expectEqual(stopped.structuredContent, { success: true, message: 'Hot reload session stopped' }, 'stop');
    await waitFor(async () => (await requests('DELETE', '/api/v1/hotreload/relays/')).length > 0, 'the relay revoke');
    expectEqual((await call(session, 'hot_reload_status')).structuredContent, { active: false }, 'status after stop');
    expectEqual(
      (await call(session, 'stop_hot_reload')).structuredContent,
      { success: true, message: 'No active hot reload session' },
      'second stop',
    );
    expectEqual(await closeInputAndWait(session), { code: 0, signal: null }, 'exit');
  },
]);

const validLists = {
  manage_tests: 'run, list, list_remote, create, update, delete, status, cancel',
  manage_builds: 'list, upload, create_app, delete_app',
  manage_workflows: 'list, create, delete, run, cancel, add_tests, remove_tests, get_settings, set_location, set_app, open_editor',
  manage_modules: 'list, get, create, delete, insert',
  manage_scripts: 'list, get, create, update, delete, insert',
  manage_tags: 'list, create, delete, get_test_tags, set_test_tags, add_remove',
  manage_files: 'list, upload, download, edit, delete, get_url',
  manage_variables: 'list_vars, set_var, delete_var, delete_all_vars',
};
const flatToolOf = {
  manage_tests: ['run_test', 'list_tests', 'list_remote_tests', 'create_test', 'update_test', 'delete_test', 'get_test_status', 'cancel_test'],
  manage_builds: ['list_builds', 'upload_build', 'create_app', 'delete_app'],
  manage_workflows: [
    'list_workflows', 'create_workflow', 'delete_workflow', 'run_workflow', 'cancel_workflow', 'add_tests_to_workflow',
    'remove_tests_from_workflow', 'get_workflow_settings', 'set_workflow_location', 'set_workflow_app', 'open_workflow_editor',
  ],
  manage_modules: ['list_modules', 'get_module', 'create_module', 'delete_module', 'insert_module_block'],
  manage_scripts: ['list_scripts', 'get_script', 'create_script', 'update_script', 'delete_script', 'insert_script_block'],
  manage_tags: ['list_tags', 'create_tag', 'delete_tag', 'get_test_tags', 'set_test_tags', 'add_remove_test_tags'],
  manage_files: ['list_files', 'upload_file', 'download_file', 'edit_file', 'delete_file', 'get_file_download_url'],
  manage_variables: ['list_variables', 'set_variable', 'delete_variable', 'delete_all_variables'],
};

// A composite answer: the action echoed, and its result valid for the flat tool.
function expectAction(result, action, flatTool) {
  expect(!result.isError, `${action}: ${textOf(result)}`);
  expectEqual(result.structuredContent.action, action, 'action');
  validate(flatValidators, flatTool, result.structuredContent.result, `${flatTool} result`);
  return result.structuredContent.result;
}

checks.push([
  'each composite tool runs its actions by flat tool and refuses unknown ones',
  async () => {
    const session = await open('full');
    for (const [tool, list] of Object.entries(validLists)) {
      for (const action of ['Nope', list.split(', ')[0].toUpperCase(), '']) {
        const r = await call(session, tool, { action });
        expect(r.isError, `${tool} ${action} is an error`);
        expectEqual(textOf(r), `unknown action ${JSON.stringify(action)} for ${tool}; valid: ${list}`, 'unknown action');
        expect(!r.structuredContent, 'no structured content');
      }
      // Every action reaches its flat tool's handler: an answer of it, or
      // the clear refusal of a handler this version does not have.
      const actions = list.split(', ');
      for (let i = 0; i < actions.length; i++) {
        if (tool === 'manage_tests' || (tool === 'manage_workflows' && ['run', 'cancel'].includes(actions[i]))) continue;
        const r = await call(session, tool, { action: actions[i], params: {} });
        if (r.isError && !r.structuredContent) {
          expect(textOf(r).length > 0, `${tool} ${actions[i]} error text`);
          if (/is not available in this version$/.test(textOf(r))) {
            expectEqual(
              textOf(r),
              `action ${JSON.stringify(actions[i])} (${flatToolOf[tool][i]}) is not available in this version`,
              'unavailable action',
            );
          }
        } else {
          expectAction(r, actions[i], flatToolOf[tool][i]);
        }
      }
    }

    const t = (action, params) => call(session, 'manage_tests', params === undefined ? { action } : { action, params });
    const { notes, onprogress } = await pacedProgress();
    const run = await call(session, 'manage_tests', { action: 'run', params: { test_name: 'login' } }, { onprogress });
    const ran = expectAction(run, 'run', 'run_test');
    expectEqual([ran.success, ran.status], [true, 'completed'], 'run');
    expect(notes.length >= 2, `progress through the composite tool: ${JSON.stringify(notes)} ${JSON.stringify(ran)}`);

    const listed = expectAction(await t('list'), 'list', 'list_tests');
    expectEqual(listed.tests, [{ name: 'login', id: LOGIN }], 'linked local tests');
    expectEqual(listed.workflows, [{ name: 'Smoke', id: WORKFLOW }], 'workflows');
    expectEqual(listed.config_dir, join(project, '.tamso', 'config.yaml'), 'config_dir');

    const remote = expectAction(await t('list_remote', { limit: 2, Offset: 1, unknown: true }), 'list_remote', 'list_remote_tests');
    expectEqual([remote.tests.map((x) => x.name), remote.total], [['Checkout', 'Search'], 3], 'remote page');

    expectEqual(expectAction(await t('create'), 'create', 'create_test'), { success: false, error: 'name is required' }, 'create');
    expectEqual(
      expectAction(await t('create', { name: 'X', platform: 'web' }), 'create', 'create_test').error,
      "platform must be 'ios' or 'android'",
      'create platform',
    );
    expectEqual(
      expectAction(await t('update', null), 'update', 'update_test'),
      { success: false, error: 'test_name_or_id is required' },
      'update without params',
    );
    expectEqual(
      expectAction(await t('delete', { name: 'login' }), 'delete', 'delete_test'),
      { success: false, error: 'test_name_or_id is required' },
      'delete with an unknown key',
    );
    expectEqual(
      expectAction(await t('delete', { test_name_or_id: SEARCH }), 'delete', 'delete_test'),
      { success: true, message: 'Test deleted successfully' },
      'delete',
    );
    expectEqual(expectAction(await t('status', { task_id: '' }), 'status', 'get_test_status').error_message, 'task_id is required', 'status');
    expectEqual(
      expectAction(await t('cancel', { task_id: 'task-1' }), 'cancel', 'cancel_test'),
      { success: true, message: 'Cancellation requested' },
      'cancel',
    );
    for (const params of [[1], 'list', 3, { limit: 'ten' }]) {
      const r = await t('list_remote', params);
      expect(r.isError && !r.structuredContent, `params ${JSON.stringify(params)}`);
      expect(textOf(r).startsWith('invalid params for action "list_remote": '), textOf(r));
    }

    const w = (action, params) => call(session, 'manage_workflows', { action, params });
    const wrun = expectAction(await w('run', { workflow_name: 'Smoke' }), 'run', 'run_workflow');
    expectEqual([wrun.success, wrun.workflow_id, wrun.total_tests, wrun.passed_tests], [true, WORKFLOW, 2, 2], 'workflow run');
    expectEqual(wrun.viewer_url, `${baseUrl}/workflows/report?taskId=${wrun.task_id}`, 'viewer_url');
    // The full profile has no open_workflow_editor tool: the step names its action.
    expectEqual(
      wrun.next_steps,
      [{ tool: 'manage_workflows', params: 'action="open_editor"', reason: 'View detailed workflow report in browser' }],
      'next_steps',
    );
    expectEqual(
      expectAction(await w('cancel', { task_id: wrun.task_id }), 'cancel', 'cancel_workflow'),
      { success: true, message: 'Workflow cancellation requested' },
      'workflow cancel',
    );
    expectEqual(
      expectAction(await w('run', { workflow_name: 'Smoke', retries: 6 }), 'run', 'run_workflow').error_message,
      'retries must be between 1 and 5',
      'retries',
    );
    expectEqual(await closeInputAndWait(session), { code: 0, signal: null }, 'exit');
  },
]);

checks.push([
  'a composite test action in an unusable project answers the setup failure with its remedy',
  async () => {
    const session = await open('core', { TAMSO_PROJECT_DIR: outside });
    const r = await call(session, 'manage_tests', { action: 'run', params: { test_name: 'login' } });
    expect(r.isError, 'marked as an error');
    const sc = r.structuredContent;
    expect(sc, `structured content: ${textOf(r)}`);
    validate(session.validators, 'manage_tests', sc);
    expectEqual(sc.action, 'run', 'action');
    expectEqual(sc.result.success, false, 'success');
    expectEqual(
      [sc.result.outcome.operation_status, sc.result.outcome.outcome_code, sc.result.outcome.retryable],
      ['failed', 'project_outside_git', false],
      'outcome',
    );
    expectEqual(sc.result.outcome.reason, sc.result.error, 'reason');
    expectEqual(sc.result.remediation.action_kind, 'select_project_dir', 'remediation');
    expectEqual(JSON.parse(textOf(r)), sc, 'the same JSON as text');
    expectEqual(await closeInputAndWait(session), { code: 0, signal: null }, 'exit');
  },
]);

// Last: the cancelled run's event stream connection may linger on the
// stand-in, which writes the next run's events to its oldest connection.
checks.push([
  'a client cancel of a running run_test reaches the service cancel route',
  async () => {
    const before = (await requests('POST', '/api/v1/execution/tests/status/cancel/')).length;
    const controller = new AbortController();
    const notes = [];
    const pending = flat.client
      .callTool({ name: 'run_test', arguments: { test_name: service.env.STAND_IN_SLOW_TEST } }, undefined, {
        signal: controller.signal,
        onprogress: (p) => notes.push(p),
        timeout: deadlineMs * 3,
      })
      .then(
        () => 'answered',
        () => 'rejected',
      );
    await waitFor(() => notes.length > 0, 'the slow run to report progress');
    const runs = await requests('POST', '/api/v1/execution/api/execute_test_id_async');
    controller.abort();
    expectEqual(await within(pending, 'the cancelled call'), 'rejected', 'the cancelled call');
    let cancels = [];
    await waitFor(async () => {
      cancels = await requests('POST', '/api/v1/execution/tests/status/cancel/');
      return cancels.length > before;
    }, 'the cancel request');
    expect(runs.length > 0, 'an execute request');
    const task = cancels[cancels.length - 1].path.split('/').pop();
    expect(/^7c000000-/.test(task), `cancelled task ${task}`);
    // The server goes on serving.
    const again = await call(flat, 'get_test_status', { task_id: task });
    expectEqual(again.structuredContent.status, 'running', 'status of the cancelled task');
  },
]);

await runChecks(checks, async () => {
  await closeInputAndWait(flat).catch(() => {});
  service.child.kill('SIGTERM');
  rmSync(scratch, { recursive: true, force: true });
});
