// The MCP twins of the commands, checked with the real MCP SDK client against
// the tool-twin stand-in ($TWINS_STAND_IN) in flat mode: for each tool family
// the main path and its error paths, every structured result validated with
// ajv against the tool's output schema; upload_file of the credentials file
// and of project files is refused without a request to the service; the
// dev-loop start runs a fake TAMSO_BINARY with the exact arguments.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  closeInputAndWait,
  connectSdkClient,
  expect,
  expectEqual,
  fail,
  rawSession,
  runChecks,
  schemaCompiler,
  startStandInProgram,
  within,
} from './harness.mjs';

const tamso = process.env.TAMSO_BINARY;
const standIn = process.env.TWINS_STAND_IN;
if (!tamso || !standIn) {
  console.error('twins_check: set TAMSO_BINARY and TWINS_STAND_IN');
  process.exit(2);
}

async function startStandIn() {
  const { child, env } = await startStandInProgram(standIn, {
    ready: (f) => f.TAMSO_BACKEND_URL && f.TAMSO_API_KEY && f.TWIN_TASK_ID,
  });
  return { child, url: env.TAMSO_BACKEND_URL, key: env.TAMSO_API_KEY, taskID: env.TWIN_TASK_ID };
}

const scratch = mkdtempSync(join(tmpdir(), 'mcp-twins-check-'));
const home = join(scratch, 'home');
const project = join(scratch, 'project');
mkdirSync(join(home, '.tamso'), { recursive: true });
const credentials = join(home, '.tamso', 'credentials.json');
writeFileSync(credentials, '{"api_key": "secret-key-of-the-user"}\n', { mode: 0o600 });
mkdirSync(join(project, '.tamso'), { recursive: true });
writeFileSync(join(project, '.tamso', 'config.yaml'), 'project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n');
execFileSync('git', ['init', '-q', project], { env: { ...process.env, GIT_CONFIG_NOSYSTEM: '1', HOME: home } });
const upload = join(scratch, 'settings.json');
writeFileSync(upload, '{"theme": "light"}\n');
const build = join(scratch, 'Shop.APK');
writeFileSync(build, 'not really an apk');
const downloads = join(scratch, 'downloads');
mkdirSync(downloads);

const service = await startStandIn();
const env = {
  HOME: home,
  TAMSO_BACKEND_URL: service.url,
  TAMSO_APP_URL: service.url,
  TAMSO_API_KEY: service.key,
  TAMSO_PROJECT_DIR: project,
  TAMSO_TELEMETRY_DISABLED: '1',
  TAMSO_NO_UPDATE_NOTIFIER: '1',
};

const session = await connectSdkClient({ command: tamso, args: ['mcp', 'serve'], env });
const compile = schemaCompiler();
const validators = new Map();
for (const t of (await within(session.client.listTools(), 'tools/list')).tools) {
  if (t.outputSchema) validators.set(t.name, compile(t.outputSchema, `${t.name} output schema`));
}

// The structured content of a normal result, validated against the tool's
// output schema.
async function call(name, args = {}) {
  const result = await within(session.client.callTool({ name, arguments: args }), name);
  expect(!result.isError, `${name} answered an error result: ${JSON.stringify(result)}`);
  const validate = validators.get(name);
  expect(validate, `${name} has an output schema`);
  if (!validate(result.structuredContent)) {
    fail(`${name} output does not validate: ${JSON.stringify(validate.errors)} in ${JSON.stringify(result.structuredContent)}`);
  }
  expectEqual(JSON.parse(result.content[0].text), result.structuredContent, `${name} text content`);
  return result.structuredContent;
}

function expectFailure(out, text, what) {
  expectEqual(out.success ?? false, false, `${what}: success`);
  expect(typeof out.error === 'string' && out.error.includes(text), `${what}: error ${JSON.stringify(out.error)} lacks ${JSON.stringify(text)}`);
}

// The next request of the route is answered with status and body.
async function scriptNext(method, path, status, body) {
  const answer = await fetch(`${service.url}/__script`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ method, path, status, body }),
  });
  expect(answer.ok, `scripting ${method} ${path}`);
}

async function serviceLog() {
  const answer = await fetch(`${service.url}/__log`);
  return answer.json();
}

