// The protocol layer checked with the real MCP SDK client: the peer program
// ($MCP_PROTOCOL_PEER) is spawned with StdioClientTransport; its tools are
// listed in registration order, every schema compiles as JSON Schema 2020-12,
// calls answer structured content that validates against the output schema,
// a call cancelled through an AbortSignal reaches the handler, unknown
// methods, malformed lines and a request with a null id are answered and
// leave the server up, and closing standard input ends it with status 0.
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { EmptyResultSchema } from '@modelcontextprotocol/sdk/types.js';
import {
  closeInputAndWait,
  connectSdkClient,
  errorCodeOf,
  expect,
  expectEqual,
  rawSession,
  runChecks,
  schemaCompiler,
  waitFor,
  within,
} from './harness.mjs';

const peer = process.env.MCP_PROTOCOL_PEER;
if (!peer) {
  console.error('protocol_check: set MCP_PROTOCOL_PEER to the peer program');
  process.exit(2);
}
const scratch = mkdtempSync(join(tmpdir(), 'mcp-protocol-check-'));
const cancelFile = join(scratch, 'cancelled');
const server = { command: peer, env: { MCP_PEER_CANCEL_FILE: cancelFile } };
const compile = schemaCompiler();

let session;
const validators = new Map();

await runChecks([
  [
    'initialize over the SDK transport',
    async () => {
      session = await connectSdkClient(server);
      expectEqual(session.client.getServerVersion(), { name: 'mcp-protocol-peer', version: '1.0.0' }, 'serverInfo');
      const caps = session.client.getServerCapabilities();
      expect(caps.tools, 'the tools capability is declared');
      expectEqual(caps.resources?.listChanged, true, 'resources.listChanged');
      expectEqual(session.client.getInstructions(), 'A peer for protocol checks.', 'instructions');
    },
  ],
  [
    'tools/list lists the tools in registration order and every schema compiles (draft 2020-12)',
    async () => {
      const { tools } = await session.client.listTools();
      expectEqual(
        tools.map((t) => t.name),
        ['echo', 'slow', 'nested', 'fail', 'image'],
        'tool names',
      );
      for (const tool of tools) {
        expectEqual(tool.inputSchema.type, 'object', `${tool.name} input schema type`);
        compile(tool.inputSchema, `${tool.name}'s input schema`);
        expect(tool.outputSchema, `${tool.name} has an output schema`);
        validators.set(tool.name, compile(tool.outputSchema, `${tool.name}'s output schema`));
      }
      const echo = tools[0];
      expectEqual(echo.inputSchema.required, ['text'], 'echo required keys');
      expectEqual(Object.keys(echo.inputSchema.properties), ['text', 'repeat'], 'echo properties in field order');
      expectEqual(echo.inputSchema.properties.text.description, 'The text to answer', 'field description');
      const nested = tools[2];
      expectEqual(nested.inputSchema.properties.device.type, 'object', 'nested record inlined');
      expectEqual(nested.annotations, { title: 'Describe a device', readOnlyHint: true, openWorldHint: false }, 'annotations');
    },
  ],
  [
    "a call's structuredContent validates against its output schema, and the text is the same JSON",
    async () => {
      for (const [name, args] of [
        ['echo', { text: 'ab', repeat: 3 }],
        ['nested', { device: { name: 'Pixel', platform: 'android' }, tags: ['a', 'b', 'c'], limit: 2 }],
        ['image', {}],
      ]) {
        const result = await session.client.callTool({ name, arguments: args });
        expect(!result.isError, `${name} is not an error`);
        const valid = validators.get(name);
        expect(valid(result.structuredContent), `${name} output invalid: ${JSON.stringify(valid.errors)}`);
        if (name !== 'image') {
          expectEqual(result.content.length, 1, `${name} content count`);
          expectEqual(JSON.parse(result.content[0].text), result.structuredContent, `${name} text content`);
        }
      }
      const echo = await session.client.callTool({ name: 'echo', arguments: { text: 'ab', repeat: 3 } });
      expectEqual(echo.structuredContent, { text: 'ababab', length: 6 }, 'echo output');
      const nested = await session.client.callTool({
        name: 'nested',
        arguments: { device: { name: 'Pixel', platform: 'android' }, tags: ['a', 'b', 'c'], limit: 2 },
      });
      expectEqual(nested.structuredContent.summary, { name: 'Pixel (android)', tag_count: 2 }, 'nested output');
      const image = await session.client.callTool({ name: 'image', arguments: {} });
      expectEqual(image.content.length, 1, 'the handler content is kept alone');
      expectEqual(image.content[0].type, 'image', 'image content');
      expectEqual(image.content[0].mimeType, 'image/png', 'image mime type');
      expectEqual(Buffer.from(image.content[0].data, 'base64').toString('latin1'), '\x89PNG\r\n\x1a\n', 'image bytes');
    },
  ],
  [
    'an error value is an isError result; so are refused arguments under the version the SDK agrees to, and unknown tools are invalid params',
    async () => {
      const failed = await session.client.callTool({ name: 'fail', arguments: {} });
      expectEqual(failed.isError, true, 'isError');
      expectEqual(failed.content, [{ type: 'text', text: 'the tool failed on purpose' }], 'error content');
      for (const [args, text, what] of [
        [{}, 'root: required: missing properties: ["text"]', 'missing key'],
        [{ text: 1 }, '/text: type: 1 has type "integer", want "string"', 'wrong type'],
      ]) {
        const refused = await session.client.callTool({ name: 'echo', arguments: args });
        expectEqual(
          refused,
          { content: [{ type: 'text', text: `invalid params: validating "arguments": ${text}` }], isError: true },
          what,
        );
      }
      expectEqual(await errorCodeOf(session.client.callTool({ name: 'nope', arguments: {} })), -32602, 'unknown tool');
      const empty = await session.client.callTool({ name: 'echo', arguments: { text: '' } });
      expectEqual(empty.structuredContent, { text: '', length: 0 }, 'a present but empty value reaches the handler');
    },
  ],
  [
    'resources are listed and read',
    async () => {
      const { resources } = await session.client.listResources();
      expectEqual(
        resources,
        [{ uri: 'ui://peer/page.html', name: 'Peer page', title: "The peer's page", description: 'A page that says hello.', mimeType: 'text/html' }],
        'resources',
      );
      const read = await session.client.readResource({ uri: 'ui://peer/page.html' });
      expectEqual(read.contents, [{ uri: 'ui://peer/page.html', mimeType: 'text/html', text: '<p>hello</p>' }], 'contents');
      const { resourceTemplates } = await session.client.listResourceTemplates();
      expectEqual(resourceTemplates, [], 'templates');
    },
  ],
  [
    'a call cancelled through an AbortSignal reaches the handler; its progress came with the token',
    async () => {
      const controller = new AbortController();
      const progress = [];
      const call = session.client.callTool({ name: 'slow', arguments: {} }, undefined, {
        signal: controller.signal,
        onprogress: (p) => progress.push(p),
        timeout: 600_000,
      });
      await waitFor(() => progress.length > 0, 'the slow call to report progress');
      expectEqual(progress[0], { progress: 0, total: 1, message: 'waiting' }, 'progress');
      controller.abort('changed my mind');
      const outcome = await within(call.then(() => 'answered', () => 'rejected'), 'the aborted call to settle');
      expectEqual(outcome, 'rejected', 'the aborted call');
      await waitFor(() => existsSync(cancelFile), 'the handler to record its cancellation');
      expectEqual(readFileSync(cancelFile, 'utf8'), 'cancelled\n', 'the handler saw its context end');
      await session.client.ping();
    },
  ],
  [
    'an unknown method answers -32601 and the server stays up',
    async () => {
      const code = await errorCodeOf(session.client.request({ method: 'no/such/method', params: {} }, EmptyResultSchema));
      expectEqual(code, -32601, 'unknown method');
      await session.client.ping();
      const echo = await session.client.callTool({ name: 'echo', arguments: { text: 'still here' } });
      expectEqual(echo.structuredContent.text, 'still here', 'a call after it');
    },
  ],
  [
    'a malformed line leaves the server up (raw bytes beside the SDK)',
    async () => {
      session.child.stdin.write('this is not json\n{"jsonrpc":"2.0","id":\n');
      await session.client.ping();
      const echo = await session.client.callTool({ name: 'echo', arguments: { text: 'after garbage' } });
      expectEqual(echo.structuredContent.text, 'after garbage', 'a call after the malformed lines');
    },
  ],
  [
    'the SDK client is told of the answer to a null id, and the session goes on',
    async () => {
      const errors = [];
      session.client.onerror = (e) => errors.push(e);
      session.child.stdin.write('{"jsonrpc":"2.0","id":null,"method":"ping"}\n');
      await waitFor(() => errors.length > 0, 'the SDK client to report the answer');
      session.client.onerror = undefined;
      await session.client.ping();
      const echo = await session.client.callTool({ name: 'echo', arguments: { text: 'after a null id' } });
      expectEqual(echo.structuredContent.text, 'after a null id', 'a call after it');
    },
  ],
  [
    'closing standard input ends the server with status 0 (a slow call in flight)',
    async () => {
      rmSync(cancelFile, { force: true });
      session.client.callTool({ name: 'slow', arguments: {} }, undefined, { timeout: 600_000 }).catch(() => {});
      await session.client.ping();
      const status = await closeInputAndWait(session);
      expectEqual(status, { code: 0, signal: null }, 'exit status');
    },
  ],
  [
    'line by line: a parse error, a batch and an unknown method are answered, stray prints stay off the output, then the end of input',
    async () => {
      const raw = rawSession(server);
      raw.request(1, 'initialize', { protocolVersion: '2024-11-05', capabilities: {}, clientInfo: { name: 'raw', version: '1' } });
      expectEqual((await raw.next()).result.protocolVersion, '2024-11-05', 'negotiated version');
      raw.send('{"jsonrpc":"2.0","method":"notifications/initialized"}');
      raw.send('{not json');
      const parseError = await raw.next('the parse error');
      expectEqual(parseError.id, null, 'parse error id');
      expectEqual(parseError.error.code, -32700, 'parse error code');
      // 2024-11-05 has JSON-RPC batches: one array answers one.
      raw.send('[{"jsonrpc":"2.0","id":2,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/initialized"}]');
      expectEqual(await raw.next('the batch answer'), [{ jsonrpc: '2.0', id: 2, result: {} }], 'a batch');
      // A null id makes a request (JSON-RPC 2.0), which MCP does not allow:
      // it is answered with an error, with a null id.
      raw.send('{"jsonrpc":"2.0","id":null,"method":"ping"}');
      const nullId = await raw.next('the answer to a null id');
      expectEqual([nullId.id, nullId.error?.code], [null, -32600], 'a null id');
      // A number beyond the reader's range in the params: the request's own
      // id is answered; a notification or a response like it is not.
      raw.send('{"jsonrpc":"2.0","id":21,"method":"tools/call","params":{"name":"echo","arguments":{"text":"a","repeat":1e400}}}');
      const overflow = await raw.next('the answer to a number out of range');
      expectEqual([overflow.id, overflow.error?.code], [21, -32700], 'an out-of-range number');
      raw.send('{"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"the client could not read a line"}}');
      raw.request(3, 'no/such/method');
      const unknown = await raw.next('the unknown method answer');
      expectEqual([unknown.id, unknown.error.code], [3, -32601], 'unknown method');
      raw.request(4, 'tools/call', { name: 'slow', arguments: {} });
      raw.request(5, 'ping');
      expectEqual(await raw.next('the ping answer'), { jsonrpc: '2.0', id: 5, result: {} }, 'ping');
      raw.request(6, 'tools/call', { name: 'echo', arguments: { text: 'stray' } });
      const echo = await raw.next('the echo answer, and no stray line before it');
      expectEqual([echo.id, echo.result?.structuredContent], [6, { text: 'stray', length: 5 }], 'echo beside a stray print');
      const status = await raw.close();
      expectEqual(status, { code: 0, signal: null }, 'exit status');
    },
  ],
], () => rmSync(scratch, { recursive: true, force: true }));
