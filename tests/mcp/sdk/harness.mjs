// Shared pieces of the MCP client checks: an MCP server spawned under the SDK
// client (StdioClientTransport), the same server spoken to line by line
// without the SDK (for input the SDK never sends), the schema compiler
// (ajv, JSON Schema draft 2020-12), waits with generous deadlines, and a
// small runner of named checks.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdirSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { createInterface } from 'node:readline';
import Ajv2020 from 'ajv/dist/2020.js';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const scale = Number(process.env.TAMSO_TEST_TIMEOUT_SCALE) > 0 ? Number(process.env.TAMSO_TEST_TIMEOUT_SCALE) : 1;
// The deadline of every wait, as in the C++ suite: 60 s times the scale.
export const deadlineMs = 60_000 * scale;

export function fail(message) {
  throw new Error(message);
}

export function expect(condition, message) {
  if (!condition) fail(message);
}

// JSON text with object keys sorted: equality of values, whatever the order
// of their keys (the SDK's schemas rebuild objects).
function canonical(value) {
  return JSON.stringify(value, (_, v) =>
    v && typeof v === 'object' && !Array.isArray(v)
      ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, v[k]]))
      : v,
  );
}

export function expectEqual(actual, expected, what) {
  const a = canonical(actual);
  const e = canonical(expected);
  if (a !== e) fail(`${what}: got ${a}, want ${e}`);
}

// Resolves with fn's value, or fails after ms.
export async function within(promise, what, ms = deadlineMs) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no ${what} within ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([promise, timeout]);
  } finally {
    clearTimeout(timer);
  }
}

// Polls condition (sync or async) every 20 ms until it holds.
export async function waitFor(condition, what, ms = deadlineMs) {
  const until = Date.now() + ms;
  for (;;) {
    if (await condition()) return;
    if (Date.now() > until) fail(`waited ${ms} ms for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// A compiler of JSON Schema draft 2020-12 in ajv's strict mode (unknown
// keywords fail), with unions of types allowed.
export function schemaCompiler() {
  const ajv = new Ajv2020({ strict: true, allowUnionTypes: true, allErrors: true });
  return (schema, what) => {
    try {
      return ajv.compile(schema);
    } catch (e) {
      fail(`${what} does not compile: ${e.message}`);
    }
  };
}

// The error code of an SDK call that must fail.
export async function errorCodeOf(promise) {
  try {
    await promise;
  } catch (e) {
    return e.code;
  }
  fail('the call succeeded');
}

// Spawns the server under the SDK client and initializes it. `exited`
// resolves with the child's {code, signal}.
// Starts a stand-in service program and gathers the `export NAME=value`
// lines it prints until ready(found, line) holds.
export async function startStandInProgram(program, { args = [], stderr = 'inherit', ready }) {
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', stderr] });
  const found = {};
  const lines = createInterface({ input: child.stdout });
  await within(
    new Promise((resolve) => {
      lines.on('line', (line) => {
        const m = line.match(/export (\w+)=(\S+)/);
        if (m) found[m[1]] = m[2];
        if (ready(found, line)) resolve();
      });
    }),
    'the stand-in address',
  );
  return { child, env: found };
}

// The check running now (runChecks), for the names of captures.
let currentCheck = '';
const captureCounts = new Map();

// With TAMSO_TEST_CAPTURE_DIR set, stores each tool result the client
// receives as the C++ suite stores its captures (tests/support/json_capture.h):
// `<test>__mcp_<tool>__<n>.out`, "result" or "error" on the first line.
function captureToolResult(tool, head, body) {
  const dir = process.env.TAMSO_TEST_CAPTURE_DIR;
  if (!dir) return;
  const test =
    process.env.TAMSO_TEST_CAPTURE_TEST ||
    basename(process.argv[1] ?? 'sdk', '.mjs') + (currentCheck ? `.${currentCheck}` : '');
  const clean = (text) => text.replace(/[^A-Za-z0-9._-]/g, '_').slice(0, 120);
  const key = `${clean(test)}__${clean(`mcp_${tool}`)}`;
  const n = (captureCounts.get(key) ?? 0) + 1;
  captureCounts.set(key, n);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, `${key}__${n}.out`), `${head}\n${body}`);
}

function capturingCalls(client) {
  const callTool = client.callTool.bind(client);
  client.callTool = async (params, ...rest) => {
    try {
      const result = await callTool(params, ...rest);
      captureToolResult(params.name, result.isError ? 'error' : 'result', JSON.stringify(result));
      return result;
    } catch (e) {
      captureToolResult(params.name, 'error', String(e?.message ?? e));
      throw e;
    }
  };
  return client;
}

export async function connectSdkClient({ command, args = [], env = {}, name = 'tamso-check' }) {
  const transport = new StdioClientTransport({
    command,
    args,
    env: { ...process.env, ...env },
    stderr: 'inherit',
  });
  const client = capturingCalls(new Client({ name, version: '1.0.0' }, { capabilities: {} }));
  await within(client.connect(transport), 'initialization');
  // The transport keeps its child private; the checks need its stdin and
  // its exit status.
  const child = transport._process;
  expect(child, 'the transport has no child process');
  const exited = new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) {
      resolve({ code: child.exitCode, signal: child.signalCode });
    } else {
      child.once('exit', (code, signal) => resolve({ code, signal }));
    }
  });
  return { client, transport, child, exited };
}

// Closes the server's standard input and waits for it to exit by itself.
export async function closeInputAndWait(session) {
  session.child.stdin.end();
  const status = await within(session.exited, 'exit after the end of input');
  await session.client.close();
  return status;
}

// The server spoken to one line at a time, without the SDK.
export function rawSession({ command, args = [], env = {} }) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(line);
    while (waiters.length) waiters.shift()();
  });
  const exited = once(child, 'exit').then(([code, signal]) => ({ code, signal }));
  return {
    child,
    exited,
    send(text) {
      child.stdin.write(text.endsWith('\n') ? text : `${text}\n`);
    },
    request(id, method, params) {
      this.send(JSON.stringify({ jsonrpc: '2.0', id, method, ...(params ? { params } : {}) }));
    },
    // The next line of output, parsed.
    async next(what = 'an answer') {
      const started = Date.now();
      while (!lines.length) {
        if (Date.now() - started > deadlineMs) fail(`no ${what} within ${deadlineMs} ms`);
        await within(new Promise((r) => waiters.push(r)), what).catch(() => {});
      }
      const line = lines.shift();
      try {
        return JSON.parse(line);
      } catch {
        fail(`a line of output is not JSON: ${line.slice(0, 200)}`);
      }
    },
    async close() {
      child.stdin.end();
      return within(exited, 'exit after the end of input');
    },
  };
}

// Runs named checks one after the other, then `after`; exits 1 when any
// failed.
export async function runChecks(checks, after = () => {}) {
  let failed = 0;
  for (const [name, fn] of checks) {
    currentCheck = name;
    try {
      await fn();
      console.log(`ok   ${name}`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${name}: ${e.stack || e}`);
    }
  }
  await after();
  console.log(`${checks.length - failed} of ${checks.length} checks passed`);
  process.exit(failed ? 1 : 0);
}