const ids = {
  workflow: 'f1b2c3d4-0000-4000-8000-000000000001',
  nightly: 'f1b2c3d4-0000-4000-8000-000000000002',
  iosApp: 'a1b2c3d4-0000-4000-8000-000000000001',
  androidApp: 'a1b2c3d4-0000-4000-8000-000000000002',
  login: 'c1b2c3d4-0000-4000-8000-000000000001',
  checkout: 'c1b2c3d4-0000-4000-8000-000000000002',
  file: 'd1b2c3d4-0000-4000-8000-000000000001',
  dotsFile: 'd1b2c3d4-0000-4000-8000-000000000002',
  module: 'b9b2c3d4-0000-4000-8000-000000000001',
  script: 'c9b2c3d4-0000-4000-8000-000000000001',
};

const checks = [
  [
    'run inspection: summary, identity, state and traces of a recorded run; unknown runs and paths fail in the record',
    async () => {
      const summary = await call('get_run_summary', { task_id: service.taskID });
      expectEqual(summary.success, true, 'summary success');
      expectEqual(summary.task_id, service.taskID, 'summary task_id');
      expect(Array.isArray(summary.steps) && summary.steps.length === 3, `steps ${JSON.stringify(summary.steps)}`);
      expect(summary.artifacts && summary.artifacts.device_state_available === true, 'device state available');
      const identity = await call('get_run_identity', { task_id: service.taskID });
      expectEqual(identity.success, true, 'identity success');
      expect(Array.isArray(identity.identity), 'identity is a list');
      const state = await call('get_run_state', { task_id: service.taskID });
      expectEqual(state.success, true, 'state success');
      const traces = await call('get_run_traces', { task_id: service.taskID, vendors: ['sentry'] });
      expectEqual(traces.success, true, 'traces success');
      expect(Array.isArray(traces.traces), 'traces is a list');
      expectEqual((await call('get_run_traces', { task_id: service.taskID })).traces, traces.traces, 'sentry is every vendor');

      const unknown = await call('get_run_summary', { task_id: '00000000-0000-4000-8000-0000000000ff' });
      expectFailure(unknown, 'no report found for task 00000000-0000-4000-8000-0000000000ff', 'unknown run');
      expect(!('steps' in unknown) && !('artifacts' in unknown), `a failed summary has no summary keys: ${JSON.stringify(unknown)}`);
      const noIdentity = await call('get_run_identity', { task_id: '00000000-0000-4000-8000-0000000000ff' });
      expectEqual(noIdentity.identity, null, 'failed identity is null');
      const missing = await call('get_run_state', { task_id: service.taskID, path: 'Library/none.plist' });
      expectFailure(missing, 'no captured state for path "Library/none.plist" in this run', 'missing path');
      expectEqual(missing.path, 'Library/none.plist', 'missing path kept');
      expectFailure(await call('get_run_traces', { task_id: '' }), 'task_id is required', 'empty task_id');
    },
  ],
  [
    'workflows: list, create, editor address, delete by name; unknown workflows and empty input fail in the record',
    async () => {
      const listed = await call('list_workflows');
      expect(listed.workflows.some((w) => w.name === 'Smoke' && w.id === ids.workflow), `workflows ${JSON.stringify(listed)}`);
      expectEqual(listed.total, listed.workflows.length, 'total');
      const created = await call('create_workflow', { name: 'Release', test_ids: [ids.login] });
      expectEqual(created.success, true, `create ${JSON.stringify(created)}`);
      expectEqual(created.workflow_name, 'Release', 'created name');
      expectEqual(created.workflow_url, `${service.url}/workflows/${created.workflow_id}`, 'created url');
      const editor = await call('open_workflow_editor', { workflow_name_or_id: 'Release' });
      expectEqual(editor, { success: true, workflow_id: 'Release', workflow_url: `${service.url}/workflows/Release` }, 'editor');
      const deleted = await call('delete_workflow', { workflow_name_or_id: 'Release' });
      expectEqual(deleted.success, true, `delete ${JSON.stringify(deleted)}`);
      expect(!(await call('list_workflows')).workflows.some((w) => w.name === 'Release'), 'Release is gone');
      const unknown = await call('delete_workflow', { workflow_name_or_id: 'No such workflow' });
      expectFailure(unknown, 'No such workflow', 'unknown workflow');
      expectFailure(await call('create_workflow', { name: '' }), 'name is required', 'empty name');
      expectFailure(await call('open_workflow_editor', { workflow_name_or_id: '' }), 'workflow_name_or_id is required', 'empty editor ref');
    },
  ],
  [
    'builds: list the apps with versions; upload_build checks the file before sending',
    async () => {
      const builds = await call('list_builds', { platform: 'ios' });
      expectEqual(builds.builds.map((b) => b.id), [ids.iosApp], 'ios builds');
      expectEqual(builds.builds[0].versions_count, 1, 'versions_count');
      expectEqual(builds.total, 1, 'total');
      const before = (await serviceLog()).length;
      expectFailure(await call('upload_build', { file_path: join(scratch, 'none.apk'), app_id: ids.iosApp }), 'file not found: stat ', 'missing build');
      expectFailure(await call('upload_build', { file_path: downloads, app_id: ids.iosApp }), 'file_path must be a file, not a directory', 'directory build');
      expectFailure(await call('upload_build', { file_path: upload, app_id: ids.iosApp }), "invalid file type '.json': must be .apk, .ipa, .zip, or .app", 'json build');
      expectFailure(await call('upload_build', { file_path: build, app_id: '' }), 'app_id is required', 'no app');
      expectEqual((await serviceLog()).length, before, 'refused uploads send nothing');
    },
  ],
  [
    'get_schema: the command tree and the YAML test schema, or the Markdown and LLM references',
    async () => {
      const schema = await call('get_schema', {});
      expectEqual(schema.cli_schema.name, 'tamso', 'schema name');
      expectEqual(schema.yaml_test_schema.criticalBehavior.autoAppOpen, true, 'autoAppOpen');
      const format = schema.cli_schema.commands.find((c) => c.path === 'schema').flags.find((f) => f.name === 'format');
      expectEqual([format.type, format.default], ['string', 'json'], 'schema --format');
      expect(schema.cli_schema.commands.some((c) => c.path === 'skill'), 'the whole tree is listed');
      expectEqual(schema.markdown, undefined, 'no markdown in the JSON form');
      const md = await call('get_schema', { format: 'markdown' });
      expectEqual(Object.keys(md), ['markdown'], 'markdown keys');
      expect(md.markdown.startsWith('# tamso CLI Reference\n'), 'markdown title');
      expect(md.markdown.includes('\n---\n\n# Tamso YAML Test Schema - LLM Reference\n'), 'markdown appends the YAML reference');
      const llm = await call('get_schema', { format: 'llm' });
      expectEqual(Object.keys(llm), ['llm_format'], 'llm keys');
      expect(llm.llm_format.startsWith('# Tamso CLI - Complete Reference for LLMs\n'), 'llm title');
      const upper = await call('get_schema', { format: 'JSON' });
      expectEqual(Object.keys(upper).sort(), ['cli_schema', 'yaml_test_schema'], 'another format gives the JSON form');
    },
  ],
  [
    'auth_status: the identity of the server\'s key, as the service reports it',
    async () => {
      const status = await call('auth_status', {});
      expectEqual(status.authenticated, true, 'authenticated');
      expectEqual([status.email, status.org_id, status.org_name],
        ['dev@stand-in.invalid', '9d61ff00-1a2b-4c3d-8e4f-5a6b7c8d9e01', 'Stand-in Organisation'], 'identity');
    },
  ],
  [
    'workflow settings: read, location range, app override keeps the other platform, test membership',
    async () => {
      const plain = await call('get_workflow_settings', { workflow_name_or_id: 'Smoke' });
      expectEqual(plain, { success: true, workflow_id: ids.workflow, override_location: false, override_build_config: false }, 'plain settings');
      expectFailure(await call('set_workflow_location', { workflow_name_or_id: 'Smoke', latitude: 91, longitude: 0 }), 'latitude must be between -90 and 90', 'latitude 91');
      const located = await call('set_workflow_location', { workflow_name_or_id: 'Smoke', latitude: 0, longitude: -180 });
      expectEqual(located.message, 'Location set to 0.000000, -180.000000 with override enabled', 'location message');
      const withLocation = await call('get_workflow_settings', { workflow_name_or_id: ids.workflow });
      expectEqual(withLocation.override_location, true, 'override on');
      expectEqual(withLocation.location_config, { latitude: 0, longitude: -180 }, 'location stored');
      expectEqual((await call('clear_workflow_location', { workflow_name_or_id: 'Smoke' })).message, 'Location override cleared', 'cleared');

      const app = await call('set_workflow_app', { workflow_name_or_id: 'Nightly', android_app_id: ids.androidApp });
      expectEqual(app, { success: true, message: 'App config set with override enabled' }, 'set app');
      const both = await call('get_workflow_settings', { workflow_name_or_id: 'Nightly' });
      expectEqual(both.build_config, { ios_build: { app_id: ids.iosApp }, android_build: { app_id: ids.androidApp } }, 'both platforms kept');
      expectFailure(await call('set_workflow_app', { workflow_name_or_id: 'Nightly', android_app_id: 'a1b2c3d4-0000-4000-8000-0000000000ff' }), "Android app 'a1b2c3d4-0000-4000-8000-0000000000ff' not found", 'unknown app');
      expectFailure(await call('set_workflow_app', { workflow_name_or_id: 'Nightly' }), 'at least one of ios_app_id or android_app_id is required', 'no app ids');
      // A failed read of the stored overrides stores nothing, so the other
      // platform's app is never dropped.
      await scriptNext('GET', '/api/v1/workflows/get_workflow_info', 403, { error: 'Forbidden' });
      const before = (await serviceLog()).length;
      expectFailure(await call('set_workflow_app', { workflow_name_or_id: 'Nightly', ios_app_id: ids.iosApp }), 'failed to get workflow: ', 'failed read');
      expect(!(await serviceLog()).slice(before).some((r) => r.startsWith('PUT ')), 'nothing stored after a failed read');
      expectEqual((await call('get_workflow_settings', { workflow_name_or_id: 'Nightly' })).build_config, { ios_build: { app_id: ids.iosApp }, android_build: { app_id: ids.androidApp } }, 'overrides kept');

      const added = await call('add_tests_to_workflow', { workflow_name_or_id: 'Smoke', test_names_or_ids: ['Checkout', ids.login] });
      expectEqual(added, { success: true, workflow_id: ids.workflow, added: ['Checkout'], skipped: [ids.login] }, 'added');
      const again = await call('add_tests_to_workflow', { workflow_name_or_id: 'Smoke', test_names_or_ids: ['Checkout'] });
      expectEqual(again, { success: true, workflow_id: ids.workflow, skipped: ['Checkout'] }, 'skipped');
      const removed = await call('remove_tests_from_workflow', { workflow_name_or_id: 'Smoke', test_names_or_ids: ['Checkout', 'Search'] });
      expectEqual(removed, { success: true, workflow_id: ids.workflow, removed: ['Checkout'], not_found: ['Search'] }, 'removed');
      expectFailure(await call('add_tests_to_workflow', { workflow_name_or_id: 'Smoke', test_names_or_ids: ['No such test'] }), "failed to resolve test 'No such test': test 'No such test' not found", 'unknown test');
      expectFailure(await call('remove_tests_from_workflow', { workflow_name_or_id: 'Smoke', test_names_or_ids: [] }), 'test_names_or_ids must contain at least one test', 'no tests');
      // Under the version the SDK agrees to, a tool result with isError.
      const refused = await session.client.callTool({ name: 'set_workflow_location', arguments: { workflow_name_or_id: 'Smoke', longitude: 1 } });
      expectEqual(
        refused,
        { content: [{ type: 'text', text: 'invalid params: validating "arguments": root: required: missing properties: ["latitude"]' }], isError: true },
        'a missing latitude is refused by the schema',
      );
    },
  ],
  [
    'apps: create trims and lower-cases, a duplicate answers the existing app, delete by ID',
    async () => {
      const created = await call('create_app', { name: '  Cart  ', platform: 'IOS' });
      expectEqual(created.success, true, `create ${JSON.stringify(created)}`);
      expectEqual(created.app_name, 'Cart', 'trimmed name');
      const existing = await call('create_app', { name: ' Stand-In Shop ', platform: 'ios' });
      expectEqual(existing, { success: true, app_id: ids.iosApp, app_name: 'Stand-in Shop' }, 'idempotent create');
      expectFailure(await call('create_app', { name: 'Cart', platform: 'web' }), "platform must be 'ios' or 'android'", 'bad platform');
      expectEqual((await call('delete_app', { app_id: created.app_id })).success, true, 'deleted');
      expectFailure(await call('delete_app', { app_id: created.app_id }), 'failed to delete app: ', 'deleted twice');
    },
  ],
  [
    'tags: list with a filter, create, tags of a test, set and add/remove; unknown tags fail in the record',
    async () => {
      const filtered = await call('list_tags', { name_filter: 'reg' });
      expectEqual(filtered.tags.map((t) => t.name), ['regression', 'PreReg'], 'filtered tags');
      expectEqual(filtered.total, 2, 'filtered total');
      const tag = await call('create_tag', { name: 'checkout', color: '#FF0000' });
      expectEqual(tag.success, true, 'tag created');
      const ofLogin = await call('get_test_tags', { test_name_or_id: 'Login' });
      expectEqual(ofLogin.test_id, ids.login, 'resolved by name');
      expectEqual(ofLogin.tags.map((t) => t.name), ['smoke'], 'login tags');
      expectFailure(await call('set_test_tags', { test_name_or_id: 'Login', tag_names: [] }), 'tag_names is required and must not be empty', 'empty tag list');
      const set = await call('set_test_tags', { test_name_or_id: ids.login, tag_names: ['regression', 'checkout'] });
      expectEqual(set.tags.map((t) => t.name), ['regression', 'checkout'], 'set tags');
      const changed = await call('add_remove_test_tags', { test_name_or_id: 'Login', tags_to_add: ['a', 'b'], tags_to_remove: ['checkout'] });
      expectEqual(changed, { success: true, test_id: ids.login, message: 'added: a, b; removed: checkout' }, 'add/remove');
      await scriptNext('POST', '/api/v1/tests/tags/tests/bulk-sync', 200, {
        results: [{ test_id: ids.login, success: false, error: 'Tag limit reached' }],
        success_count: 0,
        error_count: 1,
      });
      const partly = await call('add_remove_test_tags', { test_name_or_id: 'Login', tags_to_add: ['c'] });
      expectEqual(partly, { success: false, test_id: ids.login, error: 'Tag limit reached' }, 'a failed result of the bulk sync');
      await scriptNext('POST', '/api/v1/tests/tags/tests/bulk-sync', 200, { results: [], success_count: 0, error_count: 1 });
      expectFailure(await call('add_remove_test_tags', { test_name_or_id: 'Login', tags_to_add: ['c'] }), 'some operations failed', 'an error count without a text');
      expectEqual((await call('delete_tag', { tag_name_or_id: 'CHECKOUT' })).message, 'Tag deleted successfully', 'deleted by name');
      expectFailure(await call('delete_tag', { tag_name_or_id: 'checkout' }), "tag 'checkout' not found", 'deleted twice');
    },
  ],
  [
    'files: list, address, download, upload; refused paths send nothing',
    async () => {
      const listed = await call('list_files', { limit: 0 });
      expect(listed.files.some((f) => f.id === ids.file && f.filename === 'config.json'), `files ${JSON.stringify(listed)}`);
      const url = await call('get_file_download_url', { file_id: ids.file });
      expectEqual(url.filename, 'config.json', 'download filename');
      const downloaded = await call('download_file', { file_id: ids.file, dest_path: downloads });
      expectEqual(downloaded.file_path, join(downloads, 'config.json'), 'downloaded into the directory');
      expectEqual(readFileSync(downloaded.file_path, 'utf8'), '{"theme": "dark"}', 'downloaded bytes');
      const dots = await call('download_file', { file_id: ids.dotsFile, dest_path: downloads });
      expectFailure(dots, 'unusable name ".."', 'a service name of ".."');
      expectFailure(await call('get_file_download_url', { file_id: 'd1b2c3d4-0000-4000-8000-0000000000ff' }), 'failed to get download URL: ', 'unknown file');

      const before = await serviceLog();
      for (const [path, text] of [
        [credentials, 'refusing to upload'],
        [join(project, '.tamso', 'config.yaml'), 'refusing to upload'],
        [join(home, '.tamso'), 'file_path must be a file, not a directory'],
        [join(scratch, 'none.json'), 'file not found: stat '],
      ]) {
        expectFailure(await call('upload_file', { file_path: path }), text, `upload of ${path}`);
      }
      expectFailure(await call('edit_file', { file_id: ids.file, file_path: credentials }), 'refusing to upload', 'replacement by the credentials');
      const after = await serviceLog();
      expectEqual(after.slice(before.length), [], 'requests sent for refused uploads');

      const uploaded = await call('upload_file', { file_path: upload, description: 'Light theme' });
      expectEqual(uploaded.success, true, `upload ${JSON.stringify(uploaded)}`);
      expectEqual(uploaded.filename, 'settings.json', 'uploaded name');
      expectFailure(await call('edit_file', { file_id: ids.file, filename: '' }), 'specify at least filename, description, or file_path', 'nothing to edit');
    },
  ],
  [
    'modules and scripts: list, get, create, import and code blocks; bad input fails in the record',
    async () => {
      const modules = await call('list_modules', { name_filter: 'sign' });
      expectEqual(modules, { modules: [{ id: ids.module, name: 'Sign in', description: 'Signs the test user in', block_count: 1 }], total: 1 }, 'modules');
      expectEqual((await call('get_module', { module_id: ids.module })).blocks.length, 1, 'module blocks');
      const block = await call('insert_module_block', { module_name_or_id: ' Sign in ' });
      expectEqual(block.yaml_snippet, '- type: module_import\n  module: "Sign in"', 'module snippet');
      expectFailure(await call('insert_module_block', { module_name_or_id: 'sign in' }), 'module "sign in" not found; use an exact module name or UUID', 'case counts');
      expectFailure(await call('create_module', { name: 'Empty', blocks: [] }), 'blocks array is required and must not be empty', 'no blocks');
      const made = await call('create_module', { name: 'Checkout flow', blocks: [{ type: 'instruction', step_description: 'Pay' }] });
      expectEqual(made.success, true, `module created ${JSON.stringify(made)}`);

      expectFailure(await call('create_script', { name: 'x', code: 'echo', runtime: 'Python' }), 'runtime must be one of: python, javascript, typescript, bash', 'runtime case');
      const script = await call('create_script', { name: 'Clean up', code: 'echo done', runtime: 'bash' });
      expectEqual(script.name, 'Clean up', 'script created');
      expectEqual((await call('update_script', { script_id: script.script_id, runtime: 'python' })).success, true, 'runtime change');
      const scripts = await call('list_scripts', { name_filter: 'CLEAN' });
      expectEqual(scripts.scripts.map((s) => [s.name, s.runtime]), [['Clean up', 'python']], 'scripts');
      const code = await call('insert_script_block', { script_name_or_id: 'Seed user', variable_name: 'result' });
      expectEqual(code.yaml_snippet, '- type: code_execution\n  script: "Seed user"\n  variable_name: "result"', 'script snippet');
      expectEqual((await call('delete_script', { script_id: script.script_id })).message, 'Script deleted successfully', 'script deleted');
      expectFailure(await call('get_script', { script_id: script.script_id }), 'failed to get script: ', 'deleted script');
    },
  ],
  [
    'test variables: list, add, update, the name rule, delete and delete all',
    async () => {
      const listed = await call('list_variables', { test_name_or_id: 'Login' });
      expectEqual(listed.variables.map((v) => [v.name, v.value]), [['user_email', 'dev@stand-in.invalid']], 'variables');
      expectEqual((await call('set_variable', { test_name_or_id: 'Login', name: 'pin' })).action, 'added', 'added');
      expectEqual((await call('set_variable', { test_name_or_id: 'Login', name: 'pin', value: '1234' })).action, 'updated', 'updated');
      expectEqual((await call('list_variables', { test_name_or_id: ids.login })).variables.map((v) => [v.name, v.value]),
        [['user_email', 'dev@stand-in.invalid'], ['pin', '1234']], 'after set');
      for (const bad of ['a--b', '-a', 'a_', 'a b', 'né']) {
        expectFailure(await call('set_variable', { test_name_or_id: 'Login', name: bad }), `invalid variable name '${bad}'`, `name ${bad}`);
      }
      expectFailure(await call('list_variables', { test_name_or_id: 'Nobody' }), "test 'Nobody' not found", 'unknown test');
      expectEqual((await call('delete_variable', { test_name_or_id: 'Login', name: 'pin' })).success, true, 'deleted');
      expectEqual((await call('delete_all_variables', { test_name_or_id: 'Login' })).success, true, 'deleted all');
      const none = await call('list_variables', { test_name_or_id: 'Login' });
      expectEqual(none, { success: true, test_id: ids.login }, 'no variables key');
    },
  ],
  [
    'dev loop: start runs TAMSO_BINARY with the exact arguments; status, rebuild, the wait with progress and stop act on the started loop; a platform key is refused',
    async () => {
      const log = join(scratch, 'dev-child.log');
      const fake = join(scratch, 'fake-tamso');
      writeFileSync(
        fake,
        [
          '#!/bin/sh',
          `printf '%s\\n' "$@" >> '${log}'`,
          `echo --- >> '${log}'`,
          'case " $* " in',
          `  *" --detach "*) echo '{"context": "ci", "state": "running", "pid": 42, "platform": "ios", "session_index": 0, "viewer_url": "https://viewer.stand-in.invalid/s/1"}' ;;`,
          `  *" stop "*) echo '{"stopped": true, "context": "ci"}' ;;`,
          '  *" --wait "*)',
          '    case "$TAMSO_INTERNAL_REBUILD_HANDLE" in',
          `      *broken*) echo '{"status": "build_failed"}' ;;`,
          `      *) echo 'TAMSO_REBUILD_PROGRESS {"sequence": 2, "state": "building", "phase": "compile"}' >&2`,
          `         echo '{"status": "success", "duration_ms": 1200}' ;;`,
          '    esac ;;',
          `  *" rebuild "*) echo '{"project_dir": "${project}", "context": "ci", "baseline_sequence": 1, "expected_sequence": 2, "process_id": 42, "requested_at": "2026-12-17T14:00:00Z"}' ;;`,
          `  *" status "*) echo '{"running": true, "context": "ci", "state": "running", "viewer_url": "https://viewer.stand-in.invalid/s/1"}' ;;`,
          'esac',
          '',
        ].join('\n'),
        { mode: 0o755 },
      );
      const dev = await connectSdkClient({ command: tamso, args: ['mcp', 'serve'], env: { ...env, TAMSO_BINARY: fake } });
      try {
        const tools = (await within(dev.client.listTools(), 'tools/list')).tools;
        const validate = (name) => compile(tools.find((t) => t.name === name).outputSchema, `${name} output schema`);
        const start = await within(
          dev.client.callTool({
            name: 'start_dev_loop',
            arguments: { context: 'ci', platform: 'ios', launch_arguments: ['-reset', 'YES'], timeout: 120 },
          }),
          'start_dev_loop',
        );
        expect(!start.isError, `start failed: ${JSON.stringify(start)}`);
        const validateStart = validate('start_dev_loop');
        if (!validateStart(start.structuredContent)) fail(`start output: ${JSON.stringify(validateStart.errors)}`);
        expectEqual(start.structuredContent, { success: true, session_index: 0, viewer_url: 'https://viewer.stand-in.invalid/s/1' }, 'start output');
        const calls = readFileSync(log, 'utf8').split('---\n').filter((c) => c).map((c) => c.split('\n').filter((l) => l !== ''));
        expectEqual(calls[0], [
          '-C', project, 'dev', '--detach', '--json', '--no-open', '--context', 'ci', '--platform', 'ios',
          '--launch-arg', '-reset', '--launch-arg', 'YES', '--timeout', '120',
        ], 'the child start arguments');

        const status = await within(dev.client.callTool({ name: 'get_dev_status', arguments: {} }), 'get_dev_status');
        expect(!status.isError, `status failed: ${JSON.stringify(status)}`);
        if (!validate('get_dev_status')(status.structuredContent)) fail('status output does not validate');
        expectEqual(status.structuredContent.result.context, 'ci', 'status of the started loop');

        const rebuild = await within(dev.client.callTool({ name: 'rebuild', arguments: {} }), 'rebuild');
        expect(!rebuild.isError, `rebuild failed: ${JSON.stringify(rebuild)}`);
        if (!validate('rebuild')(rebuild.structuredContent)) fail('rebuild output does not validate');
        expectEqual(rebuild.structuredContent.outcome.operation_status, 'triggered', 'rebuild outcome');
        const handle = rebuild.structuredContent.handle;
        const waited = await within(
          dev.client.callTool({ name: 'wait_for_rebuild', arguments: { handle, timeout: 30 } }),
          'wait_for_rebuild',
        );
        expect(!waited.isError, `wait failed: ${JSON.stringify(waited)}`);
        const validateWait = validate('wait_for_rebuild');
        if (!validateWait(waited.structuredContent)) fail(`wait output: ${JSON.stringify(validateWait.errors)}`);
        expectEqual(waited.structuredContent.success, true, 'wait success');
        // The SDK hands progress to its callback after the answer may have
        // removed it, so the notifications are read line by line.
        const raw = rawSession({ command: tamso, args: ['mcp', 'serve'], env: { ...env, TAMSO_BINARY: fake } });
        raw.request(1, 'initialize', { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 'raw', version: '1' } });
        await raw.next('the initialize answer');
        raw.send('{"jsonrpc":"2.0","method":"notifications/initialized"}');
        raw.request(2, 'tools/call', { name: 'wait_for_rebuild', arguments: { handle }, _meta: { progressToken: 'p1' } });
        const progress = [];
        for (;;) {
          const line = await raw.next('the wait answer');
          if (line.method === 'notifications/progress') {
            progress.push([line.params.progressToken, line.params.progress, line.params.message]);
            continue;
          }
          expectEqual(line.id, 2, 'the wait answer');
          expectEqual(line.result.structuredContent.success, true, 'raw wait success');
          break;
        }
        await raw.close();
        expectEqual(progress, [['p1', 1, 'Waiting for rebuild'], ['p1', 2, 'Rebuild building: compile'], ['p1', 3, 'Rebuild success in 1200ms']], 'progress');
        const broken = await within(
          dev.client.callTool({ name: 'wait_for_rebuild', arguments: { handle: { ...handle, context: 'broken' } } }),
          'failed wait',
        );
        expectEqual(broken.isError, true, 'a failed rebuild is an error result');
        if (!validateWait(broken.structuredContent)) fail(`failed wait output: ${JSON.stringify(validateWait.errors)}`);
        expectEqual(broken.structuredContent.error, 'rebuild ended with status "build_failed"', 'failed wait error');

        const stop = await within(dev.client.callTool({ name: 'stop_dev_loop', arguments: {} }), 'stop_dev_loop');
        expect(!stop.isError, `stop failed: ${JSON.stringify(stop)}`);
        const validateStop = validate('stop_dev_loop');
        if (!validateStop(stop.structuredContent)) fail(`stop output: ${JSON.stringify(validateStop.errors)}`);
        expectEqual(stop.structuredContent, { success: true, message: 'Dev loop stopped' }, 'stop output');
        const after = readFileSync(log, 'utf8').split('---\n').filter((c) => c).map((c) => c.split('\n').filter((l) => l !== ''));
        expectEqual(after[1], ['dev', 'status', '--json', '--context', 'ci'], 'the child status arguments');
        expectEqual(after[after.length - 1], ['dev', 'stop', '--json', '--context', 'ci'], 'the child stop arguments');

        const refused = await within(dev.client.callTool({ name: 'start_dev_loop', arguments: { platform_key: 'ios-dev' } }), 'refused start');
        expectEqual(refused.isError, true, 'a platform key is an error result');
        if (!validateStart(refused.structuredContent)) fail(`refused output: ${JSON.stringify(validateStart.errors)}`);
        expectEqual(refused.structuredContent.success, false, 'refused success');
        expect(/profile/.test(refused.structuredContent.error), `refusal text ${refused.structuredContent.error}`);
        expectEqual(readFileSync(log, 'utf8').split('---\n').filter((c) => c).length, after.length, 'no child ran for the refusal');
      } finally {
        await closeInputAndWait(dev).catch(() => {});
      }

      // The core profile answers the reduced start with its outcome.
      const core = await connectSdkClient({ command: tamso, args: ['mcp', 'serve', '--profile', 'core'], env: { ...env, TAMSO_BINARY: fake } });
      try {
        const tools = (await within(core.client.listTools(), 'tools/list')).tools;
        const validateCore = compile(tools.find((t) => t.name === 'start_dev_loop').outputSchema, 'core start output schema');
        const refused = await within(core.client.callTool({ name: 'start_dev_loop', arguments: { platform_key: 'ios-dev' } }), 'core start');
        expectEqual(refused.isError, true, 'core refusal is an error result');
        if (!validateCore(refused.structuredContent)) fail(`core start output: ${JSON.stringify(validateCore.errors)}`);
        expectEqual(refused.structuredContent.outcome.outcome_code, 'dev_loop_platform_key_removed', 'core outcome code');
        expectEqual(refused.structuredContent.session_index, 0, 'core session index');
      } finally {
        await closeInputAndWait(core).catch(() => {});
      }
    },
  ],
];

await runChecks(checks, async () => {
  await closeInputAndWait(session).catch(() => {});
  service.child.kill('SIGTERM');
  rmSync(scratch, { recursive: true, force: true });
});
