// Calls tools of `tamso mcp serve` ($TAMSO_BINARY) through the real MCP SDK
// client, for tests that drive a scripted stand-in service themselves. Reads
// one JSON object on standard input:
//   {"args": ["mcp", "serve", "--profile", "core"],
//    "calls": [{"name": "device_tap", "arguments": {"x": 1, "y": 2}}, ...]}
// and prints one JSON object: {"tools": <the tools/list answer>, "results":
// [...]}, one result per call in order: the SDK's answer ("result") or the
// protocol error ("error", "code"), and whether the structured content
// validates against the tool's output schema with ajv ("valid",
// "schema_errors"). A call with "cancel_when": <URL> is cancelled by the
// client (notifications/cancelled) once a GET of the URL answers 2xx; its
// entry then has "cancelled": true and the SDK's rejection as "error". A
// call with "wait_for": <URL> is made only once a GET of the URL answers
// 2xx. A call with "leave_running_when": <URL> is sent and left unanswered
// once a GET of the URL answers 2xx; its entry has "left_running": true.
// "close" says how the host ends the server after the calls: "input"
// (the default) closes its standard input and waits for it to exit by
// itself; "sdk" closes the client the way the SDK's stdio transport does
// (standard input closed, SIGTERM after 2 s, SIGKILL 2 s later); "kill"
// sends SIGKILL at once, as a host that crashed; "SIGTERM", "SIGINT" and
// "SIGHUP" send that signal with standard input still open; "output" closes
// the reading end of the server's standard output, as a host that went away,
// and pings the server so that it writes; "output-idle" closes it and leaves
// the server idle, with nothing to write. "exit" in the output is
// the server's {code, signal}, and "ending_at_ns" the moment the host began
// to end it, in nanoseconds of the monotonic clock (as text). The server's own environment is this
// process's.
import { readFileSync } from 'node:fs';
import { connectSdkClient, closeInputAndWait, schemaCompiler, waitFor, within } from './harness.mjs';

const tamso = process.env.TAMSO_BINARY;
if (!tamso) {
  console.error('call_tools: set TAMSO_BINARY');
  process.exit(2);
}
const request = JSON.parse(readFileSync(0, 'utf8'));
const compile = schemaCompiler();
// "env" of the request (optional) is set for the server only.
const session = await connectSdkClient({ command: tamso, args: request.args ?? ['mcp', 'serve'], env: request.env ?? {} });
const { tools } = await within(session.client.listTools(), 'tools/list');
const validators = new Map();
for (const t of tools) {
  if (t.outputSchema) validators.set(t.name, compile(t.outputSchema, `${t.name} output schema`));
}
// Polls a GET of the URL until it answers 2xx.
async function untilOk(url, what) {
  await waitFor(async () => {
    try {
      return (await fetch(url)).ok;
    } catch {
      return false;
    }
  }, what);
}
const results = [];
for (const call of request.calls ?? []) {
  const entry = { name: call.name };
  if (call.wait_for) await untilOk(call.wait_for, `the condition before ${call.name}`);
  if (call.leave_running_when) {
    session.client
      .callTool({ name: call.name, arguments: call.arguments ?? {} }, undefined, { timeout: 2 ** 31 - 1 })
      .catch(() => {});
    await untilOk(call.leave_running_when, `the condition to leave ${call.name} running`);
    entry.left_running = true;
    results.push(entry);
    continue;
  }
  if (call.cancel_when) {
    const controller = new AbortController();
    const pending = session.client.callTool(
      { name: call.name, arguments: call.arguments ?? {} },
      undefined,
      { signal: controller.signal },
    );
    pending.catch(() => {});
    await untilOk(call.cancel_when, `the cancel condition of ${call.name}`);
    controller.abort('cancelled by the check');
    entry.cancelled = true;
    try {
      entry.result = await within(pending, call.name);
    } catch (e) {
      entry.error = String(e.message ?? e);
    }
    results.push(entry);
    continue;
  }
  try {
    entry.result = await within(
      session.client.callTool({ name: call.name, arguments: call.arguments ?? {} }),
      call.name,
    );
    const validate = validators.get(call.name);
    if (entry.result.structuredContent !== undefined && validate) {
      entry.valid = validate(entry.result.structuredContent);
      if (!entry.valid) entry.schema_errors = validate.errors;
    } else {
      entry.valid = entry.result.structuredContent === undefined && !validate;
    }
  } catch (e) {
    entry.error = String(e.message ?? e);
    entry.code = e.code;
  }
  results.push(entry);
}
let status;
// On the monotonic clock that steady clocks of C++ read too.
const endingAtNs = process.hrtime.bigint().toString();
if (request.close === 'sdk') {
  await within(session.client.close(), 'the close of the client');
  status = await within(session.exited, 'exit after the close of the client');
} else if (request.close === 'output') {
  session.child.stdout.destroy();
  session.client.ping().catch(() => {});
  status = await within(session.exited, 'exit after the close of its output');
  await session.client.close();
} else if (request.close === 'output-idle') {
  session.child.stdout.destroy();
  status = await within(session.exited, 'exit after the close of its output, idle');
  await session.client.close();
} else if (['SIGTERM', 'SIGINT', 'SIGHUP'].includes(request.close)) {
  session.child.kill(request.close);
  status = await within(session.exited, `exit after ${request.close}`);
  await session.client.close();
} else if (request.close === 'kill') {
  session.child.kill('SIGKILL');
  status = await within(session.exited, 'exit after SIGKILL');
  await session.client.close();
} else {
  status = await closeInputAndWait(session);
}
// A pipe takes a large write in pieces: exit only once all of it is out.
process.stdout.write(JSON.stringify({ tools, results, exit: status, ending_at_ns: endingAtNs }), () =>
  process.exit(0),
);
