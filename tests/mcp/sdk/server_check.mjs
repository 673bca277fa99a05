// `tamso mcp serve` checked with the real MCP SDK client against the stand-in
// service ($TAMSO_STAND_IN): for every profile the tools are listed in the
// order and number of the profile (for dev, core and full with the strings
// of testdata/dev_tools.json, core_tools.json and full_tools.json, and the
// device tools with the schemas of testdata/device_tool_schemas.json and, in
// dev, dev_tool_schemas.json), every input and output schema compiles as
// JSON Schema 2020-12, setup_status answers structured content that
// validates against its output schema, arguments that do not fit a tool are
// a tool result with isError under the version the SDK agrees to, closing
// standard input ends the server with status 0, and SIGTERM runs its
// shutdown and ends it cleanly.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  closeInputAndWait,
  connectSdkClient,
  errorCodeOf,
  expect,
  expectEqual,
  fail,
  runChecks,
  schemaCompiler,
  startStandInProgram,
  within,
} from './harness.mjs';

const tamso = process.env.TAMSO_BINARY;
const standIn = process.env.TAMSO_STAND_IN;
if (!tamso || !standIn) {
  console.error('server_check: set TAMSO_BINARY and TAMSO_STAND_IN');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const goldenNames = JSON.parse(readFileSync(join(here, '..', 'testdata', 'flat_tools.json'), 'utf8')).map(
  (t) => t.name,
);
// The strings of every tool of a profile as listed: name, title,
// description, annotations and _meta.
const goldenStrings = {
  dev: JSON.parse(readFileSync(join(here, '..', 'testdata', 'dev_tools.json'), 'utf8')),
  core: JSON.parse(readFileSync(join(here, '..', 'testdata', 'core_tools.json'), 'utf8')),
  full: JSON.parse(readFileSync(join(here, '..', 'testdata', 'full_tools.json'), 'utf8')),
};
// The input and output schemas of the device tools that are built; the dev
// profile's own tools (its device_validation among them) have theirs.
const deviceSchemas = JSON.parse(readFileSync(join(here, '..', 'testdata', 'device_tool_schemas.json'), 'utf8'));
const devSchemas = {
  ...deviceSchemas,
  ...JSON.parse(readFileSync(join(here, '..', 'testdata', 'dev_tool_schemas.json'), 'utf8')),
};
function toolStrings(t) {
  const out = { name: t.name, title: t.title, description: t.description, annotations: t.annotations };
  if (t._meta) out._meta = t._meta;
  return out;
}

// The stand-in on a free port: its address and key from what it prints.
async function startStandIn() {
  const { child, env } = await startStandInProgram(standIn, {
    args: ['--log'],
    stderr: 'pipe',
    ready: (f) => f.TAMSO_BACKEND_URL && f.TAMSO_API_KEY,
  });
  return { child, url: env.TAMSO_BACKEND_URL, key: env.TAMSO_API_KEY };
}

const scratch = mkdtempSync(join(tmpdir(), 'mcp-server-check-'));
const home = join(scratch, 'home');
const project = join(scratch, 'project');
mkdirSync(home);
mkdirSync(join(project, '.tamso'), { recursive: true });
writeFileSync(join(project, '.tamso', 'config.yaml'), 'project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n');
execFileSync('git', ['init', '-q', project], { env: { ...process.env, GIT_CONFIG_NOSYSTEM: '1', HOME: home } });

const service = await startStandIn();
const baseEnv = {
  HOME: home,
  TAMSO_BACKEND_URL: service.url,
  TAMSO_APP_URL: service.url,
  TAMSO_API_KEY: service.key,
  TAMSO_PROJECT_DIR: project,
  TAMSO_TELEMETRY_DISABLED: '1',
  TAMSO_NO_UPDATE_NOTIFIER: '1',
};

const deviceTools = goldenNames.slice(0, 40);
const devLoop = ['start_dev_loop', 'get_dev_status', 'stop_dev_loop'];
const core = [...deviceTools, ...devLoop, 'manage_tests', 'manage_builds', 'setup_status', 'auth_status', 'get_schema'];
const profiles = [
  {
    name: 'dev',
    tools: [
      'setup_status', 'screenshot', 'device_navigate', ...devLoop, 'interact', 'device_session',
      'rebuild', 'wait_for_rebuild', 'device_validation',
    ],
  },
  { name: 'core', tools: core },
  {
    name: 'full',
    tools: [
      ...core, 'manage_workflows', 'manage_modules', 'manage_scripts', 'manage_tags', 'manage_files',
      'manage_variables', 'open_test_editor', 'stop_hot_reload', 'hot_reload_status',
    ],
  },
  { name: '', tools: goldenNames },
];

function serveArgs(profile) {
  return profile ? ['mcp', 'serve', '--profile', profile] : ['mcp', 'serve'];
}

const checks = [];
for (const profile of profiles) {
  const label = profile.name || 'flat';
  checks.push([
    `${label}: tools in order, schemas compile, setup_status validates, end of input exits 0`,
    async () => {
      const compile = schemaCompiler();
      const session = await connectSdkClient({ command: tamso, args: serveArgs(profile.name), env: baseEnv });
      const { tools } = await within(session.client.listTools(), 'tools/list');
      expect(tools.length === { dev: 11, core: 48, full: 57, '': 104 }[profile.name], `${tools.length} tools`);
      expectEqual(
        tools.map((t) => t.name),
        profile.tools,
        'tool names in order',
      );
      if (goldenStrings[profile.name]) {
        const want = goldenStrings[profile.name];
        expectEqual(tools.length, want.length, 'number of golden tools');
        tools.forEach((t, i) => expectEqual(toolStrings(t), want[i], `strings of ${t.name}`));
        for (const t of tools) {
          const golden = (profile.name === 'dev' ? devSchemas : deviceSchemas)[t.name];
          if (!golden) continue;
          expectEqual(t.inputSchema, golden.inputSchema, `input schema of ${t.name}`);
          expectEqual(t.outputSchema, golden.outputSchema, `output schema of ${t.name}`);
        }
      }
      const validators = new Map();
      for (const t of tools) {
        compile(t.inputSchema, `${t.name} input schema`);
        if (t.outputSchema) validators.set(t.name, compile(t.outputSchema, `${t.name} output schema`));
      }
      if (profile.name) {
        const result = await within(
          session.client.callTool({ name: 'setup_status', arguments: {} }),
          'setup_status',
        );
        expect(!result.isError, `setup_status failed: ${JSON.stringify(result)}`);
        const validate = validators.get('setup_status');
        expect(validate, 'setup_status has an output schema');
        if (!validate(result.structuredContent)) {
          fail(`setup_status output does not validate: ${JSON.stringify(validate.errors)}`);
        }
        expectEqual(result.structuredContent.ready, true, 'ready');
        expectEqual(result.structuredContent.project_state, 'initialized', 'project_state');
      }
      const status = await closeInputAndWait(session);
      expectEqual(status, { code: 0, signal: null }, 'exit after the end of input');
    },
  ]);
}

checks.push([
  'SIGTERM runs the shutdown and ends the server with status 0',
  async () => {
    // The signal reaches the server's own stop rather than its default
    // action.
    const session = await connectSdkClient({ command: tamso, args: serveArgs('core'), env: baseEnv });
    await within(session.client.listTools(), 'tools/list');
    session.child.kill('SIGTERM');
    const status = await within(session.exited, 'exit after SIGTERM');
    await session.client.close().catch(() => {});
    expectEqual(status, { code: 0, signal: null }, 'exit after SIGTERM');
  },
]);

checks.push([
  'under the version the SDK agrees to, arguments that do not fit a tool are a tool result with isError; an unknown tool stays a protocol error',
  async () => {
    const session = await connectSdkClient({ command: tamso, args: serveArgs('core'), env: baseEnv });
    const result = await within(
      session.client.callTool({ name: 'get_schema', arguments: { bogus: 1 } }),
      'get_schema with an unknown argument',
    );
    expectEqual(
      result,
      {
        content: [
          {
            type: 'text',
            text: 'invalid params: validating "arguments": root: additionalProperties: unexpected property "bogus"',
          },
        ],
        isError: true,
      },
      'the answer to arguments that do not fit',
    );
    expectEqual(
      await errorCodeOf(session.client.callTool({ name: 'no_such_tool', arguments: {} })),
      -32602,
      'the code of an unknown tool',
    );
    const status = await closeInputAndWait(session);
    expectEqual(status, { code: 0, signal: null }, 'exit after the end of input');
  },
]);

await runChecks(checks, async () => {
  service.child.kill('SIGTERM');
  rmSync(scratch, { recursive: true, force: true });
});
