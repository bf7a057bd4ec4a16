// A real editor client against the server: the JSON-RPC and protocol libraries that editors
// build on start `morvane --lsp`, initialize, wait for the greeting, shut down and exit.
//   node node_client.js MORVANE WORK_FOLDER
// Exit status 0 when every check held; the failed check is printed otherwise.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const rpc = require('vscode-jsonrpc/node');
const lsp = require('vscode-languageserver-protocol');

const [morvane, work] = process.argv.slice(2);

function check(ok, what) {
  if (!ok) throw new Error(`check failed: ${what}`);
}

// Resolves once `predicate` holds for the collected notifications, or fails after a while.
function waitFor(predicate, what, ms = 10000) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const poll = () => {
      if (predicate()) return resolve();
      if (Date.now() - started > ms) return reject(new Error(`timed out waiting for ${what}`));
      setTimeout(poll, 20);
    };
    poll();
  });
}

async function main() {
  fs.mkdirSync(work, { recursive: true });
  const source = path.join(work, 'main.asm');
  const text = '    org $8000\nstart:\n    ld a, 1\n\tjp start\n    ret\n';
  fs.writeFileSync(source, text);

  const server = spawn(morvane, ['--lsp'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => server.on('exit', (code, signal) => resolve({ code, signal })));
  const connection = rpc.createMessageConnection(
    new rpc.StreamMessageReader(server.stdout), new rpc.StreamMessageWriter(server.stdin));
  const logs = [];
  const diagnostics = new Map();  // uri -> the last list published for it
  connection.onNotification(lsp.LogMessageNotification.type, (params) => logs.push(params));
  connection.onNotification(lsp.PublishDiagnosticsNotification.type,
                            (params) => diagnostics.set(params.uri, params.diagnostics));
  connection.listen();

  const result = await connection.sendRequest(lsp.InitializeRequest.type, {
    processId: process.pid,
    rootUri: pathToFileURL(work).href,
    capabilities: {},
    initializationOptions: { target: 'zx48' },
  });
  check(result.serverInfo.name === 'Morvane Language Server', 'server name');
  check(result.serverInfo.version === '0.1.0', 'server version');
  const caps = result.capabilities;
  check(caps.textDocumentSync.change === lsp.TextDocumentSyncKind.Full, 'full text synchronisation');
  check(caps.completionProvider.triggerCharacters.join('') === '.', 'completion trigger');
  check(Object.keys(caps).length === 16, `16 capabilities, got ${Object.keys(caps).length}`);

  await connection.sendNotification(lsp.InitializedNotification.type, {});
  await waitFor(() => logs.some((l) => l.type === lsp.MessageType.Info &&
                                       l.message === 'Morvane Language Server initialized'), 'the greeting');

  // The document's requests: the server handles messages in order, so each answers from the
  // analysis of the open.
  const uri = pathToFileURL(source).href;
  await connection.sendNotification(lsp.DidOpenTextDocumentNotification.type, {
    textDocument: { uri, languageId: 'z80', version: 1, text } });
  const at = (line, character) => ({ textDocument: { uri }, position: { line, character } });

  const definition = await connection.sendRequest(lsp.DefinitionRequest.type, at(3, 6));
  check(definition && definition.uri === uri && definition.range.start.line === 1 &&
        definition.range.start.character === 0, `definition of start: ${JSON.stringify(definition)}`);

  const hover = await connection.sendRequest(lsp.HoverRequest.type, at(2, 5));
  check(hover && typeof hover.contents === 'string' &&
        hover.contents.startsWith('Instruction: LD\n\nLoad value.\n\nTiming: 4 T-states'),
        `hover over ld: ${JSON.stringify(hover)}`);
  const label = await connection.sendRequest(lsp.HoverRequest.type, at(1, 2));
  check(label && label.contents.startsWith('Label: start = $8000'), `hover over start: ${JSON.stringify(label)}`);

  const items = await connection.sendRequest(lsp.CompletionRequest.type, at(3, 6));  // after "jp st"
  check(Array.isArray(items), 'completion answers a plain array');
  const labels = items.map((i) => i.label);
  check(labels.includes('start') && labels.includes('struct') && !labels.includes('ld'),
        `completion of st: ${labels.join(' ')}`);
  check(items.find((i) => i.label === 'start').kind === lsp.CompletionItemKind.Variable, 'label kind');

  const edits = await connection.sendRequest(lsp.DocumentFormattingRequest.type, {
    textDocument: { uri }, options: { tabSize: 4, insertSpaces: true } });
  check(Array.isArray(edits) && edits.length === 1 && edits[0].newText === '    ' &&
        edits[0].range.start.line === 3 && edits[0].range.start.character === 0 &&
        edits[0].range.end.line === 3 && edits[0].range.end.character === 1,
        `formatting: ${JSON.stringify(edits)}`);

  // A method the server does not know is an error the client library reports as such.
  let refused = null;
  try {
    await connection.sendRequest('textDocument/declaration', {
      textDocument: { uri: pathToFileURL(source).href }, position: { line: 0, character: 0 } });
  } catch (e) {
    refused = e;
  }
  check(refused && refused.code === lsp.ErrorCodes.MethodNotFound, 'unknown method refused');

  await connection.sendRequest(lsp.ShutdownRequest.type);
  await connection.sendNotification(lsp.ExitNotification.type);
  const end = await Promise.race([exited, new Promise((r) => setTimeout(() => r(null), 10000))]);
  check(end !== null, 'the server ends after exit');
  check(end.code === 0, `exit status 0, got ${end.code} (signal ${end.signal})`);
  connection.dispose();
}

main().then(() => process.exit(0), (e) => {
  console.error(e.message);
  process.exit(1);
});
